// The uninstall run: what follows the user's "是".
//
// Asks the product's own program to unregister itself, deletes every file
// that install.log lists (sparing the uninstaller), removes the product's
// three sub-folders when empty, and deletes the product's shortcuts. Every
// step is attempted whatever the others did; the run never stops on a failed
// call. What is in use (or denied) now is left to Windows to remove at its
// next restart. Running out of memory throws CMemoryException out of the run.
#pragma once

#include <cstdint>

#include "framework/cstring.h"
#include "os/os.h"

// How a run ended. Each item is a full path in code page 936, as it is shown.
struct CRunOutcome {
  // What a run left that a person can still delete, judged once at its end:
  // listed files whose deletion failed and that are files still, shortcuts
  // likewise, and an install.log that is there but could not be loaded.
  // Folders, drive roots and devices are never items: the run deletes no
  // folder that a log names.
  CStringArray leftBehind;
  // What Windows removes at its next restart: files and shortcuts in use (or
  // denied) now, and then the product's folders that only they still hold.
  CStringArray scheduled;
};

// What a run does and finds, in order, for a record of the run.
enum RunEvent {
  kRunProgramFolder,          // path: the program's folder, now the current folder
  kRunProgramFolderUnknown,   // detail: a Windows error; path: the folder where known
  kRunCompanionStarted,       // path: the companion
  kRunCompanionNotStarted,    // path: the companion; detail: the Windows error
  kRunCompanionEnded,         // it ended within the wait
  kRunCompanionStillRunning,  // the wait ran out; the run goes on
  kRunLogLoaded,              // path: install.log
  kRunLogMissing,
  kRunLogUnreadable,          // detail: the reader's ResultCode
  kRunDeleted,                // path: an entry's
  kRunAlreadyAbsent,
  kRunSpared,                 // it names the uninstaller
  kRunSkipped,                // detail: a RunSkip; path: the entry where there is one
  kRunFailed,                 // detail: the Windows error
  kRunReadOnlyCleared,        // path: a listed file, to be deleted
  kRunReadOnlyRestored,       // path: a listed file that stays after all
  kRunScheduled,              // path: a file, shortcut or folder Windows removes at its next restart
  kRunNotScheduled,           // path: as kRunScheduled; detail: the Windows error
  kRunFolderRemoved,          // path: one of the product's folders or the Start-menu folder
  kRunFolderAbsent,
  kRunFolderLeft,             // detail: the Windows error
  kRunShortcutDeleted,        // path: a shortcut
  kRunShortcutAbsent,
  kRunShortcutFailed,         // detail: the Windows error
  kRunShortcutsSkipped,       // detail: the CSIDL of a shell folder that is unknown
  kRunLeftBehind,             // path: an item of CRunOutcome::leftBehind, at the end
};

// Why an entry was passed over.
enum RunSkip {
  kSkipLineTooLong = 1,  // longer than a line may be: no part of it is used
  kSkipNoName = 2,       // nothing is left of it once trimmed
  kSkipNotText = 3,      // not well-formed code page 936 text: it names no file
};

// Told of each event as it happens. path is null where an event has none.
class CRunObserver {
 public:
  virtual ~CRunObserver() {}
  virtual void OnRunEvent(RunEvent event, const os::Path* path, uint32_t detail) = 0;
};

// Fixed names of the product being removed (code page 936 bytes).
extern const char kInstallLog[];       // "install.log"
extern const char kCompanion[];        // "nxedit.exe"
extern const char kCompanionArgs[];    // "unreg"
extern const char kFileEntryPrefix[];  // "[FILE]"
extern const char kSparedName[];       // "uninstall.exe"

// How long the run waits for the companion before it deletes anything.
const unsigned kCompanionWaitMs = 10000;

void RunUninstall(CRunOutcome& outcome, CRunObserver* observer = nullptr);

// The path one "[FILE]" line names, as it is passed to deletion (lower-case,
// trimmed). Empty when the line names nothing.
CString EntryPath(const char* line);

// True when the entry names the uninstaller and must be spared.
bool IsSparedEntry(const char* entry);
