// The operating-system calls the program makes, gathered in one table.
//
// Every call goes through os::Current(), a table of plain function pointers.
// The Win32 backend (os_win32.cpp) fills it with the real Windows calls; the
// POSIX backend (os_posix.cpp) gives the byte logic a small stand-in on
// Linux. A test may replace any entry to make that one call fail, and
// restore the table afterwards (os::ScopedCalls). The heap is not here: it
// lies below this layer, with the strings (base/afxmem.h, AfxHeap). This
// layer stands on base/ alone; the engine and the window framework stand
// on it.
//
// Paths at this boundary. The program handles text as code page 936 bytes.
// Windows names files in UTF-16, and a path goes wrong at the ANSI calls in
// three ways: bytes that are no code page 936 text lose characters when
// converted (so a different file is named), a name with characters outside
// the code page comes back with "?" in it, and a path longer than MAX_PATH
// fails or is cut short. The Win32 backend therefore converts every path
// itself, exactly or not at all, and calls the wide functions, with the
// long-path form where a path needs it. A path is one of:
//  - code page 936 bytes, absolute or relative to the current folder;
//  - a code page 936 name inside a folder that Windows named (the user's
//    shell folders), given as UTF-8, which holds any name exactly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/cstring.h"

namespace os {

// A file or process handle. Null means "no handle" in this layer: the Win32
// backend maps INVALID_HANDLE_VALUE to it.
typedef void* Handle;

const uint32_t kInvalidFileSize = 0xFFFFFFFFu;  // INVALID_FILE_SIZE

// Folders that GetFolderPath knows.
const int kCsidlPrograms = 0x0002;          // CSIDL_PROGRAMS
const int kCsidlDesktopDirectory = 0x0010;  // CSIDL_DESKTOPDIRECTORY
const int kCsidlCommonPrograms = 0x0017;          // CSIDL_COMMON_PROGRAMS: all users' Start menu
const int kCsidlCommonDesktopDirectory = 0x0019;  // CSIDL_COMMON_DESKTOPDIRECTORY
const int kProgramFolder = -1;              // the running program's own folder
const int kProgramFile = -2;                // the running program's own file
const int kSystemFolder = -3;               // the system folder (system32): a current folder that never goes

// Windows error codes, the same numbers from both backends.
const uint32_t kOk = 0;
const uint32_t kErrorFileNotFound = 2;           // ERROR_FILE_NOT_FOUND
const uint32_t kErrorPathNotFound = 3;           // ERROR_PATH_NOT_FOUND
const uint32_t kErrorAccessDenied = 5;           // ERROR_ACCESS_DENIED
const uint32_t kErrorNotSameDevice = 17;         // ERROR_NOT_SAME_DEVICE: a move to another volume
const uint32_t kErrorSharingViolation = 32;      // ERROR_SHARING_VIOLATION
const uint32_t kErrorNotSupported = 50;          // ERROR_NOT_SUPPORTED
const uint32_t kErrorFileExists = 80;            // ERROR_FILE_EXISTS
const uint32_t kErrorInvalidName = 123;          // ERROR_INVALID_NAME
const uint32_t kErrorDirectory = 267;            // ERROR_DIRECTORY: a file where a folder is meant
const uint32_t kErrorLinkOnTheWay = 681;         // ERROR_STOPPED_ON_SYMLINK: a link on the way or at the name
const uint32_t kErrorNotOurs = 1307;             // ERROR_INVALID_OWNER: a lock made by someone no administrator
const uint32_t kErrorDirNotEmpty = 145;          // ERROR_DIR_NOT_EMPTY
const uint32_t kErrorAlreadyExists = 183;        // ERROR_ALREADY_EXISTS
const uint32_t kErrorFilenameTooLong = 206;      // ERROR_FILENAME_EXCED_RANGE
const uint32_t kErrorNoUnicodeTranslation = 1113;  // ERROR_NO_UNICODE_TRANSLATION

// The attributes (FILE_ATTRIBUTE_*) the run looks at.
const uint32_t kAttributeReadOnly = 0x01;
const uint32_t kAttributeDirectory = 0x10;

// Code pages a path can be shown in.
const unsigned kCodePage936 = 936;
const unsigned kCodePageUtf8 = 65001;

// A path handed to the calls below. Implicitly made from code page 936 bytes.
struct Path {
  Path(const char* name_) : folder(nullptr), name(name_) {}  // NOLINT: implicit
  Path(const char* folder_, const char* name_) : folder(folder_), name(name_) {}
  const char* folder;  // null, or a UTF-8 path that name continues (name may be empty)
  const char* name;    // code page 936
};

// Paths kept in a list, as they were given: a folder (UTF-8, empty for
// none) and a name each.
class PathList {
 public:
  PathList() {}
  PathList(const PathList&) = delete;
  PathList& operator=(const PathList&) = delete;

