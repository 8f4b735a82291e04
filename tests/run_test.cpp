// The whole uninstall run on a real product folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text_file_reader.h"
#include "engine/uninstall.h"
#include "tests/support/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using runfixture::Join;
using runfixture::Product;


TEST(Run, RemovesWhatTheLogLists) {
  Product p;
  // Lowers the case of what it reads, so names are made in lower case, as
  // the POSIX stand-in's file system is case-sensitive.
  // A full path; on Linux, where full paths start with a slash, in the
  // "\\path" form that names a path from the drive's root.
#ifdef _WIN32
  const std::string absolute = p / "my notes.txt";
#else
  const std::string absolute = "\\" + (p / "my notes.txt");
#endif
  p.Folder().Add("data\\a.txt");
  p.Folder().Add("data\\unlisted.txt");
  p.Folder().Add("help\\x.chm");
  p.Folder().AddFolder("script");
  p.Folder().Add("my notes.txt");
  p.Folder().Add("\x81\\\xB1\xE0.txt");  // a name with a 0x5C second byte
  p.Folder().Add("a.txt");
  p.Folder().Add("keep.txt");
  p.Folder().Add("uninstall.exe");
  p.Folder().Add("old\\myuninstall.exe.bak");
  p.Folder().Add("twice.txt");
  p.Folder().Add("later.txt");
  p.AddShortcuts();
  p.AddLog(
      "[FILE] \\data\\a.txt\r\n"
      "[FILE] " + absolute + "\r\n"
      "[FILE] \\help\\x.chm\t  \r\n"
      "[FILE] \\\x81\\\xB1\xE0.TXT\n"
      "[FILE] \\Uninstall.EXE\r\n"
      "[FILE] \\old\\myuninstall.exe.bak\r\n"
      "[file] \\keep.txt\r\n"
      "FILE \\keep.txt\r\n"
      " [FILE] \\keep.txt\r\n"
      "[FILES] \\keep.txt\r\n"
      "[FILE]\\keep.txt\r\n"
      "[FILE] \\twice.txt\r\n"
      "[FILE] \\twice.txt\r\n"
      "[FILE] \\install.log\r\n"
      "\r\n\r\n"
      "[FILE] \\later.txt\r\n"
      "[FILE] \\missing.txt\r\n"
      "[FILE] \\a.txt");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ("", Join(left)) << "nothing should be left behind";
  // A clean run schedules nothing, and what deletes at once costs no call
  // more than its deletion.
  EXPECT_EQ("", Join(scheduled));
  EXPECT_EQ(0, Product::watch().afterRefusalCalls);
  struct Item {
    const char* path;
    bool gone;
  } items[] = {
      {"data\\a.txt", true},         {"my notes.txt", true},  {"help\\x.chm", true},
      {"\x81\\\xB1\xE0.txt", true},  {"a.txt", true},         {"twice.txt", true},
      {"install.log", true},         {"later.txt", true},     {"help", true},
      {"script", true},              {"keep.txt", false},     {"uninstall.exe", false},
      {"old\\myuninstall.exe.bak", false}, {"data\\unlisted.txt", false}, {"data", false},
  };
  for (const Item& i : items) EXPECT_EQ(i.gone, !testfs::Exists(p / i.path)) << i.path;
  EXPECT_TRUE(p.ShortcutsGone()) << "desktop " << p.Desktop() << ", programs " << p.Programs();
  EXPECT_TRUE(testfs::Exists(p.Folder().Path())) << "the product folder itself stays";
  ASSERT_EQ(1u, Product::watch().launched.size());
  EXPECT_EQ(p / "nxedit.exe unreg", Product::watch().launched[0]);
  EXPECT_EQ(0, Product::watch().liveBlocks);
  EXPECT_EQ(0, Product::watch().openHandles);
  EXPECT_EQ(Product::watch().comInits, Product::watch().comUninits);
}

