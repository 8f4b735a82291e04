// Win32 backend of the operating-system table.
//
// Every path is converted here, once, and only exactly: code page 936 bytes
// that are not well-formed text, and UTF-8 that is not, name no file. The
// calls made are the wide ones, so that no name is cut short or loses a
// character on its way back, and a path that reaches MAX_PATH is handed over
// in its long form ("\\?\C:\..."), which the wide calls accept.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <objbase.h>
#include <tlhelp32.h>
#include <ntsecapi.h>  // RtlGenRandom
#include <sddl.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/cstring.h"
#include "os/os.h"

namespace os {
namespace {

// Longest path this layer builds, in UTF-16 units. The program's paths are
// bounded well below it: a log line of at most 1023 bytes inside a folder
// of at most MAX_PATH characters.
const DWORD kWideMax = 4096;

// "\\?\" and "\\?\UNC\": the long forms of a drive path and a network path.
const wchar_t kLongPrefix[] = L"\\\\?\\";
const wchar_t kLongUncPrefix[] = L"\\\\?\\UNC\\";
// "\\.\": what GetFullPathName makes of a device name (con, nul, com1 ...).
const wchar_t kDevicePrefix[] = L"\\\\.\\";

bool StartsWith(const wchar_t* s, const wchar_t* prefix) { return std::wcsncmp(s, prefix, std::wcslen(prefix)) == 0; }

// Text in code page `cp` to UTF-16, exactly: bytes that are not well-formed
// text of the code page (a lone lead byte, a pair the code page does not
// define) are refused instead of being dropped or turned into "?". Returns
// the length without the NUL; 0 and *error when refused.
DWORD ToWide(UINT cp, const char* text, wchar_t* out, DWORD size, uint32_t* error) {
  if (text[0] == '\0') {
    out[0] = L'\0';
    return 0;
  }
  int n = ::MultiByteToWideChar(cp, MB_ERR_INVALID_CHARS, text, -1, out, static_cast<int>(size));
  if (n > 0) return static_cast<DWORD>(n - 1);
  *error = ::GetLastError() == ERROR_INSUFFICIENT_BUFFER ? kErrorFilenameTooLong : kErrorNoUnicodeTranslation;
  return 0;
}

// UTF-16 to code page `cp` into a CString. With exact, false when a
// character has no form there; otherwise such a character becomes "?".
bool FromWide(const wchar_t* text, UINT cp, bool exact, CString* out) {
  // UTF-8 takes no flag but WC_ERR_INVALID_CHARS (a lone surrogate); code
  // page 936 must not map "ñ" to "n" by best fit, which would name another
  // file.
  DWORD flags = cp == CP_UTF8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL lossy = FALSE;
  char bytes[kWideMax * 3];  // UTF-8 needs at most three bytes a unit
  int n = ::WideCharToMultiByte(cp, flags, text, -1, bytes, sizeof bytes, nullptr, cp == CP_UTF8 ? nullptr : &lossy);
  if (n <= 0 || (exact && lossy)) return false;
  *out = CString(bytes, n - 1);
  return true;
}

// One path, made ready for the wide calls.
class CWidePath {
 public:
  CWidePath() : call_(full_) { full_[0] = L'\0'; }
  CWidePath(const CWidePath&) = delete;
  CWidePath& operator=(const CWidePath&) = delete;

  // Converts and resolves; kOk, or why the path names nothing.
  uint32_t Set(const Path& path) {
    wchar_t joined[kWideMax];
    uint32_t error = kOk;
    if (path.folder != nullptr) {
      DWORD length = ToWide(CP_UTF8, path.folder, joined, kWideMax, &error);
      if (error != kOk) return error;
      if (length == 0) return kErrorPathNotFound;
      // A folder at a drive's root comes as "C:" (no trailing backslash):
      // alone, "C:" would be the drive's current folder, not its root.
      if (path.name[0] != '\0' || joined[length - 1] == L':') {
        if (length + 2 >= kWideMax) return kErrorFilenameTooLong;
        if (joined[length - 1] != L'\\') joined[length++] = L'\\';
        ToWide(936, path.name, joined + length, kWideMax - length, &error);
      }
    } else {
      if (path.name[0] == '\0') return kErrorPathNotFound;
      ToWide(936, path.name, joined, kWideMax, &error);
    }
    if (error != kOk) return error;
    // Windows takes "/" as "\". Wine would take a path that starts with "/"
    // as one of the Linux file system (its drive Z:): made alike here.
    for (wchar_t* p = joined; *p != L'\0'; ++p) {
      if (*p == L'/') *p = L'\\';
    }
    return SetWide(joined);
  }

