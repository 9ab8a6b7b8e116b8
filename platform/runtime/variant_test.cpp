/*
 * Checks the variant coercions, copies and releases by comparing each outcome, rendered as text by
 * describe(), with an expected string or HRESULT. A table covers plain value conversions, and
 * separate tests cover what a row cannot express: references, in-place conversion, arrays, objects
 * and ownership. Several tests deliberately reuse one destination variant, so an assertion after a
 * failed call depends on what the last successful call stored. Objects live on the stack and count
 * their references, which makes a leaked or doubly released reference visible as a count other
 * than 1. The default-value hook is process-wide state, so the test that installs it also has to
 * restore it.
 */
#include "platform/runtime/variant.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/runtime/interfaces.h"
#include "platform/runtime/test_values.h"

namespace {

using namespace vx::runtime::testing;

// One row of the table. It has no destructor, so copying a row copies the source's pointer and not
// its string; whoever runs the table must clear each source exactly once.
struct ChangeCase {
  VARIANT source;
  VARTYPE target;
  // When this is null, the runner checks that the destination kept its earlier value.
  const char* expected;  // describe() of the result, or nullptr when `hr` fails
  HRESULT hr = S_OK;
  USHORT flags = 0;
};

constexpr HRESULT kOverflow = DISP_E_OVERFLOW;
constexpr HRESULT kMismatch = DISP_E_TYPEMISMATCH;
constexpr HRESULT kBadType = DISP_E_BADVARTYPE;

// The source is taken as a plain struct copy, so a string made by str() passes into the row and is
// released by the runner.
ChangeCase ok(VARIANT s, VARTYPE t, const char* e, USHORT flags = 0) { return {s, t, e, S_OK, flags}; }
// The null expectation switches the runner to its untouched-destination check, so a failing row
// tests both the code and the absence of side effects.
ChangeCase fails(VARIANT s, VARTYPE t, HRESULT hr) { return {s, t, nullptr, hr, 0}; }

// Builds the rows afresh on each call, allocating new strings, so every returned table needs its
// own clearing. Many rows sit on a boundary: 32767.5 rounds to the even 32768 and overflows VT_I2,
// while -32768.5 rounds to the even -32768 and fits. Currency expectations count ten-thousandths,
// so 1.23456 becomes 12345.6 and then 12346. The text "922337203685477.5807" overflows although it
// is the exact currency maximum, because doubles are 0.125 apart there and the nearest one, ending
// in .625, is already too large.
std::vector<ChangeCase> conformanceCases() {
  // Date expectations are day numbers with the time as a fraction. "12.5" is read as 12:05, which
  // is 725 of 1440 minutes, or 0.50347. For negative dates the fraction still counts forward
  // within the day: -1.25 is day -1, 12/29/1899, at 6:00 AM, not 18:00 of the day before.
  // "13/1/2007" swaps to January 13, day 39095, whereas "2/30/2007" has no valid swap and fails.
  // An error code prints as a signed number, so 0x80020004 appears as -2147352572.
  return {
      // Empty and null.
      ok(var(VT_EMPTY), VT_I4, "I4 0"),
      ok(var(VT_EMPTY), VT_BSTR, "BSTR ''"),
      ok(var(VT_EMPTY), VT_BOOL, "BOOL 0"),
      ok(var(VT_EMPTY), VT_DATE, "DATE 0"),
      ok(var(VT_EMPTY), VT_NULL, "NULL"),
      fails(var(VT_NULL), VT_I4, kMismatch),
      fails(var(VT_NULL), VT_BSTR, kMismatch),
      ok(var(VT_NULL), VT_NULL, "NULL"),
      ok(i4(5), VT_EMPTY, "EMPTY"),
      // Integer ranges.
      fails(i4(70000), VT_I2, kOverflow),
      ok(i4(-32768), VT_I2, "I2 -32768"),
      fails(i4(-1), VT_UI1, kOverflow),
      ok(i4(255), VT_UI1, "UI1 255"),
      // Signed and unsigned types of one width keep the bits.
      ok(ui1(255), VT_I1, "I1 -1"),
      ok(i1(-128), VT_UI1, "UI1 128"),
      ok(ui2(65535), VT_I2, "I2 -1"),
      ok(ui4(4294967295u), VT_I4, "I4 -1"),
      fails(i2(-1), VT_UI4, kOverflow),
      ok(ui4(4294967295u), VT_I8, "I8 4294967295"),
      ok(i8(-1), VT_UI8, "UI8 18446744073709551615"),
      ok(ui8(std::numeric_limits<ULONGLONG>::max()), VT_I8, "I8 -1"),
      ok(int_(-7), VT_UINT, "UINT 4294967289"),
      ok(uint_(7), VT_INT, "INT 7"),
      ok(i2(-1), VT_I4, "I4 -1"),
      // Floating values round half to even.
      ok(r8(2.5), VT_I4, "I4 2"),
      ok(r8(3.5), VT_I4, "I4 4"),
      ok(r8(-2.5), VT_I4, "I4 -2"),
      ok(r8(-3.5), VT_I4, "I4 -4"),
      ok(r8(0.5), VT_I2, "I2 0"),
      ok(r8(1.5), VT_UI1, "UI1 2"),
      ok(r8(2.5000001), VT_I4, "I4 3"),
      ok(r4(4.5f), VT_I2, "I2 4"),
      fails(r8(32767.5), VT_I2, kOverflow),
      ok(r8(-32768.5), VT_I2, "I2 -32768"),
      ok(r8(2147483647.4), VT_I4, "I4 2147483647"),
      fails(r8(2147483647.5), VT_I4, kOverflow),
      ok(r8(-0.4), VT_UI4, "UI4 0"),
      fails(r8(-0.6), VT_UI4, kOverflow),
      fails(r8(18446744073709551616.0), VT_UI8, kOverflow),
      fails(r8(9223372036854775808.0), VT_I8, kOverflow),
      ok(r8(-9223372036854775808.0), VT_I8, "I8 -9223372036854775808"),
      fails(r8(std::nan("")), VT_I4, kOverflow),
      fails(r8(1e300), VT_R4, kOverflow),
      ok(r8(1.5), VT_R4, "R4 1.5"),
      ok(r4(0.1f), VT_R8, "R8 0.10000000149011612"),
      // Currency.
      ok(r8(1.23456), VT_CY, "CY 12346"),
      ok(cy(25000), VT_I4, "I4 2"),
      ok(cy(35000), VT_I4, "I4 4"),
      ok(cy(-25000), VT_I4, "I4 -2"),
      ok(cy(12345), VT_R8, "R8 1.2345"),
      ok(i4(-3), VT_CY, "CY -30000"),
      fails(r8(1e15), VT_CY, kOverflow),
      fails(i8(std::numeric_limits<LONGLONG>::max()), VT_CY, kOverflow),
      // Booleans: -1 and 0; true fills unsigned types with ones.
      ok(boolean(true), VT_I4, "I4 -1"),
      ok(boolean(true), VT_UI1, "UI1 255"),
      ok(boolean(true), VT_UI2, "UI2 65535"),
      ok(boolean(true), VT_R8, "R8 -1"),
      ok(boolean(true), VT_CY, "CY -10000"),
      ok(boolean(false), VT_I2, "I2 0"),
      ok(i4(-5), VT_BOOL, "BOOL -1"),
      ok(i4(0), VT_BOOL, "BOOL 0"),
      ok(r8(0.1), VT_BOOL, "BOOL -1"),
      ok(cy(0), VT_BOOL, "BOOL 0"),
      ok(boolean(true), VT_BSTR, "BSTR '-1'"),
      ok(boolean(false), VT_BSTR, "BSTR '0'"),
      ok(boolean(true), VT_BSTR, "BSTR 'True'", VARIANT_ALPHABOOL),
      ok(boolean(false), VT_BSTR, "BSTR 'False'", VARIANT_LOCALBOOL),
      // Text to numbers.
      ok(str(" 42 "), VT_I4, "I4 42"),
      ok(str("+7"), VT_I2, "I2 7"),
      ok(str("1,234"), VT_I4, "I4 1234"),
      ok(str("-12.5"), VT_I4, "I4 -12"),
      ok(str("13.5"), VT_I4, "I4 14"),
      ok(str("0.5"), VT_I4, "I4 0"),
      ok(str("1.5"), VT_I4, "I4 2"),
      ok(str("2.50000000000000000000001"), VT_I4, "I4 3"),
      ok(str("1e3"), VT_I4, "I4 1000"),
      ok(str("2.5E-1"), VT_R8, "R8 0.25"),
      ok(str(".5"), VT_R8, "R8 0.5"),
      ok(str("&HFF"), VT_I4, "I4 255"),
      ok(str("&HFFFF"), VT_I4, "I4 65535"),
      ok(str("&HFFFF"), VT_I2, "I2 -1"),
      ok(str("&H10000"), VT_I4, "I4 65536"),
      ok(str("&O17"), VT_UI1, "UI1 15"),
      ok(str("9223372036854775807"), VT_I8, "I8 9223372036854775807"),
      ok(str("18446744073709551615"), VT_UI8, "UI8 18446744073709551615"),
      fails(str("18446744073709551616"), VT_UI8, kOverflow),
      fails(str("99999999999"), VT_I4, kOverflow),
      fails(str("40000"), VT_I2, kOverflow),
      fails(str("-1"), VT_UI4, kOverflow),
      fails(str("1e400"), VT_R8, kOverflow),
      ok(str("1e-400"), VT_R8, "R8 0"),
      // Text becomes currency through its double: 0.00015 lies just below.
      ok(str("0.00005"), VT_CY, "CY 1"),
      ok(str("0.00015"), VT_CY, "CY 1"),
      fails(str("922337203685477.5807"), VT_CY, kOverflow),
      fails(str("922337203685477.5808"), VT_CY, kOverflow),
      fails(str("abc"), VT_I4, kMismatch),
      fails(str(""), VT_I4, kMismatch),
      fails(str("12abc"), VT_I4, kMismatch),
      fails(str("1e"), VT_R8, kMismatch),
      fails(str("&HG"), VT_I4, kMismatch),
      fails(str("-"), VT_I4, kMismatch),
      // Text to booleans.
      ok(str("True"), VT_BOOL, "BOOL -1"),
      fails(str(" false "), VT_BOOL, kMismatch),
      ok(str("False"), VT_BOOL, "BOOL 0"),
      ok(str("#TRUE#"), VT_BOOL, "BOOL -1"),
      ok(str("0"), VT_BOOL, "BOOL 0"),
      ok(str("2"), VT_BOOL, "BOOL -1"),
      fails(str("yes"), VT_BOOL, kMismatch),
      // Numbers to text.
      ok(i8(std::numeric_limits<LONGLONG>::min()), VT_BSTR, "BSTR '-9223372036854775808'"),
      ok(ui8(std::numeric_limits<ULONGLONG>::max()), VT_BSTR, "BSTR '18446744073709551615'"),
      ok(r8(0.1), VT_BSTR, "BSTR '0.1'"),
      ok(r8(2.5), VT_BSTR, "BSTR '2.5'"),
      ok(r8(1.0 / 3), VT_BSTR, "BSTR '0.333333333333333'"),
      ok(r8(1e20), VT_BSTR, "BSTR '1E+20'"),
      ok(r8(123456789012345678.0), VT_BSTR, "BSTR '1.23456789012346E+17'"),
      ok(r8(-0.0), VT_BSTR, "BSTR '0'"),
      ok(r8(0.00001), VT_BSTR, "BSTR '1E-05'"),
      ok(r4(0.1f), VT_BSTR, "BSTR '0.1'"),
      ok(cy(12345), VT_BSTR, "BSTR '1.2345'"),
      ok(cy(15000), VT_BSTR, "BSTR '1.5'"),
      ok(cy(-10000), VT_BSTR, "BSTR '-1'"),
      // Dates.
      ok(date(39295.5), VT_BSTR, "BSTR '8/1/2007 12:00:00 PM'"),
      ok(date(39295), VT_BSTR, "BSTR '8/1/2007'"),
      ok(date(0), VT_BSTR, "BSTR '12:00:00 AM'"),
      ok(date(0.25), VT_BSTR, "BSTR '6:00:00 AM'"),
      ok(date(-1.25), VT_BSTR, "BSTR '12/29/1899 6:00:00 AM'"),
      ok(str("8/1/2007"), VT_DATE, "DATE 39295"),
      ok(str("2007-08-01 12:00:00"), VT_DATE, "DATE 39295.5"),
      fails(str("2007-08-01T18:00"), VT_DATE, kMismatch),
      ok(str("1 Aug 2007"), VT_DATE, "DATE 39295"),
      ok(str("August 1, 2007 6:00 PM"), VT_DATE, "DATE 39295.75"),
      ok(str("12:00 PM"), VT_DATE, "DATE 0.5"),
      ok(str("12:00:00 AM"), VT_DATE, "DATE 0"),
      ok(str("12/30/1899"), VT_DATE, "DATE 0"),
      ok(str("12/29/1899 06:00"), VT_DATE, "DATE -1.25"),
      ok(str("2/29/2008"), VT_DATE, "DATE 39507"),
      ok(str("1/1/30"), VT_DATE, "DATE 47484"),
      ok(str("12.5"), VT_DATE, "DATE 0.5034722222222222"),
      fails(str("2/30/2007"), VT_DATE, kMismatch),
      fails(str("2/29/1900"), VT_DATE, kMismatch),
      ok(str("13/1/2007"), VT_DATE, "DATE 39095"),
      fails(str("25:00"), VT_DATE, kMismatch),
      ok(str("13:00 PM"), VT_DATE, "DATE 0.5416666666666666"),
      fails(str("someday"), VT_DATE, kMismatch),
      ok(i4(2), VT_DATE, "DATE 2"),
      fails(i4(3000000), VT_DATE, kOverflow),
      fails(r8(-700000), VT_DATE, kOverflow),
      ok(date(1.5), VT_I4, "I4 2"),
      ok(date(2.5), VT_I4, "I4 2"),
      fails(date(1e7), VT_BSTR, E_INVALIDARG),
      // Errors only go to errors.
      fails(error(DISP_E_PARAMNOTFOUND), VT_I4, kMismatch),
      ok(error(DISP_E_PARAMNOTFOUND), VT_ERROR, "ERROR -2147352572"),
      fails(i4(1), VT_ERROR, kMismatch),
      fails(error(0), VT_BSTR, kMismatch),
      // Values never become objects.
      fails(i4(1), VT_DISPATCH, kMismatch),
      fails(str("x"), VT_UNKNOWN, kMismatch),
      // Target and source types that cannot be.
      fails(i4(1), VT_VARIANT, kMismatch),
      fails(i4(1), VT_BYREF | VT_I4, kMismatch),
      fails(i4(1), VT_DECIMAL, kBadType),
      fails(i4(1), 15, kBadType),
      fails(var(15), VT_I4, kBadType),
      fails(var(VT_BYREF | VT_EMPTY), VT_I4, kBadType),
  };
}

TEST(VariantChangeType, ConformanceTable) {
  auto cases = conformanceCases();
  // Iterates by reference so that the clearing at the end of the loop empties the row itself and
  // leaves no stale string pointer in the table.
  for (auto& c : cases) {
    // The trace is built before the conversion and names source and target, since a failure inside
    // the loop would otherwise not say which row it came from.
    SCOPED_TRACE(describe(c.source) + " -> " + vx::runtime::vartypeName(c.target));
    VARIANT out;
    VariantInit(&out);
    // VT_I2 owns nothing, so overwriting the fields directly leaks nothing and gives the
    // destination a recognisable value.
    out.vt = VT_I2;
    out.iVal = 99;  // a failed coercion leaves the destination alone
    const HRESULT hr = VariantChangeType(&out, &c.source, c.flags, c.target);
    EXPECT_EQ(hr, c.hr) << vx::runtime::hresultName(hr);
    if (c.expected != nullptr) {
      // The text includes the type as well as the value, so a right number under a wrong vt fails
      // too.
      EXPECT_EQ(describe(out), c.expected);
    } else {
      EXPECT_EQ(describe(out), "I2 99");
    }
    VariantClear(&out);
    // The result is not asserted because some rows hold types that VariantClear refuses, such as
    // 15; those rows own nothing.
    VariantClear(&c.source);
  }
}

// Covers sources that are references and calls where source and destination are the same variant.
// The variants are linked by raw pointers, so the order in which strings are freed matters.
TEST(VariantChangeType, ReadsThroughReferencesAndConvertsInPlace) {
  LONG value = 300;
  // The reference borrows the local variable and owns nothing, so it is never cleared.
  VARIANT ref = var(VT_BYREF | VT_I4);
  ref.plVal = &value;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_I2), S_OK);
  EXPECT_EQ(describe(out), "I2 300");
  // 300 is above 255, so the same reference that fitted VT_I2 overflows here.
  EXPECT_EQ(VariantChangeType(&out, &ref, 0, VT_UI1), kOverflow);

  // A reference to a variant holding text: the innermost value counts.
  VARIANT inner = str("7");
  VARIANT outer = var(VT_BYREF | VT_VARIANT);
  outer.pvarVal = &inner;
  // Two steps are combined: the reference leads to the inner variant, whose text "7" is then
  // parsed as a number.
  EXPECT_EQ(VariantChangeType(&out, &outer, 0, VT_I4), S_OK);
  EXPECT_EQ(describe(out), "I4 7");

  BSTR text = vx::runtime::utf8ToBstr("12.5");
  VARIANT strRef = var(VT_BYREF | VT_BSTR);
  strRef.pbstrVal = &text;
  EXPECT_EQ(VariantChangeType(&out, &strRef, 0, VT_R8), S_OK);
  EXPECT_EQ(describe(out), "R8 12.5");
  // Freed by hand because strRef only points at this string; clearing strRef would not release it.
  SysFreeString(text);

  // In place: the source's string is freed only after the result exists.
  EXPECT_EQ(VariantChangeType(&inner, &inner, 0, VT_I4), S_OK);
  // The variant now holds a number and its string is gone, so inner needs no clearing later.
  EXPECT_EQ(describe(inner), "I4 7");
  VARIANT keep = str("not a number");
  EXPECT_EQ(VariantChangeType(&keep, &keep, 0, VT_I4), kMismatch);
  // A conversion that cleared the shared variant before parsing would have lost this text.
  EXPECT_EQ(describe(keep), "BSTR 'not a number'");
  VariantClear(&keep);
  VariantClear(&out);
  VARIANT nullRef = var(VT_BYREF | VT_I4);
  // The pointer is null here, unlike in the first reference, and the answer is a mismatch and not
  // an argument error.
  EXPECT_EQ(VariantChangeType(&out, &nullRef, 0, VT_I4), kMismatch);
  // A reference to a reference to a variant is not followed.
  VARIANT twice = var(VT_BYREF | VT_VARIANT);
  // This makes a chain of twice to outer to inner, one variant reference more than is followed;
  // the code differs from that of a null reference.
  twice.pvarVal = &outer;
  EXPECT_EQ(VariantChangeType(&out, &twice, 0, VT_I4), E_INVALIDARG);
  EXPECT_EQ(VariantChangeType(nullptr, &ref, 0, VT_I4), E_INVALIDARG);
}