TEST(Run, WithoutALogStillRemovesFoldersAndShortcuts) {
  Product p;
  p.Folder().AddFolder("data");
  p.Folder().AddFolder("help");
  p.Folder().AddFolder("script");
  p.Folder().Add("data2\\x.txt");
  p.AddShortcuts();
  EXPECT_EQ("", Join(p.Run())) << "a missing log is no failure";
  EXPECT_FALSE(testfs::Exists(p / "data"));
  EXPECT_FALSE(testfs::Exists(p / "help"));
  EXPECT_FALSE(testfs::Exists(p / "script"));
  EXPECT_TRUE(testfs::Exists(p / "data2\\x.txt"));
  EXPECT_TRUE(p.ShortcutsGone());
}

// What is left is judged at the end of the run, and only what a person
// could delete is listed: a file whose deletion was refused (and whose
// removal at restart was refused too), each place once, as its full path. A
// folder that a log names as a file stays and is not listed; a product
// sub-folder named so goes with the run.
TEST(Run, ListsOnlyFilesThatAreStillThereAtTheEnd) {
  Product p;
  p.Folder().Add("refused.txt");
  p.Folder().Add("dir\\inner.txt");
  p.Folder().Add("data\\a.txt");
  p.Folder().Add("fine.txt");
  p.AddShortcuts();
  const std::string menuLink = p.Programs() + "\\" + runfixture::kMenuFolder + "\\" + runfixture::kMenuUninstallLink;
  Product::watch().refused = {"refused.txt", menuLink};
  Product::watch().restartRefused = true;
  p.AddLog(
      "[FILE] \\refused.txt\r\n[FILE] \\dir\r\n[FILE] \\data\\\r\n[FILE] \\data\\a.txt\r\n[FILE] \\data\r\n"
      "[FILE] \\gone.txt\r\n[FILE] \\fine.txt\r\n[FILE] \\refused.txt\r\n");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ(Join({p / "refused.txt", menuLink}), Join(left));
  EXPECT_EQ("", Join(scheduled));
  EXPECT_FALSE(testfs::Exists(p / "fine.txt"));
  EXPECT_FALSE(testfs::Exists(p / "data")) << "emptied by the run, then removed";
  EXPECT_TRUE(testfs::Exists(p / "dir\\inner.txt")) << "a folder named as a file is never deleted";
  EXPECT_FALSE(testfs::Exists(p.Desktop() + "\\" + runfixture::kDesktopLink));
}

// A listed file that is read-only loses that attribute and is deleted.
// Nothing else is touched: an unlisted read-only file beside it and a
// read-only shortcut (not the log's) keep their attribute, and only the
// shortcut, which the run would remove, is listed for the person; a folder
// the log names stays as it was.
TEST(Run, ReadOnlyListedFilesAreDeletedAndNothingElseTouched) {
  Product p;
  p.Folder().Add("ro.txt");
  p.Folder().Add("data\\ro.dat");
  p.Folder().Add("data\\unlisted.dat");
  p.Folder().Add("dir\\inner.txt");
  p.AddShortcuts();
  const std::string desktopLink = p.Desktop() + "\\" + runfixture::kDesktopLink;
  for (const std::string& path : {p / "ro.txt", p / "data\\ro.dat", p / "data\\unlisted.dat", desktopLink})
    testfs::SetReadOnly(path, true);
  p.AddLog("[FILE] \\ro.txt\r\n[FILE] \\data\\ro.dat\r\n[FILE] \\dir\r\n");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_FALSE(testfs::Exists(p / "ro.txt"));
  EXPECT_FALSE(testfs::Exists(p / "data\\ro.dat"));
  EXPECT_TRUE(testfs::IsReadOnly(p / "data\\unlisted.dat")) << "an unlisted file is never touched";
  EXPECT_TRUE(testfs::Exists(p / "dir\\inner.txt"));
  EXPECT_TRUE(testfs::IsReadOnly(desktopLink)) << "nor a shortcut";
  EXPECT_EQ("[" + desktopLink + "]", Join(left));
  EXPECT_EQ("", Join(scheduled)) << "a restart would not remove a read-only file";
}

