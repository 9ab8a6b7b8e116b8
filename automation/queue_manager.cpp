/*
 * Forwards script calls to one embedded library queue manager and turns what it leaves behind into
 * automation results. Property gets and sets pass a small lambda to the shared get and set helpers
 * or use a GetFrame, while methods open a MethodFrame, run the library call and return through the
 * frame's exit. Outcomes travel through the embedded object's codes, so a queue or distribution
 * list made here has its codes copied there before the method ends. Those two creating methods
 * work under the global lock and hand the creation reference to the caller.
 */
#include "automation/queue_manager.h"

#include <new>
#include <string>

#include "automation/argument_conversions.h"
#include "automation/property_frames.h"
#include "automation/distribution_list.h"
#include "automation/queue.h"

namespace vx::automation {

// The base class is constructed before manager_, so it receives the address of an object that does
// not exist yet. Its constructor may keep the pointer but must not use what it points to.
VXQueueManager::VXQueueManager() : VXOleObj(VXClass::queueManager, &manager_) {
  traceEntry("VXQueueManager::initialize");
  traceExit("VXQueueManager::initialize", 0);
}

// The embedded queue manager goes after this body: it backs out and
// disconnects a connection it owns and detaches the objects bound to it.
VXQueueManager::~VXQueueManager() {
  traceEntry("VXQueueManager::destruct");
  traceExit("VXQueueManager::destruct", 0);
}

// Opens only when connect() reports success, so after a failed connect the codes stay those of the
// connect. Nothing is returned: callers read the outcome from manager_'s codes.
void VXQueueManager::connectAndOpen() {
  if (manager_.connect()) manager_.open();
}

void VXQueueManager::nameAndConnect(const char* name) {
  // The name is cut to its field silently; the cut is no failure.
  manager_.setName(name);
  // Must stay between the naming and the connect. Later it would wipe the connect's own codes,
  // which VXSession::AccessQueueManager reads to decide whether to keep this object.
  manager_.clearErrorCodes();
  connectAndOpen();
}

// The accessor call is wrapped in a lambda so that the inquiry runs inside longGet, not while its
// arguments are being evaluated.
HRESULT VXQueueManager::integerAttribute(const char* label, std::int32_t (IvxQueueManager::*accessor)(),
                                         LONG* result) {
  return longGet(*this, label, [&] { return (manager_.*accessor)(); }, result);
}

HRESULT VXQueueManager::stringAttribute(const char* label, IvxString (IvxQueueManager::*accessor)(),
                                        BSTR* result) {
  return stringGet(*this, label, [&] { return (manager_.*accessor)(); }, result);
}

// ---------------------------------------------------------------- names and options

HRESULT VXQueueManager::GetAlternateUserId(BSTR* result) {
  return stringGet(*this, "VXQueueManager::GetAlternateUserId", [this] { return manager_.alternateUserId(); }, result);
}

HRESULT VXQueueManager::SetAlternateUserId(BSTR value) {
  return stringSet(*this, "VXQueueManager::SetAlternateUserId",
                   [this](const char* text) { manager_.setAlternateUserId(text); }, value);
}

HRESULT VXQueueManager::GetName(BSTR* result) {
  return stringGet(*this, "VXQueueManager::GetName", [this] { return manager_.name(); }, result);
}

// No clearErrorCodes here, unlike nameAndConnect: a code that setName raises stays for the caller
// to see.
HRESULT VXQueueManager::SetName(BSTR value) {
  return stringSet(*this, "VXQueueManager::SetName", [this](const char* text) { manager_.setName(text); }, value);
}

HRESULT VXQueueManager::GetBeginOptions(LONG* result) {
  return longGet(*this, "VXQueueManager::GetBeginOptions", [this] { return manager_.beginOptions(); }, result);
}

HRESULT VXQueueManager::SetBeginOptions(LONG value) {
  return longSet(*this, "VXQueueManager::SetBeginOptions", [this](LONG v) { manager_.setBeginOptions(v); }, value);
}

HRESULT VXQueueManager::GetCloseOptions(LONG* result) {
  return longGet(*this, "VXQueueManager::GetCloseOptions", [this] { return manager_.closeOptions(); }, result);
}

HRESULT VXQueueManager::SetCloseOptions(LONG value) {
  return longSet(*this, "VXQueueManager::SetCloseOptions", [this](LONG v) { manager_.setCloseOptions(v); }, value);
}

HRESULT VXQueueManager::GetConnectOptions(LONG* result) {
  return longGet(*this, "VXQueueManager::GetConnectOptions", [this] { return manager_.connectOptions(); }, result);
}

HRESULT VXQueueManager::SetConnectOptions(LONG value) {
  return longSet(*this, "VXQueueManager::SetConnectOptions", [this](LONG v) { manager_.setConnectOptions(v); }, value);
}

// ---------------------------------------------------------------- state

HRESULT VXQueueManager::GetConnectionStatus(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXQueueManager::GetConnectionStatus");
  return frame.exitBool(manager_.connectionStatus(), result);
}

// Reads the same library status as GetConnectionStatus, so a change to one of the two properties
// belongs in the other as well.
HRESULT VXQueueManager::GetIsConnected(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXQueueManager::GetIsConnected");
  return frame.exitBool(manager_.connectionStatus(), result);
}

HRESULT VXQueueManager::GetIsOpen(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXQueueManager::GetIsOpen");
  return frame.exitBool(manager_.openStatus(), result);
}

// The library is asked for the handle only while the object is open; otherwise the result is 0.
// GetConnectionHandle makes no such test.
HRESULT VXQueueManager::GetObjectHandle(LONG* result) {
  GetFrame frame(*this, "VXQueueManager::GetObjectHandle");
  *result = manager_.openStatus() ? manager_.objectHandle() : 0;
  return frame.exitLong(*result);
}

HRESULT VXQueueManager::GetConnectionHandle(LONG* result) {
  return longGet(*this, "VXQueueManager::GetConnectionHandle", [this] { return manager_.connectionHandle(); }, result);
}

HRESULT VXQueueManager::GetDistributionLists(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXQueueManager::GetDistributionLists");
  // A failed inquiry leaves -2, which is not zero: the error exit decides
  // whether the caller ever sees it.
  return frame.exitBool(manager_.distributionLists() != 0, result);
}

// ---------------------------------------------------------------- codes

VX_ERROR_CODE_MEMBERS(VXQueueManager, reasonCode)

// ---------------------------------------------------------------- methods

HRESULT VXQueueManager::Connect() {
  MethodFrame frame(*this, "VXQueueManager::Connect");
  connectAndOpen();
  return frame.exit();
}

HRESULT VXQueueManager::Disconnect() {
  MethodFrame frame(*this, "VXQueueManager::Disconnect");
  manager_.disconnect();
  return frame.exit();
}

HRESULT VXQueueManager::Backout() {
  MethodFrame frame(*this, "VXQueueManager::Backout");
  manager_.backout();
  return frame.exit();
}

HRESULT VXQueueManager::Commit() {
  MethodFrame frame(*this, "VXQueueManager::Commit");
  manager_.commit();
  return frame.exit();
}

HRESULT VXQueueManager::AccessQueue(BSTR name, LONG openOptions, const VARIANT& queueManagerName,
                                    const VARIANT& dynamicQueueName, const VARIANT& alternateUserId,
                                    IDispatch** result) {
  MethodFrame frame(*this, "VXQueueManager::AccessQueue");
  {
    // The guard's scope closes before frame.exit(), so the exit runs after this guard has let go
    // of the global lock.
    GlobalLockGuard global;
    *result = makeQueue(frame, name, openOptions, queueManagerName, dynamicQueueName, alternateUserId);
  }
  return frame.exit();
}

// Arguments are converted and traced first, and only then is a queue created, bound, set up and
// opened. A bad optional argument therefore returns before there is anything to release.
VXQueue* VXQueueManager::makeQueue(MethodFrame& frame, BSTR name, LONG openOptions,
                                   const VARIANT& queueManagerName, const VARIANT& dynamicQueueName,
                                   const VARIANT& alternateUserId) {
  std::string queueName;
  GetStringFromBstr(queueName, name);
  TraceParmString(1, queueName.c_str());
  TraceParmNumber(2, openOptions);
  TraceParmVariant(3, &queueManagerName);
  TraceParmVariant(4, &dynamicQueueName);
  TraceParmVariant(5, &alternateUserId);
  std::string names[3];
  // The order fixes the indexes used below: 0 is the queue-manager name, 1 the dynamic queue name
  // and 2 the alternate user id.
  const VARIANT* given[3] = {&queueManagerName, &dynamicQueueName, &alternateUserId};
  // Stops at the first argument that does not convert. If the second and third are both bad, the
  // frame gets the status of the second and the third is never looked at.
  for (int i = 0; i < 3; ++i) {
    const std::int32_t status = GetStringFromVariantOptional(names[i], given[i]);
    if (status != kConverted) {
      frame.fail(status);
      return nullptr;
    }
  }
  // The nothrow form returns nullptr when memory runs out, so the shortage becomes a reason code
  // instead of a C++ exception.
  auto* queue = new (std::nothrow) VXQueue();
  if (queue == nullptr) {
    frame.fail(VXRC_STORAGE_NOT_AVAILABLE);
    return nullptr;
  }
  // Refers to the library queue inside the new object, so it must not be used once the queue has
  // been released.
  IvxQueue& library = queue->queue();
  // Bound before it is set up and opened, so that open() runs with the queue manager already in
  // place.
  queue->bindTo(*this);
  library.setName(queueName.c_str());
  library.setOpenOptions(openOptions);
  // An empty string counts as not given: the setter is skipped and the queue keeps the value it
  // already has.
  if (!names[0].empty()) library.setQueueManagerName(names[0].c_str());
  if (!names[1].empty()) library.setDynamicQueueName(names[1].c_str());
  if (!names[2].empty()) library.setAlternateUserId(names[2].c_str());
  library.open();
  // Copied whatever the outcome, and before the Release below. After a failed open the caller gets
  // no queue, so this object is the one place left to read the reason; after a warning the caller
  // gets both the queue and the codes.
  manager_.copyErrorCodes(library);
  if (library.completionCode() == VXCC_FAILED) {
    // Gives up the creation reference, which on this path nobody else will take over.
    queue->Release();
    return nullptr;
  }
  return queue;  // the creation reference goes to the caller
}

HRESULT VXQueueManager::AddDistributionList(IDispatch** result) {
  MethodFrame frame(*this, "VXQueueManager::AddDistributionList");
  *result = nullptr;
  {
    GlobalLockGuard global;
    auto* list = new (std::nothrow) VXDistributionList();
    if (list == nullptr) {
      // Sets the failure through the frame, because there is no list whose codes could be copied.
      frame.fail(VXRC_STORAGE_NOT_AVAILABLE);
    } else {
      list->bindTo(*this);
      // Nothing but construction and bindTo has run on the list, so a failure seen here comes from
      // one of those. The reference points to the list's codes and must not be read after the
      // Release below.
      const IvxError& codes = *list->codes();
      manager_.copyErrorCodes(codes);
      if (codes.completionCode() == VXCC_FAILED) {
        list->Release();
      } else {
        *result = list;  // the creation reference goes to the caller
      }
    }
  }
  return frame.exit();
}

HRESULT VXQueueManager::Begin() {
  MethodFrame frame(*this, "VXQueueManager::Begin");
  manager_.begin();
  return frame.exit();
}

// ---------------------------------------------------------------- attributes

#define VX_INTEGER_ATTRIBUTE(Property, accessor)                                                  \
  HRESULT VXQueueManager::Get##Property(LONG* result) {                                           \
    return integerAttribute("VXQueueManager::Get" #Property, &IvxQueueManager::accessor, result); \
  }
// The label is built by joining adjacent string literals. The accessor must take no arguments and
// return IvxString, or its address will not match the parameter of stringAttribute.
#define VX_STRING_ATTRIBUTE(Property, accessor)                                                  \
  HRESULT VXQueueManager::Get##Property(BSTR* result) {                                          \
    return stringAttribute("VXQueueManager::Get" #Property, &IvxQueueManager::accessor, result); \
  }

// Each line defines one getter. For example, (Platform, platform) gives GetPlatform, labelled
// "VXQueueManager::GetPlatform", which reads manager_.platform() through integerAttribute. A new
// line also needs its declaration in the class.
VX_INTEGER_ATTRIBUTE(AuthorityEvent, authorityEvent)
VX_INTEGER_ATTRIBUTE(CharacterSet, characterSet)
VX_INTEGER_ATTRIBUTE(CommandLevel, commandLevel)
VX_INTEGER_ATTRIBUTE(InhibitEvent, inhibitEvent)
VX_INTEGER_ATTRIBUTE(LocalEvent, localEvent)
VX_INTEGER_ATTRIBUTE(MaximumHandles, maximumHandles)
VX_INTEGER_ATTRIBUTE(MaximumMessageLength, maximumMessageLength)
VX_INTEGER_ATTRIBUTE(MaximumPriority, maximumPriority)
VX_INTEGER_ATTRIBUTE(MaximumUncommittedMessages, maximumUncommittedMessages)
VX_INTEGER_ATTRIBUTE(PerformanceEvent, performanceEvent)
VX_INTEGER_ATTRIBUTE(Platform, platform)
VX_INTEGER_ATTRIBUTE(RemoteEvent, remoteEvent)
VX_INTEGER_ATTRIBUTE(StartStopEvent, startStopEvent)
VX_INTEGER_ATTRIBUTE(SyncPointAvailability, syncPointAvailability)
VX_INTEGER_ATTRIBUTE(TriggerInterval, triggerInterval)
VX_INTEGER_ATTRIBUTE(ChannelAutoDefinition, channelAutoDefinition)
VX_INTEGER_ATTRIBUTE(ChannelAutoDefinitionEvent, channelAutoDefinitionEvent)
VX_STRING_ATTRIBUTE(CommandInputQueueName, commandInputQueueName)
VX_STRING_ATTRIBUTE(DeadLetterQueueName, deadLetterQueueName)
VX_STRING_ATTRIBUTE(DefaultTransmissionQueueName, defaultTransmissionQueueName)
VX_STRING_ATTRIBUTE(ChannelAutoDefinitionExit, channelAutoDefinitionExit)

#undef VX_INTEGER_ATTRIBUTE
#undef VX_STRING_ATTRIBUTE

HRESULT VXQueueManager::GetDescription(BSTR* result) {
  // Calls description() by name inside the lambda, so it need not match the member-pointer type
  // that stringAttribute demands.
  return stringGet(*this, "VXQueueManager::GetDescription", [this] { return manager_.description(); }, result);
}

}  // namespace vx::automation
