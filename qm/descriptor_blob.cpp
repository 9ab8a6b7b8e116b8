#include "qm/descriptor_blob.h"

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

// Writes the groups of the format over `p` to `out`; returns their length.
// They are made in a buffer of the caller's stack and copied out once: this
// runs for every message put.
std::size_t squeeze(const unsigned char* p, unsigned char* out) {
  std::size_t i = 0, n = 0;
  while (i < kSize) {
    std::size_t zeros = 0;
    while (i < kSize && p[i] == 0 && zeros < 255) {
      // Most of a difference is zero: whole words of it are passed at once.
      std::uint64_t word = 0;
      if (i + 8 <= kSize && zeros + 8 <= 255 && (std::memcpy(&word, p + i, 8), word == 0)) {
        zeros += 8;
        i += 8;
      } else {
        ++zeros;
        ++i;
      }
    }
    std::size_t start = i, literals = 0;
    // A literal run ends at the next pair of zeros (a single zero is
    // cheaper kept than a new group).
    while (i < kSize && literals < 255 && !(p[i] == 0 && (i + 1 >= kSize || p[i + 1] == 0))) {
      ++literals;
      ++i;
    }
    out[n++] = static_cast<unsigned char>(zeros);
    out[n++] = static_cast<unsigned char>(literals);
    std::memcpy(out + n, p + start, literals);
    n += literals;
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
  unsigned char difference[kSize];
  const auto* p = reinterpret_cast<const unsigned char*>(&md);
  const unsigned char* t = typical();
  std::size_t i = 0;
  for (; i + 8 <= kSize; i += 8) {
    std::uint64_t a, b;
    std::memcpy(&a, p + i, 8);
    std::memcpy(&b, t + i, 8);
    a ^= b;
    std::memcpy(difference + i, &a, 8);
  }
  for (; i < kSize; ++i) difference[i] = static_cast<unsigned char>(p[i] ^ t[i]);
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
