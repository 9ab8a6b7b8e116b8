// A queue: gets messages from it, puts messages onto it, reads and sets its
// attributes by selector.
//
// IvxQueue is an IvxObject whose descriptor names a queue and a message
// tracker whose values (message, correlation and group identifiers, feedback,
// accounting token) live in the queue itself; they are what the queue
// contributes to, and receives from, a put to the distribution list it
// belongs to. Both bases share one IvxError, so a queue has one pair of codes.
//
// A get into an automatic message buffer grows the buffer until the whole
// message fits. Gets and puts retry with an older record version when the
// queue manager refuses a newer one, and lower the process default version of
// that record for every record made afterwards. When the environment variable
// "AVX_CPP_LOCK_ON_PUT" exists at the first put of the process, every put of
// every queue runs inside one process-wide queue lock.
//
// Thread-safety: one queue is used by one thread at a time; different queues
// (on one connection or several) may be used by different threads at once.
// The queue lock, the lock-on-put switch and the default versions are safe to
// share between threads.
#pragma once

#include <cstdint>

#include "binding/vxapi.h"
#include "objectlib/message.h"
#include "objectlib/message_options.h"
#include "objectlib/message_tracker.h"
#include "objectlib/object.h"
#include "objectlib/string_value.h"

class IvxDistributionList;

class IvxQueue : public IvxObject, public IvxMessageTracker {
 public:
  // A closed queue (open options VXOO_INQUIRE) with zeroed tracker values and
  // no distribution list.
  IvxQueue();
  // Leaves its distribution list (closing the list when open), then its
  // queue manager (closing the queue when open).
  ~IvxQueue() override;
  IvxQueue(const IvxQueue&) = delete;
  IvxQueue& operator=(const IvxQueue&) = delete;

  // Gets the next matching message into `message` (traced as method 35).
  // Needs the queue open with an input option, or with VXOO_BROWSE for a
  // browse or unlock: else false with 6125 (not open) or 6127. An automatic
  // buffer that is empty starts at 2048 bytes, and a message that does not
  // fit (2080) makes it grow to that message's length and get again with the
  // caller's descriptor. On success the message length is the data received
  // (at most the buffer) and totalMessageLength the whole message's length.
  // Success is completion 0, or 1 with any reason but 2080. Failures carry the
  // call's codes, or the message's when its buffer cannot be resized.
  // The forms without options use default get options made for the call.
  bool get(IvxMessage& message);
  bool get(IvxMessage& message, IvxGetMessageOptions& options);
  // As get, with an automatic buffer resized to exactly `bufferSize` first
  // and never grown: a longer message fails with 2080, or arrives cut with
  // 2079 under VXGMO_ACCEPT_TRUNCATED_MSG. A user buffer is not resized.
  bool get(IvxMessage& message, std::uint32_t bufferSize);
  bool get(IvxMessage& message, IvxGetMessageOptions& options, std::uint32_t bufferSize);

  // One VXGET with the version retries (traced as method 33): 2026/2257 with
  // a version-2 descriptor whose MessageFlags is 0 retries at version 1;
  // 2186/2256 with a version-2 options record whose MatchOptions is 3
  // retries at version 1, and with a version-3 record whose MessageToken is
  // all zero at version 2; each retry also lowers the process default. 2009
  // disconnects. Stores the returned data length in `dataLength`; the codes
  // are the last call's. Success as for get.
  // REQUIRES: buffer addresses bufferLength writable bytes.
  bool genericGet(std::int32_t hconn, IvxMessage& message, std::int32_t bufferLength, void* buffer,
                  std::int32_t& dataLength, VXGMO& gmo);

  // Puts `message` (traced as method 36). Needs the queue open with
  // VXOO_OUTPUT plus each context option whose put option is set: else false
  // with 6125 or 6127. A message with a user buffer but no data address
  // fails with 6110. 2026/2257 with a version-2 descriptor whose MessageFlags
  // is 0 retries at version 1 and lowers the process default. Success is
  // completion 0 or 1. The form without options uses default put options.
  bool put(IvxMessage& message);
  bool put(IvxMessage& message, IvxPutMessageOptions& options);

