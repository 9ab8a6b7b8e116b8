// Numeric encodings of message data: how the integers, packed decimals and
// floating-point numbers in a message's data are laid out, as its
// descriptor's Encoding names them, and the typed conversions between those
// bytes and the machine's own numbers that the message object's reads and
// writes use.
//
// Encoding is three fields: integers (Encoding & 15: 1 most significant byte
// first, 2 least significant first, 0 and every other value the host's own
// order), packed decimals (Encoding & 240: 16 or 0 most significant digit
// first, 32 the same bytes reversed, anything else unsupported) and floats
// (Encoding & 3840: 256 IEEE most significant byte first, 512 or 0 IEEE least
// significant first, 768 HEXF, anything else unsupported). The bits above
// them are ignored. New messages carry 546, the native encoding here.
//
// Thread-safety: every function is pure (apart from trace points) and may be
// called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Reverses `length` bytes at `bytes` in place when the integer encoding of
// `encoding` names the byte order opposite to the host's: on a little-endian
// host exactly when Encoding & 15 is 1, on a big-endian host exactly when it
// is 2. Traced with entry and exit "condReverse".
// REQUIRES: bytes points at `length` writable bytes (may be null when length is 0).
void condReverse(void* bytes, std::size_t length, std::int32_t encoding);

namespace vx::conversion {

// Byte order of multi-byte values in message data.
enum class ByteOrder { kLittleEndian, kBigEndian };

// Packed-decimal layout named by the decimal field.
enum class DecimalLayout { kNormal, kReversed, kUnsupported };

// Floating-point layout named by the float field.
enum class FloatLayout { kIeeeLittleEndian, kIeeeBigEndian, kHexf, kUnsupported };

// The three layouts that one Encoding value names on this host.
struct EncodingLayout {
  ByteOrder integers;
  DecimalLayout decimals;
  FloatLayout floats;
};

// Decodes an Encoding value; reserved bits are ignored, every value has a
// layout (unsupported fields say so).
EncodingLayout encodingLayout(std::int32_t encoding);

// The host's own byte order.
ByteOrder hostByteOrder();

// Reverses `length` bytes in place (the byte reversal of an IEEE value).
// REQUIRES: bytes points at `length` writable bytes (may be null when length is 0).
void reverseBytes(void* bytes, std::size_t length);

// The integer values of message data and their widths.
enum class IntegerKind {
  kSigned8,     // 1 byte, -128 to 127
  kUnsigned8,   // 1 byte, 0 to 255
  kSigned16,    // 2 bytes, two's complement
  kUnsigned16,  // 2 bytes, 0 to 65535
  kSigned32,    // 4 bytes, two's complement
  kBoolean,     // 1 byte: written 1 for any non-zero value, 0 for zero; read -1 for any non-zero byte
};

// Number of bytes a value of `kind` takes in message data.
std::size_t integerWidth(IntegerKind kind);

// Writes `value` as a `kind` in the byte order of `encoding` to `out`
// (integerWidth(kind) bytes). Returns 0, or VXRC_WRITE_VALUE_ERROR (6003)
// when the value lies outside the kind's range; then `out` is unchanged.
// REQUIRES: out points at integerWidth(kind) writable bytes.
std::int32_t encodeInteger(std::int64_t value, IntegerKind kind, std::int32_t encoding, std::uint8_t* out);

// Reads a `kind` in the byte order of `encoding` from the `available` bytes
// at `data`. Returns 0 with *value set (unsigned kinds zero-extended, signed
// kinds sign-extended, booleans -1 or 0), or VXRC_INSUFFICIENT_DATA (6114)
// with *value 0 when fewer than integerWidth(kind) bytes are available; then
// nothing is read.
// REQUIRES: value != nullptr; data points at `available` readable bytes.
std::int32_t decodeInteger(const std::uint8_t* data, std::size_t available, IntegerKind kind,
                           std::int32_t encoding, std::int64_t* value);

// The floating-point values of message data.
enum class FloatKind {
  kSingle,         // a single in 4 bytes (WriteFloat / ReadFloat)
  kDoubleInFour,   // a double carried in 4 bytes (WriteDouble4 / ReadDouble4)
  kDouble,         // a double in 8 bytes (WriteDouble / ReadDouble)
};

// Number of bytes a value of `kind` takes in message data.
std::size_t floatWidth(FloatKind kind);

// The largest magnitudes the writes accept: a single's (3.402823466e38 taken
// as a single), and the short HEXF form's largest value, 0.FFFFFF × 16^63, as
// printed to 15 digits.
inline constexpr double kSingleMagnitudeLimit = static_cast<double>(3.402823466e38f);
inline constexpr double kShortHexfMagnitudeLimit = 7.23700514597312e75;

// Writes `value` as a `kind` in the float layout of `encoding` to `out`
// (floatWidth(kind) bytes): IEEE in either byte order (kSingle and
// kDoubleInFour narrowed to a single), or HEXF (the long form for kDouble,
// the short form, truncated, for the others). kDoubleInFour first refuses a
// magnitude above kSingleMagnitudeLimit unless the layout is HEXF, and above
// kShortHexfMagnitudeLimit for every layout.
// Returns 0; VXRC_WRITE_VALUE_ERROR (6003) for a refused magnitude or a value
// with no HEXF form (infinity, NaN, 16^63 or more, below 16^-65);
// VXRC_TARGET_FLOAT_ENC_ERROR (2118) for an unsupported float encoding. The
// range checks come before the encoding check. On failure `out` is unchanged.
// REQUIRES: out points at floatWidth(kind) writable bytes.
std::int32_t encodeFloat(double value, FloatKind kind, std::int32_t encoding, std::uint8_t* out);

// Reads a `kind` in the float layout of `encoding` from the `available` bytes
// at `data`. For kSingle the result is the single widened; a HEXF value
// beyond kSingleMagnitudeLimit is refused for it. Returns 0 with *value set;
// on failure *value is 0 and the code is VXRC_INSUFFICIENT_DATA (6114, fewer
// than floatWidth(kind) bytes: nothing read), VXRC_SOURCE_FLOAT_ENC_ERROR
// (2114, unsupported float encoding) or VXRC_FLOAT_CONVERSION_ERROR (6005,
// the value is infinite, not a number, or too large for a single).
// REQUIRES: value != nullptr; data points at `available` readable bytes.
std::int32_t decodeFloat(const std::uint8_t* data, std::size_t available, FloatKind kind, std::int32_t encoding,
                         double* value);

}  // namespace vx::conversion
