/*
 * Sets up, sizes and walks the option records used by gets and puts. For a put with
 * per-destination records, the RecordFields mask must be final, including what
 * addImpliedRecordFields adds, before allocateRecords turns it into a block layout. storePutRecord
 * then fills the records, and loadPutRecord and loadResponse read identifiers and codes back.
 * These three rely on the count, mask and length saved at allocation, not on the public record,
 * whose values may have changed since.
 */
#include "objectlib/message_options.h"

#include <cstring>
#include <limits>

#include "objectlib/message.h"
#include "objectlib/message_tracker.h"
#include "objectlib/record_defaults.h"

namespace {
// One bit in common with this mask is enough to call for a group id; a flag outside it, such as
// 32, adds nothing.
constexpr std::int32_t kSegmentAndGroupFlags =
    VXMF_SEGMENTATION_ALLOWED | VXMF_SEGMENT | VXMF_LAST_SEGMENT | VXMF_MSG_IN_GROUP | VXMF_LAST_MSG_IN_GROUP;
}  // namespace

IvxGetMessageOptions::IvxGetMessageOptions() { vx::objectlib::makeDefaultRecord(record_); }
IvxGetMessageOptions::~IvxGetMessageOptions() = default;

IvxString IvxGetMessageOptions::resolvedQueueName() const {
  return IvxString::fromField(record_.ResolvedQueueName, sizeof record_.ResolvedQueueName);
}

// Both array addresses must start as null here, because the first allocateRecords and the
// destructor hand them to releaseRecords.
IvxPutMessageOptions::IvxPutMessageOptions() { vx::objectlib::makeDefaultRecord(record_); }
IvxPutMessageOptions::~IvxPutMessageOptions() { releaseRecords(); }

IvxString IvxPutMessageOptions::resolvedQueueName() const {
  return IvxString::fromField(record_.ResolvedQueueName, sizeof record_.ResolvedQueueName);
}
IvxString IvxPutMessageOptions::resolvedQueueManagerName() const {
  return IvxString::fromField(record_.ResolvedQueueManagerName, sizeof record_.ResolvedQueueManagerName);
}

std::uint32_t IvxPutMessageOptions::recordLength() const {
  return static_cast<std::uint32_t>(vxPutMessageRecordLength(record_.RecordFields));
}

bool IvxPutMessageOptions::allocateRecords(std::uint32_t count, bool withResponses) {
  // A second allocation without a release would lose the first arrays.
  releaseRecords();
  // RecordCount is a signed VXLONG, so a larger count could not be stored in it as a positive
  // number.
  bool ok = count <= static_cast<std::uint32_t>(std::numeric_limits<VXLONG>::max());
  const std::size_t length = recordLength();
  // With no field selected the length is 0 and the address stays null from the release above, yet
  // the call can still succeed with response records alone.
  if (ok && length != 0) {
    const std::size_t bytes = length * count;
    void* block = IvxErr::operator new[](bytes);
    if (block != nullptr) std::memset(block, 0, bytes);
    record_.PutMessageRecordAddress = block;
    ok = block != nullptr;
  }
  if (ok && withResponses) {
    const std::size_t bytes = sizeof(VXRR) * count;
    auto* responses = static_cast<VXRR*>(IvxErr::operator new[](bytes));
    if (responses != nullptr) std::memset(static_cast<void*>(responses), 0, bytes);
    record_.ResponseRecordAddress = responses;
    ok = responses != nullptr;
  }
  if (!ok) {
    // The put-message block may already exist when the response block fails, so both are released
    // before the error is set.
    releaseRecords();
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxPutMessageOptions::allocateRecords",
                "storage not available");
  }
  // The layout is saved only once both blocks exist; until then the count is 0 and holdsRecord
  // refuses every index.
  record_.RecordCount = static_cast<VXLONG>(count);
  allocatedCount_ = count;
  allocatedFields_ = record_.RecordFields;
  allocatedLength_ = static_cast<std::uint32_t>(length);
  return true;
}

