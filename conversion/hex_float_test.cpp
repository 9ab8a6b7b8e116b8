// HEXF both ways, bit by bit against values derived by hand: ±0.F × 16^(E−64),
// byte 0 the sign and E, then the fraction's hexadecimal digits.
#include "conversion/hex_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "binding/vxapi.h"
#include "conversion/encodings_test_util.h"

namespace {

using vx::conversion::testing::ByteString;
using vx::conversion::testing::hex;
using vx::conversion::testing::hexText;

struct HexfCase {
  const char* what;
  double value;
  const char* shortForm;
  const char* longForm;
};

// How each row was derived:
//   1 = 0.1 × 16^1 (E 65 = 0x41); 100 = 0x64 = 0.64 × 16^2 (E 0x42).
//   0.1 = 0.1999…(hex) × 16^0 (E 0x40); the double's 53 bits are
//     0x1999999999999A (the last digit already rounded by the double), which
//     the long form holds whole; the short form cuts after six digits, 199999,
//     where rounding would have given 19999A.
//   2/3 = 0.AAAA…: the double is 0x15555555555555 × 2^-53, shifted 3 bits to
//     start at a whole digit: AAAAAAAAAAAAA8; short AAAAAA (rounding: AAAAAB).
//   1 + 15 × 2^-24 = 0.100000F × 16^1: the short form drops the F.
//   The largest short value 0.FFFFFF × 16^63 = (1 − 2^-24) × 2^252; the
//     largest double below 16^63 = (1 − 2^-53) × 2^252: 53 one bits and three
//     zero bits in the long form, cut to FFFFFF in the short.
//   The smallest normalised value 0.1 × 16^-64 = 2^-260 (E 0).
//   0.05 = 0.CCCC… × 16^-1 (E 0x3F), the double's bits shifted 3 to start at
//     a whole digit; with its last bit set the long form ends in D8.
const HexfCase kCases[] = {
    {"one", 1.0, "41 10 00 00", "41 10 00 00 00 00 00 00"},
    {"minus one", -1.0, "C1 10 00 00", "C1 10 00 00 00 00 00 00"},
    {"hundred", 100.0, "42 64 00 00", "42 64 00 00 00 00 00 00"},
    {"minus hundred", -100.0, "C2 64 00 00", "C2 64 00 00 00 00 00 00"},
    {"tenth", 0.1, "40 19 99 99", "40 19 99 99 99 99 99 9A"},
    {"minus tenth", -0.1, "C0 19 99 99", "C0 19 99 99 99 99 99 9A"},
    {"two thirds", 2.0 / 3.0, "40 AA AA AA", "40 AA AA AA AA AA AA A8"},
    {"cut last digit", 1.0 + 15 * 0x1p-24, "41 10 00 00", "41 10 00 00 F0 00 00 00"},
    {"minus cut last digit", -(1.0 + 15 * 0x1p-24), "C1 10 00 00", "C1 10 00 00 F0 00 00 00"},
    {"one and a half", 1.5, "41 18 00 00", "41 18 00 00 00 00 00 00"},
    {"sixteenth", 0.0625, "40 10 00 00", "40 10 00 00 00 00 00 00"},
    {"largest short", 0x1.fffffep251, "7F FF FF FF", "7F FF FF FF 00 00 00 00"},
    {"largest double", 0x1.fffffffffffffp251, "7F FF FF FF", "7F FF FF FF FF FF FF F8"},
    {"smallest", 0x1p-260, "00 10 00 00", "00 10 00 00 00 00 00 00"},
    {"minus smallest", -0x1p-260, "80 10 00 00", "80 10 00 00 00 00 00 00"},
    {"twentieth", 0.05, "3F CC CC CC", "3F CC CC CC CC CC CC D0"},
    {"twentieth and a bit", std::nextafter(0.05, 1.0), "3F CC CC CC", "3F CC CC CC CC CC CC D8"},
    {"zero", 0.0, "00 00 00 00", "00 00 00 00 00 00 00 00"},
    {"minus zero", -0.0, "00 00 00 00", "00 00 00 00 00 00 00 00"},
};

TEST(DoubleToHexf, GivesTheHandDerivedBytes) {
  for (const HexfCase& c : kCases) {
    SCOPED_TRACE(c.what);
    ByteString shortForm(kHexfShortLength);
    ByteString longForm(kHexfLongLength);
    ASSERT_EQ(DoubleToHexf(c.value, shortForm.data(), shortForm.size()), 0);
    ASSERT_EQ(DoubleToHexf(c.value, longForm.data(), longForm.size()), 0);
    EXPECT_EQ(hexText(shortForm), hexText(hex(c.shortForm)));
    EXPECT_EQ(hexText(longForm), hexText(hex(c.longForm)));
  }
}

TEST(HexfToDouble, ReadsTheHandDerivedBytes) {
  for (const HexfCase& c : kCases) {
    SCOPED_TRACE(c.what);
    const ByteString longForm = hex(c.longForm);
    double value = 42;
    ASSERT_EQ(HexfToDouble(longForm.data(), longForm.size(), &value), 0);
    EXPECT_EQ(value, c.value == 0 ? 0.0 : c.value) << "the long form holds every double exactly";
    const ByteString shortForm = hex(c.shortForm);
    ASSERT_EQ(HexfToDouble(shortForm.data(), shortForm.size(), &value), 0);
    double truncated = 0;
    ASSERT_EQ(HexfToDouble(hex(std::string(c.shortForm) + " 00 00 00 00").data(), 8, &truncated), 0);
    EXPECT_EQ(value, truncated);
  }
}

TEST(HexfToDouble, ReadsUnnormalisedAndExtremeForms) {
  const struct {
    const char* bytes;
    double value;
  } cases[] = {
      {"42 64 00 00", 100.0},
      {"C2 64 00 00", -100.0},
      {"43 06 40 00", 100.0},             // 0.064 × 16^3, not normalised
      {"00 00 00 01", 0x1p-280},          // the smallest short form: 16^-6 × 16^-64
      {"00 00 00 00 00 00 00 01", 0x1p-312},
      {"50 00 00 00", 0.0},               // a zero fraction is zero whatever E says
      {"D0 00 00 00", -0.0},
      {"7F FF FF FF", 0x1.fffffep251},
      // 56 one bits have no double: the nearest one is 16^63.
      {"7F FF FF FF FF FF FF FF", 0x1p252},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ByteString in = hex(c.bytes);
    double value = 42;
    ASSERT_EQ(HexfToDouble(in.data(), in.size(), &value), 0);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(std::signbit(value), std::signbit(c.value));
  }
}

// Values that have no HEXF form are refused, never written as some other
// value: without the check the characteristic overflows into the sign bit or
// underflows into it.
TEST(DoubleToHexf, RefusesValuesWithoutAForm) {
  const double kInf = std::numeric_limits<double>::infinity();
  const double cases[] = {0x1p252,      -0x1p252, 1e300, -1e300, std::numeric_limits<double>::max(),
                          kInf,         -kInf,    std::numeric_limits<double>::quiet_NaN(),
                          std::nextafter(0x1p-260, 0.0), -0x1p-261, 1e-300,
                          std::numeric_limits<double>::denorm_min()};
  for (double v : cases) {
    SCOPED_TRACE(v);
    for (std::size_t length : {kHexfShortLength, kHexfLongLength}) {
      ByteString out(length, 0xEE);
      EXPECT_EQ(DoubleToHexf(v, out.data(), length), VXRC_WRITE_VALUE_ERROR);
      EXPECT_EQ(out, ByteString(length, 0xEE));
    }
  }
}

TEST(Hexf, OtherLengthsAreRefused) {
  ByteString out(8, 0xEE);
  EXPECT_EQ(DoubleToHexf(1.0, out.data(), 5), VXRC_WRITE_VALUE_ERROR);
  EXPECT_EQ(DoubleToHexf(1.0, out.data(), 0), VXRC_WRITE_VALUE_ERROR);
  EXPECT_EQ(out, ByteString(8, 0xEE));
  double value = 42;
  EXPECT_EQ(HexfToDouble(hex("41 10 00 00 00 00").data(), 6, &value), VXRC_FLOAT_CONVERSION_ERROR);
  EXPECT_EQ(value, 0);
}

// The long form has 56 fraction bits and a double 53 significant ones, so
// every double in range survives the round trip bit for bit; the short form
// is the truncation of the long one.
TEST(Hexf, EveryDoubleInRangeRoundTripsThroughTheLongForm) {
  std::mt19937_64 random(20261225);
  std::uniform_int_distribution<int> exponent(-259, 251);
  std::uniform_real_distribution<double> fraction(1.0, 2.0);
  for (int i = 0; i < 20000; ++i) {
    double v = std::ldexp(fraction(random), exponent(random));
    if (i % 2 == 1) v = -v;
    std::uint8_t longForm[8];
    ASSERT_EQ(DoubleToHexf(v, longForm, 8), 0) << v;
    double back = 0;
    ASSERT_EQ(HexfToDouble(longForm, 8, &back), 0);
    ASSERT_EQ(back, v) << std::hexfloat << v;
    ASSERT_NE(longForm[1] & 0xF0, 0) << "not normalised: " << std::hexfloat << v;
    std::uint8_t shortForm[4];
    ASSERT_EQ(DoubleToHexf(v, shortForm, 4), 0);
    ASSERT_TRUE(std::equal(shortForm, shortForm + 4, longForm)) << std::hexfloat << v;
  }
}

}  // namespace
