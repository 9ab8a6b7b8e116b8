/*
 * Converts 64-bit integers to and from packed decimal through a local work buffer that holds the
 * most significant byte first. Writing checks length and range, fills the buffer from the units
 * byte upwards, and copies it out straight or reversed as its last step; reading brings the bytes
 * into that order first, then checks the sign and sums the digits. The digit code therefore never
 * deals with the encoding, and a refused write leaves the caller's bytes alone. The bounds-checked
 * entry for message data compares lengths and then hands over to the plain read.
 */
#include "conversion/packed_decimal.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "binding/vxapi.h"
#include "conversion/numeric_encodings_internal.h"
#include "support/trace.h"

namespace {

using vx::conversion::conversionText;
using vx::conversion::traceByteValues;

// The index is the number of digits, 0 to 15. ToPackedDec looks up 2 * length - 1, which is 15 for
// eight bytes, so raising kPackedDecimalMaxLength needs more entries here.
constexpr std::int64_t kPowersOfTen[] = {1,
                                         10,
                                         100,
                                         1000,
                                         10000,
                                         100000,
                                         1000000,
                                         10000000,
                                         100000000,
                                         1000000000,
                                         10000000000,
                                         100000000000,
                                         1000000000000,
                                         10000000000000,
                                         100000000000000,
                                         1000000000000000};

// Expects a nibble already known to be 10 or more; whatever is not B or D counts as positive.
bool negativeSign(int sign) { return sign == 0xB || sign == 0xD; }

// A digit nibble above 9: the byte's nibbles, then the result line as a
// finished conversion writes it, with the value 0 that the failure gives.
std::int32_t badDigit(int low, int high) {
  conversionText("Packed decimal digit (%d) or (%d) > 9", low, high);
  VX_ENCODING_TEXT(" FromPackedDec (float) Result = %f ", 0.0);
  return VXRC_PACKED_DECIMAL_ERROR;
}

// Two digits at a time: the byte of each value 0 to 99, and the value of each
// byte (-1 when either nibble is above 9).
constexpr auto kPairByte = [] {
  std::array<std::uint8_t, 100> table{};
  // For 57 this is 5 << 4 | 7, the byte 0x57.
  for (int v = 0; v < 100; ++v) table[v] = static_cast<std::uint8_t>((v / 10) << 4 | v % 10);
  return table;
}();
constexpr auto kPairValue = [] {
  std::array<std::int8_t, 256> table{};
  for (int b = 0; b < 256; ++b) {
    // Byte 0x57 gives 57 and 0x1A gives -1; the results, -1 to 99, fit an int8.
    table[b] = static_cast<std::int8_t>((b >> 4) > 9 || (b & 15) > 9 ? -1 : (b >> 4) * 10 + (b & 15));
  }
  return table;
}();

}  // namespace

std::int32_t ToPackedDec(std::int64_t value, void* bytes, std::size_t length, std::int32_t encoding) {
  VX_ENCODING_TEXT(" ToPackedDec (float) inValue = %f ", static_cast<double>(value));
  // Must precede the table lookup: length 0 would wrap 2 * length - 1 to a huge index, and 9 would
  // ask for entry 17.
  if (length < 1 || length > kPackedDecimalMaxLength) {
    conversionText("Packed decimal length %zu not between 1 and %zu", length, kPackedDecimalMaxLength);
    return VXRC_WRITE_VALUE_ERROR;
  }
  // Two bytes hold three digits: entry 3 is 1000, so the largest value is 999.
  const std::int64_t largest = kPowersOfTen[2 * length - 1] - 1;
  VX_ENCODING_TEXT(" ToPackedDec (float) maxValue = %f ", static_cast<double>(largest));
  // Compared before negating: the magnitude of the smallest int64 has no int64.
  if (value > largest || value < -largest) {
    conversionText("Input value %f not between +/- %f", static_cast<double>(value), static_cast<double>(largest));
    return VXRC_WRITE_VALUE_ERROR;
  }
  // Zeroed because the loop below stops when the digits run out: 12 in three bytes leaves the
  // first byte 00, before 01 2C.
  std::uint8_t work[kPackedDecimalMaxLength] = {};
  std::uint64_t magnitude = value < 0 ? static_cast<std::uint64_t>(-value) : static_cast<std::uint64_t>(value);
  // The units digit shares its byte with the sign: -123 gives 0x3D and leaves 12 for the loop.
  // Zero gets sign C.
  work[length - 1] = static_cast<std::uint8_t>((magnitude % 10) << 4 | (value < 0 ? 0xD : 0xC));
  magnitude /= 10;
  for (std::size_t i = length - 1; i > 0 && magnitude != 0; --i) {
    work[i - 1] = kPairByte[magnitude % 100];
    magnitude /= 100;
  }
  traceByteValues("ToPackedDec value : ", work, length);
  const std::int32_t d = encoding & VXENC_DECIMAL_MASK;
  auto* out = static_cast<std::uint8_t*>(bytes);
  if (d == VXENC_DECIMAL_UNDEFINED || d == VXENC_DECIMAL_NORMAL) {
    std::memcpy(out, work, length);
    traceByteValues("ToPackedDec value out ENC_NORMAL: ", out, length);
  } else if (d == VXENC_DECIMAL_REVERSED) {
    // reverse_copy needs source and target not to overlap, which the separate buffer ensures.
    std::reverse_copy(work, work + length, out);
    traceByteValues("ToPackedDec value out ENC_REVERSED: ", out, length);
  } else {
    conversionText("Unrecognized deximal encoding = %x ", static_cast<unsigned>(d));
    return VXRC_TARGET_DECIMAL_ENC_ERROR;
  }
  return 0;
}

