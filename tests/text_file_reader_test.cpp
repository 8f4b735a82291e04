// CTextFileReader on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/text_file_reader.h"
#include "os/os.h"
#include "tests/support/testfs.h"

namespace {

// Every line the reader hands out until the end, too-long lines as "<long>".
std::vector<std::string> AllLines(CTextFileReader& reader, size_t size = 1024) {
  std::vector<std::string> lines;
  std::vector<char> line(size + 1, '#');
  for (int guard = 0; guard < 100000; ++guard) {
    int r = reader.ReadLine(line.data(), size);
    if (r == CTextFileReader::kEnd) break;
    lines.push_back(r == CTextFileReader::kTooLong ? "<long>" : std::string(line.data()));
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += "[" + l + "]";
  return out;
}

class ReaderTest : public ::testing::Test {
 protected:
  ReaderTest() : folder_("reader") {}
  std::string Write(const std::string& bytes, const std::string& name = "install.log") {
    folder_.Add(name, bytes);
    return folder_ / name;
  }
  testfs::ProductFolder folder_;
};

TEST_F(ReaderTest, SplitsLinesAtEveryKindOfBreak) {
  struct Case {
    const char* label;
    std::string text;
    const char* expected;
  } cases[] = {
      {"empty file", "", ""},
      {"CR LF pairs swallowed", "a\r\n\r\n\r\nb", "[a][b]"},
      {"leading break gives one empty line", "\r\nx", "[][x]"},
      {"no final break", "x", "[x]"},
      {"CR, LF and CR LF", "x\ry\nz\r\n", "[x][y][z]"},
      {"LF CR mix", "a\n\r\n\rb\n", "[a][b]"},
      {"NUL ends the text", std::string("a\nb\0c\nd", 7), "[a][b]"},
      {"GBK text kept as bytes", "\xCE\xC4\xB1\xBE\\\x81\\\r\n", "[\xCE\xC4\xB1\xBE\\\x81\\]"},
      {"bytes next to CR and LF in value are no breaks", "a\r\x0C\x0B\n\x0B\x0E\x8D\r\x0C\x8A\x09" "b",
       "[a][\x0C\x0B][\x0B\x0E\x8D][\x0C\x8A\x09" "b]"},
  };
  for (const Case& c : cases) {
    CTextFileReader reader;
    ASSERT_EQ(0, reader.Open(Write(c.text).c_str())) << c.label;
    EXPECT_EQ(c.expected, Join(AllLines(reader))) << c.label;
  }
}

TEST_F(ReaderTest, EndLeavesTheBufferAlone) {
  CTextFileReader reader;
  ASSERT_EQ(0, reader.Open(Write("only").c_str()));
  char line[16];
  ASSERT_EQ(0, reader.ReadLine(line, sizeof line));
  std::strcpy(line, "untouched");
  EXPECT_EQ(1, reader.ReadLine(line, sizeof line));
  EXPECT_STREQ("untouched", line);
}

TEST_F(ReaderTest, MissingFileAndNothingLoaded) {
  CTextFileReader reader;
  char line[16] = "keep";
  EXPECT_EQ(1, reader.ReadLine(line, sizeof line)) << "nothing loaded yet";
  EXPECT_EQ(1, reader.FindLine("[FILE]", line, sizeof line));
  EXPECT_EQ(1, reader.Open((folder_ / "absent.log").c_str()));
  EXPECT_EQ(1, reader.FindLine("[FILE]", line, sizeof line));
  EXPECT_EQ(1, reader.Open(folder_.Path().c_str())) << "a folder is no file";
  EXPECT_STREQ("keep", line);
}

TEST_F(ReaderTest, FindLineMatchesThePrefixByteForByte) {
  CTextFileReader reader;
  ASSERT_EQ(0, reader.Open(Write("[FILE] a\r\n[FILES] b\r\n[file] c\r\n [FILE] d\r\n[FIL\r\n[FILE]\r\n").c_str()));
  std::vector<std::string> found;
  char line[1024];
  while (reader.FindLine("[FILE]", line, sizeof line) == 0) found.push_back(line);
  EXPECT_EQ("[[FILE] a][[FILE]]", Join(found)) << "[FILES] differs in its sixth byte";
}

TEST_F(ReaderTest, SecondOpenDropsTheFirstText) {
  CTextFileReader reader;
  ASSERT_EQ(0, reader.Open(Write("one\ntwo\n", "a.log").c_str()));
  char line[16];
  ASSERT_EQ(0, reader.ReadLine(line, sizeof line));
  ASSERT_EQ(0, reader.Open(Write("three\n", "b.log").c_str()));
  EXPECT_EQ("[three]", Join(AllLines(reader)));
  reader.Close();
  reader.Close();
  EXPECT_EQ(1, reader.ReadLine(line, sizeof line));
}

TEST_F(ReaderTest, TextStaysWhenTheFileGoes) {
  std::string path = Write("[FILE] a\n[FILE] b\n");
  CTextFileReader reader;
  ASSERT_EQ(0, reader.Open(path.c_str()));
  testfs::RemoveTree(path);
  ASSERT_FALSE(testfs::Exists(path)) << "the reader must not keep the file open";
  EXPECT_EQ("[[FILE] a][[FILE] b]", Join(AllLines(reader)));
}

// A line longer than the buffer is passed over whole: no part of it is
// handed out, neither cut short nor as lines of its own.
TEST_F(ReaderTest, OverlongLinesAreNeverCutUp) {
  struct Case {
    const char* label;
    size_t size;
    std::string text;
    const char* expected;
  } cases[] = {
      {"fits exactly", 4, "abc\nd", "[abc][d]"},
      {"one byte too long", 4, "abcd\nxy", "[<long>][xy]"},
      {"long last line", 4, "ab\nabcdefgh", "[ab][<long>]"},
      {"1023 fits in 1024", 1024, std::string(1023, 'a') + "\nz", nullptr},
      {"1024 does not", 1024, "[FILE] " + std::string(1017, 'b') + "\r\n[FILE] \\ok", "[<long>][[FILE] \\ok]"},
  };
  for (const Case& c : cases) {
    CTextFileReader reader;
    ASSERT_EQ(0, reader.Open(Write(c.text).c_str())) << c.label;
    std::string expected = c.expected != nullptr ? c.expected : "[" + std::string(1023, 'a') + "][z]";
    EXPECT_EQ(expected, Join(AllLines(reader, c.size))) << c.label;
  }
  // FindLine tells of a long line that begins with the prefix, hands out
  // none of it, and goes on behind it; a long line that does not begin with
  // the prefix is passed over like any other.
  CTextFileReader reader;
  ASSERT_EQ(0, reader.Open(Write("[FILE] " + std::string(2000, 'x') + "\n" + std::string(2000, 'z') + "\n[FILE] y").c_str()));
  char line[1024];
  ASSERT_EQ(CTextFileReader::kTooLong, reader.FindLine("[FILE]", line, sizeof line));
  EXPECT_STREQ("", line);
  ASSERT_EQ(0, reader.FindLine("[FILE]", line, sizeof line));
  EXPECT_STREQ("[FILE] y", line) << "FindLine goes on behind the long entry";
  EXPECT_EQ(CTextFileReader::kEnd, reader.FindLine("[FILE]", line, sizeof line));
}

// A line of every length up to a few dozen bytes, ended by each kind of
// break, by a NUL or by the end of the text, read with a buffer that just
// fits it and with one byte less. The line's bytes are neighbours of CR and
// LF, which a careless search mistakes for them.
TEST_F(ReaderTest, EveryLineLengthAndEnding) {
  const char kFill[] = "\x8D\x8A\x0C\x0B\x0E\x09\xFFz";
  struct Ending {
    const char* label;
    std::string bytes;  // behind the line
    bool tail;          // whether the line "tail" is read after it
  } endings[] = {
      {"CR", "\rtail", true},
      {"LF", "\ntail", true},
      {"CR LF", "\r\ntail\r\n", true},
      {"run of breaks", "\n\r\r\n\ntail", true},
      {"NUL", std::string("\0tail\n", 6), false},
      {"end of text", "", false},
  };
  for (size_t length = 0; length <= 35; ++length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) text += kFill[i % 8];
    for (const Ending& e : endings) {
      std::string path = Write(text + e.bytes);
      for (size_t size : {length + 1, length}) {
        std::string label = std::string(e.label) + ", line of " + std::to_string(length) + ", buffer " +
                            std::to_string(size);
        auto read = [size](const std::string& line) { return size > line.size() ? "[" + line + "]" : "[<long>]"; };
        // Only a text that begins with a break gives an empty line.
        std::string expected;
        if (length > 0 || e.tail) expected = read(text);
        if (e.tail) expected += read("tail");
        CTextFileReader reader;
        ASSERT_EQ(0, reader.Open(path.c_str())) << label;
        EXPECT_EQ(expected, Join(AllLines(reader, size))) << label;
      }
    }
  }
}

// A byte-order mark says the file is Unicode: the UTF-8 mark is passed over,
// UTF-16 in either byte order comes out as UTF-8, character for character
// (a pair of surrogates as one character; a lone one in its own three
// bytes, which no UTF-8 holds). Without a mark the bytes are code page 936.
// The reader says which, and where its text stops short of the file's end.
TEST_F(ReaderTest, ByteOrderMarksAndWhereTheTextStops) {
  auto utf16 = [](const std::u16string& units, bool big) { return testfs::Utf16Bytes(units, big); };
  const std::u16string entries = u"[FILE] \\\u6587.txt\r\n[FILE] \\\U0001F600\uD55C.txt\r\n";
  const char* const kEntriesUtf8 = "[[FILE] \\\xE6\x96\x87.txt][[FILE] \\\xF0\x9F\x98\x80\xED\x95\x9C.txt]";
  using R = CTextFileReader;
  struct Case {
    const char* label;
    std::string bytes;
    int encoding, cut;
    std::string lines;
  } cases[] = {
      {"no mark: code page 936 as it is", "[FILE] \\\xCE\xC4.txt\r\n", R::kAnsi, R::kWhole, "[[FILE] \\\xCE\xC4.txt]"},
      {"UTF-8 mark passed over", "\xEF\xBB\xBF[FILE] \\\xE6\x96\x87.txt\r\n", R::kUtf8Marked, R::kWhole,
       "[[FILE] \\\xE6\x96\x87.txt]"},
      {"UTF-16 LE", utf16(entries, false), R::kUtf16Le, R::kWhole, kEntriesUtf8},
      {"UTF-16 BE", utf16(entries, true), R::kUtf16Be, R::kWhole, kEntriesUtf8},
      {"UTF-16 mark alone", "\xFF\xFE", R::kUtf16Le, R::kWhole, ""},
      {"a lone surrogate keeps a form no UTF-8 holds", utf16(u"a\xD800" u"b\n\xDC00", false), R::kUtf16Le, R::kWhole,
       "[a\xED\xA0\x80" "b][\xED\xB0\x80]"},
      {"UTF-16 with a byte left over", utf16(u"ab", false) + "c", R::kUtf16Le, R::kCutOddByte, "[ab]"},
      {"a NUL in code page 936", std::string("a\nb\0c\nd", 7), R::kAnsi, R::kCutAtNul, "[a][b]"},
      {"a NUL unit in UTF-16", utf16(std::u16string(u"a\nb") + u'\0' + u"c", true), R::kUtf16Be, R::kCutAtNul, "[a][b]"},
      {"a NUL behind the UTF-8 mark", std::string("\xEF\xBB\xBF" "a\0", 5), R::kUtf8Marked, R::kCutAtNul, "[a]"},
      {"half a UTF-8 mark is text", "\xEF\xBBx", R::kAnsi, R::kWhole, "[\xEF\xBBx]"},
      {"the marks' bytes later are text", "x\xFF\xFE", R::kAnsi, R::kWhole, "[x\xFF\xFE]"},
  };
  for (const Case& c : cases) {
    CTextFileReader reader;
    ASSERT_EQ(0, reader.Open(Write(c.bytes).c_str())) << c.label;
    EXPECT_EQ(c.encoding, reader.GetEncoding()) << c.label;
    EXPECT_EQ(c.encoding != R::kAnsi, reader.LinesAreUtf8()) << c.label;
    EXPECT_EQ(c.cut, reader.GetCut()) << c.label;
    EXPECT_EQ(c.lines, Join(AllLines(reader))) << c.label;
    reader.Close();
    EXPECT_EQ(R::kAnsi, reader.GetEncoding()) << c.label << ": closed";
    EXPECT_EQ(R::kWhole, reader.GetCut()) << c.label << ": closed";
  }
}

// A read that brings fewer bytes than the file has: the zeros behind end
// the text, and the reader says it was cut short.
bool ShortRead(os::Handle file, void* buffer, uint32_t size, uint32_t* read) {
  return os::Backend().ReadFile(file, buffer, size > 5 ? 5 : size, read);
}

TEST_F(ReaderTest, AShortReadIsACut) {
  std::string path = Write("abc\ndefgh\n");
  os::ScopedCalls scope;
  os::Current().ReadFile = ShortRead;
  CTextFileReader reader;
  ASSERT_EQ(0, reader.Open(path.c_str()));
  EXPECT_EQ(CTextFileReader::kCutShort, reader.GetCut());
  EXPECT_EQ("[abc][d]", Join(AllLines(reader)));
}

TEST_F(ReaderTest, FindLineWithAnEmptyOrLongerPrefix) {
  CTextFileReader reader;
  char line[16];
  ASSERT_EQ(0, reader.Open(Write("\nab\nabc\n").c_str()));
  EXPECT_EQ(1, reader.FindLine("abcd", line, sizeof line)) << "no line is as long as the prefix";
  ASSERT_EQ(0, reader.Open(Write("\nab\nabc\n").c_str()));
  std::vector<std::string> found;
  while (reader.FindLine("", line, sizeof line) == 0) found.push_back(line);
  EXPECT_EQ("[][ab][abc]", Join(found)) << "an empty prefix matches every line";
}

}  // namespace