// Returns a new zero-based array that the caller owns; the tests put it in a variant and let
// VariantClear free it. VT_UI1 elements are one byte each, so the copy fills exactly the space
// created for the list.
SAFEARRAY* bytes(std::initializer_list<BYTE> values) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(values.size()));
  std::copy(values.begin(), values.end(), static_cast<BYTE*>(a->pvData));
  return a;
}

// Follows three bytes into a string and back, then checks which array conversions are refused.
TEST(VariantChangeType, ByteArraysAndTextAreTheSameBytes) {
  VARIANT array = var(VT_ARRAY | VT_UI1);
  array.parray = bytes({0x41, 0x00, 0x42});  // an odd byte count survives
  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(VariantChangeType(&text, &array, 0, VT_BSTR), S_OK);
  // Measured in bytes because three bytes are one and a half UTF-16 units; a length in characters
  // could not show the odd byte.
  EXPECT_EQ(SysStringByteLen(text.bstrVal), 3u);
  VARIANT back;
  VariantInit(&back);
  ASSERT_EQ(VariantChangeType(&back, &text, 0, VT_ARRAY | VT_UI1), S_OK);
  // The zero in the middle shows that the way back goes by the string's stored length and does not
  // stop at a NUL.
  EXPECT_EQ(describe(back), "ARRAY|UI1 [65,0,66]");

  // The same array type is a copy of its own; arrays of other element types
  // are not converted element by element.
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantChangeType(&copy, &array, 0, VT_ARRAY | VT_UI1), S_OK);
  // The pointers must differ because each variant frees its own array; a shared one would be freed
  // twice below.
  EXPECT_NE(copy.parray, array.parray);
  EXPECT_EQ(describe(copy), "ARRAY|UI1 [65,0,66]");
  VARIANT refused;
  VariantInit(&refused);
  EXPECT_EQ(VariantChangeType(&refused, &array, 0, VT_ARRAY | VT_VARIANT), kMismatch);
  EXPECT_EQ(VariantChangeType(&refused, &array, 0, VT_EMPTY), kMismatch);
  EXPECT_EQ(VariantChangeType(&refused, &array, 0, VT_I4), kMismatch);
  VARIANT big = i4(300);
  EXPECT_EQ(VariantChangeType(&refused, &big, 0, VT_ARRAY | VT_UI1), kMismatch);
  // One check covers the four refusals above, and it also means that refused owns nothing to
  // clear.
  EXPECT_EQ(refused.vt, VT_EMPTY);
  // Asserting S_OK also shows that no conversion left an array locked, since a locked one would
  // give DISP_E_ARRAYISLOCKED.
  for (VARIANT* v : {&array, &text, &back, &copy}) EXPECT_EQ(VariantClear(v), S_OK);
}

