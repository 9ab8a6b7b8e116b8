// Table-driven conversion between the host (shift-out/shift-in), PC and
// EUC-by-ranges schemes: single bytes through a 256-byte table, double-byte
// characters through the blocked double-byte table.
#include <cstring>

#include "conversion/byte_maps.h"
#include "conversion/conversion_engine.h"
#include "conversion/engine_internal.h"
#include "support/trace.h"

namespace vx::conversion {
namespace {

constexpr std::uint8_t kShiftOut = 0x0E;
constexpr std::uint8_t kShiftIn = 0x0F;

// The single-byte side: a private copy of the table so that the host rule
// for 0x15 costs nothing per byte.
struct SingleByteMap {
  std::uint8_t map[256];
};

std::int32_t prepareSingle(std::int32_t handle, bool hostSource, SingleByteMap* single) {
  TableView table;
  if (!tableForHandle(handle, &table)) {
    for (int b = 0; b < 256; ++b) single->map[b] = static_cast<std::uint8_t>(b);
    return xecOK;
  }
  if (table.length < 256) return reportShortTable("xvx_xxxCodeConv", table, 256);
  std::memcpy(single->map, table.data, 256);
  if (hostSource) single->map[0x15] = single->map[0x25];  // host new line converts as line feed
  return xecOK;
}

// The double-byte side; without a table a pair is copied.
class DoubleByteMap {
 public:
  std::int32_t prepare(std::int32_t handle) {
    if (!tableForHandle(handle, &table_)) {
      present_ = false;
      return xecOK;
    }
    present_ = true;
    if (table_.length < 256) return reportShortTable("xvx_xxxCodeConv", table_, 256);
    return xecOK;
  }
  // Writes the pair's two output bytes. False (after a symptom report) when
  // the block lies outside the table.
  bool map(std::uint8_t first, std::uint8_t second, std::uint8_t* out) {
    if (!present_) {
      out[0] = first;
      out[1] = second;
      return true;
    }
    const std::size_t offset = static_cast<std::size_t>(table_.data[first]) * 512 + second * 2u;
    if (offset + 2 > table_.length) {
      reportShortTable("xvx_xxxCodeConv", table_, offset + 2);
      return false;
    }
    out[0] = table_.data[offset];
    out[1] = table_.data[offset + 1];
    return true;
  }

