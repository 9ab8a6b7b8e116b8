/*
 * Builds, copies, resizes and frees one-dimensional arrays whose element type sits in a hidden
 * header. Creation fixes the type and element size; later calls find the type by stepping back
 * from the descriptor pointer, so they work only on arrays created here. Reads, writes and
 * whole-array copies share one element copier, and owned values are released by one clearing
 * routine that leaves zeroed slots. Data and descriptor are separate allocations, so a resize
 * swaps the data while the descriptor keeps its address.
 */
#include "platform/runtime/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/runtime/interfaces.h"
#include "platform/runtime/variant.h"

namespace {

// The element type lives in a header just before the descriptor, as the
// FADF_HAVEVARTYPE layout has it.
struct ArrayBlock {
  VARTYPE vt;
  SAFEARRAY array;
};

// Valid only for a descriptor embedded in an ArrayBlock: the subtraction undoes the offset of
// `array`, including any padding after `vt`.
ArrayBlock* blockOf(SAFEARRAY* psa) {
  return reinterpret_cast<ArrayBlock*>(reinterpret_cast<char*>(psa) -
                                       offsetof(ArrayBlock, array));
}

// Gives the element size in bytes and sets the flags for what the elements own. Zero marks an
// unsupported type and must be caught before boundsFit divides by it.
ULONG elementSize(VARTYPE vt, USHORT& features) {
  features = FADF_HAVEVARTYPE;
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR: features |= FADF_BSTR; return sizeof(BSTR);
    case VT_UNKNOWN: features |= FADF_UNKNOWN; return sizeof(IUnknown*);
    case VT_DISPATCH: features |= FADF_DISPATCH; return sizeof(IDispatch*);
    case VT_VARIANT: features |= FADF_VARIANT; return sizeof(VARIANT);
    default: return 0;
  }
}

VARTYPE typeOf(SAFEARRAY* psa) { return blockOf(psa)->vt; }

// Releases what elements [first, first + count) own and zeroes them.
void clearElements(SAFEARRAY* psa, ULONG first, ULONG count) {
  char* base = static_cast<char*>(psa->pvData) + static_cast<std::size_t>(first) * psa->cbElements;
  switch (typeOf(psa)) {
    case VT_BSTR:
      for (ULONG i = 0; i < count; ++i) SysFreeString(reinterpret_cast<BSTR*>(base)[i]);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      for (ULONG i = 0; i < count; ++i) {
        if (IUnknown* p = reinterpret_cast<IUnknown**>(base)[i]) p->Release();
      }
      break;
    case VT_VARIANT:
      for (ULONG i = 0; i < count; ++i) VariantClear(reinterpret_cast<VARIANT*>(base) + i);
      break;
    default: break;
  }
  // Zero is the empty value of every supported type (null string, null reference, VT_EMPTY
  // variant), so a cleared slot can be cleared again without a second release.
  std::memset(base, 0, static_cast<std::size_t>(count) * psa->cbElements);
}

// Copies one element from `from` (an element slot, or for strings and
// interfaces the value itself) into the zeroed slot `to`.
HRESULT copyElement(VARTYPE vt, ULONG size, void* to, const void* from) {
  switch (vt) {
    case VT_BSTR: {
      BSTR src = *static_cast<BSTR const*>(from);
      BSTR copy = nullptr;
      // A null string stays null, so a null result from the copy can only mean that memory ran
      // out.
      if (src != nullptr) {
        copy = vx::runtime::copyBstr(src);
        if (copy == nullptr) return E_OUTOFMEMORY;
      }
      *static_cast<BSTR*>(to) = copy;
      return S_OK;
    }
    case VT_UNKNOWN:
    case VT_DISPATCH: {
      IUnknown* p = *static_cast<IUnknown* const*>(from);
      if (p != nullptr) p->AddRef();
      *static_cast<IUnknown**>(to) = p;
      return S_OK;
    }
    case VT_VARIANT: {
      auto* v = static_cast<VARIANT*>(to);
      // VariantCopy clears its destination first, so the slot must already hold a valid variant.
      VariantInit(v);
      return VariantCopy(v, static_cast<const VARIANT*>(from));
    }
    default:
      std::memcpy(to, from, size);
      return S_OK;
  }
}

// Whether an array of `count` elements of `size` bytes from `lbound` can be
// allocated and its upper bound still fits in a LONG.
bool boundsFit(ULONG count, ULONG size, LONG lbound) {
  // The upper bound is summed in long long: lbound 0x7FFFFFFF with count 2 gives 0x80000000, one
  // past the LONG maximum, and is refused, while count 1 passes.
  return count <= std::numeric_limits<std::size_t>::max() / size / 2 &&
         static_cast<long long>(lbound) + count - 1 <= std::numeric_limits<LONG>::max();
}

