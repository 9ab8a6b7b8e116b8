// VARIANT, the runtime's tagged value, and the coercions between its types.
//
// A VARIANT holds one value of the type named by `vt`: VT_BSTR owns its
// string, VT_DISPATCH/VT_UNKNOWN own one reference, VT_ARRAY|x owns its
// array; VT_BYREF|x points at storage owned by someone else and owns nothing.
// VariantClear releases what is owned; VariantCopy duplicates it.
//
// The coercions give the home platform's runtime answers (LCID 0x0409, the
// en-US forms, whatever LCID is passed):
//  - numbers convert between each other when the value fits, else
//    DISP_E_OVERFLOW; floating values round to integers half to even
//    (2.5 -> 2, 3.5 -> 4, -2.5 -> -2) by their exact binary value, also into
//    VT_CY (0.12345, a little above that in binary, is 1235 ten-thousandths);
//    between the signed and unsigned integers of one width the bits are kept
//    (-1 as VT_UI2 is 65535, 4294967295 as VT_I4 is -1); infinities do not
//    fit VT_R4; a NaN stays one in VT_R4 and VT_R8;
//  - VT_BOOL is its 16-bit value: VARIANT_TRUE (-1) fills unsigned types with
//    ones, any other value converts as that number; any non-zero number is
//    true;
//  - text is read up to its first NUL ("12\0" "3" is 12) and parses as a
//    number: blanks around; ',' grouping after the first
//    digit, one '.', an exponent with 'e' or 'E'; at most one each of '+'
//    and '-' before or after the digits, one '$' and one pair of
//    parentheses, which make it negative ("$12", "(12)", "12-"; "+-1" is -1,
//    "--1" no number); "&H" and "&O" forms are read in the width of an
//    integer target, with its top bit as the sign of a signed one ("&HFFFF"
//    is -1 as VT_I2 and 65535 as VT_I4), and as 32-bit signed values by the
//    other targets. Text becomes VT_R4 as the nearest float, VT_CY and
//    VT_BOOL through its double ("0.00015" is 1 ten-thousandth, "1e-400"
//    false). VT_BOOL also takes "True", "False", "#TRUE#" and "#FALSE#" in
//    any case, with nothing around them;
//  - text parses as a date in the en-US forms: "8/1/2007", "8-1-07",
//    "2007-08-01", "2007/08/01", "1 Aug 2007", "Wednesday, August 1, 2007",
//    each with an optional time "6:30", "6:30:15 PM", "6 PM"; a time alone
//    is a time on day 0; digits joined by '.' alone are a time ("12.5" is
//    12:05, "1.8.2007" no date); two-digit years lie in 1950..2049; a month
//    above 12 with a day up to 12 swaps them; a month with a number that is
//    no day is that month's first day of the year the number gives ("12,34"
//    is 12/1/2034); only a month and day without a year are in the current
//    year, the one case where the answer depends on today's date;
//  - numbers format as the shortest text (15 significant digits for VT_R8, 7
//    for VT_R4; "INF", "-INF", "NAN"), booleans as their number, or
//    "True"/"False" with VARIANT_ALPHABOOL or VARIANT_LOCALBOOL; dates as
//    "M/D/YYYY h:mm:ss AM": the date when the whole part is not zero, the
//    time when the fraction is not zero or there is no date, rounded to the
//    second through the millisecond (the last instant of 9999 shows as
//    "1/1/10000 12:00:00 AM"); a date outside the calendar has no text
//    (E_INVALIDARG);
//  - DATE converts to and from numbers as its double value, checked against
//    the valid date range (every time of 0100-01-01 included);
//  - every value but VT_ERROR converts to VT_EMPTY and VT_NULL without being
//    looked at (VT_NULL into VT_EMPTY, and an object with
//    VARIANT_NOVALUEPROP, excepted); VT_EMPTY converts to 0, "", false and
//    the date 0; VT_NULL converts to nothing else (DISP_E_TYPEMISMATCH);
//  - VT_ERROR converts only to VT_ERROR; objects to VT_DISPATCH and
//    VT_UNKNOWN through QueryInterface (its failure is the answer); a
//    VT_DISPATCH to a value type through its default member (see
//    setDefaultValueFetcher; VARIANT_NOVALUEPROP refuses it), a value that
//    is itself an object in turn, to a depth of five; a null VT_DISPATCH has
//    no value (DISP_E_BADVARTYPE), nor has a VT_UNKNOWN (DISP_E_TYPEMISMATCH);
//  - VT_ARRAY|VT_UI1 and VT_BSTR convert into each other byte for byte
//    (odd byte counts kept); an array converts to its own type as a copy,
//    and to nothing else (VT_EMPTY included; arrays of other element types
//    are not converted element by element);
//  - by-reference sources are read through the reference, VT_BYREF|VT_VARIANT
//    once (a reference to a reference to a variant is E_INVALIDARG); a null
//    reference is DISP_E_TYPEMISMATCH; a by-reference, VT_VARIANT or
//    VT_RECORD target is DISP_E_TYPEMISMATCH, a number that names no value
//    type DISP_E_BADVARTYPE; anything else impossible gives
//    DISP_E_TYPEMISMATCH.
//
// Agreement with the home runtime is measured: oracle/oracle_cases.cpp
// generates thousands of calls whose answers under the home runtime are
// recorded in testdata/variant_oracle.tsv (tools/record_variant_oracle), and
// runtime_oracle_test holds the stand-in to them. Where the home runtime's
// answer is irregular the stand-in keeps a rule of its own; every row it
// answers differently is listed in testdata/variant_differences.tsv under
// one of these rules:
//  [nan-refused] a NaN becomes no integer, currency or date
//    (DISP_E_OVERFLOW; the home runtime gives all ones or the largest value
//    with success), and a NaN date has no text (E_INVALIDARG; the home
//    runtime formats it as 12/30/1899).
//  [date-range] a number becomes a date only inside the calendar; the home
//    runtime takes floats and currency far outside it.
//  [currency-rounding] a negative VT_CY rounds to VT_I8 half to even like
//    every other conversion (-2.5 -> -2); the home runtime rounds it down
//    (-0.0001 -> -1).
//  [currency-limit] a VT_I8 whose currency value fits converts
//    (922337203685477); the home runtime refuses values near the limit.
//  [i8-limit] the double -2^63 fits VT_I8; the home runtime refuses it.
//  [narrowing-checked] an integer that does not fit the target overflows;
//    the home runtime gives 0 for the VT_I8 2147483648 into VT_UI2.
//  [text-to-double] text becomes the correctly rounded double
//    ("9223372036854775807" is 2^63); the home runtime is some units off in
//    the last place for long texts.
//  [radix-sign] a sign before "&H" or "&O" makes no number; the home runtime
//    drops it ("-&H1" is 1).
//  [radix-32-bit] targets other than integers read "&H" forms as 32-bit
//    values, "&HFFFFFFFF" is -1; the home runtime overflows every value
//    above "&H80000000".
//  [radix-64-bit] the 64-bit form of all ones is -1 as VT_I8 and the largest
//    VT_UI8; the home runtime refuses both.
//  [radix-currency] "&H" and "&O" forms convert to VT_CY as to VT_R8; the
//    home runtime refuses them all, "&H0" included.
//  [calendar-fields-checked] SystemTimeToVariantTime refuses fields out of
//    their range and years below 100 (date.h); the home runtime rolls them
//    over (30 February is 2 March, hour 24 the next day) and reads two-digit
//    years.
//  [calendar-past-9999] VariantTimeToSystemTime refuses a value that rounds
//    past the last second of 9999; the home runtime fills in 10000-01-01.
//  [weekday-of-rounded-day] the weekday VariantTimeToSystemTime gives is the
//    one of the day the value rounds to; the home runtime gives the weekday
//    of the day before when the time rounds up to midnight.
//  [no-decimal] VT_DECIMAL is no type of the stand-in: DISP_E_BADVARTYPE as
//    a source or a target; the home runtime converts to and from it.
//  [utf8-cut-short] a UTF-8 sequence cut short by the end of the text is one
//    U+FFFD, and the characters after its lead byte that do not continue it
//    are kept; the home decoder drops them ("\xE2" "A" is U+FFFD alone there).
//
// Thread-safety: functions are thread-safe for distinct variants.
#pragma once

