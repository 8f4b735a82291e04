// The completion message the confirmation dialog shows after a run: the
// program's code page 936 texts and the UTF-8 paths a run left behind, in
// the UTF-16 that the message box is given.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/afxtext.h"
#include "shell/completion_message.h"
#include "shell/running_message.h"
#include "tests/support/testfs.h"

namespace {

using testfs::Readable;

const std::u16string kHead = u"卸载完成，但以下项目未能删除，请手动删除：";
const std::string kEllipsis = "\xE2\x80\xA6";  // "…" in UTF-8

std::u16string Message(const std::vector<std::string>& items, int logNotWhole = kLogWhole,
                       const std::vector<std::string>& scheduled = {}) {
  CRunOutcome outcome;
  for (const std::string& item : items) outcome.leftBehind.Add(item.c_str());
  for (const std::string& item : scheduled) outcome.scheduled.Add(item.c_str());
  outcome.logNotWhole = logNotWhole;
  CWideString message = CompletionMessage(outcome);
  return std::u16string(message.GetString(), message.GetLength());
}

// Every text of the message, whatever characters the paths hold: the
// program's own come from code page 936, the paths whole from UTF-8.
TEST(CompletionMessage, SaysWhatWasLeftBehind) {
  auto items = [](int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("C:\\p\\" + std::to_string(i));
    return v;
  };
  auto lines = [](int n) {
    std::u16string s;
    for (int i = 1; i <= n; ++i) s += u"\r\nC:\\p\\" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10));
    return s;
  };
  const std::u16string notWhole = u"install.log 未能完整读取，Nolvex文本编辑器 可能未被完全删除。";
  struct Case {
    const char* label;
    std::vector<std::string> items;
    int logNotWhole;
    std::u16string expected;
  } cases[] = {
      {"nothing left", {}, kLogWhole, u"卸载成功."},
      {"one item", items(1), kLogWhole, kHead + lines(1)},
      {"nine items", items(9), kLogWhole, kHead + lines(9)},
      {"eleven items: ten and an ellipsis", items(11), kLogWhole, kHead + u"\r\nC:\\p\\1\r\nC:\\p\\2\r\nC:\\p\\3\r\nC:\\p\\4"
       u"\r\nC:\\p\\5\r\nC:\\p\\6\r\nC:\\p\\7\r\nC:\\p\\8\r\nC:\\p\\9\r\nC:\\p\\10\r\n……"},
      {"the product's folder", {"C:\\Program Files\\Nolvex\xE6\x96\x87\xE6\x9C\xAC\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8\\readme.txt"},
       kLogWhole, kHead + u"\r\nC:\\Program Files\\Nolvex文本编辑器\\readme.txt"},
      // Characters code page 936 cannot write, shown as they are.
      {"a desktop outside the code page",
       {"C:\\users\\Escritorio \xC3\xB1\xED\x95\x9C\\Nolvex.lnk", "C:\\Men\xC3\xBA \xF0\x9F\x98\x80\\x.lnk"},
       kLogWhole, kHead + u"\r\nC:\\users\\Escritorio ñ한\\Nolvex.lnk\r\nC:\\Menú 😀\\x.lnk"},
      {"shortened, the kept end outside the code page",
       {"C:\\" + std::string(60, 'd') + "\\\xED\x95\x9C\xF0\x9F\x98\x80.txt"},
       kLogWhole, kHead + u"\r\nC:\\…" + std::u16string(34, u'd') + u"\\한😀.txt"},
      // Whatever stood behind the point where the log ends was never seen.
      {"log not read whole, nothing left", {}, kLogNul, notWhole},
      {"log a folder", {}, kLogFolder, notWhole},
      {"log not read whole, an item left", items(1), kLogNotOpened, notWhole + u"\r\n\r\n" + kHead + lines(1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Readable(c.expected), Readable(Message(c.items, c.logNotWhole))) << c.label;
  }
}

