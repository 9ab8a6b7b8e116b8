// Drives the test server module through the runtime as a client would:
// registration with vxregsvr, creation by ProgID, every dispatch path and
// error, type information, and unloading.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/text.h"
#include "platform/runtime/typelib.h"

namespace {

using vx::runtime::BstrHolder;
using vx::runtime::VariantHolder;

// Spelled out because the test sees the module as a client does and includes no server header. It
// has to equal CTL_E_SETNOTSUPPORTED of command_target.h.
constexpr HRESULT kSetNotSupported = static_cast<HRESULT>(0x800A017Fu);
// Two interfaces of the one test class. The second is the class's default and contains the members
// of the first under the same identifiers.
constexpr IID kIidObject100 = {0xAFCE8A40, 0x97E8, 0x46A5, {0x8C, 0xC3, 0x69, 0x23, 0x20, 0x48, 0xCC, 0x2E}};
constexpr IID kIidObject200 = {0x819FE07F, 0x7F1B, 0x4888, {0x92, 0x49, 0x80, 0x6C, 0x76, 0xB8, 0x3B, 0x30}};
constexpr CLSID kClsidTestObject = {0xAC05BEAA, 0x221F, 0x49B5, {0x9F, 0x26, 0x4B, 0xA0, 0xCF, 0x8E, 0x49, 0x40}};
constexpr GUID kLibid = {0xAA6AB128, 0xD935, 0x420B, {0xA3, 0xC6, 0x14, 0x6D, 0xC0, 0xC7, 0x2C, 0x3B}};

// Registration stores the path the module finds for itself, and a test compares it as text, so
// symbolic links and relative parts are resolved here. canonical throws when the file does not
// exist.
std::string modulePath() { return std::filesystem::canonical(VX_TEST_SERVER_PATH).string(); }

// Returns the tool's exit code, or -1 when it did not exit normally, for instance when a signal
// ended it. The string goes to the shell as it stands, so an option and a path fit in one
// argument, as in "-u " + modulePath().
int runRegsvr(const std::string& args) {
  std::string command = std::string(VX_REGSVR_PATH) + " " + args + " >/dev/null 2>&1";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A variant argument list in natural order; Invoke wants it reversed.
class Args {
 public:
  Args() = default;
  // Moving leaves the source's vector empty, so each VARIANT is cleared by one destructor only.
  // Declaring this constructor also removes the copy constructor, which would have duplicated the
  // owned strings and references.
  Args(Args&& other) noexcept : values_(std::move(other.values_)) {}
  Args& operator=(Args&&) = delete;
  // Like the other builders it returns an lvalue reference, so the case tables wrap a chain in
  // std::move to reach the move constructor before the temporary is destroyed.
  Args& i4(LONG v) { return add(VT_I4, [v](VARIANT& x) { x.lVal = v; }); }
  // The list owns the new string; VariantClear in the destructor frees it.
  Args& str(const char16_t* s) { return add(VT_BSTR, [s](VARIANT& x) { x.bstrVal = SysAllocString(s); }); }
  // The automation convention for an optional argument left out in the middle of a list: the place
  // is kept, but no value is given.
  Args& missing() { return add(VT_ERROR, [](VARIANT& x) { x.scode = DISP_E_PARAMNOTFOUND; }); }
  // Borrows `target`, which must outlive the call. VariantClear does not touch what a by-reference
  // VARIANT points to.
  Args& byRef(LONG* target) { return add(VT_BYREF | VT_I4, [target](VARIANT& x) { x.plVal = target; }); }
  // Takes a reference of its own, to balance the Release that VariantClear makes in the
  // destructor.
  Args& object(IDispatch* d) {
    d->AddRef();
    return add(VT_DISPATCH, [d](VARIANT& x) { x.pdispVal = d; });
  }
  ~Args() {
    for (VARIANT& v : values_) VariantClear(&v);
  }
  // Bitwise copies that own nothing: the strings and references stay with this Args, so the result
  // must not be cleared or used after it is gone. For example, i4(2).str(u"40") becomes rgvarg[0]
  // = "40" and rgvarg[1] = 2.
  std::vector<VARIANT> reversed() const { return {values_.rbegin(), values_.rend()}; }

 private:
  // `fill` must set the union field that matches `vt`, since VariantClear later goes by `vt` to
  // decide what to free.
  template <class F>
  Args& add(VARTYPE vt, F fill) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    fill(v);
    values_.push_back(v);
    return *this;
  }
  std::vector<VARIANT> values_;
};

// Everything one Invoke can write. argErr starts at 99, an index that no argument list here
// reaches, so a test can tell "not set" from index 0.
struct Outcome {
  HRESULT hr = S_OK;
  VariantHolder result;
  EXCEPINFO excep{};
  UINT argErr = 99;

