// Files and folders for tests, on both backends: a product folder below the
// temporary folder, real files in it, and a look at what is left.
// Paths are code page 936 byte strings with backslashes; on Linux the
// backslashes become slashes at this boundary, as in the POSIX backend.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testfs {

// A fresh, empty, uniquely named folder below the temporary folder, whose
// name ends in `leaf`; with a trailing backslash.
std::string MakeTempFolder(const std::string& leaf);
// What the path of every such folder of this process begins with.
std::string TempRoot();

void WriteFile(const std::string& path, const std::string& bytes);
// A shortcut at `link` to `target` (both code page 936): under Windows a
// real shell link, made by the shell; on Linux, where there is none, a file
// that says "target=" and the target, which the run fixture reads.
void MakeShortcut(const std::string& link, const std::string& target);
// UTF-16 units as bytes in the given order, behind the byte-order mark
// when `mark`: a Unicode install.log as installers write it.
std::string Utf16Bytes(const std::u16string& units, bool bigEndian, bool mark = true);
std::string ReadFile(const std::string& path);
void MakeFolder(const std::string& path);
bool Exists(const std::string& path);
bool IsFolder(const std::string& path);
// Removes the folder and everything in it; quietly does nothing if absent.
void RemoveTree(const std::string& path);
std::string CurrentDirectory();
void ChangeDirectory(const std::string& path);
// The read-only attribute; on Linux the owner's write permission, which the
// POSIX backend takes for it.
void SetReadOnly(const std::string& path, bool readOnly);
bool IsReadOnly(const std::string& path);

// A symbolic link at `link` that leads to `target` (an absolute path, which
// need not exist); false when it could not be made. Under Wine a Unix
// symbolic link in the drive, which is what a link is to Wine 8: it follows
// one as Windows follows a symbolic link or a junction (and makes none of its
// own: CreateSymbolicLinkW does nothing there). It is made by the Unix ln,
// which a Windows program of Wine's can start.
bool MakeLink(const std::string& link, const std::string& target);

// Another name for the file: a hard link at `link`; false when it could not
// be made.
bool MakeHardLink(const std::string& file, const std::string& link);

// UTF-16 text for failure messages and comparisons: UTF-8, with a lone
// surrogate written as "\uD800" and the like, so that no two texts look alike.
std::string Readable(const std::u16string& text);

#ifdef _WIN32
// Text of code page `cp` (936 unless named) in UTF-16, as Windows converts it.
std::wstring Wide(const std::string& text, unsigned cp = 936);
// UTF-16 in code page `cp`, as Windows converts it ("?" where it cannot).
std::string Narrow(const std::wstring& text, unsigned cp);
// Paths past MAX_PATH are made and looked at through the wide calls in their
// long form ("\\?\"): the ANSI ones stop at MAX_PATH.
std::wstring LongForm(const std::string& path);
bool WriteLong(const std::string& path);  // an empty file; false if it cannot be made
bool ExistsLong(const std::string& path);
// The running test program's folder, with its backslash: the build's other
// programs (the stand-in companion, the holder, the uninstaller) are there.
std::string BuildFolder();
// Starts the program by its wide path (its folder's name may leave the code
// page), with `args` behind its quoted path, and waits at most five minutes
// (a 32-bit start under the emulator on a loaded machine has taken half a
// minute): its exit code. One that is still running then (a window waiting
// for somebody, say) is ended and gives 0xFFFFFFFE; one that does not start,
// 0xFFFFFFFF. `output`, when given, receives its standard output and error.
uint32_t RunProgram(const std::wstring& exe, const std::wstring& args = L"", void* output = nullptr);
// The path as Wine's drive Z: (the Unix root) spells it, "Z:\tmp\..."; empty
// outside Wine.
std::string UnixDriveView(const std::string& path);
// Starts a Unix shell script (the text) under Wine, not waited for (a Unix
// program that Wine starts has no process handle to wait on): false outside
// Wine, or when it could not be started. The script's own folder is left.
bool StartUnixScript(const std::string& text);
// The Unix name of a Windows path whose folder exists, in UTF-8; empty
// outside Wine.
std::string UnixPath(const std::string& path);
// What Windows has been asked to delete when it next starts
// (PendingFileRenameOperations, its deletions only), in order: each path in
// code page 936, without the "\??\" that Windows puts in front. The first
// `skip` left out: what was asked for since there were that many (the tests
// of one program share a prefix where they all run in one process).
std::vector<std::string> PendingRemovals(size_t skip = 0);
// Carries that list out as Windows does at its start: Wine does it when its
// prefix restarts (wineboot -r), also while programs of the prefix run. The
// exit code of wineboot.
uint32_t RestartPrefix();
#endif

// A product folder for one test: made fresh, removed with everything in it
// when the object goes.
class ProductFolder {
 public:
  explicit ProductFolder(const std::string& leaf);
  ~ProductFolder();
  ProductFolder(const ProductFolder&) = delete;
  ProductFolder& operator=(const ProductFolder&) = delete;

  // The folder, with its trailing backslash.
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + relative; }
  // Makes the file and the folders on its way.
  void Add(const std::string& relative, const std::string& bytes = "x");
  void AddFolder(const std::string& relative);

 private:
  std::string path_;
  std::string savedCwd_;
};

}  // namespace testfs
