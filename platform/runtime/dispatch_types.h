// The records and constants of late-bound calls: DISPID, DISPPARAMS,
// EXCEPINFO and the DISPATCH_* kinds of an Invoke.
//
// Plain data; thread-safety is that of the memory holding them.
#pragma once

#include "platform/runtime/bstr.h"
#include "platform/runtime/hresult.h"
#include "platform/runtime/variant.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

typedef LONG DISPID;
typedef DISPID MEMBERID;

constexpr DISPID DISPID_UNKNOWN = -1;
constexpr DISPID DISPID_VALUE = 0;
constexpr DISPID DISPID_PROPERTYPUT = -3;
constexpr DISPID DISPID_NEWENUM = -4;
constexpr DISPID DISPID_EVALUATE = -5;
constexpr DISPID DISPID_CONSTRUCTOR = -6;
constexpr DISPID DISPID_DESTRUCTOR = -7;
constexpr DISPID DISPID_COLLECT = -8;

constexpr WORD DISPATCH_METHOD = 0x1;
constexpr WORD DISPATCH_PROPERTYGET = 0x2;
constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

// Arguments of an Invoke, last argument first in rgvarg; the first
// cNamedArgs entries of rgvarg are the named ones, identified by
// rgdispidNamedArgs (a property put names its value DISPID_PROPERTYPUT).
struct DISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// What a member that failed with DISP_E_EXCEPTION tells its caller. The
// callee allocates the strings; the caller frees them. Exactly one of wCode
// and scode is non-zero.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  SCODE scode;
};
typedef EXCEPINFO* LPEXCEPINFO;

#endif  // _WIN32
