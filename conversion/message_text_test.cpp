// Message strings through the engine's generated tables: EBCDIC and the mixed
// double-byte host sets both ways, the Unicode family's byte orders, the
// system code page for character set 0, and the length rules of the string
// reads and writes.
#include "conversion/message_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "binding/vxapi.h"
#include "conversion/encodings_test_util.h"
#include "conversion/engine_test_util.h"

namespace {

using namespace vx::conversion;
using vx::conversion::testing::ByteString;
using vx::conversion::testing::hex;
using vx::conversion::testing::hexText;

// Gtest builds a new fixture object for each test, so each has its own env_, started in SetUp once
// the code set is pinned. The helpers check with EXPECT, not ASSERT, so after a wrong return code
// the test still goes on to compare the data.
class MessageText : public ::testing::Test {
 protected:
  void SetUp() override {
    // The system code page comes from the locale's character set: 819 here.
    vx::support::setCodesetForTesting("ISO-8859-1");
    // The code set is replaced first, so start already runs under it. If this assertion fails,
    // gtest skips the test body but still calls TearDown, which takes the replacement back.
    ASSERT_EQ(env_.start(), 0);
  }
  void TearDown() override { vx::support::setCodesetForTesting(nullptr); }

  // Ends common services before collecting the trace text, so a test calls this after its last
  // conversion: conversions need the services started.
  std::string trace() {
    xvxTermCommonServices("OVX");
    return env_.traceText();
  }

  // Returns whatever the call left in the vector. The 0xEE put there beforehand would show up if a
  // failing call did not clear its output.
  static ByteString write(std::u16string_view text, std::int32_t ccsid, std::int32_t encoding,
                          std::int32_t expectedCode = 0) {
    ByteString bytes{0xEE};
    EXPECT_EQ(encodeMessageString(text, ccsid, encoding, &bytes), expectedCode);
    return bytes;
  }

  // Offers the whole array as both the available bytes and the length, so the insufficient-data
  // check cannot fire here; tests of that rule call the read functions directly.
  static std::u16string read(const ByteString& bytes, std::int32_t ccsid, std::int32_t encoding,
                             std::int32_t expectedCode = 0) {
    std::u16string text = u"untouched";
    EXPECT_EQ(readMessageString(bytes.data(), bytes.size(), static_cast<std::int32_t>(bytes.size()), ccsid,
                                encoding, &text),
              expectedCode);
    return text;
  }

  vx::conversion::testing::EngineEnvironment env_{"msgtext", vx::conversion::testing::buildTreeWorkPath()};
};

TEST_F(MessageText, EbcdicSetsGiveTheirOwnBytesAndReadBack) {
  const struct {
    std::int32_t ccsid;
    std::u16string text;
    const char* bytes;
  } cases[] = {
      // '!' and '[' stand at different places in the two EBCDIC sets.
      {37, u"A!a[1", "C1 5A 81 BA F1"},
      {500, u"A!a[1", "C1 4F 81 4A F1"},
      {37, u"Gr\u00FC\u00DFe, caf\u00E9", "C7 99 DC 59 85 6B 40 83 81 86 51"},
      {500, u"Gr\u00FC\u00DFe, caf\u00E9", "C7 99 DC 59 85 6B 40 83 81 86 51"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ccsid);
    const ByteString bytes = write(c.text, c.ccsid, VXENC_NATIVE);
    EXPECT_EQ(hexText(bytes), hexText(hex(c.bytes)));
    // Decodes the bytes just produced, not those of the table, so the round trip is checked on its
    // own.
    EXPECT_EQ(read(bytes, c.ccsid, VXENC_NATIVE), c.text);
  }
}

TEST_F(MessageText, MixedDoubleByteSetsRoundTrip) {
  const struct {
    std::int32_t ccsid;
    std::u16string text;
    std::uint8_t first;  // the first character's single byte
  } cases[] = {
      {930, u"ABC 123 \u65E5\u672C\u8A9E X", 0xC1},          // Japanese, katakana single bytes
      {939, u"abc \u65E5\u672C\u8A9E\u6587\u5B57 x", 0x81},  // Japanese, Latin single bytes
      {933, u"ABC \uD55C\uAD6D\uC5B4 1", 0xC1},              // Korean
      {935, u"ABC \u4E2D\u6587\u8F6C\u6362 1", 0xC1},        // simplified Chinese
      {937, u"ABC \u4E2D\u6587\u8F49\u63DB 1", 0xC1},        // traditional Chinese
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ccsid);
    const ByteString bytes = write(c.text, c.ccsid, VXENC_NATIVE);
    // Stops here on an empty result, because bytes[0] would then not exist.
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes[0], c.first);
    // One double-byte run between shift-out and shift-in, two bytes a character.
    const auto so = std::find(bytes.begin(), bytes.end(), 0x0E);
    const auto si = std::find(bytes.begin(), bytes.end(), 0x0F);
    // Both shift bytes must be found before their distance means anything.
    ASSERT_NE(so, bytes.end());
    ASSERT_NE(si, bytes.end());
    // The shift bytes themselves are not counted. For 930, eight single bytes put shift-out at
    // index 8 and shift-in at 15, so 15 - 8 - 1 = 6 bytes hold the three characters.
    EXPECT_EQ((si - so - 1) % 2, 0);
    EXPECT_EQ(read(bytes, c.ccsid, VXENC_NATIVE), c.text);
    // A fixed field cut inside the run fails; one with room pads with NULs.
    ByteString field;
    // One byte less than the text takes is enough for a refusal; the write does not shorten the
    // text to fit.
    EXPECT_EQ(encodeNullTerminatedString(c.text, static_cast<std::int32_t>(bytes.size()) - 1, c.ccsid,
                                         VXENC_NATIVE, &field),
              VXRC_WRITE_VALUE_ERROR);
    // Three bytes more than the text takes, so the field ends in three NUL bytes.
    ASSERT_EQ(encodeNullTerminatedString(c.text, static_cast<std::int32_t>(bytes.size()) + 3, c.ccsid,
                                         VXENC_NATIVE, &field),
              0);
    std::u16string back;
    ASSERT_EQ(readNullTerminatedString(field.data(), field.size(), static_cast<std::int32_t>(field.size()), c.ccsid,
                                       VXENC_NATIVE, &back),
              0);
    // The padding decodes to NUL characters, and the read cuts the text at the first of them, so
    // the original comes back without a trace of the field's length.
    EXPECT_EQ(back, c.text);
  }
}

