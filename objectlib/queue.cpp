/*
 * Carries out the work of a queue object: gets, puts, attribute inquiries and changes, and
 * membership of a distribution list. A get passes through getMessage, which looks after the
 * buffer, to genericGet, which calls the queue manager and repeats the call with older record
 * versions. A put passes through lockedPut, which can hold one process-wide lock around the call.
 * Both check the open options first and leave completion and reason codes in the object. The lock,
 * its switch and the lowered default versions are shared by the whole process. The attribute
 * methods are thin wrappers over inquire and set.
 */
#include "objectlib/queue.h"

#include <algorithm>
#include <cstring>

#include "binding/traced_calls.h"
#include "objectlib/class_lock.h"
#include "objectlib/distribution_list.h"
#include "objectlib/method_trace.h"
#include "objectlib/queue_manager.h"
#include "objectlib/record_defaults.h"
#include "platform/os/os.h"
#include "support/trace.h"

namespace {

// Method numbers written to the trace. The put lock test counts the lines for 34, 55 and 56, so a
// changed number breaks it as well as the reading of traces.
constexpr int kGenericGetMethod = 33;
constexpr int kLockedPutMethod = 34;
constexpr int kGetMethod = 35;
constexpr int kPutMethod = 36;
constexpr int kLockMethod = 55;
constexpr int kUnlockMethod = 56;

// An empty automatic buffer starts at this size for a get.
constexpr std::uint32_t kFirstGetBuffer = 2048;

// The mask a get asks openedFor about when its options hold none of the browse bits below.
constexpr std::int32_t kInputOptions = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE;
// Any one of these bits makes a get count as a browse, so a get that only unlocks a message also
// needs a queue opened with VXOO_BROWSE.
constexpr std::int32_t kBrowseGetOptions =
    VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT | VXGMO_UNLOCK | VXGMO_BROWSE_MSG_UNDER_CURSOR;
// Context options of a put; each put option has the value of the open option
// it needs.
constexpr std::int32_t kContextOptions =
    VXPMO_PASS_IDENTITY_CONTEXT | VXPMO_PASS_ALL_CONTEXT | VXPMO_SET_IDENTITY_CONTEXT | VXPMO_SET_ALL_CONTEXT;
// put() copies context bits from the put options straight into the mask it compares with the open
// options. That works only while the values are equal, so a difference must stop the build.
static_assert(VXPMO_PASS_IDENTITY_CONTEXT == VXOO_PASS_IDENTITY_CONTEXT &&
              VXPMO_PASS_ALL_CONTEXT == VXOO_PASS_ALL_CONTEXT &&
              VXPMO_SET_IDENTITY_CONTEXT == VXOO_SET_IDENTITY_CONTEXT && VXPMO_SET_ALL_CONTEXT == VXOO_SET_ALL_CONTEXT);

// One lock for all queues of the process: when locking is on, puts to different queues wait for
// each other too.
vx::objectlib::ClassLock gQueueLock;

// The environment is read at the first put of the process and never again.
bool lockOnPut() {
  // Only the presence of the variable counts, so an empty value switches the lock on. The local
  // static is initialised once, even when several threads make their first put together.
  static const bool on = vx::os::getEnv("AVX_CPP_LOCK_ON_PUT").has_value();
  return on;
}

bool allZero(const unsigned char* bytes, std::size_t n) {
  return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

// The process default versions only ever go down, also when two gets lower
// them at once.
void lowerDefaultMDVersion(std::int32_t version) { vx::objectlib::lowerDefaultMessageDescriptorVersion(version); }
void lowerDefaultGMOVersion(std::int32_t version) { vx::objectlib::lowerDefaultGetOptionsVersion(version); }

// A version 2 descriptor without message flags that the queue manager refuses
// goes again as version 1 (and the process default follows): returns true
// when `md` was lowered so and the call is to be repeated.
bool loweredToVersion1(std::int32_t reason, VXMD& md) {
  // Message flags other than VXMF_NONE keep the descriptor at version 2, and the caller then sees
  // the refusal. A descriptor already at version 1 gives false, which is what ends the retry
  // loops.
  if ((reason != VXRC_MD_ERROR && reason != VXRC_WRONG_MD_VERSION) || md.Version != VXMD_VERSION_2 ||
      md.MessageFlags != VXMF_NONE) {
    return false;
  }
  md.Version = VXMD_VERSION_1;
  lowerDefaultMDVersion(VXMD_VERSION_1);
  return true;
}

// The queue lock held across one put; released by release() or at the end of
// the scope.
class PutLock {
 public:
  // The result is kept, so that a failed acquire is not followed by an unlock.
  bool acquire() {
    held_ = IvxQueue::lock();
    return held_;
  }
  // Without a held lock this succeeds, so a put with locking off passes the same final check in
  // lockedPut. The flag is cleared before the unlock, so the destructor cannot unlock a second
  // time.
  bool release() {
    if (!held_) return true;
    held_ = false;
    return IvxQueue::unlock();
  }
  // Covers a scope left by an exception; the result of the unlock is dropped here.
  ~PutLock() { release(); }

 private:
  bool held_ = false;
};

}  // namespace

// The tracker works on fields that belong to this object, so the destructor has to detach them
// before they go away.
IvxQueue::IvxQueue() { attachStorage(accountingToken_, correlationId_, &feedback_, groupId_, messageId_); }

IvxQueue::~IvxQueue() {
  // Leaving the list comes first: it closes an open list and removes this queue from its members,
  // so the list keeps no pointer to a destroyed queue.
  setDistributionListReference(nullptr);
  // Unbinding here, while the queue is still whole, closes it with its own
  // close options before the tracker storage goes away.
  setConnectionReference(nullptr);
  detachStorage();
}

// The options last for this one call, so whatever the queue manager returns in them is lost.
// Callers who need it pass their own.
bool IvxQueue::get(IvxMessage& message) {
  IvxGetMessageOptions options;
  return get(message, options);
}

bool IvxQueue::get(IvxMessage& message, std::uint32_t bufferSize) {
  IvxGetMessageOptions options;
  return get(message, options, bufferSize);
}

bool IvxQueue::get(IvxMessage& message, IvxGetMessageOptions& options) {
  ivx::MethodTrace trace(kGetMethod, *this);
  return getMessage(message, options);
}

// The size applies to an automatic buffer only; a buffer supplied by the caller keeps its own
// length. The size is also a firm limit: with 100 given and a message of 500 bytes, the get fails
// with VXRC_TRUNCATED_MSG_FAILED instead of growing the buffer.
bool IvxQueue::get(IvxMessage& message, IvxGetMessageOptions& options, std::uint32_t bufferSize) {
  ivx::MethodTrace trace(kGetMethod, *this);
  if (message.automaticBuffer() && !message.resizeBuffer(bufferSize)) {
    copyErrorCodes(message);
    return false;
  }
  // Tells getMessage neither to start an empty buffer at 2048 nor to enlarge it, so a given size
  // of 0 stays 0.
  sizeGiven_ = true;
  const bool ok = getMessage(message, options);
  // Must be cleared again, or later gets without a size would no longer grow their buffer.
  sizeGiven_ = false;
  return ok;
}

// Prepares the buffer, then gets until the message fits or the call ends otherwise. With an empty
// automatic buffer and a message of 5000 bytes, the first call offers 2048 and is refused as
// truncated, the buffer grows to 5000, and the second call fetches the message.
bool IvxQueue::getMessage(IvxMessage& message, IvxGetMessageOptions& options) {
  VXGMO& gmo = options.record();
  const std::int32_t needed = (gmo.Options & kBrowseGetOptions) != 0 ? VXOO_BROWSE : kInputOptions;
  if (!openedFor(needed)) return false;
  const std::int32_t hconn = connectionHandle();

  if (message.automaticBuffer() && message.bufferLength() == 0 && !sizeGiven_ &&
      !message.resizeBuffer(kFirstGetBuffer)) {
    // The resize failed in the message object, so its codes are copied for the caller to find them
    // on the queue.
    copyErrorCodes(message);
    return false;
  }
  if (message.bufferLength() != 0) message.clearMessage();

  // The descriptor is put back before a retry: the failed get has already
  // overwritten its identifiers with those of the oversized message.
  const VXMD kept = message.descriptor();
  // A further pass may be needed when a still longer message is met the next time. Each pass takes
  // a larger buffer than the one before.
  for (;;) {
    std::int32_t dataLength = 0;
    const bool ok = genericGet(hconn, message, static_cast<std::int32_t>(message.bufferLength()),
                               message.bufferPointer(), dataLength, gmo);
    // A length the queue manager reports below 0 counts as none.
    const std::uint32_t total = dataLength > 0 ? static_cast<std::uint32_t>(dataLength) : 0;
    // Set on failure too, so the caller can learn how long a message was that did not fit.
    message.setTotalMessageLength(total);
    // The last condition keeps the loop finite: without a total above the present length, a resize
    // would gain nothing and the same call would repeat.
    if (reasonCode() == VXRC_TRUNCATED_MSG_FAILED && message.automaticBuffer() && !sizeGiven_ &&
        total > message.bufferLength()) {
      if (!message.resizeBuffer(total)) {
        copyErrorCodes(message);
        return false;
      }
      // This restores the descriptor version as well; if genericGet had lowered it, the next pass
      // starts from the earlier version and lowers it again when refused.
      message.descriptor() = kept;
      continue;
    }
    // The two lengths differ when truncation is accepted: 5000 bytes received into a buffer of
    // 1000 give a message length of 1000 and a total of 5000.
    if (ok) message.setMessageLength(std::min(total, message.bufferLength()));
    return ok;
  }
}

// Makes the get call and steps the records down when the queue manager refuses their version. The
// codes are stored after the loop, so only the outcome of the last attempt reaches the caller.
bool IvxQueue::genericGet(std::int32_t hconn, IvxMessage& message, std::int32_t bufferLength, void* buffer,
                          std::int32_t& dataLength, VXGMO& gmo) {
  ivx::MethodTrace trace(kGenericGetMethod, *this);
  VXMD& md = message.descriptor();
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  // Each retry lowers a record version, so the loop ends.
  for (;;) {
    vx::binding::tracedVXGET(hconn, objectHandle(), &md, &gmo, bufferLength, buffer, &dataLength, &completion, &reason);
    if (loweredToVersion1(reason, md)) continue;
    if (reason == VXRC_GMO_ERROR || reason == VXRC_WRONG_GMO_VERSION) {
      // Any other match options keep version 2, and the refusal goes back to the caller.
      if (gmo.Version == VXGMO_VERSION_2 && gmo.MatchOptions == (VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID)) {
        gmo.Version = VXGMO_VERSION_1;
        lowerDefaultGMOVersion(VXGMO_VERSION_1);
        continue;
      }
      // A message token that is set rules out the step down. Versions fall one at a time: options
      // at version 3 that are refused twice go out as 2, then as 1, provided the match options
      // allow the second step.
      if (gmo.Version == VXGMO_VERSION_3 && allZero(gmo.MessageToken, sizeof gmo.MessageToken)) {
        gmo.Version = VXGMO_VERSION_2;
        lowerDefaultGMOVersion(VXGMO_VERSION_2);
        continue;
      }
    }
    break;
  }
  storeCallCodes(completion, reason);
  // A warning counts as success, as with an accepted truncation, except when the reason says the
  // message was left unfetched for lack of room.
  return completion == VXCC_OK || (completion == VXCC_WARNING && reason != VXRC_TRUNCATED_MSG_FAILED);
}

bool IvxQueue::put(IvxMessage& message) {
  IvxPutMessageOptions options;
  return put(message, options);
}

// Checks everything that can be checked without the queue manager, then hands over to lockedPut. A
// queue that is not open is reported as such before its open options are looked at.
bool IvxQueue::put(IvxMessage& message, IvxPutMessageOptions& options) {
  ivx::MethodTrace trace(kPutMethod, *this);
  VXPMO& pmo = options.record();
  const std::int32_t needed = VXOO_OUTPUT | (pmo.Options & kContextOptions);
  if (!openStatus()) return failWith(VXRC_NOT_OPEN);
  // Each needed bit must be present, hence the comparison with the whole mask. A put with
  // VXPMO_PASS_ALL_CONTEXT on a queue opened with VXOO_OUTPUT alone fails here.
  if ((openOptions() & needed) != needed) return failWith(VXRC_INCONSISTENT_OPEN_OPTIONS);
  const std::int32_t hconn = connectionHandle();
  // An automatic buffer may have no address yet; only a buffer the caller was to supply is refused
  // for it.
  if (message.bufferPointer() == nullptr && !message.automaticBuffer()) {
    return fail(VXCC_FAILED, VXRC_NO_BUFFER, "IvxQueue::put", "message data has no address");
  }
  pmo.ContextHandle = 0;
  return lockedPut(hconn, message, static_cast<std::int32_t>(message.messageLength()), message.bufferPointer(),
                   options);
}

// Runs prepare, call and collect as one unit under the put lock, when that is on. A failed prepare
// skips the call, but still reaches the release below.
bool IvxQueue::lockedPut(std::int32_t hconn, IvxMessage& message, std::int32_t length, const void* buffer,
                         IvxPutMessageOptions& options) {
  ivx::MethodTrace trace(kLockedPutMethod, *this);
  PutLock putLock;
  if (lockOnPut() && !putLock.acquire()) return failWith(VXRC_UNEXPECTED_ERROR);

  if (!putInformationPrepare(message, options)) {
    // The final return reads the queue's own completion code, so the failure has to be copied from
    // the options first.
    copyErrorCodes(options);
  } else {
    VXPMO& pmo = options.record();
    // The record count decides the version on each put and replaces whatever the options held: a
    // count of 3 gives version 2, a count of 0 version 1.
    pmo.Version = pmo.RecordCount != 0 ? VXPMO_VERSION_2 : VXPMO_VERSION_1;
    VXMD& md = message.descriptor();
    std::int32_t completion = VXCC_OK;
    std::int32_t reason = VXRC_NONE;
    // Repeats at most once, since a descriptor lowered to version 1 is not lowered again.
    for (;;) {
      vx::binding::tracedVXPUT(hconn, objectHandle(), &md, &pmo, length, buffer, &completion, &reason);
      if (!loweredToVersion1(reason, md)) break;
    }
    storeCallCodes(completion, reason);
    putInformationCollect(options);
  }
  // A failed unlock turns the result into a failure, even when the message has already been put.
  if (!putLock.release()) return failWith(VXRC_UNEXPECTED_ERROR);
  return completionCode() == VXCC_OK || completionCode() == VXCC_WARNING;
}

// Belongs to the class and not to one queue, so it writes its trace entry and exit directly
// instead of through MethodTrace. The lock is recursive: a thread may take it again, but must
// unlock as often. False means there was no lock to take.
bool IvxQueue::lock() {
  ivxMethodEntry(ivx::kTraceComponent, kLockMethod);
  vx::os::RecursiveLock* queueLock = gQueueLock.get();
  if (queueLock != nullptr) queueLock->lock();
  ivxMethodExit(ivx::kTraceComponent, kLockMethod, queueLock != nullptr ? VXRC_NONE : VXRC_UNEXPECTED_ERROR);
  return queueLock != nullptr;
}

// Call this only on the thread that holds the lock, once for each successful lock().
bool IvxQueue::unlock() {
  ivxMethodEntry(ivx::kTraceComponent, kUnlockMethod);
  vx::os::RecursiveLock* queueLock = gQueueLock.get();
  if (queueLock != nullptr) queueLock->unlock();
  ivxMethodExit(ivx::kTraceComponent, kUnlockMethod, queueLock != nullptr ? VXRC_NONE : VXRC_UNEXPECTED_ERROR);
  return queueLock != nullptr;
}

// A process that never made the lock has nothing to release and gets no trace line. No thread may
// be using the lock at this point.
void IvxQueue::releaseQueueResources() {
  if (!gQueueLock.exists()) return;
  ivxTraceText("Releasing IvxQueue resources");
  gQueueLock.release();
}

// A queue cannot be opened by itself while the distribution list it belongs to is open, so the
// list is closed first.
bool IvxQueue::openInformationPrepare() {
  if (list_ == nullptr || !list_->openStatus()) return true;
  list_->close();
  // The list's state decides, not the result of close(): a close that reports trouble but leaves
  // the list closed does not stop the open.
  if (!list_->openStatus()) return true;
  ivxDiagnostic("IvxQueue::openInformationPrepare", IvxSeverity::error, "problem closing distribution list");
  copyErrorCodes(*list_);
  return false;
}

// Nothing is returned, so after a failed inquiry the string is empty and the queue's codes hold
// the reason.
void IvxQueue::description(IvxString& out) { out = characterAttribute(VXCA_Q_DESC, VX_Q_DESC_LENGTH); }

// A plain queue has nothing to collect or prepare; lockedPut calls this pair around each put.
void IvxQueue::putInformationCollect(IvxPutMessageOptions&) {}

bool IvxQueue::putInformationPrepare(IvxMessage&, IvxPutMessageOptions&) { return true; }

// Read from the local object descriptor, without an inquiry to the queue manager.
IvxString IvxQueue::queueManagerName() const {
  return IvxString::fromField(objectDescriptor().QueueManagerName, VX_Q_MGR_NAME_LENGTH);
}

// The name is fixed while the queue is open; a refused change leaves the descriptor as it was.
bool IvxQueue::setQueueManagerName(const char* text) {
  if (openStatus())
    return fail(VXCC_FAILED, VXRC_ATTRIBUTE_LOCKED, "IvxQueue::setQueueManagerName", "attribute locked");
  IvxString::copy(descriptor().QueueManagerName, VX_Q_MGR_NAME_LENGTH, text, '\0');
  return true;
}

IvxString IvxQueue::dynamicQueueName() const {
  return IvxString::fromField(objectDescriptor().DynamicQueueName, VX_Q_NAME_LENGTH);
}

bool IvxQueue::setDynamicQueueName(const char* text) {
  if (openStatus())
    return fail(VXCC_FAILED, VXRC_ATTRIBUTE_LOCKED, "IvxQueue::setDynamicQueueName", "attribute locked");
  IvxString::copy(descriptor().DynamicQueueName, VX_Q_NAME_LENGTH, text, '\0');
  return true;
}

// Needs a queue opened with VXOO_RESOLVE_NAMES; otherwise the result is an empty string. The name
// comes from the object descriptor, not from an inquiry.
IvxString IvxQueue::resolvedQueueName() {
  if (!openedFor(VXOO_RESOLVE_NAMES)) return IvxString();
  return IvxString::fromField(objectDescriptor().ResolvedQueueName, VX_Q_NAME_LENGTH);
}

IvxString IvxQueue::resolvedQueueManagerName() {
  if (!openedFor(VXOO_RESOLVE_NAMES)) return IvxString();
  return IvxString::fromField(objectDescriptor().ResolvedQueueManagerName, VX_Q_MGR_NAME_LENGTH);
}

// Moves the queue from its present list to another, or out of any list when given null. Both sides
// of the link change here together: the member chain of the list and the reference in the queue.
// Naming the present list again does nothing and does not close it.
void IvxQueue::setDistributionListReference(IvxDistributionList* list) {
  // A list cannot be a member of itself: opening it would close itself.
  if (list == list_ || static_cast<IvxQueue*>(list) == this) return;
  if (list_ != nullptr) {
    // The old list is closed while its members are still those it was opened with, and only then
    // is this queue taken out.
    if (list_->openStatus()) list_->close();
    list_->unlinkMember(*this);
    list_ = nullptr;
  }
  if (list == nullptr) return;
  // The new list must not be open while its membership changes; the user has to open it again.
  if (list->openStatus()) list->close();
  list->appendMember(*this);
  list_ = list;
}

// The success flag of inquire is dropped; when no value was filled in, the caller receives
// VXIAV_UNDEFINED.
std::int32_t IvxQueue::integerAttribute(std::int32_t selector) {
  std::int32_t value = VXIAV_UNDEFINED;
  inquire(selector, value);
  return value;
}

IvxString IvxQueue::characterAttribute(std::int32_t selector, std::int32_t length) {
  IvxString value;
  characterAttribute(selector, length, value);
  return value;
}

// The length must not exceed VX_Q_DESC_LENGTH, the size of the local buffer. Check this before
// adding an attribute with a longer field.
bool IvxQueue::characterAttribute(std::int32_t selector, std::int32_t length, IvxString& value) {
  char buffer[VX_Q_DESC_LENGTH] = {};
  static_assert(VX_Q_DESC_LENGTH >= VX_Q_NAME_LENGTH && VX_Q_DESC_LENGTH >= VX_TRIGGER_DATA_LENGTH);
  if (!inquire(selector, buffer, length)) {
    // A failed inquiry empties the caller's string, so an earlier value cannot pass for a fresh
    // one.
    value = IvxString();
    return false;
  }
  value = IvxString::fromField(buffer, static_cast<std::uint32_t>(length));
  return true;
}

bool IvxQueue::setIntegerAttribute(std::int32_t selector, std::int32_t value) { return set(selector, value); }

// From here on the integer attributes come in pairs. The form without an argument returns the
// value, or VXIAV_UNDEFINED when none was obtained; the form with a reference returns whether the
// inquiry worked. The argument is an output: backoutThreshold(n) overwrites n and changes nothing
// on the queue.
std::int32_t IvxQueue::backoutThreshold() { return integerAttribute(VXIA_BACKOUT_THRESHOLD); }
bool IvxQueue::backoutThreshold(std::int32_t& value) { return inquire(VXIA_BACKOUT_THRESHOLD, value); }
std::int32_t IvxQueue::currentDepth() { return integerAttribute(VXIA_CURRENT_Q_DEPTH); }
bool IvxQueue::currentDepth(std::int32_t& value) { return inquire(VXIA_CURRENT_Q_DEPTH, value); }
std::int32_t IvxQueue::defaultInputOpenOption() { return integerAttribute(VXIA_DEF_INPUT_OPEN_OPTION); }
bool IvxQueue::defaultInputOpenOption(std::int32_t& value) { return inquire(VXIA_DEF_INPUT_OPEN_OPTION, value); }
std::int32_t IvxQueue::defaultPersistence() { return integerAttribute(VXIA_DEF_PERSISTENCE); }
bool IvxQueue::defaultPersistence(std::int32_t& value) { return inquire(VXIA_DEF_PERSISTENCE, value); }
std::int32_t IvxQueue::defaultPriority() { return integerAttribute(VXIA_DEF_PRIORITY); }
bool IvxQueue::defaultPriority(std::int32_t& value) { return inquire(VXIA_DEF_PRIORITY, value); }
std::int32_t IvxQueue::definitionType() { return integerAttribute(VXIA_DEFINITION_TYPE); }
bool IvxQueue::definitionType(std::int32_t& value) { return inquire(VXIA_DEFINITION_TYPE, value); }
std::int32_t IvxQueue::depthHighEvent() { return integerAttribute(VXIA_Q_DEPTH_HIGH_EVENT); }
bool IvxQueue::depthHighEvent(std::int32_t& value) { return inquire(VXIA_Q_DEPTH_HIGH_EVENT, value); }
std::int32_t IvxQueue::depthHighLimit() { return integerAttribute(VXIA_Q_DEPTH_HIGH_LIMIT); }
bool IvxQueue::depthHighLimit(std::int32_t& value) { return inquire(VXIA_Q_DEPTH_HIGH_LIMIT, value); }
std::int32_t IvxQueue::depthLowEvent() { return integerAttribute(VXIA_Q_DEPTH_LOW_EVENT); }
bool IvxQueue::depthLowEvent(std::int32_t& value) { return inquire(VXIA_Q_DEPTH_LOW_EVENT, value); }
std::int32_t IvxQueue::depthLowLimit() { return integerAttribute(VXIA_Q_DEPTH_LOW_LIMIT); }
bool IvxQueue::depthLowLimit(std::int32_t& value) { return inquire(VXIA_Q_DEPTH_LOW_LIMIT, value); }
std::int32_t IvxQueue::depthMaximumEvent() { return integerAttribute(VXIA_Q_DEPTH_MAX_EVENT); }
bool IvxQueue::depthMaximumEvent(std::int32_t& value) { return inquire(VXIA_Q_DEPTH_MAX_EVENT, value); }
std::int32_t IvxQueue::hardenGetBackout() { return integerAttribute(VXIA_HARDEN_GET_BACKOUT); }
bool IvxQueue::hardenGetBackout(std::int32_t& value) { return inquire(VXIA_HARDEN_GET_BACKOUT, value); }
std::int32_t IvxQueue::inhibitGet() { return integerAttribute(VXIA_INHIBIT_GET); }
bool IvxQueue::inhibitGet(std::int32_t& value) { return inquire(VXIA_INHIBIT_GET, value); }
std::int32_t IvxQueue::inhibitPut() { return integerAttribute(VXIA_INHIBIT_PUT); }
bool IvxQueue::inhibitPut(std::int32_t& value) { return inquire(VXIA_INHIBIT_PUT, value); }
std::int32_t IvxQueue::maximumDepth() { return integerAttribute(VXIA_MAX_Q_DEPTH); }
bool IvxQueue::maximumDepth(std::int32_t& value) { return inquire(VXIA_MAX_Q_DEPTH, value); }
std::int32_t IvxQueue::maximumMessageLength() { return integerAttribute(VXIA_MAX_MSG_LENGTH); }
bool IvxQueue::maximumMessageLength(std::int32_t& value) { return inquire(VXIA_MAX_MSG_LENGTH, value); }
std::int32_t IvxQueue::messageDeliverySequence() { return integerAttribute(VXIA_MSG_DELIVERY_SEQUENCE); }
bool IvxQueue::messageDeliverySequence(std::int32_t& value) { return inquire(VXIA_MSG_DELIVERY_SEQUENCE, value); }
std::int32_t IvxQueue::openInputCount() { return integerAttribute(VXIA_OPEN_INPUT_COUNT); }
bool IvxQueue::openInputCount(std::int32_t& value) { return inquire(VXIA_OPEN_INPUT_COUNT, value); }
std::int32_t IvxQueue::openOutputCount() { return integerAttribute(VXIA_OPEN_OUTPUT_COUNT); }
bool IvxQueue::openOutputCount(std::int32_t& value) { return inquire(VXIA_OPEN_OUTPUT_COUNT, value); }
std::int32_t IvxQueue::queueType() { return integerAttribute(VXIA_Q_TYPE); }
bool IvxQueue::queueType(std::int32_t& value) { return inquire(VXIA_Q_TYPE, value); }
std::int32_t IvxQueue::retentionInterval() { return integerAttribute(VXIA_RETENTION_INTERVAL); }
bool IvxQueue::retentionInterval(std::int32_t& value) { return inquire(VXIA_RETENTION_INTERVAL, value); }
std::int32_t IvxQueue::scope() { return integerAttribute(VXIA_SCOPE); }
bool IvxQueue::scope(std::int32_t& value) { return inquire(VXIA_SCOPE, value); }
std::int32_t IvxQueue::serviceInterval() { return integerAttribute(VXIA_Q_SERVICE_INTERVAL); }
bool IvxQueue::serviceInterval(std::int32_t& value) { return inquire(VXIA_Q_SERVICE_INTERVAL, value); }
std::int32_t IvxQueue::serviceIntervalEvent() { return integerAttribute(VXIA_Q_SERVICE_INTERVAL_EVENT); }
bool IvxQueue::serviceIntervalEvent(std::int32_t& value) { return inquire(VXIA_Q_SERVICE_INTERVAL_EVENT, value); }
std::int32_t IvxQueue::shareability() { return integerAttribute(VXIA_SHAREABILITY); }
bool IvxQueue::shareability(std::int32_t& value) { return inquire(VXIA_SHAREABILITY, value); }
std::int32_t IvxQueue::triggerControl() { return integerAttribute(VXIA_TRIGGER_CONTROL); }
bool IvxQueue::triggerControl(std::int32_t& value) { return inquire(VXIA_TRIGGER_CONTROL, value); }
std::int32_t IvxQueue::triggerDepth() { return integerAttribute(VXIA_TRIGGER_DEPTH); }
bool IvxQueue::triggerDepth(std::int32_t& value) { return inquire(VXIA_TRIGGER_DEPTH, value); }
std::int32_t IvxQueue::triggerMessagePriority() { return integerAttribute(VXIA_TRIGGER_MSG_PRIORITY); }
bool IvxQueue::triggerMessagePriority(std::int32_t& value) { return inquire(VXIA_TRIGGER_MSG_PRIORITY, value); }
std::int32_t IvxQueue::triggerType() { return integerAttribute(VXIA_TRIGGER_TYPE); }
bool IvxQueue::triggerType(std::int32_t& value) { return inquire(VXIA_TRIGGER_TYPE, value); }
std::int32_t IvxQueue::usage() { return integerAttribute(VXIA_USAGE); }
bool IvxQueue::usage(std::int32_t& value) { return inquire(VXIA_USAGE, value); }

// The string attributes follow the same pairing. An empty result of the first form does not tell a
// failed inquiry from an empty attribute; the second form does.
IvxString IvxQueue::backoutRequeueName() { return characterAttribute(VXCA_BACKOUT_REQ_Q_NAME, VX_Q_NAME_LENGTH); }
bool IvxQueue::backoutRequeueName(IvxString& value) {
  return characterAttribute(VXCA_BACKOUT_REQ_Q_NAME, VX_Q_NAME_LENGTH, value);
}
IvxString IvxQueue::baseQueueName() { return characterAttribute(VXCA_BASE_Q_NAME, VX_Q_NAME_LENGTH); }
bool IvxQueue::baseQueueName(IvxString& value) { return characterAttribute(VXCA_BASE_Q_NAME, VX_Q_NAME_LENGTH, value); }
IvxString IvxQueue::creationDate() { return characterAttribute(VXCA_CREATION_DATE, VX_CREATION_DATE_LENGTH); }
bool IvxQueue::creationDate(IvxString& value) {
  return characterAttribute(VXCA_CREATION_DATE, VX_CREATION_DATE_LENGTH, value);
}
IvxString IvxQueue::creationTime() { return characterAttribute(VXCA_CREATION_TIME, VX_CREATION_TIME_LENGTH); }
bool IvxQueue::creationTime(IvxString& value) {
  return characterAttribute(VXCA_CREATION_TIME, VX_CREATION_TIME_LENGTH, value);
}
IvxString IvxQueue::initiationQueueName() { return characterAttribute(VXCA_INITIATION_Q_NAME, VX_Q_NAME_LENGTH); }
bool IvxQueue::initiationQueueName(IvxString& value) {
  return characterAttribute(VXCA_INITIATION_Q_NAME, VX_Q_NAME_LENGTH, value);
}
IvxString IvxQueue::processName() { return characterAttribute(VXCA_PROCESS_NAME, VX_PROCESS_NAME_LENGTH); }
bool IvxQueue::processName(IvxString& value) {
  return characterAttribute(VXCA_PROCESS_NAME, VX_PROCESS_NAME_LENGTH, value);
}
// A queue manager name, so it is read with VX_Q_MGR_NAME_LENGTH, not with the queue name length
// used by its neighbours.
IvxString IvxQueue::remoteQueueManagerName() {
  return characterAttribute(VXCA_REMOTE_Q_MGR_NAME, VX_Q_MGR_NAME_LENGTH);
}
bool IvxQueue::remoteQueueManagerName(IvxString& value) {
  return characterAttribute(VXCA_REMOTE_Q_MGR_NAME, VX_Q_MGR_NAME_LENGTH, value);
}
IvxString IvxQueue::remoteQueueName() { return characterAttribute(VXCA_REMOTE_Q_NAME, VX_Q_NAME_LENGTH); }
bool IvxQueue::remoteQueueName(IvxString& value) {
  return characterAttribute(VXCA_REMOTE_Q_NAME, VX_Q_NAME_LENGTH, value);
}
IvxString IvxQueue::transmissionQueueName() { return characterAttribute(VXCA_XMIT_Q_NAME, VX_Q_NAME_LENGTH); }
bool IvxQueue::transmissionQueueName(IvxString& value) {
  return characterAttribute(VXCA_XMIT_Q_NAME, VX_Q_NAME_LENGTH, value);
}
IvxString IvxQueue::triggerData() { return characterAttribute(VXCA_TRIGGER_DATA, VX_TRIGGER_DATA_LENGTH); }
bool IvxQueue::triggerData(IvxString& value) {
  return characterAttribute(VXCA_TRIGGER_DATA, VX_TRIGGER_DATA_LENGTH, value);
}

// These setters change the attribute through the queue manager, unlike setQueueManagerName and
// setDynamicQueueName, which only edit the local descriptor.
bool IvxQueue::setInhibitGet(std::int32_t value) { return setIntegerAttribute(VXIA_INHIBIT_GET, value); }
bool IvxQueue::setInhibitPut(std::int32_t value) { return setIntegerAttribute(VXIA_INHIBIT_PUT, value); }
bool IvxQueue::setTriggerControl(std::int32_t value) { return setIntegerAttribute(VXIA_TRIGGER_CONTROL, value); }
bool IvxQueue::setTriggerDepth(std::int32_t value) { return setIntegerAttribute(VXIA_TRIGGER_DEPTH, value); }
bool IvxQueue::setTriggerMessagePriority(std::int32_t value) {
  return setIntegerAttribute(VXIA_TRIGGER_MSG_PRIORITY, value);
}
bool IvxQueue::setTriggerType(std::int32_t value) { return setIntegerAttribute(VXIA_TRIGGER_TYPE, value); }
// The length passed is that of the whole attribute field, not of the text.
bool IvxQueue::setTriggerData(const char* text) { return set(VXCA_TRIGGER_DATA, text, VX_TRIGGER_DATA_LENGTH); }
