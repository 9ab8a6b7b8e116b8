/*
 * Connects, disconnects and runs units of work for queue-manager objects that may share one
 * connection handle. Connecting stores the handle and the ownership flag; a disconnect closes the
 * bound objects, walks the process list of connection blocks under the class lock to see who else
 * uses the handle, and ends the connection only for the last user. Back-out, commit and begin go
 * through one routine that can connect first and that disconnects on a broken connection.
 * Attribute readers are thin wrappers over an inquiry by selector. Two locks are used: the class
 * lock for the process list, and a per-object mutex for the bound objects.
 */
#include "objectlib/queue_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "binding/records.h"
#include "binding/traced_calls.h"
#include "objectlib/class_lock.h"
#include "objectlib/linked_list.h"
#include "objectlib/method_trace.h"
#include "support/trace.h"

namespace {

// Method numbers written to the trace. 53 and 54 mark the taking and releasing of the class lock,
// so they appear nested inside the records of connect and disconnect.
constexpr int kBackoutMethod = 13;
constexpr int kBeginMethod = 14;
constexpr int kCommitMethod = 15;
constexpr int kConnectMethod = 16;
constexpr int kDisconnectMethod = 17;
constexpr int kClassLockMethod = 53;
constexpr int kClassUnlockMethod = 54;

// The longest character attribute read here: the channel auto-definition exit.
constexpr std::int32_t kLongestCharacterAttribute = VX_CHANNEL_AUTO_DEF_EXIT_LENGTH;

// The initial word is the sum of the three bits below: 1 + 2 + 4 = 7, so every option starts
// switched on.
constexpr std::int32_t kInitialBehaviour = 7;
constexpr std::int32_t kNoBackoutOnDisconnect = 1;
constexpr std::int32_t kImplicitConnect = 2;
constexpr std::int32_t kNoBackoutOnDestruction = 4;

// Read and written with relaxed order: the word stands alone and publishes no other data.
std::atomic<std::int32_t> gBehaviour{kInitialBehaviour};
vx::objectlib::ClassLock gClassLock;

// The class lock held for a scope, with the entry and exit records of its
// taking and releasing. ok() is false when the lock could not be made.
class ClassLockGuard {
 public:
  // The entry and exit records are written even when no lock could be made, so callers have to
  // test ok() wherever they depend on exclusion.
  explicit ClassLockGuard(const IvxError& traced) : traced_(traced) {
    ivxMethodEntry(ivx::kTraceComponent, kClassLockMethod);
    lock_ = gClassLock.get();
    if (lock_ != nullptr) lock_->lock();
    ivxMethodExit(ivx::kTraceComponent, kClassLockMethod, traced_.reasonCode());
  }
  // Without a lock there is nothing to release, and no unlock records are written either.
  ~ClassLockGuard() {
    if (lock_ == nullptr) return;
    ivxMethodEntry(ivx::kTraceComponent, kClassUnlockMethod);
    lock_->unlock();
    ivxMethodExit(ivx::kTraceComponent, kClassUnlockMethod, traced_.reasonCode());
  }
  ClassLockGuard(const ClassLockGuard&) = delete;
  ClassLockGuard& operator=(const ClassLockGuard&) = delete;
  bool ok() const { return lock_ != nullptr; }

 private:
  // Kept as a reference so that the exit record shows the reason code at the moment of release,
  // not the one at construction. The traced object must therefore outlive the guard.
  const IvxError& traced_;
  vx::os::RecursiveLock* lock_ = nullptr;
};

}  // namespace

// The queue manager's entry in the process list of connections. Only the
// connect options and the connection tag take part in a connect; the channel
// definition and the further connection settings are never set in this
// system, so the block does not carry them.
struct IvxQueueManager::ConnectionBlock {
  // Four characters with no terminating NUL, so this is not a C string.
  char eyeCatcher[4] = {'I', 'V', 'X', 'R'};
  ConnectionBlock* next = nullptr;
  ConnectionBlock* previous = nullptr;
  // Lets a disconnect go from a block to the flags and handle of another queue manager on the same
  // handle. The block does not own it; the queue manager owns the block.
  IvxQueueManager* owner = nullptr;
  VXCNO connectOptions = vx::binding::defaultCNO();
  IvxBinary connectionTag;
};

IvxQueueManager::ConnectionBlock* IvxQueueManager::firstBlock_ = nullptr;

