// The exception run time as the programs use it: the walk that finds a
// function's unwind record (base/ehframe.h) over records built by hand
// and, on Linux, over this program's own section against the system
// unwinder's answers, the frame programs and their DWARF expressions;
// exceptions thrown, nested and rethrown through the run time the programs
// link, also through frames that realign their stack (in the 32-bit build
// the program's own unwinder, exception state and exception memory, and
// where it must end the program: a second pass that cannot go on, no
// memory left to throw with). The 32-bit build runs it twice, the second
// time over a copy of the run time compiled at -O0 (exceptions_test_O0).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>

#include "base/afxmem.h"
#include "base/ehframe.h"

#if defined(__linux__)
#include <link.h>
extern "C" const void* _Unwind_Find_FDE(void* pc, AfxFdeBases* bases);  // libgcc's
#endif
#if defined(__i386__) && defined(_WIN32)
#include <unwind.h>
const unsigned char* AfxFindProgramFde(uintptr_t pc, AfxFdeBases* bases,
                                       AfxFrameDescription* description);  // framework/afxunwind.cpp
#endif

namespace {

// A section built record by record in a buffer that never moves, so that a
// pointer written relative to its own place stays right.
class Section {
 public:
  Section() { bytes_.reserve(4096); }
  const unsigned char* Begin() const { return bytes_.data(); }
  const unsigned char* End() const { return bytes_.data() + bytes_.size(); }
  size_t Size() const { return bytes_.size(); }
  // An address that functions of the hand-built records start at: far
  // from the buffer, as code is from data.
  uintptr_t Code(uintptr_t offset) const { return reinterpret_cast<uintptr_t>(Begin()) + 0x100000 + offset; }

  // A CIE: version, augmentation and its data (after the three alignment
  // and register fields); returns its offset.
  size_t Cie(unsigned version, const char* augmentation, const std::vector<unsigned char>& data) {
    size_t at = Open();
    Put32(0);
    bytes_.push_back(static_cast<unsigned char>(version));
    for (const char* a = augmentation; *a; ++a) bytes_.push_back(static_cast<unsigned char>(*a));
    bytes_.push_back(0);
    bytes_.push_back(1);     // code alignment
    bytes_.push_back(0x7c);  // data alignment -4
    bytes_.push_back(8);     // return address register
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.push_back(0);  // DW_CFA_nop
    Close(at);
    return at;
  }
  // An FDE of the CIE at `cie` for [start, start + range), written in
  // `encoding` (pc-relative 4 bytes or absolute pointers); a raw start of 0
  // is written as 0 whatever the encoding. With `augmented` (a 'z' CIE),
  // augmentation data follow: `lsda` as a pc-relative 4-byte pointer when
  // `withLsda`, none otherwise. Then the function's `program`. Returns its
  // offset.
  size_t Fde(size_t cie, unsigned encoding, uintptr_t start, uintptr_t range, bool rawZero = false,
             bool augmented = true, bool withLsda = false, uintptr_t lsda = 0,
             const std::vector<unsigned char>& program = {}) {
    size_t at = Open();
    Put32(static_cast<uint32_t>(bytes_.size() - cie));
    if (encoding == 0x1b) {
      uintptr_t field = reinterpret_cast<uintptr_t>(Begin()) + bytes_.size();
      Put32(rawZero ? 0 : static_cast<uint32_t>(start - field));
      Put32(static_cast<uint32_t>(range));
    } else {
      PutPointer(rawZero ? 0 : start);
      PutPointer(range);
    }
    if (augmented) {
      bytes_.push_back(withLsda ? 4 : 0);
      if (withLsda) {
        uintptr_t field = reinterpret_cast<uintptr_t>(Begin()) + bytes_.size();
        Put32(lsda ? static_cast<uint32_t>(lsda - field) : 0);
      }
    }
    bytes_.insert(bytes_.end(), program.begin(), program.end());
    Close(at);
    return at;
  }
  void Raw(const std::vector<unsigned char>& raw) { bytes_.insert(bytes_.end(), raw.begin(), raw.end()); }
  void Terminator() { Put32(0); }

