// start-wait: starts a program as a deployment tool does and tells its whole
// exit code, for the tests' Wine runs.
//
//   start-wait PROGRAM [ARGS...]
//
// Starts PROGRAM with the rest of its own command line, as it was given
// (Wine quotes each argument that came from Linux with spaces in it), waits
// for it to end and prints "exit code N" with the full 32-bit code in
// decimal. Read from the Linux side, a Windows exit code keeps only its low
// eight bits (3010 arrives as 194), which cannot tell 3010 from 194 nor 1618
// from 82. Exits 0 when the program ran and ended, 1 when it could not be
// started.
//
// It imports KERNEL32 alone: no window, no COM, nothing that would make
// Wine start its desktop process (explorer.exe) or another helper on its
// behalf. A helper started so would take this process's current folder, and
// its being up already would change what the program under test meets when
// it starts one: the program must meet the machine as a deployment tool's
// start leaves it.
#include <windows.h>

namespace {

// The command line behind the first argument (this program's own name),
// spaces between them skipped, with Windows' rule for the program name:
// quoted up to the next quote, else up to the first space or tab.
const wchar_t* BehindProgramName(const wchar_t* line) {
  if (*line == L'"') {
    ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    if (*line == L'"') ++line;
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  return line;
}

void Say(HANDLE to, const char* text) {
  DWORD written = 0;
  WriteFile(to, text, lstrlenA(text), &written, nullptr);
}

// TEXT followed by NUMBER in decimal and a line break (wsprintf is USER32's).
void SayNumber(HANDLE to, const char* text, DWORD number) {
  char digits[16];
  int i = sizeof digits;
  digits[--i] = '\0';
  digits[--i] = '\n';
  do {
    digits[--i] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  Say(to, text);
  Say(to, digits + i);
}

}  // namespace

int main() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const wchar_t* rest = BehindProgramName(GetCommandLineW());
  if (*rest == L'\0') {
    Say(err, "usage: start-wait PROGRAM [ARGS...]\n");
    return 1;
  }
  // CreateProcessW may write into the command line it is given.
  const int n = lstrlenW(rest);
  wchar_t* line = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (n + 1) * sizeof(wchar_t)));
  if (line == nullptr) return 1;
  lstrcpyW(line, rest);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    SayNumber(err, "start-wait: not started, error ", GetLastError());
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  SayNumber(out, "exit code ", code);
  return 0;
}