// Files that cannot be deleted now (here refused through the table, as a
// file in use is) are scheduled for removal at the next restart, in order:
// the files, then the folders that only they hold, which Windows removes
// once they are gone. A folder holding anything else is not scheduled. A
// file both read-only and in use loses the attribute, so that the restart
// removes it.
TEST(Run, WhatCannotGoNowIsScheduledAndThenItsFolders) {
  Product p;
  p.Folder().Add("data\\held.dat");
  p.Folder().Add("data\\free.dat");
  p.Folder().Add("help\\held.chm");
  p.Folder().Add("help\\unlisted.txt");
  p.Folder().Add("script\\ro-held.js");
  p.Folder().Add("top.txt");
  p.AddShortcuts();
  testfs::SetReadOnly(p / "script\\ro-held.js", true);
  const std::string menu = p.Programs() + "\\" + runfixture::kMenuFolder;
  const std::string desktopLink = p.Desktop() + "\\" + runfixture::kDesktopLink;
  const std::string menuLink = menu + "\\" + runfixture::kMenuUninstallLink;
  Product::watch().refused = {"data\\held.dat", "help\\held.chm", "script\\ro-held.js", desktopLink, menuLink};
  p.AddLog(
      "[FILE] \\data\\held.dat\r\n[FILE] \\data\\free.dat\r\n[FILE] \\help\\held.chm\r\n"
      "[FILE] \\script\\ro-held.js\r\n[FILE] \\top.txt\r\n[FILE] \\data\\held.dat\r\n");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ("", Join(left));
  EXPECT_EQ(Join({p / "data\\held.dat", p / "help\\held.chm", p / "script\\ro-held.js", p / "data", p / "script",
                  desktopLink, menuLink, menu}),
            Join(scheduled));
  // As asked of Windows: an entry listed twice is asked for twice.
  EXPECT_EQ(Join({"data\\held.dat", "help\\held.chm", "script\\ro-held.js", "data\\held.dat", "data", "script",
                  desktopLink, menuLink, menu}),
            Join(Product::watch().scheduled));
  for (const char* stays : {"data\\held.dat", "help\\held.chm", "help\\unlisted.txt", "script\\ro-held.js"})
    EXPECT_TRUE(testfs::Exists(p / stays)) << stays << ": until the restart";
  EXPECT_FALSE(testfs::Exists(p / "data\\free.dat"));
  EXPECT_FALSE(testfs::Exists(p / "top.txt"));
  EXPECT_FALSE(testfs::IsReadOnly(p / "script\\ro-held.js"));
  EXPECT_TRUE(testfs::Exists(desktopLink));
}

// Windows refuses the removal at restart (no administrator, a path it will
// not take): the file is listed for the person as before, exactly as it was
// (read-only again), and its folder is not scheduled.
TEST(Run, RemovalAtRestartRefusedLeavesTheFileAsItWas) {
  Product p;
  p.Folder().Add("data\\held.dat");
  p.Folder().Add("data\\ro-held.dat");
  testfs::SetReadOnly(p / "data\\ro-held.dat", true);
  Product::watch().refused = {"data\\held.dat", "data\\ro-held.dat"};
  Product::watch().restartRefused = true;
  p.AddLog("[FILE] \\data\\held.dat\r\n[FILE] \\data\\ro-held.dat\r\n");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ(Join({p / "data\\held.dat", p / "data\\ro-held.dat"}), Join(left));
  EXPECT_EQ("", Join(scheduled));
  EXPECT_TRUE(testfs::IsReadOnly(p / "data\\ro-held.dat")) << "its attribute back";
  EXPECT_TRUE(testfs::Exists(p / "data"));
}

// Every way the log can fail to load: reported, and nothing listed deleted.
os::Handle FailOpen(const os::Path&) { return nullptr; }
uint32_t FailSize(os::Handle) { return os::kInvalidFileSize; }
bool FailRead(os::Handle, void*, uint32_t, uint32_t*) { return false; }

