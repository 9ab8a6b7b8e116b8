/*
 * Implements the scriptable queue as a thin layer over the embedded library queue. Each client
 * call opens a frame, makes its library call inside it and returns what the frame's exit gives,
 * while failures are kept as codes on the library queue rather than passed back by the helpers.
 * Plain properties and attributes go through the shared get and set templates, the attributes by
 * way of member pointers that macros fill in. Put and Get first turn script variants into objects
 * and numbers, refuse bad ones through the frame, and hold the objects only around the library
 * call. The link to the queue manager is kept apart from this, under the global lock.
 */
#include "automation/queue.h"

#include <string>

#include "automation/argument_conversions.h"
#include "automation/property_frames.h"
#include "automation/message.h"
#include "automation/message_options.h"
#include "automation/queue_manager.h"

namespace vx::automation {
namespace {

// An optional argument that was left out is as acceptable as one that was given. Every other
// status is a reason code, which the callers hand to the frame unchanged.
bool givenOrMissing(std::int32_t status) { return status == kGiven || status == kMissing; }

// The message argument of a put or get, or nullptr with the frame's codes
// set. An empty variant (a script's "nothing") counts as no message.
VXMessage* messageArgument(MethodFrame& frame, const VARIANT& message, bool get) {
  // Looks through one level of reference, the form in which a script variable may arrive, so that
  // a variable holding nothing is recognised too. Only the emptiness test uses the inner variant;
  // the conversion below gets the original argument. With a null inner pointer the outer variant
  // is tested instead.
  const VARIANT& value = message.vt == (VT_VARIANT | VT_BYREF) && message.pvarVal != nullptr ? *message.pvarVal : message;
  if (value.vt == VT_EMPTY || value.vt == VT_NULL) {
    traceText(get ? "msg NULL" : "pMsg NULL");
    frame.fail(VXRC_NULL_POINTER);
    return nullptr;
  }
  VXOleObj* object = nullptr;
  // The conversion is asked for the message class, and the downcast below relies on that: it is
  // reached only for kGiven.
  const std::int32_t status = GetObjectFromVariantOptional(&message, VXClass::message, &object);
  if (status == kGiven) return static_cast<VXMessage*>(object);
  traceText(status == VXRC_OBJECT_TYPE_ERROR ? "pMsg wrong type" : "pMsg NULL");
  // The conversion treats its argument as optional but a message is required, so kMissing, which
  // is no reason code, becomes the null pointer code. Other statuses are passed on as they are.
  frame.fail(status == kMissing ? VXRC_NULL_POINTER : status);
  return nullptr;
}

}  // namespace

// Returns nothing because the outcome is left in the codes; the caller still has to run the
// frame's exit, after a refusal too. The message is checked before the options, so when both are
// bad the message's code is the one reported.
void putWithArguments(MethodFrame& frame, IvxQueue& target, const VARIANT& message, const VARIANT& options,
                      const char* messageLabel, const char* optionsLabel) {
  VXMessage* msg = messageArgument(frame, message, false);
  if (msg == nullptr) return;
  VXOleObj* pmo = nullptr;
  const std::int32_t status = GetObjectFromVariantOptional(&options, VXClass::putMessageOptions, &pmo);
  if (!givenOrMissing(status)) {
    traceText("BAD variant presented to Put");
    frame.fail(status);
    return;
  }
  // Both arguments have passed by now, so a refused call never takes a hold. The holds last until
  // this function returns, which covers the put and ends before the caller's frame exit. With the
  // options left out, the second hold is built on a null pointer.
  ArgumentHold heldMessage(msg, messageLabel);
  ArgumentHold heldOptions(pmo, optionsLabel);
  if (pmo != nullptr) {
    target.put(msg->message(), static_cast<VXPutMessageOptions*>(pmo)->options());
  } else {
    target.put(msg->message());
  }
}

// Both pointers are stored because they serve different steps of a later read: the library queue
// manager is compared with what the target reports, and only on a match is the object pointer
// followed. They must change together, which the global lock ensures for readers.
void QueueManagerLink::bind(VXQueueManager& manager, IvxQueue& target) {
  connection_ = &manager;
  boundManager_ = &manager.manager();
  target.setConnectionReference(boundManager_);
}

// The stored object pointer is not counted and may outlive its object, so it must not be touched
// before the comparison has shown that the target is still bound to the same library queue
// manager.
HRESULT QueueManagerLink::get(VXOleObj& object, const char* label, const IvxQueue& target,
                              IDispatch** result) const {
  GetFrame frame(object, label);
  {
    GlobalLockGuard global;
    // The null test covers a link that was never bound: an unbound target could also report null,
    // and the two would then compare equal although there is no object to follow.
    const bool bound = boundManager_ != nullptr && target.connectionReference() == boundManager_;
    *result = bound ? VXOleObj::followLink(connection_) : nullptr;
  }
  return frame.exitObject();
}

// A refused value leaves the earlier binding in place, since bind is reached only after both
// checks.
HRESULT QueueManagerLink::set(VXOleObj& object, const char* label, IvxQueue& target, IDispatch* value) {
  MethodFrame frame(object, label);
  {
    // Left before the exit: the global lock nests inside the object lock.
    GlobalLockGuard global;
    VXOleObj* manager = VXOleObj::fromDispatch(value);
    if (manager == nullptr) {
      frame.fail(VXRC_NULL_POINTER);
    } else if (manager->objectClass() != VXClass::queueManager) {
      // The class has to be checked before the downcast below, as any automation object of this
      // module can arrive here.
      frame.fail(VXRC_OBJECT_TYPE_ERROR);
    } else {
      bind(static_cast<VXQueueManager&>(*manager), target);
    }
  }
  return frame.exit();
}

VXQueue::VXQueue() : VXOleObj(VXClass::queue, &queue_) {}

// The library queue goes after this body: it leaves its queue manager,
// closing itself with its close options when open.
VXQueue::~VXQueue() = default;

void VXQueue::bindTo(VXQueueManager& manager) { connection_.bind(manager, queue_); }

// Shared body of the integer attribute reads. The lambda may capture by reference because longGet
// runs it before returning; the accessor is therefore called inside the frame, not while the
// arguments are being prepared.
HRESULT VXQueue::integerAttribute(const char* label, std::int32_t (IvxQueue::*accessor)(), LONG* result) {
  return longGet(*this, label, [&] { return (queue_.*accessor)(); }, result);
}

HRESULT VXQueue::stringAttribute(const char* label, IvxString (IvxQueue::*accessor)(), BSTR* result) {
  return stringGet(*this, label, [&] { return (queue_.*accessor)(); }, result);
}

// The setter's bool is not passed on: the client learns of a refusal from the library queue's
// codes, which are also this object's codes.
HRESULT VXQueue::setIntegerAttribute(const char* label, bool (IvxQueue::*setter)(std::int32_t), LONG value) {
  return longSet(*this, label, [&](LONG v) { (queue_.*setter)(v); }, value);
}

// ---------------------------------------------------------------- names and options

HRESULT VXQueue::GetAlternateUserId(BSTR* result) {
  return stringGet(*this, "VXQueue::GetAlternateUserId", [this] { return queue_.alternateUserId(); }, result);
}

HRESULT VXQueue::SetAlternateUserId(BSTR value) {
  return stringSet(*this, "VXQueue::SetAlternateUserId",
                   [this](const char* text) { queue_.setAlternateUserId(text); }, value);
}

HRESULT VXQueue::GetName(BSTR* result) {
  return stringGet(*this, "VXQueue::GetName", [this] { return queue_.name(); }, result);
}

HRESULT VXQueue::SetName(BSTR value) {
  return stringSet(*this, "VXQueue::SetName", [this](const char* text) { queue_.setName(text); }, value);
}

HRESULT VXQueue::GetQueueManagerName(BSTR* result) {
  return stringGet(*this, "VXQueue::GetQueueManagerName", [this] { return queue_.queueManagerName(); }, result);
}

HRESULT VXQueue::SetQueueManagerName(BSTR value) {
  return stringSet(*this, "VXQueue::SetQueueManagerName",
                   [this](const char* text) { queue_.setQueueManagerName(text); }, value);
}

HRESULT VXQueue::GetDynamicQueueName(BSTR* result) {
  return stringGet(*this, "VXQueue::GetDynamicQueueName", [this] { return queue_.dynamicQueueName(); }, result);
}

HRESULT VXQueue::SetDynamicQueueName(BSTR value) {
  return stringSet(*this, "VXQueue::SetDynamicQueueName",
                   [this](const char* text) { queue_.setDynamicQueueName(text); }, value);
}

HRESULT VXQueue::GetOpenOptions(LONG* result) {
  return longGet(*this, "VXQueue::GetOpenOptions", [this] { return queue_.openOptions(); }, result);
}

HRESULT VXQueue::SetOpenOptions(LONG value) {
  return longSet(*this, "VXQueue::SetOpenOptions", [this](LONG v) { queue_.setOpenOptions(v); }, value);
}

HRESULT VXQueue::GetCloseOptions(LONG* result) {
  return longGet(*this, "VXQueue::GetCloseOptions", [this] { return queue_.closeOptions(); }, result);
}

HRESULT VXQueue::SetCloseOptions(LONG value) {
  return longSet(*this, "VXQueue::SetCloseOptions", [this](LONG v) { queue_.setCloseOptions(v); }, value);
}

HRESULT VXQueue::GetResolvedQueueName(BSTR* result) {
  return stringAttribute("VXQueue::GetResolvedQueueName", &IvxQueue::resolvedQueueName, result);
}

HRESULT VXQueue::GetResolvedQueueManagerName(BSTR* result) {
  return stringAttribute("VXQueue::GetResolvedQueueManagerName", &IvxQueue::resolvedQueueManagerName, result);
}

// ---------------------------------------------------------------- state and links

HRESULT VXQueue::GetOpenStatus(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXQueue::GetOpenStatus");
  return frame.exitBool(queue_.openStatus(), result);
}

// Reads the same library state as GetOpenStatus, so the two properties agree; a change to one
// belongs in the other.
HRESULT VXQueue::GetIsOpen(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXQueue::GetIsOpen");
  return frame.exitBool(queue_.openStatus(), result);
}

HRESULT VXQueue::GetObjectHandle(LONG* result) {
  return longGet(*this, "VXQueue::GetObjectHandle", [this] { return queue_.objectHandle(); }, result);
}

HRESULT VXQueue::GetConnectionReference(IDispatch** result) {
  return connection_.get(*this, "\"VXQueue\"::Get\"ConnectionReference\"", queue_, result);
}

HRESULT VXQueue::SetConnectionReference(IDispatch* value) {
  return connection_.set(*this, "VXQueue::SetConnectionReference", queue_, value);
}

HRESULT VXQueue::GetCreationDateTime(VARIANT* result) {
  GetFrame frame(*this, "\"VXQueue\"::Get\"CreationDateTime\"");
  IvxString date;
  IvxString time;
  // Makes the result a valid empty variant before anything can fail, as VariantClear below may run
  // on it without a date ever having been stored. Earlier contents are not released, so the caller
  // must pass a variant that owns nothing.
  VariantInit(result);
  // The time is asked for only after the date came back with completion code OK. This also keeps
  // the second inquiry from replacing the codes of a first one that ended in a warning; in that
  // case the result stays empty.
  if (queue_.creationDate(date) && queue_.completionCode() == VXCC_OK && queue_.creationTime(time)) {
    const std::int32_t status = MakeDateFromDateTimeText(result, date.text(), time.text());
    if (status != kConverted) frame.fail(status);
  }
  // Tested after the conversion, so it covers a failed inquiry as well as texts that form no date,
  // the frame's codes being those of the library queue. The client then receives an error variant
  // carrying the reason, for example scode 2010, in place of a date.
  if (queue_.completionCode() >= VXCC_FAILED) {
    VariantClear(result);
    result->vt = VT_ERROR;
    result->scode = queue_.reasonCode();
  }
  return frame.exitVariant(result);
}

// ---------------------------------------------------------------- codes

VX_ERROR_CODE_MEMBERS(VXQueue, reasonCode)

// ---------------------------------------------------------------- methods

HRESULT VXQueue::Put(const VARIANT& message, const VARIANT& options) {
  MethodFrame frame(*this, "VXQueue::Put");
  putWithArguments(frame, queue_, message, options, "msg for VXQueue::Put", "PMO for VXQueue::Put");
  return frame.exit();
}

HRESULT VXQueue::Get(const VARIANT& message, const VARIANT& options, const VARIANT& length) {
  MethodFrame frame(*this, "VXQueue::Get");
  // Traced ahead of the checks, so that a refused call shows these arguments too.
  TraceParmVariant(2, &options);
  TraceParmVariant(3, &length);
  // The work sits in its own function so that it can return at any refusal while the single exit
  // below still runs.
  getMessage(frame, message, options, length);
  return frame.exit();
}

void VXQueue::getMessage(MethodFrame& frame, const VARIANT& message, const VARIANT& options,
                         const VARIANT& length) {
  VXMessage* msg = messageArgument(frame, message, true);
  if (msg == nullptr) return;
  VXOleObj* gmo = nullptr;
  // Options and length are both converted before either status is looked at. The options are
  // judged first, so if both are bad only the options' code is reported.
  const std::int32_t optionsStatus = GetObjectFromVariantOptional(&options, VXClass::getMessageOptions, &gmo);
  LONG size = 0;
  const std::int32_t lengthStatus = GetLongFromVariantOptional(&size, &length);
  if (!givenOrMissing(optionsStatus)) {
    traceText("BAD 2nd parameter variant presented to Get");
    frame.fail(optionsStatus);
    return;
  }
  if (!givenOrMissing(lengthStatus)) {
    traceText("BAD 3rd parameter variant presented to Get");
    frame.fail(lengthStatus);
    return;
  }
  // Keeps a given length of 0 apart from an omitted one, since size is 0 in both cases: the first
  // calls the overload with a buffer size of 0, the second the overload without a size.
  const bool sized = lengthStatus == kGiven;
  // A buffer cannot have a negative size; taken as unsigned it would ask for
  // gigabytes.
  if (sized && size < 0) {
    frame.fail(VXRC_BUFFER_LENGTH_ERROR);
    return;
  }
  ArgumentHold heldMessage(msg, "msg for VXQueue::Get");
  ArgumentHold heldOptions(gmo, "GMO for VXQueue::Get");
  IvxMessage& target = msg->message();
  // The check above makes this cast keep the value: 4096 stays 4096, whereas -1 would have become
  // 4294967295. For an omitted length the result is 0 and goes unused.
  const auto bufferSize = static_cast<std::uint32_t>(size);
  if (gmo == nullptr) {
    traceText(sized ? "gmo: no;len: yes" : "gmo: no;len: no");
    sized ? queue_.get(target, bufferSize) : queue_.get(target);
  } else {
    IvxGetMessageOptions& getOptions = static_cast<VXGetMessageOptions*>(gmo)->options();
    traceText(sized ? "gmo: yes;len: yes" : "gmo: yes;len: no");
    sized ? queue_.get(target, getOptions, bufferSize) : queue_.get(target, getOptions);
  }
}

HRESULT VXQueue::Open() {
  MethodFrame frame(*this, "VXQueue::Open");
  queue_.open();
  return frame.exit();
}

HRESULT VXQueue::Close() {
  MethodFrame frame(*this, "VXQueue::Close");
  queue_.close();
  return frame.exit();
}

// ---------------------------------------------------------------- attributes

#define VX_INTEGER_ATTRIBUTE(Property, accessor)                                         \
  HRESULT VXQueue::Get##Property(LONG* result) {                                         \
    return integerAttribute("VXQueue::Get" #Property, &IvxQueue::accessor, result);      \
  }
// Builds its read half from the macro above, which is expanded at the point of use, so both must
// stay defined until the end of the list. InhibitGet, for instance, yields GetInhibitGet and
// SetInhibitGet, with labels formed by joining adjacent string literals.
#define VX_SETTABLE_ATTRIBUTE(Property, accessor, setter)                                \
  VX_INTEGER_ATTRIBUTE(Property, accessor)                                               \
  HRESULT VXQueue::Set##Property(LONG value) {                                           \
    return setIntegerAttribute("VXQueue::Set" #Property, &IvxQueue::setter, value);      \
  }
#define VX_STRING_ATTRIBUTE(Property, accessor)                                          \
  HRESULT VXQueue::Get##Property(BSTR* result) {                                         \
    return stringAttribute("VXQueue::Get" #Property, &IvxQueue::accessor, result);       \
  }

// Each line defines members that queue.h must declare with the same names and types, so a new
// attribute needs an entry in both places.
VX_INTEGER_ATTRIBUTE(BackoutThreshold, backoutThreshold)
VX_INTEGER_ATTRIBUTE(CurrentDepth, currentDepth)
VX_INTEGER_ATTRIBUTE(DefaultInputOpenOption, defaultInputOpenOption)
VX_INTEGER_ATTRIBUTE(DefaultPersistence, defaultPersistence)
VX_INTEGER_ATTRIBUTE(DefaultPriority, defaultPriority)
VX_INTEGER_ATTRIBUTE(DefinitionType, definitionType)
VX_INTEGER_ATTRIBUTE(DepthHighEvent, depthHighEvent)
VX_INTEGER_ATTRIBUTE(DepthHighLimit, depthHighLimit)
VX_INTEGER_ATTRIBUTE(DepthLowEvent, depthLowEvent)
VX_INTEGER_ATTRIBUTE(DepthLowLimit, depthLowLimit)
VX_INTEGER_ATTRIBUTE(DepthMaximumEvent, depthMaximumEvent)
VX_INTEGER_ATTRIBUTE(HardenGetBackout, hardenGetBackout)
VX_SETTABLE_ATTRIBUTE(InhibitGet, inhibitGet, setInhibitGet)
VX_SETTABLE_ATTRIBUTE(InhibitPut, inhibitPut, setInhibitPut)
VX_INTEGER_ATTRIBUTE(MaximumDepth, maximumDepth)
VX_INTEGER_ATTRIBUTE(MaximumMessageLength, maximumMessageLength)
VX_INTEGER_ATTRIBUTE(MessageDeliverySequence, messageDeliverySequence)
VX_INTEGER_ATTRIBUTE(OpenInputCount, openInputCount)
VX_INTEGER_ATTRIBUTE(OpenOutputCount, openOutputCount)
VX_INTEGER_ATTRIBUTE(QueueType, queueType)
VX_INTEGER_ATTRIBUTE(RetentionInterval, retentionInterval)
VX_INTEGER_ATTRIBUTE(Scope, scope)
VX_INTEGER_ATTRIBUTE(ServiceInterval, serviceInterval)
VX_INTEGER_ATTRIBUTE(ServiceIntervalEvent, serviceIntervalEvent)
VX_INTEGER_ATTRIBUTE(Shareability, shareability)
VX_SETTABLE_ATTRIBUTE(TriggerControl, triggerControl, setTriggerControl)
VX_SETTABLE_ATTRIBUTE(TriggerDepth, triggerDepth, setTriggerDepth)
VX_SETTABLE_ATTRIBUTE(TriggerMessagePriority, triggerMessagePriority, setTriggerMessagePriority)
VX_SETTABLE_ATTRIBUTE(TriggerType, triggerType, setTriggerType)
VX_INTEGER_ATTRIBUTE(Usage, usage)
VX_STRING_ATTRIBUTE(BackoutRequeueName, backoutRequeueName)
VX_STRING_ATTRIBUTE(BaseQueueName, baseQueueName)
VX_STRING_ATTRIBUTE(InitiationQueueName, initiationQueueName)
VX_STRING_ATTRIBUTE(ProcessName, processName)
VX_STRING_ATTRIBUTE(RemoteQueueManagerName, remoteQueueManagerName)
VX_STRING_ATTRIBUTE(RemoteQueueName, remoteQueueName)
VX_STRING_ATTRIBUTE(TransmissionQueueName, transmissionQueueName)
VX_STRING_ATTRIBUTE(TriggerData, triggerData)

#undef VX_INTEGER_ATTRIBUTE
#undef VX_SETTABLE_ATTRIBUTE
#undef VX_STRING_ATTRIBUTE

HRESULT VXQueue::GetDescription(BSTR* result) {
  return stringGet(*this, "VXQueue::GetDescription", [this] { return queue_.description(); }, result);
}

// Written out by hand because the settable macro produces only LONG setters; the matching read
// comes from the string entry in the list above.
HRESULT VXQueue::SetTriggerData(BSTR value) {
  return stringSet(*this, "VXQueue::SetTriggerData", [this](const char* text) { queue_.setTriggerData(text); }, value);
}

}  // namespace vx::automation
