// The whole uninstall run on a real product folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/text_file_reader.h"
#include "engine/uninstall.h"
#include "framework/afxtext.h"
#include "base/mbcs.h"
#include "tests/support/run_fixture.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

using runfixture::Join;
using runfixture::Product;

// An entry that names a full path. On Linux full paths begin with a
// backslash here: behind two spaces, so that neither the rule for a
// backslash right behind the space nor a network path's two backslashes
// apply.
std::string AbsoluteEntry(const std::string& path) {
#ifdef _WIN32
  return "[FILE] " + path + "\r\n";
#else
  return "[FILE]  " + path + "\r\n";
#endif
}

// Files by UTF-8 names, which may hold any character (Windows names them
// in UTF-16; the Linux file system takes the bytes).
void AddUtf8(Product& p, const std::string& name) {
#ifdef _WIN32
  HANDLE h = CreateFileW((testfs::Wide(p.Folder().Path()) + testfs::Wide(name, CP_UTF8)).c_str(), GENERIC_WRITE, 0,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, h) << name;
  CloseHandle(h);
#else
  p.Folder().Add(name);
#endif
}

bool ExistsUtf8(Product& p, const std::string& name) {
#ifdef _WIN32
  return GetFileAttributesW((testfs::Wide(p.Folder().Path()) + testfs::Wide(name, CP_UTF8)).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  return testfs::Exists(p / name);
#endif
}

using testfs::Utf16Bytes;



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

// A product folder whose name ends in a character with a 0x5C second byte
// ("乗", 0x81 0x5C): the byte is no separator, neither where the folder and
// an entry are joined nor where a path is made whole.
TEST(Run, AProductFolderNameEndingInA5CSecondByte) {
  const char leaf[] = "nolvex\x81\x5C";
  Product p(leaf);
  p.Folder().Add("a.txt");
  p.Folder().Add("data\\b.txt");
  p.Folder().Add("keep.txt");
  p.AddLog("[FILE] \\a.txt\r\n[FILE] \\data\\b.txt\r\n");
  EXPECT_EQ("", Join(p.Run()));
  EXPECT_FALSE(testfs::Exists(p / "a.txt"));
  EXPECT_FALSE(testfs::Exists(p / "data"));
  EXPECT_TRUE(testfs::Exists(p / "keep.txt"));

  // Made whole as the run makes paths whole: in code page 936, the folder
  // given as the run gives it (UTF-8 under Windows; the file system's bytes
  // on Linux).
  std::string folder = p.Folder().Path();
  folder.pop_back();
#ifdef _WIN32
  const std::string given = runfixture::Utf8(folder);
#else
  const std::string given = folder;
#endif
  const std::string above = folder.substr(0, folder.size() - std::strlen(leaf));
  const struct {
    const char* label;
    std::string name, whole;
  } cases[] = {
      {"a file in it", "keep.txt", folder + "\\keep.txt"},
      {"the folder itself", "", folder},
      {"up and back into it", std::string("..\\") + leaf + "\\keep.txt", folder + "\\keep.txt"},
      {"up from a folder in it", "data\\..\\keep.txt", folder + "\\keep.txt"},
      {"up from it", "..", above.substr(0, above.size() - 1)},
      {"a folder in it, written as one", "data\\", folder + "\\data\\"},
  };
  for (const auto& c : cases) {
    CString whole;
    ASSERT_TRUE(os::Current().FullPathName(os::Path(given.c_str(), c.name.c_str()), 0, &whole)) << c.label;
    EXPECT_EQ(c.whole, std::string(whole.GetString())) << c.label;
  }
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

// The name a file is moved aside to for the restart (the n-th free one).
std::string Aside(const std::string& path, int n = 1) { return path + kAsideSuffix + std::to_string(n); }

// Files that cannot be deleted now (here refused through the table, as a
// running program's file is) are moved aside and scheduled for removal at
// the next restart under the new name, in order: the files, then the folders
// that only they hold, which Windows removes once they are gone. A folder
// holding anything else is not scheduled. A file both read-only and in use
// loses the attribute, so that the restart removes it.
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
  const std::vector<std::string> aside = {Aside(p / "data\\held.dat"), Aside(p / "help\\held.chm"),
                                          Aside(p / "script\\ro-held.js"), Aside(desktopLink), Aside(menuLink)};
  EXPECT_EQ(Join({aside[0], aside[1], aside[2], p / "data", p / "script", aside[3], aside[4], menu}), Join(scheduled));
  // As asked of Windows, each aside name spelt as its file was (entries
  // relative to the product folder, shortcuts in their folders): the
  // second entry of held.dat finds it gone.
  EXPECT_EQ(Join({Aside("data\\held.dat"), Aside("help\\held.chm"), Aside("script\\ro-held.js"), "data", "script",
                  aside[3], aside[4], menu}),
            Join(Product::watch().scheduled));
  for (const std::string& stays : aside) EXPECT_TRUE(testfs::Exists(stays)) << stays << ": until the restart";
  for (const char* moved : {"data\\held.dat", "help\\held.chm", "script\\ro-held.js"})
    EXPECT_FALSE(testfs::Exists(p / moved)) << moved << ": a new install may put its own file there";
  EXPECT_TRUE(testfs::Exists(p / "help\\unlisted.txt"));
  EXPECT_FALSE(testfs::Exists(p / "data\\free.dat"));
  EXPECT_FALSE(testfs::Exists(p / "top.txt"));
  EXPECT_FALSE(testfs::IsReadOnly(aside[2]));
}

// What goes at the restart is moved aside to a name no installer writes,
// beside it: the first free one of the numbered names (an earlier run's
// name that waits for the restart keeps its file). A file that cannot be
// moved (held without delete sharing) goes by its own name, as before.
TEST(Run, WhatGoesAtTheRestartIsMovedAsideFirst) {
  Product p;
  p.Folder().Add("running.exe", "the product's program");
  p.Folder().Add("running.exe" + std::string(kAsideSuffix) + "1", "an earlier run's");
  p.Folder().Add("data\\held.dat");
  p.Folder().Add("data\\free.dat");
  Product::watch().refused = {"running.exe", "data\\held.dat"};
  Product::watch().unmovable = {"data\\held.dat"};
  p.AddLog("[FILE] \\running.exe\r\n[FILE] \\data\\held.dat\r\n[FILE] \\data\\free.dat\r\n");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ("", Join(left));
  EXPECT_EQ(Join({Aside(p / "running.exe", 2), p / "data\\held.dat", p / "data"}), Join(scheduled));
  EXPECT_EQ(Join({"running.exe -> " + Aside("running.exe", 2)}), Join(Product::watch().moved));
  EXPECT_EQ("the product's program", testfs::ReadFile(Aside(p / "running.exe", 2)));
  EXPECT_EQ("an earlier run's", testfs::ReadFile(Aside(p / "running.exe", 1)));
  EXPECT_FALSE(testfs::Exists(p / "running.exe"));
  EXPECT_TRUE(testfs::Exists(p / "data\\held.dat"));
}

// Windows refuses the removal at restart (no administrator, a path it will
// not take): the file is listed for the person as before, exactly as it was
// (read-only again), and its folder is not scheduled. Nothing is moved: the
// aside name is handed to the restart before the file would be moved there.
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
  EXPECT_EQ("", Join(Product::watch().moved));
}

