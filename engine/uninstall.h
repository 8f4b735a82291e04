// The uninstall run: what follows the user's "是".
//
// Asks the product's own program to unregister itself, deletes every file
// that install.log lists (sparing the uninstaller), removes the product's
// three sub-folders when empty, and deletes the product's shortcuts. Every
// step is attempted whatever the others did; the run never stops on a failed
// call. What is in use (or denied) now is left to Windows to remove at its
// next restart, moved aside first where Windows lets it be moved, so that a
// product installed again before the restart keeps what it brings. Running
// out of memory throws CMemoryException out of the run.
#pragma once

#include <cstdint>

#include "base/cstring.h"
#include "os/os.h"

// Why install.log was not read to its end. Whatever stood behind that point
// was not seen, so the product may not be fully removed.
enum LogNotWhole {
  kLogWhole = 0,        // read to its end, or not there at all
  kLogNotOpened = 1,    // there, but it could not be opened (in use, denied)
  kLogFolder = 2,       // a folder stands in its place
  kLogNotRead = 3,      // its size or its bytes could not be read, or fewer came
  kLogNul = 4,          // a NUL byte before its end: nothing behind it is seen
  kLogNotText = 5,      // an entry that is not text in the log's encoding, or a
                        // UTF-16 log that ends inside a character
  kLogLineTooLong = 6,  // an entry longer than a line may be
};

// What became of the uninstaller's own file.
enum ProgramFate {
  kProgramStays = 0,        // where it was: something is left for the person, install.log was
                            // missing or not read whole, or the run stopped before the end
  kProgramMovedOut = 1,     // moved into a new folder of its own beside the product folder;
                            // the file and then that folder go at the restart
  kProgramGoesInPlace = 2,  // it could not leave the product folder: it goes at the restart from
                            // there (moved aside where it could be), and the product folder after it
  kProgramNotScheduled = 3, // it could not leave (not moved out, nor aside), or Windows would not
                            // take it for the restart: it stays where it is, under its own name
};

// What became of the product folder at the end of a run.
enum ProductFolderFate {
  kProductFolderKept = 0,       // not touched: the uninstaller stays in it
  kProductFolderRemoved = 1,    // removed, empty, or already absent
  kProductFolderHolds = 2,      // left: it holds what is not the product's (the person's own files)
  kProductFolderAtRestart = 3,  // goes at the restart, after what it still holds
};

// What a run came to, judged once at its end.
struct CRunOutcome {
  CRunOutcome()
      : logNotWhole(kLogWhole),
        cancelled(false),
        program(kProgramStays),
        productFolder(kProductFolderKept),
        programStays(0),
        inOwnFolder(false) {}
  CRunOutcome(const CRunOutcome&) = delete;
  CRunOutcome& operator=(const CRunOutcome&) = delete;

  // What a person can still delete: listed files whose deletion failed and
  // that are files still, shortcuts likewise, and an install.log that is
  // there but could not be loaded. Each item is a full path in UTF-8,
  // exactly as Windows names it whatever characters it holds
  // (framework/afxtext.h shows it), spelt as the file system spells it (the real case
  // of every folder and of the name, long names for short ones), and each
  // place once however many entries name it. Folders, drive roots and
  // devices are never items: the run deletes no folder that a log names.
  CStringArray leftBehind;
  // kLogWhole, or why install.log was not read to its end (a LogNotWhole).
  int logNotWhole;
  // What Windows removes at its next restart: files and shortcuts in use (or
  // denied) now, by the name they were moved aside to where they could be
  // moved, and then the product's folders that only they, or files whose
  // deletion is still pending, hold. Full paths in UTF-8, as Windows names
  // them. A product folder that would go at the restart but that Windows
  // will not take is left behind.
  CStringArray scheduled;
  // Programs of the product were running and the person chose to stop:
  // nothing was done.
  bool cancelled;
  // What became of the uninstaller and of the product folder (a
  // ProgramFate, a ProductFolderFate). What is left of the uninstaller
  // until the restart needs no restart to finish the uninstall: it is in
  // none of the lists above, nor is the product folder when only the
  // uninstaller holds it until then.
  int program;
  int productFolder;
  // Why the uninstaller stays (a ProgramStays), 0 when it left.
  int programStays;
  // The program was started from a folder of its own (where a run that was
  // cut short had moved it): nothing was done.
  bool inOwnFolder;
};

