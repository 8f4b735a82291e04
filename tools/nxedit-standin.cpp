// A stand-in for the product's own program, nxedit.exe, for tests and the
// demo. Started with "unreg", it writes its command line and its current
// directory into "nxedit-called.txt" beside itself and exits. Environment
// variables make it behave like a product that takes its time to unregister;
// meanwhile it keeps its own executable open without delete sharing:
//   NXEDIT_STANDIN_MS=N          for N milliseconds;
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

namespace {

char g_record[MAX_PATH];

void Record(const char* line) {
  FILE* out = std::fopen(g_record, "ab");
  if (out == nullptr) return;
  std::fprintf(out, "%s\r\n", line);
  std::fclose(out);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char self[MAX_PATH] = {};
  DWORD n = GetModuleFileNameA(nullptr, self, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  std::strcpy(g_record, self);
  char* slash = std::strrchr(g_record, '\\');
  if (slash == nullptr) return 1;
  std::strcpy(slash + 1, "nxedit-called.txt");

  char cwd[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, cwd);
  char line[3 * MAX_PATH];
  std::snprintf(line, sizeof line, "cmdline=%s\r\ncwd=%s", GetCommandLineA(), cwd);
  Record(line);

  char delay[32] = {}, broadcast[8] = {};
  GetEnvironmentVariableA("NXEDIT_STANDIN_MS", delay, sizeof delay);
  GetEnvironmentVariableA("NXEDIT_STANDIN_BROADCAST", broadcast, sizeof broadcast);
  if (delay[0] == '\0' && broadcast[0] == '\0') return 0;

  HANDLE held = CreateFileA(self, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (broadcast[0] == '1') {
    SendMessageA(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>("Environment"));
    Record("broadcast returned");
  }
  if (delay[0] != '\0') Sleep(std::strtoul(delay, nullptr, 10));
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return 0;
}