// A folder that the run emptied of everything it lists, but that stays
// because deletions are still pending (another program holds a deleted file
// open, sharing deletion: its name stays until it lets go), goes at the
// restart: after the holder is gone it is empty. One that also holds the
// person's own file, or a file the name rule spares, stays and is no fault
// of the run's; one that Windows will not take is left for the person.
// (Here the table reports such deletions done and leaves the files.)
TEST(Run, AFolderThatOnlyPendingDeletionsHoldGoesAtTheRestart) {
  struct Case {
    const char* label;
    std::vector<std::string> pending, refused;
    std::vector<std::string> unlisted;  // there, but not deleted by the run
    bool restartRefused;
    bool menuLinkPending;  // the Start-menu folder's shortcut, likewise
    std::vector<std::string> scheduled, left;  // relative to the product folder; "<menu>" the Start-menu folder
  } cases[] = {
      {"pending only", {"data\\a.dat"}, {}, {}, false, false, {"data"}, {}},
      {"pending twice over, and the rest deleted", {"data\\a.dat", "data\\b.dat"}, {}, {}, false, false, {"data"}, {}},
      {"pending, and a file moved aside", {"data\\a.dat"}, {"data\\b.dat"}, {}, false, false,
       {Aside("data\\b.dat"), "data"}, {}},
      {"pending, and the person's own file", {"data\\a.dat"}, {}, {"data\\mine.txt"}, false, false, {}, {}},
      {"pending, and a spared file", {"data\\a.dat"}, {}, {"data\\old-uninstall.exe.bak"}, false, false, {}, {}},
      {"pending, and Windows takes no removal at restart", {"data\\a.dat"}, {}, {}, true, false, {}, {"data"}},
      {"a pending shortcut in the Start-menu folder", {}, {}, {}, false, true, {"<menu>"}, {}},
  };
  for (const Case& c : cases) {
    Product p;
    p.AddShortcuts();
    const std::string menu = p.Programs() + "\\" + runfixture::kMenuFolder;
    p.Folder().Add("data\\a.dat");
    p.Folder().Add("data\\b.dat");
    for (const std::string& f : c.unlisted) p.Folder().Add(f);
    // The name rule spares the third entry: listed, but never deleted.
    p.AddLog("[FILE] \\data\\a.dat\r\n[FILE] \\data\\b.dat\r\n[FILE] \\data\\old-uninstall.exe.bak\r\n");
    Product::watch().pending = c.pending;
    Product::watch().refused = c.refused;
    if (c.menuLinkPending) Product::watch().pending.push_back(menu + "\\" + runfixture::kMenuUninstallLink);
    Product::watch().restartRefused = c.restartRefused;
    std::vector<std::string> scheduled;
    std::vector<std::string> left = p.Run(&scheduled);
    auto full = [&](const std::vector<std::string>& items) {
      std::vector<std::string> out;
      for (const std::string& i : items) out.push_back(i == "<menu>" ? menu : i.find(':') == std::string::npos && i[0] != '\\' ? p / i : i);
      return Join(out);
    };
    EXPECT_EQ(full(c.scheduled), Join(scheduled)) << c.label;
    EXPECT_EQ(full(c.left), Join(left)) << c.label;
    EXPECT_TRUE(testfs::Exists(c.menuLinkPending ? menu : p / "data")) << c.label << ": until the restart";
    EXPECT_LE(Product::watch().folderLooks, 2) << c.label << ": data and the Start-menu folder, once each";
  }
}