// An object whose default member is a number, counting its references.
class ValueObject : public IDispatch {
 public:
  // Starts at 1 for the reference the test itself stands for, so a balanced sequence of calls ends
  // at 1.
  std::atomic<int> refs{1};
  LONG value = 42;
  // Set to false to make the default member fail while QueryInterface keeps working.
  bool hasValue = true;

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
      // The pointer handed out carries a reference that the receiver must release.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return static_cast<ULONG>(++refs); }
  // Only counts and never deletes, because the objects live on the stack; a surplus release shows
  // as a low count instead of a crash.
  ULONG Release() override { return static_cast<ULONG>(--refs); }
  HRESULT GetTypeInfoCount(UINT* n) override { *n = 0; return S_OK; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT*) override {
    // Accepts nothing but a pure property get of the default member without arguments, so a
    // successful coercion also proves that the call was made in that form.
    if (id != DISPID_VALUE || flags != DISPATCH_PROPERTYGET || params->cArgs != 0 || !hasValue) {
      return DISP_E_MEMBERNOTFOUND;
    }
    *result = i4(value);
    return S_OK;
  }
};

// Walks one object through value conversion, interface conversion and the replaced hook, checking
// the count after each group.
TEST(VariantChangeType, ObjectsGiveTheirDefaultValue) {
  ValueObject object;
  VARIANT v = var(VT_DISPATCH);
  // Stored without AddRef, and v is never cleared, so this variant does not take part in the
  // count.
  v.pdispVal = &object;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(describe(out), "BSTR '42'");
  object.value = 70000;
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I2), kOverflow);
  // The object could supply 70000, which fits VT_I4, so the mismatch comes from the flag alone.
  EXPECT_EQ(VariantChangeType(&out, &v, VARIANT_NOVALUEPROP, VT_I4), kMismatch);
  object.hasValue = false;
  // The object answers DISP_E_MEMBERNOTFOUND, but the coercion reports a type mismatch.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), kMismatch);
  EXPECT_EQ(object.refs, 1);

  // Between the interface types by QueryInterface, counted.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_UNKNOWN), S_OK);
  // The extra reference belongs to out. hasValue is still false, so this conversion cannot have
  // gone through the default member.
  EXPECT_EQ(object.refs, 2);
  VARIANT disp;
  VariantInit(&disp);
  EXPECT_EQ(VariantChangeType(&disp, &out, 0, VT_DISPATCH), S_OK);
  // The new reference is disp's; out keeps its own, and the two clears below give back one each.
  EXPECT_EQ(object.refs, 3);
  EXPECT_EQ(VariantClear(&disp), S_OK);
  EXPECT_EQ(VariantClear(&out), S_OK);
  EXPECT_EQ(object.refs, 1);
  VARIANT none = var(VT_DISPATCH);
  // A null object pointer gets a different code from an object that merely has no value.
  EXPECT_EQ(VariantChangeType(&out, &none, 0, VT_I4), kBadType);

  // The hook replaces the default-member call.
  vx::runtime::setDefaultValueFetcher([](IDispatch*, LCID, VARIANT* result) -> HRESULT {
    *result = str("from the hook");
    return S_OK;
  });
  // hasValue is still false, so the text can only have come from the hook.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
  EXPECT_EQ(describe(out), "BSTR 'from the hook'");
  // Without this reset, later tests in the same process would get the hook's text for every
  // object.
  vx::runtime::setDefaultValueFetcher(nullptr);
  VariantClear(&out);
  EXPECT_EQ(object.refs, 1);
}

