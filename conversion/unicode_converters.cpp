// Conversions in which the source or the target is UCS-2, UTF-8 or EUC by
// code sets. Each decodes one source character into an intermediate code,
// maps the code through at most one table and encodes it in the target's
// scheme; the decoders, table lookups and encoders combine as templates so
// that every pair runs its own tight loop.
#include <bit>
#include <cstring>

#include "conversion/byte_maps.h"
#include "conversion/conversion_engine.h"
#include "conversion/engine_internal.h"
#include "support/trace.h"

namespace vx::conversion {
namespace {

constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;
constexpr std::int32_t kDecodeEnd = 1;  // the input ended after a shift-in

// ---- decoders -------------------------------------------------------------

// A single-byte source: the code is the byte.
struct ByteDecoder {
  std::int32_t decode(const std::uint8_t* in, std::size_t, std::size_t& i, std::uint32_t& code) {
    code = in[i++];
    return xecOK;
  }
  bool inDoubleByte() const { return false; }
};

struct HostDecoder {
  bool doubleByte = false;
  std::int32_t decode(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint32_t& code) {
    for (;;) {
      if (doubleByte) {
        if (in[i] == kShiftIn) {
          doubleByte = false;
          if (++i == n) return kDecodeEnd;
          continue;
        }
        if (n - i < 2) return failText("Conversion failed: source character incomplete");
        code = static_cast<std::uint32_t>(in[i]) << 8 | in[i + 1];
        i += 2;
        return xecOK;
      }
      if (in[i] == kShiftOut && i + 1 < n && in[i + 1] != kShiftIn) {
        doubleByte = true;
        ++i;
        continue;
      }
      code = in[i++];
      return xecOK;
    }
  }
  bool inDoubleByte() const { return doubleByte; }
};

// A lead byte followed by a byte that cannot trail it (firstTrailByte) is a
// broken character: its pair is looked up, which gives the substitution, but
// only the lead is consumed, so the byte after it (a line feed, say) is
// converted as itself and not lost.
struct RangeDecoder {
  bool lead[256];
  std::uint8_t minTrail;
  RangeDecoder(const RangeEntry& range, std::int32_t scheme) : minTrail(firstTrailByte(scheme)) {
    std::memset(lead, 0, sizeof lead);
    for (int r = 0; r < range.count && r < 3; ++r) {
      for (int b = range.low[r]; b <= range.high[r]; ++b) lead[b] = true;
    }
  }
  std::int32_t decode(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint32_t& code) {
    if (!lead[in[i]]) {
      code = in[i++];
      return xecOK;
    }
    if (n - i < 2) return failText("Conversion failed: source character incomplete");
    code = static_cast<std::uint32_t>(in[i]) << 8 | in[i + 1];
    i += in[i + 1] < minTrail ? 1 : 2;
    return xecOK;
  }
  bool inDoubleByte() const { return false; }
};

struct Ucs2Decoder {
  std::int32_t decode(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint32_t& code) {
    if (n - i < 2) return xecX_E_DBCS_ERR;
    code = static_cast<std::uint32_t>(in[i + 1]) << 8 | in[i];
    i += 2;
    return xecOK;
  }
  bool inDoubleByte() const { return false; }
};

// UTF-8 of one to three bytes. A byte after the lead that is not a
// continuation byte, the over-long forms of a shorter sequence and encoded
// surrogates are refused: taking their low bits would turn them into other
// characters, or into half of one.
struct Utf8Decoder {
  std::int32_t decode(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint32_t& code) {
    const std::uint8_t b0 = in[i];
    if (b0 < 0x80) {
      code = b0;
      ++i;
      return xecOK;
    }
    std::size_t length;
    if ((b0 & 0xE0) == 0xC0) length = 2;
    else if ((b0 & 0xF0) == 0xE0) length = 3;
    else return failText("Conversion failed: source character too long");
    const std::size_t present = n - i < length ? n - i : length;
    for (std::size_t k = 1; k < present; ++k) {
      if ((in[i + k] & 0xC0) != 0x80) return failText("Conversion failed: source character invalid");
    }
    if (present < length) return failText("Conversion failed: source character incomplete");
    if (length == 2) {
      if (b0 < 0xC2) return failText("Conversion failed: source character invalid");
      code = (b0 & 0x1Fu) << 6 | (in[i + 1] & 0x3Fu);
    } else {
      // Over-long forms below U+0800, and the surrogates U+D800 to U+DFFF,
      // which are no characters of their own.
      if ((b0 == 0xE0 && in[i + 1] < 0xA0) || (b0 == 0xED && in[i + 1] >= 0xA0)) {
        return failText("Conversion failed: source character invalid");
      }
      code = (b0 & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu);
    }
    i += length;
    return xecOK;
  }
  bool inDoubleByte() const { return false; }
};

struct EucDecoder {
  EucEntry entry;
  std::int32_t decode(const std::uint8_t* in, std::size_t n, std::size_t& i, std::uint32_t& code) {
    const std::uint8_t b = in[i];
    std::size_t length;
    if (b < 0x80) {
      length = 1;
    } else if (b == 0x8E) {
      if (entry.count < 3) return failText("Conversion failed: source character incomplete");
      length = 1 + static_cast<std::size_t>(entry.width[2]);
    } else if (b == 0x8F) {
      if (entry.count < 4) return failText("Conversion failed: source character incomplete");
      length = 1 + static_cast<std::size_t>(entry.width[3]);
    } else {
      if (entry.count < 2) return failText("Conversion failed: source character incomplete");
      length = static_cast<std::size_t>(entry.width[1]);
    }
    if (length > 4) return failText("Conversion failed: source character too long");
    if (length == 0) return failText("Conversion failed: source character incomplete");
    // Every byte after the first of a multi-byte character is 0x80 or above;
    // an ASCII byte there ends a broken character, which becomes one
    // substitution (its bytes so far match no character), and is then
    // converted as itself.
    const std::size_t present = n - i < length ? n - i : length;
    std::uint32_t c = in[i];
    std::size_t k = 1;
    for (; k < present && in[i + k] >= 0x80; ++k) c = c << 8 | in[i + k];
    if (k == present && present < length) return failText("Conversion failed: source character incomplete");
    code = c;
    i += k;
    return xecOK;
  }
  bool inDoubleByte() const { return false; }
};

// ---- table lookups ----------------------------------------------------------

// Without a table a code passes unchanged, cut to the width the encoder takes.
template <std::uint32_t Mask>
struct NoTable {
  bool map(std::uint32_t code, std::uint32_t& out) {
    out = code & Mask;
    return true;
  }
};

// The tables check their reads against the loaded length; a table too short
// for its layout stops the conversion with a symptom report.
struct TableLookup {
  TableView t;
  bool fail(std::size_t needed) {
    reportShortTable("xvx_xcsConvertString", t, needed);
    return false;
  }
};

struct OneToTwo : TableLookup {
  bool map(std::uint32_t code, std::uint32_t& out) {
    const std::size_t offset = (code & 0xFFu) * 2;
    if (offset + 2 > t.length) return fail(offset + 2);
    out = static_cast<std::uint32_t>(t.data[offset]) << 8 | t.data[offset + 1];
    return true;
  }
};

struct TwoToOne : TableLookup {
  bool map(std::uint32_t code, std::uint32_t& out) {
    const std::uint32_t high = code >> 8 & 0xFF;
    if (high >= t.length) return fail(256);
    const std::size_t offset = static_cast<std::size_t>(t.data[high]) * 256 + (code & 0xFF);
    if (offset >= t.length) return fail(offset + 1);
    out = t.data[offset];
    return true;
  }
};

struct TwoToTwo : TableLookup {
  bool map(std::uint32_t code, std::uint32_t& out) {
    const std::uint32_t high = code >> 8 & 0xFF;
    if (high >= t.length) return fail(256);
    const std::size_t offset = static_cast<std::size_t>(t.data[high]) * 512 + (code & 0xFF) * 2;
    if (offset + 2 > t.length) return fail(offset + 2);
    out = static_cast<std::uint32_t>(t.data[offset]) << 8 | t.data[offset + 1];
    return true;
  }
};

template <bool FromUnicode>
struct TwoToFour : TableLookup {
  bool map(std::uint32_t code, std::uint32_t& out) {
    const std::uint32_t high = code >> 8 & 0xFF;
    if (high >= t.length) return fail(256);
    const std::size_t block = static_cast<std::size_t>(t.data[high]) + (FromUnicode ? 1 : 0);
    const std::size_t offset = block * 1024 + (FromUnicode ? 0 : 256) + (code & 0xFF) * 4;
    if (offset + 4 > t.length) return fail(offset + 4);
    const std::uint8_t* p = t.data + offset;
    out = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
          static_cast<std::uint32_t>(p[2]) << 8 | p[3];
    return true;
  }
};

// The trie of 512-byte blocks: first byte picks the first block, each inner
// block holds a base and signed steps for the next code byte, the third block
// holds the outputs.
struct FourToTwo : TableLookup {
  bool innerStep(std::int64_t block, std::uint8_t next, std::int64_t& result) {
    const std::int64_t offset = block * 512;
    if (block < 0 || offset + 4 + 256 > static_cast<std::int64_t>(t.length)) {
      return fail(static_cast<std::size_t>(block < 0 ? 0 : offset + 260));
    }
    const auto* p = reinterpret_cast<const std::int8_t*>(t.data + offset);
    const std::int64_t base = p[0] * 4096 + p[1] * 256 + p[2] * 16 + p[3];
    result = base + p[4 + next];
    return true;
  }
  bool map(std::uint32_t code, std::uint32_t& out) {
    const std::uint8_t b0 = code >> 24, b1 = code >> 16 & 0xFF, b2 = code >> 8 & 0xFF, b3 = code & 0xFF;
    if (t.length < 256) return fail(256);
    std::int64_t first = static_cast<std::int8_t>(t.data[b0]) + 1;
    std::int64_t second, third;
    if (!innerStep(first, b1, second) || !innerStep(second, b2, third)) return false;
    const std::int64_t offset = third * 512 + b3 * 2;
    if (third < 0 || offset + 2 > static_cast<std::int64_t>(t.length)) {
      return fail(static_cast<std::size_t>(third < 0 ? 0 : offset + 2));
    }
    out = static_cast<std::uint32_t>(t.data[offset]) << 8 | t.data[offset + 1];
    return true;
  }
};

// ---- encoders ---------------------------------------------------------------

struct HostEncoder {
  bool doubleByte = false;
  bool encode(std::uint32_t code, Output& o) {
    const std::uint8_t high = code >> 8 & 0xFF, low = code & 0xFF;
    if (high != 0) {
      if (!doubleByte) {
        if (o.room() < 2) return false;
        o.put(kShiftOut);
        doubleByte = true;
      }
      if (o.room() < 3) {
        o.put(kShiftIn);
        doubleByte = false;
        return false;
      }
      o.put(high);
      o.put(low);
      return true;
    }
    if (doubleByte) {
      o.put(kShiftIn);
      doubleByte = false;
    }
    if (o.room() < 1) return false;
    o.put(low);
    return true;
  }
  void finish(Output& o) {
    if (doubleByte && o.room() > 0) o.put(kShiftIn);
    doubleByte = false;
  }
};

struct RangeEncoder {
  bool encode(std::uint32_t code, Output& o) {
    const std::uint8_t high = code >> 8 & 0xFF, low = code & 0xFF;
    if (high == 0) {
      if (o.room() < 1) return false;
      o.put(low);
      return true;
    }
    if (o.room() < 2) return false;
    o.put(high);
    o.put(low);
    return true;
  }
  void finish(Output&) {}
};

struct SingleByteEncoder {
  bool encode(std::uint32_t code, Output& o) {
    if (o.room() < 1) return false;
    o.put(code & 0xFF);
    return true;
  }
  void finish(Output&) {}
};

struct Ucs2Encoder {
  bool encode(std::uint32_t code, Output& o) {
    if (o.room() < 2) return false;
    o.put(code & 0xFF);
    o.put(code >> 8 & 0xFF);
    return true;
  }
  void finish(Output&) {}
};

// A surrogate code unit is no character in UCS-2, and a pair of them would
// need the four-byte form, which this UTF-8 does not write: each unit becomes
// the replacement character U+FFFD, so the output stays valid UTF-8.
constexpr std::uint32_t kReplacement = 0xFFFD;
inline bool isSurrogate(std::uint32_t unit) { return (unit & 0xF800) == 0xD800; }

struct Utf8Encoder {
  bool encode(std::uint32_t code, Output& o) {
    code &= 0xFFFF;
    if (isSurrogate(code)) code = kReplacement;
    if (code < 0x80) {
      if (o.room() < 1) return false;
      o.put(static_cast<std::uint8_t>(code));
    } else if (code < 0x800) {
      if (o.room() < 2) return false;
      o.put(static_cast<std::uint8_t>(0xC0 | code >> 6));
      o.put(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    } else {
      if (o.room() < 3) return false;
      o.put(static_cast<std::uint8_t>(0xE0 | code >> 12));
      o.put(static_cast<std::uint8_t>(0x80 | (code >> 6 & 0x3F)));
      o.put(static_cast<std::uint8_t>(0x80 | (code & 0x3F)));
    }
    return true;
  }
  void finish(Output&) {}
};

struct EucEncoder {
  bool encode(std::uint32_t code, Output& o) {
    const std::size_t length = (code >> 24) != 0 ? 4 : (code >> 16) != 0 ? 3 : (code >> 8) != 0 ? 2 : 1;
    if (o.room() < length) return false;
    for (std::size_t k = length; k-- > 0;) o.put(static_cast<std::uint8_t>(code >> (8 * k)));
    return true;
  }
  void finish(Output&) {}
};

// ---- the loop ---------------------------------------------------------------

template <class Decoder, class Lookup, class Encoder>
std::int32_t run(Decoder decoder, Lookup lookup, Encoder encoder, const std::uint8_t* in, std::size_t n,
                 std::uint8_t* out, std::size_t capacity, std::size_t* produced) {
  Output o{out, capacity};
  std::size_t i = 0;
  std::int32_t code = xecOK;
  bool truncated = false;
  while (i < n && o.room() > 0) {
    const std::size_t start = i;
    std::uint32_t c = 0;
    const std::int32_t r = decoder.decode(in, n, i, c);
    if (r == kDecodeEnd) break;
    if (r != xecOK) {
      code = r;
      break;
    }
    std::uint32_t mapped;
    if (!lookup.map(c, mapped)) {
      code = xecX_E_CONV_NOT_SUP;
      break;
    }
    if (!encoder.encode(mapped, o)) {
      i = start;
      truncated = true;
      break;
    }
  }
  encoder.finish(o);
  if (code == xecOK && i >= n && decoder.inDoubleByte()) {
    code = failText("Conversion failed: source ended without SI");
  }
  if (code == xecOK && (truncated || i < n)) {
    code = xecX_W_INVALID_LEN;
    padToCapacity(out, o.pos, capacity, produced);
  } else {
    *produced = o.pos;
  }
  return code;
}

struct Job {
  const std::uint8_t* in;
  std::size_t n;
  std::uint8_t* out;
  std::size_t capacity;
  std::size_t* produced;
};

// ---- fast paths -------------------------------------------------------------
// They store little-endian words straight into UCS-2 and UTF-8 output.
static_assert(std::endian::native == std::endian::little, "the fast loops store little-endian words");

// The common conversions get loops of their own. Each converts only while the
// output has room for the widest character and the input holds a simple
// case; the general loop then takes the rest, so truncation, errors and their
// texts stay in one place.

template <class Decoder, class Lookup, class Encoder>
std::int32_t finishWithGeneral(const Job& j, std::size_t i, std::size_t o, Decoder d, Lookup l, Encoder e) {
  std::size_t rest = 0;
  const std::int32_t code = run(d, l, e, j.in + i, j.n - i, j.out + o, j.capacity - o, &rest);
  *j.produced = o + rest;
  return code;
}

std::int32_t ucs2ToUtf8(const Job& j) {
  const std::uint8_t* p = j.in;
  std::uint8_t* q = j.out;
  // Pointers, not the job's fields: byte stores through `q` could alias them.
  const std::uint8_t* const last = j.n >= 2 ? j.in + j.n - 1 : j.in;              // two bytes readable below it
  std::uint8_t* const full = j.capacity >= 4 ? j.out + j.capacity - 3 : j.out;    // four bytes writable below it
  // Branches follow the runs of one width that text comes in; each character
  // is one store (of four bytes, of which the first one to three count).
  // Four characters a step through ASCII: the run ends at the first unit
  // with a bit above 0x7F, and only the units before it count.
  const std::uint8_t* const lastWord = j.n >= 8 ? j.in + j.n - 7 : j.in;         // eight bytes readable below it
  while (p < last && q < full) {
    const std::uint32_t c = p[0] | static_cast<std::uint32_t>(p[1]) << 8;
    std::uint32_t word;
    std::size_t length;
    if (c < 0x80) {
      const std::uint8_t* const runStart = p;
      while (p < lastWord && q < full) {
        std::uint64_t units;
        std::memcpy(&units, p, 8);
        const std::uint64_t wide = units & 0xFF80FF80FF80FF80u;
        // Byte k of the packed word is unit k's low byte while units 0 to k are ASCII.
        std::uint64_t packed = (units | units >> 8) & 0x0000FFFF0000FFFFu;
        packed = (packed | packed >> 16) & 0xFFFFFFFFu;
        const auto bytes = static_cast<std::uint32_t>(packed);
        std::memcpy(q, &bytes, 4);
        if (wide != 0) {
          const std::size_t ascii = static_cast<std::size_t>(std::countr_zero(wide)) / 16;
          p += 2 * ascii;
          q += ascii;  // at least one: this unit is ASCII
          break;
        }
        p += 8;
        q += 4;
      }
      if (p != runStart) continue;  // the next unit is read afresh
      word = c;
      length = 1;
    } else if (c < 0x800) {
      word = (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8;
      length = 2;
    } else {
      const std::uint32_t u = isSurrogate(c) ? kReplacement : c;
      word = (0xE0 | u >> 12) | (0x80 | (u >> 6 & 0x3F)) << 8 | (0x80 | (u & 0x3F)) << 16;
      length = 3;
    }
    std::memcpy(q, &word, 4);  // little-endian: the first byte lands first
    q += length;
    p += 2;
  }
  const std::size_t i = static_cast<std::size_t>(p - j.in), o = static_cast<std::size_t>(q - j.out);
  return finishWithGeneral(j, i, o, Ucs2Decoder{}, NoTable<0xFFFF>{}, Utf8Encoder{});
}

std::int32_t utf8ToUcs2(const Job& j) {
  const std::uint8_t* p = j.in;
  std::uint8_t* q = j.out;
  // Pointers, not the job's fields: byte stores through `q` could alias them.
  const std::uint8_t* const last = j.n >= 3 ? j.in + j.n - 2 : j.in;  // three bytes readable below it
  std::uint8_t* const full = j.capacity >= 2 ? j.out + j.capacity - 1 : j.out;  // two bytes writable below it
  // Branches, not masks: text comes in runs of one width, which the branch
  // predictor follows, where a branch-free form waits on every byte.
  while (p < last && q < full) {
    const std::uint32_t b0 = p[0];
    std::uint32_t c;
    if (b0 < 0x80) {
      c = b0;
      p += 1;
    } else if (b0 < 0xE0) {
      const std::uint32_t b1 = p[1];
      if (b0 < 0xC2 || (b1 & 0xC0) != 0x80) break;  // the general decoder reports it
      c = (b0 & 0x1F) << 6 | (b1 & 0x3F);
      p += 2;
    } else if (b0 < 0xF0) {
      const std::uint32_t b1 = p[1], b2 = p[2];
      if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80 || (b0 == 0xE0 && b1 < 0xA0) || (b0 == 0xED && b1 >= 0xA0)) {
        break;
      }
      c = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
      p += 3;
    } else {
      break;
    }
    const std::uint16_t unit = static_cast<std::uint16_t>(c);
    std::memcpy(q, &unit, 2);  // little-endian, as UCS-2 here is
    q += 2;
  }
  const std::size_t i = static_cast<std::size_t>(p - j.in), o = static_cast<std::size_t>(q - j.out);
  return finishWithGeneral(j, i, o, Utf8Decoder{}, NoTable<0xFFFF>{}, Ucs2Encoder{});
}

// A single-byte code page to UCS-2 through its 512-byte table.
std::int32_t singleByteToUcs2(const Job& j, const TableView* table) {
  std::uint16_t map[256];
  for (int b = 0; b < 256; ++b) {
    map[b] = table != nullptr ? static_cast<std::uint16_t>(table->data[2 * b] << 8 | table->data[2 * b + 1])
                              : static_cast<std::uint16_t>(b);
  }
  const std::size_t n = j.n < j.capacity / 2 ? j.n : j.capacity / 2;
  mapBytesToUnits(map, j.in, j.out, n);
  if (n < j.n) {
    padToCapacity(j.out, 2 * n, j.capacity, j.produced);
    return xecX_W_INVALID_LEN;
  }
  *j.produced = 2 * n;
  return xecOK;
}

template <class Decoder, class Lookup, class Encoder>
std::int32_t go(const Job& j, Decoder d, Lookup l, Encoder e) {
  return run(d, l, e, j.in, j.n, j.out, j.capacity, j.produced);
}

// A lookup of kind L over the table, or a pass-through when there is none.
template <class L, std::uint32_t Mask, class Decoder, class Encoder>
std::int32_t withTable(const Job& j, const TableView* table, Decoder d, Encoder e) {
  if (table == nullptr) return go(j, d, NoTable<Mask>{}, e);
  L lookup;
  lookup.t = *table;
  return go(j, d, lookup, e);
}

// Source scheme 1 to 3 into UCS-2 or UTF-8.
template <class Encoder>
std::int32_t fromTableSchemes(const Job& j, const CcsidEntry& s, const ControlTables& tables,
                              const TableView* table, Encoder e) {
  if (s.charType == 1) return withTable<OneToTwo, 0xFFFF>(j, table, ByteDecoder{}, e);
  if (s.scheme == 1) return withTable<TwoToTwo, 0xFFFF>(j, table, HostDecoder{}, e);
  const RangeEntry& range = tables.range(s.index);
  if (range.count < 1 || range.count > 3) return failText("Conversion failed: RANGE in table.");
  return withTable<TwoToTwo, 0xFFFF>(j, table, RangeDecoder(range, s.scheme), e);
}

// UCS-2 or UTF-8 source into scheme 1 to 6.
template <class Decoder>
std::int32_t fromUnicode(const Job& j, Decoder d, const CcsidEntry& t, const TableView* table) {
  switch (t.scheme) {
    case 1:
    case 2:
    case 3:
      if (t.charType == 1) return withTable<TwoToOne, 0xFF>(j, table, d, SingleByteEncoder{});
      if (t.scheme == 1) return withTable<TwoToTwo, 0xFFFF>(j, table, d, HostEncoder{});
      return withTable<TwoToTwo, 0xFFFF>(j, table, d, RangeEncoder{});
    case 6:
      return withTable<TwoToFour<true>, 0xFFFF>(j, table, d, EucEncoder{});
    default:
      return xecX_E_CONV_NOT_SUP;
  }
}

}  // namespace

std::int32_t convertUnicodeOrEuc(const CcsidEntry& s, const CcsidEntry& t, std::int32_t tableHandle,
                                 const ControlTables& tables, const std::uint8_t* in, std::size_t inLength,
                                 std::uint8_t* out, std::size_t capacity, std::size_t* produced) {
  xvxtr_entry("xvx_xcsConvertUnicode");
  *produced = 0;
  const Job j{in, inLength, out, capacity, produced};
  TableView view;
  const TableView* table = tableForHandle(tableHandle, &view) ? &view : nullptr;
  std::int32_t code = xecX_E_CONV_NOT_SUP;
  const bool tableSource = s.scheme >= 1 && s.scheme <= 3;
  if (tableSource) {
    if (t.scheme == 4 && s.charType == 1 && (table == nullptr || table->length >= 512)) {
      code = singleByteToUcs2(j, table);
    } else if (t.scheme == 4) {
      code = fromTableSchemes(j, s, tables, table, Ucs2Encoder{});
    } else if (t.scheme == 5) {
      code = fromTableSchemes(j, s, tables, table, Utf8Encoder{});
    } else if (t.scheme == 6) {
      if (s.scheme == 1) {
        code = withTable<TwoToFour<false>, 0xFFFF>(j, table, HostDecoder{}, EucEncoder{});
      } else {
        // A single-byte source has no lead bytes, so an empty range entry is
        // its normal state; only a source with double-byte characters needs one.
        const RangeEntry& range = tables.range(s.index);
        code = s.charType != 1 && (range.count < 1 || range.count > 3)
                   ? failText("Conversion failed: RANGE in table.")
                   : withTable<TwoToFour<false>, 0xFFFF>(j, table, RangeDecoder(range, s.scheme), EucEncoder{});
      }
    }
  } else if (s.scheme == 4) {
    code = t.scheme == 5 ? ucs2ToUtf8(j)
                         : t.scheme == 4 ? xecX_E_CONV_NOT_SUP : fromUnicode(j, Ucs2Decoder{}, t, table);
  } else if (s.scheme == 5) {
    code = t.scheme == 4 ? utf8ToUcs2(j)
                         : t.scheme == 5 ? xecX_E_CONV_NOT_SUP : fromUnicode(j, Utf8Decoder{}, t, table);
  } else if (s.scheme == 6) {
    const EucDecoder d{tables.euc(s.index)};
    switch (t.scheme) {
      case 1: code = withTable<FourToTwo, 0xFFFF>(j, table, d, HostEncoder{}); break;
      case 2:
      case 3: code = withTable<FourToTwo, 0xFFFF>(j, table, d, RangeEncoder{}); break;
      case 4: code = withTable<FourToTwo, 0xFFFF>(j, table, d, Ucs2Encoder{}); break;
      case 5: code = withTable<FourToTwo, 0xFFFF>(j, table, d, Utf8Encoder{}); break;
      default: break;
    }
  }
  xvxtr_exit("xvx_xcsConvertUnicode", code);
  return code;
}

}  // namespace vx::conversion
