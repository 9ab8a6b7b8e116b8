// VXQueue: the scriptable queue. A client gets one from a queue manager with
// AccessQueue, which names, binds and opens it in one step, or creates one by
// its class name, sets Name, OpenOptions and ConnectionReference and calls
// Open. It then puts and gets messages, reads and sets the queue's
// attributes (each one inquiry or set by selector, nothing remembered) and
// closes it.
//
// Its codes are those of the embedded IvxQueue. The connection reference is
// the VXQueueManager the queue was last bound to, not counted: it reads as
// none as soon as that queue manager object is destroyed, since destroying it
// unbinds the library queue (which also closes it). From then on Open and
// Close report 6109 (no connection reference) and every get, put or
// attribute call 6125 (not open); nothing reaches the freed queue manager.
//
// Thread-safety: as every automation object (ole_object.h). Get, Put, Open
// and Close take no global lock; AccessQueue and the ConnectionReference
// write and read take it while they change or follow the link, and the last
// release destroys the queue under it, so that the queue leaves its queue
// manager one way only when both go at once.
#pragma once

#include "automation/ole_object.h"
#include "objectlib/queue.h"

namespace vx::automation {

class VXQueueManager;

// The put of a queue or a distribution list with its arguments as scripts
// pass them: the message must be a VXMessage of this module (none, or
// another component's object, gives 6108; another class or a value that is
// no object 2043), the options, when given, VXPutMessageOptions (2043 for a
// wrong type or class, 6108 for an empty object or another component's).
// Nothing is put after a refused argument. The message and options objects
// are held (their locks and a reference) around the library call under
// `messageLabel` and `optionsLabel`. The codes end on `target`, which is the
// frame's object's library queue.
void putWithArguments(MethodFrame& frame, IvxQueue& target, const VARIANT& message, const VARIANT& options,
                      const char* messageLabel, const char* optionsLabel);

// A queue's or list's connection reference: the VXQueueManager it was last
// bound to, not counted, and the library queue manager it bound the library
// queue to then. The link holds while the library queue is still bound to
// that one, so it reads as none once that queue manager object is destroyed
// (which unbinds the library queue). Guarded by the global lock.
class QueueManagerLink {
 public:
  // Records `manager` and binds `target` to its queue manager (closing it
  // first when open). REQUIRES: the global lock is held.
  void bind(VXQueueManager& manager, IvxQueue& target);
  // ConnectionReference's read and write for `object`, whose library queue
  // (or list) is `target`, each in its frame under `label` and under the
  // global lock, which is left before the exit since it nests inside the
  // object lock. The read gives the queue manager object with a new
  // reference, or none; the write binds to a VXQueueManager, 6108 for none
  // and 2043 for an object of another class.
  HRESULT get(VXOleObj& object, const char* label, const IvxQueue& target, IDispatch** result) const;
  HRESULT set(VXOleObj& object, const char* label, IvxQueue& target, IDispatch* value);

 private:
  VXQueueManager* connection_ = nullptr;
  IvxQueueManager* boundManager_ = nullptr;
};

namespace detail {
// Holds the library queue ahead of the object base, so that it exists when
// the base is given its codes (IvxError is a virtual base of IvxQueue, which
// an unconstructed queue cannot be converted to).
struct QueueHolder {
  IvxQueue queue_;
};
}  // namespace detail

class VXQueue final : private detail::QueueHolder, public VXOleObj {
 public:
  VXQueue();
  ~VXQueue() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  // Records `manager` as the connection reference and binds the library
  // queue to its queue manager (closing the queue first when open).
  // REQUIRES: the global lock is held.
  void bindTo(VXQueueManager& manager);
  // The object-library queue. REQUIRES: this object's lock is held, or the
  // object is not yet shared (AccessQueue).
  IvxQueue& queue() { return queue_; }

