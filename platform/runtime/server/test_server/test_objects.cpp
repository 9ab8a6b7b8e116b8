/*
 * Implements the dispatch members that tests call on a creatable object and on the child it hands
 * out. Members that touch an object's changeable state hold its mutex for the whole call; those
 * that work on their arguments alone take no lock. Failures come back as HRESULTs or through
 * raiseException. The count of finally released objects is shared by the whole module in an
 * atomic, outside the per-object locks.
 */
#include "platform/runtime/server/test_server/test_objects.h"

#include <new>
#include <string>

#include "vx_test_server_generated.h"

// The home runtime declares the sources of VariantChangeType and
// VariantCopyInd without const; they are only read.
namespace vx::testserver {
namespace {

// Objects finally released in this module's lifetime: what the
// final-release notification is observed through.
std::atomic<LONG> gReleased{0};

BSTR copy(const std::u16string& s) { return vx::runtime::textToBstr(s); }

}  // namespace

TestObject::TestObject() = default;

// Counts the object before the base class does its own final-release work, since the object may be
// gone once that call returns. TestChild has no such override and is not counted.
void TestObject::OnFinalRelease() {
  ++gReleased;
  CommandTarget::OnFinalRelease();
}

HRESULT TestObject::GetName(BSTR* result) {
  std::lock_guard guard(lock_);
  *result = copy(name_);
  return *result == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT TestObject::SetName(BSTR value) {
  std::lock_guard guard(lock_);
  name_ = vx::runtime::bstrText(value);
  return S_OK;
}

HRESULT TestObject::GetCount(LONG* result) {
  std::lock_guard guard(lock_);
  *result = count_;
  return S_OK;
}

HRESULT TestObject::Add(LONG a, LONG b, LONG* result) {
  std::lock_guard guard(lock_);
  // Counted before the range check, so an overflowing call also shows in GetCount.
  ++count_;
  // The sum may not fit: the caller learns that, rather than a wrapped value.
  long long sum = static_cast<long long>(a) + b;
  // Add(2147483647, 1) gives 2147483648 in 64 bits, above INT32_MAX: the call fails and leaves
  // *result unwritten.
  if (sum < INT32_MIN || sum > INT32_MAX) return DISP_E_OVERFLOW;
  *result = static_cast<LONG>(sum);
  return S_OK;
}

// With text "ab", width 5 and fill "-x", w is 5 and pad is '-', so the result is "---ab". A width
// of zero, below zero or not above the text's length leaves the text as it is.
HRESULT TestObject::Describe(BSTR text, const VARIANT& width, const VARIANT& fill, BSTR* result) {
  LONG w = 0;
  char16_t pad = u'*';
  // Automation passes an omitted optional argument as VT_ERROR with DISP_E_PARAMNOTFOUND; the
  // default then stands.
  if (!(width.vt == VT_ERROR && width.scode == DISP_E_PARAMNOTFOUND)) {
    // A VT_I4 value owns no memory, so this variant needs no VariantClear; the BSTR made below
    // does, hence its holder.
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(&width), 0, VT_I4))) {
      return raiseException(32000, std::string_view("Describe: width is not a number"));
    }
    w = converted.lVal;
  }
  if (!(fill.vt == VT_ERROR && fill.scode == DISP_E_PARAMNOTFOUND)) {
    vx::runtime::VariantHolder converted;
    if (FAILED(VariantChangeType(converted.get(), const_cast<VARIANT*>(&fill), 0, VT_BSTR)) ||
        SysStringLen(converted->bstrVal) == 0) {
      return raiseException(32000, std::string_view("Describe: fill is not a character"));
    }
    pad = static_cast<char16_t>(converted->bstrVal[0]);
  }
  std::u16string out = vx::runtime::bstrText(text);
  if (w > 0 && out.size() < static_cast<std::size_t>(w)) out.insert(0, w - out.size(), pad);
  *result = copy(out);
  return *result == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT TestObject::Fail(LONG reason) {
  return raiseException(32000, "Fail called with reason " + std::to_string(reason));
}

// VariantCopyInd clears its destination first, so *result must already be an initialised variant.
// A by-reference value is followed to what it points to.
HRESULT TestObject::Echo(const VARIANT& value, VARIANT* result) { return VariantCopyInd(result, const_cast<VARIANT*>(&value)); }

HRESULT TestObject::GetSmall(SHORT* result) {
  std::lock_guard guard(lock_);
  *result = small_;
  return S_OK;
}

HRESULT TestObject::SetSmall(SHORT value) {
  std::lock_guard guard(lock_);
  small_ = value;
  return S_OK;
}

HRESULT TestObject::GetFlag(VARIANT_BOOL* result) {
  std::lock_guard guard(lock_);
  *result = flag_;
  return S_OK;
}

HRESULT TestObject::SetFlag(VARIANT_BOOL value) {
  std::lock_guard guard(lock_);
  flag_ = value;
  return S_OK;
}

HRESULT TestObject::GetWhen(DATE* result) {
  std::lock_guard guard(lock_);
  *result = when_;
  return S_OK;
}

HRESULT TestObject::SetWhen(DATE value) {
  std::lock_guard guard(lock_);
  when_ = value;
  return S_OK;
}

HRESULT TestObject::MakeChild(BSTR label, IDispatch** result) {
  auto* child = new (std::nothrow) TestChild(vx::runtime::bstrText(label));
  if (child == nullptr) return E_OUTOFMEMORY;
  *result = child;  // the creation reference passes to the caller
  return S_OK;
}

HRESULT TestObject::IsOwnObject(IDispatch* object, VARIANT_BOOL* result) {
  *result = fromDispatch(object) != nullptr ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Reads the module-wide count, so releases of other TestObject instances show here too.
HRESULT TestObject::GetReleased(LONG* result) {
  *result = gReleased.load();
  return S_OK;
}

HRESULT TestObject::Bytes(SAFEARRAY* data, LONG* result) {
  LONG low = 0, high = -1;
  if (FAILED(SafeArrayGetLBound(data, 1, &low)) || FAILED(SafeArrayGetUBound(data, 1, &high))) {
    return E_INVALIDARG;
  }
  void* raw = nullptr;
  if (FAILED(SafeArrayAccessData(data, &raw))) return E_INVALIDARG;
  LONG sum = 0;
  // raw points at the first element whatever the lower bound is: bounds 1 to 3 read raw[0] to
  // raw[2]. An empty array has high = low - 1 and sums to 0.
  for (LONG i = 0; i <= high - low; ++i) sum += static_cast<unsigned char*>(raw)[i];
  SafeArrayUnaccessData(data);
  *result = sum;
  return S_OK;
}

// No lock is needed: label_ is set in the constructor and not changed afterwards.
HRESULT TestChild::GetLabel(BSTR* result) {
  *result = copy(label_);
  return *result == nullptr ? E_OUTOFMEMORY : S_OK;
}

}  // namespace vx::testserver
