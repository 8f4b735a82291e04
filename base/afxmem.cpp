// The program's heap.
#include "base/afxmem.h"

#include <cstdlib>

namespace {

const CAfxHeap kDefaultHeap = {std::malloc, std::free};
// g_heap is what AfxHeap hands out and what CAfxScopedHeap saves and restores, while kDefaultHeap
// stays fixed for AfxDefaultHeap.
CAfxHeap g_heap = kDefaultHeap;

}  // namespace

const char kAfxOutOfMemoryText[] = "\xC4\xDA\xB4\xE6\xB2\xBB\xD7\xE3\xA1\xA3";

CAfxHeap& AfxHeap() { return g_heap; }

const CAfxHeap& AfxDefaultHeap() { return kDefaultHeap; }

void AfxThrowMemoryException() { throw CMemoryException(); }

void* AfxAlloc(size_t size) {
  // malloc may return null for zero bytes, so one byte is asked for instead and a null result can
  // only mean memory ran out.
  void* block = g_heap.Alloc(size == 0 ? 1 : size);
  if (block == nullptr) AfxThrowMemoryException();
  return block;
}

void AfxFree(void* block) {
  if (block != nullptr) g_heap.Free(block);
}
