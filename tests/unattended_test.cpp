// The unattended uninstall: its command line, its log and its exit codes,
// on the run fixture's product folder.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

#include <string>
#include <vector>

#include "engine/product_lock.h"
#include "engine/run_log.h"
#include "shell/unattended.h"
#include "tests/support/run_fixture.h"

namespace {

using runfixture::Join;
using runfixture::Product;

TEST(CommandLine, SwitchesAndWhatIsNotUnderstood) {
  struct Case {
    const char* label;
    std::vector<const char*> args;
    bool understood;
    bool silent;
    const char* log;
    const char* rejected;
  } cases[] = {
      {"nothing: the dialog", {}, true, false, "", ""},
      {"/S", {"/S"}, true, true, "", ""},
      {"either case", {"/s"}, true, true, "", ""},
      {"/S twice is /S", {"/S", "/s"}, true, true, "", ""},
      {"a log with spaces (quotes already gone)", {"/LOG=C:\\a b\\x.log"}, true, false, "C:\\a b\\x.log", ""},
      {"log in either case, with /S", {"/log=x.log", "/S"}, true, true, "x.log", ""},
      {"a log path in UTF-8", {"/S", "/LOG=C:\\\xE6\x97\xA5\xE5\xBF\x97.log"}, true, true, "C:\\\xE6\x97\xA5\xE5\xBF\x97.log", ""},
      {"a second log", {"/S", "/LOG=a", "/LOG=b"}, false, true, "a", "/LOG=b"},
      {"an empty log", {"/LOG="}, false, false, "", "/LOG="},
      {"unknown switch", {"/X"}, false, false, "", "/X"},
      {"/S with something unknown", {"/S", "/bogus"}, false, true, "", "/bogus"},
      {"unknown before the log: the log is still read", {"/bogus", "/LOG=x.log"}, false, false, "x.log", "/bogus"},
      {"a dash", {"-S"}, false, false, "", "-S"},
      {"a longer word", {"/SILENT"}, false, false, "", "/SILENT"},
      {"a space inside the quotes", {"/S "}, false, false, "", "/S "},
      {"a plain word", {"S"}, false, false, "", "S"},
      // Other installers' "do not restart": understood, and nothing changes.
      {"/NORESTART with /S", {"/S", "/NORESTART"}, true, true, "", ""},
      {"/NORESTART alone: the dialog", {"/NORESTART"}, true, false, "", ""},
      {"/norestart in another case, before /S and a log", {"/norestart", "/s", "/LOG=x.log"}, true, true, "x.log", ""},
      {"/NORESTART twice", {"/NoRestart", "/NORESTART"}, true, false, "", ""},
      {"/NORESTART does not make another switch understood", {"/NORESTART", "/X"}, false, false, "", "/X"},
      {"a longer word than /NORESTART", {"/NORESTARTS"}, false, false, "", "/NORESTARTS"},
      {"/NORESTART with a value", {"/NORESTART=1"}, false, false, "", "/NORESTART=1"},
      {"NORESTART without its slash", {"NORESTART"}, false, false, "", "NORESTART"},
      // Windows gave a lone surrogate: the argument is not what was typed.
      {"a lone surrogate in the log's path", {"/S", "/LOG=a\xED\xA0\x80.log"}, false, true, "", "/LOG=a\xED\xA0\x80.log"},
      {"a lone surrogate behind a switch", {"/S\xED\xB0\x80"}, false, false, "", "/S\xED\xB0\x80"},
      {"broken UTF-8, then a log", {"\xC3", "/LOG=x.log"}, false, false, "x.log", "\xC3"},
  };
  for (const Case& c : cases) {
    CStringArray args;
    for (const char* a : c.args) args.Add(a);
    CCommandLine command;
    EXPECT_EQ(c.understood, ParseCommandLine(args, &command)) << c.label;
    EXPECT_EQ(c.silent, command.silent) << c.label;
    EXPECT_STREQ(c.log, command.logPath) << c.label;
    EXPECT_STREQ(c.rejected, command.rejected) << c.label;
  }
}

// A log file of the test's own, outside the product folder.
class LogFile {
 public:
  LogFile() : folder_("runlog"), path_(folder_ / "uninstall log.txt") {}
  // As the program gets it from its command line: UTF-8.
  std::string Utf8() const {
#ifdef _WIN32
    return runfixture::Utf8(path_);
#else
    return path_;
#endif
  }
  const std::string& Path() const { return path_; }
  // Its lines, without their times; each line checked to begin with one.
  std::vector<std::string> Lines() const {
    std::string text = testfs::ReadFile(path_);
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find("\r\n", at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      EXPECT_TRUE(TimeLeads(line)) << "no time at the start of [" << line << "]";
      lines.push_back(line.size() > 24 ? line.substr(24) : line);
      at = end + 2;
    }
    EXPECT_EQ("\r\n", text.substr(text.size() >= 2 ? text.size() - 2 : 0)) << "the last line ends";
    return lines;
  }

