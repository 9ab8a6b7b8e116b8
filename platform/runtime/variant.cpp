#include "platform/runtime/variant.h"

#include <atomic>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/os.h"
#include "platform/runtime/interfaces.h"

namespace {

using Int128 = __int128;

std::atomic<vx::runtime::DefaultValueFetcher> gFetcher{nullptr};

HRESULT fetchDefaultValue(IDispatch* object, LCID lcid, VARIANT* result) {
  DISPPARAMS none = {nullptr, nullptr, 0, 0};
  return object->Invoke(DISPID_VALUE, IID_NULL, lcid, DISPATCH_PROPERTYGET, &none, result,
                        nullptr, nullptr);
}

// Types a VARIANT may hold by value (not counting VT_ARRAY combinations).
bool isValueType(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_CY:
    case VT_DATE: case VT_BSTR: case VT_DISPATCH: case VT_ERROR: case VT_BOOL:
    case VT_UNKNOWN: case VT_DECIMAL: case VT_I1: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_I8: case VT_UI8: case VT_INT: case VT_UINT:
      return true;
    default:
      return false;
  }
}

// Element types of arrays (the ones SafeArrayCreateVector accepts).
bool isElementType(VARTYPE vt) {
  return vt == VT_VARIANT || (isValueType(vt) && vt != VT_EMPTY && vt != VT_NULL && vt != VT_DECIMAL);
}

bool isKnownType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  const VARTYPE modifiers = vt & ~VT_TYPEMASK;
  if (modifiers == 0) return isValueType(base);
  if (modifiers == VT_BYREF) return isElementType(base) || base == VT_DECIMAL;
  if (modifiers == VT_ARRAY || modifiers == (VT_ARRAY | VT_BYREF)) return isElementType(base);
  return false;
}

// ---------------------------------------------------------------------------
// Numbers. Every numeric source becomes one of three exact forms before it
// is narrowed: a 128-bit integer, a double, or currency (ten-thousandths).
// Text becomes a decimal digit string with an exponent so that rounding to
// integers is exact however many digits it has.

struct Decimal {
  bool negative = false;
  std::string digits;  // no leading zeros; empty for zero
  long exponent = 0;   // value = digits * 10^exponent
};

struct Number {
  // kRadix: an "&H"/"&O" text, `i` its unsigned value (above UINT64_MAX
  // when radixTooLong).
  enum Kind { kInt, kReal, kCurrency, kDecimal, kRadix } kind = kInt;
  Int128 i = 0;
  double r = 0;
  LONGLONG cy = 0;
  Decimal d;
  bool fromBoolTrue = false;  // VARIANT_TRUE fills unsigned targets with ones
  bool radixTooLong = false;
};

// Rounds value / divisor half to even (divisor > 0).
Int128 divideRoundingEven(Int128 value, Int128 divisor) {
  Int128 q = value / divisor;
  Int128 rem = value % divisor;
  if (rem < 0) rem = -rem;
  const Int128 twice = rem * 2;
  if (twice > divisor || (twice == divisor && (q % 2 != 0))) q += value < 0 ? -1 : 1;
  return q;
}

// The decimal times 10^shift, rounded half to even to an integer; false when
// the magnitude exceeds 10^37.
bool decimalToInt(const Decimal& d, long shift, Int128& out) {
  out = 0;
  if (d.digits.empty()) return true;
  const long size = static_cast<long>(d.digits.size());
  const long intDigits = size + d.exponent + shift;  // digits before the point
  if (intDigits > 37) return false;
  auto digit = [&](long k) { return d.digits[static_cast<std::size_t>(k)] - '0'; };
  Int128 value = 0;
  for (long k = 0; k < intDigits; ++k) value = value * 10 + (k < size ? digit(k) : 0);
  // Below 0.1 (intDigits < 0) everything rounds to zero; otherwise the first
  // dropped digit and whether any later one is set decide.
  if (intDigits >= 0 && intDigits < size) {
    const int first = digit(intDigits);
    bool rest = false;
    for (long k = intDigits + 1; k < size; ++k) rest |= digit(k) != 0;
    if (first > 5 || (first == 5 && (rest || value % 2 != 0))) ++value;
  }
  out = d.negative ? -value : value;
  return true;
}

// The decimal as a double; false when it is too large for one.
bool decimalToDouble(const Decimal& d, double& out) {
  if (d.digits.empty()) {
    out = d.negative ? -0.0 : 0.0;
    return true;
  }
  const std::string text = d.digits + "e" + std::to_string(d.exponent);
  double value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (static_cast<long>(d.digits.size()) + d.exponent < 0) {
      out = d.negative ? -0.0 : 0.0;
      return true;
    }
    return false;
  }
  if (result.ec != std::errc()) return false;
  out = d.negative ? -value : value;
  return true;
}

// The decimal as the nearest float; false when it is too large for one.
bool decimalToFloat(const Decimal& d, float& out) {
  if (d.digits.empty()) {
    out = d.negative ? -0.0f : 0.0f;
    return true;
  }
  const std::string text = d.digits + "e" + std::to_string(d.exponent);
  float value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    if (static_cast<long>(d.digits.size()) + d.exponent < 0) {
      out = d.negative ? -0.0f : 0.0f;
      return true;
    }
    return false;
  }
  if (result.ec != std::errc()) return false;
  out = d.negative ? -value : value;
  return true;
}

// The text a BSTR gives to be read as a number, date or boolean: up to its
// first NUL, as the home runtime reads it ("12\0" "3" is 12).
std::u16string_view textOf(BSTR b) {
  std::u16string_view text = vx::runtime::bstrView(b);
  return text.substr(0, text.find(u'\0'));
}

bool isSpace(char16_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == 0xA0; }

