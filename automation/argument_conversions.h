// The conversions between automation arguments and results and the values of
// the object library: optional integer, string and object arguments passed as
// variants; strings and fixed-length binary fields to and from automation
// strings through the ANSI code page; a message's put date and time to and
// from automation dates; and the trace texts of parameters and results.
//
// Each conversion returns a status that the calling member turns into its
// object's codes: 0 converted, kGiven (66) an optional argument was given,
// kMissing (67) it was omitted; anything else is a reason code and a failure
// (completion 2): 2043 the variant's type is not accepted, 6108 no variant or
// no object, 6111 a binary string of the wrong length, 2071 no storage for a
// string, 2010 a date or time text that is too short or forms no date.
//
// Thread-safety: pure functions of their arguments (the object argument's
// reference count aside).
#pragma once

#include <cstdint>
#include <string>

#include "automation/ole_object.h"
#include "objectlib/binary_value.h"
#include "platform/runtime/types.h"

namespace vx::automation {

inline constexpr std::int32_t kConverted = 0;
inline constexpr std::int32_t kGiven = 66;
inline constexpr std::int32_t kMissing = 67;

// An optional 32-bit integer: VT_I4 or VT_I2 (sign-extended) give the value
// and kGiven; the missing value (VT_ERROR, also by reference) gives 0 and
// kMissing; every other type, a VT_I4 by reference included, gives 0 and
// 2043. No variant: 6108 and `out` unchanged.
std::int32_t GetLongFromVariantOptional(LONG* out, const VARIANT* variant);

// A string argument: VT_BSTR or VT_BSTR by reference, as ANSI text (status 0);
// any other type 2043, no variant 6108.
std::int32_t GetStringFromVariant(std::string& out, const VARIANT* variant);
// As GetStringFromVariant, but the missing value gives "" and status 0.
std::int32_t GetStringFromVariantOptional(std::string& out, const VARIANT* variant);

// An optional object argument of class `expected`: the object (no reference
// taken) and kGiven; kMissing and nullptr when omitted; 6108 for no variant,
// a null object or an object that is not one of this module's automation
// objects; 2043 for other variant types and for an object of another class.
std::int32_t GetObjectFromVariantOptional(const VARIANT* variant, VXClass expected, VXOleObj** out);

// A new automation string of the ANSI text (nullptr counts as ""): 0, or 2071
// with *out null when it cannot be allocated.
std::int32_t MakeBstrFromString(BSTR* out, const char* text);
// The same for `length` bytes, NULs included.
std::int32_t MakeBstrFromBytes(BSTR* out, const char* bytes, std::size_t length);

// The ANSI text of an incoming string (null: ""); every character maps to
// one byte. Status 0.
std::int32_t GetStringFromBstr(std::string& out, BSTR value);

// The first min(length, width) bytes of `value`, zero-padded to `width`, as
// an automation string of exactly `width` characters: 0, or 2071.
std::int32_t MakeBstrFromBinary(BSTR* out, const IvxBinary& value, std::uint32_t width);

// The incoming string's ANSI bytes into a field of `length` bytes: no
// characters fill it with zeros, exactly `length` copy them, any other count
// leaves the field untouched and gives 6111.
// REQUIRES: field addresses `length` writable bytes.
std::int32_t CopyBinaryFromBstr(unsigned char* field, BSTR value, std::uint32_t length);

// An automation date (VT_DATE exactly, else 2043) as the put-date text
// "YYYYMMDD" and the put-time text "HHMMSS00"; a date outside the calendar
// gives 2043.
std::int32_t GetPutDateTimeFromDate(std::string& date, std::string& time, const VARIANT* variant);

// A put date ("YYYYMMDD", at least 8 characters) and put time ("HHMMSShh", at
// least 6) as a VT_DATE; `out` is cleared to VT_EMPTY first and stays so on
// 2010 (too short, or no such date or time). Each piece is read as a decimal
// number that ends at its first non-digit.
std::int32_t MakeDateFromPutDateTime(VARIANT* out, const char* date, const char* time);
// The same for the creation-date form "YYYY-MM-DD" (at least 10) and
// "HH.MM.SS" (at least 8).
std::int32_t MakeDateFromDateTimeText(VARIANT* out, const char* date, const char* time);

// Trace texts of parameters and results (only while text points are made).
void TraceParmNumber(long position, double value);
void TraceParmVariant(long position, const VARIANT* variant);
void TraceParmString(long position, const char* text);
void TraceResultNumber(double value);
void TraceResultVariant(const VARIANT* variant);
void TraceValueAsBstr(const char* label);

}  // namespace vx::automation
