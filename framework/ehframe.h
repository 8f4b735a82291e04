// Finding a function's unwind record in an .eh_frame section.
//
// The 32-bit program's C++ exceptions are unwound by the compiler's DWARF
// unwinder, which asks for the record (FDE) of each frame it passes. Its
// own look-up keeps sorted tables, locks and a registry of many modules:
// some ten kilobytes that a program with one module and one exception (out
// of memory) does not need. The program answers the question itself with
// this walk over its own section (framework/afxunwind.cpp). Pure byte
// logic: nothing of Windows, tested natively with records built by hand.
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

// The record of the function that holds `pc`, walking [begin, end) record
// by record until the end, a zero terminator or a record that does not fit.
// Null when no record covers `pc`. Records whose pointers are written in an
// encoding the walk does not read (relative to text, data or the function,
// aligned, indirect) never match: an unwinder that finds no record ends the
// program, which is what a record it cannot read would have to mean anyway.
const unsigned char* AfxFindFde(const unsigned char* begin, const unsigned char* end, uintptr_t pc,
                                AfxFdeBases* bases);
