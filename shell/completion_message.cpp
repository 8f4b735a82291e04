// The completion message.
#include "shell/completion_message.h"

#include <cstring>

namespace {

const char kSucceeded[] = "\xD0\xB6\xD4\xD8\xB3\xC9\xB9\xA6.";  // "卸载成功."
// "卸载完成，但以下项目未能删除，请手动删除："
const char kLeftBehind[] =
    "\xD0\xB6\xD4\xD8\xCD\xEA\xB3\xC9\xA3\xAC\xB5\xAB\xD2\xD4\xCF\xC2\xCF\xEE\xC4\xBF\xCE\xB4\xC4\xDC"
    "\xC9\xBE\xB3\xFD\xA3\xAC\xC7\xEB\xCA\xD6\xB6\xAF\xC9\xBE\xB3\xFD\xA3\xBA";
// "install.log 未能完整读取，Nolvex文本编辑器 可能未被完全删除。"
const char kNotWhole[] =
    "install.log \xCE\xB4\xC4\xDC\xCD\xEA\xD5\xFB\xB6\xC1\xC8\xA1\xA3\xAC"
    "Nolvex\xCE\xC4\xB1\xBE\xB1\xE0\xBC\xAD\xC6\xF7 "
    "\xBF\xC9\xC4\xDC\xCE\xB4\xB1\xBB\xCD\xEA\xC8\xAB\xC9\xBE\xB3\xFD\xA1\xA3";
// "以下项目将在 Windows 下次重新启动时删除："
const char kScheduled[] =
    "\xD2\xD4\xCF\xC2\xCF\xEE\xC4\xBF\xBD\xAB\xD4\xDA Windows \xCF\xC2\xB4\xCE\xD6\xD8\xD0\xC2\xC6"
    "\xF4\xB6\xAF\xCA\xB1\xC9\xBE\xB3\xFD\xA3\xBA";
const char kMore[] = "\xA1\xAD\xA1\xAD";  // "……"
// "…" (U+2026) where it stands in a path, which is UTF-8.
const char kEllipsis[] = "\xE2\x80\xA6";
const int kEllipsisColumns = 2;

// The length in bytes of the UTF-8 character at p. A byte that starts none
// (a stray continuation byte, or a sequence that the NUL cuts short) counts
// as one of its own, so that nothing is read past the end.
int CharBytes(const char* p) {
  const unsigned char b = static_cast<unsigned char>(p[0]);
  const int n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  for (int i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// The columns of the character at p: as many as code page 936 has bytes
// for it, one for ASCII and the euro sign (U+20AC), two for any other
// character (also for one that the code page cannot write: they are as
// wide, or wider).
int CharColumns(const char* p) {
  if (static_cast<unsigned char>(p[0]) < 0x80) return 1;
  return CharBytes(p) == 3 && std::strncmp(p, "\xE2\x82\xAC", 3) == 0 ? 1 : 2;
}

int Columns(const char* text, int bytes) {
  int columns = 0;
  for (const char* p = text; p < text + bytes && *p != '\0'; p += CharBytes(p)) columns += CharColumns(p);
  return columns;
}

// Where the path's drive part ends: behind "C:\", or behind the share of
// "\\server\share\"; 0 when it has none.
int DriveLength(const char* path) {
  if (path[0] != '\0' && path[1] == ':' && path[2] == '\\') return 3;
  if (path[0] != '\\' || path[1] != '\\') return 0;
  int separators = 0;
  for (const char* p = path + 2; *p != '\0'; p += CharBytes(p)) {
    if (*p == '\\' && ++separators == 2) return static_cast<int>(p - path) + 1;
  }
  return 0;
}

}  // namespace

int DisplayColumns(const char* utf8) { return Columns(utf8, static_cast<int>(std::strlen(utf8))); }

CString ShortenForDisplay(const char* path, int columns) {
  const int length = static_cast<int>(std::strlen(path));
  const int total = Columns(path, length);
  if (total <= columns) return CString(path);
  int drive = DriveLength(path);
  int driveColumns = Columns(path, drive);
  // A drive part that would leave little room for the rest (a share with a
  // very long name) is not kept.
  if (driveColumns > columns / 3) drive = driveColumns = 0;
  const int room = columns - driveColumns - kEllipsisColumns;
  // The tail is the longest end of the path that fits, moved on to the next
  // backslash where that keeps at least half the room, so that whole folder
  // names show; otherwise a folder's name, or the file's, is cut at its
  // start. Cuts are made only where a character starts.
  int tail = length;
  int before = driveColumns;  // the columns in front of p
  for (const char* p = path + drive; *p != '\0'; before += CharColumns(p), p += CharBytes(p)) {
    const int rest = total - before;
    if (rest > room) continue;
    int at = static_cast<int>(p - path);
    if (tail == length) tail = at;
    if (*p == '\\') {
      if (rest >= room / 2) tail = at;
      break;
    }
  }
  CString shown(path, drive);
  shown += kEllipsis;
  shown += path + tail;
  return shown;
}

CMessageRoom MessageRoom(const CMessageMeasures& m) {
  CMessageRoom room = kRoomEnough;
  if (m.lineHeight <= 0 || m.columnWidth <= 0) return room;
  room.lines = (m.workHeight - m.captionHeight) / m.lineHeight - kReservedLines;
  if (room.lines < 1) room.lines = 1;
  // Beside the text: the icon and, around both, margins of about two
  // columns each.
  const int textWidth = m.workWidth * 5 / 8 - m.iconWidth - 6 * m.columnWidth;
  const int columns = textWidth / m.columnWidth;
  if (columns < room.columns) room.columns = columns < kLeastPathColumns ? kLeastPathColumns : columns;
  return room;
}

namespace {

// The lines a text of these code page 936 bytes takes in a box `columns`
// wide: each column it needs past the width starts another.
int LinesOf(const char* text936, int columns) {
  const int needed = static_cast<int>(std::strlen(text936));  // a column a byte in code page 936
  return needed <= columns ? 1 : (needed + columns - 1) / columns;
}

// The message's parts, in order: a heading and the items below it (none for
// a heading that stands alone).
struct Part {
  const char* heading;
  const CStringArray* items;
};

int Parts(const CRunOutcome& outcome, Part (&parts)[3]) {
  int n = 0;
  const CStringArray* left = &outcome.leftBehind;
  if (outcome.logNotWhole != kLogWhole) {
    // install.log not read to its end: what it lists behind that point was
    // never seen, so no list can say what is left.
    parts[n++] = {kNotWhole, nullptr};
    if (left->GetSize() != 0) parts[n++] = {kLeftBehind, left};
  } else {
    parts[n++] = {left->GetSize() == 0 ? kSucceeded : kLeftBehind, left->GetSize() == 0 ? nullptr : left};
  }
  // What Windows removes at its restart, apart. Nothing here restarts
  // Windows or asks to.
  if (outcome.scheduled.GetSize() != 0) parts[n++] = {kScheduled, &outcome.scheduled};
  return n;
}

// The lines the message takes with at most `shown` items a part: the
// headings (as wrapped where the room is narrower than they are), a blank
// line between parts, one line an item, and one for each "……".
int MessageLines(const Part* parts, int count, int shown, int columns) {
  int lines = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) ++lines;  // the blank line before it
    lines += LinesOf(parts[i].heading, columns);
    if (parts[i].items == nullptr) continue;
    const int items = parts[i].items->GetSize();
    lines += items < shown ? items : shown;
    if (items > shown) ++lines;
  }
  return lines;
}

// The items, one a line below what the message says so far: at most
// `shown`, and "……" for the rest.
void AppendItems(CWideString& message, const CStringArray& items, int shown, int columns) {
  for (int i = 0; i < items.GetSize() && i < shown; ++i) {
    message.Append("\r\n", os::kCodePage936);
    message.Append(ShortenForDisplay(items[i], columns), os::kCodePageUtf8);
  }
  if (items.GetSize() > shown) {
    message.Append("\r\n", os::kCodePage936);
    message.Append(kMore, os::kCodePage936);
  }
}

}  // namespace

int ItemsShown(const CRunOutcome& outcome, const CMessageRoom& room) {
  Part parts[3];
  const int count = Parts(outcome, parts);
  int shown = kMaxItemsShown;
  while (shown > 1 && MessageLines(parts, count, shown, room.columns) > room.lines) --shown;
  return shown;
}

CWideString CompletionMessage(const CRunOutcome& outcome, const CMessageRoom& room) {
  Part parts[3];
  const int count = Parts(outcome, parts);
  const int shown = ItemsShown(outcome, room);
  CWideString message;
  for (int i = 0; i < count; ++i) {
    // Every part after the first begins after a blank line.
    if (i > 0) message.Append("\r\n\r\n", os::kCodePage936);
    message.Append(parts[i].heading, os::kCodePage936);
    if (parts[i].items != nullptr) AppendItems(message, *parts[i].items, shown, room.columns);
  }
  return message;
}