TEST(Run, LogThatCannotBeLoadedIsReported) {
  struct Case {
    const char* label;
    void (*inject)(os::Calls&);
    int code;
  } cases[] = {
      {"open", [](os::Calls& c) { c.CreateFileA = FailOpen; }, 1},
      {"size", [](os::Calls& c) { c.GetFileSize = FailSize; }, 2},
      {"read", [](os::Calls& c) { c.ReadFile = FailRead; }, 3},
  };
  for (const Case& c : cases) {
    Product p;
    p.Folder().Add("a.txt");
    p.AddLog("[FILE] \\a.txt\r\n");
    {
      os::ScopedCalls scope;
      c.inject(os::Current());
      CTextFileReader reader;
      EXPECT_EQ(c.code, reader.Open((p / "install.log").c_str())) << c.label;
      char line[64];
      EXPECT_EQ(1, reader.FindLine("[FILE]", line, sizeof line)) << c.label;
    }
    os::ScopedCalls scope;
    c.inject(os::Current());
    EXPECT_EQ("[" + (p / "install.log") + "]", Join(p.Run())) << c.label;
    EXPECT_TRUE(testfs::Exists(p / "a.txt")) << c.label;
    EXPECT_EQ(0, Product::watch().openHandles) << c.label;
  }
}

os::Calls g_inner;  // the fixture's table, for wrappers that pass calls on
bool NoShellFolder(int which, CString* utf8) {
  return which == os::kProgramFolder && g_inner.GetFolderPath(which, utf8);
}

// A shell folder that cannot be looked up skips what depends on it: a path
// built on nothing would name the current drive's root.
TEST(Run, ShortcutsAreSkippedWhenTheirFolderIsUnknown) {
  Product p;
  p.AddShortcuts();
  g_inner = os::Current();
  os::Current().GetFolderPath = NoShellFolder;
  EXPECT_EQ("", Join(p.Run()));
  for (const std::string& a : Product::watch().attempts) EXPECT_EQ(std::string::npos, a.find("lnk")) << a;
  EXPECT_FALSE(p.ShortcutsGone());
}

uint32_t NoCurrentDirectory(const os::Path&) { return os::kErrorAccessDenied; }
bool NoProgramFolder(int which, CString* utf8) {
  return which != os::kProgramFolder && g_inner.GetFolderPath(which, utf8);
}

// A product folder the run cannot use exactly: nothing relative is touched,
// and what is there of the product is listed for the person to remove.
TEST(Run, UnknownProductFolderTouchesNothingRelative) {
  struct Case {
    const char* label;
    void (*inject)(os::Calls&);
    bool located;  // the folder is still known for the report
  } cases[] = {
      {"folder cannot be made current", [](os::Calls& c) { c.SetCurrentDirectoryA = NoCurrentDirectory; }, true},
      {"program's folder unknown", [](os::Calls& c) { c.GetFolderPath = NoProgramFolder; }, false},
  };
  for (const Case& c : cases) {
    Product p;
    p.Folder().Add("a.txt");
    p.Folder().AddFolder("data");
    p.AddLog("[FILE] \\a.txt\r\n");
    p.AddShortcuts();
    // What the current folder holds must not be touched either.
    testfs::ChangeDirectory(p.Folder().Path());
    g_inner = os::Current();
    c.inject(os::Current());
    std::vector<std::string> left = p.Run();
    std::vector<std::string> expected = {"install.log"};
    if (c.located) expected = {p / "install.log", p / "data"};
    EXPECT_EQ(Join(expected), Join(left)) << c.label;
    EXPECT_TRUE(testfs::Exists(p / "a.txt")) << c.label;
    EXPECT_TRUE(testfs::Exists(p / "data")) << c.label;
    EXPECT_TRUE(Product::watch().launched.empty()) << c.label;
    EXPECT_TRUE(p.ShortcutsGone()) << c.label << ": the shortcuts do not depend on the folder";
  }
}

