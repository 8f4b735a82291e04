// Finding a function's unwind record in an .eh_frame section: see ehframe.h.
//
// The layout read here is the one the DWARF unwinder reads (the Linux
// Standard Base's .eh_frame): records of a 4-byte length and a 4-byte id, a
// CIE (id 0) naming the encoding of the pointers of the FDEs that point to
// it, an FDE (id = distance back to its CIE) giving the start and length of
// one function.
#include "framework/ehframe.h"

#include <cstring>

namespace {

// Pointer encodings (DW_EH_PE_*): the low four bits say how the value is
// written, the next three what it is relative to.
constexpr unsigned kOmit = 0xff;
constexpr unsigned kAbsPtr = 0x00, kUleb128 = 0x01, kUdata2 = 0x02, kUdata4 = 0x03, kUdata8 = 0x04,
                   kSleb128 = 0x09, kSdata2 = 0x0a, kSdata4 = 0x0b, kSdata8 = 0x0c;
constexpr unsigned kPcRel = 0x10;

// A cursor that never reads past its end.
struct Cursor {
  const unsigned char* p;
  const unsigned char* end;
  bool ok;

  bool Take(size_t n) {
    if (!ok || static_cast<size_t>(end - p) < n) return ok = false;
    return true;
  }
  uint64_t Fixed(size_t n) {
    if (!Take(n)) return 0;
    uint64_t v = 0;
    for (size_t i = n; i-- > 0;) v = (v << 8) | p[i];  // little-endian
    p += n;
    return v;
  }
  uint64_t Uleb() {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      if (!Take(1)) return 0;
      unsigned char b = *p++;
      if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) return v;
    }
  }
  int64_t Sleb() {
    uint64_t v = 0;
    unsigned shift = 0;
    for (;; shift += 7) {
      if (!Take(1)) return 0;
      unsigned char b = *p++;
      if (shift < 64) v |= static_cast<uint64_t>(b & 0x7f) << shift;
      if (!(b & 0x80)) {
        if (shift + 7 < 64 && (b & 0x40)) v |= ~uint64_t{0} << (shift + 7);
        return static_cast<int64_t>(v);
      }
    }
  }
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
    uint64_t v;
    switch (encoding & 0x0f) {
      case kAbsPtr: v = Fixed(sizeof(void*)); break;
      case kUleb128: v = Uleb(); break;
      case kUdata2: v = Fixed(2); break;
      case kUdata4: v = Fixed(4); break;
      case kUdata8: v = Fixed(8); break;
      case kSleb128: v = static_cast<uint64_t>(Sleb()); break;
      case kSdata2: v = static_cast<uint64_t>(static_cast<int16_t>(Fixed(2))); break;
      case kSdata4: v = static_cast<uint64_t>(static_cast<int32_t>(Fixed(4))); break;
      case kSdata8: v = Fixed(8); break;
      default: return false;
    }
    if (raw) *raw = static_cast<uintptr_t>(v);
    *value = base + static_cast<uintptr_t>(v);
    return ok;
  }
};

// The encoding of the FDE pointers that a CIE's FDEs use: its 'R'
// augmentation, absolute pointers without one. False for a CIE this walk
// does not read.
bool FdeEncodingOf(Cursor cie, unsigned* encoding) {
  unsigned version = static_cast<unsigned>(cie.Fixed(1));
  const char* augmentation = cie.String();
  *encoding = kAbsPtr;
  if (!cie.ok || (version != 1 && version != 3)) return false;
  if (augmentation[0] == 0) return true;
  if (augmentation[0] != 'z') return false;
  cie.Uleb();                                      // code alignment
  cie.Sleb();                                      // data alignment
  version == 1 ? cie.Fixed(1) : cie.Uleb();        // return address register
  cie.Uleb();                                      // length of the augmentation data
  for (const char* a = augmentation + 1; *a && cie.ok; ++a) {
    switch (*a) {
      case 'R': *encoding = static_cast<unsigned>(cie.Fixed(1)); return cie.ok;
      case 'L': cie.Fixed(1); break;
      case 'P': {
        unsigned personality = static_cast<unsigned>(cie.Fixed(1));
        uintptr_t ignored;
        // An indirect personality pointer is a pointer all the same.
        if (!cie.Encoded(personality & 0x7f, &ignored)) return false;
        break;
      }
      case 'S': case 'B': break;
      default: return false;
    }
  }
  return cie.ok;
}

// The CIE record at `cie`, its FDE pointer encoding.
bool CieAt(const unsigned char* cie, const unsigned char* end, unsigned* encoding) {
  Cursor c{cie, end, true};
  uint32_t length = static_cast<uint32_t>(c.Fixed(4));
  const unsigned char* body = c.p;
  if (!c.ok || length < 4 || length > static_cast<size_t>(end - body) || c.Fixed(4) != 0) return false;
  return FdeEncodingOf(Cursor{c.p, body + length, true}, encoding);
}

}  // namespace

const unsigned char* AfxFindFde(const unsigned char* begin, const unsigned char* end, uintptr_t pc,
                                AfxFdeBases* bases) {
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
    unsigned encoding;
    if (id != 0 && id <= static_cast<size_t>(idField - begin) && CieAt(idField - id, end, &encoding)) {
      Cursor f{c.p, next, true};
      uintptr_t start, raw, range;
      if (f.Encoded(encoding, &start, &raw) && f.Encoded(encoding & 0x0f, &range) && raw != 0 &&
          pc - start < range) {
        bases->tbase = nullptr;
        bases->dbase = nullptr;
        bases->func = reinterpret_cast<void*>(start);
        return record;
      }
    }
    record = next;
  }
  return nullptr;
}
