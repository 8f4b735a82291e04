// A file held open by another process.
#include "tests/support/holder.h"

#include "tests/support/testfs.h"

namespace testsupport {

int CHolder::count_ = 0;

CHolder::CHolder(const std::string& path, DWORD share) {
  std::string tag = std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count_);
  std::string ready = "nx-hold-ready-" + tag, release = "nx-hold-release-" + tag;
  ready_ = CreateEventA(nullptr, TRUE, FALSE, ready.c_str());
  release_ = CreateEventA(nullptr, TRUE, FALSE, release.c_str());
  std::string exe = testfs::BuildFolder() + "hold-file.exe";
  std::string cmd = "\"" + exe + "\" \"" + path + "\" " + std::to_string(share) + " " + ready + " " + release;
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (CreateProcessA(exe.c_str(), &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    process_ = pi.hProcess;
    CloseHandle(pi.hThread);
    HANDLE both[] = {ready_, process_};
    // Ready, or ended because it could not open the file. Generous: a
    // 32-bit process starts in seconds under the emulator, and in far more
    // on a busy machine.
    WaitForMultipleObjects(2, both, FALSE, 180000);
  }
}

CHolder::~CHolder() {
  Release();
  CloseHandle(ready_);
  CloseHandle(release_);
}

bool CHolder::Holding() const {
  DWORD code = 0;
  return process_ != nullptr && WaitForSingleObject(ready_, 0) == WAIT_OBJECT_0 &&
         GetExitCodeProcess(process_, &code) && code == STILL_ACTIVE;
}

void CHolder::Release() {
  if (process_ == nullptr) return;
  SetEvent(release_);
  WaitForSingleObject(process_, 180000);
  CloseHandle(process_);
  process_ = nullptr;
}

}  // namespace testsupport
