/*
 * Checks the reason-code naming against fixed examples and against the whole table. The table test
 * goes from each row's name to its code and back, allowing for the one code that has two names.
 * The last test makes sure that two ranges of object-library codes have no holes.
 */
#include "support/reason_names.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct NameCase {
  std::int32_t code;
  const char* name;
};

// The cases sit on both sides of each rule's edge: 0, then 99 as digits, then 100 as the first
// code looked up in the table. The smallest 32-bit number is written as a subtraction because
// 2147483648 does not fit an int.
constexpr NameCase kNameCases[] = {
    {0, "VXRC_NONE"},
    {5, "5"},
    {99, "99"},
    {-1, "-1"},
    {-2147483647 - 1, "-2147483648"},
    {2000, "Not found in retcode translation table (7D0) (2000)"},
    {100, "Not found in retcode translation table (64) (100)"},
    {2001, "VXRC_ALIAS_BASE_Q_TYPE_ERROR"},
    {2033, "VXRC_NO_MSG_AVAILABLE"},
    {2059, "VXRC_Q_MGR_NOT_AVAILABLE"},
    {2120, "VXRC_CONVERTED_MSG_TOO_BIG"},
    {2333, "VXRC_WIH_ERROR"},
    {6000, "VXRC_LIBRARY_LOAD_ERROR"},
    {6005, "VXRC_FLOAT_CONVERSION_ERROR"},
    {6100, "VXRC_REOPEN_EXCL_INPUT_ERROR"},
    {6128, "VXRC_WRONG_VERSION"},
    {317, "ERROR_MR_MID_NOT_FOUND"},
    {321, "ERROR_MR_UN_PERFORM"},
    {0x20006037, "xecS_E_NONE"},
    {0x20806058, "Not found in retcode translation table (20806058) (545284184)"},
    {0x40806065, "xecE_S_INVALID_MTYPE"},
    {0x10806055, "xecX_W_INVALID_LEN"},
};

TEST(ReasonNames, NamesCodesByTheThreeRules) {
  for (const auto& c : kNameCases) {
    SCOPED_TRACE(c.code);
    char buffer[kReasonNameBufferSize];
    xvxtr_reasonName(buffer, c.code);
    EXPECT_STREQ(buffer, c.name);
  }
}

TEST(ReasonNames, EveryRowNamesItsCodeAndBack) {
  std::size_t count = 0;
  const vx::support::ReasonRow* rows = vx::support::reasonRows(count);
  ASSERT_EQ(count, 336u);
  std::set<std::int32_t> seen;
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(rows[i].name);
    // A 51-character name still fits one line of the symptom report's box: 21 characters of label,
    // the name and a space make 73 of 75.
    EXPECT_LE(std::string(rows[i].name).size(), 51u);
    std::int32_t code = 0;
    ASSERT_TRUE(vx::support::reasonCodeOf(rows[i].name, code));
    EXPECT_EQ(code, rows[i].code);
    // The insert succeeds only for the first row with a code. A later row's name still leads to
    // the code, but the code leads back to the first name, so the comparison is skipped there.
    if (seen.insert(rows[i].code).second) {
      // The first row with a code gives its name.
      EXPECT_EQ(vx::support::reasonName(rows[i].code), rows[i].name);
    }
  }
  // 2120 is the only code listed twice.
  EXPECT_EQ(seen.size(), count - 1);
  std::int32_t code = 0;
  // This is the second name of 2120; the examples above expect the code itself to give the other
  // one.
  EXPECT_TRUE(vx::support::reasonCodeOf("VXRC_TRUNCATED", code));
  EXPECT_EQ(code, 2120);
  EXPECT_FALSE(vx::support::reasonCodeOf("VXRC_NO_SUCH_NAME", code));
}

TEST(ReasonNames, ObjectLibraryCodesAreContiguous) {
  for (std::int32_t code = 6100; code <= 6128; ++code) EXPECT_FALSE(vx::support::reasonTableName(code).empty()) << code;
  for (std::int32_t code = 6000; code <= 6005; ++code) EXPECT_FALSE(vx::support::reasonTableName(code).empty()) << code;
}

}  // namespace