  HRESULT GetAlternateUserId(BSTR* result);
  // Refused while open (6104), as the other name sets.
  HRESULT SetAlternateUserId(BSTR value);
  HRESULT GetBackoutRequeueName(BSTR* result);
  HRESULT GetBackoutThreshold(LONG* result);
  HRESULT GetBaseQueueName(BSTR* result);
  HRESULT GetCloseOptions(LONG* result);
  // Stored without a check; used by Close and when the queue is destroyed.
  HRESULT SetCloseOptions(LONG value);
  HRESULT GetCompletionCode(LONG* result);
  // The creation date and time attributes as a date; 2010 when the queue
  // manager's texts form no date.
  HRESULT GetCreationDateTime(VARIANT* result);
  HRESULT GetCurrentDepth(LONG* result);
  HRESULT GetDefaultInputOpenOption(LONG* result);
  HRESULT GetDefaultPersistence(LONG* result);
  HRESULT GetDefaultPriority(LONG* result);
  HRESULT GetDefinitionType(LONG* result);
  HRESULT GetDepthHighEvent(LONG* result);
  HRESULT GetDepthHighLimit(LONG* result);
  HRESULT GetDepthLowEvent(LONG* result);
  HRESULT GetDepthLowLimit(LONG* result);
  HRESULT GetDepthMaximumEvent(LONG* result);
  HRESULT GetDescription(BSTR* result);
  HRESULT GetDynamicQueueName(BSTR* result);
  HRESULT SetDynamicQueueName(BSTR value);
  HRESULT GetHardenGetBackout(LONG* result);
  HRESULT GetInhibitGet(LONG* result);
  HRESULT SetInhibitGet(LONG value);
  HRESULT GetInhibitPut(LONG* result);
  HRESULT SetInhibitPut(LONG value);
  HRESULT GetInitiationQueueName(BSTR* result);
  HRESULT GetMaximumDepth(LONG* result);
  HRESULT GetMaximumMessageLength(LONG* result);
  HRESULT GetMessageDeliverySequence(LONG* result);
  HRESULT GetName(BSTR* result);
  HRESULT SetName(BSTR value);
  HRESULT GetOpenInputCount(LONG* result);
  HRESULT GetOpenOptions(LONG* result);
  HRESULT SetOpenOptions(LONG value);
  HRESULT GetOpenOutputCount(LONG* result);
  HRESULT GetOpenStatus(VARIANT_BOOL* result);
  HRESULT GetProcessName(BSTR* result);
  HRESULT GetQueueManagerName(BSTR* result);
  HRESULT SetQueueManagerName(BSTR value);
  HRESULT GetQueueType(LONG* result);
  HRESULT GetReasonCode(LONG* result);
  HRESULT GetRemoteQueueManagerName(BSTR* result);
  HRESULT GetRemoteQueueName(BSTR* result);
  HRESULT GetRetentionInterval(LONG* result);
  HRESULT GetScope(LONG* result);
  HRESULT GetServiceInterval(LONG* result);
  HRESULT GetServiceIntervalEvent(LONG* result);
  HRESULT GetShareability(LONG* result);
  HRESULT GetTransmissionQueueName(BSTR* result);
  HRESULT GetTriggerControl(LONG* result);
  HRESULT SetTriggerControl(LONG value);
  HRESULT GetTriggerData(BSTR* result);
  HRESULT SetTriggerData(BSTR value);
  HRESULT GetTriggerDepth(LONG* result);
  HRESULT SetTriggerDepth(LONG value);
  HRESULT GetTriggerMessagePriority(LONG* result);
  HRESULT SetTriggerMessagePriority(LONG value);
  HRESULT GetTriggerType(LONG* result);
  HRESULT SetTriggerType(LONG value);
  HRESULT GetUsage(LONG* result);
  // The queue manager object the queue is bound to (a new reference), or
  // none once it is gone; cannot fail.
  HRESULT GetConnectionReference(IDispatch** result);
  // Binds the queue to a VXQueueManager: 6108 for no object or another
  // component's, 2043 for another class of this module.
  HRESULT SetConnectionReference(IDispatch* value);
  HRESULT GetReasonName(BSTR* result);
  HRESULT GetIsOpen(VARIANT_BOOL* result);
  HRESULT ClearErrorCodes();
  // Gets into a VXMessage, with optional VXGetMessageOptions and an optional
  // buffer length: 6108 without a message of this module, 2043 for an object
  // of another class or a wrong-typed optional argument; nothing is got then.
  HRESULT Get(const VARIANT& message, const VARIANT& options, const VARIANT& length);
  // Puts a VXMessage, with optional VXPutMessageOptions; the same argument
  // checks as Get.
  HRESULT Put(const VARIANT& message, const VARIANT& options);
  HRESULT Open();
  HRESULT Close();
  HRESULT GetObjectHandle(LONG* result);
  HRESULT GetResolvedQueueName(BSTR* result);
  HRESULT GetResolvedQueueManagerName(BSTR* result);

 private:
  // Get's work after the trace of its arguments.
  void getMessage(MethodFrame& frame, const VARIANT& message, const VARIANT& options, const VARIANT& length);
  HRESULT integerAttribute(const char* label, std::int32_t (IvxQueue::*accessor)(), LONG* result);
  HRESULT stringAttribute(const char* label, IvxString (IvxQueue::*accessor)(), BSTR* result);
  HRESULT setIntegerAttribute(const char* label, bool (IvxQueue::*setter)(std::int32_t), LONG value);

  QueueManagerLink connection_;
};

}  // namespace vx::automation