bool slotOf(SAFEARRAY* psa, LONG* indices, void*& slot) {
  // The subtraction is done in long long so that distant values do not wrap. With lower bound -1
  // and 3 elements, index 1 gives offset 2 and is accepted; index 2 gives offset 3 and is refused,
  // leaving `slot` unset.
  const long long offset = static_cast<long long>(indices[0]) - psa->rgsabound[0].lLbound;
  if (offset < 0 || offset >= static_cast<long long>(psa->rgsabound[0].cElements)) return false;
  slot = static_cast<char*>(psa->pvData) + static_cast<std::size_t>(offset) * psa->cbElements;
  return true;
}

}  // namespace

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  USHORT features = 0;
  const ULONG size = elementSize(vt, features);
  if (size == 0) return nullptr;
  if (!boundsFit(cElements, size, lLbound)) return nullptr;
  auto* block = static_cast<ArrayBlock*>(std::calloc(1, sizeof(ArrayBlock)));
  if (block == nullptr) return nullptr;
  // An empty array still gets room for one element, so a null result here always means a failed
  // allocation.
  void* data = std::calloc(cElements == 0 ? 1 : cElements, size);
  if (data == nullptr) {
    std::free(block);
    return nullptr;
  }
  block->vt = vt;
  SAFEARRAY* psa = &block->array;
  psa->cDims = 1;
  psa->fFeatures = features;
  psa->cbElements = size;
  psa->cLocks = 0;
  psa->pvData = data;
  psa->rgsabound[0] = {cElements, lLbound};
  return psa;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  if (cDims != 1 || rgsabound == nullptr) return nullptr;
  return SafeArrayCreateVector(vt, rgsabound[0].lLbound, rgsabound[0].cElements);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Elements go first, since clearing them needs both the data and the type in the header. The
  // block is then freed from its own start, because `psa` points inside it.
  clearElements(psa, 0, psa->rgsabound[0].cElements);
  std::free(psa->pvData);
  std::free(blockOf(psa));
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  *pvt = typeOf(psa);
  return S_OK;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (psa == nullptr || plLbound == nullptr) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (psa == nullptr || plUbound == nullptr) return E_INVALIDARG;
  if (nDim != 1) return DISP_E_BADINDEX;
  *plUbound = static_cast<LONG>(static_cast<long long>(psa->rgsabound[0].lLbound) +
                                psa->rgsabound[0].cElements - 1);
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // A count that wrapped to zero would make a locked array look unlocked to SafeArrayDestroy and
  // SafeArrayRedim.
  if (psa->cLocks == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
  ++psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  const HRESULT hr = SafeArrayLock(psa);
  if (FAILED(hr)) return hr;
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* slot;
  if (!slotOf(psa, rgIndices, slot)) return DISP_E_BADINDEX;
  const VARTYPE vt = typeOf(psa);
  // What `pv` held before is overwritten, not released, so the caller must clear an owning value
  // first.
  if (vt == VT_VARIANT) VariantInit(static_cast<VARIANT*>(pv));
  return copyElement(vt, psa->cbElements, pv, slot);
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  const VARTYPE vt = typeOf(psa);
  // Strings and interfaces are passed as themselves, so nullptr is a value.
  const bool byValue = vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_DISPATCH;
  if (pv == nullptr && !byValue) return E_INVALIDARG;
  void* slot;
  if (!slotOf(psa, rgIndices, slot)) return DISP_E_BADINDEX;
  // Build the new element aside first, so a failed copy leaves the old one.
  alignas(VARIANT) unsigned char fresh[sizeof(VARIANT)] = {};
  // copyElement wants the address of a slot. A string or interface arrives as `pv` itself, so
  // `&pv` plays the slot; for other types `pv` already points at the element.
  const HRESULT hr = copyElement(vt, psa->cbElements, fresh, byValue ? &pv : pv);
  if (FAILED(hr)) return hr;
  const LONG offset = rgIndices[0] - psa->rgsabound[0].lLbound;
  // The old value is released only after the new copy owns its own string or reference, so storing
  // an element back into its own slot works. The bits then move from `fresh` to the slot with
  // their ownership, and `fresh` must not be cleared.
  clearElements(psa, static_cast<ULONG>(offset), 1);
  std::memcpy(slot, fresh, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  const VARTYPE vt = typeOf(psa);
  SAFEARRAY* copy = SafeArrayCreateVector(vt, psa->rgsabound[0].lLbound,
                                          psa->rgsabound[0].cElements);
  if (copy == nullptr) return E_OUTOFMEMORY;
  for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * psa->cbElements;
    const HRESULT hr = copyElement(vt, psa->cbElements, static_cast<char*>(copy->pvData) + at,
                                   static_cast<char*>(psa->pvData) + at);
    if (FAILED(hr)) {
      // The copy began zeroed, so slots not yet reached are empty and the whole half-filled array
      // can be destroyed.
      SafeArrayDestroy(copy);
      return hr;
    }
  }
  *ppsaOut = copy;
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (psa == nullptr || psaboundNew == nullptr) return E_INVALIDARG;
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  const ULONG oldCount = psa->rgsabound[0].cElements;
  const ULONG newCount = psaboundNew->cElements;
  if (!boundsFit(newCount, psa->cbElements, psaboundNew->lLbound)) return E_INVALIDARG;
  void* data = std::calloc(newCount == 0 ? 1 : newCount, psa->cbElements);
  if (data == nullptr) return E_OUTOFMEMORY;
  const ULONG kept = oldCount < newCount ? oldCount : newCount;
  // Elements move bitwise: ownership travels with them.
  std::memcpy(data, psa->pvData, static_cast<std::size_t>(kept) * psa->cbElements);
  // Elements past the new count are released from the old block, which must still be in pvData:
  // shrinking from 4 to 1 keeps offset 0 and clears the three from offset 1.
  if (oldCount > kept) {
    std::memset(psa->pvData, 0, static_cast<std::size_t>(kept) * psa->cbElements);
    clearElements(psa, kept, oldCount - kept);
  }
  std::free(psa->pvData);
  psa->pvData = data;
  // Elements keep their position, not their index: when the lower bound moves from 1 to 0, the
  // element at index 1 is found at index 0.
  psa->rgsabound[0] = *psaboundNew;
  return S_OK;
}