 private:
  size_t Open() {
    size_t at = bytes_.size();
    Put32(0);  // length, filled in by Close
    return at;
  }
  void Close(size_t at) {
    uint32_t length = static_cast<uint32_t>(bytes_.size() - at - 4);
    std::memcpy(&bytes_[at], &length, 4);
  }
  void Put32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  void PutPointer(uintptr_t v) {
    for (size_t i = 0; i < sizeof v; ++i) bytes_.push_back(static_cast<unsigned char>(v >> (8 * i)));
  }
  std::vector<unsigned char> bytes_;
};

std::vector<unsigned char> PointerBytes(uintptr_t v) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < sizeof v; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

TEST(EhFrame, FindsTheRecordThatCoversTheAddress) {
  Section s;
  // The compilers' usual CIEs: "zR" with pc-relative 4-byte pointers, and
  // "zPLR" with a personality routine, LSDA encoding and absolute pointers.
  const size_t zr = s.Cie(1, "zR", {1, 0x1b});
  std::vector<unsigned char> plr = {static_cast<unsigned char>(3 + sizeof(void*)), 0x00};
  std::vector<unsigned char> personality = PointerBytes(0x12345678);
  plr.insert(plr.end(), personality.begin(), personality.end());
  plr.push_back(0x1b);  // L
  plr.push_back(0x00);  // R: absolute
  const size_t zplr = s.Cie(1, "zPLR", plr);
  const size_t plain = s.Cie(1, "", {});              // no augmentation: absolute
  const size_t v3 = s.Cie(3, "zR", {1, 0x1b});        // version 3 (register as uleb128)
  const size_t dataRel = s.Cie(1, "zR", {1, 0x3b});   // data-relative: not read
  const size_t unknown = s.Cie(1, "zX", {0});         // an augmentation not known

  const size_t a = s.Fde(zr, 0x1b, s.Code(0x000), 0x40);
  const size_t b = s.Fde(zplr, 0x00, s.Code(0x100), 0x20, false, true, true, s.Code(0x9000));
  const size_t c = s.Fde(plain, 0x00, s.Code(0x200), 0x10, false, false);
  const size_t d = s.Fde(v3, 0x1b, s.Code(0x300), 0x08);
  s.Fde(dataRel, 0x1b, s.Code(0x400), 0x10);
  s.Fde(unknown, 0x1b, s.Code(0x500), 0x10);
  s.Fde(zr, 0x1b, 0, 0x1000, true);  // a function the linker dropped
  s.Terminator();
  s.Fde(zr, 0x1b, s.Code(0x600), 0x10);  // past the end: never read

  const struct {
    const char* label;
    uintptr_t pc;
    long record;  // offset of the expected record, -1 for none
    uintptr_t func;
  } cases[] = {
      {"first byte of a pc-relative record", s.Code(0x000), static_cast<long>(a), s.Code(0x000)},
      {"last byte of it", s.Code(0x03f), static_cast<long>(a), s.Code(0x000)},
      {"one past it", s.Code(0x040), -1, 0},
      {"absolute pointers after a personality", s.Code(0x11f), static_cast<long>(b), s.Code(0x100)},
      {"one before that record", s.Code(0x0ff), -1, 0},
      {"CIE without augmentation", s.Code(0x205), static_cast<long>(c), s.Code(0x200)},
      {"CIE of version 3", s.Code(0x300), static_cast<long>(d), s.Code(0x300)},
      {"data-relative pointers are not read", s.Code(0x400), -1, 0},
      {"unknown augmentation is not read", s.Code(0x500), -1, 0},
      {"a dropped function's record covers nothing", 0x10, -1, 0},
      {"a record past the terminator", s.Code(0x600), -1, 0},
  };
  for (const auto& k : cases) {
    AfxFdeBases bases = {reinterpret_cast<void*>(1), reinterpret_cast<void*>(1), nullptr};
    const unsigned char* found = AfxFindFde(s.Begin(), s.End(), k.pc, &bases);
    if (k.record < 0) {
      EXPECT_EQ(nullptr, found) << k.label << ": found the record at " << (found - s.Begin());
      continue;
    }
    ASSERT_NE(nullptr, found) << k.label;
    EXPECT_EQ(k.record, found - s.Begin()) << k.label;
    EXPECT_EQ(k.func, reinterpret_cast<uintptr_t>(bases.func)) << k.label;
    EXPECT_EQ(nullptr, bases.tbase) << k.label;
    EXPECT_EQ(nullptr, bases.dbase) << k.label;
  }
}

TEST(EhFrame, DescribesTheFunctionItFinds) {
  Section s;
  std::vector<unsigned char> plr = {static_cast<unsigned char>(3 + sizeof(void*)), 0x00};
  std::vector<unsigned char> personality = PointerBytes(0x12345678);
  plr.insert(plr.end(), personality.begin(), personality.end());
  plr.push_back(0x1b);
  plr.push_back(0x00);
  const size_t zplr = s.Cie(1, "zPLR", plr);
  const size_t zr = s.Cie(1, "zR", {1, 0x1b});
  s.Fde(zplr, 0x00, s.Code(0x100), 0x20, false, true, true, s.Code(0x9000));
  s.Fde(zplr, 0x00, s.Code(0x200), 0x20, false, true, true, 0);
  s.Fde(zr, 0x1b, s.Code(0x300), 0x20);
  s.Fde(zplr, 0x00, s.Code(0x400), 0x20, false, true, false);  // its LSDA pointer missing
  s.Terminator();
  const struct {
    const char* label;
    uintptr_t pc;
    uintptr_t personality;
    uintptr_t lsda;
  } cases[] = {
      {"personality and LSDA", s.Code(0x100), 0x12345678, s.Code(0x9000)},
      {"personality, no LSDA", s.Code(0x210), 0x12345678, 0},
      {"neither", s.Code(0x31f), 0, 0},
  };
  for (const auto& c : cases) {
    AfxFdeBases bases;
    AfxFrameDescription d = {};
    ASSERT_NE(nullptr, AfxFindFde(s.Begin(), s.End(), c.pc, &bases, &d)) << c.label;
    EXPECT_EQ(c.personality, d.personality) << c.label;
    EXPECT_EQ(c.lsda, d.lsda) << c.label;
    EXPECT_EQ(0x20u, d.range) << c.label;
    EXPECT_EQ(1u, d.codeAlign) << c.label;
    EXPECT_EQ(-4, d.dataAlign) << c.label;
    EXPECT_EQ(8u, d.returnColumn) << c.label;
  }
  AfxFdeBases bases;
  AfxFrameDescription d = {};
  EXPECT_EQ(nullptr, AfxFindFde(s.Begin(), s.End(), s.Code(0x400), &bases, &d)) << "augmentation data cut short";
}

// The rules at each place of a function whose program is the one a 32-bit
// compiler writes for a frame-pointer prologue, a saved register, a
// remembered state around an early return, and a call's pushed arguments.
TEST(EhFrame, RunsTheFrameProgramUpToThePlace) {
  Section s;
  // The CIE's program: CFA = esp + 4, return address at CFA - 4.
  const size_t cie = s.Cie(1, "zR", {1, 0x1b, 0x0c, 4, 4, 0x88, 0x01});
  const std::vector<unsigned char> program = {
      0x41,              // at 1:
      0x0e, 8,           //   CFA = esp + 8
      0x85, 0x02,        //   ebp at CFA - 8
      0x42,              // at 3:
      0x0d, 5,           //   CFA = ebp + 8
      0x43,              // at 6:
      0x83, 0x03,        //   ebx at CFA - 12
      0x0a,              //   remember
      0x44,              // at 10:
      0x0c, 4, 4,        //   CFA = esp + 4
      0xc5,              //   ebp as at the start
      0x41,              // at 11:
      0x0b,              //   back to the remembered rules
      0x2e, 16,          //   16 bytes of arguments pushed
  };
  s.Fde(cie, 0x1b, s.Code(0), 0x40, false, true, false, 0, program);
  s.Terminator();
  AfxFdeBases bases;
  AfxFrameDescription d = {};
  ASSERT_NE(nullptr, AfxFindFde(s.Begin(), s.End(), s.Code(0), &bases, &d));

  const struct {
    uintptr_t at;
    unsigned cfaRegister;
    long cfaOffset;
    AfxRuleKind ebp;
    long ebpOffset;
    AfxRuleKind ebx;
    uintptr_t argsSize;
  } cases[] = {
      {0, 4, 4, kAfxSame, 0, kAfxSame, 0},  {1, 4, 4, kAfxSame, 0, kAfxSame, 0},
      {2, 4, 8, kAfxSavedAt, -8, kAfxSame, 0}, {4, 5, 8, kAfxSavedAt, -8, kAfxSame, 0},
      {7, 5, 8, kAfxSavedAt, -8, kAfxSavedAt, 0}, {11, 4, 4, kAfxSame, 0, kAfxSavedAt, 0},
      {12, 5, 8, kAfxSavedAt, -8, kAfxSavedAt, 16}, {0x3f, 5, 8, kAfxSavedAt, -8, kAfxSavedAt, 16},
  };
  for (const auto& c : cases) {
    AfxFrameRules rules;
    ASSERT_TRUE(AfxRunFrameProgram(d, s.Code(c.at), &rules)) << "at " << c.at;
    EXPECT_EQ(c.cfaRegister, rules.cfaRegister) << "at " << c.at;
    EXPECT_EQ(c.cfaOffset, rules.cfaOffset) << "at " << c.at;
    EXPECT_EQ(c.ebp, rules.reg[5].kind) << "at " << c.at;
    if (c.ebp == kAfxSavedAt) {
      EXPECT_EQ(c.ebpOffset, rules.reg[5].offset) << "at " << c.at;
    }
    EXPECT_EQ(c.ebx, rules.reg[3].kind) << "at " << c.at;
    if (c.ebx == kAfxSavedAt) {
      EXPECT_EQ(-12, rules.reg[3].offset) << "at " << c.at;
    }
    EXPECT_EQ(kAfxSavedAt, rules.reg[8].kind) << "at " << c.at;
    EXPECT_EQ(-4, rules.reg[8].offset) << "at " << c.at;
    EXPECT_EQ(c.argsSize, rules.argsSize) << "at " << c.at;
  }

  // Programs it does not run.
  const struct {
    const char* label;
    std::vector<unsigned char> program;
  } refused[] = {
      {"an expression longer than the program", {0x0f, 5, 0x75, 0x7c, 0x06}},
      {"a register's expression cut short", {0x10, 3, 2, 0x75}},
      {"an expression for a register beyond the machine's", {0x10, 40, 1, 0x70}},
      {"a register beyond the machine's", {0x05, 40, 1}},
      {"restore without remember", {0x0b}},
      {"an unknown instruction", {0x3f}},
      {"cut inside its operand", {0x0e, 0x80}},
  };
  for (const auto& r : refused) {
    Section t;
    const size_t tc = t.Cie(1, "zR", {1, 0x1b, 0x0c, 4, 4, 0x88, 0x01});
    t.Fde(tc, 0x1b, t.Code(0), 0x40, false, true, false, 0, r.program);
    t.Terminator();
    AfxFrameDescription td = {};
    ASSERT_NE(nullptr, AfxFindFde(t.Begin(), t.End(), t.Code(0), &bases, &td)) << r.label;
    AfxFrameRules rules;
    EXPECT_FALSE(AfxRunFrameProgram(td, t.Code(0x20), &rules)) << r.label;
  }
}

// The program a 32-bit compiler writes for a frame that realigns its stack
// through a pointer to its arguments (ecx): the CFA and the saved registers
// as DWARF expressions over the frame pointer, and back to plain rules for
// the epilogue. Then the expressions evaluated over a frame laid out in
// memory as such a function lays it out.
TEST(EhFrame, RunsAndEvaluatesTheExpressionsOfARealignedFrame) {
  Section s;
  const size_t cie = s.Cie(1, "zR", {1, 0x1b, 0x0c, 4, 4, 0x88, 0x01});
  // A word below and two words below, as signed LEB128 (-4 and -8 where a
  // pointer has 4 bytes, as in the 32-bit program).
  const unsigned char below1 = static_cast<unsigned char>(0x80 - sizeof(uintptr_t));
  const unsigned char below2 = static_cast<unsigned char>(0x80 - 2 * sizeof(uintptr_t));
  const std::vector<unsigned char> program = {
      0x44,                          // at 4:
      0x0c, 1, 0,                    //   CFA = ecx
      0x48,                          // at 12:
      0x10, 5, 2, 0x75, 0,           //   ebp saved at ebp + 0
      0x0f, 3, 0x75, below1, 0x06,   //   CFA = *(ebp - a word)
      0x10, 3, 2, 0x75, below2,      //   ebx saved at ebp - two words
      0x16, 6, 3, 0x75, 0x10, 0x9f,  //   esi = ebp + 16 (a value, and an operation no compiler writes here)
      0x48,                          // at 20:
      0x0c, 1, 0,                    //   CFA = ecx again
      0x41,                          // at 21:
      0x0c, 4, 4,                    //   CFA = esp + 4
  };
  s.Fde(cie, 0x1b, s.Code(0), 0x40, false, true, false, 0, program);
  s.Terminator();
  AfxFdeBases bases;
  AfxFrameDescription d = {};
  ASSERT_NE(nullptr, AfxFindFde(s.Begin(), s.End(), s.Code(0), &bases, &d));

  AfxFrameRules rules;
  ASSERT_TRUE(AfxRunFrameProgram(d, s.Code(8), &rules));
  EXPECT_EQ(nullptr, rules.cfaExpression);
  EXPECT_EQ(1u, rules.cfaRegister);
  EXPECT_EQ(kAfxSame, rules.reg[5].kind);

  ASSERT_TRUE(AfxRunFrameProgram(d, s.Code(16), &rules));
  ASSERT_NE(nullptr, rules.cfaExpression);
  EXPECT_EQ(3, rules.cfaOffset);  // the expression's length
  EXPECT_EQ(kAfxSavedAtExpression, rules.reg[5].kind);
  EXPECT_EQ(kAfxSavedAtExpression, rules.reg[3].kind);
  EXPECT_EQ(kAfxValueExpression, rules.reg[6].kind);
  EXPECT_EQ(kAfxSavedAt, rules.reg[8].kind);

  // The frame: the caller's ebp where the frame pointer points, the saved
  // ecx (the CFA) a word below, ebx below that.
  uintptr_t frame[3] = {0x2222, 0x5000, 0x7777};
  uintptr_t regs[kAfxFrameRegisters] = {};
  regs[5] = reinterpret_cast<uintptr_t>(&frame[2]);
  uintptr_t cfa = 0;
  ASSERT_TRUE(AfxEvaluateExpression(rules.cfaExpression, rules.cfaOffset, regs, 9, nullptr, &cfa));
  EXPECT_EQ(0x5000u, cfa);
  uintptr_t at = 0;
  ASSERT_TRUE(AfxEvaluateExpression(rules.reg[5].expression, rules.reg[5].offset, regs, 9, &cfa, &at));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&frame[2]), at);
  ASSERT_TRUE(AfxEvaluateExpression(rules.reg[3].expression, rules.reg[3].offset, regs, 9, &cfa, &at));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&frame[0]), at);
  EXPECT_FALSE(AfxEvaluateExpression(rules.reg[6].expression, rules.reg[6].offset, regs, 9, &cfa, &at));

  for (uintptr_t place : {uintptr_t{21}, uintptr_t{0x3f}}) {
    ASSERT_TRUE(AfxRunFrameProgram(d, s.Code(place), &rules)) << place;
    EXPECT_EQ(nullptr, rules.cfaExpression) << place;
    EXPECT_EQ(place == 21 ? 1u : 4u, rules.cfaRegister) << place;
    // The registers' expressions stay until the program says otherwise.
    EXPECT_EQ(kAfxSavedAtExpression, rules.reg[5].kind) << place;
  }
}

