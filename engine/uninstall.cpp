// The uninstall run.
#include "engine/uninstall.h"

#include <cstring>

#include "engine/text_file_reader.h"

const char kInstallLog[] = "install.log";
const char kCompanion[] = "nxedit.exe";
const char kCompanionArgs[] = "unreg";
const char kFileEntryPrefix[] = "[FILE]";
const char kSparedName[] = "uninstall.exe";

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

bool IsNotFound(uint32_t error) { return error == os::kErrorFileNotFound || error == os::kErrorPathNotFound; }

// A deletion refused for a reason that a restart cures: the file is in use,
// or access is denied (a running program's own file is denied, not shared).
bool IsCuredByRestart(uint32_t error) { return error == os::kErrorAccessDenied || error == os::kErrorSharingViolation; }

bool Contains(const CStringArray& items, const char* item) {
  for (int i = 0; i < items.GetSize(); ++i) {
    if (std::strcmp(items[i], item) == 0) return true;
  }
  return false;
}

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
class CRun {
 public:
  CRun(CRunOutcome& outcome, CRunObserver* observer)
      : leftBehind_(outcome.leftBehind), scheduled_(outcome.scheduled), observer_(observer) {}
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  void Go();

 private:
  void Note(RunEvent event, const os::Path* path = nullptr, uint32_t detail = 0) {
    if (observer_ != nullptr) observer_->OnRunEvent(event, path, detail);
  }
  // Something the run meant to remove and could not: looked at again at
  // the end, when whatever else could remove it has had its turn.
  void MayBeLeft(const os::Path& path) { mayBeLeft_.Add(path); }
  void ListIfThere(const os::Path& path, bool folderToo);
  void DeleteRefused(const os::Path& path, uint32_t error, bool listed);
  bool ScheduleRemoval(const os::Path& path);
  void RemoveFolder(const os::Path& folder);
  void LaunchCompanion(const CString& folder);
  void DeleteEntries();
  void DeleteEntry(const char* line);
  void RemoveSubFolders();
  void RemoveShortcuts();
  void DeleteShortcut(const os::Path& link);
  void JudgeWhatIsLeft();

  CStringArray& leftBehind_;
  CStringArray& scheduled_;
  CRunObserver* observer_;
  os::PathList mayBeLeft_;
  // What this run asked Windows to remove at its restart, as it was named.
  os::PathList scheduledPaths_;
};

void CRun::Go() {
  CComScope com;

  // The product folder, exactly: the path of the running program asked in
  // full. A folder cut short or guessed would be another folder. Every
  // relative path below resolves against it; if it is unknown or cannot be
  // made current, those paths would land elsewhere: then nothing relative is
  // touched at all.
  CString folder;  // UTF-8, as Windows names it, whatever characters it has
  bool located = os::Current().GetFolderPath(os::kProgramFolder, &folder);
  os::Path here(folder, "");
  uint32_t error = located ? os::Current().SetCurrentDirectoryA(here) : os::kErrorPathNotFound;
  if (error == os::kOk) {
    Note(kRunProgramFolder, &here);
    LaunchCompanion(folder);
    DeleteEntries();
    RemoveSubFolders();
  } else {
    Note(kRunProgramFolderUnknown, located ? &here : nullptr, error);
    // Nothing of the product's folder was removed: what is there of it is
    // listed, the log standing for the files it names.
    if (located) {
      ListIfThere(os::Path(folder, kInstallLog), false);
      for (const char* sub : kSubFolders) ListIfThere(os::Path(folder, sub), true);
    } else {
      leftBehind_.Add(kInstallLog);
    }
  }

  RemoveShortcuts();
  JudgeWhatIsLeft();
}

void CRun::LaunchCompanion(const CString& folder) {
  os::Path companion(folder, kCompanion);
  os::Handle started = nullptr;
  uint32_t error = os::Current().ShellExecuteExA(companion, kCompanionArgs, &started);
  os::CHandle process(started);
  if (error != os::kOk) {
    Note(kRunCompanionNotStarted, &companion, error);
    return;
  }
  Note(kRunCompanionStarted, &companion);
  // The companion unregisters the product and may hold its files open
  // meanwhile (its own executable among them): let it finish before deleting.
  if (!process.IsOpen()) return;
  bool ended = os::Current().WaitForProcess(process.Get(), kCompanionWaitMs);
  Note(ended ? kRunCompanionEnded : kRunCompanionStillRunning);
}