  // The strings of an EXCEPINFO belong to the caller of Invoke. SysFreeString accepts nullptr, so
  // a call that raised nothing needs no special case.
  ~Outcome() {
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
  }
};

// The suite shares one registration in a private registry directory, while each test gets its own
// new object. A test that needs the module to become unused releases object_ itself and sets it to
// nullptr.
class DispatchTest : public ::testing::Test {
 protected:
  // The order matters: the directory must exist and VX_REGISTRY_DIR must be set before vxregsvr
  // starts, because the child process inherits the variable and writes its keys there. The process
  // id in the name keeps parallel runs apart, and remove_all clears what an earlier process with
  // the same id may have left.
  static void SetUpTestSuite() {
    registry_ = std::filesystem::temp_directory_path() /
                ("vx_dispatch_test_" + std::to_string(vx::os::processId()));
    std::filesystem::remove_all(registry_);
    std::filesystem::create_directories(registry_);
    vx::os::setEnv("VX_REGISTRY_DIR", registry_.c_str());
    ASSERT_EQ(runRegsvr(modulePath()), 0);
  }
  static void TearDownTestSuite() {
    CoFreeUnusedLibraries();
    std::filesystem::remove_all(registry_);
  }

  // Goes the whole way of a client: ProgID to CLSID through the registry, then module, class
  // object and new object. The one reference returned is the fixture's.
  void SetUp() override {
    CLSID clsid;
    ASSERT_EQ(CLSIDFromProgID(u"VXTest.TestObject", &clsid), S_OK);
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               reinterpret_cast<void**>(&object_)),
              S_OK);
  }
  void TearDown() override {
    // Null after a test that gave the object up early, and also when SetUp failed, since
    // GoogleTest runs TearDown then too.
    if (object_ != nullptr) object_->Release();
  }

  // Asks object_ only, so identifiers of another class, such as a child object's, must be looked
  // up on that object. The const_cast is there because the interface takes non-const names; a
  // failed lookup marks the test failed but lets it go on.
  DISPID id(const char16_t* name) {
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID dispid = 0;
    EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid), S_OK) << "member";
    return dispid;
  }

  // The late-bound route, GetIDsOfNames and then Invoke. The overload below takes the identifier
  // directly, which lets a test use one that does not exist.
  void call(Outcome& out, const char16_t* name, WORD flags, const Args& args,
            std::vector<DISPID> named = {}) {
    call(out, id(name), flags, args, std::move(named));
  }
  // `named` labels the first entries of the reversed list, that is, the last ones added to `args`.
  // With {2, 0} and str(u"ab").str(u"#"), rgvarg[0] = "#" goes to parameter 2 and rgvarg[1] = "ab"
  // to parameter 0.
  void call(Outcome& out, DISPID dispid, WORD flags, const Args& args, std::vector<DISPID> named = {}) {
    std::vector<VARIANT> list = args.reversed();
    DISPPARAMS dp{list.empty() ? nullptr : list.data(), named.empty() ? nullptr : named.data(),
                  static_cast<UINT>(list.size()), static_cast<UINT>(named.size())};
    out.hr = object_->Invoke(dispid, IID_NULL, 0, flags, &dp, out.result.get(), &out.excep, &out.argErr);
  }
  // A put has to label its value DISPID_PROPERTYPUT. Only the HRESULT is kept; a test that wants
  // the EXCEPINFO uses call instead.
  HRESULT put(const char16_t* name, const Args& value) {
    Outcome out;
    call(out, name, DISPATCH_PROPERTYPUT, value, {DISPID_PROPERTYPUT});
    return out.hr;
  }

  static inline std::filesystem::path registry_;
  IDispatch* object_ = nullptr;
};

