// The command line and the unattended uninstall.
#include "shell/unattended.h"

#include <cstring>

namespace {

// ASCII letters in either case: the switches are ASCII.
bool SameLetters(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
    if (x == '\0') return true;
  }
  return true;
}

const char kSilent[] = "/S";
const char kLog[] = "/LOG=";

}  // namespace

bool ParseCommandLine(const CStringArray& args, CCommandLine* out) {
  // Every argument is read, also behind one that is not understood, so that
  // a log asked for records why nothing was done.
  bool understood = true;
  for (int i = 0; i < args.GetSize(); ++i) {
    const char* arg = args[i];
    if (SameLetters(arg, kSilent, sizeof kSilent)) {
      out->silent = true;
      continue;
    }
    const size_t prefix = sizeof kLog - 1;
    if (std::strlen(arg) > prefix && SameLetters(arg, kLog, prefix) && out->logPath.IsEmpty()) {
      out->logPath = arg + prefix;
      continue;
    }
    if (understood) out->rejected = arg;
    understood = false;
  }
  return understood;
}

void LogResult(CRunLog* log, const CRunOutcome& outcome, int exitCode) {
  if (log == nullptr) return;
  int left = outcome.leftBehind.GetSize();
  int scheduled = outcome.scheduled.GetSize();
  CString what;
  if (left != 0) what.Format("%d item%s left behind", left, left == 1 ? "" : "s");
  if (scheduled != 0) {
    // "2 items scheduled ...", or behind what is left "1 item left behind, 2 scheduled ...".
    CString more;
    more.Format("%s%d%s scheduled for removal at restart", left != 0 ? ", " : "", scheduled,
                left != 0 ? "" : scheduled == 1 ? " item" : " items");
    what += more;
  }
  log->Result(what.IsEmpty() ? "everything removed" : what.GetString(), exitCode);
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
