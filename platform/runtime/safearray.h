// SAFEARRAY, the runtime's self-describing array, one-dimensional here.
//
// An array knows its element type, its lower bound and element count, and a
// lock count; while locked (AccessData, Lock) its data stays put and it
// cannot be destroyed. Element types: every fixed-size scalar type of the
// variant (VT_I1 ... VT_UI8, VT_INT, VT_UINT, VT_R4, VT_R8, VT_CY, VT_DATE,
// VT_BOOL, VT_ERROR), VT_BSTR, VT_VARIANT, VT_UNKNOWN and VT_DISPATCH; the
// array owns its strings, variants and (counted) interface references.
//
// Not thread-safe: one thread at a time per array.
#pragma once

#include "platform/registry/base_types.h"
#include "platform/runtime/hresult.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

typedef USHORT VARTYPE;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
typedef SAFEARRAYBOUND* LPSAFEARRAYBOUND;

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  SAFEARRAYBOUND rgsabound[1];
};
typedef SAFEARRAY* LPSAFEARRAY;

constexpr USHORT FADF_AUTO = 0x0001;
constexpr USHORT FADF_STATIC = 0x0002;
constexpr USHORT FADF_EMBEDDED = 0x0004;
constexpr USHORT FADF_FIXEDSIZE = 0x0010;
constexpr USHORT FADF_RECORD = 0x0020;
constexpr USHORT FADF_HAVEIID = 0x0040;
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_DISPATCH = 0x0400;
constexpr USHORT FADF_VARIANT = 0x0800;

// A new array of `cElements` zeroed elements (empty strings, VT_EMPTY
// variants, null references) with lower bound `lLbound`. Returns nullptr for
// an unsupported element type, an element count whose size overflows, or
// when memory runs out.
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements);

// As SafeArrayCreateVector with the bound in rgsabound[0]. Only cDims == 1 is
// supported: other dimension counts return nullptr.
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound);

// Frees the elements and the array. S_OK (also for nullptr);
// DISP_E_ARRAYISLOCKED while locked (nothing freed).
HRESULT SafeArrayDestroy(SAFEARRAY* psa);

// Number of dimensions (1), 0 for nullptr.
UINT SafeArrayGetDim(SAFEARRAY* psa);

// Size of one element in bytes, 0 for nullptr.
UINT SafeArrayGetElemsize(SAFEARRAY* psa);

// The element type. S_OK; E_INVALIDARG for null pointers.
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt);

// Bounds of dimension `nDim` (1-based). The upper bound of an empty array
// is lLbound - 1. S_OK; DISP_E_BADINDEX for a dimension that does not exist;
// E_INVALIDARG for null pointers.
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound);

// Lock count up and down. Unlock of an unlocked array: E_UNEXPECTED.
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);

// Locks the array and returns its data; pair with SafeArrayUnaccessData.
// E_INVALIDARG for null pointers.
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);

// Copies element rgIndices[0] out to `pv`: strings as new BSTRs, variants
// through VariantCopy, references AddRef'd. S_OK; DISP_E_BADINDEX outside
// the bounds; E_INVALIDARG for null pointers; E_OUTOFMEMORY.
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);

// Stores a copy of *pv (for VT_BSTR, VT_UNKNOWN and VT_DISPATCH `pv` is the
// BSTR or interface pointer itself, as in the standard) in element
// rgIndices[0], releasing what was there. Errors as SafeArrayGetElement.
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv);

// A deep copy in *ppsaOut (nullptr for a null source). S_OK; E_INVALIDARG
// for a null ppsaOut; E_OUTOFMEMORY.
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut);

// Changes the element count (and lower bound) of dimension 1, keeping the
// elements that stay and zero-filling new ones. DISP_E_ARRAYISLOCKED while
// locked; E_INVALIDARG for null pointers; E_OUTOFMEMORY.
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew);

#endif  // _WIN32
