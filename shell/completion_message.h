// The message shown when a run has ended: "卸载成功." when install.log was
// read whole (or is missing) and nothing is left behind; otherwise that the
// product may not be fully removed, and what is left, shortened to fit a
// small screen; then, apart, what Windows removes at its next restart. The
// items are paths as Windows names them (UTF-8), shown whole whatever
// characters they hold; the message comes in UTF-16, ready for the message
// box.
#pragma once

#include "engine/uninstall.h"
#include "framework/afxtext.h"
#include "framework/cstring.h"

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

// The completion message for what a run came to (UTF-8 paths).
CWideString CompletionMessage(const CRunOutcome& outcome);

// The columns the UTF-8 text takes (as kShownPathColumns counts them).
int DisplayColumns(const char* utf8);

// The UTF-8 path shortened to at most `columns` columns: its drive (or
// network share) and as much of its end as fits, the file's name first, are
// kept, and "…" stands for what is cut from the middle. Never splits a
// character. A path that fits is returned as it is.
CString ShortenForDisplay(const char* path, int columns);
