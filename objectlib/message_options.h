// The option records that accompany every get and put: IvxGetMessageOptions
// owns a VXGMO, IvxPutMessageOptions a VXPMO and, while a put to a
// distribution list is in progress, its per-destination put-message and
// response records.
//
// Accessors store values as given, never check them and never touch the
// object's codes; only IvxPutMessageOptions::allocateRecords sets codes. The
// queue's get and put read and write the records directly.
//
// Thread-safety: none. A get or put uses its options object for the whole
// call; sharing one between threads that get or put at once is the caller's
// fault.
#pragma once

#include <cstdint>

#include "binding/vxapi.h"
#include "objectlib/error.h"
#include "objectlib/string_value.h"

class IvxMessage;
class IvxMessageTracker;

class IvxGetMessageOptions : public IvxError {
 public:
  // The default record with the process default VXGMO version of the moment
  // (initially 3): Options 0 (VXGMO_NO_WAIT), WaitInterval 0, MatchOptions 3,
  // an empty ResolvedQueueName, an all-zero MessageToken and
  // ReturnedDataLength -1.
  IvxGetMessageOptions();
  IvxGetMessageOptions(const IvxGetMessageOptions&) = delete;
  IvxGetMessageOptions& operator=(const IvxGetMessageOptions&) = delete;
  ~IvxGetMessageOptions() override;

  std::int32_t options() const { return record_.Options; }
  void setOptions(std::int32_t value) { record_.Options = value; }
  std::int32_t waitInterval() const { return record_.WaitInterval; }
  void setWaitInterval(std::int32_t value) { record_.WaitInterval = value; }
  std::int32_t matchOptions() const { return record_.MatchOptions; }
  void setMatchOptions(std::int32_t value) { record_.MatchOptions = value; }
  // The name the queue manager filled on the last successful get: up to the
  // first NUL, at most 48 characters, trailing blanks removed.
  IvxString resolvedQueueName() const;

  // The record itself, for the queue's get.
  VXGMO& record() { return record_; }
  const VXGMO& record() const { return record_; }

 private:
  // Held in the object rather than allocated apart, so that a new options
  // object always has its record.
  VXGMO record_;
};

class IvxPutMessageOptions : public IvxError {
 public:
  // The default record: Version 1, Options 0 (VXPMO_NONE), TimeoutInterval
  // -1, ContextHandle 0, RecordCount 0, RecordFields 0, no record arrays.
  IvxPutMessageOptions();
  IvxPutMessageOptions(const IvxPutMessageOptions&) = delete;
  IvxPutMessageOptions& operator=(const IvxPutMessageOptions&) = delete;
  // Frees any record arrays.
  ~IvxPutMessageOptions() override;

  std::int32_t options() const { return record_.Options; }
  void setOptions(std::int32_t value) { record_.Options = value; }
  // The VXPMRF_ flags selecting the fields of each put-message record.
  std::int32_t recordFields() const { return record_.RecordFields; }
  void setRecordFields(std::int32_t value) { record_.RecordFields = value; }
  // Names the queue manager filled on the last put, read as for the get
  // options; empty until a put succeeds.
  IvxString resolvedQueueName() const;
  IvxString resolvedQueueManagerName() const;

  // Bytes of one put-message record for the current RecordFields (0 to 108).
  std::uint32_t recordLength() const;

  // Allocates, as one block each, `count` put-message records laid out by
  // the current RecordFields (none when that selects no field) and, when
  // `withResponses`, `count` response records; both zeroed. Arrays of an
  // earlier allocation are released first. On success sets RecordCount to
  // `count` and returns true. When storage cannot be had (or count exceeds a
  // record count): releases everything, traces
  // "IvxPutMessageOptions::allocateRecords (error): storage not available",
  // sets 2/2071 and returns false.
  bool allocateRecords(std::uint32_t count, bool withResponses);
  // Frees the response records, then the put-message records; both
  // addresses become none and RecordCount 0.
  void releaseRecords();

  // Copies the tracker's message id, correlation id and group id (24 bytes
  // each, zero-padded or cut), feedback and accounting token (32 bytes) into
  // put-message record `index` (counting from 1), for the fields the record
  // holds. The records keep the layout of the RecordFields they were
  // allocated for, so a later change of RecordFields never moves a record
  // beyond the block. Nothing happens without an array or for an index
  // outside 1..RecordCount.
  void storePutRecord(std::uint32_t index, const IvxMessageTracker& tracker) const;
  // Copies the identifiers of put-message record `index` back into the
  // tracker. Feedback and accounting token are input only and stay. Nothing
  // happens without an array or for an index outside 1..RecordCount.
  void loadPutRecord(std::uint32_t index, IvxMessageTracker& tracker) const;
  // Sets `error`'s reason and completion codes from response record `index`
  // (counting from 1); leaves it unchanged without an array or for an index
  // outside 1..RecordCount.
  void loadResponse(std::uint32_t index, IvxError& error) const;

  // Adds to the put options' RecordFields what their Options and the message
  // imply: VXPMRF_MSG_ID for VXPMO_NEW_MSG_ID, VXPMRF_CORREL_ID for
  // VXPMO_NEW_CORREL_ID, VXPMRF_GROUP_ID when the descriptor's MessageFlags
  // have any segment or group bit (1, 2, 4, 8, 16). The additions stay.
  static void addImpliedRecordFields(const IvxMessage& message, IvxPutMessageOptions& options);

  // The record itself, for the queue's put.
  VXPMO& record() { return record_; }
  const VXPMO& record() const { return record_; }

 private:
  // Start of put-message record `index` in the allocated layout, or nullptr
  // when there is none.
  unsigned char* putRecord(std::uint32_t index) const;
  bool holdsRecord(std::uint32_t index) const { return index >= 1 && index <= allocatedCount_; }

  VXPMO record_;
  // Records in the arrays, kept apart from RecordCount, which the record's
  // users may overwrite.
  std::uint32_t allocatedCount_ = 0;
  // RecordFields when the put-message records were allocated, and the length
  // of one record in that layout.
  std::int32_t allocatedFields_ = 0;
  std::uint32_t allocatedLength_ = 0;
};
