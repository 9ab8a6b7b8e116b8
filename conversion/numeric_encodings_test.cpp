// Integers and floats of message data against the bytes each encoding gives,
// and the layout every Encoding value names.
#include "conversion/numeric_encodings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "binding/vxapi.h"
#include "conversion/encodings_test_util.h"

namespace {

using namespace vx::conversion;
using vx::conversion::testing::ByteString;
using vx::conversion::testing::hex;
using vx::conversion::testing::hexText;

constexpr auto kLE = ByteOrder::kLittleEndian;
constexpr auto kBE = ByteOrder::kBigEndian;

// Expected layouts for one Encoding value. The numbers are easier to follow in hexadecimal: 273 is
// 0x111 and 785 is 0x311, where the lowest digit picks the integer order, the next the decimals
// and the third the floats. These two differ just in the third digit, and so just in FloatLayout.
struct LayoutCase {
  std::int32_t encoding;
  EncodingLayout layout;
};

// This host is little-endian: an undefined or unknown integer field means
// least significant byte first.
const LayoutCase kLayoutCases[] = {
    {VXENC_NATIVE, {kLE, DecimalLayout::kReversed, FloatLayout::kIeeeLittleEndian}},
    {0, {kLE, DecimalLayout::kNormal, FloatLayout::kIeeeLittleEndian}},
    {273, {kBE, DecimalLayout::kNormal, FloatLayout::kIeeeBigEndian}},
    {785, {kBE, DecimalLayout::kNormal, FloatLayout::kHexf}},
    {3, {kLE, DecimalLayout::kNormal, FloatLayout::kIeeeLittleEndian}},
    {15, {kLE, DecimalLayout::kNormal, FloatLayout::kIeeeLittleEndian}},
    {48, {kLE, DecimalLayout::kUnsupported, FloatLayout::kIeeeLittleEndian}},
    {240, {kLE, DecimalLayout::kUnsupported, FloatLayout::kIeeeLittleEndian}},
    {1024, {kLE, DecimalLayout::kNormal, FloatLayout::kUnsupported}},
    {3840, {kLE, DecimalLayout::kNormal, FloatLayout::kUnsupported}},
    // Reserved bits change nothing.
    {VXENC_RESERVED_MASK | VXENC_NATIVE, {kLE, DecimalLayout::kReversed, FloatLayout::kIeeeLittleEndian}},
    {0x7FFFF000 | 273, {kBE, DecimalLayout::kNormal, FloatLayout::kIeeeBigEndian}},
    {-1, {kLE, DecimalLayout::kUnsupported, FloatLayout::kUnsupported}},
};

// The host order is asserted before the loop because rows such as 0, 3 and 1024 expect
// little-endian integers as the fallback; on another host they would fail for a reason unrelated
// to the encoding. The fields are compared one by one so that a failure names the field as well as
// the encoding.
TEST(EncodingLayout, EveryFieldValueNamesItsLayout) {
  ASSERT_EQ(hostByteOrder(), kLE);
  for (const LayoutCase& c : kLayoutCases) {
    SCOPED_TRACE(c.encoding);
    const EncodingLayout got = encodingLayout(c.encoding);
    EXPECT_EQ(got.integers, c.layout.integers);
    EXPECT_EQ(got.decimals, c.layout.decimals);
    EXPECT_EQ(got.floats, c.layout.floats);
  }
}

// Reversal hangs on the lowest hexadecimal digit: 273 (0x111) and 1 have a 1 there and reverse,
// while 546 (0x222), 0, 2 and 3 leave the bytes as they are.
TEST(CondReverse, ReversesOnlyForMostSignificantFirstIntegers) {
  const struct {
    std::int32_t encoding;
    const char* bytes;
  } cases[] = {{273, "04 03 02 01"}, {1, "04 03 02 01"}, {VXENC_RESERVED_MASK | 1, "04 03 02 01"},
               {546, "01 02 03 04"}, {0, "01 02 03 04"},  {3, "01 02 03 04"}, {2, "01 02 03 04"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoding);
    // A new buffer for each row, since condReverse works in place and a reversed one would spoil
    // the next comparison.
    ByteString b = hex("01 02 03 04");
    condReverse(b.data(), b.size(), c.encoding);
    EXPECT_EQ(hexText(b), hexText(hex(c.bytes)));
  }
}

// value is wider than the kinds under test so that a row can hold numbers just past their ranges,
// such as INT32_MAX + 1. readBack differs from value for true booleans, where 7 is written as 01
// and read as -1; it is not looked at when bytes is nullptr.
struct IntegerCase {
  IntegerKind kind;
  std::int64_t value;
  std::int32_t encoding;
  const char* bytes;  // expected bytes, or nullptr when the write is refused
  std::int64_t readBack;
};

constexpr auto kS8 = IntegerKind::kSigned8;
constexpr auto kU8 = IntegerKind::kUnsigned8;
constexpr auto kS16 = IntegerKind::kSigned16;
constexpr auto kU16 = IntegerKind::kUnsigned16;
constexpr auto kS32 = IntegerKind::kSigned32;
constexpr auto kBool = IntegerKind::kBoolean;

// Accepted limits stand beside refused neighbours: 32767 and 32768 for kS16, 65535 and 65536 for
// kU16, -128 and -129 for kS8. Nothing is cut to fit: 200 is refused as kS8 although its low byte
// C8 could be stored, while kU8 takes it.
const IntegerCase kIntegerCases[] = {
    {kS32, 1, 546, "01 00 00 00", 1},
    {kS32, 1, 273, "00 00 00 01", 1},
    {kS32, 0, 273, "00 00 00 00", 0},
    {kS32, -2, 0, "FE FF FF FF", -2},
    {kS32, INT32_MIN, 273, "80 00 00 00", INT32_MIN},
    {kS32, INT32_MAX, 546, "FF FF FF 7F", INT32_MAX},
    {kS32, std::int64_t{INT32_MAX} + 1, 546, nullptr, 0},
    {kS16, -2, 273, "FF FE", -2},
    {kS16, -32768, 546, "00 80", -32768},
    {kS16, 32767, 273, "7F FF", 32767},
    {kS16, 32768, 273, nullptr, 0},
    {kU16, 65534, 273, "FF FE", 65534},
    {kU16, 65535, 546, "FF FF", 65535},
    {kU16, 65536, 546, nullptr, 0},
    {kU16, -1, 546, nullptr, 0},
    {kS8, 200, 546, nullptr, 0},
    {kS8, -128, 546, "80", -128},
    {kS8, 127, 273, "7F", 127},
    {kS8, -129, 273, nullptr, 0},
    {kU8, 200, 546, "C8", 200},
    {kU8, 255, 273, "FF", 255},
    {kU8, -1, 273, nullptr, 0},
    {kU8, 256, 273, nullptr, 0},
    {kBool, 7, 546, "01", -1},
    {kBool, -1, 273, "01", -1},
    {kBool, 0, 546, "00", 0},
};

TEST(Integers, WriteTheEncodingsBytesAndReadThemBack) {
  for (const IntegerCase& c : kIntegerCases) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " value " << c.value << " encoding "
                                    << c.encoding);
    // Filled with 0xEE, which appears in no expected row, so that a refused write that touched the
    // buffer shows up.
    ByteString out(integerWidth(c.kind), 0xEE);
    const std::int32_t code = encodeInteger(c.value, c.kind, c.encoding, out.data());
    if (c.bytes == nullptr) {
      EXPECT_EQ(code, VXRC_WRITE_VALUE_ERROR);
      EXPECT_EQ(out, ByteString(out.size(), 0xEE)) << "a refused write leaves the bytes";
      continue;
    }
    // Stops on an unexpected code: the buffer might still be filler, and the read below would then
    // report a second, misleading failure.
    ASSERT_EQ(code, 0);
    EXPECT_EQ(hexText(out), hexText(hex(c.bytes)));
    // 99 is no row's readBack, so a read that returns 0 without storing anything is caught.
    std::int64_t value = 99;
    EXPECT_EQ(decodeInteger(out.data(), out.size(), c.kind, c.encoding, &value), 0);
    EXPECT_EQ(value, c.readBack);
  }
}

