// Table-driven conversions over a small fixture: every single-byte table
// flips bit 0x40, every double-byte table maps (lead, trail) to
// (0x40 + 1 + (lead & 0x0F), trail), so each output byte shows which table
// produced it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "conversion/byte_maps.h"
#include "conversion/engine_test_util.h"

namespace {

using namespace vx::conversion::testing;

// Runs whole conversions through small generated table files and compares the return code, the
// output bytes and, in some tests, the trace or symptom report. The TableDriven fixture writes the
// code page list and the tables, then starts the engine; a test may replace, add or remove files
// before the conversion that first needs them, since a loaded table stays cached. The ByteMaps
// test stands apart: it calls the lookup loops directly, without files or engine, and checks them
// against a plain lookup per byte.
Bytes singleTable() {
  Bytes t(256);
  for (int b = 0; b < 256; ++b) t[b] = static_cast<std::uint8_t>(b ^ 0x40);
  return t;
}

// The first 256 bytes give a block number for each lead byte, and blocks 1 to 16 of 512 bytes hold
// two output bytes per trail byte. Block 0 is the index itself, hence 17 blocks or 8704 bytes. The
// pair 41 42 finds block 2, reads offset 2 * 512 + 0x42 * 2 = 1156 and gives 42 42.
Bytes doubleTable() {
  Bytes t(17 * 512, 0);
  for (int l = 0; l < 256; ++l) t[l] = static_cast<std::uint8_t>((l & 0x0F) + 1);
  for (int k = 1; k <= 16; ++k) {
    for (int trail = 0; trail < 256; ++trail) {
      t[k * 512 + trail * 2] = static_cast<std::uint8_t>(0x40 + k);
      t[k * 512 + trail * 2 + 1] = static_cast<std::uint8_t>(trail);
    }
  }
  return t;
}

// Must build the same name as xvx_xxxGetTable, or the engine will not find the fixture's files:
// 500 and 37 give 01F40025.tbl.
std::string tableName(int source, int target) {
  char name[16];
  std::snprintf(name, sizeof name, "%04X%04X.tbl", source, target);
  return name;
}

class TableDriven : public ::testing::Test {
 protected:
  TableDriven() : fixture_("tabledriven"), env_("tabledriven", fixture_.workPath()) {
    // The third and fourth columns are the double-byte and single-byte code pages, so 930 to 939
    // uses tables 300 to 301 and 290 to 291. For the mixed PC and EUC rows the last column picks a
    // line after ##P, which holds an index, a count and low-high pairs of lead bytes. 944 names
    // index 5, which has no line, to reach the RANGE failure. 501 shares code page 500 so that 500
    // to 501 is a plain copy.
    fixture_.write("CCSID.TBL",
                   "500 500 0 500 1 1 0\n"
                   "37 37 0 37 1 1 0\n"
                   "501 501 0 500 1 1 0\n"
                   "850 850 0 850 1 2 0\n"
                   "290 290 0 290 1 1 0\n"
                   "1252 1252 0 1252 1 2 0\n"
                   "930 930 300 290 3 1 0\n"
                   "939 939 301 291 3 1 0\n"
                   "943 943 941 897 3 2 1\n"
                   "944 944 941 897 3 2 5\n"
                   "954 954 952 895 3 3 2\n"
                   "##P\n"
                   "1 2 81 9F E0 FC\n"
                   "2 1 A1 FE\n");
    // 37 to 850 is left out because the "no table file" case depends on its absence, and 1252 to
    // 850 because the alternative name test supplies its own file.
    for (auto [s, t] : {std::pair{500, 37}, {290, 291}, {290, 897}, {897, 290}, {897, 850}, {895, 291}}) {
      fixture_.write(tableName(s, t), singleTable());
    }
    for (auto [s, t] : {std::pair{300, 301}, {300, 941}, {941, 300}, {952, 301}}) {
      fixture_.write(tableName(s, t), doubleTable());
    }
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow.
    EXPECT_EQ(env_.start(), xecOK);
  }

