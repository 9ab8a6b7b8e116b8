/*
 * Checks the control file parser and the engine start that reads the file. The parser tests hand
 * literal text to parseControlFile through a small helper and then query the resulting tables by
 * CCSID or index, so what was dropped shows up as a null entry or a count of 0. The later tests
 * put a real CCSID.TBL on disk, or leave it out, start the engine through EngineEnvironment and
 * examine the return code, the control block and the trace text. Those tests end the common
 * services before they read the trace.
 */
#include "conversion/control_file.h"

#include <gtest/gtest.h>

#include <string>

#include "conversion/engine_test_util.h"
#include "support/system_code_page.h"

namespace {

using namespace vx::conversion;
using vx::conversion::testing::EngineEnvironment;
using vx::conversion::testing::Fixture;

// Without a caller's code page the parse runs against a local 437, which an override section in
// the text could change unseen. A failed parse is reported here but does not stop the test, so
// callers assert that the returned pointer is set before they use it.
std::unique_ptr<ControlTables> parse(const std::string& text, std::int32_t* systemCodePage = nullptr) {
  std::int32_t cp = 437;
  std::unique_ptr<ControlTables> tables;
  EXPECT_EQ(parseControlFile(text, systemCodePage ? systemCodePage : &cp, &tables), 0);
  return tables;
}

// The line is stored without its newline, which the test appends. Rejection has to be silent: the
// parse still returns 0, and the missing entry is the sole sign of it.
struct DirectoryCase {
  const char* line;
  bool accepted;
};

// Fields: CCSID, base, DBCS, SBCS, type, scheme, index.
constexpr DirectoryCase kDirectoryCases[] = {
    {"500 500 0 500 1 1 0", true},
    {"  500\t500 0 500 1 1 0   trailing words are ignored", true},
    {"500 500 0 500 1 1", false},          // index missing
    {"500 500 0 0 1 1 0", false},          // single-byte without an SBCS code page
    {"500 500 300 500 1 1 0", false},      // single-byte with a DBCS code page
    {"300 300 300 0 2 1 0", true},
    {"300 300 0 0 2 1 0", false},          // double-byte host without a DBCS code page
    {"300 300 300 37 2 2 0", false},       // double-byte PC with an SBCS code page
    {"930 930 300 290 3 1 0", true},
    {"930 930 0 290 3 1 0", false},        // mixed without both halves
    {"943 943 941 897 3 2 20", true},      // the last range entry
    {"943 943 941 897 3 2 21", false},
    {"943 943 941 897 3 2 0", false},
    {"954 954 952 895 3 3 10", true},
    {"954 954 952 895 3 3 11", false},
    {"954 954 952 895 3 6 11", false},     // the EUC table has ten entries
    {"1208 1200 1208 0 3 5 0", true},
    {"65535 1 0 1 1 1 0", false},          // CCSID above 65534
    {"-1 1 0 1 1 1 0", false},
    {"37 37 0 37 4 1 0", false},           // character type 4
    {"37 37 0 37 1 7 0", false},           // scheme 7
    {"37 37 0 37 1 1 99999999999999999999999", false},  // overflowing number
    {"37 37 0 37x 1 1 0", false},          // not a number where one is due
};

TEST(ControlFile, ValidatesDirectoryLines) {
  for (const auto& c : kDirectoryCases) {
    SCOPED_TRACE(c.line);
    auto tables = parse(std::string(c.line) + "\n");
    ASSERT_TRUE(tables);
    // atoi skips leading blanks and stops at the first character that is no digit, so "  500\t500
    // 0" gives 500, the CCSID to look up. It also gives -1 for the negative case.
    std::int32_t ccsid = std::atoi(c.line);
    EXPECT_EQ(tables->find(ccsid) != nullptr, c.accepted);
  }
}

TEST(ControlFile, ReadsFieldsInFileOrderAndLaterLinesWin) {
  auto tables = parse(
      "# comment\n"
      "930 931 300 290 3 1 0\n"
      "37 37 0 37 1 1 0\n"
      "default ignored 1 2 3 1 5\n"
      "930 930 301 291 3 1 0\n"
      "1200 1200 1200 0 2 4 0\n");
  ASSERT_TRUE(tables);
  // Five data lines leave three entries: 930 occurs twice and its second line replaces the first
  // in place, and the "default" line adds none.
  EXPECT_EQ(tables->size(), 3);
  const CcsidEntry* e = tables->find(930);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->baseCodePage, 930);
  // The file puts the DBCS code page before the SBCS one, while CcsidEntry declares them the other
  // way round. 301 and 291 differ so that a swap of the two would be noticed.
  EXPECT_EQ(e->dbcsCodePage, 301);
  EXPECT_EQ(e->sbcsCodePage, 291);
  EXPECT_EQ(e->charType, 3);
  EXPECT_EQ(e->scheme, 1);
  EXPECT_NE(tables->find(37), nullptr);
  EXPECT_NE(tables->find(1200), nullptr);
  EXPECT_EQ(tables->find(38), nullptr);
}

