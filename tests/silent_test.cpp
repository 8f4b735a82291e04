// Uninstall.exe /S as a deployment tool starts it: the real program in a
// product folder, a real companion, another process holding a file, the
// Wine user's real desktop and Start menu; its exit code and its log.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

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
    testfs::RemoveTree(menu);
  }
  void Log() {
    std::string log = "[FILE] \\nxedit.exe\r\n[FILE] \\Uninstall.exe\r\n";
    for (const char* f : kFiles) log += std::string("[FILE] \\") + f + "\r\n";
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
  } cases[] = {
      {"clean run", "Uninstall.exe", nullptr, nullptr, true, false, "/S", 0, "", false},
      {"a file held open: removed at restart", "Uninstall.exe", nullptr, nullptr, true, true, "/s", 3010,
       "[readme.txt]", true},
      {"held, removal at restart refused", "Uninstall-faults.exe", kRestartRefused, "readme", true, true, "/S", 2,
       "[readme.txt]", false},
      {"no install.log", "Uninstall.exe", nullptr, nullptr, false, false, "/S", 0,
       Join({"readme.txt", "data\\dict.dat", "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"}), false},
      {"bad switch: nothing done", "Uninstall.exe", nullptr, nullptr, true, false, "/S /Q", 4, kEverything, false},
      {"bad switch alone", "Uninstall.exe", nullptr, nullptr, true, false, "/uninstall", 4, kEverything, false},
      {"out of memory", "Uninstall-faults.exe", kOutOfMemory, "3", true, false, "/S", 3, kEverything, false},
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
    EXPECT_TRUE(testfs::Exists(installed.Exe())) << c.label;
    EXPECT_EQ(c.scheduled ? "[" + (installed.product / "readme.txt") + "]" : "",
              Join(testfs::PendingRemovals(pending)))
        << c.label;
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

  EXPECT_EQ(3010u, StartProgram(installed.Exe(), "/S \"/LOG=" + logUtf8 + "\""));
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
      "result: 1 item scheduled for removal at restart; exit code 3010",
  });
  std::vector<std::string> lines = LogLines(copy);
  ASSERT_EQ(expected.size(), lines.size()) << text;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i + 1;
  EXPECT_TRUE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0) > 0)
      << "the log is UTF-8";
}

// Files held by other processes, the whole way: the run leaves them to
// Windows' next restart (a read-only one without that attribute), and the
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
  std::vector<std::string> expected = RunStart(product);
  expected.insert(expected.end(), {
      "deleted: " + product + "nxedit.exe",
      "spared (the uninstaller): " + product + "uninstall.exe",
      "deleted: " + product + "readme.txt",
      "deleted: " + product + "data\\dict.dat",
      "deleted: " + product + "data\\\xE8\xAF\x8D\xE5\xBA\x93.dat",
      "failed (error 32: in use by another process): " + product + "data\\held.dat",
      "scheduled for removal at restart: " + product + "data\\held.dat",
      "read-only attribute cleared: " + product + "data\\ro-held.dat",
      "failed (error 32: in use by another process): " + product + "data\\ro-held.dat",
      "scheduled for removal at restart: " + product + "data\\ro-held.dat",
      "failed (error 32: in use by another process): " + product + "help\\manual.chm",
      "scheduled for removal at restart: " + product + "help\\manual.chm",
      "folder left (error 145: folder not empty): " + product + "data",
      "scheduled for removal at restart: " + product + "data",
      "folder left (error 145: folder not empty): " + product + "help",
      "folder removed: " + product + "script",
      "shortcut deleted: " + desktop,
      "shortcut deleted: " + menu + "\\" + runfixture::Utf8(runfixture::kDesktopLink),
      "shortcut deleted: " + menu + "\\" + runfixture::Utf8(runfixture::kMenuUninstallLink),
      "folder removed: " + menu,
      "result: 4 items scheduled for removal at restart; exit code 3010",
  });
  std::vector<std::string> lines = LogLines(runLog);
  EXPECT_EQ(expected.size(), lines.size()) << Join(lines);
  for (size_t i = 0; i < expected.size() && i < lines.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i + 1;
  // Asked of Windows in this order: the files before the folder they empty.
  EXPECT_EQ(Join({p / "data\\held.dat", p / "data\\ro-held.dat", p / "help\\manual.chm", p / "data"}),
            Join(testfs::PendingRemovals(pending)));
  EXPECT_EQ("[data]", Join(installed.Remaining())) << "the shortcuts and every file not in use went at once";
  for (const char* f : {"data\\held.dat", "data\\ro-held.dat", "help\\manual.chm"})
    EXPECT_TRUE(testfs::Exists(p / f)) << f << " until the restart";

  for (auto& holder : holders) holder->Release();
  EXPECT_EQ(0u, testfs::RestartPrefix());

  for (const char* gone : {"data\\held.dat", "data\\ro-held.dat", "data", "help\\manual.chm"})
    EXPECT_FALSE(testfs::Exists(p / gone)) << gone << " after the restart";
  for (const char* stays : {"help\\notes.txt", "Uninstall.exe", "install.log"})
    EXPECT_TRUE(testfs::Exists(p / stays)) << stays << " after the restart";
  EXPECT_EQ("", Join(testfs::PendingRemovals())) << "the list was carried out";
}

// A second run appends; a log that cannot be written does not stop the run.
TEST(Silent, LogIsAppendedAndNeverStopsTheRun) {
  {
    Installed installed;
    installed.Log();
    std::string log = installed.product.Path() + "..\\runs.log";
    EXPECT_EQ(0u, StartProgram(installed.Exe(), "/S /LOG=" + runfixture::Utf8(log)));
    EXPECT_EQ(0u, StartProgram(installed.Exe(), "/LOG=" + runfixture::Utf8(log) + " /S"));
    std::vector<std::string> lines = LogLines(log);
    int results = 0;
    for (const std::string& l : lines) results += l.rfind("result: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(2, results) << Join(lines);
    EXPECT_EQ("result: everything removed; exit code 0", lines.back());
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
  EXPECT_EQ(0u, StartProgram(installed.Exe(), "/S \"/LOG=" + runfixture::Utf8(installed.product / "no folder\\x.log") + "\""));
  EXPECT_EQ("", Join(installed.Remaining()));
}

}  // namespace
