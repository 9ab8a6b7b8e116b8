// IvxMessage: one message of the object library. It joins the data buffer
// (IvxCache), the message descriptor (an embedded VXMD, handed to the queue
// manager by the queue's get and put) and the tracker view of the
// descriptor's identifiers; all three share one pair of codes.
//
// A new message has an empty automatic buffer, the default descriptor with
// the process default version of the moment (see record_defaults.h) and a
// total message length of 0. Integer fields are stored and read exactly as
// passed. Character fields are read up to their first NUL, trailing blanks
// removed (Format keeps its blanks), and written padded to their width (NUL,
// blank for Format) and silently cut; they never touch the message's codes.
//
// Thread-safety: none; one thread at a time.
#pragma once

#include <cstdint>

#include "binding/vxapi.h"
#include "objectlib/item.h"
#include "objectlib/message_buffer.h"
#include "objectlib/message_tracker.h"
#include "objectlib/string_value.h"

class IvxMessage : public IvxCache, public IvxMessageTracker {
 public:
  IvxMessage();
  // A new message, then the assignment below.
  IvxMessage(const IvxMessage& other);
  // Assigns the buffer part, then the tracker part, then copies the whole
  // descriptor and the total message length. The codes end as the other's,
  // unless one of the parts left a higher completion code (such as the
  // warning 6115 of a copy into a smaller user buffer), whose codes then
  // stay. Nothing happens when assigning a message to itself.
  IvxMessage& operator=(const IvxMessage& other);
  ~IvxMessage() override;

  // Integer fields of the descriptor.
  std::int32_t report() const { return descriptor_.Report; }
  void setReport(std::int32_t value) { descriptor_.Report = value; }
  std::int32_t messageType() const { return descriptor_.MessageType; }
  void setMessageType(std::int32_t value) { descriptor_.MessageType = value; }
  std::int32_t expiry() const { return descriptor_.Expiry; }
  void setExpiry(std::int32_t value) { descriptor_.Expiry = value; }
  std::int32_t encoding() const { return descriptor_.Encoding; }
  void setEncoding(std::int32_t value) { descriptor_.Encoding = value; }
  std::int32_t characterSet() const { return descriptor_.CharacterSet; }
  void setCharacterSet(std::int32_t value) { descriptor_.CharacterSet = value; }
  std::int32_t priority() const { return descriptor_.Priority; }
  void setPriority(std::int32_t value) { descriptor_.Priority = value; }
  std::int32_t persistence() const { return descriptor_.Persistence; }
  void setPersistence(std::int32_t value) { descriptor_.Persistence = value; }
  std::int32_t backoutCount() const { return descriptor_.BackoutCount; }
  std::int32_t putApplicationType() const { return descriptor_.PutApplicationType; }
  void setPutApplicationType(std::int32_t value) { descriptor_.PutApplicationType = value; }
  std::int32_t messageSequenceNumber() const { return descriptor_.MessageSequenceNumber; }
  void setMessageSequenceNumber(std::int32_t value) { descriptor_.MessageSequenceNumber = value; }
  std::int32_t offset() const { return descriptor_.Offset; }
  void setOffset(std::int32_t value) { descriptor_.Offset = value; }
  std::int32_t messageFlags() const { return descriptor_.MessageFlags; }
  void setMessageFlags(std::int32_t value) { descriptor_.MessageFlags = value; }
  std::int32_t originalLength() const { return descriptor_.OriginalLength; }
  void setOriginalLength(std::int32_t value) { descriptor_.OriginalLength = value; }

  // Character fields of the descriptor. A null text stores an all-pad field.
  IvxString applicationIdData() const;
  void setApplicationIdData(const char* text);
  IvxString applicationOriginData() const;
  void setApplicationOriginData(const char* text);
  // Keeps trailing blanks; the setter pads with blanks.
  IvxString format() const;
  void setFormat(const char* text);
  IvxString putApplicationName() const;
  void setPutApplicationName(const char* text);
  IvxString putDate() const;
  void setPutDate(const char* text);
  IvxString putTime() const;
  void setPutTime(const char* text);
  IvxString replyToQueueManagerName() const;
  void setReplyToQueueManagerName(const char* text);
  IvxString replyToQueueName() const;
  void setReplyToQueueName(const char* text);
  IvxString userId() const;
  void setUserId(const char* text);

  // True when the 8 bytes of Format equal the first 8 characters of `text`;
  // false for nullptr. A shorter text reads as padded with NULs (it is never
  // read beyond its terminator).
  bool formatIs(const char* text) const;

  // The descriptor, for the queue's get and put, which pass it to the queue
  // manager and may lower its Version.
  VXMD& descriptor() { return descriptor_; }
  const VXMD& descriptor() const { return descriptor_; }

  // Length of the whole message as the queue manager last reported it on a
  // get; more than the data held when the message was truncated.
  std::uint32_t totalMessageLength() const { return totalMessageLength_; }
  void setTotalMessageLength(std::uint32_t length) { totalMessageLength_ = length; }

  // item.copyOut(*this) / item.pasteIn(*this); the message's codes then
  // become the item's. Returns the item's result.
  bool writeItem(IvxItem& item);
  bool readItem(IvxItem& item);

 private:
  void attachDescriptor();

  VXMD descriptor_;
  std::uint32_t totalMessageLength_ = 0;
};
