// A stand-in for the product's own program, nxedit.exe, for tests and the
// demo. Started with "unreg", it writes its command line, its current
// directory and its process id into "nxedit-called.txt" beside itself and
// exits (NXEDIT_STANDIN_RECORD=PATH: into PATH instead, so that the
// product folder holds nothing of the test's). Environment variables make it behave like a product that takes its time to unregister;
// meanwhile it keeps its own executable open without delete sharing:
//   NXEDIT_STANDIN_MS=N          for N milliseconds;
//   NXEDIT_STANDIN_UNTIL=PATH    until a file PATH exists (at most ten
//                                minutes, a bound only for a test that
//                                died: a minute was too short for the
//                                32-bit GUI scenarios under the emulator on
//                                a busy machine, where it let go of its file
//                                before the run reached it), so that a test
//                                can act while the run is known to be
//                                waiting; it then writes "released" to its
//                                record;
//   NXEDIT_STANDIN_RUN_UNTIL=PATH  runs as the editor runs, until a file
//                                PATH exists (at most ten minutes), without
//                                holding its own file open: Windows then
//                                refuses to delete its file but lets it be
//                                renamed (a running program's image);
//   NXEDIT_STANDIN_BROADCAST=1   while it tells every top-level window that
//                                settings changed (SendMessage to
//                                HWND_BROADCAST, which waits for each window
//                                to answer), as programs do after changing
//                                settings or file associations; it then
//                                writes "broadcast returned" to its record.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace {

// Beside itself, by its wide path: its folder's name may have characters
// that the ANSI code page cannot write.
wchar_t g_record[4096];

void Record(const char* line) {
  FILE* out = _wfopen(g_record, L"ab");
  if (out == nullptr) return;
  std::fprintf(out, "%s\r\n", line);
  std::fclose(out);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  wchar_t self[4096] = {};
  DWORD n = GetModuleFileNameW(nullptr, self, 4096);
  if (n == 0 || n >= 4096 - 32) return 1;
  std::wcscpy(g_record, self);
  wchar_t* slash = std::wcsrchr(g_record, L'\\');
  if (slash == nullptr) return 1;
  std::wcscpy(slash + 1, L"nxedit-called.txt");
  wchar_t elsewhere[4096];
  const DWORD m = GetEnvironmentVariableW(L"NXEDIT_STANDIN_RECORD", elsewhere, 4096);
  if (m > 0 && m < 4096) std::wcscpy(g_record, elsewhere);

  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  char line[3 * MAX_PATH];
  std::snprintf(line, sizeof line, "cmdline=%s\r\ncwd=%s\r\npid=%lu", GetCommandLineA(), cwd,
                static_cast<unsigned long>(GetCurrentProcessId()));
  Record(line);

  // Running as the editor: its file is mapped as the program's image, and
  // not otherwise held.
  wchar_t runUntil[4096] = {};
  if (GetEnvironmentVariableW(L"NXEDIT_STANDIN_RUN_UNTIL", runUntil, 4096) > 0) {
    for (int i = 0; i < 12000 && GetFileAttributesW(runUntil) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    return 0;
  }

  char delay[32] = {}, broadcast[8] = {};
  wchar_t until[4096] = {};
  GetEnvironmentVariableA("NXEDIT_STANDIN_MS", delay, sizeof delay);
  GetEnvironmentVariableA("NXEDIT_STANDIN_BROADCAST", broadcast, sizeof broadcast);
  GetEnvironmentVariableW(L"NXEDIT_STANDIN_UNTIL", until, 4096);
  if (delay[0] == '\0' && broadcast[0] == '\0' && until[0] == L'\0') return 0;

  HANDLE held = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (broadcast[0] == '1') {
    SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"));
    Record("broadcast returned");
  }
  if (delay[0] != '\0') Sleep(std::strtoul(delay, nullptr, 10));
  if (until[0] != L'\0') {
    for (int i = 0; i < 12000 && GetFileAttributesW(until) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    Record("released");
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
