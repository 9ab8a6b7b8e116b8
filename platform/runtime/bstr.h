// BSTR, the runtime's length-prefixed 16-bit string, and the conversions
// between it and 8-bit text.
//
// Memory layout: a 32-bit byte length, then the characters, then one NUL
// character that the length does not count. The BSTR points at the first
// character, so it is also a NUL-terminated char16_t string, but it may hold
// embedded NULs: its length is the prefix, never the position of the first
// NUL. A null BSTR is the empty string to every function here.
//
// Ownership: whoever allocates a BSTR frees it with SysFreeString; a callee
// never frees a BSTR argument it was given, and the caller frees one returned
// to it. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/registry/base_types.h"
#include "platform/runtime/guid.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;

#define OLESTR(text) u##text

// A new BSTR holding `psz` up to its NUL. Returns nullptr for a null `psz`
// or when memory runs out.
BSTR SysAllocString(const OLECHAR* psz);

// A new BSTR of `ui` characters copied from `strIn` (embedded NULs kept), or
// of `ui` zero characters when `strIn` is nullptr. Returns nullptr when
// memory runs out or the byte length would not fit in 32 bits.
BSTR SysAllocStringLen(const OLECHAR* strIn, UINT ui);

// A new BSTR whose byte length is `len` (odd lengths allowed), holding `len`
// bytes copied from `psz` (zero bytes when psz is nullptr) followed by a
// NUL character. Returns nullptr when memory runs out.
BSTR SysAllocStringByteLen(LPCSTR psz, UINT len);

// Length in characters (byte length / 2, rounded down); 0 for nullptr.
UINT SysStringLen(BSTR bstr);

// Length in bytes as stored in the prefix; 0 for nullptr.
UINT SysStringByteLen(BSTR bstr);

// Frees a BSTR. nullptr is accepted and ignored.
void SysFreeString(BSTR bstr);

// Replaces *pbstr with a new copy of `psz` (nullptr makes it null), freeing
// the old string. Returns TRUE on success; FALSE (and *pbstr unchanged) when
// memory runs out or pbstr is nullptr. `psz` may point into *pbstr.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);

// As SysReAllocString with an explicit length, as SysAllocStringLen.
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len);

#endif  // _WIN32

namespace vx::runtime {

#if !defined(_WIN32)

// The ANSI code page of the runtime: Windows-1252, with the five bytes it
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) mapped to the C1 control
// characters of the same value, so that every byte has exactly one character
// and every byte string survives a round trip through a BSTR.

// The character of an ANSI byte.
char16_t ansiToChar(unsigned char byte);

// The ANSI byte of a character; false when the code page has none.
bool charToAnsi(char16_t ch, unsigned char& byte);

// A new BSTR of the ANSI text (one character per byte, NULs kept).
// Returns nullptr when memory runs out (an empty text gives an empty,
// non-null BSTR).
BSTR ansiToBstr(std::string_view text);

// The ANSI bytes of a BSTR (null: empty), one per character. Characters the
// code page lacks become '?' and make the function return false; the output
// is complete either way.
bool bstrToAnsi(BSTR bstr, std::string& out);
#endif  // !_WIN32

// A new BSTR of UTF-8 text, decoded by utf8ToUtf16 (text.h), which says how
// invalid sequences are replaced. Returns nullptr when memory runs out.
BSTR utf8ToBstr(std::string_view text);

// The UTF-8 form of a BSTR (null: empty). Unpaired surrogates become
// U+FFFD.
std::string bstrToUtf8(BSTR bstr);

// The characters of a BSTR as UTF-16 text (null: empty), embedded NULs kept.
std::u16string bstrText(BSTR bstr);

// A new BSTR of UTF-16 text, embedded NULs kept. Returns nullptr when memory
// runs out or the text is too long for a BSTR.
BSTR textToBstr(std::u16string_view text);

// The UTF-16 text of a NUL-terminated OLE string (null: empty), such as the
// names a client hands to GetIDsOfNames.
std::u16string oleText(const OLECHAR* text);

// A new BSTR with the bytes of `bstr`, its byte length (odd ones included)
// and embedded NULs kept; a null BSTR gives an empty one. Returns nullptr
// when memory runs out.
inline BSTR copyBstr(BSTR bstr) {
  return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstr), SysStringByteLen(bstr));
}

#if !defined(_WIN32)
// The characters of a BSTR as a view (null: empty view), valid while the
// BSTR lives. (On the home platform a BSTR holds wchar_t: bstrText copies.)
inline std::u16string_view bstrView(BSTR bstr) {
  return bstr == nullptr ? std::u16string_view() : std::u16string_view(bstr, SysStringLen(bstr));
}
#endif

// Owns one BSTR and frees it on destruction. Not thread-safe.
class BstrHolder {
 public:
  BstrHolder() = default;
  explicit BstrHolder(BSTR bstr) : bstr_(bstr) {}
  ~BstrHolder() { SysFreeString(bstr_); }
  BstrHolder(const BstrHolder&) = delete;
  BstrHolder& operator=(const BstrHolder&) = delete;
  BstrHolder(BstrHolder&& other) noexcept : bstr_(other.release()) {}
  BstrHolder& operator=(BstrHolder&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  BSTR get() const { return bstr_; }
  // Frees the held string and takes `bstr`.
  void reset(BSTR bstr = nullptr) {
    SysFreeString(bstr_);
    bstr_ = bstr;
  }
  // Gives up ownership and returns the string.
  BSTR release() {
    BSTR b = bstr_;
    bstr_ = nullptr;
    return b;
  }
  // Frees the held string and returns the slot for an out parameter.
  BSTR* out() {
    reset();
    return &bstr_;
  }

 private:
  BSTR bstr_ = nullptr;
};

}  // namespace vx::runtime
