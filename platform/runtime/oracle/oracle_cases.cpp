/*
 * Runs a fixed set of OLE Automation conversions and gives one row of text per call: a
 * tab-separated key naming the function, input, target and flags, and the result. Cases builds its
 * source variants on construction; run() crosses them with the target types and then adds rows for
 * references, arrays and the direct Var* functions. Results go through describe(), quoted() and
 * shortest(), so rows from two runtimes can be compared as plain text. The test objects are listed
 * in gObjects, which newObject() fills, objectName() searches and the Cases destructor empties, so
 * no more than one Cases may be alive at a time.
 */
#include "platform/runtime/oracle/oracle_cases.h"

// This file compiles against two runtimes: the home platform's (mingw-w64,
// run under Wine) and the stand-in of this folder. Only the names both have
// are used below the platform block.
#ifdef _WIN32
#include <windows.h>
#include <oleauto.h>
// The overrides in CaseObject must have the same calling convention as the interface they
// implement. That convention is part of the type on Windows and expands to nothing elsewhere.
#define ORACLE_CALL STDMETHODCALLTYPE
#else
#include "platform/runtime/interfaces.h"
#include "platform/runtime/text.h"
#include "platform/runtime/types.h"
#define ORACLE_CALL
#endif

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace vx::runtime::oracle {

namespace {

// US English, passed explicitly to every conversion that takes a locale, so the choice does not
// depend on the user's or thread's default.
constexpr LCID kLcid = 0x0409;

// --- Platform block --------------------------------------------------------

// Both runtimes' OLECHAR are 16-bit units; only their C++ types differ.
static_assert(sizeof(OLECHAR) == sizeof(char16_t), "16-bit OLECHAR");

// The length is passed along, so NULs inside the text survive. The caller owns the result: it is
// either freed with SysFreeString or handed to a variant that VariantClear will release.
BSTR makeBstr(const std::u16string& text) {
  return SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text.data()),
                           static_cast<UINT>(text.size()));
}

// One unit per byte, so this is right for ASCII only. Reading through unsigned char avoids sign
// extension: a byte 0xE9 would become 0x00E9, not 0xFFE9.
std::u16string widen(const std::string& ascii) {
  std::u16string out;
  for (unsigned char c : ascii) out.push_back(c);
  return out;
}

// The 16-bit units the platform's UTF-8 decoder makes of `bytes`.
std::u16string decodeUtf8(const std::string& bytes) {
#ifdef _WIN32
  // MultiByteToWideChar treats a length of 0 as an error, so without this test empty input would
  // come out as "<failed>".
  if (bytes.empty()) return {};
  // Code page 65001 is UTF-8. The first call has no output buffer and returns the number of units
  // needed. With flags 0, ill-formed bytes do not make the call fail, so their replacement shows
  // up in the row.
  const int n = MultiByteToWideChar(65001, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    nullptr, 0);
  if (n <= 0) return u"<failed>";
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(65001, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return std::u16string(out.begin(), out.end());
#else
  // The units are copied by counted length, which keeps embedded NULs, and must be copied before
  // the BSTR is freed.
  BSTR text = vx::runtime::utf8ToBstr(bytes);
  std::u16string out(text, SysStringLen(text));
  SysFreeString(text);
  return out;
#endif
}

// --- Texts of values -------------------------------------------------------

std::string shortest(double d) {
  // to_chars without a precision gives the shortest text that reads back as the same double, so
  // two different finite values never share a text. It writes no terminator; r.ptr marks the end.
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, r.ptr);
}

std::string shortest(float f) {
  char buffer[64];
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
  return std::string(buffer, r.ptr);
}

std::string hex32(std::uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<unsigned>(v));
  return buffer;
}

// HRESULT is signed, so the switch works on the unsigned value to match the hexadecimal labels.
// Codes without a label keep their number, for example 1 becomes 0x00000001. Also used for the
// payload of VT_ERROR variants.
std::string hresultName(HRESULT hr) {
  switch (static_cast<std::uint32_t>(hr)) {
    case 0x00000000u: return "S_OK";
    case 0x80020003u: return "DISP_E_MEMBERNOTFOUND";
    case 0x80020004u: return "DISP_E_PARAMNOTFOUND";
    case 0x80020005u: return "DISP_E_TYPEMISMATCH";
    case 0x80020008u: return "DISP_E_BADVARTYPE";
    case 0x8002000Au: return "DISP_E_OVERFLOW";
    case 0x80004001u: return "E_NOTIMPL";
    case 0x80004002u: return "E_NOINTERFACE";
    case 0x80004005u: return "E_FAIL";
    case 0x8007000Eu: return "E_OUTOFMEMORY";
    case 0x80070057u: return "E_INVALIDARG";
    default: return hex32(static_cast<std::uint32_t>(hr));
  }
}

// Printable ASCII as it is; quotes, backslashes and everything else as
// \uXXXX, so that a row stays one line of plain text.
std::string quoted(const char16_t* text, std::size_t length) {
  std::string out = "\"";
  for (std::size_t i = 0; i < length; ++i) {
    const char16_t c = text[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      // Six characters and the terminator, as a 16-bit unit never needs more than four hex digits.
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(c));
      out += buffer;
    }
  }
  return out + "\"";
}

// A null BSTR prints as a bare null and an allocated empty one as a pair of quotes. The platform
// treats both as empty text, so this is where a row can tell them apart.
std::string quoted(BSTR b) {
  return b == nullptr ? "null" : quoted(reinterpret_cast<const char16_t*>(b), SysStringLen(b));
}

std::string quoted(const std::u16string& s) { return quoted(s.data(), s.size()); }

// --- Objects ---------------------------------------------------------------

// An object whose default member (DISPID_VALUE, property get) gives `value`,
// or fails with `failure`; it may refuse IDispatch altogether. References
// are counted so that each row can show they came back to one.
class CaseObject final : public IDispatch {
 public:
  // value_ has to be a valid empty variant before setValue() runs, because VariantCopy clears its
  // destination first and would otherwise act on random bytes.
  CaseObject(std::string name, bool dispatch) : name_(std::move(name)), dispatch_(dispatch) {
    VariantInit(&value_);
  }
  // Runs through the delete in ~Cases, never through Release. By then clearValue() has emptied
  // value_, so this clear normally finds nothing to release.
  ~CaseObject() { VariantClear(&value_); }
  // Drops the default value (and the reference an object value holds).
  void clearValue() { VariantClear(&value_); }
  CaseObject(const CaseObject&) = delete;
  CaseObject& operator=(const CaseObject&) = delete;