  void Add(const Path& path) {
    folders_.Add(path.folder != nullptr ? path.folder : "");
    names_.Add(path.name);
  }
  int GetSize() const { return names_.GetSize(); }
  Path GetAt(int i) const { return Path(folders_[i].IsEmpty() ? nullptr : folders_[i].GetString(), names_[i]); }

 private:
  CStringArray folders_, names_;
};

// Running processes: each one's id and the full path of its program's file
// (UTF-8, exactly as Windows names it).
class ProcessList {
 public:
  ProcessList() : capacity_(0) {}
  ProcessList(const ProcessList&) = delete;
  ProcessList& operator=(const ProcessList&) = delete;

  void Add(uint32_t id, const char* path);  // os_calls.cpp
  int GetSize() const { return paths_.GetSize(); }
  uint32_t GetId(int i) const { return reinterpret_cast<const uint32_t*>(ids_.Get())[i]; }
  const CString& GetPath(int i) const { return paths_[i]; }

 private:
  CStringArray paths_;
  CAfxBuffer ids_;  // room for capacity_ ids
  int capacity_;
};

// A moment in local time.
struct LocalTime {
  int year, month, day, hour, minute, second, millisecond;
};

// Which file a path names. The same volume and index are the same file,
// whatever name or spelling led to it: another letter case, a short name, a
// hard link.
struct FileId {
  uint32_t volume;  // the volume's serial number
  uint32_t indexHigh, indexLow;
  uint32_t links;   // how many names the file has
};

// What a folder holds, as HoldsOnly finds it.
enum FolderHolds {
  kHoldsOther = 0,    // something that does not go (or it could not be listed whole, or is a link)
  kHoldsNothing = 1,  // nothing at all
  kHoldsOnly = 2,     // something, all of which goes
};

// What became of a file whose deletion was refused, looked at again
// (DeleteReadOnly).
enum ReadOnlyResult {
  kNotLookedAt = 0,     // it could not be opened (the error says why)
  kNotReadOnly = 1,     // it is not read-only, or its attribute was not to be cleared
  kReadOnlyKept = 2,    // read-only, and it has another name (or is a link): left as it is
  kReadOnlyDeleted = 3, // read-only: the attribute cleared and the file deleted
  kReadOnlyCleared = 4, // read-only: the attribute cleared, the deletion refused all the same
  kReadOnlyNotCleared = 5,  // read-only: the attribute could not be cleared
};

// Asked by HoldsOnly about each thing a folder holds that is not among the
// files it was given: whether it goes all the same (a file whose deletion is
// still pending, say).
class CEntryJudge {
 public:
  virtual ~CEntryJudge() {}
  // entry: the full path, in UTF-8 (a folder with an empty name), as the
  // file system spells it.
  virtual bool Goes(const Path& entry) = 0;
};

// What a path names, as far as Windows can tell.
enum Kind {
  kAbsent,   // Windows says no such name
  kFile,
  kFolder,   // also a drive's root
  kDevice,   // con, nul, com1 ...: never a file of anybody's
  kUnknown,  // could not be told (access denied on the way, say): may be there
};

struct Calls {
  // CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
  //             FILE_ATTRIBUTE_NORMAL, NULL); null on failure.
  Handle (*CreateFileA)(const Path& path);
  // GetFileSizeEx(file): the size, or kInvalidFileSize when it cannot be
  // had or does not fit in 32 bits (4 GiB - 1 and more): never its low 32
  // bits alone, which would read a part of the file as if it were all.
  uint32_t (*GetFileSize)(Handle file);
  // ReadFile(file, buffer, size, &read, NULL): the success flag.
  bool (*ReadFile)(Handle file, void* buffer, uint32_t size, uint32_t* read);
  // CloseHandle.
  void (*CloseHandle)(Handle handle);

