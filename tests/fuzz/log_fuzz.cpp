// Fuzz target: any bytes as install.log, through the reader and the whole
// uninstall run: code page 936 text, or Unicode behind a byte-order mark.
//
// The run goes through the real RunUninstall with an operating-system table
// that serves the log from memory and records, instead of doing, every
// deletion, so nothing on the disk is touched and each input takes
// microseconds. Besides what the sanitizers catch, every input must keep
// these properties (a breach aborts with the input and the values seen):
//  - the reader never hands out a line longer than its buffer allows, and
//    its lines are exactly those of a plain model of the line split: a line
//    too long for the buffer yields nothing, and no part of it becomes a line;
//    behind a UTF-8 mark the bytes are the text, behind a UTF-16 mark (either
//    byte order) the text is its UTF-8 (a model's own decoding); the reader
//    says which, and says that its text is cut where a NUL byte or half a
//    UTF-16 character stands before the file's end;
//  - an entry's path is never longer than the text behind its line's first
//    space (or the whole line when it has none), and has no white space at
//    either end;
//  - no path that contains "uninstall.exe" in any letter case, at any byte,
//    is ever passed to DeleteFileA, nor one that names the running program
//    by its short name;
//  - an entry written as a network or device path keeps both its leading
//    backslashes;
//  - the run deletes exactly the entries' paths, in log order, then the
//    shortcuts; what a deletion refuses it moves aside to the first free
//    name of the file's own path and kAsideSuffix and a number (never onto
//    a name that is there), hands that name to the restart, and moves it
//    back when the restart will not take it; what cannot be moved goes to
//    the restart by its own name; it reports exactly what goes at the
//    restart (each moved-aside name taken) and what is left (each place once),
//    as a model world of files says; says that install.log was not read
//    whole exactly when the model says so, for the first reason found (a
//    cut text, an over-long entry, an entry that is no text); leaves no
//    memory block and no handle behind, also when an allocation fails
//    part-way;
//  - the uninstaller leaves the product folder only at the end of a run
//    that left nothing for the person and read install.log whole: moved
//    into the one folder made for it beside the product folder (made or
//    refused as the input decides), then it and that folder handed to the
//    restart in that order; where that cannot be, moved aside in the product
//    folder (or by its own name) for the restart; never passed to deletion,
//    never counted among what goes at the restart; the product folder is
//    removed last, only then, and nothing but the program moves out;
//  - a program of the product runs: the person (an answer chosen by the
//    input: none asked, look again and go on, or cancel) is shown exactly
//    that one, not the uninstaller nor a program elsewhere; cancelled, the
//    run deletes, removes and starts nothing, and leaves nothing listed.
//
// Built with libFuzzer (LLVMFuzzerTestOneInput) in the fuzz build, and with
// replay_main.cpp as a plain program that runs the corpus in the tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/afxmem.h"
#include "engine/text_file_reader.h"
#include "engine/uninstall.h"
#include "base/mbcs.h"
#include "base/unicode.h"
#include "os/os.h"

namespace {

const size_t kRunLineSize = 1024;  // the run's line buffer

// The input being checked, for the report when a property breaks.
const uint8_t* g_data = nullptr;
size_t g_size = 0;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "log_fuzz: property broken: %s\ninput (%zu bytes):", what.c_str(), g_size);
  for (size_t i = 0; i < g_size && i < 256; ++i) std::fprintf(stderr, " %02X", g_data[i]);
  std::fprintf(stderr, "%s\n", g_size > 256 ? " ..." : "");
  std::abort();
}

