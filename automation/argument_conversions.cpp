/*
 * Converts automation variants and strings to C++ values and back, and reports each outcome as a
 * status number. The argument readers look at the variant's type tag first and touch only the
 * union member that the tag selects. String traffic funnels through two functions,
 * MakeBstrFromBytes outward and GetStringFromBstr inward, and the binary field forms are built on
 * the same pair. Both text-to-date forms share one parser driven by a table of offsets, and the
 * trace helpers at the end only format values.
 */
#include "automation/argument_conversions.h"

#include <cstdio>
#include <cstring>

#include "platform/runtime/codepage.h"

namespace vx::automation {
namespace {

constexpr std::int32_t kObjectTypeError = 2043;    // VXRC_OBJECT_TYPE_ERROR
constexpr std::int32_t kNullPointer = 6108;        // VXRC_NULL_POINTER
constexpr std::int32_t kBinaryLengthError = 6111;  // VXRC_BINARY_DATA_LENGTH_ERROR
constexpr std::int32_t kNoStorage = 2071;          // VXRC_STORAGE_NOT_AVAILABLE
constexpr std::int32_t kDataLengthError = 2010;    // VXRC_DATA_LENGTH_ERROR

// Looks at the tag alone and does not read scode, so a VT_ERROR variant counts as omitted whatever
// error code it carries. The by-reference form is recognised without following its pointer.
bool isMissing(const VARIANT& v) { return v.vt == VT_ERROR || v.vt == (VT_ERROR | VT_BYREF); }

// Traces the function's label around its work, with the status as exit code.
class StatusTrace {
 public:
  explicit StatusTrace(const char* label) : label_(label) { traceEntry(label_); }
  // Runs after the return expression has been evaluated, so `return trace.status = code` gives the
  // caller and the exit trace the same number.
  ~StatusTrace() { traceExit(label_, status); }
  StatusTrace(const StatusTrace&) = delete;
  StatusTrace& operator=(const StatusTrace&) = delete;
  std::int32_t status = 0;

