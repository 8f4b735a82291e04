// The unwinder's look-up of unwind records, answered from the program's own
// .eh_frame section (32-bit build only).
//
// The 32-bit compiler unwinds C++ exceptions with its DWARF unwinder, which
// calls _Unwind_Find_FDE for every frame it passes. Defining it here keeps
// the run time's own version out of the link (about ten kilobytes of sorted
// tables, locks and a registry of many modules that a one-module program
// does not need).
//
// The run time's start-up code (crtbegin) registers where the program's
// records begin, through __register_frame_info, before main; the records
// end with the image section that holds them (found by address in the
// image's headers: a section's name is cut to eight bytes, or left out of
// the loaded image altogether when the file keeps its symbols). Nothing is
// allocated and no system call is made: the program is out of memory when
// it throws.
//
// Only programs that link this file use it (the shipped one and the tests
// that throw through the same paths); 64-bit Windows unwinds through its
// own tables and never calls it.
#if defined(__i386__) && defined(_WIN32) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)

#include <windows.h>

#include "framework/ehframe.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

const unsigned char* recordsBegin;

// The end of the image section that holds `begin`.
const unsigned char* SectionEnd(const unsigned char* begin) {
  const unsigned char* image = reinterpret_cast<const unsigned char*>(&__ImageBase);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image + __ImageBase.e_lfanew);
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    const unsigned char* start = image + section->VirtualAddress;
    if (start <= begin && begin < start + section->Misc.VirtualSize) return start + section->Misc.VirtualSize;
  }
  return nullptr;
}

}  // namespace

// Kept through the link-time optimiser (used): only the run time, linked
// after it, calls these.
extern "C" __attribute__((used)) void __register_frame_info(const void* begin, void* /*object*/) {
  recordsBegin = static_cast<const unsigned char*>(begin);
}

extern "C" __attribute__((used)) const void* _Unwind_Find_FDE(void* pc, AfxFdeBases* bases) {
  const unsigned char* end = recordsBegin ? SectionEnd(recordsBegin) : nullptr;
  if (!end) return nullptr;
  return AfxFindFde(recordsBegin, end, reinterpret_cast<uintptr_t>(pc), bases);
}

#endif