std::u16string_view trim(std::u16string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Parses the numeric text forms; false when `text` is not a number.
//
// The en-US forms: blanks around the text; the digits with ',' grouping
// after the first digit, one '.', and an exponent with 'e' or 'E'; around
// them at most one each of '+' and '-' (before or after the digits, "+-1" is
// -1 but "--1" is no number), one '$' and one pair of parentheses, which
// make the value negative: "$12", "$ 12", "-$12", "($12)", "12-", "12$".
// "&H" and "&O" forms are hexadecimal and octal digits alone, kept as their
// unsigned value (Number::kRadix) for the target to read in its own width.
bool parseNumber(std::u16string_view text, Number& out) {
  text = trim(text);
  if (text.empty()) return false;
  if (text[0] == '&') {
    std::size_t pos = 1;
    int base = 0;
    if (pos < text.size() && (text[pos] == 'H' || text[pos] == 'h')) base = 16;
    if (pos < text.size() && (text[pos] == 'O' || text[pos] == 'o')) base = 8;
    if (base == 0 || ++pos >= text.size()) return false;
    unsigned __int128 value = 0;
    bool tooLong = false;
    for (; pos < text.size(); ++pos) {
      const char16_t c = text[pos];
      int v = -1;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (base == 16 && c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (base == 16 && c >= 'A' && c <= 'F') v = c - 'A' + 10;
      if (v < 0 || v >= base) return false;
      value = value * static_cast<unsigned>(base) + static_cast<unsigned>(v);
      if (value > UINT64_MAX) {
        // Kept just past 64 bits, so that more digits cannot overflow it.
        tooLong = true;
        value = static_cast<unsigned __int128>(UINT64_MAX) + 1;
      }
    }
    out.kind = Number::kRadix;
    out.radixTooLong = tooLong;
    out.i = static_cast<Int128>(value);
    return true;
  }
  bool minus = false, plus = false, dollar = false, open = false, close = false;
  std::size_t pos = 0;
  // Before the digits: signs, the currency symbol and an opening
  // parenthesis, with blanks between them.
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos];
    if (c == '-' && !minus) minus = true;
    else if (c == '+' && !plus) plus = true;
    else if (c == '$' && !dollar) dollar = true;
    else if (c == '(' && !open) open = true;
    else if (!isSpace(c)) break;
  }
  Decimal d;
  bool anyDigit = false;
  bool point = false;
  long fraction = 0;
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos];
    if (c >= '0' && c <= '9') {
      anyDigit = true;
      if (!(d.digits.empty() && c == '0')) d.digits.push_back(static_cast<char>(c));
      if (point) ++fraction;
    } else if (c == ',' && !point && anyDigit) {
      // thousands grouping
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!anyDigit) return false;
  long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
      negative = text[pos] == '-';
      ++pos;
    }
    bool expDigit = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
      expDigit = true;
      if (exponent < 100000) exponent = exponent * 10 + (text[pos] - '0');
    }
    if (!expDigit) return false;
    if (negative) exponent = -exponent;
  }
  // After the digits: a sign when none came before, the currency symbol,
  // the closing parenthesis.
  for (; pos < text.size(); ++pos) {
    const char16_t c = text[pos];
    if ((c == '-' || c == '+') && !minus && !plus) (c == '-' ? minus : plus) = true;
    else if (c == '$' && !dollar) dollar = true;
    else if (c == ')' && open && !close) close = true;
    else if (!isSpace(c)) return false;
  }
  if (open != close) return false;
  d.negative = minus || open;
  d.exponent = exponent - fraction;
  // Leading zeros of the fraction were dropped with the others; the
  // exponent already accounts for every fraction digit read.
  if (d.digits.empty()) d.exponent = 0;
  out.kind = Number::kDecimal;
  out.d = std::move(d);
  return true;
}

// ---------------------------------------------------------------------------
// Dates as text.

// Flags of the VarXxxFromYyy functions carried through the coercion above
// the 16 bits of VariantChangeType's own.
constexpr unsigned kTimeValueOnly = 0x10000;
constexpr unsigned kDateValueOnly = 0x20000;

const char* const kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                 "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

int monthOfWord(const std::string& word) {
  if (word.size() < 3) return 0;
  for (int m = 0; m < 12; ++m) {
    const std::string_view full = kMonths[m];
    if (word.size() <= full.size() && full.substr(0, word.size()) == word) return m + 1;
  }
  return 0;
}

struct Token {
  enum Kind { kNumber, kWord, kSeparator } kind = kNumber;
  long value = 0;
  int width = 0;
  std::string word;
  char separator = 0;
};

const char* const kWeekdays[7] = {"SUNDAY",   "MONDAY", "TUESDAY", "WEDNESDAY",
                                   "THURSDAY", "FRIDAY", "SATURDAY"};

// A weekday's name or its first three letters; it is read and ignored.
bool isWeekday(const std::string& word) {
  if (word.size() < 3) return false;
  for (const char* day : kWeekdays) {
    const std::string_view full = day;
    if (word.size() == 3 ? full.substr(0, 3) == word : full == word) return true;
  }
  return false;
}

// Years below 100 are two-digit years of the window 1950..2049, whatever
// their width ("1/1/30" is 2030, "1/1/99" 1999, "1 000" 2000).
int expandYear(long year) {
  if (year >= 100) return static_cast<int>(year);
  return static_cast<int>(year < 50 ? 2000 + year : 1900 + year);
}

// The time of day as a date fraction, summed as hours, minutes and seconds.
double timeFraction(int hour, int minute, int second) {
  return hour / 24.0 + minute / 1440.0 + second / 86400.0;
}

// "1.5", "12.30", "1.2.3": digits joined by '.' alone are a time of hours,
// minutes and seconds. Returns false when `text` is not of that form;
// `valid` tells whether it is a time.
bool parseDottedTime(std::u16string_view text, bool& valid, DATE& out) {
  long parts[3] = {0, 0, 0};
  int count = 0;
  bool digit = false;
  for (char16_t c : text) {
    if (c >= '0' && c <= '9') {
      if (parts[count] < 1000000) parts[count] = parts[count] * 10 + (c - '0');
      digit = true;
    } else if (c == '.' && digit && count < 2) {
      ++count;
      digit = false;
    } else {
      return false;
    }
  }
  if (!digit || count == 0) return false;
  valid = parts[0] < 24 && parts[1] < 60 && parts[2] < 60;
  if (valid) {
    out = timeFraction(static_cast<int>(parts[0]), static_cast<int>(parts[1]),
                       static_cast<int>(parts[2]));
  }
  return true;
}

