// The confirmation dialog.
#include "shell/uninstall_dlg.h"

#include "engine/uninstall.h"
#include "resources/resource.h"
#include "shell/about_dlg.h"
#include "shell/completion_message.h"
#include "shell/running_message.h"
#include "shell/unattended.h"

namespace {

// Asks the person, in a message over the dialog, what to do while programs
// of the product run: Enter tries again; Esc and the close box cancel.
class CRunningPrompt : public CRunPrompt {
 public:
  int OnProductRunning(const os::ProcessList& running) override {
    switch (AfxMessageBox(RunningProgramsMessage(running), MB_CANCELTRYCONTINUE | MB_ICONWARNING | MB_DEFBUTTON2)) {
      case IDTRYAGAIN:
        return kRunningLookAgain;
      case IDCONTINUE:
        return kRunningGoOn;
    }
    return kRunningCancel;  // also when the message could not be shown
  }
};

}  // namespace

CUninstallDlg::CUninstallDlg(CWnd* pParent, CRunLog* log, const char* lockName)
    : CDialog(IDD_UNINSTALL_DIALOG, pParent), m_pLog(log), m_pszLockName(lockName) {
  m_hIcon = ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDR_MAINFRAME));
}

bool CUninstallDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
  switch (message) {
    case WM_SYSCOMMAND:
      if (!OnSysCommand(static_cast<UINT>(wParam), lParam)) return false;
      *result = TRUE;
      return true;
    case WM_PAINT:
      if (!OnPaint()) return false;
      *result = TRUE;
      return true;
    case WM_QUERYDRAGICON:
      // One of the messages whose answer a dialog procedure returns itself.
      *result = reinterpret_cast<INT_PTR>(OnQueryDragIcon());
      return true;
    case WM_DESTROY:
      // A property's name is a global atom: it must go before the window.
      if (m_pszLockName[0] != '\0') ::RemovePropW(m_hWnd, CWideString(m_pszLockName, os::kCodePage936));
      return false;
  }
  return CDialog::OnMessage(message, wParam, lParam, result);
}

BOOL CUninstallDlg::OnInitDialog() {
  CDialog::OnInitDialog();

  // "关于 Uninstall(&A)..." at the end of the system menu.
  CMenu* pSysMenu = GetSystemMenu(FALSE);
  if (pSysMenu != nullptr) {
    CWideString strAboutMenu;
    AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
    if (!strAboutMenu.IsEmpty()) {
      pSysMenu->AppendMenu(MF_SEPARATOR);
      pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
    }
  }

  SetIcon(m_hIcon, TRUE);
  SetIcon(m_hIcon, FALSE);
  if (m_pszLockName[0] != '\0') {
    ::SetPropW(m_hWnd, CWideString(m_pszLockName, os::kCodePage936), reinterpret_cast<HANDLE>(1));
  }
  return TRUE;  // the focus goes to "是"
}

// False leaves the command to the default handling: moving, closing and
// the rest keep their standard effect.
bool CUninstallDlg::OnSysCommand(UINT nID, LPARAM) {
  if ((nID & 0xFFF0) != IDM_ABOUTBOX) return false;
  CAboutDlg dlgAbout;
  dlgAbout.DoModal();
  return true;
}

// Draws the icon when minimised; otherwise the default painting. Nothing
// here depends on the resolution: DrawIcon draws at the size that
// GetSystemMetrics gives, which centres it. (Since Windows 95 a minimised
// window shows only its caption, or its task-bar button, with the icons
// set in OnInitDialog, which Windows scales itself: its client area is
// empty, and what this draws is not seen.)
bool CUninstallDlg::OnPaint() {
  if (!IsIconic()) return false;
  CPaintDC dc(this);
  SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
  int cxIcon = ::GetSystemMetrics(SM_CXICON);
  int cyIcon = ::GetSystemMetrics(SM_CYICON);
  RECT rect;
  GetClientRect(&rect);
  int x = (rect.right - rect.left - cxIcon + 1) / 2;
  int y = (rect.bottom - rect.top - cyIcon + 1) / 2;
  dc.DrawIcon(x, y, m_hIcon);
  return true;
}

HCURSOR CUninstallDlg::OnQueryDragIcon() { return static_cast<HCURSOR>(m_hIcon); }

void CUninstallDlg::OnOK() {
  // Running out of memory passes out of here to the dialog procedure, which
  // reports it and keeps the dialog open.
  CRunOutcome outcome;
  {
    // The dialog takes no input while the run works; keys and clicks that
    // came meanwhile must neither start a second run nor dismiss the
    // message that follows before it is seen.
    CInputDropper dropper;
    CRunningPrompt prompt;
    try {
      RunUninstall(outcome, m_pLog, &prompt);
    } catch (const CMemoryException&) {
      if (m_pLog != nullptr) m_pLog->Line("out of memory; the dialog stays open");
      throw;
    }
  }
  // Cancelled while programs of the product ran: nothing was done, as after
  // "否".
  if (outcome.cancelled) {
    CDialog::OnCancel();
    return;
  }
  // With the dialog the program exits 0 whatever the run came to (also when
  // a restart is needed): the message says it.
  LogResult(m_pLog, outcome, kExitDone);
  // As many items as the screen has room for at the dialog's resolution.
  CMessageMeasures measures;
  const CMessageRoom room = AfxMeasureMessageBox(m_hWnd, &measures) ? MessageRoom(measures) : kRoomEnough;
  AfxMessageBox(CompletionMessage(outcome, room), MB_OK);
  CDialog::OnOK();
}