TEST(ControlFile, RangeAndEucSections) {
  auto tables = parse(
      "##P\n"
      "1 2 81 9f E0 FC\n"
      "20 1 0x8F FE\n"
      "2 1 90 80\n"      // low above high
      "3 4 81 9F\n"      // count above 3
      "21 1 81 FE\n"     // index above 20
      "4 2 81 9F\n"      // second pair missing
      "5 1 100 1FF\n"    // beyond a byte
      "##EUC\n"
      "1 4 1 2 1 2\n"
      "2 3 1 2 4\n"      // width 4
      "10 2 1 2\n"
      "11 2 1 2\n"
      "##TCP\n"
      "1 2 3 4 5 6 7\n");
  ASSERT_TRUE(tables);
  const RangeEntry& r1 = tables->range(1);
  EXPECT_EQ(r1.count, 2);
  EXPECT_EQ(r1.low[0], 0x81);
  EXPECT_EQ(r1.high[0], 0x9F);
  EXPECT_EQ(r1.low[1], 0xE0);
  EXPECT_EQ(r1.high[1], 0xFC);
  EXPECT_EQ(tables->range(20).count, 1);
  EXPECT_EQ(tables->range(20).low[0], 0x8F);
  // Indexes 2 to 5 had lines that were dropped whole: index 4 promised two pairs and gave one, and
  // its good first pair is not kept. 21, 0 and -1 lie outside the table and still have to yield a
  // readable entry.
  for (int i : {2, 3, 4, 5, 21, 0, -1}) EXPECT_EQ(tables->range(i).count, 0) << i;
  EXPECT_EQ(tables->euc(1).count, 4);
  EXPECT_EQ(tables->euc(1).width[3], 2);
  EXPECT_EQ(tables->euc(2).count, 0);
  EXPECT_EQ(tables->euc(10).count, 2);
  EXPECT_EQ(tables->euc(11).count, 0);
  EXPECT_EQ(tables->size(), 0);  // the TCP line is no directory line
}

TEST(ControlFile, LongLinesAreRefusedWhole) {
  // A 300-character line whose tail would read as a valid directory line if
  // it were split at 255 characters.
  std::string longLine = std::string(255 - 1, ' ') + "#" + " 37 37 0 37 1 1 0";
  // The "#" is character 255, so a reader that split there would take the first piece for a
  // comment and the rest, " 37 37 0 37 1 1 0", for an entry.
  longLine.resize(300, ' ');
  // 236 blanks and the 19 characters of the entry make exactly 255, the longest line that is still
  // accepted.
  std::string exact = std::string(255 - 19, ' ') + "500 500 0 500 1 1 0";
  ASSERT_EQ(exact.size(), 255u);
  auto tables = parse(longLine + "\n" + exact + "\n");
  ASSERT_TRUE(tables);
  EXPECT_EQ(tables->find(37), nullptr);
  EXPECT_NE(tables->find(500), nullptr);
}