// COM once for the whole run, before the shell launches the companion, and
// uninitialised only when initialised.
TEST(Run, ComIsInitialisedOnceBeforeTheLaunch) {
  Product p;
  p.AddCompanion();
  p.Run();
#ifdef _WIN32
  EXPECT_EQ(1, Product::watch().comInits);
  EXPECT_EQ(0, Product::watch().launchesAtComInit);
  EXPECT_EQ(1u, Product::watch().launched.size());
#endif
  EXPECT_EQ(Product::watch().comInits, Product::watch().comUninits);
}

// Out of memory at each allocation of a whole run in turn: the failure
// passes out of the run, nothing leaks, nothing is deleted after it, and a
// run without failure then completes the uninstall.
TEST(Run, OutOfMemoryAtEveryAllocation) {
  long points = 0;
  for (long fail = 1;; ++fail) {
    Product p;
    p.Folder().Add("data\\a.txt");
    p.Folder().Add("b.txt");
    p.Folder().Add("c.txt");
    p.Folder().Add("locked.txt");  // refused now: removed at restart
    p.AddShortcuts();
    p.AddLog("[FILE] \\data\\a.txt\r\n[FILE] \\b.txt\r\n[FILE] \\locked.txt\r\n[FILE] \\c.txt\r\n");
    Product::watch().refused = {"locked.txt"};
    Product::watch().failAllocation = fail;
    bool threw = false;
    size_t deletedBefore = 0;
    try {
      p.Run();
    } catch (const CMemoryException&) {
      threw = true;
    }
    deletedBefore = Product::watch().deleted.size();
    EXPECT_EQ(0, Product::watch().liveBlocks) << "allocation " << fail;
    EXPECT_EQ(0, Product::watch().openHandles) << "allocation " << fail;
    EXPECT_EQ(Product::watch().comInits, Product::watch().comUninits) << "allocation " << fail;
    if (!threw) {
      EXPECT_GT(fail, 5) << "a run makes several allocations";
      break;
    }
    ++points;
    // Deletions stop at the failure: every one made was before it, and the
    // file system agrees with the record.
    for (const std::string& d : Product::watch().deleted) EXPECT_FALSE(testfs::Exists(d)) << d;
    // Then the run again, with memory: everything goes, or is scheduled.
    Product::watch().failAllocation = 0;
    std::vector<std::string> scheduled;
    std::vector<std::string> left = p.Run(&scheduled);
    EXPECT_EQ("", Join(left)) << "allocation " << fail;
    EXPECT_EQ("[" + (p / "locked.txt") + "]", Join(scheduled)) << "allocation " << fail;
    EXPECT_FALSE(testfs::Exists(p / "c.txt")) << "allocation " << fail;
    EXPECT_TRUE(p.ShortcutsGone()) << "allocation " << fail;
    EXPECT_GE(Product::watch().deleted.size(), deletedBefore);
  }
  std::printf("allocation points exercised: %ld\n", points);
}

#ifdef _WIN32
// The real companion: started with "unreg" in the product folder, and
// waited for before anything is deleted, so its own files can go.
TEST(Run, WaitsForTheCompanionBeforeDeleting) {
  Product p;
  p.AddCompanion();
  p.AddLog("[FILE] \\nxedit.exe\r\n");
  SetEnvironmentVariableA("NXEDIT_STANDIN_MS", "1500");
  std::vector<std::string> left = p.Run();
  SetEnvironmentVariableA("NXEDIT_STANDIN_MS", nullptr);
  EXPECT_EQ("", Join(left));
  EXPECT_FALSE(testfs::Exists(p / "nxedit.exe")) << "deleted after the companion ended";
  std::string record = p.CompanionRecord();
  EXPECT_NE(std::string::npos, record.find("unreg")) << record;
  std::string folder = p.Folder().Path();
  folder.pop_back();
  EXPECT_NE(std::string::npos, record.find("cwd=" + folder)) << record;
  EXPECT_EQ(1, Product::watch().waits);
  EXPECT_EQ(10000u, Product::watch().waitedMs);
}