#include "platform/registry/base_types.h"
#include "platform/runtime/bstr.h"
#include "platform/runtime/date.h"
#include "platform/runtime/guid.h"
#include "platform/runtime/hresult.h"
#include "platform/runtime/safearray.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

// The interfaces a variant can hold; declared in platform/runtime/interfaces.h.
struct IUnknown;
struct IDispatch;

typedef SHORT VARIANT_BOOL;
typedef DWORD LCID;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_NEUTRAL = 0x0000;

// Currency: a 64-bit integer counting ten-thousandths.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xFFFF,
  VT_ILLEGALMASKED = 0x0FFF,
  VT_TYPEMASK = 0x0FFF,
};

struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    CY cyVal;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    LONGLONG* pllVal;
    FLOAT* pfltVal;
    DOUBLE* pdblVal;
    VARIANT_BOOL* pboolVal;
    SCODE* pscode;
    CY* pcyVal;
    DATE* pdate;
    BSTR* pbstrVal;
    IUnknown** ppunkVal;
    IDispatch** ppdispVal;
    SAFEARRAY** pparray;
    VARIANT* pvarVal;
    PVOID byref;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    CHAR* pcVal;
    USHORT* puiVal;
    ULONG* pulVal;
    ULONGLONG* pullVal;
    INT* pintVal;
    UINT* puintVal;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } record;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "VARIANT keeps the standard size");

