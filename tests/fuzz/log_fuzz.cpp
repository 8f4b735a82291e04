// Fuzz target: any bytes as install.log, through the reader and the whole
// uninstall run: code page 936 text, or Unicode behind a byte-order mark.
//
// The run goes through the real RunUninstall with an operating-system table
// that serves the log from memory and acts on a model file system instead
// of the disk (CFileSystem below), so that nothing on the disk is touched. What
// that file system does is decided by the input: which files delete, which
// can be moved, which another program holds without delete sharing (no
// deletion, no move), which are read-only (with another name, or an
// attribute that cannot be cleared), which another program holds open
// sharing deletion (deleted, their names stay until it lets go), which
// folders are links or some program's current folder, whether Windows takes
// a name for the restart, whether the uninstaller can be moved out, and
// whether a run cut short left files set aside. A plain model of the run
// (CModel) goes the same way on a file system of its own, and every call
// that changes something, with its result, must come in the model's order
// (LOG_FUZZ_TRACE set in the environment prints each run's calls).
// Besides what the sanitizers catch, every input must keep these
// properties (a breach aborts with the input and the values seen):
//  - the reader never hands out a line longer than its buffer allows, and
//    its lines are exactly those of a plain model of the line split: a line
//    too long for the buffer yields nothing, and no part of it becomes a line;
//    behind a UTF-8 mark the bytes are the text, behind a UTF-16 mark (either
//    byte order) the text is its UTF-8 (a model's own decoding); the reader
//    says which, and says that its text is cut where a NUL byte or half a
//    UTF-16 character stands before the file's end;
//  - an entry's path is never longer than the text behind its line's first
//    space (or the whole line when it has none), and has no white space at
//    either end; one written as a network or device path keeps both its
//    leading backslashes;
//  - the system folder is made current before COM starts, install.log is
//    read from the product folder made current;
//  - no path that contains "uninstall.exe" in any letter case, at any byte,
//    is passed to DeleteFileA, but a name set aside (kAsideSuffix and a
//    number) that the run finds in a folder it empties; never the running
//    program's file, by any of its names or wherever it is; nor is the
//    program handed to the restart by its own name;
//  - the run deletes the entries' paths in log order, then the shortcuts;
//    an entry that names install.log (its full path in the product folder,
//    in any ASCII letter case, also when a run cut short set it aside and it
//    is read from there) is left for the end; read from there, it goes at
//    the end whatever the entries say, and an entry that names the name it
//    was set aside to is deleted in log order; each entry's folder, and those
//    between it and the product folder, are removed once the entries are
//    done, deepest first, then the product's data, help and script; a
//    folder that stays and holds only what goes at the restart (or nothing)
//    is handed to the restart and counted, and one that is a link is listed
//    as left behind;
//  - what a deletion refuses (in use, read-only) is looked at on one handle:
//    a listed read-only file with one name loses the attribute and is
//    deleted, and gets it back if it stays; what stays is moved aside to the
//    first free name of its path, kAsideSuffix and a number up to 100, that
//    name handed to the restart before the move (never a name that is
//    there, and nothing moved when Windows will not take the name), or
//    handed over by its own name when it cannot be moved (without a try
//    when its deletion met a sharing violation: held without delete
//    sharing); nothing is ever moved back;
//  - the run ends as the model says, call by call: what it deleted, looked
//    at, moved, handed to the restart, removed and made, and the results;
//    what it counts for the restart, what it lists as left (each place
//    once), whether it read install.log whole (the first reason found), the
//    uninstaller's and the product folder's fates, and why the uninstaller
//    stays;
//  - the uninstaller leaves the product folder only at the end of a run
//    that left nothing for the person and read install.log whole: install.log
//    set aside (handed over first), the product folder handed to the restart,
//    the uninstaller moved into the one folder made for it beside the product
//    folder (named from the random bytes; the file, then the folder, handed
//    over first), or else aside in the product folder; never by its own
//    name, never counted; then install.log deleted (counted for the restart
//    when that is refused: handed over already) and the product folder
//    removed (once more when names a run cut short left went just now), or
//    counted for the restart when all it holds goes then (handed over
//    already: only said);
//  - once the restart has done what was handed to it, in its order (a
//    folder only when empty by then): nothing counted for it is there; the
//    product folder is gone when the run says it goes; the uninstaller and
//    its own folder are gone when it left; every entry and shortcut the run
//    meant to delete is gone or listed as left behind; nothing else the run
//    was not to touch is gone (a folder handed over before what it holds,
//    or a read-only file counted, breaks these: the restart removes a folder
//    only when it is empty by its turn, and deletes no read-only file);
//  - the folders the run held are let go of once, as its last call, however
//    it ends;
//  - a program of the product runs: the person (an answer chosen by the
//    input: none asked, look again and go on, or cancel) is shown exactly
//    that one, not the uninstaller nor a program elsewhere; cancelled, the
//    run changes nothing, and leaves nothing listed;
//  - no memory block and no handle is left behind, also when an allocation
//    fails part-way: the failure passes out, the calls up to it are those of
//    the run without it, and the held folders are let go of all the same.
//
// Built with libFuzzer (LLVMFuzzerTestOneInput) in the fuzz build, and with
// replay_main.cpp as a plain program that runs the corpus in the tests.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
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

// ---- Names of a fuzz run ----------------------------------------------------

const char kModuleFolder[] = "C:\\Program Files\\Nolvex";
const char kProgramFolder[] = "C:\\Program Files\\Nolvex\\";
const char kProgramFile[] = "C:\\Program Files\\Nolvex\\Uninstall.exe";
const char kProgramShortPath[] = "C:\\Program Files\\Nolvex\\UNINST~1.EXE";  // its short name
const char kProgramShort[] = "UNINST~1.EXE";
const char kProductLog[] = "C:\\Program Files\\Nolvex\\install.log";
// Where a run cut short set install.log aside (the input decides whether
// it did), by its name in the product folder and in full.
const char kLogAsideName[] = "install.log.~nxdel1";
const char kLogAside[] = "C:\\Program Files\\Nolvex\\install.log.~nxdel1";
const char kDesktop[] = "C:\\Users\\u\\Desktop";
const char kPrograms[] = "C:\\Users\\u\\Start Menu\\Programs";
const char kCommonDesktop[] = "C:\\Users\\Public\\Desktop";
const char kCommonPrograms[] = "C:\\ProgramData\\Start Menu\\Programs";
#define NX_PRODUCT "Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7"
const char kMenuFolder[] = "C:\\Users\\u\\Start Menu\\Programs\\" NX_PRODUCT;
// The user's shortcuts, in the order the run deletes them.
const char* const kShortcuts[] = {"C:\\Users\\u\\Desktop\\" NX_PRODUCT ".lnk",
                                  "C:\\Users\\u\\Start Menu\\Programs\\" NX_PRODUCT "\\" NX_PRODUCT ".lnk",
                                  "C:\\Users\\u\\Start Menu\\Programs\\" NX_PRODUCT "\\\xD0\xB6\xD4\xD8.lnk"};
#undef NX_PRODUCT
// A program of the product that runs, one elsewhere, and the uninstaller.
const uint32_t kRunningId = 11;
const char kRunningProgram[] = "C:\\Program Files\\Nolvex\\nxedit.exe";
const char kOtherProgram[] = "C:\\Program Files\\Nolvex2\\nxedit.exe";
// Where the folder of the uninstaller's own is made: beside the product folder.
const char kAbove[] = "C:\\Program Files";
const char kSystemFolder[] = "C:\\Windows\\system32";
// Files a run cut short left set aside for the restart (the input decides
// whether they are there): one in the product folder, one in data.
const char kLeftoverHere[] = "C:\\Program Files\\Nolvex\\nxedit.exe.~nxdel1";
const char kLeftoverInData[] = "C:\\Program Files\\Nolvex\\data\\keywords.dat.~nxdel1";
const char* const kSubFolders[] = {"data", "help", "script"};
os::Handle const kLogHandle = reinterpret_cast<os::Handle>(static_cast<uintptr_t>(0x10));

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

bool SameAscii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && mbcs::SameLetters(a.c_str(), b.c_str());
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// The path as one string, its folder joined.
std::string Joined(const os::Path& path) {
  if (path.folder == nullptr) return path.name;
  return std::string(path.folder) + (path.name[0] != '\0' ? "\\" : "") + path.name;
}

bool IsAbsolute(const std::string& p) { return (!p.empty() && p[0] == '\\') || (p.size() > 1 && p[1] == ':'); }

// An entry's full path: relative ones lie in the product folder (the run's
// current folder while it deletes them).
std::string InProduct(const std::string& p) { return IsAbsolute(p) ? p : kProgramFolder + p; }

// Whether the full path names the running program's file: its name or its
// short name, in any ASCII letter case.
bool NamesProgramFull(const std::string& full) { return SameAscii(full, kProgramFile) || SameAscii(full, kProgramShortPath); }
bool NamesProgram(const std::string& entry) { return NamesProgramFull(InProduct(entry)); }

// As the engine's helpers, byte by byte: what lies behind the last
// backslash, and all before it.
std::string LastPartOf(const std::string& p) {
  const size_t at = p.rfind('\\');
  return at == std::string::npos ? p : p.substr(at + 1);
}
std::string FolderOf(const std::string& p) {
  const size_t at = p.rfind('\\');
  return at == std::string::npos || at == 0 ? std::string() : p.substr(0, at);
}