// Checks a default value that is an object in turn, including the release of each intermediate
// reference.
TEST(VariantChangeType, AnObjectValueOfAnObjectIsReadAndReleased) {
  ValueObject inner;
  inner.value = 7;
  // An object whose default value is the object above.
  class Holder : public ValueObject {
   public:
    // Borrowed from the test; only the variant filled in Invoke takes a reference.
    ValueObject* held = nullptr;
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                   EXCEPINFO*, UINT*) override {
      if (id != DISPID_VALUE || flags != DISPATCH_PROPERTYGET || params->cArgs != 0) {
        return DISP_E_MEMBERNOTFOUND;
      }
      *result = var(VT_DISPATCH);
      // The result variant owns its object, so the reference must be added before it is handed
      // over; the coercion then releases it.
      held->AddRef();
      result->pdispVal = held;
      return S_OK;
    }
  };
  Holder outer;
  outer.held = &inner;
  VARIANT v = var(VT_DISPATCH);
  v.pdispVal = &outer;
  VARIANT out;
  VariantInit(&out);
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_BSTR), S_OK);
  // The path is outer to inner to the number 7, which is formatted only at the end.
  EXPECT_EQ(describe(out), "BSTR '7'");
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_UI1), S_OK);
  inner.value = 300;
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_UI1), kOverflow);
  EXPECT_EQ(describe(out), "UI1 7");  // the failed call left it alone
  // Every reference taken for the values was given back.
  EXPECT_EQ(outer.refs, 1);
  EXPECT_EQ(inner.refs, 1);
  // An object that is its own value stops after five rounds.
  outer.held = &outer;
  // With outer as its own value there is no number to reach, so only the depth limit ends the
  // call.
  EXPECT_EQ(VariantChangeType(&out, &v, 0, VT_I4), kMismatch);
  // Each round took a reference to outer, so a count of 1 shows that giving up also releases them.
  EXPECT_EQ(outer.refs, 1);
  VariantClear(&out);
}

