// Helpers for the tests that drive the automation module through the runtime
// in their own process, as a client would: the module registered in a
// registry of the test's own, objects made by name, and calls through
// IDispatch.
//
// The including test defines VX_AUTOMATION_MODULE and VX_REGSVR_PATH (the
// built module and vxregsvr). Not thread-safe beyond what the objects called
// are: each helper is one call on the caller's thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/os/os.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/variant.h"

namespace vx::automation::client_test {

// The exit status of `command` run by the shell with its output discarded;
// -1 when it did not exit.
inline int runQuiet(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A new empty directory `prefix` + the process id under the temporary
// directory (one left by an earlier run of the same id is removed first).
inline std::filesystem::path freshDirectory(const std::string& prefix) {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / (prefix + std::to_string(vx::os::processId()));
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path);
  return path;
}

// Registers the built module with vxregsvr in the registry that
// VX_REGISTRY_DIR names; vxregsvr's exit status (0 done).
inline int registerModule() {
  return runQuiet(std::string(VX_REGSVR_PATH) + " " + std::filesystem::canonical(VX_AUTOMATION_MODULE).string());
}

inline VARIANT i4(LONG value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return v;
}

// A new string variant; the caller clears it.
inline VARIANT text(const char16_t* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(value);
  return v;
}

// A new object of the class `progid` names, with its reference, or nullptr.
inline IDispatch* create(const char16_t* progid) {
  CLSID clsid;
  IDispatch* made = nullptr;
  if (CLSIDFromProgID(progid, &clsid) != S_OK ||
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&made)) != S_OK) {
    return nullptr;
  }
  return made;
}

// The dispatch identifier of member `name`; a failure of the test when there
// is none.
inline DISPID id(IDispatch* target, const char16_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID dispid = DISPID_UNKNOWN;
  EXPECT_EQ(target->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << "no member";
  return dispid;
}

// One call of member `name` with its arguments in natural order (they stay
// the caller's); a property put passes its value as the named argument
// DISPID_PROPERTYPUT and takes no result. The result goes to `result`
// (VT_EMPTY for none); an exception's texts are freed. Returns what Invoke
// returned.
inline HRESULT invoke(IDispatch* target, const char16_t* name, WORD flags, std::vector<VARIANT> args,
                      VARIANT* result) {
  std::vector<VARIANT> reversed(args.rbegin(), args.rend());
  const bool put = flags == DISPATCH_PROPERTYPUT;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), put ? &named : nullptr,
                    static_cast<UINT>(reversed.size()), put ? 1u : 0u};
  EXCEPINFO excep{};
  UINT argErr = 0;
  const HRESULT hr =
      target->Invoke(id(target, name), IID_NULL, 0, flags, &params, put ? nullptr : result, &excep, &argErr);
  SysFreeString(excep.bstrSource);
  SysFreeString(excep.bstrDescription);
  SysFreeString(excep.bstrHelpFile);
  return hr;
}

// The fixture of a suite that drives the module through the runtime: its
// SetUpTestSuite makes `root_` (freshDirectory), registers the module and
// sets `ready_` when all of that worked; each test then has a session
// (`session_`) at exception threshold 3, so that failures set the codes
// without an exception. The suite's statics are one per test program: one
// such suite in a program.
class ClientTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() {
    CoFreeUnusedLibraries();
    std::filesystem::remove_all(root_);
  }

  void SetUp() override {
    // A failed suite set-up would otherwise show every test as skipped.
    ASSERT_TRUE(ready_) << "the registry, the module or the queue manager could not be set up";
    session_ = create(u"VXAUTO200.VXSession");
    ASSERT_NE(session_, nullptr);
    ASSERT_EQ(invoke(session_, u"ExceptionThreshold", DISPATCH_PROPERTYPUT, {i4(3)}, nullptr), S_OK);
  }
  void TearDown() override {
    if (session_ != nullptr) session_->Release();
  }

  static inline std::filesystem::path root_;
  static inline bool ready_ = false;
  IDispatch* session_ = nullptr;
};

}  // namespace vx::automation::client_test
