/*
 * Creates queue managers, messages and message options for scripts, and keeps its codes and
 * exception threshold in the state returned by session() rather than in the object. An Access
 * method first sets the codes to 0, 0, records a failure or the connect's outcome there, and ends
 * in finishAccess, which passes them to the frame. The constructor and destructor count live
 * sessions, so that the final release can tell when to reset the shared values.
 */
#include "automation/session.h"

#include <new>
#include <string>

#include "binding/vxapi.h"

#include "automation/argument_conversions.h"
#include "automation/message.h"
#include "automation/message_options.h"
#include "automation/queue_manager.h"
#include "support/reason_names.h"

namespace vx::automation {

VXSession::VXSession() : VXOleObj(VXClass::session, nullptr) {
  traceEntry("VXSession::initialize");
  session().liveSessions.fetch_add(1);
  traceExit("VXSession::initialize", 0);
}

VXSession::~VXSession() {
  traceEntry("VXSession::destruct");
  session().liveSessions.fetch_sub(1);
  traceExit("VXSession::destruct", 0);
}

void VXSession::OnFinalRelease() {
  traceEntry("VXSession::OnFinalRelease");
  VXOleObj::OnFinalRelease();  // destroys this object: no member is touched below
  SessionState& state = session();
  // The destructor has already taken this session off the count. With two sessions, the first
  // release sees 1 and changes nothing; the second sees 0 and resets.
  if (state.liveSessions.load() == 0) {
    state.setCodes(0, 0);
    state.threshold.store(2);
  }
  traceExit("VXSession::OnFinalRelease", 0);
}

HRESULT VXSession::GetCompletionCode(LONG* result) {
  QuietFrame frame(*this, "VXSession::GetCompletionCode");
  *result = session().completionCode.load();
  return frame.exit(0);
}

HRESULT VXSession::GetExceptionThreshold(LONG* result) {
  QuietFrame frame(*this, "VXSession::GetExceptionThreshold");
  *result = session().threshold.load();
  return frame.exit(0);
}

HRESULT VXSession::SetExceptionThreshold(LONG value) {
  CallFrame frame(*this, "VXSession::SetExceptionThreshold", CallFrame::SetValue::number, value);
  session().threshold.store(value);
  return frame.finish(0, 0, 0, false);
}

HRESULT VXSession::GetReasonCode(LONG* result) {
  QuietFrame frame(*this, "VXSession::GetReasonCode");
  *result = session().reasonCode.load();
  return frame.exit(0);
}

HRESULT VXSession::GetReasonName(BSTR* result) {
  QuietFrame frame(*this, "VXSession::GetReasonName");
  const std::int32_t rc = MakeBstrFromString(result, vx::support::reasonName(session().reasonCode.load()).c_str());
  frame.exit(0);
  // A failed string allocation shows only in the HRESULT. The session codes stay untouched, so the
  // reason being asked about is not overwritten.
  return rc == 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT VXSession::ReasonCodeName(LONG code, BSTR* result) {
  QuietFrame frame(*this, "VXSession::ReasonCodeName");
  const std::int32_t rc = MakeBstrFromString(result, vx::support::reasonName(code).c_str());
  frame.exit(0);
  return rc == 0 ? S_OK : E_OUTOFMEMORY;
}

HRESULT VXSession::ClearErrorCodes() {
  QuietFrame frame(*this, "VXSession::ClearErrorCodes");
  session().setCodes(0, 0);
  return frame.exit(0);
}

// Takes its outcome from the session codes alone, so callers must store them before calling it.
HRESULT VXSession::finishAccess(CallFrame& frame) {
  SessionState& state = session();
  const std::int32_t cc = state.completionCode.load();
  const std::int32_t rc = state.reasonCode.load();
  return frame.finish(rc, cc, rc, true);
}

HRESULT VXSession::AccessQueueManager(BSTR name, IDispatch** result) {
  CallFrame frame(*this, "VXSession::AccessQueueManager");
  session().setCodes(0, 0);
  *result = nullptr;
  std::string text;
  GetStringFromBstr(text, name);
  TraceParmString(1, text.c_str());
  {
    GlobalLockGuard global;
    auto* manager = new (std::nothrow) VXQueueManager();
    if (manager == nullptr) {
      session().setCodes(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
    } else {
      manager->nameAndConnect(text.c_str());
      const IvxError& codes = manager->manager();
      // Copied before the Release below, since codes refers to an object inside the manager.
      session().setCodes(codes.completionCode(), codes.reasonCode());
      // VXCC_FAILED is 2, so a completion code of 1 still hands out the queue manager, with its
      // codes left in the session.
      if (codes.completionCode() < VXCC_FAILED) {
        *result = manager;  // the creation reference goes to the caller
      } else {
        manager->Release();
      }
    }
  }
  return finishAccess(frame);
}

template <class T>
HRESULT VXSession::accessNew(const char* label, IDispatch** result) {
  CallFrame frame(*this, label);
  // Success stores no codes further down, so this reset is what makes them read 0, 0 and keeps an
  // earlier failure from reaching finishAccess.
  session().setCodes(0, 0);
  *result = nullptr;
  auto* object = new (std::nothrow) T();
  if (object == nullptr) {
    session().setCodes(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
  } else {
    *result = object;  // the creation reference goes to the caller
  }
  return finishAccess(frame);
}

HRESULT VXSession::AccessGetMessageOptions(IDispatch** result) {
  return accessNew<VXGetMessageOptions>("VXSession::AccessGetMessageOptions", result);
}

HRESULT VXSession::AccessMessage(IDispatch** result) {
  return accessNew<VXMessage>("VXSession::AccessMessage", result);
}

HRESULT VXSession::AccessPutMessageOptions(IDispatch** result) {
  return accessNew<VXPutMessageOptions>("VXSession::AccessPutMessageOptions", result);
}

}  // namespace vx::automation
