// The runtime's base interfaces as C++ abstract classes, in the standard
// method order so that a vtable matches the standard layout.
//
// Reference counting: AddRef/Release count references to one object; the
// object frees itself when the count returns to 0. QueryInterface hands out
// a counted reference (or nullptr and E_NOINTERFACE). Whether an object may
// be used from several threads is each object's own contract.
#pragma once

#include "platform/registry/base_types.h"
#include "platform/runtime/dispatch_types.h"
#include "platform/runtime/guid.h"
#include "platform/runtime/hresult.h"
#include "platform/runtime/variant.h"

#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

struct ITypeInfo;

struct IUnknown {
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};

struct IDispatch : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                                  LCID lcid, DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid,
                                           WORD wFlags, DISPPARAMS* pDispParams,
                                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                           UINT* puArgErr) = 0;
};
typedef IUnknown* LPUNKNOWN;
typedef IDispatch* LPDISPATCH;