// The same bytes under different kinds and orders: with 273, FF FE is 65534 as kU16 and -2 as
// kS16, but with 546 it is 65279 (0xFEFF) as kU16. 7F read as a boolean gives -1, so a true value
// need not be the 01 that encodeInteger writes.
TEST(Integers, ReadSignAndWidthFromTheKind) {
  const struct {
    const char* bytes;
    IntegerKind kind;
    std::int32_t encoding;
    std::int64_t value;
  } cases[] = {
      {"C8", kS8, 546, -56},           {"C8", kU8, 546, 200},          {"7F", kBool, 546, -1},
      {"FF FE", kU16, 273, 65534},     {"FF FE", kS16, 273, -2},       {"FF FE", kU16, 546, 65279},
      {"FF FF FF FF", kS32, 546, -1},  {"12 34 56 78", kS32, 273, 0x12345678},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ByteString in = hex(c.bytes);
    // No row expects 0, so the starting value cannot pass for a result.
    std::int64_t value = 0;
    ASSERT_EQ(decodeInteger(in.data(), in.size(), c.kind, c.encoding, &value), 0);
    EXPECT_EQ(value, c.value);
  }
}

TEST(Integers, ShortDataIsReportedAndNotRead) {
  const ByteString in = hex("01 02 03");
  std::int64_t value = 5;
  EXPECT_EQ(decodeInteger(in.data(), in.size(), kS32, 546, &value), VXRC_INSUFFICIENT_DATA);
  // The 5 is gone: a short read clears the output, so a caller that overlooks the code does not go
  // on with an old number.
  EXPECT_EQ(value, 0);
  // The length argument decides, not the buffer behind it: one byte is too few for kS16 although
  // three are there.
  EXPECT_EQ(decodeInteger(in.data(), 1, kS16, 546, &value), VXRC_INSUFFICIENT_DATA);
  // With length 0 the pointer may be null, which requires the length check to come before any
  // access to the data.
  EXPECT_EQ(decodeInteger(nullptr, 0, kU8, 546, &value), VXRC_INSUFFICIENT_DATA);
  // Exactly enough bytes is a success; the third byte lies outside the given length and plays no
  // part.
  EXPECT_EQ(decodeInteger(in.data(), 2, kS16, 273, &value), 0);
  EXPECT_EQ(value, 0x0102);
}

