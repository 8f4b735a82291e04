// The confirmation dialog: "是" uninstalls the product, "否" leaves it. It
// carries the product's lock name as a window property, so that a second
// uninstaller of the product can bring it to the front.
#pragma once

#include "engine/run_log.h"
#include "framework/afxwin.h"

class CUninstallDlg : public CDialog {
 public:
  // log, when given, records the run; lockName (ASCII) may be empty.
  explicit CUninstallDlg(CWnd* pParent = nullptr, CRunLog* log = nullptr, const char* lockName = "");

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

  bool OnSysCommand(UINT nID, LPARAM lParam);
  bool OnPaint();
  HCURSOR OnQueryDragIcon();

  HICON m_hIcon;
  CRunLog* m_pLog;
  const char* m_pszLockName;
};

