// Another process holding a file open, for tests under Windows: a file in
// use that a run cannot delete.
#pragma once

#include <windows.h>

#include <string>

namespace testsupport {

// Starts hold-file.exe (beside the test program) on the file and waits until
// it holds it; the holder lets go in Release or when the object goes.
class CHolder {
 public:
  // share: the FILE_SHARE_* flags the holder opens with.
  CHolder(const std::string& path, DWORD share);
  ~CHolder();
  CHolder(const CHolder&) = delete;
  CHolder& operator=(const CHolder&) = delete;

  // True while the other process holds the file.
  bool Holding() const;
  void Release();

 private:
  HANDLE ready_ = nullptr, release_ = nullptr, process_ = nullptr;
  static int count_;
};

}  // namespace testsupport
