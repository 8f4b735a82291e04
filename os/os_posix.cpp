// POSIX backend of the operating-system table, for the native tests of the
// byte logic under the sanitizers. Paths keep Windows' backslashes in the
// program; they become slashes at this boundary. Names are the Linux file
// system's bytes as they are: there is no conversion, but a name that is not
// well-formed code page 936 is refused as Windows refuses it. There is no
// shell, COM or shell folder here: those calls report failure, and tests
// that need them put their own entries into the table. Nor are there DLLs to
// look for, nor a restart that deletes files. Read-only is the owner's write
// permission: it is what Windows' read-only attribute keeps from deletion.
// Text for windows is converted with iconv's tables. The running processes
// are those of /proc; a named lock is a locked file.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <iconv.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/cstring.h"
#include "base/mbcs.h"
#include "os/os.h"

namespace os {
namespace {

// Backslashes become slashes; the second byte of a double-byte character
// is never one, even when it is 0x5C.
std::string ToPosix(const std::string& path) {
  std::string p(path);
  for (size_t i = 0; i < p.size(); i += static_cast<size_t>(mbcs::CharLength(&p[i]))) {
    if (p[i] == '\\') p[i] = '/';
  }
  return p;
}

// The path as the program writes it, its folder joined; false when it is no
// path (empty, or a name that is not code page 936 text).
bool Joined(const Path& path, std::string* out, uint32_t* error) {
  if (!mbcs::IsWellFormed(path.name)) {
    *error = kErrorNoUnicodeTranslation;
    return false;
  }
  std::string p = path.folder != nullptr ? std::string(path.folder) : std::string();
  if (path.folder != nullptr && path.name[0] != '\0' && !mbcs::EndsInBackslash(p.c_str())) p += '\\';
  p += path.name;
  if (p.empty()) {
    *error = kErrorPathNotFound;
    return false;
  }
  *out = p;
  return true;
}

uint32_t FromErrno(int e) {
  switch (e) {
    case ENOENT:
      return kErrorFileNotFound;
    case ENOTDIR:
      return kErrorPathNotFound;
    case EACCES:
    case EPERM:
    case EISDIR:
      return kErrorAccessDenied;
    case ENOTEMPTY:
    case EEXIST:
      return kErrorDirNotEmpty;
    case ENAMETOOLONG:
      return kErrorFilenameTooLong;
    case EBUSY:
      return kErrorSharingViolation;
    default:
      return 31;  // ERROR_GEN_FAILURE
  }
}

Handle FromFd(int fd) { return reinterpret_cast<Handle>(static_cast<intptr_t>(fd) + 1); }
int ToFd(Handle h) { return static_cast<int>(reinterpret_cast<intptr_t>(h) - 1); }

// ---- Items reached from a folder held, never through a link ----------------
// As the Win32 backend reaches them (os.h, DeleteFileA): the anchor (the
// folder the path was given in, or the one above for a folder itself, or
// the current folder) when the path lies below it, else the root; every
// folder below it opened from the one above, O_NOFOLLOW; the item acted on
// by its name in the last of them (the *at calls).

bool FullPath(const Path& path, unsigned, CString* out);

// An open folder, closed once.
class CFolderFd {
 public:
  CFolderFd() : fd_(-1) {}
  ~CFolderFd() { Reset(-1); }
  CFolderFd(const CFolderFd&) = delete;
  CFolderFd& operator=(const CFolderFd&) = delete;
  void Reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Get() const { return fd_; }

