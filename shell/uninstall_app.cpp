// The application object and its start.
#include "shell/uninstall_app.h"

#include "engine/product_lock.h"
#include "engine/run_log.h"
#include "shell/running_message.h"
#include "shell/unattended.h"
#include "shell/uninstall_dlg.h"

CUninstallApp theApp;

namespace {

// The log's last line when the program stops on an internal fault; it
// allocates nothing. (Nothing is written when no log is open.)
void LogInternalFault(void* log) {
  static_cast<CRunLog*>(log)->Result("stopped on an internal fault", kExitInternalFault);
}

}  // namespace

BOOL CUninstallApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();

  // No arguments: the dialog, exactly as always.
  CCommandLine command;
  bool understood = true;
  int locked = kLockUnavailable;
  uint32_t lockError = 0;
  CRunLog log;
  const CAfxFaultHook fault(LogInternalFault, &log);
  try {
    CStringArray args;
    understood = AfxGetArguments(args) && ParseCommandLine(args, &command);
    // One uninstaller of the product at a time, from before anything of the
    // product is read (engine/product_lock.h).
    locked = LockProduct(m_lock, &m_lockName, &lockError);
    // A relative log path is taken from the caller's current folder, before
    // anything makes the program's folder current.
    CString logPath;
    if (!command.logPath.IsEmpty() &&
        !os::Current().FullPathName(os::Path(command.logPath, ""), os::kCodePageUtf8, &logPath)) {
      logPath = command.logPath;
    }
    // Then a folder that never goes is made current, before anything that
    // may start a helper process (the dialog's window needs the desktop,
    // which Wine starts on first need): such a process keeps the folder it
    // started in as its own, which the caller's may be (the product folder,
    // when the uninstaller is started from there), and Windows removes no
    // folder that is some process's current folder.
    CString system;
    if (os::Current().GetFolderPath(os::kSystemFolder, &system)) os::Current().SetCurrentDirectoryA(os::Path(system, ""));
    // A log must not change the run: one that is a file the run reads,
    // starts or removes is refused, and nothing is written to it; nor may
    // it be written anywhere but into the file its path names: one that
    // leads elsewhere (a link on the way) or has other names is refused
    // too. While another uninstaller of the product works, no file of the
    // product is opened to find out (a reader stands in the way of a
    // deletion), and that uninstaller's exit code stands: nothing is
    // written to such a log.
    const bool busy = locked == kLockBusy;
    const bool clash = !logPath.IsEmpty() && FindLogClash(logPath, busy) != kLogClashNone;
    if (clash && !busy) {
      m_nExitCode = kExitLogRefused;
      return FALSE;
    }
    const bool opened = !logPath.IsEmpty() && !clash && log.Open(logPath);
    if (log.Refused() && !busy) {
      m_nExitCode = kExitLogRefused;
      return FALSE;
    }
    if (opened) {
      CString program;
      os::Current().GetFolderPath(os::kProgramFile, &program);
      log.Line("program", os::Path(program, ""));
      log.Line(command.silent ? "mode: unattended (/S)" : "mode: with the dialog");
    }
  } catch (const CMemoryException&) {
    // Nothing is shown: this may be an unattended start.
    m_nExitCode = kExitOutOfMemory;
    return FALSE;
  }
  CRunLog* record = log.IsOpen() ? &log : nullptr;
  if (!understood) {
    if (record != nullptr) {
      CString line("command line not understood: ");
      line += command.rejected;
      log.Line(line);
      log.Result("nothing done", kExitBadCommandLine);
    }
    m_nExitCode = kExitBadCommandLine;
    return FALSE;
  }
  LogLock(record, locked, lockError);
  if (locked == kLockBusy) {
    // Nothing at all is done; with the dialog the person is told, and then
    // the running uninstaller's window (if it has one) comes to the front.
    // In that order: bringing another process's window to the front only
    // asks that process to activate it, when it next looks at its messages,
    // which may be while the message is shown and the person answers it
    // (under Wine a key meant for the message was lost so, now and then).
    m_nExitCode = kExitAlreadyRunning;
    if (!command.silent) {
      AfxMessageBox(kAlreadyRunningText, MB_OK | MB_ICONINFORMATION);
      AfxActivateWindowWithProperty(CWideString(m_lockName, os::kCodePage936));
    }
    return FALSE;
  }
  if (command.silent) {
    m_nExitCode = RunUnattended(record);
    return FALSE;
  }
  // Started from the folder of its own that a run cut short moved it to:
  // the uninstall is done, and the folder goes at the restart. Nothing to
  // ask, and nothing to do.
  CString folder;
  if (os::Current().GetFolderPath(os::kProgramFolder, &folder) && IsPrivateFolder(folder)) {
    if (record != nullptr) log.Result(kNothingInOwnFolder, 0);
    AfxMessageBox(kOwnFolderText, MB_OK | MB_ICONINFORMATION);
    return FALSE;
  }

  CUninstallDlg dlg(nullptr, record, m_lockName);
  m_pMainWnd = &dlg;
  INT_PTR result = dlg.DoModal();  // IDOK or IDCANCEL: either way the program ends
  // With the dialog the program exits 0, whatever the answer.
  if (result != IDOK && record != nullptr) log.Result("declined, nothing done", 0);

  // No message loop: the program ends here.
  return FALSE;
}
