// VXGetMessageOptions and VXPutMessageOptions: the scriptable option objects
// a client passes to a queue's Get or Put (or a distribution list's Put) and
// reads afterwards for what the queue manager returned (the resolved names).
// Both are made by the session's AccessGetMessageOptions and
// AccessPutMessageOptions or by their class objects.
//
// Each holds exactly one object-library options object, made and destroyed
// with it, whose codes are the object's CompletionCode and ReasonCode. The
// integer properties store any value unchecked (a wrong one shows only as the
// reason code of the next get or put); reading any property leaves every code
// as it was, and writing one sets the object's and the session's codes to 0.
//
// Thread-safety: as every automation object (ole_object.h).
#pragma once

#include "automation/ole_object.h"
#include "objectlib/message_options.h"

namespace vx::automation {

class VXGetMessageOptions final : public VXOleObj {
 public:
  VXGetMessageOptions();
  ~VXGetMessageOptions() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  // The object-library options, for the queue's get.
  // REQUIRES: the caller holds this object's lock.
  IvxGetMessageOptions& options() { return options_; }

  HRESULT GetCompletionCode(LONG* result);
  HRESULT GetOptions(LONG* result);
  HRESULT SetOptions(LONG value);
  HRESULT GetReasonCode(LONG* result);
  // The queue the last successful get through these options took its
  // message from; empty before.
  HRESULT GetResolvedQueueName(BSTR* result);
  HRESULT GetWaitInterval(LONG* result);
  HRESULT SetWaitInterval(LONG value);
  HRESULT GetReasonName(BSTR* result);
  HRESULT ClearErrorCodes();
  HRESULT GetMatchOptions(LONG* result);
  HRESULT SetMatchOptions(LONG value);

 protected:
  // The runtime's final release, without the base's trace.
  void OnFinalRelease() override { finalReleaseUntraced(); }

 private:
  IvxGetMessageOptions options_;
};

class VXPutMessageOptions final : public VXOleObj {
 public:
  VXPutMessageOptions();
  ~VXPutMessageOptions() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  // The object-library options, for the queue's and the list's put.
  // REQUIRES: the caller holds this object's lock.
  IvxPutMessageOptions& options() { return options_; }

  HRESULT GetCompletionCode(LONG* result);
  HRESULT GetOptions(LONG* result);
  HRESULT SetOptions(LONG value);
  HRESULT GetReasonCode(LONG* result);
  // The names the last put through these options resolved; empty before.
  HRESULT GetResolvedQueueManagerName(BSTR* result);
  HRESULT GetResolvedQueueName(BSTR* result);
  HRESULT GetReasonName(BSTR* result);
  HRESULT ClearErrorCodes();
  // The VXPMRF_ flags of the per-destination records; a put to a list adds
  // what the options and the message imply.
  HRESULT GetRecordFields(LONG* result);
  HRESULT SetRecordFields(LONG value);

 private:
  IvxPutMessageOptions options_;
};

}  // namespace vx::automation
