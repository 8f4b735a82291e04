// UTF-8 and UTF-16.
#include "base/unicode.h"

namespace unicode {
namespace {

bool Continues(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

int Utf8Length(const unsigned char* p, size_t left) {
  if (left == 0) return 0;
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  // The lead byte gives the length and the range of the second byte, which
  // shuts out the overlong forms, the surrogates and what lies past U+10FFFF.
  int length;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (left < static_cast<size_t>(length) || p[1] < low || p[1] > high) return 0;
  for (int i = 2; i < length; ++i) {
    if (!Continues(p[i])) return 0;
  }
  return length;
}

bool IsUtf8(const char* text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    // The bytes up to the NUL: a character that the NUL cuts is none.
    size_t left = 1;
    while (left < 4 && p[left] != 0) ++left;
    int n = Utf8Length(p, left);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

size_t Utf16ToUtf8(const unsigned char* units, size_t count, bool bigEndian, char* out) {
  auto unit = [units, bigEndian](size_t i) -> unsigned {
    const unsigned char* u = units + 2 * i;
    return bigEndian ? (u[0] << 8 | u[1]) : (u[1] << 8 | u[0]);
  };
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  for (size_t i = 0; i < count; ++i) {
    unsigned long c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 1) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      *o++ = static_cast<unsigned char>(c);
    } else if (c < 0x800) {
      *o++ = static_cast<unsigned char>(0xC0 | c >> 6);
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {  // a lone surrogate too
      *o++ = static_cast<unsigned char>(0xE0 | c >> 12);
      *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    } else {
      *o++ = static_cast<unsigned char>(0xF0 | c >> 18);
      *o++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
      *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
    }
  }
  return static_cast<size_t>(o - reinterpret_cast<unsigned char*>(out));
}

}  // namespace unicode
