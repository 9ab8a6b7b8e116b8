// VXQueueManager: the scriptable queue manager. A client names it, connects
// it (which also opens the queue-manager object for inquiry), reads the
// queue manager's attributes, runs units of work and disconnects it. It is
// made by VXSession.AccessQueueManager or by its class object.
//
// Its codes are those of the embedded IvxQueueManager. Attribute properties
// inquire through the open queue-manager object, so before Connect (or after
// Disconnect) they fail with 6125 (VXRC_NOT_OPEN); nothing is opened
// implicitly.
//
// Thread-safety: as every automation object (ole_object.h).
#pragma once

#include "automation/ole_object.h"
#include "objectlib/queue_manager.h"

namespace vx::automation {

class VXQueue;

class VXQueueManager final : public VXOleObj {
 public:
  VXQueueManager();
  ~VXQueueManager() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  // The object-library queue manager, for the objects bound to it.
  // REQUIRES: the caller holds this object's lock, or the global lock while
  // only linking to it.
  IvxQueueManager& manager() { return manager_; }

  // Names the queue manager (cut to 48 characters, no code), then connects
  // it and opens it for inquiry exactly as Connect. The codes say how it
  // went. REQUIRES: a new, never connected object.
  void nameAndConnect(const char* name);

  HRESULT GetAlternateUserId(BSTR* result);
  HRESULT SetAlternateUserId(BSTR value);
  HRESULT GetAuthorityEvent(LONG* result);
  HRESULT GetCharacterSet(LONG* result);
  HRESULT GetCommandInputQueueName(BSTR* result);
  HRESULT GetCommandLevel(LONG* result);
  HRESULT GetCompletionCode(LONG* result);
  HRESULT GetConnectionStatus(VARIANT_BOOL* result);
  HRESULT GetDeadLetterQueueName(BSTR* result);
  HRESULT GetDefaultTransmissionQueueName(BSTR* result);
  HRESULT GetDescription(BSTR* result);
  HRESULT GetInhibitEvent(LONG* result);
  HRESULT GetLocalEvent(LONG* result);
  HRESULT GetMaximumHandles(LONG* result);
  HRESULT GetMaximumMessageLength(LONG* result);
  HRESULT GetMaximumPriority(LONG* result);
  HRESULT GetMaximumUncommittedMessages(LONG* result);
  HRESULT GetName(BSTR* result);
  // Refused while connected or open (6104).
  HRESULT SetName(BSTR value);
  HRESULT GetPerformanceEvent(LONG* result);
  HRESULT GetPlatform(LONG* result);
  HRESULT GetReasonCode(LONG* result);
  HRESULT GetRemoteEvent(LONG* result);
  HRESULT GetStartStopEvent(LONG* result);
  HRESULT GetSyncPointAvailability(LONG* result);
  HRESULT GetTriggerInterval(LONG* result);
  HRESULT GetReasonName(BSTR* result);
  HRESULT GetIsConnected(VARIANT_BOOL* result);
  // A new VXQueue bound to this queue manager, named, given its open options
  // (and the optional queue-manager name, dynamic queue name and alternate
  // user id when not empty) and opened; none when the open fails, whose
  // codes this object then carries. An optional name that is not a string
  // gives 2043 and makes no queue.
  HRESULT AccessQueue(BSTR name, LONG openOptions, const VARIANT& queueManagerName,
                      const VARIANT& dynamicQueueName, const VARIANT& alternateUserId, IDispatch** result);
  HRESULT Backout();
  HRESULT ClearErrorCodes();
  HRESULT Commit();
  HRESULT Connect();
  HRESULT Disconnect();
  HRESULT GetBeginOptions(LONG* result);
  HRESULT SetBeginOptions(LONG value);
  HRESULT GetCloseOptions(LONG* result);
  HRESULT SetCloseOptions(LONG value);
  HRESULT GetConnectOptions(LONG* result);
  HRESULT SetConnectOptions(LONG value);
  HRESULT GetChannelAutoDefinition(LONG* result);
  HRESULT GetChannelAutoDefinitionEvent(LONG* result);
  HRESULT GetChannelAutoDefinitionExit(BSTR* result);
  HRESULT GetDistributionLists(VARIANT_BOOL* result);
  HRESULT GetIsOpen(VARIANT_BOOL* result);
  HRESULT GetObjectHandle(LONG* result);
  HRESULT GetConnectionHandle(LONG* result);
  HRESULT Begin();
  // A new VXDistributionList bound to this queue manager, not opened; none
  // only when it cannot be made (2071).
  HRESULT AddDistributionList(IDispatch** result);

 private:
  // AccessQueue's work under the global lock: the new, opened queue (its
  // creation reference) or nullptr, with the codes on this object.
  VXQueue* makeQueue(MethodFrame& frame, BSTR name, LONG openOptions, const VARIANT& queueManagerName,
                     const VARIANT& dynamicQueueName, const VARIANT& alternateUserId);
  // Connect's work: the library connect, then the open for inquiry when it
  // reports a connection.
  void connectAndOpen();
  // One integer attribute get through `accessor`.
  HRESULT integerAttribute(const char* label, std::int32_t (IvxQueueManager::*accessor)(), LONG* result);
  HRESULT stringAttribute(const char* label, IvxString (IvxQueueManager::*accessor)(), BSTR* result);

  IvxQueueManager manager_;
};

}  // namespace vx::automation
