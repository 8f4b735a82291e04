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

// The last part of a full path: behind its last backslash (UTF-8, in which
// no character holds the byte of a backslash).
const char* LastPart(const char* path) {
  const char* slash = std::strrchr(path, '\\');
  return slash != nullptr ? slash + 1 : path;
}

// The folder a path lies in, as it is spelt: all before its last backslash;
// empty when there is nothing before one.
CString FolderOf(const char* path) {
  const char* last = LastPart(path);
  return CString(path, last > path ? static_cast<int>(last - path) - 1 : 0);
}

// Where the drive or share of a full path (UTF-8) ends: behind "C:" in
// "C:\x" and in "\\?\C:\x", behind the share in "\\server\share\x" and in
// "\\?\UNC\server\share\x"; 0 for a path from the root alone ("\x", as the
// POSIX stand-in names files); -1 for none of these (a device, a volume by
// its name).
int RootEnd(const char* path) {
  int at = 0;
  if (path[0] == '\\' && path[1] == '\\' && (path[2] == '?' || path[2] == '.') && path[3] == '\\') {
    at = 4;
    if (std::strncmp(path + at, "UNC\\", 4) != 0) return path[at] != '\0' && path[at + 1] == ':' ? at + 2 : -1;
    at += 2;  // the server follows "UNC\" as it follows the "\\" of "\\server"
  } else if (path[0] != '\0' && path[1] == ':') {
    return 2;
  } else if (path[0] == '\\' && path[1] != '\\') {
    return 0;
  } else if (path[0] != '\\') {
    return -1;
  }
  const char* server = path + at + 2;
  const char* share = std::strchr(server, '\\');
  if (share == nullptr || share == server) return -1;
  const char* end = std::strchr(share + 1, '\\');
  return end == nullptr || end == share + 1 ? -1 : static_cast<int>(end - path);
}

