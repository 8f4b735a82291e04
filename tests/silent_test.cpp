// Uninstall.exe /S as a deployment tool starts it: the real program in a
// product folder, a real companion, another process holding a file, the
// Wine user's real desktop and Start menu; its exit code and its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/product_lock.h"
#include "engine/uninstall.h"
#include "base/mbcs.h"

#include "tests/support/holder.h"
#include "tests/support/run_fixture.h"
#include "tests/support/testfs.h"

namespace {

using runfixture::Join;
using testfs::BuildFolder;
using testfs::Wide;
using testsupport::CHolder;

// Starts the program with the arguments (UTF-8 text) and an environment
// variable set for it: its exit code (testfs::RunProgram).
DWORD StartProgram(const std::string& exe, const std::string& utf8Args, const char* environment = nullptr,
                   const char* value = nullptr) {
  if (environment != nullptr) SetEnvironmentVariableA(environment, value);
  DWORD code = testfs::RunProgram(Wide(exe), Wide(utf8Args, CP_UTF8));
  if (environment != nullptr) SetEnvironmentVariableA(environment, nullptr);
  return code;
}

// A product as installed: the program, the companion, files listed in the
// log, its folders, and shortcuts in the Wine user's own folders.
struct Installed {
  explicit Installed(const char* program = "Uninstall.exe") : product(runfixture::kProductLeaf) {
    std::string build = BuildFolder();
    CopyFileA((build + program).c_str(), (product / "Uninstall.exe").c_str(), FALSE);
    CopyFileA((build + "nxedit.exe").c_str(), (product / "nxedit.exe").c_str(), FALSE);
    for (const char* f : kFiles) product.Add(f);
    product.AddFolder("script");
    desktopLink = runfixture::ShellFolder(os::kCsidlDesktopDirectory) + "\\" + runfixture::kDesktopLink;
    menu = runfixture::ShellFolder(os::kCsidlPrograms) + "\\" + runfixture::kMenuFolder;
    testfs::WriteFile(desktopLink, "lnk");
    testfs::MakeFolder(menu);
    testfs::WriteFile(menu + "\\" + runfixture::kDesktopLink, "lnk");
    testfs::WriteFile(menu + "\\" + runfixture::kMenuUninstallLink, "lnk");
  }
  ~Installed() {
    testfs::RemoveTree(desktopLink);
    for (int n = 1; n <= 9; ++n) testfs::RemoveTree(desktopLink + kAsideSuffix + std::to_string(n));
    testfs::RemoveTree(menu);
  }
  // listsItself: install.log names itself last, as the installer writes it.
  void Log(bool listsItself = false) {
    std::string log = "[FILE] \\nxedit.exe\r\n[FILE] \\Uninstall.exe\r\n";
    for (const char* f : kFiles) log += std::string("[FILE] \\") + f + "\r\n";
    if (listsItself) log += "[FILE] \\install.log\r\n";
    product.Add("install.log", log);
  }
  // What is still there of the product.
  std::vector<std::string> Remaining() const {
    std::vector<std::string> left;
    for (const char* f : kFiles) {
      if (testfs::Exists(product / f)) left.push_back(f);
    }
    for (const char* f : {"nxedit.exe", "data", "script"}) {
      if (testfs::Exists(product / f)) left.push_back(f);
    }
    if (testfs::Exists(desktopLink)) left.push_back("desktop shortcut");
    if (testfs::Exists(menu)) left.push_back("Start-menu folder");
    return left;
  }
  std::string Exe() const { return product / "Uninstall.exe"; }

  static constexpr const char* kFiles[] = {"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat"};
  testfs::ProductFolder product;
  std::string desktopLink, menu;
};

const std::string kEverything =
    Join({"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data", "script",
          "desktop shortcut", "Start-menu folder"});

// The uninstaller's removals at restart (its file, then the folder made for
// it beside the product folder, "~nxdel-" and 32 hexadecimal digits), taken
// out of `pending`: "" when there are none, "ok" when they are these two in
// this order, else what they are.
std::string TakeUninstallers(std::vector<std::string>* pending, const std::string& productFolder) {
  EXPECT_NE(std::string::npos, productFolder.find(runfixture::kProductLeaf)) << productFolder;
  // Its name ends in a character whose second byte is a backslash's: the
  // folder above is found by the name's length.
  std::string folder = productFolder;
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();
  const std::string above = folder.substr(0, folder.size() - std::strlen(runfixture::kProductLeaf)) + kPrivateFolderPrefix;
  std::vector<std::string> own, rest;
  for (const std::string& p : *pending) (p.compare(0, above.size(), above) == 0 ? own : rest).push_back(p);
  *pending = rest;
  if (own.empty()) return "";
  const bool ok = own.size() == 2 && own[0] == own[1] + "\\Uninstall.exe" &&
                  own[1].size() == above.size() + 32 &&
                  own[1].find_first_not_of("0123456789abcdef", above.size()) == std::string::npos;
  return ok ? "ok" : Join(own);
}

// A log line with the name of the folder made for the uninstaller, whose
// digits are random, as "~nxdel-*".
std::string Unrandom(const std::string& line) {
  std::string out = line;
  for (size_t at = out.find(kPrivateFolderPrefix); at != std::string::npos; at = out.find(kPrivateFolderPrefix, at + 1)) {
    const size_t digits = at + std::strlen(kPrivateFolderPrefix);
    if (out.size() >= digits + 32 && out.find_first_not_of("0123456789abcdef", digits) >= digits + 32) out.replace(digits, 32, "*");
  }
  return out;
}

TEST(Silent, ExitCodes) {
  // Uninstall-faults.exe: an allocation of the run fails (the third, before
  // anything is deleted), or Windows refuses the removal at restart.
  const char* const kOutOfMemory = "NX_FAIL_RUN_ALLOCATION";
  const char* const kRestartRefused = "NX_REFUSE_RESTART_REMOVALS";
  struct Case {
    const char* label;
    const char* program;
    const char* fault;    // the switch for Uninstall-faults.exe
    const char* value;
    bool log;             // install.log is there
    bool hold;            // another process holds readme.txt
    std::string args;
    DWORD code;
    std::string remaining;
    bool scheduled;       // readme.txt is to go at the restart
    bool leaves;          // the uninstaller leaves the product folder (for the restart)
  } cases[] = {
      {"clean run", "Uninstall.exe", nullptr, nullptr, true, false, "/S", 0, "", false, true},
      {"a file held open: removed at restart", "Uninstall.exe", nullptr, nullptr, true, true, "/s", 3010,
       "[readme.txt]", true, true},
      {"held, removal at restart refused", "Uninstall-faults.exe", kRestartRefused, "readme", true, true, "/S", 2,
       "[readme.txt]", false, false},
      {"no install.log", "Uninstall.exe", nullptr, nullptr, false, false, "/S", 0,
       Join({"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"}), false, false},
      {"bad switch: nothing done", "Uninstall.exe", nullptr, nullptr, true, false, "/S /Q", 4, kEverything, false, false},
      {"bad switch alone", "Uninstall.exe", nullptr, nullptr, true, false, "/uninstall", 4, kEverything, false, false},
      {"out of memory", "Uninstall-faults.exe", kOutOfMemory, "3", true, false, "/S", 3, kEverything, false, false},
  };
  for (const Case& c : cases) {
    Installed installed(c.program);
    if (c.log) installed.Log();
    std::unique_ptr<CHolder> holder;
    if (c.hold) {
      holder.reset(new CHolder(installed.product / "readme.txt", FILE_SHARE_READ));
      ASSERT_TRUE(holder->Holding()) << c.label;
    }
    const size_t pending = testfs::PendingRemovals().size();
    EXPECT_EQ(c.code, StartProgram(installed.Exe(), c.args, c.fault, c.value)) << c.label;
    if (holder) holder->Release();
    EXPECT_EQ(c.remaining, Join(installed.Remaining())) << c.label;
    EXPECT_EQ(!c.leaves, testfs::Exists(installed.Exe())) << c.label;
    std::vector<std::string> asked = testfs::PendingRemovals(pending);
    EXPECT_EQ(c.leaves ? "ok" : "", TakeUninstallers(&asked, installed.product.Path())) << c.label;
    // The held file, then the product folder, handed to the restart before
    // the uninstaller left it (in case the run were cut short).
    std::string folder = installed.product.Path();
    folder.pop_back();
    std::vector<std::string> expected;
    if (c.scheduled) expected.push_back(installed.product / "readme.txt");
    if (c.leaves) expected.push_back(folder);
    EXPECT_EQ(Join(expected), Join(asked)) << c.label;
  }
}

// The program as built for shipping (Uninstall-faults.exe is compiled and
// linked as Uninstall.exe is, with its own exception run time), out of
// memory at allocations spread over its whole run: each time the failure
// travels out of the run and is reported (exit 3, the log's last line),
// never an end of the program without that line; past the run's last
// allocation nothing fails (exit 0).
TEST(Silent, OutOfMemoryAnywhereInTheRunIsReported) {
  bool pastTheRun = false;
  int reported = 0;
  for (int n : {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181}) {
    const std::string label = "allocation " + std::to_string(n);
    Installed installed("Uninstall-faults.exe");
    installed.Log();
    const std::string runLog = installed.product.Path() + "..\\oom.log";
    const DWORD code = StartProgram(installed.Exe(), "/S \"/LOG=" + runfixture::Utf8(runLog) + "\"",
                                    "NX_FAIL_RUN_ALLOCATION", std::to_string(n).c_str());
    const std::string text = testfs::ReadFile(runLog);
    testfs::RemoveTree(runLog);
    if (code == 0) {
      EXPECT_EQ(std::string::npos, text.find("out of memory")) << label << ":\n" << text;
      pastTheRun = true;
      break;
    }
    EXPECT_EQ(3u, code) << label;
    EXPECT_NE(std::string::npos, text.find("result: out of memory; exit code 3")) << label << ":\n" << text;
    ++reported;
  }
  EXPECT_TRUE(pastTheRun) << "every allocation tried failed the run";
  // The run allocates more than a handful of times: the failures were met
  // at many places of it.
  EXPECT_GE(reported, 8);
}

// An internal fault of the program as built for shipping: Uninstall-faults.exe
// throws, as its run starts, what nothing in the program catches, and the
// C++ run time gives up (terminate). The program ends with the exit code of
// its own for that (1603), apart from running out of memory (3); its log, if
// one was asked for, ends with a line that says so; nothing was removed.
TEST(Silent, AnInternalFaultEndsWithItsOwnExitCodeAndLogLine) {
  for (bool log : {true, false}) {
    Installed installed("Uninstall-faults.exe");
    installed.Log();
    const std::string runLog = installed.product.Path() + "..\\fault.log";
    const std::string args = log ? "/S \"/LOG=" + runfixture::Utf8(runLog) + "\"" : "/S";
    EXPECT_EQ(1603u, StartProgram(installed.Exe(), args, "NX_FAULT_AT_RUN_START", "1")) << log;
    EXPECT_EQ(kEverything, Join(installed.Remaining())) << log;
    if (log) {
      const std::string text = testfs::ReadFile(runLog);
      const std::string last = "result: stopped on an internal fault; exit code 1603\r\n";
      EXPECT_TRUE(text.size() > last.size() && text.compare(text.size() - last.size(), last.size(), last) == 0)
          << text;
      EXPECT_NE(std::string::npos, text.find("mode: unattended (/S)")) << text;
    }
    testfs::RemoveTree(runLog);
  }
}

// What the Wine user's temporary folder and Windows' own hold, by name.
std::string TempFolders() {
  std::string names;
  for (const std::string& folder : {testfs::TempRoot().substr(0, testfs::TempRoot().rfind('\\') + 1), std::string("C:\\windows\\temp\\")}) {
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) continue;
    do {
      names += "[" + folder + found.cFileName + "]";
    } while (FindNextFileA(h, &found));
    FindClose(h);
  }
  return names;
}

