// The argument conversions of the automation layer, case by case, with
// objects of this module made from a small test class.
#include "automation/argument_conversions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vx::automation {
namespace {

using vx::runtime::server::CommandTarget;
using vx::runtime::server::DispatchMap;
using vx::runtime::server::MemberInfo;
using vx::runtime::server::MemberKind;

// Gives the dispatch map one member to point at; the tests below never invoke it, and a call would
// return E_NOTIMPL.
HRESULT notCalled(CommandTarget&, VARIANT*, VARIANT*) { return E_NOTIMPL; }
constexpr MemberInfo kMembers[] = {{u"Nothing", 1, MemberKind::kMethod, false, VT_EMPTY, nullptr, 0, &notCalled, nullptr}};
constexpr IID kInterfaces[] = {{0x1b2e33c4, 0x51aa, 0x4c1d, {0x8e, 0x10, 0x77, 0x52, 0x91, 0x0a, 0x6c, 0x33}}};
// FakeObject and Stranger both return this map, so the "not ours" case differs from the others by
// base class and not by map.
const DispatchMap kMap(u"Fake", u"VXAUTO200.Fake", kMembers, kInterfaces, nullptr, 0);

// An automation object of this module of a chosen class.
class FakeObject final : public VXOleObj {
 public:
  // The base class is constructed before codes_, so what it receives here is only the address of a
  // member that does not exist yet.
  explicit FakeObject(VXClass c) : VXOleObj(c, &codes_) {}
  const DispatchMap& dispatchMap() const override { return kMap; }