void CRun::DeleteEntries() {
  CTextFileReader reader;
  os::Path log(kInstallLog);
  int opened = reader.Open(kInstallLog);
  if (opened != CTextFileReader::kOk) {
    if (opened == CTextFileReader::kCannotOpen && os::Current().GetPathKind(log) == os::kAbsent) {
      Note(kRunLogMissing, &log);
    } else {
      Note(kRunLogUnreadable, &log, static_cast<uint32_t>(opened));
      MayBeLeft(log);
    }
    return;
  }
  Note(kRunLogLoaded, &log);
  char line[kLineSize];
  for (;;) {
    int found = reader.FindLine(kFileEntryPrefix, line, sizeof line);
    if (found == CTextFileReader::kEnd) break;
    if (found == CTextFileReader::kTooLong) {
      Note(kRunSkipped, nullptr, kSkipLineTooLong);
      continue;
    }
    DeleteEntry(line);
  }
}

void CRun::DeleteEntry(const char* line) {
  CString name = EntryPath(line);
  os::Path entry(name);
  if (name.IsEmpty()) {
    Note(kRunSkipped, nullptr, kSkipNoName);
  } else if (IsSparedEntry(name)) {
    Note(kRunSpared, &entry);
  } else {
    uint32_t error = os::Current().DeleteFileA(entry);
    if (error == os::kOk) {
      Note(kRunDeleted, &entry);
    } else if (IsNotFound(error)) {
      Note(kRunAlreadyAbsent, &entry);
    } else if (error == os::kErrorNoUnicodeTranslation) {
      // Bytes that are no text of the code page name no file: converting
      // them anyway would drop or replace characters and name another one.
      Note(kRunSkipped, &entry, kSkipNotText);
    } else {
      DeleteRefused(entry, error, true);
    }
  }
}

// A file the run removes whose deletion was refused with `error`. Only then
// are its attributes looked at: a file that deletes at once costs nothing
// more. A listed file that is read-only loses that attribute, and no other,
// and is deleted. What a restart cures and is still there is scheduled for
// removal at the restart; what cannot be scheduled is left as it was.
void CRun::DeleteRefused(const os::Path& path, uint32_t error, bool listed) {
  uint32_t attributes = 0;
  const bool file = IsCuredByRestart(error) && os::Current().GetFileAttributesA(path, &attributes) == os::kOk &&
                    (attributes & os::kAttributeDirectory) == 0;
  const bool readOnly = file && (attributes & os::kAttributeReadOnly) != 0;
  bool cleared = false;
  if (readOnly && listed) {
    cleared = os::Current().SetFileAttributesA(path, attributes & ~os::kAttributeReadOnly) == os::kOk;
    if (cleared) {
      Note(kRunReadOnlyCleared, &path);
      error = os::Current().DeleteFileA(path);
      if (error == os::kOk || IsNotFound(error)) {
        Note(error == os::kOk ? kRunDeleted : kRunAlreadyAbsent, &path);
        return;
      }
    }
  }
  Note(listed ? kRunFailed : kRunShortcutFailed, &path, error);
  // Still read-only, it would stay: Wine's restart deletes no read-only file
  // (measured), and Windows' is not relied on to.
  if (file && IsCuredByRestart(error) && (cleared || !readOnly) && ScheduleRemoval(path)) return;
  if (cleared && os::Current().SetFileAttributesA(path, attributes) == os::kOk) Note(kRunReadOnlyRestored, &path);
  MayBeLeft(path);
}

// Asks Windows to remove the file, or the folder, at its next restart.
bool CRun::ScheduleRemoval(const os::Path& path) {
  uint32_t error = os::Current().DeleteAtRestart(path);
  if (error != os::kOk) {
    Note(kRunNotScheduled, &path, error);
    return false;
  }
  Note(kRunScheduled, &path);
  scheduledPaths_.Add(path);
  CString shown;
  if (!os::Current().GetFullPathName(path, os::kCodePage936, &shown)) shown = path.name;
  if (!Contains(scheduled_, shown)) scheduled_.Add(shown);  // else an entry listed twice
  return true;
}