// A name moved aside: behind its last backslash, something, then
// kAsideSuffix and digits.
bool IsAside(const std::string& p) {
  const std::string last = LastPartOf(p);
  const size_t at = last.rfind(kAsideSuffix);
  if (at == std::string::npos || at == 0) return false;
  const std::string digits = last.substr(at + std::strlen(kAsideSuffix));
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos;
}

// Whether the full path lies below the product folder as it is spelt: its
// path, a backslash and more, in any ASCII letter case.
bool SpeltInProduct(const std::string& full) {
  const size_t n = std::strlen(kModuleFolder);
  return full.size() > n + 1 && mbcs::SameLetters(full.c_str(), kModuleFolder, n) && full[n] == '\\';
}

// ---- The file system of a fuzz run ------------------------------------------

uint32_t Fnv(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  return x ^ (x >> 16);
}

enum RestartTakes { kTakesAll, kTakesNone, kTakesByName };
enum ProgramMoves { kMovesAnywhere, kMovesInItsFolder, kMovesNowhere };

// What the input decides for the whole run. Most runs meet a Windows that
// takes every name for the restart and an uninstaller that can leave, so
// that the end of a run is reached often; the rest see each way it fails.
struct Choices {
  uint32_t seed;              // with a path, what the file system does with it
  int restart;                // RestartTakes: none (no administrator), or by the name
  int programMoves;           // ProgramMoves: another volume beside, or held
  bool privateRefused;        // MakePrivateFolder fails
  bool randomFails;           // RandomBytes fails
  bool aboveRefused;          // the folder above cannot be made current
  bool productRefused;        // nor the product folder, at the start
  bool productHeld;           // another program's current folder
  bool leftoverHere, leftoverInData;  // a run cut short left them
  bool logSetAside;                   // a run cut short set install.log aside
};

Choices ChoicesOf(const std::string& log) {
  Choices c;
  c.seed = Fnv(log);
  const uint32_t s = Mix(c.seed ^ 0x9E3779B9u);
  c.restart = (s & 7) == 0 ? kTakesNone : (s & 7) == 1 ? kTakesByName : kTakesAll;
  c.programMoves = ((s >> 3) & 3) == 2 ? kMovesInItsFolder : ((s >> 3) & 3) == 3 ? kMovesNowhere : kMovesAnywhere;
  c.privateRefused = ((s >> 5) & 7) == 0;
  c.randomFails = ((s >> 8) & 15) == 0;
  c.aboveRefused = ((s >> 12) & 7) == 0;
  c.productRefused = ((s >> 15) & 31) == 0;
  c.productHeld = ((s >> 20) & 7) == 0;
  c.leftoverHere = ((s >> 23) & 3) == 0;
  c.leftoverInData = ((s >> 25) & 3) == 0;
  c.logSetAside = ((s >> 27) & 15) == 0;
  return c;
}

// A file, wherever it is moved.
struct FileState {
  int id;
  bool deletes;       // a deletion is taken; else refused (in use, or held)
  bool moves;         // refused, it can be renamed all the same (a running
                      // program's file); else another program holds it
                      // without delete sharing: deletion, moves and opening
                      // for deletion are refused with a sharing violation
  bool readOnly;
  bool clearRefused;  // read-only, the attribute cannot be cleared
  bool otherName;     // a hard link gives it another name
  bool sharedHolder;  // held open by another program that shares deletion:
                      // deleted, its name stays until that program lets go
  bool pending;       // so deleted: only its name is left
};

// The files and folders of a run, by full path (byte for byte; every
// entry's path is lower-cased by the run, the fixed names are spelt one
// way). Folders are those the files lie in, the product folder among them,
// and the one made for the uninstaller. A relative path is taken against
// the current folder. Every call that changes something is written into
// `trace`, with its result; what the restart takes, into `restart`.
class CFileSystem {
 public:
  void Reset(const Choices& choices, const std::vector<std::string>& there) {
    choices_ = choices;
    files_.clear();
    folders_.clear();
    links_.clear();
    held_.clear();
    made_.clear();
    initial_.clear();
    trace.clear();
    restart.clear();
    current_ = "C:\\Users\\u";  // where the person started it
    productCds_ = 0;
    hex_.clear();
    // Most files delete (7 in 8); half of the rest can be moved, the other
    // half is held without delete sharing; 1 in 16 is read-only (half of
    // those with another name, 1 in 8 with an attribute that cannot be
    // cleared), 1 in 16 held open by a program that shares deletion. In the product folder 1 folder in
    // 16 is a link; 1 in 16 there and the Start-menu folder is some
    // program's current folder.
    int id = 0;
    for (const std::string& p : there) {
      // A path that ends in a backslash names a folder, if anything; one
      // that leads through the program's file (by any of its names) names
      // nothing; and a name is a file or a folder, never both: the first
      // path given decides.
      if (files_.count(p) != 0 || folders_.count(p) != 0 || LastPartOf(p).empty() || ThroughProgram(p) ||
          ThroughFile(p))
        continue;
      const uint32_t u = Bits(p);
      // A name set aside is never read-only: only this program makes such
      // names, and it clears the attribute before it moves a file aside.
      FileState f{++id, (u & 7) != 0, ((u >> 3) & 1) != 0, ((u >> 4) & 15) == 0 && !IsAside(p), ((u >> 13) & 7) == 0,
                  ((u >> 8) & 1) != 0, ((u >> 9) & 15) == 0, false};
      if (p == kProgramFile) {
        f = FileState{id, false, true, false, false, false, false, false};
        programId_ = id;
      }
      // No installer gives its log a second name.
      if (p == kProductLog || p == kLogAside) f.otherName = false;
      files_[p] = f;
      initial_[p] = id;
      for (size_t i = 1; i < p.size(); ++i) {
        if (p[i] == '\\') folders_.insert(p.substr(0, i));
      }
    }
    for (const std::string& f : folders_) {
      const uint32_t u = Bits(f);
      const bool inProduct = StartsWith(f, kProgramFolder) && f.size() > std::strlen(kProgramFolder);
      if (inProduct && ((u >> 16) & 15) == 0) links_.insert(f);
      if ((inProduct || f == kMenuFolder) && ((u >> 20) & 15) == 0) held_.insert(f);
    }
    if (choices.productHeld) held_.insert(kModuleFolder);
  }

  // The path in full, as the table's FullPathName gives it; false for a
  // name that is no code page 936 text (Windows cannot name it).
  bool Full(const os::Path& path, std::string* full) const {
    if (!mbcs::IsWellFormed(path.name)) return false;
    const std::string p = Joined(path);
    if (p.empty()) return false;
    *full = IsAbsolute(p) ? p : current_ + "\\" + p;
    return true;
  }

  os::Kind KindAt(const std::string& full) const {
    return files_.count(full) != 0 ? os::kFile : folders_.count(full) != 0 ? os::kFolder : os::kAbsent;
  }
  os::Kind Kind(const os::Path& path) const {
    std::string full;
    return Full(path, &full) ? KindAt(full) : os::kAbsent;
  }