 private:
  // "2026-12-12 15:04:05.123 "
  static bool TimeLeads(const std::string& line) {
    const std::string shape = "dddd-dd-dd dd:dd:dd.ddd ";
    if (line.size() < shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i) {
      if (shape[i] == 'd' ? (line[i] < '0' || line[i] > '9') : line[i] != shape[i]) return false;
    }
    return true;
  }

  testfs::ProductFolder folder_;
  std::string path_;
};

TEST(RunLog, LinesAreTimedAndAppended) {
  LogFile file;
  {
    CRunLog log;
    ASSERT_TRUE(log.Open(file.Utf8().c_str()));
    log.Line("first");
    log.Line(std::string(700, 'x').c_str());  // longer than the one-write buffer
  }
  {
    CRunLog log;
    ASSERT_TRUE(log.Open(file.Utf8().c_str()));
    // A name that is no code page 936 text cannot be resolved: its bytes.
    log.Line("skipped", os::Path("a.txt\xB0"));
    EXPECT_TRUE(log.AllWritten());
  }
  EXPECT_EQ(Join({"first", std::string(700, 'x'), "skipped: a.txt\\xB0"}), Join(file.Lines()));
}

// One event, one line: a control character or a byte that is no UTF-8
// never reaches the file as it is, so that nothing recorded (an argument, a
// path) can add a line, and the log stays UTF-8.
TEST(RunLog, OneEventOneLineWhateverItRecords) {
  struct Case {
    const char* label;
    std::string text, line;
  } cases[] = {
      {"CR LF", "command line not understood: /X\r\nresult: everything removed; exit code 0",
       "command line not understood: /X\\x0D\\x0Aresult: everything removed; exit code 0"},
      {"a lone CR, a tab, DEL", "a\rb\tc\x7F", "a\\x0Db\\x09c\\x7F"},
      {"Unicode's own line ends", "a\xC2\x85" "b\xE2\x80\xA8" "c\xE2\x80\xA9", "a\\xC2\\x85b\\xE2\\x80\\xA8c\\xE2\\x80\\xA9"},
      {"no UTF-8: a lone surrogate, a cut character, a stray byte", "\xED\xA0\x80|\xE6\x96|\xB0",
       "\\xED\\xA0\\x80|\\xE6\\x96|\\xB0"},
      {"characters stay", "C:\\\xE6\x96\x87\\\xED\x95\x9C \xF0\x9F\x98\x80.txt", "C:\\\xE6\x96\x87\\\xED\x95\x9C \xF0\x9F\x98\x80.txt"},
      {"past the line's buffer", std::string(600, 'x') + "\r\n" + std::string(600, 'y'),
       std::string(600, 'x') + "\\x0D\\x0A" + std::string(600, 'y')},
  };
  for (const Case& c : cases) {
    LogFile file;
    {
      CRunLog log;
      ASSERT_TRUE(log.Open(file.Utf8().c_str()));
      log.Line(c.text.c_str());
      EXPECT_TRUE(log.AllWritten()) << c.label;
    }
    EXPECT_EQ(Join({c.line}), Join(file.Lines())) << c.label;
  }
}

// A volume that fills up and frees again: the table's WriteFile writes a
// line whole or takes it back, so the log holds whole lines only; those
// that could not be written are counted, and once writing works again the
// log says how many are missing. (A line was once cut off and glued to a
// later one, and nothing said that lines were lost.)
int g_fullFrom = 0, g_fullTo = 0, g_writes = 0;
os::Calls g_logInner;
bool FillingWrite(os::Handle file, const void* data, uint32_t size) {
  ++g_writes;
  if (g_writes >= g_fullFrom && g_writes <= g_fullTo) return false;  // taken back: nothing of it written
  return g_logInner.WriteFile(file, data, size);
}

TEST(RunLog, AFullVolumeLosesWholeLinesAndTheLogSaysHowMany) {
  struct Case {
    const char* label;
    int fullFrom, fullTo;  // the writes that fail, counted from 1
    std::vector<std::string> lines;
  } cases[] = {
      {"nothing fails", 0, 0, {"one", "two", "three", "four", "five"}},
      {"two lines lost", 2, 3, {"one", "log lines missing: 2 (they could not be written)", "four", "five"}},
      // The note is a line too: written once there is room for it, with the
      // count that was due then, and the line after it.
      {"the note lost once too", 2, 4, {"one", "log lines missing: 3 (they could not be written)", "five"}},
      {"full to the end", 3, 99, {"one", "two"}},
  };
  for (const Case& c : cases) {
    LogFile file;
    os::ScopedCalls restore;
    g_logInner = os::Current();
    os::Current().WriteFile = FillingWrite;
    g_fullFrom = c.fullFrom;
    g_fullTo = c.fullTo;
    g_writes = 0;
    {
      CRunLog log;
      ASSERT_TRUE(log.Open(file.Utf8().c_str())) << c.label;
      for (const char* line : {"one", "two", "three", "four", "five"}) log.Line(line);
      EXPECT_EQ(c.fullTo == 0, log.AllWritten()) << c.label;
    }
    EXPECT_EQ(Join(c.lines), Join(file.Lines())) << c.label;
  }
}

#ifndef _WIN32
// The backend's own part: a write that runs out of room (here the file
// size this process may write, as a full volume would stop it part-way) is
// taken back whole.
TEST(RunLog, AWriteCutShortIsTakenBack) {
  LogFile file;
  bool elsewhere = false;
  os::CHandle log(os::Backend().OpenForAppend(os::Path(file.Utf8().c_str(), ""), &elsewhere));
  ASSERT_TRUE(log.IsOpen());
  ASSERT_TRUE(os::Backend().WriteFile(log.Get(), "whole line\r\n", 12));
  struct rlimit saved;
  ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
  void (*action)(int) = signal(SIGXFSZ, SIG_IGN);
  struct rlimit room = saved;
  room.rlim_cur = 20;  // 8 bytes more than there are
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &room));
  const bool written = os::Backend().WriteFile(log.Get(), "a line that does not fit\r\n", 26);
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, action);
  EXPECT_FALSE(written);
  log.Close();
  EXPECT_EQ("whole line\r\n", testfs::ReadFile(file.Path()));
}
#endif

