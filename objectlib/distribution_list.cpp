/*
 * Carries out one open or put for a whole chain of queues by turning each member into a record
 * before the call and handing the results back afterwards. Each prepare step counts the chain,
 * allocates records, marks the responses as unanswered and fills one record per member; the
 * matching collect step walks the chain again in the same order and then releases the records.
 * Position in the chain is the only link between a member and its record, so membership must not
 * change between the two steps.
 */
#include "objectlib/distribution_list.h"

#include "objectlib/linked_list.h"
#include "support/trace.h"

namespace {

// Response records are marked before the call; one the queue manager left
// alone means it answered for the call as a whole (a refusal before it
// looked at the destinations, a broken connection), and that answer is then
// each member's. Zeroed records would read as success for every member of a
// refused open or put.
constexpr VXLONG kUnanswered = -1;

void markUnanswered(VXRR* records, std::int32_t count) {
  if (records == nullptr) return;
  for (std::int32_t i = 0; i < count; ++i) records[i] = VXRR{kUnanswered, VXRC_NONE};
}

// Takes a one-based index, so index 2 reads records[1]. Without records, or with an index outside
// them, the answer is true and the caller goes on to its normal load step.
bool answered(const VXRR* records, std::int32_t count, std::int32_t index) {
  return records == nullptr || index < 1 || index > count || records[index - 1].CompletionCode != kUnanswered;
}

}  // namespace

IvxDistributionList::IvxDistributionList() = default;

IvxDistributionList::~IvxDistributionList() {
  // Rereads the head on each pass instead of following nextMember_, and drops the chain lock
  // before calling into the member. The loop ends only when the chain is empty, so it relies on
  // that call unlinking the member.
  for (;;) {
    IvxQueue* member = nullptr;
    {
      std::lock_guard chain(chainLock_);
      member = firstMember_;
    }
    if (member == nullptr) break;
    member->setDistributionListReference(nullptr);
  }
}

std::int32_t IvxDistributionList::members(IvxQueue** out, std::int32_t capacity) {
  std::lock_guard chain(chainLock_);
  std::int32_t count = 0;
  for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) {
    // Counting goes on past the capacity: five members with room for three write three pointers
    // and return 5. A null out just counts.
    if (out != nullptr && count < capacity) out[count] = m;
    ++count;
  }
  return count;
}

void IvxDistributionList::appendMember(IvxQueue& member) {
  std::lock_guard chain(chainLock_);
  vx::objectlib::appendLinked(firstMember_, member, &IvxQueue::nextMember_, &IvxQueue::previousMember_);
}

void IvxDistributionList::unlinkMember(IvxQueue& member) {
  std::lock_guard chain(chainLock_);
  for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) {
    if (m != &member) continue;
    vx::objectlib::unlinkLinked(firstMember_, member, &IvxQueue::nextMember_, &IvxQueue::previousMember_);
    return;
  }
  // Reached only when the member was not found in this chain; its links are cleared without
  // touching the chain.
  member.nextMember_ = nullptr;
  member.previousMember_ = nullptr;
}

bool IvxDistributionList::openInformationPrepare() {
  std::lock_guard chain(chainLock_);
  bool memberStayedOpen = false;
  std::int32_t count = 0;
  for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) {
    ++count;
    if (!m->openStatus()) continue;
    m->close();
    if (m->openStatus()) {
      ivxDiagnostic("IvxDistributionList::openInformationPrepare", IvxSeverity::error, "problem closing queue");
      copyErrorCodes(*m);
      memberStayedOpen = true;
    }
  }
  // Checked after the walk, so one member that will not close does not keep the others from being
  // closed. With several such members, the list ends up with the codes of the last.
  if (memberStayedOpen) return false;
  if (count == 0) return failWith(VXRC_DISTRIBUTION_LIST_EMPTY);
  if (!allocateRecords(count, true)) return false;
  markUnanswered(descriptor().ResponseRecordAddress, count);
  std::int32_t index = 1;
  for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) setObjectRecord(index++, *m);

  std::int32_t options = openOptions();
  // Inquire combined with output leaves output alone, while inquire by itself leaves 0 and is
  // replaced by VXOO_OUTPUT.
  if ((options & VXOO_INQUIRE) != 0) {
    options &= ~VXOO_INQUIRE;
    setOpenOptions(options);
    ivxDiagnostic("IvxDistributionList::openInformationPrepare", IvxSeverity::warning, "VXOO_INQUIRE suppressed");
    if (options == 0) {
      setOpenOptions(VXOO_OUTPUT);
      ivxDiagnostic("IvxDistributionList::openInformationPrepare", IvxSeverity::warning, "VXOO_OUTPUT added");
    }
  }
  return true;
}

void IvxDistributionList::openInformationCollect() {
  {
    std::lock_guard chain(chainLock_);
    std::int32_t index = 1;
    const VXOD& od = objectDescriptor();
    for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_, ++index) {
      if (answered(od.ResponseRecordAddress, od.RecordCount, index)) {
        loadResponse(index, *m);
      } else {
        // This record still holds the marker, so the list's own codes stand in as the member's
        // result.
        m->copyErrorCodes(*this);
      }
    }
  }
  releaseRecords();
}

bool IvxDistributionList::putInformationPrepare(IvxMessage& message, IvxPutMessageOptions& options) {
  std::lock_guard chain(chainLock_);
  std::int32_t count = 0;
  for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) ++count;
  IvxPutMessageOptions::addImpliedRecordFields(message, options);
  if (!options.allocateRecords(static_cast<std::uint32_t>(count), true)) return false;
  // Marking has to follow the allocation, which supplies the array, and precede the put, whose
  // answers overwrite the marks.
  markUnanswered(options.record().ResponseRecordAddress, count);
  std::uint32_t index = 1;
  for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) options.storePutRecord(index++, *m);
  return true;
}

void IvxDistributionList::putInformationCollect(IvxPutMessageOptions& options) {
  {
    std::lock_guard chain(chainLock_);
    std::uint32_t index = 1;
    const VXPMO& pmo = options.record();
    for (IvxQueue* m = firstMember_; m != nullptr; m = m->nextMember_) {
      if (answered(pmo.ResponseRecordAddress, pmo.RecordCount, static_cast<std::int32_t>(index))) {
        options.loadResponse(index, *m);
      } else {
        m->copyErrorCodes(*this);
      }
      // Done for answered and unanswered members alike, and before the records are released below.
      options.loadPutRecord(index, *m);
      ++index;
    }
  }
  options.releaseRecords();
}
