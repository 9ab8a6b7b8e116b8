#include "automation/ole_object.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "automation/argument_conversions.h"
#include "binding/vxapi.h"
#include "support/reason_names.h"
#include "support/trace.h"

namespace vx::automation {
namespace {

// The scratch size of the automation layer's text points.
constexpr std::size_t kTextSize = 501;

std::recursive_mutex& globalLock() {
  // Lives as long as the process: objects on other threads may still leave
  // it while the module's statics are being destroyed.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

unsigned long addressOf(const void* object) {
  return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(object));
}

// The pre-count of a call (or of an object a call holds): the object lock, a
// reference for the duration and the call count, with their texts.
void enterCount(VXOleObj& object, const char* label, bool texts);
// The post-count: the lock left and the call uncounted; the reference is the
// caller's to drop.
void leaveCount(VXOleObj& object, bool texts);

}  // namespace

SessionState& session() {
  static SessionState state;
  return state;
}

bool traceEnabled() { return !xvxUserTrace.load(std::memory_order_relaxed); }

bool textEnabled() {
  return xvxTraceOn.load(std::memory_order_relaxed) && !xvxUserTrace.load(std::memory_order_relaxed);
}

void traceText(const char* format, ...) {
  if (!textEnabled()) return;
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  xvxtr_text(text);
}

void traceEntry(const char* label) {
  if (traceEnabled()) xvxtr_entry(label);
}

void traceExit(const char* label, std::int32_t code) {
  if (traceEnabled()) xvxtr_exit(label, code);
}

void GlobalLock() {
  traceEntry("GlobalLock");
  globalLock().lock();
  traceExit("GlobalLock", 0);
}

void GlobalUnlock() {
  traceEntry("GlobalUnlock");
  globalLock().unlock();
  traceExit("GlobalUnlock", 0);
}

namespace {

void enterCount(VXOleObj& object, const char* label, bool texts) {
  SessionState& state = session();
  if (texts) traceText("  ++ object %lx precounts(%d)", addressOf(&object), state.callsInProgress.load());
  object.objectLock().lock();
  object.AddRef();
  if (texts) {
    const char* last = state.lastCallEntered.load();
    if (state.callsInProgress.load() > 0 && last != nullptr) {
      traceText(">>>>>>>>>>>>>> last in: %s; this: %s", last, label);
    }
  }
  state.callsInProgress.fetch_add(1);
  state.lastCallEntered.store(label);
}

void leaveCount(VXOleObj& object, bool texts) {
  SessionState& state = session();
  if (texts) traceText("  -- object %lx precounts(%d)", addressOf(&object), state.callsInProgress.load());
  object.objectLock().unlock();
  state.callsInProgress.fetch_sub(1);
}

}  // namespace

// ---------------------------------------------------------------- VXOleObj

VXOleObj::VXOleObj(VXClass objectClass, IvxError* codes) : class_(objectClass), codes_(codes) {}

VXOleObj::~VXOleObj() = default;

namespace {

// A queue is named by no link, but its destruction unbinds it from its queue
// manager, whose own destruction on another thread unbinds it too: both run
// under the global lock, one after the other.
bool isLinkTarget(VXClass objectClass) {
  return objectClass == VXClass::queueManager || objectClass == VXClass::distributionList ||
         objectClass == VXClass::distributionListItem || objectClass == VXClass::queue;
}

}  // namespace

ULONG VXOleObj::AddRef() {
  if (!isLinkTarget(class_)) return CommandTarget::AddRef();
  return linkRefs_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG VXOleObj::Release() {
  if (!isLinkTarget(class_)) return CommandTarget::Release();
  // A release that leaves other references needs no lock; only the last one
  // does, and a link read may still add one before it gets the lock.
  ULONG refs = linkRefs_.load(std::memory_order_relaxed);
  while (refs > 1) {
    if (linkRefs_.compare_exchange_weak(refs, refs - 1, std::memory_order_acq_rel)) return refs - 1;
  }
  // Not the traced GlobalLock: this is the reference count's own business.
  std::lock_guard guard(globalLock());
  const ULONG left = linkRefs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The runtime's count stayed at its first reference: dropping it runs the
  // final release, which destroys the object while the lock is held.
  if (left == 0) CommandTarget::Release();
  return left;
}

IDispatch* VXOleObj::followLink(VXOleObj* target) {
  if (target == nullptr) return nullptr;
  target->AddRef();
  return target;
}

void VXOleObj::OnFinalRelease() {
  traceEntry("VXOleObj::OnFinalRelease");
  CommandTarget::OnFinalRelease();
  traceExit("VXOleObj::OnFinalRelease", 0);
}

VXOleObj* VXOleObj::fromDispatch(IDispatch* object) {
  return dynamic_cast<VXOleObj*>(CommandTarget::fromDispatch(object));
}

HRESULT VXOleObj::raiseCodes(const char* label, std::int32_t completion, std::int32_t reason) {
  char text[kTextSize];
  std::snprintf(text, sizeof(text), "VXAUTO200.%s CompletionCode = %ld, ReasonCode = %ld, ReasonName = %s", label,
                static_cast<long>(completion), static_cast<long>(reason), vx::support::reasonName(reason).c_str());
  return raiseException(32000, std::string_view(text));
}

HRESULT VXOleObj::getCompletionCode(const char* label, LONG* result) {
  QuietFrame frame(*this, label);
  *result = codes_ != nullptr ? codes_->completionCode() : 0;
  return frame.exit(codes_ != nullptr ? codes_->reasonCode() : 0);
}

HRESULT VXOleObj::getReasonCode(const char* label, LONG* result) {
  QuietFrame frame(*this, label);
  *result = codes_ != nullptr ? codes_->reasonCode() : 0;
  return frame.exit(*result);
}

HRESULT VXOleObj::getReasonName(const char* label, BSTR* result, NameExit exitCode) {
  QuietFrame frame(*this, label);
  const std::int32_t reason = codes_ != nullptr ? codes_->reasonCode() : 0;
  const std::int32_t traced = exitCode == NameExit::zero ? 0 : reason;
  if (MakeBstrFromString(result, vx::support::reasonName(reason).c_str()) != 0) {
    frame.exit(traced);
    return E_OUTOFMEMORY;
  }
  return frame.exit(traced);
}

HRESULT VXOleObj::clearErrorCodes(const char* label) {
  CallFrame frame(*this, label, CallFrame::SetValue::none, 0, /*preCountTexts=*/false);
  if (codes_ != nullptr) codes_->clearErrorCodes();
  session().setCodes(0, 0);
  return frame.finish(0, 0, 0, false);
}

// ---------------------------------------------------------------- CallFrame

CallFrame::CallFrame(VXOleObj& object, const char* label, SetValue set, LONG value, bool preCountTexts)
    : object_(object), label_(label), preCountTexts_(preCountTexts) {
  traceEntry(label_);
  if (set == SetValue::number) {
    traceText("LONG value to set is %ld", static_cast<long>(value));
  } else if (set == SetValue::string) {
    traceText("%s as BSTR", "BSTR value to set is");
  }
  enterCount(object_, label_, preCountTexts_);
  counted_ = true;
}

CallFrame::~CallFrame() {
  if (!finished_) {
    postCount();
    object_.Release();
  }
}

void CallFrame::postCount() {
  if (!counted_) return;
  counted_ = false;
  leaveCount(object_, preCountTexts_);
}

// ---------------------------------------------------------------- ArgumentHold

ArgumentHold::ArgumentHold(VXOleObj* object, const char* label) : object_(object) {
  if (object_ != nullptr) enterCount(*object_, label, true);
}

ArgumentHold::~ArgumentHold() {
  if (object_ == nullptr) return;
  leaveCount(*object_, true);
  object_->Release();
}

HRESULT CallFrame::finish(std::int32_t traceCode, std::int32_t completion, std::int32_t reason, bool mayRaise) {
  postCount();
  traceExit(label_, traceCode);
  HRESULT hr = S_OK;
  if (mayRaise && completion >= session().threshold.load()) {
    hr = object_.raiseCodes(label_, completion, reason);
  }
  finished_ = true;
  // The call's reference goes last: raising needed the object.
  object_.Release();
  return hr;
}

bool CallFrame::fail(std::int32_t reason) {
  if (IvxError* codes = object().codes()) {
    codes->setCompletionCode(VXCC_FAILED);
    codes->setReasonCode(reason);
  }
  return false;
}

// ---------------------------------------------------------------- MethodFrame

MethodFrame::MethodFrame(VXOleObj& object, const char* label) : CallFrame(object, label) {
  if (object.codes() != nullptr) object.codes()->clearErrorCodes();
}

MethodFrame::MethodFrame(VXOleObj& object, const char* label, LONG value)
    : CallFrame(object, label, SetValue::number, value) {
  if (object.codes() != nullptr) object.codes()->clearErrorCodes();
}

MethodFrame::MethodFrame(VXOleObj& object, const char* label, BSTR)
    : CallFrame(object, label, SetValue::string) {
  if (object.codes() != nullptr) object.codes()->clearErrorCodes();
}

HRESULT MethodFrame::exit() {
  IvxError* codes = object().codes();
  const std::int32_t cc = codes != nullptr ? codes->completionCode() : 0;
  const std::int32_t rc = codes != nullptr ? codes->reasonCode() : 0;
  session().setCodes(cc, rc);
  return finish(rc, cc, rc, true);
}

// ---------------------------------------------------------------- ObjectCodesFrame

ObjectCodesFrame::ObjectCodesFrame(VXOleObj& object, const char* label) : CallFrame(object, label) {
  if (object.codes() != nullptr) object.codes()->clearErrorCodes();
}

HRESULT ObjectCodesFrame::exit() {
  IvxError* codes = object().codes();
  return finish(codes != nullptr ? codes->reasonCode() : 0, 0, 0, false);
}

// ---------------------------------------------------------------- GetFrame

GetFrame::GetFrame(VXOleObj& object, const char* label) : CallFrame(object, label) {
  if (IvxError* codes = object.codes()) {
    savedCompletion_ = codes->completionCode();
    savedReason_ = codes->reasonCode();
    codes->clearErrorCodes();
  }
}

template <class WriteText>
HRESULT GetFrame::exitGet(WriteText success) {
  IvxError* codes = object().codes();
  const std::int32_t cc = codes != nullptr ? codes->completionCode() : 0;
  const std::int32_t rc = codes != nullptr ? codes->reasonCode() : 0;
  if (cc < VXCC_FAILED) {
    // A get that worked leaves the codes as they were before it, even when
    // the accessor left a warning.
    if (codes != nullptr) {
      codes->setCompletionCode(savedCompletion_);
      codes->setReasonCode(savedReason_);
    }
    postCount();
    success();
    return finish(savedReason_, 0, 0, false);
  }
  session().setCodes(cc, rc);
  postCount();
  traceText("ERROR return");
  return finish(rc, cc, rc, true);
}

HRESULT GetFrame::exitLong(LONG value) {
  return exitGet([value] { traceText("returns LONG '%d'", static_cast<int>(value)); });
}

HRESULT GetFrame::exitObject() {
  return exitGet([] {});
}

HRESULT GetFrame::exitBool(bool value, VARIANT_BOOL* result) {
  *result = value ? VARIANT_TRUE : VARIANT_FALSE;
  return exitLong(*result);
}

HRESULT GetFrame::exitString(const char* value, BSTR* result) {
  if (MakeBstrFromString(result, value) != 0) {
    if (IvxError* codes = object().codes()) {
      codes->setCompletionCode(VXCC_FAILED);
      codes->setReasonCode(VXRC_STORAGE_NOT_AVAILABLE);
    }
  }
  return exitGet([] { traceText("%s as BSTR", "return bstr"); });
}

HRESULT GetFrame::exitString(const IvxString& value, BSTR* result) { return exitString(value.text(), result); }

HRESULT GetFrame::exitBstr(std::int32_t status) {
  if (status != kConverted) fail(status);
  return exitGet([] { traceText("%s as BSTR", "return bstr"); });
}

HRESULT GetFrame::exitVariant(const VARIANT* value) {
  return exitGet([value] { TraceResultVariant(value); });
}

}  // namespace vx::automation
