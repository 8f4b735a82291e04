// wininfo: looks at the windows of the Wine prefix it runs in, for GUI tests
// driven from a Linux script (tools/gui-kit.sh wraps it). All text in and out
// is UTF-8; coordinates are screen pixels, which on Wine's virtual desktop at
// 0,0 are the X display's, so xdotool can click them.
//
//   wininfo list                      every visible top-level window and its controls
//   wininfo show TITLE                one window (exact title) and its controls
//   wininfo wait TITLE [MS]           wait until it is visible (default 10000 ms)
//   wininfo gone TITLE [MS]           wait until no visible window has that title
//   wininfo control TITLE TEXT        centre "X Y" of the control whose text is TEXT
//   wininfo closebox TITLE            centre "X Y" of the window's close box
//   wininfo focus TITLE [MS]          bring it to the foreground and wait until it takes
//                                     keys: enabled, foreground, the focus in it
//   wininfo syscommand TITLE ID       post WM_SYSCOMMAND with ID (decimal or 0x hex)
//   wininfo foreground                the foreground window's line (as list shows it)
// (The system menu's items cannot be read from here: Wine keeps menus per
// process, so GetSystemMenu on another process's window fails. Open it with
// alt+space and take a screenshot instead.)
//   wininfo layout TITLE              the window's controls measured from inside its process
//                                     (wininfo-hook.dll beside this program, of the window's
//                                     process's bitness: run the wininfo of that bitness), and
//                                     what is wrong with the layout (see Layout below)
//   wininfo hold                      sleep until killed (keeps the virtual desktop open)
//   wininfo acp                       this process's ANSI code page (Wine takes it from
//                                     LC_ALL/LANG: started in a program's locale, it
//                                     tells which code page that program has)
//
// Output lines are tab-separated:
//   window  HWND PID CLASS LEFT,TOP,RIGHT,BOTTOM STYLE EXSTYLE TITLE
//   control HWND ID  CLASS LEFT,TOP,RIGHT,BOTTOM STYLE EXSTYLE TEXT
// and for layout, after the window's line:
//   client  LEFT,TOP,RIGHT,BOTTOM work LEFT,TOP,RIGHT,BOTTOM dpi DPI
//   control HWND ID CLASS LEFT,TOP,RIGHT,BOTTOM CLIENT-W,H FONT-FACE FONT-HEIGHT
//           TEXT-W,H LINES VISIBLE TEXT       (the text's extent in the control's font)
//   problem WHAT                              one line for each fault found
// Exit status: 0 done (layout: no problem), 1 not found, timed out or (layout)
// a problem found, 2 bad usage.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string Utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), &s[0], n, nullptr, nullptr);
  return s;
}

// Tabs and line breaks would break the line format.
std::string Field(const std::wstring& w) {
  std::string s = Utf8(w);
  for (char& c : s) {
    if (c == '\t') c = ' ';
    if (c == '\n') c = '|';
    if (c == '\r') c = ' ';
  }
  return s;
}

std::wstring Text(HWND h) {
  // WM_GETTEXT through SendMessageTimeout: a hung window must not hang us.
  WCHAR buf[1024] = {};
  DWORD_PTR got = 0;
  SendMessageTimeoutW(h, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf), SMTO_ABORTIFHUNG, 2000, &got);
  // Wine hands back an icon control's resource ordinal (0xFFFF, number) as
  // its text: show it as "#number".
  if (buf[0] == 0xFFFF) return L"#" + std::to_wstring(buf[1]);
  return buf;
}

std::wstring ClassOf(HWND h) {
  WCHAR buf[256] = {};
  GetClassNameW(h, buf, 256);
  return buf;
}

void Print(const char* kind, HWND h, long idOrPid, const std::wstring& text) {
  RECT r = {};
  GetWindowRect(h, &r);
  std::printf("%s\t%p\t%ld\t%s\t%ld,%ld,%ld,%ld\t0x%08lX\t0x%08lX\t%s\n", kind, static_cast<void*>(h), idOrPid,
              Field(ClassOf(h)).c_str(), r.left, r.top, r.right, r.bottom,
              static_cast<unsigned long>(GetWindowLongW(h, GWL_STYLE)),
              static_cast<unsigned long>(GetWindowLongW(h, GWL_EXSTYLE)), Field(text).c_str());
}