// The two four-byte kinds share a width but not a range on reading: the HEXF bytes 61 10 00 00
// (2^128) give a value as kFour, whose result may exceed a single, and an error as kSingle.
constexpr auto kSingle = FloatKind::kSingle;
constexpr auto kFour = FloatKind::kDoubleInFour;
constexpr auto kDouble = FloatKind::kDouble;
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// value is a double for each kind, so that a kFour row can offer 1e39, which a single cannot hold.
// bytes is nullptr where code is not 0 and must then not be passed to hex.
struct FloatWriteCase {
  FloatKind kind;
  double value;
  std::int32_t encoding;
  const char* bytes;  // expected bytes when the code is 0
  std::int32_t code;
};

// 1.5 with 785 is 41 18 00 00: exponent byte 0x41 means 16^1 and the fraction 0x18/0x100 is
// 0.09375, giving 1.5. The kFour limit follows the target format: 1e39 is past the largest IEEE
// single, about 3.4e38, but within HEXF, which reaches about 7.2e75. The digits cut from 0.1 start
// with 9, so rounding would have ended it in 9A. A value too small for HEXF, such as 1e-300, is
// refused instead of becoming zero.
const FloatWriteCase kFloatWrites[] = {
    {kSingle, 1.5, 546, "00 00 C0 3F", 0},
    {kSingle, 1.5, 273, "3F C0 00 00", 0},
    {kSingle, 1.5, 785, "41 18 00 00", 0},
    {kSingle, 1.5, 0, "00 00 C0 3F", 0},
    {kSingle, -0.0, 546, "00 00 00 80", 0},
    {kSingle, kInf, 546, "00 00 80 7F", 0},         // IEEE holds infinity
    {kSingle, kInf, 785, nullptr, VXRC_WRITE_VALUE_ERROR},  // HEXF does not
    {kDouble, 1.0, 546, "00 00 00 00 00 00 F0 3F", 0},
    {kDouble, -2.0, 273, "C0 00 00 00 00 00 00 00", 0},
    {kDouble, 1.0, 785, "41 10 00 00 00 00 00 00", 0},
    {kDouble, 0.0, 785, "00 00 00 00 00 00 00 00", 0},
    {kDouble, 1e300, 546, "9C 75 00 88 3C E4 37 7E", 0},
    {kDouble, 1e300, 785, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kDouble, kNaN, 785, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kDouble, -kInf, 785, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kDouble, 1e-300, 785, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kFour, 0.1, 546, "CD CC CC 3D", 0},             // narrowed to a single, rounded
    {kFour, 0.1, 785, "40 19 99 99", 0},             // short HEXF, cut
    // The largest single itself passes; the next double above it does not.
    {kFour, 0x1.fffffep127, 546, "FF FF 7F 7F", 0},
    {kFour, -0x1.fffffe0000001p127, 273, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kFour, 1e39, 546, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kFour, -1e39, 273, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kFour, 1e39, 785, "61 2F 05 0F", 0},
    {kFour, 7.23700514597312e75, 785, "7F FF FF FF", 0},
    {kFour, 7.2370052e75, 785, nullptr, VXRC_WRITE_VALUE_ERROR},
    {kFour, kNaN, 785, nullptr, VXRC_WRITE_VALUE_ERROR},
    // An unsupported float encoding, after the range checks.
    {kSingle, 1.5, 1024, nullptr, VXRC_TARGET_FLOAT_ENC_ERROR},
    {kDouble, 1.5, 3840, nullptr, VXRC_TARGET_FLOAT_ENC_ERROR},
    {kFour, 1e39, 1024, nullptr, VXRC_WRITE_VALUE_ERROR},
};

