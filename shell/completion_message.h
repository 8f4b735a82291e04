// The message shown when a run has ended: "卸载成功." when nothing is left
// behind, otherwise what is, shortened to fit a small screen.
#pragma once

#include "framework/cstring.h"

// At most this many items are listed; "……" stands for the rest.
const int kMaxItemsShown = 10;
// The widest a shown path may be, in bytes of code page 936, which are also
// its columns: a double-byte character is about twice as wide as a
// single-byte one. Eighty columns of the message box font fit a screen of
// 1024 pixels with room for the icon and the frame.
const int kShownPathColumns = 80;

// The completion message for what a run left behind.
CString CompletionMessage(const CStringArray& leftBehind);

// The path shortened to at most `columns` bytes: its drive (or network
// share) and its end, the file's name, are kept, and "…" stands for what is
// cut from the middle. Never splits a double-byte character. A path that
// fits is returned as it is.
CString ShortenForDisplay(const char* path, int columns);