// Runs one table in both directions. The bytes 00 41 are U+0041 under 273 (273 & 15 = 1) but
// U+4100 under 546 (546 & 15 = 2). An integer field of 0 counts as most significant byte first
// here, unlike in condReverse, where it means the host's order.
TEST_F(MessageText, UnicodeFamilyFollowsTheIntegerByteOrder) {
  const struct {
    std::int32_t ccsid;
    std::int32_t encoding;
    const char* bytes;
    std::u16string text;
  } cases[] = {
      {1200, 273, "00 41 00 42", u"AB"},
      {1200, 546, "00 41 00 42", u"\u4100\u4200"},
      {1200, 546, "41 00 42 00", u"AB"},
      {13488, 546, "41 00 42 00", u"AB"},
      {13488, 0, "00 41 00 42", u"AB"},
      {17584, 1, "00 41 00 42", u"AB"},
      {13488, VXENC_RESERVED_MASK | 2, "41 00 42 00", u"AB"},
      {1200, 273, "00 41 00", u"A"},  // a final odd byte is no character
      {1200, 546, "", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ccsid << " " << c.encoding << " " << c.bytes);
    EXPECT_EQ(read(hex(c.bytes), c.ccsid, c.encoding), c.text);
    // Odd-sized rows are read but not written back: a write produces whole 16-bit units, so u"A"
    // gives 00 41 and not the row's three bytes.
    if (hex(c.bytes).size() % 2 == 0) {
      EXPECT_EQ(hexText(write(c.text, c.ccsid, c.encoding)), hexText(hex(c.bytes)));
    }
  }
}

TEST_F(MessageText, CharacterSetZeroIsTheSystemCodePage) {
  EXPECT_EQ(hexText(write(u"caf\u00E9", 0, VXENC_NATIVE)), "63 61 66 E9");
  EXPECT_EQ(read(hex("63 61 66 E9"), 0, VXENC_NATIVE), u"caf\u00E9");
  const std::string text = trace();
  // The trace names 819, not 0, which shows that the zero was resolved before the conversion. The
  // two directions word their line differently ("CharacterSet" on writes, "Character set" on
  // reads), so the search strings must keep that difference.
  EXPECT_NE(text.find("CharacterSet conversion from 1200 to 819, rc = 0"), std::string::npos);
  EXPECT_NE(text.find("Character set conversion from 819 to 1200, rc = 0"), std::string::npos);
}

