// A DLL as someone might plant it beside the uninstaller: tests copy it into
// a product folder under names that a program could ask for without a folder
// and see whether it gets loaded. It does nothing but say what it is.
#include <windows.h>

extern "C" __declspec(dllexport) int NxPlanted() { return 0x504C414E; }  // "PLAN"

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
