// IvxMessageTracker: the identifiers that follow a message from put to reply
// (message id, correlation id, group id, feedback and accounting token) behind
// one interface.
//
// The tracker reads and writes storage that a deriving class supplies: a
// message its descriptor's fields, a queue of a distribution list fields of
// its own. A tracker without supplied storage allocates a field's storage when
// the field is first set and frees it when destroyed; supplied storage is
// never freed by the tracker.
//
// Thread-safety: none; one thread at a time.
#pragma once

#include <cstdint>

#include "objectlib/binary_value.h"
#include "objectlib/error.h"

class IvxMessageTracker : public virtual IvxError {
 public:
  static constexpr std::uint32_t kIdentifierLength = 24;
  static constexpr std::uint32_t kAccountingTokenLength = 32;

  // No storage: getters read empty values (feedback 0) until a field is set.
  IvxMessageTracker();
  // No storage, then the assignment below.
  IvxMessageTracker(const IvxMessageTracker& other);
  // Copies the codes, then accounting token, correlation id, feedback, group
  // id and message id, each through the other's getter and this one's setter
  // (a field the other has no storage for becomes all zero, or 0). Nothing
  // happens when assigning a tracker to itself.
  IvxMessageTracker& operator=(const IvxMessageTracker& other);
  // Frees the storage the tracker allocated itself.
  ~IvxMessageTracker() override;

  // The stored bytes (32 or 24, zero bytes included); an empty value when
  // there is no storage.
  IvxBinary accountingToken() const;
  IvxBinary correlationId() const;
  IvxBinary groupId() const;
  IvxBinary messageId() const;
  // The stored integer; 0 when there is no storage.
  std::int32_t feedback() const;

  // Copy the field's width from `bytes`, or fill the field with zero bytes
  // when `bytes` is nullptr. REQUIRES: bytes addresses the field's width.
  // Cannot fail unless the tracker must allocate its own storage and none is
  // left (2/2071, field unchanged).
  void setAccountingToken(const unsigned char* bytes);
  void setCorrelationId(const unsigned char* bytes);
  void setGroupId(const unsigned char* bytes);
  void setMessageId(const unsigned char* bytes);

  // A value of exactly the field's width is copied; an empty value fills the
  // field with zero bytes. Any other length leaves the field unchanged and
  // sets 2/6111 ("IvxMessageTracker::setMessageId (error): binary data length
  // error", with the method's own name); returns false.
  bool setAccountingToken(const IvxBinary& value);
  bool setCorrelationId(const IvxBinary& value);
  bool setGroupId(const IvxBinary& value);
  bool setMessageId(const IvxBinary& value);

  void setFeedback(std::int32_t value);

 protected:
  // Supplied storage; the deriving class detaches it before the tracker part
  // is destroyed. REQUIRES: each pointer addresses its field's width.
  void attachStorage(unsigned char* accountingToken, unsigned char* correlationId, std::int32_t* feedback,
                     unsigned char* groupId, unsigned char* messageId);
  void detachStorage();

  // The field part of an assignment, without the codes.
  void assignTracker(const IvxMessageTracker& other);

 private:
  struct Field {
    unsigned char* bytes = nullptr;
    bool owned = false;
  };
  // Storage of `field`, allocated on first use; nullptr (with 2/2071) when
  // none can be had.
  unsigned char* storageOf(Field& field, std::uint32_t width, const char* where);
  void setBytes(Field& field, std::uint32_t width, const unsigned char* bytes, const char* where);
  bool setValue(Field& field, std::uint32_t width, const IvxBinary& value, const char* where);
  static IvxBinary valueOf(const Field& field, std::uint32_t width);

  Field accountingToken_;
  Field correlationId_;
  Field groupId_;
  Field messageId_;
  std::int32_t* feedback_ = nullptr;
  bool feedbackOwned_ = false;
};
