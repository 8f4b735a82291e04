// The command line and the unattended uninstall.
#include "shell/unattended.h"

#include <cstring>

#include "engine/product_lock.h"
#include "base/mbcs.h"
#include "base/unicode.h"

namespace {

// The switches are ASCII, in either letter case.
const char kSilent[] = "/S";
const char kLog[] = "/LOG=";
// Other installers' "do not restart Windows", which deployment tools pass
// out of habit. This program never restarts Windows: the switch is
// understood and changes nothing.
const char kNoRestart[] = "/NORESTART";

}  // namespace

bool ParseCommandLine(const CStringArray& args, CCommandLine* out) {
  // Every argument is read, also behind one that is not understood, so that
  // a log asked for records why nothing was done.
  bool understood = true;
  for (int i = 0; i < args.GetSize(); ++i) {
    const char* arg = args[i];
    // An argument that is not UTF-8 is not what was typed: no switch, and
    // no path (its file would be another one).
    const bool exact = unicode::IsUtf8(arg);
    if (exact && mbcs::SameLetters(arg, kSilent, sizeof kSilent)) {
      out->silent = true;
      continue;
    }
    if (exact && mbcs::SameLetters(arg, kNoRestart, sizeof kNoRestart)) continue;
    const size_t prefix = sizeof kLog - 1;
    if (exact && std::strlen(arg) > prefix && mbcs::SameLetters(arg, kLog, prefix) && out->logPath.IsEmpty()) {
      out->logPath = arg + prefix;
      continue;
    }
    if (understood) out->rejected = arg;
    understood = false;
  }
  return understood;
}

const char kNothingInOwnFolder[] = "nothing done (started from the uninstaller's own folder, which goes at the next restart)";

int ExitCodeFor(const CRunOutcome& outcome) {
  if (outcome.leftBehind.GetSize() != 0 || outcome.logNotWhole != kLogWhole) return kExitLeftBehind;
  return outcome.scheduled.GetSize() != 0 ? kExitRestartNeeded : kExitDone;
}

void LogResult(CRunLog* log, const CRunOutcome& outcome, int exitCode) {
  if (log == nullptr) return;
  int left = outcome.leftBehind.GetSize();
  int scheduled = outcome.scheduled.GetSize();
  CString what;
  if (outcome.logNotWhole != kLogWhole) {
    what = "install.log not read whole (";
    what += LogNotWholeWords(outcome.logNotWhole);
    what += "); the product may not be fully removed";
  }
  if (left > 0) {
    CString items;
    items.Format("%d item%s left behind", left, left == 1 ? "" : "s");
    if (!what.IsEmpty()) what += "; ";
    what += items;
  }
  if (scheduled != 0) {
    // "2 items scheduled ...", or behind what is left "1 item left behind, 2 scheduled ...".
    CString more;
    more.Format("%s%d%s scheduled for removal at restart", left != 0 ? ", " : what.IsEmpty() ? "" : "; ", scheduled,
                left != 0 ? "" : scheduled == 1 ? " item" : " items");
    what += more;
  }
  if (outcome.inOwnFolder) {
    what = kNothingInOwnFolder;
  } else if (what.IsEmpty() && outcome.programStays == kStaysNoLog) {
    // Nothing is known to be left, and nothing to be gone: the product's
    // files may all still be there.
    what = "no install.log read; the product's files may still be there";
  } else if (what.IsEmpty() && outcome.programStays == kStaysCannotLeave) {
    what = "everything removed but the uninstaller";
  }
  log->Result(what.IsEmpty() ? "everything removed" : what.GetString(), exitCode);
}

void LogLock(CRunLog* log, int state, uint32_t error) {
  if (log == nullptr || state == kLockHeld) return;
  if (state == kLockBusy) {
    log->Line("another uninstaller of this product is running");
    log->Result("nothing done", kExitAlreadyRunning);
    return;
  }
  CString line;
  if (error == os::kErrorNotOurs) {
    // Anybody may make an object of the lock's name first: one that no
    // administrator made is no lock.
    line = "not locked against a second uninstaller (its name is taken by a program no administrator started); going on";
  } else {
    line.Format("not locked against a second uninstaller (error %d); going on", static_cast<int>(error));
  }
  log->Line(line);
}

int RunUnattended(CRunLog* log) {
  try {
    CRunOutcome outcome;
    RunUninstall(outcome, log);
    int code = ExitCodeFor(outcome);
    LogResult(log, outcome, code);
    return code;
  } catch (const CMemoryException&) {
    // The line allocates nothing.
    if (log != nullptr) log->Result("out of memory", kExitOutOfMemory);
    return kExitOutOfMemory;
  }
}