  const std::string& name() const { return name_; }
  long refs() const { return refs_; }
  // Makes a copy: a text is duplicated and an object gains a reference. The caller keeps its own
  // variant and remains responsible for it.
  void setValue(const VARIANT& v) { VariantCopy(&value_, const_cast<VARIANT*>(&v)); }
  void setFailure(HRESULT hr) { failure_ = hr; }

  // IUnknown and IDispatch are answered with the same pointer, the one objectName() compares
  // against. With dispatch_ false the object still answers IUnknown, but a conversion that needs
  // its default member cannot get at it.
  HRESULT ORACLE_CALL QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || (dispatch_ && riid == IID_IDispatch)) {
      *out = static_cast<IDispatch*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG ORACLE_CALL AddRef() override { return static_cast<ULONG>(++refs_); }
  // Reaching zero does not delete the object; gObjects owns it. A conversion that releases too
  // often therefore shows as a negative difference in its row. The count is a plain long, so the
  // objects belong to one thread.
  ULONG ORACLE_CALL Release() override { return static_cast<ULONG>(--refs_); }
  // There is no type information and no lookup by name, so the default member can be reached only
  // through DISPID_VALUE.
  HRESULT ORACLE_CALL GetTypeInfoCount(UINT* n) override {
    if (n != nullptr) *n = 0;
    return S_OK;
  }
  HRESULT ORACLE_CALL GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT ORACLE_CALL GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT ORACLE_CALL Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                             VARIANT* result, EXCEPINFO*, UINT*) override {
    // The flag is tested as a bit, so a caller that combines DISPATCH_METHOD with
    // DISPATCH_PROPERTYGET is served too. Arguments are refused, as the default member takes none.
    if (id != DISPID_VALUE || !(flags & DISPATCH_PROPERTYGET) || params == nullptr ||
        params->cArgs != 0 || result == nullptr) {
      return DISP_E_MEMBERNOTFOUND;
    }
    // A set failure takes precedence over value_, which then is not read.
    if (failure_ != S_OK) return failure_;
    // VariantCopy clears `result` before writing, so the caller must pass an initialised variant.
    // The copy is the caller's to clear.
    return VariantCopy(result, &value_);
  }

 private:
  std::string name_;
  bool dispatch_;
  // The 1 stands for the hold that gObjects has on the object. It is never released, so balanced
  // calls cannot bring the count to zero.
  long refs_ = 1;
  VARIANT value_;
  HRESULT failure_ = S_OK;
};

// Owns the objects. It sits outside Cases so that describe(), which sees nothing but a variant,
// can still turn an interface pointer into a name.
std::vector<CaseObject*> gObjects;

// Compares addresses after converting both sides to IUnknown, without calling into the object, so
// looking up a name leaves the reference count alone. A pointer to any object not in the list
// gives "other".
std::string objectName(IUnknown* p) {
  if (p == nullptr) return "null";
  for (CaseObject* o : gObjects) {
    if (static_cast<IUnknown*>(static_cast<IDispatch*>(o)) == p) return o->name();
  }
  return "other";
}

// Declared early because the two functions call each other: describe() hands arrays to
// describeArray(), which describes each VARIANT element through describe().
std::string describe(const VARIANT& v);

// "ARRAY|UI1 [65,0,66]", "ARRAY|VARIANT [I4 1,BSTR \"x\"]".
std::string describeArray(const VARIANT& v) {
  // Handles just the two array types that describe() lets through; any other element type would be
  // read as VARIANT. Only dimension 1 is walked.
  SAFEARRAY* a = V_ARRAY(&v);
  const bool bytes = V_VT(&v) == (VT_ARRAY | VT_UI1);
  std::string out = bytes ? "ARRAY|UI1 [" : "ARRAY|VARIANT [";
  if (a == nullptr) return out + "null]";
  // With these starting values the loop runs zero times if the bounds cannot be read, and the text
  // ends as an empty pair of brackets.
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  for (LONG i = lo; i <= hi; ++i) {
    if (i > lo) out += ",";
    if (bytes) {
      BYTE b = 0;
      SafeArrayGetElement(a, &i, &b);
      out += std::to_string(b);
    } else {
      // SafeArrayGetElement gives a copy with its own string or reference, so each element is
      // cleared once its text is taken.
      VARIANT e;
      VariantInit(&e);
      SafeArrayGetElement(a, &i, &e);
      out += describe(e);
      VariantClear(&e);
    }
  }
  return out + "]";
}

// The type comes before the value, so that a change of type alone is visible: I4 1 and INT 1 are
// different results. Nothing is converted by the platform on the way, since that is what is being
// tested.
std::string describe(const VARIANT& v) {
  switch (V_VT(&v)) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I1: return "I1 " + std::to_string(static_cast<int>(V_I1(&v)));
    case VT_UI1: return "UI1 " + std::to_string(V_UI1(&v));
    case VT_I2: return "I2 " + std::to_string(V_I2(&v));
    case VT_UI2: return "UI2 " + std::to_string(V_UI2(&v));
    case VT_I4: return "I4 " + std::to_string(V_I4(&v));
    case VT_UI4: return "UI4 " + std::to_string(V_UI4(&v));
    case VT_INT: return "INT " + std::to_string(V_INT(&v));
    case VT_UINT: return "UINT " + std::to_string(V_UINT(&v));
    case VT_I8: return "I8 " + std::to_string(static_cast<long long>(V_I8(&v)));
    case VT_UI8: return "UI8 " + std::to_string(static_cast<unsigned long long>(V_UI8(&v)));
    case VT_R4: return "R4 " + shortest(V_R4(&v));
    case VT_R8: return "R8 " + shortest(V_R8(&v));
    // The raw integer, which is the amount times 10000: a currency value of 2.5 prints as CY
    // 25000. This avoids any rounding in the output.
    case VT_CY: return "CY " + std::to_string(static_cast<long long>(V_CY(&v).int64));
    case VT_DATE: return "DATE " + shortest(V_DATE(&v));
    // Printed as a number because true is -1 in a VARIANT_BOOL; a 1 that slipped through a
    // conversion would be hidden behind a word.
    case VT_BOOL: return "BOOL " + std::to_string(V_BOOL(&v));
    case VT_ERROR: return "ERROR " + hresultName(V_ERROR(&v));
    case VT_BSTR: return "BSTR " + quoted(V_BSTR(&v));
    case VT_DISPATCH: return "DISPATCH " + objectName(V_DISPATCH(&v));
    case VT_UNKNOWN: return "UNKNOWN " + objectName(V_UNKNOWN(&v));
    default:
      if (V_VT(&v) == (VT_ARRAY | VT_UI1) || V_VT(&v) == (VT_ARRAY | VT_VARIANT)) {
        return describeArray(v);
      }
      // Types without a text of their own, such as by-reference ones and other arrays, show just
      // their number: an array of I4 gives VT 8195, which is 0x2000 + 3.
      return "VT " + std::to_string(V_VT(&v));
  }
}

