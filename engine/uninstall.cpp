// The uninstall run.
//
// One unit for the compiler, made of the files of its parts, which are
// included below and compiled nowhere else:
//   file_matcher.inc  files told apart by what they are (CFileMatcher);
//   run_steps.inc     the run's steps, programs running, all users' shortcuts;
//   run_outcome.inc   what is left and what goes at the restart, as shown;
//   run_folders.inc   the folders the run empties, install.log left aside;
//   run_leaving.inc   install.log, the uninstaller and the product folder,
//                     at the end, in an order safe to be cut short;
//   log_entries.inc   install.log's entries and the names spared;
//   log_clash.inc     whether a log would change the run.
// Why one unit: the run's object and its helpers stay private to it (the
// unnamed namespace), so the compiler folds the steps that are called once
// into their caller and keeps no unwinding record for each. Compiled as
// units of their own (the run's class shared through a header), the same
// code made the shipped file 1,536 bytes larger (123,392 against 121,856).
#include "engine/uninstall.h"

#include <cstring>

#include "engine/text_file_reader.h"
#include "base/mbcs.h"
#include "base/unicode.h"

const char kInstallLog[] = "install.log";
const char kCompanion[] = "nxedit.exe";
const char kCompanionArgs[] = "unreg";
const char kFileEntryPrefix[] = "[FILE]";
const char kSparedName[] = "uninstall.exe";
const char kAsideSuffix[] = ".~nxdel";
const char kPrivateFolderPrefix[] = "~nxdel-";

namespace {

// "Nolvex文本编辑器.lnk", "Nolvex文本编辑器\Nolvex文本编辑器.lnk",
// "Nolvex文本编辑器\卸载.lnk" and "Nolvex文本编辑器", in code page 936: the
// desktop shortcut, and the Start-menu shortcuts and folder, each inside its
// shell folder.
#define NX_PRODUCT "Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7"
const char kDesktopLink[] = NX_PRODUCT ".lnk";
const char kMenuProductLink[] = NX_PRODUCT "\\" NX_PRODUCT ".lnk";
const char kMenuUninstallLink[] = NX_PRODUCT "\\\xD0\xB6\xD4\xD8.lnk";
const char kMenuFolder[] = NX_PRODUCT;
#undef NX_PRODUCT

const char* const kSubFolders[] = {"data", "help", "script"};

const size_t kLineSize = 1024;

// How many numbered names beside a file are tried for moving it aside.
const int kAsideTries = 100;

bool IsNotFound(uint32_t error) { return error == os::kErrorFileNotFound || error == os::kErrorPathNotFound; }

using mbcs::SameLetters;

}  // namespace

#include "engine/file_matcher.inc"

namespace {

// COM for the shell's launch of the companion and its folder look-ups, once
// for the whole run; uninitialised only if initialised.
class CComScope {
 public:
  CComScope() : initialised_(os::Current().CoInitialize()) {}
  ~CComScope() {
    if (initialised_) os::Current().CoUninitialize();
  }
  CComScope(const CComScope&) = delete;
  CComScope& operator=(const CComScope&) = delete;

 private:
  bool initialised_;
};

// One run: its events, and what may be left behind, judged at the end.
class CRun : public os::CEntryJudge {
 public:
  CRun(CRunOutcome& outcome, CRunObserver* observer, CRunPrompt* prompt)
      : outcome_(outcome),
        observer_(observer),
        prompt_(prompt),
        utf8_(false),
        logRead_(false),
        logListed_(false),
        handedOver_(false),
        goneMeanwhile_(0) {}
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  void Go();
  bool Goes(const os::Path& entry) override;

