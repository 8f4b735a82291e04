// Where the program's process looks for the DLLs that are loaded on demand
// (asked for by name, without a folder): the Windows system folder only.
//
// The uninstaller runs with administrator rights from its product's folder,
// which others may have been able to write to. Windows looks for a DLL asked
// for by name in the program's own folder first, so a DLL planted there under
// the name of one that the shell or COM loads later would run with those
// rights. The DLLs that the program imports are loaded before its first
// instruction, by Windows; they are all known DLLs, which Windows takes from
// the system folder only.
#pragma once

#include <cstdint>

namespace os {

const uint32_t kLoadLibrarySearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) where kernel32 has
// it; otherwise SetDllDirectoryA(""), which leaves at least the current
// folder out of the search (older Windows has no way to leave out the
// program's own). Through the table in use. True when one of them took; the
// program starts either way. The entry point calls it before anything else.
bool RestrictDllSearch();

}  // namespace os