  // Resolves a UTF-16 path: kOk, or why it names nothing.
  uint32_t SetWide(const wchar_t* path) {
    call_ = full_;
    // The full path: ".", ".." and a drive-relative form resolved against
    // the current folder, as the call itself would resolve them.
    DWORD n = ::GetFullPathNameW(path, kWideMax, full_, nullptr);
    if (n == 0) return kErrorInvalidName;
    if (n >= kWideMax) return kErrorFilenameTooLong;
    // From MAX_PATH on, only the long form reaches the file.
    if (n < MAX_PATH || IsDevice() || StartsWith(full_, kLongPrefix)) return kOk;
    // \\server\share\... becomes \\?\UNC\server\share\..., and \\.\C:\...
    // becomes \\?\C:\...: the same file, without the limit.
    const bool device = StartsWith(full_, kDevicePrefix);
    const bool unc = !device && full_[0] == L'\\' && full_[1] == L'\\';
    const wchar_t* prefix = unc ? kLongUncPrefix : kLongPrefix;
    const wchar_t* rest = device ? full_ + 4 : unc ? full_ + 2 : full_;
    if (std::wcslen(prefix) + std::wcslen(rest) >= kWideMax) return kErrorFilenameTooLong;
    std::wcscpy(long_, prefix);
    std::wcscat(long_, rest);
    call_ = long_;
    return kOk;
  }

  // For the calls: the long form where needed.
  const wchar_t* ForCall() const { return call_; }
  // For people: the full path.
  const wchar_t* Shown() const { return full_; }
  // A device (con, nul, com1, a volume): "\\.\NAME" or "\\?\NAME" with
  // nothing below it. "\\.\C:\logs\q.txt" is a file's path, written in the
  // device form.
  bool IsDevice() const {
    return (StartsWith(full_, kDevicePrefix) || StartsWith(full_, kLongPrefix)) && std::wcschr(full_ + 4, L'\\') == nullptr;
  }