TEST_F(DispatchTest, RegistrationWritesTheClassKeysAndProgIdRoundTrips) {
  std::string value;
  std::string clsidKey = "CLSID\\" + vx::runtime::guidToString(kClsidTestObject);
  // The empty value name stands for the key's default value, where registerServer puts the module
  // path.
  ASSERT_EQ(vx::registry::getString(HKEY_CLASSES_ROOT, clsidKey + "\\InProcServer32", "", value), 0);
  EXPECT_EQ(value, modulePath());
  ASSERT_EQ(vx::registry::getString(HKEY_CLASSES_ROOT, clsidKey + "\\InProcServer32", "ThreadingModel", value), 0);
  EXPECT_EQ(value, "Both");
  LPOLESTR progid = nullptr;
  ASSERT_EQ(ProgIDFromCLSID(kClsidTestObject, &progid), S_OK);
  EXPECT_EQ(std::u16string(progid), u"VXTest.TestObject");
  // ProgIDFromCLSID allocates the string for its caller.
  CoTaskMemFree(progid);

  CLSID clsid;
  EXPECT_EQ(CLSIDFromProgID(u"vxtest.testobject", &clsid), S_OK) << "ProgIDs ignore case";
  EXPECT_EQ(CLSIDFromProgID(u"VXTest.NoSuchClass", &clsid), CO_E_CLASSSTRING);
  void* none = nullptr;
  // A well-formed GUID that is registered, but as a library and not under CLSID, so no class is
  // found.
  EXPECT_EQ(CoCreateInstance(kLibid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, &none), REGDB_E_CLASSNOTREG);
  // Registration writes only InProcServer32, so a request limited to a local server has nothing to
  // start.
  EXPECT_EQ(CoCreateInstance(kClsidTestObject, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch, &none),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DispatchTest, BothInterfacesAreOneObjectAndOneDispatchMap) {
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(object_->QueryInterface(kIidObject100, reinterpret_cast<void**>(&a)), S_OK);
  ASSERT_EQ(object_->QueryInterface(kIidObject200, reinterpret_cast<void**>(&b)), S_OK);
  // One pointer for both interfaces means that a client may call through either and reach the same
  // dispatch map.
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();
  void* none = nullptr;
  // IClassFactory belongs to the class object, not to the objects it creates. The output must come
  // back null on refusal.
  EXPECT_EQ(object_->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
  EXPECT_EQ(none, nullptr);
}

TEST_F(DispatchTest, PropertiesAndMethods) {
  // Written as "NAME" and read back as "name": member names ignore case.
  EXPECT_EQ(put(u"NAME", Args().str(u"first")), S_OK);
  Outcome name;
  call(name, u"name", DISPATCH_PROPERTYGET, Args());
  ASSERT_EQ(name.hr, S_OK);
  ASSERT_EQ(name.result->vt, VT_BSTR);
  EXPECT_EQ(std::u16string(name.result->bstrVal), u"first");

  Outcome sum;
  call(sum, u"Add", DISPATCH_METHOD, Args().i4(2).str(u"40"));  // text coerced to I4
  ASSERT_EQ(sum.hr, S_OK);
  EXPECT_EQ(sum.result->vt, VT_I4);
  EXPECT_EQ(sum.result->lVal, 42);
  Outcome count;
  // Both flags together are what a script engine sends when it cannot tell a property from a call
  // without arguments. The value is 1 after the single Add above.
  call(count, u"Count", DISPATCH_PROPERTYGET | DISPATCH_METHOD, Args());
  EXPECT_EQ(count.result->lVal, 1);

  // A by-reference argument is read through its reference.
  LONG forty = 40;
  Outcome byRef;
  // The argument is VT_BYREF | VT_I4, yet the member receives the plain value: 40 + 1 = 41.
  call(byRef, u"Add", DISPATCH_METHOD, Args().byRef(&forty).i4(1));
  EXPECT_EQ(byRef.result->lVal, 41);

  // The lowest value an I2 holds. It is sent as I4, narrowed on the way in, and comes back as
  // VT_I2.
  EXPECT_EQ(put(u"Small", Args().i4(-32768)), S_OK);
  Outcome small;
  call(small, u"Small", DISPATCH_PROPERTYGET, Args());
  EXPECT_EQ(small.result->vt, VT_I2);
  EXPECT_EQ(small.result->iVal, -32768);
}

TEST_F(DispatchTest, OptionalArgumentsArriveMissing) {
  struct Case {
    const char* what;
    std::vector<DISPID> named;
    Args args;
    const char16_t* expected;
  };
  // Describe takes text (0), width (1) and fill (2), and pads on the left. "ab" at width 4 gets
  // two characters, "**ab", as the fill defaults to an asterisk; without a width the fill has no
  // effect and "ab" comes back unchanged. In the last case 3 is rgvarg[0] and named 1, while "ab"
  // stays positional.
  Case cases[] = {
      {"both omitted", {}, std::move(Args().str(u"ab")), u"ab"},
      {"width given", {}, std::move(Args().str(u"ab").i4(4)), u"**ab"},
      {"both given", {}, std::move(Args().str(u"ab").i4(4).str(u"-")), u"--ab"},
      {"width passed missing", {}, std::move(Args().str(u"ab").missing().str(u"-")), u"ab"},
      // Named arguments come first in rgvarg: here fill (2), then text (0).
      {"named fill and text", {2, 0}, std::move(Args().str(u"ab").str(u"#")), u"ab"},
      {"named width", {1}, std::move(Args().str(u"ab").i4(3)), u"*ab"},
  };
  // By reference because a Case holds an Args, which cannot be copied.
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out;
    call(out, u"Describe", DISPATCH_METHOD, c.args, c.named);
    ASSERT_EQ(out.hr, S_OK);
    EXPECT_EQ(std::u16string(out.result->bstrVal), c.expected);
  }
}

TEST_F(DispatchTest, EveryDispatchErrorIsReported) {
  LPOLESTR unknown[] = {const_cast<LPOLESTR>(u"NoSuchMember")};
  DISPID dispid = 0;
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, unknown, 1, 0, &dispid), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(dispid, DISPID_UNKNOWN);
  LPOLESTR withParams[] = {const_cast<LPOLESTR>(u"describe"), const_cast<LPOLESTR>(u"FILL"),
                           const_cast<LPOLESTR>(u"nope")};
  DISPID ids[3];
  // The first name is the member, the others its parameters. One unknown name fails the whole
  // call, but the known ones are still filled in: 4 for Describe and 2 for the position of its
  // fill parameter.
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, withParams, 3, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 4);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);

  struct Case {
    const char* what;
    DISPID dispid;
    WORD flags;
    Args args;
    std::vector<DISPID> named;
    HRESULT hr;
    UINT argErr;  // 99: not set
  };
  // argErr is an index into the reversed list. In "required argument missing" the first argument
  // is the empty one, and it sits at rgvarg[1], hence 1; in "type mismatch" the last argument is
  // "one", at rgvarg[0], hence 0. A wrong count has no single argument to blame and leaves 99.
  // 40000 overflows because an I2 ends at 32767.
  Case cases[] = {
      {"unknown dispatch id", 77, DISPATCH_METHOD, Args(), {}, DISP_E_MEMBERNOTFOUND, 99},
      {"too many arguments", 3, DISPATCH_METHOD, std::move(Args().i4(1).i4(2).i4(3)), {}, DISP_E_BADPARAMCOUNT, 99},
      {"too few arguments", 3, DISPATCH_METHOD, std::move(Args().i4(1)), {}, DISP_E_PARAMNOTOPTIONAL, 99},
      {"required argument missing", 3, DISPATCH_METHOD, std::move(Args().missing().i4(1)), {}, DISP_E_PARAMNOTOPTIONAL, 1},
      {"type mismatch", 3, DISPATCH_METHOD, std::move(Args().i4(1).str(u"one")), {}, DISP_E_TYPEMISMATCH, 0},
      {"overflow into I2", 7, DISPATCH_PROPERTYPUT, std::move(Args().i4(40000)), {DISPID_PROPERTYPUT}, DISP_E_OVERFLOW, 0},
      {"put without the named value", 1, DISPATCH_PROPERTYPUT, std::move(Args().str(u"x")), {}, DISP_E_PARAMNOTOPTIONAL, 99},
      {"get with an argument", 1, DISPATCH_PROPERTYGET, std::move(Args().i4(1)), {}, DISP_E_BADPARAMCOUNT, 99},
      {"named argument of a get", 1, DISPATCH_PROPERTYGET, std::move(Args().i4(1)), {0}, DISP_E_NONAMEDARGS, 99},
      {"unknown named argument", 4, DISPATCH_METHOD, std::move(Args().str(u"a").i4(1)), {9}, DISP_E_PARAMNOTFOUND, 0},
      {"named twice", 4, DISPATCH_METHOD, std::move(Args().str(u"a").i4(1)), {1, 1}, DISP_E_PARAMNOTFOUND, 1},
      {"method called as a put", 3, DISPATCH_PROPERTYPUT, std::move(Args().i4(1)), {DISPID_PROPERTYPUT}, DISP_E_MEMBERNOTFOUND, 99},
      {"object argument from text", 11, DISPATCH_METHOD, std::move(Args().str(u"x")), {}, DISP_E_TYPEMISMATCH, 0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome out;
    call(out, c.dispid, c.flags, c.args, c.named);
    EXPECT_EQ(out.hr, c.hr);
    EXPECT_EQ(out.argErr, c.argErr);
    // A failed call must leave the result empty, or a client could take a stale value for an
    // answer.
    EXPECT_EQ(out.result->vt, VT_EMPTY);
  }

  VARIANT v;
  VariantInit(&v);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // The riid of Invoke is reserved and must be IID_NULL; even an interface the object does
  // implement is refused.
  EXPECT_EQ(object_->Invoke(1, kIidObject100, 0, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

TEST_F(DispatchTest, ReadOnlySetIsRefusedBeforeTheObjectRuns) {
  Outcome out;
  call(out, u"Count", DISPATCH_PROPERTYPUT, Args().i4(5), {DISPID_PROPERTYPUT});
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  // An EXCEPINFO carries its error in wCode or in scode, with the other zero. A refused put uses
  // scode.
  EXPECT_EQ(out.excep.wCode, 0);
  EXPECT_EQ(out.excep.scode, kSetNotSupported);
  EXPECT_EQ(std::u16string(out.excep.bstrSource), u"VXTest.TestObject");
  EXPECT_NE(SysStringLen(out.excep.bstrDescription), 0u);
  // Count is still 0, as in a new object, so the value 5 never reached it.
  Outcome count;
  call(count, u"Count", DISPATCH_PROPERTYGET, Args());
  EXPECT_EQ(count.result->lVal, 0);
}

TEST_F(DispatchTest, RaisedErrorsCarryCodeSourceAndDescription) {
  Outcome out;
  call(out, u"Fail", DISPATCH_METHOD, Args().i4(7));
  EXPECT_EQ(out.hr, DISP_E_EXCEPTION);
  // The opposite of the refused put: an application error travels in wCode and scode stays 0. This
  // is the form raiseException gives away from the home platform.
  EXPECT_EQ(out.excep.wCode, 32000);
  EXPECT_EQ(out.excep.scode, 0);
  EXPECT_EQ(std::u16string(out.excep.bstrSource), u"VXTest.TestObject");
  EXPECT_EQ(std::u16string(out.excep.bstrDescription), u"Fail called with reason 7");

  // Without an EXCEPINFO the error still arrives and nothing leaks.
  std::vector<VARIANT> args(1);
  VariantInit(&args[0]);
  args[0].vt = VT_I4;
  DISPPARAMS dp{args.data(), nullptr, 1, 0};
  EXPECT_EQ(object_->Invoke(id(u"Fail"), IID_NULL, 0, DISPATCH_METHOD, &dp, nullptr, nullptr, nullptr),
            DISP_E_EXCEPTION);
}

TEST_F(DispatchTest, ObjectsPassBothWays) {
  Outcome child;
  call(child, u"MakeChild", DISPATCH_METHOD, Args().str(u"kid"));
  ASSERT_EQ(child.hr, S_OK);
  ASSERT_EQ(child.result->vt, VT_DISPATCH);
  // Borrowed from child.result, which holds the reference; `kid` is valid only while `child`
  // lives.
  IDispatch* kid = child.result->pdispVal;
  LPOLESTR label[] = {const_cast<LPOLESTR>(u"Label")};
  DISPID labelId;
  // Looked up on the child itself, since the fixture's id() would ask the parent's dispatch map.
  ASSERT_EQ(kid->GetIDsOfNames(IID_NULL, label, 1, 0, &labelId), S_OK);
  VariantHolder text;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  ASSERT_EQ(kid->Invoke(labelId, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, text.get(), nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string(text->bstrVal), u"kid");

  Outcome own;
  call(own, u"IsOwnObject", DISPATCH_METHOD, Args().object(kid));
  EXPECT_EQ(own.result->boolVal, VARIANT_TRUE);

  // A foreign object is told apart from the server's own.
  struct Foreign : IDispatch {
    // Answers just the two interfaces that any automation object has, so nothing marks it as one
    // of the server's.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      *ppv = nullptr;
      if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IDispatch)) return E_NOINTERFACE;
      *ppv = this;
      return S_OK;
    }
    // Constant counts, because the object lives on the stack: no Release may reach zero or delete
    // it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
      return E_NOTIMPL;
    }
  } foreign;
  Outcome notOwn;
  call(notOwn, u"IsOwnObject", DISPATCH_METHOD, Args().object(&foreign));
  // The foreign object is a valid argument of the declared type, so the call answers false rather
  // than failing.
  EXPECT_EQ(notOwn.result->boolVal, VARIANT_FALSE);
}