// What a run does and finds, in order, for a record of the run.
enum RunEvent {
  kRunProgramFolder,          // path: the program's folder, now the current folder
  kRunProgramFolderUnknown,   // detail: a Windows error; path: the folder where known
  kRunCompanionStarted,       // path: the companion
  kRunCompanionNotStarted,    // path: the companion; detail: the Windows error
  kRunCompanionEnded,         // it ended within the wait
  kRunCompanionStillRunning,  // the wait ran out; the run goes on
  kRunLogLoaded,              // path: install.log; detail: the reader's Encoding
  kRunLogMissing,
  kRunLogUnreadable,          // detail: the reader's ResultCode
  kRunLogFolder,              // a folder stands where install.log should be
  kRunLogNotWhole,            // detail: a LogNotWhole; the text ends before the file
  kRunDeleted,                // path: an entry's
  kRunAlreadyAbsent,
  kRunSpared,                 // it names the uninstaller, or the running program's own file
  kRunSkipped,                // detail: a RunSkip; path: the entry where there is one
  kRunFailed,                 // detail: the Windows error
  kRunReadOnlyCleared,        // path: a listed file, to be deleted
  kRunReadOnlyRestored,       // path: a listed file that stays after all
  kRunReadOnlyKept,           // path: a listed read-only file with another name, or a link: left as it is
  kRunMovedAside,             // path: a file or shortcut in use; other: the name it now has, for the restart
  kRunNotMovedAside,          // path: as kRunMovedAside, scheduled by its own name; detail: the Windows error
  kRunMovedBack,              // path: the name it was moved aside to; other: its own name again
  kRunScheduled,              // path: a file, shortcut or folder Windows removes at its next restart
  kRunNotScheduled,           // path: as kRunScheduled; detail: the Windows error
  kRunFolderRemoved,          // path: one of the product's folders or the Start-menu folder
  kRunFolderAbsent,
  kRunFolderLeft,             // detail: the Windows error
  kRunShortcutDeleted,        // path: a shortcut
  kRunShortcutAbsent,
  kRunShortcutFailed,         // detail: the Windows error
  kRunShortcutsSkipped,       // detail: the CSIDL of a shell folder that is unknown
  kRunLeftBehind,             // path: an item left behind, at the end, as the
                              // file system spells it
  // Programs of the product running, looked for before the companion starts.
  kRunProgramRunning,         // path: its file, inside the product folder; detail: its process id
  kRunProgramsNotListed,      // detail: the Windows error; the run goes on as if none ran
  kRunLookingAgain,           // the person asked to look again
  kRunGoingOnWhileRunning,    // the run goes on: their files go at the next restart
  kRunCancelledWhileRunning,  // the person chose to stop: nothing is done
  // Shortcuts in the all-users folders (only made by an install for everybody).
  kRunShortcutNotOurs,        // path: it points outside the product folder: another's, kept
  kRunShortcutUnknown,        // path: where it points could not be told: kept, listed if
                              // still there at the end
  // The uninstaller and the product folder, at the end of a run.
  kRunProgramStays,           // path: the uninstaller where known; detail: a ProgramStays
  kRunCurrentFolder,          // path: the folder made current, so that the product folder can go
  kRunCurrentFolderNotChanged,  // path: as kRunCurrentFolder; detail: the Windows error
  kRunPrivateFolderMade,      // path: a new folder of the uninstaller's own
  kRunPrivateFolderNotMade,   // path: the folder it was to be made in; detail: the Windows error
  kRunProgramMovedOut,        // path: the uninstaller; other: its name in its own folder
  kRunProgramNotMovedOut,     // path: the uninstaller; detail: the Windows error
  // Runs that were cut short (killed, the power gone), and what they leave.
  kRunInOwnFolder,            // path: the program's folder, one of its own: nothing is done
  kRunLogLoadedAside,         // path: install.log as a run cut short set it aside; detail: its Encoding
  kRunLogKept,                // path: install.log, kept for the next run (something is left)
  kRunHandedOver,             // path: handed to the restart before it is done with, in case the run
                              // is cut short (removed now all the same, when it can be)
};

// Why the uninstaller stays in the product folder at the end of a run.
enum ProgramStays {
  kStaysLeftBehind = 1,  // something is left for the person: they may run it again
  kStaysLogNotWhole = 2, // install.log was not read whole
  kStaysNoLog = 3,       // install.log was missing: the product's files may all be there
  kStaysElsewhere = 4,   // the running program's file is not in the product folder
  kStaysCannotLeave = 5, // it could be neither moved out of the product folder nor aside in it
};

// What a person answers when programs of the product are running.
enum RunningAnswer {
  kRunningLookAgain = 1,  // they were closed: look again
  kRunningGoOn = 2,       // go on; their files go at the next restart
  kRunningCancel = 3,     // stop: nothing is done
};

// Asked, before anything is done, when programs run from the product folder.
class CRunPrompt {
 public:
  // running: each program's process id and its file (UTF-8, as Windows
  // names it). Returns a RunningAnswer.
  virtual int OnProductRunning(const os::ProcessList& running) = 0;