// The en-US date and time forms: "8/1/2007", "8-1-07", "2007-08-01",
// "2007/08/01", "1 Aug 2007", "August 1, 2007", "Wednesday, August 1, 2007",
// each optionally with a time "6:30", "6:30:15 PM", "6 PM"; a time alone is
// a time on day 0. A month and day without a year are in the current year,
// the only case where the answer depends on today's date; a month with a
// number that is no day of it is that month's first day of the year the
// number gives ("12,34" is 12/1/2034). A month above 12 with a day up to 12
// swaps them ("13/1/2007" is 1/13/2007). AM and PM are ignored after an hour
// above 12.
bool parseDate(std::u16string_view text, DATE& out) {
  text = trim(text);
  if (text.empty()) return false;
  bool dotted = false;
  if (parseDottedTime(text, dotted, out)) return dotted;
  std::vector<Token> tokens;
  for (std::size_t i = 0; i < text.size();) {
    const char16_t c = text[i];
    if (c >= '0' && c <= '9') {
      Token t;
      t.kind = Token::kNumber;
      while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        if (t.width < 9) t.value = t.value * 10 + (text[i] - '0');
        ++t.width;
        ++i;
      }
      if (t.width > 4) return false;
      tokens.push_back(t);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      Token t;
      t.kind = Token::kWord;
      while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') ||
                                 (text[i] >= 'A' && text[i] <= 'Z'))) {
        t.word.push_back(static_cast<char>(text[i] >= 'a' ? text[i] - 'a' + 'A' : text[i]));
        ++i;
      }
      if (!isWeekday(t.word)) tokens.push_back(t);
    } else if (c == '/' || c == '-' || c == '.' || c == ':') {
      Token t;
      t.kind = Token::kSeparator;
      t.separator = static_cast<char>(c);
      tokens.push_back(t);
      ++i;
    } else if (isSpace(c) || c == ',') {
      ++i;
    } else {
      return false;
    }
  }
  std::vector<bool> used(tokens.size(), false);
  // The time: numbers joined by ':'.
  int hour = 0, minute = 0, second = 0;
  bool haveTime = false;
  for (std::size_t i = 0; i + 2 < tokens.size() && !haveTime; ++i) {
    if (tokens[i].kind == Token::kNumber && tokens[i + 1].kind == Token::kSeparator &&
        tokens[i + 1].separator == ':' && tokens[i + 2].kind == Token::kNumber) {
      haveTime = true;
      hour = static_cast<int>(tokens[i].value);
      minute = static_cast<int>(tokens[i + 2].value);
      used[i] = used[i + 1] = used[i + 2] = true;
      if (i + 4 < tokens.size() && tokens[i + 3].kind == Token::kSeparator &&
          tokens[i + 3].separator == ':' && tokens[i + 4].kind == Token::kNumber) {
        second = static_cast<int>(tokens[i + 4].value);
        used[i + 3] = used[i + 4] = true;
      }
    }
  }
  int meridiem = 0;  // 1 AM, 2 PM
  int month = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].kind != Token::kWord) continue;
    const std::string& w = tokens[i].word;
    if ((w == "AM" || w == "PM" || w == "A" || w == "P") && meridiem == 0) {
      meridiem = w[0] == 'A' ? 1 : 2;
      used[i] = true;
      // "3 PM": an hour alone before the meridiem is a time.
      if (!haveTime && i > 0 && tokens[i - 1].kind == Token::kNumber && !used[i - 1]) {
        haveTime = true;
        hour = static_cast<int>(tokens[i - 1].value);
        used[i - 1] = true;
      }
    } else if (const int named = month == 0 ? monthOfWord(w) : 0; named != 0) {
      month = named;
      used[i] = true;
    } else {
      return false;
    }
  }
  if (meridiem != 0) {
    if (!haveTime) return false;
    if (meridiem == 1 && hour == 12) hour = 0;
    if (meridiem == 2 && hour < 12) hour += 12;
  }
  std::vector<const Token*> numbers;
  char dateSeparator = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (used[i]) continue;
    if (tokens[i].kind == Token::kNumber) {
      numbers.push_back(&tokens[i]);
    } else if (tokens[i].kind == Token::kSeparator) {
      if (tokens[i].separator == ':') return false;
      if (dateSeparator != 0 && dateSeparator != tokens[i].separator) return false;
      dateSeparator = tokens[i].separator;
    }
  }
  // A date without a year is in the current one.
  auto currentYear = [] { return vx::os::localTimeNow().year; };
  int year = 0, day = 0;
  if (month != 0) {
    if (numbers.size() == 1) {
      day = static_cast<int>(numbers[0]->value);
      year = currentYear();
    } else if (numbers.size() == 2) {
      const bool yearFirst = numbers[0]->width > 2 || numbers[0]->value > 31;
      const Token* y = yearFirst ? numbers[0] : numbers[1];
      day = static_cast<int>((yearFirst ? numbers[1] : numbers[0])->value);
      year = expandYear(y->value);
    } else {
      return false;
    }
  } else if (numbers.size() == 3) {
    if (numbers[0]->width > 2) {
      year = static_cast<int>(numbers[0]->value);
      month = static_cast<int>(numbers[1]->value);
      day = static_cast<int>(numbers[2]->value);
    } else {
      month = static_cast<int>(numbers[0]->value);
      day = static_cast<int>(numbers[1]->value);
      year = expandYear(numbers[2]->value);
    }
  } else if (numbers.size() == 2) {
    month = static_cast<int>(numbers[0]->value);
    const long second = numbers[1]->value;
    if (numbers[1]->width <= 2 && second >= 1 && second <= 31) {
      day = static_cast<int>(second);
      year = currentYear();
    } else {
      day = 1;
      year = expandYear(second);
    }
  } else if (!numbers.empty() || !haveTime) {
    return false;
  }
  if (month == 0) {
    // A time alone is a time on day 0.
    if (hour > 23 || minute > 59 || second > 59) return false;
    out = timeFraction(hour, minute, second);
    return true;
  }
  if (month > 12 && day >= 1 && day <= 12) std::swap(month, day);
  return vx::runtime::makeDate(year, month, day, hour, minute, second, out);
}

// The text of a date in range. Which parts show is decided by the value
// before it is rounded to the second: a whole part other than zero shows the
// date, a fraction other than zero the time, and a value with neither shows
// the time ("12:00:00 AM"). The parts themselves are those of the value
// rounded to the nearest second, so 39295.9999999 is "8/2/2007 12:00:00 AM"
// and the last representable instant of 9999 rounds into "1/1/10000".
std::string formatDate(DATE value, unsigned flags) {
  const double whole = std::trunc(value);
  const double fraction = std::fabs(value - whole);
  bool showDate = whole != 0;
  bool showTime = fraction != 0 || whole == 0;
  if (flags & kTimeValueOnly) showDate = false;
  if (flags & kDateValueOnly) showTime = false;
  long days = 0, seconds = 0;
  vx::runtime::splitDate(value, days, seconds);
  int year = 0, month = 0, day = 0;
  vx::runtime::dateOfSerial(days, year, month, day);
  std::string out;
  char buffer[48];
  if (showDate) {
    std::snprintf(buffer, sizeof buffer, "%d/%d/%d", month, day, year);
    out = buffer;
  }
  if (showTime) {
    const long hour = seconds / 3600;
    const long hour12 = hour % 12 == 0 ? 12 : hour % 12;
    std::snprintf(buffer, sizeof buffer, "%ld:%02ld:%02ld %s", hour12, seconds / 60 % 60,
                  seconds % 60, hour < 12 ? "AM" : "PM");
    if (!out.empty()) out += ' ';
    out += buffer;
  }
  return out;
}

