/*
 * Checks the two exported conversions against a table of known pairs, then against input they must
 * refuse and times that round at midnight. The table test starts each direction from the table's
 * own data, so an error in one cannot cancel an error in the other.
 */
#include "platform/runtime/date.h"

#include <gtest/gtest.h>

namespace {

struct DateCase {
  // WORD matches the SYSTEMTIME fields, so a row can fill one in braces without a narrowing error.
  WORD year, month, day, hour, minute, second;
  DATE value;
  WORD weekday;
};

// Calendar fields and their DATE, both ways.
constexpr DateCase kDates[] = {
    {1899, 12, 30, 0, 0, 0, 0.0, 6},
    {1899, 12, 30, 12, 0, 0, 0.5, 6},
    {1899, 12, 29, 0, 0, 0, -1.0, 5},
    {1899, 12, 29, 6, 0, 0, -1.25, 5},  // the fraction still counts forward
    {1899, 12, 28, 18, 0, 0, -2.75, 4},
    {1900, 1, 1, 0, 0, 0, 2.0, 1},
    {1900, 2, 28, 0, 0, 0, 60.0, 3},
    {1900, 3, 1, 0, 0, 0, 61.0, 4},  // 1900 is no leap year
    {2000, 2, 29, 0, 0, 0, 36585.0, 2},
    {2004, 2, 29, 0, 0, 0, 38046.0, 0},
    {2007, 8, 1, 12, 0, 0, 39295.5, 3},
    {2026, 12, 22, 15, 30, 45, 46378.0 + (15 * 3600 + 30 * 60 + 45) / 86400.0, 2},
    {100, 1, 1, 0, 0, 0, -657434.0, 5},
    {9999, 12, 31, 23, 59, 59, 2958465.0 + 86399 / 86400.0, 5},
};

TEST(Date, CalendarRoundTrips) {
  for (const auto& c : kDates) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    // The third slot is wDayOfWeek, left at 0 because the conversion does not read it.
    SYSTEMTIME st = {c.year, c.month, 0, c.day, c.hour, c.minute, c.second, 0};
    DATE d = 12345;
    ASSERT_EQ(SystemTimeToVariantTime(&st, &d), TRUE);
    // Adding hours, minutes and seconds one by one can differ in the last bits from the table's
    // single division.
    EXPECT_DOUBLE_EQ(d, c.value);
    SYSTEMTIME back = {};
    ASSERT_EQ(VariantTimeToSystemTime(c.value, &back), TRUE);
    EXPECT_EQ(back.wYear, c.year);
    EXPECT_EQ(back.wMonth, c.month);
    EXPECT_EQ(back.wDay, c.day);
    EXPECT_EQ(back.wHour, c.hour);
    EXPECT_EQ(back.wMinute, c.minute);
    EXPECT_EQ(back.wSecond, c.second);
    EXPECT_EQ(back.wDayOfWeek, c.weekday);
  }
}

TEST(Date, InvalidFieldsAreRefused) {
  const SYSTEMTIME bad[] = {
      {2007, 2, 0, 30, 12, 0, 0, 0},  // 30 February
      {1900, 2, 0, 29, 0, 0, 0, 0},   {2100, 2, 0, 29, 0, 0, 0, 0}, {2007, 13, 0, 1, 0, 0, 0, 0},
      {2007, 0, 0, 1, 0, 0, 0, 0},    {2007, 4, 0, 31, 0, 0, 0, 0}, {2007, 1, 0, 1, 24, 0, 0, 0},
      {2007, 1, 0, 1, 0, 60, 0, 0},   {2007, 1, 0, 1, 0, 0, 60, 0}, {99, 1, 0, 1, 0, 0, 0, 0},
      {10000, 1, 0, 1, 0, 0, 0, 0}};
  for (SYSTEMTIME st : bad) {
    // The preset 7 shows that a refused call leaves the output alone.
    DATE d = 7;
    EXPECT_EQ(SystemTimeToVariantTime(&st, &d), FALSE);
    EXPECT_EQ(d, 7);
  }
  SYSTEMTIME out;
  // A full day below the minimum is refused, while -657434.5 would pass as noon of the first day.
  EXPECT_EQ(VariantTimeToSystemTime(-657435.0, &out), FALSE);
  EXPECT_EQ(VariantTimeToSystemTime(2958466.0, &out), FALSE);
  EXPECT_EQ(VariantTimeToSystemTime(0.0 / 0.0, &out), FALSE);
  EXPECT_EQ(VariantTimeToSystemTime(0, nullptr), FALSE);
}

TEST(Date, RoundsToTheNearestSecondAcrossMidnight) {
  SYSTEMTIME st;
  // The 86399.6 seconds of day 0 round to 86400, which carries into day 1, 1899-12-31.
  ASSERT_EQ(VariantTimeToSystemTime(1.0 - 0.4 / 86400, &st), TRUE);  // 23:59:59.6
  EXPECT_EQ(st.wDay, 31);
  EXPECT_EQ(st.wMonth, 12);
  EXPECT_EQ(st.wHour, 0);
  EXPECT_EQ(st.wYear, 1899);
  ASSERT_EQ(VariantTimeToSystemTime(-1.0 - (86399.6 / 86400), &st), TRUE);
  // 1899-12-29 23:59:59.6 becomes midnight of 1899-12-30.
  EXPECT_EQ(st.wDay, 30);
  EXPECT_EQ(st.wHour, 0);
  ASSERT_EQ(VariantTimeToSystemTime(0.5 + 0.4 / 86400, &st), TRUE);
  EXPECT_EQ(st.wHour, 12);
  EXPECT_EQ(st.wSecond, 0);
  // Milliseconds are not carried into the value.
  SYSTEMTIME withMs = {2007, 8, 0, 1, 12, 0, 0, 999};
  DATE d;
  ASSERT_EQ(SystemTimeToVariantTime(&withMs, &d), TRUE);
  // Carrying the 999 milliseconds would add about 0.0000116, far beyond the tolerance of this
  // comparison.
  EXPECT_DOUBLE_EQ(d, 39295.5);
}

}  // namespace
