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
// pointer (the CFA) is a register plus an offset; each register of the
// caller is the same as in the function, unknown, saved at CFA + offset,
// equal to CFA + offset, or held in another register. Registers are the
// DWARF numbers of the processor (for 32-bit x86: eax, ecx, edx, ebx, esp,
// ebp, esi, edi, eip); `argsSize` is what the call at that place pushed.
constexpr unsigned kAfxFrameRegisters = 17;
enum AfxRuleKind : unsigned char { kAfxSame, kAfxUndefined, kAfxSavedAt, kAfxValue, kAfxInRegister };
struct AfxRule {
  AfxRuleKind kind;
  unsigned reg;
  long offset;
};
struct AfxFrameRules {
  unsigned cfaRegister;
  long cfaOffset;
  uintptr_t argsSize;
  AfxRule reg[kAfxFrameRegisters];
};

// Runs the description's programs for the place just before `returnTo`
// (the instructions at addresses below it). False for a program this does
// not run: DWARF expressions, registers beyond kAfxFrameRegisters, more
// than eight remembered states, or bytes that end inside an instruction.
bool AfxRunFrameProgram(const AfxFrameDescription& description, uintptr_t returnTo, AfxFrameRules* rules);
