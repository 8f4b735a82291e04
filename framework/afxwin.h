// The small application framework the program's shell is written against:
// an application object whose InitInstance the entry point calls, modal
// dialogs on resource templates, the system menu, paint contexts and
// message boxes titled with the application's name. Raw Win32 underneath;
// only what the program uses. The window framework stands on the OS layer
// (os/) and the strings below it (base/), never on the engine.
//
// Windows are Unicode ones, made and spoken to with the wide calls, and
// every text the program hands them goes through CWideString
// (framework/afxtext.h): the program's own texts are code page 936 bytes,
// and an ANSI call would read them in whatever code page the system has.
// The templates' and the string table's texts are UTF-16 in the resources
// and are taken as they are.
#pragma once

#include <windows.h>

#include "framework/afxmeasure.h"
#include "framework/afxtext.h"
#include "base/cstring.h"

class CWnd;

// The one application object. Constructed as a global; the entry point
// (afxwin.cpp) fills in the instance and title and calls InitInstance.
class CWinApp {
 public:
  // No name: the title is the executable's file name without its extension.
  // A name is the program's own text, in code page 936.
  explicit CWinApp(const char* appName = nullptr);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;

  // FALSE: end the program at once, with no message loop.
  virtual BOOL InitInstance();
  // The process's exit code when InitInstance returned FALSE.
  virtual int ExitInstance();

  // The Help command: Windows Help on the help file named like the
  // executable, at the given context.
  virtual void OnHelp(DWORD context);

  // Both set up by SetUp, as Windows names the executable: whatever its
  // characters, nothing is lost to a code page.
  const wchar_t* m_pszAppName;       // the application title
  const wchar_t* m_pszHelpFilePath;  // the executable's path with ".HLP"
  HINSTANCE m_hInstance;
  CWnd* m_pMainWnd;  // reset to null when that window is destroyed

  // Called once by the entry point.
  void SetUp(HINSTANCE instance);

 protected:
  // Not virtual: the one application object is a global of its own class,
  // never deleted through this one; a virtual destructor would cost each
  // class a table entry and two routines in the shipped file.
  ~CWinApp();