// Real files in use (held open here without delete sharing) and a real
// read-only file: the read-only one goes at once; the held ones are asked of
// Windows for its restart, the read-only one among them without its
// attribute, and with no other attribute changed.
TEST(Run, FilesInUseAreScheduledAndReadOnlyFilesDeleted) {
  Product p;
  p.Folder().Add("held.txt");
  p.Folder().Add("ro-held.txt");
  p.Folder().Add("readonly.txt");
  p.Folder().Add("free.txt");
  SetFileAttributesA((p / "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  SetFileAttributesA((p / "ro-held.txt").c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  const DWORD before = GetFileAttributesA((p / "ro-held.txt").c_str());
  p.AddLog("[FILE] \\held.txt\r\n[FILE] \\ro-held.txt\r\n[FILE] \\readonly.txt\r\n[FILE] \\free.txt\r\n");
  std::vector<HANDLE> held;
  for (const char* f : {"held.txt", "ro-held.txt"}) {
    held.push_back(CreateFileA((p / f).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, held.back()) << f;
  }
  const size_t pending = testfs::PendingRemovals().size();
  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);
  for (HANDLE h : held) CloseHandle(h);
  EXPECT_EQ("", Join(left));
  EXPECT_EQ(Join({p / "held.txt", p / "ro-held.txt"}), Join(scheduled));
  EXPECT_EQ(Join({p / "held.txt", p / "ro-held.txt"}), Join(testfs::PendingRemovals(pending)));
  EXPECT_EQ(before & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY), GetFileAttributesA((p / "ro-held.txt").c_str()));
  EXPECT_FALSE(testfs::Exists(p / "readonly.txt"));
  EXPECT_FALSE(testfs::Exists(p / "free.txt"));
}

// A companion that sends a message to every top-level window (a settings
// broadcast) waits for this thread's window to answer: the run's wait
// handles sent messages, so the companion finishes first and its files go.
LRESULT CALLBACK Answer(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTINGCHANGE) ++*reinterpret_cast<int*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

TEST(Run, CompanionThatBroadcastsIsNotHeldUp) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = Answer;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "nx-run-test-window";
  RegisterClassA(&wc);
  HWND window = CreateWindowA(wc.lpszClassName, "run test", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                              wc.hInstance, nullptr);
  ASSERT_NE(nullptr, window);
  int answered = 0;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&answered));

  Product p;
  p.AddCompanion();
  p.AddLog("[FILE] \\nxedit.exe\r\n");
  SetEnvironmentVariableA("NXEDIT_STANDIN_BROADCAST", "1");
  std::vector<std::string> left = p.Run();
  SetEnvironmentVariableA("NXEDIT_STANDIN_BROADCAST", nullptr);
  DestroyWindow(window);

  EXPECT_TRUE(Product::watch().companionEnded) << "the companion ended within the wait";
  EXPECT_EQ(1, answered) << "the broadcast reached this thread's window during the wait";
  EXPECT_EQ("", Join(left));
  EXPECT_FALSE(testfs::Exists(p / "nxedit.exe"));
  EXPECT_NE(std::string::npos, p.CompanionRecord().find("broadcast returned")) << p.CompanionRecord();
}

// Entries that name no file of the product's: a drive's root, a folder,
// devices, and bytes that are no code page 936 text (a lax conversion would
// drop the last byte of "a.txt\xB0" and delete a.txt). Nothing is deleted
// for them and nothing is listed.
TEST(Run, EntriesThatNameNoFileAreLeftAlone) {
  Product p;
  p.Folder().Add("a.txt");
  p.Folder().Add("dir\\inner.txt");
  p.AddLog(
      "[FILE] \\a.txt\xB0\r\n[FILE] \\a\x81.txt\r\n[FILE] \\\\\r\n[FILE] C:\\\r\n[FILE] \\..\r\n[FILE] \\con\r\n"
      "[FILE] \\nul\r\n[FILE] \\dir\r\n[FILE] \\dir\\\r\n");
  EXPECT_EQ("", Join(p.Run()));
  EXPECT_TRUE(testfs::Exists(p / "a.txt"));
  EXPECT_TRUE(testfs::Exists(p / "dir\\inner.txt"));
}

