// The module's type library as the tests read it through ITypeLib: loaded
// from the file written beside the module (VX_AUTOMATION_TLB, which the
// including test defines) before each test and released after it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/runtime/bstr.h"
#include "platform/runtime/typelib.h"

namespace vx::automation::type_library_test {

// ASCII text as UTF-16.
inline std::u16string utf16(std::string_view text) { return std::u16string(text.begin(), text.end()); }

class LoadedTypeLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::u16string path = utf16(VX_AUTOMATION_TLB);
    ASSERT_EQ(LoadTypeLib(reinterpret_cast<LPCOLESTR>(path.c_str()), &library_), S_OK) << VX_AUTOMATION_TLB;
  }
  void TearDown() override {
    if (library_ != nullptr) library_->Release();
  }

  // The type info called `name`, with its reference, or nullptr.
  ITypeInfo* typeNamed(std::string_view name) {
    const std::u16string wanted = utf16(name);
    for (UINT i = 0; i < library_->GetTypeInfoCount(); ++i) {
      BSTR found = nullptr;
      if (FAILED(library_->GetDocumentation(static_cast<INT>(i), &found, nullptr, nullptr, nullptr))) continue;
      const bool same = std::u16string(found, SysStringLen(found)) == wanted;
      SysFreeString(found);
      ITypeInfo* info = nullptr;
      if (same) return SUCCEEDED(library_->GetTypeInfo(i, &info)) ? info : nullptr;
    }
    return nullptr;
  }

  ITypeLib* library_ = nullptr;
};

}  // namespace vx::automation::type_library_test
