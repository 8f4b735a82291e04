// The completion message.
#include "shell/completion_message.h"

#include <cstring>

#include "framework/mbcs.h"

namespace {

const char kSucceeded[] = "\xD0\xB6\xD4\xD8\xB3\xC9\xB9\xA6.";  // "卸载成功."
// "卸载完成，但以下项目未能删除，请手动删除："
const char kLeftBehind[] =
    "\xD0\xB6\xD4\xD8\xCD\xEA\xB3\xC9\xA3\xAC\xB5\xAB\xD2\xD4\xCF\xC2\xCF\xEE\xC4\xBF\xCE\xB4\xC4\xDC"
    "\xC9\xBE\xB3\xFD\xA3\xAC\xC7\xEB\xCA\xD6\xB6\xAF\xC9\xBE\xB3\xFD\xA3\xBA";
// "以下项目将在 Windows 下次重新启动时删除："
const char kScheduled[] =
    "\xD2\xD4\xCF\xC2\xCF\xEE\xC4\xBF\xBD\xAB\xD4\xDA Windows \xCF\xC2\xB4\xCE\xD6\xD8\xD0\xC2\xC6"
    "\xF4\xB6\xAF\xCA\xB1\xC9\xBE\xB3\xFD\xA3\xBA";
const char kMore[] = "\xA1\xAD\xA1\xAD";  // "……"
const char kEllipsis[] = "\xA1\xAD";      // "…"
const int kEllipsisColumns = 2;

// Where the path's drive part ends: behind "C:\", or behind the share of
// "\\server\share\"; 0 when it has none.
int DriveLength(const char* path) {
  if (path[0] != '\0' && path[1] == ':' && path[2] == '\\') return 3;
  if (path[0] != '\\' || path[1] != '\\') return 0;
  int separators = 0;
  for (const char* p = path + 2; *p != '\0'; p += mbcs::CharLength(p)) {
    if (*p == '\\' && ++separators == 2) return static_cast<int>(p - path) + 1;
  }
  return 0;
}

}  // namespace

CString ShortenForDisplay(const char* path, int columns) {
  const int length = static_cast<int>(std::strlen(path));
  if (length <= columns) return CString(path);
  int drive = DriveLength(path);
  // A drive part that would leave little room for the rest (a share with a
  // very long name) is not kept.
  if (drive > columns / 3) drive = 0;
  const int room = columns - drive - kEllipsisColumns;
  // The tail is the longest end of the path that fits, moved on to the next
  // backslash where that keeps at least half the room, so that whole folder
  // names show; otherwise a folder's name, or the file's, is cut at its
  // start. Cuts are made only where a character starts.
  int tail = length;
  for (const char* p = path + drive; *p != '\0'; p += mbcs::CharLength(p)) {
    int at = static_cast<int>(p - path);
    if (length - at > room) continue;
    if (tail == length) tail = at;
    if (*p == '\\') {
      if (length - at >= room / 2) tail = at;
      break;
    }
  }
  CString shown(path, drive);
  shown += kEllipsis;
  shown += path + tail;
  return shown;
}

namespace {

// The items, one a line below what the message says so far: at most
// kMaxItemsShown, and "……" for the rest.
void AppendItems(CString& message, const CStringArray& items) {
  for (int i = 0; i < items.GetSize() && i < kMaxItemsShown; ++i) {
    message += "\r\n";
    message += ShortenForDisplay(items[i], kShownPathColumns);
  }
  if (items.GetSize() > kMaxItemsShown) {
    message += "\r\n";
    message += kMore;
  }
}

}  // namespace

CString CompletionMessage(const CRunOutcome& outcome) {
  const CStringArray& leftBehind = outcome.leftBehind;
  CString message(leftBehind.GetSize() == 0 ? kSucceeded : kLeftBehind);
  AppendItems(message, leftBehind);
  // What Windows removes at its restart, apart, after a blank line. Nothing
  // here restarts Windows or asks to.
  if (outcome.scheduled.GetSize() != 0) {
    message += "\r\n\r\n";
    message += kScheduled;
    AppendItems(message, outcome.scheduled);
  }
  return message;
}
