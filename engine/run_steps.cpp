// The uninstall run: its steps, in their order.
#include <cstring>

#include "base/unicode.h"
#include "engine/run.h"

const char kInstallLog[] = "install.log";
const char kCompanion[] = "nxedit.exe";
const char kCompanionArgs[] = "unreg";
const char kFileEntryPrefix[] = "[FILE]";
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

}  // namespace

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
  CString self;
  if (os::Current().GetFolderPath(os::kProgramFile, &self)) program_.Set(os::Path(self, ""));
  if (error == os::kOk) {
    Note(kRunProgramFolder, &here);
    product_.Set(here);
    if (!LookForRunningPrograms()) return;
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
      outcome_.leftBehind.Add(kInstallLog);
    }
  }

  RemoveShortcuts(os::kCsidlDesktopDirectory, os::kCsidlPrograms, false);
  RemoveShortcuts(os::kCsidlCommonDesktopDirectory, os::kCsidlCommonPrograms, true);
  JudgeWhatIsLeft();
  if (error == os::kOk) LeaveProductFolder(folder, self);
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
  CTextFileReader& reader = reader_;
  os::Path log(kInstallLog);
  int opened = reader.Open(kInstallLog);
  if (opened != CTextFileReader::kOk) {
    os::Kind kind = opened == CTextFileReader::kCannotOpen ? os::Current().GetPathKind(log) : os::kUnknown;
    if (kind == os::kAbsent) {
      Note(kRunLogMissing, &log);
    } else if (kind == os::kFolder) {
      Note(kRunLogFolder, &log);
      NotWhole(kLogFolder);
    } else {
      Note(kRunLogUnreadable, &log, static_cast<uint32_t>(opened));
      NotWhole(opened == CTextFileReader::kCannotOpen ? kLogNotOpened : kLogNotRead);
      MayBeLeft(log);
    }
    return;
  }
  Note(kRunLogLoaded, &log, static_cast<uint32_t>(reader.GetEncoding()));
  logRead_ = true;
  utf8_ = reader.LinesAreUtf8();
  switch (reader.GetCut()) {
    case CTextFileReader::kCutAtNul: NotWhole(kLogNul); break;
    case CTextFileReader::kCutShort: NotWhole(kLogNotRead); break;
    case CTextFileReader::kCutOddByte: NotWhole(kLogNotText); break;
  }
  if (outcome_.logNotWhole != kLogWhole) Note(kRunLogNotWhole, &log, static_cast<uint32_t>(outcome_.logNotWhole));
  char line[kLineSize];
  for (;;) {
    int found = reader.FindLine(kFileEntryPrefix, line, sizeof line);
    if (found == CTextFileReader::kEnd) break;
    if (found == CTextFileReader::kTooLong) {
      Note(kRunSkipped, nullptr, kSkipLineTooLong);
      NotWhole(kLogLineTooLong);
      continue;
    }
    DeleteEntry(line);
  }
}

void CRun::DeleteEntry(const char* line) {
  CString name = EntryPath(line, utf8_);
  // A Unicode log's entry is UTF-8, which the table takes as a folder with
  // nothing behind it.
  os::Path entry = utf8_ ? os::Path(name, "") : os::Path(name);
  if (name.IsEmpty()) {
    Note(kRunSkipped, nullptr, kSkipNoName);
  } else if (utf8_ && !unicode::IsUtf8(name)) {
    // Not what the installer wrote (a lone surrogate, a broken character):
    // it names no file, and what it was meant to name is not known.
    Note(kRunSkipped, &entry, kSkipNotUnicode);
    NotWhole(kLogNotText);
  } else if (IsSparedEntry(name) || program_.Names(entry)) {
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
      // What the installer meant is not known.
      Note(kRunSkipped, &entry, kSkipNotText);
      NotWhole(kLogNotText);
    } else if (program_.Names(entry, true)) {
      // The program, by a name that the look before passed over (a letter
      // case beyond A-Z): Windows refuses to delete a running program.
      Note(kRunSpared, &entry);
    } else {
      DeleteRefused(entry, error, true);
    }
  }
}

