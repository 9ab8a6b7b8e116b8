/*
 * Implements the scriptable properties of the two option classes by forwarding each one to the
 * object-library options object held inside. A member supplies its trace label and a pointer to
 * the matching accessor; one of three templates binds that accessor to the object and passes it to
 * a property-frame helper, which runs it as a get or a set. Locking, tracing and the handling of
 * codes therefore stay out of the members. The two classes share the templates but no state.
 */
#include "automation/message_options.h"

#include "automation/property_frames.h"

namespace vx::automation {
namespace {

// The common gets and sets of both option classes, by the options' own
// accessors, in the property frames (property_frames.h). An integer get
// cannot fail, so it leaves the codes as they were; a name's get fails only
// when its string cannot be allocated (2071).
template <class Options>
HRESULT integerGet(VXOleObj& object, const char* label, const Options& options,
                   std::int32_t (Options::*getter)() const, LONG* result) {
  // The accessor is passed as a callable, not as a value already read, so the helper decides when
  // it runs. The captures are references and must not be kept beyond this call.
  return longGet(object, label, [&] { return (options.*getter)(); }, result);
}

template <class Options>
HRESULT integerSet(VXOleObj& object, const char* label, Options& options, void (Options::*setter)(std::int32_t),
                   LONG value) {
  // The value travels through the helper and comes back as v, so the options object changes only
  // when the helper invokes the callable.
  return longSet(object, label, [&](LONG v) { (options.*setter)(v); }, value);
}

template <class Options>
HRESULT nameGet(VXOleObj& object, const char* label, const Options& options, IvxString (Options::*getter)() const,
                BSTR* result) {
  // The getter returns its string by value, so the BSTR is made from a copy and not from the
  // options object's own storage.
  return stringGet(object, label, [&] { return (options.*getter)(); }, result);
}

}  // namespace

// ---------------------------------------------------------------- VXGetMessageOptions

VXGetMessageOptions::VXGetMessageOptions() : VXOleObj(VXClass::getMessageOptions, &options_) {}
// options_ is destroyed before the VXOleObj base, which still holds a pointer to its codes, so
// nothing in base destruction may read them.
VXGetMessageOptions::~VXGetMessageOptions() = default;

VX_ERROR_CODE_MEMBERS(VXGetMessageOptions, reasonCode)

HRESULT VXGetMessageOptions::GetOptions(LONG* result) {
  // Labels must be string literals: entering a call stores the bare pointer in the session's
  // lastCallEntered, where it outlives the call.
  return integerGet(*this, "VXGetMessageOptions::GetOptions", options_, &IvxGetMessageOptions::options, result);
}
HRESULT VXGetMessageOptions::SetOptions(LONG value) {
  return integerSet(*this, "VXGetMessageOptions::SetOptions", options_, &IvxGetMessageOptions::setOptions, value);
}
HRESULT VXGetMessageOptions::GetWaitInterval(LONG* result) {
  return integerGet(*this, "VXGetMessageOptions::GetWaitInterval", options_, &IvxGetMessageOptions::waitInterval,
                    result);
}
HRESULT VXGetMessageOptions::SetWaitInterval(LONG value) {
  return integerSet(*this, "VXGetMessageOptions::SetWaitInterval", options_,
                    &IvxGetMessageOptions::setWaitInterval, value);
}
// Scripts find this property only through the second interface generation; IVXGetMessageOptions200
// has no MatchOptions.
HRESULT VXGetMessageOptions::GetMatchOptions(LONG* result) {
  return integerGet(*this, "VXGetMessageOptions::GetMatchOptions", options_, &IvxGetMessageOptions::matchOptions,
                    result);
}
HRESULT VXGetMessageOptions::SetMatchOptions(LONG value) {
  return integerSet(*this, "VXGetMessageOptions::SetMatchOptions", options_,
                    &IvxGetMessageOptions::setMatchOptions, value);
}
// If the string cannot be allocated, the codes become 2 and 2071. With the initial threshold of 2
// that raises an exception whose text starts with
// VXAUTO200.VXGetMessageOptions::GetResolvedQueueName, so the label is visible to clients.
HRESULT VXGetMessageOptions::GetResolvedQueueName(BSTR* result) {
  return nameGet(*this, "VXGetMessageOptions::GetResolvedQueueName", options_,
                 &IvxGetMessageOptions::resolvedQueueName, result);
}

// ---------------------------------------------------------------- VXPutMessageOptions

VXPutMessageOptions::VXPutMessageOptions() : VXOleObj(VXClass::putMessageOptions, &options_) {}
// The same order holds here: options_ goes first, leaving the base with a code pointer it must not
// follow.
VXPutMessageOptions::~VXPutMessageOptions() = default;

VX_ERROR_CODE_MEMBERS(VXPutMessageOptions, reasonCode)

HRESULT VXPutMessageOptions::GetOptions(LONG* result) {
  return integerGet(*this, "VXPutMessageOptions::GetOptions", options_, &IvxPutMessageOptions::options, result);
}
HRESULT VXPutMessageOptions::SetOptions(LONG value) {
  return integerSet(*this, "VXPutMessageOptions::SetOptions", options_, &IvxPutMessageOptions::setOptions, value);
}
// Like MatchOptions, this pair belongs to the second generation alone, as id 8 of
// IVXPutMessageOptions500.
HRESULT VXPutMessageOptions::GetRecordFields(LONG* result) {
  return integerGet(*this, "VXPutMessageOptions::GetRecordFields", options_, &IvxPutMessageOptions::recordFields,
                    result);
}
HRESULT VXPutMessageOptions::SetRecordFields(LONG value) {
  return integerSet(*this, "VXPutMessageOptions::SetRecordFields", options_,
                    &IvxPutMessageOptions::setRecordFields, value);
}
HRESULT VXPutMessageOptions::GetResolvedQueueManagerName(BSTR* result) {
  return nameGet(*this, "VXPutMessageOptions::GetResolvedQueueManagerName", options_,
                 &IvxPutMessageOptions::resolvedQueueManagerName, result);
}
// The object lock covers one call only, so a put on another thread can fall between reading this
// name and the queue manager's.
HRESULT VXPutMessageOptions::GetResolvedQueueName(BSTR* result) {
  return nameGet(*this, "VXPutMessageOptions::GetResolvedQueueName", options_,
                 &IvxPutMessageOptions::resolvedQueueName, result);
}

}  // namespace vx::automation
