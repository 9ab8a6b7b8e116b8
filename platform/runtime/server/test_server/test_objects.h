// The objects of the test server module: a creatable object with one member of
// every kind the dispatch machinery treats differently, and a child object
// that only the first creates. Tests only.
//
// Thread-safety: each object guards its own state with a mutex.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/runtime/server/server.h"

namespace vx::testserver {

class TestObject final : public vx::runtime::server::CommandTarget {
 public:
  TestObject();
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  HRESULT GetName(BSTR* result);
  HRESULT SetName(BSTR value);
  HRESULT GetCount(LONG* result);
  HRESULT Add(LONG a, LONG b, LONG* result);
  // Pads `text` on the left to `width` characters (default: no padding) with
  // the first character of `fill` (default '*').
  HRESULT Describe(BSTR text, const VARIANT& width, const VARIANT& fill, BSTR* result);
  // Raises error 32000 with the text "Fail called with reason N".
  HRESULT Fail(LONG reason);
  HRESULT Echo(const VARIANT& value, VARIANT* result);
  HRESULT GetSmall(SHORT* result);
  HRESULT SetSmall(SHORT value);
  HRESULT GetFlag(VARIANT_BOOL* result);
  HRESULT SetFlag(VARIANT_BOOL value);
  HRESULT GetWhen(DATE* result);
  HRESULT SetWhen(DATE value);
  HRESULT MakeChild(BSTR label, IDispatch** result);
  HRESULT IsOwnObject(IDispatch* object, VARIANT_BOOL* result);
  HRESULT GetReleased(LONG* result);
  HRESULT Bytes(SAFEARRAY* data, LONG* result);

 protected:
  void OnFinalRelease() override;

 private:
  std::mutex lock_;
  std::u16string name_;
  LONG count_ = 0;
  SHORT small_ = 0;
  VARIANT_BOOL flag_ = VARIANT_FALSE;
  DATE when_ = 0;
};

class TestChild final : public vx::runtime::server::CommandTarget {
 public:
  explicit TestChild(std::u16string label) : label_(std::move(label)) {}
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  HRESULT GetLabel(BSTR* result);

 private:
  std::u16string label_;
};

}  // namespace vx::testserver
