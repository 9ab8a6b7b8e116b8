/*
 * Checks the string functions, the code page and UTF-8 conversions, the GUID text forms and the
 * HRESULT macros against fixed expected values. Each test stands alone and builds its own strings,
 * freeing them by hand or through a BstrHolder. The cases concentrate on the edges: embedded NULs,
 * null against empty, odd byte lengths, sources that overlap their target, and malformed input.
 */
#include "platform/runtime/bstr.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/runtime/hresult.h"

namespace {

// Five characters make a prefix of 10 bytes, read once through the API and once straight from
// memory, which pins the layout as well as the functions.
TEST(Bstr, LengthsComeFromThePrefixNotTheFirstNul) {
  const char16_t text[] = u"ab\0cd";
  BSTR b = SysAllocStringLen(text, 5);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 5u);
  EXPECT_EQ(SysStringByteLen(b), 10u);
  EXPECT_EQ(b[2], u'\0');
  EXPECT_EQ(b[5], u'\0');  // terminated beyond the counted characters
  std::uint32_t prefix;
  std::memcpy(&prefix, reinterpret_cast<char*>(b) - 4, 4);
  EXPECT_EQ(prefix, 10u);
  SysFreeString(b);

  BSTR c = SysAllocString(u"ab\0cd");  // stops at the NUL
  EXPECT_EQ(SysStringLen(c), 2u);
  SysFreeString(c);

  // Odd byte lengths: the character length rounds down, the bytes stay.
  BSTR odd = SysAllocStringByteLen("xyz", 3);
  // 3 / 2 rounds down to 1 character, so 'z' is reachable only through the byte length.
  EXPECT_EQ(SysStringByteLen(odd), 3u);
  EXPECT_EQ(SysStringLen(odd), 1u);
  EXPECT_EQ(std::memcmp(odd, "xyz\0\0", 5), 0);
  SysFreeString(odd);

  BSTR zeros = SysAllocStringLen(nullptr, 3);
  EXPECT_EQ(SysStringLen(zeros), 3u);
  // The OR is 0 only if all three characters are 0.
  EXPECT_EQ(zeros[0] | zeros[1] | zeros[2], 0);
  SysFreeString(zeros);
}

TEST(Bstr, NullIsTheEmptyString) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  SysFreeString(nullptr);
  EXPECT_TRUE(vx::runtime::bstrView(nullptr).empty());
  // Starts non-empty to show that the output is cleared, not appended to.
  std::string out = "old";
  EXPECT_TRUE(vx::runtime::bstrToAnsi(nullptr, out));
  EXPECT_EQ(out, "");
  // An empty source still allocates: only a null source gives a null string.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
}

// The helpers that carry UTF-16 text to and from BSTRs (on the home
// platform they copy between char16_t and wchar_t): NULs and surrogates kept,
// null the empty text.
TEST(Bstr, TextCrossesToAndFromBstrsWhole) {
  using namespace vx::runtime;
  // The third text is built with an explicit length of 4, since a plain literal would end at its
  // first NUL. The last one has 7 units, as the character beyond U+FFFF takes a surrogate pair.
  const std::u16string texts[] = {u"", u"plain", std::u16string(u"a\0b\0", 4), u"caf\u00e9 \U0001F600"};
  for (const std::u16string& text : texts) {
    BstrHolder b(textToBstr(text));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(SysStringLen(b.get()), text.size());
    EXPECT_EQ(bstrText(b.get()), text);
  }
  EXPECT_EQ(bstrText(nullptr), u"");
  EXPECT_EQ(oleText(nullptr), u"");
  EXPECT_EQ(oleText(OLESTR("Name")), u"Name");
}

// In the first call the source is the tail of the very block being replaced, in the second its
// start. Freeing the old string before copying would read released memory in both.
TEST(Bstr, ReallocationMayReadFromItsOwnString) {
  BSTR b = SysAllocString(u"hello world");
  ASSERT_EQ(SysReAllocString(&b, b + 6), TRUE);
  EXPECT_EQ(vx::runtime::bstrView(b), u"world");
  ASSERT_EQ(SysReAllocStringLen(&b, b, 3), TRUE);
  EXPECT_EQ(vx::runtime::bstrView(b), u"wor");
  ASSERT_EQ(SysReAllocString(&b, nullptr), TRUE);
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(SysReAllocString(nullptr, u"x"), FALSE);
  // A length whose byte count does not fit 32 bits is refused, not wrapped.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

// All 256 values pass through, NUL included, so the round trip also shows that lengths do not
// depend on a terminator.
TEST(AnsiCodePage, EveryByteRoundTripsAndTheFiveGapsAreControls) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  vx::runtime::BstrHolder b(vx::runtime::ansiToBstr(all));
  ASSERT_EQ(SysStringLen(b.get()), 256u);
  std::string back;
  EXPECT_TRUE(vx::runtime::bstrToAnsi(b.get(), back));
  EXPECT_EQ(back, all);
  // The values sit at the edges of the ranges: 0x80 and 0x9F are the ends of the table, 0xA0 is
  // the first byte after it that maps to itself.
  struct { unsigned char byte; char16_t ch; } cases[] = {
      {0x41, u'A'}, {0x80, 0x20AC}, {0x81, 0x0081}, {0x8D, 0x008D}, {0x8F, 0x008F},
      {0x90, 0x0090}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xA0, 0x00A0}, {0xE9, 0x00E9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.byte);
    EXPECT_EQ(vx::runtime::ansiToChar(c.byte), c.ch);
    unsigned char byte = 0;
    EXPECT_TRUE(vx::runtime::charToAnsi(c.ch, byte));
    EXPECT_EQ(byte, c.byte);
  }
  // U+4E2D has no byte in the code page; the result reports the loss, yet the characters around it
  // are kept.
  vx::runtime::BstrHolder foreign(SysAllocString(u"a\u4E2Db"));
  EXPECT_FALSE(vx::runtime::bstrToAnsi(foreign.get(), back));
  EXPECT_EQ(back, "a?b");
}

