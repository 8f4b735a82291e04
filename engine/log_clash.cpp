// Whether a log would change the run.
//
// The run itself is gone through, with a table in which deleting, removing
// and starting do nothing but compare their target with the log's file: so
// the files compared are exactly those the run touches, found as the run
// finds them.
#include "engine/file_matcher.h"
#include "engine/uninstall.h"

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