TEST(RunLog, AFileThatCannotBeOpenedDropsTheLines) {
  testfs::ProductFolder folder("nolog");
  CRunLog log;
  EXPECT_FALSE(log.Open((folder / "no such folder\\x.log").c_str()));
  log.Line("dropped");
  EXPECT_FALSE(log.AllWritten());
}

// The log is written only into the file that its path names: one that is,
// or passes through, a link that leads elsewhere is refused (nothing
// written, nothing made where the link leads), and so is a file with
// another name (a hard link). A folder that is not there is no refusal: the
// log is just not written.
TEST(RunLog, OpensOnlyTheFileItsPathNames) {
  struct Case {
    const char* label;
    std::string path;  // in the folder below, "<elsewhere>" the other folder
    bool opened, refused;
  } cases[] = {
      {"a new file", "new.log", true, false},
      {"a file that is there", "there.log", true, false},
      {"a link to a file elsewhere", "link.log", false, true},
      {"a link that leads nowhere yet", "dangling.log", false, true},
      {"in a folder that is a link", "linked-folder\\new.log", false, true},
      {"a file with another name", "two-names.log", false, true},
      {"in a folder that is not there", "no folder\\new.log", false, false},
  };
  for (const Case& c : cases) {
    testfs::ProductFolder folder("logs"), elsewhere("elsewhere");
    testfs::WriteFile(folder / "there.log", "before\r\n");
    testfs::WriteFile(elsewhere / "target.txt", "before\r\n");
    ASSERT_TRUE(testfs::MakeLink(folder / "link.log", elsewhere / "target.txt")) << c.label;
    ASSERT_TRUE(testfs::MakeLink(folder / "dangling.log", elsewhere / "made.txt")) << c.label;
    ASSERT_TRUE(testfs::MakeLink(folder / "linked-folder", elsewhere.Path().substr(0, elsewhere.Path().size() - 1))) << c.label;
    ASSERT_TRUE(testfs::MakeHardLink(elsewhere / "target.txt", folder / "two-names.log")) << c.label;
#ifdef _WIN32
    const std::string path = runfixture::Utf8(folder / c.path);
#else
    const std::string path = folder / c.path;
#endif
    {
      CRunLog log;
      EXPECT_EQ(c.opened, log.Open(path.c_str())) << c.label;
      EXPECT_EQ(c.refused, log.Refused()) << c.label;
      log.Line("written");
      // Open, it keeps out no reader (one that does not share deletion).
      if (c.opened) {
        EXPECT_NE(std::string::npos, testfs::ReadFile(folder / c.path).find("written")) << c.label;
      }
    }
    EXPECT_EQ("before\r\n", testfs::ReadFile(elsewhere / "target.txt")) << c.label << ": unchanged";
    EXPECT_FALSE(testfs::Exists(elsewhere / "made.txt")) << c.label << ": nothing made where a link leads";
    EXPECT_FALSE(testfs::Exists(elsewhere / "new.log")) << c.label << ": nothing made where a link leads";
    const std::string written = testfs::ReadFile(folder / c.path);
    EXPECT_EQ(c.opened, written.find("written") != std::string::npos) << c.label << ": " << written;
  }
}

