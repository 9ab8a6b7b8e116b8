#include "automation/tracking_fields.h"

#include <array>
#include <cstring>

#include "automation/argument_conversions.h"
#include "binding/vxapi.h"
#include "platform/runtime/bstr.h"

namespace vx::automation {
namespace {

constexpr std::uint32_t kMaxWidth = IvxMessageTracker::kAccountingTokenLength;
constexpr std::uint32_t kMaxHexDigits = 2 * kMaxWidth;

IvxBinary valueOf(const IvxMessageTracker& tracker, TrackingField field) {
  switch (field) {
    case TrackingField::accountingToken: return tracker.accountingToken();
    case TrackingField::correlationId: return tracker.correlationId();
    case TrackingField::groupId: return tracker.groupId();
    case TrackingField::messageId: break;
  }
  return tracker.messageId();
}

// The field's width in bytes, zero-padded: a tracker without storage reads as
// all zero, as a field that was never set.
void fieldBytes(const IvxMessageTracker& tracker, TrackingField field, unsigned char (&out)[kMaxWidth]) {
  const IvxBinary value = valueOf(tracker, field);
  const std::uint32_t width = trackingFieldWidth(field);
  const std::uint32_t n = value.dataLength() < width ? value.dataLength() : width;
  std::memset(out, 0, sizeof out);
  if (n > 0) std::memcpy(out, value.dataPointer(), n);
}

// REQUIRES: bytes addresses the field's width, or is nullptr for zero bytes.
void store(IvxMessageTracker& tracker, TrackingField field, const unsigned char* bytes) {
  switch (field) {
    case TrackingField::accountingToken: tracker.setAccountingToken(bytes); return;
    case TrackingField::correlationId: tracker.setCorrelationId(bytes); return;
    case TrackingField::groupId: tracker.setGroupId(bytes); return;
    case TrackingField::messageId: tracker.setMessageId(bytes); return;
  }
}

// The value of each hexadecimal digit, -1 for every other byte.
constexpr auto kDigitValues = [] {
  std::array<signed char, 256> values{};
  values.fill(-1);
  for (int i = 0; i < 10; ++i) values['0' + i] = static_cast<signed char>(i);
  for (int i = 0; i < 6; ++i) {
    values['a' + i] = static_cast<signed char>(10 + i);
    values['A' + i] = static_cast<signed char>(10 + i);
  }
  return values;
}();

int digitValue(char c) { return kDigitValues[static_cast<unsigned char>(c)]; }

}  // namespace

std::uint32_t trackingFieldWidth(TrackingField field) {
  return field == TrackingField::accountingToken ? IvxMessageTracker::kAccountingTokenLength
                                                 : IvxMessageTracker::kIdentifierLength;
}

std::int32_t GetTrackingBytes(const IvxMessageTracker& tracker, TrackingField field, BSTR* out) {
  unsigned char bytes[kMaxWidth];
  fieldBytes(tracker, field, bytes);
  return MakeBstrFromBytes(out, reinterpret_cast<const char*>(bytes), trackingFieldWidth(field));
}

std::int32_t SetTrackingBytes(IvxMessageTracker& tracker, TrackingField field, BSTR value) {
  unsigned char bytes[kMaxWidth];
  const std::int32_t status = CopyBinaryFromBstr(bytes, value, trackingFieldWidth(field));
  if (status == kConverted) store(tracker, field, bytes);
  return status;
}

// Hexadecimal digits are ASCII, which the ANSI code page maps to themselves,
// and no other character of a string becomes one in it: the hexadecimal forms
// read and write the string's characters directly, without a conversion.
std::int32_t GetTrackingHex(const IvxMessageTracker& tracker, TrackingField field, BSTR* out) {
  unsigned char bytes[kMaxWidth];
  fieldBytes(tracker, field, bytes);
  char text[kMaxHexDigits + 1];
  const std::uint32_t digits = 2 * trackingFieldWidth(field);
  binaryToHex(bytes, trackingFieldWidth(field), text);
  *out = SysAllocStringLen(nullptr, digits);
  if (*out == nullptr) return VXRC_STORAGE_NOT_AVAILABLE;
  for (std::uint32_t i = 0; i < digits; ++i) (*out)[i] = static_cast<OLECHAR>(text[i]);
  return kConverted;
}

std::int32_t SetTrackingHex(IvxMessageTracker& tracker, TrackingField field, BSTR value) {
  const std::uint32_t width = trackingFieldWidth(field);
  const UINT length = SysStringLen(value);
  if (length == 0) {
    store(tracker, field, nullptr);
    return kConverted;
  }
  if (length != 2 * width) return VXRC_BINARY_DATA_LENGTH_ERROR;
  char text[kMaxHexDigits];
  for (UINT i = 0; i < length; ++i) {
    // Anything beyond ASCII is no digit; NUL is refused as one too.
    text[i] = value[i] < 0x80 ? static_cast<char>(value[i]) : '\0';
  }
  unsigned char bytes[kMaxWidth];
  // Decoded apart from the field: a bad digit anywhere must leave the old
  // identifier whole, not half overwritten.
  if (!hexToBinary(std::string_view(text, length), bytes)) return VXRC_CHAR_ATTRS_ERROR;
  store(tracker, field, bytes);
  return kConverted;
}

void binaryToHex(const unsigned char* bytes, std::uint32_t length, char* out) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const std::uint32_t n = length < kMaxWidth ? length : kMaxWidth;
  for (std::uint32_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0x0F];
  }
  out[2 * n] = '\0';
}

bool hexToBinary(std::string_view text, unsigned char* out) {
  if (text.size() % 2 != 0 || text.size() > kMaxHexDigits) return false;
  for (char c : text) {
    if (digitValue(c) < 0) return false;
  }
  for (std::size_t i = 0; i < text.size(); i += 2) {
    out[i / 2] = static_cast<unsigned char>(digitValue(text[i]) << 4 | digitValue(text[i + 1]));
  }
  return true;
}

}  // namespace vx::automation