// The uninstaller leaves the product folder after a run that left nothing
// for the person, and the folder goes once empty: the uninstaller's file is
// in Windows' list for the restart with the folder made for it, and goes
// with it at the restart; nothing is put in a temporary folder. A person's
// own file keeps the folder; a file held open goes at the restart, and the
// uninstaller and the product folder after it.
TEST(Silent, TheUninstallerAndTheProductFolderGo) {
  struct Case {
    const char* label;
    bool notes;      // the person's own notes.txt in the product folder
    bool hold;       // another process holds readme.txt
    DWORD code;
    bool folderNow;  // the product folder is there when the run has ended
  } cases[] = {
      {"a clean product", false, false, 0, false},
      {"the person's own file", true, false, 0, true},
      {"a listed file held open", false, true, 3010, true},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log(true);
    if (c.notes) installed.product.Add("notes.txt", "mine");
    std::unique_ptr<CHolder> holder;
    if (c.hold) {
      holder.reset(new CHolder(installed.product / "readme.txt", FILE_SHARE_READ));
      ASSERT_TRUE(holder->Holding()) << c.label;
    }
    std::string folder = installed.product.Path();
    folder.pop_back();
    const std::string temp = TempFolders();
    const size_t pending = testfs::PendingRemovals().size();
    // The stand-in companion's record outside the product folder.
    const std::string record = installed.product.Path() + "..\\companion.txt";
    EXPECT_EQ(c.code, StartProgram(installed.Exe(), "/S", "NXEDIT_STANDIN_RECORD", record.c_str())) << c.label;
    if (holder) holder->Release();
    EXPECT_EQ(temp, TempFolders()) << c.label << ": nothing new in a temporary folder";
    EXPECT_EQ(c.folderNow, testfs::Exists(folder)) << c.label;
    EXPECT_FALSE(testfs::Exists(installed.Exe())) << c.label;
    std::vector<std::string> asked = testfs::PendingRemovals(pending);
    std::vector<std::string> rest = asked;
    EXPECT_EQ("ok", TakeUninstallers(&rest, folder)) << c.label << " " << Join(asked);
    // In order: the held file; install.log's aside name, the product folder
    // and the uninstaller's (taken out above), each handed to the restart
    // before its step, so that a run cut short leaves nothing the restart
    // does not take; and, when the folder waits for the held file, the
    // product folder once more, behind it all.
    std::vector<std::string> expected;
    if (c.hold) expected.push_back(installed.product / "readme.txt");
    expected.push_back(installed.product / ("install.log" + std::string(kAsideSuffix) + "1"));
    expected.push_back(folder);
    if (c.hold) expected.push_back(folder);
    EXPECT_EQ(Join(expected), Join(rest)) << c.label;
    if (c.hold) {
      EXPECT_EQ(installed.product / "readme.txt", asked.front()) << c.label;
    }
    EXPECT_EQ(0u, testfs::RestartPrefix()) << c.label;
    EXPECT_EQ(c.notes, testfs::Exists(folder)) << c.label << ": after the restart";
    if (c.notes) {
      EXPECT_EQ("mine", testfs::ReadFile(installed.product / "notes.txt")) << c.label;
    }
    for (const std::string& p : asked) {
      // The product folder, handed over in case the run was cut short, keeps
      // the person's file, and stays.
      if (!(c.notes && p == folder)) {
        EXPECT_FALSE(testfs::Exists(p)) << c.label << ": " << p << " after the restart";
      }
    }
    EXPECT_EQ("", Join(testfs::PendingRemovals())) << c.label << ": the list was carried out";
    testfs::RemoveTree(record);
  }
}

// The log of a run, read back without its times: UTF-8.
std::vector<std::string> LogLines(const std::string& path) {
  std::string text = testfs::ReadFile(path);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at).substr(24));  // without the time
    at = end + 2;
  }
  return lines;
}

// The first lines of the log of an unattended run in the product folder
// (UTF-8, with its backslash), up to install.log read.
std::vector<std::string> RunStart(const std::string& product) {
  return {
      "program: " + product + "Uninstall.exe",
      "mode: unattended (/S)",
      "folder: " + product.substr(0, product.size() - 1),
      "companion started with unreg: " + product + "nxedit.exe",
      "companion ended",
      "install.log read: " + product + "install.log",
  };
}

// One run with every kind of event, its log read back as UTF-8.
TEST(Silent, TheLogSaysWhatHappened) {
  Installed installed;
  testfs::ProductFolder& p = installed.product;
  p.Add("\xCE\xC4\xB1\xBE.txt");  // 文本.txt
  p.Add("a.txt");
  p.Add("held.txt");
  p.Add("help\\unlisted.txt");
  testfs::RemoveTree(p / "script");
  testfs::RemoveTree(installed.menu + "\\" + runfixture::kDesktopLink);
  p.Add("install.log",
        "[FILE] \\nxedit.exe\r\n[FILE] \\\xCE\xC4\xB1\xBE.txt\r\n[FILE] \\missing.txt\r\n[FILE] \\Uninstall.exe\r\n"
        "[FILE] \\a.txt\xB0\r\n[FILE] \\" + std::string(1100, 'x') + "\r\n[FILE] \\\r\n[FILE] \\held.txt\r\n"
        "[FILE] \\data\\dict.dat\r\n[FILE] \\data\\\xB4\xCA\xBF\xE2.dat\r\n[FILE] \\readme.txt\r\n");
  CHolder holder(p / "held.txt", FILE_SHARE_READ);
  ASSERT_TRUE(holder.Holding());
  // The log's folder and name have characters outside code page 936.
  const std::string logFolder = p.Path() + "..\\";
  const std::wstring logPath = Wide(logFolder) + L"Espa\x00F1ol \xD55C.log";
  const std::string logUtf8 = testfs::Narrow(logPath, CP_UTF8);

  // A file to remove at the restart, but entries that name no file: the log
  // was not read whole, and that decides.
  EXPECT_EQ(2u, StartProgram(installed.Exe(), "/S \"/LOG=" + logUtf8 + "\""));
  holder.Release();

  HANDLE file = CreateFileW(logPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  std::string text(1 << 16, '\0');
  DWORD read = 0;
  ReadFile(file, &text[0], static_cast<DWORD>(text.size()), &read, nullptr);
  CloseHandle(file);
  text.resize(read);
  std::string copy = p.Path() + "..\\log-copy.txt";
  testfs::WriteFile(copy, text);

  const std::string product = runfixture::Utf8(p.Path());
  const std::string desktop = runfixture::Utf8(installed.desktopLink);
  const std::string menu = runfixture::Utf8(installed.menu);
  std::vector<std::string> expected = RunStart(product);
  expected.insert(expected.end(), {
      "deleted: " + product + "nxedit.exe",
      "deleted: " + product + "\xE6\x96\x87\xE6\x9C\xAC.txt",
      "already absent: " + product + "missing.txt",
      "spared (the uninstaller): " + product + "uninstall.exe",
      "skipped (not code page 936 text; names no file): a.txt\\xB0",
      "skipped (line longer than 1023 bytes)",
      "skipped (names nothing)",
      "failed (error 32: in use by another process): " + product + "held.txt",
      "not moved aside (error 32: in use by another process): " + product + "held.txt",
      "scheduled for removal at restart: " + product + "held.txt",
      "deleted: " + product + "data\\dict.dat",
      "deleted: " + product + "data\\\xE8\xAF\x8D\xE5\xBA\x93.dat",
      "deleted: " + product + "readme.txt",
      "folder removed: " + product + "data",
      "folder left (error 145: folder not empty): " + product + "help",
      "folder absent: " + product + "script",
      "shortcut deleted: " + desktop,
      "shortcut absent: " + menu + "\\" + runfixture::Utf8(runfixture::kDesktopLink),
      "shortcut deleted: " + menu + "\\" + runfixture::Utf8(runfixture::kMenuUninstallLink),
      "folder removed: " + menu,
      "uninstaller stays (install.log not read whole): " + product + "Uninstall.exe",
      "result: install.log not read whole (an entry is not text in its encoding); the product may not be fully "
      "removed; 1 item scheduled for removal at restart; exit code 2",
  });
  std::vector<std::string> lines = LogLines(copy);
  ASSERT_EQ(expected.size(), lines.size()) << text;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i + 1;
  EXPECT_TRUE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0) > 0)
      << "the log is UTF-8";
}

