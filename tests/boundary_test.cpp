// The path boundary of the Win32 backend, on real files under Windows:
// exact conversion both ways, what a path names (also past MAX_PATH), devices
// and roots, and the full path shown for a path.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/cstring.h"
#include "os/os.h"
#include "tests/support/testfs.h"

namespace {

using testfs::ExistsLong;
using testfs::LongForm;
using testfs::Narrow;
using testfs::Wide;

// A folder deep enough that a file in it is past MAX_PATH in both
// UTF-16 and code page 936: "<root>\<40 x 文>\<40 x 文>\...".
std::string DeepFolder(const std::string& root, int levels) {
  std::string path = root;
  std::string part;
  for (int i = 0; i < 40; ++i) part += "\xCE\xC4";  // 文
  for (int i = 0; i < levels; ++i) {
    path += part + std::to_string(i);
    CreateDirectoryW(LongForm(path).c_str(), nullptr);
    path += "\\";
  }
  return path;
}

void WriteLong(const std::string& path) { ASSERT_TRUE(testfs::WriteLong(path)) << path.size() << " bytes"; }

const char* KindName(os::Kind k) {
  static const char* const names[] = {"absent", "file", "folder", "device", "unknown"};
  return names[k];
}

TEST(Boundary, WhatAPathNames) {
  testfs::ProductFolder folder("kinds");
  folder.Add("file.txt");
  folder.Add("a.txt");
  folder.AddFolder("sub");
  std::string deep = DeepFolder(folder.Path(), 6);
  WriteLong(deep + "long.txt");
  ASSERT_GT((deep + "long.txt").size(), 300u);
  ASSERT_GT(Wide(deep + "long.txt").size(), 260u);
  struct Case {
    const char* label;
    std::string path;
    os::Kind kind;
  } cases[] = {
      {"file", folder / "file.txt", os::kFile},
      {"folder", folder / "sub", os::kFolder},
      {"folder with a backslash", folder / "sub\\", os::kFolder},
      {"missing file", folder / "none.txt", os::kAbsent},
      {"missing folder on the way", folder / "none\\x.txt", os::kAbsent},
      {"invalid name", folder / "a<b>.txt", os::kAbsent},
      {"empty", "", os::kAbsent},
      // The lone lead byte would be dropped by a lax conversion, naming a.txt.
      {"lone lead byte after a file's name", folder / "a.txt\xB0", os::kAbsent},
      {"lead byte without a trail byte", folder / "a\x81.txt", os::kAbsent},
      {"byte 0xFF", folder / "a.txt\xFF", os::kAbsent},
      {"device", "con", os::kDevice},
      {"device from the root", "\\nul", os::kDevice},
      {"device with an extension", folder / "com1.txt", os::kDevice},
      {"drive root", "C:\\", os::kFolder},
      {"file past MAX_PATH", deep + "long.txt", os::kFile},
      {"missing past MAX_PATH", deep + "none.txt", os::kAbsent},
      {"folder past MAX_PATH", deep, os::kFolder},
  };
  for (const Case& c : cases) {
    os::Kind kind = os::Backend().GetPathKind(c.path.c_str());
    EXPECT_EQ(c.kind, kind) << c.label << ": " << c.path << " is " << KindName(kind);
  }
}

// A name that is no code page 936 text names no file: nothing is deleted,
// although a lax conversion would name an existing file.
TEST(Boundary, MalformedNamesDeleteNothing) {
  testfs::ProductFolder folder("malformed");
  folder.Add("a.txt");
  folder.Add("b");
  struct Case {
    const char* label;
    std::string name;
  } cases[] = {
      {"lone lead byte at the end", "a.txt\xB0"},
      {"lead byte before a dot", "a\x81.txt"},
      {"0xFF", "a.txt\xFF"},
      {"lead byte before the end of a short name", "b\x81"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::kErrorNoUnicodeTranslation, os::Backend().DeleteFileA((folder / c.name).c_str())) << c.label;
    EXPECT_EQ(os::kErrorNoUnicodeTranslation, os::Backend().RemoveDirectoryA((folder / c.name).c_str())) << c.label;
  }
  EXPECT_TRUE(testfs::Exists(folder / "a.txt"));
  EXPECT_TRUE(testfs::Exists(folder / "b"));
}

TEST(Boundary, LongPathsAreDeletedAndShownWhole) {
  testfs::ProductFolder folder("long");
  std::string deep = DeepFolder(folder.Path(), 6);
  WriteLong(deep + "x.txt");
  std::string file = deep + "x.txt";
  ASSERT_GT(Wide(file).size(), 260u);
  CString shown;
  ASSERT_TRUE(os::Backend().FullPathName(file.c_str(), os::kCodePage936, &shown));
  EXPECT_EQ(file, shown.GetString()) << "shown without the long-path prefix";
  EXPECT_EQ(os::kOk, os::Backend().DeleteFileA(file.c_str()));
  EXPECT_FALSE(ExistsLong(file));
  EXPECT_EQ(os::kErrorFileNotFound, os::Backend().DeleteFileA(file.c_str()));
  std::string last = deep.substr(0, deep.size() - 1);
  EXPECT_EQ(os::kOk, os::Backend().RemoveDirectoryA(last.c_str()));
  EXPECT_FALSE(ExistsLong(last));
}

// Relative names resolve against the current folder, "/" as "\" (Wine
// would otherwise take "/x" as a path of the Linux file system), ".." and
// the drive-relative form as Windows resolves them.
TEST(Boundary, FullPathsAreWhereWindowsLooks) {
  testfs::ProductFolder folder("shown");
  testfs::ChangeDirectory(folder.Path());
  std::string here = folder.Path();
  std::string drive = here.substr(0, 2);
  const std::string nyText = "C:\\users\\Escritorio \xC3\xB1\xED\x95\x9C";  // "Escritorio ñ한" in UTF-8
  struct Case {
    const char* label;
    os::Path path;
    unsigned cp;
    std::string shown;
  } cases[] = {
      {"relative", os::Path("data\\a.txt"), os::kCodePage936, here + "data\\a.txt"},
      {"rooted with a slash", os::Path("/data/x.txt"), os::kCodePage936, drive + "\\data\\x.txt"},
      {"rooted with a backslash", os::Path("\\data\\x.txt"), os::kCodePage936, drive + "\\data\\x.txt"},
      {"parent", os::Path("sub\\..\\y.txt"), os::kCodePage936, here + "y.txt"},
      // A program at a drive's root has the folder "C:": its root, never the
      // drive's current folder (which is this product folder here).
      {"a drive's root as the folder", os::Path(drive.c_str(), ""), os::kCodePage936, drive + "\\"},
      {"a name in a drive's root", os::Path(drive.c_str(), "z.txt"), os::kCodePage936, drive + "\\z.txt"},
      {"GBK name", os::Path("\xCE\xC4.txt"), os::kCodePage936, here + "\xCE\xC4.txt"},
      {"GBK name in UTF-8", os::Path("\xCE\xC4.txt"), os::kCodePageUtf8, Narrow(Wide(here), CP_UTF8) + "\xE6\x96\x87.txt"},
      {"folder outside the code page", os::Path(nyText.c_str(), "a.lnk"), os::kCodePage936, "C:\\users\\Escritorio ??\\a.lnk"},
      {"folder outside the code page, UTF-8", os::Path(nyText.c_str(), "a.lnk"), os::kCodePageUtf8, nyText + "\\a.lnk"},
  };
  for (const Case& c : cases) {
    CString shown;
    ASSERT_TRUE(os::Backend().FullPathName(c.path, c.cp, &shown)) << c.label;
    EXPECT_EQ(c.shown, shown.GetString()) << c.label;
  }
  CString untouched("x");
  EXPECT_FALSE(os::Backend().FullPathName(os::Path("a.txt\xB0"), os::kCodePage936, &untouched));
  EXPECT_STREQ("x", untouched);
}

// The program's own folder and file, asked in full, as UTF-8.
TEST(Boundary, ProgramFolderIsTheExecutablesFolder) {
  wchar_t self[4096];
  DWORD n = GetModuleFileNameW(nullptr, self, 4096);
  ASSERT_GT(n, 0u);
  std::wstring file(self, n);
  std::wstring folder = file.substr(0, file.rfind(L'\\'));
  CString utf8;
  ASSERT_TRUE(os::Backend().GetFolderPath(os::kProgramFolder, &utf8));
  EXPECT_EQ(Narrow(folder, CP_UTF8), utf8.GetString());
  ASSERT_TRUE(os::Backend().GetFolderPath(os::kProgramFile, &utf8));
  EXPECT_EQ(Narrow(file, CP_UTF8), utf8.GetString());
}

// How the file system spells a path: the real case of every part, long
// names for short ones, the plain form for the long and the device form;
// what does not exist, as given. And which file a path names, whatever its
// spelling or name.
TEST(Boundary, SpellingAndIdentity) {
  testfs::ProductFolder folder("spelling");
  folder.Add("Mixed Case\\File Name.txt");
  folder.Add("other.txt");
  const std::string file = folder / "Mixed Case\\File Name.txt";
  ASSERT_TRUE(CreateHardLinkA((folder / "link.bin").c_str(), file.c_str(), nullptr));
  char shortPath[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameA(file.c_str(), shortPath, MAX_PATH), 0u);
  ASSERT_NE(file, shortPath);
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW(Wide(file).c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, h);
  FindClose(h);
  const std::string alias = Narrow(found.cAlternateFileName, CP_UTF8);
  ASSERT_FALSE(alias.empty());
  std::string lower = file;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const std::string utf8File = Narrow(Wide(file), CP_UTF8);
  struct Case {
    const char* label;
    std::string path;
    std::string real;  // code page 936
    std::string shortName;
  } cases[] = {
      {"as it is", file, file, alias},
      {"in lower case", lower, file, alias},
      {"by its short name", shortPath, file, alias},
      {"in the long form", "\\\\?\\" + file, file, alias},
      {"in the device form", "\\\\.\\" + lower, file, alias},
      {"through ..", folder / "mixed case\\..\\MIXED CASE\\file name.txt", file, alias},
      {"a name without a short one of its own", folder / "OTHER.TXT", folder / "other.txt", ""},
      {"a missing name in a real folder", folder / "mixed case\\None.TXT", folder / "Mixed Case\\None.TXT", ""},
      {"a missing folder: the rest as given", folder / "none\\X.txt", folder / "none\\X.txt", ""},
  };
  for (const Case& c : cases) {
    CString real, shortName("unset");
    ASSERT_TRUE(os::Backend().GetRealPath(c.path.c_str(), &real, &shortName)) << c.label;
    EXPECT_EQ(Narrow(Wide(c.real), CP_UTF8), real.GetString()) << c.label;
    EXPECT_EQ(c.shortName, shortName.GetString()) << c.label;
  }

  os::FileId id, other;
  ASSERT_TRUE(os::Backend().GetFileId(file.c_str(), &id));
  EXPECT_EQ(2u, id.links);
  for (const std::string& same : {std::string(shortPath), lower, folder / "link.bin", "\\\\?\\" + file}) {
    ASSERT_TRUE(os::Backend().GetFileId(same.c_str(), &other)) << same;
    EXPECT_TRUE(other.volume == id.volume && other.indexHigh == id.indexHigh && other.indexLow == id.indexLow) << same;
  }
  ASSERT_TRUE(os::Backend().GetFileId(os::Path(utf8File.c_str(), ""), &other));
  EXPECT_EQ(id.indexLow, other.indexLow) << "a UTF-8 path";
  ASSERT_TRUE(os::Backend().GetFileId((folder / "other.txt").c_str(), &other));
  EXPECT_FALSE(other.volume == id.volume && other.indexHigh == id.indexHigh && other.indexLow == id.indexLow);
  EXPECT_FALSE(os::Backend().GetFileId((folder / "none.txt").c_str(), &other));
  EXPECT_FALSE(os::Backend().GetFileId("con", &other)) << "a device is no file";

  // A file's path in the device or long form names the file; a device or a
  // volume by its name is none.
  EXPECT_EQ(os::kFile, os::Backend().GetPathKind(("\\\\.\\" + file).c_str()));
  EXPECT_EQ(os::kFile, os::Backend().GetPathKind(("\\\\?\\" + file).c_str()));
  EXPECT_EQ(os::kDevice, os::Backend().GetPathKind("\\\\.\\con"));
  EXPECT_EQ(os::kDevice, os::Backend().GetPathKind("\\\\?\\C:"));
}

}  // namespace
