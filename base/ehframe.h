// Reading the unwind records of an .eh_frame section: the record (FDE) of
// the function that holds an address, what it and its CIE say, and its
// frame program run up to a place, which tells where the caller's
// registers were saved.
//
// The 32-bit program unwinds its C++ exceptions itself over these
// (framework/afxunwind.cpp), in place of the compiler's run time, whose
// unwinder, sorted tables, locks and registry of many modules took some 25
// kilobytes that a program with one module and one exception (out of
// memory) does not need. Pure byte logic: nothing of Windows, tested
// natively with records built by hand and against the system's unwinder.
#pragma once

#include <cstddef>
#include <cstdint>

// The bases the unwinder reads beside the record; the layout is the
// unwinder's (text base, data base, start of the function).
struct AfxFdeBases {
  void* tbase;
  void* dbase;
  void* func;
};

// What an FDE and its CIE say about one function: where it lies, its
// personality routine and language-specific data (0 when none), and the
// two programs (the CIE's first, then the FDE's) whose rules, run up to a
// place in the function, say where its caller's registers were saved.
struct AfxFrameDescription {
  uintptr_t start;
  uintptr_t range;
  uintptr_t personality;
  uintptr_t lsda;
  unsigned codeAlign;
  long dataAlign;
  unsigned returnColumn;
  unsigned pointerEncoding;
  const unsigned char* cieProgram;
  const unsigned char* cieProgramEnd;
  const unsigned char* program;
  const unsigned char* programEnd;
};

// The record of the function that holds `pc`, walking [begin, end) record
// by record until the end, a zero terminator or a record that does not fit.
// Null when no record covers `pc`. Records whose pointers are written in an
// encoding the walk does not read (relative to text, data or the function,
// aligned) never match: an unwinder that finds no record ends the program,
// which is what a record it cannot read would have to mean anyway. With a
// `description`, fills it for the record found.
const unsigned char* AfxFindFde(const unsigned char* begin, const unsigned char* end, uintptr_t pc,
                                AfxFdeBases* bases, AfxFrameDescription* description = nullptr);

// The rules in force at one place of a function: the caller's stack
// pointer (the CFA) is a register plus an offset, or the value of a DWARF
// expression; each register of the caller is the same as in the function,
// unknown, saved at CFA + offset, equal to CFA + offset, held in another
// register, saved at the address an expression gives, or equal to an
// expression's value. Registers are the DWARF numbers of the processor (for
// 32-bit x86: eax, ecx, edx, ebx, esp, ebp, esi, edi, eip); `argsSize` is
// what the call at that place pushed. An expression is kept as the place of
// its operations in the records, with their length in bytes in the offset
// beside it (`offset`, `cfaOffset`), and evaluated by AfxEvaluateExpression
// once the frame's registers are known.
constexpr unsigned kAfxFrameRegisters = 17;
enum AfxRuleKind : unsigned char {
  kAfxSame,
  kAfxUndefined,
  kAfxSavedAt,
  kAfxValue,
  kAfxInRegister,
  // The expression kinds last (an unwinder may tell them by order).
  kAfxSavedAtExpression,
  kAfxValueExpression,
};
struct AfxRule {
  AfxRuleKind kind;
  unsigned reg;
  long offset;
  const unsigned char* expression;
};
struct AfxFrameRules {
  unsigned cfaRegister;
  long cfaOffset;
  const unsigned char* cfaExpression;  // when set, the CFA is its value
  uintptr_t argsSize;
  AfxRule reg[kAfxFrameRegisters];
};

// Runs the description's programs for the place just before `returnTo`
// (the instructions at addresses below it). False for a program this does
// not run: registers beyond kAfxFrameRegisters, more than eight remembered
// states, or bytes that end inside an instruction or an expression.
bool AfxRunFrameProgram(const AfxFrameDescription& description, uintptr_t returnTo, AfxFrameRules* rules);

// The value of the DWARF expression of `length` bytes at `expression`, over
// the frame's registers `regs[0..count)`, with `initial` on the stack first
// when given (the CFA, for a register's rule). Reads memory where the
// expression dereferences. Runs the operations the compiler writes for a
// frame that realigns its stack (a register plus an offset, a load) and a
// constant added; false for any other, for a register beyond `count`, or
// for a stack that overflows (four values) or runs dry.
bool AfxEvaluateExpression(const unsigned char* expression, size_t length, const uintptr_t* regs, unsigned count,
                           const uintptr_t* initial, uintptr_t* value);