// 0 when everything is gone; 3010 when the rest goes at the next restart;
// 2 whenever something is left for a person, also beside what goes then.
TEST(Unattended, ExitCodesAndTheResultLine) {
  const std::string plain = "[FILE] \\a.txt\r\n[FILE] \\b.txt\r\n";
  const std::string cut = "[FILE] \\b.txt\r\n[FILE] \\a.txt\r\n" + std::string(1, '\0') + "[FILE] \\c.txt\r\n";
  const std::string notWhole = "install.log not read whole (a NUL byte before its end); the product may not be fully removed";
  struct Case {
    const char* label;
    std::string log;
    bool inUse;             // b.txt cannot be deleted now
    bool restartRefused;    // nor removed at restart
    bool readOnlyShortcut;  // the desktop shortcut is read-only: left
    int code;
    std::string result;
  } cases[] = {
      {"everything removed", plain, false, false, false, kExitDone, "result: everything removed; exit code 0"},
      {"a file in use", plain, true, false, false, kExitRestartNeeded,
       "result: 1 item scheduled for removal at restart; exit code 3010"},
      {"in use, removal at restart refused", plain, true, true, false, kExitLeftBehind,
       "result: 1 item left behind; exit code 2"},
      {"one left, one at restart", plain, true, false, true, kExitLeftBehind,
       "result: 1 item left behind, 1 scheduled for removal at restart; exit code 2"},
      {"a NUL inside the log", cut, false, false, false, kExitLeftBehind, "result: " + notWhole + "; exit code 2"},
      {"a NUL and a file left", cut, true, true, false, kExitLeftBehind,
       "result: " + notWhole + "; 1 item left behind; exit code 2"},
      {"a NUL and one at restart", cut, true, false, false, kExitLeftBehind,
       "result: " + notWhole + "; 1 item scheduled for removal at restart; exit code 2"},
  };
  for (const Case& c : cases) {
    LogFile file;
    Product p;
    p.Folder().Add("a.txt");
    p.Folder().Add("b.txt");
    p.Folder().Add("c.txt");
    p.AddShortcuts();
    const std::string desktopLink = p.Desktop() + "\\" + runfixture::kDesktopLink;
    if (c.readOnlyShortcut) testfs::SetReadOnly(desktopLink, true);
    p.AddLog(c.log);
    if (c.inUse) Product::watch().refused = {"b.txt"};
    Product::watch().restartRefused = c.restartRefused;
    CRunLog log;
    ASSERT_TRUE(log.Open(file.Utf8().c_str()));
    EXPECT_EQ(c.code, RunUnattended(&log)) << c.label;
    std::vector<std::string> lines = file.Lines();
    ASSERT_FALSE(lines.empty()) << c.label;
    EXPECT_EQ(c.result, lines.back()) << c.label;
    EXPECT_FALSE(testfs::Exists(p / "a.txt")) << c.label;
    if (c.log == cut) {
      EXPECT_TRUE(testfs::Exists(p / "c.txt")) << c.label << ": an entry behind the NUL is never seen";
    }
    // Each item Windows removes at the restart, said in its own line.
    int scheduledLines = 0;
    for (const std::string& l : lines) scheduledLines += l.rfind("scheduled for removal at restart: ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(c.inUse && !c.restartRefused ? 1 : 0, scheduledLines) << c.label << Join(lines);
    EXPECT_EQ(c.inUse && !c.restartRefused ? 1u : 0u, Product::watch().scheduled.size()) << c.label;
    testfs::SetReadOnly(desktopLink, false);
  }
}

// Memory running out at each allocation of an unattended run, the log's
// own among them: exit code 3, said in the log's last line, nothing leaked.
TEST(Unattended, OutOfMemoryAtEveryAllocationGivesThree) {
  long points = 0;
  for (long fail = 1;; ++fail) {
    LogFile file;
    Product p;
    p.Folder().Add("a.txt");
    p.AddShortcuts();
    p.AddLog("[FILE] \\a.txt\r\n[FILE] \\missing.txt\r\n");
    CRunLog log;
    ASSERT_TRUE(log.Open(file.Utf8().c_str()));
    Product::watch().allocations = 0;
    Product::watch().failAllocation = fail;
    int code = RunUnattended(&log);
    EXPECT_EQ(0, Product::watch().liveBlocks) << "allocation " << fail;
    if (code != kExitOutOfMemory) {
      EXPECT_EQ(kExitDone, code);
      EXPECT_GT(fail, 5) << "a run makes several allocations";
      break;
    }
    ++points;
    std::vector<std::string> lines = file.Lines();
    ASSERT_FALSE(lines.empty()) << "allocation " << fail;
    EXPECT_EQ("result: out of memory; exit code 3", lines.back()) << "allocation " << fail;
  }
  std::printf("allocation points exercised: %ld\n", points);
}

// What runs besides: programs of the product, named in the log before
// anything is done (nobody is asked with /S: the run goes on); the
// product's lock, said only when it was not had.
TEST(Unattended, TheLogNamesWhatElseRuns) {
  struct Case {
    const char* label;
    bool running;         // a program of the product runs
    bool listingRefused;  // the running programs cannot be listed
    int lock;             // a ProductLockState
    std::vector<std::string> lines;  // {p}: the product folder; {result}: the run's result
  } cases[] = {
      {"a program of the product runs", true, false, kLockHeld,
       {"running (process 77): {p}nxedit.exe", "going on while they run; their files go at the next restart", "{result}"}},
      {"the look-up fails", false, true, kLockHeld,
       {"running programs not looked for (error 5: access denied); going on", "{result}"}},
      {"the lock not to be had", false, false, kLockUnavailable,
       {"not locked against a second uninstaller (error 5); going on", "{result}"}},
      {"another uninstaller runs", false, false, kLockBusy,
       {"another uninstaller of this product is running", "result: nothing done; exit code 1618"}},
  };
  for (const Case& c : cases) {
    LogFile file;
    Product p;
    p.Folder().Add("nxedit.exe");
    p.AddLog("[FILE] \\nxedit.exe\r\n");
#ifdef _WIN32
    const std::string product = runfixture::Utf8(p.Folder().Path());
#else
    const std::string product = p.Folder().Path();
#endif
    if (c.running) Product::watch().processes = {{77, product + "nxedit.exe"}};
    Product::watch().listingRefused = c.listingRefused;
    CRunLog log;
    ASSERT_TRUE(log.Open(file.Utf8().c_str()));
    LogLock(&log, c.lock, os::kErrorAccessDenied);
    if (c.lock != kLockBusy) {
      EXPECT_EQ(kExitDone, RunUnattended(&log)) << c.label;
    }
    std::vector<std::string> lines;
    for (std::string l : file.Lines()) {
      if (l.rfind("running", 0) == 0 || l.rfind("going on", 0) == 0 || l.rfind("not locked", 0) == 0 ||
          l.rfind("another", 0) == 0 || l.rfind("result", 0) == 0) {
#ifndef _WIN32
        if (l.rfind("running (", 0) == 0 && l.size() > 10 && l.compare(l.size() - 10, 10, "nxedit.exe") == 0) {
          l = l.substr(0, l.find(": ") + 2);
        }
#endif
        lines.push_back(l);
      }
    }
    std::vector<std::string> expected;
    for (std::string l : c.lines) {
      if (l == "{result}") l = "result: everything removed; exit code 0";
#ifdef _WIN32
      if (l.find("{p}") != std::string::npos) l.replace(l.find("{p}"), 3, product);
#else
      // The log writes the Linux folder's code page 936 bytes escaped: the
      // path is not compared here.
      if (l.find("{p}") != std::string::npos) l = l.substr(0, l.find("{p}"));
#endif
      expected.push_back(l);
    }
    EXPECT_EQ(Join(expected), Join(lines)) << c.label;
    EXPECT_EQ(c.lock == kLockBusy, testfs::Exists(p / "nxedit.exe")) << c.label;
  }
}

}  // namespace