TEST_F(MessageText, FailedConversionsAreNotConverted) {
  // A character set the engine does not know, both ways.
  EXPECT_EQ(write(u"abc", 4242, VXENC_NATIVE, VXRC_NOT_CONVERTED), ByteString{});
  // The input is valid EBCDIC text, so the unknown character set alone causes the failure.
  EXPECT_EQ(read(hex("81 82 83"), 4242, VXENC_NATIVE, VXRC_NOT_CONVERTED), u"");
  // Broken input: a double-byte run that never ends.
  EXPECT_EQ(read(hex("C1 0E 45 41"), 930, VXENC_NATIVE, VXRC_NOT_CONVERTED), u"");
  // An output that fills is a failure, not a shorter string; so is a Unicode
  // text larger than the room offered.
  const ByteString in = hex("C1 C2 C3");
  // Four bytes hold two 16-bit units, while the three characters of C1 C2 C3 need six bytes.
  std::uint8_t out[4];
  std::int32_t outLength = 4;
  EXPECT_EQ(ConvertStrToDefault(in.data(), 3, out, &outLength, 37, VXENC_NATIVE), VXRC_NOT_CONVERTED);
  // The length is both input and output, so it is set again before each call; otherwise a call
  // would take what the last one left there as its capacity.
  outLength = 2;
  EXPECT_EQ(ConvertStrToDefault(in.data(), 3, out, &outLength, 1200, VXENC_NATIVE), VXRC_NOT_CONVERTED);
  outLength = 2;
  EXPECT_EQ(ConvertStrFromDefault(in.data(), 3, out, &outLength, 13488, VXENC_NATIVE), VXRC_NOT_CONVERTED);
  // The capacity is set to a valid value again, which leaves the negative input length as the one
  // thing wrong.
  outLength = 4;
  EXPECT_EQ(ConvertStrToDefault(in.data(), -1, out, &outLength, 37, VXENC_NATIVE), VXRC_NOT_CONVERTED);
}

TEST_F(MessageText, ReadsCheckTheirLengthsFirst) {
  const ByteString data = hex("C1 C2 C3");
  std::u16string text = u"x";
  EXPECT_EQ(readMessageString(data.data(), data.size(), -1, 37, VXENC_NATIVE, &text), VXRC_NEGATIVE_LENGTH);
  EXPECT_EQ(text, u"");
  EXPECT_EQ(readMessageString(data.data(), data.size(), 4, 37, VXENC_NATIVE, &text), VXRC_INSUFFICIENT_DATA);
  // Zero bytes asked of zero available is a success with empty text, not missing data.
  EXPECT_EQ(readMessageString(data.data(), 0, 0, 37, VXENC_NATIVE, &text), 0);
  EXPECT_EQ(text, u"");
  // The length decides what is read, not the bytes available: two of the three bytes give "AB".
  EXPECT_EQ(readMessageString(data.data(), data.size(), 2, 37, VXENC_NATIVE, &text), 0);
  EXPECT_EQ(text, u"AB");
  // The NUL-terminated read has the same length check: 5 bytes are asked for and 3 are there.
  EXPECT_EQ(readNullTerminatedString(data.data(), data.size(), 5, 37, VXENC_NATIVE, &text), VXRC_INSUFFICIENT_DATA);
  const ByteString field = hex("81 82 83 00 00 00");
  ASSERT_EQ(readNullTerminatedString(field.data(), field.size(), 6, 37, VXENC_NATIVE, &text), 0);
  EXPECT_EQ(text, u"abc");
}

TEST_F(MessageText, NullTerminatedFieldsAreExactlyTheirLength) {
  const struct {
    std::int32_t length;
    std::int32_t code;
    const char* bytes;
  } cases[] = {
      {6, 0, "61 62 63 00 00 00"},
      {3, 0, "61 62 63"},
      {2, VXRC_WRITE_VALUE_ERROR, ""},
      {0, VXRC_WRITE_VALUE_ERROR, ""},
      {-1, VXRC_NEGATIVE_LENGTH, ""},
  };
  // A length of 0 is valid in itself but too small for three characters, so it gives the write
  // error; -1 is refused with a code of its own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    ByteString field{0xEE};
    EXPECT_EQ(encodeNullTerminatedString(u"abc", c.length, 819, VXENC_NATIVE, &field), c.code);
    EXPECT_EQ(hexText(field), hexText(hex(c.bytes)));
  }
  ByteString field;
  // The field would have room for the text. A failed conversion is reported as a write value error
  // here, not as the VXRC_NOT_CONVERTED that encodeMessageString gives.
  EXPECT_EQ(encodeNullTerminatedString(u"abc", 8, 4242, VXENC_NATIVE, &field), VXRC_WRITE_VALUE_ERROR);
  // Empty text still fills the field, with padding alone.
  EXPECT_EQ(encodeNullTerminatedString(u"", 2, 819, VXENC_NATIVE, &field), 0);
  EXPECT_EQ(hexText(field), "00 00");
}

