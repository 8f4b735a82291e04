// Limits the DLL search to the system folder (see dll_search.h).
#include "os/dll_search.h"

#include "os/os.h"

namespace os {

bool RestrictDllSearch() {
  Calls& calls = Current();
  if (calls.SetDefaultDllDirectories(kLoadLibrarySearchSystem32)) return true;
  // SetDllDirectoryA also reaches the processes this one starts (Windows
  // hands the setting on): the companion, nxedit.exe, then misses only the
  // current folder, which is its own folder, searched first anyway.
  return calls.SetDllDirectoryA("");
}

}  // namespace os