// Accessors with the standard names.
#define V_VT(X) ((X)->vt)
#define V_ISBYREF(X) (V_VT(X) & VT_BYREF)
#define V_ISARRAY(X) (V_VT(X) & VT_ARRAY)
#define V_UI1(X) ((X)->bVal)
#define V_UI1REF(X) ((X)->pbVal)
#define V_I1(X) ((X)->cVal)
#define V_I2(X) ((X)->iVal)
#define V_I2REF(X) ((X)->piVal)
#define V_UI2(X) ((X)->uiVal)
#define V_I4(X) ((X)->lVal)
#define V_I4REF(X) ((X)->plVal)
#define V_UI4(X) ((X)->ulVal)
#define V_I8(X) ((X)->llVal)
#define V_UI8(X) ((X)->ullVal)
#define V_INT(X) ((X)->intVal)
#define V_UINT(X) ((X)->uintVal)
#define V_R4(X) ((X)->fltVal)
#define V_R8(X) ((X)->dblVal)
#define V_CY(X) ((X)->cyVal)
#define V_DATE(X) ((X)->date)
#define V_BSTR(X) ((X)->bstrVal)
#define V_BSTRREF(X) ((X)->pbstrVal)
#define V_BOOL(X) ((X)->boolVal)
#define V_BOOLREF(X) ((X)->pboolVal)
#define V_ERROR(X) ((X)->scode)
#define V_ERRORREF(X) ((X)->pscode)
#define V_UNKNOWN(X) ((X)->punkVal)
#define V_DISPATCH(X) ((X)->pdispVal)
#define V_DISPATCHREF(X) ((X)->ppdispVal)
#define V_ARRAY(X) ((X)->parray)
#define V_ARRAYREF(X) ((X)->pparray)
#define V_VARIANTREF(X) ((X)->pvarVal)
#define V_BYREF(X) ((X)->byref)

// VariantChangeType(Ex) flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_CALENDAR_HIJRI = 0x08;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

// Sets vt = VT_EMPTY; the value is not looked at.
void VariantInit(VARIANTARG* pvarg);

// Releases what the variant owns and sets VT_EMPTY. S_OK;
// DISP_E_BADVARTYPE for a type it does not know (variant left as it was);
// DISP_E_ARRAYISLOCKED when its array is locked; E_INVALIDARG for nullptr.
HRESULT VariantClear(VARIANTARG* pvarg);

// Clears `pvargDest` and makes it a copy of `pvargSrc`: strings and arrays
// are duplicated, references AddRef'd; by-reference variants are copied as
// references. Copying a variant onto itself is a no-op. S_OK;
// DISP_E_BADVARTYPE, E_OUTOFMEMORY, E_INVALIDARG (destination left empty).
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);

// As VariantCopy, but a by-reference source is copied as the value it
// points to (VT_BYREF|VT_VARIANT: the inner variant, itself dereferenced
// when it is a reference to a value; a reference to another reference to a
// variant, or a null reference, is E_INVALIDARG).
HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc);