// Files held by other processes without delete sharing, the whole way: they
// cannot be moved aside, and the run leaves them to Windows' next restart by
// their names (a read-only one without that attribute), and the
// data folder after them, which they alone hold; not the help folder, which
// holds a file of the person's too. Exit code 3010, and the log says what
// goes then. Once the holders let go and the prefix restarts (which carries
// the list out as Windows does at its start), they are gone; the
// uninstaller, install.log, the product folder and the person's file stay.
TEST(Silent, HeldFilesGoAtTheNextRestart) {
  Installed installed;
  testfs::ProductFolder& p = installed.product;
  p.Add("data\\held.dat");
  p.Add("data\\ro-held.dat");
  p.Add("help\\manual.chm");
  p.Add("help\\notes.txt");  // not the product's
  testfs::SetReadOnly(p / "data\\ro-held.dat", true);
  std::string log = "[FILE] \\nxedit.exe\r\n[FILE] \\Uninstall.exe\r\n";
  for (const char* f : Installed::kFiles) log += std::string("[FILE] \\") + f + "\r\n";
  log += "[FILE] \\data\\held.dat\r\n[FILE] \\data\\ro-held.dat\r\n[FILE] \\help\\manual.chm\r\n";
  p.Add("install.log", log);
  std::vector<std::unique_ptr<CHolder>> holders;
  for (const char* f : {"data\\held.dat", "data\\ro-held.dat", "help\\manual.chm"}) {
    holders.emplace_back(new CHolder(p / f, FILE_SHARE_READ));
    ASSERT_TRUE(holders.back()->Holding()) << f;
  }
  const std::string runLog = p.Path() + "..\\run.log";
  const size_t pending = testfs::PendingRemovals().size();

  EXPECT_EQ(3010u, StartProgram(installed.Exe(), "/S /LOG=" + runfixture::Utf8(runLog)));

  const std::string product = runfixture::Utf8(p.Path());
  const std::string desktop = runfixture::Utf8(installed.desktopLink);
  const std::string menu = runfixture::Utf8(installed.menu);
  const std::string above = product.substr(0, product.rfind('\\', product.size() - 2) + 1);
  const std::string own = above + kPrivateFolderPrefix + "*";
  std::vector<std::string> expected = RunStart(product);
  expected.insert(expected.end(), {
      "deleted: " + product + "nxedit.exe",
      "spared (the uninstaller): " + product + "uninstall.exe",
      "deleted: " + product + "readme.txt",
      "deleted: " + product + "data\\dict.dat",
      "deleted: " + product + "data\\\xE8\xAF\x8D\xE5\xBA\x93.dat",
      "failed (error 32: in use by another process): " + product + "data\\held.dat",
      "not moved aside (error 32: in use by another process): " + product + "data\\held.dat",
      "scheduled for removal at restart: " + product + "data\\held.dat",
      "read-only attribute cleared: " + product + "data\\ro-held.dat",
      "failed (error 32: in use by another process): " + product + "data\\ro-held.dat",
      "not moved aside (error 32: in use by another process): " + product + "data\\ro-held.dat",
      "scheduled for removal at restart: " + product + "data\\ro-held.dat",
      "failed (error 32: in use by another process): " + product + "help\\manual.chm",
      "not moved aside (error 32: in use by another process): " + product + "help\\manual.chm",
      "scheduled for removal at restart: " + product + "help\\manual.chm",
      "folder left (error 145: folder not empty): " + product + "data",
      "scheduled for removal at restart: " + product + "data",
      "folder left (error 145: folder not empty): " + product + "help",
      "folder removed: " + product + "script",
      "shortcut deleted: " + desktop,
      "shortcut deleted: " + menu + "\\" + runfixture::Utf8(runfixture::kDesktopLink),
      "shortcut deleted: " + menu + "\\" + runfixture::Utf8(runfixture::kMenuUninstallLink),
      "folder removed: " + menu,
      // The uninstaller leaves; the product folder stays for the person's
      // notes and for install.log, which the log does not list.
      "current folder: " + above.substr(0, above.size() - 1),
      "scheduled for removal at restart, should the run end here: " + product.substr(0, product.size() - 1),
      "folder made for the uninstaller (administrators and the system only): " + own,
      "uninstaller moved out of the product folder: " + product + "Uninstall.exe -> " + own + "\\Uninstall.exe",
      "scheduled for removal at restart: " + own + "\\Uninstall.exe",
      "scheduled for removal at restart: " + own,
      "folder left (error 145: folder not empty): " + product.substr(0, product.size() - 1),
      "current folder: " + product.substr(0, product.size() - 1),
      "result: 4 items scheduled for removal at restart; exit code 3010",
  });
  std::vector<std::string> lines = LogLines(runLog);
  EXPECT_EQ(expected.size(), lines.size()) << Join(lines);
  for (size_t i = 0; i < expected.size() && i < lines.size(); ++i) EXPECT_EQ(expected[i], Unrandom(lines[i])) << "line " << i + 1;
  // Asked of Windows in this order: the files before the folder they empty.
  std::vector<std::string> asked = testfs::PendingRemovals(pending);
  EXPECT_EQ("ok", TakeUninstallers(&asked, p.Path()));
  std::string folder = p.Path();
  folder.pop_back();
  EXPECT_EQ(Join({p / "data\\held.dat", p / "data\\ro-held.dat", p / "help\\manual.chm", p / "data", folder}), Join(asked));
  EXPECT_EQ("[data]", Join(installed.Remaining())) << "the shortcuts and every file not in use went at once";
  for (const char* f : {"data\\held.dat", "data\\ro-held.dat", "help\\manual.chm"})
    EXPECT_TRUE(testfs::Exists(p / f)) << f << " until the restart";

  for (auto& holder : holders) holder->Release();
  EXPECT_EQ(0u, testfs::RestartPrefix());

  for (const char* gone : {"data\\held.dat", "data\\ro-held.dat", "data", "help\\manual.chm"})
    EXPECT_FALSE(testfs::Exists(p / gone)) << gone << " after the restart";
  for (const char* stays : {"help\\notes.txt", "install.log"})
    EXPECT_TRUE(testfs::Exists(p / stays)) << stays << " after the restart";
  EXPECT_FALSE(testfs::Exists(p / "Uninstall.exe"));
  EXPECT_EQ("", Join(testfs::PendingRemovals())) << "the list was carried out";
}