// --- The cases -------------------------------------------------------------

const VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,   VT_I4,  VT_R4,   VT_R8,  VT_CY,
                          VT_DATE,  VT_BSTR, VT_DISPATCH, VT_ERROR, VT_BOOL, VT_UNKNOWN, VT_I1,
                          VT_UI1,   VT_UI2,  VT_UI4,  VT_I8,  VT_UI8,  VT_INT, VT_UINT};

// Names the targets of kTypes. A new entry there without a label here would print as a decimal
// number and change the look of the key.
std::string typeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    case VT_ERROR: return "ERROR";
    case VT_BOOL: return "BOOL";
    case VT_UNKNOWN: return "UNKNOWN";
    case VT_I1: return "I1";
    case VT_UI1: return "UI1";
    case VT_UI2: return "UI2";
    case VT_UI4: return "UI4";
    case VT_I8: return "I8";
    case VT_UI8: return "UI8";
    case VT_INT: return "INT";
    case VT_UINT: return "UINT";
    default: return std::to_string(vt);
  }
}

// Copies are bitwise and release nothing, which lets the vector move its elements when it grows.
// The one release of `value` happens in ~Cases.
struct Source {
  VARIANT value;
  CaseObject* object = nullptr;  // the object whose references the row shows
};

// Zeroes the eight payload bytes, so a pointer type starts as a null pointer and a narrower value
// written later leaves no stray bits beside it. The type is not checked, which references() uses
// to make a variant of type 15.
VARIANT blank(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = vt;
  V_I8(&v) = 0;
  return v;
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Doubles: rounding halves, the limits of every integer type and one past
// them, the currency and date limits, infinities, NaN and -0.
const double kDoubles[] = {
    0.0, -0.0, 1.0, -1.0, 0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 3.5, 0.49999999999999994, 0.1,
    1.0 / 3, 2.0 / 3, 127.5, 128.5, -128.5, -129.5, 255.5, 256.0, -0.6, 32767.5, 32768.0,
    -32768.5, -32769.0, 65535.5, 65536.0, 2147483647.4, 2147483647.5, -2147483648.5,
    -2147483649.0, 4294967295.5, 4294967296.0, 9223372036854775807.0, -9223372036854775808.0,
    18446744073709551615.0, 1.8446744073709552e19, 922337203685477.5807, 922337203685477.625,
    -922337203685477.5808, -922337203685478.0, 0.00005, 0.00015, 0.00025, 1.00005, 0.12345,
    2.00015, 1234.56785, 12345.6789, 1e15, 1e16, 123456789012345678.0, 1e20, 1e21, 1e-5, 1e-4,
    0.001, 3.4028234663852886e38, 3.4028235677973366e38, 3.5e38, 1e300, -1e300, 1e-300,
    1.401298464324817e-45, 4.9406564584124654e-324, kInf, -kInf, kNaN, 2958465.0,
    2958465.9999884259, 2958465.99999, 2958466.0, -657434.0, -657434.5, -657434.99999,
    -657435.0, 39295.5, -1.25, 100.0, 12.5};

// Halves next to integer limits, and the ends of the float range. 16777217 needs 25 bits and a
// float holds 24, so that entry is stored, and printed in the key, as 16777216.
const float kFloats[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, 1.5f, 2.5f, -2.5f, 0.1f, 127.5f,
                         255.5f, 32767.5f, 65535.5f, 16777217.0f, 2147483648.0f, 1e10f,
                         FLT_MAX, -FLT_MAX, 1.401298464e-45f, std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()};

// Days since 30 December 1899, with the time of day as the fraction. The fraction counts forward
// for negative dates too: -1.25 is 29 December 1899 at 06:00. The entries close to whole days and
// to half seconds show how the time is rounded, and the large ones lie on both sides of the
// limits, years 100 and 9999.
const double kDates[] = {0.0,       -0.0,      1.0,        -1.0,        0.5,        -0.5,
                         0.25,      -1.25,     -1.75,      1.5,         2.5,        39295.0,
                         39295.5,   39295.75,  39295.999994, 39295.9999999, 36526.0, 2.0,
                         2958465.0, 2958465.5, 2958465.9999884259, 2958465.99999,
                         2958465.999994, 2958465.9999999, 2958466.0, -657434.0, -657434.25,
                         -657434.5, -657434.99999, -657434.999994, -657435.0, -657434.0000001,
                         1e10,      -1e10,     kInf,       -kInf,       kNaN,       0.00001,
                         0.000005,  0.0000057871, 1.0 / 86400, 59.5 / 86400};

// Each text is used twice: as a BSTR source in build() and as input to the FromStr functions. One
// more entry adds 30 rows: 21 target types, one extra with VARIANT_ALPHABOOL and 8 direct calls.
// Keep to ASCII, as widen() does not decode anything.
const char* const kTexts[] = {
    // Numbers.
    "0", "1", "-1", "+1", " 42 ", "\t7\t", "1,234", "1,234,567.5", "12,34", ",5", "1,", "1.5",
    "2.5", "-2.5", "3.5", "0.5", ".5", "5.", "-0", "00012", "1e3", "1E+3", "2.5E-1", "1d2",
    "1e400", "1e-400", "1e", "-", "+", "", " ", "abc", "12abc", "1.2.3", "--1", "+-1", "1 000",
    "0x10", "12%", "32767", "32768", "-32768", "-32769", "65535", "65536", "2147483647",
    "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
    "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "18446744073709551615", "18446744073709551616", "99999999999999999999999",
    "2.50000000000000000000001", "922337203685477.5807", "922337203685477.5808",
    "-922337203685477.5808", "0.00005", "0.00015", "0.12345", "3.4028235e38", "3.5e38",
    "1.#INF", "Infinity", "NaN",
    // The en-US currency and sign forms.
    "$12", "$ 12", "-$12", "$-12", "($12)", "(12)", "(-12)", "12-", "12+", "- 12", "$1,234.50",
    "12$",
    // Hexadecimal and octal of every width.
    "&H0", "&H7F", "&H80", "&HFF", "&hff", "&H100", "&H7FFF", "&H8000", "&HFFFF", "&H10000",
    "&H7FFFFFFF", "&H80000000", "&HFFFFFFFF", "&H100000000", "&H7FFFFFFFFFFFFFFF",
    "&H8000000000000000", "&HFFFFFFFFFFFFFFFF", "&H10000000000000000", "&HG", "&H", " &H10 ",
    "-&H1", "&O17", "&o17", "&O377", "&O177777", "&O37777777777", "&O1777777777777777777777",
    "&17", "&O8", "&",
    // Booleans.
    "True", "False", " true ", "TRUE", "#TRUE#", "#FALSE#", "yes", "On", "T",
    // Dates and times.
    "8/1/2007", "08/01/2007", "8/1/07", "2007-08-01", "2007/08/01", "2007-08-01 12:00:00",
    "2007-08-01T18:00", "1 Aug 2007", "August 1, 2007", "Aug 1 2007", "August 1, 2007 6:00 PM",
    "Wednesday, August 1, 2007", "8-1-2007", "1.8.2007", "12:00 PM", "12:00:00 AM", "6:30",
    "6:30:15 pm", "23:59:59", "24:00", "25:00", "13:00 PM", "0:00 AM", "6 PM", "12/30/1899",
    "12/29/1899 06:00", "2/29/2008", "2/29/1900", "2/30/2007", "13/1/2007", "1/13/2007",
    "1/1/29", "1/1/30", "1/1/99", "1/1/100", "1/1/0100 12:00 PM", "12/31/9999",
    "12/31/9999 23:59:59", "1/1/10000", "someday", "12.5", "0.5.2007"};

// Byte sequences written as lower-case hex pairs for bytesOf(). The hex text itself is the row's
// key, so input that is not well-formed still gives a readable line.
const char* const kUtf8[] = {
    "41", "c3a9", "e282ac", "f09f9880", "80", "bf", "c3", "c328", "e282", "e28228", "f09f98",
    "f09f9841", "f0", "f888808080", "fc8480808080", "c080", "c1bf", "e08080", "e09fbf",
    "eda080", "edbfbf", "f4908080", "f48fbfbf", "ff", "fe", "efbbbf41", "418042", "e241",
    "f09f41", "c3a9c3", "e0a0", "e24142", "e080", "f5", "edb080e282ac"};

// Takes digits in pairs: "c3" is 12 * 16 + 3 = 195. A single digit at the end is dropped, and
// capitals are not understood: 'A' would count as -22.
std::string bytesOf(const char* hexText) {
  std::string out;
  for (std::size_t i = 0; hexText[i] != 0 && hexText[i + 1] != 0; i += 2) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    out.push_back(static_cast<char>(nibble(hexText[i]) * 16 + nibble(hexText[i + 1])));
  }
  return out;
}

