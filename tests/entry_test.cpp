// From a "[FILE]" line to the path that is deleted, and what is spared.
#include <gtest/gtest.h>

#include "engine/uninstall.h"

namespace {

TEST(EntryPath, NormalisesTheLine) {
  struct Case {
    const char* label;
    const char* line;
    const char* expected;
  } cases[] = {
      {"relative with backslash", "[FILE] \\data\\a.txt", "data\\a.txt"},
      {"absolute keeps inner spaces", "[FILE] C:\\Program Files\\Editor\\My Notes.txt",
       "c:\\program files\\editor\\my notes.txt"},
      {"trailing tab and spaces", "[FILE] \\help\\x.chm\t  ", "help\\x.chm"},
      {"second backslash: drive root", "[FILE] \\\\root.txt", "\\root.txt"},
      {"spaces then backslash: drive root", "[FILE]   \\x.txt", "\\x.txt"},
      {"relative without backslash", "[FILE] sub\\B.TXT", "sub\\b.txt"},
      {"no space keeps the whole line", "[FILE]\\a.txt", "[file]\\a.txt"},
      {"nothing behind the space", "[FILE] ", ""},
      {"only a backslash", "[FILE] \\", ""},
      {"GBK name, 0x5C second byte", "[FILE] \\\x81\\\\A.TXT", "\x81\\\\a.txt"},
      {"GBK 0x20 second byte is no separator", "[FILE]\x81 x y", "y"},
      {"lone lead byte at the end", "[FILE] \\a\x81", "a\x81"},
      {"lone lead byte behind space", "[FILE] \\a \x81", "a \x81"},
      {"full-width capitals lower-cased", "[FILE] \\\xA3\xC1.TXT", "\xA3\xE1.txt"},
      // A network or a device path names exactly what it says: the rule for
      // a backslash behind the space would make it a path from the drive's
      // root, another file.
      {"network path as written", "[FILE] \\\\Server\\Share\\x.txt", "\\\\server\\share\\x.txt"},
      {"a share alone", "[FILE] \\\\server\\share", "\\\\server\\share"},
      {"slashes in a network path", "[FILE] \\\\server/share/x.txt", "\\\\server/share/x.txt"},
      {"device path", "[FILE] \\\\?\\C:\\Logs\\q.txt", "\\\\?\\c:\\logs\\q.txt"},
      {"device path with a dot", "[FILE] \\\\.\\C:\\logs\\q2.txt ", "\\\\.\\c:\\logs\\q2.txt"},
      {"GBK server name, 0x5C second byte", "[FILE] \\\\\x81\\\\s\\x", "\\\\\x81\\\\s\\x"},
      // What cannot be a network path keeps the rule: the drive's root.
      {"no share", "[FILE] \\\\name", "\\name"},
      {"an empty share", "[FILE] \\\\name\\", "\\name\\"},
      {"an empty server", "[FILE] \\\\\\share\\x", "\\\\share\\x"},
      {"a device prefix with nothing behind", "[FILE] \\\\?\\", "\\?\\"},
      {"GBK 0x5C second byte is no separator", "[FILE] \\\\a\x81\\", "\\a\x81\\"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.expected, EntryPath(c.line)) << c.label;
}

// An entry of a Unicode log is UTF-8: split, trimmed and lower-cased byte
// by byte, where ASCII bytes occur in no other character. (Stepping through
// it as code page 936 would take a trailing space for the second byte of
// a character, and lower-case pairs of bytes that are no characters.)
TEST(EntryPath, Utf8Entries) {
  struct Case {
    const char* label;
    const char* line;
    const char* expected;
  } cases[] = {
      {"relative", "[FILE] \\Data\\\xE6\x96\x87.TXT", "data\\\xE6\x96\x87.txt"},
      {"trailing space behind a character ending in 0x87", "[FILE] \\\xE6\x96\x87 \t", "\xE6\x96\x87"},
      {"bytes that code page 936 would lower-case stay", "[FILE] \\\xE3\xA3\xC1", "\xE3\xA3\xC1"},
      {"a space right behind a lead byte splits", "[FILE]\xE6 x", "x"},
      {"network path as written", "[FILE] \\\\S\\\xED\x95\x9C\\a", "\\\\s\\\xED\x95\x9C\\a"},
      {"no share: the drive's root", "[FILE] \\\\\xED\x95\x9C", "\\\xED\x95\x9C"},
  };
  for (const Case& c : cases) EXPECT_STREQ(c.expected, EntryPath(c.line, true)) << c.label;
}

TEST(EntryPath, SparesTheUninstallerInAnyCase) {
  struct Case {
    const char* label;
    const char* line;
    bool spared;
  } cases[] = {
      {"mixed case", "[FILE] \\Uninstall.EXE", true},
      {"inside a longer name", "[FILE] \\old\\myuninstall.exe.bak", true},
      {"absolute", "[FILE] C:\\Editor\\UNINSTALL.exe", true},
      // Lower-casing stops at 0x81 0x20, so the name stays upper case.
      {"behind a non-character", "[FILE] \\\x81 UNINSTALL.EXE", true},
      {"behind a lead byte", "[FILE] \\\x81uninstall.exe", true},
      {"other file", "[FILE] \\uninstall.ex", false},
      {"log", "[FILE] \\install.log", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.spared, IsSparedEntry(EntryPath(c.line))) << c.label;
}

}  // namespace
