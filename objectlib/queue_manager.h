// One connection to a queue manager.
//
// IvxQueueManager connects and disconnects, runs units of work (begin,
// commit, back out) and, being also an IvxObject of type VXOT_Q_MGR, can be
// opened for inquiry so that its attributes can be read by selector. It is its
// own connection reference; queues and distribution lists bound to it join its
// object list and use its connection handle.
//
// Several queue-manager objects of one process may hold the same connection
// handle (the queue manager answers a second connect with 2002,
// VXRC_ALREADY_CONNECTED). Each object therefore carries an ownership flag;
// the last object on a handle disconnects only when some object sharing the
// handle owns the connection. Every queue-manager object of the process has a
// connection block in one process list, walked and changed only under the
// class lock.
//
// A broken connection (reason 2009 from any call) disconnects the object at
// once, closing its open objects.
//
// Thread-safety: one queue-manager object is used by one thread at a time for
// connect, disconnect and the unit-of-work calls; other threads may meanwhile
// use objects bound to it (they read its connection handle and status, which
// are atomic). The process list and the object list have their own locks, and
// the queue-manager behaviour word is atomic. Destroying a queue manager
// detaches every object still bound to it; such objects then report 6109 (no
// connection reference) instead of reaching freed memory. The destruction
// must not race with a call in progress on one of those objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "objectlib/binary_value.h"
#include "objectlib/object.h"
#include "objectlib/string_value.h"

class IvxQueueManager : public IvxObject {
 public:
  // A queue-manager object named `name` (up to 48 characters; none or empty
  // names the default queue manager), not connected, with its connection
  // block at the head of the process list.
  explicit IvxQueueManager(const char* name = nullptr);
  // Disconnects when connected (backing out unless the behaviour word says
  // otherwise), detaches every object still bound to it and takes its
  // connection block out of the process list.
  ~IvxQueueManager() override;
  IvxQueueManager(const IvxQueueManager&) = delete;
  IvxQueueManager& operator=(const IvxQueueManager&) = delete;

  // Connects (traced as method 16) through VXCONN, or VXCONNX when the connect
  // options are not 0. Nothing when connected already (codes unchanged).
  // Returns true when connected afterwards, with the call's codes (reason 2002
  // means the connection is shared and not owned). On failure the handle is 0,
  // the codes are the call's and 2059 writes "queue manager not available".
  bool connect();

  // Disconnects (traced as method 17): closes every open object of the list
  // and the queue-manager object itself, then calls VXDISC only when this is
  // the last connected object on the handle and the connection is owned,
  // backing out first unless the behaviour word says otherwise; otherwise the
  // codes are 0 and 0. Returns whether not connected afterwards: false only
  // when the class lock cannot be had (2195, still connected).
  bool disconnect();

  // The unit-of-work calls (traced as 13, 15 and 14). When not connected: an
  // implicit connect if behaviour bit 2 is set, else false with 6124. The
  // codes are the call's; 2009 disconnects. backout and begin succeed with
  // completion 0 or 1; commit only with completion 0 (a warned commit fails
  // and keeps its codes). begin needs a library with VXBEGIN (else 6000).
  bool backout();
  bool commit();
  bool begin();

  bool connectionStatus() const { return (flags_.load(std::memory_order_acquire) & kConnected) != 0; }
  // Whether this object's disconnect may end the connection.
  bool ownsConnection() const { return (flags_.load(std::memory_order_acquire) & kOwner) != 0; }
  std::int32_t connectionHandle() const { return handle_.load(std::memory_order_acquire); }

  // The options of the begin and connect records, stored as given; the
  // connect options take effect at the next connect.
  std::int32_t beginOptions() const { return beginOptions_.Options; }
  void setBeginOptions(std::int32_t options) { beginOptions_.Options = options; }
  std::int32_t connectOptions() const { return connectOptions_; }
  void setConnectOptions(std::int32_t options) { connectOptions_ = options; }