std::int32_t FromPackedDec(const void* bytes, std::size_t length, std::int32_t encoding, std::int64_t* value) {
  *value = 0;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // Checked before any copy, since work has room for eight bytes and the sign is taken from
  // work[length - 1].
  if (length < 1 || length > kPackedDecimalMaxLength) {
    conversionText("Packed decimal length %zu not between 1 and %zu", length, kPackedDecimalMaxLength);
    return VXRC_PACKED_DECIMAL_ERROR;
  }
  traceByteValues("FromPackedDec value in: ", in, length);
  std::uint8_t work[kPackedDecimalMaxLength];
  const std::int32_t d = encoding & VXENC_DECIMAL_MASK;
  if (d == VXENC_DECIMAL_UNDEFINED || d == VXENC_DECIMAL_NORMAL) {
    std::memcpy(work, in, length);
    traceByteValues("FromPackedDec value ENC_NORMAL : ", work, length);
  } else if (d == VXENC_DECIMAL_REVERSED) {
    std::reverse_copy(in, in + length, work);
    traceByteValues("FromPackedDec value ENC_REVERSED : ", work, length);
  } else {
    conversionText("Unrecognized decimal encoding = %x ", static_cast<unsigned>(d));
    return VXRC_SOURCE_DECIMAL_ENC_ERROR;
  }
  const int sign = work[length - 1] & 0x0F;
  if (sign < 10) {
    conversionText("Bad sign digit (%d)", sign);
    return VXRC_PACKED_DECIMAL_ERROR;
  }
  // The value is stored only once every nibble has passed, so a malformed
  // field never yields a partial number.
  const int units = work[length - 1] >> 4;
  // The low nibble here is the sign, already accepted, so 0 is reported in its place.
  if (units > 9) return badDigit(0, units);
  std::int64_t result = units;
  // The units digit is already in, so pairs weigh 10, 1000, 100000 and so on. 01 23 45 6C gives 6
  // + 45 * 10 + 23 * 1000 + 1 * 100000 = 123456. With eight bytes weight ends at 10^15, well
  // inside an int64.
  std::int64_t weight = 10;
  for (std::size_t i = length - 1; i > 0; --i) {
    const std::uint8_t byte = work[i - 1];
    const int pair = kPairValue[byte];
    if (pair < 0) return badDigit(byte & 0x0F, byte >> 4);
    result += pair * weight;
    weight *= 100;
  }
  if (negativeSign(sign)) result = -result;
  VX_ENCODING_TEXT(" FromPackedDec (float) Result = %f ", static_cast<double>(result));
  *value = result;
  return 0;
}

namespace vx::conversion {

std::int32_t decodePackedDecimal(const std::uint8_t* data, std::size_t available, std::size_t width,
                                 std::int32_t encoding, std::int64_t* value) {
  if (available < width) {
    *value = 0;
    return VXRC_INSUFFICIENT_DATA;
  }
  // Passes width, not available, so that bytes after the field are not taken for digits or sign.
  return FromPackedDec(data, width, encoding, value);
}

}  // namespace vx::conversion
