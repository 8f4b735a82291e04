// Text on its way to a window: UTF-16, converted from the code page it is
// kept in, explicitly and exactly.
//
// The program keeps its own texts as code page 936 bytes (CString), and the
// paths that Windows named as UTF-8, which holds every character. Neither
// may reach an ANSI window call: Windows reads such bytes in the system's
// code page (the "language for non-Unicode programs" that the machine's
// owner chose), so on a Windows set to English (1252) or Japanese (932) the
// Chinese texts came out as "?" or as other characters, and "是" could not
// be told from "否". Every text that a window shows is therefore converted
// here, naming its code page, and handed to the wide calls
// (framework/afxwin.h). The conversion itself is the operating-system
// table's (os/os.h): on Windows MultiByteToWideChar with code page 936 or
// UTF-8 and MB_ERR_INVALID_CHARS, whatever the system's code page.
//
// CWideString is the window framework's, not one of the strings below the
// OS layer (base/): nothing beneath the windows needs UTF-16 text, and the
// one way it is filled from bytes is the OS layer's conversion.
//
// Memory comes from AfxAlloc, as for CString; a short text (up to
// kInlineUnits units with its NUL) needs none, so that "out of memory"
// itself can still be shown.
#pragma once

#include "base/cstring.h"
#include "os/os.h"

class CWideString {
 public:
  // Room for the program's short texts, "内存不足。" among them, and no more:
  // the application object holds two of these.
  static const int kInlineUnits = 16;

  CWideString();
  // Text of the code page (os::kCodePage936 or os::kCodePageUtf8), as Append.
  CWideString(const char* text, unsigned codePage);
  CWideString(const CWideString& other);
  ~CWideString();
  CWideString& operator=(const CWideString& other) = delete;

  void Empty() {
    length_ = 0;
    data_[0] = 0;
  }
  int GetLength() const { return length_; }
  bool IsEmpty() const { return length_ == 0; }
  // NUL-terminated; never null.
  const char16_t* GetString() const { return data_; }
#ifdef _WIN32
  // For the wide calls: wchar_t is a UTF-16 unit on Windows.
  operator const wchar_t*() const { return reinterpret_cast<const wchar_t*>(data_); }  // NOLINT: as CString's
#endif

  // Appends text of the code page (os::kCodePage936 or os::kCodePageUtf8),
  // converted exactly. Text that is not well-formed in that code page is
  // not guessed at: one U+FFFD (the replacement character) stands for all
  // of it, and the result is false.
  bool Append(const char* text, unsigned codePage);
  // Appends UTF-16 units as they are.
  void Append(const char16_t* units, int count);

 private:
  // Room for `length` units and the NUL.
  void Reserve(int length);

  char16_t* data_;  // inline_ or a block from AfxAlloc
  int length_;
  int capacity_;  // units data_ holds, the NUL included
  char16_t inline_[kInlineUnits];
};

// UTF-8 text in code page 936, for people who read bytes (a console, a
// script): a character that the code page cannot write becomes "?".
// (framework/afxtext936.cpp)
CString AfxToCodePage936(const char* utf8);