void CRun::RemoveSubFolders() {
  for (const char* name : kSubFolders) RemoveFolder(os::Path(name));
}

// Removes one of the product's folders if it is empty, or else schedules it
// when all it still holds is files this run scheduled: Windows removes it
// after them. A folder that holds anything else stays.
void CRun::RemoveFolder(const os::Path& folder) {
  uint32_t error = os::Current().RemoveDirectoryA(folder);
  Note(error == os::kOk ? kRunFolderRemoved : IsNotFound(error) ? kRunFolderAbsent : kRunFolderLeft, &folder, error);
  if (error == os::kOk || IsNotFound(error) || scheduledPaths_.GetSize() == 0) return;
  if (os::Current().HoldsOnly(folder, scheduledPaths_)) ScheduleRemoval(folder);
}

void CRun::DeleteShortcut(const os::Path& link) {
  uint32_t error = os::Current().DeleteFileA(link);
  if (error == os::kOk) {
    Note(kRunShortcutDeleted, &link);
  } else if (IsNotFound(error)) {
    Note(kRunShortcutAbsent, &link);
  } else {
    DeleteRefused(link, error, false);
  }
}

// The shell folders are asked for as Windows names them, whatever
// characters they hold; a folder that cannot be looked up skips what
// depends on it, for a path built on nothing would name the drive's root.
void CRun::RemoveShortcuts() {
  CString folder;
  if (os::Current().GetFolderPath(os::kCsidlDesktopDirectory, &folder)) {
    DeleteShortcut(os::Path(folder, kDesktopLink));
  } else {
    Note(kRunShortcutsSkipped, nullptr, os::kCsidlDesktopDirectory);
  }

  if (os::Current().GetFolderPath(os::kCsidlPrograms, &folder)) {
    DeleteShortcut(os::Path(folder, kMenuProductLink));
    DeleteShortcut(os::Path(folder, kMenuUninstallLink));
    RemoveFolder(os::Path(folder, kMenuFolder));
  } else {
    Note(kRunShortcutsSkipped, nullptr, os::kCsidlPrograms);
  }
}

// Lists the path if a person could still delete it: a file, or something
// Windows cannot tell about (it may be a file); a folder only with
// folderToo. Devices, and folders a log names, never.
void CRun::ListIfThere(const os::Path& path, bool folderToo) {
  os::Kind kind = os::Current().GetPathKind(path);
  if (kind != os::kFile && kind != os::kUnknown && !(kind == os::kFolder && folderToo)) return;
  CString shown;
  if (!os::Current().GetFullPathName(path, os::kCodePage936, &shown)) shown = path.name;
  if (Contains(leftBehind_, shown)) return;  // an entry listed twice
  leftBehind_.Add(shown);
  Note(kRunLeftBehind, &path);
}

void CRun::JudgeWhatIsLeft() {
  for (int i = 0; i < mayBeLeft_.GetSize(); ++i) ListIfThere(mayBeLeft_.GetAt(i), false);
}

}  // namespace

bool IsSparedEntry(const char* entry) {
  // Matched at every byte and in any letter case, not only where a
  // character starts in the lower-cased entry: lower-casing stops at a byte
  // pair that is no character, and the uninstaller must be spared even then.
  static const size_t n = sizeof kSparedName - 1;
  for (const char* p = entry; *p != '\0'; ++p) {
    size_t i = 0;
    while (i < n && p[i] != '\0') {
      char c = p[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
      if (c != kSparedName[i]) break;
      ++i;
    }
    if (i == n) return true;
  }
  return false;
}

CString EntryPath(const char* line) {
  CString entry(line);
  // Everything behind the first space; the whole line when there is none.
  int space = entry.Find(' ');
  entry = entry.Right(entry.GetLength() - space - 1);
  // A backslash right behind the space makes the path relative to the
  // product folder.
  if (entry.GetAt(0) == '\\') entry.SetAt(0, ' ');
  entry.MakeLower();
  entry.TrimLeft();
  entry.TrimRight();
  return entry;
}

void RunUninstall(CRunOutcome& outcome, CRunObserver* observer) {
  CRun run(outcome, observer);
  run.Go();
}