// Uses the single-type functions to check their shared contract: the answers of the general
// coercion, and an output written only on success.
TEST(VarFunctions, AreTheCoercionAndWriteOnlyOnSuccess) {
  LONG number = 99;
  EXPECT_EQ(VarI4FromStr(u"&HFFFF", 0x0409, 0, &number), S_OK);
  // The text is read in the width of the target, and in 32 bits the top bit of FFFF is not a sign;
  // VT_I2 would give -1.
  EXPECT_EQ(number, 65535);
  EXPECT_EQ(VarI4FromStr(u"abc", 0x0409, 0, &number), kMismatch);
  EXPECT_EQ(VarI4FromStr(u"99999999999", 0x0409, 0, &number), kOverflow);
  // Still the first result, so neither the mismatch nor the overflow wrote to the output.
  EXPECT_EQ(number, 65535);
  EXPECT_EQ(VarI4FromStr(nullptr, 0x0409, 0, &number), kMismatch);
  EXPECT_EQ(VarI4FromStr(u"1", 0x0409, 0, nullptr), E_INVALIDARG);
  DATE date = 0;
  // The full value would be 39295.75; the two flags split it into the day 39295 and the time 0.75.
  EXPECT_EQ(VarDateFromStr(u"8/1/2007 6:00 PM", 0x0409, VAR_DATEVALUEONLY, &date), S_OK);
  EXPECT_EQ(date, 39295.0);
  EXPECT_EQ(VarDateFromStr(u"8/1/2007 6:00 PM", 0x0409, VAR_TIMEVALUEONLY, &date), S_OK);
  EXPECT_EQ(date, 0.75);
  BSTR text = nullptr;
  EXPECT_EQ(VarBstrFromBool(VARIANT_TRUE, 0x0409, 0, &text), S_OK);
  // A VariantChangeType call without flags gives "-1" for the same value, so the two are not
  // interchangeable for booleans.
  EXPECT_EQ(vx::runtime::bstrToUtf8(text), "True");
  SysFreeString(text);
  text = nullptr;
  EXPECT_EQ(VarBstrFromDate(39295.75, 0x0409, VAR_TIMEVALUEONLY, &text), S_OK);
  EXPECT_EQ(vx::runtime::bstrToUtf8(text), "6:00:00 PM");
  SysFreeString(text);
  // Borrows the address of number as a recognisable non-null value. It is no real string and must
  // be neither read nor freed; it is only compared.
  BSTR untouched = reinterpret_cast<BSTR>(&number);
  // Day 3000000 lies beyond 2958465, the last day of 9999, so the date has no text.
  EXPECT_EQ(VarBstrFromDate(3e6, 0x0409, 0, &untouched), E_INVALIDARG);
  EXPECT_EQ(untouched, reinterpret_cast<BSTR>(&number));
  EXPECT_EQ(VarBstrFromR8(1.5, 0x0409, 0, nullptr), E_INVALIDARG);
}

