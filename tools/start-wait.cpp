// start-wait: starts a program as a deployment tool or the shell does and
// tells its whole exit code, for the tests' Wine runs.
//
//   start-wait [/D FOLDER] PROGRAM [ARGS...]
//
// Starts PROGRAM with the rest of its own command line, as it was given
// (Wine quotes each argument that came from Linux with spaces in it), waits
// for it to end and prints "exit code N" with the full 32-bit code in
// decimal. Read from the Linux side, a Windows exit code keeps only its low
// eight bits (3010 arrives as 194), which cannot tell 3010 from 194 nor 1618
// from 82. Exits 0 when the program ran and ended, 1 when it could not be
// started.
//
// /D FOLDER starts the program with FOLDER as its current folder, as the
// shell starts a shortcut's target in the shortcut's working folder, while
// start-wait keeps its own: a process that waits with the product folder as
// its current folder would itself keep that folder from being removed.
//
// It imports KERNEL32 alone: no window, no COM, nothing that would make
// Wine start its desktop process (explorer.exe) or another helper on its
// behalf. A helper started so would take this process's current folder, and
// its being up already would change what the program under test meets when
// it starts one: the program must meet the machine as a deployment tool's
// start leaves it.
#include <windows.h>

namespace {

bool Blank(wchar_t c) { return c == L' ' || c == L'\t'; }

// One argument of a command line with Windows' rule for a program name:
// quoted up to the next quote, else up to the first space or tab. Copies it
// into TO (when given, of room for the whole line) and returns what follows,
// blanks skipped.
const wchar_t* NextArgument(const wchar_t* line, wchar_t* to) {
  const wchar_t* begin;
  const wchar_t* end;
  if (*line == L'"') {
    begin = ++line;
    while (*line != L'\0' && *line != L'"') ++line;
    end = line;
    if (*line == L'"') ++line;
  } else {
    begin = line;
    while (*line != L'\0' && !Blank(*line)) ++line;
    end = line;
  }
  if (to != nullptr) {
    while (begin != end) *to++ = *begin++;
    *to = L'\0';
  }
  while (Blank(*line)) ++line;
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
  const wchar_t* whole = GetCommandLineW();
  // Room for the whole command line, and so for any argument of it;
  // CreateProcessW may write into the command line it is given, so that
  // gets a copy too.
  const SIZE_T room = (lstrlenW(whole) + 1) * sizeof(wchar_t);
  wchar_t* folder = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, room));
  wchar_t* line = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, room));
  if (folder == nullptr || line == nullptr) return 1;
  const wchar_t* rest = NextArgument(whole, nullptr);
  bool inFolder = false;
  if ((rest[0] == L'/' || rest[0] == L'-') && (rest[1] == L'D' || rest[1] == L'd') && Blank(rest[2])) {
    rest = NextArgument(NextArgument(rest, nullptr), folder);
    inFolder = true;
  }
  if (*rest == L'\0' || (inFolder && *folder == L'\0')) {
    Say(err, "usage: start-wait [/D FOLDER] PROGRAM [ARGS...]\n");
    return 1;
  }
  lstrcpyW(line, rest);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, inFolder ? folder : nullptr, &si, &pi)) {
    SayNumber(err, "start-wait: not started, error ", GetLastError());
    return 1;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  SayNumber(out, "exit code ", code);
  return 0;
}
