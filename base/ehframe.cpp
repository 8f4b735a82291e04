// Finding a function's unwind record in an .eh_frame section: see ehframe.h.
//
// The layout read here is the one the DWARF unwinder reads (the Linux
// Standard Base's .eh_frame): records of a 4-byte length and a 4-byte id, a
// CIE (id 0) naming the encoding of the pointers of the FDEs that point to
// it, an FDE (id = distance back to its CIE) giving the start and length of
// one function.
#include "base/ehframe.h"

#include <cstring>

namespace {

// Pointer encodings (DW_EH_PE_*): the low four bits say how the value is
// written, the next three what it is relative to.
constexpr unsigned kOmit = 0xff;
constexpr unsigned kAbsPtr = 0x00, kUleb128 = 0x01, kUdata2 = 0x02, kUdata4 = 0x03, kUdata8 = 0x04,
                   kSleb128 = 0x09, kSdata2 = 0x0a, kSdata4 = 0x0b, kSdata8 = 0x0c;
constexpr unsigned kPcRel = 0x10;

constexpr unsigned kBits = sizeof(uintptr_t) * 8;

// A cursor that never reads past its end.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool ok;

  bool Take(size_t n) {
    if (!ok || static_cast<size_t>(end - p) < n) return ok = false;
    return true;
  }
  // Values are read as wide as a pointer: a section holds nothing wider
  // for the machine it is for (an 8-byte value on a 32-bit one is refused).
  uintptr_t Fixed(size_t n) {
    if (n > sizeof(uintptr_t) || !Take(n)) return ok = false;
    uintptr_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];  // little-endian
    p += n;
    return v;
  }
  // LEB128: seven bits a byte, lowest first, the top bit saying that more
  // follow; a signed value's sign is the sixth bit of its last byte.
  uintptr_t Leb(bool isSigned) {
    uintptr_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (!Take(1)) return 0;
      unsigned char b = *p++;
      if (shift < kBits) v |= static_cast<uintptr_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        if (isSigned && shift + 7 < kBits && (b & 0x40)) v |= ~uintptr_t{0} << (shift + 7);
        return v;
      }
    }
  }
  uintptr_t Uleb() { return Leb(false); }
  intptr_t Sleb() { return static_cast<intptr_t>(Leb(true)); }
  const char* String() {
    const void* nul = ok ? std::memchr(p, 0, static_cast<size_t>(end - p)) : nullptr;
    if (!nul) {
      ok = false;
      return "";
    }
    const char* s = reinterpret_cast<const char*>(p);
    p = static_cast<const unsigned char*>(nul) + 1;
    return s;
  }

  // A value in `encoding`; `raw` gets it before any base is added, which
  // tells a record of a function the linker dropped (written as zero).
  // False for encodings this walk does not read.
  bool Encoded(unsigned encoding, uintptr_t* value, uintptr_t* raw = nullptr) {
    if (encoding == kOmit || (encoding & 0x70) > kPcRel || (encoding & 0x80)) return false;
    uintptr_t base = (encoding & 0x70) == kPcRel ? reinterpret_cast<uintptr_t>(p) : 0;
    uintptr_t v;
    switch (encoding & 0x0f) {
      case kAbsPtr: v = Fixed(sizeof(void*)); break;
      case kUleb128: v = Uleb(); break;
      case kUdata2: v = Fixed(2); break;
      case kUdata4: v = Fixed(4); break;
      case kUdata8: case kSdata8: v = Fixed(8); break;
      case kSleb128: v = static_cast<uintptr_t>(Sleb()); break;
      case kSdata2: v = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int16_t>(Fixed(2)))); break;
      case kSdata4: v = static_cast<uintptr_t>(static_cast<intptr_t>(static_cast<int32_t>(Fixed(4)))); break;
      default: return false;
    }
    if (raw) *raw = v;
    *value = base + v;
    return ok;
  }
};

// What a CIE says: alignment factors, return column, the encodings of
// its FDEs' pointers and language-specific data, its personality routine
// and its program. False for a CIE this walk does not read.
struct Cie {
  unsigned version = 0;
  unsigned pointerEncoding = kAbsPtr;
  unsigned lsdaEncoding = kOmit;
  bool augmented = false;  // 'z': the FDEs carry augmentation data
  AfxFrameDescription d = {};
};

