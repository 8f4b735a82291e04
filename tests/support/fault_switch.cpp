// Test-only switches linked into Uninstall-faults.exe, so that failures of
// the real program can be driven from outside:
//   NX_FAIL_RUN_ALLOCATION=N       the N-th allocation of the first uninstall
//                                  run fails (a run starts with COM's
//                                  initialisation: the product's lock, taken
//                                  before, looks up the program's folder too);
//   NX_REFUSE_RESTART_REMOVALS=T   Windows refuses to remove at its restart
//                                  every path that holds the text T
//                                  (access denied, as for a user who is no
//                                  administrator);
//   NX_FAULT_AT_RUN_START=1        the uninstall run throws, at its start,
//                                  an exception that nothing in the program
//                                  catches: an internal fault.
#include <cstdlib>
#include <cstring>

#include "base/afxmem.h"
#include "os/os.h"

namespace {

long g_failAt = 0;   // the allocation to fail, counted from the run's start
long g_count = -1;   // -1 until the run starts
const char* g_refused = nullptr;

bool StartOfRun() {
  if (g_count < 0) g_count = 0;
  return os::Backend().CoInitialize();
}

struct Fault {};

bool FaultAtStartOfRun() { throw Fault(); }

void* Allocate(size_t size) {
  if (g_count >= 0 && ++g_count == g_failAt) return nullptr;
  return AfxDefaultHeap().Alloc(size);
}

// The text is looked for in the whole path: a file moved aside for the
// restart is named by its full path alone.
uint32_t DeleteAtRestart(const os::Path& path) {
  if (std::strstr(path.name, g_refused) != nullptr || (path.folder != nullptr && std::strstr(path.folder, g_refused) != nullptr))
    return os::kErrorAccessDenied;
  return os::Backend().DeleteAtRestart(path);
}

struct Switch {
  Switch() {
    const char* n = std::getenv("NX_FAIL_RUN_ALLOCATION");
    if (n != nullptr && std::atol(n) > 0) {
      g_failAt = std::atol(n);
      os::Current().CoInitialize = StartOfRun;
      AfxHeap().Alloc = Allocate;
    }
    const char* fault = std::getenv("NX_FAULT_AT_RUN_START");
    if (fault != nullptr && std::strcmp(fault, "1") == 0) os::Current().CoInitialize = FaultAtStartOfRun;
    g_refused = std::getenv("NX_REFUSE_RESTART_REMOVALS");
    if (g_refused != nullptr && g_refused[0] != '\0') os::Current().DeleteAtRestart = DeleteAtRestart;
  }
} g_switch;

}  // namespace