  // The process-wide queue lock (traced as methods 55 and 56). lock returns
  // false when the lock cannot be made.
  static bool lock();
  static bool unlock();
  // Destroys the queue lock (at module unload), writing "Releasing IvxQueue
  // resources" while tracing.
  static void releaseQueueResources();

  // The descriptor's QueueManagerName and DynamicQueueName without trailing
  // blanks; the setters store up to 48 characters and are refused while open
  // (false, 6104).
  IvxString queueManagerName() const;
  bool setQueueManagerName(const char* text);
  IvxString dynamicQueueName() const;
  bool setDynamicQueueName(const char* text);
  // The names the open resolved: need the queue open with VXOO_RESOLVE_NAMES,
  // else empty with 6127 (open without it) or 6125 (not open).
  IvxString resolvedQueueName();
  IvxString resolvedQueueManagerName();

  // The distribution list this queue belongs to, or none.
  IvxDistributionList* distributionListReference() const { return list_; }
  // Makes the queue a member of `list` (appended at the end), or of none.
  // Both the old and the new list are closed first when open. Nothing when
  // `list` is the current list or this queue itself.
  void setDistributionListReference(IvxDistributionList* list);

  // Queue attributes, each read from the queue manager anew (one inquiry by
  // selector; no value is remembered). The value forms return the integer
  // (-2 after a failure) or the text without trailing blanks (empty after a
  // failure); the forms with a result argument fill it the same way and
  // return whether the inquiry succeeded. The codes are the inquiry's.
  std::int32_t backoutThreshold();
  bool backoutThreshold(std::int32_t& value);
  std::int32_t currentDepth();
  bool currentDepth(std::int32_t& value);
  std::int32_t defaultInputOpenOption();
  bool defaultInputOpenOption(std::int32_t& value);
  std::int32_t defaultPersistence();
  bool defaultPersistence(std::int32_t& value);
  std::int32_t defaultPriority();
  bool defaultPriority(std::int32_t& value);
  std::int32_t definitionType();
  bool definitionType(std::int32_t& value);
  std::int32_t depthHighEvent();
  bool depthHighEvent(std::int32_t& value);
  std::int32_t depthHighLimit();
  bool depthHighLimit(std::int32_t& value);
  std::int32_t depthLowEvent();
  bool depthLowEvent(std::int32_t& value);
  std::int32_t depthLowLimit();
  bool depthLowLimit(std::int32_t& value);
  std::int32_t depthMaximumEvent();
  bool depthMaximumEvent(std::int32_t& value);
  std::int32_t hardenGetBackout();
  bool hardenGetBackout(std::int32_t& value);
  std::int32_t inhibitGet();
  bool inhibitGet(std::int32_t& value);
  std::int32_t inhibitPut();
  bool inhibitPut(std::int32_t& value);
  std::int32_t maximumDepth();
  bool maximumDepth(std::int32_t& value);
  std::int32_t maximumMessageLength();
  bool maximumMessageLength(std::int32_t& value);
  std::int32_t messageDeliverySequence();
  bool messageDeliverySequence(std::int32_t& value);
  std::int32_t openInputCount();
  bool openInputCount(std::int32_t& value);
  std::int32_t openOutputCount();
  bool openOutputCount(std::int32_t& value);
  std::int32_t queueType();
  bool queueType(std::int32_t& value);
  std::int32_t retentionInterval();
  bool retentionInterval(std::int32_t& value);
  std::int32_t scope();
  bool scope(std::int32_t& value);
  std::int32_t serviceInterval();
  bool serviceInterval(std::int32_t& value);
  std::int32_t serviceIntervalEvent();
  bool serviceIntervalEvent(std::int32_t& value);
  std::int32_t shareability();
  bool shareability(std::int32_t& value);
  std::int32_t triggerControl();
  bool triggerControl(std::int32_t& value);
  std::int32_t triggerDepth();
  bool triggerDepth(std::int32_t& value);
  std::int32_t triggerMessagePriority();
  bool triggerMessagePriority(std::int32_t& value);
  std::int32_t triggerType();
  bool triggerType(std::int32_t& value);
  std::int32_t usage();
  bool usage(std::int32_t& value);
  IvxString backoutRequeueName();
  bool backoutRequeueName(IvxString& value);
  IvxString baseQueueName();
  bool baseQueueName(IvxString& value);
  IvxString creationDate();
  bool creationDate(IvxString& value);
  IvxString creationTime();
  bool creationTime(IvxString& value);
  IvxString initiationQueueName();
  bool initiationQueueName(IvxString& value);
  IvxString processName();
  bool processName(IvxString& value);
  IvxString remoteQueueManagerName();
  bool remoteQueueManagerName(IvxString& value);
  IvxString remoteQueueName();
  bool remoteQueueName(IvxString& value);
  IvxString transmissionQueueName();
  bool transmissionQueueName(IvxString& value);
  IvxString triggerData();
  bool triggerData(IvxString& value);
  // Setters of the settable attributes; true when the set succeeded.
  bool setInhibitGet(std::int32_t value);
  bool setInhibitPut(std::int32_t value);
  bool setTriggerControl(std::int32_t value);
  bool setTriggerDepth(std::int32_t value);
  bool setTriggerMessagePriority(std::int32_t value);
  bool setTriggerType(std::int32_t value);
  // 64 characters, NUL-padded or cut.
  bool setTriggerData(const char* text);