// Each operation the evaluator runs, and what it refuses.
TEST(EhFrame, EvaluatesExpressions) {
  uintptr_t memory[2] = {0x12345678, 0};
  uintptr_t regs[9] = {};
  for (unsigned i = 0; i < 9; ++i) regs[i] = 0x1000 * (i + 1);
  regs[5] = reinterpret_cast<uintptr_t>(&memory[0]);
  const uintptr_t ebp = regs[5];
  const uintptr_t cfa = 0x40000;
  const struct {
    const char* label;
    std::vector<unsigned char> ops;
    bool withCfa;
    bool ok;
    uintptr_t value;
  } cases[] = {
      {"a register plus an offset", {0x75, 0x7c}, false, true, ebp - 4},
      {"on top of the CFA", {0x74, 0x10}, true, true, 0x5000 + 16},
      {"the CFA alone", {}, true, true, cfa},
      {"a load", {0x75, 0, 0x06}, false, true, 0x12345678},
      {"a constant added to the top", {0x75, 0, 0x23, 0x90, 0x01}, false, true, ebp + 0x90},
      {"a register by number", {0x92, 7, 0x08}, false, true, 0x8000 + 8},
      {"a register beyond those given", {0x79, 0}, false, false, 0},
      {"a register by number beyond them", {0x92, 9, 0}, false, false, 0},
      {"a literal: not written for frames", {0x30}, false, false, 0},
      {"a constant subtracted: not written for frames", {0x75, 0, 0x08, 4, 0x1c}, false, false, 0},
      {"an operation not run", {0x75, 0, 0x12}, false, false, 0},
      {"a load from nothing", {0x06}, false, false, 0},
      {"more than the stack holds", {0x70, 0, 0x70, 0, 0x70, 0, 0x70, 0, 0x70, 0}, false, false, 0},
      {"cut inside an operand", {0x75}, false, false, 0},
      {"a constant cut short", {0x75, 0, 0x23, 0x90}, false, false, 0},
      {"nothing at all", {}, false, false, 0},
  };
  for (const auto& c : cases) {
    // The operations as a heap block of their exact size, so that a read
    // past them is caught.
    std::vector<unsigned char> exact(c.ops);
    uintptr_t value = 0xdead;
    const bool ok = AfxEvaluateExpression(exact.data(), exact.size(), regs, 9, c.withCfa ? &cfa : nullptr, &value);
    EXPECT_EQ(c.ok, ok) << c.label;
    if (c.ok && ok) {
      EXPECT_EQ(c.value, value) << c.label;
    }
  }
}