// The read-only attribute belongs to the file, not to one of its names: a
// listed file that has another name (a hard link, here outside the product)
// keeps it and is left for the person; clearing it would leave the other
// name writable for good. A listed name that is a link to a read-only file
// elsewhere is no file of the product's: neither it nor what it leads to is
// touched, and it is left (under Wine, which takes a link for its file, as
// on Linux). A read-only file with one name still goes.
TEST(Run, AReadOnlyFileWithAnotherNameKeepsItsAttribute) {
  Product p;
  testfs::ProductFolder outside("outside");
  for (const char* f : {"keep.txt", "linked.txt"}) {
    testfs::WriteFile(outside / f, "kept");
    testfs::SetReadOnly(outside / f, true);
  }
  p.Folder().AddFolder("data");
  ASSERT_TRUE(testfs::MakeHardLink(outside / "keep.txt", p / "data\\dict.dat"));
  ASSERT_TRUE(testfs::MakeLink(p / "data\\linked.dat", outside / "linked.txt"));
  p.Folder().Add("data\\ro.dat");
  testfs::SetReadOnly(p / "data\\ro.dat", true);
  p.AddLog("[FILE] \\data\\dict.dat\r\n[FILE] \\data\\linked.dat\r\n[FILE] \\data\\ro.dat\r\n");

  std::vector<std::string> scheduled;
  std::vector<std::string> left = p.Run(&scheduled);

  EXPECT_EQ(Join({p / "data\\dict.dat", p / "data\\linked.dat"}), Join(left));
  EXPECT_EQ("", Join(scheduled));
  for (const char* f : {"keep.txt", "linked.txt"}) {
    EXPECT_TRUE(testfs::IsReadOnly(outside / f)) << f << ": the other name is still read-only";
    EXPECT_EQ("kept", testfs::ReadFile(outside / f)) << f;
  }
  EXPECT_TRUE(testfs::IsReadOnly(p / "data\\dict.dat"));
  EXPECT_FALSE(testfs::Exists(p / "data\\ro.dat"));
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
    int notWhole;
  } cases[] = {
      {"open", [](os::Calls& c) { c.CreateFileA = FailOpen; }, 1, kLogNotOpened},
      {"size", [](os::Calls& c) { c.GetFileSize = FailSize; }, 2, kLogNotRead},
      {"read", [](os::Calls& c) { c.ReadFile = FailRead; }, 3, kLogNotRead},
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
    EXPECT_EQ(c.notWhole, Product::watch().logNotWhole) << c.label;
    EXPECT_TRUE(testfs::Exists(p / "a.txt")) << c.label;
    EXPECT_EQ(0, Product::watch().openHandles) << c.label;
  }
}

