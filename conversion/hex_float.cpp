#include "conversion/hex_float.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "binding/vxapi.h"
#include "conversion/numeric_encodings_internal.h"

namespace {

constexpr int kLargestCharacteristic = 127;

bool validLength(std::size_t length) { return length == kHexfShortLength || length == kHexfLongLength; }

// kScale[E] = 2^(4E − 312), the weight of the fraction's last bit.
constexpr auto kScale = [] {
  std::array<double, kLargestCharacteristic + 1> scale{};
  double weight = 1;
  for (int i = 0; i < 312; ++i) weight /= 2;  // exact: every step is a power of two
  for (auto& s : scale) {
    s = weight;
    weight *= 16;
  }
  return scale;
}();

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
  // 2^(4E − 312) is a normal double for every E, so the product is the
  // fraction's nearest double scaled exactly.
  double result = static_cast<double>(fraction) * kScale[characteristic];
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
    // The fraction is built from the double's 53 significant bits as an
    // integer, so the long form keeps every bit of the double.
    const auto bits = std::bit_cast<std::uint64_t>(value);
    const auto biased = static_cast<int>(bits >> 52 & 0x7FF);
    if (biased == 0) {
      // A subnormal double lies far below the smallest HEXF value.
      VX_ENCODING_TEXT("Value %g has no HEXF form (characteristic below 0)", value);
      return VXRC_WRITE_VALUE_ERROR;
    }
    // value = m × 2^e with m = mantissa × 2^-53 in [0.5, 1).
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | std::uint64_t{1} << 52;
    const int e = biased - 1022;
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
