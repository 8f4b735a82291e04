// The unwinder's look-up of unwind records, answered from the program's own
// .eh_frame section (32-bit build only).
//
// The 32-bit compiler unwinds C++ exceptions with its DWARF unwinder, which
// calls _Unwind_Find_FDE for every frame it passes. Defining it here keeps
// the run time's own version out of the link (about ten kilobytes of sorted
// tables, locks and a registry that a one-module program does not need).
// Without a registration the run time's start-up code registers nothing
// either: it calls the registration only where it is linked.
//
// The section is found in the program's own image headers: the linker
// names it ".eh_fram" (section names are eight bytes). Nothing is allocated
// and no system call is made: the program is out of memory when it throws.
//
// Only programs that link this file use it (the shipped one and the tests
// that throw through the same paths); 64-bit Windows unwinds through its
// own tables and never calls it.
#if defined(__i386__) && defined(_WIN32) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)

#include <windows.h>

#include <cstring>

#include "framework/ehframe.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

bool FindEhFrame(const unsigned char** begin, const unsigned char** end) {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(&__ImageBase);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + __ImageBase.e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, ".eh_fram", 8) == 0) {
      *begin = image + section->VirtualAddress;
      *end = *begin + section->Misc.VirtualSize;
      return true;
    }
  }
  return false;
}

}  // namespace

// Kept through the link-time optimiser: only the run time, linked after it,
// calls it.
extern "C" __attribute__((used)) const void* _Unwind_Find_FDE(void* pc, AfxFdeBases* bases) {
  const unsigned char* begin;
  const unsigned char* end;
  if (!FindEhFrame(&begin, &end)) return nullptr;
  return AfxFindFde(begin, end, reinterpret_cast<uintptr_t>(pc), bases);
}

#endif
