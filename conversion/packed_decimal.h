// Packed decimal in message data: two decimal digits a byte, most
// significant first, the last byte holding the units digit in its high
// nibble and the sign in its low nibble (C or any of A, E, F positive, D or B
// negative; written C or D). The decimal field of Encoding says whether the
// bytes stand in this order (16, or 0) or reversed, sign byte first (32).
//
// Thread-safety: the functions hold no state and may be called from any
// thread. Trace texts are written only while the trace file is on.
#pragma once

#include <cstddef>
#include <cstdint>

// Widest packed decimal handled: 8 bytes, 15 digits.
inline constexpr std::size_t kPackedDecimalMaxLength = 8;

// Writes `value` as a packed decimal of `length` bytes (2 × length − 1
// digits) to `bytes`, in the decimal layout of `encoding`.
// Returns 0 on success; VXRC_WRITE_VALUE_ERROR (6003) when the magnitude
// needs more digits than the length holds, or the length is outside 1 to 8;
// VXRC_TARGET_DECIMAL_ENC_ERROR (2117) for a decimal encoding other than 0,
// 16 or 32 (checked after the range). On failure nothing is written.
// REQUIRES: bytes points at `length` writable bytes.
std::int32_t ToPackedDec(std::int64_t value, void* bytes, std::size_t length, std::int32_t encoding);

// Reads the packed decimal of `length` bytes at `bytes`, in the decimal layout
// of `encoding`, into *value.
// Returns 0 with the value on success. On failure *value is 0 and the code is
// VXRC_SOURCE_DECIMAL_ENC_ERROR (2113) for a decimal encoding other than 0, 16
// or 32, or VXRC_PACKED_DECIMAL_ERROR (6004) for a sign nibble below 10, a
// digit nibble above 9, or a length outside 1 to 8: malformed input is
// reported, never read as some other number.
// REQUIRES: bytes points at `length` readable bytes; value != nullptr.
std::int32_t FromPackedDec(const void* bytes, std::size_t length, std::int32_t encoding, std::int64_t* value);

namespace vx::conversion {

// FromPackedDec of `width` bytes of message data of which `available` remain
// at `data`: VXRC_INSUFFICIENT_DATA (6114) with *value 0 and nothing read when
// fewer than `width` remain, else FromPackedDec's result.
// REQUIRES: data points at `available` readable bytes; value != nullptr.
std::int32_t decodePackedDecimal(const std::uint8_t* data, std::size_t available, std::size_t width,
                                 std::int32_t encoding, std::int64_t* value);

}  // namespace vx::conversion
