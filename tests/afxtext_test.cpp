// Text on its way to a window (framework/afxtext.h): the program's code page
// 936 texts and UTF-8 paths in UTF-16, exactly, whatever the system's code
// page; and the code page 936 form for people. Natively with iconv's tables,
// under Wine with Windows' own conversion.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/afxmem.h"
#include "framework/afxtext.h"
#include "os/os.h"
#include "tests/support/testfs.h"

namespace {

using testfs::Readable;

std::u16string Of(const CWideString& text) { return std::u16string(text.GetString(), text.GetLength()); }

// Appends the pieces in order, each in its code page.
struct Piece {
  const char* text;
  unsigned codePage;
};

TEST(WideString, ConvertsEachPieceFromItsCodePage) {
  struct Case {
    const char* label;
    std::vector<Piece> pieces;
    std::u16string expected;
    bool exact;
  } cases[] = {
      {"nothing", {}, u"", true},
      {"empty pieces", {{"", os::kCodePage936}, {"", os::kCodePageUtf8}}, u"", true},
      {"ASCII", {{"C:\\a b.txt", os::kCodePage936}}, u"C:\\a b.txt", true},
      {"code page 936", {{"\xCE\xC4\xB1\xBE", os::kCodePage936}}, u"\u6587\u672C", true},  // 文本
      {"a 0x5C second byte", {{"\x95\x5C", os::kCodePage936}}, u"\u661E", true},              // 昞
      {"the euro sign, one byte", {{"\x80", os::kCodePage936}}, u"\u20AC", true},
      {"UTF-8 outside code page 936",
       {{"Escritorio \xC3\xB1\xED\x95\x9C \xF0\x9F\x98\x80", os::kCodePageUtf8}},
       u"Escritorio \u00F1\uD55C \U0001F600",
       true},
      {"code page 936 and UTF-8 joined",
       {{"\xD0\xB6\xD4\xD8\xA3\xBA", os::kCodePage936}, {"\r\n", os::kCodePage936}, {"C:\\\xC3\xB1", os::kCodePageUtf8}},
       u"\u5378\u8F7D\uFF1A\r\nC:\\\u00F1",
       true},
      // Not text: never guessed at, one U+FFFD for the piece.
      {"a lone lead byte at the end", {{"a\xCE", os::kCodePage936}}, u"\uFFFD", false},
      {"a pair code page 936 lacks", {{"x\x81\x20y", os::kCodePage936}}, u"\uFFFD", false},
      {"0xFF", {{"\xFF", os::kCodePage936}}, u"\uFFFD", false},
      {"GBK bytes taken for UTF-8", {{"\xCE\xC4", os::kCodePageUtf8}}, u"\uFFFD", false},
      {"a UTF-8 sequence cut short", {{"a\xE6\x96", os::kCodePageUtf8}}, u"\uFFFD", false},
      {"good pieces around a bad one",
       {{"a", os::kCodePage936}, {"\xFF", os::kCodePage936}, {"\xC3\xB1", os::kCodePageUtf8}},
       u"a\uFFFD\u00F1",
       false},
  };
  for (const Case& c : cases) {
    CWideString text;
    bool exact = true;
    for (const Piece& p : c.pieces) exact = text.Append(p.text, p.codePage) && exact;
    EXPECT_EQ(Readable(c.expected), Readable(Of(text))) << c.label;
    EXPECT_EQ(c.expected.size(), static_cast<size_t>(text.GetLength())) << c.label;
    EXPECT_EQ(0, text.GetString()[text.GetLength()]) << c.label << ": NUL-terminated";
    EXPECT_EQ(c.exact, exact) << c.label;
  }
}

// Texts of every length, past the inline room and by many pieces: nothing
// lost, copies alike.
TEST(WideString, GrowsAndCopies) {
  for (int n : {0, 1, CWideString::kInlineUnits - 1, CWideString::kInlineUnits, CWideString::kInlineUnits + 1, 1000}) {
    std::string gbk;
    std::u16string expected;
    CWideString byPieces;
    for (int i = 0; i < n; ++i) {
      gbk += "\xCE\xC4";  // 文
      expected += u'\u6587';
      EXPECT_TRUE(byPieces.Append("\xCE\xC4", os::kCodePage936));
    }
    CWideString whole(gbk.c_str(), os::kCodePage936);
    CWideString copy(whole);
    for (const CWideString* s : {&whole, &byPieces, &copy}) {
      EXPECT_EQ(expected.size(), static_cast<size_t>(s->GetLength())) << n;
      EXPECT_TRUE(Of(*s) == expected) << n << ": " << Readable(Of(*s));
    }
  }
}

void* NoMemory(size_t) { return nullptr; }

// Out of memory: the exception, and the string as it was. Short texts need
// no heap at all, "内存不足。" among them, so that it can still be shown.
TEST(WideString, RunningOutOfMemory) {
  CAfxScopedHeap heap;
  std::string longText(CWideString::kInlineUnits * 2, 'a');
  CWideString text("abc", os::kCodePage936);
  CWideString big(longText.c_str(), os::kCodePage936);
  AfxHeap().Alloc = NoMemory;

  EXPECT_THROW(text.Append(longText.c_str(), os::kCodePage936), CMemoryException);
  EXPECT_TRUE(Of(text) == u"abc") << Readable(Of(text));
  EXPECT_THROW(CWideString copy(big), CMemoryException);

  ASSERT_LT(std::strlen(kAfxOutOfMemoryText), static_cast<size_t>(CWideString::kInlineUnits));
  CWideString report(kAfxOutOfMemoryText, os::kCodePage936);
  EXPECT_EQ(Readable(u"\u5185\u5B58\u4E0D\u8DB3\u3002"), Readable(Of(report)));  // 内存不足。
}

// The form for people who read bytes: code page 936, "?" for each UTF-16
// unit that it cannot write, never a look-alike by best fit.
TEST(ToCodePage936, WritesWhatItCanAndMarksTheRest) {
  struct Case {
    const char* label;
    const char* utf8;
    std::string expected;
  } cases[] = {
      {"empty", "", ""},
      {"ASCII", "C:\\a.txt", "C:\\a.txt"},
      {"Chinese", "C:\\\xE6\x96\x87\xE6\x9C\xAC.txt", "C:\\\xCE\xC4\xB1\xBE.txt"},  // 文本
      {"u with acute is in the code page", "Men\xC3\xBA", "Men\xA8\xB2"},
      {"n with tilde is not: no best fit", "Espa\xC3\xB1ol", "Espa?ol"},
      {"Hangul", "\xED\x95\x9C", "?"},
      {"outside the BMP: two units", "\xF0\x9F\x98\x80", "??"},
      {"not UTF-8", "a\xCE\xC4", "?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, std::string(AfxToCodePage936(c.utf8))) << c.label;
  }
}

}  // namespace