// A source with an attached object takes its name from there. Null pointers have no object and go
// to describe(), which gives "DISPATCH null" or "UNKNOWN null".
std::string describeSource(const Source& s) {
  if (s.object != nullptr && (V_VT(&s.value) == VT_DISPATCH || V_VT(&s.value) == VT_UNKNOWN)) {
    return typeName(V_VT(&s.value)) + " " + s.object->name();
  }
  return describe(s.value);
}

// Owns the source variants and the objects behind them for the length of one run. Copying is
// disabled because two copies would release the same strings and references.
class Cases {
 public:
  Cases() { build(); }
  ~Cases() {
    // The order matters. Clearing a source calls Release on its object, which must still exist.
    // Next, all default values are dropped, because "value-object" holds `number`, which stands
    // earlier in the list and is deleted first; a later Release on it would touch freed memory.
    for (Source& s : sources_) VariantClear(&s.value);
    for (CaseObject* o : gObjects) o->clearValue();
    for (CaseObject* o : gObjects) delete o;
    gObjects.clear();
  }
  Cases(const Cases&) = delete;
  Cases& operator=(const Cases&) = delete;

  // Rows come out in a fixed order, source by source and then target by target, followed by the
  // three special groups. Changing the order of kTypes or of the add() calls reorders the output.
  std::vector<Row> run() {
    std::vector<Row> rows;
    for (const Source& s : sources_) {
      const VARTYPE vt = V_VT(&s.value);
      for (VARTYPE target : kTypes) {
        change(rows, s, target, 0);
        // The same conversion again with the default member ruled out, so that the pair of rows
        // shows which results come from asking the object for its value.
        if (s.object != nullptr) change(rows, s, target, VARIANT_NOVALUEPROP);
        // The flag concerns booleans written as words instead of numbers, so it is tried just
        // between BOOL and BSTR, in both directions.
        if ((vt == VT_BOOL && target == VT_BSTR) || (vt == VT_BSTR && target == VT_BOOL)) {
          change(rows, s, target, VARIANT_ALPHABOOL);
        }
        if (vt == VT_BOOL && target == VT_BSTR) change(rows, s, target, VARIANT_LOCALBOOL);
      }
    }
    references(rows);
    arrays(rows);
    functions(rows);
    return rows;
  }

 private:
  // Takes over whatever `v` owns: the string or reference is now released by ~Cases, and the
  // caller must not clear its variant. The object is passed along only when its references should
  // be checked.
  void add(VARIANT v, CaseObject* object = nullptr) { sources_.push_back({v, object}); }

