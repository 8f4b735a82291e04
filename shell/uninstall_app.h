// The application: shows the confirmation dialog once and ends; or, started
// with /S, uninstalls without a word and ends with an exit code.
#pragma once

#include "framework/afxwin.h"
#include "os/os.h"

class CUninstallApp : public CWinApp {
 public:
  CUninstallApp() : m_nExitCode(0) {}
  BOOL InitInstance() override;
  int ExitInstance() override { return m_nExitCode; }

 private:
  int m_nExitCode;
  // The product's lock, held until the process ends (engine/product_lock.h),
  // and its name.
  os::CHandle m_lock;
  CString m_lockName;
};

extern CUninstallApp theApp;
