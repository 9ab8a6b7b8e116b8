#include "qm/descriptor_blob.h"

#include <cstring>

namespace vx::qm {

std::string packDescriptor(const VXMD& md) {
  const auto* p = reinterpret_cast<const unsigned char*>(&md);
  const std::size_t n = sizeof md;
  std::string out;
  out.reserve(128);
  std::size_t i = 0;
  while (i < n) {
    std::size_t zeros = 0;
    while (i < n && p[i] == 0 && zeros < 255) {
      ++zeros;
      ++i;
    }
    std::size_t start = i, literals = 0;
    // A literal run ends at the next pair of zeros (a single zero is
    // cheaper kept than a new group).
    while (i < n && literals < 255 && !(p[i] == 0 && (i + 1 >= n || p[i + 1] == 0))) {
      ++literals;
      ++i;
    }
    out.push_back(static_cast<char>(zeros));
    out.push_back(static_cast<char>(literals));
    out.append(reinterpret_cast<const char*>(p + start), literals);
  }
  return out;
}

bool unpackDescriptor(const void* data, std::size_t length, VXMD& md) {
  const auto* in = static_cast<const unsigned char*>(data);
  auto* out = reinterpret_cast<unsigned char*>(&md);
  const std::size_t n = sizeof md;
  std::size_t o = 0, i = 0;
  while (i < length) {
    if (length - i < 2) return false;
    std::size_t zeros = in[i], literals = in[i + 1];
    i += 2;
    if (zeros > n - o || literals > length - i || literals > n - o - zeros) return false;
    std::memset(out + o, 0, zeros);
    o += zeros;
    std::memcpy(out + o, in + i, literals);
    o += literals;
    i += literals;
  }
  return o == n;
}

}  // namespace vx::qm
