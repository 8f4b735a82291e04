// Shortcuts in all users' folders: an install for everybody puts the
// product's there, beside every other product's. Only those that point into
// the product folder are the product's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/uninstall.h"
#include "tests/support/run_fixture.h"

namespace {

using runfixture::Join;
using runfixture::Product;

// What each of the three links is, what becomes of them, and what the run
// says. The per-user shortcuts go in every case, as they always did.
TEST(AllUsersShortcuts, OnlyThoseThatPointIntoTheProductGo) {
  struct Case {
    const char* label;
    std::string target;  // relative to the product folder; "<sibling>" a folder beside it; "" no link
    bool gone;           // the three links and their Start-menu folder
    const char* event;   // for each link, "" none
    bool listed;         // the three links are left for the person
  } cases[] = {
      {"into the product folder", "nxedit.exe", true, "", false},
      {"into a folder of it, another way", "data\\..\\help\\manual.chm", true, "", false},
#ifdef _WIN32
      {"into it, in other letters", "HELP\\MANUAL.CHM", true, "", false},
#endif
      {"into a folder whose name begins like the product folder's", "<sibling>", false, "not ours", false},
      {"to nothing that is a file: not the product's", "<none>", false, "not ours", false},
      {"no link that can be read", "", false, "unknown", true},
  };
  for (const Case& c : cases) {
    Product p;
    p.Folder().Add("nxedit.exe");
    p.Folder().Add("help\\manual.chm");
    p.AddShortcuts();
    p.AddLog("[FILE] \\nxedit.exe\r\n[FILE] \\help\\manual.chm\r\n");
    std::string sibling = p.Folder().Path();
    sibling.pop_back();
    sibling += "2\\nxedit.exe";
    testfs::MakeFolder(sibling.substr(0, sibling.rfind('\\')));
    testfs::WriteFile(sibling, "another product");
    const std::string menu = p.CommonPrograms() + "\\" + runfixture::kMenuFolder;
    const std::string links[] = {p.CommonDesktop() + "\\" + runfixture::kDesktopLink,
                                 menu + "\\" + runfixture::kDesktopLink, menu + "\\" + runfixture::kMenuUninstallLink};
    if (c.target.empty()) {
      testfs::MakeFolder(menu);
      for (const std::string& l : links) testfs::WriteFile(l, "no shell link");
    } else if (c.target == "<none>") {
      p.AddCommonShortcuts("");
    } else {
      p.AddCommonShortcuts(c.target == "<sibling>" ? sibling : p / c.target);
    }

    std::vector<std::string> left = p.Run();

    EXPECT_EQ(c.gone ? "" : "[desktop][menu][uninstall][folder]", p.CommonShortcutsThere()) << c.label;
    std::vector<std::string> events;
    for (const std::string& l : links) {
      if (c.event[0] != '\0') events.push_back(c.event + (" " + l));
    }
    EXPECT_EQ(Join(events), Join(Product::watch().events)) << c.label;
    EXPECT_EQ(c.listed ? Join({links[0], links[1], links[2]}) : "", Join(left)) << c.label;
    EXPECT_TRUE(p.ShortcutsGone()) << c.label;
    EXPECT_FALSE(testfs::Exists(p / "nxedit.exe")) << c.label;
    EXPECT_TRUE(testfs::Exists(sibling)) << c.label;
    testfs::RemoveTree(sibling.substr(0, sibling.rfind('\\')));
  }
}

// A log checked while another uninstaller of the product may be removing
// it opens no file of the product: not install.log, not a shortcut (a
// reader stands in the way of a deletion). A log inside the product folder
// then counts as changing the run; one that only the unread install.log
// would tell is not known.
int g_opens = 0;
os::Calls g_inner;
os::Handle CountedOpen(const os::Path& path) {
  ++g_opens;
  return g_inner.CreateFileA(path);
}
bool CountedTarget(const os::Path& link, CString* utf8) {
  ++g_opens;
  return g_inner.GetShortcutTarget(link, utf8);
}

TEST(AllUsersShortcuts, ALogCheckedWhileTheProductMayBeRemovedOpensNothingOfIt) {
  Product p;
  p.Folder().Add("readme.txt");
  p.AddLog("[FILE] \\readme.txt\r\n");
  p.AddCommonShortcuts(p / "readme.txt");
  const std::string link = p.CommonDesktop() + "\\" + runfixture::kDesktopLink;
  struct Case {
    const char* label;
    std::string path;
    int clash, untouchedClash;
  } cases[] = {
      {"install.log", p / "install.log", kLogClashInstallLog, kLogClashFolder},
      {"a listed file", p / "readme.txt", kLogClashDeleted, kLogClashFolder},
      {"a new file in the product folder", p / "uninstall.log", kLogClashNone, kLogClashFolder},
      // A path of all users' shortcuts is one the run may delete, whoever's
      // it is: known without opening it.
      {"all users' shortcut to the product", link, kLogClashDeleted, kLogClashDeleted},
      {"a file elsewhere", p / "..\\elsewhere.log", kLogClashNone, kLogClashNone},
  };
  g_inner = os::Current();
  os::Current().CreateFileA = CountedOpen;
  os::Current().GetShortcutTarget = CountedTarget;
  for (const Case& c : cases) {
#ifdef _WIN32
    const std::string utf8 = runfixture::Utf8(c.path);
#else
    const std::string& utf8 = c.path;
#endif
    g_opens = 0;
    EXPECT_EQ(c.clash, FindLogClash(utf8.c_str())) << c.label;
    EXPECT_GT(g_opens, 0) << c.label;
    g_opens = 0;
    EXPECT_EQ(c.untouchedClash, FindLogClash(utf8.c_str(), true)) << c.label << ", untouched";
    EXPECT_EQ(0, g_opens) << c.label << ", untouched";
  }
  EXPECT_EQ("[desktop][menu][uninstall][folder]", p.CommonShortcutsThere());
  EXPECT_TRUE(testfs::Exists(p / "readme.txt"));
  EXPECT_EQ(0, Product::watch().openHandles);
}

}  // namespace