  // The folder `which` (kProgramFolder, or kProgramFile for the program's
  // own path, kSystemFolder, or a CSIDL above) as UTF-8, exactly,
  // without a trailing backslash. False when it is unknown: the look-up
  // failed or gave no path, or the program's path was too long to ask for.
  bool (*GetFolderPath)(int which, CString* utf8);

  // SetCurrentDirectory: kOk or the Windows error.
  uint32_t (*SetCurrentDirectoryA)(const Path& path);
  // ShellExecuteEx: verb "open", the file, the parameters, no directory,
  // SW_SHOWNORMAL, no error UI. kOk or the Windows error; the new process's
  // handle in *process, or null (also when Windows gave none).
  uint32_t (*ShellExecuteExA)(const Path& file, const char* parameters, Handle* process);
  // Waits up to `milliseconds` for the process to end: true when it ended.
  // Messages sent to this thread's windows meanwhile are handled, so that a
  // process which sends to every window (a settings broadcast) is not held
  // up by us; nothing posted (input, commands) is taken from the queue.
  bool (*WaitForProcess)(Handle process, uint32_t milliseconds);
  // Deletes the file, or removes the folder if it is empty: kOk or the
  // Windows error. A path that is no code page 936 text gives
  // kErrorNoUnicodeTranslation and touches nothing.
  //
  // Never through a link. A path's anchor is trusted as it is named: the
  // folder a Path gives (or, for a Path that names a folder itself, the
  // folder above it), else the current folder, when the path lies below it;
  // else the path's drive or share. Every folder below the anchor, and the
  // item itself, is reached from the one above it, held open, and must be
  // itself (no symbolic link, junction or mount point, and lying where it
  // was named): else kErrorLinkOnTheWay, and nothing is touched. Checked and
  // done on one handle, so that nothing swapped in meanwhile is reached
  // (os/win32_below.h). MoveFileA, DeleteReadOnly and HoldsOnly reach what
  // they touch alike.
  uint32_t (*DeleteFileA)(const Path& path);
  uint32_t (*RemoveDirectoryA)(const Path& path);
  // Lets go of the folders held open from one call to the next (they would
  // keep a folder that somebody else removes until then): the end of a run.
  void (*LetGoOfFolders)();
  // What the path names now; long paths are seen too.
  Kind (*GetPathKind)(const Path& path);
  // A file whose deletion was refused, looked at again on one handle,
  // reached as DeleteFileA reaches it: its attributes in *attributes (0 when
  // it could not be opened). With clear, when it is read-only and this is
  // its one and only name (no hard link gives it another, and it is no
  // link), the attribute alone is cleared and the file deleted; when that
  // deletion is refused too, the file stays without the attribute (so that
  // a restart can take it), and *error says why. A ReadOnlyResult; *error
  // the last Windows error (kOk when deleted).
  int (*DeleteReadOnly)(const Path& path, bool clear, uint32_t* attributes, uint32_t* error);
  // SetFileAttributes: kOk or the Windows error. A device (con, nul ...)
  // has no attributes of a file: kErrorInvalidName.
  uint32_t (*SetFileAttributesA)(const Path& path, uint32_t attributes);
  // MoveFileEx(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT): Windows deletes the
  // file, or removes the folder if it is empty by then, when it next starts,
  // in the order asked for. kOk or the Windows error (access denied for a
  // user who is no administrator).
  uint32_t (*DeleteAtRestart)(const Path& path);
  // Gives the file another name on the same volume, never in place of
  // something there (kErrorAlreadyExists, or kErrorFileExists, when `to` is
  // taken). kOk or the Windows error. The file is reached as DeleteFileA
  // reaches it, and so is the folder of `to`; a name in the file's own
  // folder is given from that folder as held. Windows lets a running
  // program's file be renamed, and a file whose holders share deletion; not
  // one held without that sharing (a sharing violation).
  uint32_t (*MoveFileA)(const Path& from, const Path& to);
  // What the folder holds (a FolderHolds): kHoldsOnly when all of it is
  // among `files` or is found by `others` (when not null) to go all the
  // same: a folder only when it is among `files` (one scheduled to go before
  // it), nothing else. kHoldsOther also when it cannot be listed whole, or
  // is a link. An entry matches a file whose full path is the same,
  // compared as Windows compares names (in any letter case); a file named by
  // its short name does not match, and is put to `others`.
  int (*HoldsOnly)(const Path& folder, const PathList& files, CEntryJudge* others);
  // The full path as Windows resolves it, for people: in UTF-8 (exact) or
  // in code page 936 (a character it cannot write becomes "?"). False when
  // the path cannot be resolved (out is then left as it was).
  // (Not named after the Windows call: <windows.h> makes that name a macro,
  // which would give the table two layouts across the program.)
  bool (*FullPathName)(const Path& path, unsigned codePage, CString* out);
  // The full path as the file system spells it, in UTF-8, exactly: each
  // folder and the name in their real letter case, long names for short
  // ones; what does not exist, or cannot be looked at, as given. The long
  // and device forms of a drive or network path (\\?\C:\..., \\.\C:\...,
  // \\?\UNC\...) come as the plain one. In *shortName (when not null) the
  // short (8.3) name of the last part where it has one of its own, else
  // empty. False when the path cannot be resolved.
  bool (*GetRealPath)(const Path& path, CString* utf8, CString* shortName);
  // The identity of the file or folder the path names; false when it cannot
  // be looked at. Asks for attributes only and shares everything, so no
  // other process's handle stands in its way and none is hindered.
  bool (*GetFileId)(const Path& path, FileId* id);