// "卸载成功." only when nothing is left for a person; what Windows removes at
// its restart in a part of its own, below.
TEST(CompletionMessage, SaysWhatGoesAtRestartApart) {
  auto items = [](const std::string& folder, int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) v.push_back("C:\\" + folder + "\\" + std::to_string(i));
    return v;
  };
  auto lines = [](const std::string& folder, int n) {
    std::u16string s;
    for (int i = 1; i <= n; ++i) {
      for (char ch : "\r\nC:\\" + folder + "\\" + std::to_string(i)) s += static_cast<char16_t>(ch);
    }
    return s;
  };
  const std::u16string restart = u"\r\n\r\n以下项目将在 Windows 下次重新启动时删除：";
  const std::u16string more = u"\r\n……";
  const std::u16string notWhole = u"install.log 未能完整读取，Nolvex文本编辑器 可能未被完全删除。";
  struct Case {
    const char* label;
    std::vector<std::string> left, scheduled;
    int logNotWhole;
    std::u16string expected;
  } cases[] = {
      {"only removals at restart: a success", {}, items("s", 1), kLogWhole, u"卸载成功." + restart + lines("s", 1)},
      {"both: what is left first", items("p", 1), items("s", 2), kLogWhole,
       kHead + lines("p", 1) + restart + lines("s", 2)},
      {"eleven at restart: ten and an ellipsis", {}, items("s", 11), kLogWhole,
       u"卸载成功." + restart + lines("s", 10) + more},
      {"eleven of each", items("p", 11), items("s", 11), kLogWhole,
       kHead + lines("p", 10) + more + restart + lines("s", 10) + more},
      {"log not read whole, one at restart", {}, items("s", 1), kLogNul, notWhole + restart + lines("s", 1)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Readable(c.expected), Readable(Message(c.left, c.logNotWhole, c.scheduled))) << c.label;
  }
}

// A character takes a column where code page 936 writes it in one byte,
// two otherwise, also where it cannot write it.
TEST(CompletionMessage, ColumnsOfEachKindOfCharacter) {
  struct Case {
    const char* label;
    const char* utf8;
    int columns;
  } cases[] = {
      {"empty", "", 0},
      {"ASCII", "C:\\a.txt", 8},
      {"Chinese", "\xE6\x96\x87\xE6\x9C\xAC", 4},              // 文本
      {"the euro sign", "\xE2\x82\xAC", 1},                     // one byte in code page 936
      {"u with acute", "\xC3\xBA", 2},                          // ú: two bytes there
      {"Hangul", "\xED\x95\x9C", 2},                            // 한
      {"outside the BMP", "\xF0\x9F\x98\x80", 2},               // 😀
      {"a stray continuation byte", "\x80" "a", 3},
      {"a sequence cut short by the end", "a\xE6\x96", 5},
  };
  for (const Case& c : cases) EXPECT_EQ(c.columns, DisplayColumns(c.utf8)) << c.label;
}

// Long paths keep their drive and their end; the middle gives way to "…".
TEST(CompletionMessage, LongPathsAreShortenedInTheMiddle) {
  const std::string wen = "\xE6\x96\x87";  // 文
  std::string folders;
  for (int i = 0; i < 30; ++i) folders += wen;
  const std::string han = "\xED\x95\x9C";         // 한
  const std::string emoji = "\xF0\x9F\x98\x80";   // 😀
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
      {"Chinese name", "C:\\" + folders + "\\" + folders + ".txt", 20,
       "C:\\" + kEllipsis + wen + wen + wen + wen + wen + ".txt"},
      // Outside the code page: two columns each, whole.
      {"Hangul and an emoji", "C:\\" + std::string(30, 'a') + "\\" + han + emoji + han + emoji + ".txt", 16,
       "C:\\" + kEllipsis + emoji + han + emoji + ".txt"},
      {"a share named outside the code page", "\\\\" + han + "\\" + emoji + "\\" + std::string(40, 'd') + "\\f.txt", 30,
       "\\\\" + han + "\\" + emoji + "\\" + kEllipsis + std::string(14, 'd') + "\\f.txt"},
  };
  for (const Case& c : cases) {
    std::string shown = ShortenForDisplay(c.path.c_str(), c.columns).GetString();
    EXPECT_EQ(c.expected, shown) << c.label;
    EXPECT_LE(DisplayColumns(shown.c_str()), c.columns) << c.label;
  }
}