TEST(Floats, WriteTheEncodingsBytes) {
  for (const FloatWriteCase& c : kFloatWrites) {
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.kind) << " value " << c.value << " encoding "
                                    << c.encoding);
    ByteString out(floatWidth(c.kind), 0xEE);
    // A wrong code ends the test, because the branch below chooses what to compare by the expected
    // code.
    ASSERT_EQ(encodeFloat(c.value, c.kind, c.encoding, out.data()), c.code);
    if (c.code != 0) {
      EXPECT_EQ(out, ByteString(out.size(), 0xEE)) << "a refused write leaves the bytes";
    } else {
      EXPECT_EQ(hexText(out), hexText(hex(c.bytes)));
    }
  }
}

// bytes is set in failing rows too, since the input is what provokes the failure; value is 0
// wherever code is not 0.
struct FloatReadCase {
  FloatKind kind;
  const char* bytes;
  std::int32_t encoding;
  double value;
  std::int32_t code;
};

// IEEE infinity can be written but is refused on reading, as is NaN. Two HEXF rows by hand: 42 64
// is 0x64/0x100 × 16^2 = 100, and 61 10 is 0x10/0x100 × 16^33 = 2^128. The kFour row for CD CC CC
// 3D expects 0.1f widened to a double, which is not the double 0.1.
const FloatReadCase kFloatReads[] = {
    {kSingle, "00 00 C0 3F", 546, 1.5, 0},
    {kSingle, "3F C0 00 00", 273, 1.5, 0},
    {kSingle, "41 18 00 00", 785, 1.5, 0},
    {kSingle, "7F 80 00 00", 273, 0, VXRC_FLOAT_CONVERSION_ERROR},  // infinity
    {kSingle, "7F C0 00 00", 273, 0, VXRC_FLOAT_CONVERSION_ERROR},  // NaN
    {kSingle, "60 FF FF FF", 785, 0x1.fffffep127, 0},               // the largest single
    {kSingle, "61 10 00 00", 785, 0, VXRC_FLOAT_CONVERSION_ERROR},  // 2^128: HEXF has it, a single not
    {kFour, "61 10 00 00", 785, 0x1p128, 0},
    {kFour, "CD CC CC 3D", 546, static_cast<double>(0.1f), 0},
    {kDouble, "42 64 00 00 00 00 00 00", 785, 100.0, 0},
    {kDouble, "C2 64 00 00 00 00 00 00", 785, -100.0, 0},
    {kDouble, "3F F0 00 00 00 00 00 00", 273, 1.0, 0},
    {kDouble, "00 00 00 00 00 00 F0 7F", 546, 0, VXRC_FLOAT_CONVERSION_ERROR},
    {kDouble, "00 00 00 00 00 00 F0 3F", 1024, 0, VXRC_SOURCE_FLOAT_ENC_ERROR},
    {kSingle, "00 00 00 00", 3840, 0, VXRC_SOURCE_FLOAT_ENC_ERROR},
};