// A section cut short or written wrong: the walk reads nothing outside it
// (AddressSanitizer watches the native build) and finds nothing it cannot
// read whole.
TEST(EhFrame, BadSectionsAreReadWithinTheirBounds) {
  struct Case {
    const char* label;
    std::vector<unsigned char> tail;  // bytes after a good CIE at offset 0
  };
  const Case cases[] = {
      {"length past the end", {0xff, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00}},
      {"64-bit record", {0xff, 0xff, 0xff, 0xff, 0x1c, 0x00, 0x00, 0x00}},
      {"length shorter than its id", {0x02, 0x00, 0x00, 0x00, 0x1c, 0x00}},
      {"CIE pointer before the section", {0x0c, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"CIE pointer at an FDE", {0x0c, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"FDE cut inside its start", {0x06, 0x00, 0x00, 0x00, 0x1c, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"three stray bytes", {0x01, 0x02, 0x03}},
  };
  for (const auto& c : cases) {
    Section s;
    s.Cie(1, "zR", {1, 0x1b});
    s.Raw(c.tail);
    // The section as a heap block of its exact size, so that a read past
    // it is caught.
    std::vector<unsigned char> exact(s.Begin(), s.End());
    AfxFdeBases bases = {};
    for (uintptr_t pc : {uintptr_t{0}, uintptr_t{1}, reinterpret_cast<uintptr_t>(exact.data()), ~uintptr_t{0}}) {
      EXPECT_EQ(nullptr, AfxFindFde(exact.data(), exact.data() + exact.size(), pc, &bases)) << c.label;
    }
  }
  // A CIE whose augmentation string has no end within the section.
  std::vector<unsigned char> open = {0x08, 0, 0, 0, 0, 0, 0, 0, 1, 'z', 'R', 1};
  AfxFdeBases bases = {};
  EXPECT_EQ(nullptr, AfxFindFde(open.data(), open.data() + open.size(), 0, &bases));
}

#if defined(__linux__)
// This program's own .eh_frame, as the compiler and linker wrote it, found
// through the program header that points at its index.
bool OwnSection(const unsigned char** begin, const unsigned char** end) {
  struct Found {
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
  } found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') return 0;  // the program only
        auto* f = static_cast<Found*>(data);
        const unsigned char* hdr = nullptr;
        for (int i = 0; i < info->dlpi_phnum; ++i)
          if (info->dlpi_phdr[i].p_type == PT_GNU_EH_FRAME)
            hdr = reinterpret_cast<const unsigned char*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        // The index: version 1, then the section's address written
        // pc-relative in 4 bytes (what the linker writes).
        if (hdr == nullptr || hdr[0] != 1 || hdr[1] != 0x1b) return 1;
        int32_t rel;
        std::memcpy(&rel, hdr + 4, 4);
        f->begin = hdr + 4 + rel;
        // The section ends within the loaded segment that holds it.
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          const unsigned char* s = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
          if (ph.p_type == PT_LOAD && s <= f->begin && f->begin < s + ph.p_memsz) f->end = s + ph.p_filesz;
        }
        return 1;
      },
      &found);
  *begin = found.begin;
  *end = found.end;
  return found.begin != nullptr && found.end != nullptr;
}

