// The framework's heap.
#include "framework/afxmem.h"

#include "os/os.h"

const char kAfxOutOfMemoryText[] = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA1\xA3";

void AfxThrowMemoryException() { throw CMemoryException(); }

void* AfxAlloc(size_t size) {
  // A zero size asks for one byte, and a failed allocation throws CMemoryException, so every block
  // returned is usable and never null.
  void* block = os::Current().Alloc(size == 0 ? 1 : size);
  if (block == nullptr) AfxThrowMemoryException();
  return block;
}

void AfxFree(void* block) {
  // A null block is ignored, so callers may free unconditionally.
  if (block != nullptr) os::Current().Free(block);
}