#define CHECK(cond, what)                           \
  do {                                              \
    if (!(cond)) Fail(std::string(#cond) + ": " + (what)); \
  } while (0)

std::string Shown(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    char hex[8];
    if (c >= 0x20 && c < 0x7F && c != '"') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out + "\"";
}

// ---- The operating-system table of a fuzz run -------------------------------

const char kModuleFolder[] = "C:\\Program Files\\Nolvex";
const char kProgramFolder[] = "C:\\Program Files\\Nolvex\\";
const char kProgramFile[] = "C:\\Program Files\\Nolvex\\Uninstall.exe";
const char kProgramShort[] = "UNINST~1.EXE";  // its short name
const char kDesktop[] = "C:\\Users\\u\\Desktop";
const char kPrograms[] = "C:\\Users\\u\\Start Menu\\Programs";
const char kCommonDesktop[] = "C:\\Users\\Public\\Desktop";
const char kCommonPrograms[] = "C:\\ProgramData\\Start Menu\\Programs";
// A program of the product that runs, one elsewhere, and the uninstaller.
const uint32_t kRunningId = 11;
const char kRunningProgram[] = "C:\\Program Files\\Nolvex\\nxedit.exe";
const char kOtherProgram[] = "C:\\Program Files\\Nolvex2\\nxedit.exe";
// Where the folder of the uninstaller's own is made: beside the product folder.
const char kAbove[] = "C:\\Program Files";
const char kSystemFolder[] = "C:\\Windows\\system32";
os::Handle const kLogHandle = reinterpret_cast<os::Handle>(static_cast<uintptr_t>(0x10));

// The files of a fuzz run: every path named in the log and the shortcuts
// are there at first, nothing else; the run's deletions and moves change
// that. Paths are full paths, compared byte for byte.
class CWorld {
 public:
  void Reset(const std::vector<std::string>& there) {
    there_.clear();
    for (const std::string& p : there) there_[p] = true;
  }
  bool Has(const std::string& full) const {
    auto it = there_.find(full);
    return it != there_.end() && it->second;
  }
  void Set(const std::string& full, bool there) { there_[full] = there; }
  // The files below the folder (its path with the backslash).
  std::vector<std::string> Below(const std::string& folder) const {
    std::vector<std::string> out;
    for (const auto& t : there_) {
      if (t.second && t.first.compare(0, folder.size(), folder) == 0) out.push_back(t.first);
    }
    return out;
  }
  // Whether a file lies below the folder (its path with the backslash).
  bool HasBelow(const std::string& folder) const {
    for (const auto& t : there_) {
      if (t.second && t.first.compare(0, folder.size(), folder) == 0) return true;
    }
    return false;
  }

 private:
  std::map<std::string, bool> there_;
};

struct Record {
  std::string log;                  // the file's bytes
  CWorld world;
  std::vector<std::string> deletes;  // every DeleteFileA path, in order
  std::vector<uint32_t> deleteErrors;  // what each returned
  std::vector<std::string> removedDirs;
  std::vector<std::string> schedules;  // removals at restart asked for, full paths
  // Every MoveFileA: from, to (full paths) and its result, each ended by a
  // line break, which no path of a line of the log can hold (" -> " can).
  std::vector<std::string> moves;
  std::vector<std::string> asideNames;  // the names files were moved aside to
  long liveBlocks = 0;
  long allocations = 0;
  long failAllocation = 0;  // 1-based; 0: none fails
  long openHandles = 0;
  int launches = 0;
  std::vector<std::string> asked;  // what the prompt was shown, each time
  bool privateRefused = false;        // MakePrivateFolder fails (chosen by the input)
  std::vector<std::string> privateFolders;  // those made
};
Record g_rec;

// True when s holds "uninstall.exe" in any ASCII letter case at any byte.
bool NamesUninstaller(const std::string& s) {
  static const char kName[] = "uninstall.exe";
  const size_t n = sizeof kName - 1;
  for (size_t i = 0; i + n <= s.size(); ++i) {
    size_t k = 0;
    while (k < n) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
      if (c != static_cast<unsigned char>(kName[k])) break;
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

// A bit of the path's hash: decides, by the path alone, what the file
// system does with it.
bool PathBit(const std::string& path, int bit) {
  uint32_t h = 2166136261u;
  for (unsigned char c : path) h = (h ^ c) * 16777619u;
  return (h >> bit) & 1;
}
// Deletion fails for about half of the files (as for a file in use), so
// that the run's report of what stays is exercised too; of those, about
// half can be moved aside (a running program's file) and the rest not (held
// without delete sharing); the restart takes about half of the moved-aside
// names, and no file by its own name (so that both ways are seen).
bool PathDeletes(const std::string& full) { return PathBit(full, 7); }
bool PathMoves(const std::string& full) { return PathBit(full, 9); }
bool RestartTakes(const std::string& aside) { return PathBit(aside, 11); }

// The path as one string, its folder joined.
std::string Joined(const os::Path& path) {
  if (path.folder == nullptr) return path.name;
  return std::string(path.folder) + (path.name[0] != '\0' ? "\\" : "") + path.name;
}

// Relative names lie in the product folder.
std::string FullOf(const std::string& p) { return p[0] == '\\' || (p.size() > 1 && p[1] == ':') ? p : kProgramFolder + p; }

bool SameAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && mbcs::SameLetters(a.c_str(), b.c_str());
}

// Whether the path is the running program's own file, by its name or its
// short name.
bool NamesProgram(const std::string& p) {
  std::string full = FullOf(p);
  return SameAscii(full, kProgramFile) || SameAscii(full, std::string(kProgramFolder) + kProgramShort);
}

os::Handle FakeCreateFile(const os::Path& path) {
  if (path.folder != nullptr || std::strcmp(path.name, kInstallLog) != 0) return nullptr;
  ++g_rec.openHandles;
  return kLogHandle;
}
uint32_t FakeGetFileSize(os::Handle h) {
  CHECK(h == kLogHandle, "size of an unknown handle");
  return static_cast<uint32_t>(g_rec.log.size());
}
bool FakeReadFile(os::Handle h, void* buffer, uint32_t size, uint32_t* read) {
  CHECK(h == kLogHandle, "read from an unknown handle");
  CHECK(size == g_rec.log.size(), "the whole file is read at once");
  std::memcpy(buffer, g_rec.log.data(), size);
  if (read != nullptr) *read = size;
  return true;
}
void FakeCloseHandle(os::Handle h) {
  CHECK(h == kLogHandle, "close of an unknown handle");
  --g_rec.openHandles;
}
bool FakeFolderPath(int which, CString* utf8) {
  *utf8 = which == os::kSystemFolder                   ? kSystemFolder
          : which == os::kProgramFolder                ? kModuleFolder
          : which == os::kProgramFile                  ? kProgramFile
          : which == os::kCsidlDesktopDirectory        ? kDesktop
          : which == os::kCsidlCommonDesktopDirectory  ? kCommonDesktop
          : which == os::kCsidlCommonPrograms          ? kCommonPrograms
                                                       : kPrograms;
  return true;
}
uint32_t FakeListProcesses(os::ProcessList* out) {
  out->Add(7, kProgramFile);
  out->Add(kRunningId, kRunningProgram);
  out->Add(12, kOtherProgram);
  return os::kOk;
}
// No shortcut of all users' is there (FakePathKind), so none is read.
bool FakeShortcutTarget(const os::Path& link, CString*) { Fail("read the target of " + Shown(Joined(link))); }
uint32_t FakeSetCurrentDirectory(const os::Path& path) {
  CHECK(path.folder != nullptr &&
            (std::strcmp(path.folder, kModuleFolder) == 0 || std::strcmp(path.folder, kAbove) == 0 ||
             std::strcmp(path.folder, kSystemFolder) == 0) &&
            path.name[0] == '\0',
        Shown(Joined(path)));
  return os::kOk;
}
uint32_t FakeLaunch(const os::Path&, const char*, os::Handle* process) {
  ++g_rec.launches;
  *process = nullptr;
  return os::kErrorFileNotFound;
}
bool FakeWait(os::Handle, uint32_t) { Fail("waited for a companion that never started"); }
// As the backends: a name that is no code page 936 text names no file.
uint32_t FakeDelete(const os::Path& path) {
  std::string p = Joined(path);
  CHECK(!NamesUninstaller(p), "passed to deletion: " + Shown(p));
  CHECK(!NamesProgram(p), "the program passed to deletion: " + Shown(p));
  CHECK(path.folder == nullptr || unicode::IsUtf8(path.folder), "passed to deletion, not UTF-8: " + Shown(p));
  const std::string full = FullOf(p);
  uint32_t error = !mbcs::IsWellFormed(path.name) ? os::kErrorNoUnicodeTranslation
                   : !g_rec.world.Has(full)       ? os::kErrorFileNotFound
                   : PathDeletes(full)            ? os::kOk
                                                  : os::kErrorAccessDenied;
  if (error == os::kOk) g_rec.world.Set(full, false);
  g_rec.deletes.push_back(p);
  g_rec.deleteErrors.push_back(error);
  return error;
}
// Every path is a plain file with one name, not read-only.
int FakeDeleteReadOnly(const os::Path& path, bool, uint32_t* attributes, uint32_t* error) {
  *attributes = 0x80;  // FILE_ATTRIBUTE_NORMAL
  *error = g_rec.world.Has(FullOf(Joined(path))) ? os::kErrorAccessDenied : os::kErrorFileNotFound;
  return *error == os::kErrorFileNotFound ? os::kNotLookedAt : os::kNotReadOnly;
}
bool IsPrivate(const std::string& full) {
  for (const std::string& f : g_rec.privateFolders) {
    if (full == f || full.compare(0, f.size() + 1, f + "\\") == 0) return true;
  }
  return false;
}
// Aside: onto a name that is not there, where the file can be moved; back:
// always (nothing can have taken its name here). Into a folder made for the
// uninstaller: where the file could be moved aside.
uint32_t FakeMove(const os::Path& from, const os::Path& to) {
  const std::string source = FullOf(Joined(from)), target = FullOf(Joined(to));
  if (IsPrivate(target) || IsPrivate(source)) {
    CHECK(source == kProgramFile || target == kProgramFile, "moved into or out of the uninstaller's folder: " + Shown(source));
    CHECK(target.size() > 14 && target.compare(target.size() - 14, 14, "\\Uninstall.exe") == 0, Shown(target));
  }
  uint32_t error = !g_rec.world.Has(source) ? os::kErrorFileNotFound
                   : g_rec.world.Has(target) ? os::kErrorAlreadyExists
                   : std::find(g_rec.asideNames.begin(), g_rec.asideNames.end(), source) == g_rec.asideNames.end() &&
                           !PathMoves(source)
                       ? os::kErrorSharingViolation
                       : os::kOk;
  g_rec.moves.push_back(source + "\n" + target + "\n" + std::to_string(error) + "\n");
  if (error != os::kOk) return error;
  g_rec.world.Set(source, false);
  g_rec.world.Set(target, true);
  if (std::find(g_rec.asideNames.begin(), g_rec.asideNames.end(), source) == g_rec.asideNames.end())
    g_rec.asideNames.push_back(target);
  return os::kOk;
}
// Only a name that a file was moved aside to may be taken, about half of
// them (as for a user who is no administrator, the rest is refused).
// The product folder and the uninstaller's own, when empty: always.
uint32_t FakeDeleteAtRestart(const os::Path& path) {
  const std::string full = FullOf(Joined(path));
  g_rec.schedules.push_back(full);
  const bool aside = std::find(g_rec.asideNames.begin(), g_rec.asideNames.end(), full) != g_rec.asideNames.end();
  if (full == kModuleFolder || IsPrivate(full)) return aside || full == kModuleFolder || RestartTakes(full) ? os::kOk : os::kErrorAccessDenied;
  return aside && RestartTakes(full) ? os::kOk : os::kErrorAccessDenied;
}
// Removed when nothing the world knows lies in it.
uint32_t FakeRemoveDirectory(const os::Path& path) {
  const std::string full = Joined(path);
  g_rec.removedDirs.push_back(full);
  if (full == kModuleFolder && g_rec.world.HasBelow(kProgramFolder)) return os::kErrorDirNotEmpty;
  return os::kOk;
}
// Whether all the folder holds is among the files (no judge is needed: no
// deletion leaves a name behind here).
int FakeHoldsOnly(const os::Path& folder, const os::PathList& files, os::CEntryJudge*) {
  CHECK(Joined(folder) == kModuleFolder, "looked into " + Shown(Joined(folder)));
  const std::vector<std::string> below = g_rec.world.Below(kProgramFolder);
  for (const std::string& b : below) {
    bool listed = false;
    for (int i = 0; i < files.GetSize() && !listed; ++i) listed = FullOf(Joined(files.GetAt(i))) == b;
    if (!listed) return os::kHoldsOther;
  }
  return below.empty() ? os::kHoldsNothing : os::kHoldsOnly;
}
uint32_t FakeRandom(void* out, uint32_t size) {
  std::memset(out, static_cast<int>(0x5A + g_rec.privateFolders.size()), size);
  return os::kOk;
}
uint32_t FakePrivateFolder(const os::Path& folder) {
  const std::string name = Joined(folder);
  CHECK(name.compare(0, std::strlen(kAbove) + 1, std::string(kAbove) + "\\") == 0 &&
            name.find('\\', std::strlen(kAbove) + 1) == std::string::npos,
        "a folder for the uninstaller made in " + Shown(name));
  if (g_rec.privateRefused) return os::kErrorAccessDenied;
  g_rec.privateFolders.push_back(name);
  return os::kOk;
}
os::Kind FakePathKind(const os::Path& path) { return g_rec.world.Has(FullOf(Joined(path))) ? os::kFile : os::kAbsent; }
bool FakeFullPath(const os::Path& path, unsigned, CString* out) {
  *out = FullOf(Joined(path)).c_str();
  return true;
}
// A spelling of its own only for the program, which has a short name.
bool FakeRealPath(const os::Path& path, CString* utf8, CString* shortName) {
  std::string full = FullOf(Joined(path));
  const bool program = NamesProgram(full);
  *utf8 = program ? kProgramFile : full.c_str();
  if (shortName != nullptr) *shortName = program ? kProgramShort : "";
  return true;
}
// Only the program's file can be looked at.
bool FakeFileId(const os::Path& path, os::FileId* id) {
  if (!NamesProgram(Joined(path))) return false;
  *id = {1, 0, 7, 1};
  return true;
}
bool FakeComInit() { return false; }
void FakeComUninit() { Fail("COM uninitialised without being initialised"); }
void* FakeAlloc(size_t size) {
  if (++g_rec.allocations == g_rec.failAllocation) return nullptr;
  void* p = std::malloc(size);
  if (p != nullptr) ++g_rec.liveBlocks;
  return p;
}
void FakeFree(void* p) {
  --g_rec.liveBlocks;
  std::free(p);
}

void InstallTable() {
  os::Calls& c = os::Current();
  c.CreateFileA = FakeCreateFile;
  c.GetFileSize = FakeGetFileSize;
  c.ReadFile = FakeReadFile;
  c.CloseHandle = FakeCloseHandle;
  c.GetFolderPath = FakeFolderPath;
  c.SetCurrentDirectoryA = FakeSetCurrentDirectory;
  c.ShellExecuteExA = FakeLaunch;
  c.WaitForProcess = FakeWait;
  c.DeleteFileA = FakeDelete;
  c.RemoveDirectoryA = FakeRemoveDirectory;
  c.GetPathKind = FakePathKind;
  c.DeleteReadOnly = FakeDeleteReadOnly;
  c.DeleteAtRestart = FakeDeleteAtRestart;
  c.MoveFileA = FakeMove;
  c.FullPathName = FakeFullPath;
  c.GetRealPath = FakeRealPath;
  c.GetFileId = FakeFileId;
  c.CoInitialize = FakeComInit;
  c.CoUninitialize = FakeComUninit;
  AfxHeap().Alloc = FakeAlloc;
  AfxHeap().Free = FakeFree;
  c.ListProcesses = FakeListProcesses;
  c.GetShortcutTarget = FakeShortcutTarget;
  c.HoldsOnly = FakeHoldsOnly;
  c.RandomBytes = FakeRandom;
  c.MakePrivateFolder = FakePrivateFolder;
}

// The person's answer, chosen by the input: kRunningGoOn stands for nobody
// asked (as with /S), kRunningLookAgain for looking again once and then
// going on.
class CFuzzPrompt : public CRunPrompt {
 public:
  explicit CFuzzPrompt(int answer) : answer_(answer) {}
  int OnProductRunning(const os::ProcessList& running) override {
    std::string shown;
    for (int i = 0; i < running.GetSize(); ++i) shown += "[" + std::to_string(running.GetId(i)) + " " + running.GetPath(i).GetString() + "]";
    g_rec.asked.push_back(shown);
    return answer_ == kRunningLookAgain && g_rec.asked.size() > 1 ? kRunningGoOn : answer_;
  }

 private:
  int answer_;
};

// ---- The model --------------------------------------------------------------

// The text as the reader must hold it, and what it must say of it.
struct ModelText {
  int encoding;      // CTextFileReader::Encoding
  std::string text;  // up to (not including) its first NUL
  int cut;           // CTextFileReader::Cut
};

void AppendUtf8(std::string& out, uint32_t c) {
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

// No mark: code page 936 as it is. The UTF-8 mark: the bytes behind it.
// A UTF-16 mark: its units decoded, pairs to one character, a lone
// surrogate to its own three bytes; a byte left over is half a unit.
ModelText Decode(const std::string& log) {
  ModelText m{CTextFileReader::kAnsi, log, CTextFileReader::kWhole};
  const auto b = [&log](size_t i) { return static_cast<unsigned char>(log[i]); };
  if (log.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF) {
    m.encoding = CTextFileReader::kUtf8Marked;
    m.text = log.substr(3);
  } else if (log.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    const bool big = b(0) == 0xFE;
    m.encoding = big ? CTextFileReader::kUtf16Be : CTextFileReader::kUtf16Le;
    std::vector<uint32_t> units;
    for (size_t i = 2; i + 1 < log.size(); i += 2) units.push_back(big ? (b(i) << 8 | b(i + 1)) : (b(i + 1) << 8 | b(i)));
    if (log.size() % 2 != 0) m.cut = CTextFileReader::kCutOddByte;
    m.text.clear();
    for (size_t i = 0; i < units.size(); ++i) {
      uint32_t c = units[i];
      if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
      }
      AppendUtf8(m.text, c);
    }
  }
  size_t nul = m.text.find('\0');
  if (nul != std::string::npos) {
    if (m.cut == CTextFileReader::kWhole) m.cut = CTextFileReader::kCutAtNul;
    m.text.resize(nul);
  }
  return m;
}

// Whether the bytes are UTF-8: each character decoded, then held against
// the shortest form for its value, the surrogates and the highest value.
bool ModelIsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < shortest[n] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

struct ModelLine {
  std::string text;
  bool fits;
};

// The lines of the text as the reader must hand them out with a buffer of
// `size` bytes: a line ends at CR or LF; the breaks behind a line are all
// skipped, so only a text that starts with a break gives an empty line.
std::vector<ModelLine> ModelLines(const std::string& text, size_t size) {
  std::vector<ModelLine> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    lines.push_back({line, line.size() + 1 <= size});
    pos = text.find_first_not_of("\r\n", end);
    if (pos == std::string::npos) pos = text.size();
  }
  return lines;
}

// The text behind the line's first space, stepping character by character
// (in code page 936 a space that is the second byte of a double-byte
// character is none); the whole line when it has no space.
std::string BehindFirstSpace(const std::string& line, bool utf8) {
  for (size_t i = 0; i < line.size(); i += utf8 ? 1 : static_cast<size_t>(mbcs::CharLength(&line[i]))) {
    if (line[i] == ' ') return line.substr(i + 1);
  }
  return line;
}

// Whether the text, all of it ASCII, begins as a network path
// ("\\server\share") or a device path ("\\?\x", "\\.\x"). Unknown (false)
// for other text.
bool AsciiNetworkOrDevice(const std::string& t) {
  for (unsigned char c : t) {
    if (c >= 0x80) return false;
  }
  if (t.compare(0, 2, "\\\\") != 0) return false;
  if (t.size() > 4 && (t[2] == '?' || t[2] == '.') && t[3] == '\\') return !mbcs::IsSpace(static_cast<unsigned char>(t[4]));
  size_t share = t.find_first_of("\\/", 2);
  return share != std::string::npos && share > 2 && share + 1 < t.size() && t[share + 1] != '\\' && t[share + 1] != '/';
}

// ---- The checks -------------------------------------------------------------

// The reader alone, with a line buffer of exactly `size` bytes (a heap block
// of that size, so that AddressSanitizer sees a write past it).
void CheckReader(const std::string& log, size_t size) {
  const ModelText text = Decode(log);
  std::vector<ModelLine> model = ModelLines(text.text, size);
  CTextFileReader reader;
  CHECK(reader.Open(kInstallLog) == CTextFileReader::kOk, "the log opens");
  CHECK(reader.GetEncoding() == text.encoding, "encoding " + std::to_string(reader.GetEncoding()) + ", model " +
                                                   std::to_string(text.encoding));
  CHECK(reader.LinesAreUtf8() == (text.encoding != CTextFileReader::kAnsi), "lines in UTF-8");
  CHECK(reader.GetCut() == text.cut, "cut " + std::to_string(reader.GetCut()) + ", model " + std::to_string(text.cut));
  char* line = static_cast<char*>(std::malloc(size == 0 ? 1 : size));
  size_t got = 0;
  for (;;) {
    if (size > 0) std::memset(line, 'Z', size);
    int r = reader.ReadLine(line, size);
    if (r == CTextFileReader::kEnd) break;
    CHECK(got < model.size(), "a line more than the model's, buffer " + std::to_string(size));
    const ModelLine& m = model[got];
    if (m.fits) {
      CHECK(r == CTextFileReader::kLine, "line " + std::to_string(got) + " " + Shown(m.text) + " fits");
      CHECK(std::memchr(line, '\0', size) != nullptr, "line NUL-terminated");
      CHECK(std::strlen(line) < size, "line within its buffer");
      CHECK(line == m.text, "line " + std::to_string(got) + ": " + Shown(line) + " expected " + Shown(m.text));
    } else {
      CHECK(r == CTextFileReader::kTooLong,
            "line " + std::to_string(got) + " of " + std::to_string(m.text.size()) + " bytes, buffer " +
                std::to_string(size) + ", result " + std::to_string(r));
      if (size > 0) CHECK(line[0] == '\0', "no part of a too-long line is handed out");
    }
    ++got;
  }
  CHECK(got == model.size(), std::to_string(got) + " lines read, model " + std::to_string(model.size()));
  // At the end the buffer is left as it was.
  if (size > 0) {
    std::memset(line, 'Z', size);
    CHECK(reader.ReadLine(line, size) == CTextFileReader::kEnd && line[0] == 'Z', "end leaves the buffer");
  }
  std::free(line);
}

// What the run must do with the log: the paths it deletes, in order, and
// why it did not read the log whole (the first reason found), if it did not.
struct Expected {
  std::vector<std::string> deletions;
  std::vector<bool> text;  // each deletion's path is text of the log's encoding
  std::vector<std::string> there;  // the full path of each entry: the files there at first
  int notWhole = kLogWhole;
};

Expected ExpectRun(const std::string& log) {
  Expected out;
  const ModelText text = Decode(log);
  const bool utf8 = text.encoding != CTextFileReader::kAnsi;
  if (text.cut == CTextFileReader::kCutAtNul) out.notWhole = kLogNul;
  if (text.cut == CTextFileReader::kCutOddByte) out.notWhole = kLogNotText;
  for (const ModelLine& m : ModelLines(text.text, kRunLineSize)) {
    if (m.text.compare(0, 6, "[FILE]") != 0) continue;
    if (!m.fits) {
      if (out.notWhole == kLogWhole) out.notWhole = kLogLineTooLong;
      continue;
    }
    CString entry = EntryPath(m.text.c_str(), utf8);
    std::string path(entry.GetString(), static_cast<size_t>(entry.GetLength()));
    std::string behind = BehindFirstSpace(m.text, utf8);
    CHECK(path.size() <= behind.size(), Shown(path) + " from " + Shown(m.text));
    CHECK(std::strlen(entry) == path.size(), "no NUL inside the entry " + Shown(path));
    if (AsciiNetworkOrDevice(behind)) CHECK(path.compare(0, 2, "\\\\") == 0, Shown(path) + " from " + Shown(m.text));
    if (!path.empty()) {
      // Character by character: in code page 936 a space that is the second
      // byte of a double-byte character is part of it, not white space.
      size_t last = 0;
      for (size_t i = 0; i < path.size(); i += utf8 ? 1 : static_cast<size_t>(mbcs::CharLength(&path[i]))) last = i;
      CHECK(!mbcs::IsSpace(static_cast<unsigned char>(path.front())), "leading white space " + Shown(path));
      CHECK((!utf8 && mbcs::CharLength(&path[last]) == 2) || !mbcs::IsSpace(static_cast<unsigned char>(path[last])),
            "trailing white space " + Shown(path));
    }
    CHECK(IsSparedEntry(entry) == NamesUninstaller(path), Shown(path));
    if (path.empty()) continue;
    out.there.push_back(FullOf(path));
    // A Unicode entry that is no UTF-8 is not even tried; one of code page
    // 936 is, and the table refuses it.
    const bool isText = utf8 ? ModelIsUtf8(path) : mbcs::IsWellFormed(path.c_str());
    if (utf8 && !isText) {
      if (out.notWhole == kLogWhole) out.notWhole = kLogNotText;
      continue;
    }
    if (NamesUninstaller(path) || NamesProgram(path)) continue;
    out.deletions.push_back(path);
    out.text.push_back(isText);
    if (!isText && out.notWhole == kLogWhole) out.notWhole = kLogNotText;
  }
  return out;
}

// What the model world says the run does with the files it deletes, in
// order (the entries', then the shortcuts).
struct ModelRun {
  std::vector<uint32_t> errors;        // of each deletion
  std::vector<std::string> schedules;  // removals at restart asked for
  std::vector<std::string> scheduled;  // taken, each once
  std::vector<std::string> left;       // each place once
};

ModelRun ModelDeletions(const std::vector<std::string>& paths, const std::vector<bool>& text,
                        const std::vector<std::string>& there) {
  ModelRun out;
  CWorld world;
  world.Reset(there);
  std::vector<std::string> refused, asides;
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string full = FullOf(paths[i]);
    const uint32_t error = !text[i]             ? os::kErrorNoUnicodeTranslation
                           : !world.Has(full)   ? os::kErrorFileNotFound
                           : PathDeletes(full)  ? os::kOk
                                                : os::kErrorAccessDenied;
    out.errors.push_back(error);
    if (error == os::kOk) world.Set(full, false);
    if (error != os::kErrorAccessDenied) continue;
    // Moved aside to the first free numbered name, where it can be moved.
    std::string aside;
    for (int n = 1; n <= 100 && PathMoves(full); ++n) {
      const std::string name = full + kAsideSuffix + std::to_string(n);
      if (world.Has(name)) continue;
      aside = name;
      break;
    }
    if (aside.empty()) {
      out.schedules.push_back(full);  // by its own name: refused here
      refused.push_back(full);
      continue;
    }
    world.Set(full, false);
    world.Set(aside, true);
    out.schedules.push_back(aside);
    if (RestartTakes(aside)) {
      if (std::find(out.scheduled.begin(), out.scheduled.end(), aside) == out.scheduled.end()) out.scheduled.push_back(aside);
    } else {
      world.Set(aside, false);  // moved back
      world.Set(full, true);
      refused.push_back(full);
    }
  }
  for (const std::string& r : refused) {
    if (world.Has(r) && std::find(out.left.begin(), out.left.end(), r) == out.left.end()) out.left.push_back(r);
  }
  return out;
}

// What the product folder comes to once the uninstaller is out of it: what
// the world still holds in it, against what went to the restart.
int ProductFolderModel(const CRunOutcome& outcome) {
  const std::vector<std::string> below = g_rec.world.Below(kProgramFolder);
  if (below.empty()) return kProductFolderRemoved;
  for (const std::string& b : below) {
    bool goes = false;
    for (int i = 0; i < outcome.scheduled.GetSize() && !goes; ++i) goes = b == outcome.scheduled[i].GetString();
    if (!goes) return kProductFolderHolds;
  }
  return kProductFolderAtRestart;
}

// What the uninstaller's leaving did: `leaving`, the removals at restart it
// asked for.
void CheckLeaving(const CRunOutcome& outcome, bool leaves, const std::vector<std::string>& leaving) {
  const bool here = g_rec.world.Has(kProgramFile);
  const std::string made = g_rec.privateFolders.empty() ? "" : g_rec.privateFolders[0];
  const std::string moved = made + "\\Uninstall.exe";
  for (int i = 0; i < outcome.scheduled.GetSize(); ++i) {
    const std::string s = outcome.scheduled[i].GetString();
    CHECK(s.compare(0, std::strlen(kProgramFile), kProgramFile) != 0 && !IsPrivate(s), "counted: " + Shown(s));
    if (s == kModuleFolder) CHECK(g_rec.world.HasBelow(std::string(kProgramFolder)) && i > 0, "the product folder counted alone");
  }
  if (!leaves) {
    CHECK(outcome.program == kProgramStays && here && leaving.empty() && g_rec.privateFolders.empty(),
          "the uninstaller left though something is left, fate " + std::to_string(outcome.program));
    CHECK(outcome.productFolder == kProductFolderKept, "the product folder touched");
    return;
  }
  CHECK(g_rec.privateFolders.size() == (g_rec.privateRefused ? 0u : 1u), "folders made for the uninstaller");
  const std::string ownAside = std::string(kProgramFile) + kAsideSuffix + "1";
  switch (outcome.program) {
    case kProgramMovedOut:
      // The file, then its folder: Windows removes a folder at boot only when it is empty by then.
      CHECK(!made.empty() && g_rec.world.Has(moved) && !here && leaving.size() >= 2 && leaving[0] == moved &&
                leaving[1] == made,
            "moved out");
      // Emptied, it goes; holding only what goes at the restart, it goes
      // after that; holding anything else (a file the name rule spared), it stays.
      CHECK(outcome.productFolder == ProductFolderModel(outcome), "the product folder once the uninstaller left: " +
                                                                      std::to_string(outcome.productFolder));
      break;
    case kProgramGoesInPlace: {
      CHECK(g_rec.world.Has(ownAside) && !here && !leaving.empty(), "in place: the uninstaller's aside name");
      // The product folder after it, when all it holds goes at the restart;
      // holding anything else (a file the name rule spared), it stays.
      bool onlyGoing = true;
      for (const std::string& b : g_rec.world.Below(kProgramFolder)) {
        bool goes = b == ownAside;
        for (int i = 0; i < outcome.scheduled.GetSize() && !goes; ++i) goes = b == outcome.scheduled[i].GetString();
        if (!goes) onlyGoing = false;
      }
      CHECK(outcome.productFolder == (onlyGoing ? kProductFolderAtRestart : kProductFolderHolds),
            "in place: the product folder " + std::to_string(outcome.productFolder));
      if (onlyGoing) {
        CHECK(leaving.size() >= 2 && leaving.back() == kModuleFolder && leaving[leaving.size() - 2] == ownAside,
              "in place: the uninstaller's aside name, then the product folder");
      } else {
        CHECK(leaving.back() == ownAside, "in place: the uninstaller's aside name last");
      }
      break;
    }
    case kProgramNotScheduled:
      CHECK(here && outcome.productFolder == kProductFolderHolds, "not scheduled: the uninstaller and its folder stay");
      break;
    default:
      Fail("the uninstaller stays after a run that left nothing");
  }
}

void CheckRun(const std::string& log) {
  const Expected model = ExpectRun(log);
  const std::vector<std::string>& expected = model.deletions;
  uint32_t h = 0;
  for (unsigned char c : log) h = h * 31 + c;
  const int answer = (h >> 3) % 3 == 0 ? kRunningGoOn : (h >> 3) % 3 == 1 ? kRunningLookAgain : kRunningCancel;
  CFuzzPrompt prompt(answer);
  CFuzzPrompt* asked = answer == kRunningGoOn ? nullptr : &prompt;
  std::string shortcutFolder = std::string(kPrograms) + "\\Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7";

  // The shortcuts, after the entries.
  std::vector<std::string> paths = expected, there = model.there;
  std::vector<bool> text = model.text;
  for (const std::string& link : {std::string(kDesktop) + "\\Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7.lnk",
                                  shortcutFolder + "\\Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7.lnk",
                                  shortcutFolder + "\\\xD0\xB6\xD4\xD8.lnk"}) {
    paths.push_back(link);
    text.push_back(true);
    there.push_back(link);
  }
  const ModelRun world = ModelDeletions(paths, text, there);
  // The program is one file, whatever an entry calls it.
  there.erase(std::remove_if(there.begin(), there.end(), [](const std::string& t) { return NamesProgram(t); }), there.end());
  there.push_back(kProgramFile);
  g_rec.privateRefused = (h >> 5) % 2 == 0;

  auto reset = [&there]() {
    g_rec.world.Reset(there);
    g_rec.deletes.clear();
    g_rec.deleteErrors.clear();
    g_rec.removedDirs.clear();
    g_rec.schedules.clear();
    g_rec.moves.clear();
    g_rec.asideNames.clear();
    g_rec.asked.clear();
    g_rec.privateFolders.clear();
    g_rec.allocations = 0;
  };
  reset();
  g_rec.failAllocation = 0;
  g_rec.launches = 0;
  g_rec.asked.clear();
  long allocations = 0;
  {
    CRunOutcome outcome;
    RunUninstall(outcome, nullptr, asked);
    const CStringArray& left = outcome.leftBehind;
    allocations = g_rec.allocations;
    const std::string running = "[" + std::to_string(kRunningId) + " " + kRunningProgram + "]";
    CHECK(g_rec.asked.size() == (answer == kRunningGoOn ? 0u : answer == kRunningLookAgain ? 2u : 1u),
          "asked " + std::to_string(g_rec.asked.size()) + " times, answer " + std::to_string(answer));
    for (const std::string& a : g_rec.asked) CHECK(a == running, "shown " + a);
    CHECK(outcome.cancelled == (answer == kRunningCancel), "cancelled");
    if (answer == kRunningCancel) {
      CHECK(g_rec.deletes.empty() && g_rec.removedDirs.empty() && g_rec.launches == 0 && g_rec.schedules.empty(),
            "cancelled, yet " + std::to_string(g_rec.deletes.size()) + " deletions, " +
                std::to_string(g_rec.removedDirs.size()) + " removals, " + std::to_string(g_rec.launches) + " launches");
      CHECK(left.GetSize() == 0 && outcome.scheduled.GetSize() == 0 && outcome.logNotWhole == kLogWhole,
            "cancelled, yet an outcome");
    } else {
      CHECK(outcome.logNotWhole == model.notWhole,
            "not whole " + std::to_string(outcome.logNotWhole) + ", model " + std::to_string(model.notWhole));
      CHECK(g_rec.deletes == paths,
            std::to_string(g_rec.deletes.size()) + " deletions, expected " + std::to_string(expected.size()) + " + 3");
      CHECK(g_rec.deleteErrors == world.errors, "what the deletions came to");
      // Each refused deletion is moved aside to the first free name of its
      // own path, suffix and number, and that name asked for; or, where it
      // cannot be moved, its own name. Nothing moves onto a name that is there.
      for (const std::string& m : g_rec.moves) {
        const size_t first = m.find('\n'), second = m.find('\n', first + 1);
        const std::string from = m.substr(0, first), to = m.substr(first + 1, second - first - 1);
        if (IsPrivate(from) || IsPrivate(to)) continue;  // the uninstaller's own folder: FakeMove's checks
        const std::string& own = to.size() > from.size() ? from : to;
        const std::string& aside = to.size() > from.size() ? to : from;
        const std::string rest = aside.compare(0, own.size() + std::strlen(kAsideSuffix), own + kAsideSuffix) == 0
                                     ? aside.substr(own.size() + std::strlen(kAsideSuffix))
                                     : "";
        CHECK(!rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos, "a move that is no move aside: " + Shown(m));
      }
      // The entries' and the shortcuts', then what the uninstaller's leaving asks.
      const bool leaves = world.left.empty() && model.notWhole == kLogWhole;
      CHECK(g_rec.schedules.size() >= world.schedules.size() &&
                std::equal(world.schedules.begin(), world.schedules.end(), g_rec.schedules.begin()),
            std::to_string(g_rec.schedules.size()) + " removals at restart asked for, model " +
                std::to_string(world.schedules.size()));
      const std::vector<std::string> leaving(g_rec.schedules.begin() + static_cast<long>(world.schedules.size()),
                                             g_rec.schedules.end());
      CheckLeaving(outcome, leaves, leaving);
      // The product folder after them, where it goes at the restart with
      // those of them that lie in it (not for the shortcuts alone: then it
      // waits only for the uninstaller, which counts for nothing).
      bool inside = false;
      for (const std::string& s : world.scheduled) inside = inside || s.compare(0, std::strlen(kProgramFolder), kProgramFolder) == 0;
      const int productToo = outcome.productFolder == kProductFolderAtRestart && inside ? 1 : 0;
      if (productToo != 0) CHECK(std::string(outcome.scheduled[outcome.scheduled.GetSize() - 1]) == kModuleFolder, "counted last");
      CHECK(outcome.scheduled.GetSize() - productToo == static_cast<int>(world.scheduled.size()),
            std::to_string(outcome.scheduled.GetSize()) + " scheduled, model " + std::to_string(world.scheduled.size()));
      for (int i = 0; i < outcome.scheduled.GetSize() - productToo; ++i)
        CHECK(world.scheduled[static_cast<size_t>(i)] == outcome.scheduled[i].GetString(), Shown(outcome.scheduled[i].GetString()));
      // Each place that is left is listed once, in order.
      CHECK(left.GetSize() == static_cast<int>(world.left.size()),
            std::to_string(left.GetSize()) + " left behind, model " + std::to_string(world.left.size()));
      for (int i = 0; i < left.GetSize(); ++i) CHECK(world.left[static_cast<size_t>(i)] == left[i].GetString(), Shown(left[i].GetString()));
      // The uninstaller's folder again where it was not moved there, then the product folder.
      std::vector<std::string> dirs = {"data", "help", "script", shortcutFolder};
      if (leaves && !g_rec.privateFolders.empty() && outcome.program != kProgramMovedOut) dirs.push_back(g_rec.privateFolders[0]);
      if (leaves) dirs.push_back(kModuleFolder);
      CHECK(g_rec.removedDirs == dirs, std::to_string(g_rec.removedDirs.size()) + " folders removed");
    }
  }
  CHECK(g_rec.liveBlocks == 0, std::to_string(g_rec.liveBlocks) + " blocks live after the run");
  CHECK(g_rec.openHandles == 0, std::to_string(g_rec.openHandles) + " handles open after the run");

  // Again with one allocation failing, chosen by the input: the failure
  // passes out, nothing leaks, and no deletion follows it.
  if (allocations == 0) return;
  reset();
  g_rec.failAllocation = 1 + static_cast<long>(h % static_cast<uint32_t>(allocations));
  bool threw = false;
  size_t deletesAtFailure = 0;
  try {
    CRunOutcome outcome;
    RunUninstall(outcome, nullptr, asked);
  } catch (const CMemoryException&) {
    threw = true;
    deletesAtFailure = g_rec.deletes.size();
  }
  CHECK(threw, "allocation " + std::to_string(g_rec.failAllocation) + " of " + std::to_string(allocations) +
                   " failed without the failure passing out");
  CHECK(g_rec.deletes.size() == deletesAtFailure, "deleted after the failure");
  for (size_t i = 0; i < g_rec.deletes.size() && i < expected.size(); ++i) CHECK(g_rec.deletes[i] == expected[i], Shown(g_rec.deletes[i]));
  CHECK(g_rec.liveBlocks == 0, std::to_string(g_rec.liveBlocks) + " blocks live after out of memory at " +
                                   std::to_string(g_rec.failAllocation));
  CHECK(g_rec.openHandles == 0, "handles open after out of memory");
  g_rec.failAllocation = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool installed = (InstallTable(), true);
  (void)installed;
  g_data = data;
  g_size = size;
  g_rec.log.assign(reinterpret_cast<const char*>(data), size);

  CheckReader(g_rec.log, kRunLineSize);
  // A small buffer, picked by the input, puts the too-long path within
  // reach of short inputs; 0 and 1 are the degenerate buffers.
  CheckReader(g_rec.log, size == 0 ? 0 : data[0] % 48);
  CheckRun(g_rec.log);
  return 0;
}
