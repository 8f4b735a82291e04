// CTextFileReader.
#include "engine/text_file_reader.h"

#include <cstdint>
#include <cstring>

#include "os/os.h"

CTextFileReader::CTextFileReader() : cursor_(nullptr) {}

CTextFileReader::~CTextFileReader() { Close(); }

void CTextFileReader::Close() {
  text_.Free();
  cursor_ = nullptr;
}

int CTextFileReader::Open(const char* path) {
  Close();
  os::CHandle file(os::Current().CreateFileA(path));
  if (!file.IsOpen()) return kCannotOpen;
  uint32_t size = os::Current().GetFileSize(file.Get());
  if (size == os::kInvalidFileSize) return kCannotSize;

  // One byte more than the file, all zero: the text always ends in a NUL,
  // and a short read leaves zeros that end it early.
  char* text = text_.Allocate(static_cast<size_t>(size) + 1);
  std::memset(text, 0, static_cast<size_t>(size) + 1);
  uint32_t read = 0;
  if (!os::Current().ReadFile(file.Get(), text, size, &read)) {
    text_.Free();
    return kCannotRead;
  }
  cursor_ = text;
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