  using IvxObject::description;
  using IvxObject::name;

 protected:
  // Closes the distribution list this queue belongs to, so that a queue and
  // its list are never open together; false with the list's codes when the
  // list stays open.
  bool openInformationPrepare() override;
  // VXCA_Q_DESC, 64 characters.
  void description(IvxString& out) override;
  // Called after every put call, whatever its result.
  virtual void putInformationCollect(IvxPutMessageOptions& options);
  // Called before the put call; false abandons the put (the put options then
  // hold the codes).
  virtual bool putInformationPrepare(IvxMessage& message, IvxPutMessageOptions& options);

  // The distribution-list chain: the first member (used when this queue is a
  // list) and this queue's neighbours in its list.
  IvxQueue* firstMember_ = nullptr;
  IvxQueue* nextMember_ = nullptr;
  IvxQueue* previousMember_ = nullptr;

 private:
  friend class IvxDistributionList;

  bool getMessage(IvxMessage& message, IvxGetMessageOptions& options);
  // Preparation, VXPUT with its retry and collection, inside the queue lock
  // when the lock-on-put switch is on (traced as method 34).
  bool lockedPut(std::int32_t hconn, IvxMessage& message, std::int32_t length, const void* buffer,
                 IvxPutMessageOptions& options);
  std::int32_t integerAttribute(std::int32_t selector);
  IvxString characterAttribute(std::int32_t selector, std::int32_t length);
  bool characterAttribute(std::int32_t selector, std::int32_t length, IvxString& value);
  bool setIntegerAttribute(std::int32_t selector, std::int32_t value);

  // Storage behind the tracker part.
  unsigned char messageId_[VX_MSG_ID_LENGTH] = {};
  unsigned char correlationId_[VX_CORREL_ID_LENGTH] = {};
  unsigned char groupId_[VX_GROUP_ID_LENGTH] = {};
  std::int32_t feedback_ = VXFB_NONE;
  unsigned char accountingToken_[VX_ACCOUNTING_TOKEN_LENGTH] = {};

  IvxDistributionList* list_ = nullptr;
  bool sizeGiven_ = false;
};