TEST_F(DispatchTest, TypeInformationAgreesWithTheDispatchMap) {
  ITypeInfo* info = nullptr;
  ASSERT_EQ(object_->GetTypeInfo(0, 0, &info), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_TRUE(IsEqualIID(attr->guid, kIidObject200));
  // Functions and properties are listed apart in the type information, so the total is split
  // between the two loops below.
  EXPECT_EQ(attr->cFuncs + attr->cVars, 13);
  // Every member the type information names answers under the same
  // identifier through the object, and its kind is what Invoke expects.
  for (UINT i = 0; i < attr->cFuncs; ++i) {
    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(i, &f), S_OK);
    // Room for the member's name and up to three parameter names, enough for Describe, which has
    // the three.
    BSTR names[4] = {};
    UINT count = 0;
    ASSERT_EQ(info->GetNames(f->memid, names, 4, &count), S_OK);
    // GetNames gives the member's name first and then one name for each parameter.
    EXPECT_EQ(count, static_cast<UINT>(f->cParams + 1));
    // The identifier comes from the type library on one side and from the object's dispatch map on
    // the other. Early-bound and late-bound clients reach the same member only while the two
    // agree.
    EXPECT_EQ(id(names[0]), f->memid);
    if (std::u16string(names[0]) == u"Describe") {
      EXPECT_EQ(f->cParamsOpt, 2);
      EXPECT_EQ(f->lprgelemdescParam[1].paramdesc.wParamFlags & PARAMFLAG_FOPT, PARAMFLAG_FOPT);
      EXPECT_EQ(f->elemdescFunc.tdesc.vt, VT_BSTR);
    }
    // The caller owns each name that GetNames returned, so all `count` of them are freed.
    for (UINT n = 0; n < count; ++n) SysFreeString(names[n]);
    info->ReleaseFuncDesc(f);
  }
  for (UINT i = 0; i < attr->cVars; ++i) {
    VARDESC* v = nullptr;
    ASSERT_EQ(info->GetVarDesc(i, &v), S_OK);
    BstrHolder name;
    ASSERT_EQ(info->GetDocumentation(v->memid, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(id(name.get()), v->memid);
    bool readOnly = (v->wVarFlags & VARFLAG_FREADONLY) != 0;
    // Exactly the properties marked read-only here should be those whose put Invoke refuses.
    EXPECT_EQ(readOnly, std::u16string(name.get()) == u"Count" || std::u16string(name.get()) == u"Released");
    info->ReleaseVarDesc(v);
  }
  FUNCDESC* beyond = nullptr;
  // Valid indexes run from 0 to cFuncs - 1, so cFuncs is the first one outside.
  EXPECT_EQ(info->GetFuncDesc(attr->cFuncs, &beyond), TYPE_E_ELEMENTNOTFOUND);
  // A null name among the names is refused, not read.
  LPOLESTR withNull[2] = {const_cast<LPOLESTR>(u"Describe"), nullptr};
  MEMBERID ids[2] = {};
  EXPECT_EQ(info->GetIDsOfNames(withNull, 2, ids), E_INVALIDARG);
  // Released only now because the check above still reads cFuncs; the attributes must go back to
  // `info` before its own Release.
  info->ReleaseTypeAttr(attr);

  // The first generation's interface is a leading part of the second: its
  // Add (3) reaches the same member.
  ITypeLib* lib = nullptr;
  ASSERT_EQ(info->GetContainingTypeLib(&lib, nullptr), S_OK);
  ITypeInfo* first = nullptr;
  ASSERT_EQ(lib->GetTypeInfoOfGuid(kIidObject100, &first), S_OK);
  LPOLESTR add[] = {const_cast<LPOLESTR>(u"ADD")};
  MEMBERID addId = 0;
  EXPECT_EQ(first->GetIDsOfNames(add, 1, &addId), S_OK);
  EXPECT_EQ(addId, id(u"Add"));
  first->Release();
  lib->Release();
  info->Release();
}

// The library as another client sees it: from the module file (without
// loading it), from the .tlb the build wrote, and through the registration.
TEST_F(DispatchTest, TypeLibraryLoadsFromFileModuleAndRegistry) {
  std::u16string moduleFile = vx::runtime::utf8ToUtf16(modulePath());
  std::u16string tlbFile = vx::runtime::utf8ToUtf16(VX_TEST_SERVER_TLB);
  ITypeLib* libs[3] = {};
  ASSERT_EQ(LoadTypeLib(moduleFile.c_str(), &libs[0]), S_OK);
  ASSERT_EQ(LoadTypeLib(tlbFile.c_str(), &libs[1]), S_OK);
  // The library is version 1.2. A request for 1.0 finds it because a higher minor version serves a
  // lower request; major 2 does not match, and minor 3 is more than the library offers.
  ASSERT_EQ(LoadRegTypeLib(kLibid, 1, 0, 0x409, &libs[2]), S_OK);
  ITypeLib* none = nullptr;
  EXPECT_EQ(LoadRegTypeLib(kLibid, 2, 0, 0, &none), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(LoadRegTypeLib(kLibid, 1, 3, 0, &none), TYPE_E_LIBNOTREGISTERED);
  for (ITypeLib* lib : libs) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_TRUE(IsEqualGUID(attr->guid, kLibid));
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 2);
    lib->ReleaseTLibAttr(attr);
    BstrHolder name;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    ASSERT_EQ(lib->GetDocumentation(-1, name.out(), nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name.get()), u"VXTESTSERVER");

    // The enumeration's constants.
    ITypeInfo* constants = nullptr;
    TYPEKIND kind;
    ASSERT_EQ(lib->GetTypeInfoType(0, &kind), S_OK);
    ASSERT_EQ(kind, TKIND_ENUM);
    ASSERT_EQ(lib->GetTypeInfo(0, &constants), S_OK);
    VARDESC* v = nullptr;
    // Index 1 is the second constant. Its negative value shows that the sign survives all three
    // ways of loading.
    ASSERT_EQ(constants->GetVarDesc(1, &v), S_OK);
    EXPECT_EQ(v->varkind, VAR_CONST);
    EXPECT_EQ(v->lpvarValue->vt, VT_I4);
    EXPECT_EQ(v->lpvarValue->lVal, -5);
    constants->ReleaseVarDesc(v);
    constants->Release();

    ITypeInfo* cls = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(kClsidTestObject, &cls), S_OK);
    INT flags = 0;
    HREFTYPE ref = 0;
    // The class lists more than one interface, and the one at index 1 carries the default flag.
    // The lines below resolve its reference handle to a type description and find the newer
    // interface there.
    ASSERT_EQ(cls->GetImplTypeFlags(1, &flags), S_OK);
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ASSERT_EQ(cls->GetRefTypeOfImplType(1, &ref), S_OK);
    ITypeInfo* iface = nullptr;
    ASSERT_EQ(cls->GetRefTypeInfo(ref, &iface), S_OK);
    TYPEATTR* ta = nullptr;
    ASSERT_EQ(iface->GetTypeAttr(&ta), S_OK);
    EXPECT_TRUE(IsEqualIID(ta->guid, kIidObject200));
    iface->ReleaseTypeAttr(ta);
    iface->Release();
    cls->Release();
    lib->Release();
  }
}

