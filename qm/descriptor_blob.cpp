#include "qm/descriptor_blob.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace vx::qm {

namespace {

// What most stored descriptors hold: the interface's defaults with the
// fields a put fills (identity and origin context blank-padded, a program
// of this system's kind) as a short value would leave them. Packing stores
// the difference from it, so that a field equal to it costs nothing.
VXMD makeTypical() {
  VXMD md = VXMD_DEFAULT;
  md.Version = VXMD_VERSION_2;
  md.Priority = 0;
  md.Persistence = VXPER_NOT_PERSISTENT;
  std::memset(md.UserId, ' ', sizeof md.UserId);
  std::memset(md.ApplicationIdData, ' ', sizeof md.ApplicationIdData);
  md.PutApplicationType = VXAT_UNIX;
  std::memset(md.PutApplicationName, ' ', sizeof md.PutApplicationName);
  std::memset(md.ApplicationOriginData, ' ', sizeof md.ApplicationOriginData);
  return md;
}

const unsigned char* typical() {
  static const VXMD md = makeTypical();
  return reinterpret_cast<const unsigned char*>(&md);
}

constexpr std::size_t kSize = sizeof(VXMD);

// Every group takes at least one byte of the descriptor, so the groups of
// one fill at most this many bytes.
constexpr std::size_t kMostSqueezed = 3 * kSize;

// A difference is mostly zeros with a few short runs, so it is scanned
// eight bytes at a time. It is followed by this many bytes that are not
// zero, which end every scan: a word may be read at any position before
// the difference's end, and no scan needs to look for it.
constexpr std::size_t kSentinel = 8;

std::uint64_t word(const unsigned char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// 0x80 in each byte of `w` that is zero, nothing elsewhere.
std::uint64_t zeroBytes(std::uint64_t w) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  return ~(((w & kLow7) + kLow7) | w | kLow7);
}

// The position in memory of the first byte of `w` that is not zero.
// REQUIRES: w != 0.
std::size_t firstNonZero(std::uint64_t w) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(w)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(w)) / 8;
  }
}

// Flags each byte of `zeros` (as zeroBytes made it) whose next byte in
// memory is zero too; the last byte of the word is never flagged.
std::uint64_t pairsOfZeros(std::uint64_t zeros) {
  if constexpr (std::endian::native == std::endian::little) {
    return zeros & (zeros >> 8);
  } else {
    return zeros & (zeros << 8);
  }
}

// Writes the groups of the format over difference `p` (kSentinel bytes
// after it) to `out`; returns their length. They are made in a buffer of
// the caller's stack and copied out once: this runs for every message put.
std::size_t squeeze(const unsigned char* p, unsigned char* out) {
  std::size_t i = 0, n = 0;
  while (i < kSize) {
    // The zeros, up to the next byte that is not, at most 255.
    const std::size_t zeroStart = i;
    std::uint64_t w = word(p + i);
    while (w == 0) {
      i += 8;
      w = word(p + i);
    }
    i = std::min({i + firstNonZero(w), kSize, zeroStart + 255});
    // The literals, up to the next pair of zeros (a single zero is cheaper
    // kept than a new group), at most 255.
    const std::size_t literalStart = i;
    while (i < kSize) {
      if (std::uint64_t pairs = pairsOfZeros(zeroBytes(word(p + i))); pairs != 0) {
        i += firstNonZero(pairs);
        break;
      }
      i += 7;  // the eighth byte may begin a pair with the next word's first
    }
    i = std::min({i, kSize, literalStart + 255});
    out[n++] = static_cast<unsigned char>(literalStart - zeroStart);
    out[n++] = static_cast<unsigned char>(i - literalStart);
    std::memcpy(out + n, p + literalStart, i - literalStart);
    n += i - literalStart;
  }
  return n;
}

// Decodes groups into `out`; true when they fill it exactly.
bool expand(const unsigned char* in, std::size_t length, unsigned char* out) {
  std::size_t o = 0, i = 0;
  while (i < length) {
    if (length - i < 2) return false;
    std::size_t zeros = in[i], literals = in[i + 1];
    i += 2;
    if (zeros > kSize - o || literals > length - i || literals > kSize - o - zeros) return false;
    std::memset(out + o, 0, zeros);
    o += zeros;
    std::memcpy(out + o, in + i, literals);
    o += literals;
    i += literals;
  }
  return o == kSize;
}

}  // namespace

std::string packDescriptor(const VXMD& md) {
  std::string out;
  packDescriptor(md, out);
  return out;
}

void packDescriptor(const VXMD& md, std::string& out) {
  unsigned char difference[kSize + kSentinel];
  const auto* p = reinterpret_cast<const unsigned char*>(&md);
  const unsigned char* t = typical();
  for (std::size_t i = 0; i < kSize; ++i) difference[i] = static_cast<unsigned char>(p[i] ^ t[i]);
  std::memset(difference + kSize, 0xFF, kSentinel);
  unsigned char packed[2 + kMostSqueezed];
  packed[0] = packed[1] = 0;  // the mark of the difference form
  std::size_t n = 2 + squeeze(difference, packed + 2);
  out.assign(reinterpret_cast<const char*>(packed), n);
}

bool unpackDescriptor(const void* data, std::size_t length, VXMD& md) {
  const auto* in = static_cast<const unsigned char*>(data);
  auto* out = reinterpret_cast<unsigned char*>(&md);
  // Rows written before the difference form hold the plain groups.
  if (length < 2 || in[0] != 0 || in[1] != 0) return expand(in, length, out);
  if (!expand(in + 2, length - 2, out)) return false;
  const unsigned char* t = typical();
  for (std::size_t i = 0; i < kSize; ++i) out[i] = static_cast<unsigned char>(out[i] ^ t[i]);
  return true;
}

}  // namespace vx::qm
