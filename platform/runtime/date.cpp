/*
 * Converts between calendar fields and day numbers through two inverse integer conversions counted
 * from 1970-01-01, shifted by a constant to count from 1899-12-30. Building a value validates the
 * fields, finds the day number, then adds the time of day. Taking one apart splits it into a day
 * and a rounded second before the day becomes year, month and day. The last two functions add null
 * and range checks around these paths.
 */
#include "platform/runtime/date.h"

#include <cmath>

namespace vx::runtime {

namespace {

bool isLeap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days since 1970-01-01 of a proleptic Gregorian date (the well-known
// era-based method: 400-year eras of 146097 days).
long daysFromCivil(long y, unsigned m, unsigned d) {
  // Years start in March here, so a leap day falls at the very end. 1900-01-01 becomes year 1899
  // with doy 306, giving -25567, which is serial 2.
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // lands in era -1 with yoe 399.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // For m > 2 the -3 wraps as unsigned and the sum wraps back, so March gives 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long>(doe) - 719468;
}

void civilFromDays(long z, int& year, int& month, int& day) {
  z += 719468;
  const long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days, so day 1460, the last of a four-year cycle, stays in year
  // 3 instead of starting year 4.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr long kEpochOffset = -25569;

}  // namespace

void dateOfSerial(long serial, int& year, int& month, int& day) {
  civilFromDays(serial + kEpochOffset, year, month, day);
}

long daySerial(int year, int month, int day) {
  return daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) -
         kEpochOffset;
}

int daysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29 : kDays[month - 1];
}

bool isValidDate(int year, int month, int day, int hour, int minute, int second) {
  return year >= 100 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= daysInMonth(year, month) && hour >= 0 && hour < 24 && minute >= 0 &&
         minute < 60 && second >= 0 && second < 60;
}

bool makeDate(int year, int month, int day, int hour, int minute, int second, DATE& out) {
  if (!isValidDate(year, month, day, hour, minute, second)) return false;
  const long days = daySerial(year, month, day);
  // Before the epoch the time of day still counts forward, so it moves the
  // value away from zero. The hours, minutes and seconds are added one after
  // the other, as the home runtime does, so that the same fields give the
  // same double.
  const double sign = days >= 0 ? 1.0 : -1.0;
  double value = static_cast<double>(days);
  value += sign * (hour / 24.0);
  value += sign * (minute / 1440.0);
  value += sign * (second / 86400.0);
  out = value;
  return true;
}

void splitDate(DATE value, long& days, long& seconds) {
  const double whole = std::trunc(value);
  days = static_cast<long>(whole);
  // Taking the magnitude makes -1.25 yield day -1 and 21600 seconds, just as 1.25 yields day 1 and
  // 21600 seconds.
  const long long milliseconds = std::llround(std::fabs(value - whole) * 86400000.0);
  seconds = static_cast<long>((milliseconds + 500) / 1000);
  if (seconds >= 86400) {
    seconds -= 86400;
    days += 1;
  }
}

}  // namespace vx::runtime

INT SystemTimeToVariantTime(LPSYSTEMTIME st, DOUBLE* pvtime) {
  if (st == nullptr || pvtime == nullptr) return FALSE;
  DATE d;
  if (!vx::runtime::makeDate(st->wYear, st->wMonth, st->wDay, st->wHour, st->wMinute,
                             st->wSecond, d)) {
    return FALSE;
  }
  *pvtime = d;
  return TRUE;
}

INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME st) {
  // The range test must precede the split: it turns away NaN, which has no valid cast to long.
  if (st == nullptr || !vx::runtime::isDateInRange(vtime)) return FALSE;
  long days = 0, seconds = 0;
  vx::runtime::splitDate(vtime, days, seconds);
  // Rounding can leave the range again: 2958465.999999 passes the test above but becomes day
  // 2958466, the first of year 10000.
  if (days > 2958465) return FALSE;
  int year, month, day;
  vx::runtime::dateOfSerial(days, year, month, day);
  st->wYear = static_cast<WORD>(year);
  st->wMonth = static_cast<WORD>(month);
  st->wDay = static_cast<WORD>(day);
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
  st->wMilliseconds = 0;
  // 1899-12-30 was a Saturday.
  st->wDayOfWeek = static_cast<WORD>(((days % 7) + 7 + 6) % 7);
  return TRUE;
}
