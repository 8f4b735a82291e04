// A program on the framework's own entry point, as the uninstaller is, that
// asks for DLLs by name: one while its static objects are made, before the
// entry point runs, and one from InitInstance, where everything the program
// does happens. tests/dll_search_test.cpp plants both names in its folder.
//
// Exit code: 1 when the early one came from the program's folder (nothing
// limited the search yet, so Windows looks there), plus 2 when the later one
// was loaded at all. The entry point limits the search to the system folder
// first thing, so 1 is the answer wanted.
#include <windows.h>

#include <cstring>

#include "framework/afxwin.h"

namespace {

bool LoadedFromOwnFolder(HMODULE module) {
  char dll[MAX_PATH] = {}, exe[MAX_PATH] = {};
  if (module == nullptr || ::GetModuleFileNameA(module, dll, MAX_PATH) == 0 ||
      ::GetModuleFileNameA(nullptr, exe, MAX_PATH) == 0)
    return false;
  const char* exeSlash = std::strrchr(exe, '\\');
  const char* dllSlash = std::strrchr(dll, '\\');
  return exeSlash != nullptr && dllSlash != nullptr && exeSlash - exe == dllSlash - dll &&
         ::_strnicmp(exe, dll, exeSlash - exe) == 0 && ::GetProcAddress(module, "NxPlanted") != nullptr;
}

const bool g_earlyFromOwnFolder = LoadedFromOwnFolder(::LoadLibraryA("nxplanted-early.dll"));

class CProbeApp : public CWinApp {
 public:
  BOOL InitInstance() override {
    bool lateLoaded = ::LoadLibraryA("nxplanted.dll") != nullptr;
    ::ExitProcess((g_earlyFromOwnFolder ? 1 : 0) | (lateLoaded ? 2 : 0));
    return FALSE;
  }
};

CProbeApp theApp;

}  // namespace
