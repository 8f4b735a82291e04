// The message shown when a run has ended: "卸载成功." when nothing is left
// behind, otherwise what is, shortened to fit a small screen; then, apart,
// what Windows removes at its next restart.
#pragma once

#include "engine/uninstall.h"
#include "framework/cstring.h"

// At most this many items are listed in each part; "……" stands for the rest.
const int kMaxItemsShown = 10;
// The widest a shown path may be, in bytes of code page 936, which are also
// its columns: a double-byte character is about twice as wide as a
// single-byte one. A message box wraps its text at about the width of its
// heading's 40 columns and more (Wine at some 300 pixels), and breaks
// Chinese text anywhere: 48 columns keep one item a line, and keep a
// product's path such as "C:\Program Files\Nolvex文本编辑器\data\词库.dat"
// whole.
const int kShownPathColumns = 48;

// The completion message for how a run ended.
CString CompletionMessage(const CRunOutcome& outcome);

// The path shortened to at most `columns` bytes: its drive (or network
// share) and as much of its end as fits, the file's name first, are kept,
// and "…" stands for what is cut from the middle. Never splits a
// double-byte character. A path that fits is returned as it is.
CString ShortenForDisplay(const char* path, int columns);