  // The values sit at the limits of their own type and just around those of the other types, where
  // a conversion changes from success to overflow.
  void build() {
    add(blank(VT_EMPTY));
    add(blank(VT_NULL));
    for (int v : {0, 1, -1, 127, -128}) {
      VARIANT x = blank(VT_I1);
      V_I1(&x) = static_cast<CHAR>(v);
      add(x);
    }
    for (int v : {0, 1, 127, 128, 255}) {
      VARIANT x = blank(VT_UI1);
      V_UI1(&x) = static_cast<BYTE>(v);
      add(x);
    }
    for (int v : {0, 1, -1, 127, 128, -129, 255, 256, 32767, -32768}) {
      VARIANT x = blank(VT_I2);
      V_I2(&x) = static_cast<SHORT>(v);
      add(x);
    }
    for (int v : {0, 1, 255, 32767, 32768, 65535}) {
      VARIANT x = blank(VT_UI2);
      V_UI2(&x) = static_cast<USHORT>(v);
      add(x);
    }
    for (long long v : {0ll, 1ll, -1ll, 255ll, 32768ll, -32769ll, 65535ll, 65536ll, 2147483647ll,
                        -2147483648ll}) {
      VARIANT x = blank(VT_I4);
      V_I4(&x) = static_cast<LONG>(v);
      add(x);
      // INT is as wide as I4 but a type of its own to the conversion code, so a few of the same
      // values are repeated under that type.
      if (v == 0 || v == -1 || v == 2147483647ll || v == -2147483648ll) {
        VARIANT y = blank(VT_INT);
        V_INT(&y) = static_cast<INT>(v);
        add(y);
      }
    }
    for (unsigned long long v : {0ull, 1ull, 65535ull, 2147483647ull, 2147483648ull, 4294967295ull}) {
      VARIANT x = blank(VT_UI4);
      V_UI4(&x) = static_cast<ULONG>(v);
      add(x);
      if (v == 1 || v == 2147483648ull || v == 4294967295ull) {
        VARIANT y = blank(VT_UINT);
        V_UINT(&y) = static_cast<UINT>(v);
        add(y);
      }
    }
    for (long long v : {0ll, 1ll, -1ll, 2147483648ll, -2147483649ll, 4294967296ll,
                        922337203685477ll, 922337203685478ll, -922337203685478ll,
                        std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()}) {
      VARIANT x = blank(VT_I8);
      V_I8(&x) = v;
      add(x);
    }
    for (unsigned long long v : {0ull, 1ull, 4294967296ull, 9223372036854775807ull,
                                 9223372036854775808ull, std::numeric_limits<unsigned long long>::max()}) {
      VARIANT x = blank(VT_UI8);
      V_UI8(&x) = v;
      add(x);
    }
    for (float f : kFloats) {
      VARIANT x = blank(VT_R4);
      V_R4(&x) = f;
      add(x);
    }
    for (double d : kDoubles) {
      VARIANT x = blank(VT_R8);
      V_R8(&x) = d;
      add(x);
    }
    // Amounts times 10000: 5000 is 0.5, 1275000 is 127.5 and 327675000 is 32767.5, so these are
    // mostly halves that must be rounded, some right at an integer type's limit.
    for (long long c : {0ll, 1ll, -1ll, 5000ll, 15000ll, 25000ll, -25000ll, 35000ll, 1275000ll,
                        -1285000ll, 12345678ll, 327675000ll, std::numeric_limits<long long>::max(),
                        std::numeric_limits<long long>::min()}) {
      VARIANT x = blank(VT_CY);
      V_CY(&x).int64 = c;
      add(x);
    }
    for (double d : kDates) {
      VARIANT x = blank(VT_DATE);
      V_DATE(&x) = d;
      add(x);
    }
    // The 1 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE and shows whether a conversion keeps
    // the raw number or normalises it.
    for (int b : {0, -1, 1}) {
      VARIANT x = blank(VT_BOOL);
      V_BOOL(&x) = static_cast<VARIANT_BOOL>(b);
      add(x);
    }
    // The first code is DISP_E_PARAMNOTFOUND, the value by which Automation marks an argument that
    // was left out.
    for (std::uint32_t e : {0x80020004u, 0u}) {
      VARIANT x = blank(VT_ERROR);
      V_ERROR(&x) = static_cast<SCODE>(e);
      add(x);
    }
    for (const char* t : kTexts) {
      VARIANT x = blank(VT_BSTR);
      V_BSTR(&x) = makeBstr(widen(t));
      add(x);
    }
    // Texts with a NUL inside, and a null BSTR, which is the empty text.
    for (const std::u16string& t : {std::u16string(u"12\0" "3", 4), std::u16string(u"True\0", 5),
                                    std::u16string(u"8/1/2007\0x", 10)}) {
      // The lengths are spelled out because a string built from a pointer alone would end at the
      // first NUL. The literal "12\0" "3" is in two pieces since "\03" would be read as one octal
      // escape.
      VARIANT x = blank(VT_BSTR);
      V_BSTR(&x) = makeBstr(t);
      add(x);
    }
    add(blank(VT_BSTR));
    // No CaseObject is attached to the null pointers, so run() neither checks references nor tries
    // VARIANT_NOVALUEPROP for them.
    add(blank(VT_DISPATCH));
    add(blank(VT_UNKNOWN));
    // Objects: a number, a text and an object as default value, none, and
    // one that is no IDispatch at all.
    CaseObject* number = newObject("value-I4-42", true);
    VARIANT n = blank(VT_I4);
    V_I4(&n) = 42;
    number->setValue(n);
    CaseObject* text = newObject("value-BSTR-12.5", true);
    VARIANT t = blank(VT_BSTR);
    V_BSTR(&t) = makeBstr(u"12.5");
    text->setValue(t);
    // setValue() made its own copy of the text, so this one has to be released here.
    VariantClear(&t);
    CaseObject* nested = newObject("value-object", true);
    VARIANT o = blank(VT_DISPATCH);
    // Borrowed without AddRef, so `o` must not be cleared afterwards: that would give back a
    // reference it never took. The lasting reference is the one setValue() adds.
    V_DISPATCH(&o) = number;
    nested->setValue(o);  // holds one reference to `number` while the cases run
    CaseObject* none = newObject("no-value", true);
    none->setFailure(DISP_E_MEMBERNOTFOUND);
    CaseObject* plain = newObject("no-dispatch", false);
    for (CaseObject* obj : {number, text, nested, none}) {
      VARIANT x = blank(VT_DISPATCH);
      V_DISPATCH(&x) = obj;
      // This reference belongs to the source variant and is given back when ~Cases clears it.
      // `number` thus stands at 4 during the run: 1 from the start, 1 held by `nested`, and 1 for
      // each of its two sources.
      obj->AddRef();
      add(x, obj);
    }
    // Both are offered as plain IUnknown. `number` yields IDispatch when asked and `plain`
    // refuses, which separates the two ways such a conversion can go.
    for (CaseObject* obj : {number, plain}) {
      VARIANT x = blank(VT_UNKNOWN);
      V_UNKNOWN(&x) = obj;
      obj->AddRef();
      add(x, obj);
    }
  }