IvxQueueManager::IvxQueueManager(const char* name) : beginOptions_(vx::binding::defaultBO()) {
  descriptor().ObjectType = VXOT_Q_MGR;
  if (name != nullptr) IvxString::copy(descriptor().Name, sizeof descriptor().Name, name, '\0');
  // Assigned directly, so the object does not enter its own object list. This is why disconnect
  // closes the queue manager itself in a separate step.
  connectionReference_ = this;
  // The non-throwing form turns a failed allocation into completion and reason codes. The object
  // still exists afterwards, but connect refuses as long as there is no block.
  block_ = new (std::nothrow) ConnectionBlock;
  if (block_ == nullptr) {
    fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxQueueManager::IvxQueueManager", "storage not available");
    return;
  }
  block_->owner = this;
  ClassLockGuard guard(*this);
  if (!guard.ok()) return;  // the block stays out of the list; disconnect then refuses with 2195
  block_->next = firstBlock_;
  if (firstBlock_ != nullptr) firstBlock_->previous = block_;
  firstBlock_ = block_;
}

// The order matters: disconnect runs while the bound objects are still in the list, so it can
// close them; then they are detached, and last the block is unlinked and freed.
IvxQueueManager::~IvxQueueManager() {
  if (connectionStatus()) {
    // Set before the call, so that disconnect tests behaviour bit 4 instead of bit 1 when it
    // decides about the back-out.
    setFlag(kDestructorDisconnect);
    disconnect();
  }
  // Objects still bound to this queue manager are detached, so that a later
  // call on one of them reports 6109 instead of reaching this freed object.
  for (;;) {
    IvxObject* object = nullptr;
    {
      // The lock covers only the read of the head. Detaching goes through unlinkObject, which
      // takes the same non-recursive mutex and would deadlock if it were still held here. Each
      // detach removes the head, so the loop ends when the list is empty.
      std::lock_guard list(listLock_);
      object = firstObject_;
    }
    if (object == nullptr) break;
    object->setConnectionReference(nullptr);
  }
  // The queue manager is its own reference; clearing it here keeps the
  // IvxObject destructor from calling back into this already destroyed part.
  connectionReference_ = nullptr;
  if (block_ != nullptr) {
    // Disconnects of other queue managers walk these links under the same lock, so the block has
    // to leave the list before it is deleted.
    ClassLockGuard guard(*this);
    if (guard.ok()) {
      if (block_->previous != nullptr) block_->previous->next = block_->next;
      if (block_->next != nullptr) block_->next->previous = block_->previous;
      if (firstBlock_ == block_) firstBlock_ = block_->next;
    }
    delete block_;
  }
}

std::int32_t IvxQueueManager::queueManagerBehaviour() { return gBehaviour.load(std::memory_order_relaxed); }

void IvxQueueManager::setQueueManagerBehaviour(std::int32_t behaviour) {
  gBehaviour.store(behaviour, std::memory_order_relaxed);
}

void IvxQueueManager::releaseQueueManagerResources() {
  // If the lock was never made, this returns without a trace line.
  if (!gClassLock.exists()) return;
  ivxTraceText("Releasing IvxQueueManager resources");
  gClassLock.release();
}

bool IvxQueueManager::connect() {
  ivx::MethodTrace trace(kConnectMethod, *this);
  if (connectionStatus()) return true;
  if (block_ == nullptr) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxQueueManager::connect", "storage not available");
  }

  VXCNO& cno = block_->connectOptions;
  // Rebuilt from the defaults on each attempt, so nothing from an earlier connect carries over and
  // the current connect options apply.
  cno = vx::binding::defaultCNO();
  cno.Version = VXCNO_VERSION_1;
  cno.Options = connectOptions_;
  cno.ChannelDefinitionAddress = nullptr;
  std::memset(cno.ConnectionTag, 0, sizeof cno.ConnectionTag);
  const IvxBinary& tag = block_->connectionTag;
  if (!tag.isNull()) {
    cno.Version = VXCNO_VERSION_3;
    // A longer tag is cut to the field; a shorter one is followed by the zeros set above.
    std::memcpy(cno.ConnectionTag, tag.dataPointer(),
                std::min<std::size_t>(tag.dataLength(), sizeof cno.ConnectionTag));
  }

  std::int32_t hconn = 0;
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  // VXCONN takes no options record. With options 0 and no tag the version stays 1 and the plain
  // call is enough; nonzero options, or the version 3 set for a tag, need VXCONNX.
  if (cno.Options != 0 || cno.Version >= VXCNO_VERSION_2) {
    vx::binding::tracedVXCONNX(descriptor().Name, &cno, &hconn, &completion, &reason);
  } else {
    vx::binding::tracedVXCONN(descriptor().Name, &hconn, &completion, &reason);
  }

  // A warning counts as connected, which lets a shared connection through; the reason then decides
  // about ownership.
  const bool connected = completion == VXCC_OK || completion == VXCC_WARNING;
  {
    // Other queue managers read these under the class lock when they
    // disconnect; without the lock the atomics still keep them whole.
    ClassLockGuard guard(*this);
    if (connected) {
      // The handle is stored before kConnected is set. With the release and acquire orders, a
      // thread that sees the object connected by this call also sees its handle.
      handle_.store(hconn, std::memory_order_release);
      if (reason == VXRC_ALREADY_CONNECTED) {
        clearFlag(kOwner);
      } else {
        setFlag(kOwner);
      }
      clearFlag(kDisconnecting);
      setFlag(kConnected);
    } else {
      handle_.store(0, std::memory_order_release);
    }
  }
  if (!connected && reason == VXRC_Q_MGR_NOT_AVAILABLE) {
    ivxDiagnostic("IvxQueueManager::connect", IvxSeverity::error, "queue manager not available");
  }
  // Runs before the codes are stored, because disconnect sets codes of its own and would replace
  // those of the connect call.
  if (reason == VXRC_CONNECTION_BROKEN) disconnect();
  setReasonCode(reason);
  setCompletionCode(completion);
  // Reads the flag again instead of returning the local result, since the disconnect above may
  // have ended the connection.
  return connectionStatus();
}