 private:
  void Note(RunEvent event, const os::Path* path = nullptr, uint32_t detail = 0, const os::Path* other = nullptr) {
    if (observer_ != nullptr) observer_->OnRunEvent(event, path, detail, other);
  }
  // The first reason found stands.
  void NotWhole(int why) {
    if (outcome_.logNotWhole == kLogWhole) outcome_.logNotWhole = why;
  }
  // Something the run meant to remove and could not: looked at again at
  // the end, when whatever else could remove it has had its turn.
  void MayBeLeft(const os::Path& path) { mayBeLeft_.Add(path); }
  void ListIfThere(const os::Path& path, bool folderToo);
  bool DeleteRefused(const os::Path& path, uint32_t error, bool listed, bool handedOver = false);
  bool ScheduleAside(const os::Path& path, bool counted = true, bool ownName = true, uint32_t refused = os::kOk);
  bool ScheduleRemoval(const os::Path& path, bool counted = true);
  bool Scheduled(const os::Path& path, uint32_t error, bool counted = true);
  void RemoveFolder(const os::Path& folder);
  uint32_t RemoveEmptyFolder(const os::Path& folder);
  void LaunchCompanion(const CString& folder);
  void DeleteEntries();
  bool FindLogSetAside();
  void DeleteEntry(const char* line);
  void NoteFolderOf(const os::Path& entry);
  void RemoveEmptiedFolders();
  void RemoveSubFolders();
  void RemoveShortcuts(int desktop, int programs, bool allUsers);
  void DeleteShortcut(const os::Path& link, bool allUsers);
  void JudgeWhatIsLeft();
  // Programs running from the product folder; all users' shortcuts.
  bool LiesInProduct(const char* path) const;
  bool LookForRunningPrograms();
  bool IsOurs(const os::Path& link);
  // install.log, the uninstaller and the product folder, at the end.
  void Finish(const CString& folder, const CString& self);
  int WhyProgramStays(const CString& folder, const CString& self);
  const char* logPath() const;
  bool SetLogAside(const os::Path& log, CString* aside);
  bool DeleteLogNow(const os::Path& log, bool handedOver);
  bool HandOver(const os::Path& path);
  bool MoveProgramOut(const os::Path& program, const os::Path& above);
  uint32_t NewPrivateName(const os::Path& above, CString* name);
  void RemoveProductFolder(const os::Path& product);

  CRunOutcome& outcome_;
  CRunObserver* observer_;
  CRunPrompt* prompt_;
  // The running program's own file, spared whatever an entry calls it.
  CFileMatcher program_;
  // install.log's text, kept for the whole run: a folder that stays is
  // looked at in its light (Goes).
  CTextFileReader reader_;
  // The product folder, whatever way leads to it.
  CFileMatcher product_;
  bool utf8_;  // the log's lines are UTF-8 (a Unicode log)
  bool logRead_;  // install.log was there and was read
  // install.log itself, whatever an entry calls it: it goes last (Finish).
  CFileMatcher logFile_;
  bool logListed_;  // an entry names it
  // Where a run that was cut short set install.log aside, when this run
  // read it there (its name in the product folder); else empty.
  CString logAside_;
  // The product folder was handed to the restart before the uninstaller
  // left it.
  bool handedOver_;
  // Files that a run cut short had set aside, found and deleted now.
  int goneMeanwhile_;
  // The product folder as this run names it (UTF-8), and the folders inside
  // it that listed files lay in: removed at the end when the run has
  // emptied them (RemoveEmptiedFolders).
  CString productFull_;
  CStringArray emptied_;
  // What may be left, looked at again at the end.
  os::PathList mayBeLeft_;
  // Folders of the product's that would go at the restart but that Windows
  // would not take: listed at the end.
  os::PathList foldersLeft_;
  // The items listed, each as the file system spells it.
  CStringArray listed_;
  // What this run asked Windows to remove at its restart, as it was named.
  os::PathList scheduledPaths_;
  // The shortcuts this run deleted (three at most).
  os::PathList deletedShortcuts_;
  // What is left of the uninstaller until the restart, as it was handed over.
  os::PathList programLeft_;
};

}  // namespace

#include "engine/run_steps.inc"
#include "engine/run_outcome.inc"
#include "engine/run_folders.inc"
#include "engine/run_leaving.inc"
#include "engine/log_entries.inc"

void RunUninstall(CRunOutcome& outcome, CRunObserver* observer, CRunPrompt* prompt) {
  // However the run ends (memory may run out anywhere), the folders it held
  // are let go of.
  struct CLetGo {
    ~CLetGo() { os::Current().LetGoOfFolders(); }
  } letGo;
  CRun run(outcome, observer, prompt);
  run.Go();
}

#include "engine/log_clash.inc"
