// For the GUI kit's own tests. Without arguments: shows the About box
// template (100) with a plain dialog procedure; exit code: how the box was
// closed (IDOK 1, IDCANCEL 2), or 0x100 plus the error when it could not be
// shown. With "broken": a window "布局错误" laid out wrong in each way that
// "wininfo layout" looks for, until it is closed (exit code 0).
#include <windows.h>

#include <cstring>

#include "resources/resource.h"

namespace {

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      // Enter and the button give IDOK; Esc and the close box IDCANCEL.
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        EndDialog(dlg, LOWORD(wParam));
        return TRUE;
      }
      break;
  }
  return FALSE;
}

LRESULT CALLBACK BrokenProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Partly off the screen's left edge; two buttons that overlap, a text wider
// than its control, a button reaching out of the client area, and two that
// are right: a text that fits, and a hidden control over the first button
// (not seen, so no overlap).
int ShowBroken(HINSTANCE instance) {
  WNDCLASSW cls = {};
  cls.lpfnWndProc = BrokenProc;
  cls.hInstance = instance;
  cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  cls.lpszClassName = L"NxBrokenLayout";
  RegisterClassW(&cls);
  HWND window = CreateWindowExW(0, cls.lpszClassName, L"\x5E03\x5C40\x9519\x8BEF",  // 布局错误
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, -40, 100, 320, 220, nullptr,
                                nullptr, instance, nullptr);
  if (window == nullptr) return 0x100 + static_cast<int>(GetLastError());
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  struct Control {
    const wchar_t* cls;
    const wchar_t* text;
    int x, y, cx, cy;
    DWORD style;
  } const controls[] = {
      {L"Button", L"\x91CD\x53E0\x4E00", 10, 10, 100, 30, WS_VISIBLE | BS_PUSHBUTTON},  // 重叠一
      {L"Button", L"\x91CD\x53E0\x4E8C", 60, 25, 100, 30, WS_VISIBLE | BS_PUSHBUTTON},  // 重叠二
      // 这一行文字比它的控件宽得多
      {L"Static", L"\x8FD9\x4E00\x884C\x6587\x5B57\x6BD4\x5B83\x7684\x63A7\x4EF6\x5BBD\x5F97\x591A", 10, 70, 40, 20,
       WS_VISIBLE | SS_LEFT},
      {L"Button", L"\x5728\x5916", 250, 140, 100, 30, WS_VISIBLE | BS_PUSHBUTTON},  // 在外
      {L"Static", L"\x597D", 10, 110, 50, 20, WS_VISIBLE | SS_LEFT},                  // 好
      {L"Button", L"\x85CF", 20, 15, 100, 30, BS_PUSHBUTTON},                         // 藏, hidden
  };
  for (const Control& c : controls) {
    HWND child = CreateWindowExW(0, c.cls, c.text, WS_CHILD | c.style, c.x, c.y, c.cx, c.cy, window, nullptr, instance,
                                 nullptr);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  if (std::strstr(commandLine, "broken") != nullptr) return ShowBroken(instance);
  INT_PTR result = DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), nullptr, AboutProc, 0);
  if (result <= 0) return 0x100 + static_cast<int>(GetLastError());
  return static_cast<int>(result);
}
