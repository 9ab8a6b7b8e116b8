#include "conversion/hex_float.h"

#include <cmath>
#include <cstring>

#include "binding/vxapi.h"
#include "conversion/numeric_encodings_internal.h"

namespace {

constexpr int kCharacteristicBias = 64;
constexpr int kLargestCharacteristic = 127;

bool validLength(std::size_t length) { return length == kHexfShortLength || length == kHexfLongLength; }

}  // namespace

std::int32_t HexfToDouble(const void* bytes, std::size_t length, double* value) {
  *value = 0;
  if (!validLength(length)) return VXRC_FLOAT_CONVERSION_ERROR;
  const auto* in = static_cast<const std::uint8_t*>(bytes);
  // The fraction as a 56-bit integer M, the short form's followed by four
  // zero bytes: the value is then M × 2^(4E − 312).
  std::uint64_t fraction = 0;
  for (std::size_t i = 1; i < kHexfLongLength; ++i) {
    fraction = fraction << 8 | (i < length ? in[i] : 0);
  }
  const int characteristic = in[0] & 0x7F;
  double result = std::ldexp(static_cast<double>(fraction), 4 * characteristic - 312);
  if ((in[0] & 0x80) != 0) result = -result;
  *value = result;
  return 0;
}

std::int32_t DoubleToHexf(double value, void* bytes, std::size_t length) {
  if (!validLength(length) || !std::isfinite(value)) {
    VX_ENCODING_TEXT("Value %g has no HEXF form of %zu bytes", value, length);
    return VXRC_WRITE_VALUE_ERROR;
  }
  std::uint8_t out[kHexfLongLength] = {};
  if (value != 0) {
    // value = m × 2^e with m in [0.5, 1); its 53 significant bits as an
    // integer are exact, so the fraction is built from integers alone and the
    // long form keeps every bit of the double.
    int e = 0;
    const double m = std::frexp(std::fabs(value), &e);
    const auto mantissa = static_cast<std::uint64_t>(std::ldexp(m, 53));  // in [2^52, 2^53)
    // value = F × 2^(4E − 312) with the 56-bit fraction F = mantissa × 2^s:
    // s = (e + 259) mod 4 puts F in [2^52, 2^56), so its first hexadecimal
    // digit is non-zero, and E = (e + 259 − s) / 4.
    const int shifted = e + 259;
    const int s = ((shifted % 4) + 4) % 4;
    const int characteristic = (shifted - s) / 4;
    if (characteristic < 0 || characteristic > kLargestCharacteristic) {
      VX_ENCODING_TEXT("Value %g has no HEXF form (characteristic %d)", value, characteristic);
      return VXRC_WRITE_VALUE_ERROR;
    }
    const std::uint64_t fraction = mantissa << s;
    out[0] = static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | characteristic);
    // The short form takes the first three fraction bytes and drops the rest:
    // a cut, not a rounding.
    for (std::size_t i = 1; i < kHexfLongLength; ++i) {
      out[i] = static_cast<std::uint8_t>(fraction >> (8 * (kHexfLongLength - 1 - i)));
    }
  }
  std::memcpy(bytes, out, length);
  return 0;
}