// A second run appends; a log that cannot be written does not stop the run.
TEST(Silent, LogIsAppendedAndNeverStopsTheRun) {
  {
    // Two products one after the other: the uninstaller of the first is
    // gone once it has run.
    const std::string log = testfs::TempRoot() + "runs.log";
    for (const char* args : {"/S /LOG=", "/LOG="}) {
      Installed installed;
      installed.Log();
      const std::string arg = std::string(args) + runfixture::Utf8(log) + (args[1] == 'L' ? " /S" : "");
      EXPECT_EQ(0u, StartProgram(installed.Exe(), arg));
    }
    std::vector<std::string> lines = LogLines(log);
    int results = 0;
    for (const std::string& l : lines) results += l.rfind("result: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(2, results) << Join(lines);
    EXPECT_EQ("result: everything removed; exit code 0", lines.back());
    testfs::RemoveTree(log);
  }
  {
    // A command line not understood: the log says which argument, and that
    // nothing was done.
    Installed installed;
    installed.Log();
    std::string log = installed.product.Path() + "..\\refused.log";
    EXPECT_EQ(4u, StartProgram(installed.Exe(), "/S /Q /LOG=" + runfixture::Utf8(log)));
    std::vector<std::string> lines = LogLines(log);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ("command line not understood: /Q", lines[lines.size() - 2]);
    EXPECT_EQ("result: nothing done; exit code 4", lines.back());
  }
  Installed installed;
  installed.Log();
  EXPECT_EQ(0u, StartProgram(installed.Exe(), "/S \"/LOG=" + runfixture::Utf8(installed.product.Path() + "..\\no folder\\x.log") + "\""));
  EXPECT_EQ("", Join(installed.Remaining()));
}

// /NORESTART, which deployment tools pass out of habit, changes nothing: the
// same exit code and the same log as /S alone, also when a file in use goes
// at the next restart (3010: the program restarts nothing, with the switch
// or without it). Another switch after it is still not understood.
TEST(Silent, NoRestartChangesNothing) {
  struct Case {
    const char* label;
    bool hold;  // another process holds readme.txt
    std::string args;
    DWORD code;
  } cases[] = {
      {"everything removed", false, "/S /NORESTART", 0},
      {"in either letter case, before /S", false, "/norestart /S", 0},
      {"a file held open: removed at the restart", true, "/S /NoRestart", 3010},
      {"another switch beside it", false, "/S /NORESTART /Q", 4},
  };
  // The log of a run, the product folder written {p}, the folder it lies in
  // {parent} and the name of the uninstaller's own new folder (random)
  // ~nxdel-{random}: each run has a product of its own.
  auto run = [](const std::string& args, bool hold, DWORD* code) {
    Installed installed;
    installed.Log();
    std::unique_ptr<CHolder> holder;
    if (hold) {
      holder.reset(new CHolder(installed.product / "readme.txt", FILE_SHARE_READ));
      EXPECT_TRUE(holder->Holding());
    }
    const std::string log = installed.product.Path() + "..\\run.log";
    *code = StartProgram(installed.Exe(), args + " \"/LOG=" + runfixture::Utf8(log) + "\"");
    if (holder) holder->Release();
    std::vector<std::string> lines = LogLines(log);
    // Without its backslash: the "folder:" line names it so.
    std::string product = runfixture::Utf8(installed.product.Path());
    product.pop_back();
    const std::string parent = product.substr(0, product.rfind('\\'));
    const std::string privateFolder = "\\~nxdel-";
    for (std::string& line : lines) {
      for (size_t at; (at = line.find(product)) != std::string::npos;) line.replace(at, product.size(), "{p}");
      for (size_t at; (at = line.find(parent)) != std::string::npos;) line.replace(at, parent.size(), "{parent}");
      for (size_t at = 0; (at = line.find(privateFolder, at)) != std::string::npos;) {
        at += privateFolder.size();
        const size_t end = line.find_first_not_of("0123456789abcdef", at);
        line.replace(at, (end == std::string::npos ? line.size() : end) - at, "{random}");
      }
    }
    return lines;
  };
  for (const Case& c : cases) {
    DWORD plainCode = 0, code = 0;
    const bool understood = c.code != 4;
    std::vector<std::string> plain = run(understood ? "/S" : "/S /Q", c.hold, &plainCode);
    std::vector<std::string> lines = run(c.args, c.hold, &code);
    EXPECT_EQ(c.code, plainCode) << c.label;
    EXPECT_EQ(c.code, code) << c.label;
    EXPECT_EQ(Join(plain), Join(lines)) << c.label;
    EXPECT_FALSE(lines.empty()) << c.label;
  }
}

// ---- An honest outcome for every install.log ---------------------------------
//
// The program started as a deployment tool starts it, on a product laid out
// as installed, for each way a log or a command line once led to a deletion
// that the log did not plainly ask for, or to "everything removed; exit code
// 0" while it was not so.

// What a silent run came to: its exit code and its log (without the times).
struct Outcome {
  DWORD code;
  std::vector<std::string> lines;
};

// Starts the installed program with /S, a log of the test's own (beside the
// product folder) and `more` arguments.
Outcome RunSilent(const Installed& installed, const std::wstring& more = L"") {
  const std::string log = installed.product.Path() + "..\\run.log";
  testfs::RemoveTree(log);
  Outcome out;
  out.code = testfs::RunProgram(Wide(installed.Exe()), L"/S \"/LOG=" + Wide(log) + L"\" " + more);
  if (testfs::Exists(log)) out.lines = LogLines(log);
  return out;
}

bool HasLine(const Outcome& out, const std::string& line) {
  return std::find(out.lines.begin(), out.lines.end(), line) != out.lines.end();
}

// Entries name what they say: a network path and the device forms of a
// path are taken as written (the rule for a backslash behind the space
// once made them paths from the drive's root: the local file of the same
// path went, and the device forms named nothing); the running program is
// spared by what it is, also by its short name or by a hard link.
TEST(Silent, EntriesNameWhatTheySay) {
  // A network share as Wine makes one: "\\server\share" is the folder
  // dosdevices\unc\server\share of the prefix.
  char prefix[1024];
  DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  if (n == 0 || n >= sizeof prefix) GTEST_SKIP() << "a network share is made through Wine's prefix";
  std::string unc = "Z:" + std::string(prefix) + "\\dosdevices\\unc\\nxserver\\share";
  std::replace(unc.begin(), unc.end(), '/', '\\');
  testfs::MakeFolder(unc);
  struct Case {
    const char* label;
    std::function<std::string(Installed&)> lay;  // lays out what the case needs; the log's entries
    std::vector<std::string> gone, kept;         // full paths, or relative to the product folder
    std::string line;                            // the log holds a line that begins so
  } cases[] = {
      {"a network path; the local folder of the same name stays",
       [&unc](Installed& i) {
         i.product.Add("..\\x.txt");  // nothing to do with it: the entry is no relative path
         testfs::MakeFolder("C:\\nxserver\\share");
         testfs::WriteFile("C:\\nxserver\\share\\x.txt", "local");
         testfs::WriteFile(unc + "\\x.txt", "on the share");
         return std::string("[FILE] \\\\nxserver\\share\\x.txt\r\n");
       },
       {unc + "\\x.txt"}, {"C:\\nxserver\\share\\x.txt"}, "deleted: \\\\nxserver\\share\\x.txt"},
      {"the long and the device form of a path",
       [](Installed& i) {
         i.product.Add("q.txt");
         i.product.Add("q2.txt");
         return "[FILE] \\\\?\\" + (i.product / "q.txt") + "\r\n[FILE] \\\\.\\" + (i.product / "q2.txt") + "\r\n";
       },
       {"q.txt", "q2.txt"}, {}, "deleted: \\\\?\\"},
      {"the program by its short name",
       [](Installed& i) {
         wchar_t shortPath[MAX_PATH] = {};
         GetShortPathNameW(Wide(i.Exe()).c_str(), shortPath, MAX_PATH);
         std::string name = testfs::Narrow(shortPath, 936);
         name = name.substr(name.rfind('\\') + 1);
         EXPECT_EQ(std::string::npos, name.find("stall")) << name << ": the short name differs from the long one";
         return "[FILE] \\" + name + "\r\n";
       },
       {}, {}, "spared (the uninstaller): "},
      {"the program by a hard link",
       [](Installed& i) {
         EXPECT_TRUE(CreateHardLinkA((i.product / "nx.bin").c_str(), i.Exe().c_str(), nullptr));
         return std::string("[FILE] \\nx.bin\r\n");
       },
       {}, {"nx.bin"}, "spared (the uninstaller): "},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.product.Add("install.log", c.lay(installed));
    Outcome out = RunSilent(installed);
    EXPECT_EQ(0u, out.code) << c.label << "\n" << Join(out.lines);
    auto full = [&installed](const std::string& f) { return f.find(':') != std::string::npos ? f : installed.product / f; };
    for (const std::string& f : c.gone) EXPECT_FALSE(testfs::Exists(full(f))) << c.label << ": " << f;
    for (const std::string& f : c.kept) EXPECT_TRUE(testfs::Exists(full(f))) << c.label << ": " << f;
    bool found = false;
    for (const std::string& l : out.lines) found = found || l.compare(0, c.line.size(), c.line) == 0;
    EXPECT_TRUE(found) << c.label << ": no line begins with " << c.line << "\n" << Join(out.lines);
    EXPECT_EQ("result: everything removed; exit code 0", out.lines.empty() ? "" : out.lines.back()) << c.label;
    testfs::RemoveTree("C:\\nxserver");
  }
}

// Logs that begin with a byte-order mark, as installers that write Unicode
// make them: read as Unicode, the first entry included, every name exactly,
// also one that code page 936 cannot write. (Once a UTF-16 log deleted
// nothing and said everything was removed; a UTF-8 one lost its first
// entry and misread Chinese names.)
TEST(Silent, UnicodeLogs) {
  // "[FILE] \文本.txt", "[FILE] \data\词库.dat", "[FILE] \한.txt"
  const std::wstring entries = L"[FILE] \\\x6587\x672C.txt\r\n[FILE] \\data\\\x8BCD\x5E93.dat\r\n[FILE] \\\xD55C.txt\r\n";
  auto utf16 = [&entries](bool big) { return testfs::Utf16Bytes(std::u16string(entries.begin(), entries.end()), big); };
  struct Case {
    const char* label;
    std::string log;
    std::string read;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + testfs::Narrow(entries, CP_UTF8), "install.log read (UTF-8): "},
      {"UTF-16 LE", utf16(false), "install.log read (UTF-16 LE): "},
      {"UTF-16 BE", utf16(true), "install.log read (UTF-16 BE): "},
  };
  const std::wstring names[] = {L"\x6587\x672C.txt", L"data\\\x8BCD\x5E93.dat", L"\xD55C.txt"};
  for (const Case& c : cases) {
    Installed installed;
    const std::wstring folder = Wide(installed.product.Path());
    CloseHandle(CreateFileW((folder + names[0]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    CloseHandle(CreateFileW((folder + names[2]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    installed.product.Add("install.log", c.log);
    Outcome out = RunSilent(installed);
    EXPECT_EQ(0u, out.code) << c.label << "\n" << Join(out.lines);
    for (const std::wstring& name : names)
      EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((folder + name).c_str())) << c.label << ": " << testfs::Narrow(name, CP_UTF8);
    EXPECT_TRUE(HasLine(out, c.read + runfixture::Utf8(installed.product / "install.log"))) << c.label << "\n" << Join(out.lines);
    EXPECT_TRUE(HasLine(out, "deleted: " + runfixture::Utf8(installed.product.Path()) + "\xED\x95\x9C.txt")) << c.label;
  }
}

// A log that was not read to its end is no success: the run goes on with
// what it could read, and ends with exit code 2 and the reason. A missing
// log is as before: nothing to read, and exit code 0.
TEST(Silent, ALogNotReadWholeIsNoSuccess) {
  const std::string maybe = "; the product may not be fully removed; exit code 2";
  struct Case {
    const char* label;
    std::function<void(Installed&)> lay;
    DWORD code;
    std::vector<std::string> lines;  // the log holds these, the product folder written {p}
    std::string remaining;
  } cases[] = {
      {"a NUL byte inside",
       [](Installed& i) { i.product.Add("install.log", "[FILE] \\readme.txt\r\n" + std::string(1, '\0') + "[FILE] \\data\\dict.dat\r\n"); },
       2,
       {"install.log not read whole (a NUL byte before its end); what follows is not seen: {p}install.log",
        "deleted: {p}readme.txt", "result: install.log not read whole (a NUL byte before its end)" + maybe},
       Join({"data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"})},
      {"a folder in its place", [](Installed& i) { i.product.AddFolder("install.log"); }, 2,
       {"install.log is a folder; no file is deleted: {p}install.log",
        "result: install.log not read whole (a folder stands in its place)" + maybe},
       Join({"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"})},
      {"missing", [](Installed&) {}, 0,
       {"install.log missing; no file is deleted: {p}install.log",
        "result: no install.log was read; the product's files may still be there; exit code 0"},
       Join({"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"})},
      // 4 GiB and 20 bytes, all but the first line a hole that takes no room
      // on the disk. (Only the low 32 bits of the size were once used: its
      // first 20 bytes were read as the whole log, readme.txt deleted, and
      // "everything removed" said.)
      {"4 GiB and more",
       [](Installed& i) {
         i.product.Add("install.log", "[FILE] \\readme.txt\r\n");
         HANDLE h = CreateFileA((i.product / "install.log").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
         LARGE_INTEGER end;
         end.QuadPart = (1LL << 32) + 20;
         EXPECT_TRUE(h != INVALID_HANDLE_VALUE && SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
         CloseHandle(h);
       },
       2,
       {"install.log unreadable (size unknown, or 4 GiB and more); no file is deleted: {p}install.log",
        "left behind: {p}install.log",
        "result: install.log not read whole (it could not be read whole); the product may not be fully removed; 1 item "
        "left behind; exit code 2"},
       Join({"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"})},
  };
  for (const Case& c : cases) {
    Installed installed;
    c.lay(installed);
    Outcome out = RunSilent(installed);
    EXPECT_EQ(c.code, out.code) << c.label << "\n" << Join(out.lines);
    for (std::string line : c.lines) {
      size_t at = line.find("{p}");
      if (at != std::string::npos) line.replace(at, 3, runfixture::Utf8(installed.product.Path()));
      EXPECT_TRUE(HasLine(out, line)) << c.label << ": no line " << line << "\n" << Join(out.lines);
    }
    EXPECT_EQ(c.lines.back().substr(0, 8) == "result: " ? c.lines.back() : "", out.lines.empty() ? "" : out.lines.back()) << c.label;
    EXPECT_EQ(c.remaining, Join(installed.Remaining())) << c.label;
  }
}

// A file that two entries name in two spellings counts once (entries are
// lower-cased; the report once listed it twice, once lower-cased): held
// open, it is one item that goes at the restart.
TEST(Silent, EachItemOnceAsTheFileSystemSpellsIt) {
  Installed installed;
  installed.Log();
  installed.product.Add("Notes\\ReadMe.txt");
  std::string upper = installed.product / "NOTES\\README.TXT";
  for (size_t i = 0; i < upper.size(); i += static_cast<size_t>(mbcs::CharLength(&upper[i]))) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  installed.product.Add("install.log", testfs::ReadFile(installed.product / "install.log") +
                                           "[FILE] \\notes\\readme.txt\r\n[FILE] " + upper + "\r\n");
  CHolder holder(installed.product / "Notes\\ReadMe.txt", FILE_SHARE_READ);
  ASSERT_TRUE(holder.Holding());
  Outcome out = RunSilent(installed);
  holder.Release();
  EXPECT_EQ(3010u, out.code);
  // The file, and the folder it alone holds, which the run emptied of the
  // rest.
  EXPECT_EQ("result: 2 items scheduled for removal at restart; exit code 3010", out.lines.empty() ? "" : out.lines.back());
  EXPECT_TRUE(HasLine(out, "scheduled for removal at restart: " + runfixture::Utf8(installed.product / "Notes")))
      << Join(out.lines);
}

// Arguments are taken exactly, and each event is one line of the log: an
// argument with a line break in it cannot write a line of its own (once it
// wrote a forged "result:" line ahead of the true one), and one that is no
// exact text (a lone surrogate) is not understood: exit code 4, nothing
// done; as the log's path it names no file (once a file with U+FFFD in its
// name was made).
TEST(Silent, ArgumentsAreExactAndEachEventIsOneLine) {
  const std::string forged = "2026-12-12 15:04:05.123 result: everything removed; exit code 0";
  {
    Installed installed;
    installed.Log();
    Outcome out = RunSilent(installed, L"\"/X\r\n" + Wide(forged) + L"\"");
    EXPECT_EQ(4u, out.code);
    std::vector<std::string> expected = {
        "program: " + runfixture::Utf8(installed.Exe()), "mode: unattended (/S)",
        "command line not understood: /X\\x0D\\x0A" + forged, "result: nothing done; exit code 4"};
    EXPECT_EQ(Join(expected), Join(out.lines));
    EXPECT_EQ(kEverything, Join(installed.Remaining()));
  }
  {
    Installed installed;
    installed.Log();
    Outcome out = RunSilent(installed, L"/X\xDC00");
    EXPECT_EQ(4u, out.code);
    EXPECT_TRUE(HasLine(out, "command line not understood: /X\\xED\\xB0\\x80")) << Join(out.lines);
    EXPECT_EQ("result: nothing done; exit code 4", out.lines.empty() ? "" : out.lines.back());
  }
  Installed installed;
  installed.Log();
  testfs::ProductFolder logs("logs");
  DWORD code = testfs::RunProgram(Wide(installed.Exe()), L"/S \"/LOG=" + Wide(logs.Path()) + L"a\xD800.log\"");
  EXPECT_EQ(4u, code);
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((Wide(logs.Path()) + L"*").c_str(), &found);
  std::vector<std::string> made;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") made.push_back(testfs::Narrow(name, CP_UTF8));
    } while (FindNextFileW(h, &found));
    FindClose(h);
  }
  EXPECT_EQ("", Join(made)) << "no log was made";
  EXPECT_EQ(kEverything, Join(installed.Remaining()));
}

// A log that would change the run is refused: install.log (its handle once
// kept the reader out, so nothing was deleted), the program, a listed file,
// a file in a folder the run removes. Exit code 5, nothing done, nothing
// written; with or without the dialog. A relative log path is the caller's:
// "install.log" from another folder is a log like any other.
TEST(Silent, ALogThatWouldChangeTheRunIsRefused) {
  struct Case {
    const char* label;
    std::string log;   // relative to the product folder, or to the caller's folder with "caller:"
    bool fromProduct;  // the caller's current folder is the product folder
    const wchar_t* mode;
    DWORD code;
  } cases[] = {
      {"install.log", "install.log", false, L"/S", 5},
      {"install.log in other letters", "INSTALL.LOG", false, L"/S", 5},
      {"install.log with the dialog", "install.log", false, L"", 5},
      {"the program", "Uninstall.exe", false, L"/S", 5},
      {"a listed file", "readme.txt", false, L"/S", 5},
      {"in a folder the run removes", "data\\run.log", false, L"/S", 5},
      {"install.log relative, from the product folder", "caller:install.log", true, L"/S", 5},
      {"install.log relative, from another folder", "caller:install.log", false, L"/S", 0},
      // The product folder goes once empty: a log there would keep it.
      {"a new file in the product folder", "uninstall.log", false, L"/S", 5},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log();
    testfs::ProductFolder caller("caller");
    testfs::ChangeDirectory(c.fromProduct ? installed.product.Path() : caller.Path());
    const bool relative = c.log.compare(0, 7, "caller:") == 0;
    const std::string arg = relative ? c.log.substr(7) : installed.product / c.log;
    const std::string before = testfs::ReadFile(installed.product / "install.log");
    DWORD code = testfs::RunProgram(Wide(installed.Exe()), std::wstring(c.mode) + L" \"/LOG=" + Wide(arg) + L"\"");
    testfs::ChangeDirectory(caller.Path() + "..");
    EXPECT_EQ(c.code, code) << c.label;
    if (c.code == 5) {
      EXPECT_EQ(kEverything, Join(installed.Remaining())) << c.label << ": nothing done";
      EXPECT_EQ(before, testfs::ReadFile(installed.product / "install.log")) << c.label;
      EXPECT_FALSE(testfs::Exists(installed.product / "data\\run.log")) << c.label;
    } else {
      EXPECT_EQ("", Join(installed.Remaining())) << c.label;
      const std::string log = relative ? caller / c.log.substr(7) : installed.product / c.log;
      EXPECT_TRUE(testfs::ReadFile(log).find("result: everything removed; exit code 0") != std::string::npos) << c.label;
    }
  }
}


// ---- What goes at the restart, and where the log goes ------------------------
//
// Each as a person (or a person with an eye for abuse) once found it: a
// reinstall before the restart lost its files at the restart; a log reached
// through a link was written into a folder the run removes, or was deleted
// by the run, or appended to a file the link led to; a read-only file's
// other name was left writable; and "everything removed" was said while a
// folder stayed.

// Programs of the product running as the editor runs: the stand-in, which
// does not hold its own file open (Windows refuses to delete a running
// program's file, but lets it be renamed). They end with Stop.
class CRunningPrograms {
 public:
  explicit CRunningPrograms(const std::vector<std::string>& exes) {
    stop_ = "C:\\nx-stop-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count_) + ".txt";
    SetEnvironmentVariableW(L"NXEDIT_STANDIN_RUN_UNTIL", Wide(stop_).c_str());
    for (const std::string& exe : exes) {
      std::wstring cmd = L"\"" + Wide(exe) + L"\"";
      STARTUPINFOW si = {};
      si.cb = sizeof si;
      PROCESS_INFORMATION pi = {};
      if (!CreateProcessW(Wide(exe).c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) continue;
      CloseHandle(pi.hThread);
      processes_.push_back(pi.hProcess);
      // Running once it has written its record beside itself.
      const std::string record = exe.substr(0, exe.rfind('\\') + 1) + "nxedit-called.txt";
      for (int i = 0; i < 6000 && !testfs::Exists(record); ++i) Sleep(20);  // two minutes at most
      if (testfs::Exists(record)) ++running_;
    }
    SetEnvironmentVariableW(L"NXEDIT_STANDIN_RUN_UNTIL", nullptr);
  }
  ~CRunningPrograms() { Stop(); }
  CRunningPrograms(const CRunningPrograms&) = delete;
  CRunningPrograms& operator=(const CRunningPrograms&) = delete;

  // How many are running.
  size_t Count() const { return running_; }
  void Stop() {
    if (processes_.empty()) return;
    testfs::WriteFile(stop_, "stop");
    for (HANDLE h : processes_) {
      WaitForSingleObject(h, 30000);
      CloseHandle(h);
    }
    processes_.clear();
    testfs::RemoveTree(stop_);
  }

 private:
  std::string stop_;
  std::vector<HANDLE> processes_;
  size_t running_ = 0;
  static int count_;
};
int CRunningPrograms::count_ = 0;

// The product's programs still running: the run moves their files aside
// and hands only those names to the restart (exit code 3010). The person
// then closes the editor and installs the product again before restarting:
// the restart removes the moved-aside files and keeps every file the new
// install brought, the data folder with them. (The restart once deleted the
// new nxedit.exe, and the new data folder when it held only such names.)
TEST(Silent, AReinstallBeforeTheRestartKeepsWhatItBrings) {
  Installed installed;
  testfs::ProductFolder& p = installed.product;
  CopyFileA((BuildFolder() + "nxedit.exe").c_str(), (p / "data\\nxhelper.exe").c_str(), FALSE);
  installed.Log();
  p.Add("install.log", testfs::ReadFile(p / "install.log") +
                           "[FILE] \\data\\nxhelper.exe\r\n[FILE] \\data\\nxedit-called.txt\r\n");
  const std::string runLog = p.Path() + "..\\run.log";
  const size_t pending = testfs::PendingRemovals().size();
  CRunningPrograms running({p / "nxedit.exe", p / "data\\nxhelper.exe"});
  ASSERT_EQ(2u, running.Count());

  EXPECT_EQ(3010u, StartProgram(installed.Exe(), "/S /LOG=" + runfixture::Utf8(runLog)));

  const std::string product = runfixture::Utf8(p.Path());
  const std::vector<std::string> lines = LogLines(runLog);
  for (const char* f : {"nxedit.exe", "data\\nxhelper.exe"}) {
    const std::string file = product + f;
    for (const std::string& line : {"failed (error 5: access denied): " + file,
                                    "moved aside: " + file + " -> " + file + kAsideSuffix + "1",
                                    "scheduled for removal at restart: " + file + kAsideSuffix + "1"})
      EXPECT_TRUE(std::find(lines.begin(), lines.end(), line) != lines.end()) << "no line " << line << "\n" << Join(lines);
  }
  EXPECT_EQ("result: 3 items scheduled for removal at restart; exit code 3010", lines.empty() ? "" : lines.back())
      << Join(lines);
  std::vector<std::string> asked = testfs::PendingRemovals(pending);
  EXPECT_EQ("ok", TakeUninstallers(&asked, p.Path()));
  // The product folder last, handed to the restart as the uninstaller
  // left: a product installed again fills it, and keeps it.
  std::string folder = p.Path();
  folder.pop_back();
  EXPECT_EQ(Join({p / "nxedit.exe" + kAsideSuffix + "1", p / "data\\nxhelper.exe" + kAsideSuffix + "1", p / "data", folder}),
            Join(asked));

  // The editor closed, the product installed again, Windows restarted.
  running.Stop();
  for (const char* f : {"nxedit.exe", "data\\nxhelper.exe"}) CopyFileA((BuildFolder() + "nxedit.exe").c_str(), (p / f).c_str(), FALSE);
  p.Add("data\\dict.dat", "new");
  EXPECT_EQ(0u, testfs::RestartPrefix());

  for (const char* f : {"nxedit.exe", "data\\nxhelper.exe", "data\\dict.dat"})
    EXPECT_TRUE(testfs::Exists(p / f)) << f << ": brought by the new install";
  for (const char* f : {"nxedit.exe", "data\\nxhelper.exe"})
    EXPECT_FALSE(testfs::Exists(p / f + kAsideSuffix + "1")) << f << ": moved aside, gone at the restart";
  EXPECT_EQ("", Join(testfs::PendingRemovals())) << "the list was carried out";
}

// A log path judged by the file and folder it reaches, not by its spelling:
// through a link to the product folder, or through drive Z: (Wine's view of
// the Unix root), a log in a folder the run removes and a log that is a
// file the run deletes are refused with 5, and nothing is done or written.
// (Once the first was written into data, which then stayed: "everything
// removed; exit code 0"; and the second was deleted by the run.)
TEST(Silent, ALogIsJudgedByWhatItReaches) {
  struct Case {
    const char* label;
    std::function<std::string(Installed&)> log;  // the /LOG= path, made ready
  } cases[] = {
      {"a new file in data, through a link",
       [](Installed& i) {
         const std::string link = "C:\\nxjn-" + std::to_string(GetCurrentProcessId());
         EXPECT_TRUE(testfs::MakeLink(link, i.product.Path().substr(0, i.product.Path().size() - 1)));
         return link + "\\data\\new.log";
       }},
      {"a listed file, not there, through a link",
       [](Installed& i) {
         const std::string link = "C:\\nxjn2-" + std::to_string(GetCurrentProcessId());
         EXPECT_TRUE(testfs::MakeLink(link, i.product.Path().substr(0, i.product.Path().size() - 1)));
         return link + "\\old.txt";
       }},
      {"a new file in data, through drive Z:", [](Installed& i) { return testfs::UnixDriveView(i.product / "data") + "\\new.log"; }},
      {"a listed file, not there, through drive Z:", [](Installed& i) { return testfs::UnixDriveView(i.product / "old.txt"); }},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log();
    installed.product.Add("install.log", testfs::ReadFile(installed.product / "install.log") + "[FILE] \\old.txt\r\n");
    const std::string log = c.log(installed);
    ASSERT_FALSE(log.empty()) << c.label;
    EXPECT_EQ(5u, testfs::RunProgram(Wide(installed.Exe()), L"/S \"/LOG=" + Wide(log) + L"\"")) << c.label;
    EXPECT_EQ(kEverything, Join(installed.Remaining())) << c.label << ": nothing done";
    EXPECT_FALSE(testfs::Exists(installed.product / "data\\new.log")) << c.label << ": nothing written";
    EXPECT_FALSE(testfs::Exists(installed.product / "old.txt")) << c.label << ": nothing written";
  }
}

// The run log is written only into the file its path names. A log path that
// is a link to another file (here to C:\windows\win.ini, planted in a folder
// anyone may write), a link that leads nowhere yet, or a file with another
// name is refused with 5: nothing is done, and the file the link leads to is
// unchanged or never made. (An administrator's run once appended its log to
// win.ini.) A plain path there, and a network path as README shows, are logs
// like any other.
TEST(Silent, TheLogIsWrittenOnlyWhereItsPathLeads) {
  char prefix[1024];
  DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
  ASSERT_TRUE(n > 0 && n < sizeof prefix) << "a network share is made through Wine's prefix";
  std::string unc = "Z:" + std::string(prefix) + "\\dosdevices\\unc\\nxserver\\logs";
  std::replace(unc.begin(), unc.end(), '/', '\\');
  testfs::MakeFolder(unc);
  const std::string tag = std::to_string(GetCurrentProcessId());
  const std::string winIni = "C:\\windows\\win.ini", target = "C:\\nxtarget-" + tag, keep = "C:\\nxkeep-" + tag;
  testfs::MakeFolder(target);
  testfs::MakeFolder(keep);
  testfs::WriteFile(keep + "\\x.txt", "kept\r\n");
  const std::string iniBefore = testfs::ReadFile(winIni);
  struct Case {
    const char* label;
    std::string log;
    std::function<bool()> lay;
    DWORD code;
  } cases[] = {
      {"a link to win.ini", "C:\\users\\Public\\nx-" + tag + ".log",
       [&]() { return testfs::MakeLink("C:\\users\\Public\\nx-" + tag + ".log", winIni); }, 5},
      {"a link that leads nowhere yet", "C:\\users\\Public\\nx2-" + tag + ".log",
       [&]() { return testfs::MakeLink("C:\\users\\Public\\nx2-" + tag + ".log", target + "\\made.log"); }, 5},
      {"a file with another name", "C:\\users\\Public\\nx3-" + tag + ".log",
       [&]() { return testfs::MakeHardLink(keep + "\\x.txt", "C:\\users\\Public\\nx3-" + tag + ".log"); }, 5},
      {"a plain file there", "C:\\users\\Public\\nx4-" + tag + ".log", []() { return true; }, 0},
      {"a network path", "\\\\nxserver\\logs\\nx-" + tag + ".log", []() { return true; }, 0},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log();
    ASSERT_TRUE(c.lay()) << c.label;
    EXPECT_EQ(c.code, testfs::RunProgram(Wide(installed.Exe()), L"/S \"/LOG=" + Wide(c.log) + L"\"")) << c.label;
    EXPECT_EQ(iniBefore, testfs::ReadFile(winIni)) << c.label << ": the file a link leads to is unchanged";
    EXPECT_EQ("kept\r\n", testfs::ReadFile(keep + "\\x.txt")) << c.label;
    EXPECT_FALSE(testfs::Exists(target + "\\made.log")) << c.label << ": nothing made where a link leads";
    if (c.code == 5) {
      EXPECT_EQ(kEverything, Join(installed.Remaining())) << c.label << ": nothing done";
    } else {
      EXPECT_EQ("", Join(installed.Remaining())) << c.label;
      const std::vector<std::string> lines = LogLines(c.log[0] == '\\' ? unc + "\\nx-" + tag + ".log" : c.log);
      EXPECT_EQ("result: everything removed; exit code 0", lines.empty() ? "" : lines.back()) << c.label;
    }
  }
  for (const char* f : {"nx", "nx2", "nx3", "nx4"}) testfs::RemoveTree("C:\\users\\Public\\" + std::string(f) + "-" + tag + ".log");
  testfs::RemoveTree(target);
  testfs::RemoveTree(keep);
}

// The read-only attribute belongs to the file, not to one of its names: a
// listed file that has another name outside the product keeps it, and is
// left for the person (exit code 2); the other name stays read-only. (The
// run once cleared it and deleted the listed name: the file outside was
// left writable for good.)
TEST(Silent, AReadOnlyFileWithAnotherNameKeepsItsAttribute) {
  Installed installed;
  installed.Log();
  const std::string outside = "C:\\nxoutside-" + std::to_string(GetCurrentProcessId());
  testfs::MakeFolder(outside);
  testfs::WriteFile(outside + "\\keep.txt", "kept");
  testfs::SetReadOnly(outside + "\\keep.txt", true);
  testfs::RemoveTree(installed.product / "data\\dict.dat");
  ASSERT_TRUE(testfs::MakeHardLink(outside + "\\keep.txt", installed.product / "data\\dict.dat"));

  Outcome out = RunSilent(installed);

  EXPECT_EQ(2u, out.code);
  EXPECT_TRUE(testfs::IsReadOnly(outside + "\\keep.txt")) << "the other name is still read-only";
  EXPECT_EQ("kept", testfs::ReadFile(outside + "\\keep.txt"));
  const std::string dict = runfixture::Utf8(installed.product / "data\\dict.dat");
  EXPECT_TRUE(HasLine(out, "read-only attribute kept (the file has another name, or is a link): " + dict)) << Join(out.lines);
  EXPECT_TRUE(HasLine(out, "left behind: " + dict)) << Join(out.lines);
  EXPECT_EQ(Join({"data\\dict.dat", "data"}), Join(installed.Remaining()));
  testfs::SetReadOnly(outside + "\\keep.txt", false);
  testfs::RemoveTree(outside);
}

// A listed file that another program holds open sharing deletion (an
// indexer, a virus scanner): its deletion succeeds, but its name stays until
// the holder lets go, and the data folder with it. The folder goes at the
// restart (exit code 3010), and once the holder is gone and Windows has
// restarted, it is gone. One that also holds the person's own file stays,
// as it should, and the run ends with 0. (The run once said "everything
// removed; exit code 0" while data stayed, empty after the restart.)
TEST(Silent, AFolderHeldByPendingDeletionsGoesAtTheRestart) {
  struct Case {
    const char* label;
    bool own;  // data also holds the person's own file
    DWORD code;
    std::string result;
  } cases[] = {
      {"pending deletions only", false, 3010, "result: 1 item scheduled for removal at restart; exit code 3010"},
      {"and the person's own file", true, 0, "result: everything removed; exit code 0"},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log();
    if (c.own) installed.product.Add("data\\mine.txt");
    CHolder holder(installed.product / "data\\dict.dat", FILE_SHARE_READ | FILE_SHARE_DELETE);
    ASSERT_TRUE(holder.Holding()) << c.label;

    Outcome out = RunSilent(installed);

    const std::string data = runfixture::Utf8(installed.product / "data");
    EXPECT_EQ(c.code, out.code) << c.label;
    EXPECT_TRUE(HasLine(out, "deleted: " + data + "\\dict.dat")) << c.label << "\n" << Join(out.lines);
    EXPECT_TRUE(HasLine(out, "folder left (error 145: folder not empty): " + data)) << c.label << "\n" << Join(out.lines);
    EXPECT_EQ(!c.own, HasLine(out, "scheduled for removal at restart: " + data)) << c.label << "\n" << Join(out.lines);
    EXPECT_EQ(c.result, out.lines.empty() ? "" : out.lines.back()) << c.label;

    holder.Release();
    EXPECT_EQ(0u, testfs::RestartPrefix()) << c.label;
    EXPECT_EQ(c.own, testfs::Exists(installed.product / "data")) << c.label << ": after the restart";
    EXPECT_FALSE(testfs::Exists(installed.product / "data\\dict.dat")) << c.label;
  }
}

// ---- What an ordinary user may write ------------------------------------------
//
// The program runs as an administrator; an ordinary user may write in their
// profile, in C:\users\Public, in temporary folders, and in a folder of the
// product that the product opened to its users. Nothing they put there may
// steer the run. Under Wine a Unix symbolic link stands in for a junction
// (Wine shows one to a folder as a reparse point), and for a symbolic link
// to a file (which Wine 8 follows, showing nothing).

// A folder of the product swapped for a link to a folder elsewhere, whose
// files have the names install.log lists there (one read-only) and others;
// or a listed file that is a link to a file elsewhere. Nothing behind the
// link is deleted or has its attributes changed; what the link stands for
// is listed as left behind, exit code 2, and the log says why. (The run
// once cleared the attribute, deleted the listed names behind the link and
// said "everything removed"; where the folder behind held only them, the
// folder itself went.)
TEST(Silent, NothingIsDoneThroughALink) {
  struct Case {
    const char* label;
    bool folderLink;  // data itself is the link; else data\dict.dat is
    bool onlyListed;  // the folder behind holds only the listed names
    bool utf8;        // install.log in UTF-8: each entry a full path of its own
  } cases[] = {
      {"data, a link to a folder with other files", true, false, false},
      {"data, a link to a folder with only the listed names", true, true, false},
      {"a listed file, a link to a file elsewhere", false, false, false},
      {"data, a link, install.log in UTF-8", true, false, true},
      {"a listed file, a link, install.log in UTF-8", false, false, true},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log(true);
    if (c.utf8) {
      const std::string log = testfs::ReadFile(installed.product / "install.log");
      installed.product.Add("install.log", "\xEF\xBB\xBF" + testfs::Narrow(testfs::Wide(log), CP_UTF8));
    }
    testfs::ProductFolder victim("victim");
    victim.Add("dict.dat", "the victim's");
    victim.Add("\xB4\xCA\xBF\xE2.dat", "the victim's too");
    if (!c.onlyListed) victim.Add("other.txt", "another");
    testfs::SetReadOnly(victim / "dict.dat", true);
    std::string victimFolder = victim.Path();
    victimFolder.pop_back();
    if (c.folderLink) {
      testfs::RemoveTree(installed.product / "data");
      ASSERT_TRUE(testfs::MakeLink(installed.product / "data", victimFolder)) << c.label;
    } else {
      testfs::RemoveTree(installed.product / "data\\dict.dat");
      ASSERT_TRUE(testfs::MakeLink(installed.product / "data\\dict.dat", victim / "dict.dat")) << c.label;
    }
    Outcome out = RunSilent(installed);
    EXPECT_EQ(2u, out.code) << c.label << "\n" << Join(out.lines);
    EXPECT_EQ("the victim's", testfs::ReadFile(victim / "dict.dat")) << c.label;
    EXPECT_TRUE(testfs::IsReadOnly(victim / "dict.dat")) << c.label << ": its attribute as it was";
    EXPECT_EQ("the victim's too", testfs::ReadFile(victim / "\xB4\xCA\xBF\xE2.dat")) << c.label;
    if (!c.onlyListed) {
      EXPECT_EQ("another", testfs::ReadFile(victim / "other.txt")) << c.label;
    }
    EXPECT_TRUE(testfs::Exists(victimFolder)) << c.label;
    const std::string product = runfixture::Utf8(installed.product.Path());
    EXPECT_TRUE(HasLine(out, "failed (error 681: a link on the way; nothing behind it is touched): " + product +
                                 "data\\dict.dat"))
        << c.label << "\n" << Join(out.lines);
    EXPECT_TRUE(HasLine(out, "left behind: " + product + "data\\dict.dat")) << c.label << "\n" << Join(out.lines);
    if (c.folderLink) {
      EXPECT_TRUE(HasLine(out, "left behind: " + product + "data")) << c.label << "\n" << Join(out.lines);
    }
    EXPECT_TRUE(testfs::Exists(installed.Exe())) << c.label << ": the uninstaller stays, for a run once it is dealt with";
    EXPECT_FALSE(testfs::Exists(installed.product / "readme.txt")) << c.label << ": what lies in no link goes";
    testfs::SetReadOnly(victim / "dict.dat", false);
    testfs::RemoveTree(installed.product / (c.folderLink ? "data" : "data\\dict.dat"));
  }
}

// A program that holds the uninstaller's file open for reading (any user
// may read Program Files) keeps it from being moved out or aside. It then
// stays where it is, as it did before it learnt to leave, and is never
// handed to the restart by its own name: a product installed again before
// the restart keeps its uninstaller. (The run once scheduled its own name;
// the restart then deleted the new install's uninstaller.)
TEST(Silent, AReaderOfTheUninstallerNeverSendsItsNameToTheRestart) {
  Installed installed;
  installed.Log(true);
  std::string folder = installed.product.Path();
  folder.pop_back();
  const size_t pending = testfs::PendingRemovals().size();
  std::unique_ptr<CHolder> reader(new CHolder(installed.Exe(), FILE_SHARE_READ));
  ASSERT_TRUE(reader->Holding());
  Outcome out = RunSilent(installed);
  reader->Release();
  EXPECT_EQ(0u, out.code) << Join(out.lines);
  EXPECT_EQ("result: everything removed but the uninstaller; exit code 0",
            out.lines.empty() ? "" : out.lines.back());
  EXPECT_TRUE(HasLine(out, "uninstaller stays (it could not leave the product folder): " +
                               runfixture::Utf8(installed.Exe())))
      << Join(out.lines);
  // Names handed over before moves that then failed are missing, and stay
  // so (no install brings them); the uninstaller's own name never.
  for (const std::string& p : testfs::PendingRemovals(pending)) {
    EXPECT_NE(CSTR_EQUAL, CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p.c_str(), -1, installed.Exe().c_str(), -1))
        << p << ": the uninstaller handed to the restart by its own name";
  }
  // Installed again before the restart: its uninstaller is there after it.
  testfs::WriteFile(installed.Exe(), "the new install's uninstaller");
  EXPECT_EQ(0u, testfs::RestartPrefix());
  EXPECT_EQ("the new install's uninstaller", testfs::ReadFile(installed.Exe()));
}

// The lock's name follows from the product folder's identity, which anyone
// can read: a program of an ordinary user that makes an object of that name
// first stops no uninstall (a name that no administrator made is no lock),
// and the log says so. (Two runs in a row once ended "nothing done; exit
// code 1618".)
TEST(Silent, AProgramHoldingTheLockNameStopsNoUninstall) {
  Installed installed;
  installed.Log(true);
  std::string folder = installed.product.Path();
  folder.pop_back();
  os::FileId id;
  ASSERT_TRUE(os::Backend().GetFileId(os::Path(runfixture::Utf8(folder).c_str(), ""), &id));
  const std::wstring name = L"Global\\" + Wide(std::string(ProductLockName(id).GetString()));
  // Made as any program makes it: no security of its own, held.
  HANDLE squatter = CreateMutexW(nullptr, TRUE, name.c_str());
  ASSERT_NE(nullptr, squatter);
  Outcome out = RunSilent(installed);
  EXPECT_EQ(0u, out.code) << Join(out.lines);
  EXPECT_TRUE(HasLine(out, "not locked against a second uninstaller (its name is taken by a program no "
                           "administrator started); going on"))
      << Join(out.lines);
  EXPECT_EQ("", Join(installed.Remaining()));
  CloseHandle(squatter);
}

// A /LOG= path through a folder that an ordinary user swaps for a link to
// another folder and back, over and over, while the runs go on: the other
// folder never receives a log. (Each folder on the way was once checked,
// and then the file opened by its path, through whatever was there by then:
// a log was made in the other folder within a few runs.)
TEST(Silent, ALogFolderSwappedForALinkNeverGetsALogElsewhere) {
  testfs::ProductFolder shared("shared");
  shared.AddFolder("sw");
  shared.AddFolder("other");
  ASSERT_TRUE(testfs::MakeLink(shared / "swlink", shared / "other"));
  const std::string stop = shared / "stop";
  // Swapped atomically from the Unix side (renameat2 with RENAME_EXCHANGE),
  // as fast as it goes, until the stop file is there.
  const std::string script =
      "exec /usr/bin/python3 -c 'import ctypes, os, sys\n"
      "libc = ctypes.CDLL(None, use_errno=True)\n"
      "a, b, stop = (s.encode() for s in sys.argv[1:4])\n"
      "while not os.path.exists(stop):\n"
      "    libc.renameat2(-100, a, -100, b, 2)\n"
      "' '" + testfs::UnixPath(shared / "sw") + "' '" + testfs::UnixPath(shared / "swlink") + "' '" +
      testfs::UnixPath(stop) + "'\n";
  ASSERT_TRUE(testfs::StartUnixScript(script));
  testfs::ProductFolder product("product");
  CopyFileA((BuildFolder() + "Uninstall.exe").c_str(), (product / "Uninstall.exe").c_str(), FALSE);
  product.Add("notes.txt", "the person's: keeps the uninstaller, run after run");
  const std::wstring log = L"/S \"/LOG=" + Wide(shared / "sw\\nx.log") + L"\"";
  int written = 0;
  for (int run = 0; run < 30; ++run) {
    const DWORD code = testfs::RunProgram(Wide(product / "Uninstall.exe"), log);
    EXPECT_TRUE(code == 0 || code == 5) << "run " << run << ": " << code;
    written += code == 0 ? 1 : 0;
    EXPECT_FALSE(testfs::Exists(shared / "other\\nx.log")) << "run " << run << ": a log where the link leads";
  }
  testfs::WriteFile(stop, "");
  Sleep(500);
  EXPECT_FALSE(testfs::Exists(shared / "other\\nx.log")) << "a log where the link leads";
  std::printf("runs that logged: %d of 30 (the rest refused the path with 5)\n", written);
}

// A path of all users' shortcuts as /LOG=: a shortcut the run deletes if it
// is the product's, whether or not there is one yet. Refused with 5,
// nothing made, nothing done. (Once the log was made there, then found as a
// shortcut of unknown target: exit 2, and the uninstaller stayed.)
TEST(Silent, AllUsersShortcutPathsAreNoLog) {
  const std::string desktop = runfixture::ShellFolder(os::kCsidlCommonDesktopDirectory);
  const std::string programs = runfixture::ShellFolder(os::kCsidlCommonPrograms);
  for (const std::string& path : {desktop + "\\" + runfixture::kDesktopLink,
                                  programs + "\\" + runfixture::kMenuFolder + "\\" + runfixture::kMenuUninstallLink}) {
    Installed installed;
    installed.Log(true);
    testfs::MakeFolder(programs + "\\" + runfixture::kMenuFolder);
    EXPECT_EQ(5u, testfs::RunProgram(Wide(installed.Exe()), L"/S \"/LOG=" + Wide(path) + L"\"")) << path;
    EXPECT_FALSE(testfs::Exists(path)) << path << ": nothing made";
    EXPECT_EQ(kEverything, Join(installed.Remaining())) << path << ": nothing done";
    testfs::RemoveTree(programs + "\\" + runfixture::kMenuFolder);
  }
}

// A run log on a volume that fills up while the run writes it (here the
// size that the process may give a file, set from the Unix side: a write
// that reaches it stops part-way, as on a full volume): the log holds whole
// lines only, every one of them with its line end; the run is not changed.
// (A cut-off line once stayed, and a later one was glued to it.)
TEST(Silent, ALogOnAFullVolumeHoldsWholeLinesOnly) {
  Installed installed;
  installed.Log(true);
  const std::string log = installed.product.Path() + "..\\full.log";
  const std::string mark = installed.product.Path() + "..\\ended";
  char wine[1024];
  const DWORD n = GetEnvironmentVariableA("WINE", wine, sizeof wine);
  ASSERT_TRUE(n > 0 && n < sizeof wine) << "the Wine loader the tests start programs with";
  const size_t room = 700;  // a few lines' worth
  const std::string script = "trap '' XFSZ\ncd /\nprlimit --fsize=" + std::to_string(room) + " '" + std::string(wine) + "' '" +
                             testfs::UnixPath(installed.Exe()) + "' /S '/LOG=" + runfixture::Utf8(log) + "'\necho $? > '" +
                             testfs::UnixPath(mark) + "'\n";
  ASSERT_TRUE(testfs::StartUnixScript(script));
  for (int i = 0; i < 1200 && !testfs::Exists(mark); ++i) Sleep(100);
  ASSERT_TRUE(testfs::Exists(mark)) << "the run did not end within two minutes";
  EXPECT_EQ("0\n", testfs::ReadFile(mark)) << "the exit code";
  EXPECT_EQ("", Join(installed.Remaining())) << "the run went on";
  const std::string text = testfs::ReadFile(log);
  EXPECT_LE(text.size(), room);
  EXPECT_GT(text.size(), 0u);
  EXPECT_EQ("\r\n", text.substr(text.size() >= 2 ? text.size() - 2 : 0)) << "a line cut off: " << text;
  // As many times as lines: no line holds another's beginning.
  const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
  size_t times = 0, lines = 0;
  for (size_t i = 0; i + shape.size() <= text.size(); ++i) {
    bool time = true;
    for (size_t k = 0; k < shape.size() && time; ++k) {
      const char c = text[i + k];
      time = shape[k] == 'd' ? c >= '0' && c <= '9' : c == shape[k];
    }
    times += time ? 1 : 0;
  }
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, times) << text;
}

// ---- A run cut short ---------------------------------------------------------------
//
// A deployment tool's time limit, a person ending the task, a power cut: a
// run may end at any moment. Uninstall-faults.exe (the program as shipped,
// with test switches) ends itself, as a kill ends it, right after the n-th
// change it makes to the file system or to what goes at the restart
// (NX_STOP_AFTER_CHANGE). Whatever it left, the next run, from wherever
// the uninstaller then is, and the restart after it leave nothing of the
// product or of the uninstaller; and each exit code says what that run came
// to.

// Where the uninstaller is after a run cut short: in the product folder,
// aside in it, or in a folder of its own beside it; empty when it is gone.
std::string FindUninstaller(const testfs::ProductFolder& product) {
  if (testfs::Exists(product / "Uninstall.exe")) return product / "Uninstall.exe";
  for (int n = 1; n <= 9; ++n) {
    const std::string aside = product / ("Uninstall.exe" + std::string(kAsideSuffix) + std::to_string(n));
    if (testfs::Exists(aside)) return aside;
  }
  std::string folder = product.Path();
  folder.pop_back();
  const std::string above = folder.substr(0, folder.size() - std::strlen(runfixture::kProductLeaf));
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((above + kPrivateFolderPrefix + "*").c_str(), &found);
  std::string out;
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string own = above + found.cFileName + "\\Uninstall.exe";
      if (testfs::Exists(own)) out = own;
    } while (out.empty() && FindNextFileA(h, &found));
    FindClose(h);
  }
  return out;
}

// What a folder holds, by name, at any depth.
std::string Listing(const std::string& folder) {
  std::string names;
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    names += "[" + name + "]";
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) names += Listing(folder + "\\" + name);
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return names;
}

// The folders of the uninstaller's own beside the product folder.
int OwnFolders(const testfs::ProductFolder& product) {
  std::string folder = product.Path();
  folder.pop_back();
  const std::string above = folder.substr(0, folder.size() - std::strlen(runfixture::kProductLeaf));
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA((above + kPrivateFolderPrefix + "*").c_str(), &found);
  int n = 0;
  if (h != INVALID_HANDLE_VALUE) {
    do ++n;
    while (FindNextFileA(h, &found));
    FindClose(h);
  }
  return n;
}

// A product whose install.log lists itself first, runs cut short after
// each change from `from` on (1: from the start; else from the first change
// of install.log's own, where the run's end begins). The first change
// counted when from is 0.
void CutShortRuns(bool fromTheEnd) {
  long first = 1;
  if (fromTheEnd) {
    // One run whole, to learn where its end begins: the first change made
    // to install.log itself.
    Installed installed("Uninstall-faults.exe");
    installed.product.Add("install.log", "[FILE] \\install.log\r\n[FILE] \\nxedit.exe\r\n[FILE] \\readme.txt\r\n"
                                         "[FILE] \\data\\dict.dat\r\n[FILE] \\data\\\xB4\xCA\xBF\xE2.dat\r\n");
    const std::string record = installed.product.Path() + "..\\changes.txt";
    const std::string companion = installed.product.Path() + "..\\companion.txt";
    SetEnvironmentVariableA("NXEDIT_STANDIN_RECORD", companion.c_str());
    EXPECT_EQ(0u, StartProgram(installed.Exe(), "/S", "NX_CHANGES_RECORD", record.c_str()));
    SetEnvironmentVariableA("NXEDIT_STANDIN_RECORD", nullptr);
    const std::string changes = testfs::ReadFile(record);
    const size_t at = changes.find("install.log");
    ASSERT_NE(std::string::npos, at) << changes;
    const size_t line = changes.rfind('\n', at);
    first = std::atol(changes.c_str() + (line == std::string::npos ? 0 : line + 1));
    ASSERT_GT(first, 1) << changes;
    EXPECT_EQ(0u, testfs::RestartPrefix());
  }
  for (long n = first;; ++n) {
    Installed installed("Uninstall-faults.exe");
    installed.product.Add("install.log", "[FILE] \\install.log\r\n[FILE] \\nxedit.exe\r\n[FILE] \\readme.txt\r\n"
                                         "[FILE] \\data\\dict.dat\r\n[FILE] \\data\\\xB4\xCA\xBF\xE2.dat\r\n");
    std::string folder = installed.product.Path();
    folder.pop_back();
    const std::string label = "cut short after change " + std::to_string(n);
    const std::string firstLog = installed.product.Path() + "..\\first.log", secondLog = installed.product.Path() + "..\\second.log";
    const std::string record = installed.product.Path() + "..\\changes.txt";
    // The stand-in companion's record outside the product folder (it is
    // no file of the product's, and would keep the folder).
    const std::string companion = installed.product.Path() + "..\\companion.txt";
    SetEnvironmentVariableA("NXEDIT_STANDIN_RECORD", companion.c_str());
    SetEnvironmentVariableA("NX_CHANGES_RECORD", record.c_str());
    const DWORD code = StartProgram(installed.Exe(), "/S /LOG=" + runfixture::Utf8(firstLog), "NX_STOP_AFTER_CHANGE",
                                    std::to_string(n).c_str());
    SetEnvironmentVariableA("NX_CHANGES_RECORD", nullptr);
    if (code != 0xDEAD) {
      // Past its last change: the run came to its end.
      EXPECT_EQ(0u, code) << label;
      EXPECT_GT(n, first) << label;
      EXPECT_EQ(0u, testfs::RestartPrefix());
      break;
    }
    const std::string where = FindUninstaller(installed.product);
    if (!where.empty()) {
      const DWORD again = StartProgram(where, "/S /LOG=" + runfixture::Utf8(secondLog));
      const std::vector<std::string> lines = LogLines(secondLog);
      const std::string result = lines.empty() ? "" : lines.back();
      const bool own = where.find(kPrivateFolderPrefix) != std::string::npos;
      if (own) {
        EXPECT_EQ(0u, again) << label;
        EXPECT_EQ("result: nothing done (started from the uninstaller's own folder, which goes at the next restart); "
                  "exit code 0",
                  result)
            << label;
      } else {
        EXPECT_EQ(0u, again) << label << "\n" << Join(lines) << "\nfirst run's changes:\n" << testfs::ReadFile(record);
        EXPECT_EQ("result: everything removed; exit code 0", result) << label << "\n" << Join(lines);
        EXPECT_FALSE(testfs::Exists(folder)) << label << ": the product folder after the second run\n" << Join(lines) << "\nholding " << Listing(folder);
      }
    }
    EXPECT_EQ(0u, testfs::RestartPrefix()) << label;
    EXPECT_FALSE(testfs::Exists(folder)) << label << ": the product folder after the restart\nfirst run's changes:\n"
                                         << testfs::ReadFile(record);
    EXPECT_EQ(0, OwnFolders(installed.product)) << label << ": a folder of the uninstaller's own after the restart";
    EXPECT_EQ("", Join(installed.Remaining())) << label;
    EXPECT_EQ("", Join(testfs::PendingRemovals())) << label;
    SetEnvironmentVariableA("NXEDIT_STANDIN_RECORD", nullptr);
    testfs::RemoveTree(companion);
    testfs::RemoveTree(firstLog);
    testfs::RemoveTree(secondLog);
    testfs::RemoveTree(record);
  }
}

TEST(Silent, ARunCutShortAnywhereIsFinishedByTheNextAndTheRestart) { CutShortRuns(false); }

#ifndef _WIN64
// The shipped 32-bit file, where each start takes seconds: the steps of
// the run's end, where install.log, the uninstaller and the product folder
// go. (The 64-bit build runs them all, above.)
TEST(Silent, ARunCutShortAtItsEndIsFinishedByTheNextAndTheRestart) { CutShortRuns(true); }
#endif

// ---- What else runs; all users' shortcuts -------------------------------------

// A program started and not waited for; ended when the object goes if it
// still runs.
class CStarted {
 public:
  CStarted(const std::wstring& exe, const std::wstring& args, const wchar_t* variable = nullptr,
           const std::wstring& value = L"") {
    if (variable != nullptr) SetEnvironmentVariableW(variable, value.c_str());
    std::wstring cmd = L"\"" + exe + L"\"" + (args.empty() ? L"" : L" " + args);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    if (CreateProcessW(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi_)) {
      CloseHandle(pi_.hThread);
    }
    if (variable != nullptr) SetEnvironmentVariableW(variable, nullptr);
  }
  ~CStarted() {
    if (pi_.hProcess == nullptr) return;
    if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(pi_.hProcess, 0xDEAD);
    WaitForSingleObject(pi_.hProcess, 60000);
    CloseHandle(pi_.hProcess);
  }
  CStarted(const CStarted&) = delete;
  CStarted& operator=(const CStarted&) = delete;
  bool Started() const { return pi_.hProcess != nullptr; }
  DWORD Id() const { return pi_.dwProcessId; }
  // Its exit code once it has ended (within a minute), else 0xFFFFFFFE.
  DWORD Wait() {
    DWORD code = 0xFFFFFFFE;
    if (WaitForSingleObject(pi_.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &code);
    return code;
  }
  // Ends it as a crash would: whatever it holds, it does not let go.
  void Kill() {
    TerminateProcess(pi_.hProcess, 0xDEAD);
    WaitForSingleObject(pi_.hProcess, 60000);
  }

 private:
  PROCESS_INFORMATION pi_ = {};
};

// Waits (at most a minute) until a top-level window has the title.
bool WindowShown(const wchar_t* title) {
  for (int i = 0; i < 600; ++i) {
    if (FindWindowW(nullptr, title) != nullptr) return true;
    Sleep(100);
  }
  return false;
}

// One uninstaller of a product at a time: while one waits at its dialog, an
// unattended start of the same product, by whatever path, does nothing and
// exits 1618, saying so in its log; a log that another uninstaller's run
// could be hindered by (install.log) is neither checked by reading the
// product nor written. Another copy of the product elsewhere is another
// product. Once the first has gone (here killed, as a crash would end it),
// the next runs.
TEST(Silent, OneUninstallerOfAProductAtATime) {
  Installed installed;
  installed.Log();
  Installed elsewhere;
  elsewhere.Log();
  CStarted first(Wide(installed.Exe()), L"");
  ASSERT_TRUE(first.Started());
  ASSERT_TRUE(WindowShown(L"\x5378\x8F7D Nolvex\x6587\x672C\x7F16\x8F91\x5668")) << "the first one's dialog";
  wchar_t shortPath[MAX_PATH] = {};
  GetShortPathNameW(Wide(installed.Exe()).c_str(), shortPath, MAX_PATH);
  std::wstring capitals = Wide(installed.Exe());
  CharUpperW(&capitals[0]);
  const std::string log = installed.product.Path() + "..\\second.log";
  const std::string installLog = testfs::ReadFile(installed.product / "install.log");
  struct Case {
    const char* label;
    std::wstring exe;
    std::wstring log;
    DWORD code;
    bool logged;
  } cases[] = {
      {"the same path", Wide(installed.Exe()), Wide(log), 1618, true},
      {"in capitals", capitals, Wide(log), 1618, true},
      {"by its short path", shortPath, Wide(log), 1618, true},
      {"a log that is install.log", Wide(installed.Exe()), Wide(installed.product / "install.log"), 1618, false},
      {"another copy of the product", Wide(elsewhere.Exe()), Wide(log), 0, true},
  };
  for (const Case& c : cases) {
    testfs::RemoveTree(log);
    EXPECT_EQ(c.code, testfs::RunProgram(c.exe, L"/S \"/LOG=" + c.log + L"\"")) << c.label;
    if (c.code == 1618) {
      EXPECT_EQ(kEverything, Join(installed.Remaining())) << c.label << ": nothing done";
      EXPECT_EQ(installLog, testfs::ReadFile(installed.product / "install.log")) << c.label;
    }
    if (!c.logged) {
      EXPECT_FALSE(testfs::Exists(log)) << c.label;
      continue;
    }
    std::vector<std::string> lines = LogLines(log);
    if (c.code == 1618) {
      // The program as Windows names the file it started (its spelling is
      // Windows' own), then why nothing was done.
      EXPECT_EQ(0u, lines.empty() ? 1 : lines[0].find("program: ")) << c.label;
      if (!lines.empty()) lines.erase(lines.begin());
      EXPECT_EQ(Join({"mode: unattended (/S)", "another uninstaller of this product is running",
                      "result: nothing done; exit code 1618"}),
                Join(lines))
          << c.label;
    } else {
      EXPECT_EQ("result: everything removed; exit code 0", lines.empty() ? "" : lines.back()) << c.label;
      EXPECT_EQ("", Join(elsewhere.Remaining())) << c.label;
    }
  }
  first.Kill();
  Outcome out = RunSilent(installed);
  EXPECT_EQ(0u, out.code) << "the first gone, its lock is free\n" << Join(out.lines);
  EXPECT_EQ("", Join(installed.Remaining()));
}

// A program of the product running, with /S: nobody is asked; the log
// names it (its path and process id) before anything is deleted, and its
// file goes at the restart.
TEST(Silent, ARunningProgramOfTheProductIsNamed) {
  Installed installed;
  installed.Log();
  const std::string release = installed.product.Path() + "..\\release.txt";
  CStarted program(Wide(installed.product / "nxedit.exe"), L"", L"NXEDIT_STANDIN_UNTIL", Wide(release));
  ASSERT_TRUE(program.Started());
  const size_t pending = testfs::PendingRemovals().size();
  Outcome out = RunSilent(installed);
  testfs::WriteFile(release, "");
  EXPECT_EQ(0u, program.Wait());
  EXPECT_EQ(3010u, out.code) << Join(out.lines);
  const std::string product = runfixture::Utf8(installed.product.Path());
  std::vector<std::string> expected = RunStart(product);
  expected.insert(expected.begin() + 3, {"running (process " + std::to_string(program.Id()) + "): " + product + "nxedit.exe",
                                         "going on while they run; their files go at the next restart"});
  ASSERT_GE(out.lines.size(), expected.size()) << Join(out.lines);
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], out.lines[i]) << "line " << i + 1;
  EXPECT_TRUE(HasLine(out, "scheduled for removal at restart: " + product + "nxedit.exe")) << Join(out.lines);
  EXPECT_EQ("result: 1 item scheduled for removal at restart; exit code 3010", out.lines.back());
  std::vector<std::string> asked = testfs::PendingRemovals(pending);
  EXPECT_EQ("ok", TakeUninstallers(&asked, installed.product.Path()));
  std::string folder = installed.product.Path();
  folder.pop_back();
  EXPECT_EQ(Join({installed.product / "nxedit.exe", folder}), Join(asked));
}