  // CoInitialize(NULL), and whatever else helper processes may start for:
  // true when it succeeded and must be paired with CoUninitialize.
  bool (*CoInitialize)();
  void (*CoUninitialize)();

  // A file opened for appending (made when missing), shared for reading,
  // writing and deletion: it stands in the way of no deletion; null on
  // failure. Only the file that the path itself names is opened: null, with
  // *elsewhere set, when a folder on the way (from the path's drive or
  // share) or the name itself is a link (symbolic link, junction, mount
  // point) or the file has another name (a hard link). Each folder is
  // reached from the one above it, held open, as DeleteFileA reaches them,
  // so that a folder swapped for a link meanwhile leads nowhere. Then
  // nothing is written, and a file made for the look is deleted again.
  // *elsewhere is false for every other failure.
  Handle (*OpenForAppend)(const Path& path, bool* elsewhere);
  // Writes all of data at the file's end, or nothing: false when not all
  // was written, and what was written of it is taken back (a volume that
  // filled up leaves no part of it).
  bool (*WriteFile)(Handle file, const void* data, uint32_t size);
  void (*GetLocalTime)(LocalTime* now);

  // Where DLLs loaded on demand are looked for (os/dll_search.h).
  // SetDefaultDllDirectories(flags), looked up in kernel32 at run time: false
  // where this Windows lacks it (before Windows 8 without update KB2533623)
  // and when it fails.
  bool (*SetDefaultDllDirectories)(uint32_t flags);
  // SetDllDirectoryA: the success flag.
  bool (*SetDllDirectoryA)(const char* path);