TEST_F(MessageText, UtfStringsCarryABigEndianLengthWhateverTheEncoding) {
  ByteString bytes;
  ASSERT_EQ(encodeUtfString(u"abc", &bytes), 0);
  EXPECT_EQ(hexText(bytes), "00 03 61 62 63");
  ASSERT_EQ(encodeUtfString(u"", &bytes), 0);
  EXPECT_EQ(hexText(bytes), "00 00");
  // The length counts UTF-8 bytes, not characters: two for U+00E9 and three for U+65E5 make 5.
  ASSERT_EQ(encodeUtfString(u"\u00E9\u65E5", &bytes), 0);
  EXPECT_EQ(hexText(bytes), "00 05 C3 A9 E6 97 A5");

  // 65535 bytes of UTF-8 fit the length; 65536 do not.
  std::u16string longest(32767, u'\u00E9');
  // The 32767 two-byte characters take 65534 bytes; this one-byte letter brings the text to 65535,
  // the largest value two length bytes can hold.
  longest += u'a';
  ASSERT_EQ(encodeUtfString(longest, &bytes), 0);
  // The 65535 bytes of text plus the 2 length bytes.
  EXPECT_EQ(bytes.size(), 65537u);
  EXPECT_EQ(hexText(ByteString(bytes.begin(), bytes.begin() + 2)), "FF FF");
  std::u16string text;
  std::size_t consumed = 0;
  ASSERT_EQ(readUtfString(bytes.data(), bytes.size(), &text, &consumed), 0);
  EXPECT_EQ(text, longest);
  EXPECT_EQ(consumed, 65537u);
  // 32768 characters of two bytes are 65536 bytes, one more than the length can express. The
  // vector still holds the previous result, so the check for emptiness below shows that a failure
  // clears it.
  EXPECT_EQ(encodeUtfString(std::u16string(32768, u'\u00E9'), &bytes), VXRC_STRING_LENGTH_TOO_BIG);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(MessageText, UtfReadsConsumeWhatTheyRead) {
  const struct {
    const char* bytes;
    std::int32_t code;
    std::u16string text;
    std::size_t consumed;
  } cases[] = {
      {"00 03 61 62 63 64", 0, u"abc", 5},
      {"00 02 C3 A9", 0, u"\u00E9", 4},
      {"00 00 61", 0, u"", 2},
      {"00 05 61 62 63", VXRC_INSUFFICIENT_DATA, u"", 2},  // the text is not there: only the length goes
      {"00", VXRC_INSUFFICIENT_DATA, u"", 1},
      {"01", VXRC_INSUFFICIENT_DATA, u"", 1},
      {"", VXRC_INSUFFICIENT_DATA, u"", 0},
      {"00 02 C3 28", VXRC_NOT_CONVERTED, u"", 2},  // broken UTF-8
  };
  // A length byte that is present counts as consumed even on failure, but the text's n bytes count
  // just when the text was read. With the single byte 00 the length reads as 0 and the text step
  // has nothing to miss, yet the code stays 6114; with 01 the length reads as 256.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const ByteString data = hex(c.bytes);
    std::u16string text = u"x";
    // No row expects 99, so a call that fails to set the count is noticed.
    std::size_t consumed = 99;
    EXPECT_EQ(readUtfString(data.data(), data.size(), &text, &consumed), c.code);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(consumed, c.consumed);
  }
}

TEST_F(MessageText, ConversionsAreTraced) {
  // Data with the most significant byte first must be swapped on a little-endian host, and the
  // "machine types differ" line below depends on that. Four bytes in give four bytes out.
  read(hex("00 41 00 42"), 1200, 273);
  write(u"A", 37, VXENC_NATIVE);
  const std::string text = trace();
  // Each line is searched for on its own, so the order in the trace is not checked; a missing line
  // is named in the failure message and the loop goes on.
  for (const char* line : {"-->ConvertStrToDefault", "Readstring instrlen = 4", "String before conversion: ",
                           "String is unicode - no data conversion necessary",
                           "Local and Source machine types differ - byteswap unicode string",
                           "String passed to HostScript:", "<--ConvertStrToDefault (rc= VXRC_NONE)",
                           "Input length was 4, output length was 4", "-->ConvertStrFromDefault",
                           "WriteString instrlen = 2, outstrlen = 4",
                           "CharacterSet conversion from 1200 to 37, rc = 0", "String after conversion:",
                           "String passed to target:"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

}  // namespace