  // Declared before env_, since members are built in this order and env_ is given
  // fixture_.workPath().
  Fixture fixture_;
  EngineEnvironment env_;
};

// The out bytes are compared over the whole returned length, so a truncated conversion through a
// table must list its zero padding as well.
struct Case {
  const char* what;
  int from, to;
  Bytes in;
  std::size_t capacity;
  std::int32_t code;
  Bytes out;
};

// The same values as kShiftOut and kShiftIn in table_driven.cpp, which are in an unnamed namespace
// and cannot be reached from here.
constexpr int SO = 0x0E, SI = 0x0F;

TEST_F(TableDriven, ConvertsTruncatesAndFails) {
  // Expected bytes follow from the fixture's tables. Host 15 is looked up as 25, and 25 ^ 40 gives
  // 65. With capacity 5, host to host writes SO and one pair, has 2 bytes left where the next pair
  // and its SI need 3, so it closes with SI and pads with one zero. From 930 to 290 both
  // single-byte pages are 290, so C1 stays C1 and each pair becomes one 3F.
  const Case cases[] = {
      {"same CCSID copies", 500, 500, bytes({1, 2, 3}), 8, xecOK, bytes({1, 2, 3})},
      {"target 0 means the source", 500, 0, bytes({1, 2, 3}), 8, xecOK, bytes({1, 2, 3})},
      {"a short copy is cut, not padded", 500, 500, bytes({1, 2, 3}), 2, xecX_W_INVALID_LEN, bytes({1, 2})},
      {"same code pages and scheme copy", 500, 501, bytes({1, 2, 3}), 8, xecOK, bytes({1, 2, 3})},
      {"single bytes through the table", 500, 37, bytes({0xC1, 0x40}), 8, xecOK, bytes({0x81, 0x00})},
      {"host new line converts as line feed", 500, 37, bytes({0x15, 0x25}), 8, xecOK, bytes({0x65, 0x65})},
      {"a truncated result is padded", 500, 37, bytes({0xC1, 0xC2, 0xC3}), 2, xecX_W_INVALID_LEN,
       bytes({0x81, 0x82})},
      {"host to host keeps the shifts", 930, 939, bytes({0xC1, SO, 0x41, 0x42, 0x43, 0x44, SI, 0xC2}), 16, xecOK,
       bytes({0x81, SO, 0x42, 0x42, 0x44, 0x44, SI, 0x82})},
      {"an empty segment is two single bytes", 930, 939, bytes({SO, SI}), 4, xecOK, bytes({0x4E, 0x4F})},
      {"no room for a pair and its shift-in", 930, 939, bytes({SO, 0x41, 0x42, 0x43, 0x44, SI}), 5,
       xecX_W_INVALID_LEN, bytes({SO, 0x42, 0x42, SI, 0})},
      {"no room for shift-out and shift-in", 930, 939, bytes({0xC1, SO, 0x41, 0x42, SI}), 2, xecX_W_INVALID_LEN,
       bytes({0x81, 0})},
      {"input ending inside a segment", 930, 939, bytes({SO, 0x41, 0x42}), 8, xecX_E_DBCS_ERR,
       bytes({SO, 0x42, 0x42})},
      {"input ending after shift-out and one byte", 930, 939, bytes({0xC1, SO, 0x41}), 8, xecX_E_DBCS_ERR,
       bytes({0x81, SO})},
      {"shift-in as a pair's second byte", 930, 939, bytes({SO, 0x41, SI}), 8, xecX_E_DBCS_ERR, bytes({SO})},
      {"host to PC drops the shifts", 930, 943, bytes({0xC1, SO, 0x41, 0x42, 0x43, 0x44, SI, 0xC2}), 16, xecOK,
       bytes({0x81, 0x42, 0x42, 0x44, 0x44, 0x82})},
      {"host to PC, output full inside the segment", 930, 943, bytes({SO, 0x41, 0x42, 0x43, 0x44, SI}), 3,
       xecX_W_INVALID_LEN, bytes({0x42, 0x42, 0})},
      {"mixed host to single-byte substitutes", 930, 290, bytes({0xC1, SO, 0x41, 0x42, 0x43, 0x44, SI, 0xC2}), 8,
       xecOK, bytes({0xC1, 0x3F, 0x3F, 0xC2})},
      {"no room for a substitute", 930, 290, bytes({SO, 0x41, 0x42, 0x43, 0x44, SI}), 1, xecX_W_INVALID_LEN,
       bytes({0x3F})},
      {"PC to host adds the shifts", 943, 930, bytes({0x41, 0x81, 0x40, 0x82, 0x41, 0x42}), 16, xecOK,
       bytes({0x01, SO, 0x42, 0x40, 0x43, 0x41, SI, 0x02})},
      {"PC to host, room for one pair", 943, 930, bytes({0x81, 0x40, 0x82, 0x41}), 5, xecX_W_INVALID_LEN,
       bytes({SO, 0x42, 0x40, SI, 0})},
      {"PC to host, no room for pair and shift-in", 943, 930, bytes({0x41, 0x81, 0x40}), 3, xecX_W_INVALID_LEN,
       bytes({0x01, SO, SI})},
      {"PC to host, no room for the shifts", 943, 930, bytes({0x41, 0x81, 0x40}), 2, xecX_W_INVALID_LEN,
       bytes({0x01, 0})},
      {"a lead byte last", 943, 930, bytes({0x41, 0x81}), 8, xecX_E_DBCS_ERR, bytes({0x01})},
      {"an index without a range entry", 944, 930, bytes({0x41}), 8, xecX_E_DBCS_ERR, bytes({})},
      {"PC mixed to PC single substitutes 0x7F", 943, 850, bytes({0x41, 0x81, 0x40, 0xE0, 0x40, 0x42}), 8, xecOK,
       bytes({0x01, 0x7F, 0x7F, 0x02})},
      {"EUC by ranges to host", 954, 939, bytes({0x41, 0xA1, 0xA1}), 8, xecOK, bytes({0x01, SO, 0x42, 0xA1, SI})},
      {"unknown source", 12345, 37, bytes({1}), 8, xecX_E_FROM_CCSID, bytes({})},
      {"unknown target", 500, 12345, bytes({1}), 8, xecX_E_TO_CCSID, bytes({})},
      {"no table file", 37, 850, bytes({1}), 8, xecX_E_CONV_NOT_SUP, bytes({})},
      {"empty input", 37, 850, bytes({}), 8, xecOK, bytes({})},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message; without it all rows would report the same source line.
    SCOPED_TRACE(c.what);
    Converted r = convert(c.from, c.to, c.in, c.capacity);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
  }
  xvxTermCommonServices("OVX");
  const std::string trace = env_.traceText();
  // Several rows end with the same code, xecX_E_DBCS_ERR for instance, so the trace text is what
  // shows that each intended check was the one that fired.
  for (const char* expected : {"Conversion failed: source ended without SI",
                               "Conversion failed: half DBCS character found",
                               "Conversion warning: no room in output for DBCS characters",
                               "Conversion warning: no room in output for SBCS substitute characters",
                               "Conversion warning: no room in output for SO & SI characters",
                               "Conversion warning: no room in output for DBCS & SI characters",
                               "Conversion failed: MBCS characters in source incomplete.",
                               "Conversion failed: RANGE in table.",
                               "No conversion from ccsid 37 to 850, (codepages 37,:0 and 850,:0)",
                               "Error: Appropriate data conversion file not found!", "fromCCSID:500 toCCSID:37 ",
                               "in length:2, out length:8", "translated out length:2 "}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
}

TEST_F(TableDriven, ConvertsInPlace) {
  // PC to host grows the text; converting in the caller's own buffer must
  // not overwrite input that has not been read yet.
  std::uint8_t buffer[300];
  std::memset(buffer, 0, sizeof buffer);
  // Six bytes become eight. Written straight into the same buffer, the SO at index 1 would replace
  // the lead byte 81 before the pair lookup reads it.
  const Bytes in = bytes({0x41, 0x81, 0x40, 0x82, 0x41, 0x42});
  std::memcpy(buffer, in.data(), in.size());
  // Holds the output capacity on the way in and the number of bytes written on the way out.
  std::int32_t length = 16;
  ASSERT_EQ(xvx_xcsConvertString(943, 930, buffer, 6, buffer, &length, 0), xecOK);
  EXPECT_EQ(Bytes(buffer, buffer + length), bytes({0x01, SO, 0x42, 0x40, 0x43, 0x41, SI, 0x02}));
  // Larger than the local scratch space.
  for (int i = 0; i < 250; ++i) buffer[i] = 0xC1;
  length = 300;
  ASSERT_EQ(xvx_xcsConvertString(500, 37, buffer, 250, buffer, &length, 0), xecOK);
  ASSERT_EQ(length, 250);
  EXPECT_EQ(buffer[0], 0x81);
  EXPECT_EQ(buffer[249], 0x81);
}

// After a failure the output converted before it stays and is counted, for
// the same buffer, for half-overlapping ones and for separate ones.
TEST_F(TableDriven, AFailureKeepsTheOutputBeforeIt) {
  const Bytes in = bytes({0x41, 0x81, 0x40, 0x82});  // a lead byte last
  // 41 gives 01, the pair 81 40 gives SO 42 40 SI, and then the lone 82 fails. The segment is
  // already closed by that time, so the SI belongs to the kept output.
  const Bytes expected = bytes({0x01, SO, 0x42, 0x40, SI});
  // With 4 input bytes, shift 0 is the same buffer, 2 overlaps half of it and 40 is separate. The
  // largest shift plus the capacity of 16 ends at 56, inside the 64-byte buffer.
  for (std::size_t shift : {0, 2, 40}) {
    SCOPED_TRACE(shift);
    std::uint8_t buffer[64] = {};
    std::memcpy(buffer, in.data(), in.size());
    std::int32_t length = 16;
    EXPECT_EQ(xvx_xcsConvertString(943, 930, buffer, 4, buffer + shift, &length, 0), xecX_E_DBCS_ERR);
    ASSERT_EQ(length, static_cast<std::int32_t>(expected.size()));
    EXPECT_EQ(Bytes(buffer + shift, buffer + shift + length), expected);
  }
  // Refused before converting: nothing written, and the length says so.
  std::uint8_t out[8];
  // -1 goes with a valid pointer and 4 with a null one, so each call has exactly one bad argument.
  // The length starts at 8 to show that it is really reset to 0.
  for (std::int32_t inLength : {-1, 4}) {
    std::int32_t length = 8;
    EXPECT_EQ(xvx_xcsConvertString(943, 930, inLength < 0 ? in.data() : nullptr, inLength, out, &length, 0),
              xecX_E_DBCS_ERR);
    EXPECT_EQ(length, 0);
  }
}

TEST_F(TableDriven, ATableIsReadOnce) {
  EXPECT_EQ(convert(500, 37, bytes({0xC1}), 4).out, bytes({0x81}));
  // With the file gone, the second conversion can succeed only from the cached table; its
  // different input byte shows that the table is really applied.
  fixture_.remove(tableName(500, 37));
  EXPECT_EQ(convert(500, 37, bytes({0xC2}), 4).out, bytes({0x82}));
}

TEST_F(TableDriven, AlternativeNamesAreTriedFirst) {
  // 1252 is 04E4 and 850 is 0352 in hex. The ordinary 04E40352.tbl does not exist, so success can
  // come only through the alternative name.
  fixture_.write("14E40352.tbl", singleTable());
  Converted r = convert(1252, 850, bytes({0x41}), 4);
  EXPECT_EQ(r.code, xecOK);
  EXPECT_EQ(r.out, bytes({0x01}));
  xvxTermCommonServices("OVX");
  const std::string trace = env_.traceText();
  for (const char* expected : {"Try alternative filename", "Replacing 04Emnnnn with 14Emnnnn", "File opened successfully",
                               "14E40352.tbl for data conversion"}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
}

TEST_F(TableDriven, ShortAndCorruptTablesAreRefusedWithAReport) {
  // Replaces the good tables written by the fixture. This has to happen before the first
  // conversion, because a cached table is not read again.
  fixture_.write(tableName(500, 37), Bytes(100, 0x41));
  Bytes corrupt = doubleTable();
  // Only lead byte 41 is damaged. The pair 41 41 would need offset 200 * 512 + 0x41 * 2 = 102530
  // plus 2 bytes, while the table has 8704.
  corrupt[0x41] = 200;  // block 200 lies far beyond the data
  fixture_.write(tableName(300, 301), corrupt);
  EXPECT_EQ(convert(500, 37, bytes({0xC1}), 4).code, xecX_E_CONV_NOT_SUP);
  // The first pair uses lead 42, whose block 3 is intact. The failure at 41 then ends the segment
  // without an SI, because that is added only after a closed or truncated segment.
  Converted r = convert(930, 939, bytes({SO, 0x42, 0x42, 0x41, 0x41, SI}), 16);
  EXPECT_EQ(r.code, xecX_E_CONV_NOT_SUP);
  EXPECT_EQ(r.out, bytes({SO, 0x43, 0x42}));  // the pair before the bad block converted
  // The table stays cached: later conversions fail the same way, without
  // another report.
  EXPECT_EQ(convert(500, 37, bytes({0xC2}), 4).code, xecX_E_CONV_NOT_SUP);
  EXPECT_EQ(convert(930, 939, bytes({SO, 0x41, 0x41, SI}), 16).code, xecX_E_CONV_NOT_SUP);
  const std::string report = env_.reportText();
  // Counts occurrences, since a mere search could not tell one report from two.
  auto count = [&](const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = report.find(what); at != std::string::npos; at = report.find(what, at + 1)) ++n;
    return n;
  };
  // Each table has failed twice by now but is reported once, through the reported flag in its
  // cache entry. In hex 300 is 012C and 301 is 012D.
  EXPECT_EQ(count("01F40025.tbl has 100 bytes, needs 256"), 1u);
  EXPECT_EQ(count("012C012D.tbl has 8704 bytes"), 1u);
}

// The single-byte loops against a byte-at-a-time reading of the table, at
// lengths around the 32- and 64-byte steps of the wide loops, with units above
// 0xFF and without: the loop the processor gets and each one it can run.
TEST(ByteMaps, LookUpEveryByteAtEveryLength) {
  namespace detail = vx::conversion::byte_maps_detail;
  using ByteLoop = void (*)(const std::uint8_t*, const std::uint8_t*, std::uint8_t*, std::size_t);
  using UnitLoop = void (*)(const std::uint16_t*, const std::uint8_t*, std::uint8_t*, std::size_t);
  // "chosen" is the entry point the converters call, and "plain" is the loop that also finishes
  // the tail for the wide ones below.
  std::vector<std::pair<const char*, ByteLoop>> byteLoops = {{"chosen", &vx::conversion::mapBytes},
                                                            {"plain", &detail::mapBytesPlain}};
  std::vector<std::pair<const char*, UnitLoop>> unitLoops = {{"chosen", &vx::conversion::mapBytesToUnits},
                                                            {"plain", &detail::mapBytesToUnitsPlain}};
#ifdef VX_BYTE_MAPS_VBMI
  // Checked at run time because having the code compiled in does not mean that the processor
  // running the test has the instructions.
  if (detail::haveAvx2()) {
    byteLoops.push_back({"AVX2", [](const std::uint8_t* m, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
                           // A wide loop returns how many input bytes it handled and may leave a
                           // rest, which the plain loop must finish for the comparison to cover
                           // all n bytes.
                           const std::size_t done = detail::mapBytesAvx2(m, in, out, n);
                           detail::mapBytesPlain(m, in + done, out + done, n - done);
                         }});
    unitLoops.push_back({"AVX2", [](const std::uint16_t* m, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
                           const std::size_t done = detail::mapBytesToUnitsAvx2(m, in, out, n);
                           // The output advances two bytes for each input byte, hence 2 * done
                           // here against done for the input.
                           detail::mapBytesToUnitsPlain(m, in + done, out + 2 * done, n - done);
                         }});
  }
  if (detail::haveVbmi()) {
    byteLoops.push_back({"VBMI", [](const std::uint8_t* m, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
                           const std::size_t done = detail::mapBytesVbmi(m, in, out, n);
                           detail::mapBytesPlain(m, in + done, out + done, n - done);
                         }});
    unitLoops.push_back({"VBMI", [](const std::uint16_t* m, const std::uint8_t* in, std::uint8_t* out, std::size_t n) {
                           const std::size_t done = detail::mapBytesToUnitsVbmi(m, in, out, n);
                           detail::mapBytesToUnitsPlain(m, in + done, out + 2 * done, n - done);
                         }});
  }
#endif
  // A fixed seed gives the same tables and inputs on every run, so a failure can be repeated.
  std::uint32_t seed = 7;
  // Takes bits 16 to 23, because the low bits of such a generator repeat after short cycles.
  auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<std::uint8_t>(seed >> 16); };
  std::uint8_t bytes[256];
  std::uint16_t units[256], narrowUnits[256];
  for (int b = 0; b < 256; ++b) {
    bytes[b] = next();
    units[b] = static_cast<std::uint16_t>(next() << 8 | next());
    // All of these stay below 0x100, so their high output byte must be zero; the random units
    // above cover the other kind.
    narrowUnits[b] = static_cast<std::uint16_t>(b ^ 0x5A);
  }
  for (std::size_t n : {0, 1, 7, 8, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 1000}) {
    Bytes in(n);
    for (auto& b : in) b = next();
    // One byte longer than the result. The 0xEE at the end must survive in the loop's output too,
    // which exposes a write past n.
    Bytes expected(n + 1, 0xEE);
    for (std::size_t k = 0; k < n; ++k) expected[k] = bytes[in[k]];
    for (const auto& [name, loop] : byteLoops) {
      SCOPED_TRACE(std::string(name) + " bytes, length " + std::to_string(n));
      Bytes out(n + 1, 0xEE);
      loop(bytes, in.data(), out.data(), n);
      EXPECT_EQ(out, expected);
    }
    for (const std::uint16_t* map : {units, narrowUnits}) {
      Bytes wideExpected(2 * n + 1, 0xEE);
      for (std::size_t k = 0; k < n; ++k) {
        // Units are expected low byte first, spelled out by shifts so that the check does not
        // depend on the machine's byte order.
        wideExpected[2 * k] = static_cast<std::uint8_t>(map[in[k]]);
        wideExpected[2 * k + 1] = static_cast<std::uint8_t>(map[in[k]] >> 8);
      }
      for (const auto& [name, loop] : unitLoops) {
        SCOPED_TRACE(std::string(name) + " units, length " + std::to_string(n));
        Bytes wide(2 * n + 1, 0xEE);
        loop(map, in.data(), wide.data(), n);
        // Compares the guard byte at 2 * n along with the units, so an overrun by one byte fails
        // as well.
        EXPECT_EQ(wide, wideExpected);
      }
    }
  }
}

}  // namespace
