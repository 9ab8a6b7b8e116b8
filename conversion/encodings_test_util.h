// Helpers for the encoding tests: byte strings written as hexadecimal text
// and printed the same way in failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::conversion::testing {

using ByteString = std::vector<std::uint8_t>;

// "12 3C" or "123C" to the bytes 0x12 0x3C; blanks are ignored.
inline ByteString hex(std::string_view text) {
  ByteString out;
  int pending = -1;
  for (char ch : text) {
    int digit;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
    else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    else continue;
    if (pending < 0) {
      pending = digit;
    } else {
      out.push_back(static_cast<std::uint8_t>(pending << 4 | digit));
      pending = -1;
    }
  }
  return out;
}

inline std::string hexText(const ByteString& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  for (std::uint8_t b : bytes) {
    if (!s.empty()) s += ' ';
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

}  // namespace vx::conversion::testing