TEST(ControlFile, OverrideReplacesOnlyTheMatchingSystemCodePage) {
  std::int32_t cp = 437;
  // Starting from 437, the 1252 line does not match, the next line gives 850, and the last one
  // matches that new value and gives 1208.
  auto tables = parse("##MSC\n1252 819\n437 850\n850 1208\n", &cp);
  EXPECT_EQ(cp, 1208);  // lines apply in order, each to the code page in effect
  cp = 1252;
  parse("##MSC\n437 850\n", &cp);
  EXPECT_EQ(cp, 1252);
}

TEST(ControlFile, StartReadsTheFileAndWritesItsTraceTexts) {
  Fixture fixture("start");
  fixture.write("CCSID.TBL",
                "500 500 0 500 1 1 0\n"
                "##MSC\n"
                "70000 1\n"
                "1 2\n"
                "default x 1 1 1 3 1\n");
  EngineEnvironment env("start", fixture.workPath());
  vx::support::setCodesetForTesting("ISO-8859-1");
  ASSERT_EQ(env.start(), xecOK);
  vx::support::setCodesetForTesting(nullptr);
  // The ISO-8859-1 codeset yields 819. The override "1 2" is well formed but starts from another
  // code page, so 819 stays.
  EXPECT_EQ(xvxControlBlock()->systemCodePage, 819);
  xvxTermCommonServices("OVX");
  const std::string trace = env.traceText();
  for (const char* expected :
       {"Searching Registry for XLAT path", "XLAT_PATH is ", "Successfully opened ", "CCSID.TBL ",
        "In ccsid.tbl, line '70000 1' (3), is invalid.", "Code page is 819",
        "In ccsid.tbl, default line 'default x 1 1 1 3 1', has an invalid encode."}) {
    EXPECT_NE(trace.find(expected), std::string::npos) << expected;
  }
}

TEST(ControlFile, AnInstallPrefixFindsTheInstalledTables) {
  Fixture fixture("prefix");
  // The table goes beneath share/vxauto200 and this test writes none directly in conv/table,
  // because the engine tries the install layout only after the plain one cannot be read.
  const std::filesystem::path installed = fixture.tables().parent_path().parent_path() / "share" / "vxauto200" /
                                          "conv" / "table";
  std::filesystem::create_directories(installed);
  std::ofstream(installed / "CCSID.TBL") << "500 500 0 500 1 1 0\n";
  EngineEnvironment env("prefix", fixture.workPath());
  ASSERT_EQ(env.start(), xecOK);
  // Exactly one slash has to follow the directory, since the start appends it to a path that was
  // stored without one.
  EXPECT_STREQ(xvxControlBlock()->conversion.conversionPath, (installed.string() + "/").c_str());
}

TEST(ControlFile, MissingControlFileFailsTheStart) {
  Fixture fixture("missing");
  EngineEnvironment env("missing", fixture.workPath());
  EXPECT_EQ(env.start(), xecX_S_CONTROL_FILE_ERROR);
  // Common services are up, with an empty directory.
  std::uint8_t out[4];
  std::int32_t length = 4;
  // The source CCSID is looked up before the target, so with an empty directory the error names
  // the source side although 37 is unknown too.
  EXPECT_EQ(xvx_xcsConvertString(500, 37, "abc", 3, out, &length, 0), xecX_E_FROM_CCSID);
  xvxTermCommonServices("OVX");
  EXPECT_NE(env.traceText().find("Error: Failed to open conversion table control file!"), std::string::npos);
}

TEST(ControlFile, WithoutAPathTheCurrentDirectoryIsUsed) {
  EngineEnvironment env("nopath", "");
  // With no path the engine opens plain CCSID.TBL, so this result depends on the test's working
  // directory holding no such file.
  EXPECT_EQ(env.start(), xecX_S_CONTROL_FILE_ERROR);
  xvxTermCommonServices("OVX");
  const std::string trace = env.traceText();
  EXPECT_NE(trace.find("Error: Failed to find XLAT path!"), std::string::npos);
  EXPECT_NE(trace.find("Error: Data conversion path not found!"), std::string::npos);
}

}  // namespace