__attribute__((noinline)) int Probe(int x) { return x * 3 + 1; }

// Every few bytes of this program's code, the walk and the system's own
// unwinder name the same record and the same function start.
TEST(EhFrame, AgreesWithTheSystemUnwinderOnThisProgram) {
  const unsigned char* begin;
  const unsigned char* end;
  ASSERT_TRUE(OwnSection(&begin, &end));
  const uintptr_t starts[] = {reinterpret_cast<uintptr_t>(&AfxFindFde), reinterpret_cast<uintptr_t>(&Probe),
                              reinterpret_cast<uintptr_t>(&OwnSection)};
  int matched = 0;
  for (uintptr_t start : starts) {
    for (uintptr_t pc = start; pc < start + 8192; pc += 5) {
      AfxFdeBases ours = {}, theirs = {};
      const void* expected = _Unwind_Find_FDE(reinterpret_cast<void*>(pc), &theirs);
      const unsigned char* got = AfxFindFde(begin, end, pc, &ours);
      ASSERT_EQ(expected, static_cast<const void*>(got)) << "pc " << std::hex << pc;
      if (got != nullptr) {
        ASSERT_EQ(theirs.func, ours.func) << "pc " << std::hex << pc;
        ++matched;
      }
    }
  }
  // The walk was shown records, not only places without any.
  EXPECT_GT(matched, 100);
  AfxFdeBases bases = {};
  ASSERT_NE(nullptr, AfxFindFde(begin, end, reinterpret_cast<uintptr_t>(&Probe), &bases));
  EXPECT_EQ(reinterpret_cast<void*>(&Probe), bases.func);
}
#endif

