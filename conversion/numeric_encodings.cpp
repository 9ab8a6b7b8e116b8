/*
 * Converts integers and floating-point numbers between the host's form and the bytes that an
 * Encoding value calls for. encodingLayout splits the value into its three fields, and the float
 * functions choose their path by the result; the integer functions leave the byte order to
 * condReverse, which tests the integer field itself. Multi-byte integers and IEEE values are
 * copied in host order and then reversed if the wanted order differs, while HEXF values go through
 * DoubleToHexf and HexfToDouble. Reads check the available bytes before touching the data, and
 * integer writes check the range before touching the output.
 */
#include "conversion/numeric_encodings.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "binding/vxapi.h"
#include "conversion/hex_float.h"
#include "conversion/numeric_encodings_internal.h"
#include "support/trace.h"

namespace vx::conversion {

void writeByteValues(const char* title, const std::uint8_t* bytes, std::size_t length) {
  // The worst case fits exactly: 63 title characters, 20 values of at most 8 characters ("255-xff
  // ") and the final NUL make 224 bytes. Raising the limit of 20 or widening the format needs a
  // larger buffer, since `used` is also the offset of the next write.
  char text[64 + 20 * 8];
  int used = std::snprintf(text, sizeof text, "%.63s", title);
  for (std::size_t i = 0; i < std::min<std::size_t>(length, 20); ++i) {
    used += std::snprintf(text + used, sizeof text - static_cast<std::size_t>(used), "%d-x%x ", bytes[i], bytes[i]);
  }
  xvxtr_text(text);
}

ByteOrder hostByteOrder() {
  return std::endian::native == std::endian::little ? ByteOrder::kLittleEndian : ByteOrder::kBigEndian;
}

// The fields are decoded independently, so one unsupported field leaves the others usable. For
// example 546 = 2 + 32 + 512 gives little-endian integers, reversed decimals and little-endian
// IEEE floats.
EncodingLayout encodingLayout(std::int32_t encoding) {
  EncodingLayout layout{};
  switch (encoding & VXENC_INTEGER_MASK) {
    case VXENC_INTEGER_NORMAL: layout.integers = ByteOrder::kBigEndian; break;
    case VXENC_INTEGER_REVERSED: layout.integers = ByteOrder::kLittleEndian; break;
    default: layout.integers = hostByteOrder(); break;
  }
  switch (encoding & VXENC_DECIMAL_MASK) {
    case VXENC_DECIMAL_UNDEFINED:
    case VXENC_DECIMAL_NORMAL: layout.decimals = DecimalLayout::kNormal; break;
    case VXENC_DECIMAL_REVERSED: layout.decimals = DecimalLayout::kReversed; break;
    default: layout.decimals = DecimalLayout::kUnsupported; break;
  }
  switch (encoding & VXENC_FLOAT_MASK) {
    // An undefined float field means little-endian IEEE on every host, whereas an undefined
    // integer field follows the host.
    case VXENC_FLOAT_UNDEFINED:
    case VXENC_FLOAT_IEEE_REVERSED: layout.floats = FloatLayout::kIeeeLittleEndian; break;
    case VXENC_FLOAT_IEEE_NORMAL: layout.floats = FloatLayout::kIeeeBigEndian; break;
    case VXENC_FLOAT_HEXF: layout.floats = FloatLayout::kHexf; break;
    default: layout.floats = FloatLayout::kUnsupported; break;
  }
  return layout;
}

void reverseBytes(void* bytes, std::size_t length) {
  auto* p = static_cast<std::uint8_t*>(bytes);
  std::reverse(p, p + length);
}

namespace {

// Reverses exactly when the integer field names the order opposite to the
// host's; condReverse adds its trace points around this.
void reverseForIntegers(void* bytes, std::size_t length, std::int32_t encoding) {
  const std::int32_t field = encoding & VXENC_INTEGER_MASK;
  const std::int32_t opposite =
      hostByteOrder() == ByteOrder::kLittleEndian ? VXENC_INTEGER_NORMAL : VXENC_INTEGER_REVERSED;
  // Comparing with the opposite order, not the host's own, leaves the bytes alone for 0 and
  // unknown field values. On a little-endian host 273 reverses and 546 does not.
  if (field == opposite) reverseBytes(bytes, length);
}

struct IntegerRange {
  std::int64_t low, high;
};

IntegerRange rangeOf(IntegerKind kind) {
  switch (kind) {
    case IntegerKind::kSigned8: return {-128, 127};
    case IntegerKind::kUnsigned8: return {0, 255};
    case IntegerKind::kSigned16: return {-32768, 32767};
    case IntegerKind::kUnsigned16: return {0, 65535};
    case IntegerKind::kSigned32: return {INT32_MIN, INT32_MAX};
    // A boolean has no range to check; it falls out to the full 64-bit range, and encodeInteger
    // handles it before asking.
    case IntegerKind::kBoolean: break;
  }
  return {INT64_MIN, INT64_MAX};
}

// The host's own bytes of a value in the float layout's byte order.
void placeIeee(const void* host, std::size_t width, FloatLayout layout, std::uint8_t* out) {
  std::memcpy(out, host, width);
  // Any layout but big-endian IEEE is taken as little-endian, so callers must pass one of the two
  // IEEE layouts.
  const ByteOrder wanted = layout == FloatLayout::kIeeeBigEndian ? ByteOrder::kBigEndian : ByteOrder::kLittleEndian;
  if (wanted != hostByteOrder()) reverseBytes(out, width);
}

}  // namespace

std::size_t integerWidth(IntegerKind kind) {
  switch (kind) {
    case IntegerKind::kSigned16:
    case IntegerKind::kUnsigned16: return 2;
    case IntegerKind::kSigned32: return 4;
    default: return 1;
  }
}

std::int32_t encodeInteger(std::int64_t value, IntegerKind kind, std::int32_t encoding, std::uint8_t* out) {
  if (kind == IntegerKind::kBoolean) {
    out[0] = value != 0 ? 1 : 0;
    return 0;
  }
  const IntegerRange range = rangeOf(kind);
  if (value < range.low || value > range.high) return VXRC_WRITE_VALUE_ERROR;
  const std::size_t width = integerWidth(kind);
  // The low `width` bytes of the two's-complement value, host order.
  std::uint8_t bytes[4];
  // Keeps the low 32 bits, enough for the widest kind. For -2 as kSigned16, bits is 0xFFFFFFFE and
  // v is 0xFFFE, stored as FF FE under 273 and FE FF under 546.
  const auto bits = static_cast<std::uint32_t>(value);
  if (width == 1) {
    bytes[0] = static_cast<std::uint8_t>(bits);
  } else if (width == 2) {
    // Narrowing by value picks the low half on either host; copying the first two bytes of `bits`
    // would pick the high half on a big-endian one.
    const auto v = static_cast<std::uint16_t>(bits);
    std::memcpy(bytes, &v, 2);
  } else {
    std::memcpy(bytes, &bits, 4);
  }
  if (width > 1) condReverse(bytes, width, encoding);
  std::memcpy(out, bytes, width);
  return 0;
}

std::int32_t decodeInteger(const std::uint8_t* data, std::size_t available, IntegerKind kind,
                           std::int32_t encoding, std::int64_t* value) {
  *value = 0;
  const std::size_t width = integerWidth(kind);
  if (available < width) return VXRC_INSUFFICIENT_DATA;
  // condReverse works in place, so it gets a copy and the message data stays as it is.
  std::uint8_t bytes[4];
  std::memcpy(bytes, data, width);
  if (width > 1) condReverse(bytes, width, encoding);
  switch (kind) {
    case IntegerKind::kSigned8: *value = static_cast<std::int8_t>(bytes[0]); break;
    case IntegerKind::kUnsigned8: *value = bytes[0]; break;
    case IntegerKind::kBoolean: *value = bytes[0] != 0 ? -1 : 0; break;
    case IntegerKind::kSigned16:
    case IntegerKind::kUnsigned16: {
      // The same bits serve both kinds: 0xFFFE becomes -2 when signed and 65534 when unsigned.
      std::uint16_t v;
      std::memcpy(&v, bytes, 2);
      *value = kind == IntegerKind::kSigned16 ? static_cast<std::int16_t>(v) : v;
      break;
    }
    case IntegerKind::kSigned32: {
      std::int32_t v;
      std::memcpy(&v, bytes, 4);
      *value = v;
      break;
    }
  }
  return 0;
}

std::size_t floatWidth(FloatKind kind) { return kind == FloatKind::kDouble ? 8 : 4; }

std::int32_t encodeFloat(double value, FloatKind kind, std::int32_t encoding, std::uint8_t* out) {
  const FloatLayout layout = encodingLayout(encoding).floats;
  if (kind == FloatKind::kDoubleInFour) {
    // 1e40 is refused for the IEEE layouts, being too large for a single, but passes for HEXF,
    // whose short form reaches about 7.2e75. An unsupported layout is held to the single's limit
    // too, so its encoding error appears just for values that pass.
    if (layout != FloatLayout::kHexf && std::fabs(value) > kSingleMagnitudeLimit) return VXRC_WRITE_VALUE_ERROR;
    if (std::fabs(value) > kShortHexfMagnitudeLimit) return VXRC_WRITE_VALUE_ERROR;
  }
  const std::size_t width = floatWidth(kind);
  switch (layout) {
    case FloatLayout::kIeeeLittleEndian:
    case FloatLayout::kIeeeBigEndian:
      if (width == 8) {
        placeIeee(&value, 8, layout, out);
      } else {
        const auto single = static_cast<float>(value);
        placeIeee(&single, 4, layout, out);
      }
      return 0;
    case FloatLayout::kHexf: return DoubleToHexf(value, out, width);
    case FloatLayout::kUnsupported: break;
  }
  return VXRC_TARGET_FLOAT_ENC_ERROR;
}

std::int32_t decodeFloat(const std::uint8_t* data, std::size_t available, FloatKind kind, std::int32_t encoding,
                         double* value) {
  *value = 0;
  const std::size_t width = floatWidth(kind);
  if (available < width) return VXRC_INSUFFICIENT_DATA;
  const FloatLayout layout = encodingLayout(encoding).floats;
  double result = 0;
  switch (layout) {
    case FloatLayout::kIeeeLittleEndian:
    case FloatLayout::kIeeeBigEndian: {
      std::uint8_t host[8];
      placeIeee(data, width, layout, host);  // the reversal is its own inverse
      if (width == 8) {
        std::memcpy(&result, host, 8);
      } else {
        float single;
        std::memcpy(&single, host, 4);
        result = single;
      }
      break;
    }
    case FloatLayout::kHexf:
      HexfToDouble(data, width, &result);
      // A short HEXF number can exceed a single's range, so this check comes before the narrowing
      // below. kDoubleInFour skips both steps and keeps the full value.
      if (kind == FloatKind::kSingle && std::fabs(result) > kSingleMagnitudeLimit) {
        return VXRC_FLOAT_CONVERSION_ERROR;
      }
      if (kind == FloatKind::kSingle) result = static_cast<float>(result);
      break;
    case FloatLayout::kUnsupported: return VXRC_SOURCE_FLOAT_ENC_ERROR;
  }
  // Catches infinities and NaNs found in IEEE data. The result is stored after this check, so the
  // caller's value is still 0 on failure.
  if (!std::isfinite(result)) return VXRC_FLOAT_CONVERSION_ERROR;
  *value = result;
  return 0;
}

}  // namespace vx::conversion

// The entry and exit points are traced even when no bytes are reversed, and the exit code is a
// constant 0.
void condReverse(void* bytes, std::size_t length, std::int32_t encoding) {
  xvxtr_entry("condReverse");
  vx::conversion::reverseForIntegers(bytes, length, encoding);
  xvxtr_exit("condReverse", 0);
}
