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
// the descriptor; MessageData and the typed reads and writes of the data
// belong in a file of their own, declared in a section of this class.
//
// Thread-safety: as every automation object (ole_object.h): each member runs
// under the object's lock.
#pragma once

#include "automation/ole_object.h"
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

  // The data, value by value (message_data.cpp). Every read and write works
  // at the data offset and moves it past the bytes it used; the message's
  // Encoding gives the byte order and number formats, its CharacterSet the
  // text's character set (0: the system code page), both as they are at the
  // call. A write that fails leaves the data as it was; a read of more than
  // the data length gives 6114 and 0 (an empty string for the string reads)
  // and consumes nothing, but for the length bytes ReadUTF found. The codes
  // of a failure are those of the numeric encodings and of the message text
  // conversion: 6003 a value outside its range or with no form in the
  // encoding, 2117/2118 an unsupported decimal or float encoding on writing,
  // 2113/2114 on reading (the bytes stay consumed), 6004 a malformed packed
  // decimal, 6005 a float that is not a finite number (or too large for a
  // single), 2119 text that does not convert, 6117 a negative length, 2071
  // no storage.

  // The whole message as one string in CharacterSet; the data offset stays.
  // The get clears the message's codes and leaves them as the read set them;
  // it changes no session code and never raises.
  HRESULT GetMessageData(VARIANT* result);
  // A string (by value; anything else 2043) replaces the whole message; the
  // data offset ends after it. Text that does not convert leaves the message
  // as it was.
  HRESULT SetMessageData(const VARIANT& value);

  // Integers in the integer encoding's byte order. The 1-byte writes refuse
  // values outside -128..127 (WriteByte) and 0..255 (WriteUnsignedByte),
  // WriteUint2 outside 0..65535: 6003, nothing written.
  HRESULT ReadByte(SHORT* result);
  HRESULT WriteByte(SHORT value);
  HRESULT ReadUnsignedByte(SHORT* result);
  HRESULT WriteUnsignedByte(SHORT value);
  HRESULT ReadShort(SHORT* result);
  HRESULT WriteShort(SHORT value);
  HRESULT ReadInt2(SHORT* result);
  HRESULT WriteInt2(SHORT value);
  HRESULT ReadUint2(LONG* result);
  HRESULT WriteUint2(LONG value);
  HRESULT ReadLong(LONG* result);
  HRESULT WriteLong(LONG value);
  HRESULT ReadInt4(LONG* result);
  HRESULT WriteInt4(LONG value);
  // One byte: 1 for true, 0 for false; any non-zero byte reads as true.
  HRESULT ReadBoolean(VARIANT_BOOL* result);
  HRESULT WriteBoolean(VARIANT_BOOL value);

  // Packed decimals of 2 bytes (3 digits) and 4 bytes (7 digits).
  HRESULT ReadDecimal2(SHORT* result);
  HRESULT WriteDecimal2(SHORT value);
  HRESULT ReadDecimal4(LONG* result);
  HRESULT WriteDecimal4(LONG value);

  // Floats: IEEE in either byte order or HEXF. A single in 4 bytes, a double
  // in 8, and a double carried in 4 (ReadDouble4/WriteDouble4).
  HRESULT ReadFloat(FLOAT* result);
  HRESULT WriteFloat(FLOAT value);
  HRESULT ReadDouble(DOUBLE* result);
  HRESULT WriteDouble(DOUBLE value);
  HRESULT ReadDouble4(DOUBLE* result);
  HRESULT WriteDouble4(DOUBLE value);

  // Bytes: Read gives an array of `length` unsigned bytes, lower bound 0 (on
  // failure a VT_ERROR variant whose scode is the reason code); Write takes an array of signed or unsigned bytes, also
  // through a variant by reference (anything else 2043).
  HRESULT Read(LONG length, VARIANT* result);
  HRESULT Write(const VARIANT& value);

  // Strings. ReadString reads `length` bytes of text; ReadNullTerminatedString
  // the same, cut before its first NUL (all `length` bytes consumed).
  // WriteString writes the text alone; WriteNullTerminatedString a field of
  // exactly `length` bytes, the text completed with NULs (6003 when it does
  // not fit or does not convert). The UTF pair carries a 2-byte length, most
  // significant byte first, before UTF-8 text (6002 from 65536 bytes on).
  HRESULT ReadString(LONG length, BSTR* result);
  HRESULT WriteString(BSTR value);
  HRESULT ReadNullTerminatedString(LONG length, BSTR* result);
  HRESULT WriteNullTerminatedString(BSTR value, LONG length);
  HRESULT ReadUTF(BSTR* result);
  HRESULT WriteUTF(BSTR value);

 protected:
  // Traced "VXMessage::OnFinalRelease()" around the base's final release.
  void OnFinalRelease() override;
};

}  // namespace vx::automation
