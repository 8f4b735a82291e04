// The uninstall run inside the engine: the one object a run is, shared by
// the files that carry out its parts (not for use outside the engine; the
// run's own interface is engine/uninstall.h):
//   run_steps.cpp    the steps, in their order, and the product's shortcuts
//                    and running programs;
//   run_outcome.cpp  what is left for the person and what goes at the
//                    restart, each item as it is shown;
//   run_leaving.cpp  the uninstaller and the product folder, at the end.
#pragma once

#include <cstdint>

#include "base/cstring.h"
#include "engine/file_matcher.h"
#include "engine/text_file_reader.h"
#include "engine/uninstall.h"
#include "os/os.h"

// Nothing there by that name, or no folder on the way to it.
inline bool IsNotFound(uint32_t error) { return error == os::kErrorFileNotFound || error == os::kErrorPathNotFound; }

// One run: its events, and what may be left behind, judged at the end.
class CRun : public os::CEntryJudge {
 public:
  CRun(CRunOutcome& outcome, CRunObserver* observer, CRunPrompt* prompt)
      : outcome_(outcome), observer_(observer), prompt_(prompt), utf8_(false), logRead_(false) {}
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
  void DeleteRefused(const os::Path& path, uint32_t error, bool listed);
  bool ScheduleAside(const os::Path& path, CString* stuck, bool counted = true);
  bool ScheduleRemoval(const os::Path& path, bool counted = true);
  bool Scheduled(const os::Path& path, uint32_t error, bool counted = true);
  void RemoveFolder(const os::Path& folder);
  void LaunchCompanion(const CString& folder);
  void DeleteEntries();
  void DeleteEntry(const char* line);
  void RemoveSubFolders();
  void RemoveShortcuts(int desktop, int programs, bool allUsers);
  void DeleteShortcut(const os::Path& link, bool allUsers);
  void JudgeWhatIsLeft();
  // Programs running from the product folder; all users' shortcuts.
  bool LiesInProduct(const char* path) const;
  bool LookForRunningPrograms();
  bool IsOurs(const os::Path& link);
  // The uninstaller and the product folder.
  void LeaveProductFolder(const CString& folder, const CString& self);
  int WhyProgramStays(const CString& self) const;
  bool MoveProgramOut(const os::Path& program, const os::Path& above);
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