// A log that begins with a byte-order mark is Unicode, read exactly: its
// first entry is an entry, and names keep every character, also those that
// code page 936 lacks.
TEST(Run, UnicodeLogsAreReadExactly) {
  // "[FILE] \data\文本.txt", "[FILE] \한.txt" (outside code page 936),
  // "[FILE] \Plain.TXT" (lower-cased as any entry).
  const std::u16string units = u"[FILE] \\data\\\u6587\u672C.txt\r\n[FILE] \\\uD55C.txt\r\n[FILE] \\Plain.TXT\r\n";
  const std::string utf8 =
      "[FILE] \\data\\\xE6\x96\x87\xE6\x9C\xAC.txt\r\n[FILE] \\\xED\x95\x9C.txt\r\n[FILE] \\Plain.TXT\r\n";
  const char* const files[] = {"data\\\xE6\x96\x87\xE6\x9C\xAC.txt", "\xED\x95\x9C.txt", "plain.txt"};
  struct Case {
    const char* label;
    std::string log;
  } cases[] = {
      {"UTF-8", "\xEF\xBB\xBF" + utf8},
      {"UTF-16 LE", Utf16Bytes(units, false)},
      {"UTF-16 BE", Utf16Bytes(units, true)},
  };
  for (const Case& c : cases) {
    Product p;
    p.Folder().AddFolder("data");
    for (const char* f : files) AddUtf8(p, f);
    p.Folder().Add("kept.txt");
    p.AddLog(c.log);
    EXPECT_EQ("", Join(p.Run())) << c.label;
    EXPECT_EQ(kLogWhole, Product::watch().logNotWhole) << c.label;
    for (const char* f : files) EXPECT_FALSE(ExistsUtf8(p, f)) << c.label << ": " << f;
    EXPECT_TRUE(testfs::Exists(p / "kept.txt")) << c.label;
    EXPECT_FALSE(testfs::Exists(p / "data")) << c.label << ": emptied, then removed";
  }
}

// A log not read to its end is no success: whatever stood behind that point
// was never seen. Entries before it are still carried out.
TEST(Run, ALogNotReadWholeIsNoSuccess) {
  enum Log { kText, kNone, kFolder };
  struct Case {
    const char* label;
    Log kind;
    std::string log;
    std::vector<std::string> gone, kept;
    int notWhole;
  } cases[] = {
      {"read whole", kText, "[FILE] \\a.txt\r\n[FILE] \\b.txt", {"a.txt", "b.txt"}, {}, kLogWhole},
      {"missing: as before, nothing to read", kNone, "", {}, {"a.txt", "b.txt"}, kLogWhole},
      {"a NUL byte", kText, std::string("[FILE] \\a.txt\r\n\0[FILE] \\b.txt\r\n", 30), {"a.txt"}, {"b.txt"}, kLogNul},
      {"a folder in its place", kFolder, "", {}, {"a.txt", "b.txt"}, kLogFolder},
      {"an entry longer than a line may be", kText, "[FILE] \\a.txt\r\n[FILE] \\" + std::string(1100, 'x') + "\r\n[FILE] \\b.txt",
       {"a.txt", "b.txt"}, {}, kLogLineTooLong},
      // A lax conversion would drop the last byte and delete a.txt.
      {"an entry that is no code page 936 text", kText, "[FILE] \\a.txt\xB0\r\n[FILE] \\b.txt", {"b.txt"}, {"a.txt"},
       kLogNotText},
      {"a UTF-8 entry that is no UTF-8", kText, "\xEF\xBB\xBF[FILE] \\a.txt\xB0\r\n[FILE] \\b.txt", {"b.txt"}, {"a.txt"},
       kLogNotText},
      {"a lone surrogate", kText, Utf16Bytes(u"[FILE] \\a.txt\xDC00\r\n[FILE] \\b.txt", false), {"b.txt"}, {"a.txt"}, kLogNotText},
      {"UTF-16 that ends inside a character", kText, Utf16Bytes(u"[FILE] \\a.txt", true) + std::string(1, '\0'), {"a.txt"}, {"b.txt"},
       kLogNotText},
      // The first reason found stands.
      {"a long entry, then a NUL", kText, "[FILE] \\" + std::string(1100, 'x') + std::string("\n\0", 2), {}, {"a.txt"},
       kLogNul},
  };
  for (const Case& c : cases) {
    Product p;
    p.Folder().Add("a.txt");
    p.Folder().Add("b.txt");
    if (c.kind == kText) p.AddLog(c.log);
    if (c.kind == kFolder) p.Folder().AddFolder("install.log");
    EXPECT_EQ("", Join(p.Run())) << c.label << ": a folder, or a log that was read, is no item";
    EXPECT_EQ(c.notWhole, Product::watch().logNotWhole) << c.label;
    for (const std::string& f : c.gone) EXPECT_FALSE(testfs::Exists(p / f)) << c.label << ": " << f;
    for (const std::string& f : c.kept) EXPECT_TRUE(testfs::Exists(p / f)) << c.label << ": " << f;
  }
}

