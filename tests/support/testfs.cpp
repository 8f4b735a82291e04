// Test files and folders: Win32 or POSIX.
#include "tests/support/testfs.h"

#include "base/mbcs.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <stdexcept>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace testfs {
namespace {

// Positions of the backslashes that separate folders: never the second byte
// of a double-byte character.
std::vector<size_t> Separators(const std::string& path) {
  // Steps through the path one character at a time, using mbcs::CharLength, so a double-byte
  // character is skipped whole. A 0x5C second byte inside such a character is therefore never
  // taken for a folder separator.
  std::vector<size_t> at;
  for (size_t i = 0; i < path.size(); i += static_cast<size_t>(mbcs::CharLength(&path[i]))) {
    if (path[i] == '\\') at.push_back(i);
  }
  return at;
}

// Gives npos when the path has no separator. Callers either check for it or rely on substr(0,
// npos) keeping the whole string.
size_t LastSeparator(const std::string& path) {
  std::vector<size_t> at = Separators(path);
  return at.empty() ? std::string::npos : at.back();
}

#ifdef _WIN32
// Under Windows, backslash paths go to the ANSI calls unchanged, so this returns the caller's own
// string by reference and makes no copy.
const std::string& Native(const std::string& path) { return path; }
#else
// Only the real separators become slashes, and a 0x5C second byte keeps its value, so the file
// system sees the name's own bytes. For example, "a\b" becomes "a/b".
std::string Native(const std::string& path) {
  std::string p = path;
  for (size_t i : Separators(p)) p[i] = '/';
  return p;
}
#endif

// Numbers the temporary folders of this process in turn, so that within one process MakeTempFolder
// never hands out the same parent folder twice.
int g_counter = 0;

}  // namespace

// Decodes UTF-16 one unit at a time and writes UTF-8. A high surrogate followed by a low one is
// joined into a single code point, and any other surrogate is written as an escape.
std::string Readable(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Example: D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    const bool pair = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
    if (pair) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(c));
      out += escaped;
      continue;
    }
    // UTF-8 lengths by range: below 0x80 takes one byte, below 0x800 two, below 0x10000 three, and
    // anything else four. For example, U+4E2D gives E4 B8 AD.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Every temporary folder this process makes begins with this prefix, which carries the process id,
// followed by a counter. Test programs running at the same time therefore get different folders.
std::string TempRoot() {
#ifdef _WIN32
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  return std::string(temp) + "nxtest-" + std::to_string(GetCurrentProcessId()) + "-";
#else
  // On POSIX the prefix is turned into a backslash path like every other path here, and Native
  // turns it back at each call. For example, "/tmp/nxtest-42-" becomes "\tmp\nxtest-42-".
  const char* tmp = getenv("TMPDIR");
  std::string base = std::string(tmp != nullptr ? tmp : "/tmp") + "/nxtest-" + std::to_string(getpid()) + "-";
  for (char& c : base) {
    if (c == '/') c = '\\';
  }
  return base;
#endif
}

std::string MakeTempFolder(const std::string& leaf) {
  std::string path = TempRoot() + std::to_string(++g_counter) + "\\" + leaf;
  RemoveTree(path);
  MakeFolder(path);
  return path + "\\";
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Binary mode, so the bytes are written with no line-end conversion. An existing file is
  // replaced, and a file that cannot be opened throws.
  FILE* f = std::fopen(Native(path).c_str(), "wb");
  if (f == nullptr) throw std::runtime_error("cannot write " + path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void MakeShortcut(const std::string& link, const std::string& target) {
#ifdef _WIN32
  // The result is kept so that only a successful CoInitialize, which includes S_FALSE on an
  // already initialised thread, is balanced by CoUninitialize.
  const HRESULT com = CoInitialize(nullptr);
  IShellLinkW* shellLink = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(&shellLink));
  IPersistFile* file = nullptr;
  // Each step runs only if the one before succeeded. The interfaces are released whatever
  // happened, and the throw comes only after COM is uninitialised.
  if (SUCCEEDED(result)) result = shellLink->SetPath(Wide(target).c_str());
  if (SUCCEEDED(result)) result = shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(result)) result = file->Save(Wide(link).c_str(), TRUE);
  if (file != nullptr) file->Release();
  if (shellLink != nullptr) shellLink->Release();
  if (SUCCEEDED(com)) CoUninitialize();
  if (FAILED(result)) throw std::runtime_error("cannot make the shortcut " + link);
#else
  // The run fixture reads this "target=" line in place of a shell link.
  WriteFile(link, "target=" + target);
#endif
}

