// CString and CStringArray.
#include "base/cstring.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "base/mbcs.h"

namespace {
// One shared text for every empty string; it is never freed, so each release first compares data_
// against it.
char g_empty[1] = {'\0'};

// The cast to size_t comes before the +1 for the terminator, so a length of INT_MAX does not wrap.
char* NewText(int length) { return static_cast<char*>(AfxAlloc(static_cast<size_t>(length) + 1)); }
}  // namespace

CString::CString() : data_(g_empty), length_(0) {}

CString::CString(const char* text) : data_(g_empty), length_(0) {
  Assign(text, text == nullptr ? 0 : static_cast<int>(std::strlen(text)));
}

CString::CString(const char* text, int length) : data_(g_empty), length_(0) { Assign(text, length); }

CString::CString(const CString& other) : data_(g_empty), length_(0) { Assign(other.data_, other.length_); }

CString::~CString() {
  if (data_ != g_empty) AfxFree(data_);
}

CString& CString::operator=(const CString& other) {
  if (this != &other) Assign(other.data_, other.length_);
  return *this;
}

CString& CString::operator=(const char* text) {
  Assign(text, text == nullptr ? 0 : static_cast<int>(std::strlen(text)));
  return *this;
}

// The new text is allocated before the old one is released, so a failure
// leaves the string unchanged. text may point into this string.
void CString::Assign(const char* text, int length) {
  char* fresh = g_empty;
  // A zero length takes no memory and points at the shared empty text.
  if (length > 0) {
    fresh = NewText(length);
    std::memcpy(fresh, text, static_cast<size_t>(length));
    fresh[length] = '\0';
  }
  if (data_ != g_empty) AfxFree(data_);
  data_ = fresh;
  length_ = length;
}

int CString::Find(char ch) const {
  // Stepping by whole characters means a trail byte equal to ch is skipped, not reported.
  for (const char* p = data_; *p != '\0'; p += mbcs::CharLength(p)) {
    if (*p == ch) return static_cast<int>(p - data_);
  }
  return -1;
}

int CString::Find(const char* sub) const {
  size_t n = std::strlen(sub);
  for (const char* p = data_; *p != '\0'; p += mbcs::CharLength(p)) {
    if (std::strncmp(p, sub, n) == 0) return static_cast<int>(p - data_);
  }
  // An empty sub only gets here for an empty string, and is still found at 0; on any other string
  // it matches at the first position.
  return n == 0 ? 0 : -1;
}

int CString::ReverseFind(char ch) const {
  int found = -1;
  for (const char* p = data_; *p != '\0'; p += mbcs::CharLength(p)) {
    // Each match overwrites the last, so the final one found is returned.
    if (*p == ch) found = static_cast<int>(p - data_);
  }
  return found;
}

CString CString::Left(int count) const {
  if (count < 0) count = 0;
  // Counts are clamped to the text: on "abc", Left(10) gives "abc" and Left(-1) gives "".
  if (count > length_) count = length_;
  return CString(data_, count);
}

CString CString::Right(int count) const {
  if (count < 0) count = 0;
  if (count > length_) count = length_;
  // On "hello", Right(2) starts at 5 - 2 = 3 and gives "lo".
  return CString(data_ + (length_ - count), count);
}

void CString::MakeLower() {
  // Skipped when empty, so the shared empty text is never written.
  if (length_ > 0) mbcs::LowerInPlace(data_);
}

void CString::TrimLeft() {
  const char* p = data_;
  while (*p != '\0' && mbcs::IsSpace(static_cast<unsigned char>(*p))) ++p;
  // p points into this string, which Assign allows; "  ab" keeps 4 - 2 = 2 bytes.
  if (p != data_) Assign(p, length_ - static_cast<int>(p - data_));
}

// Walks forward character by character and remembers where the last run of
// white space began, so the second byte of a double-byte character is never
// taken for white space; a lone lead byte at the end is one character.
void CString::TrimRight() {
  const char* trailing = nullptr;
  for (const char* p = data_; *p != '\0'; p += mbcs::CharLength(p)) {
    if (mbcs::IsSpace(static_cast<unsigned char>(*p))) {
      if (trailing == nullptr) trailing = p;
    } else {
      trailing = nullptr;
    }
  }
  // On "ab  ", trailing is at 2, so the first two bytes are kept.
  if (trailing != nullptr) Assign(data_, static_cast<int>(trailing - data_));
}