bool IvxQueueManager::disconnect() {
  ivx::MethodTrace trace(kDisconnectMethod, *this);
  // An object that is not connected returns true with its codes unchanged. A nested call during a
  // running disconnect returns false and leaves the work to the outer call.
  if (!connectionStatus() || hasFlag(kDisconnecting)) return !connectionStatus();
  setFlag(kDisconnecting);

  // Close the objects of the list; closing never changes the list, and a
  // broken connection reported by a close comes back here and stops at the
  // disconnecting flag.
  {
    // Held across the closes. A nested disconnect returns at the flag test before it reaches this
    // mutex, so it cannot lock it twice.
    std::lock_guard list(listLock_);
    for (IvxObject* object = firstObject_; object != nullptr; object = object->nextObject_) {
      if (object->openStatus()) object->close();
    }
  }
  if (openStatus()) close();

  const std::int32_t hconn = connectionHandle();
  int sharing = 0;
  bool owned = false;
  {
    ClassLockGuard guard(*this);
    if (!guard.ok()) {
      // Without this, the next attempt would stop at the first test and the object could never be
      // disconnected.
      clearFlag(kDisconnecting);
      return failWith(VXRC_UNEXPECTED_ERROR);
    }
    // Only queue managers on this same handle decide: one that owns another
    // connection must not make this one end a handle it merely shares.
    for (ConnectionBlock* b = firstBlock_; b != nullptr; b = b->next) {
      const IvxQueueManager* q = b->owner;
      if (!q->connectionStatus() || q->connectionHandle() != hconn) continue;
      // This object counts itself, because its connected flag is still set; a count of 1 therefore
      // means that nobody else uses the handle.
      ++sharing;
      if (q->ownsConnection()) owned = true;
    }
    // Ownership passes to every object on the handle, so the last one to leave can end the
    // connection. Example: A owns the handle and B shares it. A disconnects with sharing 2, marks
    // B as owner and makes no VXDISC; B then finds sharing 1 and owned, and calls it.
    if (owned) {
      for (ConnectionBlock* b = firstBlock_; b != nullptr; b = b->next) {
        IvxQueueManager* q = b->owner;
        if (q->connectionStatus() && q->connectionHandle() == hconn) q->setFlag(kOwner);
      }
    }
  }

  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  if (sharing == 1 && owned) {
    const std::int32_t behaviour = queueManagerBehaviour();
    // With behaviour 7 neither path backs out. With behaviour 1 an explicit disconnect skips the
    // back-out, but the destructor still does it, since 1 & 4 is 0.
    const bool skipBackout = hasFlag(kDestructorDisconnect) ? (behaviour & kNoBackoutOnDestruction) != 0
                                                            : (behaviour & kNoBackoutOnDisconnect) != 0;
    // A broken connection reported here calls disconnect again, which stops at the disconnecting
    // flag. The back-out's own codes are replaced further down.
    if (!skipBackout) backout();
    // VXDISC takes the handle by address, so it gets a copy; the shared handle_ changes only
    // below.
    std::int32_t handle = hconn;
    vx::binding::tracedVXDISC(&handle, &completion, &reason);
    clearFlag(kDestructorDisconnect);
  }
  {
    ClassLockGuard guard(*this);
    // The object's state is cleared whatever VXDISC returned, so a failed call shows only in the
    // codes, not in the return value.
    handle_.store(0, std::memory_order_release);
    clearFlag(kConnected | kOwner | kDisconnecting);
  }
  setReasonCode(reason);
  setCompletionCode(completion);
  return true;
}