// Uses no fixture: the reader works on bytes in memory and needs neither a registration nor a
// loaded module.
TEST(TypeLibraryReader, DamagedLibrariesAreRefusedNotRead) {
  std::string bytes;
  ASSERT_TRUE(vx::os::file::read(VX_TEST_SERVER_TLB, bytes).ok());
  ITypeLib* lib = nullptr;
  // Every truncation fails cleanly.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    HRESULT hr = vx::runtime::loadTypeLibFromMemory(bytes.data(), n, &lib);
    ASSERT_TRUE(FAILED(hr)) << n;
    ASSERT_EQ(lib, nullptr);
  }
  // A huge count, an unknown format version and trailing bytes.
  std::string huge = bytes;
  // The type count follows the fixed header (34 bytes) and the two texts.
  std::size_t typeCountAt = 34 + 4 + std::strlen("VXTESTSERVER") + 4 +
                            std::strlen("Test server of the automation runtime");
  // The count starts at 34 + 4 + 12 + 4 + 37 = 91, each text having four bytes ahead of it, so
  // this sets byte 94, the highest of the four. A change to the library's name or description in
  // the member description must be repeated in the sum above.
  huge[typeCountAt + 3] = '\x7f';
  std::string version = bytes;
  version[4] = 9;
  std::string trailing = bytes + "x";
  EXPECT_EQ(vx::runtime::loadTypeLibFromMemory(huge.data(), huge.size(), &lib), TYPE_E_INVDATAREAD);
  EXPECT_EQ(vx::runtime::loadTypeLibFromMemory(version.data(), version.size(), &lib), TYPE_E_UNSUPFORMAT);
  EXPECT_EQ(vx::runtime::loadTypeLibFromMemory(trailing.data(), trailing.size(), &lib), TYPE_E_INVDATAREAD);
  // The untouched bytes still load, which ties the refusals above to the single edit made in each
  // copy.
  ASSERT_EQ(vx::runtime::loadTypeLibFromMemory(bytes.data(), bytes.size(), &lib), S_OK);
  lib->Release();
  std::u16string missing = u"/nonexistent/file.tlb";
  EXPECT_EQ(LoadTypeLib(missing.c_str(), &lib), TYPE_E_CANTLOADLIBRARY);
}