  // Registers the object at once, so it is named in rows and deleted by ~Cases. Callers get a
  // borrowed pointer.
  CaseObject* newObject(const char* name, bool dispatch) {
    CaseObject* o = new CaseObject(name, dispatch);
    gObjects.push_back(o);
    return o;
  }

  void change(std::vector<Row>& rows, const Source& s, VARTYPE target, USHORT flags) {
    VARIANT out;
    VariantInit(&out);
    // The count is compared with itself before the call, not with a fixed number, since the
    // sources hold different numbers of references.
    const long before = s.object != nullptr ? s.object->refs() : 0;
    const HRESULT hr = VariantChangeTypeEx(&out, const_cast<VARIANT*>(&s.value), kLcid, flags,
                                           target);
    std::string result = hresultName(hr);
    // `out` is described only on success; on failure the row consists of the error name alone.
    if (SUCCEEDED(hr)) result += " " + describe(out);
    // Must come before the count is compared: a result that is an object still holds a reference,
    // and a correct conversion would otherwise be reported as " refs1".
    VariantClear(&out);
    if (s.object != nullptr && s.object->refs() != before) {
      result += " refs" + std::to_string(s.object->refs() - before);
    }
    rows.push_back({"VariantChangeTypeEx\t" + describeSource(s) + "\t" + typeName(target) + "\t" +
                        std::to_string(flags),
                    result});
  }

  // Takes over `b` and frees it after its text is copied, so callers must not use the string
  // again. On failure `b` is freed but not shown.
  static void bstrRow(std::vector<Row>& rows, const std::string& key, HRESULT hr, BSTR b) {
    std::string result = hresultName(hr);
    if (SUCCEEDED(hr)) result += " " + quoted(b);
    SysFreeString(b);
    rows.push_back({key, result});
  }

  // The home runtime's headers declare the text argument without const.
  template <typename T, typename Call>
  static void fromStrRow(std::vector<Row>& rows, const char* name, const char* text, Call call,
                         std::string (*show)(T), ULONG flags = 0) {
    // Callers name T themselves, because it cannot be deduced from a lambda; once it is known, the
    // lambda converts to the function pointer `show`. The text is passed up to its terminator, so
    // this helper does not suit input with NULs inside.
    const std::u16string wide = widen(text);
    T value{};
    const HRESULT hr = call(const_cast<OLECHAR*>(reinterpret_cast<const OLECHAR*>(wide.c_str())),
                            kLcid, flags, &value);
    std::string result = hresultName(hr);
    if (SUCCEEDED(hr)) result += " " + show(value);
    rows.push_back(
        {std::string(name) + "\t" + quoted(wide) + "\t" + std::to_string(flags), result});
  }

  // Like change(), but the caller supplies the source's name, since describe() has no text for
  // by-reference variants, and no references are counted.
  static void changeRow(std::vector<Row>& rows, const std::string& name, VARIANT* source,
                        VARTYPE target, USHORT flags = 0) {
    VARIANT out;
    VariantInit(&out);
    const HRESULT hr = VariantChangeTypeEx(&out, source, kLcid, flags, target);
    std::string result = hresultName(hr);
    if (SUCCEEDED(hr)) result += " " + describe(out);
    VariantClear(&out);
    // Targets with array or by-reference bits are shown in hex, so the bits can be read: an array
    // of UI1 is 0x2011. Plain types use typeName(), which falls back to decimal, as in 15.
    char typeText[16];
    std::snprintf(typeText, sizeof typeText, "0x%04X", static_cast<unsigned>(target));
    rows.push_back({"VariantChangeTypeEx\t" + name + "\t" +
                        (target & ~VT_TYPEMASK ? std::string(typeText) : typeName(target)) + "\t" +
                        std::to_string(flags),
                    result});
  }

  // Sources read through a reference, as scripts pass their variables, and
  // targets that are no value type.
  void references(std::vector<Row>& rows) {
    // These locals are what the by-reference variants point at, so they must outlive the calls
    // below. Most of them can fail for some target: 300 does not fit a UI1 and -1 fits no unsigned
    // type.
    LONG number = -1;
    SHORT small = 300;
    DOUBLE real = 2.5;
    BSTR text = makeBstr(u"12");
    VARIANT inner = blank(VT_BSTR);
    V_BSTR(&inner) = makeBstr(u"&HFFFF");
    // A variant referring to a variant that is itself a reference, to see how many levels are
    // followed.
    VARIANT nested = blank(VT_BYREF | VT_VARIANT);
    V_BYREF(&nested) = &inner;
    VARIANT numberRef = blank(VT_BYREF | VT_I4);
    V_BYREF(&numberRef) = &number;
    // The names are written by hand and become the keys, so they must be changed together with the
    // values above.
    struct {
      const char* name;
      VARTYPE vt;
      void* where;
    } refs[] = {{"BYREF|I4 -1", VT_BYREF | VT_I4, &number},
                {"BYREF|I2 300", VT_BYREF | VT_I2, &small},
                {"BYREF|R8 2.5", VT_BYREF | VT_R8, &real},
                {"BYREF|BSTR \"12\"", VT_BYREF | VT_BSTR, &text},
                {"BYREF|VARIANT BSTR \"&HFFFF\"", VT_BYREF | VT_VARIANT, &inner},
                {"BYREF|VARIANT BYREF|VARIANT BSTR \"&HFFFF\"", VT_BYREF | VT_VARIANT, &nested},
                {"BYREF|VARIANT BYREF|I4 -1", VT_BYREF | VT_VARIANT, &numberRef}};
    for (const auto& r : refs) {
      // Not cleared afterwards: a by-reference variant owns nothing, and the same storage is read
      // again for the next target.
      VARIANT v = blank(r.vt);
      V_BYREF(&v) = r.where;
      for (VARTYPE target : kTypes) changeRow(rows, r.name, &v, target);
    }
    VARIANT one = blank(VT_I4);
    V_I4(&one) = 1;
    for (VARTYPE target : {VARTYPE(VT_VARIANT), VARTYPE(VT_BYREF | VT_I4), VARTYPE(VT_DECIMAL),
                           VARTYPE(15), VARTYPE(VT_VOID), VARTYPE(VT_ARRAY | VT_I4),
                           VARTYPE(VT_BYREF | VT_VARIANT), VARTYPE(VT_RECORD)}) {
      changeRow(rows, "I4 1", &one, target);
    }
    VARIANT odd = blank(15);
    changeRow(rows, "VT 15", &odd, VT_I4);
    // blank() leaves the address zero, so the type promises a reference and there is nothing
    // behind it.
    VARIANT nullRef = blank(VT_BYREF | VT_I4);
    changeRow(rows, "BYREF|I4 null", &nullRef, VT_I4);
    // Freed once, here, after the last row that reads them through a reference.
    SysFreeString(text);
    VariantClear(&inner);
  }