bool ReadCie(const unsigned char* cie, const unsigned char* end, Cie* out) {
  Cursor c{cie, end, true};
  uint32_t length = static_cast<uint32_t>(c.Fixed(4));
  const unsigned char* body = c.p;
  if (!c.ok || length < 4 || length > static_cast<size_t>(end - body) || c.Fixed(4) != 0) return false;
  c.end = body + length;
  out->version = static_cast<unsigned>(c.Fixed(1));
  const char* augmentation = c.String();
  if (!c.ok || (out->version != 1 && out->version != 3)) return false;
  out->d.codeAlign = static_cast<unsigned>(c.Uleb());
  out->d.dataAlign = static_cast<long>(c.Sleb());
  out->d.returnColumn = static_cast<unsigned>(out->version == 1 ? c.Fixed(1) : c.Uleb());
  const unsigned char* program = nullptr;
  if (augmentation[0] == 'z') {
    out->augmented = true;
    uintptr_t dataLength = c.Uleb();
    if (!c.Take(static_cast<size_t>(dataLength))) return false;
    program = c.p + dataLength;
    for (const char* a = augmentation + 1; *a && c.ok; ++a) {
      switch (*a) {
        case 'R': out->pointerEncoding = static_cast<unsigned>(c.Fixed(1)); break;
        case 'L': out->lsdaEncoding = static_cast<unsigned>(c.Fixed(1)); break;
        case 'P': {
          unsigned encoding = static_cast<unsigned>(c.Fixed(1));
          uintptr_t routine;
          if (!c.Encoded(encoding & 0x7f, &routine)) return false;
          // Indirect: the place holds the routine's address.
          if ((encoding & 0x80) && routine != 0) std::memcpy(&routine, reinterpret_cast<const void*>(routine), sizeof routine);
          out->d.personality = routine;
          break;
        }
        case 'S': case 'B': break;
        default: return false;
      }
    }
  } else if (augmentation[0] != 0) {
    return false;
  }
  if (!c.ok) return false;
  out->d.cieProgram = program ? program : c.p;
  out->d.cieProgramEnd = c.end;
  out->d.pointerEncoding = out->pointerEncoding;
  return out->d.cieProgram <= c.end;
}

}  // namespace

const unsigned char* AfxFindFde(const unsigned char* begin, const unsigned char* end, uintptr_t pc,
                                AfxFdeBases* bases, AfxFrameDescription* description) {
  const unsigned char* record = begin;
  while (end - record >= 8) {
    Cursor c{record, end, true};
    uint32_t length = static_cast<uint32_t>(c.Fixed(4));
    // Zero ends the section; all ones announces a 64-bit record, which a
    // 32-bit program's section never holds.
    if (length == 0 || length == 0xffffffffu || length > static_cast<size_t>(end - c.p) || length < 4) return nullptr;
    const unsigned char* next = c.p + length;
    const unsigned char* idField = c.p;
    uint32_t id = static_cast<uint32_t>(c.Fixed(4));
    // An FDE's id is the distance back to its CIE, which lies within the
    // section; a CIE (id 0) covers no function itself.
    Cie cie;
    if (id != 0 && id <= static_cast<size_t>(idField - begin) && ReadCie(idField - id, end, &cie)) {
      Cursor f{c.p, next, true};
      uintptr_t start, raw, range;
      if (f.Encoded(cie.pointerEncoding, &start, &raw) && f.Encoded(cie.pointerEncoding & 0x0f, &range) && raw != 0 &&
          pc - start < range) {
        AfxFrameDescription& d = cie.d;
        d.start = start;
        d.range = range;
        if (cie.augmented) {
          // The FDE's augmentation data: the pointer to its
          // language-specific data when the CIE says there is one.
          uintptr_t dataLength = f.Uleb();
          if (!f.Take(static_cast<size_t>(dataLength))) return nullptr;
          Cursor data{f.p, f.p + dataLength, true};
          uintptr_t lsda = 0, lsdaRaw = 0;
          if (cie.lsdaEncoding != kOmit && !data.Encoded(cie.lsdaEncoding, &lsda, &lsdaRaw)) return nullptr;
          d.lsda = lsdaRaw != 0 ? lsda : 0;
          f.p = data.end;
        }
        d.program = f.p;
        d.programEnd = next;
        bases->tbase = nullptr;
        bases->dbase = nullptr;
        bases->func = reinterpret_cast<void*>(start);
        if (description) *description = d;
        return record;
      }
    }
    record = next;
  }
  return nullptr;
}