TEST_F(DispatchTest, ModuleUnloadsOnceItsObjectsAreGone) {
  std::string path = modulePath();
  ASSERT_TRUE(vx::runtime::isModuleLoaded(path));
  Outcome before;
  // Earlier tests in this process may have released objects as well, so only the difference
  // counts, not the value itself.
  call(before, u"Released", DISPATCH_PROPERTYGET, Args());

  IDispatch* second = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsidTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&second)),
            S_OK);
  second->Release();
  Outcome after;
  // Read through object_ although another object was released, so the count is shared by the
  // module's objects.
  call(after, u"Released", DISPATCH_PROPERTYGET, Args());
  EXPECT_EQ(after.result->lVal, before.result->lVal + 1) << "final release notified";

  // Type information held by a client keeps the module too.
  ITypeInfo* info = nullptr;
  ASSERT_EQ(object_->GetTypeInfo(0, 0, &info), S_OK);
  // With the last object gone the lock count is zero. What keeps the module now is canUnloadNow
  // finding a reference on the type library beyond the cache's own.
  object_->Release();
  object_ = nullptr;
  CoFreeUnusedLibraries();
  EXPECT_TRUE(vx::runtime::isModuleLoaded(path));
  info->Release();

  IClassFactory* factory = nullptr;
  // Takes the class object without creating anything from it, so the lock made in the ClassFactory
  // constructor is the only one held.
  ASSERT_EQ(CoGetClassObject(kClsidTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  CoFreeUnusedLibraries();
  EXPECT_TRUE(vx::runtime::isModuleLoaded(path)) << "a held class object keeps the module";
  factory->Release();
  CoFreeUnusedLibraries();
  // Lock count zero and only the cache's reference on the type library left: canUnloadNow answers
  // S_OK and the module goes.
  EXPECT_FALSE(vx::runtime::isModuleLoaded(path));
}

TEST_F(DispatchTest, DelayedUnloadWaitsForAQuietPeriod) {
  std::string path = modulePath();
  object_->Release();
  object_ = nullptr;
  // The delay is 60 milliseconds. This call is the first to find the module unused, so it only
  // starts the wait.
  CoFreeUnusedLibrariesEx(60, 0);
  EXPECT_TRUE(vx::runtime::isModuleLoaded(path)) << "unused only from now on";
  // Being used again starts the wait anew.
  IDispatch* again = nullptr;
  ASSERT_EQ(CoCreateInstance(kClsidTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&again)),
            S_OK);
  // Longer than the delay, so a wait still counted from the first call would have run out by now.
  // The next call finds the module in use and must drop that wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  CoFreeUnusedLibrariesEx(60, 0);
  again->Release();
  // Starts a new wait after the release, so the module stays. Only the call after another 80
  // milliseconds may unload it.
  CoFreeUnusedLibrariesEx(60, 0);
  EXPECT_TRUE(vx::runtime::isModuleLoaded(path));
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  CoFreeUnusedLibrariesEx(60, 0);
  EXPECT_FALSE(vx::runtime::isModuleLoaded(path));
}

