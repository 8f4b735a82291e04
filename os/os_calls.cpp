// The table in use, and the one list type of the table that has code.
#include "os/os.h"

#include <cstring>

namespace os {

// Starts as a copy of the backend's.
Calls& Current() {
  static Calls calls = Backend();
  return calls;
}

void ProcessList::Add(uint32_t id, const char* path) {
  const int n = GetSize();
  if (n == capacity_) {
    const int capacity = capacity_ == 0 ? 16 : capacity_ * 2;
    CAfxBuffer grown;
    grown.Allocate(static_cast<size_t>(capacity) * sizeof(uint32_t));
    if (n != 0) std::memcpy(grown.Get(), ids_.Get(), static_cast<size_t>(n) * sizeof(uint32_t));
    ids_.Swap(grown);
    capacity_ = capacity;
  }
  // The id first: when the path cannot be kept, the list is as it was.
  reinterpret_cast<uint32_t*>(ids_.Get())[n] = id;
  paths_.Add(path);
}

}  // namespace os
