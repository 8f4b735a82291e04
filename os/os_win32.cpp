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
#include <aclapi.h>  // GetSecurityInfo

#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "base/cstring.h"
#include "os/os.h"
#include "os/win32_below.h"
#include "os/win32_wide.h"

namespace os {
namespace {

using namespace win32;  // NOLINT: this backend's own helpers

Handle OpenForRead(const Path& path) {
  CWidePath wide;
  if (wide.Set(path) != kOk) return nullptr;
  HANDLE h = ::CreateFileW(wide.ForCall(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? nullptr : h;
}

uint32_t FileSize(Handle file) {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(file, &size) || size.QuadPart >= kInvalidFileSize) return kInvalidFileSize;
  return static_cast<uint32_t>(size.QuadPart);
}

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

bool SystemFolder(CString* utf8) {
  wchar_t path[kWideMax];
  const UINT n = ::GetSystemDirectoryW(path, kWideMax);
  return n > 0 && n < kWideMax && FromWide(path, CP_UTF8, true, utf8);
}

bool FolderPath(int which, CString* utf8) {
  if (which == kProgramFolder || which == kProgramFile) return ProgramPath(which == kProgramFolder, utf8);
  if (which == kSystemFolder) return SystemFolder(utf8);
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

// A file deleted on the handle that was checked (win32_below.h). Read-only
// files are refused, as DeleteFile refuses them: access denied.
uint32_t DeleteOne(const Path& path) {
  HANDLE h = nullptr;
  CItemInfo info;
  if (uint32_t error = OpenItem(path, kItemFile, DELETE, FILE_OPEN, kChainSource, &h, &info)) return error;
  const uint32_t error = DeleteOpen(h);
  ::CloseHandle(h);
  return error;
}

// A folder removed on the handle that was checked (OpenItem lets go of what
// is held of it first, or the folder would stay until then).
uint32_t RemoveDir(const Path& path) {
  HANDLE h = nullptr;
  CItemInfo info;
  if (uint32_t error = OpenItem(path, kItemFolder, DELETE, FILE_OPEN, kChainSource, &h, &info)) return error;
  const uint32_t error = DeleteOpen(h);
  ::CloseHandle(h);
  return error;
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

// Looked at, the attribute cleared and the file deleted, all on the one
// handle that was checked: a name swapped for another file (a hard link
// to something else) meanwhile is never what loses its attribute. A file
// held open without delete sharing cannot be opened for deletion; it is
// opened for its attributes alone (which no sharing mode keeps from
// anybody), so that a restart can still take it.
int ReadOnlyDelete(const Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
  *attributes = 0;
  HANDLE h = nullptr;
  CItemInfo info;
  bool deletable = true;
  *error = OpenItem(path, kItemFile, DELETE | FILE_WRITE_ATTRIBUTES, FILE_OPEN, kChainSource, &h, &info);
  if (*error == kErrorSharingViolation) {
    deletable = false;
    *error = OpenItem(path, kItemFile, FILE_WRITE_ATTRIBUTES, FILE_OPEN, kChainSource, &h, &info);
  }
  if (*error != kOk) return kNotLookedAt;
  *attributes = info.attributes;
  int result = kNotReadOnly;
  *error = deletable ? kErrorAccessDenied : kErrorSharingViolation;
  if ((info.attributes & FILE_ATTRIBUTE_READONLY) != 0 && clear) {
    // The attribute is the file's, seen through each of its names.
    if (info.links != 1) {
      result = kReadOnlyKept;
    } else if (uint32_t cleared = SetOpenAttributes(h, info.attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
      *error = cleared;
      result = kReadOnlyNotCleared;
    } else {
      if (deletable) *error = DeleteOpen(h);
      result = *error == kOk ? kReadOnlyDeleted : kReadOnlyCleared;
    }
  }
  ::CloseHandle(h);
  return result;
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

// The file, opened as DeleteFileA opens it, renamed on that handle into
// the folder of `to`, reached as any folder is (its own folder, for a file
// moved aside, is reached again on the second chain).
uint32_t MoveOne(const Path& from, const Path& to) {
  HANDLE h = nullptr;
  CItemInfo info;
  if (uint32_t error = OpenItem(from, kItemFile, DELETE, FILE_OPEN, kChainSource, &h, &info)) return error;
  wchar_t leaf[kWideMax];
  HANDLE folder = nullptr;
  uint32_t error = ReachFolderOf(to, kChainTarget, &folder, leaf);
  if (error == kOk) error = RenameOpen(h, folder, leaf);
  ::CloseHandle(h);
  return error;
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

// Whether the entry (its full path) is one of the files: their full paths
// compared as the file system compares names, ordinal, in any letter case.
// A file named by its short name, or through another path to it, is not
// recognised here.
bool IsOneOf(const wchar_t* entry, const PathList& files) {
  for (int i = 0; i < files.GetSize(); ++i) {
    CWidePath file;
    if (file.Set(files.GetAt(i)) == kOk && ::CompareStringOrdinal(entry, -1, file.Shown(), -1, TRUE) == CSTR_EQUAL)
      return true;
  }
  return false;
}

// Whether `others` finds that the entry (its full path) goes all the same.
// A name that UTF-8 cannot hold (a lone surrogate) is no file of the run's.
bool Goes(const wchar_t* entry, CEntryJudge* others) {
  CString utf8;
  return FromWide(entry, CP_UTF8, true, &utf8) && others->Goes(Path(utf8, ""));
}

// A folder that is a link (or lies past one) holds what is not the run's:
// nothing of it is judged, and nothing is scheduled for it. The listing
// itself is by path: what it finds only decides whether the folder is
// handed to the restart, which removes it only if it is empty by then.
int HoldsOnlyFiles(const Path& folder, const PathList& files, CEntryJudge* others) {
  CWidePath dir;
  if (dir.Set(folder) != kOk || dir.IsDevice()) return kHoldsOther;
  HANDLE held = nullptr;
  CItemInfo info;
  if (OpenItem(folder, kItemFolder, FILE_LIST_DIRECTORY, FILE_OPEN, kChainSource, &held, &info) != kOk) return kHoldsOther;
  ::CloseHandle(held);
  // "<folder>\*" to list it, and "<folder>\" in front of each name.
  wchar_t pattern[kWideMax], shown[kWideMax];
  size_t n = std::wcslen(dir.ForCall()), m = std::wcslen(dir.Shown());
  if (n + 3 > kWideMax || m + 2 > kWideMax) return kHoldsOther;
  std::wcscpy(pattern, dir.ForCall());
  std::wcscpy(shown, dir.Shown());
  if (pattern[n - 1] != L'\\') pattern[n++] = L'\\';
  if (shown[m - 1] != L'\\') shown[m++] = L'\\';
  pattern[n++] = L'*';
  pattern[n] = L'\0';
  shown[m] = L'\0';
  WIN32_FIND_DATAW found;
  CFindHandle h(::FindFirstFileW(pattern, &found));
  if (h.Get() == INVALID_HANDLE_VALUE) return kHoldsOther;
  bool only = true, any = false;
  do {
    if (std::wcscmp(found.cFileName, L".") == 0 || std::wcscmp(found.cFileName, L"..") == 0) continue;
    any = true;
    // "<folder>\<name>"; one too long for a path is no file of the run's.
    wchar_t entry[kWideMax];
    if (m + std::wcslen(found.cFileName) >= kWideMax) {
      only = false;
      break;
    }
    std::wcscpy(entry, shown);
    std::wcscpy(entry + m, found.cFileName);
    // A folder goes only when it was scheduled itself (before this one).
    const bool isFolder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    only = IsOneOf(entry, files) || (!isFolder && others != nullptr && Goes(entry, others));
  } while (only && ::FindNextFileW(h.Get(), &found));
  // A listing cut short by an error says nothing of the rest.
  if (only && ::GetLastError() != ERROR_NO_MORE_FILES) only = false;
  return !only ? kHoldsOther : any ? kHoldsOnly : kHoldsNothing;
}

bool FullPath(const Path& path, unsigned codePage, CString* out) {
  CWidePath wide;
  if (wide.Set(path) != kOk) return false;
  return FromWide(wide.Shown(), codePage == kCodePageUtf8 ? CP_UTF8 : 936, false, out);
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

// Wine starts its desktop process (explorer.exe /desktop) on first need,
// with the current folder of the process that needed it, and it stays:
// Windows removes no folder that is some process's current folder. COM's
// start-up may need it; so may the companion, a program with windows, if
// it is the first. Asked for here (GetDesktopWindow), at COM's start-up,
// which the program does while a folder outside the product is current.
// On Windows the desktop is always there, and this costs nothing.
bool ComInit() {
  ::GetDesktopWindow();
  return SUCCEEDED(::CoInitialize(nullptr));
}

void ComUninit() { ::CoUninitialize(); }

// The log: every folder from its drive or share down is reached from the
// one above it, held open (win32_below.h), and the file is opened, or made,
// in the last of them: a folder swapped for a link while this runs leads
// nowhere, as the walk never goes by the path again. A file that is a link,
// or that has another name, is refused (and deleted again when it was made
// for the look).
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
  HANDLE h = nullptr;
  CItemInfo info;
  bool made = false;
  // The name itself is opened, not what a link there leads to; a missing
  // one is made only where nothing at all has that name, so that a dangling
  // link never makes its target (FILE_CREATE fails on any name, links
  // included). With the right to delete it, to take back a file made for
  // the look.
  uint32_t error = OpenItem(path, kItemFile, access | DELETE, FILE_OPEN, kChainTarget, &h, &info, nullptr, true);
  if (error == kErrorFileNotFound) {
    error = OpenItem(path, kItemFile, access | DELETE, FILE_CREATE, kChainTarget, &h, &info, &made, true);
    // Something has the name that could not be opened as a file: a link
    // that leads nowhere (Wine follows it), or one made meanwhile.
    if (error == kErrorAlreadyExists || error == kErrorFileExists) error = kErrorLinkOnTheWay;
  }
  ReleaseHeld();
  if (error != kOk) {
    *elsewhere = error == kErrorLinkOnTheWay;
    return nullptr;
  }
  if (info.links != 1) {
    *elsewhere = true;
    if (made) DeleteOpen(h);
    ::CloseHandle(h);
    return nullptr;
  }
  // Kept without the right to delete it, which would keep out every reader
  // that does not share deletion (a person looking at the log meanwhile).
  HANDLE kept = ::ReOpenFile(h, access, share, 0);
  ::CloseHandle(h);
  return kept == INVALID_HANDLE_VALUE ? nullptr : kept;
}

bool Write(Handle file, const void* data, uint32_t size) {
  DWORD written = 0;
  if (::WriteFile(file, data, size, &written, nullptr) && written == size) return true;
  // A volume that filled up takes a part of it: that part is taken back
  // (the file's end where this write began), so that no cut-off line is
  // glued to the next one. Through a handle of its own that may write
  // anywhere, which the appending handle may not; made from that handle, it
  // is the same file.
  LARGE_INTEGER end;
  if (written > 0 && ::GetFileSizeEx(file, &end) && end.QuadPart >= written) {
    HANDLE cut = ::ReOpenFile(file, FILE_WRITE_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (cut != INVALID_HANDLE_VALUE) {
      FILE_END_OF_FILE_INFO at;
      at.EndOfFile.QuadPart = end.QuadPart - written;
      ::SetFileInformationByHandle(cut, FileEndOfFileInfo, &at, sizeof at);
      ::CloseHandle(cut);
    }
  }
  return false;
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

// Whether the lock was made by an administrator or the system: its owner
// is the Administrators group (which only an administrator's token may make
// an owner) or the system. A name is public, and anybody may make an
// object of it first; only one of these is a lock.
bool MadeByAdministrators(HANDLE h) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(h, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const bool ours = owner != nullptr && (::IsWellKnownSid(owner, WinBuiltinAdministratorsSid) ||
                                         ::IsWellKnownSid(owner, WinLocalSystemSid));
  ::LocalFree(descriptor);
  return ours;
}

// The lock's security: owned by the Administrators group (an elevated
// administrator's token, and the system's, may make that group an owner),
// and nobody but administrators and the system may open it (to wait for
// it, or to hold it).
const wchar_t kLockAccess[] = L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)";

// A mutex: made, or opened where another process made it, and owned by
// waiting for it without a wait. One whose owner ended without letting go
// is abandoned and taken; one that a process only has open (a second
// uninstaller on its way out) is free. "Global\" is one namespace for every
// session: a deployment tool running as the system in session 0 and a
// person's uninstaller in their own session find the same lock there.
// Anybody may make an object of a name there, though: one that is there
// already counts only when an administrator made it (MadeByAdministrators),
// so that a program of an ordinary user that takes the name first makes
// no uninstall give up; it is no lock then, and the uninstall goes on
// without one. Where an object cannot be made there at all, the session's
// own namespace is the most that can be had.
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
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kLockAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
      return ::GetLastError();
    }
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
    HANDLE h = ::CreateMutexW(&security, FALSE, full);
    error = ::GetLastError();
    ::LocalFree(descriptor);
    bool there = h != nullptr && error == ERROR_ALREADY_EXISTS;
    if (h == nullptr && error == ERROR_ACCESS_DENIED) {
      // There, and this account may not have it all: enough to look at
      // whose it is and to wait for it.
      h = ::OpenMutexW(SYNCHRONIZE | READ_CONTROL, FALSE, full);
      if (h == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED ? kErrorNotOurs : ::GetLastError();
      there = true;
    }
    if (h == nullptr) continue;
    if (there && !MadeByAdministrators(h)) {
      ::CloseHandle(h);
      return kErrorNotOurs;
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

uint32_t Random(void* out, uint32_t size) { return ::RtlGenRandom(out, size) ? kOk : kErrorNotSupported; }

// The access list of a private folder, in the security descriptor language:
// protected (P: nothing inherited from the folder above), full access for
// the system (SY) and the administrators (BA), to the folder and to what
// is made in it (OICI), and nobody else.
const wchar_t kPrivateAccess[] = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

uint32_t PrivateFolder(const Path& path) {
  CWidePath folder;
  if (uint32_t error = folder.Set(path)) return error;
  if (folder.IsDevice()) return kErrorInvalidName;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPrivateAccess, SDDL_REVISION_1, &descriptor, nullptr)) {
    return ::GetLastError();
  }
  SECURITY_ATTRIBUTES security = {sizeof security, descriptor, FALSE};
  // Fails with ERROR_ALREADY_EXISTS rather than take a folder that is there.
  const BOOL created = ::CreateDirectoryW(folder.ForCall(), &security);
  const DWORD error = created ? ERROR_SUCCESS : ::GetLastError();
  ::LocalFree(descriptor);
  return error;
}

}  // namespace

const Calls& Backend() {
  static const Calls calls = {
      OpenForRead, FileSize, Read,      Close,    FolderPath, SetCurrentDir, Launch,
      WaitProcess, DeleteOne, RemoveDir, ReleaseHeld, PathKind, ReadOnlyDelete, SetAttributes, DeleteLater,   MoveOne,
      HoldsOnlyFiles, FullPath,    RealPath,  FileIdOf,  ComInit,  ComUninit,  OpenAppending,
      Write,       Now,
      DefaultDllDirectories, DllDirectory,  TextToWide, WideToText,
      Processes, ShortcutTarget, NamedLock, Random, PrivateFolder,
  };
  return calls;
}

}  // namespace os