bool SameId(const os::FileId& a, const os::FileId& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

// One file (or a path where none is yet), and whether another path names
// it however it is spelt: in another letter case, by its short name, by
// another way to its folder, or by another of its names (a hard link).
// Only Windows can say, and asking it costs calls: so a path is asked about
// only when its last part is the file's name or its short name in any
// letter case, or when the file has other names.
class CFileMatcher {
 public:
  CFileMatcher() : known_(false), haveId_(false), id_(), folderCount_(0) {}
  CFileMatcher(const CFileMatcher&) = delete;
  CFileMatcher& operator=(const CFileMatcher&) = delete;

  // The file; a path that cannot be resolved matches nothing. With folders,
  // the identities of the folders it lies in are taken too (nearest first),
  // so that a path to it, or to a folder it lies in, is found by what it
  // reaches and not by its spelling: through a link or a junction, another
  // drive letter or a network spelling of a local folder, also while the
  // file is not there yet.
  void Set(const os::Path& file, bool folders = false) {
    known_ = os::Current().GetRealPath(file, &real_, &shortName_);
    if (!known_) return;
    haveId_ = os::Current().GetFileId(file, &id_);
    CString full;
    if (!folders || !os::Current().FullPathName(file, os::kCodePageUtf8, &full)) return;
    const char* text = full;
    const int root = RootEnd(text);
    for (int end = full.GetLength(); root >= 0 && folderCount_ < kMaxFolders;) {
      while (end > 0 && text[end - 1] != '\\') --end;
      if (--end < root || end <= 0) break;
      // "C:" is the drive's root here (the table adds its backslash).
      Folder& f = folders_[folderCount_++];
      f.known = os::Current().GetFileId(os::Path(CString(text, end), ""), &f.id);
    }
  }

  // With anyName, whatever the path's last part is.
  bool Names(const os::Path& path, bool anyName = false) const {
    if (!known_) return false;
    CString full;
    const bool resolved = os::Current().FullPathName(path, os::kCodePageUtf8, &full);
    if (!anyName && !(haveId_ && id_.links > 1) && !(resolved && IsItsName(LastPart(full)))) return false;
    os::FileId other;
    if (haveId_ && os::Current().GetFileId(path, &other)) return SameId(other, id_);
    // Not there (yet), or not to be looked at: its name in its folder,
    // however the folder is reached.
    if (resolved && folderCount_ > 0 && folders_[0].known && IsItsName(LastPart(full))) {
      const CString folder = FolderOf(full);
      if (!folder.IsEmpty() && os::Current().GetFileId(os::Path(folder, ""), &other) && SameId(other, folders_[0].id))
        return true;
    }
    CString real;
    return os::Current().GetRealPath(path, &real, nullptr) && SameLetters(real, real_);
  }

  // Whether the path could be resolved.
  bool IsKnown() const { return known_; }

  // Whether the file lies below the folder, at any depth: the folder is one
  // of those it lies in, or (where that cannot be told) its spelling begins
  // the file's.
  bool IsInside(const os::Path& folder) const {
    if (!known_) return false;
    os::FileId id;
    if (folderCount_ > 0 && os::Current().GetFileId(folder, &id)) {
      for (int i = 0; i < folderCount_; ++i) {
        if (folders_[i].known && SameId(folders_[i].id, id)) return true;
      }
    }
    CString real;
    if (!os::Current().GetRealPath(folder, &real, nullptr)) return false;
    const size_t n = static_cast<size_t>(real.GetLength());
    return static_cast<size_t>(real_.GetLength()) > n && SameLetters(real_, real, n) && real_.GetAt(real.GetLength()) == '\\';
  }

 private:
  bool IsItsName(const char* last) const {
    return SameLetters(last, LastPart(real_)) || (!shortName_.IsEmpty() && SameLetters(last, shortName_));
  }

  // The folders looked at above a file: enough for any real depth; one
  // deeper is found by its spelling.
  static const int kMaxFolders = 32;
  struct Folder {
    bool known;
    os::FileId id;
  };

  bool known_;
  CString real_;       // UTF-8, as the file system spells it
  CString shortName_;  // of its last part; empty when it has none of its own
  bool haveId_;        // it exists and could be looked at
  os::FileId id_;
  Folder folders_[kMaxFolders];
  int folderCount_;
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
  if (!os::Current().FullPathName(real->IsEmpty() ? path : os::Path(*real, ""), os::kCodePageUtf8, &shown)) {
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
  uint32_t RemoveEmptyFolder(const os::Path& folder);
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

// A file the run removes whose deletion was refused with `error`. Only then
// are its attributes looked at: a file that deletes at once costs nothing
// more. A listed file that is read-only loses that attribute, and no other,
// and is deleted; but the attribute is the file's, seen through each of its
// names: one with another name (a hard link), or that a link leads to, keeps
// it and is left. What a restart cures and is still there is moved aside and
// scheduled for removal at the restart; what cannot be scheduled is left as
// it was.
void CRun::DeleteRefused(const os::Path& path, uint32_t error, bool listed) {
  uint32_t attributes = 0;
  const bool file = IsCuredByRestart(error) && os::Current().GetFileAttributesA(path, &attributes) == os::kOk &&
                    (attributes & os::kAttributeDirectory) == 0;
  const bool readOnly = file && (attributes & os::kAttributeReadOnly) != 0;
  bool cleared = false;
  if (readOnly && listed && !os::Current().IsOnlyName(path)) {
    Note(kRunReadOnlyKept, &path);
  } else if (readOnly && listed) {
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
  CString stuck;
  if (file && IsCuredByRestart(error) && (cleared || !readOnly) && ScheduleAside(path, &stuck)) return;
  // Where it is now: under its own name, or (rarely) the one it was moved
  // aside to.
  const os::Path here = stuck.IsEmpty() ? path : os::Path(stuck, "");
  if (cleared && os::Current().SetFileAttributesA(here, attributes) == os::kOk) Note(kRunReadOnlyRestored, &here);
  MayBeLeft(here);
}

// What goes at the restart is first moved aside, to a name beside it that no
// installer writes, and only that name is handed to Windows: a product
// installed again before the restart keeps the files it brings. A file that
// cannot be moved (held open without delete sharing) is handed over by its
// own name, as before. False when Windows will not take it: the file is
// then back under its own name, or, when that name was taken meanwhile,
// under the one in *stuck.
bool CRun::ScheduleAside(const os::Path& path, CString* stuck, bool counted) {
  CString aside;
  uint32_t error = MoveAside(path, &aside);
  if (IsNotFound(error)) {
    // Gone meanwhile: nothing to hand over, and its name may soon be a new
    // file's.
    Note(kRunAlreadyAbsent, &path);
    return true;
  }
  if (error != os::kOk) {
    Note(kRunNotMovedAside, &path, error);
    return Scheduled(path, os::Current().DeleteAtRestart(path), counted);
  }
  // Handed over before anything else is done (or allocated): moved aside,
  // it must not be left out of the list by a run that ends here.
  const os::Path moved(aside, "");
  error = os::Current().DeleteAtRestart(moved);
  Note(kRunMovedAside, &path, 0, &moved);
  if (Scheduled(moved, error, counted)) return true;
  if (os::Current().MoveFileA(moved, path) == os::kOk) {
    Note(kRunMovedBack, &moved, 0, &path);
  } else {
    stuck->Swap(aside);
  }
  return false;
}

// Asks Windows to remove the file, or the folder, at its next restart.
bool CRun::ScheduleRemoval(const os::Path& path, bool counted) {
  return Scheduled(path, os::Current().DeleteAtRestart(path), counted);
}

// What became of asking Windows to remove the path at its restart. Only
// what is counted is the person's to wait for (the outcome's list); what
// is left of the uninstaller is not.
bool CRun::Scheduled(const os::Path& path, uint32_t error, bool counted) {
  if (error != os::kOk) {
    Note(kRunNotScheduled, &path, error);
    return false;
  }
  Note(kRunScheduled, &path);
  scheduledPaths_.Add(path);
  if (!counted) {
    programLeft_.Add(path);
    return true;
  }
  CString real;
  const CString shown = ShownItem(path, &real);
  if (!Contains(outcome_.scheduled, shown)) outcome_.scheduled.Add(shown);  // else an entry listed twice
  return true;
}

void CRun::RemoveSubFolders() {
  for (const char* name : kSubFolders) RemoveFolder(os::Path(name));
}

// Removes a folder if it is empty (never what it holds), and says what
// became of it.
uint32_t CRun::RemoveEmptyFolder(const os::Path& folder) {
  const uint32_t error = os::Current().RemoveDirectoryA(folder);
  Note(error == os::kOk ? kRunFolderRemoved : IsNotFound(error) ? kRunFolderAbsent : kRunFolderLeft, &folder, error);
  return error;
}

// Removes one of the product's folders if it is empty. One that stays is
// looked at: when all it holds goes all the same (what this run scheduled,
// and what it deleted whose name stays until another program that shares
// deletion lets go of it), Windows removes it at the restart after them, or,
// when Windows will not take it, it is left for the person. A folder that
// also holds anything else (the person's own files) stays, as it should.
void CRun::RemoveFolder(const os::Path& folder) {
  const uint32_t error = RemoveEmptyFolder(folder);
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
  for (int i = 0; i < foldersLeft_.GetSize(); ++i) ListIfThere(foldersLeft_.GetAt(i), true);
}

// ---- The uninstaller and the product folder ----------------------------------

// Why the uninstaller stays where it is (a ProgramStays), or 0 when it
// goes. It stays whenever the person may need it again: something is left
// for them, or install.log could not be used (the product's files may all
// still be there). Only the running program's own file ever moves, and
// only from the product folder itself, whatever way leads there.
int CRun::WhyProgramStays(const CString& self) const {
  if (outcome_.leftBehind.GetSize() != 0) return kStaysLeftBehind;
  if (outcome_.logNotWhole != kLogWhole) return kStaysLogNotWhole;
  if (!logRead_) return kStaysNoLog;
  const CString above = FolderOf(self);
  if (!program_.IsKnown() || above.IsEmpty()) return kStaysElsewhere;
  return product_.Names(os::Path(above, ""), true) ? 0 : kStaysElsewhere;
}

// At the end of a run that left nothing for the person, the uninstaller
// leaves the product folder, and the folder goes if that leaves it empty.
// Windows refuses to delete a running program's file but lets it be
// renamed, also into another folder of the same volume: so it is moved into
// a new folder of its own beside the product folder, which only
// administrators and the system may enter (nobody can swap the file before
// the restart, nor plant anything beside it), and the file and then that
// folder are handed to the restart. Nothing is copied and nothing started:
// the process the caller started ends with the true exit code, and nothing
// is left in a temporary folder. Where the move cannot be made (the product
// folder is a volume of its own, the new folder cannot be made, Windows
// will not take the moved file), the uninstaller goes at the restart from
// the product folder, moved aside there first, and the product folder
// after it.
void CRun::LeaveProductFolder(const CString& folder, const CString& self) {
  const os::Path program(self, "");
  if (const int why = WhyProgramStays(self)) {
    Note(kRunProgramStays, self.IsEmpty() ? nullptr : &program, static_cast<uint32_t>(why));
    return;
  }
  // The folder that holds the product folder: the same volume (unless the
  // product folder is a volume of its own), and a folder where those who
  // installed the product may write. A temporary folder is neither.
  const CString parent = FolderOf(folder);
  const os::Path above(parent, "");
  // Windows removes no folder that is some process's current folder (the
  // removal fails with a sharing violation), and the run made the product
  // folder this one's: the folder above is made current instead.
  const uint32_t error = parent.IsEmpty() ? os::kErrorPathNotFound : os::Current().SetCurrentDirectoryA(above);
  Note(error == os::kOk ? kRunCurrentFolder : kRunCurrentFolderNotChanged, &above, error);
  if (error != os::kOk || !MoveProgramOut(program, above)) {
    CString stuck;
    outcome_.program = ScheduleAside(program, &stuck, false) ? kProgramGoesInPlace : kProgramNotScheduled;
  }
  RemoveProductFolder(os::Path(folder, ""));
}

// The uninstaller into a new folder of its own inside `above`, the file and
// then the folder handed to the restart in that order (Windows removes a
// folder at boot only when it is empty by then). False when it could not
// be moved, or Windows would not take it: it is then back where it was.
bool CRun::MoveProgramOut(const os::Path& program, const os::Path& above) {
  CString made;
  uint32_t error = os::Current().MakePrivateFolder(above, kPrivateFolderPrefix, &made);
  if (error != os::kOk) {
    Note(kRunPrivateFolderNotMade, &above, error);
    return false;
  }
  const os::Path own(made, "");
  Note(kRunPrivateFolderMade, &own);
  CString to;
  to.Format("%s\\%s", made.GetString(), LastPart(program.folder));
  const os::Path moved(to, "");
  error = os::Current().MoveFileA(program, moved);
  if (error != os::kOk) {
    // Another volume (ERROR_NOT_SAME_DEVICE: no copy is made), or refused.
    Note(kRunProgramNotMovedOut, &program, error);
  } else {
    // Handed over before anything else is done, as whatever is moved aside.
    error = os::Current().DeleteAtRestart(moved);
    Note(kRunProgramMovedOut, &program, 0, &moved);
    if (Scheduled(moved, error, false)) {
      outcome_.program = kProgramMovedOut;
      // Refused, only an empty folder that nobody but administrators may
      // enter would stay: the log says so.
      ScheduleRemoval(own, false);
      return true;
    }
    if (os::Current().MoveFileA(moved, program) != os::kOk) {
      // Neither scheduled nor back: it stays in its own folder.
      outcome_.program = kProgramNotScheduled;
      return true;
    }
    Note(kRunMovedBack, &moved, 0, &program);
  }
  RemoveEmptyFolder(own);
  return false;
}

// The product folder, once the uninstaller has left it (or goes at the
// restart from it): removed if it is empty, never with what it holds. One
// that stays only for what goes at the restart goes after that; one that
// holds anything else (the person's own files) stays with it, and the run
// is complete all the same.
void CRun::RemoveProductFolder(const os::Path& product) {
  const uint32_t error = RemoveEmptyFolder(product);
  if (error == os::kOk || IsNotFound(error)) {
    outcome_.productFolder = kProductFolderRemoved;
    return;
  }
  outcome_.productFolder = kProductFolderHolds;
  // What it holds is judged in the light of install.log, whose entries name
  // files relative to it: it is made current again (it stays either way).
  if (os::Current().SetCurrentDirectoryA(product) != os::kOk) return;
  Note(kRunCurrentFolder, &product);
  if (!os::Current().HoldsOnly(product, scheduledPaths_, this)) return;
  // Waiting for the uninstaller alone needs no restart to finish the
  // uninstall; waiting for anything else does.
  const bool counted = programLeft_.GetSize() == 0 || !os::Current().HoldsOnly(product, programLeft_, nullptr);
  if (ScheduleRemoval(product, counted)) {
    outcome_.productFolder = kProductFolderAtRestart;
  } else if (counted) {
    ListIfThere(product, true);
  }
}

// ---- Programs running from the product folder; all users' shortcuts ---------

// Whether the path (UTF-8) lies inside the product folder, at any depth:
// one of the folders on its way is the product folder itself, however
// either is spelt (another letter case, a short name, another way to it
// through a junction). Each folder is asked for its identity.
bool CRun::LiesInProduct(const char* path) const {
  CString full;
  if (!product_.IsKnown() || !os::Current().FullPathName(os::Path(path, ""), os::kCodePageUtf8, &full)) {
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

uint32_t MoveAside(const os::Path& file, CString* aside) {
  CString full;
  if (!os::Current().FullPathName(file, os::kCodePageUtf8, &full)) return os::kErrorInvalidName;
  // Numbered, the first free one: a name left by an earlier run that is
  // still waiting for the restart keeps what it names.
  uint32_t error = os::kErrorAlreadyExists;
  for (int n = 1; n <= kAsideTries && (error == os::kErrorAlreadyExists || error == os::kErrorFileExists); ++n) {
    CString name;
    name.Format("%s%s%d", full.GetString(), kAsideSuffix, n);
    error = os::Current().MoveFileA(file, os::Path(name, ""));
    if (error == os::kOk) aside->Swap(name);
  }
  return error;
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
uint32_t NoPrivateFolder(const os::Path&, const char*, CString*) { return os::kErrorAccessDenied; }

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
uint32_t Refused(const os::Path&) { return os::kErrorAccessDenied; }
uint32_t RefusedMove(const os::Path&, const os::Path&) { return os::kErrorAccessDenied; }
uint32_t RefusedAttributes(const os::Path&, uint32_t) { return os::kErrorAccessDenied; }
bool HoldsMore(const os::Path&, const os::PathList&, os::CEntryJudge*) { return false; }

}  // namespace

int FindLogClash(const char* logUtf8, bool productUntouched) {
  CClashCheck check;
  check.log.Set(os::Path(logUtf8, ""), true);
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
  // Nothing above fails in a way that leads there; should it, still
  // nothing is changed.
  calls.SetFileAttributesA = RefusedAttributes;
  calls.MoveFileA = RefusedMove;
  calls.DeleteAtRestart = Refused;
  calls.HoldsOnly = HoldsMore;
  calls.GetShortcutTarget = CheckedTarget;
  calls.ListProcesses = NoProcesses;
  calls.MakePrivateFolder = NoPrivateFolder;
  g_clash = &check;
  struct Reset {
    ~Reset() { g_clash = nullptr; }
  } reset;
  CRunOutcome outcome;
  RunUninstall(outcome);
  return check.clash;
}