namespace {

// DWARF call frame instructions (DW_CFA_*).
enum : unsigned {
  kAdvanceLoc = 0x40, kOffset = 0x80, kRestore = 0xc0,
  kNop = 0x00, kSetLoc = 0x01, kAdvanceLoc1 = 0x02, kAdvanceLoc2 = 0x03, kAdvanceLoc4 = 0x04,
  kOffsetExtended = 0x05, kRestoreExtended = 0x06, kUndefined = 0x07, kSameValue = 0x08, kRegister = 0x09,
  kRememberState = 0x0a, kRestoreState = 0x0b, kDefCfa = 0x0c, kDefCfaRegister = 0x0d, kDefCfaOffset = 0x0e,
  kDefCfaExpression = 0x0f, kExpression = 0x10,
  kOffsetExtendedSf = 0x11, kDefCfaSf = 0x12, kDefCfaOffsetSf = 0x13, kValOffset = 0x14, kValOffsetSf = 0x15,
  kValExpression = 0x16, kGnuArgsSize = 0x2e, kGnuNegativeOffsetExtended = 0x2f,
};

// A DWARF expression's operations, after their length: `length` gets it.
const unsigned char* Block(Cursor& c, long* length) {
  uintptr_t n = c.Uleb();
  const unsigned char* operations = c.p;
  if (!c.Take(static_cast<size_t>(n))) return nullptr;
  c.p += n;
  *length = static_cast<long>(n);
  return operations;
}

struct Machine {
  const AfxFrameDescription& d;
  AfxFrameRules* rules;
  const AfxFrameRules* initial;  // the CIE's rules, for restore
  AfxFrameRules saved[8];
  unsigned depth = 0;

  // (A rule's expression is read only for the expression kinds, which set
  // it after this.)
  bool Set(uintptr_t reg, AfxRuleKind kind, long offset = 0, uintptr_t other = 0) {
    if (reg >= kAfxFrameRegisters || other >= kAfxFrameRegisters) return false;
    AfxRule& rule = rules->reg[reg];
    rule.kind = kind;
    rule.reg = static_cast<unsigned>(other);
    rule.offset = offset;
    return true;
  }
  bool Restore(uintptr_t reg) {
    if (reg >= kAfxFrameRegisters) return false;
    rules->reg[reg] = initial ? initial->reg[reg] : AfxRule{kAfxSame, 0, 0, nullptr};
    return true;
  }

