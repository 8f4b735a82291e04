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

#include <exception>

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
// registers saved at offsets from the CFA, kept in registers, or (in a
// frame that realigns its stack through a pointer to its arguments) where
// a DWARF expression says. What cannot be unwound ends the search, and the
// run time then ends the program, as with the compiler's unwinder.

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
  if (!AfxFindProgramFde(c->regs.r[kEip] - 1, &bases, &d) || !AfxRunFrameProgram(d, c->regs.r[kEip], &c->rules)) {
    return false;
  }
  const AfxFrameRules& rules = c->rules;
  if (rules.cfaExpression) {
    if (!AfxEvaluateExpression(rules.cfaExpression, rules.cfaOffset, c->regs.r, kRegs, nullptr, &c->cfa)) return false;
  } else {
    if (rules.cfaRegister >= kRegs) return false;
    c->cfa = c->regs.r[rules.cfaRegister] + rules.cfaOffset;
  }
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
    // A place or a value: CFA + offset, or an expression's value (which
    // starts from the CFA).
    uintptr_t value = c->cfa + rule.offset;
    if (rule.kind >= kAfxSavedAtExpression &&
        !AfxEvaluateExpression(rule.expression, rule.offset, c->regs.r, kRegs, &c->cfa, &value)) {
      return false;
    }
    if (rule.kind == kAfxSame) continue;
    if (rule.kind == kAfxUndefined) {
      value = 0;
    } else if (rule.kind == kAfxInRegister) {
      if (rule.reg >= kRegs) return false;
      value = c->regs.r[rule.reg];
    } else if (rule.kind == kAfxSavedAt || rule.kind == kAfxSavedAtExpression) {
      value = *reinterpret_cast<const uintptr_t*>(value);
    }
    caller.r[i] = value;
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
// Every value is first written onto the target stack, below where its
// pointer will stand, in the order popal takes them (edi, esi, ebp, a
// place popal skips, ebx, edx, ecx, eax) with the landing pad last, for
// ret. The jump itself then takes one input, in a register, and moves the
// stack pointer before anything else: nothing it loads is addressed
// through a register it has overwritten, however the compiler addresses
// its inputs (unoptimised code reaches a memory input through any free
// register, the callee-saved ones included), and nothing is read from
// below the stack pointer. The 36 bytes written belong to the frames being
// unwound: the unwinder's own frames lie below the entry's 48 bytes and
// the call into it.
[[noreturn]] void Install(const _Unwind_Context* c) {
  uintptr_t* top = reinterpret_cast<uintptr_t*>(c->regs.r[kEsp] + c->argsSize) - 9;
  for (unsigned i = 0; i < 8; ++i) top[i] = c->regs.r[kEdi - i];
  top[8] = c->regs.r[kEip];
  __asm__ volatile(
      "movl %0, %%esp\n\t"
      "popal\n\t"
      "ret"
      :
      : "r"(top)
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
// stack pointer as it is after the return) and pass them on, with which
// entry was called (eax: 0 to raise, 1 to resume).
extern "C" __attribute__((used)) _Unwind_Reason_Code NxUnwind(_Unwind_Exception* exception, const Registers* caller,
                                                             int resume) {
  if (!resume) return Raise(exception, *caller);
  // The code that calls _Unwind_Resume has nothing after the call: should
  // the second pass fail to reach the handler the first one found, the
  // program ends here (the compiler's unwinder aborts), through terminate,
  // so that it stops as on any other fault of the run time.
  CleanUp(exception, *caller);
  std::terminate();
}

// (Naked functions of the language, not assembler of their own, so that
// the link-time optimiser sees them defined before the run time is linked.)
extern "C" __attribute__((naked, used)) void NxUnwindEntry() {
  __asm__("leal 4(%esp), %ecx\n\t" /* the caller's stack after the return */
          "movl (%esp), %edx\n\t"  /* where the call returns */
          "subl $36, %esp\n\t"
          "movl %edx, 32(%esp)\n\t"
          "movl %edi, 28(%esp)\n\t"
          "movl %esi, 24(%esp)\n\t"
          "movl %ebp, 20(%esp)\n\t"
          "movl %ecx, 16(%esp)\n\t"
          "movl %ebx, 12(%esp)\n\t"
          "xorl %edx, %edx\n\t"
          "movl %edx, 8(%esp)\n\t"
          "movl %edx, 4(%esp)\n\t"
          "movl %edx, 0(%esp)\n\t"
          "movl %esp, %ecx\n\t"
          "pushl %eax\n\t"      /* raise or resume */
          "pushl %ecx\n\t"      /* the registers */
          "pushl 48(%esp)\n\t"  /* the exception, the entry's argument */
          "call _NxUnwind\n\t"
          "addl $48, %esp\n\t"
          "ret");
}

extern "C" __attribute__((naked, used)) _Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception*) {
  __asm__("xorl %eax, %eax\n\t"
          "jmp _NxUnwindEntry");
}
// A rethrow starts both passes afresh from the rethrower.
extern "C" _Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception*)
    __attribute__((alias("_Unwind_RaiseException"), used, nothrow));
// Called at the end of a frame's clean-up: the second pass goes on from it.
extern "C" __attribute__((naked, used)) void _Unwind_Resume(_Unwind_Exception*) {
  __asm__("movl $1, %eax\n\t"
          "jmp _NxUnwindEntry");
}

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