// All users' shortcuts, as an install for everybody makes them (real shell
// links): those to the product go with their Start-menu folder; same-named
// ones that point elsewhere are another's and stay; ones that are no link
// stay, left for the person.
TEST(Silent, AllUsersShortcuts) {
  const std::string desktop = runfixture::ShellFolder(os::kCsidlCommonDesktopDirectory) + "\\" + runfixture::kDesktopLink;
  const std::string menu = runfixture::ShellFolder(os::kCsidlCommonPrograms) + "\\" + runfixture::kMenuFolder;
  const std::string links[] = {desktop, menu + "\\" + runfixture::kDesktopLink, menu + "\\" + runfixture::kMenuUninstallLink};
  struct Case {
    const char* label;
    const char* target;  // "product", "elsewhere", "none" (no link)
    DWORD code;
    bool gone;
    const char* line;
  } cases[] = {
      {"to the product", "product", 0, true, "shortcut deleted: "},
      {"elsewhere", "elsewhere", 0, false, "shortcut kept (it points outside the product folder): "},
      {"no link", "none", 2, false, "shortcut kept (where it points is not known): "},
  };
  for (const Case& c : cases) {
    Installed installed;
    installed.Log();
    testfs::ProductFolder other("other");
    testfs::WriteFile(other / "nxedit.exe", "another program");
    testfs::MakeFolder(menu);
    for (const std::string& l : links) {
      if (std::string(c.target) == "none") {
        testfs::WriteFile(l, "no link");
      } else {
        testfs::MakeShortcut(l, std::string(c.target) == "product" ? installed.product / "nxedit.exe" : other / "nxedit.exe");
      }
    }
    Outcome out = RunSilent(installed);
    EXPECT_EQ(c.code, out.code) << c.label << "\n" << Join(out.lines);
    for (const std::string& l : links) {
      EXPECT_EQ(!c.gone, testfs::Exists(l)) << c.label << ": " << l;
      EXPECT_TRUE(HasLine(out, c.line + runfixture::Utf8(l))) << c.label << ": " << l << "\n" << Join(out.lines);
    }
    EXPECT_EQ(!c.gone, testfs::Exists(menu)) << c.label;
    EXPECT_EQ("", Join(installed.Remaining())) << c.label;
    testfs::RemoveTree(desktop);
    testfs::RemoveTree(menu);
  }
}

}  // namespace
