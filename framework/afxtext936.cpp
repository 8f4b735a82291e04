// UTF-8 in code page 936 for people. Apart from afxtext.cpp: the shipped
// program never needs it, and the linker takes in whole object files.
#include "framework/afxtext.h"

CString AfxToCodePage936(const char* utf8) {
  CWideString wide(utf8, os::kCodePageUtf8);
  int needed = os::Current().WideCharToMultiByte(wide.GetString(), nullptr, 0);
  if (needed <= 1) return CString();
  CAfxBuffer bytes;
  char* p = bytes.Allocate(static_cast<size_t>(needed));
  if (os::Current().WideCharToMultiByte(wide.GetString(), p, needed) != needed) return CString();
  return CString(p, needed - 1);
}
