// VXMessage: the scriptable message. A client sets its descriptor and writes
// its data before a put, and reads them after a get. It is made by
// VXSession.AccessMessage or by its class object.
//
// Each VXMessage holds one IvxMessage (descriptor, tracking fields, data
// buffer), made and destroyed with it; the IvxMessage's codes are the
// object's CompletionCode and ReasonCode. The properties follow the common
// get and set patterns of ole_object.h:
//  - integer properties store any 32-bit value unchecked, in the
//    descriptor's own field (Feedback through the tracker);
//  - character properties are padded (NUL, blanks for Format) and cut to the
//    field's width without a code; their gets drop trailing blanks, except
//    Format's;
//  - identifiers and the accounting token are strings of their bytes (one
//    ANSI character per byte, NULs included) or hexadecimal text: a length
//    other than empty or the field's gives 6111, a character that is no
//    hexadecimal digit 2007, and a refused set leaves the field whole;
//  - PutDateTime is a date: a get without a valid put date and time fails
//    with 2010, a set of anything but a valid date with 2043.
// The buffer members (DataOffset, DataLength, MessageLength,
// TotalMessageLength, ClearMessage, ResizeBuffer) are in message.cpp beside
// the descriptor; the typed reads and writes of the data live in a file of
// their own.
//
// Thread-safety: as every automation object (ole_object.h): each member runs
// under the object's lock.
#pragma once

#include "automation/ole_object.h"
#include "automation/tracking_fields.h"
#include "objectlib/message.h"

namespace vx::automation {

namespace detail {
// Holds the message ahead of the object base, so that it exists when the
// base is given its codes (IvxError is a virtual base of IvxMessage, which an
// unconstructed message cannot be converted to).
struct MessageHolder {
  IvxMessage message_;
};
}  // namespace detail

class VXMessage final : private detail::MessageHolder, public VXOleObj {
 public:
  // Traced "VXMessage::VXMessage() <<< Constructor" / "VXMessage::VXMessage()".
  VXMessage();
  // Traced "VXMessage::~VXMessage() <<< Destructor" / "VXMessage::~VXMessage()";
  // the IvxMessage and its buffer go after the body.
  ~VXMessage() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  // The object-library message, for the queue's get and put.
  // REQUIRES: the caller holds this object's lock.
  IvxMessage& message() { return message_; }

  // Tracking fields by bytes and by hexadecimal text.
  HRESULT GetAccountingToken(BSTR* result);
  HRESULT SetAccountingToken(BSTR value);
  HRESULT GetAccountingTokenHex(BSTR* result);
  HRESULT SetAccountingTokenHex(BSTR value);
  HRESULT GetCorrelationId(BSTR* result);
  HRESULT SetCorrelationId(BSTR value);
  HRESULT GetCorrelationIdHex(BSTR* result);
  HRESULT SetCorrelationIdHex(BSTR value);
  HRESULT GetGroupId(BSTR* result);
  HRESULT SetGroupId(BSTR value);
  HRESULT GetGroupIdHex(BSTR* result);
  HRESULT SetGroupIdHex(BSTR value);
  HRESULT GetMessageId(BSTR* result);
  HRESULT SetMessageId(BSTR value);
  HRESULT GetMessageIdHex(BSTR* result);
  HRESULT SetMessageIdHex(BSTR value);

  // Character fields.
  HRESULT GetApplicationIdData(BSTR* result);
  HRESULT SetApplicationIdData(BSTR value);
  HRESULT GetApplicationOriginData(BSTR* result);
  HRESULT SetApplicationOriginData(BSTR value);
  HRESULT GetFormat(BSTR* result);
  HRESULT SetFormat(BSTR value);
  HRESULT GetPutApplicationName(BSTR* result);
  HRESULT SetPutApplicationName(BSTR value);
  HRESULT GetReplyToQueueManagerName(BSTR* result);
  HRESULT SetReplyToQueueManagerName(BSTR value);
  HRESULT GetReplyToQueueName(BSTR* result);
  HRESULT SetReplyToQueueName(BSTR value);
  HRESULT GetUserId(BSTR* result);
  HRESULT SetUserId(BSTR value);

  // Integer fields.
  HRESULT GetBackoutCount(LONG* result);
  HRESULT GetCharacterSet(LONG* result);
  HRESULT SetCharacterSet(LONG value);
  HRESULT GetEncoding(LONG* result);
  HRESULT SetEncoding(LONG value);
  HRESULT GetExpiry(LONG* result);
  HRESULT SetExpiry(LONG value);
  HRESULT GetFeedback(LONG* result);
  HRESULT SetFeedback(LONG value);
  HRESULT GetMessageFlags(LONG* result);
  HRESULT SetMessageFlags(LONG value);
  HRESULT GetMessageSequenceNumber(LONG* result);
  HRESULT SetMessageSequenceNumber(LONG value);
  HRESULT GetMessageType(LONG* result);
  HRESULT SetMessageType(LONG value);
  HRESULT GetOffset(LONG* result);
  HRESULT SetOffset(LONG value);
  HRESULT GetOriginalLength(LONG* result);
  HRESULT SetOriginalLength(LONG value);
  HRESULT GetPersistence(LONG* result);
  HRESULT SetPersistence(LONG value);
  HRESULT GetPriority(LONG* result);
  HRESULT SetPriority(LONG value);
  HRESULT GetPutApplicationType(LONG* result);
  HRESULT SetPutApplicationType(LONG value);
  HRESULT GetReport(LONG* result);
  HRESULT SetReport(LONG value);

  // PutDate and PutTime as one date, to the second (hundredths written 00).
  HRESULT GetPutDateTime(VARIANT* result);
  HRESULT SetPutDateTime(const VARIANT& value);

  // The codes.
  HRESULT GetCompletionCode(LONG* result);
  HRESULT GetReasonCode(LONG* result);
  HRESULT GetReasonName(BSTR* result);
  HRESULT ClearErrorCodes();

  // The buffer. A negative offset or size is an unsigned count no buffer can
  // hold: 2071 at once, the message unchanged.
  HRESULT GetDataLength(LONG* result);
  HRESULT GetDataOffset(LONG* result);
  // An offset beyond the message lengthens it.
  HRESULT SetDataOffset(LONG value);
  HRESULT GetMessageLength(LONG* result);
  HRESULT GetTotalMessageLength(LONG* result);
  HRESULT ClearMessage();
  // A size below the message length cuts the data with warning 1/6115.
  HRESULT ResizeBuffer(LONG size);

 protected:
  // Traced "VXMessage::OnFinalRelease()" around the base's final release.
  void OnFinalRelease() override;

 private:
  using IntegerGetter = std::int32_t (IvxMessage::*)() const;
  using IntegerSetter = void (IvxMessage::*)(std::int32_t);
  using TextGetter = IvxString (IvxMessage::*)() const;
  using TextSetter = void (IvxMessage::*)(const char*);

  HRESULT integerGet(const char* label, IntegerGetter getter, LONG* result);
  HRESULT integerSet(const char* label, IntegerSetter setter, LONG value);
  HRESULT textGet(const char* label, TextGetter getter, BSTR* result);
  HRESULT textSet(const char* label, TextSetter setter, BSTR value);
  HRESULT bytesGet(const char* label, TrackingField field, BSTR* result);
  HRESULT bytesSet(const char* label, TrackingField field, BSTR value);
  HRESULT hexGet(const char* label, TrackingField field, BSTR* result);
  HRESULT hexSet(const char* label, TrackingField field, BSTR value);
};

}  // namespace vx::automation