 private:
  IvxError codes_;
};

// An object of the server library that is no automation object of ours.
class Stranger final : public CommandTarget {
 public:
  const DispatchMap& dispatchMap() const override { return kMap; }
};

// These objects are reference counted, so the smart pointers give back the creation reference
// through Release instead of deleting.
template <class T>
struct Released {
  void operator()(T* p) const { p->Release(); }
};

// Sets only the tag. A case whose value is going to be read must fill in the matching union member
// itself.
VARIANT make(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  return v;
}

TEST(OptionalLong, AcceptsOnlyPlainIntegersAndTheMissingValue) {
  LONG referred = 9;
  struct Case {
    const char* name;
    VARIANT v;
    std::int32_t status;
    LONG value;
  };
  VARIANT i4 = make(VT_I4);
  i4.lVal = 123456;
  VARIANT i2 = make(VT_I2);
  i2.iVal = -1;
  VARIANT missing = make(VT_ERROR);
  missing.scode = DISP_E_PARAMNOTFOUND;
  // No pointer is stored, because the conversion has to recognise this form by its tag alone.
  VARIANT missingRef = make(VT_ERROR | VT_BYREF);
  VARIANT i4Ref = make(VT_I4 | VT_BYREF);
  i4Ref.plVal = &referred;
  VARIANT text = make(VT_BSTR);
  const Case cases[] = {
      {"I4", i4, kGiven, 123456},        {"I2 sign-extended", i2, kGiven, -1},
      {"missing", missing, kMissing, 0}, {"missing by reference", missingRef, kMissing, 0},
      {"I4 by reference", i4Ref, 2043, 0}, {"string", text, 2043, 0},
      {"empty", make(VT_EMPTY), 2043, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 77 appears in no expected value, so a result that was never written cannot pass for the 0 of
    // a refused type.
    LONG out = 77;
    EXPECT_EQ(GetLongFromVariantOptional(&out, &c.v), c.status);
    EXPECT_EQ(out, c.value);
  }
  // Having no variant is the one outcome that leaves the output alone, hence the check that 77
  // survives.
  LONG untouched = 77;
  EXPECT_EQ(GetLongFromVariantOptional(&untouched, nullptr), 6108);
  EXPECT_EQ(untouched, 77);
}

TEST(StringArgument, TakesStringsAndStringReferencesOnly) {
  // U+00E9 must come back as the single byte 0xE9, which shows that the text goes through the ANSI
  // code page and not UTF-8.
  BSTR text = SysAllocString(u"Q1\u00e9");
  VARIANT v = make(VT_BSTR);
  v.bstrVal = text;
  VARIANT ref = make(VT_BSTR | VT_BYREF);
  ref.pbstrVal = &text;
  VARIANT number = make(VT_I4);
  VARIANT missing = make(VT_ERROR);
  missing.scode = DISP_E_PARAMNOTFOUND;
  std::string out = "old";
  EXPECT_EQ(GetStringFromVariant(out, &v), 0);
  EXPECT_EQ(out, "Q1\xe9");
  // Emptied so that the by-reference conversion cannot pass on what the previous one left behind.
  out.clear();
  EXPECT_EQ(GetStringFromVariant(out, &ref), 0);
  EXPECT_EQ(out, "Q1\xe9");
  EXPECT_EQ(GetStringFromVariant(out, &number), 2043);
  EXPECT_EQ(GetStringFromVariant(out, &missing), 2043) << "only the optional form accepts the missing value";
  EXPECT_EQ(GetStringFromVariant(out, nullptr), 6108);
  // Starts non-empty to show that an omitted argument clears the string rather than leaving it.
  out = "old";
  EXPECT_EQ(GetStringFromVariantOptional(out, &missing), 0);
  EXPECT_EQ(out, "");
  EXPECT_EQ(GetStringFromVariantOptional(out, nullptr), 6108);
  // `v` and `ref` both borrow this string, so it is freed once, after the last call that could
  // read it.
  SysFreeString(text);
}

TEST(OptionalObject, FollowsReferencesAndChecksTheClass) {
  std::unique_ptr<FakeObject, Released<FakeObject>> put(new FakeObject(VXClass::putMessageOptions));
  std::unique_ptr<FakeObject, Released<FakeObject>> get(new FakeObject(VXClass::getMessageOptions));
  std::unique_ptr<Stranger, Released<Stranger>> stranger(new Stranger);
  IDispatch* getDispatch = get.get();
  IDispatch* nullDispatch = nullptr;

  VARIANT direct = make(VT_DISPATCH);
  direct.pdispVal = get.get();
  VARIANT byRef = make(VT_DISPATCH | VT_BYREF);
  byRef.ppdispVal = &getDispatch;
  // A plain structure copy takes no reference. The smart pointers above own the objects, so none
  // of these variants may be cleared.
  VARIANT inner = direct;
  VARIANT variantRef = make(VT_VARIANT | VT_BYREF);
  variantRef.pvarVal = &inner;
  VARIANT innerRef = byRef;
  VARIANT variantRefToRef = make(VT_VARIANT | VT_BYREF);
  variantRefToRef.pvarVal = &innerRef;
  VARIANT innerNumber = make(VT_I4);
  VARIANT variantRefToNumber = make(VT_VARIANT | VT_BYREF);
  variantRefToNumber.pvarVal = &innerNumber;
  // The outer tag is acceptable but leads nowhere, which must give 6108 and not the type error
  // 2043.
  VARIANT variantRefToNothing = make(VT_VARIANT | VT_BYREF);
  variantRefToNothing.pvarVal = nullptr;
  VARIANT wrongClass = make(VT_DISPATCH);
  wrongClass.pdispVal = put.get();
  VARIANT nullObject = make(VT_DISPATCH);
  nullObject.pdispVal = nullptr;
  VARIANT nullByRef = make(VT_DISPATCH | VT_BYREF);
  nullByRef.ppdispVal = &nullDispatch;
  VARIANT foreign = make(VT_DISPATCH);
  foreign.pdispVal = stranger.get();
  VARIANT missing = make(VT_ERROR);
  missing.scode = DISP_E_PARAMNOTFOUND;
  VARIANT number = make(VT_I4);

  struct Case {
    const char* name;
    const VARIANT* v;
    std::int32_t status;
    bool found;
  };
  const Case cases[] = {
      {"object", &direct, kGiven, true},
      {"object by reference", &byRef, kGiven, true},
      {"variant by reference holding the object", &variantRef, kGiven, true},
      {"variant by reference holding an object reference", &variantRefToRef, kGiven, true},
      {"variant by reference holding a number", &variantRefToNumber, 2043, false},
      {"variant by reference without a variant", &variantRefToNothing, 6108, false},
      {"options of the other kind", &wrongClass, 2043, false},
      {"null object", &nullObject, 6108, false},
      {"null object by reference", &nullByRef, 6108, false},
      {"object that is not ours", &foreign, 6108, false},
      {"missing", &missing, kMissing, false},
      {"number", &number, 2043, false},
      {"no variant", nullptr, 6108, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at the object of the wrong class, so both a stale pointer and a wrong match differ
    // from the expected null or `get`.
    VXOleObj* out = put.get();
    EXPECT_EQ(GetObjectFromVariantOptional(c.v, VXClass::getMessageOptions, &out), c.status);
    EXPECT_EQ(out, c.found ? static_cast<VXOleObj*>(get.get()) : nullptr);
  }
}

TEST(BinaryFields, SurviveTheAnsiCodePageAndRefuseWrongLengths) {
  unsigned char bytes[24];
  // The multiples of 11 include 0x84, 0x8F and 0x9A, in the range where Windows code pages often
  // place characters whose code differs from the byte.
  for (int i = 0; i < 24; ++i) bytes[i] = static_cast<unsigned char>(i * 11);  // 0x00 .. 0xFD, NUL first
  IvxBinary value(bytes, sizeof(bytes));
  BSTR text = nullptr;
  ASSERT_EQ(MakeBstrFromBinary(&text, value, 24), 0);
  // The first byte is NUL, so a length found by looking for a terminator would be 0 instead of 24.
  ASSERT_EQ(SysStringLen(text), 24u);

  unsigned char field[24];
  // 0x5A is 90, not a multiple of 11, so a byte that was not copied shows up in the comparison.
  std::memset(field, 0x5A, sizeof(field));
  EXPECT_EQ(CopyBinaryFromBstr(field, text, 24), 0);
  EXPECT_EQ(std::memcmp(field, bytes, 24), 0) << "every byte value comes back as itself";
  SysFreeString(text);

  BSTR shortText = SysAllocString(u"12345678901234567890123");  // 23 characters
  // The field still holds the 24 good bytes from the round trip, which lets the next check catch
  // even a partial write.
  EXPECT_EQ(CopyBinaryFromBstr(field, shortText, 24), 6111);
  EXPECT_EQ(std::memcmp(field, bytes, 24), 0) << "a refused string leaves the field whole";
  SysFreeString(shortText);

  EXPECT_EQ(CopyBinaryFromBstr(field, nullptr, 24), 0);
  EXPECT_EQ(std::count(field, field + 24, 0), 24) << "no string fills the field with zeros";

  IvxBinary shortValue("ab", 2);
  ASSERT_EQ(MakeBstrFromBinary(&text, shortValue, 4), 0);
  // The explicit length 4 keeps the two padding NULs in the expected string; without it the
  // literal would end after "ab".
  EXPECT_EQ(std::u16string(vx::runtime::bstrView(text)), std::u16string(u"ab\0\0", 4));
  SysFreeString(text);
}

TEST(PutDateAndTime, ConvertBothWaysAndRefuseWhatIsNoDate) {
  VARIANT noon = make(VT_DATE);
  // The third member is the day of the week, left at 0; the day of the month is the fourth.
  SYSTEMTIME fields{2007, 8, 0, 1, 12, 0, 0, 0};
  ASSERT_TRUE(SystemTimeToVariantTime(&fields, &noon.date));
  std::string date, time;
  EXPECT_EQ(GetPutDateTimeFromDate(date, time, &noon), 0);
  EXPECT_EQ(date, "20070801");
  EXPECT_EQ(time, "12000000");
  VARIANT notADate = make(VT_R8);
  // Carries the very number that was just accepted as a date, so only the tag can cause the
  // refusal.
  notADate.dblVal = noon.date;
  EXPECT_EQ(GetPutDateTimeFromDate(date, time, &notADate), 2043);
  VARIANT beyond = make(VT_DATE);
  // Automation dates count days from 30 December 1899 and end at 2958465, 31 December 9999, so
  // three million lies beyond the calendar.
  beyond.date = 3e6;
  EXPECT_EQ(GetPutDateTimeFromDate(date, time, &beyond), 2043);

  struct Case {
    const char* date;
    const char* time;
    std::int32_t status;
    SYSTEMTIME expected;
  };
  // The accepted rows include both ends of the range, years 100 and 9999, a time without
  // hundredths and one whose hundredths are dropped. The refused rows cover each text one
  // character short, 30 February, 29 February 1900 (divisible by 100 but not 400), year 99, month
  // 13 and hour 24.
  const Case cases[] = {
      {"20070801", "12000000", 0, {2007, 8, 0, 1, 12, 0, 0, 0}},
      {"20070801", "235959", 0, {2007, 8, 0, 1, 23, 59, 59, 0}},
      {"01000101", "00000000", 0, {100, 1, 0, 1, 0, 0, 0, 0}},
      {"99991231", "23595999", 0, {9999, 12, 0, 31, 23, 59, 59, 0}},
      {"2007080", "12000000", 2010, {}},
      {"20070801", "12000", 2010, {}},
      {"20070230", "12000000", 2010, {}},
      {"20080229", "00000000", 0, {2008, 2, 0, 29, 0, 0, 0, 0}},
      {"19000229", "00000000", 2010, {}},
      {"00991231", "00000000", 2010, {}},
      {"20071301", "00000000", 2010, {}},
      {"20070801", "24000000", 2010, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " " + c.time);
    // Begins as an integer variant, so finding VT_EMPTY after a failure proves that the output was
    // reset.
    VARIANT out = make(VT_I4);
    EXPECT_EQ(MakeDateFromPutDateTime(&out, c.date, c.time), c.status);
    if (c.status != 0) {
      EXPECT_EQ(out.vt, VT_EMPTY);
      continue;
    }
    ASSERT_EQ(out.vt, VT_DATE);
    SYSTEMTIME back{};
    // Comparing the decoded fields avoids depending on the exact bits of the floating-point date.
    ASSERT_TRUE(VariantTimeToSystemTime(out.date, &back));
    EXPECT_EQ(back.wYear, c.expected.wYear);
    EXPECT_EQ(back.wMonth, c.expected.wMonth);
    EXPECT_EQ(back.wDay, c.expected.wDay);
    EXPECT_EQ(back.wHour, c.expected.wHour);
    EXPECT_EQ(back.wMinute, c.expected.wMinute);
    EXPECT_EQ(back.wSecond, c.expected.wSecond);
  }

  VARIANT created = make(VT_EMPTY);
  EXPECT_EQ(MakeDateFromDateTimeText(&created, "2007-08-01", "12.30.45"), 0);
  SYSTEMTIME back{};
  ASSERT_TRUE(VariantTimeToSystemTime(created.date, &back));
  EXPECT_EQ(back.wMonth, 8);
  EXPECT_EQ(back.wMinute, 30);
  EXPECT_EQ(back.wSecond, 45);
  // The compact form has 8 characters where this one needs 10, so it is refused by length before
  // any piece is read.
  EXPECT_EQ(MakeDateFromDateTimeText(&created, "20070801", "12.30.45"), 2010);
}

}  // namespace
}  // namespace vx::automation