// Named callbacks, not lambdas: on 32-bit Windows they must be stdcall.
BOOL CALLBACK AddVisible(HWND h, LPARAM p) {
  if (IsWindowVisible(h)) reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}

BOOL CALLBACK AddAny(HWND h, LPARAM p) {
  reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
  return TRUE;
}

std::vector<HWND> TopLevel() {
  std::vector<HWND> all;
  EnumWindows(AddVisible, reinterpret_cast<LPARAM>(&all));
  return all;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> all;
  EnumChildWindows(parent, AddAny, reinterpret_cast<LPARAM>(&all));
  return all;
}

void Show(HWND h, bool children = true) {
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  Print("window", h, static_cast<long>(pid), Text(h));
  if (!children) return;
  for (HWND c : Children(h)) Print("control", c, GetDlgCtrlID(c), Text(c));
}

HWND Find(const std::wstring& title) {
  for (HWND h : TopLevel())
    if (Text(h) == title) return h;
  return nullptr;
}

HWND WaitFor(const std::wstring& title, DWORD ms) {
  DWORD start = GetTickCount();
  for (;;) {
    if (HWND h = Find(title)) return h;
    if (GetTickCount() - start >= ms) return nullptr;
    Sleep(100);
  }
}

// Whether keys typed now reach the window: it is enabled and in the
// foreground, and its thread's keyboard focus is the window or one of its
// controls.
bool TakesKeys(HWND h) {
  if (!IsWindowEnabled(h) || GetForegroundWindow() != h) return false;
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &info)) return false;
  return info.hwndFocus == h || IsChild(h, info.hwndFocus);
}

// ---- Layout -----------------------------------------------------------------
//
// What a person would see wrong at any resolution: a window not wholly on its
// monitor's work area, a visible control not wholly inside its window's
// client area, two visible controls that overlap, a control whose text does
// not fit it when measured with the control's own font, line by line as it
// is broken (a line that the control would have to wrap counts as not
// fitting). A push button keeps room for its edges.

struct Box {
  long left = 0, top = 0, right = 0, bottom = 0;
  bool Inside(const Box& o) const { return left >= o.left && top >= o.top && right <= o.right && bottom <= o.bottom; }
  bool Overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
  std::string Text() const {
    return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," + std::to_string(bottom);
  }
};

Box ParseBox(const std::string& text) {
  Box b;
  std::sscanf(text.c_str(), "%ld,%ld,%ld,%ld", &b.left, &b.top, &b.right, &b.bottom);
  return b;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  return fields;
}

struct Measured {
  std::string label;  // class and text, for the problem lines
  std::string cls;
  Box box;
  long clientWidth = 0, clientHeight = 0;
  long textWidth = 0, textHeight = 0;
  int lines = 0;
  bool visible = false;
  bool pushButton = false;
};

// The hook's report (UTF-8 lines), or an empty string and the reason.
std::string MeasureInside(HWND h, std::string* why) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(h, &pid);
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  BOOL theirs = FALSE, ours = FALSE;
  if (process != nullptr) {
    IsWow64Process(process, &theirs);
    CloseHandle(process);
  }
  IsWow64Process(GetCurrentProcess(), &ours);
  if (theirs != ours) {
    *why = "the window's process has another bitness than this wininfo: run the wininfo of its build";
    return {};
  }
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dll = self;
  dll = dll.substr(0, dll.rfind(L'\\') + 1) + L"wininfo-hook.dll";
  HMODULE module = LoadLibraryW(dll.c_str());
  FARPROC proc = module != nullptr ? GetProcAddress(module, "WininfoLayoutHook") : nullptr;
  if (proc == nullptr) {
    *why = "cannot load " + Utf8(dll);
    return {};
  }
  const DWORD size = 1 << 18;
  wchar_t name[64];
  std::swprintf(name, 64, L"Local\\wininfo-layout-%lu", static_cast<unsigned long>(GetCurrentProcessId()));
  HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, size, name);
  wchar_t* view = mapping != nullptr ? static_cast<wchar_t*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, size)) : nullptr;
  std::string report;
  if (view == nullptr) {
    *why = "no shared memory";
  } else {
    HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(proc)),
                                   module, tid);
    if (hook == nullptr) {
      *why = "SetWindowsHookEx failed, error " + std::to_string(GetLastError());
    } else {
      DWORD_PTR result = 0;
      SendMessageTimeoutW(h, RegisterWindowMessageW(L"wininfo-layout"), GetCurrentProcessId(), 0, SMTO_ABORTIFHUNG,
                          20000, &result);
      UnhookWindowsHookEx(hook);
      report = Utf8(std::wstring(view, wcsnlen(view, size / sizeof(wchar_t))));
      if (report.find("end\n") == std::string::npos) {
        *why = "the window's process did not answer (the hook did not run there)";
        report.clear();
      }
    }
    UnmapViewOfFile(view);
  }
  if (mapping != nullptr) CloseHandle(mapping);
  FreeLibrary(module);
  return report;
}