std::string formatReal(double value, int precision) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
  std::string out(buffer, result.ptr);
  for (char& c : out) {
    if (c == 'e') c = 'E';
  }
  return out;
}

std::string formatCurrency(LONGLONG cy) {
  const bool negative = cy < 0;
  const unsigned long long magnitude =
      negative ? 0ull - static_cast<unsigned long long>(cy) : static_cast<unsigned long long>(cy);
  std::string out = (negative ? "-" : "") + std::to_string(magnitude / 10000);
  unsigned long long fraction = magnitude % 10000;
  if (fraction != 0) {
    std::string digits = std::to_string(fraction + 10000).substr(1);
    while (digits.back() == '0') digits.pop_back();
    out += "." + digits;
  }
  return out;
}

// ---------------------------------------------------------------------------
// The coercion.

struct IntRange {
  Int128 min, max;
  int bits;
  bool isUnsigned;
};

bool rangeOf(VARTYPE vt, IntRange& r) {
  switch (vt) {
    case VT_I1: r = {-128, 127, 8, false}; return true;
    case VT_UI1: r = {0, 255, 8, true}; return true;
    case VT_I2: r = {-32768, 32767, 16, false}; return true;
    case VT_UI2: r = {0, 65535, 16, true}; return true;
    case VT_I4: case VT_INT: r = {INT32_MIN, INT32_MAX, 32, false}; return true;
    case VT_UI4: case VT_UINT: r = {0, UINT32_MAX, 32, true}; return true;
    case VT_I8: r = {INT64_MIN, INT64_MAX, 64, false}; return true;
    case VT_UI8: r = {0, static_cast<Int128>(UINT64_MAX), 64, true}; return true;
    default: return false;
  }
}

HRESULT toInteger(const Number& n, const IntRange& range, Int128& out) {
  if (n.fromBoolTrue && range.isUnsigned) {
    out = range.max;
    return S_OK;
  }
  switch (n.kind) {
    case Number::kInt:
      out = n.i;
      break;
    case Number::kCurrency:
      out = divideRoundingEven(n.cy, 10000);
      break;
    case Number::kReal: {
      if (std::isnan(n.r)) return DISP_E_OVERFLOW;
      const double rounded = std::nearbyint(n.r);
      const double limit = std::ldexp(1.0, range.isUnsigned ? range.bits : range.bits - 1);
      if (rounded >= limit || rounded < (range.isUnsigned ? 0.0 : -limit)) return DISP_E_OVERFLOW;
      out = static_cast<Int128>(rounded);
      break;
    }
    case Number::kDecimal:
      if (!decimalToInt(n.d, 0, out)) return DISP_E_OVERFLOW;
      break;
    case Number::kRadix:
      return E_UNEXPECTED;
  }
  if (out < range.min || out > range.max) return DISP_E_OVERFLOW;
  return S_OK;
}

HRESULT toDouble(const Number& n, double& out) {
  switch (n.kind) {
    case Number::kInt: out = static_cast<double>(n.i); return S_OK;
    case Number::kReal: out = n.r; return S_OK;
    case Number::kCurrency: out = static_cast<double>(n.cy) / 10000.0; return S_OK;
    case Number::kDecimal: return decimalToDouble(n.d, out) ? S_OK : DISP_E_OVERFLOW;
    case Number::kRadix: return E_UNEXPECTED;
  }
  return E_UNEXPECTED;
}

// The exact binary value of `d` times 10000, rounded half to even: 0.12345
// (a little above 0.12345 in binary) is 1235 ten-thousandths, where scaling
// in double arithmetic would round the product to 1234.5 and then to 1234.
// False for NaN, infinities and magnitudes past 2^100.
bool scaleExactly(double d, Int128& out) {
  if (!std::isfinite(d)) return false;
  out = 0;
  if (d == 0) return true;
  int exponent = 0;
  const double fraction = std::frexp(std::fabs(d), &exponent);  // |d| = fraction * 2^exponent
  const auto mantissa = static_cast<unsigned __int128>(std::ldexp(fraction, 53));
  const int shift = exponent - 53;  // |d| = mantissa * 2^shift
  const unsigned __int128 scaled = mantissa * 10000u;  // below 2^67
  unsigned __int128 magnitude = 0;
  if (shift >= 0) {
    if (shift > 33) return false;
    magnitude = scaled << shift;
  } else if (shift > -120) {
    const int k = -shift;
    magnitude = scaled >> k;
    const unsigned __int128 rest = scaled & ((static_cast<unsigned __int128>(1) << k) - 1);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (k - 1);
    if (rest > half || (rest == half && (magnitude & 1) != 0)) ++magnitude;
  }
  out = d < 0 ? -static_cast<Int128>(magnitude) : static_cast<Int128>(magnitude);
  return true;
}

HRESULT toCurrency(const Number& n, LONGLONG& out) {
  Int128 v = 0;
  switch (n.kind) {
    case Number::kInt: v = n.i * 10000; break;
    case Number::kCurrency: out = n.cy; return S_OK;
    case Number::kReal: {
      if (!scaleExactly(n.r, v)) return DISP_E_OVERFLOW;
      break;
    }
    case Number::kDecimal: {
      // Text is read as a double first, then scaled exactly: "0.00015" is
      // the double just below it and gives 1.
      double d;
      if (!decimalToDouble(n.d, d) || !scaleExactly(d, v)) return DISP_E_OVERFLOW;
      break;
    }
    case Number::kRadix:
      return E_UNEXPECTED;  // resolved by the target first
  }
  if (v < INT64_MIN || v > INT64_MAX) return DISP_E_OVERFLOW;
  out = static_cast<LONGLONG>(v);
  return S_OK;
}

// Reads an "&H"/"&O" value in the width of the target: an integer type
// takes it when it fits the type's unsigned range, its signed types with
// the top bit as the sign ("&HFFFF" is -1 as VT_I2, 65535 as VT_I4);
// every other type reads it as a 32-bit signed value ("&HFFFFFFFF" is
// -1.0). Longer forms overflow.
HRESULT resolveRadix(Number& n, VARTYPE vt) {
  if (n.kind != Number::kRadix) return S_OK;
  IntRange range{};
  int bits = 32;
  bool isSigned = true;
  if (rangeOf(vt, range)) {
    bits = range.bits;
    isSigned = !range.isUnsigned;
  }
  const Int128 span = static_cast<Int128>(1) << bits;
  if (n.radixTooLong || n.i >= span) return DISP_E_OVERFLOW;
  if (isSigned && n.i >= span / 2) n.i -= span;
  n.kind = Number::kInt;
  return S_OK;
}