// Every path of a report fits the width, whatever its length and characters,
// and no character is split: the shortened path is well-formed UTF-8.
TEST(CompletionMessage, EveryShortenedPathFitsAndStaysText) {
  const char* const pieces[] = {"\\", "a", "\xE6\x96\x87", "\xF0\x9F\x98\x80", "\xC3\xB1", ".txt", "\\\\", "C:",
                                "\xE2\x82\xAC"};
  const int kPieces = sizeof pieces / sizeof pieces[0];
  unsigned seed = 1;
  for (int round = 0; round < 2000; ++round) {
    std::string path = round % 3 == 0 ? "C:\\" : round % 3 == 1 ? "\\\\host\\share\\" : "";
    int pieceCount = static_cast<int>(seed % 700);
    for (int i = 0; i < pieceCount; ++i) {
      seed = seed * 1103515245u + 12345u;
      path += pieces[(seed >> 16) % kPieces];
    }
    std::string shown = ShortenForDisplay(path.c_str(), kShownPathColumns).GetString();
    ASSERT_LE(DisplayColumns(shown.c_str()), kShownPathColumns) << path;
    CWideString wide;
    ASSERT_TRUE(wide.Append(shown.c_str(), os::kCodePageUtf8)) << path << " -> " << shown;
    if (DisplayColumns(path.c_str()) > kShownPathColumns) {
      ASSERT_NE(std::string::npos, shown.find(kEllipsis)) << path;
    }
  }
}

// ---- The message on the screen ----------------------------------------------
//
// Measures of a message box as Windows 10 gives them (Microsoft YaHei UI 9
// pt, the caption with its frame, the icon) at 96, 120, 144 and 192 DPI.
CMessageMeasures At(int dpi, int workWidth, int workHeight) {
  struct Scale {
    int dpi, line, column, caption, icon;
  } const scales[] = {{96, 16, 6, 31, 32}, {120, 20, 8, 38, 40}, {144, 24, 9, 45, 48}, {192, 32, 12, 61, 64}};
  for (const Scale& s : scales) {
    if (s.dpi == dpi) return {workWidth, workHeight, s.line, s.column, s.caption, s.icon};
  }
  ADD_FAILURE() << "no measures for " << dpi << " DPI";
  return {};
}

// The room: lines below the caption less what the box keeps for margins and
// buttons, columns in 5/8 of the width beside the icon, at most 48.
TEST(MessageOnTheScreen, RoomAtEachResolution) {
  struct Case {
    const char* label;
    CMessageMeasures measures;
    int columns, lines;
  } cases[] = {
      {"1920x1040 at 96 DPI", At(96, 1920, 1040), 48, 56},
      {"1024x768 at 96 DPI", At(96, 1024, 768), 48, 39},
      {"800x560 at 120 DPI", At(120, 800, 560), 48, 19},
      {"a 1366x768 laptop at 144 DPI (150 %)", At(144, 1366, 728), 48, 21},
      {"1024x768 at 144 DPI", At(144, 1024, 768), 48, 23},
      {"1024x768 at 192 DPI: narrower", At(192, 1024, 768), 42, 15},
      {"640x480 at 192 DPI", At(192, 640, 480), 22, 6},
      {"too small for anything: one line, the least columns", At(192, 320, 240), kLeastPathColumns, 1},
      {"not measured: room enough", {1024, 768, 0, 0, 0, 0}, kRoomEnough.columns, kRoomEnough.lines},
  };
  for (const Case& c : cases) {
    CMessageRoom room = MessageRoom(c.measures);
    EXPECT_EQ(c.columns, room.columns) << c.label;
    EXPECT_EQ(c.lines, room.lines) << c.label;
  }
}

