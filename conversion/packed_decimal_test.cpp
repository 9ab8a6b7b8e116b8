// Packed decimal both ways: the layouts, every sign nibble, malformed digits,
// the range of each length, and the bytes a COBOL compiler gives for COMP-3
// fields of the same values (testdata/packed_decimal_cobol.txt, made by
// testdata/packed_decimal_cobol.cbl; its header says how to regenerate it).
#include "conversion/packed_decimal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "binding/vxapi.h"
#include "conversion/encodings_test_util.h"
#include "conversion/engine_test_util.h"

namespace {

using vx::conversion::testing::ByteString;
using vx::conversion::testing::hex;
using vx::conversion::testing::hexText;

// length is kept apart from bytes because refused rows have no bytes, and some of them are refused
// for the length itself, 0 or 9.
struct ToCase {
  std::int64_t value;
  std::size_t length;
  std::int32_t encoding;
  const char* bytes;  // expected when the code is 0
  std::int32_t code;
};

// Each limit follows from 2 × length − 1 digits: one byte takes 9 but not 10, two take 999 but not
// 1000, four take 9999999 but not 10000000. Encoding 273 is 0x111, whose decimal digit is 1, the
// same layout as 16. INT64_MIN is listed because its magnitude does not fit an int64, so a range
// check that negated first would go wrong on it.
const ToCase kToCases[] = {
    {123, 2, 16, "12 3C", 0},
    {-123, 2, 16, "12 3D", 0},
    {123, 2, 32, "3C 12", 0},
    {-123, 2, VXENC_NATIVE, "3D 12", 0},
    {-123, 2, 273, "12 3D", 0},
    {123, 2, 0, "12 3C", 0},
    {123, 2, VXENC_RESERVED_MASK | 16, "12 3C", 0},
    {0, 2, 16, "00 0C", 0},
    {12, 2, 16, "01 2C", 0},  // an even number of digits leaves a zero nibble first
    {12, 3, 32, "2C 01 00", 0},
    {999, 2, 16, "99 9C", 0},
    {-999, 2, 16, "99 9D", 0},
    {1000, 2, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {-1000, 2, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {9999999, 4, 16, "99 99 99 9C", 0},
    {-9999999, 4, 32, "9D 99 99 99", 0},
    {10000000, 4, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {7, 1, 16, "7C", 0},
    {-9, 1, 32, "9D", 0},
    {10, 1, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {999999999999999, 8, 16, "99 99 99 99 99 99 99 9C", 0},
    {-999999999999999, 8, 16, "99 99 99 99 99 99 99 9D", 0},
    {1000000000000000, 8, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {INT64_MIN, 8, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {INT64_MAX, 8, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {1, 0, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    {1, 9, 16, nullptr, VXRC_WRITE_VALUE_ERROR},
    // The encoding is checked after the range.
    {123, 2, 48, nullptr, VXRC_TARGET_DECIMAL_ENC_ERROR},
    {123, 2, 240, nullptr, VXRC_TARGET_DECIMAL_ENC_ERROR},
    {1000, 2, 48, nullptr, VXRC_WRITE_VALUE_ERROR},
};

TEST(ToPackedDec, WritesDigitsSignAndLayout) {
  for (const ToCase& c : kToCases) {
    SCOPED_TRACE(::testing::Message() << c.value << " in " << c.length << " bytes, encoding " << c.encoding);
    // One byte more than the widest field, so that even an eight-byte write has a filler byte
    // behind it to check.
    ByteString out(9, 0xEE);
    // Must stop on a wrong code, since a row that is refused has nullptr for bytes and a row that
    // succeeds is compared with them.
    ASSERT_EQ(ToPackedDec(c.value, out.data(), c.length, c.encoding), c.code);
    if (c.code != 0) {
      EXPECT_EQ(out, ByteString(9, 0xEE)) << "a refused value writes nothing";
      continue;
    }
    // Just the first length bytes are compared; the rest of the buffer is filler.
    EXPECT_EQ(hexText(ByteString(out.begin(), out.begin() + c.length)), hexText(hex(c.bytes)));
    EXPECT_EQ(out[c.length], 0xEE) << "wrote past the length";
  }
}

// The length comes from the number of bytes in the text. Rows that fail expect the value 0 along
// with their code.
struct FromCase {
  const char* bytes;
  std::int32_t encoding;
  std::int64_t value;
  std::int32_t code;
};

// The malformed digits take different paths in the read: 1A and A2 break the low and the high
// nibble of a digit pair and are caught by the pair table, while 12 FC breaks the units digit,
// which has its own check. F9 and 9F place the fault in the first pair and in the last one before
// the units. 00 0D reads as plain 0, since an integer has no negative zero.
const FromCase kFromCases[] = {
    // Every sign nibble: below A is no sign; B and D are negative.
    {"12 30", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"12 35", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"12 39", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"12 3A", 16, 123, 0},
    {"12 3B", 16, -123, 0},
    {"12 3C", 16, 123, 0},
    {"12 3D", 16, -123, 0},
    {"12 3E", 16, 123, 0},
    {"12 3F", 16, 123, 0},
    // A digit nibble above 9 anywhere, the units digit included.
    {"1A 3C", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"A2 3C", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"12 FC", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"F9 99 99 9D", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    {"99 99 9F 9D", 16, 0, VXRC_PACKED_DECIMAL_ERROR},
    // Layouts.
    {"3D 12", 32, -123, 0},
    {"3D 12", VXENC_NATIVE, -123, 0},
    {"12 3D", 0, -123, 0},
    {"12 3D", 273, -123, 0},
    {"3D 12", 16, 0, VXRC_PACKED_DECIMAL_ERROR},  // read the wrong way round: no sign
    {"12 3C", 48, 0, VXRC_SOURCE_DECIMAL_ENC_ERROR},
    {"12 3C", 240, 0, VXRC_SOURCE_DECIMAL_ENC_ERROR},
    // Odd and even numbers of significant digits, and the extremes.
    {"01 2C", 16, 12, 0},
    {"00 0C", 16, 0, 0},
    {"00 0D", 16, 0, 0},
    {"7C", 16, 7, 0},
    {"00 12 34 5D", 16, -12345, 0},
    {"01 23 45 6C", 16, 123456, 0},
    {"99 99 99 99 99 99 99 9C", 16, 999999999999999, 0},
    {"9D 99 99 99 99 99 99 99", 32, -999999999999999, 0},
};

TEST(FromPackedDec, ReadsSignsLayoutsAndRefusesMalformedInput) {
  for (const FromCase& c : kFromCases) {
    SCOPED_TRACE(::testing::Message() << c.bytes << " encoding " << c.encoding);
    const ByteString in = hex(c.bytes);
    // No row expects 42, so the value check shows that the output is written on failure as well as
    // on success.
    std::int64_t value = 42;
    EXPECT_EQ(FromPackedDec(in.data(), in.size(), c.encoding, &value), c.code);
    EXPECT_EQ(value, c.value);
  }
}

TEST(FromPackedDec, LengthsOutsideOneToEightAreRefused) {
  // Nine well-formed bytes, digits and a C sign, so that the length alone can be the reason for
  // refusing them.
  const ByteString in = hex("00 00 00 00 00 00 00 00 1C");
  std::int64_t value = 42;
  EXPECT_EQ(FromPackedDec(in.data(), 0, 16, &value), VXRC_PACKED_DECIMAL_ERROR);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(FromPackedDec(in.data(), 9, 16, &value), VXRC_PACKED_DECIMAL_ERROR);
}

// The first two calls offer fewer bytes than the width and must report that before the contents
// matter. Once enough bytes remain, the codes of FromPackedDec come through unchanged, as the call
// with encoding 48 shows.
TEST(DecodePackedDecimal, ChecksTheRemainingLengthFirst) {
  const ByteString in = hex("12 3C");
  std::int64_t value = 42;
  EXPECT_EQ(vx::conversion::decodePackedDecimal(in.data(), 1, 2, 16, &value), VXRC_INSUFFICIENT_DATA);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(vx::conversion::decodePackedDecimal(in.data(), 2, 4, 16, &value), VXRC_INSUFFICIENT_DATA);
  EXPECT_EQ(vx::conversion::decodePackedDecimal(in.data(), 2, 2, 48, &value), VXRC_SOURCE_DECIMAL_ENC_ERROR);
  EXPECT_EQ(vx::conversion::decodePackedDecimal(in.data(), 2, 2, 16, &value), 0);
  EXPECT_EQ(value, 123);
}

// Each line: S (signed field) or U (unsigned), digits, value, bytes.
TEST(PackedDecimal, MatchesCobolComp3Fields) {
  // The macro is joined to the file name as adjacent string literals, so the build must define it
  // as a quoted string.
  std::ifstream file(VX_ENCODINGS_TESTDATA "/packed_decimal_cobol.txt");
  ASSERT_TRUE(file) << "test data missing";
  std::string line;
  int checked = 0;
  while (std::getline(file, line)) {
    std::istringstream fields(line);
    std::string kind, bytesText;
    int digits = 0;
    std::int64_t value = 0;
    // Fields are split at white space, so the bytes must be written without blanks between them,
    // and a blank line or a heading in the data would end the test here.
    ASSERT_TRUE(fields >> kind >> digits >> value >> bytesText) << line;
    SCOPED_TRACE(line);
    const ByteString bytes = hex(bytesText);
    // An even digit count takes the same room as the next odd one: 3 digits need 2 bytes, 4 and 5
    // need 3.
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(digits / 2 + 1));
    std::int64_t read = 42;
    EXPECT_EQ(FromPackedDec(bytes.data(), bytes.size(), 16, &read), 0);
    EXPECT_EQ(read, value);
    // The same field backwards must give the same value under encoding 32, so each line of the
    // data tests both layouts.
    ByteString reversed(bytes.rbegin(), bytes.rend());
    EXPECT_EQ(FromPackedDec(reversed.data(), reversed.size(), 32, &read), 0);
    EXPECT_EQ(read, value);
    if (kind == "S") {
      // An unsigned field carries sign F; the conversions write C or D.
      ByteString written(bytes.size());
      ASSERT_EQ(ToPackedDec(value, written.data(), written.size(), 16), 0);
      EXPECT_EQ(hexText(written), hexText(bytes));
      ASSERT_EQ(ToPackedDec(value, written.data(), written.size(), 32), 0);
      EXPECT_EQ(hexText(written), hexText(reversed));
    } else {
      // Confirms the reason for skipping the write: the byte comparison would fail on the sign
      // nibble alone.
      EXPECT_EQ(bytes.back() & 0x0F, 0x0F);
    }
    ++checked;
  }
  // Guards against a shortened data file, which would otherwise pass with fewer fields; the number
  // must be changed together with the file.
  EXPECT_EQ(checked, 164);
}

TEST(PackedDecimal, TracesTheBytesOfEachStep) {
  vx::conversion::testing::EngineEnvironment env("packedtrace", vx::conversion::testing::buildTreeWorkPath());
  // The trace has to be running before the conversions below, because their texts are dropped
  // while it is off.
  ASSERT_EQ(env.start(), 0);
  std::uint8_t out[2];
  // Encoding 32 makes the write show the bytes twice, first as built and then reversed: 12 3D is
  // traced as 18-x12 61-x3d, then the other way round.
  ASSERT_EQ(ToPackedDec(-123, out, 2, 32), 0);
  std::int64_t value = 0;
  const ByteString bad = hex("12 35");
  EXPECT_EQ(FromPackedDec(bad.data(), bad.size(), 16, &value), VXRC_PACKED_DECIMAL_ERROR);
  const ByteString badDigit = hex("1A 3C");
  EXPECT_EQ(FromPackedDec(badDigit.data(), badDigit.size(), 16, &value), VXRC_PACKED_DECIMAL_ERROR);
  EXPECT_EQ(ToPackedDec(1000, out, 2, 16), VXRC_WRITE_VALUE_ERROR);
  EXPECT_EQ(ToPackedDec(1, out, 2, 48), VXRC_TARGET_DECIMAL_ENC_ERROR);
  // These bytes also hold a bad digit, but the encoding is checked first and decides the code. 48
  // appears as 30 in the text because it is printed in hexadecimal.
  EXPECT_EQ(FromPackedDec(badDigit.data(), badDigit.size(), 48, &value), VXRC_SOURCE_DECIMAL_ENC_ERROR);
  xvxTermCommonServices("OVX");
  const std::string trace = env.traceText();
  // A bad digit still ends with the result line, its value 0. "deximal" is
  // the established spelling of the write's text, kept so searches find it.
  for (const char* text : {" ToPackedDec (float) inValue = -123.000000 ", " ToPackedDec (float) maxValue = 999.000000 ",
                           "ToPackedDec value : 18-x12 61-x3d ", "ToPackedDec value out ENC_REVERSED: 61-x3d 18-x12 ",
                           "FromPackedDec value in: 18-x12 53-x35 ", "FromPackedDec value ENC_NORMAL : 18-x12 53-x35 ",
                           "Bad sign digit (5)", "Packed decimal digit (10) or (1) > 9",
                           " FromPackedDec (float) Result = 0.000000 ",
                           "Input value 1000.000000 not between +/- 999.000000", "Unrecognized deximal encoding = 30 ",
                           "Unrecognized decimal encoding = 30 "}) {
    // Looks for each text anywhere in the trace, so their order is not tested. The result line
    // with 0.000000 can come just from the bad digit here: the bad sign and the refused encoding
    // return without one.
    EXPECT_NE(trace.find(text), std::string::npos) << text;
  }
}

}  // namespace