std::string Utf16Bytes(const std::u16string& units, bool bigEndian, bool mark) {
  // The mark comes first when asked for: FE FF for big-endian, FF FE for little-endian. Each unit
  // then follows as two bytes; for example, 0x4E2D little-endian gives 2D 4E.
  std::string out = !mark ? "" : bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t u : units) {
    char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string ReadFile(const std::string& path) {
  FILE* f = std::fopen(Native(path).c_str(), "rb");
  // A file that cannot be opened reads as empty, just like an empty file. Callers that must tell
  // the two apart use Exists.
  if (f == nullptr) return std::string();
  std::string bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

void MakeFolder(const std::string& path) {
  // Every folder on the way, as mkdir -p.
  std::vector<size_t> ends = Separators(path);
  // The path's full length is added as the last end, so the folder itself is made after all its
  // parents.
  ends.push_back(path.size());
  for (size_t i : ends) {
    {
      std::string part = path.substr(0, i);
      // Skips the empty part before a leading backslash (the POSIX root after conversion), drive
      // prefixes such as "C:", and folders that already exist.
      if (part.empty() || part.back() == ':' || Exists(part)) continue;
#ifdef _WIN32
      CreateDirectoryA(part.c_str(), nullptr);
#else
      mkdir(Native(part).c_str(), 0755);
#endif
    }
  }
}

bool Exists(const std::string& path) {
#ifdef _WIN32
  // True for files and folders alike. Any path the call cannot reach counts as absent.
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return stat(Native(path).c_str(), &st) == 0;
#endif
}

bool IsFolder(const std::string& path) {
#ifdef _WIN32
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
#else
  struct stat st;
  return stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

void RemoveTree(const std::string& path) {
  std::string dir = path;
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  // Anything that is not a folder, including a missing path, is deleted as a file. Under Windows
  // read-only is cleared first so the deletion is not refused.
  if (!IsFolder(dir)) {
#ifdef _WIN32
    SetFileAttributesA(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(dir.c_str());
#else
    unlink(Native(dir).c_str());
#endif
    return;
  }
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") RemoveTree(dir + "\\" + name);
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  // A folder can only be removed once it is empty, which is why the recursion above runs first.
  RemoveDirectoryA(dir.c_str());
#else
  DIR* d = opendir(Native(dir).c_str());
  if (d != nullptr) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") RemoveTree(dir + "\\" + name);
    }
    closedir(d);
  }
  rmdir(Native(dir).c_str());
#endif
}

std::string CurrentDirectory() {
#ifdef _WIN32
  char buffer[MAX_PATH * 2] = {};
  GetCurrentDirectoryA(sizeof buffer, buffer);
  return buffer;
#else
  char buffer[4096] = {};
  // Returns an empty string when getcwd fails. The zeroed buffers also read as empty if nothing is
  // written to them.
  if (getcwd(buffer, sizeof buffer) == nullptr) return std::string();
  return buffer;
#endif
}

void ChangeDirectory(const std::string& path) {
#ifdef _WIN32
  SetCurrentDirectoryA(path.c_str());
#else
  // A failure is ignored on both backends. ProductFolder's destructor uses this to go back to the
  // folder saved at construction.
  if (chdir(Native(path).c_str()) != 0) return;
#endif
}

void SetReadOnly(const std::string& path, bool readOnly) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  attributes = readOnly ? attributes | FILE_ATTRIBUTE_READONLY : attributes & ~FILE_ATTRIBUTE_READONLY;
  // Only the read-only bit changes. If clearing it leaves no attributes at all,
  // FILE_ATTRIBUTE_NORMAL is passed as the value that means none.
  SetFileAttributesA(path.c_str(), attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
#else
  struct stat st;
  if (stat(Native(path).c_str(), &st) != 0) return;
  // Setting read-only removes every write bit (0644 becomes 0444). Clearing it restores only the
  // owner's write bit, which is the one IsReadOnly tests.
  chmod(Native(path).c_str(), readOnly ? st.st_mode & ~0222u : st.st_mode | S_IWUSR);
#endif
}

bool MakeHardLink(const std::string& file, const std::string& link) {
#ifdef _WIN32
  // CreateHardLinkA takes the new name first, while POSIX link takes the existing file first.
  return CreateHardLinkA(link.c_str(), file.c_str(), nullptr) != FALSE;
#else
  return ::link(Native(file).c_str(), Native(link).c_str()) == 0;
#endif
}

#ifndef _WIN32
bool MakeLink(const std::string& link, const std::string& target) {
  return symlink(Native(target).c_str(), Native(link).c_str()) == 0;
}
#endif

bool IsReadOnly(const std::string& path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
#else
  struct stat st;
  return stat(Native(path).c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0;
#endif
}

#ifdef _WIN32
std::wstring Wide(const std::string& text, unsigned cp) {
  // Each input byte yields at most one unit, so one unit per byte plus the NUL is enough room. The
  // NUL counted in n is trimmed off, and a failed conversion gives an empty string.
  std::wstring w(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(cp, 0, text.c_str(), -1, &w[0], static_cast<int>(w.size()));
  w.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return w;
}

std::string Narrow(const std::wstring& text, unsigned cp) {
  std::string s(text.size() * 3 + 1, '\0');  // UTF-8 needs at most three bytes a unit
  int n = WideCharToMultiByte(cp, 0, text.c_str(), -1, &s[0], static_cast<int>(s.size()), nullptr, nullptr);
  s.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
  return s;
}

// The long form turns off path parsing, so the path must already be absolute and use backslashes.
std::wstring LongForm(const std::string& path) { return L"\\\\?\\" + Wide(path); }

bool WriteLong(const std::string& path) {
  HANDLE h = CreateFileW(LongForm(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

bool ExistsLong(const std::string& path) { return GetFileAttributesW(LongForm(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string BuildFolder() {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string dir(self);
  // Keeps everything up to and including the last backslash. If there is none, npos + 1 wraps to 0
  // and the result is empty.
  return dir.substr(0, dir.rfind('\\') + 1);
}

uint32_t RunProgram(const std::wstring& exe, const std::wstring& args, void* output) {
  // The program's path is quoted so that spaces in a folder name keep it one argument.
  std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  if (output != nullptr) {
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = output;
    si.hStdError = output;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  }
  PROCESS_INFORMATION pi = {};
  // Handles are inherited only when output is given, since that is when the child needs them.
  if (!CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, output != nullptr, 0, nullptr, nullptr, &si, &pi))
    return 0xFFFFFFFF;
  DWORD code = 0xFFFFFFFE;
  // 300000 ms is the five-minute limit. A program still running after that is ended with
  // 0xFFFFFFFE, and that value is returned.
  if (WaitForSingleObject(pi.hProcess, 300000) == WAIT_OBJECT_0) {
    GetExitCodeProcess(pi.hProcess, &code);
  } else {
    TerminateProcess(pi.hProcess, code);
  }
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return code;
}

std::vector<std::string> PendingRemovals(size_t skip) {
  std::vector<std::string> removals;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS)
    return removals;
  DWORD size = 0;
  std::wstring data;
  // The length is read first; the buffer gets one extra zeroed unit, then is cut back to what was
  // read.
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS) {
    data.resize(size / sizeof(wchar_t) + 1);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(&data[0]), &size);
    data.resize(size / sizeof(wchar_t));
  }
  RegCloseKey(key);
  // Pairs of NUL-terminated names, the old and the new; a deletion has no
  // new name. (An empty string inside, which REG_MULTI_SZ does not allow
  // elsewhere.)
  size_t at = 0;
  while (at < data.size() && data[at] != L'\0') {
    std::wstring from = data.c_str() + at;
    at += from.size() + 1;
    std::wstring to = at < data.size() ? data.c_str() + at : L"";
    at += to.size() + 1;
    if (!to.empty()) continue;
    if (from.compare(0, 4, L"\\??\\") == 0) from.erase(0, 4);
    removals.push_back(Narrow(from, 936));
  }
  // Drops the first `skip` deletions; a `skip` larger than the list leaves it empty.
  removals.erase(removals.begin(), removals.begin() + static_cast<std::ptrdiff_t>(std::min(skip, removals.size())));
  return removals;
}

namespace {

// Wine's own export for the Unix name of a Windows path; null outside Wine.
typedef char*(CDECL* UnixNameFn)(const wchar_t*);
UnixNameFn WineUnixName() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  // Outside Wine the export is not found, and every caller takes the resulting null to mean "not
  // under Wine".
  FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "wine_get_unix_file_name") : nullptr;
  return reinterpret_cast<UnixNameFn>(reinterpret_cast<void (*)()>(found));
}

// The Unix name of a Windows path (code page 936) whose folder exists.
std::string UnixName(const std::string& path) {
  UnixNameFn unixName = WineUnixName();
  size_t slash = LastSeparator(path);
  if (unixName == nullptr || slash == std::string::npos) return std::string();
  // Wine converts only the folder, because that part must exist. The leaf is turned into UTF-8 by
  // Windows and appended, and Wine's buffer goes back to the process heap.
  char* folder = unixName(Wide(path.substr(0, slash + 1)).c_str());
  if (folder == nullptr) return std::string();
  std::string out = folder;
  HeapFree(GetProcessHeap(), 0, folder);
  if (out.empty() || out.back() != '/') out += '/';
  return out + Narrow(Wide(path.substr(slash + 1)), CP_UTF8);
}

// For a Unix shell, in single quotes.
std::string Quoted(const std::string& text) {
  std::string out = "'";
  // Each single quote becomes '\'' (close the quote, an escaped quote, reopen it). For example,
  // it's becomes 'it'\''s'.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

bool StartUnixScript(const std::string& text) {
  if (WineUnixName() == nullptr) return false;
  const std::string folder = MakeTempFolder("unix"), script = folder + "script.sh";
  WriteFile(script, text);
  std::wstring cmd = L"/bin/sh \"" + Wide(UnixName(script), CP_UTF8) + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // Z:\bin\sh is /bin/sh as seen through drive Z:, which maps the Unix root. Both handles are
  // closed at once without waiting.
  if (!CreateProcessW(L"Z:\\bin\\sh", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
  if (pi.hThread != nullptr) CloseHandle(pi.hThread);
  return true;
}

std::string UnixPath(const std::string& path) { return UnixName(path); }

bool MakeLink(const std::string& link, const std::string& target) {
  if (WineUnixName() == nullptr) {
    // Outside Wine a Windows symbolic link is made, flagged as a folder link when the target is an
    // existing folder.
    DWORD flags = IsFolder(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    return CreateSymbolicLinkA(link.c_str(), target.c_str(), flags) != FALSE;
  }
  const std::string from = UnixName(target), at = UnixName(link);
  if (from.empty() || at.empty()) return false;
  // A Unix program that Wine starts has no process handle to wait on: the
  // script leaves a mark once the link is there.
  const std::string mark = link + ".made";
  const std::string folder = MakeTempFolder("link"), script = folder + "link.sh";
  WriteFile(script, "ln -s " + Quoted(from) + " " + Quoted(at) + " && : > " + Quoted(at + ".made") + "\n");
  std::wstring cmd = L"/bin/sh \"" + Wide(UnixName(script), CP_UTF8) + L"\"";
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  bool made = false;
  if (CreateProcessW(L"Z:\\bin\\sh", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    if (pi.hProcess != nullptr) CloseHandle(pi.hProcess);
    if (pi.hThread != nullptr) CloseHandle(pi.hThread);
    // The mark appears only if ln succeeded, because of the &&. A failed ln therefore costs the
    // full 3000 × 20 ms wait and returns false.
    for (int i = 0; i < 3000 && !made; ++i) {  // a minute at most
      made = Exists(mark);
      if (!made) Sleep(20);
    }
  }
  DeleteFileA(mark.c_str());
  const std::string own = folder.substr(0, folder.size() - 1);  // nxtest-<process>-<n>\link
  // Drops the trailing backslash, then cuts at the last separator. This leaves "...-<n>", the
  // call's own parent folder, which is removed along with the script.
  RemoveTree(own.substr(0, LastSeparator(own)));
  return made;
}

std::string UnixDriveView(const std::string& path) {
  UnixNameFn unixName = WineUnixName();
  char* name = unixName != nullptr ? unixName(Wide(path).c_str()) : nullptr;
  if (name == nullptr) return std::string();
  // Wine's Unix name is UTF-8. It is recoded to code page 936 and put behind "Z:", with slashes
  // turned into backslashes; for example, "/tmp/x" becomes "Z:\tmp\x".
  std::string view = "Z:" + Narrow(Wide(name, CP_UTF8), 936);
  HeapFree(GetProcessHeap(), 0, name);
  std::replace(view.begin(), view.end(), '/', '\\');
  return view;
}

uint32_t RestartPrefix() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return RunProgram(std::wstring(system) + L"\\wineboot.exe", L"-r");
}
#endif

// Saves the current folder at construction so the destructor can return to it before removing the
// product folder.
ProductFolder::ProductFolder(const std::string& leaf) : path_(MakeTempFolder(leaf)), savedCwd_(CurrentDirectory()) {}

ProductFolder::~ProductFolder() {
  ChangeDirectory(savedCwd_);
  // The whole per-test parent folder goes.
  std::string parent = path_.substr(0, path_.size() - 1);
  // Cuts off the leaf, so the counter folder that MakeTempFolder made goes along with the product
  // folder.
  parent = parent.substr(0, LastSeparator(parent));
  RemoveTree(parent);
}

void ProductFolder::Add(const std::string& relative, const std::string& bytes) {
  std::string path = path_ + relative;
  size_t slash = LastSeparator(path);
  // Makes the folders on the way first. A relative name with no backslash still finds the product
  // folder's own trailing separator, so MakeFolder only meets existing folders.
  if (slash != std::string::npos) MakeFolder(path.substr(0, slash));
  WriteFile(path, bytes);
}

void ProductFolder::AddFolder(const std::string& relative) { MakeFolder(path_ + relative); }

}  // namespace testfs
