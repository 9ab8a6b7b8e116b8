#include "platform/runtime/server/command_target.h"

#include <memory>
#include <vector>

#include "platform/runtime/bstr.h"
#include "platform/runtime/server/module.h"
#include "platform/runtime/text.h"

namespace vx::runtime::server {
namespace {

// Answered only by CommandTarget objects of this very module (see
// fromDispatch); never handed to clients as a real interface.
constexpr IID IID_CommandTargetOfModule = {
    0x5d1f0c3e, 0x8a47, 0x4b2e, {0x9c, 0x61, 0x2f, 0x7a, 0x0b, 0x3d, 0xe4, 0x19}};

// The address of this object differs in every module that links the server
// library, which is what tells our objects from another module's.
const char kModuleTag = 0;

// The exception a member raises during the Invoke running on this thread.
struct PendingException {
  EXCEPINFO info{};
  bool raised = false;

  void clear() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
    info = EXCEPINFO{};
    raised = false;
  }
};

thread_local PendingException* tCurrentException = nullptr;

// Installs a pending exception for one Invoke and hands it to the caller (or
// frees it) at the end; nested Invokes on the same thread each get their own.
class ExceptionScope {
 public:
  ExceptionScope() : previous_(tCurrentException) { tCurrentException = &pending_; }
  ~ExceptionScope() {
    tCurrentException = previous_;
    pending_.clear();
  }
  ExceptionScope(const ExceptionScope&) = delete;
  ExceptionScope& operator=(const ExceptionScope&) = delete;

  // The result of the member: a raised exception goes to `out` (when given)
  // only together with DISP_E_EXCEPTION.
  HRESULT finish(HRESULT hr, EXCEPINFO* out) {
    if (hr != DISP_E_EXCEPTION) return hr;
    if (!pending_.raised) {
      pending_.info.scode = E_FAIL;  // a member returned the code without raising
    }
    if (out != nullptr) {
      *out = pending_.info;
      pending_.info = EXCEPINFO{};
    }
    return hr;
  }

  PendingException& pending() { return pending_; }

 private:
  PendingException pending_;
  PendingException* previous_;
};

// Types whose value is the variant itself (no string, array or interface).
bool ownsNothing(VARTYPE vt) {
  switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_INT:
    case VT_UI1: case VT_UI2: case VT_UI4: case VT_UI8: case VT_UINT:
    case VT_R4: case VT_R8: case VT_CY: case VT_DATE: case VT_BOOL: case VT_ERROR:
      return true;
    default:
      return false;
  }
}

bool isMissing(const VARIANT& v) { return v.vt == VT_ERROR && v.scode == DISP_E_PARAMNOTFOUND; }

// Replaces the pending exception with one that carries either an
// application `code` (wCode) or a failure `scode`, and returns
// DISP_E_EXCEPTION for the member to return.
HRESULT raise(PendingException& pending, WORD code, HRESULT scode, std::u16string_view source,
              std::u16string_view description) {
  pending.clear();
  pending.info.wCode = code;
  pending.info.scode = scode;
  pending.info.bstrSource = textToBstr(source);
  pending.info.bstrDescription = textToBstr(description);
  pending.raised = true;
  return DISP_E_EXCEPTION;
}

HRESULT refuseReadOnlySet(const DispatchMap& map, PendingException& pending) {
  return raise(pending, 0, CTL_E_SETNOTSUPPORTED, map.source(),
               u"Set not supported (read-only property)");
}

// Arguments of one call in one contiguous array, as the thunks take them;
// coerced ones are owned and cleared at the end, borrowed ones are not.
class ArgumentFrame {
 public:
  explicit ArgumentFrame(unsigned count) : count_(count) {
    if (count > kInline) {
      heapValues_ = std::make_unique<VARIANT[]>(count);
      heapOwned_ = std::make_unique<bool[]>(count);
    }
    for (unsigned i = 0; i < count; ++i) {
      VariantInit(&values()[i]);
      owned()[i] = false;
    }
  }
  ~ArgumentFrame() {
    for (unsigned i = 0; i < count_; ++i) {
      if (owned()[i]) VariantClear(&values()[i]);
    }
  }
  ArgumentFrame(const ArgumentFrame&) = delete;
  ArgumentFrame& operator=(const ArgumentFrame&) = delete;

  // Coerces `source` to `type` (VT_VARIANT: borrows it as it is).
  HRESULT set(unsigned i, const VARIANT& source, VARTYPE type) {
    if (type == VT_VARIANT) {
      values()[i] = source;  // a bitwise view; the caller keeps ownership
      return S_OK;
    }
    if (source.vt == type && ownsNothing(type)) {
      values()[i] = source;  // already of the declared type: nothing to coerce
      return S_OK;
    }
    // The home runtime declares the source without const; it is only read.
    HRESULT hr = VariantChangeType(&values()[i], const_cast<VARIANT*>(&source), 0, type);
    if (SUCCEEDED(hr)) owned()[i] = true;
    return hr;
  }
  void setMissing(unsigned i) {
    values()[i].vt = VT_ERROR;
    values()[i].scode = DISP_E_PARAMNOTFOUND;
  }
  VARIANT* values() { return heapValues_ ? heapValues_.get() : inlineValues_; }

