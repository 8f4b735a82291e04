// One uninstaller of a product at a time.
#include "engine/product_lock.h"

namespace {

// Appends exactly eight upper-case hex digits, zero-padded, the lowest digit last: 0x1A appends
// "0000001A".
void AppendHex(CString& out, uint32_t value) {
  const char kHex[] = "0123456789ABCDEF";
  char digits[9];
  for (int i = 7; i >= 0; --i, value >>= 4) digits[i] = kHex[value & 0xF];
  digits[8] = '\0';
  out += digits;
}

}  // namespace

CString ProductLockName(const os::FileId& folder) {
  CString name("Nolvex.Uninstall.");
  AppendHex(name, folder.volume);
  name += ".";
  // The two index halves run together without a separator into one sixteen-digit number, high half
  // first.
  AppendHex(name, folder.indexHigh);
  AppendHex(name, folder.indexLow);
  return name;
}

int LockProduct(os::CHandle& lock, CString* name, uint32_t* error) {
  *name = CString();
  CString folder;
  os::FileId id;
  // Without both the folder and its identity there is no name to lock by, so either failure
  // reports a missing path.
  if (!os::Current().GetFolderPath(os::kProgramFolder, &folder) || !os::Current().GetFileId(os::Path(folder, ""), &id)) {
    *error = os::kErrorPathNotFound;
    return kLockUnavailable;
  }
  *name = ProductLockName(id);
  os::Handle taken = nullptr;
  *error = os::Current().TakeNamedLock(*name, &taken);
  lock.Reset(taken);
  if (*error == os::kOk) return kLockHeld;
  // Only an existing lock means busy; any other error leaves the lock unavailable.
  return *error == os::kErrorAlreadyExists ? kLockBusy : kLockUnavailable;
}
