// hold-file PATH SHARE READY RELEASE: another process that holds a file.
//
// Opens PATH for reading with the FILE_SHARE_* flags SHARE (a number), sets
// the named event READY, and keeps the file open until the named event
// RELEASE is set (at most ten minutes: a 32-bit test under the emulator, on
// a loaded machine, has spent over a minute starting the uninstaller and its
// companion before it deleted anything). Exits 0, or 2 when the file could not
// be opened (READY is then not set).
//
// hold-file PATH SHARE - UNTIL [PATH...]: the same for scripts, which have
// no events, and for one or more files: prints "held" once every file is
// open and keeps them open until a file UNTIL exists (at most ten minutes).
// Once it has ended, none of them is held any more.
//
// Paths of any length and characters: the arguments are read in UTF-16 and
// a full path is opened in its long form ("\\?\C:\...").
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HANDLE Open(const wchar_t* path, DWORD share) {
  std::wstring name = path;
  if (name.size() > 2 && name[1] == L':' && name[2] == L'\\') name = L"\\\\?\\" + name;
  return CreateFileW(name.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc < 5 || (argc > 5 && std::wcscmp(argv[3], L"-") != 0)) return 1;
  DWORD share = std::wcstoul(argv[2], nullptr, 10);
  HANDLE file = Open(argv[1], share);
  if (file == INVALID_HANDLE_VALUE) return 2;
  if (std::wcscmp(argv[3], L"-") == 0) {
    for (int i = 5; i < argc; ++i) {
      if (Open(argv[i], share) == INVALID_HANDLE_VALUE) return 2;
    }
    std::printf("held\n");
    std::fflush(stdout);
    for (int i = 0; i < 12000 && GetFileAttributesW(argv[4]) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    return 0;  // the files close as the process ends
  }
  HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[4]);
  if (ready == nullptr || release == nullptr) return 3;
  SetEvent(ready);
  WaitForSingleObject(release, 600000);
  CloseHandle(file);
  return 0;
}