// Coerces `pvarSrc` to type `vt` into `pvargDest` (which may be the same
// variant; it is cleared first only when the coercion succeeds). S_OK;
// DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_BADVARTYPE, E_OUTOFMEMORY,
// E_INVALIDARG; on failure the destination is unchanged.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt);

// As VariantChangeType; `lcid` is accepted and text uses the neutral
// English forms whatever it says.
HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt);

// Flags of the VarXxxFromYyy functions.
constexpr ULONG VAR_TIMEVALUEONLY = 0x01;  // a date's text shows its time alone
constexpr ULONG VAR_DATEVALUEONLY = 0x02;  // a date's text shows its date alone
constexpr ULONG VAR_LOCALBOOL = 0x10;      // accepted; booleans are words already
constexpr ULONG LOCALE_NOUSEROVERRIDE = 0x80000000;

// The conversions of one value type to another, with the standard names.
// Each is the same conversion as VariantChangeTypeEx from a variant holding
// the argument to a variant of the result type, with the same answers and
// codes; the result is written only on success. The text arguments of the
// VarXxxFromStr functions end at their first NUL; a null text is
// DISP_E_TYPEMISMATCH; a null output pointer E_INVALIDARG. VarBstrFromXxx
// return a new BSTR the caller frees: booleans give "True" and "False",
// dates their text as VariantChangeType gives it (VAR_TIMEVALUEONLY: the
// time alone, VAR_DATEVALUEONLY: the date alone, an empty text when that
// part is zero).
HRESULT VarBstrFromUI1(BYTE bIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI1(CHAR cIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI2(SHORT iVal, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromUI2(USHORT uiIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI4(LONG lIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromUI4(ULONG ulIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromI8(LONGLONG i64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromUI8(ULONGLONG ui64In, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromR4(FLOAT fltIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromR8(DOUBLE dblIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromCy(CY cyIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromDate(DATE dateIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarBstrFromBool(VARIANT_BOOL boolIn, LCID lcid, ULONG dwFlags, BSTR* pbstrOut);
HRESULT VarUI1FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, BYTE* pbOut);
HRESULT VarI1FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CHAR* pcOut);
HRESULT VarI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, SHORT* psOut);
HRESULT VarUI2FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, USHORT* puiOut);
HRESULT VarI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONG* plOut);
HRESULT VarUI4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONG* pulOut);
HRESULT VarI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, LONGLONG* pi64Out);
HRESULT VarUI8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, ULONGLONG* pui64Out);
HRESULT VarR4FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, FLOAT* pfltOut);
HRESULT VarR8FromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DOUBLE* pdblOut);
HRESULT VarCyFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, CY* pcyOut);
HRESULT VarDateFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, DATE* pdateOut);
HRESULT VarBoolFromStr(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, VARIANT_BOOL* pboolOut);

#endif  // _WIN32

namespace vx::runtime {

#if !defined(_WIN32)
// Reads the value of an object's default member for a coercion: fills
// `result` (initialised, empty) and returns S_OK or a failure HRESULT.
using DefaultValueFetcher = HRESULT (*)(IDispatch* object, LCID lcid, VARIANT* result);

// Installs the fetcher VariantChangeType uses to turn VT_DISPATCH into a
// value type; nullptr restores the built-in one, which invokes the member
// DISPID_VALUE as a property get with no arguments. A fetched value that is
// itself an object is refused (DISP_E_TYPEMISMATCH). Thread-safe.
void setDefaultValueFetcher(DefaultValueFetcher fetcher);

// The standard name of a variant type, "VT_BSTR", "VT_BYREF|VT_VARIANT",
// "VT_ARRAY|VT_UI1"; a number for unknown ones.
std::string vartypeName(VARTYPE vt);
#endif  // !_WIN32

// Owns one VARIANT and clears it on destruction. Not thread-safe.
class VariantHolder {
 public:
  VariantHolder() { VariantInit(&v_); }
  ~VariantHolder() { VariantClear(&v_); }
  VariantHolder(const VariantHolder&) = delete;
  VariantHolder& operator=(const VariantHolder&) = delete;
  VARIANT* get() { return &v_; }
  const VARIANT* get() const { return &v_; }
  VARIANT* operator->() { return &v_; }
  const VARIANT* operator->() const { return &v_; }

 private:
  VARIANT v_;
};

}  // namespace vx::runtime