TEST(Utf8, RoundTripsAndReplacesWhatIsInvalid) {
  // Sequences of 1, 2, 3 and 4 bytes: 10 bytes become 5 units, the last two a surrogate pair.
  vx::runtime::BstrHolder b(vx::runtime::utf8ToBstr("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"));
  EXPECT_EQ(vx::runtime::bstrView(b.get()), u"a\u00E9\u20AC\U0001F600");
  EXPECT_EQ(vx::runtime::bstrToUtf8(b.get()), "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // A truncated sequence gives one U+FFFD even when two of its bytes are present, and the text
  // after a bad byte is kept. The literal "\xE2" "A" is split because the hex escape would
  // otherwise take in the A.
  struct { const char* in; std::u16string_view out; } bad[] = {
      {"\xC3", u"\uFFFD"}, {"\xC0\x80", u"\uFFFD\uFFFD"}, {"\xED\xA0\x80", u"\uFFFD\uFFFD"},
      {"x\xFFy", u"x\uFFFDy"}, {"\xE2\x82", u"\uFFFD"}, {"\xE2" "A", u"\uFFFDA"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.in);
    vx::runtime::BstrHolder r(vx::runtime::utf8ToBstr(c.in));
    EXPECT_EQ(vx::runtime::bstrView(r.get()), c.out);
  }
  // An array with a separate length, because a lone surrogate cannot be written as a universal
  // character name and there is no NUL to stop at.
  const char16_t lone[] = {0xD800, u'x'};
  vx::runtime::BstrHolder s(SysAllocStringLen(lone, 2));
  EXPECT_EQ(vx::runtime::bstrToUtf8(s.get()), "\xEF\xBF\xBDx");
}

TEST(Guid, StringFormsAndStandardIdentifiers) {
  EXPECT_EQ(vx::runtime::guidToString(IID_IDispatch), "{00020400-0000-0000-C000-000000000046}");
  EXPECT_EQ(vx::runtime::guidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
  EXPECT_EQ(vx::runtime::guidToString(IID_IClassFactory), "{00000001-0000-0000-C000-000000000046}");
  OLECHAR text[39];
  // The text has 38 characters with its braces, so 39 is the smallest buffer that also holds the
  // NUL; 38 must fail.
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 39), 39);
  EXPECT_EQ(StringFromGUID2(IID_IDispatch, text, 38), 0);
  CLSID parsed;
  // Parses the text written by the first call above, so the refused call must leave it readable.
  EXPECT_EQ(CLSIDFromString(text, &parsed), NOERROR);
  EXPECT_TRUE(IsEqualGUID(parsed, IID_IDispatch));
  EXPECT_EQ(CLSIDFromString(u"{12345678-9abc-DEF0-1234-56789ABCDEF0}", &parsed), NOERROR);
  EXPECT_EQ(parsed.Data1, 0x12345678u);
  EXPECT_EQ(parsed.Data4[7], 0xF0);
  // Among the rejected forms are missing braces, a digit that is not hexadecimal, and an
  // underscore in place of a dash.
  for (const char16_t* bad : {u"12345678-9abc-DEF0-1234-56789ABCDEF0", u"{12345678-9abc-DEF0-1234-56789ABCDEFG}",
                              u"{12345678-9abc-DEF0-1234_56789ABCDEF0}", u"VX.Session", u""}) {
    EXPECT_EQ(CLSIDFromString(bad, &parsed), CO_E_CLASSSTRING);
  }
  IID iid;
  // Malformed text has a different error code here than from CLSIDFromString.
  EXPECT_EQ(IIDFromString(u"nonsense", &iid), E_INVALIDARG);
  GUID g;
  // With true as the last argument the form without braces is accepted, and lower-case digits
  // compare equal.
  EXPECT_TRUE(vx::runtime::parseGuid("00020400-0000-0000-c000-000000000046", g, true));
  EXPECT_TRUE(g == IID_IDispatch);
}

TEST(Hresult, LayoutAndNames) {
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
  EXPECT_EQ(HRESULT_FACILITY(DISP_E_TYPEMISMATCH), FACILITY_DISPATCH);
  EXPECT_EQ(HRESULT_CODE(DISP_E_TYPEMISMATCH), 5);
  // 0x80070002 is the error bit, facility 7 and code 2; likewise 87 is 0x57 and gives 0x80070057,
  // E_INVALIDARG.
  EXPECT_EQ(HRESULT_FROM_WIN32(2), static_cast<HRESULT>(0x80070002u));
  EXPECT_EQ(HRESULT_FROM_WIN32(87), E_INVALIDARG);
  EXPECT_EQ(MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x154), REGDB_E_CLASSNOTREG);
  EXPECT_STREQ(vx::runtime::hresultName(DISP_E_OVERFLOW), "DISP_E_OVERFLOW");
  // An unknown code yields a null pointer, so callers need a fallback before printing the name.
  EXPECT_EQ(vx::runtime::hresultName(0x12345), nullptr);
}

}  // namespace
