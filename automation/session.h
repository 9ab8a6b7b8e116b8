// VXSession: the object scripts create first. It shows the process-wide
// session codes and exception threshold, names reason codes, and creates the
// other objects: queue managers, messages and get and put options.
//
// The codes and threshold belong to the process, not to a session: every
// session shows the same values. When the last session is finally released
// they return to 0, 0 and 2, even while other objects live.
//
// Thread-safety: as every automation object (ole_object.h).
#pragma once

#include "automation/ole_object.h"

namespace vx::automation {

class VXSession final : public VXOleObj {
 public:
  VXSession();
  ~VXSession() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  HRESULT GetCompletionCode(LONG* result);
  HRESULT GetExceptionThreshold(LONG* result);
  // Any value is accepted.
  HRESULT SetExceptionThreshold(LONG value);
  HRESULT GetReasonCode(LONG* result);
  HRESULT GetReasonName(BSTR* result);
  // A connected queue manager of that name (blank: the default one), or no
  // object when it cannot be created or connected; the session codes say why
  // and the threshold decides whether that also raises.
  HRESULT AccessQueueManager(BSTR name, IDispatch** result);
  // A new message, get-message options or put-message options object, or no
  // object (session codes 2 and 2071) when it cannot be allocated.
  HRESULT AccessGetMessageOptions(IDispatch** result);
  HRESULT AccessMessage(IDispatch** result);
  HRESULT AccessPutMessageOptions(IDispatch** result);
  HRESULT ClearErrorCodes();
  HRESULT ReasonCodeName(LONG code, BSTR* result);

 protected:
  void OnFinalRelease() override;

 private:
  // The frame exit of the object-creating members: trace, post-count and
  // the exception when the session completion code reaches the threshold.
  HRESULT finishAccess(CallFrame& frame);
  // The body of the Access methods that make an object of class T from
  // nothing, labelled `label`.
  template <class T>
  HRESULT accessNew(const char* label, IDispatch** result);
};

}  // namespace vx::automation