void IvxPutMessageOptions::releaseRecords() {
  IvxErr::operator delete[](record_.ResponseRecordAddress);
  IvxErr::operator delete[](record_.PutMessageRecordAddress);
  record_.ResponseRecordAddress = nullptr;
  record_.PutMessageRecordAddress = nullptr;
  record_.RecordCount = 0;
  allocatedCount_ = 0;
  allocatedFields_ = 0;
  allocatedLength_ = 0;
}

unsigned char* IvxPutMessageOptions::putRecord(std::uint32_t index) const {
  if (record_.PutMessageRecordAddress == nullptr || !holdsRecord(index)) return nullptr;
  // holdsRecord has refused 0, so index - 1 cannot wrap. With 108-byte records, index 2 starts at
  // byte 108.
  return static_cast<unsigned char*>(record_.PutMessageRecordAddress) + std::size_t{index - 1} * allocatedLength_;
}

void IvxPutMessageOptions::storePutRecord(std::uint32_t index, const IvxMessageTracker& tracker) const {
  unsigned char* at = putRecord(index);
  if (at == nullptr) return;
  // Fields are packed in the order tested below, and the cursor moves only past those present:
  // with VXPMRF_CORREL_ID alone the correlation id sits at byte 0, after a message id at byte 24.
  const std::int32_t fields = allocatedFields_;
  constexpr std::uint32_t kId = IvxMessageTracker::kIdentifierLength;
  if (fields & VXPMRF_MSG_ID) {
    tracker.messageId().copyOut(at, kId, 0);
    at += kId;
  }
  if (fields & VXPMRF_CORREL_ID) {
    tracker.correlationId().copyOut(at, kId, 0);
    at += kId;
  }
  if (fields & VXPMRF_GROUP_ID) {
    tracker.groupId().copyOut(at, kId, 0);
    at += kId;
  }
  if (fields & VXPMRF_FEEDBACK) {
    const std::int32_t feedback = tracker.feedback();
    std::memcpy(at, &feedback, sizeof feedback);
    at += sizeof feedback;
  }
  if (fields & VXPMRF_ACCOUNTING_TOKEN) {
    tracker.accountingToken().copyOut(at, IvxMessageTracker::kAccountingTokenLength, 0);
  }
}

void IvxPutMessageOptions::loadPutRecord(std::uint32_t index, IvxMessageTracker& tracker) const {
  const unsigned char* at = putRecord(index);
  if (at == nullptr) return;
  const std::int32_t fields = allocatedFields_;
  constexpr std::uint32_t kId = IvxMessageTracker::kIdentifierLength;
  if (fields & VXPMRF_MSG_ID) {
    tracker.setMessageId(at);
    at += kId;
  }
  if (fields & VXPMRF_CORREL_ID) {
    tracker.setCorrelationId(at);
    at += kId;
  }
  // Nothing after the group id is read, so the cursor need not move on. Identifiers the layout
  // lacks leave the tracker's values as they were.
  if (fields & VXPMRF_GROUP_ID) tracker.setGroupId(at);
}

void IvxPutMessageOptions::loadResponse(std::uint32_t index, IvxError& error) const {
  // Both tests are needed: a count can be held while the address is null, when the records were
  // allocated without responses.
  if (record_.ResponseRecordAddress == nullptr || !holdsRecord(index)) return;
  const VXRR& response = record_.ResponseRecordAddress[index - 1];
  error.setReasonCode(response.ReasonCode);
  error.setCompletionCode(response.CompletionCode);
}

void IvxPutMessageOptions::addImpliedRecordFields(const IvxMessage& message, IvxPutMessageOptions& options) {
  const std::int32_t fields = options.record_.RecordFields;
  const std::int32_t putOptions = options.record_.Options;
  std::int32_t added = fields;
  if (!(fields & VXPMRF_MSG_ID) && (putOptions & VXPMO_NEW_MSG_ID)) added |= VXPMRF_MSG_ID;
  if (!(fields & VXPMRF_CORREL_ID) && (putOptions & VXPMO_NEW_CORREL_ID)) added |= VXPMRF_CORREL_ID;
  if (!(fields & VXPMRF_GROUP_ID) && (message.messageFlags() & kSegmentAndGroupFlags)) added |= VXPMRF_GROUP_ID;
  options.record_.RecordFields = added;
}