// The message's lines, split at its line ends.
std::vector<std::u16string> Lines(const std::u16string& message) {
  std::vector<std::u16string> lines;
  for (size_t at = 0;;) {
    size_t end = message.find(u"\r\n", at);
    lines.push_back(message.substr(at, end == std::u16string::npos ? std::u16string::npos : end - at));
    if (end == std::u16string::npos) return lines;
    at = end + 2;
  }
}

// The columns a line takes: one for ASCII and the euro sign, two for any
// other character (a surrogate pair is one).
int Width(const std::u16string& line) {
  int width = 0;
  for (char16_t c : line) width += c < 0x80 || c == 0x20AC ? 1 : (c >= 0xDC00 && c < 0xE000 ? 0 : 2);
  return width;
}

// However long the lists, the message fits its room: no item wider than the
// room's columns, no more lines than it holds; as many items as fit, at
// most ten a part and at least one.
TEST(MessageOnTheScreen, TheMessageFitsItsRoom) {
  auto paths = [](const char* stem, int n) {
    std::vector<std::string> v;
    for (int i = 1; i <= n; ++i) {
      v.push_back("C:\\Program Files\\Nolvex\xE6\x96\x87\xE6\x9C\xAC\xE7\xBC\x96\xE8\xBE\x91\xE5\x99\xA8\\" +
                  std::string(40, 'd') + "\\" + stem + std::to_string(i) + ".txt");
    }
    return v;
  };
  struct Case {
    const char* label;
    CMessageMeasures measures;
    std::vector<std::string> left, scheduled;
    int logNotWhole;
    int shown;  // items a part
  } cases[] = {
      {"eleven of each at 96 DPI", At(96, 1024, 768), paths("keep", 11), paths("held", 11), kLogWhole, 10},
      {"eleven of each on the laptop at 150 %", At(144, 1366, 728), paths("keep", 11), paths("held", 11), kLogWhole, 8},
      {"eleven of each at 192 DPI", At(192, 1024, 768), paths("keep", 11), paths("held", 11), kLogWhole, 5},
      {"log not read whole, both lists, 192 DPI", At(192, 1024, 768), paths("keep", 30), paths("held", 30), kLogNul, 3},
      {"one list at 192 DPI", At(192, 1024, 768), {}, paths("held", 30), kLogWhole, 10},
      {"a small screen: one of each", At(192, 640, 480), paths("keep", 3), paths("held", 3), kLogWhole, 1},
  };
  for (const Case& c : cases) {
    CRunOutcome outcome;
    for (const std::string& item : c.left) outcome.leftBehind.Add(item.c_str());
    for (const std::string& item : c.scheduled) outcome.scheduled.Add(item.c_str());
    outcome.logNotWhole = c.logNotWhole;
    const CMessageRoom room = MessageRoom(c.measures);
    EXPECT_EQ(c.shown, ItemsShown(outcome, room)) << c.label;
    CWideString wide = CompletionMessage(outcome, room);
    const std::u16string message(wide.GetString(), wide.GetLength());
    // As the box shows it: a line wider than the room wraps into more.
    int lines = 0, itemsWidest = 0;
    for (const std::u16string& line : Lines(message)) {
      lines += Width(line) <= room.columns ? 1 : (Width(line) + room.columns - 1) / room.columns;
      if (line.compare(0, 2, u"C:") == 0 && Width(line) > itemsWidest) itemsWidest = Width(line);
    }
    if (c.shown > 1) {
      EXPECT_LE(lines, room.lines) << c.label << "\n" << Readable(message);
    }
    // Item lines keep to the columns; only a heading may be wider (and wrap).
    EXPECT_LE(itemsWidest, room.columns) << c.label;
    EXPECT_GT(itemsWidest, kLeastPathColumns / 2) << c.label;
    // Each list: the items shown, and "……" for the rest.
    for (const std::u16string stem : {u"keep", u"held"}) {
      int listed = 0;
      for (size_t at = 0; (at = message.find(stem, at)) != std::u16string::npos; ++at) ++listed;
      const size_t items = stem == u"keep" ? c.left.size() : c.scheduled.size();
      EXPECT_EQ(std::min<size_t>(items, static_cast<size_t>(c.shown)), static_cast<size_t>(listed))
          << c.label << " " << Readable(stem);
    }
  }
}