using testfs::ExistsLong;
using testfs::LongForm;

// A folder below the product folder whose files lie past MAX_PATH.
std::string DeepSubFolder(Product& p) {
  std::string relative;
  for (int i = 0; i < 3; ++i) {
    relative += std::string(70, static_cast<char>('k' + i)) + "\\";
    CreateDirectoryW(LongForm(p / relative).c_str(), nullptr);
  }
  return relative;
}

std::string g_deepDesktop;  // UTF-8
bool DeepDesktop(int which, CString* utf8) {
  if (which != os::kCsidlDesktopDirectory) return g_inner.GetFolderPath(which, utf8);
  *utf8 = g_deepDesktop.c_str();
  return true;
}

// Paths past MAX_PATH: a listed file there is deleted, also a read-only
// one, a missing one is not reported, one in use is scheduled and reported
// whole; a desktop that deep still has its shortcut deleted.
TEST(Run, PathsPastMaxPath) {
  Product p;
  std::string deep = DeepSubFolder(p);
  testfs::WriteLong(p / deep + "gone.txt");
  testfs::WriteLong(p / deep + "readonly.txt");
  testfs::WriteLong(p / deep + "kept.txt");
  SetFileAttributesW(LongForm(p / deep + "readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  Product::watch().refused = {deep + "kept.txt"};
  ASSERT_TRUE(ExistsLong(p / deep + "gone.txt"));
  ASSERT_GT((p / deep + "gone.txt").size(), 260u);
  // The desktop as deep: its path and the shortcut's name pass MAX_PATH.
  std::string desktop = p / deep.substr(0, deep.size() - 1);
  testfs::WriteLong(desktop + "\\" + runfixture::kDesktopLink);
  g_deepDesktop = runfixture::Utf8(desktop);
  g_inner = os::Current();
  os::Current().GetFolderPath = DeepDesktop;
  p.AddLog("[FILE] \\" + deep + "gone.txt\r\n[FILE] \\" + deep + "missing.txt\r\n[FILE] \\" + deep +
           "readonly.txt\r\n[FILE] \\" + deep + "kept.txt\r\n");

  const size_t pending = testfs::PendingRemovals().size();
  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ("", Join(left));
  EXPECT_EQ("[" + (p / deep) + "kept.txt]", Join(scheduled));
  EXPECT_EQ("[" + (p / deep) + "kept.txt]", Join(testfs::PendingRemovals(pending)));
  EXPECT_FALSE(ExistsLong(p / deep + "gone.txt"));
  EXPECT_FALSE(ExistsLong(p / deep + "readonly.txt"));
  EXPECT_FALSE(ExistsLong(desktop + "\\" + runfixture::kDesktopLink));
}

// The Wine user's desktop and Start menu moved to folders whose names have
// characters that code page 936 cannot write (as redirected or synced
// profiles have): the shortcuts there are deleted all the same, and one
// that cannot be deleted is reported.
class CShellFolders {
 public:
  // Points the user's shell folders `names` at `paths` (UTF-16).
  CShellFolders() { RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key_); }
  ~CShellFolders() {
    for (size_t i = 0; i < names_.size(); ++i)
      RegSetValueExW(key_, names_[i].c_str(), 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(saved_[i].c_str()),
                     static_cast<DWORD>((saved_[i].size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key_);
  }
  CShellFolders(const CShellFolders&) = delete;
  CShellFolders& operator=(const CShellFolders&) = delete;

  bool Move(const wchar_t* name, const std::wstring& path) {
    wchar_t old[1024] = {};
    DWORD size = sizeof old;
    if (RegQueryValueExW(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) != ERROR_SUCCESS) return false;
    names_.push_back(name);
    saved_.push_back(old);
    return RegSetValueExW(key_, name, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                          static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  }

 private:
  static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
  HKEY key_ = nullptr;
  std::vector<std::wstring> names_, saved_;
};


TEST(Run, ShellFoldersOutsideTheCodePage) {
  const std::wstring root = testfs::Wide(testfs::MakeTempFolder("shell"));
  const std::wstring desktop = root + L"Escritorio \x00F1\xD55C";  // "Escritorio ñ한"
  const std::wstring programs = root + L"Men\x00FA \xD83D\xDE00\\Programs";  // "Menú 😀\Programs"
  const std::wstring product = testfs::Wide(runfixture::kDesktopLink);
  const std::wstring menu = programs + L"\\" + testfs::Wide(runfixture::kMenuFolder);
  CreateDirectoryW(desktop.c_str(), nullptr);
  CreateDirectoryW((root + L"Men\x00FA \xD83D\xDE00").c_str(), nullptr);
  CreateDirectoryW(programs.c_str(), nullptr);
  CreateDirectoryW(menu.c_str(), nullptr);
  for (const std::wstring& link : {desktop + L"\\" + product, menu + L"\\" + product,
                                   menu + L"\\" + testfs::Wide(runfixture::kMenuUninstallLink)}) {
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, h);
    CloseHandle(h);
  }
  // The uninstaller's shortcut cannot be deleted.
  SetFileAttributesW((menu + L"\\" + testfs::Wide(runfixture::kMenuUninstallLink)).c_str(), FILE_ATTRIBUTE_READONLY);

  CShellFolders folders;
  ASSERT_TRUE(folders.Move(L"Desktop", desktop));
  ASSERT_TRUE(folders.Move(L"Programs", programs));
  std::vector<std::string> left;
  {
    Product p;
    left = p.Run();
  }

  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((desktop + L"\\" + product).c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((menu + L"\\" + product).c_str()));
  // Shown in the code page, with "?" for what it cannot write.
  EXPECT_EQ(1u, left.size()) << Join(left);
  if (!left.empty()) {
    // ú is in code page 936; the emoji (two UTF-16 units) is not.
    EXPECT_NE(std::string::npos, left[0].find(std::string("\\Men\xA8\xB2 ??\\Programs\\") + runfixture::kMenuFolder))
        << left[0];
    EXPECT_NE(std::string::npos, left[0].find(runfixture::kMenuUninstallLink)) << left[0];
  }
  SetFileAttributesW((menu + L"\\" + testfs::Wide(runfixture::kMenuUninstallLink)).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// An entry rooted with "/" is shown where Windows finds it, on the
// product's drive, not inside the product folder: left behind, or to be
// removed at restart.
TEST(Run, RootedSlashEntryIsShownWhereItIs) {
  for (bool restartRefused : {true, false}) {
    Product p;
    const std::string folder = "nxtest-slash-" + std::to_string(GetCurrentProcessId());
    const std::string drive = p.Folder().Path().substr(0, 2);
    testfs::MakeFolder(drive + "\\" + folder);
    testfs::WriteFile(drive + "\\" + folder + "\\y.txt", "y");
    Product::watch().refused = {"/" + folder + "/y.txt"};
    Product::watch().restartRefused = restartRefused;
    p.AddLog("[FILE] /" + folder + "/y.txt\r\n");
    std::vector<std::string> scheduled;
    std::vector<std::string> left = p.Run(&scheduled);
    const std::string where = "[" + drive + "\\" + folder + "\\y.txt]";
    EXPECT_EQ(restartRefused ? where : "", Join(left));
    EXPECT_EQ(restartRefused ? "" : where, Join(scheduled));
    testfs::RemoveTree(drive + "\\" + folder);
  }
}

TEST(Run, MissingCompanionIsNotWaitedFor) {
  Product p;
  p.Folder().Add("a.txt");
  p.AddLog("[FILE] \\a.txt\r\n");
  EXPECT_EQ("", Join(p.Run()));
  EXPECT_EQ(0, Product::watch().waits);
  EXPECT_FALSE(testfs::Exists(p / "a.txt"));
}
#endif

}  // namespace