namespace {

// Writes the formatted text to out (when not null) and returns its length.
int FormatInto(char* out, const char* format, va_list args) {
  int total = 0;
  for (const char* f = format; *f != '\0'; ++f) {
    const char* piece = f;
    int pieceLength = 1;
    // Room for a minus sign and every digit of an int.
    char number[24];
    if (f[0] == '%' && f[1] == 's') {
      piece = va_arg(args, const char*);
      if (piece == nullptr) piece = "(null)";
      pieceLength = static_cast<int>(std::strlen(piece));
      ++f;
    } else if (f[0] == '%' && f[1] == 'd') {
      const int n = va_arg(args, int);
      // The magnitude as unsigned, which holds that of INT_MIN too (and
      // keeps the 64-bit division routines out of the 32-bit program).
      unsigned v = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
      char digits[24];
      int d = 0;
      pieceLength = 0;
      // -5 gives v = 5, one digit, then "-5".
      if (n < 0) number[pieceLength++] = '-';
      // A do loop, so zero still writes "0".
      do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
      } while (v != 0);
      while (d > 0) number[pieceLength++] = digits[--d];
      piece = number;
      ++f;
    } else if (f[0] == '%' && f[1] == '%') {
      // piece still points at the first '%' with length 1, so one '%' is copied; any other '%'
      // sequence is copied byte by byte as it stands.
      ++f;
    }
    // With out null this is the measuring pass, which only adds up lengths.
    if (out != nullptr) std::memcpy(out + total, piece, static_cast<size_t>(pieceLength));
    total += pieceLength;
  }
  return total;
}

}  // namespace

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The first pass uses up args, so the writing pass needs its own copy.
  va_copy(again, args);
  int length = FormatInto(nullptr, format, args);
  va_end(args);
  char* text = nullptr;
  try {
    // If this throws, the old text is still held and the copied list is ended before rethrowing.
    text = NewText(length);
  } catch (...) {
    va_end(again);
    throw;
  }
  FormatInto(text, format, again);
  va_end(again);
  // FormatInto writes no terminator.
  text[length] = '\0';
  if (data_ != g_empty) AfxFree(data_);
  data_ = text;
  length_ = length;
}

void CString::Swap(CString& other) {
  char* d = data_;
  int n = length_;
  data_ = other.data_;
  length_ = other.length_;
  other.data_ = d;
  other.length_ = n;
}

CString& CString::operator+=(const char* text) {
  int extra = static_cast<int>(std::strlen(text));
  char* fresh = NewText(length_ + extra);
  std::memcpy(fresh, data_, static_cast<size_t>(length_));
  // The extra byte copies text's terminator.
  std::memcpy(fresh + length_, text, static_cast<size_t>(extra) + 1);
  if (data_ != g_empty) AfxFree(data_);
  data_ = fresh;
  length_ += extra;
  return *this;
}

CString operator+(const CString& a, const char* b) {
  CString result(a);
  result += b;
  return result;
}

CStringArray::~CStringArray() { RemoveAll(); }

void CStringArray::Add(const char* text) {
  CString item(text);  // made first: a failure leaves the array as it was
  if (size_ == capacity_) {
    // Capacity goes 0, 8, 16, 32 and so on.
    int capacity = capacity_ == 0 ? 8 : capacity_ * 2;
    CString* grown = static_cast<CString*>(AfxAlloc(sizeof(CString) * static_cast<size_t>(capacity)));
    // Every slot is built empty, which is why the old array's slots past size_ and RemoveAll's
    // loop up to capacity_ destroy them too.
    for (int i = 0; i < capacity; ++i) new (&grown[i]) CString();
    for (int i = 0; i < size_; ++i) {
      // Swap moves each string without allocating; the old slot is left holding the empty text, so
      // its destructor frees nothing.
      grown[i].Swap(items_[i]);
      items_[i].~CString();
    }
    for (int i = size_; i < capacity_; ++i) items_[i].~CString();
    AfxFree(items_);
    items_ = grown;
    capacity_ = capacity;
  }
  // The item takes the slot's empty text, so its destructor frees nothing.
  items_[size_++].Swap(item);
}

void CStringArray::RemoveAll() {
  // On an array that never grew, capacity_ is 0 and items_ is null, which AfxFree accepts.
  for (int i = 0; i < capacity_; ++i) items_[i].~CString();
  AfxFree(items_);
  items_ = nullptr;
  size_ = 0;
  capacity_ = 0;
}
