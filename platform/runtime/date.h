// DATE, the runtime's date and time value, and its calendar conversions.
//
// A DATE is a double: the whole part counts days from 1899-12-30 (day 0), the
// fraction is the time of day. For dates before the epoch the whole part is
// negative and the fraction still counts forward from midnight, taken as its
// magnitude: -1.25 is 1899-12-29 06:00, and -0.5 is the same moment as 0.5.
// The calendar is the proleptic Gregorian one; the valid range is
// 0100-01-01 (-657434) to 9999-12-31 23:59:59 (2958465.99998...).
// Pure functions: thread-safe.
#pragma once

#include "platform/registry/base_types.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

typedef double DATE;

struct SYSTEMTIME {
  WORD wYear;          // 100..9999
  WORD wMonth;         // 1..12
  WORD wDayOfWeek;     // 0 = Sunday; ignored on input, set on output
  WORD wDay;           // 1..31
  WORD wHour;          // 0..23
  WORD wMinute;        // 0..59
  WORD wSecond;        // 0..59
  WORD wMilliseconds;  // 0..999
};
typedef SYSTEMTIME* LPSYSTEMTIME;

constexpr DATE VX_DATE_MIN = -657434.0;
constexpr DATE VX_DATE_MAX = 2958465.0 + 86399.0 / 86400.0;

// Converts calendar fields to a DATE. The milliseconds are ignored (a DATE
// carries whole seconds here, as in the standard). Returns TRUE and sets
// *pvtime; FALSE (nothing written) for any field out of its range, a day
// the month lacks (30 February), or null pointers. (The home runtime rolls
// such fields over, 30 February into 2 March, and reads years below 100 as
// two-digit years; the stand-in refuses them, so that a caller checking a
// date it was given learns that it is none.)
INT SystemTimeToVariantTime(LPSYSTEMTIME lpSystemTime, DOUBLE* pvtime);

// Converts a DATE to calendar fields, rounded to the nearest second as
// splitDate does (wMilliseconds = 0, wDayOfWeek the weekday of the rounded
// day). Returns FALSE for a value outside the valid range, one that rounds
// past 9999-12-31 23:59:59, a NaN or a null pointer.
INT VariantTimeToSystemTime(DOUBLE vtime, LPSYSTEMTIME lpSystemTime);

namespace vx::runtime {

// Days from 1899-12-30 to the given proleptic Gregorian date; no checks.
long daySerial(int year, int month, int day);

// The proleptic Gregorian date of day `serial` (days from 1899-12-30).
void dateOfSerial(long serial, int& year, int& month, int& day);

// Whether the fields form a date and time in the valid range.
bool isValidDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

// Number of days of `month` (1..12) in `year`.
int daysInMonth(int year, int month);

// Whether `value` lies in the valid range: any time of 0100-01-01 (whose
// times count forward from -657434 into -657434.99...) up to, but not
// including, the day after 9999-12-31. False for a NaN.
constexpr bool isDateInRange(DATE value) { return value > VX_DATE_MIN - 1.0 && value < 2958466.0; }

// The day serial of a DATE and the second of that day, rounded to the
// nearest second through the millisecond (59.4999... seconds, the double of
// 59.5, is 60); a time that rounds to midnight belongs to the next day, on
// either side of the epoch. `value` must be finite; it is not range checked.
void splitDate(DATE value, long& days, long& seconds);

// Builds a DATE; returns false (out unchanged) when isValidDate is false.
bool makeDate(int year, int month, int day, int hour, int minute, int second, DATE& out);

}  // namespace vx::runtime

#endif  // _WIN32
