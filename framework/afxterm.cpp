// Parts of the C and C++ run times that the shipped program answers itself,
// each far smaller than the one it keeps out of the file.
//
// The C++ run time's default terminate handler prints the type of an
// uncaught exception and so links in the whole name demangler, which would
// more than double the program's size. Nothing is meant to reach it: every
// exception the program throws is caught in a dialog procedure or at the
// entry point. Should one get through all the same, or the run time give
// up otherwise, the program stops on an internal fault
// (framework/afxfault.h): its own exit code, and its log says so.
#include <cstdlib>

#include "framework/afxfault.h"

namespace __gnu_cxx {
void __verbose_terminate_handler() { AfxStopOnInternalFault(); }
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

// The start-up code hands the C library a routine to report errors of its
// mathematical functions, which write to standard error. The program calls
// none, and a window program has no standard error: report nothing, and
// the library's default answer stands.
extern "C" int _matherr(void* /*error*/) { return 0; }

// The start-up code installs this as the process's filter of unhandled
// Windows exceptions, to hand them to handlers set with signal(). The
// program sets none, so the search goes on to Windows' own handling, as
// the library's filter would have let it.
extern "C" long __attribute__((stdcall)) _gnu_exception_handler(void* /*exceptionPointers*/) {
  return 0;  // EXCEPTION_CONTINUE_SEARCH
}

// The start-up code's support of thread-local variables: a TLS directory
// whose callbacks initialise them for each new thread and run the
// destructors threads register for them. The program declares none (the
// compiler emulates thread-local storage without the directory anyway) and
// starts no threads, so there is no directory: the start-up code calls the
// callback only when it is there, and links it through these markers.
extern "C" __attribute__((used)) void (*const __dyn_tls_init_callback)(void*, unsigned long, void*) = nullptr;
extern "C" {
__attribute__((used)) int __mingw_initltsdrot_force = 0;
__attribute__((used)) int __mingw_initltsdyn_force = 0;
__attribute__((used)) int __mingw_initltssuo_force = 0;
}
