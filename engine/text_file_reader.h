// CTextFileReader: loads a whole text file in one read and hands it out line
// by line. Bytes only: a line ends at CR or LF (which never occur inside a
// code page 936 character, nor inside a UTF-8 one); a NUL byte ends the text.
//
// A file without a byte-order mark is code page 936 text and is handed out
// as it is. One that begins with a mark is Unicode: the UTF-8 mark is passed
// over, and UTF-16 in either byte order is converted to UTF-8, exactly (a
// lone surrogate keeps a form that no UTF-8 holds); the lines are then UTF-8.
// The reader also tells whether its text reaches the file's end.
#pragma once

#include <cstddef>

#include "base/afxmem.h"

class CTextFileReader {
 public:
  enum ResultCode { kOk = 0, kCannotOpen = 1, kCannotSize = 2, kCannotRead = 3 };
  enum LineResult { kLine = 0, kEnd = 1, kTooLong = 2 };
  // What the file was written in.
  enum Encoding { kAnsi = 0, kUtf8Marked = 1, kUtf16Le = 2, kUtf16Be = 3 };
  // Where the text ends short of the file's end, if it does.
  enum Cut {
    kWhole = 0,       // the text is all of the file
    kCutAtNul = 1,    // a NUL byte inside the file: nothing behind it is seen
    kCutShort = 2,    // the read brought fewer bytes than the file has
    kCutOddByte = 3,  // UTF-16 with a byte left over: half a character
  };

  CTextFileReader();
  virtual ~CTextFileReader();
  CTextFileReader(const CTextFileReader&) = delete;
  CTextFileReader& operator=(const CTextFileReader&) = delete;

  // Loads the file; a ResultCode. Whatever was loaded before is dropped
  // first. Running out of memory for the text throws CMemoryException. The
  // file is open only while Open runs.
  int Open(const char* path);

  // Stores the next line, NUL-terminated and without its line break, in
  // line (size bytes): kLine. kEnd when nothing is left (line untouched).
  // A line that does not fit in size - 1 bytes is passed over whole and
  // kTooLong returned, with line set empty: no part of it is ever handed
  // out as a line. The line breaks that follow a line are all passed over,
  // so empty lines are never returned, except one at the very start.
  int ReadLine(char* line, size_t size);

  // Reads lines until one begins with prefix (byte for byte, case-sensitive):
  // 0, the line in line. 1 (kEnd) when the text ends first. A line that
  // begins with prefix but does not fit gives kTooLong, line set empty, and
  // the next call goes on behind it. Lines passed over are consumed.
  int FindLine(const char* prefix, char* line, size_t size);

  // Back to the text's first line, to go through it again.
  void Rewind() { cursor_ = first_; }

  // Drops the text. Safe to call at any time.
  void Close();

  // Of the text loaded (kAnsi and kWhole while nothing is).
  int GetEncoding() const { return encoding_; }
  bool LinesAreUtf8() const { return encoding_ != kAnsi; }
  int GetCut() const { return cut_; }

 private:
  CAfxBuffer text_;
  const char* cursor_;  // null exactly when no text is loaded
  const char* first_;   // where the text begins (behind a mark); null likewise
  int encoding_;
  int cut_;
};