 protected:
  // Never deleted through this interface: no virtual destructor (each
  // would cost its implementations two routines in the shipped file).
  ~CRunPrompt() {}
};

// Why an entry was passed over.
enum RunSkip {
  kSkipLineTooLong = 1,  // longer than a line may be: no part of it is used
  kSkipNoName = 2,       // nothing is left of it once trimmed
  kSkipNotText = 3,      // not well-formed code page 936 text: it names no file
  kSkipNotUnicode = 4,   // in a Unicode log, not well-formed Unicode: likewise
};

// Told of each event as it happens. path is null where an event has none;
// other is a second path, for the events that name one (else null).
class CRunObserver {
 public:
  virtual void OnRunEvent(RunEvent event, const os::Path* path, uint32_t detail, const os::Path* other) = 0;

 protected:
  // Never deleted through this interface: no virtual destructor (each
  // would cost its implementations two routines in the shipped file).
  ~CRunObserver() {}
};

// Fixed names of the product being removed (code page 936 bytes).
extern const char kInstallLog[];       // "install.log"
extern const char kCompanion[];        // "nxedit.exe"
extern const char kCompanionArgs[];    // "unreg"
extern const char kFileEntryPrefix[];  // "[FILE]"
extern const char kSparedName[];       // "uninstall.exe"

// What a name moved aside for the restart ends in, before its number: a
// name no installer writes ("nxedit.exe.~nxdel1").
extern const char kAsideSuffix[];  // ".~nxdel"

// Moves the file (or shortcut) to a fresh name beside it, in its own folder,
// that ends in kAsideSuffix and a number, never in place of anything there,
// each name handed to the restart (DeleteAtRestart) before the file is
// moved there: kOk and the new full path (UTF-8) in *aside, or the Windows
// error of the last try (a sharing violation for a file held without delete
// sharing). When Windows will not take a name for the restart, nothing is
// moved, and *handed says why. Windows lets a running program's file be
// moved so; only the new name is then handed to the restart, and a product
// installed again meanwhile keeps what it brings.
uint32_t MoveAside(const os::Path& file, CString* aside, uint32_t* handed);

// Whether the last part of a path ends in kAsideSuffix and a number: a name
// that only this program makes.
bool IsAsideName(const char* path);

// The first part of the name of a folder made for the uninstaller's file
// beside the product folder ("~nxdel-" and 32 random hexadecimal digits).
extern const char kPrivateFolderPrefix[];  // "~nxdel-"

// Whether a folder (a full path, UTF-8, or a name alone) is one that only
// this program makes for itself: its last part kPrivateFolderPrefix and 32
// lower-case hexadecimal digits.
bool IsPrivateFolder(const char* folder);

// How long the run waits for the companion before it deletes anything.
const unsigned kCompanionWaitMs = 10000;

// Programs that run from the product folder (the uninstaller's own file
// excepted) are named to the observer, and the prompt is asked what to do;
// without a prompt the run goes on.
void RunUninstall(CRunOutcome& outcome, CRunObserver* observer = nullptr, CRunPrompt* prompt = nullptr);

// The path one "[FILE]" line names, as it is passed to deletion (lower-case,
// trimmed). Empty when the line names nothing. utf8: the line is UTF-8 (from
// a Unicode log), else code page 936.
CString EntryPath(const char* line, bool utf8 = false);

// True when the entry's text names the uninstaller and must be spared: it
// holds "uninstall.exe" in any letter case, anywhere. (The run also spares
// any other entry that names the running program's own file.)
bool IsSparedEntry(const char* entry);

// Why a file cannot be the record of a run: the run would read it, start
// it, delete it, or find it in a folder it removes. Writing to it would
// change the run.
enum LogClash {
  kLogClashNone = 0,
  kLogClashProgram = 1,     // the running program itself
  kLogClashInstallLog = 2,  // the product's install.log
  kLogClashCompanion = 3,   // the companion the run starts
  kLogClashDeleted = 4,     // a file the run deletes: a listed one, a shortcut
  kLogClashFolder = 5,      // a folder the run removes when empty, or inside one
};

// Whether the file at logUtf8 (a full UTF-8 path; it need not exist yet)
// clashes with the run (a LogClash). Goes through the run as it would go,
// from the program's own folder (made the current folder, as the run makes
// it), and deletes, removes and starts nothing. With productUntouched it
// opens no file of the product either (install.log, a shortcut), for
// another uninstaller may be removing them now: a log inside the product
// folder then clashes too, and one that install.log lists elsewhere is not
// known. Throws CMemoryException.
int FindLogClash(const char* logUtf8, bool productUntouched = false);