 private:
  static constexpr unsigned kInline = 8;
  bool* owned() { return heapOwned_ ? heapOwned_.get() : inlineOwned_; }

  unsigned count_;
  VARIANT inlineValues_[kInline];
  bool inlineOwned_[kInline];
  std::unique_ptr<VARIANT[]> heapValues_;
  std::unique_ptr<bool[]> heapOwned_;
};

}  // namespace

CommandTarget::CommandTarget() { lockApp(); }

CommandTarget::~CommandTarget() { unlockApp(); }

void CommandTarget::OnFinalRelease() { delete this; }

HRESULT CommandTarget::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_POINTER;
  *ppvObject = nullptr;
  bool known = IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch);
  for (const IID& iid : dispatchMap().interfaces()) known = known || IsEqualIID(riid, iid);
  if (IsEqualIID(riid, IID_CommandTargetOfModule)) {
    *ppvObject = const_cast<char*>(&kModuleTag);
    return S_OK;
  }
  if (!known) return E_NOINTERFACE;
  *ppvObject = static_cast<IDispatch*>(this);
  AddRef();
  return S_OK;
}

ULONG CommandTarget::AddRef() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG CommandTarget::Release() {
  ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) OnFinalRelease();
  return left;
}

CommandTarget* CommandTarget::fromDispatch(IDispatch* object) {
  if (object == nullptr) return nullptr;
  void* tag = nullptr;
  // Only this module's objects answer with this module's tag; the answer
  // carries no reference.
  if (object->QueryInterface(IID_CommandTargetOfModule, &tag) != S_OK || tag != &kModuleTag) {
    return nullptr;
  }
  return static_cast<CommandTarget*>(object);
}

HRESULT CommandTarget::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_INVALIDARG;
  *pctinfo = dispatchMap().typeLib() != nullptr ? 1 : 0;
  return S_OK;
}

HRESULT CommandTarget::GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  if (iTInfo != 0 || dispatchMap().typeLib() == nullptr) return DISP_E_BADINDEX;
  ITypeLib* lib = nullptr;
  HRESULT hr = moduleTypeLib(*dispatchMap().typeLib(), &lib);
  if (FAILED(hr)) return hr;
#if defined(_WIN32)
  // The home runtime's library is compiled from the IDL, whose order of
  // types need not be the generator's: the default interface (the first of
  // the map) is found by its identifier.
  hr = dispatchMap().interfaces().empty() ? TYPE_E_ELEMENTNOTFOUND
                                          : lib->GetTypeInfoOfGuid(dispatchMap().interfaces()[0], ppTInfo);
#else
  hr = lib->GetTypeInfo(dispatchMap().typeIndex(), ppTInfo);
#endif
  lib->Release();
  return hr;
}

