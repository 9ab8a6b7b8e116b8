/*
 * Implements length-prefixed 16-bit strings on top of malloc, with their conversions to and from
 * code page, UTF-8 and UTF-16 text. Every new string comes from one allocator, which writes
 * prefix, data and terminator and hands out a pointer past the prefix; the length and free
 * functions step back the same 4 bytes. The converters build on these calls and take a string's
 * length from its prefix. One table serves both directions of the code page conversion.
 */
#include "platform/runtime/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/runtime/text.h"

namespace {

// The prefix sits 4 bytes before the characters; the block is allocated
// with room for the prefix, the bytes and a two-byte NUL.
BSTR allocateBytes(const void* data, std::size_t byteLength) {
  // The margin of 8 covers the 7 bytes added below, so the sum cannot wrap even where size_t has
  // 32 bits.
  if (byteLength > std::numeric_limits<std::uint32_t>::max() - 8) {
    return nullptr;
  }
  // For 3 bytes of data the block is 10 long: 4 of prefix, 3 of data and 3 of zeros.
  auto* block = static_cast<unsigned char*>(std::malloc(4 + byteLength + 2 + 1));
  if (block == nullptr) {
    return nullptr;
  }
  const std::uint32_t prefix = static_cast<std::uint32_t>(byteLength);
  std::memcpy(block, &prefix, 4);
  if (data != nullptr) {
    std::memcpy(block + 4, data, byteLength);
  } else {
    std::memset(block + 4, 0, byteLength);
  }
  // Three zero bytes: an odd byte length still ends in a whole NUL character.
  std::memset(block + 4 + byteLength, 0, 3);
  // This is not the address malloc returned, so the string must be freed through SysFreeString,
  // which subtracts the 4 again.
  return reinterpret_cast<BSTR>(block + 4);
}

std::size_t length16(const OLECHAR* s) {
  std::size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

// The 32 characters of 0x80..0x9F; the undefined bytes keep their value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) {
    return nullptr;
  }
  return allocateBytes(psz, length16(psz) * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  return allocateBytes(strIn, static_cast<std::size_t>(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT len) { return allocateBytes(psz, len); }

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) {
    return 0;
  }
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<unsigned char*>(bstr) - 4, 4);
  return prefix;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) {
    std::free(reinterpret_cast<unsigned char*>(bstr) - 4);
  }
}

// A null `psz` yields `len` zero characters here, not a null string as in SysReAllocString.
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) {
    return FALSE;
  }
  // Allocate before freeing: `psz` may point into the old string.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) {
    return FALSE;
  }
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) {
    return FALSE;
  }
  // Handled before the call below, because length16 reads through the pointer.
  if (psz == nullptr) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(length16(psz)));
}

namespace vx::runtime {

char16_t ansiToChar(unsigned char byte) {
  if (byte >= 0x80 && byte < 0xA0) {
    return kHigh[byte - 0x80];
  }
  return byte;
}

// U+20AC is found at index 0 and gives 0x80, U+0178 at index 31 gives 0x9F. U+0080 lies outside
// the direct ranges and is not in the table, so it has no byte; `byte` is then left unwritten.
bool charToAnsi(char16_t ch, unsigned char& byte) {
  if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) {
    byte = static_cast<unsigned char>(ch);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHigh[i] == ch) {
      byte = static_cast<unsigned char>(0x80 + i);
      return true;
    }
  }
  return false;
}

BSTR ansiToBstr(std::string_view text) {
  // Above this limit the cast to UINT could drop high bits and allocate fewer characters than the
  // loop below writes.
  if (text.size() > std::numeric_limits<UINT>::max() / 2) {
    return nullptr;
  }
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  if (out == nullptr) {
    return nullptr;
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = ansiToChar(static_cast<unsigned char>(text[i]));
  }
  return out;
}

// The view counts whole characters, so the last byte of an odd-length string does not reach the
// output.
bool bstrToAnsi(BSTR bstr, std::string& out) {
  const std::u16string_view chars = bstrView(bstr);
  out.clear();
  out.reserve(chars.size());
  bool exact = true;
  for (char16_t ch : chars) {
    unsigned char byte;
    if (!charToAnsi(ch, byte)) {
      byte = '?';
      exact = false;
    }
    out.push_back(static_cast<char>(byte));
  }
  return exact;
}

BSTR utf8ToBstr(std::string_view text) {
  const std::u16string units = utf8ToUtf16(text);
  if (units.size() > std::numeric_limits<UINT>::max() / 2) {
    return nullptr;
  }
  return SysAllocStringLen(units.data(), static_cast<UINT>(units.size()));
}

std::string bstrToUtf8(BSTR bstr) { return utf16ToUtf8(bstrView(bstr)); }

std::u16string bstrText(BSTR bstr) { return std::u16string(bstrView(bstr)); }

// An empty view may carry a null pointer; the allocator then zero-fills 0 bytes, and the result is
// still an empty, non-null string.
BSTR textToBstr(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max() / 2) {
    return nullptr;
  }
  return SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

std::u16string oleText(const OLECHAR* text) { return text == nullptr ? std::u16string() : std::u16string(text); }

}  // namespace vx::runtime