  uint32_t Delete(const os::Path& path) {
    std::string full;
    uint32_t error = os::kOk;
    if (!Full(path, &full)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (ThroughLink(full, false)) {
      error = os::kErrorLinkOnTheWay;
    } else if (files_.count(full) == 0) {
      error = folders_.count(full) != 0 ? os::kErrorAccessDenied : os::kErrorFileNotFound;
    } else {
      // A name whose deletion is pending opens for nobody; a holder without
      // delete sharing keeps any other open for deletion from the start; a
      // read-only file, or one in use, then refuses.
      FileState& f = files_[full];
      if (f.pending) {
        error = os::kErrorAccessDenied;
      } else if (Held(f)) {
        error = os::kErrorSharingViolation;
      } else if (f.readOnly || !f.deletes) {
        error = os::kErrorAccessDenied;
      } else {
        Gone(full);
      }
    }
    Note("delete " + Name(path) + " =" + std::to_string(error));
    return error;
  }

  int DeleteReadOnly(const os::Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
    std::string full;
    int result = os::kNotReadOnly;
    *attributes = 0;
    if (!Full(path, &full)) {
      result = os::kNotLookedAt;
      *error = os::kErrorNoUnicodeTranslation;
    } else if (ThroughLink(full, false)) {
      result = os::kNotLookedAt;
      *error = os::kErrorLinkOnTheWay;
    } else if (files_.count(full) == 0) {
      if (folders_.count(full) != 0) {
        *attributes = os::kAttributeDirectory;
      } else {
        result = os::kNotLookedAt;
        *error = os::kErrorFileNotFound;
      }
    } else {
      // As the Windows backend: opened for deletion, or, held without
      // delete sharing, for its attributes alone; *error then says why the
      // file stays, whatever it is.
      FileState& f = files_[full];
      *attributes = 0x20 | (f.readOnly ? os::kAttributeReadOnly : 0);  // FILE_ATTRIBUTE_ARCHIVE
      *error = Held(f) ? os::kErrorSharingViolation : os::kErrorAccessDenied;
      if (f.pending) {
        result = os::kNotLookedAt;
        *attributes = 0;
      } else if (f.readOnly && clear) {
        if (f.otherName) {
          result = os::kReadOnlyKept;
        } else if (f.clearRefused) {
          result = os::kReadOnlyNotCleared;
        } else {
          f.readOnly = false;
          if (f.deletes && !Held(f)) {
            result = os::kReadOnlyDeleted;
            *error = os::kOk;
            Gone(full);
          } else {
            result = os::kReadOnlyCleared;
          }
        }
      }
    }
    Note("read-only " + Name(path) + (clear ? " clear" : "") + " =" + std::to_string(result) + "," +
         std::to_string(*attributes) + "," + std::to_string(*error));
    return result;
  }

  uint32_t SetAttributes(const os::Path& path, uint32_t attributes) {
    std::string full;
    uint32_t error = os::kOk;
    if (!Full(path, &full)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (files_.count(full) != 0) {
      files_[full].readOnly = (attributes & os::kAttributeReadOnly) != 0;
    } else if (folders_.count(full) == 0) {
      error = os::kErrorFileNotFound;
    }
    Note("attributes " + Name(path) + " " + std::to_string(attributes) + " =" + std::to_string(error));
    return error;
  }

  uint32_t Restart(const os::Path& path) {
    std::string full;
    uint32_t error = os::kOk;
    if (!Full(path, &full)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (choices_.restart == kTakesNone || (choices_.restart == kTakesByName && ((Bits(full) >> 24) & 1) == 0)) {
      error = os::kErrorAccessDenied;
    } else {
      restart.push_back(full);
    }
    Note("restart " + Name(path) + " =" + std::to_string(error));
    return error;
  }

  // The program moves as the input says; other files when they can be
  // renamed. Never onto a name that is there.
  uint32_t Move(const os::Path& from, const os::Path& to) {
    std::string source, target;
    uint32_t error = os::kOk;
    if (!Full(from, &source) || !Full(to, &target)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (ThroughLink(source, false) || ThroughLink(target, false)) {
      error = os::kErrorLinkOnTheWay;
    } else if (files_.count(source) == 0) {
      error = folders_.count(source) != 0 ? os::kErrorAccessDenied : os::kErrorFileNotFound;
    } else if (KindAt(target) != os::kAbsent) {
      error = os::kErrorAlreadyExists;
    } else if (!FolderThere(FolderOf(target))) {
      error = os::kErrorPathNotFound;
    } else if (files_[source].id == programId_) {
      error = choices_.programMoves == kMovesNowhere ? os::kErrorAccessDenied
              : choices_.programMoves == kMovesInItsFolder && FolderOf(source) != FolderOf(target)
                  ? os::kErrorNotSameDevice
                  : os::kOk;
    } else if (files_[source].pending) {
      error = os::kErrorAccessDenied;
    } else if (Held(files_[source])) {
      error = os::kErrorSharingViolation;
    }
    if (error == os::kOk) {
      files_[target] = files_[source];
      files_.erase(source);
    }
    Note("move " + Name(from) + " -> " + Name(to) + " =" + std::to_string(error));
    return error;
  }

  // Removed when it is an empty folder that no program has made its
  // current folder.
  uint32_t RemoveDir(const os::Path& path) {
    std::string full;
    uint32_t error = os::kOk;
    if (!Full(path, &full)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (ThroughLink(full, true)) {
      error = os::kErrorLinkOnTheWay;
    } else if (files_.count(full) != 0) {
      error = os::kErrorDirectory;
    } else if (folders_.count(full) == 0) {
      error = os::kErrorFileNotFound;
    } else if (HasChildren(full)) {
      error = os::kErrorDirNotEmpty;
    } else if (held_.count(full) != 0 || current_ == full || StartsWith(current_, full + "\\")) {
      error = os::kErrorSharingViolation;
    } else {
      folders_.erase(full);
    }
    Note("remove folder " + Name(path) + " =" + std::to_string(error));
    return error;
  }

  // What the folder holds (a FolderHolds), in the order of its names: each
  // among `files` (full paths, in any ASCII letter case), or a file the
  // judge says goes all the same; the first that is neither ends the look.
  int HoldsOnly(const os::Path& folder, const std::vector<std::string>& files,
                const std::function<bool(const std::string&)>& judge) {
    std::string full;
    Note("holds? " + Name(folder));
    int result = os::kHoldsOnly;
    if (!Full(folder, &full) || ThroughLink(full, true) || folders_.count(full) == 0 || files_.count(full) != 0) {
      result = os::kHoldsOther;
    } else {
      const std::vector<std::string> children = Children(full);
      if (children.empty()) result = os::kHoldsNothing;
      for (const std::string& c : children) {
        bool goes = false;
        for (size_t i = 0; i < files.size() && !goes; ++i) goes = SameAscii(files[i], c);
        if (!goes && judge && files_.count(c) != 0) goes = judge(c);
        if (!goes) {
          result = os::kHoldsOther;
          break;
        }
      }
    }
    Note("holds " + Name(folder) + " =" + std::to_string(result));
    return result;
  }

  uint32_t Cd(const os::Path& path) {
    std::string full;
    uint32_t error = os::kOk;
    if (!Full(path, &full)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (full == kModuleFolder) {
      if (productCds_++ == 0 && choices_.productRefused) error = os::kErrorAccessDenied;
    } else if (full == kAbove) {
      if (choices_.aboveRefused) error = os::kErrorAccessDenied;
    }
    if (error == os::kOk) current_ = full;
    Note("current " + Name(path) + " =" + std::to_string(error));
    return error;
  }

  // Nothing is held open between calls here; when the run lets go of what
  // it held is written down all the same: once, as its last call.
  void LetGo() { Note("let go of folders"); }

  uint32_t Random(void* out, uint32_t size) {
    uint32_t error = choices_.randomFails ? os::kErrorNotSupported : os::kOk;
    if (error == os::kOk) {
      unsigned char* bytes = static_cast<unsigned char*>(out);
      hex_.clear();
      for (uint32_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(Mix(choices_.seed + 0x51u * (i + 1)) >> 7);
        hex_ += "0123456789abcdef"[bytes[i] >> 4];
        hex_ += "0123456789abcdef"[bytes[i] & 15];
      }
    }
    Note("random =" + std::to_string(error));
    return error;
  }

  uint32_t MakePrivate(const os::Path& folder) {
    std::string full;
    uint32_t error = os::kOk;
    if (!Full(folder, &full)) {
      error = os::kErrorNoUnicodeTranslation;
    } else if (choices_.privateRefused) {
      error = os::kErrorAccessDenied;
    } else if (KindAt(full) != os::kAbsent) {
      error = os::kErrorAlreadyExists;
    } else if (!FolderThere(FolderOf(full))) {
      error = os::kErrorPathNotFound;
    } else {
      folders_.insert(full);
      made_.insert(full);
    }
    Note("make private " + Name(folder) + " =" + std::to_string(error));
    return error;
  }

  // What the restart does: the programs that held deleted files are gone,
  // then each path handed over goes in its turn, a folder only when it is
  // empty by then (a read-only file stays: Wine's restart deletes none).
  void AfterRestart() {
    for (auto it = files_.begin(); it != files_.end();) it = it->second.pending ? files_.erase(it) : ++it;
    for (const std::string& r : restart) {
      if (files_.count(r) != 0) {
        if (!files_[r].readOnly) files_.erase(r);
      } else if (folders_.count(r) != 0 && !HasChildren(r) && links_.count(r) == 0) {
        folders_.erase(r);
      }
    }
  }

  // Where the file with this id is now (empty: gone).
  std::string Where(int id) const {
    for (const auto& f : files_) {
      if (f.second.id == id && !f.second.pending) return f.first;
    }
    return std::string();
  }
  int IdAt(const std::string& full) const {
    auto it = files_.find(full);
    return it == files_.end() ? 0 : it->second.id;
  }
  // The file that was at the path when the run began (0: none).
  int InitialId(const std::string& full) const {
    auto it = initial_.find(full);
    return it == initial_.end() ? 0 : it->second;
  }
  std::string ProgramPlace() const { return Where(programId_); }
  bool IsProgramAt(const std::string& full) const { return programId_ != 0 && IdAt(full) == programId_; }
  const std::string& Current() const { return current_; }
  // The hexadecimal digits of the last random bytes given.
  const std::string& RandomHex() const { return hex_; }
  bool Made(const std::string& folder) const { return made_.count(folder) != 0; }

  std::vector<std::string> trace;    // what changed, with its result, in order
  std::vector<std::string> restart;  // what the restart takes, in order

 private:
  uint32_t Bits(const std::string& path) const { return Mix(Fnv(path) ^ choices_.seed); }

  void Note(const std::string& what) { trace.push_back(what); }
  std::string Name(const os::Path& path) const {
    std::string full;
    return Full(path, &full) ? full : "?" + Joined(path);
  }

  // Held open by another program without delete sharing.
  static bool Held(const FileState& f) { return !f.deletes && !f.moves; }

  // Deleted: gone, or only its name left while another program holds it.
  void Gone(const std::string& full) {
    if (files_[full].sharedHolder) {
      files_[full].pending = true;
    } else {
      files_.erase(full);
    }
  }

  // Whether a folder on the way below the product folder (or the item
  // itself, with itself) is a link.
  bool ThroughLink(const std::string& full, bool itself) const {
    for (size_t i = 1; i < full.size(); ++i) {
      if (full[i] == '\\' && links_.count(full.substr(0, i)) != 0) return true;
    }
    return itself && links_.count(full) != 0;
  }

  bool ThroughFile(const std::string& p) const {
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i] == '\\' && files_.count(p.substr(0, i)) != 0) return true;
    }
    return false;
  }
  static bool ThroughProgram(const std::string& p) {
    for (size_t i = 1; i < p.size(); ++i) {
      if (p[i] == '\\' && NamesProgramFull(p.substr(0, i))) return true;
    }
    return false;
  }

  // A folder, or the root of a path that has none before its name.
  bool FolderThere(const std::string& folder) const { return folder.empty() || folders_.count(folder) != 0; }

  bool HasChildren(const std::string& folder) const {
    const std::string prefix = folder + "\\";
    auto f = files_.lower_bound(prefix);
    auto d = folders_.lower_bound(prefix);
    return (f != files_.end() && StartsWith(f->first, prefix)) || (d != folders_.end() && StartsWith(*d, prefix));
  }

  // What the folder holds right inside it, in the order of the names.
  std::vector<std::string> Children(const std::string& folder) const {
    const std::string prefix = folder + "\\";
    std::vector<std::string> out;
    for (auto f = files_.lower_bound(prefix); f != files_.end() && StartsWith(f->first, prefix); ++f) {
      if (f->first.find('\\', prefix.size()) == std::string::npos) out.push_back(f->first);
    }
    for (auto d = folders_.lower_bound(prefix); d != folders_.end() && StartsWith(*d, prefix); ++d) {
      if (d->find('\\', prefix.size()) == std::string::npos) out.push_back(*d);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }

  Choices choices_{};
  std::map<std::string, FileState> files_;
  std::map<std::string, int> initial_;
  std::set<std::string> folders_, links_, held_, made_;
  std::string current_;
  int productCds_ = 0;
  int programId_ = 0;
  std::string hex_;
};

// ---- The operating-system table of a fuzz run -------------------------------

struct Record {
  std::string log;  // the file's bytes
  CFileSystem fs;
  long liveBlocks = 0;
  long allocations = 0;
  long failAllocation = 0;  // 1-based; 0: none fails
  long openHandles = 0;
  int launches = 0;
  bool running = false;  // inside RunUninstall (else the reader alone)
  std::vector<std::string> asked;  // what the prompt was shown, each time
  int logKept = 0;                 // kRunLogKept noted
  std::vector<uint32_t> stays;     // each kRunProgramStays noted: why
};
Record g_rec;

std::string FullOrFail(const os::Path& path, const char* call) {
  std::string full;
  CHECK(g_rec.fs.Full(path, &full), std::string(call) + " of a path that cannot be named: " + Shown(Joined(path)));
  return full;
}

// The log is read from the product folder, made current, by its name, or
// by the name a run cut short set it aside to; the reader alone reads it
// by its name.
os::Handle FakeCreateFile(const os::Path& path) {
  if (path.folder != nullptr) return nullptr;
  if (g_rec.running) {
    if (std::strcmp(path.name, kInstallLog) != 0 && std::strcmp(path.name, kLogAsideName) != 0) return nullptr;
    CHECK(g_rec.fs.Current() == kModuleFolder, "install.log opened from " + Shown(g_rec.fs.Current()));
    if (g_rec.fs.Kind(path) != os::kFile) return nullptr;
  } else if (std::strcmp(path.name, kInstallLog) != 0) {
    return nullptr;
  }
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
// The system folder, the product folder, and the folder above it only.
uint32_t FakeSetCurrentDirectory(const os::Path& path) {
  CHECK(path.folder != nullptr &&
            (std::strcmp(path.folder, kModuleFolder) == 0 || std::strcmp(path.folder, kAbove) == 0 ||
             std::strcmp(path.folder, kSystemFolder) == 0) &&
            path.name[0] == '\0',
        Shown(Joined(path)));
  return g_rec.fs.Cd(path);
}
uint32_t FakeLaunch(const os::Path&, const char*, os::Handle* process) {
  ++g_rec.launches;
  *process = nullptr;
  return os::kErrorFileNotFound;
}
bool FakeWait(os::Handle, uint32_t) { Fail("waited for a companion that never started"); }
uint32_t FakeDelete(const os::Path& path) {
  const std::string p = Joined(path);
  CHECK(!NamesUninstaller(p) || IsAside(p), "passed to deletion: " + Shown(p));
  CHECK(path.folder == nullptr || unicode::IsUtf8(path.folder), "passed to deletion, not UTF-8: " + Shown(p));
  std::string full;
  if (g_rec.fs.Full(path, &full)) {
    CHECK(!NamesProgramFull(full) && !g_rec.fs.IsProgramAt(full), "the program passed to deletion: " + Shown(p));
  }
  return g_rec.fs.Delete(path);
}
int FakeDeleteReadOnly(const os::Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
  return g_rec.fs.DeleteReadOnly(path, clear, attributes, error);
}
uint32_t FakeSetAttributes(const os::Path& path, uint32_t attributes) { return g_rec.fs.SetAttributes(path, attributes); }
// A file is moved only aside, to its own path with kAsideSuffix and a
// number from 1 to 100, or the uninstaller into the folder made for it; only onto a name
// that is not there, and only once Windows took that name for the restart.
uint32_t FakeMove(const os::Path& from, const os::Path& to) {
  const std::string source = FullOrFail(from, "MoveFileA"), target = FullOrFail(to, "MoveFileA");
  const std::string move = Shown(source) + " -> " + Shown(target);
  const bool program = g_rec.fs.IsProgramAt(source);
  const std::string own = FolderOf(target);
  if (program && g_rec.fs.Made(own)) {
    CHECK(target == own + "\\Uninstall.exe", "the uninstaller moved out as " + move);
  } else {
    const std::string number = StartsWith(target, source + kAsideSuffix) ? target.substr(source.size() + std::strlen(kAsideSuffix)) : "";
    CHECK(!number.empty() && number[0] != '0' && number.find_first_not_of("0123456789") == std::string::npos &&
              number.size() <= 3 && std::atoi(number.c_str()) <= 100,
          "a move that is no move aside: " + move);
  }
  CHECK(g_rec.fs.KindAt(target) == os::kAbsent, "moved onto a name that is there: " + move);
  const uint32_t error = g_rec.fs.Move(from, to);
  if (error == os::kOk) {
    const std::vector<std::string>& r = g_rec.fs.restart;
    CHECK(std::find(r.begin(), r.end(), target) != r.end(), "moved before the name was handed to the restart: " + move);
    if (program && g_rec.fs.Made(own))
      CHECK(std::find(r.begin(), r.end(), own) != r.end(), "moved out before its folder was handed to the restart");
  }
  return error;
}
uint32_t FakeDeleteAtRestart(const os::Path& path) {
  std::string full;
  if (g_rec.fs.Full(path, &full)) CHECK(!NamesProgramFull(full), "the uninstaller handed to the restart by its own name: " + Shown(full));
  return g_rec.fs.Restart(path);
}
uint32_t FakeRemoveDirectory(const os::Path& path) { return g_rec.fs.RemoveDir(path); }
// The judge is asked about each file as the backends ask: by its full path
// as a folder with no name, where that is UTF-8 (where it is not, the file
// system's bytes are code page 936 ones: as a name).
int FakeHoldsOnly(const os::Path& folder, const os::PathList& files, os::CEntryJudge* others) {
  std::vector<std::string> listed;
  for (int i = 0; i < files.GetSize(); ++i) {
    std::string full;
    if (g_rec.fs.Full(files.GetAt(i), &full)) listed.push_back(full);
  }
  std::function<bool(const std::string&)> judge;
  if (others != nullptr) {
    judge = [others](const std::string& c) {
      return others->Goes(unicode::IsUtf8(c.c_str()) ? os::Path(c.c_str(), "") : os::Path(c.c_str()));
    };
  }
  return g_rec.fs.HoldsOnly(folder, listed, judge);
}
uint32_t FakeRandom(void* out, uint32_t size) { return g_rec.fs.Random(out, size); }
void FakeLetGo() {
  CHECK(g_rec.running, "folders let go of outside a run");
  g_rec.fs.LetGo();
}
// Only beside the product folder, and named from the random bytes.
uint32_t FakePrivateFolder(const os::Path& folder) {
  const std::string name = Joined(folder);
  CHECK(name == std::string(kAbove) + "\\" + kPrivateFolderPrefix + g_rec.fs.RandomHex() && g_rec.fs.RandomHex().size() == 32,
        "a folder for the uninstaller made as " + Shown(name));
  return g_rec.fs.MakePrivate(folder);
}
os::Kind FakePathKind(const os::Path& path) { return g_rec.fs.Kind(path); }
bool FakeFullPath(const os::Path& path, unsigned, CString* out) {
  std::string full;
  if (!g_rec.fs.Full(path, &full)) return false;
  *out = full.c_str();
  return true;
}
// A spelling of its own only for the program's name, which has a short name.
bool FakeRealPath(const os::Path& path, CString* utf8, CString* shortName) {
  std::string full;
  if (!g_rec.fs.Full(path, &full)) return false;
  const bool program = NamesProgramFull(full);
  *utf8 = program ? kProgramFile : full.c_str();
  if (shortName != nullptr) *shortName = program ? kProgramShort : "";
  return true;
}
// Only the program's file can be looked at: where it is, or by its names
// while it is there.
bool FakeFileId(const os::Path& path, os::FileId* id) {
  std::string full;
  if (!g_rec.fs.Full(path, &full)) return false;
  if (!g_rec.fs.IsProgramAt(full) && !(NamesProgramFull(full) && g_rec.fs.IsProgramAt(kProgramFile))) return false;
  *id = {1, 0, 7, 1};
  return true;
}
// Only once the system folder is current: a helper process that COM starts
// keeps the folder it started in, which then could not be removed.
bool FakeComInit() {
  CHECK(!g_rec.running || g_rec.fs.Current() == kSystemFolder, "COM started in " + Shown(g_rec.fs.Current()));
  return false;
}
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
  c.LetGoOfFolders = FakeLetGo;
  c.GetPathKind = FakePathKind;
  c.DeleteReadOnly = FakeDeleteReadOnly;
  c.SetFileAttributesA = FakeSetAttributes;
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

// What the run notes, for the events the model knows.
class CFuzzObserver : public CRunObserver {
 public:
  void OnRunEvent(RunEvent event, const os::Path*, uint32_t detail, const os::Path*) override {
    if (event == kRunLogKept) ++g_rec.logKept;
    if (event == kRunProgramStays) g_rec.stays.push_back(detail);
  }
};

// ---- The reader's model -------------------------------------------------------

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


// ---- The run's model --------------------------------------------------------

// install.log's entries as the run must take them.
struct ModelLog {
  bool utf8 = false;     // the lines are UTF-8 (a Unicode log)
  int cut = kLogWhole;   // why the text ends before the file does, if it does
  struct Entry {
    std::string path;    // as EntryPath gives it
    bool fits;           // within the run's line buffer; else no path
  };
  std::vector<Entry> entries;      // each "[FILE]" line, in order
  std::vector<std::string> there;  // the files the entries name, in full
};

ModelLog ExpectRun(const std::string& log) {
  ModelLog out;
  const ModelText text = Decode(log);
  const bool utf8 = text.encoding != CTextFileReader::kAnsi;
  out.utf8 = utf8;
  if (text.cut == CTextFileReader::kCutAtNul) out.cut = kLogNul;
  if (text.cut == CTextFileReader::kCutOddByte) out.cut = kLogNotText;
  for (const ModelLine& m : ModelLines(text.text, kRunLineSize)) {
    if (m.text.compare(0, 6, "[FILE]") != 0) continue;
    if (!m.fits) {
      out.entries.push_back({std::string(), false});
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
    out.entries.push_back({path, true});
    // The program is one file, whatever an entry calls it.
    if (!path.empty() && !NamesProgram(path)) out.there.push_back(InProduct(path));
  }
  return out;
}

// Whether the entry is text the run can name a file by: UTF-8 in a Unicode
// log (else it is passed over), code page 936 otherwise (else the table
// refuses it).
bool IsText(const ModelLog& log, const std::string& path) {
  return log.utf8 ? ModelIsUtf8(path) : mbcs::IsWellFormed(path.c_str());
}

// An entry that names install.log: its full path, in any ASCII letter case.
bool NamesLog(const std::string& path) { return SameAscii(InProduct(path), kProductLog); }

// A path as the run hands it to the table: a code page 936 name, or a path
// Windows named (UTF-8) as a folder with no name.
struct Given {
  std::string text;
  bool folder;
  os::Path At() const { return folder ? os::Path(text.c_str(), "") : os::Path(text.c_str()); }
};
Given InFolder(const std::string& s) { return Given{s, true}; }
Given Entry(const ModelLog& log, const std::string& path) { return Given{path, log.utf8}; }

bool NotFound(uint32_t error) { return error == os::kErrorFileNotFound || error == os::kErrorPathNotFound; }
bool Cured(uint32_t error) { return error == os::kErrorAccessDenied || error == os::kErrorSharingViolation; }

int Depth(const std::string& path) { return static_cast<int>(std::count(path.begin(), path.end(), '\\')); }

// What the run must do, written out plainly step by step, on a file system
// of its own: the calls it makes, in order (the file system's trace), and
// what it comes to. It shares nothing with the run but the file system's
// rules and the entries' paths (EntryPath, checked above).
class CModel {
 public:
  CModel(CFileSystem& fs, const ModelLog& log, int answer) : fs_(fs), log_(log), answer_(answer) {}

  // The run's steps; then, however they ended, the folders held are let
  // go of.
  void Run() {
    Steps();
    fs_.LetGo();
  }

  // What the run comes to.
  int notWhole = kLogWhole;
  bool cancelled = false;
  std::vector<std::string> left, scheduled;
  int program = kProgramStays, productFolder = kProductFolderKept, programStays = 0;
  int logKept = 0;
  std::vector<uint32_t> stays;  // why the uninstaller stays, each time it is said

 private:
  void Steps() {
    fs_.Cd(InFolder(kSystemFolder).At());
    if (fs_.Cd(InFolder(kModuleFolder).At()) != os::kOk) {
      // Nothing of the product folder is touched; what is there of it is
      // listed, install.log standing for the files it names.
      ListIfThere(InFolder(kProductLog), false);
      for (const char* sub : kSubFolders) ListIfThere(InFolder(std::string(kModuleFolder) + "\\" + sub), true);
      Shortcuts();
      Judge();
      return;
    }
    if (answer_ == kRunningCancel) {
      cancelled = true;
      return;
    }
    program_ = Set(kProgramFile);
    if (FindLog()) DeleteEntries();
    RemoveEmptiedFolders();
    for (const char* sub : kSubFolders) RemoveFolder(Given{sub, false});
    Shortcuts();
    Judge();
    Finish();
  }

  // CFileMatcher with this table: a file by its spelling (the program's
  // name and short name spelt as its file), and the program by its identity.
  struct Matcher {
    bool known = false;
    std::string real, shortName;
    bool haveId = false;
  };
  bool HasId(const std::string& full) const {
    return fs_.IsProgramAt(full) || (NamesProgramFull(full) && fs_.IsProgramAt(kProgramFile));
  }
  static std::string RealOf(const std::string& full) { return NamesProgramFull(full) ? kProgramFile : full; }
  Matcher Set(const std::string& full) const {
    Matcher m;
    m.known = true;
    m.real = RealOf(full);
    m.shortName = NamesProgramFull(full) ? kProgramShort : "";
    m.haveId = HasId(full);
    return m;
  }
  Matcher SetAt(const Given& g) const {
    std::string full;
    return fs_.Full(g.At(), &full) ? Set(full) : Matcher();
  }
  bool Names(const Matcher& m, const Given& g, bool anyName = false) const {
    if (!m.known) return false;
    std::string full;
    const bool resolved = fs_.Full(g.At(), &full);
    const std::string last = LastPartOf(full);
    const bool itsName =
        resolved && (SameAscii(last, LastPartOf(m.real)) || (!m.shortName.empty() && SameAscii(last, m.shortName)));
    if (!anyName && !itsName) return false;
    if (m.haveId && resolved && HasId(full)) return true;
    return resolved && SameAscii(RealOf(full), m.real);
  }

  void NotWhole(int why) {
    if (notWhole == kLogWhole) notWhole = why;
  }

  // install.log by its name, or else the first name a run cut short set it
  // aside to (read as it was). A folder in its place is no log.
  bool FindLog() {
    const os::Kind kind = fs_.Kind(Given{kInstallLog, false}.At());
    if (kind == os::kFolder) {
      NotWhole(kLogFolder);
      return false;
    }
    for (int n = 1; kind != os::kFile && n <= 100 && logAside_.empty(); ++n) {
      const std::string name = std::string(kInstallLog) + kAsideSuffix + std::to_string(n);
      if (fs_.Kind(Given{name, false}.At()) == os::kFile) logAside_ = name;
    }
    if (kind != os::kFile && logAside_.empty()) Fail("the model's world holds no install.log");
    // Read where a run cut short set it aside, it is this run's install.log,
    // to go at the end whatever the entries say; the entries name it by its
    // own name all the same (the name it was set aside to is no entry's).
    logFile_ = Set(kProductLog);
    logListed_ = !logAside_.empty();
    return true;
  }

  // Each entry in log order: the uninstaller (and whatever names the
  // running program) spared, install.log left for the end, the rest
  // deleted, its folders noted first.
  void DeleteEntries() {
    NotWhole(log_.cut);
    for (const ModelLog::Entry& e : log_.entries) {
      if (!e.fits) {
        NotWhole(kLogLineTooLong);
        continue;
      }
      if (e.path.empty()) continue;
      const Given entry = Entry(log_, e.path);
      if (log_.utf8 && !ModelIsUtf8(e.path)) {
        NotWhole(kLogNotText);
        continue;
      }
      if (NamesUninstaller(e.path) || Names(program_, entry)) continue;
      if (Names(logFile_, entry)) {
        logListed_ = true;
        continue;
      }
      NoteFolderOf(entry);
      const uint32_t error = fs_.Delete(entry.At());
      if (error == os::kOk || NotFound(error)) continue;
      if (error == os::kErrorNoUnicodeTranslation) {
        NotWhole(kLogNotText);
        continue;
      }
      DeleteRefused(entry, error, true);
    }
  }

  // The folder the entry lies in, and each one up to the product folder, by
  // their spelling (once, in any letter case).
  void NoteFolderOf(const Given& entry) {
    std::string full;
    if (!fs_.Full(entry.At(), &full)) return;
    for (std::string folder = FolderOf(full); SpeltInProduct(folder); folder = FolderOf(folder)) {
      for (const std::string& noted : emptied_) {
        if (SameAscii(noted, folder)) return;
      }
      emptied_.push_back(folder);
    }
  }

  // Deepest first (in the order noted where as deep); the product's own
  // sub-folders after them all.
  void RemoveEmptiedFolders() {
    std::vector<std::string> order = emptied_;
    std::stable_sort(order.begin(), order.end(), [](const std::string& a, const std::string& b) { return Depth(a) > Depth(b); });
    for (const std::string& folder : order) {
      bool sub = false;
      for (const char* s : kSubFolders) sub = sub || SameAscii(LastPartOf(folder), s);
      if (sub && SameAscii(FolderOf(folder), kModuleFolder)) continue;
      // Named as the file system spells it (the fake spells only the
      // program's file its own way).
      std::string full;
      const bool known = fs_.Full(InFolder(folder).At(), &full);
      RemoveFolder(InFolder(known && NamesProgramFull(full) ? std::string(kProgramFile) : known ? full : folder));
    }
  }

  // A refused deletion, looked at again: a listed read-only file with one
  // name loses the attribute and is deleted; what stays, in use, goes at
  // the restart (moved aside first); what cannot is left, read-only again.
  bool DeleteRefused(const Given& g, uint32_t error, bool listed, bool handedOver = false) {
    uint32_t attributes = 0;
    int looked = os::kNotLookedAt;
    if (Cured(error)) {
      uint32_t again = error;
      looked = fs_.DeleteReadOnly(g.At(), listed, &attributes, &again);
      if (looked == os::kReadOnlyDeleted) return true;
      if (looked == os::kReadOnlyCleared) {
        error = again;
        if (NotFound(error)) return true;
      }
    }
    const bool file = looked != os::kNotLookedAt && (attributes & os::kAttributeDirectory) == 0;
    const bool cleared = looked == os::kReadOnlyCleared;
    const bool readOnly = (attributes & os::kAttributeReadOnly) != 0 && !cleared;
    if (file && Cured(error) && !readOnly &&
        (handedOver ? Scheduled(g, os::kOk, true) : ScheduleAside(g, true, true, error))) {
      return true;
    }
    if (cleared) fs_.SetAttributes(g.At(), attributes);
    mayBeLeft_.push_back(g);
    return false;
  }

  // Moved aside to the first free numbered name, that name handed to the
  // restart before the move; by its own name where it cannot be moved (never
  // the uninstaller), also without a try when its deletion was refused for a
  // sharing violation (held without delete sharing: no move can be); nothing
  // when Windows will not take the name.
  bool ScheduleAside(const Given& g, bool counted, bool ownName, uint32_t refused = os::kOk) {
    std::string aside;
    uint32_t handed = os::kOk;
    const uint32_t error = refused == os::kErrorSharingViolation ? refused : MoveAside(g, &aside, &handed);
    if (NotFound(error)) return true;
    if (handed != os::kOk) return false;
    if (error != os::kOk) return ownName && Scheduled(g, fs_.Restart(g.At()), counted);
    Scheduled(InFolder(aside), os::kOk, counted);
    return true;
  }

  uint32_t MoveAside(const Given& g, std::string* aside, uint32_t* handed) {
    *handed = os::kOk;
    std::string full;
    if (!fs_.Full(g.At(), &full)) return os::kErrorInvalidName;
    uint32_t error = os::kErrorAlreadyExists;
    for (int n = 1; n <= 100 && (error == os::kErrorAlreadyExists || error == os::kErrorFileExists); ++n) {
      const Given to = InFolder(full + kAsideSuffix + std::to_string(n));
      if (fs_.Kind(to.At()) != os::kAbsent) continue;
      *handed = fs_.Restart(to.At());
      if (*handed != os::kOk) return os::kOk;
      error = fs_.Move(g.At(), to.At());
      if (error == os::kOk) *aside = to.text;
    }
    return error;
  }

  // Taken for the restart: counted (each item once, as the file system
  // spells it), or, for what is left of the uninstaller, not.
  bool Scheduled(const Given& g, uint32_t error, bool counted) {
    if (error != os::kOk) return false;
    scheduledPaths_.push_back(g);
    if (!counted) {
      programLeft_.push_back(g);
      return true;
    }
    std::string real;
    const std::string shown = ShownOf(g, &real);
    if (std::find(scheduled.begin(), scheduled.end(), shown) == scheduled.end()) scheduled.push_back(shown);
    return true;
  }

  std::string ShownOf(const Given& g, std::string* real) const {
    std::string full;
    if (!fs_.Full(g.At(), &full)) {
      real->clear();
      return g.folder ? std::string() : g.text;
    }
    *real = RealOf(full);
    return *real;
  }

  // Removed if empty; else, when all it holds goes at the restart (or it
  // holds nothing), handed to the restart after it; a link is left.
  void RemoveFolder(const Given& g) {
    uint32_t error = fs_.RemoveDir(g.At());
    if (error == os::kOk || NotFound(error)) return;
    if (error == os::kErrorLinkOnTheWay) {
      foldersLeft_.push_back(g);
      return;
    }
    const int gone = gone_;
    if (HoldsOnly(g, scheduledPaths_, true) == os::kHoldsOther) return;
    if (gone_ != gone) {
      error = fs_.RemoveDir(g.At());
      if (error == os::kOk || NotFound(error)) return;
    }
    if (!Scheduled(g, fs_.Restart(g.At()), true)) foldersLeft_.push_back(g);
  }

  int HoldsOnly(const Given& folder, const std::vector<Given>& list, bool judged) {
    std::vector<std::string> files;
    for (const Given& g : list) {
      std::string full;
      if (fs_.Full(g.At(), &full)) files.push_back(full);
    }
    std::function<bool(const std::string&)> judge;
    if (judged) judge = [this](const std::string& c) { return Goes(c); };
    return fs_.HoldsOnly(folder.At(), files, judge);
  }

  // What a folder holds beyond what was handed to the restart: a name set
  // aside by a run cut short goes now, or at the restart (counted); what
  // may be left stays; a shortcut the run deleted, and a listed file, go
  // (their names stay while a program holds them).
  bool Goes(const std::string& child) {
    const Given entry{child, unicode::IsUtf8(child.c_str())};
    if (IsAside(child) && !Names(program_, entry, true)) {
      const uint32_t error = fs_.Delete(entry.At());
      if (error == os::kOk || NotFound(error)) {
        ++gone_;
        return true;
      }
      return Scheduled(entry, fs_.Restart(entry.At()), true);
    }
    const Matcher item = SetAt(entry);
    for (const Given& m : mayBeLeft_) {
      if (Names(item, m)) return false;
    }
    for (const Given& s : deletedShortcuts_) {
      if (Names(item, s)) return true;
    }
    for (const ModelLog::Entry& e : log_.entries) {
      if (!e.fits || e.path.empty() || (log_.utf8 && !ModelIsUtf8(e.path)) || NamesUninstaller(e.path)) continue;
      const Given listed = Entry(log_, e.path);
      if (Names(item, listed) && !Names(program_, listed)) return true;
    }
    return false;
  }

  // The user's shortcuts, then their Start-menu folder; all users' are not
  // there.
  void Shortcuts() {
    for (const char* link : kShortcuts) {
      const Given g = InFolder(link);
      const uint32_t error = fs_.Delete(g.At());
      if (error == os::kOk) {
        deletedShortcuts_.push_back(g);
      } else if (!NotFound(error)) {
        DeleteRefused(g, error, false);
      }
    }
    RemoveFolder(InFolder(kMenuFolder));
  }

  void Judge() {
    for (const Given& g : mayBeLeft_) ListIfThere(g, false);
    for (const Given& g : foldersLeft_) ListIfThere(g, true);
  }

  void ListIfThere(const Given& g, bool folderToo) {
    const os::Kind kind = fs_.Kind(g.At());
    if (kind != os::kFile && kind != os::kUnknown && !(kind == os::kFolder && folderToo)) return;
    std::string real;
    const std::string shown = ShownOf(g, &real);
    const std::string& key = real.empty() ? shown : real;
    if (std::find(listed_.begin(), listed_.end(), key) != listed_.end()) return;
    listed_.push_back(key);
    left.push_back(shown);
  }

  // The end of a run that left nothing and read install.log whole (else
  // the uninstaller stays, and install.log with it): the folder above made
  // current; install.log set aside (its new name handed over first); the
  // product folder handed to the restart, in case the run is cut short; the
  // uninstaller out into a folder of its own, or aside in the product
  // folder, or it stays; install.log deleted; the product folder removed.
  void Finish() {
    const Given log = InFolder(kProgramFolder + (logAside_.empty() ? std::string(kInstallLog) : logAside_));
    const Given product = InFolder(kModuleFolder), self = InFolder(kProgramFile);
    const int why = !left.empty() ? kStaysLeftBehind : notWhole != kLogWhole ? kStaysLogNotWhole : 0;
    programStays = why;
    if (why != 0) {
      logKept = logListed_ ? 1 : 0;
      stays.push_back(static_cast<uint32_t>(why));
      return;
    }
    const uint32_t error = fs_.Cd(InFolder(kAbove).At());
    std::string logAside;
    bool logHanded = false;  // install.log, as it now is, handed to the restart
    if (logListed_ && !logAside_.empty()) {
      // Set aside already: handed over once more.
      logHanded = fs_.Restart(log.At()) == os::kOk;
      if (logHanded) scheduledPaths_.push_back(log);
    } else if (logListed_) {
      std::string aside;
      uint32_t handed = os::kOk;
      if (MoveAside(log, &aside, &handed) == os::kOk && handed == os::kOk) {
        logAside = aside;
        logHanded = true;
        scheduledPaths_.push_back(InFolder(aside));
      }
    }
    const bool handedOver = fs_.Restart(product.At()) == os::kOk;
    if (handedOver) scheduledPaths_.push_back(product);
    if (!(error == os::kOk && MoveProgramOut(self))) {
      if (ScheduleAside(self, false, false)) {
        program = kProgramGoesInPlace;
      } else {
        program = kProgramNotScheduled;
        programStays = kStaysCannotLeave;
        stays.push_back(kStaysCannotLeave);
      }
    }
    // Left behind after all (read-only, the attribute kept), install.log
    // keeps the product folder.
    if (logListed_ && !DeleteLogNow(logAside.empty() ? log : InFolder(logAside), logHanded)) {
      productFolder = kProductFolderHolds;
      return;
    }
    RemoveProductFolder(product, handedOver);
  }

  // install.log deleted now, as any listed file; set aside, it is handed
  // over already and only counted, as the run counts it, once a read-only
  // one has lost the attribute (the restart deletes no read-only file).
  bool DeleteLogNow(const Given& log, bool handedOver) {
    const uint32_t error = fs_.Delete(log.At());
    if (error == os::kOk || NotFound(error)) return true;
    if (DeleteRefused(log, error, true, handedOver)) return true;
    ListIfThere(log, false);
    return false;
  }

  // Into a new folder beside the product folder, named from random bytes:
  // the file and then the folder handed to the restart before the folder is
  // made and the file moved. An unused folder is removed again.
  bool MoveProgramOut(const Given& self) {
    unsigned char random[16];
    if (fs_.Random(random, sizeof random) != os::kOk) return false;
    std::string name = std::string(kAbove) + "\\" + kPrivateFolderPrefix;
    for (unsigned char b : random) {
      name += "0123456789abcdef"[b >> 4];
      name += "0123456789abcdef"[b & 15];
    }
    const Given own = InFolder(name), moved = InFolder(name + "\\Uninstall.exe");
    uint32_t handed = fs_.Restart(moved.At());
    if (handed == os::kOk) handed = fs_.Restart(own.At());
    if (handed != os::kOk || fs_.MakePrivate(own.At()) != os::kOk) return false;
    if (fs_.Move(self.At(), moved.At()) != os::kOk) {
      fs_.RemoveDir(own.At());
      return false;
    }
    Scheduled(moved, os::kOk, false);
    Scheduled(own, os::kOk, false);
    program = kProgramMovedOut;
    return true;
  }

  // Removed if empty; else, when all it holds goes at the restart (or it
  // holds nothing), it goes after that, counted unless it waits only for
  // the uninstaller; handed over early (in case the run is cut short), it
  // is handed over once more, behind all that was handed over since (the
  // restart removes a folder only when it is empty by its turn: one handed
  // over before what it holds stays, and the checks of the world after the
  // restart say so).
  void RemoveProductFolder(const Given& product, bool handedOver) {
    const uint32_t error = fs_.RemoveDir(product.At());
    if (error == os::kOk || NotFound(error)) {
      productFolder = kProductFolderRemoved;
      return;
    }
    productFolder = kProductFolderHolds;
    if (fs_.Cd(product.At()) != os::kOk) return;
    const int gone = gone_;
    const int holds = HoldsOnly(product, scheduledPaths_, true);
    if (holds == os::kHoldsOther) return;
    // Names a run cut short set aside, deleted just now: removed once more,
    // from the folder above.
    if (gone_ != gone && fs_.Cd(InFolder(kAbove).At()) == os::kOk) {
      const uint32_t again = fs_.RemoveDir(product.At());
      if (again == os::kOk || NotFound(again)) {
        productFolder = kProductFolderRemoved;
        return;
      }
    }
    const bool counted =
        holds == os::kHoldsNothing || programLeft_.empty() || HoldsOnly(product, programLeft_, false) != os::kHoldsOnly;
    // Handed over again, behind what was handed over since; the first stands
    // when Windows refuses this one.
    const bool handed =
        Scheduled(product, fs_.Restart(product.At()), counted) || (handedOver && Scheduled(product, os::kOk, counted));
    if (handed) {
      productFolder = kProductFolderAtRestart;
    } else if (counted) {
      ListIfThere(product, true);
    }
  }

  CFileSystem& fs_;
  const ModelLog& log_;
  int answer_;
  Matcher program_, logFile_;
  std::string logAside_;  // where a run cut short set install.log aside, if it did
  bool logListed_ = false;
  int gone_ = 0;  // names set aside by a run cut short, deleted now
  std::vector<std::string> emptied_, listed_;
  std::vector<Given> mayBeLeft_, foldersLeft_, scheduledPaths_, deletedShortcuts_, programLeft_;
};

// ---- The run's checks -------------------------------------------------------

// Where the two traces part, with what came before.
std::string TraceDifference(const std::vector<std::string>& model, const std::vector<std::string>& run) {
  size_t i = 0;
  while (i < model.size() && i < run.size() && model[i] == run[i]) ++i;
  if (i == model.size() && i == run.size()) return std::string();
  std::string out = "call " + std::to_string(i + 1) + " differs from the model's:";
  for (size_t k = i > 3 ? i - 3 : 0; k < i; ++k) out += "\n    " + Shown(run[k]);
  out += "\n  model: " + (i < model.size() ? Shown(model[i]) : "(no more calls)");
  out += "\n  run:   " + (i < run.size() ? Shown(run[i]) : "(no more calls)");
  return out;
}

std::string Listed(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& s : items) out += (out.size() > 1 ? ", " : "") + Shown(s);
  return out + "]";
}
std::vector<std::string> Items(const CStringArray& a) {
  std::vector<std::string> out;
  for (int i = 0; i < a.GetSize(); ++i) out.push_back(a[i].GetString());
  return out;
}
bool Has(const std::vector<std::string>& items, const std::string& s) { return std::find(items.begin(), items.end(), s) != items.end(); }

// What the file system holds after the run, and after the restart that
// follows it, held against what the run says: whatever the model says.
void CheckWorld(const CRunOutcome& outcome, const ModelLog& model, const Choices& choices, const std::vector<std::string>& there,
                std::vector<std::string>* problems) {
  const CFileSystem& now = g_rec.fs;
  CFileSystem after = now;
  after.AfterRestart();
  const std::vector<std::string> left = Items(outcome.leftBehind), scheduled = Items(outcome.scheduled);
  auto expect = [problems](bool ok, const std::string& what) {
    if (!ok) problems->push_back(what);
  };
  const int fate = outcome.program, folder = outcome.productFolder;
  const bool started = !outcome.cancelled && !choices.productRefused;
  const bool leaving = fate != kProgramStays;
  // The entries the run deletes in log order, and whether install.log goes
  // at the end: an entry names it, or a run cut short set it aside (the
  // name it was set aside to is no entry's, and goes in log order).
  std::vector<std::string> meant(kShortcuts, kShortcuts + 3);
  const std::string logFile = choices.logSetAside ? kLogAside : kProductLog;
  bool logListed = choices.logSetAside;
  // No entry is read where a folder stands in install.log's place (an
  // entry below it made it one) or where it could not be opened.
  const bool read = outcome.logNotWhole != kLogFolder && outcome.logNotWhole != kLogNotOpened;
  for (const ModelLog::Entry& e : model.entries) {
    if (!started || !read) break;
    if (!e.fits || e.path.empty() || !IsText(model, e.path) || NamesUninstaller(e.path) || NamesProgram(e.path)) continue;
    if (NamesLog(e.path)) {
      logListed = true;
    } else {
      meant.push_back(InProduct(e.path));
    }
  }
  if (outcome.cancelled) meant.clear();

  // The uninstaller: where its fate says, and gone after the restart when
  // it left.
  const std::string place = now.ProgramPlace();
  const std::string aside = std::string(kProgramFile) + kAsideSuffix;
  switch (fate) {
    case kProgramStays:
    case kProgramNotScheduled:
      expect(place == kProgramFile, "the uninstaller stays, yet it is at " + Shown(place));
      break;
    case kProgramMovedOut:
      expect(now.Made(FolderOf(place)) && LastPartOf(place) == "Uninstall.exe", "moved out, yet it is at " + Shown(place));
      expect(after.ProgramPlace().empty() && after.KindAt(FolderOf(place)) == os::kAbsent,
             "moved out, yet it or its folder is there after the restart: " + Shown(place));
      break;
    case kProgramGoesInPlace:
      expect(StartsWith(place, aside) && IsAside(place), "in place, yet it is at " + Shown(place));
      expect(after.ProgramPlace().empty(), "in place, yet it is there after the restart: " + Shown(place));
      break;
    default:
      expect(false, "the uninstaller's fate " + std::to_string(fate));
  }
  // The product folder.
  if (folder == kProductFolderRemoved) expect(now.KindAt(kModuleFolder) == os::kAbsent, "removed, yet the product folder is there");
  if (folder != kProductFolderRemoved) expect(now.KindAt(kModuleFolder) == os::kFolder, "the product folder is gone, fate " + std::to_string(folder));
  if (folder == kProductFolderAtRestart) {
    std::string in;
    for (const std::string& r : now.restart) {
      if (r == kModuleFolder) in.clear();
      if (SpeltInProduct(r)) in = r;
    }
    expect(after.KindAt(kModuleFolder) == os::kAbsent,
           "the product folder goes at the restart, yet it is there after it" +
               (in.empty() ? std::string() : ": it was handed over before " + Shown(in) + ", which lies in it"));
  }
  // What is counted goes, and nothing of the uninstaller is counted.
  for (const std::string& s : scheduled) {
    expect(after.KindAt(s) == os::kAbsent, "counted for the restart, yet there after it: " + Shown(s));
    expect(!StartsWith(s, kProgramFile) && !StartsWith(s, std::string(kAbove) + "\\" + kPrivateFolderPrefix),
           "the uninstaller counted: " + Shown(s));
  }
  for (const std::string& l : left) expect(now.KindAt(l) != os::kAbsent, "listed as left, yet not there: " + Shown(l));
  // What the run meant to delete is gone after the restart, or listed.
  for (const std::string& m : std::set<std::string>(meant.begin(), meant.end())) {
    const int id = now.InitialId(m);
    if (id == 0) continue;
    const std::string where = after.Where(id);
    expect(where.empty() || Has(left, m), "meant to go, yet " + Shown(m) + " is at " + Shown(where) + " after the restart, not listed");
  }
  // Nothing else goes: but what a run cut short set aside, the uninstaller,
  // and install.log once the run came to its end. Cancelled, nothing at all.
  if (outcome.cancelled) expect(now.restart.empty(), "cancelled, yet handed to the restart: " + Listed(now.restart));
  for (const std::string& t : std::set<std::string>(there.begin(), there.end())) {
    if (!outcome.cancelled &&
        (Has(meant, t) || IsAside(t) || t == kProgramFile || (t == logFile && logListed && leaving)))
      continue;
    const int id = now.InitialId(t);
    if (id == 0) continue;  // no file
    expect(after.Where(id) == t, Shown(t) + " was not to be touched, yet it is at " + Shown(after.Where(id)) + " after the restart");
  }
  // install.log stays, once the run came to its end, only in a product
  // folder that stays.
  if (logListed && leaving && !after.Where(now.InitialId(logFile)).empty())
    expect(folder == kProductFolderHolds, "install.log stays after the restart, the product folder's fate " + std::to_string(folder));
}

void CheckRun(const std::string& log) {
  const ModelLog model = ExpectRun(log);
  uint32_t h = 0;
  for (unsigned char c : log) h = h * 31 + c;
  const int answer = (h >> 3) % 3 == 0 ? kRunningGoOn : (h >> 3) % 3 == 1 ? kRunningLookAgain : kRunningCancel;
  CFuzzPrompt prompt(answer);
  CFuzzPrompt* asked = answer == kRunningGoOn ? nullptr : &prompt;
  const Choices choices = ChoicesOf(log);

  // The files there at first: the program, install.log, the shortcuts, what
  // a run cut short may have left, and those the entries name.
  std::vector<std::string> there = {kProgramFile, choices.logSetAside ? kLogAside : kProductLog};
  for (const char* link : kShortcuts) there.push_back(link);
  if (choices.leftoverHere) there.push_back(kLeftoverHere);
  if (choices.leftoverInData) there.push_back(kLeftoverInData);
  for (const std::string& t : model.there) {
    if (!(choices.logSetAside && t == kProductLog)) there.push_back(t);  // set aside: not by its name
  }

  auto reset = [&]() {
    g_rec.fs.Reset(choices, there);
    g_rec.asked.clear();
    g_rec.allocations = 0;
    g_rec.logKept = 0;
    g_rec.stays.clear();
  };
  reset();
  g_rec.failAllocation = 0;
  g_rec.launches = 0;
  long allocations = 0;
  std::vector<std::string> trace;
  {
    CRunOutcome outcome;
    CFuzzObserver observer;
    g_rec.running = true;
    RunUninstall(outcome, &observer, asked);
    g_rec.running = false;
    allocations = g_rec.allocations;
    trace = g_rec.fs.trace;
    const std::string running = "[" + std::to_string(kRunningId) + " " + kRunningProgram + "]";
    const size_t askings = choices.productRefused || answer == kRunningGoOn ? 0u : answer == kRunningLookAgain ? 2u : 1u;
    CHECK(g_rec.asked.size() == askings, "asked " + std::to_string(g_rec.asked.size()) + " times, answer " + std::to_string(answer));
    for (const std::string& a : g_rec.asked) CHECK(a == running, "shown " + a);
    if (outcome.cancelled) {
      CHECK(answer == kRunningCancel && g_rec.launches == 0, "cancelled");
      CHECK(outcome.leftBehind.GetSize() == 0 && outcome.scheduled.GetSize() == 0 && outcome.logNotWhole == kLogWhole,
            "cancelled, yet an outcome");
    }

    // LOG_FUZZ_TRACE set: each run's calls on standard error, to follow a
    // broken property.
    if (std::getenv("LOG_FUZZ_TRACE") != nullptr) {
      for (const std::string& t : trace) std::fprintf(stderr, "  %s\n", Shown(t).c_str());
      std::fprintf(stderr, "  fates: uninstaller %d (stays %d), product folder %d; %d left, %d counted, not whole %d\n",
                   outcome.program, outcome.programStays, outcome.productFolder, outcome.leftBehind.GetSize(),
                   outcome.scheduled.GetSize(), outcome.logNotWhole);
    }
    std::vector<std::string> problems;
    CheckWorld(outcome, model, choices, there, &problems);

    CFileSystem world;
    world.Reset(choices, there);
    CModel expected(world, model, answer);
    expected.Run();
    const std::string calls = TraceDifference(world.trace, trace);
    if (!calls.empty()) problems.push_back(calls);
    auto same = [&problems](const std::string& what, int got, int want) {
      if (got != want) problems.push_back(what + " " + std::to_string(got) + ", model " + std::to_string(want));
    };
    same("cancelled", outcome.cancelled, expected.cancelled);
    same("not whole", outcome.logNotWhole, expected.notWhole);
    same("the uninstaller's fate", outcome.program, expected.program);
    same("the product folder's fate", outcome.productFolder, expected.productFolder);
    same("why the uninstaller stays", outcome.programStays, expected.programStays);
    same("install.log said kept", g_rec.logKept, expected.logKept);
    if (g_rec.stays != expected.stays) problems.push_back("why the uninstaller stays, as said, differs");
    const std::vector<std::string> left = Items(outcome.leftBehind), scheduled = Items(outcome.scheduled);
    if (left != expected.left) problems.push_back("left behind " + Listed(left) + ", model " + Listed(expected.left));
    if (scheduled != expected.scheduled)
      problems.push_back("counted for the restart " + Listed(scheduled) + ", model " + Listed(expected.scheduled));
    if (!problems.empty()) {
      std::string all;
      for (const std::string& p : problems) all += "\n  " + p;
      Fail("the run against the model and the file system:" + all);
    }
  }
  CHECK(g_rec.liveBlocks == 0, std::to_string(g_rec.liveBlocks) + " blocks live after the run");
  CHECK(g_rec.openHandles == 0, std::to_string(g_rec.openHandles) + " handles open after the run");

  // Again with one allocation failing, chosen by the input: the failure
  // passes out, nothing leaks, and every call up to it was the run's own.
  if (allocations == 0) return;
  reset();
  g_rec.failAllocation = 1 + static_cast<long>(h % static_cast<uint32_t>(allocations));
  bool threw = false;
  g_rec.running = true;
  try {
    CRunOutcome outcome;
    CFuzzObserver observer;
    RunUninstall(outcome, &observer, asked);
  } catch (const CMemoryException&) {
    threw = true;
  }
  g_rec.running = false;
  CHECK(threw, "allocation " + std::to_string(g_rec.failAllocation) + " of " + std::to_string(allocations) +
                   " failed without the failure passing out");
  // The folders are let go of all the same, as the last call.
  std::vector<std::string> partial = g_rec.fs.trace;
  CHECK(!partial.empty() && partial.back() == "let go of folders" &&
            std::count(partial.begin(), partial.end(), partial.back()) == 1,
        "out of memory at allocation " + std::to_string(g_rec.failAllocation) + ": the held folders not let go of once, at the end");
  partial.pop_back();
  CHECK(partial.size() < trace.size() && std::equal(partial.begin(), partial.end(), trace.begin()),
        "out of memory at allocation " + std::to_string(g_rec.failAllocation) + ": " + TraceDifference(trace, partial));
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
