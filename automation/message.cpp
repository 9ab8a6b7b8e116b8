#include "automation/message.h"

#include <string>

#include "automation/argument_conversions.h"
#include "binding/vxapi.h"

namespace vx::automation {

// The integer properties hand the client's LONG to the descriptor's own
// 32-bit fields through the typed accessors; the two types must agree so that
// no value is ever stored beyond its field or read from beyond it.
static_assert(sizeof(LONG) == sizeof(VXLONG), "LONG and VXLONG must have the same width");

namespace {

// A negative buffer size or data offset, taken as the unsigned count it
// is, asks for a buffer of more than 2 GiB. It is refused before any storage
// is sought, since a host that could give it would otherwise fill gigabytes
// to no purpose, with the codes and the text of a buffer that cannot be had.
void refuseNegativeLength(IvxMessage& message) {
  message.fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxCache::resizeBuffer", "storage not available");
}

}  // namespace

VXMessage::VXMessage() : VXOleObj(VXClass::message, &message_) {
  traceEntry("VXMessage::VXMessage() <<< Constructor");
  traceExit("VXMessage::VXMessage()", 0);
}

VXMessage::~VXMessage() {
  traceEntry("VXMessage::~VXMessage() <<< Destructor");
  traceExit("VXMessage::~VXMessage()", 0);
}

void VXMessage::OnFinalRelease() {
  traceEntry("VXMessage::OnFinalRelease()");
  VXOleObj::OnFinalRelease();  // destroys this object: no member is touched below
  traceExit("VXMessage::OnFinalRelease()", 0);
}

// ---------------------------------------------------------------- patterns

HRESULT VXMessage::integerGet(const char* label, IntegerGetter getter, LONG* result) {
  GetFrame frame(*this, label);
  *result = (message_.*getter)();
  return frame.exitLong(*result);
}

HRESULT VXMessage::integerSet(const char* label, IntegerSetter setter, LONG value) {
  MethodFrame frame(*this, label, value);
  (message_.*setter)(value);
  return frame.exit();
}

HRESULT VXMessage::textGet(const char* label, TextGetter getter, BSTR* result) {
  GetFrame frame(*this, label);
  const IvxString value = (message_.*getter)();
  return frame.exitString(value, result);
}

HRESULT VXMessage::textSet(const char* label, TextSetter setter, BSTR value) {
  MethodFrame frame(*this, label, value);
  std::string text;
  GetStringFromBstr(text, value);
  // Cut to the field without a code: a long name is no failure.
  (message_.*setter)(text.c_str());
  return frame.exit();
}

HRESULT VXMessage::bytesGet(const char* label, TrackingField field, BSTR* result) {
  GetFrame frame(*this, label);
  return frame.exitBstr(GetTrackingBytes(message_, field, result));
}

HRESULT VXMessage::bytesSet(const char* label, TrackingField field, BSTR value) {
  MethodFrame frame(*this, label, value);
  const std::int32_t status = SetTrackingBytes(message_, field, value);
  if (status != kConverted) frame.fail(status);
  return frame.exit();
}

HRESULT VXMessage::hexGet(const char* label, TrackingField field, BSTR* result) {
  GetFrame frame(*this, label);
  return frame.exitBstr(GetTrackingHex(message_, field, result));
}

HRESULT VXMessage::hexSet(const char* label, TrackingField field, BSTR value) {
  MethodFrame frame(*this, label, value);
  const std::int32_t status = SetTrackingHex(message_, field, value);
  if (status != kConverted) frame.fail(status);
  return frame.exit();
}

// ---------------------------------------------------------------- tracking fields

HRESULT VXMessage::GetAccountingToken(BSTR* result) {
  return bytesGet("VXMessage::GetAccountingToken", TrackingField::accountingToken, result);
}
HRESULT VXMessage::SetAccountingToken(BSTR value) {
  return bytesSet("VXMessage::SetAccountingToken", TrackingField::accountingToken, value);
}
HRESULT VXMessage::GetAccountingTokenHex(BSTR* result) {
  return hexGet("VXMessage::GetAccountingTokenHex", TrackingField::accountingToken, result);
}
HRESULT VXMessage::SetAccountingTokenHex(BSTR value) {
  return hexSet("VXMessage::SetAccountingTokenHex", TrackingField::accountingToken, value);
}
HRESULT VXMessage::GetCorrelationId(BSTR* result) {
  return bytesGet("VXMessage::GetCorrelationId", TrackingField::correlationId, result);
}
HRESULT VXMessage::SetCorrelationId(BSTR value) {
  return bytesSet("VXMessage::SetCorrelationId", TrackingField::correlationId, value);
}
HRESULT VXMessage::GetCorrelationIdHex(BSTR* result) {
  return hexGet("VXMessage::GetCorrelationIdHex", TrackingField::correlationId, result);
}
HRESULT VXMessage::SetCorrelationIdHex(BSTR value) {
  return hexSet("VXMessage::SetCorrelationIdHex", TrackingField::correlationId, value);
}
HRESULT VXMessage::GetGroupId(BSTR* result) {
  return bytesGet("VXMessage::GetGroupId", TrackingField::groupId, result);
}
HRESULT VXMessage::SetGroupId(BSTR value) {
  return bytesSet("VXMessage::SetGroupId", TrackingField::groupId, value);
}
HRESULT VXMessage::GetGroupIdHex(BSTR* result) {
  return hexGet("VXMessage::GetGroupIdHex", TrackingField::groupId, result);
}
HRESULT VXMessage::SetGroupIdHex(BSTR value) {
  return hexSet("VXMessage::SetGroupIdHex", TrackingField::groupId, value);
}
HRESULT VXMessage::GetMessageId(BSTR* result) {
  return bytesGet("VXMessage::GetMessageId", TrackingField::messageId, result);
}
HRESULT VXMessage::SetMessageId(BSTR value) {
  return bytesSet("VXMessage::SetMessageId", TrackingField::messageId, value);
}
HRESULT VXMessage::GetMessageIdHex(BSTR* result) {
  return hexGet("VXMessage::GetMessageIdHex", TrackingField::messageId, result);
}
HRESULT VXMessage::SetMessageIdHex(BSTR value) {
  return hexSet("VXMessage::SetMessageIdHex", TrackingField::messageId, value);
}

// ---------------------------------------------------------------- character fields

HRESULT VXMessage::GetApplicationIdData(BSTR* result) {
  return textGet("VXMessage::GetApplicationIdData", &IvxMessage::applicationIdData, result);
}
HRESULT VXMessage::SetApplicationIdData(BSTR value) {
  return textSet("VXMessage::SetApplicationIdData", &IvxMessage::setApplicationIdData, value);
}
HRESULT VXMessage::GetApplicationOriginData(BSTR* result) {
  return textGet("VXMessage::GetApplicationOriginData", &IvxMessage::applicationOriginData, result);
}
HRESULT VXMessage::SetApplicationOriginData(BSTR value) {
  return textSet("VXMessage::SetApplicationOriginData", &IvxMessage::setApplicationOriginData, value);
}
HRESULT VXMessage::GetFormat(BSTR* result) { return textGet("VXMessage::GetFormat", &IvxMessage::format, result); }
HRESULT VXMessage::SetFormat(BSTR value) { return textSet("VXMessage::SetFormat", &IvxMessage::setFormat, value); }
HRESULT VXMessage::GetPutApplicationName(BSTR* result) {
  return textGet("VXMessage::GetPutApplicationName", &IvxMessage::putApplicationName, result);
}
HRESULT VXMessage::SetPutApplicationName(BSTR value) {
  return textSet("VXMessage::SetPutApplicationName", &IvxMessage::setPutApplicationName, value);
}
HRESULT VXMessage::GetReplyToQueueManagerName(BSTR* result) {
  return textGet("VXMessage::GetReplyToQueueManagerName", &IvxMessage::replyToQueueManagerName, result);
}
HRESULT VXMessage::SetReplyToQueueManagerName(BSTR value) {
  return textSet("VXMessage::SetReplyToQueueManagerName", &IvxMessage::setReplyToQueueManagerName, value);
}
HRESULT VXMessage::GetReplyToQueueName(BSTR* result) {
  return textGet("VXMessage::GetReplyToQueueName", &IvxMessage::replyToQueueName, result);
}
HRESULT VXMessage::SetReplyToQueueName(BSTR value) {
  return textSet("VXMessage::SetReplyToQueueName", &IvxMessage::setReplyToQueueName, value);
}
HRESULT VXMessage::GetUserId(BSTR* result) { return textGet("VXMessage::GetUserId", &IvxMessage::userId, result); }
HRESULT VXMessage::SetUserId(BSTR value) { return textSet("VXMessage::SetUserId", &IvxMessage::setUserId, value); }

// ---------------------------------------------------------------- integer fields

HRESULT VXMessage::GetBackoutCount(LONG* result) {
  return integerGet("VXMessage::GetBackoutCount", &IvxMessage::backoutCount, result);
}
HRESULT VXMessage::GetCharacterSet(LONG* result) {
  return integerGet("VXMessage::GetCharacterSet", &IvxMessage::characterSet, result);
}
HRESULT VXMessage::SetCharacterSet(LONG value) {
  return integerSet("VXMessage::SetCharacterSet", &IvxMessage::setCharacterSet, value);
}
HRESULT VXMessage::GetEncoding(LONG* result) {
  return integerGet("VXMessage::GetEncoding", &IvxMessage::encoding, result);
}
HRESULT VXMessage::SetEncoding(LONG value) {
  return integerSet("VXMessage::SetEncoding", &IvxMessage::setEncoding, value);
}
HRESULT VXMessage::GetExpiry(LONG* result) { return integerGet("VXMessage::GetExpiry", &IvxMessage::expiry, result); }
HRESULT VXMessage::SetExpiry(LONG value) { return integerSet("VXMessage::SetExpiry", &IvxMessage::setExpiry, value); }
// Feedback is the tracker's, which in a message is the descriptor's field.
// Written out rather than through the patterns: the undefined-behaviour
// sanitizer refuses a tracker member called through a pointer to a member of
// the message.
HRESULT VXMessage::GetFeedback(LONG* result) {
  GetFrame frame(*this, "VXMessage::GetFeedback");
  *result = message_.feedback();
  return frame.exitLong(*result);
}
HRESULT VXMessage::SetFeedback(LONG value) {
  MethodFrame frame(*this, "VXMessage::SetFeedback", value);
  message_.setFeedback(value);
  return frame.exit();
}
HRESULT VXMessage::GetMessageFlags(LONG* result) {
  return integerGet("VXMessage::GetMessageFlags", &IvxMessage::messageFlags, result);
}
HRESULT VXMessage::SetMessageFlags(LONG value) {
  return integerSet("VXMessage::SetMessageFlags", &IvxMessage::setMessageFlags, value);
}
HRESULT VXMessage::GetMessageSequenceNumber(LONG* result) {
  return integerGet("VXMessage::GetMessageSequenceNumber", &IvxMessage::messageSequenceNumber, result);
}
HRESULT VXMessage::SetMessageSequenceNumber(LONG value) {
  return integerSet("VXMessage::SetMessageSequenceNumber", &IvxMessage::setMessageSequenceNumber, value);
}
HRESULT VXMessage::GetMessageType(LONG* result) {
  return integerGet("VXMessage::GetMessageType", &IvxMessage::messageType, result);
}
HRESULT VXMessage::SetMessageType(LONG value) {
  return integerSet("VXMessage::SetMessageType", &IvxMessage::setMessageType, value);
}
HRESULT VXMessage::GetOffset(LONG* result) { return integerGet("VXMessage::GetOffset", &IvxMessage::offset, result); }
HRESULT VXMessage::SetOffset(LONG value) { return integerSet("VXMessage::SetOffset", &IvxMessage::setOffset, value); }
HRESULT VXMessage::GetOriginalLength(LONG* result) {
  return integerGet("VXMessage::GetOriginalLength", &IvxMessage::originalLength, result);
}
HRESULT VXMessage::SetOriginalLength(LONG value) {
  return integerSet("VXMessage::SetOriginalLength", &IvxMessage::setOriginalLength, value);
}
HRESULT VXMessage::GetPersistence(LONG* result) {
  return integerGet("VXMessage::GetPersistence", &IvxMessage::persistence, result);
}
HRESULT VXMessage::SetPersistence(LONG value) {
  return integerSet("VXMessage::SetPersistence", &IvxMessage::setPersistence, value);
}
HRESULT VXMessage::GetPriority(LONG* result) {
  return integerGet("VXMessage::GetPriority", &IvxMessage::priority, result);
}
HRESULT VXMessage::SetPriority(LONG value) {
  return integerSet("VXMessage::SetPriority", &IvxMessage::setPriority, value);
}
HRESULT VXMessage::GetPutApplicationType(LONG* result) {
  return integerGet("VXMessage::GetPutApplicationType", &IvxMessage::putApplicationType, result);
}
HRESULT VXMessage::SetPutApplicationType(LONG value) {
  return integerSet("VXMessage::SetPutApplicationType", &IvxMessage::setPutApplicationType, value);
}
HRESULT VXMessage::GetReport(LONG* result) { return integerGet("VXMessage::GetReport", &IvxMessage::report, result); }
HRESULT VXMessage::SetReport(LONG value) { return integerSet("VXMessage::SetReport", &IvxMessage::setReport, value); }

// ---------------------------------------------------------------- put date and time

HRESULT VXMessage::GetPutDateTime(VARIANT* result) {
  // The label quotes the class and the property, as the queue's date reads do.
  GetFrame frame(*this, "\"VXMessage\"::Get\"PutDateTime\"");
  const IvxString date = message_.putDate();
  const IvxString time = message_.putTime();
  const std::int32_t status = MakeDateFromPutDateTime(result, date.text(), time.text());
  if (status != kConverted) {
    frame.fail(status);
    result->vt = VT_ERROR;
    result->scode = DISP_E_TYPEMISMATCH;
  }
  return frame.exitVariant(result);
}

HRESULT VXMessage::SetPutDateTime(const VARIANT& value) {
  MethodFrame frame(*this, "VXMessage::SetPutDateTime");
  TraceParmVariant(1, &value);
  std::string date;
  std::string time;
  const std::int32_t status = GetPutDateTimeFromDate(date, time, &value);
  if (status != kConverted) {
    frame.fail(status);
  } else {
    message_.setPutDate(date.c_str());
    message_.setPutTime(time.c_str());
  }
  return frame.exit();
}

// ---------------------------------------------------------------- codes

HRESULT VXMessage::GetCompletionCode(LONG* result) { return getCompletionCode("VXMessage::GetCompletionCode", result); }
HRESULT VXMessage::GetReasonCode(LONG* result) { return getReasonCode("VXMessage::GetReasonCode", result); }
HRESULT VXMessage::GetReasonName(BSTR* result) {
  return getReasonName("VXMessage::GetReasonName", result, NameExit::zero);
}
HRESULT VXMessage::ClearErrorCodes() { return clearErrorCodes("VXMessage::ClearErrorCodes"); }

// ---------------------------------------------------------------- buffer

HRESULT VXMessage::GetDataLength(LONG* result) {
  GetFrame frame(*this, "VXMessage::GetDataLength");
  *result = static_cast<LONG>(message_.dataLength());
  return frame.exitLong(*result);
}

HRESULT VXMessage::GetDataOffset(LONG* result) {
  GetFrame frame(*this, "VXMessage::GetDataOffset");
  *result = static_cast<LONG>(message_.dataOffset());
  return frame.exitLong(*result);
}

HRESULT VXMessage::SetDataOffset(LONG value) {
  MethodFrame frame(*this, "VXMessage::SetDataOffset", value);
  if (value < 0) {
    refuseNegativeLength(message_);
  } else {
    message_.setDataOffset(static_cast<std::uint32_t>(value));
  }
  return frame.exit();
}

HRESULT VXMessage::GetMessageLength(LONG* result) {
  GetFrame frame(*this, "VXMessage::GetMessageLength");
  *result = static_cast<LONG>(message_.messageLength());
  return frame.exitLong(*result);
}

HRESULT VXMessage::GetTotalMessageLength(LONG* result) {
  GetFrame frame(*this, "VXMessage::GetTotalMessageLength");
  *result = static_cast<LONG>(message_.totalMessageLength());
  return frame.exitLong(*result);
}

HRESULT VXMessage::ClearMessage() {
  MethodFrame frame(*this, "VXMessage::ClearMessage");
  message_.clearMessage();
  return frame.exit();
}

HRESULT VXMessage::ResizeBuffer(LONG size) {
  MethodFrame frame(*this, "VXMessage::ResizeBuffer");
  TraceParmNumber(1, size);
  if (size < 0) {
    refuseNegativeLength(message_);
  } else {
    message_.resizeBuffer(static_cast<std::uint32_t>(size));
  }
  return frame.exit();
}

}  // namespace vx::automation