 private:
  const char* givenName_;
  CWideString title_;
  CWideString helpPath_;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetResourceHandle();
// The window that owns the program's message boxes and unowned dialogs:
// the main window's last active pop-up, or none.
HWND AfxGetOwnerWindow();

// Loads a string resource into out, as the resource holds it (empty when
// there is none).
BOOL AfxLoadString(UINT id, CWideString& out);

// The program's arguments in UTF-8, without its own name, split as Windows
// splits a command line (double quotes group, and are removed). Exact: a
// lone surrogate keeps a form that no UTF-8 holds (base/unicode.h).
// False when the command line cannot be read.
bool AfxGetArguments(CStringArray& args);

// The help command and its context base for dialogs.
const UINT ID_HELP = 0xE146;
const DWORD HID_BASE_RESOURCE = 0x20000;

// Shows text in a message box owned by the active window, titled with the
// application title; MB_ICONEXCLAMATION is added when type names no icon.
// The text is the program's own, in code page 936; or already converted.
int AfxMessageBox(const char* text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(const CWideString& text, UINT type = MB_OK, UINT helpId = 0);

// The report for running out of memory inside a window procedure.
void AfxReportMemoryException();

// Resolution. The program declares itself per-monitor aware (its manifest):
// Windows then scales its dialogs itself, and what the program measures or
// draws on its own must be at the resolution of the window it is for. The
// calls for that came with Windows 10 1607 and are looked up when first
// used; before it the program is aware of the system's resolution only,
// which the older calls give.
//
// The resolution of the window's monitor in dots per inch (GetDpiForWindow);
// the system's where Windows has no such call, or no window is given.
UINT AfxGetDpiForWindow(HWND hwnd);
// A system metric (SM_*) at that resolution (GetSystemMetricsForDpi), or
// GetSystemMetrics where Windows has no such call.
int AfxGetSystemMetricsForDpi(int index, UINT dpi);
// What a message box owned by `owner` (or on the main monitor, for none)
// has room for: its monitor's work area, its font measured at its
// resolution, its caption and icon. False when it cannot be measured.
bool AfxMeasureMessageBox(HWND owner, CMessageMeasures* out);
// Brings to the front the top-level window, of whatever process, that
// carries the window property `name` (SetPropW), or the pop-up it shows
// last (a message over it), restored if minimised. False when no window
// carries it.
bool AfxActivateWindowWithProperty(const CWideString& name);

// Keyboard and mouse input queued for this thread's windows while some work
// ran without taking messages is dropped when the object goes, however the
// work ended: it was meant for a window that was busy, and must not act on
// what the window shows next.
class CInputDropper {
 public:
  CInputDropper() {}
  ~CInputDropper();
  CInputDropper(const CInputDropper&) = delete;
  CInputDropper& operator=(const CInputDropper&) = delete;
};

// The program's dialogs hold no ActiveX controls and Windows draws 3-D
// controls itself, so these have nothing to do; kept for the start-up order.
void AfxEnableControlContainer();
BOOL Enable3dControlsStatic();

// A menu handle; does not own it.
class CMenu {
 public:
  CMenu() : m_hMenu(nullptr) {}
  BOOL AppendMenu(UINT flags, UINT_PTR id = 0, const wchar_t* text = nullptr) {
    return ::AppendMenuW(m_hMenu, flags, id, text);
  }
  HMENU m_hMenu;
};

class CWnd {
 public:
  CWnd() : m_hWnd(nullptr) {}
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;

  // The window's system menu, or null when it has none. The object lives
  // as long as this window object.
  CMenu* GetSystemMenu(BOOL revert);
  BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
  void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
  LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
  }
  HICON SetIcon(HICON icon, BOOL big) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
  }

  HWND m_hWnd;

 protected:
  // Not virtual: window objects live where they are made (a dialog on the
  // stack) and are never deleted through this class.
  ~CWnd() {}

 private:
  CMenu systemMenu_;
};

// A paint context for the length of a WM_PAINT.
class CPaintDC {
 public:
  explicit CPaintDC(CWnd* wnd) : hwnd_(wnd->m_hWnd) { m_hDC = ::BeginPaint(hwnd_, &m_ps); }
  ~CPaintDC() { ::EndPaint(hwnd_, &m_ps); }
  CPaintDC(const CPaintDC&) = delete;
  CPaintDC& operator=(const CPaintDC&) = delete;
  HDC GetSafeHdc() const { return m_hDC; }
  BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

  HDC m_hDC;
  PAINTSTRUCT m_ps;

 private:
  HWND hwnd_;
};

// A modal dialog on a resource template. The static dialog procedure binds
// the object to its window at WM_INITDIALOG and hands each message to
// OnMessage; derived dialogs add their own handlers there and pass the rest
// on. No exception leaves the procedure: running out of memory is reported
// there and the dialog stays open.
class CDialog : public CWnd {
 public:
  explicit CDialog(UINT templateId, CWnd* parent = nullptr);

  // Shows the dialog; IDOK, IDCANCEL or what EndDialog was given, -1 when
  // it could not be shown.
  virtual INT_PTR DoModal();
  void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

 protected:
  virtual void DoDataExchange() {}
  // Centres a template placed at 0,0 without a centring style over its
  // owner, or on the screen when it has none.
  virtual BOOL OnInitDialog();
  // Exchanges data, then ends the dialog with IDOK.
  virtual void OnOK();
  // Ends the dialog with IDCANCEL.
  virtual void OnCancel();

  // One message: true when handled, with the dialog procedure's result.
  // Unhandled messages get the dialog manager's default processing.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result);

  UINT m_nIDHelp;  // the template id: also the help context
  CWnd* m_pParentWnd;

 private:
  void OnHelp();
  static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void CenterIfPlacedAtOrigin();
};
