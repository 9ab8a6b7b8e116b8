// The inner loops of single-byte conversions: every input byte looked up in
// a 256-entry table, giving one output byte (a single-byte code page to
// another) or one little-endian UCS-2 unit (a single-byte code page to
// UCS-2).
//
// On processors with the byte-permute instructions of AVX-512 (VBMI) the
// table lives in registers and 64 bytes are looked up at a time; with AVX2,
// 32 at a time through byte shuffles and blends; elsewhere, and for the last
// bytes of every call, a plain loop does the same. The choice is made once
// per process from what the processor reports. Pure functions of their
// arguments: safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define VX_BYTE_MAPS_VBMI 1  // and the AVX2 loops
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

inline bool haveAvx2() {
  static const bool have = __builtin_cpu_supports("avx2");
  return have;
}

// Without byte permutes: the sixteen rows of sixteen entries, each looked up
// by the low nibble with a byte shuffle, then the right row picked by the
// high nibble's bits in four rounds of blends.
struct RowTable {
  __m256i row[16];
};

__attribute__((target("avx2"))) inline RowTable rowTable(const std::uint8_t* map) {
  RowTable t;
  for (int h = 0; h < 16; ++h) {
    t.row[h] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(map + 16 * h)));
  }
  return t;
}

__attribute__((target("avx2"))) inline __m256i lookup(const RowTable& t, __m256i index) {
  const __m256i low = _mm256_and_si256(index, _mm256_set1_epi8(0x0F));
  __m256i r[16];
  for (int h = 0; h < 16; ++h) r[h] = _mm256_shuffle_epi8(t.row[h], low);
  // A blend takes each byte's top bit: shifting the index left by 3, 2, 1
  // and 0 brings bits 4, 5, 6 and 7 there in turn.
  __m256i select = _mm256_slli_epi16(index, 3);
  for (int k = 0; k < 8; ++k) r[k] = _mm256_blendv_epi8(r[2 * k], r[2 * k + 1], select);
  select = _mm256_slli_epi16(index, 2);
  for (int k = 0; k < 4; ++k) r[k] = _mm256_blendv_epi8(r[2 * k], r[2 * k + 1], select);
  select = _mm256_slli_epi16(index, 1);
  for (int k = 0; k < 2; ++k) r[k] = _mm256_blendv_epi8(r[2 * k], r[2 * k + 1], select);
  return _mm256_blendv_epi8(r[0], r[1], index);
}

__attribute__((target("avx2"))) inline std::size_t mapBytesAvx2(const std::uint8_t* map, const std::uint8_t* in,
                                                                  std::uint8_t* out, std::size_t n) {
  const RowTable t = rowTable(map);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lookup(t, index));
  }
  return i;
}

__attribute__((target("avx2"))) inline std::size_t mapBytesToUnitsAvx2(const std::uint16_t* map,
                                                                         const std::uint8_t* in, std::uint8_t* out,
                                                                         std::size_t n) {
  std::uint8_t lowBytes[256], highBytes[256];
  bool anyHigh = false;
  for (int b = 0; b < 256; ++b) {
    lowBytes[b] = static_cast<std::uint8_t>(map[b]);
    highBytes[b] = static_cast<std::uint8_t>(map[b] >> 8);
    anyHigh |= highBytes[b] != 0;
  }
  const RowTable low = rowTable(lowBytes);
  const RowTable high = rowTable(highBytes);
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i index = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    const __m256i l = lookup(low, index);
    const __m256i h = anyHigh ? lookup(high, index) : _mm256_setzero_si256();
    // Interleaving works within 128-bit halves: units 0-7 and 16-23, then
    // 8-15 and 24-31; the halves are put in order before the stores.
    const __m256i a = _mm256_unpacklo_epi8(l, h);
    const __m256i b = _mm256_unpackhi_epi8(l, h);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), _mm256_permute2x128_si256(a, b, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i + 32), _mm256_permute2x128_si256(a, b, 0x31));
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
  if (n >= 64 && byte_maps_detail::haveVbmi()) {
    done = byte_maps_detail::mapBytesVbmi(map, in, out, n);
  } else if (n >= 32 && byte_maps_detail::haveAvx2()) {
    done = byte_maps_detail::mapBytesAvx2(map, in, out, n);
  }
#endif
  byte_maps_detail::mapBytesPlain(map, in + done, out + done, n - done);
}

// Writes map[in[k]] as a little-endian unit at out + 2k for k below n.
// REQUIRES: in and out do not overlap.
inline void mapBytesToUnits(const std::uint16_t* map, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
  std::size_t done = 0;
#ifdef VX_BYTE_MAPS_VBMI
  if (n >= 64 && byte_maps_detail::haveVbmi()) {
    done = byte_maps_detail::mapBytesToUnitsVbmi(map, in, out, n);
  } else if (n >= 64 && byte_maps_detail::haveAvx2()) {
    done = byte_maps_detail::mapBytesToUnitsAvx2(map, in, out, n);
  }
#endif
  byte_maps_detail::mapBytesToUnitsPlain(map, in + done, out + 2 * done, n - done);
}

}  // namespace vx::conversion
