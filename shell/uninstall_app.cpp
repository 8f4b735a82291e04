// The application object and its start.
#include "shell/uninstall_app.h"

#include "engine/run_log.h"
#include "shell/unattended.h"
#include "shell/uninstall_dlg.h"

CUninstallApp theApp;

BOOL CUninstallApp::InitInstance() {
  AfxEnableControlContainer();
  Enable3dControlsStatic();

  // No arguments: the dialog, exactly as always.
  CCommandLine command;
  bool understood = true;
  CRunLog log;
  try {
    CStringArray args;
    understood = AfxGetArguments(args) && ParseCommandLine(args, &command);
    // A relative log path is taken from the caller's current folder, before
    // anything makes the program's folder current.
    CString logPath;
    if (!command.logPath.IsEmpty() &&
        !os::Current().GetFullPathName(os::Path(command.logPath, ""), os::kCodePageUtf8, &logPath)) {
      logPath = command.logPath;
    }
    // A log must not change the run: one that is a file the run reads,
    // starts or removes is refused, and nothing is written to it; nor may
    // it be written anywhere but into the file its path names: one that
    // leads elsewhere (a link on the way) or has other names is refused
    // too.
    if (!logPath.IsEmpty() && FindLogClash(logPath) != kLogClashNone) {
      m_nExitCode = kExitLogRefused;
      return FALSE;
    }
    const bool opened = !logPath.IsEmpty() && log.Open(logPath);
    if (log.Refused()) {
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
  if (command.silent) {
    m_nExitCode = RunUnattended(record);
    return FALSE;
  }

  CUninstallDlg dlg(nullptr, record);
  m_pMainWnd = &dlg;
  INT_PTR result = dlg.DoModal();  // IDOK or IDCANCEL: either way the program ends
  // With the dialog the program exits 0, whatever the answer.
  if (result != IDOK && record != nullptr) log.Result("declined, nothing done", 0);

  // No message loop: the program ends here.
  return FALSE;
}
