// The program's heap and its one exception: out of memory.
//
// Every allocation the program makes goes through AfxAlloc, which takes its
// memory from the heap in use (AfxHeap: the C run time's malloc and free,
// unless a test has put in its own) and throws CMemoryException when there
// is none. The exception travels out to the window procedure that catches
// it and reports it (see the window framework); nothing below catches it.
#pragma once

#include <cstddef>

class CMemoryException {};

// "内存不足。" (not enough memory) in code page 936: how the framework
// reports the exception to a person.
extern const char kAfxOutOfMemoryText[];

[[noreturn]] void AfxThrowMemoryException();

// The heap's two calls, a table of their own so that a test can count the
// allocations or make one of them fail (the fault loops).
struct CAfxHeap {
  void* (*Alloc)(size_t size);  // null when there is no memory
  void (*Free)(void* block);
};

// The heap in use; it starts as AfxDefaultHeap().
CAfxHeap& AfxHeap();
// The C run time's malloc and free.
const CAfxHeap& AfxDefaultHeap();

// Puts back the heap it found when it goes; tests change it inside one.
class CAfxScopedHeap {
 public:
  CAfxScopedHeap() : saved_(AfxHeap()) {}
  ~CAfxScopedHeap() { AfxHeap() = saved_; }
  CAfxScopedHeap(const CAfxScopedHeap&) = delete;
  CAfxScopedHeap& operator=(const CAfxScopedHeap&) = delete;

 private:
  CAfxHeap saved_;
};

// Never returns null: throws CMemoryException instead.
void* AfxAlloc(size_t size);
// Null is allowed.
void AfxFree(void* block);

// Owns one AfxAlloc block.
class CAfxBuffer {
 public:
  CAfxBuffer() : block_(nullptr) {}
  ~CAfxBuffer() { Free(); }
  CAfxBuffer(const CAfxBuffer&) = delete;
  CAfxBuffer& operator=(const CAfxBuffer&) = delete;

  char* Allocate(size_t size) {
    Free();
    block_ = static_cast<char*>(AfxAlloc(size));
    return block_;
  }
  void Free() {
    AfxFree(block_);
    block_ = nullptr;
  }
  char* Get() const { return block_; }
  void Swap(CAfxBuffer& other) {
    char* mine = block_;
    block_ = other.block_;
    other.block_ = mine;
  }

 private:
  char* block_;
};
