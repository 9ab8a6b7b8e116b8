/*
 * Converts between 16-bit text and code page bytes by viewing the source, converting all of it
 * into a temporary string, then reporting its size or copying it out. Both calls share the first
 * and last steps, so their length rules agree. A size query does the full conversion too.
 */
#include "platform/runtime/codepage.h"

#include <string>
#include <string_view>

#include "platform/runtime/text.h"

namespace {

// The source as a view: -1 takes the text up to and including its NUL, as
// the standard calls do.
template <class Char>
bool sourceView(const Char* source, INT length, std::basic_string_view<Char>& out) {
  if (source == nullptr || length < -1) return false;
  if (length == -1) {
    std::size_t n = 0;
    while (source[n] != 0) ++n;
    // "ab" with -1 gives 3 units, so the output is terminated; with an explicit length no NUL is
    // added.
    out = std::basic_string_view<Char>(source, n + 1);
  } else {
    out = std::basic_string_view<Char>(source, static_cast<std::size_t>(length));
  }
  return true;
}

// Copies the converted units when the output has room; 0 when it has not.
template <class Char>
INT deliver(const std::basic_string<Char>& converted, Char* out, INT outLength) {
  if (converted.size() > static_cast<std::size_t>(INT32_MAX)) return 0;
  const INT needed = static_cast<INT>(converted.size());
  // Tested before `out`, so a size query may pass a null buffer. An empty source also returns 0,
  // the same value as a failure.
  if (outLength == 0) return needed;
  if (out == nullptr || outLength < needed) return 0;
  converted.copy(out, converted.size());
  return needed;
}

}  // namespace

INT MultiByteToWideChar(UINT codePage, DWORD, LPCSTR source, INT sourceLength, OLECHAR* out, INT outLength) {
  std::string_view bytes;
  if (outLength < 0 || !sourceView(source, sourceLength, bytes)) return 0;
  std::u16string converted;
  if (codePage == CP_ACP) {
    converted.reserve(bytes.size());
    for (char c : bytes) converted.push_back(vx::runtime::ansiToChar(static_cast<unsigned char>(c)));
  } else if (codePage == CP_UTF8) {
    converted = vx::runtime::utf8ToUtf16(bytes);
  } else {
    return 0;
  }
  return deliver(converted, out, outLength);
}

INT WideCharToMultiByte(UINT codePage, DWORD, const OLECHAR* source, INT sourceLength, LPSTR out,
                        INT outLength, LPCSTR defaultChar, BOOL* usedDefaultChar) {
  std::u16string_view chars;
  if (outLength < 0 || !sourceView(source, sourceLength, chars)) return 0;
  std::string converted;
  if (codePage == CP_ACP) {
    // A `defaultChar` that points at a NUL counts as absent.
    const char fallback = (defaultChar != nullptr && *defaultChar != 0) ? *defaultChar : '?';
    bool used = false;
    converted.reserve(chars.size());
    for (char16_t ch : chars) {
      unsigned char byte;
      if (vx::runtime::charToAnsi(ch, byte)) {
        converted.push_back(static_cast<char>(byte));
      } else {
        converted.push_back(fallback);
        used = true;
      }
    }
    // Set before deliver checks the room, so a size query or a too small output still reports it;
    // the UTF-8 branch leaves it untouched.
    if (usedDefaultChar != nullptr) *usedDefaultChar = used ? 1 : 0;
  } else if (codePage == CP_UTF8) {
    converted = vx::runtime::utf16ToUtf8(chars);
  } else {
    return 0;
  }
  return deliver(converted, out, outLength);
}