  // Text on its way to a window and back (the window framework's
  // CWideString, framework/afxtext.h). Both count
  // in units of their output, the terminating NUL included: with size 0 they
  // only say how many are needed; 0 on failure.
  // MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, -1, ...):
  // NUL-terminated kCodePage936 or kCodePageUtf8 text into UTF-16, exactly.
  // Text that is not well-formed in that code page is refused (0), never
  // converted with characters dropped or guessed.
  int (*MultiByteToWideChar)(unsigned codePage, const char* text, char16_t* out, int size);
  // WideCharToMultiByte(936, WC_NO_BEST_FIT_CHARS, text, -1, ...):
  // NUL-terminated UTF-16 into code page 936 for people, each unit that it
  // cannot write a "?" ("ñ" does not become "n" by best fit).
  int (*WideCharToMultiByte)(const char16_t* text, char* out, int size);

  // ---- Programs running, shortcuts' targets, one uninstaller at a time ----
  // The running processes whose program file's path Windows gives
  // (CreateToolhelp32Snapshot, then OpenProcess for the least right to ask,
  // PROCESS_QUERY_LIMITED_INFORMATION, and QueryFullProcessImageNameW); a
  // process that cannot be asked (the system's own, a protected one) is
  // passed over. kOk, or the Windows error when none can be listed.
  uint32_t (*ListProcesses)(ProcessList* out);
  // The path that a shell link (.lnk) points to, in UTF-8, as the shell
  // reads the link (IShellLinkW and IPersistFile; COM must be initialised);
  // empty when it points to no file (a printer, the control panel). False
  // when the file cannot be read as a shell link: missing, no link, COM
  // unavailable.
  bool (*GetShortcutTarget)(const Path& link, CString* utf8);
  // Takes the lock called `name` (ASCII), shared by every session of the
  // machine where this process may make it there, else by its own session:
  // kOk with *lock held until it is closed or the process ends;
  // kErrorAlreadyExists when another process holds it; another Windows error
  // when it cannot be had. Only a lock that an administrator (or the system)
  // made is one: the name is public, and any user can make an object of it
  // first; one owned by anybody else, or that cannot be looked at, gives
  // kErrorNotOurs, and is waited for by nobody. *lock is null unless kOk.
  uint32_t (*TakeNamedLock)(const char* name, Handle* lock);

  // ---- The uninstaller's own leaving ----
  // Fills `size` bytes from the system's generator of random numbers, which
  // nobody can foresee: kOk or the Windows error.
  uint32_t (*RandomBytes)(void* out, uint32_t size);
  // Makes the folder, with a protected access list that lets administrators
  // and the system in and nobody else (no rights are inherited from the
  // folder above). Never takes a folder that is there already
  // (kErrorAlreadyExists). kOk or the Windows error.
  uint32_t (*MakePrivateFolder)(const Path& folder);
};

// The table in use.
Calls& Current();
// The backend's own table, as the program starts with it.
const Calls& Backend();

// Puts back the table it found when it goes; tests change entries inside one.
class ScopedCalls {
 public:
  ScopedCalls() : saved_(Current()) {}
  ~ScopedCalls() { Current() = saved_; }
  ScopedCalls(const ScopedCalls&) = delete;
  ScopedCalls& operator=(const ScopedCalls&) = delete;

 private:
  Calls saved_;
};

// Owns a handle of this layer and closes it once.
class CHandle {
 public:
  CHandle() : handle_(nullptr) {}
  explicit CHandle(Handle handle) : handle_(handle) {}
  ~CHandle() { Close(); }
  CHandle(const CHandle&) = delete;
  CHandle& operator=(const CHandle&) = delete;

  Handle Get() const { return handle_; }
  bool IsOpen() const { return handle_ != nullptr; }
  // Closes what it holds and takes the new handle.
  void Reset(Handle handle) {
    Close();
    handle_ = handle;
  }
  // Safe to call twice: the second call finds nothing to close.
  void Close() {
    if (handle_ != nullptr) {
      Handle h = handle_;
      handle_ = nullptr;
      Current().CloseHandle(h);
    }
  }

 private:
  Handle handle_;
};

}  // namespace os