 private:
  TableView table_;
  bool present_ = false;
};

bool inRanges(const RangeEntry& range, std::uint8_t b) {
  for (int i = 0; i < range.count; ++i) {
    if (b >= range.low[i] && b <= range.high[i]) return true;
  }
  return false;
}

}  // namespace

std::int32_t xvx_xxxCodeConv(std::int32_t sbcsHandle, std::int32_t dbcsHandle, std::int32_t conversionClass,
                             const RangeEntry& range, const std::uint8_t* in, std::size_t inLength,
                             std::uint8_t* out, std::size_t capacity, std::size_t* produced) {
  xvxtr_entry("xvx_xxxCodeConv");
  const bool hostSource = (conversionClass & 1) != 0;
  const bool hostTarget = (conversionClass & 16) != 0;
  const std::uint8_t substitute = hostTarget ? 0x3F : (conversionClass & 64) != 0 ? 0x1A : 0x7F;
  const bool substituting = dbcsHandle == kSubstituteTable;

  SingleByteMap single;
  DoubleByteMap pairs;
  std::int32_t code = prepareSingle(sbcsHandle, hostSource, &single);
  if (code == xecOK && dbcsHandle != 0 && !substituting) code = pairs.prepare(dbcsHandle);
  Output o{out, capacity};
  std::size_t i = 0;
  bool truncated = false;

  if (code != xecOK) {
    // nothing converted
  } else if (dbcsHandle == 0) {
    const std::size_t n = inLength < capacity ? inLength : capacity;
    mapBytes(single.map, in, out, n);
    o.pos = i = n;
  } else if (hostSource) {
    while (i < inLength && code == xecOK && !truncated) {
      const std::uint8_t b = in[i];
      if (b != kShiftOut) {
        if (o.room() == 0) break;
        o.put(single.map[b]);
        ++i;
        continue;
      }
      if (i + 1 < inLength && in[i + 1] == kShiftIn) {
        // An empty segment is two ordinary bytes.
        if (o.room() < 2) break;
        o.put(single.map[kShiftOut]);
        o.put(single.map[kShiftIn]);
        i += 2;
        continue;
      }
      // A double-byte segment: SO pairs... SI.
      std::size_t j = i + 1;
      if (!substituting && hostTarget) {
        if (o.room() < 2) {  // the shift-out and its closing shift-in
          conversionText("Conversion warning: no room in output for DBCS characters");
          truncated = true;
          break;
        }
        o.put(kShiftOut);
      }
      bool closed = false;
      while (code == xecOK && !truncated) {
        if (j >= inLength) {
          code = failText("Conversion failed: source ended without SI");
          break;
        }
        if (in[j] == kShiftIn) {
          ++j;
          closed = true;
          break;
        }
        if (j + 1 >= inLength) {
          code = failText("Conversion failed: source ended without SI");
          break;
        }
        if (in[j + 1] == kShiftIn) {
          code = failText("Conversion failed: half DBCS character found");
          break;
        }
        if (substituting) {
          if (o.room() < 1) {
            conversionText("Conversion warning: no room in output for SBCS substitute characters");
            truncated = true;
            break;
          }
          o.put(substitute);
        } else {
          const std::size_t need = hostTarget ? 3 : 2;
          if (o.room() < need) {
            conversionText("Conversion warning: no room in output for DBCS characters");
            truncated = true;
            break;
          }
          if (!pairs.map(in[j], in[j + 1], out + o.pos)) {
            code = xecX_E_CONV_NOT_SUP;
            break;
          }
          o.pos += 2;
        }
        j += 2;
      }
      if (!substituting && hostTarget && (closed || truncated) && o.room() > 0) o.put(kShiftIn);
      // Input is consumed up to the last whole pair written.
      i = j;
    }
  } else {
    if (range.count < 1 || range.count > 3) {
      code = failText("Conversion failed: RANGE in table.");
    }
    // A lead byte before a byte that cannot trail it converts as a pair, which
    // gives the substitution, but consumes only itself: the byte after it is
    // converted on its own and not lost.
    const std::uint8_t minTrail = firstTrailByte((conversionClass & 2) != 0 ? 2 : 3);
    auto pairLength = [&](std::size_t at) -> std::size_t { return in[at + 1] < minTrail ? 1 : 2; };
    while (code == xecOK && !truncated && i < inLength) {
      const std::uint8_t b = in[i];
      if (!inRanges(range, b)) {
        if (o.room() == 0) break;
        o.put(single.map[b]);
        ++i;
        continue;
      }
      if (i + 1 >= inLength) {
        code = failText("Conversion failed: MBCS characters in source incomplete.");
        break;
      }
      if (o.room() < 2) {
        conversionText("Conversion warning: no room in output for SO & SI characters");
        truncated = true;
        break;
      }
      if (substituting) {
        o.put(substitute);
        i += pairLength(i);
        while (i + 1 < inLength && inRanges(range, in[i])) {
          if (o.room() < 1) {
            conversionText("Conversion warning: no room in output for substitute characters");
            truncated = true;
            break;
          }
          o.put(substitute);
          i += pairLength(i);
        }
        continue;
      }
      if (hostTarget) {
        o.put(kShiftOut);
        if (o.room() < 3) {
          o.put(kShiftIn);
          conversionText("Conversion warning: no room in output for DBCS & SI characters");
          truncated = true;
          break;
        }
      }
      if (!pairs.map(in[i], in[i + 1], out + o.pos)) {
        code = xecX_E_CONV_NOT_SUP;
        break;
      }
      o.pos += 2;
      i += pairLength(i);
      while (i + 1 < inLength && inRanges(range, in[i]) && o.room() >= 3) {
        if (!pairs.map(in[i], in[i + 1], out + o.pos)) {
          code = xecX_E_CONV_NOT_SUP;
          break;
        }
        o.pos += 2;
        i += pairLength(i);
      }
      if (hostTarget) o.put(kShiftIn);
    }
  }

  if (code == xecOK && (truncated || i < inLength)) {
    code = xecX_W_INVALID_LEN;
    padToCapacity(out, o.pos, capacity, produced);
  } else {
    *produced = o.pos;
  }
  xvxtr_exit("xvx_xxxCodeConv", code);
  return code;
}

}  // namespace vx::conversion
