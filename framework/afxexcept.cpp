// The C++ run time's exception state and exception memory, for a program
// with one thread (32-bit build only).
//
// The run time keeps the exceptions being handled per thread, through the
// compiler's emulated thread-local storage and its locks, and allocates each
// exception object from the heap with an emergency pool behind it, guarded
// by locks of its own: some six kilobytes that a single-threaded program
// does not need. The program's one exception is thrown when the heap is
// exhausted, so its memory comes from a reserve here first (room for a few
// alive at once), and from the program's heap only past that.
//
// Layouts are those of the Itanium C++ ABI, which the compiler's run time
// follows: the per-thread globals, and the header that the run time keeps
// in front of each thrown object (its own reference count in front of the
// ABI's __cxa_exception, whose last member is the unwinder's header).
//
// Linked only into single-threaded programs (the shipped one and the tests
// that throw through the same paths). 64-bit Windows keeps the run time's
// own: its exception header differs and costs nothing of the shipped file.
#if defined(__i386__) && defined(_WIN32) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)

#include <unwind.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <typeinfo>

#include "base/afxmem.h"

extern "C" _Unwind_Reason_Code __gxx_personality_v0(int, _Unwind_Action, _Unwind_Exception_Class,
                                                    _Unwind_Exception*, _Unwind_Context*);

namespace {

struct CxaEhGlobals {
  void* caughtExceptions;
  unsigned int uncaughtExceptions;
};

struct CxaException {
  std::type_info* exceptionType;
  void (*exceptionDestructor)(void*);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  CxaException* nextException;
  int handlerCount;
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  _Unwind_Ptr catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};

struct CxaRefcountedException {
  int referenceCount;
  CxaException exc;
};

constexpr size_t kHeader = sizeof(CxaRefcountedException);

CxaEhGlobals globals;

// Room for exception objects of up to 32 bytes with their headers, at the
// alignment the unwinder's header asks for, eight alive at once. What holds
// this: the program throws one type, CMemoryException (an empty class, one
// byte), and an exception is alive from its throw to the end of its
// handler, so two are alive at once only when a handler runs code that
// runs out of memory again. Of the program's handlers, the unattended
// run's and InitInstance's allocate nothing (the log's last line at most),
// and the dialog's OK handler (a log line, nothing allocated) and
// CString::Format's rethrow the same exception; only the out-of-memory
// report of the dialog procedure and of the entry point runs more of the
// program: its modal message box hands the dialog behind it the messages
// it gets while disabled (painting, activation), and a failure there is
// reported by a second message box over the first. Eight alive at once
// means eight such boxes stacked. Past eight, or for a larger object (none
// today), the memory comes from the program's heap; when that has nothing
// either, nothing can be thrown, and the run time ends the program through
// terminate, as the compiler's own does (tests/exceptions_test.cpp holds
// eight alive with the heap failing, and a ninth ending the program).
constexpr size_t kSlot = (kHeader + 32 + alignof(CxaRefcountedException) - 1) / alignof(CxaRefcountedException) *
                         alignof(CxaRefcountedException);
constexpr int kSlots = 8;
alignas(CxaRefcountedException) unsigned char reserve[kSlots][kSlot];
bool inUse[kSlots];

}  // namespace

// Kept through the link-time optimiser (used): the run time, linked after
// it, is their caller.
extern "C" {

__attribute__((used)) CxaEhGlobals* __cxa_get_globals() noexcept { return &globals; }
__attribute__((used)) CxaEhGlobals* __cxa_get_globals_fast() noexcept { return &globals; }

__attribute__((used)) void* __cxa_allocate_exception(size_t thrownSize) noexcept {
  unsigned char* block = nullptr;
  for (int i = 0; i < kSlots && block == nullptr; ++i) {
    if (!inUse[i] && thrownSize <= kSlot - kHeader) {
      inUse[i] = true;
      block = reserve[i];
    }
  }
  if (block == nullptr) {
    // Nothing is left to throw with: the run time ends the program here too.
    block = thrownSize <= SIZE_MAX - kHeader ? static_cast<unsigned char*>(AfxHeap().Alloc(kHeader + thrownSize)) : nullptr;
    if (!block) std::terminate();
  }
  std::memset(block, 0, kHeader);
  return block + kHeader;
}

__attribute__((used)) void __cxa_free_exception(void* thrownObject) noexcept {
  unsigned char* block = static_cast<unsigned char*>(thrownObject) - kHeader;
  for (int i = 0; i < kSlots; ++i) {
    if (block == reserve[i]) {
      inUse[i] = false;
      return;
    }
  }
  AfxHeap().Free(block);
}

// The link-time optimiser gives a function that it made need cleaning up
// (a destructor inlined into it) the C language's personality routine, the
// run time's second one; the C++ routine reads the same tables and more
// (what to catch as well as what to clean up), so it answers for both.
__attribute__((used)) _Unwind_Reason_Code __gcc_personality_v0(int version, _Unwind_Action actions,
                                                                  _Unwind_Exception_Class exceptionClass,
                                                                  _Unwind_Exception* exception,
                                                                  _Unwind_Context* context) {
  return __gxx_personality_v0(version, actions, exceptionClass, exception, context);
}

}  // extern "C"

#endif