void CRun::RemoveSubFolders() {
  for (const char* name : kSubFolders) RemoveFolder(os::Path(name));
}

// Removes one of the product's folders if it is empty. One that stays is
// looked at: when all it holds goes all the same (what this run scheduled,
// and what it deleted whose name stays until another program that shares
// deletion lets go of it), Windows removes it at the restart after them, or,
// when Windows will not take it, it is left for the person. A folder that
// also holds anything else (the person's own files) stays, as it should.
void CRun::RemoveFolder(const os::Path& folder) {
  uint32_t error = os::Current().RemoveDirectoryA(folder);
  Note(error == os::kOk ? kRunFolderRemoved : IsNotFound(error) ? kRunFolderAbsent : kRunFolderLeft, &folder, error);
  if (error == os::kOk || IsNotFound(error)) return;
  if (os::Current().HoldsOnly(folder, scheduledPaths_, this) && !ScheduleRemoval(folder)) foldersLeft_.Add(folder);
}

// Whether something a folder of the run's holds, beyond what it scheduled,
// goes all the same: a file (or shortcut) this run deleted whose name stays
// while another program holds it open sharing deletion. On Windows before
// 10, and under Wine, a deleted file keeps its name until its last holder
// lets go. Windows refuses to open such a name (STATUS_DELETE_PENDING);
// Wine 8 shows nothing at all (measured: the name is listed with its
// attributes, opens, deletes again and reports no pending deletion, even
// to its holder), so the run's own list tells: install.log's entries and
// the shortcuts it deleted. A file left behind, one the name rule spares and
// anything the log does not list stay. Asked only of a folder that would not
// go, so no deletion pays for it.
bool CRun::Goes(const os::Path& entry) {
  CFileMatcher item;
  item.Set(entry);
  for (int i = 0; i < mayBeLeft_.GetSize(); ++i) {
    if (item.Names(mayBeLeft_.GetAt(i))) return false;
  }
  for (int i = 0; i < deletedShortcuts_.GetSize(); ++i) {
    if (item.Names(deletedShortcuts_.GetAt(i))) return true;
  }
  reader_.Rewind();
  char line[kLineSize];
  for (;;) {
    int found = reader_.FindLine(kFileEntryPrefix, line, sizeof line);
    if (found == CTextFileReader::kEnd) return false;
    if (found == CTextFileReader::kTooLong) continue;
    CString name = EntryPath(line, utf8_);
    if (name.IsEmpty() || (utf8_ && !unicode::IsUtf8(name)) || IsSparedEntry(name)) continue;
    const os::Path listed = utf8_ ? os::Path(name, "") : os::Path(name);
    if (item.Names(listed) && !program_.Names(listed)) return true;
  }
}

void CRun::DeleteShortcut(const os::Path& link, bool allUsers) {
  if (allUsers && !IsOurs(link)) return;
  uint32_t error = os::Current().DeleteFileA(link);
  if (error == os::kOk) {
    Note(kRunShortcutDeleted, &link);
    deletedShortcuts_.Add(link);
  } else if (IsNotFound(error)) {
    Note(kRunShortcutAbsent, &link);
  } else {
    DeleteRefused(link, error, false);
  }
}