  // Runs [p, end) while the place reached lies below `limit`.
  bool Run(const unsigned char* p, const unsigned char* end, uintptr_t limit) {
    Cursor c{p, end, true};
    uintptr_t loc = d.start;
    const long factor = d.dataAlign;
    while (c.p < c.end && loc < limit) {
      unsigned op = static_cast<unsigned>(c.Fixed(1));
      unsigned low = op & 0x3f;
      bool ok = true;
      switch (op & 0xc0) {
        case kAdvanceLoc: loc += low * d.codeAlign; continue;
        case kOffset: ok = Set(low, kAfxSavedAt, static_cast<long>(c.Uleb()) * factor); break;
        case kRestore: ok = Restore(low); break;
        default:
          switch (op) {
            case kNop: break;
            case kSetLoc: ok = c.Encoded(d.pointerEncoding, &loc); break;
            case kAdvanceLoc1: loc += c.Fixed(1) * d.codeAlign; break;
            case kAdvanceLoc2: loc += c.Fixed(2) * d.codeAlign; break;
            case kAdvanceLoc4: loc += c.Fixed(4) * d.codeAlign; break;
            case kOffsetExtended: { uintptr_t r = c.Uleb(); ok = Set(r, kAfxSavedAt, static_cast<long>(c.Uleb()) * factor); break; }
            case kOffsetExtendedSf: { uintptr_t r = c.Uleb(); ok = Set(r, kAfxSavedAt, static_cast<long>(c.Sleb()) * factor); break; }
            case kGnuNegativeOffsetExtended: { uintptr_t r = c.Uleb(); ok = Set(r, kAfxSavedAt, -static_cast<long>(c.Uleb()) * factor); break; }
            case kValOffset: { uintptr_t r = c.Uleb(); ok = Set(r, kAfxValue, static_cast<long>(c.Uleb()) * factor); break; }
            case kValOffsetSf: { uintptr_t r = c.Uleb(); ok = Set(r, kAfxValue, static_cast<long>(c.Sleb()) * factor); break; }
            case kRestoreExtended: ok = Restore(c.Uleb()); break;
            case kUndefined: ok = Set(c.Uleb(), kAfxUndefined); break;
            case kSameValue: ok = Set(c.Uleb(), kAfxSame); break;
            case kRegister: { uintptr_t r = c.Uleb(); ok = Set(r, kAfxInRegister, 0, c.Uleb()); break; }
            case kRememberState:
              if (depth == 8) return false;
              saved[depth++] = *rules;
              break;
            case kRestoreState: {
              if (depth == 0) return false;
              // The arguments pushed are not part of the remembered state.
              uintptr_t argsSize = rules->argsSize;
              *rules = saved[--depth];
              rules->argsSize = argsSize;
              break;
            }
            case kDefCfa:
            case kDefCfaSf:
            case kDefCfaRegister:
              // A register plus an offset, in place of any expression.
              rules->cfaExpression = nullptr;
              rules->cfaRegister = static_cast<unsigned>(c.Uleb());
              if (op == kDefCfa) rules->cfaOffset = static_cast<long>(c.Uleb());
              if (op == kDefCfaSf) rules->cfaOffset = static_cast<long>(c.Sleb()) * factor;
              break;
            case kDefCfaOffset: rules->cfaOffset = static_cast<long>(c.Uleb()); break;
            case kDefCfaOffsetSf: rules->cfaOffset = static_cast<long>(c.Sleb()) * factor; break;
            case kGnuArgsSize: rules->argsSize = static_cast<uintptr_t>(c.Uleb()); break;
            // Written for frames that realign their stack: kept, and
            // evaluated once the frame's registers are known.
            case kDefCfaExpression:
            case kExpression:
            case kValExpression: {
              const uintptr_t r = op == kDefCfaExpression ? 0 : c.Uleb();
              long length = 0;
              const unsigned char* e = Block(c, &length);
              if (op == kDefCfaExpression) {
                rules->cfaExpression = e;
                rules->cfaOffset = length;
              } else {
                ok = Set(r, op == kExpression ? kAfxSavedAtExpression : kAfxValueExpression, length);
                if (ok) rules->reg[r].expression = e;
              }
              break;
            }
            default: return false;  // what no compiler here writes
          }
      }
      if (!ok || !c.ok || rules->cfaRegister >= kAfxFrameRegisters) return false;
    }
    return c.ok;
  }
};

}  // namespace

bool AfxRunFrameProgram(const AfxFrameDescription& description, uintptr_t returnTo, AfxFrameRules* rules) {
  *rules = AfxFrameRules{};
  Machine cie{description, rules, nullptr, {}, 0};
  if (!cie.Run(description.cieProgram, description.cieProgramEnd, ~uintptr_t{0})) return false;
  const AfxFrameRules initial = *rules;
  Machine fde{description, rules, &initial, {}, 0};
  return fde.Run(description.program, description.programEnd, returnTo);
}

namespace {

// DWARF expression operations (DW_OP_*): those the compiler writes for the
// CFA and the saved registers of a frame that realigns its stack (a
// register plus an offset, a load), and a constant added.
enum : unsigned { kOpDeref = 0x06, kOpPlusUconst = 0x23, kOpBreg0 = 0x70, kOpBregx = 0x92 };

}  // namespace

bool AfxEvaluateExpression(const unsigned char* expression, size_t length, const uintptr_t* regs, unsigned count,
                           const uintptr_t* initial, uintptr_t* value) {
  Cursor c{expression, expression + length, true};
  uintptr_t stack[4];
  unsigned depth = 0;
  if (initial) stack[depth++] = *initial;
  while (c.p < c.end) {
    const unsigned op = static_cast<unsigned>(c.Fixed(1));
    if (op - kOpBreg0 < 32 || op == kOpBregx) {
      const uintptr_t reg = op == kOpBregx ? c.Uleb() : op - kOpBreg0;
      if (reg >= count || depth == sizeof stack / sizeof stack[0]) return false;
      stack[depth++] = regs[reg] + static_cast<uintptr_t>(c.Sleb());
      continue;
    }
    // The operations on the stack's top.
    if (depth == 0) return false;
    uintptr_t& top = stack[depth - 1];
    if (op == kOpDeref) {
      std::memcpy(&top, reinterpret_cast<const void*>(top), sizeof top);
    } else if (op == kOpPlusUconst) {
      top += c.Uleb();
    } else {
      return false;
    }
  }
  if (!c.ok || depth == 0) return false;
  *value = stack[depth - 1];
  return true;
}
