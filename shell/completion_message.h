// The message shown when a run has ended: "卸载成功." when install.log was
// read whole (or is missing) and nothing is left behind; otherwise that the
// product may not be fully removed, and what is left, shortened and counted
// to fit the screen at its resolution; then, apart, what Windows removes at
// its next restart. The
// items are paths as Windows names them (UTF-8), shown whole whatever
// characters they hold; the message comes in UTF-16, ready for the message
// box.
#pragma once

#include "engine/uninstall.h"
#include "framework/afxmeasure.h"
#include "framework/afxtext.h"
#include "base/cstring.h"

// At most this many items are listed in each part; "……" stands for the rest.
const int kMaxItemsShown = 10;
// The widest a shown path may be, in columns: a character takes one column
// where code page 936 writes it in one byte (ASCII and the euro sign) and
// two otherwise, about as wide as it is drawn. A message box wraps its text
// at about the width of its heading's 40 columns and more (Wine at some 300
// pixels), and breaks Chinese text anywhere: 48 columns keep one item a
// line, and keep a product's path such as
// "C:\Program Files\Nolvex文本编辑器\data\词库.dat" whole.
const int kShownPathColumns = 48;

// The room a message has on the screen: how wide a shown path may be, in
// columns, and how many lines of text the message may take (a line that the
// box must wrap counts as the lines it becomes).
struct CMessageRoom {
  int columns;
  int lines;
};

// Room for ten items a part, each kShownPathColumns wide.
const CMessageRoom kRoomEnough = {kShownPathColumns, 1 << 20};

// The room left on a screen with these measures (at the resolution the box
// is shown at). Above and below its text a message box keeps its caption,
// margins and a row of buttons: the caption and kReservedLines lines of the
// message font cover them, on Windows 10 as under Wine. Its text gets 5/8 of
// the work area's width beside the icon and margins: on a small screen no
// Windows has wrapped it narrower; on a large one kShownPathColumns rule.
// Never fewer than kLeastPathColumns columns or one line.
const int kReservedLines = 7;
const int kLeastPathColumns = 16;
CMessageRoom MessageRoom(const CMessageMeasures& measures);

// The completion message for what a run came to (UTF-8 paths), in the room
// given: each part lists as many items as the room holds, at most
// kMaxItemsShown and at least one, and "……" for the rest.
CWideString CompletionMessage(const CRunOutcome& outcome, const CMessageRoom& room = kRoomEnough);

// How many items each part of that message lists.
int ItemsShown(const CRunOutcome& outcome, const CMessageRoom& room);

// The columns the UTF-8 text takes (as kShownPathColumns counts them).
int DisplayColumns(const char* utf8);

// The UTF-8 path shortened to at most `columns` columns: its drive (or
// network share) and as much of its end as fits, the file's name first, are
// kept, and "…" stands for what is cut from the middle. Never splits a
// character. A path that fits is returned as it is.
CString ShortenForDisplay(const char* path, int columns);
