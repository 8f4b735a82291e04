// The uninstall run: the uninstaller and the product folder, at the end of
// a run.
#include "engine/run.h"

// Why the uninstaller stays where it is (a ProgramStays), or 0 when it
// goes. It stays whenever the person may need it again: something is left
// for them, or install.log could not be used (the product's files may all
// still be there). Only the running program's own file ever moves, and
// only from the product folder itself, whatever way leads there.
int CRun::WhyProgramStays(const CString& self) const {
  if (outcome_.leftBehind.GetSize() != 0) return kStaysLeftBehind;
  if (outcome_.logNotWhole != kLogWhole) return kStaysLogNotWhole;
  if (!logRead_) return kStaysNoLog;
  const char* text = self;
  const char* last = LastPart(text);
  if (self.IsEmpty() || !program_.IsKnown() || last == text) return kStaysElsewhere;
  const CString above(text, static_cast<int>(last - text) - 1);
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
  const char* text = folder;
  const char* last = LastPart(text);
  const CString parent(text, last > text ? static_cast<int>(last - text) - 1 : 0);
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
  error = os::Current().RemoveDirectoryA(own);
  Note(error == os::kOk ? kRunFolderRemoved : IsNotFound(error) ? kRunFolderAbsent : kRunFolderLeft, &own, error);
  return false;
}

// The product folder, once the uninstaller has left it (or goes at the
// restart from it): removed if it is empty, never with what it holds. One
// that stays only for what goes at the restart goes after that; one that
// holds anything else (the person's own files) stays with it, and the run
// is complete all the same.
void CRun::RemoveProductFolder(const os::Path& product) {
  const uint32_t error = os::Current().RemoveDirectoryA(product);
  Note(error == os::kOk ? kRunFolderRemoved : IsNotFound(error) ? kRunFolderAbsent : kRunFolderLeft, &product, error);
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
