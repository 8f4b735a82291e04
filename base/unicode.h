// UTF-8 and UTF-16 at the byte level, exactly.
//
// Text that Windows hands over in UTF-16 (the command line, an install.log
// with a UTF-16 byte-order mark) is carried on as UTF-8. A lone surrogate is
// no character, but dropping or replacing it would make other text of it (a
// log's path naming another file): it is carried as its three-byte form,
// which no well-formed UTF-8 holds, so that every check below refuses it.
#pragma once

#include <cstddef>

namespace unicode {

// The length (1 to 4) of the well-formed UTF-8 character that begins the
// `left` bytes at p; 0 when they begin none: a stray continuation byte, a
// byte that never occurs (C0, C1, F5-FF), an overlong form, a surrogate
// (U+D800-DFFF), a value beyond U+10FFFF, or a character cut short.
int Utf8Length(const unsigned char* p, size_t left);

// Whether the NUL-terminated text is well-formed UTF-8 throughout.
bool IsUtf8(const char* text);

// `count` UTF-16 code units, two bytes each in the given byte order, as
// UTF-8 in out, which must hold 3 * count bytes; the number of bytes
// written (no NUL is added; a U+0000 unit becomes a 0 byte). A lone
// surrogate becomes its three-byte form (see above).
size_t Utf16ToUtf8(const unsigned char* units, size_t count, bool bigEndian, char* out);

}  // namespace unicode
