// HEXF: the hexadecimal floating-point form of message data.
//
// A HEXF value is ±0.F × 16^(E − 64): byte 0 holds the sign (bit 7) and the
// characteristic E (bits 0 to 6), the following bytes the fraction F, most
// significant first: 3 bytes (6 hexadecimal digits) in the short form of 4
// bytes, 7 bytes (14 digits) in the long form of 8 bytes. A normalised value
// has a non-zero first fraction digit; zero is all zero bytes.
//
// Thread-safety: the functions hold no state and may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

// Lengths of the two forms.
inline constexpr std::size_t kHexfShortLength = 4;
inline constexpr std::size_t kHexfLongLength = 8;

// Reads the HEXF value of `length` bytes (4 or 8) at `bytes` into *value.
// Every HEXF value lies within the range of a double; a long fraction of more
// than 53 significant bits is rounded to the nearest double.
// Returns 0, or VXRC_FLOAT_CONVERSION_ERROR (6005) with *value 0 for any other
// length.
// REQUIRES: bytes points at `length` readable bytes; value != nullptr.
std::int32_t HexfToDouble(const void* bytes, std::size_t length, double* value);

// Writes `value` in HEXF form of `length` bytes (4 or 8) to `bytes`,
// normalised. The long form holds every double exactly; the short form cuts
// the fraction after its sixth hexadecimal digit (truncation, never rounding).
// Returns 0, or VXRC_WRITE_VALUE_ERROR (6003) when the value has no HEXF form
// (infinity, NaN, a magnitude of 16^63 or more, or one below 16^-65, the
// smallest normalised value) or the length is neither 4 nor 8; then nothing is
// written.
// REQUIRES: bytes points at `length` writable bytes.
std::int32_t DoubleToHexf(double value, void* bytes, std::size_t length);
