// The base of every automation object of a server: reference counting, the
// final-release notification and one generic IDispatch that serves every
// class from its dispatch map.
//
// A class derives from CommandTarget, declares
//     const vx::runtime::server::DispatchMap& dispatchMap() const override;
// (the generator defines it) and implements one member function per member of
// its description, named and typed by these rules:
//   method Foo(a: I4, b: BSTR, c: VARIANT optional): BSTR
//       HRESULT Foo(LONG a, BSTR b, const VARIANT& c, BSTR* result);
//   property Bar: I4            HRESULT GetBar(LONG* result);
//                               HRESULT SetBar(LONG value);   (not if readonly)
// Arguments are borrowed; results belong to the caller. A member reports a
// failure to its client with `return raiseException(...)`.
//
// What the generic Invoke guarantees every member (so no member checks it):
//  - the argument count is within the declaration (DISP_E_BADPARAMCOUNT) and
//    every required argument is there (DISP_E_PARAMNOTOPTIONAL);
//  - each argument is coerced to its declared type with VariantChangeType
//    (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, with *puArgErr naming it);
//    VARIANT parameters arrive as the caller passed them, by-reference ones
//    included, and omitted optional ones as VT_ERROR/DISP_E_PARAMNOTFOUND;
//  - a property put carries its value as the named argument
//    DISPID_PROPERTYPUT; a put of a read-only property is refused with
//    DISP_E_EXCEPTION and scode CTL_E_SETNOTSUPPORTED before any code of the
//    class runs;
//  - named arguments of methods are matched to parameters by position
//    identifier (GetIDsOfNames maps parameter names to 0, 1, ...).
//
// Lifetime: an object starts with one reference, held by whoever created it,
// and holds one application lock of its module while it exists, so the
// module is not unloaded under it. When the last reference goes,
// OnFinalRelease runs; the default deletes the object.
//
// Thread-safety: reference counting is atomic and the dispatch machinery
// keeps no per-object state, so calls may come from any thread; serialising
// the members' own state is the class's business.
#pragma once

#include <atomic>
#include <string_view>

#include "platform/runtime/interfaces.h"
#include "platform/runtime/server/dispatch_map.h"

// The error a put of a read-only property reports in EXCEPINFO::scode
// ("Set not supported (read-only property)").
#if !defined(CTL_E_SETNOTSUPPORTED)  // the home runtime's headers define it
constexpr HRESULT CTL_E_SETNOTSUPPORTED = static_cast<HRESULT>(0x800A017Fu);
#endif

namespace vx::runtime::server {

class CommandTarget : public IDispatch {
 public:
  CommandTarget(const CommandTarget&) = delete;
  CommandTarget& operator=(const CommandTarget&) = delete;

  // IUnknown. QueryInterface answers IUnknown, IDispatch and every interface
  // of the class's dispatch map with the same pointer.
  HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG AddRef() override;
  ULONG Release() override;

  // IDispatch, served from dispatchMap() (see the file comment).
  HRESULT GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                        DISPID* rgDispId) override;
  HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // The members of the object's class; defined by the generated code.
  virtual const DispatchMap& dispatchMap() const = 0;

  // Finds the CommandTarget behind an interface pointer of this module, or
  // nullptr for any other object (another module's, or a foreign one). A
  // member uses it to accept only its own server's objects as arguments.
  static CommandTarget* fromDispatch(IDispatch* object);

 protected:
  CommandTarget();
  virtual ~CommandTarget();

  // Runs when the last reference is released; the default deletes the
  // object. An override that does more calls CommandTarget::OnFinalRelease
  // last (or deletes the object itself).
  virtual void OnFinalRelease();

  // Makes the member being invoked fail with DISP_E_EXCEPTION and the given
  // EXCEPINFO: `code` in wCode (32000 for an application error), the
  // description, and the class's ProgID as source. Returns DISP_E_EXCEPTION
  // for the member to return. Outside an Invoke on this thread it only
  // returns the code. On the home platform the code travels in scode
  // instead, as the failure 0x800A0000 | code (wCode 0): its script engines
  // take the error number from scode alone, and VBScript shows a code of
  // that facility as Err.Number = code.
  // REQUIRES: code != 0.
  HRESULT raiseException(WORD code, std::u16string_view description);
  // As raiseException with UTF-8 text.
  HRESULT raiseException(WORD code, std::string_view description);
  // As raiseException, but with a failure HRESULT in scode (wCode 0).
  HRESULT raiseError(HRESULT scode, std::u16string_view description);

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace vx::runtime::server
