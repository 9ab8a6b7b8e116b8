// The UCS-2, UTF-8 and EUC converters: decoder and encoder edge cases over
// the generated tables, and corrupt tables of the further layouts.
#include <gtest/gtest.h>

#include <string>

#include "conversion/engine_test_util.h"

namespace {

using namespace vx::conversion::testing;

// These match the converter's shift-out and shift-in bytes, which open and close a double-byte
// segment in mixed host data.
constexpr int SO = 0x0E, SI = 0x0F;

// One conversion with its full expected result. After an error `out` holds just the characters
// converted before it, without padding; after a truncation it also holds the zero bytes that fill
// the capacity.
struct Case {
  const char* what;
  int from, to;
  Bytes in;
  std::size_t capacity;
  std::int32_t code;
  Bytes out;
};

// GoogleTest builds a new fixture object for each test, so a test may end the common services
// itself without disturbing the next one.
class UnicodeConverters : public ::testing::Test {
 protected:
  // ASSERT macros cannot be used in a constructor, so a failed start is recorded as a non-fatal
  // failure and the test body still runs.
  UnicodeConverters() : env_("unicode", buildTreeWorkPath()) { EXPECT_EQ(env_.start(), xecOK); }
  EngineEnvironment env_;
};

TEST_F(UnicodeConverters, DecodeAndEncode) {
  // The capacities are part of the cases. With 5 bytes for two double-byte host characters, SO and
  // the first pair take 3; the second pair needs 3 more, its own two and the closing SI, but 2 are
  // left. The encoder therefore writes SI, refuses the pair, and one zero byte pads the output. SO
  // directly followed by SI opens no segment: the decoder passes both on as single bytes, hence 0E
  // 00 0F 00.
  const Case cases[] = {
      {"UCS-2 A to UTF-8", 1200, 1208, bytes({0x41, 0x00}), 4, xecOK, bytes({0x41})},
      {"UCS-2 e-acute to UTF-8", 1200, 1208, bytes({0xE9, 0x00}), 4, xecOK, bytes({0xC3, 0xA9})},
      {"UCS-2 euro to UTF-8", 1200, 1208, bytes({0xAC, 0x20}), 4, xecOK, bytes({0xE2, 0x82, 0xAC})},
      {"UTF-8 e-acute to UCS-2", 1208, 1200, bytes({0xC3, 0xA9}), 4, xecOK, bytes({0xE9, 0x00})},
      {"UTF-8 three bytes to UCS-2", 1208, 13488, bytes({0xE2, 0x82, 0xAC}), 4, xecOK, bytes({0xAC, 0x20})},
      {"UCS-2 and its twin copy", 1200, 13488, bytes({0x41, 0x00}), 4, xecOK, bytes({0x41, 0x00})},
      {"a lone lead byte at the end", 1208, 1200, bytes({0x41, 0xC3}), 4, xecX_E_DBCS_ERR, bytes({0x41, 0x00})},
      {"a three-byte form cut short", 1208, 1200, bytes({0xE2, 0x82}), 4, xecX_E_DBCS_ERR, bytes({})},
      {"a four-byte form", 1208, 1200, bytes({0xF0, 0x9F, 0x98, 0x80}), 8, xecX_E_DBCS_ERR, bytes({})},
      {"a lone continuation byte", 1208, 1200, bytes({0x80}), 4, xecX_E_DBCS_ERR, bytes({})},
      {"a second byte that is no continuation", 1208, 1200, bytes({0xC3, 0x41}), 4, xecX_E_DBCS_ERR, bytes({})},
      {"a third byte that is no continuation", 1208, 1200, bytes({0xE2, 0x82, 0x41}), 4, xecX_E_DBCS_ERR,
       bytes({})},
      {"an over-long two-byte form", 1208, 1200, bytes({0xC0, 0xAF}), 4, xecX_E_DBCS_ERR, bytes({})},
      {"an over-long three-byte form", 1208, 1200, bytes({0xE0, 0x80, 0xAF}), 4, xecX_E_DBCS_ERR, bytes({})},
      {"an odd UCS-2 length", 1200, 1208, bytes({0x41, 0x00, 0x42}), 4, xecX_E_DBCS_ERR, bytes({0x41})},
      {"UTF-8 output with no room for a three-byte character", 1200, 1208, bytes({0x41, 0x00, 0xAC, 0x20}), 3,
       xecX_W_INVALID_LEN, bytes({0x41, 0, 0})},
      {"UCS-2 output with room for half a character", 1208, 1200, bytes({0x41, 0x42}), 3, xecX_W_INVALID_LEN,
       bytes({0x41, 0x00, 0})},
      {"single-byte host to UCS-2", 37, 1200, bytes({0xC1, 0x5B}), 4, xecOK, bytes({0x41, 0x00, 0x24, 0x00})},
      {"UTF-8 to single-byte host", 1208, 500, bytes({0x41, 0xC3, 0xA9}), 4, xecOK, bytes({0xC1, 0x51})},
      {"mixed host to UCS-2", 930, 1200, bytes({0xC1, SO, 0x44, 0x81, SI, 0xC2}), 16, xecOK,
       bytes({0x41, 0x00, 0x42, 0x30, 0x42, 0x00})},
      {"an empty segment is two bytes", 930, 1200, bytes({SO, SI}), 8, xecOK, bytes({0x0E, 0x00, 0x0F, 0x00})},
      {"mixed host ending inside a segment", 930, 1200, bytes({SO, 0x44, 0x81}), 8, xecX_E_DBCS_ERR,
       bytes({0x42, 0x30})},
      {"mixed host with half a pair", 930, 1200, bytes({SO, 0x44}), 8, xecX_E_DBCS_ERR, bytes({})},
      {"input ending at the shift-in", 930, 1208, bytes({SO, 0x44, 0x81, SI}), 8, xecOK,
       bytes({0xE3, 0x81, 0x82})},
      {"UCS-2 to mixed host closes the segment", 1200, 930, bytes({0x42, 0x30, 0x42, 0x30}), 8, xecOK,
       bytes({SO, 0x44, 0x81, 0x44, 0x81, SI})},
      {"UCS-2 to mixed host, a pair that does not fit with its shift-in", 1200, 930,
       bytes({0x42, 0x30, 0x42, 0x30}), 5, xecX_W_INVALID_LEN, bytes({SO, 0x44, 0x81, SI, 0})},
      {"UCS-2 to mixed host, back to single bytes", 1200, 930, bytes({0x42, 0x30, 0x41, 0x00}), 8, xecOK,
       bytes({SO, 0x44, 0x81, SI, 0xC1})},
      {"PC mixed lead byte at the end", 943, 1200, bytes({0x41, 0x82}), 8, xecX_E_DBCS_ERR, bytes({0x41, 0x00})},
      {"PC mixed to UTF-8", 943, 1208, bytes({0x82, 0xA0, 0x41}), 8, xecOK, bytes({0xE3, 0x81, 0x82, 0x41})},
      {"EUC three bytes to UCS-2", 954, 1200, bytes({0x8F, 0xB0, 0xA1, 0x41}), 8, xecOK,
       bytes({0x02, 0x4E, 0x41, 0x00})},
      {"EUC single shift two", 954, 1200, bytes({0x8E, 0xB1}), 8, xecOK, bytes({0x71, 0xFF})},
      {"EUC cut short", 954, 1200, bytes({0x8F, 0xB0}), 8, xecX_E_DBCS_ERR, bytes({})},
      {"EUC code set 2 where the entry has none", 970, 1200, bytes({0x8E, 0xA1}), 8, xecX_E_DBCS_ERR, bytes({})},
      {"EUC four bytes to UCS-2", 964, 1200, bytes({0x8E, 0xA2, 0xA1, 0xA1}), 8, xecOK, bytes({0x42, 0x4E})},
      {"UCS-2 to EUC four bytes", 1200, 964, bytes({0x42, 0x4E}), 8, xecOK, bytes({0x8E, 0xA2, 0xA1, 0xA1})},
      {"UCS-2 to EUC, no room for the character", 1200, 954, bytes({0x02, 0x4E}), 2, xecX_W_INVALID_LEN,
       bytes({0, 0})},
      {"mixed host to EUC", 930, 954, bytes({0xC1, SO, 0x44, 0x81, SI}), 8, xecOK, bytes({0x41, 0xA4, 0xA2})},
      {"EUC to mixed host", 954, 930, bytes({0x41, 0xA4, 0xA2}), 8, xecOK, bytes({0xC1, SO, 0x44, 0x81, SI})},
      {"EUC to PC mixed", 954, 943, bytes({0xA4, 0xA2}), 8, xecOK, bytes({0x82, 0xA0})},
      {"the same CCSID copies", 1208, 1208, bytes({0x41}), 8, xecOK, bytes({0x41})},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, since all rows share the same two checks.
    SCOPED_TRACE(c.what);
    Converted r = convert(c.from, c.to, c.in, c.capacity);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
  // The trace is read after the last conversion and once the services have ended; a case added
  // below this call would run without them.
  xvxTermCommonServices("OVX");
  const std::string trace = env_.traceText();
  // These failures share the return code xecX_E_DBCS_ERR, so the text alone tells them apart. The
  // trace covers all rows together: the check proves that each text was written at least once, not
  // which row wrote it.
  for (const char* expected :
       {"Conversion failed: source character incomplete", "Conversion failed: source character too long",
        "Conversion failed: source character invalid", "Conversion failed: source ended without SI"}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
}

// Long inputs run through the engine's fast loops and end in the general
// one; every capacity must give whole characters, padding and the warning.
TEST_F(UnicodeConverters, EveryCapacityCutsAtAWholeCharacter) {
  struct Stream {
    int from, to;
    // Element k of `in` and element k of `out` are the same character, so the expected output can
    // be cut between characters at any capacity.
    std::vector<Bytes> in, out;  // per character
  };
  Stream streams[4];
  streams[0] = {1200, 1208, {}, {}};
  streams[1] = {1208, 1200, {}, {}};
  streams[2] = {37, 1200, {}, {}};
  streams[3] = {1200, 1208, {}, {}};  // ASCII runs longer than the four-character steps
  for (int k = 0; k < 40; ++k) {
    // A euro at 10, 21 and 32 leaves runs of ten ASCII units. With enough output room, two steps
    // take eight of them, and the third load finds two ASCII units before the euro, which
    // exercises the partial step.
    const bool euro = k % 11 == 10;
    streams[3].in.push_back(euro ? bytes({0xAC, 0x20}) : bytes({0x61 + k % 26, 0x00}));
    streams[3].out.push_back(euro ? bytes({0xE2, 0x82, 0xAC}) : bytes({0x61 + k % 26}));
  }
  for (int k = 0; k < 40; ++k) {
    // Each group of five characters takes 3, 2, 1, 1 and 1 bytes in UTF-8, so the width changes
    // often and the cuts fall at varied places. Streams 0 and 1 carry the same text in opposite
    // directions.
    const int kind = k % 5;
    const Bytes ucs2 = kind == 0 ? bytes({0xAC, 0x20}) : kind == 1 ? bytes({0xE9, 0x00}) : bytes({0x41 + k % 26, 0x00});
    const Bytes utf8 = kind == 0 ? bytes({0xE2, 0x82, 0xAC}) : kind == 1 ? bytes({0xC3, 0xA9}) : bytes({0x41 + k % 26});
    streams[0].in.push_back(ucs2);
    streams[0].out.push_back(utf8);
    streams[1].in.push_back(utf8);
    streams[1].out.push_back(ucs2);
    // The remainder by 9 keeps to 0xC1 to 0xC9, the letters A to I; the EBCDIC letters do not
    // continue at 0xCA.
    streams[2].in.push_back(bytes({0xC1 + k % 9}));
    streams[2].out.push_back(bytes({0x41 + k % 9, 0x00}));
  }
  for (const Stream& s : streams) {
    Bytes in, all;
    for (const Bytes& b : s.in) in.insert(in.end(), b.begin(), b.end());
    for (const Bytes& b : s.out) all.insert(all.end(), b.begin(), b.end());
    // The range runs from no room at all, through the exact fit, which must succeed without the
    // warning, to one spare byte.
    for (std::size_t capacity = 0; capacity <= all.size() + 1; ++capacity) {
      SCOPED_TRACE(std::to_string(s.from) + " capacity " + std::to_string(capacity));
      Bytes expected;
      for (const Bytes& b : s.out) {
        // Stops at the first character that does not fit, even if a later, shorter one would, as
        // the converter does. For stream 0 at capacity 4, the euro takes 3 bytes, the two-byte
        // e-acute is refused and one zero follows.
        if (expected.size() + b.size() > capacity) break;
        expected.insert(expected.end(), b.begin(), b.end());
      }
      const bool cut = expected.size() < all.size();
      if (cut) expected.resize(capacity, 0);
      Converted r = convert(s.from, s.to, in, capacity);
      EXPECT_EQ(r.code, cut ? xecX_W_INVALID_LEN : xecOK);
      EXPECT_EQ(r.out, expected);
    }
  }
  // A malformed sequence after a long valid run keeps what came before it.
  Bytes in(40, 0x61);
  // A lead byte followed by a letter, at the very end. Only two bytes remain here, so the fast
  // loop has already stopped and the general decoder refuses the pair.
  in.push_back(0xC3);
  in.push_back(0x41);
  Converted r = convert(1208, 1200, in, 200);
  EXPECT_EQ(r.code, xecX_E_DBCS_ERR);
  // Forty letters at two bytes each; an error reports the bytes produced and does not pad to the
  // capacity of 200.
  EXPECT_EQ(r.out.size(), 80u);
}

// Corrupt tables of the Unicode layouts, each in a fixture of its own.
TEST(UnicodeTables, CorruptTablesAreRefusedWithAReport) {
  Fixture fixture("corrupt");
  fixture.write("CCSID.TBL",
                "37 37 0 37 1 1 0\n"
                "930 930 300 290 3 1 0\n"
                "954 954 952 895 3 6 1\n"
                "1200 1200 1200 0 2 4 0\n"
                "##EUC\n"
                "1 4 1 2 1 2\n");
  // Four blocks of 512 bytes. Input 0x41 has zero upper code bytes, so the lookup starts in block
  // 1 and its base, 127 * 4096 = 520192, becomes the next block number, far beyond the 2048 bytes.
  Bytes trie(4 * 512, 0);
  for (int b = 0; b < 256; ++b) trie[b] = 0;  // first block 1
  trie[512 + 0] = 0x7F;                        // base 0x7F * 4096: far past the end
  // Being under 512 bytes, the table goes to the checked lookup and not to the fast loop. Bytes up
  // to 0x95 would still map within 300 bytes, so the test converts 0xFF, which needs all 512.
  fixture.write("002504B0.tbl", Bytes(300, 0));  // one-to-two needs 512 bytes
  fixture.write("04B00025.tbl", Bytes(200, 0));  // two-to-one needs its index
  fixture.write("03BA04B0.tbl", trie);
  Bytes twoToTwo(512, 0);
  // The pair 44 81 then needs bytes up to 9 * 512 + 0x81 * 2 + 2 = 4868 of a 512-byte table.
  twoToTwo[0x44] = 9;  // block 9 of a one-block table
  fixture.write("03A204B0.tbl", twoToTwo);
  EngineEnvironment env("corrupt", fixture.workPath(), nullptr);
  ASSERT_EQ(env.start(), xecOK);
  EXPECT_EQ(convert(37, 1200, bytes({0xFF}), 4).code, xecX_E_CONV_NOT_SUP);
  // The code is 0xFF41; its high byte, 255, lies beyond the 200-byte index. A high byte of 0 would
  // have been found.
  EXPECT_EQ(convert(1200, 37, bytes({0x41, 0xFF}), 4).code, xecX_E_CONV_NOT_SUP);
  EXPECT_EQ(convert(954, 1200, bytes({0x41}), 4).code, xecX_E_CONV_NOT_SUP);
  Converted r = convert(930, 1200, bytes({0x41, SO, 0x44, 0x81, SI}), 8);
  EXPECT_EQ(r.code, xecX_E_CONV_NOT_SUP);
  EXPECT_EQ(r.out, bytes({0x00, 0x00}));  // the single byte before the bad block
  const std::string report = env.reportText();
  for (const char* expected : {"002504B0.tbl has 300 bytes", "04B00025.tbl has 200 bytes", "03BA04B0.tbl has 2048 bytes",
                               "03A204B0.tbl has 512 bytes"}) {
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  }
}

// A single-byte PC code page to EUC: its bytes decode singly and go through
// the two-to-four layout; a mixed source without a range entry is refused.
TEST(UnicodeTables, SingleBytePcSourceToEuc) {
  Fixture fixture("sbcs-euc");
  fixture.write("CCSID.TBL",
                "850 850 0 850 1 2 0\n"
                "851 851 841 850 3 2 7\n"
                "954 954 952 895 3 6 1\n"
                "##EUC\n"
                "1 4 1 2 1 2\n");
  // A 256-byte index, then one block of 256 four-byte outputs.
  Bytes table(256 + 1024, 0);  // every high byte names block 0
  // Stores the code with its high byte first, as the lookup reads it. For 0x82 the entry starts at
  // 256 + 130 * 4 = 776 and holds 00 00 A4 A2; the EUC encoder drops the leading zeros and writes
  // two bytes.
  auto entry = [&](int low, std::uint32_t code) {
    for (int k = 0; k < 4; ++k) table[256 + low * 4 + k] = static_cast<std::uint8_t>(code >> (24 - 8 * k));
  };
  entry(0x41, 0x41);
  entry(0x82, 0xA4A2);
  fixture.write("035203BA.tbl", table);
  // Both sources get the same table, so the different results below come from their CCSID entries.
  fixture.write("035303BA.tbl", table);
  EngineEnvironment env("sbcs-euc", fixture.workPath());
  ASSERT_EQ(env.start(), xecOK);
  Converted r = convert(850, 954, bytes({0x41, 0x82}), 8);
  EXPECT_EQ(r.code, xecOK);
  EXPECT_EQ(r.out, bytes({0x41, 0xA4, 0xA2}));
  // The range check refuses the source before any byte is decoded, so even a plain 0x41 fails.
  EXPECT_EQ(convert(851, 954, bytes({0x41}), 8).code, xecX_E_DBCS_ERR);
  xvxTermCommonServices("OVX");
  EXPECT_NE(env.traceText().find("Conversion failed: RANGE in table."), std::string::npos);
}

}  // namespace
