// The application framework over raw Win32.
#include "framework/afxwin.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>

#include "base/afxmem.h"
#include "base/unicode.h"
#include "framework/afxfault.h"
#include "os/dll_search.h"

namespace {

CWinApp* g_app = nullptr;

const DWORD kModulePathMax = 4096;

// The running program's path, asked in full (empty when it cannot be): the
// ANSI call would cut a long path short, and the name read from its end, or
// the folder, would be another.
void ModulePath(WCHAR (&path)[kModulePathMax]) {
  DWORD n = ::GetModuleFileNameW(nullptr, path, kModulePathMax);
  if (n == 0 || n >= kModulePathMax) path[0] = L'\0';
}

// A dialog template's position and style, classic or extended.
bool TemplatePlacement(HINSTANCE instance, UINT id, short* x, short* y, DWORD* style) {
  HRSRC found = ::FindResourceW(instance, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
  if (found == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(instance, found);
  const BYTE* bytes = loaded != nullptr ? static_cast<const BYTE*>(::LockResource(loaded)) : nullptr;
  if (bytes == nullptr || ::SizeofResource(instance, found) < 22) return false;
  WORD version, signature;
  std::memcpy(&version, bytes, 2);
  std::memcpy(&signature, bytes + 2, 2);
  if (version == 1 && signature == 0xFFFF) {  // DLGTEMPLATEEX
    std::memcpy(style, bytes + 12, 4);
    std::memcpy(x, bytes + 18, 2);
    std::memcpy(y, bytes + 20, 2);
  } else {  // DLGTEMPLATE
    std::memcpy(style, bytes, 4);
    std::memcpy(x, bytes + 10, 2);
    std::memcpy(y, bytes + 12, 2);
  }
  return true;
}

}  // namespace

CWinApp::CWinApp(const char* appName)
    : m_pszAppName(nullptr), m_pszHelpFilePath(nullptr), m_hInstance(nullptr), m_pMainWnd(nullptr), givenName_(appName) {
  g_app = this;
}

CWinApp::~CWinApp() {
  if (g_app == this) g_app = nullptr;
}

BOOL CWinApp::InitInstance() { return FALSE; }

int CWinApp::ExitInstance() { return 0; }

void CWinApp::SetUp(HINSTANCE instance) {
  m_hInstance = instance;
  // Kept in UTF-16 as Windows names the file: a name with characters of
  // no code page is shown whole.
  WCHAR module[kModulePathMax];
  ModulePath(module);
  // "C:\dir\Uninstall.EXE": title "Uninstall", help "C:\dir\Uninstall.HLP".
  const WCHAR* slash = std::wcsrchr(module, L'\\');
  const WCHAR* name = slash != nullptr ? slash + 1 : module;
  const WCHAR* dot = std::wcsrchr(name, L'.');
  const WCHAR* end = dot != nullptr ? dot : name + std::wcslen(name);
  if (givenName_ != nullptr) {
    title_.Append(givenName_, os::kCodePage936);
  } else {
    title_.Append(reinterpret_cast<const char16_t*>(name), static_cast<int>(end - name));
  }
  m_pszAppName = title_;
  helpPath_.Append(reinterpret_cast<const char16_t*>(module), static_cast<int>(end - module));
  helpPath_.Append(u".HLP", 4);
  m_pszHelpFilePath = helpPath_;
}

void CWinApp::OnHelp(DWORD context) {
  ::WinHelpW(AfxGetOwnerWindow(), m_pszHelpFilePath, HELP_CONTEXT, context);
}

CWinApp* AfxGetApp() { return g_app; }

namespace {

AfxFaultHook g_faultHook = nullptr;
void* g_faultContext = nullptr;

}  // namespace

void AfxSetInternalFaultHook(AfxFaultHook hook, void* context) {
  g_faultHook = hook;
  g_faultContext = context;
}

void AfxStopOnInternalFault() {
  AfxFaultHook hook = g_faultHook;
  g_faultHook = nullptr;
  if (hook != nullptr) hook(g_faultContext);
  // As the C run time's abort ends a process, without the message that
  // abort may show first in a window program: the program may be running
  // unattended, where a message would wait for nobody.
  ::ExitProcess(kAfxExitInternalFault);
}

HINSTANCE AfxGetResourceHandle() { return g_app != nullptr ? g_app->m_hInstance : ::GetModuleHandleW(nullptr); }

HWND AfxGetOwnerWindow() {
  HWND main = g_app != nullptr && g_app->m_pMainWnd != nullptr ? g_app->m_pMainWnd->m_hWnd : nullptr;
  if (main == nullptr || !::IsWindow(main)) return nullptr;
  return ::GetLastActivePopup(main);
}

int AfxMessageBox(const CWideString& text, UINT type, UINT) {
  if ((type & MB_ICONMASK) == 0) type |= MB_ICONEXCLAMATION;
  const wchar_t* title = g_app != nullptr ? g_app->m_pszAppName : nullptr;
  return ::MessageBoxW(AfxGetOwnerWindow(), text, title, type);
}

int AfxMessageBox(const char* text, UINT type, UINT helpId) {
  return AfxMessageBox(CWideString(text, os::kCodePage936), type, helpId);
}

// Memory has run out when this is shown: the text is short enough to be
// converted without the heap (the tests check it).
void AfxReportMemoryException() { AfxMessageBox(kAfxOutOfMemoryText, MB_ICONEXCLAMATION | MB_SYSTEMMODAL); }

namespace {

// A function of user32 that older Windows lacks, looked up by name: a
// program that imported it would not start there at all. Null when absent.
template <typename Function>
Function User32Function(const char* name) {
  HMODULE user32 = ::GetModuleHandleW(L"user32.dll");
  FARPROC found = user32 != nullptr ? ::GetProcAddress(user32, name) : nullptr;
  // Through void (*)(): GetProcAddress's type says nothing of the real one.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

typedef UINT(WINAPI* GetDpiForWindowFn)(HWND);
typedef int(WINAPI* GetSystemMetricsForDpiFn)(int, UINT);
typedef BOOL(WINAPI* SystemParametersInfoForDpiFn)(UINT, UINT, PVOID, UINT, UINT);

// The system's resolution, as a system-aware program sees it.
UINT SystemDpi() {
  HDC screen = ::GetDC(nullptr);
  if (screen == nullptr) return USER_DEFAULT_SCREEN_DPI;
  int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

struct CPropertySearch {
  const wchar_t* name;
  HWND found;
};

// Named, not a lambda: on 32-bit Windows a callback must be stdcall.
BOOL CALLBACK FindProperty(HWND hwnd, LPARAM lParam) {
  CPropertySearch* search = reinterpret_cast<CPropertySearch*>(lParam);
  if (::GetPropW(hwnd, search->name) == nullptr) return TRUE;
  search->found = hwnd;
  return FALSE;
}

}  // namespace

UINT AfxGetDpiForWindow(HWND hwnd) {
  static const GetDpiForWindowFn forWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
  UINT dpi = hwnd != nullptr && forWindow != nullptr ? forWindow(hwnd) : 0;
  return dpi != 0 ? dpi : SystemDpi();
}

int AfxGetSystemMetricsForDpi(int index, UINT dpi) {
  static const GetSystemMetricsForDpiFn forDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
  return forDpi != nullptr ? forDpi(index, dpi) : ::GetSystemMetrics(index);
}

bool AfxMeasureMessageBox(HWND owner, CMessageMeasures* out) {
  static const SystemParametersInfoForDpiFn infoForDpi =
      User32Function<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
  const UINT dpi = AfxGetDpiForWindow(owner);
  MONITORINFO monitor = {};
  monitor.cbSize = sizeof monitor;
  HMONITOR where = owner != nullptr ? ::MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST)
                                    : ::MonitorFromWindow(nullptr, MONITOR_DEFAULTTOPRIMARY);
  if (!::GetMonitorInfoW(where, &monitor)) return false;
  // The message font: scaled to the box's resolution where Windows can say
  // it; before Windows 10 1607 the system's, which is then the program's.
  NONCLIENTMETRICSW metrics = {};
  metrics.cbSize = sizeof metrics;
  BOOL got = infoForDpi != nullptr ? infoForDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                                   : ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  if (!got) return false;
  HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
  HDC dc = font != nullptr ? ::GetDC(nullptr) : nullptr;
  bool measured = false;
  if (dc != nullptr) {
    HGDIOBJ old = ::SelectObject(dc, font);
    TEXTMETRICW text = {};
    SIZE chinese = {};
    // One column is half of "文" (the paths' columns count a Chinese
    // character as two), or an average character where that is wider.
    measured = ::GetTextMetricsW(dc, &text) && ::GetTextExtentPoint32W(dc, L"\x6587", 1, &chinese);
    const int half = static_cast<int>((chinese.cx + 1) / 2);
    out->lineHeight = static_cast<int>(text.tmHeight + text.tmExternalLeading);
    out->columnWidth = half > text.tmAveCharWidth ? half : static_cast<int>(text.tmAveCharWidth);
    ::SelectObject(dc, old);
    ::ReleaseDC(nullptr, dc);
  }
  if (font != nullptr) ::DeleteObject(font);
  if (!measured) return false;
  out->workWidth = monitor.rcWork.right - monitor.rcWork.left;
  out->workHeight = monitor.rcWork.bottom - monitor.rcWork.top;
  const int frame = AfxGetSystemMetricsForDpi(SM_CYFIXEDFRAME, dpi) + AfxGetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi);
  out->captionHeight = AfxGetSystemMetricsForDpi(SM_CYCAPTION, dpi) + 2 * frame;
  out->iconWidth = AfxGetSystemMetricsForDpi(SM_CXICON, dpi);
  return true;
}

bool AfxActivateWindowWithProperty(const CWideString& name) {
  CPropertySearch search = {name, nullptr};
  ::EnumWindows(FindProperty, reinterpret_cast<LPARAM>(&search));
  if (search.found == nullptr) return false;
  if (::IsIconic(search.found)) ::ShowWindow(search.found, SW_RESTORE);
  ::SetForegroundWindow(::GetLastActivePopup(search.found));
  return true;
}

BOOL AfxLoadString(UINT id, CWideString& out) {
  // With no buffer, LoadStringW points at the string in the resource itself
  // (not NUL-terminated): nothing is cut short or converted.
  const wchar_t* text = nullptr;
  int length = ::LoadStringW(AfxGetResourceHandle(), id, reinterpret_cast<LPWSTR>(&text), 0);
  out.Empty();
  if (length <= 0 || text == nullptr) return FALSE;
  out.Append(reinterpret_cast<const char16_t*>(text), length);
  return TRUE;
}

CInputDropper::~CInputDropper() {
  // Under Wine, input arrives from the X server only when the thread looks
  // at its queue: these peeks fetch it too, so nothing typed during the work
  // is left to come later.
  const UINT ranges[][2] = {
      {WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}, {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};
  MSG msg;
  for (const auto& r : ranges) {
    while (::PeekMessageW(&msg, nullptr, r[0], r[1], PM_REMOVE)) {
    }
  }
}

namespace {

// Exactly: a lone surrogate keeps a form that is no UTF-8, where Windows'
// conversion would put U+FFFD in its place and make another text of it.
CString Utf8(const WCHAR* text) {
  const size_t units = std::wcslen(text);
  CAfxBuffer bytes;
  char* p = bytes.Allocate(3 * units + 1);
  size_t n = unicode::Utf16ToUtf8(reinterpret_cast<const unsigned char*>(text), units, false, p);
  return CString(p, static_cast<int>(n));
}

}  // namespace

bool AfxGetArguments(CStringArray& args) {
  int count = 0;
  // Wide, so that a path with characters outside the ANSI code page comes
  // through whole.
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return false;
  struct Release {
    LPWSTR* argv;
    ~Release() { ::LocalFree(argv); }
  } release = {argv};
  for (int i = 1; i < count; ++i) args.Add(Utf8(argv[i]));
  return true;
}

void AfxEnableControlContainer() {}

BOOL Enable3dControlsStatic() { return FALSE; }

CMenu* CWnd::GetSystemMenu(BOOL revert) {
  systemMenu_.m_hMenu = ::GetSystemMenu(m_hWnd, revert);
  return systemMenu_.m_hMenu != nullptr ? &systemMenu_ : nullptr;
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDHelp(templateId), m_pParentWnd(parent) {}

INT_PTR CDialog::DoModal() {
  HWND owner = m_pParentWnd != nullptr ? m_pParentWnd->m_hWnd : AfxGetOwnerWindow();
  // The wide call makes the dialog a Unicode window: the template's texts,
  // UTF-16 in the resource, reach its controls as they are. Through the
  // ANSI call they would pass the system's code page on the way (under
  // Wine, on an English system, every Chinese character became "?").
  return ::DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDHelp), owner, DialogProc,
                           reinterpret_cast<LPARAM>(this));
}

BOOL CDialog::OnInitDialog() {
  CenterIfPlacedAtOrigin();
  return TRUE;
}

void CDialog::OnOK() {
  DoDataExchange();
  EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::CenterIfPlacedAtOrigin() {
  short x = 0, y = 0;
  DWORD style = 0;
  if (!TemplatePlacement(AfxGetResourceHandle(), m_nIDHelp, &x, &y, &style)) return;
  if (x != 0 || y != 0 || (style & (DS_CENTER | DS_CENTERMOUSE)) != 0) return;

  RECT work;
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  RECT area = work;
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (owner != nullptr && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);
  RECT me;
  ::GetWindowRect(m_hWnd, &me);
  int width = me.right - me.left, height = me.bottom - me.top;
  int left = (area.left + area.right - width) / 2;
  int top = (area.top + area.bottom - height) / 2;
  // Keep it on the screen.
  if (left + width > work.right) left = work.right - width;
  if (top + height > work.bottom) top = work.bottom - height;
  if (left < work.left) left = work.left;
  if (top < work.top) top = work.top;
  ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The Help command goes to the application, with this dialog's context.
void CDialog::OnHelp() {
  if (AfxGetApp() != nullptr) AfxGetApp()->OnHelp(HID_BASE_RESOURCE + m_nIDHelp);
}

bool CDialog::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR* result) {
  switch (message) {
    case WM_INITDIALOG:
      *result = OnInitDialog();
      return true;
    case WM_COMMAND:
      if (HIWORD(wParam) != BN_CLICKED && HIWORD(wParam) != 1) return false;
      switch (LOWORD(wParam)) {
        case IDOK:
          OnOK();
          return true;
        case IDCANCEL:
          OnCancel();
          return true;
        case ID_HELP:
          OnHelp();
          return true;
      }
      return false;
    case WM_HELP:  // F1
      OnHelp();
      *result = TRUE;
      return true;
  }
  return false;
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialog* self;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<CDialog*>(lParam);
    self->m_hWnd = hwnd;
    ::SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
  } else {
    self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(hwnd, DWLP_USER));
  }
  if (self == nullptr) return FALSE;  // messages before WM_INITDIALOG

  INT_PTR result = FALSE;
  bool handled = false;
  // An exception must not unwind through Windows' own frames.
  try {
    handled = self->OnMessage(message, wParam, lParam, &result);
  } catch (const CMemoryException&) {
    AfxReportMemoryException();
    handled = true;
    result = TRUE;
  } catch (...) {
    handled = true;
    result = TRUE;
  }

  if (message == WM_NCDESTROY) {
    ::SetWindowLongPtrW(hwnd, DWLP_USER, 0);
    self->m_hWnd = nullptr;
    CWinApp* app = AfxGetApp();
    if (app != nullptr && app->m_pMainWnd == self) app->m_pMainWnd = nullptr;
  }
  return handled ? result : FALSE;
}

// The program's entry: the application object already exists (a global).
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything can load a DLL on demand: see os/dll_search.h.
  os::RestrictDllSearch();
  CWinApp* app = AfxGetApp();
  if (app == nullptr) return 1;
  try {
    app->SetUp(instance);
    if (!app->InitInstance()) return app->ExitInstance();
  } catch (const CMemoryException&) {
    AfxReportMemoryException();
    return 1;
  }
  MSG msg;
  while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
