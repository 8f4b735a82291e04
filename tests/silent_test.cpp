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
// variable set to 3 for it: its exit code (testfs::RunProgram).
DWORD StartProgram(const std::string& exe, const std::string& utf8Args, const char* environment = nullptr) {
  if (environment != nullptr) SetEnvironmentVariableA(environment, "3");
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
  struct Case {
    const char* label;
    const char* program;  // Uninstall-faults.exe fails an allocation of the run
    bool log;             // install.log is there
    bool hold;            // another process holds readme.txt
    std::string args;
    DWORD code;
    std::string remaining;
  } cases[] = {
      {"clean run", "Uninstall.exe", true, false, "/S", 0, ""},
      {"a file held open", "Uninstall.exe", true, true, "/s", 2, "[readme.txt]"},
      {"no install.log", "Uninstall.exe", false, false, "/S", 0, Join({"readme.txt", "data\\dict.dat",
                                                                         "data\\\xB4\xCA\xBF\xE2.dat", "nxedit.exe", "data"})},
      {"bad switch: nothing done", "Uninstall.exe", true, false, "/S /Q", 4, kEverything},
      {"bad switch alone", "Uninstall.exe", true, false, "/uninstall", 4, kEverything},
      {"out of memory", "Uninstall-faults.exe", true, false, "/S", 3, kEverything},
  };
  for (const Case& c : cases) {
    Installed installed(c.program);
    if (c.log) installed.Log();
    std::unique_ptr<CHolder> holder;
    if (c.hold) {
      holder.reset(new CHolder(installed.product / "readme.txt", FILE_SHARE_READ));
      ASSERT_TRUE(holder->Holding()) << c.label;
    }
    // The third allocation of the run fails, before anything is deleted.
    const char* fault = std::string(c.program) == "Uninstall-faults.exe" ? "NX_FAIL_RUN_ALLOCATION" : nullptr;
    EXPECT_EQ(c.code, StartProgram(installed.Exe(), c.args, fault)) << c.label;
    if (holder) holder->Release();
    EXPECT_EQ(c.remaining, Join(installed.Remaining())) << c.label;
    EXPECT_TRUE(testfs::Exists(installed.Exe())) << c.label;
  }
}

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
  std::vector<std::string> expected = {
      "program: " + product + "Uninstall.exe",
      "mode: unattended (/S)",
      "folder: " + product.substr(0, product.size() - 1),
      "companion started with unreg: " + product + "nxedit.exe",
      "companion ended",
      "install.log read: " + product + "install.log",
      "deleted: " + product + "nxedit.exe",
      "deleted: " + product + "\xE6\x96\x87\xE6\x9C\xAC.txt",
      "already absent: " + product + "missing.txt",
      "spared (the uninstaller): " + product + "uninstall.exe",
      "skipped (not code page 936 text; names no file): a.txt\\xB0",
      "skipped (line longer than 1023 bytes)",
      "skipped (names nothing)",
      "failed (error 32: in use by another process): " + product + "held.txt",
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
      "left behind: " + product + "held.txt",
      "result: 1 item left behind; exit code 2",
  };
  std::vector<std::string> lines = LogLines(copy);
  ASSERT_EQ(expected.size(), lines.size()) << text;
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(expected[i], lines[i]) << "line " << i + 1;
  EXPECT_TRUE(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0) > 0)
      << "the log is UTF-8";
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
