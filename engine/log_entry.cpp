// install.log's entries: the path a "[FILE]" line names, and the names that
// are spared.
#include <cstring>

#include "base/mbcs.h"
#include "engine/uninstall.h"

const char kSparedName[] = "uninstall.exe";

bool IsSparedEntry(const char* entry) {
  // Matched at every byte and in any letter case, not only where a
  // character starts in the lower-cased entry: lower-casing stops at a byte
  // pair that is no character, and the uninstaller must be spared even then.
  static const size_t n = sizeof kSparedName - 1;
  for (const char* p = entry; *p != '\0'; ++p) {
    if (mbcs::SameLetters(p, kSparedName, n)) return true;
  }
  return false;
}

namespace {

// The first backslash or slash from p on (Windows takes either), or the
// NUL; in code page 936 the second byte of a character is never one.
const char* NextSeparator(const char* p, bool utf8) {
  while (*p != '\0' && *p != '\\' && *p != '/') p += utf8 ? 1 : mbcs::CharLength(p);
  return p;
}

// Whether the path is a network path ("\\server\share", and what lies
// below it) or a device path ("\\?\...", "\\.\..."). Such a path names
// exactly what it says. "\\name" alone, with no share, is neither.
bool IsNetworkOrDevicePath(const char* path, bool utf8) {
  if (path[0] != '\\' || path[1] != '\\') return false;
  const char* server = path + 2;
  if ((server[0] == '?' || server[0] == '.') && server[1] == '\\') {
    return server[2] != '\0' && !mbcs::IsSpace(static_cast<unsigned char>(server[2]));
  }
  const char* share = NextSeparator(server, utf8);
  if (share == server || *share == '\0') return false;
  return NextSeparator(share + 1, utf8) != share + 1;
}

}  // namespace

CString EntryPath(const char* line, bool utf8) {
  CString entry(line);
  // Everything behind the first space; the whole line when there is none.
  // (No UTF-8 character holds the byte of a space.)
  const char* space = utf8 ? std::strchr(line, ' ') : nullptr;
  int at = utf8 ? (space != nullptr ? static_cast<int>(space - line) : -1) : entry.Find(' ');
  entry = entry.Right(entry.GetLength() - at - 1);
  // A backslash right behind the space makes the path relative to the
  // product folder. A network or device path begins with two, and the rule
  // would make it another path, from the root of the product's drive: such
  // a path is taken as written.
  if (entry.GetAt(0) == '\\' && !IsNetworkOrDevicePath(entry, utf8)) entry.SetAt(0, ' ');
  if (!utf8) {
    entry.MakeLower();
    entry.TrimLeft();
    entry.TrimRight();
    return entry;
  }
  // UTF-8: white space and capitals are ASCII bytes, which occur in no
  // other character, so the text is taken byte by byte.
  const char* text = entry;
  int begin = 0, end = entry.GetLength();
  while (begin < end && mbcs::IsSpace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && mbcs::IsSpace(static_cast<unsigned char>(text[end - 1]))) --end;
  CString trimmed(text + begin, end - begin);
  for (int i = 0; i < trimmed.GetLength(); ++i) {
    char c = trimmed.GetAt(i);
    if (c >= 'A' && c <= 'Z') trimmed.SetAt(i, static_cast<char>(c - 'A' + 'a'));
  }
  return trimmed;
}