bool isZero(const Number& n) {
  switch (n.kind) {
    case Number::kInt: return n.i == 0;
    case Number::kReal: return n.r == 0;
    case Number::kCurrency: return n.cy == 0;
    case Number::kDecimal: return n.d.digits.empty();
    case Number::kRadix: return n.i == 0;
  }
  return true;
}

// The number a value-type source stands for; DISP_E_TYPEMISMATCH for
// sources that are no number (text that does not parse included).
HRESULT numberOf(const VARIANT& v, Number& n) {
  switch (v.vt) {
    case VT_EMPTY: n.kind = Number::kInt; n.i = 0; return S_OK;
    case VT_I1: n.i = v.cVal; return S_OK;
    case VT_UI1: n.i = v.bVal; return S_OK;
    case VT_I2: n.i = v.iVal; return S_OK;
    case VT_UI2: n.i = v.uiVal; return S_OK;
    case VT_I4: n.i = v.lVal; return S_OK;
    case VT_UI4: n.i = v.ulVal; return S_OK;
    case VT_INT: n.i = v.intVal; return S_OK;
    case VT_UINT: n.i = v.uintVal; return S_OK;
    case VT_I8: n.i = v.llVal; return S_OK;
    case VT_UI8: n.i = v.ullVal; return S_OK;
    case VT_BOOL:
      // A boolean is its 16-bit value; only VARIANT_TRUE itself fills an
      // unsigned target with ones.
      n.i = v.boolVal;
      n.fromBoolTrue = v.boolVal == VARIANT_TRUE;
      return S_OK;
    case VT_R4: n.kind = Number::kReal; n.r = v.fltVal; return S_OK;
    case VT_R8: n.kind = Number::kReal; n.r = v.dblVal; return S_OK;
    case VT_DATE: n.kind = Number::kReal; n.r = v.date; return S_OK;
    case VT_CY: n.kind = Number::kCurrency; n.cy = v.cyVal.int64; return S_OK;
    case VT_BSTR:
      return parseNumber(textOf(v.bstrVal), n) ? S_OK : DISP_E_TYPEMISMATCH;
    default: return DISP_E_TYPEMISMATCH;
  }
}