  // Byte arrays and text, byte for byte; arrays of variants element by
  // element.
  void arrays(std::vector<Row>& rows) {
    // Three bytes, an odd number with a zero in the middle: text made of them has one and a half
    // 16-bit units, and a copy that stops at a zero would be noticed.
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
    const BYTE data[3] = {0x41, 0x00, 0x42};
    for (LONG i = 0; i < 3; ++i) SafeArrayPutElement(bytes, &i, const_cast<BYTE*>(&data[i]));
    VARIANT a = blank(VT_ARRAY | VT_UI1);
    // The variant takes over the array; VariantClear(&a) at the end destroys it.
    V_ARRAY(&a) = bytes;
    for (VARTYPE target : {VARTYPE(VT_BSTR), VARTYPE(VT_I4), VARTYPE(VT_EMPTY), VARTYPE(VT_NULL),
                           VARTYPE(VT_ARRAY | VT_VARIANT), VARTYPE(VT_ARRAY | VT_UI1)}) {
      changeRow(rows, "ARRAY|UI1 [65,0,66]", &a, target);
    }
    VARIANT t = blank(VT_BSTR);
    V_BSTR(&t) = makeBstr(u"AB");
    changeRow(rows, "BSTR \"AB\"", &t, VT_ARRAY | VT_UI1);
    SAFEARRAY* values = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT e = blank(VT_I4);
    V_I4(&e) = 300;
    LONG index = 0;
    // SafeArrayPutElement stores copies, so the array gets its own "AB" while `t` keeps the
    // original. Both therefore need clearing, and neither clear affects the other.
    SafeArrayPutElement(values, &index, &e);
    index = 1;
    SafeArrayPutElement(values, &index, &t);
    VARIANT vs = blank(VT_ARRAY | VT_VARIANT);
    V_ARRAY(&vs) = values;
    for (VARTYPE target : {VARTYPE(VT_ARRAY | VT_UI1), VARTYPE(VT_BSTR), VARTYPE(VT_EMPTY)}) {
      changeRow(rows, "ARRAY|VARIANT [I4 300,BSTR \"AB\"]", &vs, target);
    }
    VariantClear(&vs);
    VariantClear(&t);
    VariantClear(&a);
  }

