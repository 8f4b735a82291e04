// The program's code page 936 rules against Windows' own conversion, for
// every byte and every double-byte pair; its UTF-8 and UTF-16 rules likewise.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/cstring.h"
#include "base/mbcs.h"
#include "base/unicode.h"
#include "tests/support/testfs.h"

namespace {

TEST(CodePage936, TheAnsiCodePageIs936) { ASSERT_EQ(936u, GetACP()) << "run under a zh_CN locale"; }

// Lead bytes as Windows sees them.
TEST(CodePage936, LeadBytesMatchWindows) {
  for (int b = 0; b < 256; ++b) {
    EXPECT_EQ(IsDBCSLeadByteEx(936, static_cast<BYTE>(b)) != FALSE, mbcs::IsLeadByte(static_cast<unsigned char>(b)))
        << "byte " << b;
  }
}

// A pair is a character exactly when Windows converts it to one; its
// lower-case form is Windows' lower case of that character, converted back,
// when the code page can write it.
TEST(CodePage936, EveryPairLowerCasesAsWindowsDoes) {
  int pairs = 0, lowered = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x01; trail <= 0xFF; ++trail) {
      char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      WCHAR wide[4];
      int n = MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, in, 2, wide, 4);
      unsigned char l = static_cast<unsigned char>(lead), t = static_cast<unsigned char>(trail);
      bool isChar = mbcs::LowerPair(&l, &t);
      ASSERT_EQ(n == 1, isChar) << std::hex << "pair " << lead << " " << trail;
      if (!isChar) continue;
      ++pairs;
      WCHAR lower = wide[0];
      CharLowerBuffW(&lower, 1);
      char back[4] = {};
      BOOL defaulted = FALSE;
      int m = WideCharToMultiByte(936, 0, &lower, 1, back, sizeof back, nullptr, &defaulted);
      unsigned char expectLead = static_cast<unsigned char>(lead), expectTrail = static_cast<unsigned char>(trail);
      if (lower != wide[0] && m == 2 && !defaulted) {
        expectLead = static_cast<unsigned char>(back[0]);
        expectTrail = static_cast<unsigned char>(back[1]);
        ++lowered;
      }
      EXPECT_EQ(expectLead, l) << std::hex << "pair " << lead << " " << trail;
      EXPECT_EQ(expectTrail, t) << std::hex << "pair " << lead << " " << trail;
    }
  }
  std::printf("pairs %d, with a lower-case form %d\n", pairs, lowered);
  EXPECT_EQ(93, lowered);
}

// Well-formed text is what Windows converts exactly: every single byte and
// every pair, alone and between ASCII letters, and a lead byte at the end.
TEST(CodePage936, WellFormedTextIsWhatWindowsConverts) {
  auto windows = [](const std::string& text) {
    WCHAR wide[16];
    return MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide, 16) > 0;
  };
  for (int b = 1; b < 256; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(windows(one), mbcs::IsWellFormed(one.c_str())) << std::hex << "byte " << b;
    std::string inside = "a" + one + "b";
    EXPECT_EQ(windows(inside), mbcs::IsWellFormed(inside.c_str())) << std::hex << "a, byte " << b << ", b";
    for (int t = 1; t < 256; ++t) {
      std::string pair = "x" + one + std::string(1, static_cast<char>(t)) + "y";
      ASSERT_EQ(windows(pair), mbcs::IsWellFormed(pair.c_str())) << std::hex << "pair " << b << " " << t;
    }
  }
}