// The running program is spared by what it is, not only by its name: an
// entry that names its file by another of its names (a hard link), or by
// another way to its folder, is never deleted. The program is a stand-in
// here, outside the product folder (the silent test has the real one).
os::Calls g_fixture;    // the fixture's table
std::string g_program;  // the program's file as the run asks for it (UTF-8)
bool StandInProgram(int which, CString* utf8) {
  if (which != os::kProgramFile) return g_fixture.GetFolderPath(which, utf8);
  *utf8 = g_program.c_str();
  return true;
}

TEST(Run, TheRunningProgramIsSparedByWhatItIs) {
  Product p;
  testfs::ProductFolder programFolder("bin");  // ASCII
  const std::string bin = programFolder.Path().substr(0, programFolder.Path().size() - 1);
  testfs::WriteFile(bin + "\\prog.exe", "the program");
  ASSERT_TRUE(testfs::MakeHardLink(bin + "\\prog.exe", bin + "\\other-name.bin"));
#ifdef _WIN32
  g_program = runfixture::Utf8(bin + "\\prog.exe");
#else
  g_program = bin + "\\prog.exe";
#endif
  g_fixture = os::Current();
  os::Current().GetFolderPath = StandInProgram;
  p.Folder().Add("other.txt");
  p.AddLog(AbsoluteEntry(bin + "\\other-name.bin") + AbsoluteEntry(bin + "\\.\\..\\bin\\prog.exe") + "[FILE] \\other.txt\r\n");

  EXPECT_EQ("", Join(p.Run()));
  EXPECT_EQ(kLogWhole, Product::watch().logNotWhole);
  EXPECT_TRUE(testfs::Exists(bin + "\\other-name.bin"));
  EXPECT_TRUE(testfs::Exists(bin + "\\prog.exe"));
  EXPECT_FALSE(testfs::Exists(p / "other.txt"));
  for (const std::string& a : Product::watch().attempts) EXPECT_EQ(std::string::npos, a.find("\\bin\\")) << "deletion tried: " << a;
}

