/*
 * Joins a data buffer, a message descriptor and a tracker into one message. The constructors fill
 * the descriptor with defaults and then hand the tracker the addresses of five of its fields, so
 * the destructor has to detach them again. Character fields pass through two small templates,
 * while Format has its own padding and reading rules. Items move their own data in and out, after
 * which the message takes over their codes.
 */
#include "objectlib/message.h"

#include <cstring>

#include "objectlib/record_defaults.h"

IvxMessage::IvxMessage() {
  vx::objectlib::makeDefaultRecord(descriptor_);
  attachDescriptor();
}

// The bases start empty and the descriptor is attached before the assignment, so the assignment
// works on a fully joined message with its own descriptor.
IvxMessage::IvxMessage(const IvxMessage& other) : IvxError(), IvxCache(), IvxMessageTracker() {
  vx::objectlib::makeDefaultRecord(descriptor_);
  attachDescriptor();
  *this = other;
}

IvxMessage& IvxMessage::operator=(const IvxMessage& other) {
  if (this == &other) return *this;
  // Each part copies the other's codes and may add its own warning or
  // failure; the highest completion code seen is the one that stays.
  IvxError noted(other);
  IvxCache::operator=(other);
  // The parts share one pair of codes, so each assignment can overwrite what the one before it
  // left. Copying 10 bytes from a message with codes 0 into a user buffer of 4 leaves 1/6115; 1 is
  // greater than 0, so noted keeps it past the tracker's assignment. With equal completion codes
  // the earlier pair stays.
  if (completionCode() > noted.completionCode()) noted.copyErrorCodes(*this);
  IvxMessageTracker::operator=(other);
  if (completionCode() > noted.completionCode()) noted.copyErrorCodes(*this);
  copyErrorCodes(noted);
  // Copies field values, not addresses: the storage attached to the tracker is still this object's
  // descriptor.
  std::memcpy(&descriptor_, &other.descriptor_, sizeof descriptor_);
  totalMessageLength_ = other.totalMessageLength_;
  return *this;
}

IvxMessage::~IvxMessage() {
  // The descriptor's fields are not the tracker's to free.
  detachStorage();
}

void IvxMessage::attachDescriptor() {
  attachStorage(descriptor_.AccountingToken, descriptor_.CorrelationId, &descriptor_.Feedback, descriptor_.GroupId,
                descriptor_.MessageId);
}

namespace {
// N is deduced from the array, so the width cannot disagree with the field. Passing a plain
// pointer would not compile.
template <std::size_t N>
IvxString fieldText(const char (&field)[N]) {
  return IvxString::fromField(field, N);
}
template <std::size_t N>
void setField(char (&field)[N], const char* text, char pad = '\0') {
  IvxString::copy(field, N, text, pad);
}
}  // namespace

IvxString IvxMessage::applicationIdData() const { return fieldText(descriptor_.ApplicationIdData); }
void IvxMessage::setApplicationIdData(const char* text) { setField(descriptor_.ApplicationIdData, text); }
IvxString IvxMessage::applicationOriginData() const { return fieldText(descriptor_.ApplicationOriginData); }
void IvxMessage::setApplicationOriginData(const char* text) { setField(descriptor_.ApplicationOriginData, text); }
IvxString IvxMessage::format() const {
  IvxString result;
  // Passes the full width instead of going through fieldText, which would drop the trailing
  // blanks.
  result.set(descriptor_.Format, sizeof descriptor_.Format);
  return result;
}
void IvxMessage::setFormat(const char* text) { setField(descriptor_.Format, text, ' '); }
IvxString IvxMessage::putApplicationName() const { return fieldText(descriptor_.PutApplicationName); }
void IvxMessage::setPutApplicationName(const char* text) { setField(descriptor_.PutApplicationName, text); }
IvxString IvxMessage::putDate() const { return fieldText(descriptor_.PutDate); }
void IvxMessage::setPutDate(const char* text) { setField(descriptor_.PutDate, text); }
IvxString IvxMessage::putTime() const { return fieldText(descriptor_.PutTime); }
void IvxMessage::setPutTime(const char* text) { setField(descriptor_.PutTime, text); }
IvxString IvxMessage::replyToQueueManagerName() const { return fieldText(descriptor_.ReplyToQueueManagerName); }
void IvxMessage::setReplyToQueueManagerName(const char* text) {
  setField(descriptor_.ReplyToQueueManagerName, text);
}
IvxString IvxMessage::replyToQueueName() const { return fieldText(descriptor_.ReplyToQueueName); }
void IvxMessage::setReplyToQueueName(const char* text) { setField(descriptor_.ReplyToQueueName, text); }
IvxString IvxMessage::userId() const { return fieldText(descriptor_.UserId); }
void IvxMessage::setUserId(const char* text) { setField(descriptor_.UserId, text); }

bool IvxMessage::formatIs(const char* text) const {
  if (text == nullptr) return false;
  const std::size_t n = strnlen(text, sizeof descriptor_.Format);
  for (std::size_t i = 0; i < sizeof descriptor_.Format; ++i) {
    // Past the end of the text the field must hold NULs, but setFormat pads with blanks. After
    // setFormat("AB"), formatIs("AB") is therefore false, and the text needs six blanks after AB
    // to match.
    if (descriptor_.Format[i] != (i < n ? text[i] : '\0')) return false;
  }
  return true;
}

bool IvxMessage::writeItem(IvxItem& item) {
  const bool ok = item.copyOut(*this);
  // The codes are copied on success too, so codes the item still carries from earlier replace the
  // message's.
  copyErrorCodes(item);
  return ok;
}

bool IvxMessage::readItem(IvxItem& item) {
  const bool ok = item.pasteIn(*this);
  copyErrorCodes(item);
  return ok;
}