// Prints the report and a line for each problem; the number of problems.
int Layout(HWND h, const std::string& report) {
  RECT r = {};
  GetWindowRect(h, &r);
  const Box window = {r.left, r.top, r.right, r.bottom};
  Show(h, false);
  Box client, work;
  UINT dpi = 96;
  std::vector<Measured> controls;
  std::stringstream in(report);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f = SplitTabs(line);
    if (f.empty() || f[0] == "end") continue;
    std::printf("%s\n", line.c_str());
    if (f[0] == "client" && f.size() >= 6) {
      client = ParseBox(f[1]);
      work = ParseBox(f[3]);
      dpi = static_cast<UINT>(std::strtoul(f[5].c_str(), nullptr, 10));
    } else if (f[0] == "control" && f.size() >= 11) {
      Measured m;
      m.cls = f[3];
      m.label = f[3] + " \"" + (f.size() > 11 ? f[11] : "") + "\"";
      m.box = ParseBox(f[4]);
      std::sscanf(f[5].c_str(), "%ld,%ld", &m.clientWidth, &m.clientHeight);
      std::sscanf(f[8].c_str(), "%ld,%ld", &m.textWidth, &m.textHeight);
      m.lines = std::atoi(f[9].c_str());
      m.visible = f[10] == "1";
      HWND control = reinterpret_cast<HWND>(static_cast<uintptr_t>(std::strtoull(f[1].c_str(), nullptr, 16)));
      LONG style = GetWindowLongW(control, GWL_STYLE);
      m.pushButton = _wcsicmp(ClassOf(control).c_str(), L"Button") == 0 &&
                     ((style & BS_TYPEMASK) == BS_PUSHBUTTON || (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
      controls.push_back(m);
    }
  }
  std::vector<std::string> problems;
  if (!window.Inside(work)) problems.push_back("window " + window.Text() + " not on the work area " + work.Text());
  // A push button's text keeps clear of its edges, whatever the resolution.
  const long edges = 2 * static_cast<long>(MulDiv(2, static_cast<int>(dpi), 96));
  for (size_t i = 0; i < controls.size(); ++i) {
    const Measured& m = controls[i];
    if (!m.visible) continue;
    if (!m.box.Inside(client)) problems.push_back(m.label + " " + m.box.Text() + " not inside the client area " + client.Text());
    for (size_t j = i + 1; j < controls.size(); ++j) {
      if (controls[j].visible && m.box.Overlaps(controls[j].box))
        problems.push_back(m.label + " " + m.box.Text() + " overlaps " + controls[j].label + " " + controls[j].box.Text());
    }
    const long room = m.clientWidth - (m.pushButton ? edges : 0);
    if (m.lines > 0 && (m.textWidth > room || m.textHeight > m.clientHeight))
      problems.push_back(m.label + ": text " + std::to_string(m.textWidth) + "x" + std::to_string(m.textHeight) +
                         " does not fit " + std::to_string(room) + "x" + std::to_string(m.clientHeight));
  }
  if (controls.empty()) problems.push_back("no controls measured");
  for (const std::string& p : problems) std::printf("problem\t%s\n", p.c_str());
  return static_cast<int>(problems.size());
}

int Usage() {
  std::fputs("usage: wininfo list | show TITLE | wait TITLE [MS] | gone TITLE [MS] | control TITLE TEXT |"
             " closebox TITLE | focus TITLE [MS] | syscommand TITLE ID | foreground | layout TITLE | hold | acp\n",
             stderr);
  return 2;
}

int NotFound(const std::wstring& title) {
  std::fprintf(stderr, "wininfo: no visible window \"%s\"\n", Utf8(title).c_str());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Lines go to a script as they come.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc < 2) return Usage();
  std::wstring cmd = argv[1];
  std::wstring title = argc > 2 ? argv[2] : L"";
  DWORD ms = argc > 3 ? static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)) : 10000;

  if (cmd == L"list") {
    for (HWND h : TopLevel()) Show(h);
    return 0;
  }
  if (cmd == L"foreground") {
    HWND h = GetForegroundWindow();
    if (h == nullptr) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    Print("window", h, static_cast<long>(pid), Text(h));
    return 0;
  }
  if (cmd == L"acp") {
    std::printf("%u\n", GetACP());
    return 0;
  }
  if (cmd == L"hold") {
    GetDesktopWindow();  // joins (or opens) the virtual desktop
    for (;;) Sleep(60000);
  }
  if (argc < 3) return Usage();

  if (cmd == L"show") {
    HWND h = Find(title);
    if (!h) return NotFound(title);
    Show(h);
    return 0;
  }
  if (cmd == L"wait") {
    HWND h = WaitFor(title, ms);
    if (!h) return NotFound(title);
    Show(h);
    return 0;
  }
  if (cmd == L"gone") {
    DWORD start = GetTickCount();
    while (Find(title)) {
      if (GetTickCount() - start >= ms) {
        std::fprintf(stderr, "wininfo: \"%s\" is still there\n", Utf8(title).c_str());
        return 1;
      }
      Sleep(100);
    }
    return 0;
  }
  if (cmd == L"control") {
    if (argc < 4) return Usage();
    HWND h = Find(title);
    if (!h) return NotFound(title);
    for (HWND c : Children(h)) {
      if (Text(c) != argv[3] || !IsWindowVisible(c)) continue;
      RECT r;
      GetWindowRect(c, &r);
      std::printf("%ld %ld\n", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
      return 0;
    }
    std::fprintf(stderr, "wininfo: no control \"%s\" in \"%s\"\n", Utf8(argv[3]).c_str(), Utf8(title).c_str());
    return 1;
  }
  if (cmd == L"layout") {
    HWND h = Find(title);
    if (!h) return NotFound(title);
    std::string why;
    std::string report = MeasureInside(h, &why);
    if (report.empty()) {
      std::fprintf(stderr, "wininfo: cannot measure \"%s\": %s\n", Utf8(title).c_str(), why.c_str());
      return 1;
    }
    return Layout(h, report) == 0 ? 0 : 1;
  }
  if (cmd == L"closebox") {
    HWND h = Find(title);
    if (!h) return NotFound(title);
    // The close box is the right-most caption button: a square of the
    // caption button size inside the frame. Wine draws the caption itself on
    // its virtual desktop, with these metrics.
    RECT r;
    GetWindowRect(h, &r);
    LONG_PTR style = GetWindowLongPtrW(h, GWL_STYLE);
    bool thick = (style & WS_THICKFRAME) != 0;
    int fx = GetSystemMetrics(thick ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
    int fy = GetSystemMetrics(thick ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
    int bw = GetSystemMetrics(SM_CXSIZE), bh = GetSystemMetrics(SM_CYSIZE);
    std::printf("%ld %ld\n", r.right - fx - bw / 2 - 1, r.top + fy + bh / 2);
    return 0;
  }
  if (cmd == L"focus") {
    // Looked for again until found: a window's title is read with a time
    // limit, and a thread the loaded machine starves past it gives none, so
    // one look can miss a window that is there (a run under load showed it).
    HWND h = WaitFor(title, ms);
    if (!h) return NotFound(title);
    // SetForegroundWindow on another process's window only asks: its thread
    // activates the window when it next looks at its queue, and a window that
    // an owned message box has just left is re-enabled and activated a
    // moment later. A key sent before then goes nowhere (a loaded machine
    // showed it), so wait until the window would really take it.
    DWORD start = GetTickCount();
    while (!TakesKeys(h)) {
      if (GetTickCount() - start >= ms || !IsWindow(h)) {
        std::fprintf(stderr, "wininfo: \"%s\" did not take the keyboard within %lu ms\n", Utf8(title).c_str(),
                     static_cast<unsigned long>(ms));
        return 1;
      }
      SetForegroundWindow(h);
      Sleep(50);
    }
    return 0;
  }
  if (cmd == L"syscommand") {
    if (argc < 4) return Usage();
    HWND h = Find(title);
    if (!h) return NotFound(title);
    return PostMessageW(h, WM_SYSCOMMAND, std::wcstoul(argv[3], nullptr, 0), 0) ? 0 : 1;
  }
  return Usage();
}
