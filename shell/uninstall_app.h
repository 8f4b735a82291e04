// The application: shows the confirmation dialog once and ends; or, started
// with /S, uninstalls without a word and ends with an exit code.
#pragma once

#include "framework/afxwin.h"

class CUninstallApp : public CWinApp {
 public:
  CUninstallApp() : m_nExitCode(0) {}
  BOOL InitInstance() override;
  int ExitInstance() override { return m_nExitCode; }

 private:
  int m_nExitCode;
};

extern CUninstallApp theApp;
