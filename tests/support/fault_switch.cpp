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
//   NX_STOP_AFTER_CHANGE=N         the process ends, as a kill ends it (no
//                                  clean-up, no exit code of its own), right
//                                  after the N-th change the run makes to
//                                  the file system or to what goes at the
//                                  restart: a run cut short at each of its
//                                  steps in turn;
//   NX_CHANGES_RECORD=F            each such change is written to the file F
//                                  (UTF-8), one a line: its number, the call
//                                  and its path;
//   NX_FAULT_AT_RUN_START=1        the uninstall run throws, at its start,
//                                  an exception that nothing in the program
//                                  catches: an internal fault.
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "base/afxmem.h"
#include "base/cstring.h"
#include "os/os.h"

namespace {

long g_failAt = 0;   // the allocation to fail, counted from the run's start
long g_count = -1;   // -1 until the run starts
const char* g_refused = nullptr;
long g_stopAfter = 0;  // the change after which the process ends
long g_changes = 0;
os::Calls g_inner;     // the calls as they were, before the stop was put in

HANDLE g_record = INVALID_HANDLE_VALUE;

// Recorded, and then the process ends right here when it is the one, as a
// kill would end it.
void Changed(const char* call, const os::Path& path) {
  ++g_changes;
  if (g_record != INVALID_HANDLE_VALUE) {
    CString full;
    if (!g_inner.FullPathName(path, os::kCodePageUtf8, &full)) full = path.name;
    CString line;
    line.Format("%d %s %s\r\n", static_cast<int>(g_changes), call, full.GetString());
    DWORD written = 0;
    ::WriteFile(g_record, line.GetString(), static_cast<DWORD>(line.GetLength()), &written, nullptr);
  }
  if (g_changes == g_stopAfter) ::TerminateProcess(::GetCurrentProcess(), 0xDEAD);
}
uint32_t StopDelete(const os::Path& path) {
  const uint32_t error = g_inner.DeleteFileA(path);
  Changed("DeleteFileA", path);
  return error;
}
uint32_t StopRemove(const os::Path& path) {
  const uint32_t error = g_inner.RemoveDirectoryA(path);
  Changed("RemoveDirectoryA", path);
  return error;
}
int StopDeleteReadOnly(const os::Path& path, bool clear, uint32_t* attributes, uint32_t* error) {
  const int result = g_inner.DeleteReadOnly(path, clear, attributes, error);
  Changed("DeleteReadOnly", path);
  return result;
}
uint32_t StopSetAttributes(const os::Path& path, uint32_t attributes) {
  const uint32_t error = g_inner.SetFileAttributesA(path, attributes);
  Changed("SetFileAttributesA", path);
  return error;
}
uint32_t StopAtRestart(const os::Path& path) {
  const uint32_t error = g_inner.DeleteAtRestart(path);
  Changed("DeleteAtRestart", path);
  return error;
}
uint32_t StopMove(const os::Path& from, const os::Path& to) {
  const uint32_t error = g_inner.MoveFileA(from, to);
  Changed("MoveFileA", from);
  return error;
}
uint32_t StopMakeFolder(const os::Path& folder) {
  const uint32_t error = g_inner.MakePrivateFolder(folder);
  Changed("MakePrivateFolder", folder);
  return error;
}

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
    const char* stop = std::getenv("NX_STOP_AFTER_CHANGE");
    const char* record = std::getenv("NX_CHANGES_RECORD");
    if (record != nullptr && record[0] != '\0') {
      g_record = ::CreateFileA(record, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if ((stop != nullptr && std::atol(stop) > 0) || g_record != INVALID_HANDLE_VALUE) {
      g_stopAfter = stop != nullptr ? std::atol(stop) : 0;
      g_inner = os::Current();
      os::Calls& c = os::Current();
      c.DeleteFileA = StopDelete;
      c.RemoveDirectoryA = StopRemove;
      c.DeleteReadOnly = StopDeleteReadOnly;
      c.SetFileAttributesA = StopSetAttributes;
      c.DeleteAtRestart = StopAtRestart;
      c.MoveFileA = StopMove;
      c.MakePrivateFolder = StopMakeFolder;
    }
  }
} g_switch;

}  // namespace
