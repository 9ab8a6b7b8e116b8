/*
 * Turns GUIDs into their braced text and back. The two functions that parse OLE strings narrow the
 * text to ASCII, then share one parser, and differ in the error they give for text that is no
 * GUID. They parse into a local GUID and copy it out only on success, so a failure leaves the
 * caller's value alone.
 */
#include "platform/runtime/guid.h"

#include <cstdio>

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `digits` hex digits at text[pos]; false on any non-digit.
bool readHex(std::string_view text, std::size_t pos, int digits, std::uint64_t& out) {
  out = 0;
  for (int i = 0; i < digits; ++i) {
    // Nothing checks bounds here: the caller must know that pos + digits lies within text, as
    // parseGuid does by fixing the length first.
    const int v = hexValue(text[pos + i]);
    if (v < 0) return false;
    out = (out << 4) | static_cast<std::uint64_t>(v);
  }
  return true;
}

#if !defined(_WIN32)
// Narrows an OLE string that can only be a GUID when it is ASCII; false for
// longer text or non-ASCII characters.
bool narrow(LPCOLESTR text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; text[i] != 0; ++i) {
    // The test must come before the cast, which would shrink U+0141 to 0x41, the hex digit A. The
    // limit of 64 leaves room for the 38 characters and stops long text early.
    if (text[i] > 0x7F || i >= 64) return false;
    out.push_back(static_cast<char>(text[i]));
  }
  return true;
}
#endif  // !_WIN32

}  // namespace

namespace vx::runtime {

std::string guidToString(REFGUID g) {
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buffer;
}

bool parseGuid(std::string_view text, GUID& out, bool bracesOptional) {
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, 36);
  } else if (!(bracesOptional && text.size() == 36)) {
    return false;
  }
  // Both accepted forms are down to 36 characters by now, so these indexes and the reads below
  // stay inside the text.
  if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return false;
  std::uint64_t a, b, c, d, e;
  if (!readHex(text, 0, 8, a) || !readHex(text, 9, 4, b) || !readHex(text, 14, 4, c) ||
      !readHex(text, 19, 4, d) || !readHex(text, 24, 12, e)) {
    return false;
  }
  out.Data1 = static_cast<DWORD>(a);
  out.Data2 = static_cast<WORD>(b);
  out.Data3 = static_cast<WORD>(c);
  out.Data4[0] = static_cast<BYTE>(d >> 8);
  out.Data4[1] = static_cast<BYTE>(d);
  // Bytes keep their text order, highest first: for 000000000046 the shift is 0 at i = 5, so 0x46
  // lands in Data4[7].
  for (int i = 0; i < 6; ++i) out.Data4[2 + i] = static_cast<BYTE>(e >> (8 * (5 - i)));
  return true;
}

}  // namespace vx::runtime

// The home platform's runtime has its own.
#if !defined(_WIN32)
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  if (lpsz == nullptr || cchMax < 39) return 0;
  const std::string text = vx::runtime::guidToString(rguid);
  for (std::size_t i = 0; i < text.size(); ++i) lpsz[i] = static_cast<OLECHAR>(text[i]);
  lpsz[38] = 0;
  return 39;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (lpsz == nullptr || pclsid == nullptr) return E_INVALIDARG;
  std::string text;
  GUID g;
  if (!narrow(lpsz, text) || !vx::runtime::parseGuid(text, g)) return CO_E_CLASSSTRING;
  *pclsid = g;
  return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpsz == nullptr || lpiid == nullptr) return E_INVALIDARG;
  std::string text;
  GUID g;
  // Braces stay required by the parser's default, so 36 bare characters fail here.
  if (!narrow(lpsz, text) || !vx::runtime::parseGuid(text, g)) return E_INVALIDARG;
  *lpiid = g;
  return S_OK;
}

#endif  // !_WIN32