TEST(Floats, ReadTheEncodingsBytes) {
  for (const FloatReadCase& c : kFloatReads) {
    SCOPED_TRACE(::testing::Message() << c.bytes << " encoding " << c.encoding);
    const ByteString in = hex(c.bytes);
    // Starting at 99 lets the last comparison prove both outcomes: a good read stores its number
    // and a failed one stores 0.
    double value = 99;
    EXPECT_EQ(decodeFloat(in.data(), in.size(), c.kind, c.encoding, &value), c.code);
    EXPECT_EQ(value, c.value);
  }
}

TEST(Floats, ShortDataIsReportedAndNotRead) {
  const ByteString in = hex("00 00 C0 3F");
  double value = 1;
  EXPECT_EQ(decodeFloat(in.data(), 3, kSingle, 546, &value), VXRC_INSUFFICIENT_DATA);
  EXPECT_EQ(value, 0);
  // HEXF does not lower the width: a double needs eight bytes there too, and four are offered.
  EXPECT_EQ(decodeFloat(in.data(), in.size(), kDouble, 785, &value), VXRC_INSUFFICIENT_DATA);
}

TEST(Floats, EveryWrittenValueReadsBackInEveryEncoding) {
  // The short HEXF fraction has 24 bits, but its first hexadecimal digit may begin with up to
  // three zero bits, which leaves 21 to count on. A value added with more bits could fail the
  // exact comparison although the conversion is right. It must also be in range as a single, since
  // all three kinds are tried.
  const double values[] = {0.0, 1.0, -1.0, 0.5, 0x1p-100, -123456.75, 0x1.5p127, 65504.0};
  for (std::int32_t encoding : {546, 273, 0, 785, VXENC_RESERVED_MASK | 785}) {
    for (double v : values) {
      SCOPED_TRACE(::testing::Message() << v << " encoding " << encoding);
      for (FloatKind kind : {kSingle, kFour, kDouble}) {
        // Sized for the widest kind; floatWidth(kind) tells the read how many of these bytes
        // belong to the value.
        std::uint8_t bytes[8];
        // The four-byte kinds are compared with what a single holds. The listed values are exact
        // as singles, so the cast changes none of them.
        const double written = kind == kDouble ? v : static_cast<double>(static_cast<float>(v));
        ASSERT_EQ(encodeFloat(written, kind, encoding, bytes), 0);
        double back = 0;
        ASSERT_EQ(decodeFloat(bytes, floatWidth(kind), kind, encoding, &back), 0);
        // Every value here has at most 21 significant bits, which even the
        // short HEXF form holds exactly.
        EXPECT_EQ(back, written);
      }
    }
  }
}

}  // namespace