HRESULT CommandTarget::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID,
                                     DISPID* rgDispId) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (cNames == 0) return S_OK;
  if (rgszNames == nullptr || rgDispId == nullptr) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) rgDispId[i] = DISPID_UNKNOWN;
  if (rgszNames[0] == nullptr) return DISP_E_UNKNOWNNAME;
  const MemberInfo* member = dispatchMap().find(oleText(rgszNames[0]));
  if (member == nullptr) return DISP_E_UNKNOWNNAME;
  rgDispId[0] = member->dispid;
  HRESULT hr = S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    if (rgszNames[i] != nullptr) {
      const std::u16string name = oleText(rgszNames[i]);
      for (unsigned p = 0; p < member->paramCount; ++p) {
        if (equalsIgnoringCase(member->params[p].name, name)) rgDispId[i] = static_cast<DISPID>(p);
      }
    }
    if (rgDispId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT CommandTarget::Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags,
                              DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                              UINT* puArgErr) {
  if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  const DISPPARAMS& dp = pDispParams != nullptr ? *pDispParams : none;
  if ((dp.cArgs > 0 && dp.rgvarg == nullptr) || dp.cNamedArgs > dp.cArgs ||
      (dp.cNamedArgs > 0 && dp.rgdispidNamedArgs == nullptr)) {
    return E_INVALIDARG;
  }
  const DispatchMap& map = dispatchMap();
  const MemberInfo* member = map.find(dispIdMember);
  if (member == nullptr) return DISP_E_MEMBERNOTFOUND;
  UINT argErrScratch = 0;
  UINT& argErr = puArgErr != nullptr ? *puArgErr : argErrScratch;

  ExceptionScope scope;
  VARIANT discard;
  VariantInit(&discard);
  VARIANT* result = pVarResult != nullptr ? pVarResult : &discard;
  VariantInit(result);

  if (member->kind == MemberKind::kProperty) {
    if (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      if (member->readOnly || member->put == nullptr) {
        return scope.finish(refuseReadOnlySet(map, scope.pending()), pExcepInfo);
      }
      if (dp.cArgs != 1) return DISP_E_BADPARAMCOUNT;
      if (dp.cNamedArgs != 1 || dp.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
        return DISP_E_PARAMNOTOPTIONAL;
      }
      ArgumentFrame frame(1);
      HRESULT hr = frame.set(0, dp.rgvarg[0], member->type);
      if (FAILED(hr)) {
        argErr = 0;
        return hr;
      }
      hr = member->put(*this, frame.values(), &discard);
      VariantClear(&discard);
      return scope.finish(hr, pExcepInfo);
    }
    if ((wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0) return DISP_E_MEMBERNOTFOUND;
    if (dp.cNamedArgs != 0) return DISP_E_NONAMEDARGS;
    if (dp.cArgs != 0) return DISP_E_BADPARAMCOUNT;
    result->vt = member->type == VT_VARIANT ? static_cast<VARTYPE>(VT_EMPTY) : member->type;
    HRESULT hr = member->invoke(*this, nullptr, result);
    if (FAILED(hr)) VariantClear(result);
    VariantClear(&discard);
    return scope.finish(hr, pExcepInfo);
  }

  if ((wFlags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET)) == 0) return DISP_E_MEMBERNOTFOUND;
  const unsigned count = member->paramCount;
  if (dp.cArgs > count) return DISP_E_BADPARAMCOUNT;
  // Where each parameter's value is in rgvarg, or -1 when not given; on the
  // stack for the usual handful of parameters.
  long inlineSources[8];
  std::unique_ptr<long[]> heapSources;
  long* sourceOf = inlineSources;
  if (count > 8) {
    heapSources = std::make_unique<long[]>(count);
    sourceOf = heapSources.get();
  }
  for (unsigned i = 0; i < count; ++i) sourceOf[i] = -1;
  const UINT positional = dp.cArgs - dp.cNamedArgs;
  for (UINT i = 0; i < positional; ++i) sourceOf[i] = static_cast<long>(dp.cArgs - 1 - i);
  for (UINT j = 0; j < dp.cNamedArgs; ++j) {
    DISPID id = dp.rgdispidNamedArgs[j];
    if (id < 0 || static_cast<unsigned>(id) >= count || sourceOf[id] != -1) {
      argErr = j;
      return DISP_E_PARAMNOTFOUND;
    }
    sourceOf[id] = static_cast<long>(j);
  }
  ArgumentFrame frame(count);
  for (unsigned i = 0; i < count; ++i) {
    const ParamInfo& param = member->params[i];
    long from = sourceOf[i];
    if (from < 0 || isMissing(dp.rgvarg[from])) {
      if (!param.optional) {
        if (from >= 0) argErr = static_cast<UINT>(from);
        return DISP_E_PARAMNOTOPTIONAL;
      }
      frame.setMissing(i);
      continue;
    }
    HRESULT hr = frame.set(i, dp.rgvarg[from], param.type);
    if (FAILED(hr)) {
      argErr = static_cast<UINT>(from);
      return hr;
    }
  }
  result->vt = member->type == VT_VARIANT ? static_cast<VARTYPE>(VT_EMPTY) : member->type;
  HRESULT hr = member->invoke(*this, frame.values(), result);
  if (FAILED(hr)) VariantClear(result);
  if (discard.vt != VT_EMPTY) VariantClear(&discard);
  return scope.finish(hr, pExcepInfo);
}

HRESULT CommandTarget::raiseException(WORD code, std::u16string_view description) {
  PendingException* pending = tCurrentException;
  if (pending == nullptr) return DISP_E_EXCEPTION;
#if defined(_WIN32)
  // The home platform's script engines read only scode (a wCode alone
  // reaches a script as no number, or as E_FAIL).
  return raise(*pending, 0, MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, code), dispatchMap().source(),
               description);
#else
  return raise(*pending, code, 0, dispatchMap().source(), description);
#endif
}

HRESULT CommandTarget::raiseException(WORD code, std::string_view description) {
  return raiseException(code, std::u16string_view(utf8ToUtf16(description)));
}

HRESULT CommandTarget::raiseError(HRESULT scode, std::u16string_view description) {
  PendingException* pending = tCurrentException;
  if (pending == nullptr) return DISP_E_EXCEPTION;
  return raise(*pending, 0, scode, dispatchMap().source(), description);
}

const MemberInfo* DispatchMap::find(DISPID dispid) const {
  // Identifiers usually run 1, 2, 3 ... in table order.
  if (dispid >= 1 && static_cast<std::size_t>(dispid) <= members_.size() &&
      members_[dispid - 1].dispid == dispid) {
    return &members_[dispid - 1];
  }
  for (const MemberInfo& m : members_) {
    if (m.dispid == dispid) return &m;
  }
  return nullptr;
}

const MemberInfo* DispatchMap::find(std::u16string_view name) const {
  for (const MemberInfo& m : members_) {
    if (equalsIgnoringCase(m.name, name)) return &m;
  }
  return nullptr;
}

}  // namespace vx::runtime::server