HRESULT toText(const VARIANT& v, unsigned flags, BSTR& out) {
  std::string text;
  switch (v.vt) {
    case VT_EMPTY: break;
    case VT_BSTR:
      out = vx::runtime::copyBstr(v.bstrVal);
      return out != nullptr ? S_OK : E_OUTOFMEMORY;
    case VT_BOOL:
      if (flags & (VARIANT_ALPHABOOL | VARIANT_LOCALBOOL)) {
        text = v.boolVal != VARIANT_FALSE ? "True" : "False";
      } else {
        text = std::to_string(v.boolVal);
      }
      break;
    case VT_R4: text = formatReal(v.fltVal, 7); break;
    case VT_R8: text = formatReal(v.dblVal, 15); break;
    case VT_CY: text = formatCurrency(v.cyVal.int64); break;
    case VT_DATE:
      // A value outside the calendar, a NaN included, has no text.
      if (!(v.date > -657435.0 && v.date < 2958466.0)) return E_INVALIDARG;
      text = formatDate(v.date, flags);
      break;
    default: {
      Number n;
      const HRESULT hr = numberOf(v, n);
      if (FAILED(hr)) return hr;
      const bool negative = n.i < 0;
      unsigned __int128 magnitude = negative ? -static_cast<unsigned __int128>(n.i)
                                             : static_cast<unsigned __int128>(n.i);
      do {
        text.insert(text.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
      } while (magnitude != 0);
      if (negative) text.insert(text.begin(), '-');
    }
  }
  out = vx::runtime::ansiToBstr(text);
  return out != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT changeType(VARIANT& out, const VARIANT& src, LCID lcid, unsigned flags, VARTYPE vt,
                   int depth);

// Reads through a by-reference source into a non-owning by-value view.
HRESULT dereference(const VARIANT& src, VARIANT& view, int depth) {
  if (!(src.vt & VT_BYREF)) {
    view = src;
    return S_OK;
  }
  if (src.byref == nullptr) return E_INVALIDARG;
  const VARTYPE base = src.vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    // One reference to a variant is read through; a reference to a
    // reference to a variant is refused.
    if (depth > 0 || src.pvarVal->vt == (VT_BYREF | VT_VARIANT)) return E_INVALIDARG;
    return dereference(*src.pvarVal, view, depth + 1);
  }
  VariantInit(&view);
  view.vt = base;
  if (base & VT_ARRAY) {
    view.parray = *src.pparray;
    return S_OK;
  }
  switch (base) {
    case VT_I1: case VT_UI1: view.bVal = *src.pbVal; break;
    case VT_I2: case VT_UI2: case VT_BOOL: view.iVal = *src.piVal; break;
    case VT_I4: case VT_UI4: case VT_INT: case VT_UINT: case VT_ERROR: case VT_R4:
      std::memcpy(&view.lVal, src.byref, 4);
      break;
    case VT_I8: case VT_UI8: case VT_R8: case VT_DATE: case VT_CY:
      std::memcpy(&view.llVal, src.byref, 8);
      break;
    case VT_BSTR: view.bstrVal = *src.pbstrVal; break;
    case VT_UNKNOWN: view.punkVal = *src.ppunkVal; break;
    case VT_DISPATCH: view.pdispVal = *src.ppdispVal; break;
    default: return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

HRESULT changeType(VARIANT& out, const VARIANT& original, LCID lcid, unsigned flags, VARTYPE vt,
                   int depth) {
  if (!isKnownType(original.vt)) return DISP_E_BADVARTYPE;
  // A reference to nothing is no value of any type.
  if ((original.vt & VT_BYREF) && original.byref == nullptr) return DISP_E_TYPEMISMATCH;
  VARIANT src;
  HRESULT hr = dereference(original, src, 0);
  if (FAILED(hr)) return hr;
  if (!isKnownType(src.vt)) return DISP_E_BADVARTYPE;
  VariantInit(&out);
  // The common case of a call frame: the argument already has the declared
  // scalar type and owns nothing, so it is copied as it is.
  if (src.vt == vt && vt != VT_BSTR && vt != VT_DISPATCH && vt != VT_UNKNOWN &&
      vt != VT_DECIMAL && !(vt & VT_ARRAY)) {
    out = src;
    return S_OK;
  }

  // Arrays: a copy into the same array type; VT_ARRAY|VT_UI1 and VT_BSTR
  // into each other byte for byte; nothing else, VT_EMPTY included.
  if (vt & VT_ARRAY) {
    if (src.vt == vt) {
      SAFEARRAY* array = nullptr;
      if (src.parray != nullptr) {
        hr = SafeArrayCopy(src.parray, &array);
        if (FAILED(hr)) return hr;
      }
      out.vt = vt;
      out.parray = array;
      return S_OK;
    }
    if (src.vt == VT_BSTR && vt == (VT_ARRAY | VT_UI1)) {
      const UINT bytes = SysStringByteLen(src.bstrVal);
      SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, bytes);
      if (array == nullptr) return E_OUTOFMEMORY;
      if (bytes > 0) std::memcpy(array->pvData, src.bstrVal, bytes);
      out.vt = vt;
      out.parray = array;
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }
  if (src.vt & VT_ARRAY) {
    VARTYPE element = VT_EMPTY;
    if (vt == VT_BSTR && src.parray != nullptr &&
        SUCCEEDED(SafeArrayGetVartype(src.parray, &element)) && element == VT_UI1) {
      out.bstrVal = SysAllocStringByteLen(static_cast<const char*>(src.parray->pvData),
                                          src.parray->rgsabound[0].cElements);
      if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
      out.vt = VT_BSTR;
      return S_OK;
    }
    return DISP_E_TYPEMISMATCH;
  }

  // VT_EMPTY and VT_NULL take any value without looking at it, but for
  // errors, VT_NULL into VT_EMPTY, and an object that may not be asked for
  // its value.
  if (vt == VT_EMPTY || vt == VT_NULL) {
    if (src.vt == VT_ERROR || (src.vt == VT_NULL && vt == VT_EMPTY) ||
        (src.vt == VT_DISPATCH && (flags & VARIANT_NOVALUEPROP))) {
      return DISP_E_TYPEMISMATCH;
    }
    out.vt = vt;
    return S_OK;
  }

  // Objects: between the two interface types by QueryInterface, to values
  // through the default member.
  if (src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) {
    IUnknown* object = src.vt == VT_DISPATCH ? src.pdispVal : src.punkVal;
    if (vt == VT_DISPATCH || vt == VT_UNKNOWN) {
      void* p = nullptr;
      if (object != nullptr) {
        // The object's own refusal (E_NOINTERFACE) is the answer.
        hr = object->QueryInterface(vt == VT_DISPATCH ? IID_IDispatch : IID_IUnknown, &p);
        if (FAILED(hr)) return hr;
      }
      out.vt = vt;
      out.byref = p;
      return S_OK;
    }
    // Only an IDispatch source has a value; a bare IUnknown is not asked
    // whether it is one.
    if (vt == VT_ERROR || src.vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
    if (object == nullptr) return DISP_E_BADVARTYPE;
    if ((flags & VARIANT_NOVALUEPROP) || depth > 4) return DISP_E_TYPEMISMATCH;
    IDispatch* dispatch = src.pdispVal;
    dispatch->AddRef();
    VARIANT value;
    VariantInit(&value);
    auto fetcher = gFetcher.load();
    hr = (fetcher ? fetcher : fetchDefaultValue)(dispatch, lcid, &value);
    dispatch->Release();
    if (FAILED(hr)) {
      VariantClear(&value);
      return hr == DISP_E_MEMBERNOTFOUND ? DISP_E_TYPEMISMATCH : hr;
    }
    // A value that is itself an object gives its own value in turn, to a
    // depth of five objects.
    hr = changeType(out, value, lcid, flags, vt, depth + 1);
    VariantClear(&value);
    return hr;
  }

  if (src.vt == VT_NULL) return DISP_E_TYPEMISMATCH;
  if (vt == VT_DISPATCH || vt == VT_UNKNOWN) return DISP_E_TYPEMISMATCH;
  if (src.vt == VT_ERROR || vt == VT_ERROR) {
    if (src.vt != VT_ERROR || vt != VT_ERROR) return DISP_E_TYPEMISMATCH;
    out.vt = VT_ERROR;
    out.scode = src.scode;
    return S_OK;
  }
  if (src.vt == VT_DECIMAL) return DISP_E_BADVARTYPE;

  if (vt == VT_BSTR) {
    BSTR text = nullptr;
    hr = toText(src, flags, text);
    if (FAILED(hr)) return hr;
    out.vt = VT_BSTR;
    out.bstrVal = text;
    return S_OK;
  }

  if (vt == VT_DATE && src.vt == VT_BSTR) {
    DATE d;
    if (!parseDate(textOf(src.bstrVal), d)) return DISP_E_TYPEMISMATCH;
    // VarDateFromStr's flags keep one part: the time as a time on day 0, or
    // the day at midnight.
    if (flags & kTimeValueOnly) {
      // From the whole seconds, so the time has the double it has alone.
      const long seconds = std::lround(std::fabs(d - std::trunc(d)) * 86400.0);
      d = timeFraction(static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                       static_cast<int>(seconds % 60));
    }
    if (flags & kDateValueOnly) d = std::trunc(d) + 0.0;
    out.vt = VT_DATE;
    out.date = d;
    return S_OK;
  }

  if (vt == VT_BOOL && src.vt == VT_BSTR) {
    // The words stand alone: " true " is no boolean.
    std::u16string_view text = textOf(src.bstrVal);
    std::string upper;
    for (char16_t c : text) {
      if (c > 0x7F) break;
      upper.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c));
    }
    if (upper == "TRUE" || upper == "#TRUE#") {
      out.vt = VT_BOOL;
      out.boolVal = VARIANT_TRUE;
      return S_OK;
    }
    if (upper == "FALSE" || upper == "#FALSE#") {
      out.vt = VT_BOOL;
      out.boolVal = VARIANT_FALSE;
      return S_OK;
    }
  }

  Number n;
  hr = numberOf(src, n);
  if (SUCCEEDED(hr)) hr = resolveRadix(n, vt);
  if (FAILED(hr)) return hr;
  IntRange range;
  if (rangeOf(vt, range)) {
    Int128 value = 0;  // set on every path below; GCC 12 at -O3 cannot see it
    IntRange from;
    if (src.vt != VT_BOOL && rangeOf(src.vt, from) && from.bits == range.bits &&
        from.isUnsigned != range.isUnsigned) {
      // Between the signed and unsigned integers of one width the bits are
      // kept: -1 is 65535 as VT_UI2, 4294967295 is -1 as VT_I4.
      const Int128 span = static_cast<Int128>(1) << range.bits;
      value = n.i < range.min ? n.i + span : n.i > range.max ? n.i - span : n.i;
    } else {
      hr = toInteger(n, range, value);
      if (FAILED(hr)) return hr;
    }
    out.vt = vt;
    switch (vt) {
      case VT_I1: out.cVal = static_cast<CHAR>(value); break;
      case VT_UI1: out.bVal = static_cast<BYTE>(value); break;
      case VT_I2: out.iVal = static_cast<SHORT>(value); break;
      case VT_UI2: out.uiVal = static_cast<USHORT>(value); break;
      case VT_I4: out.lVal = static_cast<LONG>(value); break;
      case VT_INT: out.intVal = static_cast<INT>(value); break;
      case VT_UI4: out.ulVal = static_cast<ULONG>(value); break;
      case VT_UINT: out.uintVal = static_cast<UINT>(value); break;
      case VT_I8: out.llVal = static_cast<LONGLONG>(value); break;
      case VT_UI8: out.ullVal = static_cast<ULONGLONG>(value); break;
      default: break;
    }
    return S_OK;
  }
  switch (vt) {
    case VT_BOOL: {
      bool zero = isZero(n);
      if (n.kind == Number::kDecimal) {
        // Text is read as a double first: "1e-400" is false, "1e400" too
        // large.
        double d;
        hr = toDouble(n, d);
        if (FAILED(hr)) return hr;
        zero = d == 0;
      }
      out.vt = VT_BOOL;
      out.boolVal = zero ? VARIANT_FALSE : VARIANT_TRUE;
      return S_OK;
    }
    case VT_R4: {
      float f = 0;
      if (n.kind == Number::kDecimal) {
        // Text rounds to the nearest float directly: "3.4028235e38" is the
        // largest one even though the double of that text lies above it.
        if (!decimalToFloat(n.d, f)) return DISP_E_OVERFLOW;
      } else {
        double d;
        hr = toDouble(n, d);
        if (FAILED(hr)) return hr;
        // Infinities overflow like the finite values past the range; a NaN
        // stays one.
        if (std::isinf(d) || std::fabs(d) > FLT_MAX) return DISP_E_OVERFLOW;
        f = static_cast<float>(d);
      }
      out.vt = VT_R4;
      out.fltVal = f;
      return S_OK;
    }
    case VT_R8: {
      double d;
      hr = toDouble(n, d);
      if (FAILED(hr)) return hr;
      out.vt = VT_R8;
      out.dblVal = d;
      return S_OK;
    }
    case VT_DATE: {
      double d;
      hr = toDouble(n, d);
      if (FAILED(hr)) return hr;
      if (!vx::runtime::isDateInRange(d)) return DISP_E_OVERFLOW;
      out.vt = VT_DATE;
      out.date = d;
      return S_OK;
    }
    case VT_CY: {
      LONGLONG cy;
      hr = toCurrency(n, cy);
      if (FAILED(hr)) return hr;
      out.vt = VT_CY;
      out.cyVal.int64 = cy;
      return S_OK;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
}

bool isValidTarget(VARTYPE vt) {
  if (vt & VT_ARRAY) return (vt & ~(VT_ARRAY | VT_TYPEMASK)) == 0 && isElementType(vt & VT_TYPEMASK);
  return isValueType(vt) && vt != VT_DECIMAL;
}

}  // namespace

void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!isKnownType(pvarg->vt)) return DISP_E_BADVARTYPE;
  if (!(pvarg->vt & VT_BYREF)) {
    if (pvarg->vt & VT_ARRAY) {
      const HRESULT hr = SafeArrayDestroy(pvarg->parray);
      if (FAILED(hr)) return hr;
    } else if (pvarg->vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (pvarg->vt == VT_DISPATCH || pvarg->vt == VT_UNKNOWN) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

namespace {

// A copy of `src` (owning what src owns) built aside from the destination.
HRESULT duplicate(const VARIANT& src, VARIANT& out) {
  if (!isKnownType(src.vt)) return DISP_E_BADVARTYPE;
  out = src;
  if (src.vt & VT_BYREF) return S_OK;
  if (src.vt & VT_ARRAY) return SafeArrayCopy(src.parray, &out.parray);
  if (src.vt == VT_BSTR && src.bstrVal != nullptr) {
    out.bstrVal = vx::runtime::copyBstr(src.bstrVal);
    if (out.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((src.vt == VT_DISPATCH || src.vt == VT_UNKNOWN) && src.punkVal != nullptr) {
    src.punkVal->AddRef();
  }
  return S_OK;
}

HRESULT assign(VARIANTARG* dest, const VARIANT& fresh) {
  const HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    VARIANT discard = fresh;
    VariantClear(&discard);
    return hr;
  }
  *dest = fresh;
  return S_OK;
}

}  // namespace

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (pvargDest == pvargSrc) return S_OK;
  VARIANT fresh;
  VariantInit(&fresh);
  const HRESULT hr = duplicate(*pvargSrc, fresh);
  if (FAILED(hr)) {
    VariantClear(pvargDest);
    return hr;
  }
  return assign(pvargDest, fresh);
}

HRESULT VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!isKnownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  VARIANT view;
  HRESULT hr = dereference(*pvargSrc, view, 0);
  if (FAILED(hr)) return hr;
  VARIANT fresh;
  VariantInit(&fresh);
  hr = duplicate(view, fresh);
  if (FAILED(hr)) return hr;
  return assign(pvarDest, fresh);
}

HRESULT VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid,
                            USHORT wFlags, VARTYPE vt) {
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  // Targets that are types, but no value types, are impossible coercions;
  // numbers that name no type are bad types.
  if (vt == VT_VARIANT || vt == VT_RECORD || (vt & VT_BYREF)) return DISP_E_TYPEMISMATCH;
  if (!isValidTarget(vt)) return DISP_E_BADVARTYPE;
  VARIANT fresh;
  VariantInit(&fresh);
  const HRESULT hr = changeType(fresh, *pvarSrc, lcid, wFlags, vt, 0);
  if (FAILED(hr)) {
    VariantClear(&fresh);
    return hr;
  }
  return assign(pvargDest, fresh);
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags,
                          VARTYPE vt) {
  return VariantChangeTypeEx(pvargDest, pvarSrc, LOCALE_USER_DEFAULT, wFlags, vt);
}

namespace vx::runtime {

void setDefaultValueFetcher(DefaultValueFetcher fetcher) { gFetcher.store(fetcher); }

std::string vartypeName(VARTYPE vt) {
  static const char* const kNames[] = {
      "VT_EMPTY", "VT_NULL",    "VT_I2",      "VT_I4",   "VT_R4",       "VT_R8",
      "VT_CY",    "VT_DATE",    "VT_BSTR",    "VT_DISPATCH", "VT_ERROR", "VT_BOOL",
      "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", nullptr, "VT_I1",       "VT_UI1",
      "VT_UI2",   "VT_UI4",     "VT_I8",      "VT_UI8",  "VT_INT",      "VT_UINT"};
  std::string out;
  if (vt & VT_BYREF) out += "VT_BYREF|";
  if (vt & VT_ARRAY) out += "VT_ARRAY|";
  if (vt & VT_VECTOR) out += "VT_VECTOR|";
  const VARTYPE base = vt & VT_TYPEMASK;
  if (base < sizeof kNames / sizeof kNames[0] && kNames[base] != nullptr && (vt & VT_RESERVED) == 0) {
    out += kNames[base];
  } else {
    out = std::to_string(vt);
  }
  return out;
}

}  // namespace vx::runtime

// ---------------------------------------------------------------------------
// The VarXxxFromYyy functions: each wraps its argument in a variant and runs
// the one coercion above.

namespace {

unsigned coercionFlags(ULONG dwFlags) {
  unsigned flags = 0;
  if (dwFlags & VAR_TIMEVALUEONLY) flags |= kTimeValueOnly;
  if (dwFlags & VAR_DATEVALUEONLY) flags |= kDateValueOnly;
  return flags;
}

HRESULT bstrFrom(const VARIANT& source, LCID lcid, unsigned flags, BSTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = changeType(result, source, lcid, flags, VT_BSTR, 0);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *out = result.bstrVal;
  return S_OK;
}

template <typename T>
HRESULT fromStr(LPCOLESTR text, LCID lcid, ULONG dwFlags, VARTYPE vt, T VARIANT::*member, T* out) {
  if (out == nullptr) return E_INVALIDARG;
  if (text == nullptr) return DISP_E_TYPEMISMATCH;
  std::size_t length = 0;
  while (text[length] != 0) ++length;
  if (length > std::numeric_limits<UINT>::max() / 2) return E_OUTOFMEMORY;
  VARIANT source;
  VariantInit(&source);
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocStringLen(text, static_cast<UINT>(length));
  if (source.bstrVal == nullptr) return E_OUTOFMEMORY;
  VARIANT result;
  VariantInit(&result);
  const HRESULT hr = changeType(result, source, lcid, coercionFlags(dwFlags), vt, 0);
  VariantClear(&source);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *out = result.*member;
  return S_OK;
}

template <typename T>
VARIANT holding(VARTYPE vt, T VARIANT::*member, T value) {
  VARIANT v;
  VariantInit(&v);
  v.llVal = 0;
  v.vt = vt;
  v.*member = value;
  return v;
}

}  // namespace

#define VX_BSTR_FROM(NAME, TYPE, VT, MEMBER, EXTRA)                                  \
  HRESULT NAME(TYPE in, LCID lcid, ULONG dwFlags, BSTR* pbstrOut) {                   \
    return bstrFrom(holding(VT, &VARIANT::MEMBER, in), lcid, coercionFlags(dwFlags) | (EXTRA), \
                    pbstrOut);                                                       \
  }
VX_BSTR_FROM(VarBstrFromUI1, BYTE, VT_UI1, bVal, 0)
VX_BSTR_FROM(VarBstrFromI1, CHAR, VT_I1, cVal, 0)
VX_BSTR_FROM(VarBstrFromI2, SHORT, VT_I2, iVal, 0)
VX_BSTR_FROM(VarBstrFromUI2, USHORT, VT_UI2, uiVal, 0)
VX_BSTR_FROM(VarBstrFromI4, LONG, VT_I4, lVal, 0)
VX_BSTR_FROM(VarBstrFromUI4, ULONG, VT_UI4, ulVal, 0)
VX_BSTR_FROM(VarBstrFromI8, LONGLONG, VT_I8, llVal, 0)
VX_BSTR_FROM(VarBstrFromUI8, ULONGLONG, VT_UI8, ullVal, 0)
VX_BSTR_FROM(VarBstrFromR4, FLOAT, VT_R4, fltVal, 0)
VX_BSTR_FROM(VarBstrFromR8, DOUBLE, VT_R8, dblVal, 0)
VX_BSTR_FROM(VarBstrFromCy, CY, VT_CY, cyVal, 0)
VX_BSTR_FROM(VarBstrFromDate, DATE, VT_DATE, date, 0)
VX_BSTR_FROM(VarBstrFromBool, VARIANT_BOOL, VT_BOOL, boolVal, VARIANT_ALPHABOOL)
#undef VX_BSTR_FROM

#define VX_FROM_STR(NAME, TYPE, VT, MEMBER)                               \
  HRESULT NAME(LPCOLESTR strIn, LCID lcid, ULONG dwFlags, TYPE* out) {     \
    return fromStr(strIn, lcid, dwFlags, VT, &VARIANT::MEMBER, out);      \
  }
VX_FROM_STR(VarUI1FromStr, BYTE, VT_UI1, bVal)
VX_FROM_STR(VarI1FromStr, CHAR, VT_I1, cVal)
VX_FROM_STR(VarI2FromStr, SHORT, VT_I2, iVal)
VX_FROM_STR(VarUI2FromStr, USHORT, VT_UI2, uiVal)
VX_FROM_STR(VarI4FromStr, LONG, VT_I4, lVal)
VX_FROM_STR(VarUI4FromStr, ULONG, VT_UI4, ulVal)
VX_FROM_STR(VarI8FromStr, LONGLONG, VT_I8, llVal)
VX_FROM_STR(VarUI8FromStr, ULONGLONG, VT_UI8, ullVal)
VX_FROM_STR(VarR4FromStr, FLOAT, VT_R4, fltVal)
VX_FROM_STR(VarR8FromStr, DOUBLE, VT_R8, dblVal)
VX_FROM_STR(VarCyFromStr, CY, VT_CY, cyVal)
VX_FROM_STR(VarDateFromStr, DATE, VT_DATE, date)
VX_FROM_STR(VarBoolFromStr, VARIANT_BOOL, VT_BOOL, boolVal)
#undef VX_FROM_STR
