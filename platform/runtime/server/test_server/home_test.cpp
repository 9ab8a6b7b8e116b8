// The home platform's side of platform/registry and platform/runtime under
// test: the registry helpers over the real registry, the BSTR helpers over
// the real BSTRs, and the server class library inside a real module
// (vxtestserver.dll, beside this program) driven through the real runtime.
// Built by the cross build (VX_HOME_TESTS) and run under Wine:
//   wine build/home/platform/runtime/server/test_server/runtime_home_test.exe
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/runtime/bstr.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/text.h"

namespace {

using vx::runtime::BstrHolder;

// A key of the current user's registry that the test owns and removes.
class ScratchKey {
 public:
  ScratchKey() : path_("Software\\VxHomeTest-" + std::to_string(vx::os::processId())) {}
  ~ScratchKey() { RegDeleteTreeA(HKEY_CURRENT_USER, path_.c_str()); }
  ScratchKey(const ScratchKey&) = delete;
  ScratchKey& operator=(const ScratchKey&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(HomeRegistry, ValuesRoundTripAsUtf8AndErrorsAreTheRegistrys) {
  namespace reg = vx::registry;
  ScratchKey key;
  const std::string sub = key.path() + "\\Caf\xC3\xA9";
  const std::string texts[] = {"", "plain", "caf\xC3\xA9 \xE2\x82\xAC", "C:\\Program Files\\x.dll"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(reg::setString(HKEY_CURRENT_USER, sub, "Name", text), ERROR_SUCCESS);
    std::string back = "old";
    ASSERT_EQ(reg::getString(HKEY_CURRENT_USER, sub, "Name", back), ERROR_SUCCESS);
    EXPECT_EQ(back, text);
  }
  // The default value is the empty name.
  ASSERT_EQ(reg::setString(HKEY_CURRENT_USER, sub, "", "default"), ERROR_SUCCESS);
  std::string text;
  ASSERT_EQ(reg::getString(HKEY_CURRENT_USER, sub, "", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "default");

  ASSERT_EQ(reg::setDword(HKEY_CURRENT_USER, sub, "Level", 0xFEDCBA98u), ERROR_SUCCESS);
  ULONGLONG number = 0;
  ASSERT_EQ(reg::getInteger(HKEY_CURRENT_USER, sub, "Level", number), ERROR_SUCCESS);
  EXPECT_EQ(number, 0xFEDCBA98u);

  // A value of the other kind, a missing value and a missing key.
  EXPECT_EQ(reg::getString(HKEY_CURRENT_USER, sub, "Level", text), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg::getInteger(HKEY_CURRENT_USER, sub, "Name", number), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(reg::getString(HKEY_CURRENT_USER, sub, "Absent", text), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg::getString(HKEY_CURRENT_USER, key.path() + "\\Absent", "Name", text), ERROR_FILE_NOT_FOUND);

  std::vector<std::string> names;
  ASSERT_EQ(reg::setString(HKEY_CURRENT_USER, key.path() + "\\Second", "", "x"), ERROR_SUCCESS);
  ASSERT_EQ(reg::subkeyNames(HKEY_CURRENT_USER, key.path(), names), ERROR_SUCCESS);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Caf\xC3\xA9", "Second"}));
  EXPECT_EQ(reg::subkeyNames(HKEY_CURRENT_USER, key.path() + "\\Absent", names), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(names.empty());
  EXPECT_FALSE(reg::errorText(ERROR_FILE_NOT_FOUND).empty());
}

TEST(HomeBstr, TextCrossesToAndFromTheRuntimesBstrsWhole) {
  using namespace vx::runtime;
  const std::u16string texts[] = {u"", u"plain", std::u16string(u"a\0b\0", 4), u"caf\u00e9 \U0001F600"};
  for (const std::u16string& text : texts) {
    BstrHolder b(textToBstr(text));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(SysStringLen(b.get()), text.size());
    EXPECT_EQ(bstrText(b.get()), text);
  }
  BstrHolder utf8(utf8ToBstr("caf\xC3\xA9"));
  EXPECT_EQ(SysStringLen(utf8.get()), 4u);
  EXPECT_EQ(utf8.get()[3], L'\u00e9');
  EXPECT_EQ(bstrToUtf8(utf8.get()), "caf\xC3\xA9");
  EXPECT_EQ(bstrText(nullptr), u"");
  EXPECT_EQ(oleText(L"Name"), u"Name");
}

// The test server module, loaded from beside this program.
class HomeServer : public testing::Test {
 protected:
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
  using Entry = HRESULT (*)();

  void SetUp() override {
    ASSERT_TRUE(module_.open("vxtestserver.dll").ok());
    getClassObject_ = reinterpret_cast<GetClassObject>(module_.symbol("DllGetClassObject"));
    canUnloadNow_ = reinterpret_cast<Entry>(module_.symbol("DllCanUnloadNow"));
    register_ = reinterpret_cast<Entry>(module_.symbol("DllRegisterServer"));
    unregister_ = reinterpret_cast<Entry>(module_.symbol("DllUnregisterServer"));
    ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
  }

  IDispatch* create() {
    IClassFactory* factory = nullptr;
    EXPECT_EQ(getClassObject_(kTestObject, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    if (factory == nullptr) return nullptr;
    IDispatch* object = nullptr;
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&object)), S_OK);
    factory->Release();
    return object;
  }

  static DISPID idOf(IDispatch* object, const wchar_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK) << name;
    return id;
  }

  // {AC05BEAA-221F-49B5-9F26-4BA0CF8E4940}, TestObject of test_server.members.
  static constexpr CLSID kTestObject = {0xAC05BEAA, 0x221F, 0x49B5, {0x9F, 0x26, 0x4B, 0xA0, 0xCF, 0x8E, 0x49, 0x40}};

  vx::os::DynamicLibrary module_;
  GetClassObject getClassObject_ = nullptr;
  Entry canUnloadNow_ = nullptr;
  Entry register_ = nullptr;
  Entry unregister_ = nullptr;
};

TEST_F(HomeServer, InvokeCoercesThroughTheRuntimeAndRaisesInScode) {
  IDispatch* object = create();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);

  // Names ignore case; the arguments are coerced by the runtime's
  // VariantChangeType (a string "2" becomes the I4 2).
  const DISPID add = idOf(object, L"aDD");
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[1].vt = VT_BSTR;
  args[1].bstrVal = SysAllocString(L"2");
  args[0].vt = VT_I4;
  args[0].lVal = 40;
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  ASSERT_EQ(object->Invoke(add, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 42);
  VariantClear(&args[1]);

  // An application error: 32000 travels in scode, as the script engines
  // read it, with the description and the ProgID as source.
  VARIANT reason;
  VariantInit(&reason);
  reason.vt = VT_I4;
  reason.lVal = 7;
  DISPPARAMS failParams{&reason, nullptr, 1, 0};
  EXCEPINFO info{};
  ASSERT_EQ(object->Invoke(idOf(object, L"Fail"), IID_NULL, 0, DISPATCH_METHOD, &failParams, nullptr, &info, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.wCode, 0);
  EXPECT_EQ(static_cast<ULONG>(info.scode), 0x800A7D00u);
  EXPECT_EQ(vx::runtime::bstrToUtf8(info.bstrDescription), "Fail called with reason 7");
  EXPECT_EQ(vx::runtime::bstrToUtf8(info.bstrSource), "VXTest.TestObject");
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);

  // A put of a read-only property is refused before any code of the class.
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_I4;
  value.lVal = 1;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS putParams{&value, &named, 1, 1};
  info = EXCEPINFO{};
  ASSERT_EQ(object->Invoke(idOf(object, L"Count"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &putParams, nullptr, &info,
                           nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(info.scode, CTL_E_SETNOTSUPPORTED);
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);

  // Type information comes from the module's resource TYPELIB 1: the
  // default interface, with the member's name and help string.
  UINT count = 0;
  ASSERT_EQ(object->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ITypeInfo* type = nullptr;
  ASSERT_EQ(object->GetTypeInfo(0, 0, &type), S_OK);
  BSTR name = nullptr;
  ASSERT_EQ(type->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(vx::runtime::bstrToUtf8(name), "ITestObject200");
  SysFreeString(name);
  BSTR help = nullptr;
  ASSERT_EQ(type->GetDocumentation(add, nullptr, &help, nullptr, nullptr), S_OK);
  EXPECT_EQ(vx::runtime::bstrToUtf8(help), "Returns a + b.");
  SysFreeString(help);
  type->Release();

  object->Release();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(HomeServer, RegistrationWritesTheClassKeysAndUnregisteringTwiceSucceeds) {
  namespace reg = vx::registry;
  const std::string clsid = "CLSID\\{AC05BEAA-221F-49B5-9F26-4BA0CF8E4940}";
  ASSERT_EQ(register_(), S_OK);
  std::string path;
  ASSERT_EQ(reg::getString(HKEY_CLASSES_ROOT, clsid + "\\InProcServer32", "", path), ERROR_SUCCESS);
  EXPECT_EQ(path.find('/'), std::string::npos) << path;
  EXPECT_NE(path.find("vxtestserver.dll"), std::string::npos) << path;
  std::string model;
  ASSERT_EQ(reg::getString(HKEY_CLASSES_ROOT, clsid + "\\InProcServer32", "ThreadingModel", model), ERROR_SUCCESS);
  EXPECT_EQ(model, "Both");

  // The runtime finds the class by ProgID and loads the registered module.
  CLSID found{};
  ASSERT_EQ(CLSIDFromProgID(L"VXTest.TestObject", &found), S_OK);
  EXPECT_TRUE(IsEqualCLSID(found, kTestObject));
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IDispatch* object = nullptr;
  EXPECT_EQ(CoCreateInstance(found, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, reinterpret_cast<void**>(&object)),
            S_OK);
  if (object != nullptr) object->Release();
  // The library is registered with the runtime, so it loads by identifier.
  ITypeLib* lib = nullptr;
  const GUID libid = {0xAA6AB128, 0xD935, 0x420B, {0xA3, 0xC6, 0x14, 0x6D, 0xC0, 0xC7, 0x2C, 0x3B}};
  EXPECT_EQ(LoadRegTypeLib(libid, 1, 2, 0, &lib), S_OK);
  if (lib != nullptr) lib->Release();
  CoUninitialize();

  EXPECT_EQ(unregister_(), S_OK);
  EXPECT_EQ(reg::getString(HKEY_CLASSES_ROOT, clsid + "\\InProcServer32", "", path), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg::getString(HKEY_CLASSES_ROOT, "VXTest.TestObject\\CLSID", "", path), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(unregister_(), S_OK);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