// CString::MakeLower over text with every capital, against Windows' own
// lower-casing of the same text.
TEST(CodePage936, MakeLowerMatchesWindowsOnMixedText) {
  const char* samples[] = {
      "C:\\PROGRAM FILES\\NOLVEX\xCE\xC4\xB1\xBE\\\xA3\xC1\xA3\xC2.TXT",
      "\xA6\xA1\xA6\xA2\xA7\xA1\xA7\xC1\\ABC\x81\x5C" "DEF",
      "\xA2\xF1\xA2\xFA MIXED Case",
  };
  for (const char* s : samples) {
    WCHAR wide[256];
    int n = MultiByteToWideChar(936, 0, s, -1, wide, 256);
    CharLowerBuffW(wide, n - 1);
    char expected[512];
    WideCharToMultiByte(936, 0, wide, -1, expected, sizeof expected, nullptr, nullptr);
    CString c(s);
    c.MakeLower();
    EXPECT_STREQ(expected, c) << s;
  }
}

// Well-formed UTF-8 is what Windows converts exactly: every one- and
// two-byte sequence, every lead byte of three and four with every second
// byte (the one that shuts out overlong forms, surrogates and values past
// U+10FFFF) and each kind of third and fourth, and each of them cut short.
TEST(Utf8, WellFormedIsWhatWindowsConverts) {
  auto windows = [](const std::string& text) {
    WCHAR wide[16];
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, wide, 16) > 0;
  };
  const int tails[] = {0x00, 0x3F, 0x7F, 0x80, 0x9F, 0xA0, 0xBF, 0xC0, 0xFF};
  int checked = 0;
  for (int a = 1; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (int c : tails) {
        for (int d : tails) {
          if (a < 0xE0 && (c != 0 || d != 0)) continue;  // two bytes: the rest needs no variety
          if (a < 0xF0 && d != 0) continue;
          std::string text = "x" + std::string(1, static_cast<char>(a));
          if (b != 0) text += static_cast<char>(b);
          if (b != 0 && c != 0) text += static_cast<char>(c);
          if (b != 0 && c != 0 && d != 0) text += static_cast<char>(d);
          text += "y";
          ASSERT_EQ(windows(text), unicode::IsUtf8(text.c_str())) << std::hex << a << " " << b << " " << c << " " << d;
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 100000);
}

// UTF-16 to UTF-8 as Windows converts it, for every unit that is no
// surrogate and for pairs across the whole range; a lone surrogate, which
// Windows would replace, keeps its own three bytes.
TEST(Utf8, FromUtf16AsWindowsConverts) {
  auto check = [](const std::wstring& text) {
    std::string expected(text.size() * 3 + 1, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), &expected[0],
                                static_cast<int>(expected.size()), nullptr, nullptr);
    expected.resize(static_cast<size_t>(n));
    std::string got(text.size() * 3, '\0');
    for (bool big : {false, true}) {
      std::string bytes = testfs::Utf16Bytes(std::u16string(text.begin(), text.end()), big, false);
      size_t length = unicode::Utf16ToUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), text.size(), big, &got[0]);
      ASSERT_EQ(expected, got.substr(0, length)) << std::hex << static_cast<unsigned>(text[0]) << (big ? " BE" : " LE");
    }
  };
  for (unsigned u = 1; u < 0x10000; ++u) {
    if (u >= 0xD800 && u < 0xE000) continue;
    check(std::wstring(1, static_cast<wchar_t>(u)) + L"a");
  }
  for (unsigned high = 0xD800; high < 0xDC00; high += 0x3F) {
    for (unsigned low : {0xDC00u, 0xDD55u, 0xDFFFu}) check({static_cast<wchar_t>(high), static_cast<wchar_t>(low), L'z'});
  }
  const unsigned char lone[] = {0x00, 0xD8, 0x41, 0x00, 0xFF, 0xDF};  // U+D800, "A", U+DFFF (LE)
  char out[9];
  ASSERT_EQ(7u, unicode::Utf16ToUtf8(lone, 3, false, out));
  EXPECT_EQ(std::string("\xED\xA0\x80" "A\xED\xBF\xBF"), std::string(out, 7));
  EXPECT_FALSE(unicode::IsUtf8(std::string(out, 7).c_str()));
}

}  // namespace
