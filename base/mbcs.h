// Code page 936 (GBK) at the byte level: the program's ANSI code page.
//
// A byte from 0x81 to 0xFE leads a double-byte character and always takes
// the next byte with it (unless that is the terminating NUL), so the second
// byte of a character, which may be 0x5C '\', 0x20 or an ASCII letter, is
// never seen as a character of its own. Code page 936 defines every pair
// whose second byte is 0x40-0x7E or 0x80-0xFE; any other pair is no
// character.
#pragma once

#include <cstddef>

namespace mbcs {

inline bool IsLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }

inline bool IsTrailByte(unsigned char b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE);
}

// The length in bytes of the character at p: 2 for a lead byte followed by
// anything but NUL, otherwise 1 (a lone lead byte at the end counts as one).
inline int CharLength(const char* p) {
  return IsLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0' ? 2 : 1;
}

// Whether the NUL-terminated text is well-formed code page 936: every lead
// byte is followed by a trail byte, and no byte is 0xFF. (0x80 stands alone
// for the euro sign.) Windows refuses to convert anything else exactly.
bool IsWellFormed(const char* text);

// Whether the NUL-terminated text ends in a backslash of its own: not in
// the second byte of a double-byte character, which may be 0x5C.
bool EndsInBackslash(const char* text);

// Whether a and b are equal but for the letter case of A-Z, in their first
// n bytes (or up to their NULs). Byte by byte: fit for ASCII words and for
// UTF-8 text, in which no byte of another character is an ASCII letter (in
// code page 936 the second byte of a character may be one).
bool SameLetters(const char* a, const char* b, size_t n = static_cast<size_t>(-1));

// ASCII white space as the C run time's isspace sees it in this code page.
inline bool IsSpace(unsigned char b) { return b == ' ' || (b >= 0x09 && b <= 0x0D); }

// The lower-case form of the double-byte character lead,trail, in place.
// Returns false when the pair is no character of the code page. Characters
// without a lower-case form, and those whose lower-case form the code page
// cannot write (Roman numerals eleven and twelve), stay as they are.
bool LowerPair(unsigned char* lead, unsigned char* trail);

// Lower-cases the NUL-terminated text in place: A-Z, and double-byte
// characters with a lower-case form. Stops at the first pair that is no
// character; the bytes from there on keep their case.
void LowerInPlace(char* text);

}  // namespace mbcs