// Follows one destination through an object, a string, a reference and a failed copy, to show what
// each step duplicates, shares or releases.
TEST(Variant, CopyAndClearOwnWhatTheyShould) {
  ValueObject object;
  VARIANT d = var(VT_DISPATCH);
  d.pdispVal = &object;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &d), S_OK);
  // One reference for the object's own count and one for the copy; d only borrows.
  EXPECT_EQ(object.refs, 2);
  // Copying over a variant releases what it held.
  VARIANT s = str(std::string_view("text\0with nul", 13));
  ASSERT_EQ(VariantCopy(&copy, &s), S_OK);
  EXPECT_EQ(object.refs, 1);
  EXPECT_NE(copy.bstrVal, s.bstrVal);
  // The source has 13 characters with a NUL after the fourth, so a copy that stopped at the NUL
  // would be 4 long.
  EXPECT_EQ(SysStringLen(copy.bstrVal), SysStringLen(s.bstrVal));
  // Clearing the destination first would destroy the source here, so this case needs separate
  // handling.
  EXPECT_EQ(VariantCopy(&copy, &copy), S_OK);

  // By-reference variants copy as references; VariantCopyInd copies the value.
  VARIANT ref = var(VT_BYREF | VT_BSTR);
  ref.pbstrVal = &s.bstrVal;
  ASSERT_EQ(VariantCopy(&copy, &ref), S_OK);
  // The copy points at the string slot inside s, so s must stay alive while this reference is in
  // use.
  EXPECT_EQ(copy.pbstrVal, &s.bstrVal);
  // The destination is itself a reference to the string being copied; clearing it must leave that
  // string alone, or the copy would read freed memory.
  ASSERT_EQ(VariantCopyInd(&copy, &ref), S_OK);
  EXPECT_EQ(copy.vt, VT_BSTR);
  EXPECT_NE(copy.bstrVal, s.bstrVal);

  // A locked array cannot be cleared; an unknown type is refused.
  VARIANT array = var(VT_ARRAY | VT_UI1);
  array.parray = bytes({1});
  ASSERT_EQ(SafeArrayLock(array.parray), S_OK);
  // The refused clear leaves the array in place, which is why it can be unlocked and cleared on
  // the next lines.
  EXPECT_EQ(VariantClear(&array), DISP_E_ARRAYISLOCKED);
  ASSERT_EQ(SafeArrayUnlock(array.parray), S_OK);
  EXPECT_EQ(VariantClear(&array), S_OK);
  VARIANT odd = var(0x7F);
  EXPECT_EQ(VariantClear(&odd), DISP_E_BADVARTYPE);
  EXPECT_EQ(VariantCopy(&copy, &odd), DISP_E_BADVARTYPE);
  // A failed copy empties the destination, unlike a failed VariantChangeType, which leaves it as
  // it was. The string that copy held has been released by then.
  EXPECT_EQ(copy.vt, VT_EMPTY);
  VariantClear(&s);
  VariantClear(&copy);
}

// Combined types print the modifier first, then the base type; a number without a name is printed
// in decimal.
TEST(Variant, TypeNames) {
  EXPECT_EQ(vx::runtime::vartypeName(VT_BSTR), "VT_BSTR");
  EXPECT_EQ(vx::runtime::vartypeName(VT_BYREF | VT_VARIANT), "VT_BYREF|VT_VARIANT");
  EXPECT_EQ(vx::runtime::vartypeName(VT_ARRAY | VT_UI1), "VT_ARRAY|VT_UI1");
  EXPECT_EQ(vx::runtime::vartypeName(15), "15");
}

}  // namespace