// Whether a log at a path would change the run: a file the run reads,
// starts, deletes or finds in a folder it removes. Found by going through
// the run, which deletes, removes and starts nothing meanwhile.
TEST(Run, ALogThatWouldChangeTheRunIsFound) {
  Product p;
  p.Folder().Add("readme.txt");
  p.Folder().Add("data\\a.txt");
  p.Folder().Add("keep.txt");
  p.Folder().Add("notes-uninstall.exe.txt");
  p.AddShortcuts();
  p.AddCompanion();
  p.AddLog("[FILE] \\readme.txt\r\n[FILE] \\data\\a.txt\r\n[FILE] \\gone.txt\r\n[FILE] \\notes-uninstall.exe.txt\r\n");
  const std::string before = testfs::ReadFile(p / "install.log");
  CString self;
  ASSERT_TRUE(os::Backend().GetFolderPath(os::kProgramFile, &self));
  const std::string menu = p.Programs() + "\\" + runfixture::kMenuFolder;
  struct Case {
    const char* label;
    std::string path;  // code page 936
    int clash;
  };
  std::vector<Case> all = {
      {"install.log", p / "install.log", kLogClashInstallLog},
      {"a listed file", p / "readme.txt", kLogClashDeleted},
      {"a listed file in a folder", p / "data\\a.txt", kLogClashDeleted},
      {"a listed file that is not there", p / "gone.txt", kLogClashDeleted},
      {"the desktop shortcut", p.Desktop() + "\\" + runfixture::kDesktopLink, kLogClashDeleted},
      {"the companion", p / "nxedit.exe", kLogClashCompanion},
      {"the running program", self.GetString(), kLogClashProgram},
      {"a new file in data", p / "data\\new.log", kLogClashFolder},
      {"a file in help, which is not there", p / "help\\new.log", kLogClashFolder},
      {"data itself", p / "data", kLogClashFolder},
      {"a new file in the Start-menu folder", menu + "\\new.log", kLogClashFolder},
      {"a new file in the product folder", p / "uninstall.log", kLogClashNone},
      {"an unlisted file", p / "keep.txt", kLogClashNone},
      {"a file the name rule spares", p / "notes-uninstall.exe.txt", kLogClashNone},
      {"a file elsewhere", p / "..\\elsewhere.log", kLogClashNone},
#ifdef _WIN32
      {"install.log in other letters", p / "INSTALL.LOG", kLogClashInstallLog},
      {"a listed file in other letters", p / "DATA\\A.TXT", kLogClashDeleted},
#endif
  };
  // The same files reached another way: through a link to the product
  // folder, and (under Wine) through drive Z:, the Unix root. Found by what
  // they reach, not by their spelling.
  testfs::ProductFolder elsewhere("elsewhere");
  const std::string product = p.Folder().Path().substr(0, p.Folder().Path().size() - 1);
  const std::string link = elsewhere / "jn";
  ASSERT_TRUE(testfs::MakeLink(link, product));
  std::vector<Case> more = {
      {"a new file in data, through a link", link + "\\data\\new.log", kLogClashFolder},
      {"a listed file that is not there, through a link", link + "\\gone.txt", kLogClashDeleted},
      {"install.log through a link", link + "\\install.log", kLogClashInstallLog},
      {"a new file in the product folder, through a link", link + "\\uninstall.log", kLogClashNone},
  };
#ifdef _WIN32
  const std::string z = testfs::UnixDriveView(product);
  if (!z.empty()) {
    more.push_back({"a new file in data, through drive Z:", z + "\\data\\new.log", kLogClashFolder});
    more.push_back({"a listed file that is not there, through drive Z:", z + "\\gone.txt", kLogClashDeleted});
    more.push_back({"a listed file, through drive Z:", z + "\\readme.txt", kLogClashDeleted});
  }
#endif
  for (const std::vector<Case>* table : {&all, &more}) {
    for (const Case& c : *table) {
#ifdef _WIN32
      const std::string utf8 = runfixture::Utf8(c.path);
#else
      const std::string& utf8 = c.path;
#endif
      EXPECT_EQ(c.clash, FindLogClash(utf8.c_str())) << c.label;
    }
  }
  EXPECT_TRUE(Product::watch().attempts.empty()) << Join(Product::watch().attempts);
  EXPECT_TRUE(Product::watch().launched.empty()) << Join(Product::watch().launched);
  EXPECT_EQ(0, Product::watch().openHandles);
  EXPECT_EQ(before, testfs::ReadFile(p / "install.log"));
  for (const char* f : {"readme.txt", "data\\a.txt", "keep.txt", "notes-uninstall.exe.txt"}) EXPECT_TRUE(testfs::Exists(p / f)) << f;
  EXPECT_FALSE(p.ShortcutsGone());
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
    // Then the run again, with memory: everything goes, or is scheduled:
    // the locked file moved aside, by whichever run got to it, under one
    // name (handed to the restart twice when the first run stopped between
    // handing it over and moving the file there: a second pending removal
    // of the same name does nothing more).
    Product::watch().failAllocation = 0;
    std::vector<std::string> scheduled;
    std::vector<std::string> left = p.Run(&scheduled);
    EXPECT_EQ("", Join(left)) << "allocation " << fail;
    const std::vector<std::string>& handed = Product::watch().scheduled;
    EXPECT_TRUE(!handed.empty() && handed.size() <= 2 &&
                std::all_of(handed.begin(), handed.end(), [&](const std::string& s) { return s == Aside("locked.txt"); }))
        << Join(handed) << ", allocation " << fail;
    EXPECT_TRUE(testfs::Exists(Aside(p / "locked.txt"))) << "allocation " << fail;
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

// One item per file, spelt as the file system spells it: entries that name
// one file in other letter case, through "..", by its full path and by its
// short name are one item, shown with the real case of every folder and of
// the name (entries are lower-cased).
TEST(Run, EachItemOnceAsTheFileSystemSpellsIt) {
  Product p;
  p.Folder().Add("Data Files\\ReadMe First.txt");
  p.Folder().Add("Data Files\\Other.txt");
  const std::string held = p / "Data Files\\ReadMe First.txt", other = p / "Data Files\\Other.txt";
  // Held open, so that neither can be deleted now.
  std::vector<HANDLE> handles;
  for (const std::string& f : {held, other}) {
    handles.push_back(CreateFileA(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(INVALID_HANDLE_VALUE, handles.back()) << f;
  }
  // Capitals, where a character is a single byte.
  std::string upper = held;
  for (size_t i = 0; i < upper.size(); i += static_cast<size_t>(mbcs::CharLength(&upper[i]))) {
    if (upper[i] >= 'a' && upper[i] <= 'z') upper[i] = static_cast<char>(upper[i] - 'a' + 'A');
  }
  char shortPath[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameA(held.c_str(), shortPath, MAX_PATH), 0u);
  ASSERT_EQ(std::string::npos, std::string(shortPath).find("First")) << shortPath;
  p.AddLog("[FILE] \\data files\\readme first.txt\r\n[FILE] " + upper + "\r\n" +
           "[FILE] \\DATA FILES\\..\\data files\\README FIRST.TXT\r\n[FILE] " + shortPath +
           "\r\n[FILE] \\data files\\other.txt\r\n");

  // Removal at the restart refused: both are left, each once.
  Product::watch().restartRefused = true;
  std::vector<std::string> left = p.Run();
  Product::watch().restartRefused = false;
  EXPECT_EQ(Join({held, other}), Join(left));
  // Scheduled instead: the same, in the list of what goes at the restart,
  // and the folder they alone hold after them.
  std::vector<std::string> scheduled;
  left = p.Run(&scheduled);
  EXPECT_EQ("", Join(left));
  EXPECT_EQ(Join({held, other, p / "Data Files"}), Join(scheduled));
  for (HANDLE h : handles) CloseHandle(h);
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
// one, a missing one is not reported, one in use is moved aside, scheduled
// and reported whole; a desktop that deep still has its shortcut deleted.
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
  EXPECT_EQ("[" + Aside(p / deep + "kept.txt") + "]", Join(scheduled));
  EXPECT_EQ("[" + Aside(p / deep + "kept.txt") + "]", Join(testfs::PendingRemovals(pending)));
  EXPECT_TRUE(ExistsLong(Aside(p / deep + "kept.txt")));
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
    left = p.RunExactly();
  }

  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((desktop + L"\\" + product).c_str()));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((menu + L"\\" + product).c_str()));
  // Listed exactly as Windows names it, the emoji (two UTF-16 units, outside
  // code page 936) included.
  const std::wstring leftLink = menu + L"\\" + testfs::Wide(runfixture::kMenuUninstallLink);
  EXPECT_EQ(Join({testfs::Narrow(leftLink, CP_UTF8)}), Join(left));
  // The console harness's form: in the code page, "?" for what it cannot
  // write (ú it can).
  if (left.size() == 1) {
    EXPECT_NE(std::string::npos, AfxToCodePage936(left[0].c_str()).Find("\\Men\xA8\xB2 ??\\Programs\\")) << left[0];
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
    const std::string where = drive + "\\" + folder + "\\y.txt";
    EXPECT_EQ(restartRefused ? "[" + where + "]" : "", Join(left));
    EXPECT_EQ(restartRefused ? "" : "[" + Aside(where) + "]", Join(scheduled));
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