// The user's shortcuts, or all users' (an install for everybody puts them
// there). The shell folders are asked for as Windows names them, whatever
// characters they hold; a folder that cannot be looked up skips what
// depends on it, for a path built on nothing would name the drive's root.
void CRun::RemoveShortcuts(int desktop, int programs, bool allUsers) {
  CString folder;
  if (os::Current().GetFolderPath(desktop, &folder)) {
    DeleteShortcut(os::Path(folder, kDesktopLink), allUsers);
  } else {
    Note(kRunShortcutsSkipped, nullptr, static_cast<uint32_t>(desktop));
  }

  if (os::Current().GetFolderPath(programs, &folder)) {
    DeleteShortcut(os::Path(folder, kMenuProductLink), allUsers);
    DeleteShortcut(os::Path(folder, kMenuUninstallLink), allUsers);
    // All users' folder is there only after an install for everybody;
    // where it is not, nothing is said.
    const os::Path menu(folder, kMenuFolder);
    if (!allUsers || os::Current().GetPathKind(menu) != os::kAbsent) RemoveFolder(menu);
  } else {
    Note(kRunShortcutsSkipped, nullptr, static_cast<uint32_t>(programs));
  }
}

// ---- Programs running from the product folder; all users' shortcuts ---------

// Whether the path (UTF-8) lies inside the product folder, at any depth:
// one of the folders on its way is the product folder itself, however
// either is spelt (another letter case, a short name, another way to it
// through a junction). Each folder is asked for its identity.
bool CRun::LiesInProduct(const char* path) const {
  CString full;
  if (!product_.IsKnown() || !os::Current().GetFullPathName(os::Path(path, ""), os::kCodePageUtf8, &full)) {
    return false;
  }
  // From the nearest folder up to the drive ("C:"); no character of UTF-8
  // holds the byte of a backslash. A network path ends at its server.
  for (int at = full.GetLength();; --at) {
    while (at > 0 && full.GetAt(at - 1) != '\\') --at;
    if (at - 1 < 2) return false;
    const CString above(full, at - 1);
    if (product_.Names(os::Path(above, ""), true)) return true;
  }
}

// A program running from the product folder holds its own file, and often
// others: a person may close it first, so that nothing has to wait for a
// restart. Looked for before the companion starts (itself one of the
// product's programs), and afresh each time the person asks. The
// uninstaller's own file is passed over, by what it is. False when the
// person chose to stop: then nothing is done.
bool CRun::LookForRunningPrograms() {
  for (;;) {
    os::ProcessList all, running;
    const uint32_t error = os::Current().ListProcesses(&all);
    if (error != os::kOk) {
      Note(kRunProgramsNotListed, nullptr, error);
      return true;
    }
    for (int i = 0; i < all.GetSize(); ++i) {
      const os::Path file(all.GetPath(i), "");
      if (!LiesInProduct(all.GetPath(i)) || program_.Names(file, true)) continue;
      running.Add(all.GetId(i), all.GetPath(i));
      Note(kRunProgramRunning, &file, all.GetId(i));
    }
    if (running.GetSize() == 0) return true;
    const int answer = prompt_ != nullptr ? prompt_->OnProductRunning(running) : kRunningGoOn;
    if (answer == kRunningLookAgain) {
      Note(kRunLookingAgain);
    } else if (answer == kRunningCancel) {
      Note(kRunCancelledWhileRunning);
      outcome_.cancelled = true;
      return false;
    } else {
      Note(kRunGoingOnWhileRunning);
      return true;
    }
  }
}

// All users' folders hold every product's shortcuts: one of ours by its
// name is ours only when it points into the product folder. One that points
// elsewhere is another's and stays; one whose target cannot be read (or
// whose product folder is not known) is not known to be ours, and stays,
// listed for the person if it is still there at the end. Where there is
// none, nothing is said: an install for one person makes none there.
bool CRun::IsOurs(const os::Path& link) {
  if (os::Current().GetPathKind(link) == os::kAbsent) return false;
  CString target;
  if (!product_.IsKnown() || !os::Current().GetShortcutTarget(link, &target)) {
    Note(kRunShortcutUnknown, &link);
    MayBeLeft(link);
    return false;
  }
  if (!target.IsEmpty() && LiesInProduct(target)) return true;
  Note(kRunShortcutNotOurs, &link);
  return false;
}

void RunUninstall(CRunOutcome& outcome, CRunObserver* observer, CRunPrompt* prompt) {
  CRun run(outcome, observer, prompt);
  run.Go();
}
