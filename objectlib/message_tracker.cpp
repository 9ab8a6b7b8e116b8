/*
 * Keeps the identifiers of a message in storage that is either lent by a deriving class or
 * allocated here when a field is first set, with an owned flag beside each pointer deciding what
 * gets freed. Byte setters go through setBytes, which asks storageOf for the destination;
 * IvxBinary setters pass a length check in setValue first. Copying runs through the same getters
 * and setters, so a copy writes into the target's own storage and takes over no pointers.
 */
#include "objectlib/message_tracker.h"

#include <cstring>

#include "binding/vxapi.h"

namespace {
// Pointer and flag are cleared together, so a second call frees nothing and a later setter sees
// null and allocates again. Supplied bytes have owned false and are merely forgotten.
void release(unsigned char*& bytes, bool& owned) {
  if (owned) IvxErr::operator delete[](bytes);
  bytes = nullptr;
  owned = false;
}
}  // namespace

IvxMessageTracker::IvxMessageTracker() = default;

IvxMessageTracker::IvxMessageTracker(const IvxMessageTracker& other) : IvxError() {
  copyErrorCodes(other);
  assignTracker(other);
}

IvxMessageTracker& IvxMessageTracker::operator=(const IvxMessageTracker& other) {
  if (this == &other) return *this;
  // The codes go first because a setter in assignTracker that gets no storage sets failure codes
  // of its own, which copying afterwards would hide.
  copyErrorCodes(other);
  assignTracker(other);
  return *this;
}

IvxMessageTracker::~IvxMessageTracker() { detachStorage(); }

// A field unset in other arrives as an empty value and is written as zero bytes, so the target
// then has storage for it: an unset message id reads back here as 24 zero bytes, no longer as
// empty.
void IvxMessageTracker::assignTracker(const IvxMessageTracker& other) {
  setAccountingToken(other.accountingToken());
  setCorrelationId(other.correlationId());
  setFeedback(other.feedback());
  setGroupId(other.groupId());
  setMessageId(other.messageId());
}

void IvxMessageTracker::attachStorage(unsigned char* accountingToken, unsigned char* correlationId,
                                      std::int32_t* feedback, unsigned char* groupId, unsigned char* messageId) {
  // Frees what the tracker allocated and resets the owned flags; otherwise a supplied pointer
  // could later be freed as the tracker's own. Values held so far are not carried over into the
  // new storage.
  detachStorage();
  accountingToken_.bytes = accountingToken;
  correlationId_.bytes = correlationId;
  feedback_ = feedback;
  groupId_.bytes = groupId;
  messageId_.bytes = messageId;
}

void IvxMessageTracker::detachStorage() {
  release(accountingToken_.bytes, accountingToken_.owned);
  release(correlationId_.bytes, correlationId_.owned);
  release(groupId_.bytes, groupId_.owned);
  release(messageId_.bytes, messageId_.owned);
  // Feedback comes from the scalar operator new in setFeedback, so it needs the scalar delete, not
  // the array form used by release.
  if (feedbackOwned_) IvxErr::operator delete(feedback_);
  feedback_ = nullptr;
  feedbackOwned_ = false;
}

unsigned char* IvxMessageTracker::storageOf(Field& field, std::uint32_t width, const char* where) {
  // The width counts only at the first allocation and is not remembered, so a field must be given
  // the same width in its getter and its setters.
  if (field.bytes == nullptr) {
    field.bytes = static_cast<unsigned char*>(IvxErr::operator new[](width));
    if (field.bytes == nullptr) {
      fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, where, "storage not available");
      return nullptr;
    }
    field.owned = true;
  }
  return field.bytes;
}

IvxBinary IvxMessageTracker::valueOf(const Field& field, std::uint32_t width) {
  return field.bytes == nullptr ? IvxBinary() : IvxBinary(field.bytes, width);
}

void IvxMessageTracker::setBytes(Field& field, std::uint32_t width, const unsigned char* bytes, const char* where) {
  unsigned char* out = storageOf(field, width, where);
  if (out == nullptr) return;
  if (bytes == nullptr) {
    std::memset(out, 0, width);
  } else {
    // memmove permits a source that overlaps the field, such as a pointer into this tracker's own
    // storage.
    std::memmove(out, bytes, width);
  }
}

bool IvxMessageTracker::setValue(Field& field, std::uint32_t width, const IvxBinary& value, const char* where) {
  // Checked before any allocation, so a rejected value, say 20 bytes for a 24-byte identifier,
  // leaves an unset field unset.
  if (value.dataLength() != 0 && value.dataLength() != width) {
    return fail(VXCC_FAILED, VXRC_BINARY_DATA_LENGTH_ERROR, where, "binary data length error");
  }
  // setBytes returns nothing, so the storage is obtained here to turn a failed allocation into
  // false; setBytes then finds the pointer already in place.
  if (storageOf(field, width, where) == nullptr) return false;
  setBytes(field, width, value.dataLength() == 0 ? nullptr : value.dataPointer(), where);
  return true;
}

IvxBinary IvxMessageTracker::accountingToken() const { return valueOf(accountingToken_, kAccountingTokenLength); }
IvxBinary IvxMessageTracker::correlationId() const { return valueOf(correlationId_, kIdentifierLength); }
IvxBinary IvxMessageTracker::groupId() const { return valueOf(groupId_, kIdentifierLength); }
IvxBinary IvxMessageTracker::messageId() const { return valueOf(messageId_, kIdentifierLength); }
std::int32_t IvxMessageTracker::feedback() const { return feedback_ == nullptr ? 0 : *feedback_; }

void IvxMessageTracker::setAccountingToken(const unsigned char* bytes) {
  setBytes(accountingToken_, kAccountingTokenLength, bytes, "IvxMessageTracker::setAccountingToken");
}
void IvxMessageTracker::setCorrelationId(const unsigned char* bytes) {
  setBytes(correlationId_, kIdentifierLength, bytes, "IvxMessageTracker::setCorrelationId");
}
void IvxMessageTracker::setGroupId(const unsigned char* bytes) {
  setBytes(groupId_, kIdentifierLength, bytes, "IvxMessageTracker::setGroupId");
}
void IvxMessageTracker::setMessageId(const unsigned char* bytes) {
  setBytes(messageId_, kIdentifierLength, bytes, "IvxMessageTracker::setMessageId");
}

bool IvxMessageTracker::setAccountingToken(const IvxBinary& value) {
  return setValue(accountingToken_, kAccountingTokenLength, value, "IvxMessageTracker::setAccountingToken");
}
bool IvxMessageTracker::setCorrelationId(const IvxBinary& value) {
  return setValue(correlationId_, kIdentifierLength, value, "IvxMessageTracker::setCorrelationId");
}
bool IvxMessageTracker::setGroupId(const IvxBinary& value) {
  return setValue(groupId_, kIdentifierLength, value, "IvxMessageTracker::setGroupId");
}
bool IvxMessageTracker::setMessageId(const IvxBinary& value) {
  return setValue(messageId_, kIdentifierLength, value, "IvxMessageTracker::setMessageId");
}

void IvxMessageTracker::setFeedback(std::int32_t value) {
  if (feedback_ == nullptr) {
    feedback_ = static_cast<std::int32_t*>(IvxErr::operator new(sizeof(std::int32_t)));
    if (feedback_ == nullptr) {
      fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxMessageTracker::setFeedback", "storage not available");
      return;
    }
    feedbackOwned_ = true;
  }
  *feedback_ = value;
}
