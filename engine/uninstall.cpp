// The uninstall run.
#include "engine/uninstall.h"

#include <cstring>

#include "engine/text_file_reader.h"
#include "framework/mbcs.h"
#include "framework/unicode.h"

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

using mbcs::SameLetters;

// The last part of a full path: behind its last backslash (UTF-8, in which
// no character holds the byte of a backslash).
const char* LastPart(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

// One file (or a path where none is yet), and whether another path names
// it however it is spelt: in another letter case, by its short name, by
// another way to its folder, or by another of its names (a hard link).
// Only Windows can say, and asking it costs calls: so a path is asked about
// only when its last part is the file's name or its short name in any
// letter case, or when the file has other names.
class CFileMatcher {
 public:
  CFileMatcher() : known_(false), haveId_(false), id_() {}
  CFileMatcher(const CFileMatcher&) = delete;
  CFileMatcher& operator=(const CFileMatcher&) = delete;

  // The file; a path that cannot be resolved matches nothing.
  void Set(const os::Path& file) {
    known_ = os::Current().GetRealPath(file, &real_, &shortName_);
    if (known_) haveId_ = os::Current().GetFileId(file, &id_);
  }

  // With anyName, whatever the path's last part is.
  bool Names(const os::Path& path, bool anyName = false) const {
    if (!known_) return false;
    if (!anyName && !(haveId_ && id_.links > 1)) {
      CString full;
      if (!os::Current().GetFullPathName(path, os::kCodePageUtf8, &full)) return false;
      const char* last = LastPart(full);
      if (!SameLetters(last, LastPart(real_)) && (shortName_.IsEmpty() || !SameLetters(last, shortName_))) return false;
    }
    os::FileId other;
    if (haveId_ && os::Current().GetFileId(path, &other)) {
      return other.volume == id_.volume && other.indexHigh == id_.indexHigh && other.indexLow == id_.indexLow;
    }
    CString real;
    return os::Current().GetRealPath(path, &real, nullptr) && SameLetters(real, real_);
  }

  // Whether the path could be resolved.
  bool IsKnown() const { return known_; }

  // Whether the file lies below the folder, at any depth.
  bool IsInside(const os::Path& folder) const {
    CString real;
    if (!known_ || !os::Current().GetRealPath(folder, &real, nullptr)) return false;
    const size_t n = static_cast<size_t>(real.GetLength());
    return static_cast<size_t>(real_.GetLength()) > n && SameLetters(real_, real, n) && real_.GetAt(real.GetLength()) == '\\';
  }

 private:
  bool known_;
  CString real_;       // UTF-8, as the file system spells it
  CString shortName_;  // of its last part; empty when it has none of its own
  bool haveId_;        // it exists and could be looked at
  os::FileId id_;
};

// A deletion refused for a reason that a restart cures: the file is in use,
// or access is denied (a running program's own file is denied, not shared).
bool IsCuredByRestart(uint32_t error) { return error == os::kErrorAccessDenied || error == os::kErrorSharingViolation; }

bool Contains(const CStringArray& items, const char* item) {
  for (int i = 0; i < items.GetSize(); ++i) {
    if (std::strcmp(items[i], item) == 0) return true;
  }
  return false;
}

// An item as it is shown: the full path as the file system spells it
// (UTF-8, whole), or the path's own name where it cannot be resolved. *real
// gets that spelling, empty where the file system gives none.
CString ShownItem(const os::Path& path, CString* real) {
  if (!os::Current().GetRealPath(path, real, nullptr)) *real = CString();
  CString shown;
  if (!os::Current().GetFullPathName(real->IsEmpty() ? path : os::Path(*real, ""), os::kCodePageUtf8, &shown)) {
    shown = path.name;
  }
  return shown;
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
  CRun(CRunOutcome& outcome, CRunObserver* observer, CRunPrompt* prompt)
      : outcome_(outcome), observer_(observer), prompt_(prompt), utf8_(false) {}
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  void Go();

 private:
  void Note(RunEvent event, const os::Path* path = nullptr, uint32_t detail = 0) {
    if (observer_ != nullptr) observer_->OnRunEvent(event, path, detail);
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
  bool ScheduleRemoval(const os::Path& path);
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

  CRunOutcome& outcome_;
  CRunObserver* observer_;
  CRunPrompt* prompt_;
  // The running program's own file, spared whatever an entry calls it.
  CFileMatcher program_;
  // The product folder, whatever way leads to it.
  CFileMatcher product_;
  bool utf8_;  // the log's lines are UTF-8 (a Unicode log)
  // What may be left, looked at again at the end.
  os::PathList mayBeLeft_;
  // The items listed, each as the file system spells it.
  CStringArray listed_;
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
  CString real;
  const CString shown = ShownItem(path, &real);
  if (!Contains(outcome_.scheduled, shown)) outcome_.scheduled.Add(shown);  // else an entry listed twice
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

void CRun::DeleteShortcut(const os::Path& link, bool allUsers) {
  if (allUsers && !IsOurs(link)) return;
  uint32_t error = os::Current().DeleteFileA(link);
  if (error == os::kOk) {
    Note(kRunShortcutDeleted, &link);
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

// Lists the path if a person could still delete it: a file, or something
// Windows cannot tell about (it may be a file); a folder only with
// folderToo. Devices, and folders a log names, never. Each place once, as
// the file system spells it: two entries may name one file in two ways.
void CRun::ListIfThere(const os::Path& path, bool folderToo) {
  os::Kind kind = os::Current().GetPathKind(path);
  if (kind != os::kFile && kind != os::kUnknown && !(kind == os::kFolder && folderToo)) return;
  CString real;
  const CString shown = ShownItem(path, &real);
  // The spelling tells places apart; the full path where there is none.
  const CString& key = real.IsEmpty() ? shown : real;
  if (Contains(listed_, key)) return;
  listed_.Add(key);
  outcome_.leftBehind.Add(shown);
  const os::Path item = real.IsEmpty() ? path : os::Path(real, "");
  Note(kRunLeftBehind, &item);
}

void CRun::JudgeWhatIsLeft() {
  for (int i = 0; i < mayBeLeft_.GetSize(); ++i) ListIfThere(mayBeLeft_.GetAt(i), false);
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

}  // namespace

bool IsSparedEntry(const char* entry) {
  // Matched at every byte and in any letter case, not only where a
  // character starts in the lower-cased entry: lower-casing stops at a byte
  // pair that is no character, and the uninstaller must be spared even then.
  static const size_t n = sizeof kSparedName - 1;
  for (const char* p = entry; *p != '\0'; ++p) {
    if (SameLetters(p, kSparedName, n)) return true;
  }
  return false;
}

namespace {

// The first backslash or slash from p on (Windows takes either), or the
// NUL; in code page 936 the second byte of a character is never one.
const char* NextSeparator(const char* p, bool utf8) {
  while (*p != '\0' && *p != '\\' && *p != '/') p += utf8 ? 1 : mbcs::CharLength(p);
  return p;
}

// Whether the path is a network path ("\\server\share", and what lies
// below it) or a device path ("\\?\...", "\\.\..."). Such a path names
// exactly what it says. "\\name" alone, with no share, is neither.
bool IsNetworkOrDevicePath(const char* path, bool utf8) {
  if (path[0] != '\\' || path[1] != '\\') return false;
  const char* server = path + 2;
  if ((server[0] == '?' || server[0] == '.') && server[1] == '\\') {
    return server[2] != '\0' && !mbcs::IsSpace(static_cast<unsigned char>(server[2]));
  }
  const char* share = NextSeparator(server, utf8);
  if (share == server || *share == '\0') return false;
  return NextSeparator(share + 1, utf8) != share + 1;
}

}  // namespace

CString EntryPath(const char* line, bool utf8) {
  CString entry(line);
  // Everything behind the first space; the whole line when there is none.
  // (No UTF-8 character holds the byte of a space.)
  const char* space = utf8 ? std::strchr(line, ' ') : nullptr;
  int at = utf8 ? (space != nullptr ? static_cast<int>(space - line) : -1) : entry.Find(' ');
  entry = entry.Right(entry.GetLength() - at - 1);
  // A backslash right behind the space makes the path relative to the
  // product folder. A network or device path begins with two, and the rule
  // would make it another path, from the root of the product's drive: such
  // a path is taken as written.
  if (entry.GetAt(0) == '\\' && !IsNetworkOrDevicePath(entry, utf8)) entry.SetAt(0, ' ');
  if (!utf8) {
    entry.MakeLower();
    entry.TrimLeft();
    entry.TrimRight();
    return entry;
  }
  // UTF-8: white space and capitals are ASCII bytes, which occur in no
  // other character, so the text is taken byte by byte.
  const char* text = entry;
  int begin = 0, end = entry.GetLength();
  while (begin < end && mbcs::IsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && mbcs::IsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  CString trimmed(text + begin, end - begin);
  for (int i = 0; i < trimmed.GetLength(); ++i) {
    char c = trimmed.GetAt(i);
    if (c >= 'A' && c <= 'Z') trimmed.SetAt(i, static_cast<char>(c - 'A' + 'a'));
  }
  return trimmed;
}

void RunUninstall(CRunOutcome& outcome, CRunObserver* observer, CRunPrompt* prompt) {
  CRun run(outcome, observer, prompt);
  run.Go();
}

// ---- Whether a log would change the run ------------------------------------
//
// The run itself is gone through, with a table in which deleting, removing
// and starting do nothing but compare their target with the log's file: so
// the files compared are exactly those the run touches, found as the run
// finds them.

namespace {

struct CClashCheck {
  CFileMatcher log;
  int clash = kLogClashNone;
  bool untouched = false;  // no file of the product is opened
  os::Calls inner;  // the table the check was started with
};
CClashCheck* g_clash = nullptr;

void Clash(int why) {
  if (g_clash->clash == kLogClashNone) g_clash->clash = why;
}

os::Handle CheckedOpen(const os::Path& path) {
  if (g_clash->log.Names(path)) Clash(kLogClashInstallLog);
  return g_clash->untouched ? nullptr : g_clash->inner.CreateFileA(path);
}

// The check runs without COM (see NoCom): the shell's reader of links needs
// it, for the few links there are.
bool CheckedTarget(const os::Path& link, CString* utf8) {
  if (g_clash->untouched) return false;
  struct Com {
    const os::Calls& calls;
    bool on;
    ~Com() {
      if (on) calls.CoUninitialize();
    }
  } com = {g_clash->inner, g_clash->inner.CoInitialize()};
  return com.calls.GetShortcutTarget(link, utf8);
}

// Which programs run changes nothing that the run touches.
uint32_t NoProcesses(os::ProcessList*) { return os::kErrorNotSupported; }

uint32_t CheckedLaunch(const os::Path& file, const char*, os::Handle* process) {
  *process = nullptr;
  if (g_clash->log.Names(file)) Clash(kLogClashCompanion);
  return os::kErrorFileNotFound;
}

uint32_t CheckedDelete(const os::Path& path) {
  if (g_clash->log.Names(path)) Clash(kLogClashDeleted);
  return os::kErrorFileNotFound;
}

uint32_t CheckedRemove(const os::Path& path) {
  if (g_clash->log.Names(path) || g_clash->log.IsInside(path)) Clash(kLogClashFolder);
  return os::kErrorFileNotFound;
}

bool NoCom() { return false; }

}  // namespace

int FindLogClash(const char* logUtf8, bool productUntouched) {
  CClashCheck check;
  check.log.Set(os::Path(logUtf8, ""));
  check.untouched = productUntouched;
  CString self;
  if (os::Current().GetFolderPath(os::kProgramFile, &self) && check.log.Names(os::Path(self, ""))) return kLogClashProgram;
  CString folder;
  if (productUntouched && os::Current().GetFolderPath(os::kProgramFolder, &folder) &&
      check.log.IsInside(os::Path(folder, ""))) {
    return kLogClashFolder;
  }

  os::ScopedCalls restore;
  check.inner = os::Current();
  os::Calls& calls = os::Current();
  calls.CreateFileA = CheckedOpen;
  calls.ShellExecuteExA = CheckedLaunch;
  calls.DeleteFileA = CheckedDelete;
  calls.RemoveDirectoryA = CheckedRemove;
  calls.CoInitialize = NoCom;
  calls.GetShortcutTarget = CheckedTarget;
  calls.ListProcesses = NoProcesses;
  g_clash = &check;
  struct Reset {
    ~Reset() { g_clash = nullptr; }
  } reset;
  CRunOutcome outcome;
  RunUninstall(outcome);
  return check.clash;
}