bool IvxQueueManager::backout() { return unitOfWork(UnitCall::backout); }
bool IvxQueueManager::commit() { return unitOfWork(UnitCall::commit); }
bool IvxQueueManager::begin() { return unitOfWork(UnitCall::begin); }

bool IvxQueueManager::unitOfWork(UnitCall call) {
  const int method = call == UnitCall::backout  ? kBackoutMethod
                     : call == UnitCall::commit ? kCommitMethod
                                                : kBeginMethod;
  ivx::MethodTrace trace(method, *this);
  // The result is judged by the connection status in the next test. A failed implicit connect
  // therefore ends as VXRC_NOT_CONNECTED.
  if (!connectionStatus() && (queueManagerBehaviour() & kImplicitConnect) != 0) connect();
  if (!connectionStatus()) return failWith(VXRC_NOT_CONNECTED);

  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  const std::int32_t hconn = connectionHandle();
  switch (call) {
    case UnitCall::backout:
      vx::binding::tracedVXBACK(hconn, &completion, &reason);
      break;
    case UnitCall::commit:
      vx::binding::tracedVXCMIT(hconn, &completion, &reason);
      break;
    case UnitCall::begin:
      vx::binding::tracedVXBEGIN(hconn, &beginOptions_, &completion, &reason);
      break;
  }
  // Comes before the codes are stored, so that the caller sees the reason of the unit-of-work call
  // and not the codes of the disconnect.
  if (reason == VXRC_CONNECTION_BROKEN) disconnect();
  setReasonCode(reason);
  setCompletionCode(completion);
  if (call == UnitCall::commit) return completion == VXCC_OK;
  return completion == VXCC_OK || completion == VXCC_WARNING;
}

bool IvxQueueManager::setConnectionTag(const IvxBinary& tag) {
  if (connectionStatus()) {
    return fail(VXCC_FAILED, VXRC_ATTRIBUTE_LOCKED, "IvxQueueManager::setConnectionTag", "attribute locked");
  }
  // Tested before the general length check, which would otherwise catch a full-size tag too and
  // report the other reason.
  if (tag.dataLength() == sizeof(VXCNO::ConnectionTag)) {
    return fail(VXCC_FAILED, VXRC_FUNCTION_NOT_SUPPORTED, "IvxQueueManager::setConnectionTag",
                "function not supported");
  }
  if (tag.dataLength() != 0) {
    return fail(VXCC_FAILED, VXRC_BINARY_DATA_LENGTH_ERROR, "IvxQueueManager::setConnectionTag",
                "binary data length error");
  }
  if (block_ != nullptr) block_->connectionTag.clear();
  return true;
}

void IvxQueueManager::name(IvxString& out) {
  IvxString stored = IvxString::fromField(descriptor().Name, sizeof descriptor().Name);
  const bool star = stored.length() > 0 && stored.text()[0] == '*';
  // The stored name is enough when not connected, or when it is neither empty nor starred.
  // Otherwise the queue manager is asked.
  if (!connectionStatus() || (stored.length() > 0 && !star)) {
    out = stored;
    return;
  }
  char kept[sizeof descriptor().Name];
  // The inquiry writes into the descriptor's own name field, so a starred name is saved here and
  // put back at the end. An empty name is not restored: after a successful inquiry the real name
  // stays stored, and later calls return it without asking again.
  if (star) std::memcpy(kept, descriptor().Name, sizeof kept);
  std::memset(descriptor().Name, 0, sizeof descriptor().Name);
  inquire(VXCA_Q_MGR_NAME, descriptor().Name, VX_Q_MGR_NAME_LENGTH);
  out = IvxString::fromField(descriptor().Name, sizeof descriptor().Name);
  if (star) std::memcpy(descriptor().Name, kept, sizeof kept);
}

void IvxQueueManager::description(IvxString& out) { out = characterAttribute(VXCA_Q_MGR_DESC, VX_Q_MGR_DESC_LENGTH); }

std::int32_t IvxQueueManager::integerAttribute(std::int32_t selector) {
  // Preset to the value that callers see after a failed inquiry; the codes tell why it failed.
  std::int32_t value = VXIAV_UNDEFINED;
  inquire(selector, value);
  return value;
}

