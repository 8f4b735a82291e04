// A product folder to uninstall, with the run's calls watched.
//
// Under Windows the run uses the real calls, the Wine user's real desktop
// and Start menu, and the real stand-in companion copied into the folder;
// only the program's own path is pointed at the product folder. On Linux
// the special folders, the companion launch and the removal at restart are
// stood in for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/afxmem.h"
#include "engine/uninstall.h"
#include "os/os.h"
#include "tests/support/testfs.h"

namespace runfixture {

// A product folder name with a character whose second byte is 0x5C.
extern const char kProductLeaf[];
extern const char kDesktopLink[];      // "Nolvex文本编辑器.lnk"
extern const char kMenuFolder[];       // "Nolvex文本编辑器"
extern const char kMenuUninstallLink[];  // "卸载.lnk"

struct Watch {
  std::vector<std::string> deleted;   // DeleteFileA calls that succeeded
  std::vector<std::string> attempts;  // every DeleteFileA call
  std::vector<std::string> launched;  // ShellExecuteExA file + " " + parameters
  int waits = 0;
  unsigned waitedMs = 0;
  bool companionEnded = false;  // what the last wait said
  int comInits = 0, comUninits = 0;
  long liveBlocks = 0;   // allocations not yet freed
  long allocations = 0;  // allocations made
  long failAllocation = 0;  // 1-based number of the allocation to fail; 0: none
  long openHandles = 0;  // file and process handles not yet closed
  long launchesAtComInit = -1;  // launches made when COM was initialised
  std::vector<std::string> refused;  // deletions of these paths are refused (access denied)
  // Deletions of these paths succeed but leave the file, as the deletion of
  // a file that another program holds open sharing deletion does (its name
  // stays until the holder lets go).
  std::vector<std::string> pending;
  // Moves of these paths are refused (a sharing violation), as for a file
  // held open without delete sharing.
  std::vector<std::string> unmovable;
  std::vector<std::string> moved;  // MoveFileA calls that succeeded: "from -> to"
  int logNotWhole = 0;  // the last run's outcome: why install.log was not read whole
  std::vector<std::string> scheduled;  // DeleteAtRestart calls that succeeded
  bool restartRefused = false;  // DeleteAtRestart is refused (access denied), as for no administrator
  // Calls made only once a deletion was refused: DeleteReadOnly,
  // SetFileAttributesA, MoveFileA, DeleteAtRestart.
  int afterRefusalCalls = 0;
  // HoldsOnly calls: made only for a folder that would not go.
  int folderLooks = 0;

  // Programs running. ListProcesses gives those of the backend's list whose
  // file lies below the tests' temporary folders (so that what else runs on
  // the machine changes no run), then these stand-ins: id and UTF-8 path.
  std::vector<std::pair<uint32_t, std::string>> processes;
  bool listingRefused = false;  // ListProcesses fails (access denied)
  int listings = 0;             // ListProcesses calls
  // The program's own file instead of the test program's (UTF-8), when set.
  std::string programFile;
  // The person's answers when programs run (RunningAnswer), in turn, the
  // last repeated; none: no one is asked (as with /S). Before each answer,
  // onAsked runs (to end a program, say), and what was shown is kept: the
  // programs as "name(id)", one string for each time.
  std::vector<int> answers;
  std::function<void(int time)> onAsked;
  std::vector<std::string> asked;
  bool cancelled = false;  // the last run's outcome
  // The last run's outcome: what became of the uninstaller (a ProgramFate)
  // and of the product folder (a ProductFolderFate).
  int program = -1, productFolder = -1;
  // Folders made for the uninstaller (MakePrivateFolder), in code page 936;
  // removed with the product. privateRefused: the call fails (access denied).
  std::vector<std::string> privateFolders;
  bool privateRefused = false;
  // The run's events about programs running and all users' shortcuts, as
  // words: "running ID PATH", "not listed ERROR", "again", "go on",
  // "cancelled", "not ours PATH", "unknown PATH" (paths in code page 936).
  std::vector<std::string> events;
};

// "[a][b]": a list in one line, for comparisons that show every item.
std::string Join(const std::vector<std::string>& items);

// A path of the table as one code page 936 string: its folder and name.
std::string Shown(const os::Path& path);

#ifdef _WIN32
// Code page 936 to UTF-8, with Windows' own conversion.
std::string Utf8(const std::string& ansi);
// The Wine user's shell folder (a CSIDL) in code page 936; empty when unknown.
std::string ShellFolder(int csidl);
#endif

class Product {
 public:
  // leaf: the product folder's name (code page 936).
  explicit Product(const char* leaf = kProductLeaf);
  ~Product();
  Product(const Product&) = delete;
  Product& operator=(const Product&) = delete;

  testfs::ProductFolder& Folder() { return folder_; }
  std::string operator/(const std::string& relative) const { return folder_ / relative; }
  const std::string& Desktop() const { return desktop_; }
  const std::string& Programs() const { return programs_; }
  // All users' desktop and Start-menu Programs.
  const std::string& CommonDesktop() const { return commonDesktop_; }
  const std::string& CommonPrograms() const { return commonPrograms_; }
  // The three shortcuts in all users' folders, each to `target` (code page
  // 936): real shell links under Windows (testfs::MakeShortcut).
  void AddCommonShortcuts(const std::string& target);
  // Which of the three are there: "desktop", "menu", "uninstall", and the
  // Start-menu folder "folder".
  std::string CommonShortcutsThere() const;
  void AddLog(const std::string& text) { folder_.Add("install.log", text); }
  void AddShortcuts();
  bool ShortcutsGone() const;
  // The companion stand-in in the folder (Windows only); its record.
  void AddCompanion();
  std::string CompanionRecord() const;

  // Runs the uninstall; the items it left behind, and in `scheduled` those
  // Windows removes at its restart, in code page 936, as the console harness
  // prints them ("?" for what the code page cannot write;
  // watch().logNotWhole says whether it read install.log whole).
  std::vector<std::string> Run(std::vector<std::string>* scheduled = nullptr);
  // The same, with the items as the run lists them: under Windows in UTF-8,
  // exactly as Windows names them; on Linux the file system's bytes.
  std::vector<std::string> RunExactly(std::vector<std::string>* scheduled = nullptr);

  static Watch& watch();

 private:
  testfs::ProductFolder folder_;
  os::ScopedCalls calls_;
  CAfxScopedHeap heap_;
  std::string desktop_, programs_, commonDesktop_, commonPrograms_;
};

}  // namespace runfixture