// Threads create, call and release objects while another frees unused
// libraries: the module is loaded and unloaded under them without a crash,
// and every call sees a working object.
TEST_F(DispatchTest, ConcurrentCreationCallsAndUnloading) {
  // The fixture's own object would hold an application lock and keep the module loaded throughout,
  // so no unloading would take place under the threads.
  object_->Release();
  object_ = nullptr;
  std::atomic<int> failures{0};
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // `t` is captured by value because the loop changes it while the threads run; `failures`
    // outlives them, as they are joined below.
    threads.emplace_back([&failures, t] {
      for (int i = 0; i < 150; ++i) {
        IDispatch* d = nullptr;
        if (CoCreateInstance(kClsidTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)) != S_OK) {
          ++failures;
          continue;
        }
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = args[1].vt = VT_I4;
        args[0].lVal = i;
        args[1].lVal = t;
        DISPPARAMS dp{args, nullptr, 2, 0};
        VariantHolder result;
        // Calls Add by its identifier 3, since the fixture's helpers work on object_, which is
        // null here. The arguments stand in reversed order, which a sum does not notice: i + t
        // either way.
        if (d->Invoke(3, IID_NULL, 0, DISPATCH_METHOD, &dp, result.get(), nullptr, nullptr) != S_OK ||
            result->lVal != i + t) {
          ++failures;
        }
        // Reached after a failed call too; a leaked object would keep the module loaded and break
        // the last check.
        d->Release();
      }
    });
  }
  std::thread freer([&done] {
    while (!done) {
      // A short delay of 5 milliseconds makes unloading likely between two creations, which is the
      // overlap under test.
      CoFreeUnusedLibrariesEx(5, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  // The workers finish before `done` is set, so the freeing goes on for as long as objects are
  // being created.
  for (std::thread& t : threads) t.join();
  done = true;
  freer.join();
  EXPECT_EQ(failures.load(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Two rounds, because the first may only start the wait; the second comes 10 milliseconds later,
  // past the delay of 5.
  CoFreeUnusedLibrariesEx(5, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  CoFreeUnusedLibrariesEx(5, 0);
  EXPECT_FALSE(vx::runtime::isModuleLoaded(modulePath()));
}

TEST(Vxregsvr, ReportsFailuresAndUnregistersCleanly) {
  auto dir = std::filesystem::temp_directory_path() / ("vx_regsvr_test_" + std::to_string(vx::os::processId()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  vx::os::setEnv("VX_REGISTRY_DIR", dir.c_str());
  // The exit codes tell the failures apart: 2 for a call without arguments, 3 for a file that is
  // not there, 4 for a module that lacks the entry points.
  EXPECT_EQ(runRegsvr(""), 2);
  EXPECT_EQ(runRegsvr((dir / "missing.so").string()), 3);
  EXPECT_EQ(runRegsvr(VX_EMPTY_MODULE_PATH), 4) << "no entry points";

  // Concurrent registrations of one module leave one complete registry.
  std::string many;
  // Each command ends in &, so the six run side by side. A plain `wait` exits with 0 whatever the
  // commands returned, so the lookups that follow are what judge the registrations.
  for (int i = 0; i < 6; ++i) many += std::string(VX_REGSVR_PATH) + " " + modulePath() + " >/dev/null & ";
  ASSERT_EQ(std::system((many + "wait").c_str()), 0);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(u"VXTest.TestObject", &clsid), S_OK);
  ITypeLib* lib = nullptr;
  ASSERT_EQ(LoadRegTypeLib(kLibid, 1, 2, 0, &lib), S_OK);
  lib->Release();

  EXPECT_EQ(runRegsvr("-u " + modulePath()), 0);
  EXPECT_EQ(CLSIDFromProgID(u"VXTest.TestObject", &clsid), CO_E_CLASSSTRING);
  EXPECT_EQ(LoadRegTypeLib(kLibid, 1, 2, 0, &lib), TYPE_E_LIBNOTREGISTERED);
  std::string leftover;
  // Exports the whole root, to find keys that no lookup by name would reach, such as the Interface
  // entries that come with a type library.
  ASSERT_EQ(vx::registry::exportTree(HKEY_CLASSES_ROOT, "", leftover), 0);
  EXPECT_EQ(leftover.find("Interface\\"), std::string::npos) << leftover;
  EXPECT_EQ(leftover.find("TestObject"), std::string::npos) << leftover;
  // unregisterServer counts an absent key as done, so a second run must succeed like the first.
  EXPECT_EQ(runRegsvr("-u " + modulePath()), 0) << "nothing registered is still success";
  std::filesystem::remove_all(dir);
}

}  // namespace
