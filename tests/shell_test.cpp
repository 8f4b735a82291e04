// The completion message the confirmation dialog shows after a run.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/mbcs.h"
#include "shell/completion_message.h"

namespace {

const std::string kHead =
    "\xD0\xB6\xD4\xD8\xCD\xEA\xB3\xC9\xA3\xAC\xB5\xAB\xD2\xD4\xCF\xC2\xCF\xEE\xC4\xBF\xCE\xB4\xC4\xDC"
    "\xC9\xBE\xB3\xFD\xA3\xAC\xC7\xEB\xCA\xD6\xB6\xAF\xC9\xBE\xB3\xFD\xA3\xBA";
const std::string kEllipsis = "\xA1\xAD";  // "…"
const std::string kSucceeded = "\xD0\xB6\xD4\xD8\xB3\xC9\xB9\xA6.";  // "卸载成功."
// "以下项目将在 Windows 下次重新启动时删除："
const std::string kRestartHead =
    "\xD2\xD4\xCF\xC2\xCF\xEE\xC4\xBF\xBD\xAB\xD4\xDA Windows \xCF\xC2\xB4\xCE\xD6\xD8\xD0\xC2\xC6"
    "\xF4\xB6\xAF\xCA\xB1\xC9\xBE\xB3\xFD\xA3\xBA";

// "卸载成功." only when nothing is left for a person; what Windows removes at
// its restart in a part of its own, below.
TEST(CompletionMessage, SaysWhatWasLeftBehindAndWhatGoesAtRestart) {
  // n items "\r\nC:\<folder>\1" ...
  auto items = [](const char* folder, int n) {
    std::string s;
    for (int i = 1; i <= n; ++i) s += "\r\nC:\\" + std::string(folder) + "\\" + std::to_string(i);
    return s;
  };
  const std::string more = "\r\n\xA1\xAD\xA1\xAD";  // "……"
  const std::string restart = "\r\n\r\n" + kRestartHead;
  struct Case {
    const char* label;
    int left, scheduled;
    std::string expected;
  } cases[] = {
      {"nothing left", 0, 0, kSucceeded},
      {"one item", 1, 0, kHead + items("p", 1)},
      {"ten items", 10, 0, kHead + items("p", 10)},
      {"eleven items: ten and an ellipsis", 11, 0, kHead + items("p", 10) + more},
      {"only removals at restart: a success", 0, 1, kSucceeded + restart + items("s", 1)},
      {"both: what is left first", 1, 2, kHead + items("p", 1) + restart + items("s", 2)},
      {"eleven at restart: ten and an ellipsis", 0, 11, kSucceeded + restart + items("s", 10) + more},
      {"eleven of each", 11, 11, kHead + items("p", 10) + more + restart + items("s", 10) + more},
  };
  for (const Case& c : cases) {
    CRunOutcome outcome;
    for (int i = 1; i <= c.left; ++i) outcome.leftBehind.Add(("C:\\p\\" + std::to_string(i)).c_str());
    for (int i = 1; i <= c.scheduled; ++i) outcome.scheduled.Add(("C:\\s\\" + std::to_string(i)).c_str());
    EXPECT_EQ(c.expected, std::string(CompletionMessage(outcome))) << c.label;
  }
}

// Long paths keep their drive and their end; the middle gives way to "…".
TEST(CompletionMessage, LongPathsAreShortenedInTheMiddle) {
  const std::string wen = "\xCE\xC4";  // 文
  std::string gbkFolders;
  for (int i = 0; i < 30; ++i) gbkFolders += wen;
  struct Case {
    const char* label;
    std::string path;
    int columns;
    std::string expected;
  } cases[] = {
      {"fits", "C:\\a\\b.txt", 10, "C:\\a\\b.txt"},
      {"cut at a folder", "C:\\program files\\nolvex\\data\\b.txt", 20, "C:\\" + kEllipsis + "\\data\\b.txt"},
      {"only the name fits", "C:\\aaaaaaaaaa\\bbbbbbbbbb\\name.txt", 14, "C:\\" + kEllipsis + "\\name.txt"},
      {"a whole folder would leave little: its end", "C:\\" + std::string(60, 'f') + "\\n.txt", 30,
       "C:\\" + kEllipsis + std::string(19, 'f') + "\\n.txt"},
      {"name longer than the room: its end", "C:\\x\\" + std::string(40, 'n') + ".txt", 20,
       "C:\\" + kEllipsis + std::string(11, 'n') + ".txt"},
      {"network share kept", "\\\\srv\\share\\" + std::string(50, 'd') + "\\f.txt", 40,
       "\\\\srv\\share\\" + kEllipsis + std::string(20, 'd') + "\\f.txt"},
      {"share too long to keep", "\\\\" + std::string(40, 's') + "\\share\\f.txt", 30,
       kEllipsis + std::string(16, 's') + "\\share\\f.txt"},
      {"relative", std::string(40, 'r') + "\\f.txt", 12, kEllipsis + "\\f.txt"},
      // Never half a character: the cut falls before 文, not inside it.
      {"double-byte name", "C:\\" + gbkFolders + "\\" + gbkFolders + ".txt", 20,
       "C:\\" + kEllipsis + std::string(wen) + wen + wen + wen + wen + ".txt"},
      // A second byte 0x5C is no backslash to cut at.
      {"0x5C second byte", "C:\\" + std::string(30, 'a') + "\x81\\" + "bc.txt", 14,
       "C:\\" + kEllipsis + "a\x81\\" + "bc.txt"},
  };
  for (const Case& c : cases) {
    std::string shown = ShortenForDisplay(c.path.c_str(), c.columns).GetString();
    EXPECT_EQ(c.expected, shown) << c.label;
    EXPECT_LE(shown.size(), static_cast<size_t>(c.columns)) << c.label;
  }
}

// Every path of a report fits the width, whatever its length and bytes,
// and no double-byte character is split: the shortened path is well-formed
// code page 936 text whenever the path was.
TEST(CompletionMessage, EveryShortenedPathFitsAndStaysText) {
  const char* const pieces[] = {"\\", "a", "\xCE\xC4", "\x81\\", ".txt", "\\\\", "C:"};
  unsigned seed = 1;
  for (int round = 0; round < 2000; ++round) {
    std::string path = round % 3 == 0 ? "C:\\" : round % 3 == 1 ? "\\\\host\\share\\" : "";
    int pieceCount = static_cast<int>(seed % 700);
    for (int i = 0; i < pieceCount; ++i) {
      seed = seed * 1103515245u + 12345u;
      path += pieces[(seed >> 16) % 7];
    }
    std::string shown = ShortenForDisplay(path.c_str(), kShownPathColumns).GetString();
    ASSERT_LE(shown.size(), static_cast<size_t>(kShownPathColumns)) << path;
    ASSERT_TRUE(mbcs::IsWellFormed(shown.c_str())) << path;
    if (path.size() > static_cast<size_t>(kShownPathColumns)) {
      ASSERT_NE(std::string::npos, shown.find(kEllipsis)) << path;
    }
  }
}

}  // namespace