#if defined(__i386__) && defined(_WIN32)
__attribute__((noinline)) int Probe(int x) { return x * 3 + 1; }

// The program's own look-up, as its unwinder calls it: the records of
// functions of this program, found in its image.
TEST(EhFrame, TheProgramsLookUpFindsItsOwnFunctions) {
  const struct {
    const char* label;
    void* function;
  } cases[] = {
      {"AfxFindFde", reinterpret_cast<void*>(&AfxFindFde)},
      {"Probe", reinterpret_cast<void*>(&Probe)},
      {"AfxAlloc", reinterpret_cast<void*>(&AfxAlloc)},
  };
  for (const auto& c : cases) {
    AfxFdeBases bases = {};
    const void* record = AfxFindProgramFde(reinterpret_cast<uintptr_t>(c.function) + 1, &bases, nullptr);
    ASSERT_NE(nullptr, record) << c.label;
    EXPECT_EQ(c.function, bases.func) << c.label;
  }
  AfxFdeBases bases = {};
  EXPECT_EQ(nullptr, AfxFindProgramFde(0, &bases, nullptr));
}
#endif

// A thrown object bigger than the reserve the 32-bit run time keeps.
struct BigError {
  char text[512];
};

[[noreturn]] __attribute__((noinline)) void ThrowBig(const char* text) {
  BigError e;
  std::memset(e.text, 0, sizeof e.text);
  std::strncpy(e.text, text, sizeof e.text - 1);
  throw e;
}

