// wininfo-hook.dll: measures a window's controls from inside the process
// that owns them, for "wininfo layout" (tools/wininfo.cpp).
//
// A control's font is a GDI object of its own process: its handle, read
// with WM_GETFONT from another process, names nothing there (and Wine does
// not even pass WM_GETFONT between processes). So wininfo sets this DLL as a
// WH_CALLWNDPROC hook on the window's thread, and Windows loads it into the
// window's process; wininfo then sends the window its registered message,
// and the hook, running on that thread, measures every control's text with
// the control's own font (GetTextExtentPoint32W, one line at a time) and
// writes what it found into the file mapping that wininfo named in wParam.
// The DLL must have the bitness of the measured process.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

const wchar_t kMessageName[] = L"wininfo-layout";

// What the hook writes, UTF-16 lines, NUL-terminated; wininfo reads it.
struct Writer {
  wchar_t* at;
  wchar_t* end;
  void Put(const wchar_t* text) {
    while (*text != L'\0' && at + 1 < end) *at++ = *text++;
    *at = L'\0';
  }
};

// The text as drawn: "&x" shows as "x", "&&" as "&" (unless the control
// says SS_NOPREFIX).
void StripPrefixes(wchar_t* text) {
  wchar_t* out = text;
  for (const wchar_t* in = text; *in != L'\0'; ++in) {
    if (*in == L'&' && in[1] != L'\0') ++in;
    *out++ = *in;
  }
  *out = L'\0';
}

// One control's line: "control HWND ID CLASS L,T,R,B client W,H font FACE
// HEIGHT extent CX,CY lines N" (tab-separated), then its text (line breaks
// as "|").
void Measure(HWND control, Writer* out) {
  wchar_t cls[64] = {};
  GetClassNameW(control, cls, 64);
  wchar_t text[4096] = {};
  GetWindowTextW(control, text, 4096);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  const bool isStatic = _wcsicmp(cls, L"Static") == 0;
  const bool isIcon = isStatic && (style & SS_TYPEMASK) == SS_ICON;
  if (isIcon) text[0] = L'\0';  // its "text" is the icon's resource name
  wchar_t shown[4096];
  std::wcscpy(shown, text);
  if (!(isStatic && (style & SS_NOPREFIX))) StripPrefixes(shown);

  HFONT font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  if (font == nullptr) font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  LOGFONTW logFont = {};
  GetObjectW(font, sizeof logFont, &logFont);
  HDC dc = GetDC(control);
  HGDIOBJ old = SelectObject(dc, font);
  LONG width = 0, height = 0;
  int lines = 0;
  // Line by line, as the control breaks it at its line ends.
  for (wchar_t* line = shown; *shown != L'\0';) {
    wchar_t* next = std::wcschr(line, L'\n');
    int length = next != nullptr ? static_cast<int>(next - line) : static_cast<int>(std::wcslen(line));
    if (length > 0 && line[length - 1] == L'\r') --length;
    SIZE size = {};
    GetTextExtentPoint32W(dc, line, length, &size);
    if (size.cy == 0) {
      TEXTMETRICW metrics = {};
      GetTextMetricsW(dc, &metrics);
      size.cy = metrics.tmHeight;
    }
    if (size.cx > width) width = size.cx;
    height += size.cy;
    ++lines;
    if (next == nullptr) break;
    line = next + 1;
  }
  SelectObject(dc, old);
  ReleaseDC(control, dc);

  RECT r = {}, client = {};
  GetWindowRect(control, &r);
  GetClientRect(control, &client);
  for (wchar_t* p = text; *p != L'\0'; ++p) {
    if (*p == L'\t') *p = L' ';
    if (*p == L'\n') *p = L'|';
    if (*p == L'\r') *p = L' ';
  }
  wchar_t head[512];
  std::swprintf(head, 512, L"control\t%p\t%d\t%ls\t%ld,%ld,%ld,%ld\t%ld,%ld\t%ls\t%ld\t%ld,%ld\t%d\t%d\t",
                static_cast<void*>(control), GetDlgCtrlID(control), cls, r.left, r.top, r.right, r.bottom,
                client.right, client.bottom, logFont.lfFaceName, logFont.lfHeight, width, height, lines,
                IsWindowVisible(control) ? 1 : 0);
  out->Put(head);
  out->Put(text);
  out->Put(L"\n");
}

struct Walk {
  HWND parent;
  Writer* out;
};

// Direct children only: a control's own children are its business.
BOOL CALLBACK EachChild(HWND child, LPARAM param) {
  Walk* walk = reinterpret_cast<Walk*>(param);
  if (GetParent(child) == walk->parent) Measure(child, walk->out);
  return TRUE;
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK WininfoLayoutHook(int code, WPARAM wParam, LPARAM lParam) {
  static const UINT message = RegisterWindowMessageW(kMessageName);
  const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent != nullptr && sent->message == message) {
    wchar_t name[64];
    std::swprintf(name, 64, L"Local\\wininfo-layout-%lu", static_cast<unsigned long>(sent->wParam));
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, name);
    void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (view != nullptr) {
      MEMORY_BASIC_INFORMATION info = {};
      VirtualQuery(view, &info, sizeof info);
      Writer out = {static_cast<wchar_t*>(view), static_cast<wchar_t*>(view) + info.RegionSize / sizeof(wchar_t)};
      // The window: its client area on the screen, its resolution, the
      // work area of its monitor.
      RECT client = {};
      GetClientRect(sent->hwnd, &client);
      MapWindowPoints(sent->hwnd, nullptr, reinterpret_cast<POINT*>(&client), 2);
      MONITORINFO monitor = {};
      monitor.cbSize = sizeof monitor;
      GetMonitorInfoW(MonitorFromWindow(sent->hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
      const RECT& work = monitor.rcWork;
      // Looked up: Windows before 10 1607 has no GetDpiForWindow.
      typedef UINT(WINAPI * DpiForWindow)(HWND);
      FARPROC found = GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
      UINT dpi = found != nullptr ? reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(found))(sent->hwnd) : 0;
      if (dpi == 0) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSY));
        ReleaseDC(nullptr, screen);
      }
      wchar_t line[256];
      std::swprintf(line, 256, L"client\t%ld,%ld,%ld,%ld\twork\t%ld,%ld,%ld,%ld\tdpi\t%u\n", client.left, client.top,
                    client.right, client.bottom, work.left, work.top, work.right, work.bottom, dpi);
      out.Put(line);
      Walk walk = {sent->hwnd, &out};
      EnumChildWindows(sent->hwnd, EachChild, reinterpret_cast<LPARAM>(&walk));
      out.Put(L"end\n");
      UnmapViewOfFile(view);
    }
    if (mapping != nullptr) CloseHandle(mapping);
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}