IvxString IvxQueueManager::characterAttribute(std::int32_t selector, std::int32_t length) {
  char buffer[kLongestCharacterAttribute + 1] = {};
  // The length is checked before the inquiry runs, so no request can write more than the local
  // buffer holds.
  if (length <= 0 || length > kLongestCharacterAttribute || !inquire(selector, buffer, length)) return IvxString();
  return IvxString::fromField(buffer, static_cast<std::uint32_t>(length));
}

// None of these readers keeps a copy: each call makes a new inquiry and replaces the codes of the
// one before.
std::int32_t IvxQueueManager::authorityEvent() { return integerAttribute(VXIA_AUTHORITY_EVENT); }
std::int32_t IvxQueueManager::characterSet() { return integerAttribute(VXIA_CODED_CHAR_SET_ID); }
std::int32_t IvxQueueManager::commandLevel() { return integerAttribute(VXIA_COMMAND_LEVEL); }
std::int32_t IvxQueueManager::inhibitEvent() { return integerAttribute(VXIA_INHIBIT_EVENT); }
std::int32_t IvxQueueManager::localEvent() { return integerAttribute(VXIA_LOCAL_EVENT); }
std::int32_t IvxQueueManager::maximumHandles() { return integerAttribute(VXIA_MAX_HANDLES); }
std::int32_t IvxQueueManager::maximumMessageLength() { return integerAttribute(VXIA_MAX_MSG_LENGTH); }
std::int32_t IvxQueueManager::maximumPriority() { return integerAttribute(VXIA_MAX_PRIORITY); }
std::int32_t IvxQueueManager::maximumUncommittedMessages() { return integerAttribute(VXIA_MAX_UNCOMMITTED_MSGS); }
std::int32_t IvxQueueManager::performanceEvent() { return integerAttribute(VXIA_PERFORMANCE_EVENT); }
std::int32_t IvxQueueManager::platform() { return integerAttribute(VXIA_PLATFORM); }
std::int32_t IvxQueueManager::remoteEvent() { return integerAttribute(VXIA_REMOTE_EVENT); }
std::int32_t IvxQueueManager::startStopEvent() { return integerAttribute(VXIA_START_STOP_EVENT); }
std::int32_t IvxQueueManager::syncPointAvailability() { return integerAttribute(VXIA_SYNCPOINT); }
std::int32_t IvxQueueManager::triggerInterval() { return integerAttribute(VXIA_TRIGGER_INTERVAL); }
std::int32_t IvxQueueManager::channelAutoDefinition() { return integerAttribute(VXIA_CHANNEL_AUTO_DEF); }
std::int32_t IvxQueueManager::channelAutoDefinitionEvent() { return integerAttribute(VXIA_CHANNEL_AUTO_DEF_EVENT); }
std::int32_t IvxQueueManager::distributionLists() { return integerAttribute(VXIA_DIST_LISTS); }

IvxString IvxQueueManager::commandInputQueueName() { return characterAttribute(VXCA_COMMAND_INPUT_Q_NAME, 48); }
IvxString IvxQueueManager::deadLetterQueueName() { return characterAttribute(VXCA_DEAD_LETTER_Q_NAME, 48); }
IvxString IvxQueueManager::defaultTransmissionQueueName() { return characterAttribute(VXCA_DEF_XMIT_Q_NAME, 48); }

IvxString IvxQueueManager::channelAutoDefinitionExit() {
  // This is an inquiry too, so one call makes two. If it fails, the value -2 matches neither
  // platform and the length falls to 128.
  const std::int32_t platformValue = platform();
  const std::int32_t length = platformValue == 1 ? 8 : platformValue == 4 ? 20 : 128;
  return characterAttribute(VXCA_CHANNEL_AUTO_DEF_EXIT, length);
}

void IvxQueueManager::appendObject(IvxObject& object) {
  std::lock_guard list(listLock_);
  vx::objectlib::appendLinked(firstObject_, object, &IvxObject::nextObject_, &IvxObject::previousObject_);
  // Set under the list lock together with the links, so that the mark and the list agree for
  // unlinkObject.
  object.inList_ = true;
}

void IvxQueueManager::unlinkObject(IvxObject& object) {
  std::lock_guard list(listLock_);
  // Makes a second removal, or the removal of an object that was never appended, do nothing;
  // unlinking it anyway could damage the head or its neighbours.
  if (!object.inList_) return;
  vx::objectlib::unlinkLinked(firstObject_, object, &IvxObject::nextObject_, &IvxObject::previousObject_);
  object.inList_ = false;
}
