// The 32-bit program's own C++ exception unwinder, over the unwind records
// of its own .eh_frame section (32-bit build only).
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
// own tables.
#if defined(__i386__) && defined(_WIN32) && !defined(__SEH__) && !defined(__USING_SJLJ_EXCEPTIONS__)

#include <windows.h>

#include <unwind.h>

#include "base/ehframe.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

namespace {

// The program's records, as registered at start.
const unsigned char* recordsBegin;
const unsigned char* recordsEnd;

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

// Kept through the link-time optimiser (used): only the start-up code,
// linked after it, calls it.
extern "C" __attribute__((used)) void __register_frame_info(const void* begin, void* /*object*/) {
  recordsBegin = static_cast<const unsigned char*>(begin);
  recordsEnd = SectionEnd(recordsBegin);
}

// The program's record of the function that holds `pc` (null when none, or
// when nothing was registered).
const unsigned char* AfxFindProgramFde(uintptr_t pc, AfxFdeBases* bases, AfxFrameDescription* description) {
  return recordsEnd ? AfxFindFde(recordsBegin, recordsEnd, pc, bases, description) : nullptr;
}

// ---- The unwinder ------------------------------------------------------------
// The C++ run time throws through _Unwind_RaiseException: a first pass asks
// each frame's personality routine, from the thrower upwards, whether the
// frame catches; a second pass from the thrower again lets each frame up
// to the catching one clean up (its destructors run in code the compiler
// placed for it, which ends by calling _Unwind_Resume) and then jumps into
// the catching frame's handler. This is the compiler's own unwinder's
// protocol, answered for the frames this compiler writes: the caller's
// registers saved at offsets from the CFA or kept in registers; no DWARF
// expressions (which only stack realignment writes, and none of the
// program's functions realigns). What cannot be unwound ends the search,
// and the run time then ends the program, as with the compiler's unwinder.

namespace {

// x86 registers by their DWARF numbers; 8 is the return address.
enum : unsigned { kEax = 0, kEcx = 1, kEdx = 2, kEbx = 3, kEsp = 4, kEbp = 5, kEsi = 6, kEdi = 7, kEip = 8, kRegs = 9 };

struct Registers {
  uintptr_t r[kRegs];
};

using Personality = _Unwind_Reason_Code (*)(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                            _Unwind_Context*);

}  // namespace

// One frame, as the personality routine sees it through the calls below.
struct _Unwind_Context {
  Registers regs;  // the frame's registers at its call (eip: where the call returns)
  uintptr_t cfa;
  uintptr_t argsSize;
  uintptr_t lsda;
  uintptr_t regionStart;
  Personality personality;
  AfxFrameRules rules;
};

namespace {

// Describes the frame of `c` (its record, rules, CFA). False when no record
// covers it or its rules cannot be run: the end of what can be unwound.
bool Describe(_Unwind_Context* c) {
  AfxFdeBases bases;
  AfxFrameDescription d;
  // The return address may lie just past the function (a call that does
  // not return ends it), so the record is looked up for the byte before.
  if (!AfxFindProgramFde(c->regs.r[kEip] - 1, &bases, &d)) return false;
  if (!AfxRunFrameProgram(d, c->regs.r[kEip], &c->rules) || c->rules.cfaRegister >= kRegs) return false;
  c->cfa = c->regs.r[c->rules.cfaRegister] + c->rules.cfaOffset;
  c->argsSize = c->rules.argsSize;
  c->lsda = d.lsda;
  c->regionStart = d.start;
  c->personality = reinterpret_cast<Personality>(d.personality);
  return d.returnColumn == kEip;
}

// Moves `c` to its caller. False when the caller cannot be told.
bool Step(_Unwind_Context* c) {
  Registers caller = c->regs;
  for (unsigned i = 0; i < kRegs; ++i) {
    const AfxRule& rule = c->rules.reg[i];
    switch (rule.kind) {
      case kAfxSame: break;
      case kAfxUndefined: caller.r[i] = 0; break;
      case kAfxSavedAt: caller.r[i] = *reinterpret_cast<const uintptr_t*>(c->cfa + rule.offset); break;
      case kAfxValue: caller.r[i] = c->cfa + rule.offset; break;
      case kAfxInRegister:
        if (rule.reg >= kRegs) return false;
        caller.r[i] = c->regs.r[rule.reg];
        break;
    }
  }
  // The caller's stack pointer is the CFA: where it stood before the call.
  caller.r[kEsp] = c->cfa;
  if (c->rules.reg[kEip].kind == kAfxUndefined || caller.r[kEip] == 0) return false;
  c->regs = caller;
  return true;
}

// Jumps into a frame's landing pad with the registers the personality
// routine set (eax: the exception, edx: the handler's selector), the stack
// as it stood at the frame's call with the call's pushed arguments gone.
// The values are copied onto the target stack before the stack pointer
// moves, so nothing is read from below it.
[[noreturn]] void Install(const _Unwind_Context* c) {
  uintptr_t* top = reinterpret_cast<uintptr_t*>(c->regs.r[kEsp] + c->argsSize) - 3;
  top[0] = c->regs.r[kEdx];
  top[1] = c->regs.r[kEax];
  top[2] = c->regs.r[kEip];
  __asm__ volatile(
      "movl %0, %%ebx\n\t"
      "movl %1, %%esi\n\t"
      "movl %2, %%edi\n\t"
      "movl %3, %%ebp\n\t"
      "movl %4, %%esp\n\t"
      "popl %%edx\n\t"
      "popl %%eax\n\t"
      "ret"
      :
      : "m"(c->regs.r[kEbx]), "m"(c->regs.r[kEsi]), "m"(c->regs.r[kEdi]), "m"(c->regs.r[kEbp]), "c"(top)
      : "memory");
  __builtin_unreachable();
}

// The second pass, from the frame of `start`: cleans up each frame up to
// the one the first pass found (its CFA in private_2) and enters its
// handler. Returns only on failure.
_Unwind_Reason_Code CleanUp(_Unwind_Exception* exception, const Registers& start) {
  _Unwind_Context c = {};
  c.regs = start;
  for (;;) {
    if (!Describe(&c)) return _URC_FATAL_PHASE2_ERROR;
    const bool handler = c.cfa == exception->private_2;
    if (c.personality) {
      _Unwind_Reason_Code code =
          c.personality(1, _UA_CLEANUP_PHASE | (handler ? _UA_HANDLER_FRAME : 0), exception->exception_class, exception, &c);
      if (code == _URC_INSTALL_CONTEXT) Install(&c);
      if (code != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE2_ERROR;
    }
    if (handler || !Step(&c)) return _URC_FATAL_PHASE2_ERROR;
  }
}

// Both passes, from the frame of `start` (the thrower's call).
_Unwind_Reason_Code Raise(_Unwind_Exception* exception, const Registers& start) {
  _Unwind_Context c = {};
  c.regs = start;
  for (;;) {
    if (!Describe(&c)) return _URC_END_OF_STACK;
    if (c.personality) {
      _Unwind_Reason_Code code = c.personality(1, _UA_SEARCH_PHASE, exception->exception_class, exception, &c);
      if (code == _URC_HANDLER_FOUND) break;
      if (code != _URC_CONTINUE_UNWIND) return _URC_FATAL_PHASE1_ERROR;
    }
    if (!Step(&c)) return _URC_END_OF_STACK;
  }
  exception->private_1 = 0;
  exception->private_2 = c.cfa;
  return CleanUp(exception, start);
}

}  // namespace

// The entry points take their caller's registers as they stand at the call:
// a few instructions that store them (the callee-saved ones untouched, the
// stack pointer as it is after the return) and pass them on.
extern "C" __attribute__((used)) _Unwind_Reason_Code NxUnwindRaise(_Unwind_Exception* exception, const Registers* caller) {
  return Raise(exception, *caller);
}
extern "C" __attribute__((used)) _Unwind_Reason_Code NxUnwindResume(_Unwind_Exception* exception, const Registers* caller) {
  return CleanUp(exception, *caller);
}

// (Naked functions of the language, not assembler of their own, so that
// the link-time optimiser sees them defined before the run time is linked.)
#define NX_UNWIND_ENTRY(type, name, target)                                   \
  extern "C" __attribute__((naked, used)) type name(_Unwind_Exception*) {     \
    __asm__("movl 4(%esp), %eax\n\t" /* the exception */                      \
            "leal 4(%esp), %ecx\n\t" /* the caller's stack after the return */ \
            "movl (%esp), %edx\n\t"  /* where the call returns */              \
            "subl $36, %esp\n\t"                                              \
            "movl %edx, 32(%esp)\n\t"                                         \
            "movl %edi, 28(%esp)\n\t"                                         \
            "movl %esi, 24(%esp)\n\t"                                         \
            "movl %ebp, 20(%esp)\n\t"                                         \
            "movl %ecx, 16(%esp)\n\t"                                         \
            "movl %ebx, 12(%esp)\n\t"                                         \
            "movl $0, 8(%esp)\n\t"                                            \
            "movl $0, 4(%esp)\n\t"                                            \
            "movl $0, 0(%esp)\n\t"                                            \
            "movl %esp, %ecx\n\t"                                             \
            "pushl %ecx\n\t"                                                  \
            "pushl %eax\n\t"                                                  \
            "call _" target "\n\t"                                            \
            "addl $44, %esp\n\t"                                              \
            "ret");                                                           \
  }

NX_UNWIND_ENTRY(_Unwind_Reason_Code, _Unwind_RaiseException, "NxUnwindRaise")
// A rethrow starts both passes afresh from the rethrower.
NX_UNWIND_ENTRY(_Unwind_Reason_Code, _Unwind_Resume_or_Rethrow, "NxUnwindRaise")
// Called at the end of a frame's clean-up: the second pass goes on from it.
NX_UNWIND_ENTRY(void, _Unwind_Resume, "NxUnwindResume")

extern "C" {

__attribute__((used)) void _Unwind_DeleteException(_Unwind_Exception* exception) {
  if (exception->exception_cleanup) exception->exception_cleanup(_URC_FOREIGN_EXCEPTION_CAUGHT, exception);
}
__attribute__((used)) _Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* c, int* beforeInstruction) {
  *beforeInstruction = 0;
  return c->regs.r[kEip];
}
__attribute__((used)) void _Unwind_SetIP(_Unwind_Context* c, _Unwind_Ptr ip) { c->regs.r[kEip] = ip; }
__attribute__((used)) void _Unwind_SetGR(_Unwind_Context* c, int index, _Unwind_Word value) {
  if (index >= 0 && static_cast<unsigned>(index) < kRegs) c->regs.r[index] = value;
}
__attribute__((used)) void* _Unwind_GetLanguageSpecificData(_Unwind_Context* c) {
  return reinterpret_cast<void*>(c->lsda);
}
__attribute__((used)) _Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* c) { return c->regionStart; }
// Pointers relative to text or data are not read (base/ehframe.h).
__attribute__((used)) _Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context*) { return 0; }
__attribute__((used)) _Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context*) { return 0; }

}  // extern "C"

#endif