// The room only ever shortens the message: with room enough it is the one
// the tests above expect, item for item.
TEST(MessageOnTheScreen, RoomEnoughChangesNothing) {
  CRunOutcome outcome;
  for (int i = 0; i < 12; ++i) outcome.leftBehind.Add(("C:\\p\\" + std::to_string(i)).c_str());
  CWideString a = CompletionMessage(outcome);
  CWideString b = CompletionMessage(outcome, MessageRoom(At(96, 1920, 1040)));
  EXPECT_EQ(Readable(std::u16string(a.GetString(), a.GetLength())), Readable(std::u16string(b.GetString(), b.GetLength())));
  EXPECT_EQ(kMaxItemsShown, ItemsShown(outcome, kRoomEnough));
}

// ---- Other programs running --------------------------------------------------

// The programs of the product that run, by their files' names (exactly,
// whatever characters they hold) and process ids, and what the three
// buttons do; from code page 936 and UTF-8 into UTF-16, exactly.
TEST(RunningMessage, NamesEachProgramAndItsProcess) {
  const std::u16string head = u"以下 Nolvex文本编辑器 程序正在运行：";
  const std::u16string choices =
      u"\r\n\r\n请关闭这些程序，然后再试一次。\r\n"
      u"选择“继续”则仍然卸载，\r\n它们的文件将在 Windows 下次重新启动时删除；\r\n"
      u"选择“取消”则不卸载。";
  auto many = [](int n) {
    std::vector<std::pair<uint32_t, std::string>> v;
    for (int i = 1; i <= n; ++i) v.push_back({static_cast<uint32_t>(i * 4), "C:\\p\\" + std::to_string(i) + ".exe"});
    return v;
  };
  std::u16string ten;
  for (int i = 1; i <= 10; ++i) {
    const std::string line = "\r\n" + std::to_string(i) + ".exe\xEF\xBC\x88\xE8\xBF\x9B\xE7\xA8\x8B " + std::to_string(i * 4) + "\xEF\xBC\x89";
    CWideString wide(line.c_str(), os::kCodePageUtf8);
    ten += std::u16string(wide.GetString(), wide.GetLength());
  }
  struct Case {
    const char* label;
    std::vector<std::pair<uint32_t, std::string>> running;  // id, UTF-8 path
    std::u16string expected;
  } cases[] = {
      {"one", {{1234, "C:\\Program Files\\Nolvex\xE6\x96\x87\xE6\x9C\xAC\\nxedit.exe"}},
       head + u"\r\nnxedit.exe（进程 1234）" + choices},
      {"a name outside the code page, a large id", {{4294967292u, "D:\\x\\nx\xED\x95\x9C\xF0\x9F\x98\x80.exe"}},
       head + u"\r\nnx한😀.exe（进程 4294967292）" + choices},
      {"eleven: ten and an ellipsis", many(11), head + ten + u"\r\n……" + choices},
  };
  for (const Case& c : cases) {
    os::ProcessList running;
    for (const auto& r : c.running) running.Add(r.first, r.second.c_str());
    CWideString message = RunningProgramsMessage(running);
    EXPECT_EQ(Readable(c.expected), Readable(std::u16string(message.GetString(), message.GetLength()))) << c.label;
  }
}

TEST(RunningMessage, AnotherUninstallerRunning) {
  CWideString message(kAlreadyRunningText, os::kCodePage936);
  EXPECT_EQ(Readable(u"Nolvex文本编辑器 的卸载程序已在运行，请等待它完成。"),
            Readable(std::u16string(message.GetString(), message.GetLength())));
}

}  // namespace