 private:
  wchar_t full_[kWideMax];
  wchar_t long_[kWideMax];
  const wchar_t* call_;
};

Handle OpenForRead(const Path& path) {
  CWidePath wide;
  if (wide.Set(path) != kOk) return nullptr;
  HANDLE h = ::CreateFileW(wide.ForCall(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

uint32_t FileSize(Handle file) { return ::GetFileSize(file, nullptr); }

bool Read(Handle file, void* buffer, uint32_t size, uint32_t* read) {
  DWORD got = 0;
  BOOL ok = ::ReadFile(file, buffer, size, &got, nullptr);
  if (read != nullptr) *read = got;
  return ok != FALSE;
}

void Close(Handle handle) { ::CloseHandle(handle); }

// The program's own path, or its folder. Asked in UTF-16 with room to spare:
// the ANSI call cuts a long path short without an error (under Wine at a
// double-byte character, one byte before the buffer's end), and the folder
// of a path cut short is another folder.
bool ProgramPath(bool folder, CString* utf8) {
  wchar_t path[kWideMax];
  DWORD n = ::GetModuleFileNameW(nullptr, path, kWideMax);
  if (n == 0 || n >= kWideMax) return false;
  wchar_t* slash = std::wcsrchr(path, L'\\');
  if (slash == nullptr) return false;
  if (folder) *slash = L'\0';
  return FromWide(path, CP_UTF8, true, utf8);
}

bool ShellFolderPath(int csidl, CString* utf8) {
  LPITEMIDLIST items = nullptr;
  if (FAILED(::SHGetSpecialFolderLocation(nullptr, csidl, &items)) || items == nullptr) return false;
  wchar_t path[MAX_PATH + 1] = {};
  BOOL ok = ::SHGetPathFromIDListW(items, path);
  ::CoTaskMemFree(items);
  if (!ok || path[0] == L'\0') return false;
  // No trailing backslash, also for a folder at a drive's root.
  size_t n = std::wcslen(path);
  if (n > 0 && path[n - 1] == L'\\') path[n - 1] = L'\0';
  return FromWide(path, CP_UTF8, true, utf8);
}

bool FolderPath(int which, CString* utf8) {
  if (which == kProgramFolder || which == kProgramFile) return ProgramPath(which == kProgramFolder, utf8);
  return ShellFolderPath(which, utf8);
}

uint32_t SetCurrentDir(const Path& path) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  return ::SetCurrentDirectoryW(wide.ForCall()) ? kOk : ::GetLastError();
}

uint32_t Launch(const Path& file, const char* parameters, Handle* process) {
  *process = nullptr;
  CWidePath wide;
  if (uint32_t error = wide.Set(file)) return error;
  wchar_t params[256];
  uint32_t error = kOk;
  ToWide(936, parameters, params, 256, &error);
  if (error != kOk) return error;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof info;
  // NO_UI: a missing companion must not stop the run with an error box,
  // which is also how the plain ShellExecute behaves.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.Shown();
  info.lpParameters = params;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) {
    DWORD e = ::GetLastError();
    return e != 0 ? e : kErrorFileNotFound;
  }
  *process = info.hProcess;
  return kOk;
}

// Waits with an eye on this thread's message queue. A window that does not
// answer a sent message holds its sender up (SendMessage to HWND_BROADCAST
// waits for every top-level window): the companion may do exactly that
// while the run waits for it to end. Peeking with PM_QS_SENDMESSAGE handles
// the sent messages and leaves every posted one where it is, so the dialog
// that runs this wait gets no click or key in the middle of its work.
bool WaitProcess(Handle process, uint32_t milliseconds) {
  const DWORD start = ::GetTickCount();
  for (;;) {
    DWORD elapsed = ::GetTickCount() - start;
    DWORD left = elapsed >= milliseconds ? 0 : milliseconds - elapsed;
    DWORD r = ::MsgWaitForMultipleObjects(1, &process, FALSE, left, QS_SENDMESSAGE);
    if (r == WAIT_OBJECT_0) return true;
    if (r != WAIT_OBJECT_0 + 1) return false;  // the time is up, or the wait failed
    MSG msg;
    ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

uint32_t DeleteOne(const Path& path) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  return ::DeleteFileW(wide.ForCall()) ? kOk : ::GetLastError();
}

uint32_t RemoveDir(const Path& path) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  return ::RemoveDirectoryW(wide.ForCall()) ? kOk : ::GetLastError();
}

// Only Windows' word that the name is absent makes it absent. Any other
// failure (access denied on its folder, say) may hide something that is
// there.
Kind PathKind(const Path& path) {
  CWidePath wide;
  switch (wide.Set(path)) {
    case kOk:
      break;
    case kErrorNoUnicodeTranslation:  // names no file at all
    case kErrorInvalidName:
    case kErrorPathNotFound:
      return kAbsent;
    default:
      return kUnknown;
  }
  // Windows reports attributes for con and its kind; none is a file.
  if (wide.IsDevice()) return kDevice;
  DWORD attributes = ::GetFileAttributesW(wide.ForCall());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? kFolder : kFile;
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:  // a drive without a medium
      return kAbsent;
    default:
      // Also a server or share that cannot be reached (ERROR_BAD_NETPATH,
      // ERROR_BAD_NET_NAME): what is on it is not known to be gone.
      return kUnknown;
  }
}

uint32_t Attributes(const Path& path, uint32_t* attributes) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  // Windows reports attributes for con and its kind; they are no file's.
  if (wide.IsDevice()) return kErrorInvalidName;
  DWORD found = ::GetFileAttributesW(wide.ForCall());
  if (found == INVALID_FILE_ATTRIBUTES) return ::GetLastError();
  *attributes = found;
  return kOk;
}

uint32_t SetAttributes(const Path& path, uint32_t attributes) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  if (wide.IsDevice()) return kErrorInvalidName;
  // No attribute left is said as FILE_ATTRIBUTE_NORMAL.
  return ::SetFileAttributesW(wide.ForCall(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL) ? kOk
                                                                                                 : ::GetLastError();
}

// Windows keeps the list in PendingFileRenameOperations (HKLM), which only an
// administrator may write; Wine lets every user write it, and does not look
// at the file now (a name that is gone by the restart is passed over then).
uint32_t DeleteLater(const Path& path) {
  CWidePath wide;
  if (uint32_t error = wide.Set(path)) return error;
  if (wide.IsDevice()) return kErrorInvalidName;
  return ::MoveFileExW(wide.ForCall(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? kOk : ::GetLastError();
}

uint32_t MoveOne(const Path& from, const Path& to) {
  CWidePath source, target;
  if (uint32_t error = source.Set(from)) return error;
  if (uint32_t error = target.Set(to)) return error;
  if (source.IsDevice() || target.IsDevice()) return kErrorInvalidName;
  // No MOVEFILE_REPLACE_EXISTING: a name that is taken keeps what it names.
  // No MOVEFILE_COPY_ALLOWED: a copy would leave the file where it is.
  return ::MoveFileExW(source.ForCall(), target.ForCall(), 0) ? kOk : ::GetLastError();
}

// A FindFirstFile handle, closed however the listing ends (the judge that
// HoldsOnly asks may run out of memory).
class CFindHandle {
 public:
  explicit CFindHandle(HANDLE h) : h_(h) {}
  ~CFindHandle() {
    if (h_ != INVALID_HANDLE_VALUE) ::FindClose(h_);
  }
  CFindHandle(const CFindHandle&) = delete;
  CFindHandle& operator=(const CFindHandle&) = delete;
  HANDLE Get() const { return h_; }

 private:
  HANDLE h_;
};

// Whether the entry `name` of the folder (its full path `folder`, with its
// backslash) is one of the files: their full paths compared as the file
// system compares names, ordinal, in any letter case. A file named by its
// short name, or through another path to it, is not recognised here.
bool IsOneOf(const wchar_t* folder, const wchar_t* name, const PathList& files) {
  wchar_t entry[kWideMax];
  if (std::wcslen(folder) + std::wcslen(name) >= kWideMax) return false;
  std::wcscpy(entry, folder);
  std::wcscat(entry, name);
  for (int i = 0; i < files.GetSize(); ++i) {
    CWidePath file;
    if (file.Set(files.GetAt(i)) == kOk && ::CompareStringOrdinal(entry, -1, file.Shown(), -1, TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

// Whether `others` finds that the entry `name` of the folder goes all the
// same. A name that UTF-8 cannot hold (a lone surrogate) is no file of the
// run's.
bool Goes(const wchar_t* folder, const wchar_t* name, CEntryJudge* others) {
  wchar_t entry[kWideMax];
  if (std::wcslen(folder) + std::wcslen(name) >= kWideMax) return false;
  std::wcscpy(entry, folder);
  std::wcscat(entry, name);
  CString utf8;
  return FromWide(entry, CP_UTF8, true, &utf8) && others->Goes(Path(utf8, ""));
}

bool HoldsOnlyFiles(const Path& folder, const PathList& files, CEntryJudge* others) {
  CWidePath dir;
  if (dir.Set(folder) != kOk || dir.IsDevice()) return false;
  // "<folder>\*" to list it, and "<folder>\" in front of each name.
  wchar_t pattern[kWideMax], shown[kWideMax];
  size_t n = std::wcslen(dir.ForCall()), m = std::wcslen(dir.Shown());
  if (n + 3 > kWideMax || m + 2 > kWideMax) return false;
  std::wcscpy(pattern, dir.ForCall());
  std::wcscpy(shown, dir.Shown());
  if (pattern[n - 1] != L'\\') pattern[n++] = L'\\';
  if (shown[m - 1] != L'\\') shown[m++] = L'\\';
  pattern[n++] = L'*';
  pattern[n] = L'\0';
  shown[m] = L'\0';
  WIN32_FIND_DATAW found;
  CFindHandle h(::FindFirstFileW(pattern, &found));
  if (h.Get() == INVALID_HANDLE_VALUE) return false;
  bool only = true, any = false;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
    any = true;
    // A folder goes only when it was scheduled itself (before this one).
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    only = IsOneOf(shown, found.cFileName, files) ||
           (!isFolder && others != nullptr && Goes(shown, found.cFileName, others));
  } while (only && ::FindNextFileW(h.Get(), &found));
  // A listing cut short by an error says nothing of the rest.
  if (only && ::GetLastError() != ERROR_NO_MORE_FILES) only = false;
  return only && any;
}

bool FullPath(const Path& path, unsigned codePage, CString* out) {
  CWidePath wide;
  if (wide.Set(path) != kOk) return false;
  return FromWide(wide.Shown(), codePage == kCodePageUtf8 ? CP_UTF8 : 936, false, out);
}

// Where the walk through a full path's folders begins: behind "C:\", or
// behind the share of "\\server\share\"; 0 for a path with neither (a
// device, a volume by its name), which is not walked.
size_t RootLength(const wchar_t* path) {
  if (path[0] != L'\0' && path[1] == L':' && path[2] == L'\\') return 3;
  if (path[0] != L'\\' || path[1] != L'\\') return 0;
  const wchar_t* server = path + 2;
  const wchar_t* share = std::wcschr(server, L'\\');
  if (share == nullptr || share == server) return 0;
  const wchar_t* end = std::wcschr(share + 1, L'\\');
  if (end == nullptr || end == share + 1) return 0;
  return static_cast<size_t>(end + 1 - path);
}

// The plain form of a drive or network path written in the long or the
// device form: "\\?\C:\x" and "\\.\C:\x" are "C:\x", "\\?\UNC\s\x" is "\\s\x".
void MakePlain(wchar_t* path) {
  if (!StartsWith(path, kLongPrefix) && !StartsWith(path, kDevicePrefix)) return;
  wchar_t* rest = path + 4;
  if (StartsWith(path, kLongUncPrefix)) {
    std::memmove(path + 2, path + 8, (std::wcslen(path + 8) + 1) * sizeof(wchar_t));
  } else if (rest[0] != L'\0' && rest[1] == L':' && (rest[2] == L'\\' || rest[2] == L'\0')) {
    std::memmove(path, rest, (std::wcslen(rest) + 1) * sizeof(wchar_t));
  }
}

// Each part looked up in its folder, from the root on: FindFirstFile names
// it as the file system does (its real case, its long name). The walk stops
// at the first part that cannot be looked up, or that holds a wildcard,
// which would find another name.
bool RealPath(const Path& path, CString* utf8, CString* shortName) {
  CWidePath wide;
  if (wide.Set(path) != kOk) return false;
  wchar_t real[kWideMax];
  std::wcscpy(real, wide.Shown());
  MakePlain(real);
  // A drive's letter is not looked up: Windows writes it in capitals.
  if (real[0] >= L'a' && real[0] <= L'z' && real[1] == L':') real[0] = static_cast<wchar_t>(real[0] - L'a' + L'A');
  CString alias;
  size_t at = RootLength(real);
  while (at > 0 && real[at] != L'\0') {
    size_t end = at;
    while (real[end] != L'\0' && real[end] != L'\\') ++end;
    if (end == at || std::wcscspn(real + at, L"*?<>\"") < end - at) break;
    const wchar_t saved = real[end];
    real[end] = L'\0';
    CWidePath part;
    WIN32_FIND_DATAW found;
    HANDLE h = part.SetWide(real) == kOk ? ::FindFirstFileW(part.ForCall(), &found) : INVALID_HANDLE_VALUE;
    real[end] = saved;
    if (h == INVALID_HANDLE_VALUE) break;
    ::FindClose(h);
    const size_t length = std::wcslen(found.cFileName);
    const size_t tail = std::wcslen(real + end);
    if (at + length + tail >= kWideMax) break;
    std::memmove(real + at + length, real + end, (tail + 1) * sizeof(wchar_t));
    std::memcpy(real + at, found.cFileName, length * sizeof(wchar_t));
    end = at + length;
    // Only the last part's short name is asked for.
    alias = "";
    if (real[end] == L'\0' && found.cAlternateFileName[0] != L'\0') FromWide(found.cAlternateFileName, CP_UTF8, true, &alias);
    at = real[end] == L'\\' ? end + 1 : end;
  }
  if (!FromWide(real, CP_UTF8, true, utf8)) return false;
  if (shortName != nullptr) shortName->Swap(alias);
  return true;
}

bool FileIdOf(const Path& path, FileId* id) {
  CWidePath wide;
  if (wide.Set(path) != kOk || wide.IsDevice()) return false;
  // Attributes only: no sharing mode of another process's handle refuses
  // it. The folder flag lets a folder be looked at too.
  HANDLE h = ::CreateFileW(wide.ForCall(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  BOOL ok = ::GetFileInformationByHandle(h, &info);
  ::CloseHandle(h);
  if (!ok) return false;
  *id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.nNumberOfLinks};
  return true;
}

bool ComInit() { return SUCCEEDED(::CoInitialize(nullptr)); }

void ComUninit() { ::CoUninitialize(); }

// Where an open file or folder is: its volume's serial number and its path
// on that volume ("\dir\name"), past every link and junction on the way:
// Windows gives the name it was opened by but for where a link led, Wine
// the one it really has. (Not GetFinalPathNameByHandle: Wine's gives up on
// a path past MAX_PATH.)
bool WhereOnVolume(HANDLE h, DWORD* volume, wchar_t* out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(h, &info)) return false;
  *volume = info.dwVolumeSerialNumber;
  alignas(FILE_NAME_INFO) char buffer[sizeof(FILE_NAME_INFO) + kWideMax * sizeof(wchar_t)];
  FILE_NAME_INFO* name = reinterpret_cast<FILE_NAME_INFO*>(buffer);
  if (!::GetFileInformationByHandleEx(h, FileNameInfo, name, sizeof buffer)) return false;
  const size_t n = name->FileNameLength / sizeof(wchar_t);
  if (n >= kWideMax) return false;
  std::memcpy(out, name->FileName, n * sizeof(wchar_t));
  out[n] = L'\0';
  return true;
}

// Whether the open file is the one that the path's last part names in its
// folder, and not one that a link there leads to: it lies on its folder's
// volume, at its folder's path and the name (as the folder lists it, long or
// short, or as given). Wine takes a Unix symbolic link inside a drive for
// the file it leads to, and shows no reparse point for one that leads to a
// file: only where the file really is tells it apart.
bool ReachedDirectly(const CWidePath& wide, HANDLE file) {
  const wchar_t* full = wide.Shown();
  const wchar_t* slash = std::wcsrchr(full, L'\\');
  if (slash == nullptr || slash[1] == L'\0') return false;
  // The folder; a drive's root keeps its backslash ("C:" alone would be the
  // drive's current folder).
  size_t n = static_cast<size_t>(slash - full);
  if (n == 2 && full[1] == L':') n = 3;
  wchar_t parent[kWideMax], where[kWideMax], expected[kWideMax];
  std::wcsncpy(parent, full, n);
  parent[n] = L'\0';
  CWidePath dir;
  if (dir.SetWide(parent) != kOk) return false;
  HANDLE h = ::CreateFileW(dir.ForCall(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD folderVolume = 0, fileVolume = 0;
  const bool located = WhereOnVolume(h, &folderVolume, expected);
  ::CloseHandle(h);
  WIN32_FIND_DATAW found;
  HANDLE f = located && WhereOnVolume(file, &fileVolume, where) && fileVolume == folderVolume
                 ? ::FindFirstFileW(wide.ForCall(), &found)
                 : INVALID_HANDLE_VALUE;
  if (f == INVALID_HANDLE_VALUE) return false;
  ::FindClose(f);
  size_t m = std::wcslen(expected);
  if (m == 0 || expected[m - 1] != L'\\') expected[m++] = L'\\';
  const wchar_t* const names[] = {found.cFileName, found.cAlternateFileName, slash + 1};
  for (const wchar_t* name : names) {
    if (name[0] == L'\0' || m + std::wcslen(name) >= kWideMax) continue;
    std::wcscpy(expected + m, name);
    if (::CompareStringOrdinal(where, -1, expected, -1, TRUE) == CSTR_EQUAL) return true;
  }
  return false;
}

bool OnlyName(const Path& path) {
  CWidePath wide;
  if (wide.Set(path) != kOk || wide.IsDevice()) return false;
  // The name itself, not what a link there leads to.
  HANDLE h = ::CreateFileW(wide.ForCall(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  const bool only = ::GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1 &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0 && ReachedDirectly(wide, h);
  ::CloseHandle(h);
  return only;
}

// Whether a folder on the path's way below its drive or share is a link
// (symbolic link, junction, mount point), as the folder above lists it.
// One that cannot be looked at counts as one; a missing one does not (the
// file cannot be opened then).
bool PassesThroughLink(const CWidePath& wide) {
  wchar_t part[kWideMax];
  std::wcscpy(part, wide.Shown());
  MakePlain(part);
  size_t at = RootLength(part);
  const wchar_t* last = std::wcsrchr(part, L'\\');
  if (at == 0 || last == nullptr) return true;  // no drive or share to start from (a volume's name)
  while (part + at < last) {
    size_t end = at;
    while (part[end] != L'\\') ++end;
    part[end] = L'\0';
    CWidePath folder;
    WIN32_FIND_DATAW found;
    HANDLE f = folder.SetWide(part) == kOk ? ::FindFirstFileW(folder.ForCall(), &found) : INVALID_HANDLE_VALUE;
    const DWORD error = ::GetLastError();
    part[end] = L'\\';
    if (f == INVALID_HANDLE_VALUE) return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    ::FindClose(f);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    at = end + 1;
  }
  return false;
}

Handle OpenAppending(const Path& path, bool* elsewhere) {
  *elsewhere = false;
  CWidePath wide;
  if (wide.Set(path) != kOk) return nullptr;
  // FILE_APPEND_DATA alone: every write lands at the end, also when another
  // process appends to the same file. Deletion is shared too, so that the
  // log hinders no deletion of the run's, whatever name it was given.
  const DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  // A device (nul, con) is no file that a link could stand for.
  if (wide.IsDevice()) {
    HANDLE h = ::CreateFileW(wide.ForCall(), access, share, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h == INVALID_HANDLE_VALUE ? nullptr : h;
  }
  if (PassesThroughLink(wide)) {
    *elsewhere = true;
    return nullptr;
  }
  // The name itself is opened, not what a link there leads to; a missing one
  // is made only where nothing at all has that name, so that a dangling link
  // never makes its target (CREATE_NEW fails on any name, links included).
  HANDLE h = ::CreateFileW(wide.ForCall(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  bool made = false;
  if (h == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
    h = ::CreateFileW(wide.ForCall(), access | DELETE, share, nullptr, CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    const DWORD error = ::GetLastError();
    if (h == INVALID_HANDLE_VALUE) {
      // Something has the name that could not be opened as a file: a link
      // that leads nowhere (Wine follows it) or one made meanwhile.
      *elsewhere = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
      return nullptr;
    }
    made = true;
  }
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  // What was opened: a file of its own, at the name itself.
  BY_HANDLE_FILE_INFORMATION info;
  if (::GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1 &&
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
      ReachedDirectly(wide, h)) {
    if (!made) return h;
    // Without the right to delete it, which would keep out every reader
    // that does not share deletion (a person looking at the log meanwhile).
    HANDLE kept = ::ReOpenFile(h, access, share, 0);
    ::CloseHandle(h);
    return kept == INVALID_HANDLE_VALUE ? nullptr : kept;
  }
  *elsewhere = true;
  if (made) {
    FILE_DISPOSITION_INFO gone = {TRUE};
    ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  ::CloseHandle(h);
  return nullptr;
}

bool Write(Handle file, const void* data, uint32_t size) {
  DWORD written = 0;
  return ::WriteFile(file, data, size, &written, nullptr) && written == size;
}

void Now(LocalTime* now) {
  SYSTEMTIME t;
  ::GetLocalTime(&t);
  *now = {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

// Looked up, not imported: a program that imported it would not start at all
// where kernel32 lacks it.
bool DefaultDllDirectories(uint32_t flags) {
  typedef BOOL(WINAPI * SetDefaultDllDirectoriesFn)(DWORD);
  HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
  FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  if (found == nullptr) return false;
  // Through void (*)(): GetProcAddress's type says nothing of the real one.
  auto call = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(found));
  return call(flags) != FALSE;
}

bool DllDirectory(const char* path) { return ::SetDllDirectoryA(path) != FALSE; }

// char16_t and wchar_t are both UTF-16 units on Windows.
int TextToWide(unsigned codePage, const char* text, char16_t* out, int size) {
  return ::MultiByteToWideChar(codePage == kCodePageUtf8 ? CP_UTF8 : 936, MB_ERR_INVALID_CHARS, text, -1,
                               reinterpret_cast<wchar_t*>(out), size);
}

int WideToText(const char16_t* text, char* out, int size) {
  return ::WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, reinterpret_cast<const wchar_t*>(text), -1, out, size,
                               nullptr, nullptr);
}

// ---- Programs running, shortcuts' targets, one uninstaller at a time -------

uint32_t Processes(ProcessList* out) {
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return ::GetLastError();
  // Closed also when a path cannot be kept (the heap throws).
  struct Closer {
    HANDLE h;
    ~Closer() { ::CloseHandle(h); }
  } closer = {snapshot};
  PROCESSENTRY32W entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
    // The least right that tells a process's file; an administrator has it
    // for every process but the protected ones and the system's own.
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    wchar_t path[kWideMax];
    DWORD size = kWideMax;
    const BOOL named = ::QueryFullProcessImageNameW(process, 0, path, &size);
    ::CloseHandle(process);
    CString utf8;
    if (named && FromWide(path, CP_UTF8, true, &utf8)) out->Add(entry.th32ProcessID, utf8);
  }
  return kOk;
}

// Through the shell's own reader of links, which knows every form a link
// takes (a list of shell items, a drive or network location, environment
// variables, ANSI or Unicode strings) and reads nothing outside the file: a
// reader of our own would be more code in the program than these calls,
// for a format that only the shell defines whole. GetPath resolves nothing
// (Resolve would look for a moved target) and gives the path stored.
bool ShortcutTarget(const Path& link, CString* utf8) {
  CWidePath wide;
  if (wide.Set(link) != kOk || wide.IsDevice()) return false;
  IShellLinkW* shellLink = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shellLink))))
    return false;
  IPersistFile* file = nullptr;
  HRESULT result = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  // A full path: the long form is no name the shell's reader takes.
  if (SUCCEEDED(result)) result = file->Load(wide.Shown(), STGM_READ);
  wchar_t target[kWideMax];
  target[0] = L'\0';
  // S_FALSE: a link to no file (a printer, a control panel item).
  if (SUCCEEDED(result)) result = shellLink->GetPath(target, kWideMax, nullptr, 0);
  if (result != S_OK) target[0] = L'\0';
  if (file != nullptr) file->Release();
  shellLink->Release();
  return SUCCEEDED(result) && FromWide(target, CP_UTF8, true, utf8);
}

// A mutex: made, or opened where another process made it, and owned by
// waiting for it without a wait. One whose owner ended without letting go
// is abandoned and taken; one that a process only has open (a second
// uninstaller on its way out) is free. "Global\" is one namespace for every
// session: a deployment tool running as the system in session 0 and a
// person's uninstaller in their own session find the same lock there.
// Making an object there takes the right to create global objects, which
// administrators and services have (the program asks to run as an
// administrator); without it, the session's own namespace is the most that
// can be had.
uint32_t NamedLock(const char* name, Handle* lock) {
  *lock = nullptr;
  DWORD error = ERROR_INVALID_NAME;
  static const wchar_t* const kSpaces[] = {L"Global\\", L"Local\\"};
  for (const wchar_t* space : kSpaces) {
    wchar_t full[MAX_PATH];
    size_t n = std::wcslen(space);
    std::wcscpy(full, space);
    for (const char* p = name; *p != '\0' && n + 1 < MAX_PATH; ++p) full[n++] = static_cast<unsigned char>(*p);
    full[n] = L'\0';
    HANDLE h = ::CreateMutexW(nullptr, FALSE, full);
    // There, made by another account that granted this one less than all
    // (to wait for it is enough); or not there, and not ours to make here.
    if (h == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) h = ::OpenMutexW(SYNCHRONIZE, FALSE, full);
    if (h == nullptr) {
      error = ::GetLastError();
      if (error == ERROR_ACCESS_DENIED) return kErrorAlreadyExists;  // there, and not even to be waited for
      continue;
    }
    const DWORD wait = ::WaitForSingleObject(h, 0);
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
      *lock = h;
      return kOk;
    }
    error = wait == WAIT_TIMEOUT ? kErrorAlreadyExists : ::GetLastError();
    ::CloseHandle(h);
    return error;
  }
  return error;
}

// The access list of a private folder, in the security descriptor language:
// protected (P: nothing inherited from the folder above), full access for
// the system (SY) and the administrators (BA), to the folder and to what
// is made in it (OICI), and nobody else.
const wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

uint32_t PrivateFolder(const Path& parent, const char* prefix, CString* made) {
  CWidePath dir;
  if (uint32_t error = dir.Set(parent)) return error;
  if (dir.IsDevice()) return kErrorInvalidName;
  // 128 bits from the system's generator: a name nobody can make first.
  unsigned char random[16];
  if (!::RtlGenRandom(random, sizeof random)) return kErrorNotSupported;
  wchar_t name[64];
  size_t n = 0;
  for (const char* p = prefix; *p != '\0' && n < 24; ++p) name[n++] = static_cast<unsigned char>(*p);
  for (unsigned char byte : random) {
    name[n++] = L"0123456789abcdef"[byte >> 4];
    name[n++] = L"0123456789abcdef"[byte & 15];
  }
  name[n] = L'\0';
  wchar_t joined[kWideMax];
  const size_t m = std::wcslen(dir.Shown());
  if (m + n + 2 >= kWideMax) return kErrorFilenameTooLong;
  std::wcscpy(joined, dir.Shown());
  if (joined[m - 1] != L'\\') std::wcscat(joined, L"\\");
  std::wcscat(joined, name);
  CWidePath folder;
  if (uint32_t error = folder.SetWide(joined)) return error;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
    return ::GetLastError();
  }
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  // Fails with ERROR_ALREADY_EXISTS rather than take a folder that is there.
  const BOOL created = ::CreateDirectoryW(folder.ForCall(), &security);
  const DWORD error = created ? ERROR_SUCCESS : ::GetLastError();
  ::LocalFree(descriptor);
  if (!created) return error;
  if (!FromWide(folder.Shown(), CP_UTF8, true, made)) {
    ::RemoveDirectoryW(folder.ForCall());
    return kErrorNoUnicodeTranslation;
  }
  return kOk;
}

}  // namespace

const Calls& Backend() {
  static const Calls calls = {
      OpenForRead, FileSize, Read,      Close,    FolderPath, SetCurrentDir, Launch,
      WaitProcess, DeleteOne, RemoveDir, PathKind, Attributes, SetAttributes, DeleteLater,   MoveOne,
      HoldsOnlyFiles, OnlyName, FullPath,    RealPath,  FileIdOf,  ComInit,  ComUninit,  OpenAppending,
      Write,       Now,
      DefaultDllDirectories, DllDirectory,  TextToWide, WideToText,
      Processes, ShortcutTarget, NamedLock, PrivateFolder,
  };
  return calls;
}

}  // namespace os
