// Parts of the C and C++ run times that the shipped program answers itself,
// each far smaller than the one it keeps out of the file.
//
// The C++ run time's default terminate handler prints the type of an
// uncaught exception and so links in the whole name demangler, which would
// more than double the program's size. Nothing is meant to reach it: every
// exception the program throws is caught in a dialog procedure or at the
// entry point. Should one get through all the same, end at once.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The start-up code fixes up references to data that the program imports
// from DLLs by name alone ("pseudo-relocations"), and its fixer needs to
// read and rewrite the program's own sections. The program imports no data,
// only functions, so the linker writes an empty list; should a change ever
// bring one, the program ends at start rather than run with references
// left unfixed.
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST__;
extern "C" char __RUNTIME_PSEUDO_RELOC_LIST_END__;
extern "C" void _pei386_runtime_relocator() {
  if (&__RUNTIME_PSEUDO_RELOC_LIST__ != &__RUNTIME_PSEUDO_RELOC_LIST_END__) std::abort();
}