// Exceptions through the run time the programs link: the out-of-memory
// failure the programs throw, one thrown while another is being handled
// (the reserve is then taken), a big one, a rethrow, and the count of
// exceptions in flight the run time keeps.
TEST(Exceptions, ThrownCaughtNestedAndRethrown) {
  EXPECT_EQ(0, std::uncaught_exceptions());
  std::string trail;
  try {
    AfxThrowMemoryException();
  } catch (const CMemoryException&) {
    trail += "memory;";
    EXPECT_EQ(&typeid(CMemoryException), abi::__cxa_current_exception_type());
    try {
      ThrowBig("inner");
    } catch (const BigError& inner) {
      trail += inner.text;
      trail += ";";
      EXPECT_EQ(&typeid(BigError), abi::__cxa_current_exception_type());
    }
    EXPECT_EQ(&typeid(CMemoryException), abi::__cxa_current_exception_type());
    try {
      try {
        AfxThrowMemoryException();
      } catch (...) {
        trail += "again;";
        throw;
      }
    } catch (const CMemoryException&) {
      trail += "rethrown;";
    }
  }
  EXPECT_EQ("memory;inner;again;rethrown;", trail);
  EXPECT_EQ(nullptr, abi::__cxa_current_exception_type());

  // Many in turn: each one's memory comes back.
  int caught = 0;
  for (int i = 0; i < 1000; ++i) {
    try {
      if (i % 2) AfxThrowMemoryException();
      ThrowBig("big");
    } catch (const CMemoryException&) {
      ++caught;
    } catch (const BigError& e) {
      caught += std::strcmp(e.text, "big") == 0;
    }
  }
  EXPECT_EQ(1000, caught);
}

// Thrown from inside the handler of the one before, `depth` deep, each
// caught where it was thrown from: all alive at once at the deepest.
int NestedFailures(int depth) {
  try {
    AfxThrowMemoryException();
  } catch (const CMemoryException&) {
    EXPECT_EQ(&typeid(CMemoryException), abi::__cxa_current_exception_type()) << depth;
    return depth > 1 ? 1 + NestedFailures(depth - 1) : 1;
  }
}

// As the out-of-memory report's message box may meet another failure while
// the first is being handled: more at once than the 32-bit run time keeps
// room for (eight), each caught and counted, and every one's memory back
// afterwards (a thousand more in turn).
TEST(Exceptions, ManyAliveAtOnce) {
  for (int depth : {2, 8, 9, 20}) {
    EXPECT_EQ(depth, NestedFailures(depth)) << depth;
    EXPECT_EQ(nullptr, abi::__cxa_current_exception_type()) << depth;
  }
  int caught = 0;
  for (int i = 0; i < 1000; ++i) caught += NestedFailures(3) == 3;
  EXPECT_EQ(1000, caught);
}

// A destructor that runs while an exception passes sees it in flight.
TEST(Exceptions, UnwindingRunsDestructorsWithTheExceptionInFlight) {
  struct Watch {
    int* seen;
    ~Watch() { *seen = std::uncaught_exceptions(); }
  };
  int seen = -1;
  try {
    Watch w{&seen};
    AfxThrowMemoryException();
  } catch (const CMemoryException&) {
  }
  EXPECT_EQ(1, seen);
  EXPECT_EQ(0, std::uncaught_exceptions());
}

// Counts its destruction.
struct Counted {
  int* destroyed;
  ~Counted() { ++*destroyed; }
};

// Where the last call of FailFrom returns to.
uintptr_t g_returnInto = 0;

__attribute__((noinline)) void FailFrom(bool fail) {
  g_returnInto = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
  if (fail) AfxThrowMemoryException();
}

// Fills a block that the compiler cannot see into; 100 with `aligned`
// when the block lies at a multiple of 64 bytes.
__attribute__((noinline)) int Fill(char* block, size_t size, char value, bool aligned) {
  std::memset(block, value, size);
  return aligned && reinterpret_cast<uintptr_t>(block) % 64 == 0 ? 100 : 0;
}

