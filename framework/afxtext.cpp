// Text for windows: UTF-16 from code page 936 and UTF-8.
#include "framework/afxtext.h"

#include <cstring>

namespace {

const char16_t kReplacement = 0xFFFD;

}  // namespace

CWideString::CWideString() : data_(inline_), length_(0), capacity_(kInlineUnits) { inline_[0] = 0; }

CWideString::CWideString(const char* text, unsigned codePage) : CWideString() { Append(text, codePage); }

CWideString::CWideString(const CWideString& other) : CWideString() { Append(other.data_, other.length_); }

CWideString::~CWideString() {
  if (data_ != inline_) AfxFree(data_);
}

void CWideString::Reserve(int length) {
  if (length < capacity_) return;
  // Doubling, so that a text appended piece by piece is copied few times.
  int capacity = capacity_;
  while (capacity <= length) capacity *= 2;
  char16_t* block = static_cast<char16_t*>(AfxAlloc(static_cast<size_t>(capacity) * sizeof(char16_t)));
  std::memcpy(block, data_, static_cast<size_t>(length_ + 1) * sizeof(char16_t));
  if (data_ != inline_) AfxFree(data_);
  data_ = block;
  capacity_ = capacity;
}

void CWideString::Append(const char16_t* units, int count) {
  Reserve(length_ + count);
  std::memcpy(data_ + length_, units, static_cast<size_t>(count) * sizeof(char16_t));
  length_ += count;
  data_[length_] = 0;
}

bool CWideString::Append(const char* text, unsigned codePage) {
  if (text[0] == '\0') return true;
  // First how many units, then the units: both counts with the NUL.
  int needed = os::Current().MultiByteToWideChar(codePage, text, nullptr, 0);
  if (needed > 1) {
    Reserve(length_ + needed - 1);
    if (os::Current().MultiByteToWideChar(codePage, text, data_ + length_, capacity_ - length_) == needed) {
      length_ += needed - 1;
      return true;
    }
    data_[length_] = 0;
  }
  Append(&kReplacement, 1);
  return false;
}
