// The program's command line and its unattended uninstall, for deployment
// tools that remove the product from many machines at once.
//
//   Uninstall.exe                  the confirmation dialog, as always
//   Uninstall.exe /S               no dialog, no message: uninstall at once;
//                                  the exit code says how it went
//   Uninstall.exe /LOG=<path>      append a record of the run to <path>
//                                  (UTF-8 text), with /S or with the dialog
//   Uninstall.exe /NORESTART       changes nothing, with /S or without: the
//                                  program never restarts Windows anyway
//
// Switches in either letter case, each on its own; a path with spaces in
// double quotes, as Windows splits a command line ("/LOG=C:\a b\x.log" or
// /LOG="C:\a b\x.log"). /S and /NORESTART may be repeated; a second /LOG= is not
// understood, nor is anything else, nor an argument that is not exact
// Unicode (a lone surrogate): nothing is then done. A log that would change
// the run (install.log, the program, a file the run deletes), or whose path
// leads elsewhere than the file it names, is refused.
#pragma once

#include "engine/run_log.h"
#include "engine/uninstall.h"
#include "base/cstring.h"
#include "framework/afxfault.h"

// Exit codes. With the dialog the program exits 0, as it always has; 1 is
// the entry point's own: the program could not start at all.
enum ExitCode {
  kExitDone = 0,            // everything the run handles is gone
  kExitLeftBehind = 2,      // the run finished and left something (the log lists it)
  kExitOutOfMemory = 3,     // memory ran out; what was deleted stays deleted
  kExitBadCommandLine = 4,  // an argument was not understood; nothing was done
  kExitLogRefused = 5,      // /LOG= names a file the run reads, starts or removes
                            // (FindLogClash), or leads elsewhere (a link on the
                            // way, another name of the file: CRunLog::Refused);
                            // nothing was done, nothing written
  // Everything else is gone, and Windows removes the rest at its next restart
  // (ERROR_SUCCESS_REBOOT_REQUIRED, which deployment tools read as "success,
  // restart required").
  kExitRestartNeeded = 3010,
  // Another uninstaller of the product is running; nothing was done
  // (ERROR_INSTALL_ALREADY_RUNNING, which deployment tools retry later).
  kExitAlreadyRunning = 1618,
  // The program stopped on an internal fault (framework/afxfault.h:
  // ERROR_INSTALL_FAILURE, a failure of the uninstaller itself, apart from
  // running out of memory); what was already deleted stays deleted.
  kExitInternalFault = kAfxExitInternalFault,
};

struct CCommandLine {
  CCommandLine() : silent(false) {}
  bool silent;
  CString logPath;   // UTF-8, as given; empty for no log
  CString rejected;  // the first argument not understood
};

// Reads the arguments (UTF-8, without the program's own name). False when
// one is not understood; `rejected` names the first such. The others are
// read all the same (a log asked for records the failure). An argument that
// is not well-formed UTF-8 (Windows gave a lone surrogate) is never
// understood, and never taken as the log's path.
bool ParseCommandLine(const CStringArray& args, CCommandLine* out);

// The uninstall without the dialog: runs it from the program's own folder,
// records it in log (may be null or not open) and returns the exit code.
// Shows nothing, also when memory runs out.
int RunUnattended(CRunLog* log);

// The exit code that a run's outcome comes to: kExitLeftBehind when anything
// is left for a person or install.log was not read whole, else
// kExitRestartNeeded when Windows removes something at its restart, else
// kExitDone.
int ExitCodeFor(const CRunOutcome& outcome);

// What a run started from the uninstaller's own folder comes to (a run cut
// short moved it there; the folder goes at the next restart).
extern const char kNothingInOwnFolder[];

// The log's last line for a run: what it came to, what it scheduled, and the
// exit code.
void LogResult(CRunLog* log, const CRunOutcome& outcome, int exitCode);

// What became of the product's lock (a ProductLockState, engine/product_lock.h),
// for the log (may be null): a lock held says nothing; another uninstaller
// running ends the record with exit code 1618; a lock not to be had is said,
// and the uninstall goes on.
void LogLock(CRunLog* log, int state, uint32_t error);
