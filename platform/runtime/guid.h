// GUID, CLSID and IID, their string form and the standard interface
// identifiers.
//
// The string form is the registry's: 38 characters, braces, upper-case hex,
// "{00020400-0000-0000-C000-000000000046}". Pure values: thread-safe.
#pragma once

#include <cstring>
#include <string>
#include <string_view>

#include "platform/registry/base_types.h"
#include "platform/runtime/hresult.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

typedef char16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
constexpr IID IID_NULL = GUID_NULL;
constexpr CLSID CLSID_NULL = GUID_NULL;
constexpr IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Writes the 38-character string form and its NUL to `lpsz`.
// Returns 39 (characters written, NUL included), or 0 when cchMax < 39 or
// lpsz is nullptr.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Parses the string form (braces required, hex digits of either case).
// Returns NOERROR, CO_E_CLASSSTRING for text that is not a GUID, E_INVALIDARG
// for a null pointer. ProgIDs are not looked up here (see CLSIDFromProgID).
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);

// As CLSIDFromString for interface identifiers: E_INVALIDARG for bad text.
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

#endif  // _WIN32

namespace vx::runtime {

// The 38-character string form.
std::string guidToString(REFGUID guid);

// Parses the string form into `out`. Braces are required unless
// `bracesOptional`. Returns false (out unchanged) for anything else,
// surrounding spaces included.
bool parseGuid(std::string_view text, GUID& out, bool bracesOptional = false);

}  // namespace vx::runtime