 private:
  // Held as a pointer, not copied, so the label must outlive the object; the callers here pass
  // string literals.
  const char* label_;
};

// The value of `count` characters at `text` read as a decimal number that
// ends at the first non-digit.
int decimalPiece(const char* text, int count) {
  int value = 0;
  // "2007" with count 4 builds 2, 20, 200, 2007. A leading non-digit gives 0, and a terminating
  // NUL also stops the loop. The piece tables ask for at most 4 digits, so the int cannot
  // overflow.
  for (int i = 0; i < count && text[i] >= '0' && text[i] <= '9'; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

bool leapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Builds the date variant from calendar pieces; false when they form no date
// (30 February included) or lie outside the calendar of automation dates.
bool makeDate(int year, int month, int day, int hour, int minute, int second, VARIANT* out) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month range has to be settled here because the next line uses month - 1 as an index into
  // kDays.
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
  const int days = kDays[month - 1] + ((month == 2 && leapYear(year)) ? 1 : 0);
  // Hour, minute and second need no lower bound, since decimalPiece cannot return a negative
  // number.
  if (day > days || hour > 23 || minute > 59 || second > 59) return false;
  SYSTEMTIME fields{};
  fields.wYear = static_cast<WORD>(year);
  fields.wMonth = static_cast<WORD>(month);
  fields.wDay = static_cast<WORD>(day);
  fields.wHour = static_cast<WORD>(hour);
  fields.wMinute = static_cast<WORD>(minute);
  fields.wSecond = static_cast<WORD>(second);
  DOUBLE value = 0;
  // `out` is written only after this succeeds, so a refused date leaves the VT_EMPTY that
  // dateFromText stored.
  if (!SystemTimeToVariantTime(&fields, &value)) return false;
  out->vt = VT_DATE;
  out->date = value;
  return true;
}

// One number's place in a text. In a table of six, the first three count from the start of the
// date text and the last three from the start of the time text.
struct Piece {
  int offset;
  int count;
};

std::int32_t dateFromText(VARIANT* out, const char* date, const char* time, std::size_t dateMinimum,
                          std::size_t timeMinimum, const Piece (&pieces)[6]) {
  // Releases whatever `out` held, so it must already be an initialised variant. The tag is then
  // set explicitly, which makes it VT_EMPTY even if VariantClear reports an error.
  VariantClear(out);
  out->vt = VT_EMPTY;
  // The minimum lengths equal the end of the last piece (6 + 2 = 8 for a compact date), so no
  // offset can point past the text. Longer texts pass and their tail is ignored.
  if (date == nullptr || time == nullptr || std::strlen(date) < dateMinimum || std::strlen(time) < timeMinimum) {
    return kDataLengthError;
  }
  int v[6];
  for (int i = 0; i < 6; ++i) v[i] = decimalPiece((i < 3 ? date : time) + pieces[i].offset, pieces[i].count);
  return makeDate(v[0], v[1], v[2], v[3], v[4], v[5], out) ? kConverted : kDataLengthError;
}

}  // namespace

std::int32_t GetLongFromVariantOptional(LONG* out, const VARIANT* variant) {
  StatusTrace trace("GetLongFromVariantOptional");
  if (variant == nullptr) {
    traceText("&v NULL");
    return trace.status = kNullPointer;
  }
  traceText("optVar type is %lx", static_cast<unsigned long>(variant->vt));
  if (variant->vt == VT_I4) {
    *out = variant->lVal;
    return trace.status = kGiven;
  }
  // iVal is a 16-bit signed member, so -1 widens to -1. Reading lVal instead would take in two
  // bytes that a VT_I2 does not define.
  if (variant->vt == VT_I2) {
    *out = variant->iVal;
    return trace.status = kGiven;
  }
  *out = 0;
  return trace.status = isMissing(*variant) ? kMissing : kObjectTypeError;
}

std::int32_t GetStringFromVariant(std::string& out, const VARIANT* variant) {
  StatusTrace trace("GetStringFromVariant");
  if (variant == nullptr) {
    traceText("&v NULL");
    return trace.status = kNullPointer;
  }
  traceText("optVar type is %lx", static_cast<unsigned long>(variant->vt));
  if (variant->vt == VT_BSTR) return trace.status = GetStringFromBstr(out, variant->bstrVal);
  if (variant->vt == (VT_BSTR | VT_BYREF)) {
    // A null reference is treated as a null string and gives "" with status 0, not 6108.
    return trace.status = GetStringFromBstr(out, variant->pbstrVal != nullptr ? *variant->pbstrVal : nullptr);
  }
  // `out` keeps its old text here and when there is no variant; only a conversion that is carried
  // out replaces it.
  return trace.status = kObjectTypeError;
}

std::int32_t GetStringFromVariantOptional(std::string& out, const VARIANT* variant) {
  // The null test must precede isMissing, which dereferences. A null variant falls through to
  // GetStringFromVariant and gets 6108 there.
  if (variant != nullptr && isMissing(*variant)) {
    out.clear();
    return kConverted;
  }
  return GetStringFromVariant(out, variant);
}

// Follows at most one variant reference and then one object reference. A variant reference inside
// another variant reference ends as a type error.
std::int32_t GetObjectFromVariantOptional(const VARIANT* variant, VXClass expected, VXOleObj** out) {
  StatusTrace trace("GetObjectFromVariantOptional");
  *out = nullptr;
  if (variant == nullptr) {
    traceText("&optVar NULL");
    return trace.status = kNullPointer;
  }
  traceText("optVar type is %lx", static_cast<unsigned long>(variant->vt));
  if (isMissing(*variant)) {
    traceText("   optional optVar not specified");
    return trace.status = kMissing;
  }
  IDispatch* object = nullptr;
  if (variant->vt == VT_DISPATCH) {
    traceText("   optVar type is VT_DISPATCH");
    object = variant->pdispVal;
  } else if (variant->vt == (VT_DISPATCH | VT_BYREF)) {
    traceText("   optVar type  is VT_BYREF | VT_DISPATCH");
    object = variant->ppdispVal != nullptr ? *variant->ppdispVal : nullptr;
  } else if (variant->vt == (VT_VARIANT | VT_BYREF)) {
    traceText("   optVar type  is VT_BYREF | VT_VARIANT");
    const VARIANT* inner = variant->pvarVal;
    if (inner == nullptr) {
      traceText("pOptVarx NULL");
      return trace.status = kNullPointer;
    }
    traceText("pOptVarx type %lx", static_cast<unsigned long>(inner->vt));
    if (inner->vt == VT_DISPATCH) {
      traceText("   pOptVarx type  is VT_DISPATCH");
      object = inner->pdispVal;
    } else if (inner->vt == (VT_DISPATCH | VT_BYREF)) {
      traceText("   pOptVarx type  is VT_BYREF | VT_DISPATCH");
      object = inner->ppdispVal != nullptr ? *inner->ppdispVal : nullptr;
    } else {
      traceText("BAD pOptVarx type %lx", static_cast<unsigned long>(inner->vt));
      return trace.status = kObjectTypeError;
    }
  } else {
    traceText("BAD optVar type %lx", static_cast<unsigned long>(variant->vt));
    return trace.status = kObjectTypeError;
  }
  if (object == nullptr) {
    traceText("pdisp NULL");
    return trace.status = kNullPointer;
  }
  VXOleObj* own = VXOleObj::fromDispatch(object);
  // A dispatch pointer that fromDispatch does not recognise is reported like a null object; 2043
  // is kept for recognised objects of another class.
  if (own == nullptr) {
    traceText("pOptVarP NULL");
    return trace.status = kNullPointer;
  }
  if (own->objectClass() != expected) {
    traceText("pOptVar wrong type");
    return trace.status = kObjectTypeError;
  }
  *out = own;
  return trace.status = kGiven;
}

std::int32_t MakeBstrFromBytes(BSTR* out, const char* bytes, std::size_t length) {
  *out = nullptr;
  // The length is narrowed to UINT and INT below, so anything above INT32_MAX is refused before it
  // could be cut short.
  if (length > static_cast<std::size_t>(INT32_MAX)) return kNoStorage;
  BSTR text = SysAllocStringLen(nullptr, static_cast<UINT>(length));
  if (text == nullptr) return kNoStorage;
  // The ANSI code page gives exactly one character per byte.
  if (length > 0 &&
      MultiByteToWideChar(CP_ACP, 0, bytes, static_cast<INT>(length), text, static_cast<INT>(length)) !=
          static_cast<INT>(length)) {
    // A count other than `length` means the characters do not match the bytes one for one. The
    // string is released and *out stays null, so the caller has nothing to free.
    SysFreeString(text);
    return kNoStorage;
  }
  *out = text;
  return kConverted;
}

std::int32_t MakeBstrFromString(BSTR* out, const char* text) {
  if (text == nullptr) text = "";
  return MakeBstrFromBytes(out, text, std::strlen(text));
}

std::int32_t GetStringFromBstr(std::string& out, BSTR value) {
  out.clear();
  // SysStringLen returns 0 for a null string and otherwise the stored length, so embedded NULs are
  // counted rather than ending the text.
  const UINT length = SysStringLen(value);
  if (length == 0) return kConverted;
  out.resize(length);
  WideCharToMultiByte(CP_ACP, 0, value, static_cast<INT>(length), out.data(), static_cast<INT>(length), nullptr,
                      nullptr);
  return kConverted;
}

std::int32_t MakeBstrFromBinary(BSTR* out, const IvxBinary& value, std::uint32_t width) {
  // The buffer starts as zeros and is only partly overwritten: "ab" at width 4 becomes 'a', 'b',
  // 0, 0. A longer value is cut at `width`.
  std::string field(width, '\0');
  const std::uint32_t n = value.dataLength() < width ? value.dataLength() : width;
  if (n > 0) std::memcpy(field.data(), value.dataPointer(), n);
  return MakeBstrFromBytes(out, field.data(), field.size());
}

std::int32_t CopyBinaryFromBstr(unsigned char* field, BSTR value, std::uint32_t length) {
  std::string bytes;
  GetStringFromBstr(bytes, value);
  // Tested before the length, so an empty or null string means "clear the field" instead of
  // failing as a wrong length.
  if (bytes.empty()) {
    std::memset(field, 0, length);
    return kConverted;
  }
  if (bytes.size() != length) return kBinaryLengthError;
  std::memcpy(field, bytes.data(), length);
  return kConverted;
}

std::int32_t GetPutDateTimeFromDate(std::string& date, std::string& time, const VARIANT* variant) {
  // No coercion is tried: a VT_R8 holding the same number as a date is refused.
  if (variant == nullptr || variant->vt != VT_DATE) return kObjectTypeError;
  SYSTEMTIME fields{};
  if (!VariantTimeToSystemTime(variant->date, &fields)) return kObjectTypeError;
  char text[32];
  std::snprintf(text, sizeof(text), "%04d%02d%02d", fields.wYear, fields.wMonth, fields.wDay);
  date = text;
  // The hundredths are a literal "00", so noon becomes "12000000".
  std::snprintf(text, sizeof(text), "%02d%02d%02d00", fields.wHour, fields.wMinute, fields.wSecond);
  time = text;
  return kConverted;
}

std::int32_t MakeDateFromPutDateTime(VARIANT* out, const char* date, const char* time) {
  // "20070801" splits into 2007, 08 and 01, and "12304500" into 12, 30 and 45; the hundredths have
  // no piece and are dropped.
  static constexpr Piece kPieces[6] = {{0, 4}, {4, 2}, {6, 2}, {0, 2}, {2, 2}, {4, 2}};
  return dateFromText(out, date, time, 8, 6, kPieces);
}

std::int32_t MakeDateFromDateTimeText(VARIANT* out, const char* date, const char* time) {
  // The offsets step over the separators: in "2007-08-01" the month starts at 5 and the day at 8.
  static constexpr Piece kPieces[6] = {{0, 4}, {5, 2}, {8, 2}, {0, 2}, {3, 2}, {6, 2}};
  return dateFromText(out, date, time, 10, 8, kPieces);
}

void TraceParmNumber(long position, double value) { traceText("parm# %ld is %f", position, value); }

void TraceParmVariant(long position, const VARIANT* variant) {
  // A null variant is traced as type 0, the same number as VT_EMPTY.
  traceText("parm# %ld is variant type %ld", position, variant != nullptr ? static_cast<long>(variant->vt) : 0L);
}

void TraceParmString(long position, const char* text) {
  traceText("parm# %ld is char* '%s'", position, text != nullptr ? text : "");
}

void TraceResultNumber(double value) { traceText("result is %f", value); }

void TraceResultVariant(const VARIANT* variant) {
  traceText("result is variant");
  traceText("%s  variant type is %ld", "parm value", variant != nullptr ? static_cast<long>(variant->vt) : 0L);
}

void TraceValueAsBstr(const char* label) { traceText("%s as BSTR", label); }

}  // namespace vx::automation