// Frames that realign their stack through a pointer to their arguments (an
// over-aligned local beside a block from alloca): the 32-bit compiler
// describes where they keep the caller's registers and stack by DWARF
// expressions. Each fails inside a try block of its own, then from outside
// it when `escape`; the result tells that the frame's locals and its
// alignment held across the catch.
__attribute__((noinline, noclone)) int Realigned(int size, bool escape, int* destroyed) {
  Counted counted{destroyed};
  alignas(64) char aligned[64];
  char* block = static_cast<char*>(__builtin_alloca(size));
  int result = Fill(aligned, sizeof aligned, 7, true) + Fill(block, size, 1, false);
  try {
    FailFrom(true);
  } catch (const CMemoryException&) {
    result += aligned[63] + block[size - 1];
  }
  FailFrom(escape);
  return result;
}

struct RealignedMember {
  char value;
  __attribute__((noinline)) int Fail(int size, bool escape, int* destroyed) {
    Counted counted{destroyed};
    alignas(64) char aligned[64];
    char* block = static_cast<char*>(__builtin_alloca(size));
    int result = Fill(aligned, sizeof aligned, value, true) + Fill(block, size, 2, false);
    try {
      FailFrom(true);
    } catch (const CMemoryException&) {
      result += aligned[63] + block[size - 1];
    }
    FailFrom(escape);
    return result;
  }
};

// The function that called FailFrom last: in the 32-bit program, its record
// at that call gives the CFA as an expression's value (else the test below
// would show nothing of expressions).
void ExpectTheCfaByAnExpression(const char* label) {
#if defined(__i386__) && defined(_WIN32)
  AfxFdeBases bases;
  AfxFrameDescription d = {};
  ASSERT_NE(nullptr, AfxFindProgramFde(g_returnInto - 1, &bases, &d)) << label;
  AfxFrameRules rules;
  ASSERT_TRUE(AfxRunFrameProgram(d, g_returnInto, &rules)) << label;
  EXPECT_NE(nullptr, rules.cfaExpression) << label << ": the compiler described the frame without an expression";
#else
  (void)label;
#endif
}

// Caught inside and thrown on out of such frames: one that keeps its
// pointer to the arguments in ecx, and one (a member function, its
// arguments passed in registers) that keeps it in edi, a register it saves
// first.
TEST(Exceptions, ThroughFramesThatRealignTheirStack) {
  // Through a pointer, so that the compiler passes the arguments on the
  // stack: the realignment then keeps its pointer to them in ecx.
  int (*volatile realigned)(int, bool, int*) = Realigned;
  RealignedMember member{5};
  int destroyed = 0;
  EXPECT_EQ(100 + 7 + 1, realigned(40, false, &destroyed));
  ExpectTheCfaByAnExpression("Realigned");
  EXPECT_EQ(100 + 5 + 2, member.Fail(24, false, &destroyed));
  ExpectTheCfaByAnExpression("RealignedMember::Fail");
  EXPECT_EQ(2, destroyed);
  for (int which : {0, 1}) {
    destroyed = 0;
    bool caught = false;
    try {
      if (which == 0) {
        realigned(40, true, &destroyed);
      } else {
        member.Fail(24, true, &destroyed);
      }
    } catch (const CMemoryException&) {
      caught = true;
    }
    EXPECT_TRUE(caught) << which;
    EXPECT_EQ(1, destroyed) << which;
  }
}

#if defined(__i386__) && defined(_WIN32)
// Called back by the C run time's qsort, whose frame has no record of the
// program's: a second pass started here cannot go on past it.
int ResumeFromCallback(const void*, const void*) {
  static _Unwind_Exception foreign;  // no class of this run time, no handler's frame
  void (*volatile resume)(_Unwind_Exception*) = &_Unwind_Resume;
  resume(&foreign);
  return 0;
}

void SortThroughTheCallback() {
  int items[] = {2, 1};
  std::qsort(items, 2, sizeof items[0], ResumeFromCallback);
}

// The compiled code that calls _Unwind_Resume has nothing after the call:
// should the second pass fail, the process must end there, as the
// toolchain's unwinder ends it (through terminate, whose default handler
// says so before it aborts).
TEST(ExceptionsDeathTest, ASecondPassThatCannotGoOnEndsTheProgram) {
  EXPECT_EXIT(SortThroughTheCallback(), testing::ExitedWithCode(3), "terminate called");
}

void* NoMemory(size_t) { return nullptr; }

// At the limit of the 32-bit run time's reserve: eight exceptions alive at
// once take nothing from the heap, even when it has nothing left; a ninth
// then has nowhere to go, and the run time ends the program (terminate), as
// the toolchain's does when its memory runs out.
TEST(ExceptionsDeathTest, TheReserveHoldsEightAliveAtOnceWithoutTheHeap) {
  CAfxScopedHeap scoped;
  AfxHeap().Alloc = NoMemory;
  EXPECT_EQ(8, NestedFailures(8));
  EXPECT_EXIT(NestedFailures(9), testing::ExitedWithCode(3), "terminate called after throwing an instance of");
}
#endif

}  // namespace
