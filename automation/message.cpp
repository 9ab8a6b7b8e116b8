#include "automation/message.h"

#include <string>

#include "automation/argument_conversions.h"
#include "automation/property_frames.h"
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

// ---------------------------------------------------------------- tracking fields

VX_TRACKING_FIELD_MEMBERS(VXMessage, AccountingToken, accountingToken, message_)
VX_TRACKING_FIELD_MEMBERS(VXMessage, CorrelationId, correlationId, message_)
VX_TRACKING_FIELD_MEMBERS(VXMessage, GroupId, groupId, message_)
VX_TRACKING_FIELD_MEMBERS(VXMessage, MessageId, messageId, message_)

// ---------------------------------------------------------------- character and integer fields

// A property read by `getter` and, when settable, written by `setter` of the
// library message.
#define VX_TEXT_PROPERTY(Property, getter, setter)                                                          \
  HRESULT VXMessage::Get##Property(BSTR* result) {                                                          \
    return stringGet(*this, "VXMessage::Get" #Property, [this] { return message_.getter(); }, result);        \
  }                                                                                                         \
  HRESULT VXMessage::Set##Property(BSTR value) {                                                            \
    return stringSet(                                                                                       \
        *this, "VXMessage::Set" #Property, [this](const char* text) { message_.setter(text); }, value);       \
  }
#define VX_INTEGER_GET(Property, getter)                                                                    \
  HRESULT VXMessage::Get##Property(LONG* result) {                                                          \
    return longGet(*this, "VXMessage::Get" #Property, [this] { return message_.getter(); }, result);          \
  }
#define VX_INTEGER_PROPERTY(Property, getter, setter)                                                       \
  VX_INTEGER_GET(Property, getter)                                                                          \
  HRESULT VXMessage::Set##Property(LONG value) {                                                            \
    return longSet(*this, "VXMessage::Set" #Property, [this](LONG v) { message_.setter(v); }, value);         \
  }

VX_TEXT_PROPERTY(ApplicationIdData, applicationIdData, setApplicationIdData)
VX_TEXT_PROPERTY(ApplicationOriginData, applicationOriginData, setApplicationOriginData)
VX_TEXT_PROPERTY(Format, format, setFormat)
VX_TEXT_PROPERTY(PutApplicationName, putApplicationName, setPutApplicationName)
VX_TEXT_PROPERTY(ReplyToQueueManagerName, replyToQueueManagerName, setReplyToQueueManagerName)
VX_TEXT_PROPERTY(ReplyToQueueName, replyToQueueName, setReplyToQueueName)
VX_TEXT_PROPERTY(UserId, userId, setUserId)

VX_INTEGER_GET(BackoutCount, backoutCount)
VX_INTEGER_PROPERTY(CharacterSet, characterSet, setCharacterSet)
VX_INTEGER_PROPERTY(Encoding, encoding, setEncoding)
VX_INTEGER_PROPERTY(Expiry, expiry, setExpiry)
// Feedback is the tracker's, which in a message is the descriptor's field.
VX_INTEGER_PROPERTY(Feedback, feedback, setFeedback)
VX_INTEGER_PROPERTY(MessageFlags, messageFlags, setMessageFlags)
VX_INTEGER_PROPERTY(MessageSequenceNumber, messageSequenceNumber, setMessageSequenceNumber)
VX_INTEGER_PROPERTY(MessageType, messageType, setMessageType)
VX_INTEGER_PROPERTY(Offset, offset, setOffset)
VX_INTEGER_PROPERTY(OriginalLength, originalLength, setOriginalLength)
VX_INTEGER_PROPERTY(Persistence, persistence, setPersistence)
VX_INTEGER_PROPERTY(Priority, priority, setPriority)
VX_INTEGER_PROPERTY(PutApplicationType, putApplicationType, setPutApplicationType)
VX_INTEGER_PROPERTY(Report, report, setReport)

#undef VX_TEXT_PROPERTY
#undef VX_INTEGER_GET
#undef VX_INTEGER_PROPERTY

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

VX_ERROR_CODE_MEMBERS(VXMessage, zero)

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
