// The uninstall run: what is left for the person and what goes at the
// restart, each item as it is shown.
#include <cstring>

#include "engine/run.h"

namespace {

// How many numbered names beside a file are tried for moving it aside.
const int kAsideTries = 100;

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

}  // namespace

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

uint32_t MoveAside(const os::Path& file, CString* aside) {
  CString full;
  if (!os::Current().GetFullPathName(file, os::kCodePageUtf8, &full)) return os::kErrorInvalidName;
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
