// The inner loops of single-byte conversions: every input byte looked up in
// a 256-entry table, giving one output byte (a single-byte code page to
// another) or one little-endian UCS-2 unit (a single-byte code page to
// UCS-2).
//
// On processors with the byte-permute instructions of AVX-512 (VBMI) the
// table lives in registers and 64 bytes are looked up at a time; elsewhere,
// and for the last bytes of every call, a plain loop does the same. The
// choice is made once per process from what the processor reports. Pure
// functions of their arguments: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_BYTE_MAPS_VBMI 1
#endif

namespace vx::conversion {

namespace byte_maps_detail {

// Eight bytes a step through registers: byte stores would make the compiler
// reload input that the output might alias.
inline void mapBytesPlain(const std::uint8_t* map, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + k, 8);
    std::uint64_t result = 0;
    for (int b = 0; b < 8; ++b) result |= static_cast<std::uint64_t>(map[(word >> (8 * b)) & 0xFF]) << (8 * b);
    std::memcpy(out + k, &result, 8);
  }
  for (; k < n; ++k) out[k] = map[in[k]];
}

inline void mapBytesToUnitsPlain(const std::uint16_t* map, const std::uint8_t* __restrict in,
                                 std::uint8_t* __restrict out, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    std::memcpy(&word, in + i, 8);
    std::uint16_t units[8];
    for (int b = 0; b < 8; ++b) units[b] = map[(word >> (8 * b)) & 0xFF];
    std::memcpy(out + 2 * i, units, 16);  // little-endian, as UCS-2 here is
  }
  for (; i < n; ++i) {
    out[2 * i] = static_cast<std::uint8_t>(map[in[i]]);
    out[2 * i + 1] = static_cast<std::uint8_t>(map[in[i]] >> 8);
  }
}

#ifdef VX_BYTE_MAPS_VBMI

inline bool haveVbmi() {
  static const bool have = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                           __builtin_cpu_supports("avx512vbmi");
  return have;
}

// The 256 table bytes as four registers; a lookup takes the lower or upper
// 128 entries by the index's top bit.
struct ByteTable {
  __m512i q[4];
};

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i lookup(const ByteTable& t, __m512i index) {
  const __m512i low = _mm512_permutex2var_epi8(t.q[0], index, t.q[1]);
  const __m512i high = _mm512_permutex2var_epi8(t.q[2], index, t.q[3]);
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), low, high);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline std::size_t mapBytesVbmi(const std::uint8_t* map,
                                                                                         const std::uint8_t* in,
                                                                                         std::uint8_t* out,
                                                                                         std::size_t n) {
  ByteTable t;
  for (int k = 0; k < 4; ++k) t.q[k] = _mm512_loadu_si512(map + 64 * k);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    _mm512_storeu_si512(out + i, lookup(t, _mm512_loadu_si512(in + i)));
  }
  return i;
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline std::size_t mapBytesToUnitsVbmi(
    const std::uint16_t* map, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  // The units' low and high bytes as two byte tables.
  alignas(64) std::uint8_t lowBytes[256], highBytes[256];
  bool anyHigh = false;
  for (int b = 0; b < 256; ++b) {
    lowBytes[b] = static_cast<std::uint8_t>(map[b]);
    highBytes[b] = static_cast<std::uint8_t>(map[b] >> 8);
    anyHigh |= highBytes[b] != 0;
  }
  ByteTable low, high;
  for (int k = 0; k < 4; ++k) {
    low.q[k] = _mm512_load_si512(lowBytes + 64 * k);
    high.q[k] = _mm512_load_si512(highBytes + 64 * k);
  }
  // Byte 2k of the first output register is low byte k, byte 2k + 1 high
  // byte k (entries from 64 up pick the second operand); the second register
  // takes bytes 32 to 63.
  alignas(64) std::uint8_t first[64], second[64];
  for (int k = 0; k < 32; ++k) {
    first[2 * k] = static_cast<std::uint8_t>(k);
    first[2 * k + 1] = static_cast<std::uint8_t>(64 + k);
    second[2 * k] = static_cast<std::uint8_t>(32 + k);
    second[2 * k + 1] = static_cast<std::uint8_t>(96 + k);
  }
  const __m512i interleaveFirst = _mm512_load_si512(first);
  const __m512i interleaveSecond = _mm512_load_si512(second);
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i index = _mm512_loadu_si512(in + i);
    const __m512i l = lookup(low, index);
    // Code pages whose characters all lie below U+0100 need no second lookup.
    const __m512i h = anyHigh ? lookup(high, index) : _mm512_setzero_si512();
    _mm512_storeu_si512(out + 2 * i, _mm512_permutex2var_epi8(l, interleaveFirst, h));
    _mm512_storeu_si512(out + 2 * i + 64, _mm512_permutex2var_epi8(l, interleaveSecond, h));
  }
  return i;
}

#endif

}  // namespace byte_maps_detail

// out[k] = map[in[k]] for k below n.
// REQUIRES: in and out do not overlap unless they are the same address.
inline void mapBytes(const std::uint8_t* map, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
#ifdef VX_BYTE_MAPS_VBMI
  if (n >= 64 && byte_maps_detail::haveVbmi()) done = byte_maps_detail::mapBytesVbmi(map, in, out, n);
#endif
  byte_maps_detail::mapBytesPlain(map, in + done, out + done, n - done);
}

// Writes map[in[k]] as a little-endian unit at out + 2k for k below n.
// REQUIRES: in and out do not overlap.
inline void mapBytesToUnits(const std::uint16_t* map, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
#ifdef VX_BYTE_MAPS_VBMI
  if (n >= 64 && byte_maps_detail::haveVbmi()) done = byte_maps_detail::mapBytesToUnitsVbmi(map, in, out, n);
#endif
  byte_maps_detail::mapBytesToUnitsPlain(map, in + done, out + 2 * done, n - done);
}

}  // namespace vx::conversion
