// CTextFileReader.
#include "engine/text_file_reader.h"

#include <cstdint>
#include <cstring>

#include "base/unicode.h"
#include "os/os.h"

CTextFileReader::CTextFileReader() : cursor_(nullptr), first_(nullptr), encoding_(kAnsi), cut_(kWhole) {}

CTextFileReader::~CTextFileReader() { Close(); }

void CTextFileReader::Close() {
  text_.Free();
  cursor_ = nullptr;
  first_ = nullptr;
  encoding_ = kAnsi;
  cut_ = kWhole;
}

int CTextFileReader::Open(const char* path) {
  Close();
  os::CHandle file(os::Current().CreateFileA(path));
  if (!file.IsOpen()) return kCannotOpen;
  uint32_t size = os::Current().GetFileSize(file.Get());
  if (size == os::kInvalidFileSize) return kCannotSize;

  // One byte more than the file, all zero: the text always ends in a NUL,
  // and a short read leaves zeros that end it early. Held here until it is
  // ready, so that running out of memory on the way leaves nothing loaded.
  CAfxBuffer raw;
  char* text = raw.Allocate(static_cast<size_t>(size) + 1);
  std::memset(text, 0, static_cast<size_t>(size) + 1);
  uint32_t read = 0;
  if (!os::Current().ReadFile(file.Get(), text, size, &read)) return kCannotRead;
  if (read > size) read = size;
  int cut = read < size ? kCutShort : kWhole;
  int encoding = kAnsi;
  size_t start = 0;  // where the text begins, behind a mark
  size_t length = read;
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  if (read >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding = kUtf8Marked;
    start = 3;
    length -= 3;
  } else if (read >= 2 && ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
    encoding = bytes[0] == 0xFF ? kUtf16Le : kUtf16Be;
    const size_t units = (read - 2) / 2;
    if ((read - 2) % 2 != 0 && cut == kWhole) cut = kCutOddByte;
    // A UTF-16 unit takes at most three bytes of UTF-8 (a pair, four). On a
    // 32-bit system three times a large file's units may not be counted.
    if (units > (static_cast<size_t>(-1) - 1) / 3) AfxThrowMemoryException();
    CAfxBuffer converted;
    char* utf8 = converted.Allocate(3 * units + 1);
    length = unicode::Utf16ToUtf8(bytes + 2, units, encoding == kUtf16Be, utf8);
    utf8[length] = '\0';
    raw.Swap(converted);
  }
  // The text ends at its first NUL; one before the file's end cuts it.
  if (cut == kWhole && std::memchr(raw.Get() + start, '\0', length) != nullptr) cut = kCutAtNul;
  text_.Swap(raw);
  cursor_ = text_.Get() + start;
  first_ = cursor_;
  encoding_ = encoding;
  cut_ = cut;
  return kOk;
}

int CTextFileReader::ReadLine(char* line, size_t size) {
  if (cursor_ == nullptr || *cursor_ == '\0') return kEnd;
  // The first NUL ends the text, so the search stops there too.
  size_t length = std::strcspn(cursor_, "\r\n");
  int result = kLine;
  if (length >= size) {
    if (size > 0) line[0] = '\0';
    result = kTooLong;
  } else {
    std::memcpy(line, cursor_, length);
    line[length] = '\0';
  }
  const char* stop = cursor_ + length;
  while (*stop == '\r' || *stop == '\n') ++stop;
  cursor_ = stop;
  return result;
}

int CTextFileReader::FindLine(const char* prefix, char* line, size_t size) {
  const size_t n = std::strlen(prefix);
  for (;;) {
    const char* start = cursor_;
    int result = ReadLine(line, size);
    if (result == kEnd) return kEnd;
    // The prefix is looked for in the text itself, so that a line too long
    // to be handed out is still told apart from one that is no match. The
    // comparison stops at the line's end: a line break or the text's NUL
    // differs from every byte of a prefix.
    if (std::strncmp(start, prefix, n) == 0) return result;  // kLine or kTooLong
  }
}
