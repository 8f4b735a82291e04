// One uninstaller of a product at a time.
//
// Two uninstallers of one product at once (a double click, or a person and a
// deployment tool) would both start the product's unregistration and race
// through the same files, each reporting as missing what the other removed.
// The first takes a lock named by the product folder's identity (its
// volume's serial number and its file index): every spelling of the folder
// (another letter case, a short name, another way to it) names the same
// lock, and another copy of the product elsewhere has its own. It is held
// for the whole life of the process; a second uninstaller of the product
// does nothing.
#pragma once

#include <cstdint>

#include "base/cstring.h"
#include "os/os.h"

enum ProductLockState {
  kLockHeld = 0,         // this process holds it, until it ends
  kLockBusy = 1,         // another uninstaller of the product holds it
  kLockUnavailable = 2,  // it could not be had (the error says why): the
                         // uninstall goes on without it, as it always did
};

// The lock's name for the folder of that identity, ASCII:
// "Nolvex.Uninstall.<volume>.<index>", the numbers in hexadecimal.
CString ProductLockName(const os::FileId& folder);

// Takes the lock of the product in the running program's folder, into
// lock. *name gets the lock's name (empty when the folder's identity is
// unknown); *error, for kLockUnavailable, why. Returns a ProductLockState.
int LockProduct(os::CHandle& lock, CString* name, uint32_t* error);