  // Sends the tables that also feed build() straight to the single-purpose functions. The key
  // holds the function's name, the input and the flags.
  void functions(std::vector<Row>& rows) {
    for (double d : kDoubles) {
      BSTR b = nullptr;
      const HRESULT hr = VarBstrFromR8(d, kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromR8\t" + shortest(d) + "\t0", hr, b);
    }
    for (float f : kFloats) {
      BSTR b = nullptr;
      const HRESULT hr = VarBstrFromR4(f, kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromR4\t" + shortest(f) + "\t0", hr, b);
    }
    for (double d : kDates) {
      // The whole date, its time alone and its date alone.
      for (ULONG flags : {ULONG{0}, static_cast<ULONG>(VAR_TIMEVALUEONLY),
                          static_cast<ULONG>(VAR_DATEVALUEONLY)}) {
        BSTR b = nullptr;
        const HRESULT hr = VarBstrFromDate(d, kLcid, flags, &b);
        bstrRow(rows, "VarBstrFromDate\t" + shortest(d) + "\t" + std::to_string(flags), hr, b);
      }
    }
    for (long long c : {0ll, 1ll, -1ll, 15000ll, -123456789ll, std::numeric_limits<long long>::min()}) {
      CY cy;
      cy.int64 = c;
      BSTR b = nullptr;
      const HRESULT hr = VarBstrFromCy(cy, kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromCy\t" + std::to_string(c) + "\t0", hr, b);
    }
    for (int v : {0, -1, 1}) {
      for (ULONG flags : {ULONG{0}, static_cast<ULONG>(VAR_LOCALBOOL)}) {
        BSTR b = nullptr;
        const HRESULT hr = VarBstrFromBool(static_cast<VARIANT_BOOL>(v), kLcid, flags, &b);
        bstrRow(rows, "VarBstrFromBool\t" + std::to_string(v) + "\t" + std::to_string(flags), hr, b);
      }
    }
    for (long long v : {0ll, -1ll, 127ll, -128ll, std::numeric_limits<long long>::min()}) {
      BSTR b = nullptr;
      HRESULT hr = VarBstrFromI8(v, kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromI8\t" + std::to_string(v) + "\t0", hr, b);
      // The same number is cut to the narrower type, and the key shows what is left: -1 becomes
      // 65535 as UI2 and 18446744073709551615 as UI8. The smallest I8 has only zero low bits, so
      // its I1 and UI2 keys repeat those of 0.
      hr = VarBstrFromI1(static_cast<CHAR>(v), kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromI1\t" + std::to_string(static_cast<int>(static_cast<CHAR>(v))) + "\t0",
              hr, b);
      hr = VarBstrFromUI2(static_cast<USHORT>(v), kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromUI2\t" + std::to_string(static_cast<USHORT>(v)) + "\t0", hr, b);
      hr = VarBstrFromUI8(static_cast<ULONGLONG>(v), kLcid, 0, &b);
      bstrRow(rows, "VarBstrFromUI8\t" + std::to_string(static_cast<unsigned long long>(v)) + "\t0",
              hr, b);
    }
    for (const char* t : kTexts) {
      fromStrRow<LONG>(rows, "VarI4FromStr", t, VarI4FromStr,
                       [](LONG v) { return std::to_string(v); });
      // to_string has no overload for a byte and widens it to int, so the row shows a number, not
      // a character.
      fromStrRow<BYTE>(rows, "VarUI1FromStr", t, VarUI1FromStr,
                       [](BYTE v) { return std::to_string(v); });
      fromStrRow<LONGLONG>(rows, "VarI8FromStr", t, VarI8FromStr,
                           [](LONGLONG v) { return std::to_string(static_cast<long long>(v)); });
      fromStrRow<FLOAT>(rows, "VarR4FromStr", t, VarR4FromStr,
                        [](FLOAT v) { return shortest(v); });
      fromStrRow<CY>(rows, "VarCyFromStr", t, VarCyFromStr,
                     [](CY v) { return std::to_string(static_cast<long long>(v.int64)); });
      fromStrRow<DOUBLE>(rows, "VarR8FromStr", t, VarR8FromStr,
                         [](DOUBLE v) { return shortest(v); });
      fromStrRow<DATE>(rows, "VarDateFromStr", t, VarDateFromStr,
                       [](DATE v) { return shortest(v); });
      fromStrRow<VARIANT_BOOL>(rows, "VarBoolFromStr", t, VarBoolFromStr,
                               [](VARIANT_BOOL v) { return std::to_string(v); });
    }
    // Calendar fields of dates, and dates of calendar fields.
    for (double d : kDates) {
      SYSTEMTIME st;
      // Filled with a pattern so that a field left unwritten by a successful call stands out: it
      // would print as 52428, which is 0xCCCC.
      std::memset(&st, 0xCC, sizeof st);
      const INT ok = VariantTimeToSystemTime(d, &st);
      char buffer[96] = "FALSE";
      if (ok) {
        std::snprintf(buffer, sizeof buffer, "TRUE %04u-%02u-%02u %02u:%02u:%02u.%03u day %u",
                      st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                      st.wMilliseconds, st.wDayOfWeek);
      }
      rows.push_back({"VariantTimeToSystemTime\t" + shortest(d), buffer});
    }
    // Year, month, day, hour, minute, second, millisecond. Beside ordinary dates there are
    // milliseconds around one half, years below 100 and above 9999, days a month does not have,
    // and fields one past their range.
    const WORD kFields[][7] = {
        {2007, 8, 1, 12, 0, 0, 0},     {2007, 8, 1, 18, 30, 15, 0},  {2007, 8, 1, 12, 0, 0, 499},
        {2007, 8, 1, 12, 0, 0, 500},   {2007, 8, 1, 23, 59, 59, 999}, {1899, 12, 30, 0, 0, 0, 0},
        {1899, 12, 29, 6, 0, 0, 0},    {100, 1, 1, 0, 0, 0, 0},      {100, 1, 1, 12, 0, 0, 0},
        {99, 12, 31, 0, 0, 0, 0},      {9999, 12, 31, 23, 59, 59, 0}, {10000, 1, 1, 0, 0, 0, 0},
        {2007, 2, 29, 0, 0, 0, 0},     {2008, 2, 29, 0, 0, 0, 0},    {1900, 2, 29, 0, 0, 0, 0},
        {2007, 2, 30, 0, 0, 0, 0},     {2007, 13, 1, 0, 0, 0, 0},    {2007, 0, 1, 0, 0, 0, 0},
        {2007, 8, 0, 0, 0, 0, 0},      {2007, 8, 32, 0, 0, 0, 0},    {2007, 8, 1, 24, 0, 0, 0},
        {2007, 8, 1, 0, 60, 0, 0},     {2007, 8, 1, 0, 0, 60, 0},    {2007, 8, 1, 0, 0, 0, 1000},
        {2007, 4, 31, 0, 0, 0, 0},     {30, 1, 1, 0, 0, 0, 0},       {2007, 8, 1, 25, 0, 0, 0}};
    for (const auto& f : kFields) {
      SYSTEMTIME st;
      std::memset(&st, 0, sizeof st);
      st.wYear = f[0];
      st.wMonth = f[1];
      st.wDay = f[2];
      st.wHour = f[3];
      st.wMinute = f[4];
      st.wSecond = f[5];
      st.wMilliseconds = f[6];
      st.wDayOfWeek = 5;  // not looked at
      // An unlikely start value: if the call reports success without writing a date, the row shows
      // -12345.
      DOUBLE d = -12345;
      const INT ok = SystemTimeToVariantTime(&st, &d);
      char key[96];
      std::snprintf(key, sizeof key, "SystemTimeToVariantTime\t%04u-%02u-%02u %02u:%02u:%02u.%03u",
                    f[0], f[1], f[2], f[3], f[4], f[5], f[6]);
      rows.push_back({key, ok ? "TRUE " + shortest(d) : std::string("FALSE")});
    }
    // The parts of a date text alone.
    for (const char* t : {"8/1/2007 6:30 PM", "12/29/1899 06:00", "6:30", "8/1/2007", "12.5"}) {
      // Two of these texts have both parts and the others lack one or are a bare number, so the
      // rows show what becomes of a part that is dropped or absent.
      for (ULONG flags : {static_cast<ULONG>(VAR_TIMEVALUEONLY), static_cast<ULONG>(VAR_DATEVALUEONLY)}) {
        fromStrRow<DATE>(rows, "VarDateFromStr", t, VarDateFromStr,
                         [](DATE v) { return shortest(v); }, flags);
      }
    }
    for (const char* bytes : kUtf8) {
      const std::u16string units = decodeUtf8(bytesOf(bytes));
      std::string result;
      // Lists 16-bit units, not characters: one outside the basic plane appears as two surrogates.
      // Two units 0x41 and 0x42 give "0041 0042", and no units give an empty result.
      for (char16_t u : units) {
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%s%04X", result.empty() ? "" : " ",
                      static_cast<unsigned>(u));
        result += buffer;
      }
      rows.push_back({std::string("Utf8\t") + bytes, result});
    }
  }

  // The order here is the order of the conversion rows. The variants in it are owned and are
  // cleared by the destructor, not by the vector.
  std::vector<Source> sources_;
};

}  // namespace

// The rows are plain strings and refer to no variant or object, so they stay valid after `cases`
// is destroyed. Each call builds everything anew.
std::vector<Row> runCases() {
  Cases cases;
  return cases.run();
}

std::string platformDescription() {
#ifdef _WIN32
  using Version = const char*(__cdecl*)();
  // Wine's ntdll exports wine_get_version and the one of Windows does not, so finding the symbol
  // tells them apart. GetModuleHandleA adds no reference to the module, so there is nothing to
  // free.
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  FARPROC p = ntdll != nullptr ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
  if (p != nullptr) {
    Version version;
    // Copies the pointer's bytes because FARPROC and the real signature are different function
    // types; calling through the wrong one would not match the __cdecl function.
    std::memcpy(&version, &p, sizeof version);
    return std::string("wine-") + version();
  }
  return "home platform";
#else
  return "stand-in";
#endif
}

}  // namespace vx::runtime::oracle