 private:
  int fd_;
};

// Opens the folder that the path's item lies in, into `folder`, and gives
// the item's name: kOk, kErrorLinkOnTheWay, or why not.
uint32_t Walk(const Path& path, bool fromRoot, CFolderFd* folder, std::string* leaf) {
  CString fullText;
  if (!mbcs::IsWellFormed(path.name)) return kErrorNoUnicodeTranslation;
  if (!FullPath(path, 0, &fullText)) return kErrorPathNotFound;
  std::string full = fullText.GetString();
  while (full.size() > 1 && mbcs::EndsInBackslash(full.c_str())) full.erase(full.size() - 1);
  std::string candidate;
  if (!fromRoot) {
    CString c;
    if (path.folder != nullptr) {
      if (FullPath(Path(path.folder, ""), 0, &c)) candidate = c.GetString();
      while (candidate.size() > 1 && mbcs::EndsInBackslash(candidate.c_str())) candidate.erase(candidate.size() - 1);
      if (path.name[0] == '\0') {
        const size_t slash = candidate.rfind('\\');
        candidate = slash == std::string::npos || slash == 0 ? std::string() : candidate.substr(0, slash);
      }
    } else if (FullPath(Path("."), 0, &c)) {
      candidate = c.GetString();
      while (candidate.size() > 1 && mbcs::EndsInBackslash(candidate.c_str())) candidate.erase(candidate.size() - 1);
    }
  }
  size_t at = 1;  // behind the root's backslash
  std::string anchor = "/";
  if (!candidate.empty() && full.size() > candidate.size() + 1 && full.compare(0, candidate.size(), candidate) == 0 &&
      full[candidate.size()] == '\\') {
    anchor = ToPosix(candidate);
    at = candidate.size() + 1;
  }
  if (at >= full.size()) return kErrorInvalidName;
  folder->Reset(::open(anchor.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder->Get() < 0) return FromErrno(errno);
  for (;;) {
    size_t end = full.find('\\', at);
    // A 0x5C second byte is no separator.
    while (end != std::string::npos && end > at && !mbcs::EndsInBackslash(full.substr(0, end + 1).c_str()))
      end = full.find('\\', end + 1);
    if (end == std::string::npos) break;
    const std::string part = full.substr(at, end - at);
    const int next = ::openat(folder->Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int e = errno;
      struct stat st;
      if (::fstatat(folder->Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return kErrorLinkOnTheWay;
      return e == ENOENT || e == ENOTDIR ? kErrorPathNotFound : FromErrno(e);
    }
    folder->Reset(next);
    at = end + 1;
  }
  *leaf = full.substr(at);
  struct stat st;
  if (::fstatat(folder->Get(), leaf->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return kErrorLinkOnTheWay;
  return kOk;
}

Handle OpenForRead(const Path& path) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return nullptr;
  int fd = ::open(ToPosix(p).c_str(), O_RDONLY);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return FromFd(fd);
}

uint32_t FileSize(Handle file) {
  struct stat st;
  if (::fstat(ToFd(file), &st) != 0 || st.st_size >= 0xFFFFFFFF) return kInvalidFileSize;
  return static_cast<uint32_t>(st.st_size);
}

bool Read(Handle file, void* buffer, uint32_t size, uint32_t* read) {
  ssize_t got = ::read(ToFd(file), buffer, size);
  if (read != nullptr) *read = got > 0 ? static_cast<uint32_t>(got) : 0;
  return got >= 0;
}

void Close(Handle handle) { ::close(ToFd(handle)); }

// The running program's path or folder, written the Windows way.
bool FolderPath(int which, CString* utf8) {
  // A folder that never goes stands for the system folder.
  if (which == kSystemFolder) {
    *utf8 = "\\tmp";
    return true;
  }
  if (which != kProgramFolder && which != kProgramFile) return false;
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  if (which == kProgramFolder) *slash = '\0';
  for (char* p = path; *p != '\0'; ++p) {
    if (*p == '/') *p = '\\';
  }
  *utf8 = path;
  return true;
}

uint32_t SetCurrentDir(const Path& path) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return error;
  return ::chdir(ToPosix(p).c_str()) == 0 ? kOk : FromErrno(errno);
}

uint32_t Launch(const Path&, const char*, Handle* process) {
  *process = nullptr;
  return kErrorFileNotFound;
}

bool WaitProcess(Handle, uint32_t) { return true; }

uint32_t DeleteOne(const Path& path) {
  CFolderFd folder;
  std::string leaf;
  if (uint32_t error = Walk(path, false, &folder, &leaf)) return error;
  struct stat st;
  if (::fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return FromErrno(errno);
  // DeleteFile refuses folders and read-only files, with access denied.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0)) return kErrorAccessDenied;
  return ::unlinkat(folder.Get(), leaf.c_str(), 0) == 0 ? kOk : FromErrno(errno);
}

// Nothing is held from one call to the next here.
void LetGo() {}

uint32_t RemoveDir(const Path& path) {
  CFolderFd folder;
  std::string leaf;
  if (uint32_t error = Walk(path, false, &folder, &leaf)) return error;
  if (::unlinkat(folder.Get(), leaf.c_str(), AT_REMOVEDIR) == 0) return kOk;
  return errno == ENOTDIR ? kErrorDirectory : FromErrno(errno);
}

Kind PathKind(const Path& path) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return kAbsent;
  struct stat st;
  if (::lstat(ToPosix(p).c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? kAbsent : kUnknown;
  if (S_ISDIR(st.st_mode)) return kFolder;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return kDevice;
  return kFile;
}

// The path, made absolute against the current folder, with "." and ".."
// taken away as Windows takes them (by the text alone); in bytes whatever
// the code page asked for.
bool FullPath(const Path& path, unsigned, CString* out) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return false;
  if (p[0] != '\\' && p[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return false;
    std::string base(cwd);
    for (char& c : base) {
      if (c == '/') c = '\\';
    }
    p = base + (mbcs::EndsInBackslash(base.c_str()) ? "" : "\\") + p;
  }
  // Split at the separators ToPosix found; where each part begins in `full`
  // is kept, so that ".." takes the last part away whatever its bytes.
  std::string parts = ToPosix(p);
  std::string full;
  std::vector<size_t> begins;
  for (size_t at = 0; at <= parts.size();) {
    size_t end = parts.find('/', at);
    if (end == std::string::npos) end = parts.size();
    std::string part = parts.substr(at, end - at);
    if (part == "..") {
      full.resize(begins.empty() ? 0 : begins.back());
      if (!begins.empty()) begins.pop_back();
    } else if (!part.empty() && part != ".") {
      begins.push_back(full.size());
      full += "\\" + part;
    }
    at = end + 1;
  }
  if (full.empty() || mbcs::EndsInBackslash(p.c_str()) || p.back() == '/') full += "\\";
  *out = full.c_str();
  return true;
}

// The file system here spells a name one way only: the full path is its
// spelling. There are no short names.
bool RealPath(const Path& path, CString* utf8, CString* shortName) {
  if (!FullPath(path, kCodePageUtf8, utf8)) return false;
  if (shortName != nullptr) *shortName = "";
  return true;
}

bool FileIdOf(const Path& path, FileId* id) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return false;
  struct stat st;
  if (::stat(ToPosix(p).c_str(), &st) != 0) return false;
  const uint64_t inode = static_cast<uint64_t>(st.st_ino);
  *id = {static_cast<uint32_t>(st.st_dev), static_cast<uint32_t>(inode >> 32), static_cast<uint32_t>(inode),
         static_cast<uint32_t>(st.st_nlink)};
  return true;
}

// Read-only is the owner's write permission; the file's other names are
// its hard links.
int ReadOnlyDelete(const Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
  *attributes = 0;
  CFolderFd folder;
  std::string leaf;
  struct stat st;
  if ((*error = Walk(path, false, &folder, &leaf)) != kOk) return kNotLookedAt;
  if (::fstatat(folder.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    *error = FromErrno(errno);
    return kNotLookedAt;
  }
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    *error = kErrorInvalidName;
    return kNotLookedAt;
  }
  *attributes = S_ISDIR(st.st_mode) ? kAttributeDirectory : 0;
  if ((st.st_mode & S_IWUSR) == 0) *attributes |= kAttributeReadOnly;
  if (*attributes == 0) *attributes = 0x80;  // FILE_ATTRIBUTE_NORMAL: none of the others
  *error = kErrorAccessDenied;
  if ((st.st_mode & S_IWUSR) != 0 || S_ISDIR(st.st_mode) || !clear) return kNotReadOnly;
  if (st.st_nlink != 1) return kReadOnlyKept;
  if (::fchmodat(folder.Get(), leaf.c_str(), (st.st_mode & 07777) | S_IWUSR, 0) != 0) {
    *error = FromErrno(errno);
    return kReadOnlyNotCleared;
  }
  *error = ::unlinkat(folder.Get(), leaf.c_str(), 0) == 0 ? kOk : FromErrno(errno);
  return *error == kOk ? kReadOnlyDeleted : kReadOnlyCleared;
}

// Only the read-only attribute means anything here.
uint32_t SetAttributes(const Path& path, uint32_t attributes) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return error;
  p = ToPosix(p);
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return FromErrno(errno);
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & kAttributeReadOnly) != 0 ? mode & ~static_cast<mode_t>(0222) : mode | S_IWUSR;
  return ::chmod(p.c_str(), mode) == 0 ? kOk : FromErrno(errno);
}

uint32_t DeleteLater(const Path&) { return kErrorNotSupported; }

// A name that is taken keeps what it names (RENAME_NOREPLACE).
uint32_t MoveOne(const Path& from, const Path& to) {
  CFolderFd source, target;
  std::string a, b;
  if (uint32_t error = Walk(from, false, &source, &a)) return error;
  if (uint32_t error = Walk(to, false, &target, &b)) return error;
  if (::renameat2(source.Get(), a.c_str(), target.Get(), b.c_str(), RENAME_NOREPLACE) == 0) return kOk;
  return errno == EEXIST ? kErrorAlreadyExists : FromErrno(errno);
}

int HoldsOnlyFiles(const Path& folder, const PathList& files, CEntryJudge* others) {
  CString dir;
  if (!FullPath(folder, 0, &dir)) return kHoldsOther;
  {
    // A link holds what is not the run's.
    CFolderFd above;
    std::string leaf;
    if (Walk(folder, false, &above, &leaf) != kOk) return kHoldsOther;
  }
  // Closed also when a path below cannot be allocated (the run's heap
  // throws), or when the judge runs out of memory.
  struct Listing {
    DIR* d;
    ~Listing() {
      if (d != nullptr) ::closedir(d);
    }
  } listing = {::opendir(ToPosix(dir.GetString()).c_str())};
  if (listing.d == nullptr) return kHoldsOther;
  bool only = true, any = false;
  while (only) {
    const dirent* e = ::readdir(listing.d);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    any = true;
    std::string entry = std::string(dir.GetString()) + "\\" + e->d_name;
    struct stat st;
    only = false;
    if (::lstat(ToPosix(entry).c_str(), &st) != 0) break;
    for (int i = 0; i < files.GetSize() && !only; ++i) {
      CString file;
      only = FullPath(files.GetAt(i), 0, &file) && entry == file.GetString();
    }
    // A folder goes only when it was scheduled itself (before this one).
    if (!only && others != nullptr && !S_ISDIR(st.st_mode)) only = others->Goes(Path(entry.c_str(), ""));
  }
  return !only ? kHoldsOther : any ? kHoldsOnly : kHoldsNothing;
}

bool ComInit() { return false; }

void ComUninit() {}

Handle OpenAppending(const Path& path, bool* elsewhere) {
  *elsewhere = false;
  CFolderFd folder;
  std::string leaf;
  const uint32_t error = Walk(path, true, &folder, &leaf);
  if (error != kOk) {
    *elsewhere = error == kErrorLinkOnTheWay;
    return nullptr;
  }
  // O_NOFOLLOW: the name itself, never what a link there leads to; a
  // missing file is made only where nothing has the name (O_EXCL fails on a
  // dangling link too).
  int fd = ::openat(folder.Get(), leaf.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  bool made = false;
  if (fd < 0 && errno == ENOENT) {
    fd = ::openat(folder.Get(), leaf.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    made = fd >= 0;
  }
  if (fd < 0) {
    *elsewhere = errno == ELOOP || errno == EEXIST;
    return nullptr;
  }
  struct stat st;
  const bool looked = ::fstat(fd, &st) == 0;
  if (looked && S_ISREG(st.st_mode) && st.st_nlink == 1) return FromFd(fd);
  // A file with another name, or one that cannot be looked at, is refused;
  // what is no file at all is no log.
  *elsewhere = !looked || S_ISREG(st.st_mode);
  if (made) ::unlinkat(folder.Get(), leaf.c_str(), 0);
  ::close(fd);
  return nullptr;
}

// What a write that ran out of room wrote is cut off again.
bool Write(Handle file, const void* data, uint32_t size) {
  const ssize_t written = ::write(ToFd(file), data, size);
  if (written == static_cast<ssize_t>(size)) return true;
  struct stat st;
  if (written > 0 && ::fstat(ToFd(file), &st) == 0 && st.st_size >= written) {
    if (::ftruncate(ToFd(file), st.st_size - written) != 0) return false;
  }
  return false;
}

void Now(LocalTime* now) {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  ::localtime_r(&ts.tv_sec, &t);
  *now = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
          static_cast<int>(ts.tv_nsec / 1000000)};
}

// No DLLs here: the look-up finds nothing, and leaving the current folder out
// of a search that does not exist succeeds.
bool DefaultDllDirectories(uint32_t) { return false; }

bool DllDirectory(const char*) { return true; }

// Text conversion through iconv, whose CP936 and UTF-8 tables stand in for
// Windows'. An iconv_t is made for each call: the native tests are its only
// users.
class CIconv {
 public:
  CIconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
  ~CIconv() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd_);
  }
  CIconv(const CIconv&) = delete;
  CIconv& operator=(const CIconv&) = delete;
  bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  // Converts in[0, inSize) to the end, into out; false when it stops
  // earlier. in and inSize are moved on to where it stopped.
  bool Convert(const char** in, size_t* inSize, std::string* out) {
    char buffer[256];
    while (*inSize > 0) {
      char* to = buffer;
      size_t room = sizeof buffer;
      size_t r = ::iconv(cd_, const_cast<char**>(in), inSize, &to, &room);
      out->append(buffer, static_cast<size_t>(to - buffer));
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// The units of a NUL-terminated UTF-16 text, without the NUL.
size_t WideLength(const char16_t* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// Copies the result with its NUL where it fits (Windows' counting): the
// count with the NUL; 0 when size is too small. size 0 only counts.
template <typename Unit>
int Deliver(const Unit* units, size_t count, Unit* out, int size) {
  if (count + 1 > static_cast<size_t>(INT32_MAX)) return 0;
  int needed = static_cast<int>(count + 1);
  if (size == 0) return needed;
  if (size < needed) return 0;
  std::memcpy(out, units, count * sizeof(Unit));
  out[count] = 0;
  return needed;
}

int TextToWide(unsigned codePage, const char* text, char16_t* out, int size) {
  CIconv cd("UTF-16LE", codePage == kCodePageUtf8 ? "UTF-8" : "CP936");
  if (!cd.IsOpen()) return 0;
  const char* in = text;
  size_t left = std::strlen(text);
  std::string bytes;
  if (!cd.Convert(&in, &left, &bytes)) return 0;
  // This machine is little-endian, as Windows is.
  std::u16string wide(bytes.size() / 2, u'\0');
  std::memcpy(&wide[0], bytes.data(), wide.size() * 2);
  return Deliver(wide.data(), wide.size(), out, size);
}

int WideToText(const char16_t* text, char* out, int size) {
  CIconv cd("CP936", "UTF-16LE");
  if (!cd.IsOpen()) return 0;
  const char* in = reinterpret_cast<const char*>(text);
  size_t left = WideLength(text) * 2;
  std::string bytes;
  // What the code page cannot write: one "?" for each unit, as Windows does.
  while (!cd.Convert(&in, &left, &bytes)) {
    if (left < 2) break;
    bytes += '?';
    in += 2;
    left -= 2;
  }
  return Deliver(bytes.data(), bytes.size(), out, size);
}

// ---- Programs running, shortcuts' targets, one uninstaller at a time -------

// The processes whose program /proc names, its path written the Windows way.
uint32_t Processes(ProcessList* out) {
  struct Listing {
    DIR* d;
    ~Listing() {
      if (d != nullptr) ::closedir(d);
    }
  } listing = {::opendir("/proc")};
  if (listing.d == nullptr) return FromErrno(errno);
  while (const dirent* e = ::readdir(listing.d)) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0') continue;
    const std::string link = std::string("/proc/") + e->d_name + "/exe";
    char path[4096];
    const ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
    if (n <= 0) continue;
    path[n] = '\0';
    for (char* p = path; *p != '\0'; ++p) {
      if (*p == '/') *p = '\\';
    }
    out->Add(static_cast<uint32_t>(id), path);
  }
  return kOk;
}

// No shell: tests stand in for it.
bool ShortcutTarget(const Path&, CString*) { return false; }

// A lock file in the temporary folder, locked for this open file: a second
// open of it, in this process or another, finds it held.
uint32_t NamedLock(const char* name, Handle* lock) {
  *lock = nullptr;
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + name + ".lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return FromErrno(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? kErrorAlreadyExists : FromErrno(e);
  }
  *lock = FromFd(fd);
  return kOk;
}

uint32_t Random(void* out, uint32_t size) {
  return ::getrandom(out, size, 0) == static_cast<ssize_t>(size) ? kOk : kErrorNotSupported;
}

// Here a folder that only its owner may enter stands for one that only
// administrators and the system may.
uint32_t PrivateFolder(const Path& path) {
  std::string p;
  uint32_t error = kOk;
  if (!Joined(path, &p, &error)) return error;
  if (::mkdir(ToPosix(p).c_str(), 0700) != 0) return errno == EEXIST ? kErrorAlreadyExists : FromErrno(errno);
  return kOk;
}

}  // namespace

const Calls& Backend() {
  static const Calls calls = {
      OpenForRead, FileSize, Read,      Close,    FolderPath, SetCurrentDir, Launch,
      WaitProcess, DeleteOne, RemoveDir, LetGo, PathKind, ReadOnlyDelete, SetAttributes, DeleteLater,   MoveOne,
      HoldsOnlyFiles, FullPath,    RealPath,  FileIdOf,  ComInit,  ComUninit,  OpenAppending,
      Write,       Now,
      DefaultDllDirectories, DllDirectory,  TextToWide, WideToText,
      Processes, ShortcutTarget, NamedLock, Random, PrivateFolder,
  };
  return calls;
}

}  // namespace os
