// Small text helpers of the runtime: UTF-8 and UTF-16 conversions and ASCII
// case folding for member names. Pure functions: thread-safe.
#pragma once

#include <string>
#include <string_view>

namespace vx::runtime {

// UTF-16 of UTF-8 text, the one UTF-8 decoder of the runtime. Each invalid
// piece becomes one U+FFFD, as the home platform's decoder replaces them: a
// byte no sequence starts with; a sequence cut short by the end of the text
// or by a byte that does not continue it (that byte then starts afresh, so
// "\xE2A" is U+FFFD 'A'); a lead byte together with a second byte it does not
// allow (overlong forms, surrogates, values past U+10FFFF: "\xE0\x80\x80" is
// two U+FFFD).
std::u16string utf8ToUtf16(std::string_view text);

// UTF-8 of UTF-16 text; unpaired surrogates become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// UTF-8 of a NUL-terminated UTF-16 string; nullptr gives "".
std::string utf16ToUtf8(const char16_t* text);

// ASCII letters folded to lower case; every other character unchanged.
// Member names compare this way, so "name", "Name" and "NAME" are one member.
constexpr char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c + 32 : c; }

// True when `a` and `b` are equal after foldAscii of every character.
bool equalsIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace vx::runtime