  // The connection tag can only be cleared: refused while connected (6104);
  // a 128-byte tag is refused with 2298 and any other non-empty one with
  // 6111. An empty tag succeeds and clears the stored tag.
  bool setConnectionTag(const IvxBinary& tag);

  // Integer attributes by selector; each needs the object open for inquiry
  // and returns what the inquiry left (-2 after a failure, with its codes).
  std::int32_t authorityEvent();
  std::int32_t characterSet();
  std::int32_t commandLevel();
  std::int32_t inhibitEvent();
  std::int32_t localEvent();
  std::int32_t maximumHandles();
  std::int32_t maximumMessageLength();
  std::int32_t maximumPriority();
  std::int32_t maximumUncommittedMessages();
  std::int32_t performanceEvent();
  std::int32_t platform();
  std::int32_t remoteEvent();
  std::int32_t startStopEvent();
  std::int32_t syncPointAvailability();
  std::int32_t triggerInterval();
  std::int32_t channelAutoDefinition();
  std::int32_t channelAutoDefinitionEvent();
  std::int32_t distributionLists();

  // Character attributes: the text at the attribute's length without
  // trailing blanks; empty after a failed inquiry (with its codes).
  IvxString commandInputQueueName();
  IvxString deadLetterQueueName();
  IvxString defaultTransmissionQueueName();
  // 8, 20 or 128 characters by the platform (1, 4 or other).
  IvxString channelAutoDefinitionExit();

  using IvxObject::description;
  using IvxObject::name;

  // The process-wide behaviour word: bit 1 no back-out before an explicit
  // disconnect, bit 2 connect implicitly before back-out, begin and commit,
  // bit 4 no back-out before the destructor's disconnect. Initially 7; the
  // module sets 1 when it loads.
  static std::int32_t queueManagerBehaviour();
  static void setQueueManagerBehaviour(std::int32_t behaviour);

  // Deletes the class lock (at module unload, when no queue-manager object is
  // left), writing "Releasing IvxQueueManager resources" while tracing.
  static void releaseQueueManagerResources();

 protected:
  // The stored name without trailing blanks; while connected, an empty or
  // "*"-prefixed name reads as the name of the queue manager actually
  // connected (a "*" name stays stored as it was).
  void name(IvxString& out) override;
  // VXCA_Q_MGR_DESC, 64 characters.
  void description(IvxString& out) override;

 private:
  friend class IvxObject;
  struct ConnectionBlock;

  static constexpr std::uint32_t kConnected = 1;
  static constexpr std::uint32_t kOwner = 2;
  static constexpr std::uint32_t kDestructorDisconnect = 4;
  static constexpr std::uint32_t kDisconnecting = 8;

  void setFlag(std::uint32_t flag) { flags_.fetch_or(flag, std::memory_order_acq_rel); }
  void clearFlag(std::uint32_t flag) { flags_.fetch_and(~flag, std::memory_order_acq_rel); }
  bool hasFlag(std::uint32_t flag) const { return (flags_.load(std::memory_order_acquire) & flag) != 0; }

  // One unit-of-work call shared by backout, commit and begin.
  enum class UnitCall { backout, commit, begin };
  bool unitOfWork(UnitCall call);
  std::int32_t integerAttribute(std::int32_t selector);
  IvxString characterAttribute(std::int32_t selector, std::int32_t length);

  // The object list (called by IvxObject::setConnectionReference).
  void appendObject(IvxObject& object);
  void unlinkObject(IvxObject& object);

  VXBO beginOptions_;
  std::int32_t connectOptions_ = VXCNO_NONE;
  std::atomic<std::uint32_t> flags_{0};
  std::atomic<std::int32_t> handle_{0};
  ConnectionBlock* block_ = nullptr;
  // Head of the process list of connection blocks; guarded by the class lock.
  static ConnectionBlock* firstBlock_;
  std::mutex listLock_;
  IvxObject* firstObject_ = nullptr;
};
