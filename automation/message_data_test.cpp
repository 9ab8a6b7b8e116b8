// The message's data members driven through the runtime as a client would,
// in the process of the test (so the sanitizer build watches the module's
// buffers): the byte-array arguments a script may pass, by value and by
// reference, the arrays Read hands back, and one sequence of every kind of
// value written and read again.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "automation/client_test_util.h"
#include "platform/os/os.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/safearray.h"
#include "platform/runtime/variant.h"

namespace {

using vx::runtime::VariantHolder;
using namespace vx::automation::client_test;

// Drives one message object by member name through IDispatch and checks both the bytes it holds
// and the codes it reports. The fixture registers the module once for the suite, then creates a
// message before each test and releases it afterwards. Small helpers build the arguments, which
// stay the test's to free. A failed call still returns S_OK, so the tests read ReasonCode and
// CompletionCode straight after the call they judge. Writes leave the data offset at the end, so
// DataOffset is set back before anything is read again.
VARIANT r8(double value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_R8;
  v.dblVal = value;
  return v;
}

// A new array of `bytes` with element type `vt` and lower bound `lower`.
SAFEARRAY* byteArray(const std::vector<unsigned char>& bytes, VARTYPE vt = VT_UI1, LONG lower = 0) {
  // The caller owns the array and must destroy it. If creation fails the result is null, which the
  // caller has to check.
  SAFEARRAY* array = SafeArrayCreateVector(vt, lower, static_cast<ULONG>(bytes.size()));
  void* data = nullptr;
  if (array != nullptr && SUCCEEDED(SafeArrayAccessData(array, &data))) {
    // An empty vector may give a null data pointer, which memcpy must not be handed even for zero
    // bytes.
    if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
  }
  return array;
}

// The elements of a VT_ARRAY | VT_UI1 result, checking its lower bound is 0.
std::vector<unsigned char> bytesOf(const VARIANT& value) {
  EXPECT_EQ(value.vt, VT_ARRAY | VT_UI1);
  // EXPECT_EQ does not stop the function, so this return keeps an error variant's code from being
  // used as an array pointer.
  if (value.vt != (VT_ARRAY | VT_UI1)) return {};
  // If the bound calls fail, these starting values fail the check for 0 and give a count of -2 -
  // (-1) + 1 = 0, so nothing is read.
  LONG lower = -1;
  LONG upper = -2;
  SafeArrayGetLBound(value.parray, 1, &lower);
  SafeArrayGetUBound(value.parray, 1, &upper);
  EXPECT_EQ(lower, 0);
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(value.parray, &data))) return {};
  const auto* first = static_cast<const unsigned char*>(data);
  // Both bounds are inclusive: 0 to 2 is three elements, and an empty array's 0 to -1 is none.
  std::vector<unsigned char> bytes(first, first + (upper - lower + 1));
  SafeArrayUnaccessData(value.parray);
  return bytes;
}

class MessageDataDispatch : public ClientTest {
 protected:
  static void SetUpTestSuite() {
    root_ = freshDirectory("vx_message_data_test_");
    // Set before registerModule, so that registration already runs with the fresh directory in
    // place.
    vx::os::setEnv("VX_REGISTRY_DIR", root_.c_str());
    ASSERT_EQ(registerModule(), 0);
    ready_ = true;
  }
  void SetUp() override {
    ClientTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be asked for
    // here before a message is created.
    if (HasFatalFailure()) return;
    message_ = create(u"VXAUTO200.VXMessage");
    ASSERT_NE(message_, nullptr);
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, so there may be no message to release.
    if (message_ != nullptr) message_->Release();
    ClientTest::TearDown();
  }

  // A method of the message with its arguments in natural order; the
  // arguments stay the caller's.
  HRESULT call(const char16_t* name, std::vector<VARIANT> args = {}, VariantHolder* result = nullptr) {
    VariantHolder discard;
    return invoke(message_, name, DISPATCH_METHOD, std::move(args),
                  result != nullptr ? result->get() : discard.get());
  }

  static HRESULT put(IDispatch* object, const char16_t* name, VARIANT& value) {
    return invoke(object, name, DISPATCH_PROPERTYPUT, {value}, nullptr);
  }

  // Takes lVal without looking at the variant's type, so it suits only properties that give a
  // long.
  LONG get(const char16_t* name) {
    VariantHolder result;
    EXPECT_EQ(invoke(message_, name, DISPATCH_PROPERTYGET, {}, result.get()), S_OK);
    return result->lVal;
  }

  // The whole message as bytes; the data offset is left at the end.
  std::vector<unsigned char> contents() {
    // Read starts at the data offset, so without this rewind a read of the full MessageLength
    // after a write would fail with 6114.
    VARIANT zero = i4(0);
    EXPECT_EQ(put(message_, u"DataOffset", zero), S_OK);
    VariantHolder result;
    EXPECT_EQ(call(u"Read", {i4(get(u"MessageLength"))}, &result), S_OK);
    return bytesOf(*result.get());
  }

  IDispatch* message_ = nullptr;
};

TEST_F(MessageDataDispatch, WriteTakesByteArraysByValueAndByReference) {
  const std::vector<unsigned char> bytes = {0x00, 0x7F, 0x80, 0xFF};
  SAFEARRAY* unsignedBytes = byteArray(bytes);
  // Bounds 5 to 8 still count as 8 - 5 + 1 = 4 bytes, written from the start of the array's data.
  SAFEARRAY* signedBytes = byteArray(bytes, VT_I1, 5);  // the lower bound plays no part
  SAFEARRAY* empty = byteArray({});
  SAFEARRAY* variants = SafeArrayCreateVector(VT_VARIANT, 0, 2);
  ASSERT_TRUE(unsignedBytes && signedBytes && empty && variants);

  VARIANT direct;
  direct.vt = VT_ARRAY | VT_UI1;
  direct.parray = unsignedBytes;
  VARIANT signedDirect;
  signedDirect.vt = VT_ARRAY | VT_I1;
  signedDirect.parray = signedBytes;
  VARIANT arrayByRef;
  arrayByRef.vt = VT_BYREF | VT_ARRAY | VT_UI1;
  // Points at the local variable, not at the array itself, so the variable must outlive the calls.
  arrayByRef.pparray = &unsignedBytes;
  VARIANT variantByRef;
  variantByRef.vt = VT_BYREF | VT_VARIANT;
  // Write follows this one reference and then finds the signed array by value, so two of its steps
  // are covered at once.
  variantByRef.pvarVal = &signedDirect;
  VARIANT emptyArray;
  emptyArray.vt = VT_ARRAY | VT_UI1;
  emptyArray.parray = empty;
  VARIANT number = i4(7);
  VARIANT numberByRef;
  numberByRef.vt = VT_BYREF | VT_VARIANT;
  numberByRef.pvarVal = &number;
  VARIANT variantArray;
  variantArray.vt = VT_ARRAY | VT_VARIANT;
  variantArray.parray = variants;
  VARIANT nullArray;
  nullArray.vt = VT_ARRAY | VT_UI1;
  // The type is accepted but the pointer is not: Write must check for null before it asks for the
  // element size.
  nullArray.parray = nullptr;

  struct Case {
    const char* what;
    VARIANT* argument;
    LONG reason;
    std::vector<unsigned char> written;
  };
  // Each refused argument gives 2043 and leaves the message empty.
  const Case cases[] = {
      {"unsigned bytes", &direct, 0, bytes},
      {"signed bytes with lower bound 5", &signedDirect, 0, bytes},
      {"an array by reference", &arrayByRef, 0, bytes},
      {"a variant by reference", &variantByRef, 0, bytes},
      {"an empty array", &emptyArray, 0, {}},
      {"a number", &number, 2043, {}},
      {"a number by reference", &numberByRef, 2043, {}},
      {"an array of variants", &variantArray, 2043, {}},
      {"no array", &nullArray, 2043, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the message, so that contents() shows this case's bytes and not those of the case
    // before.
    ASSERT_EQ(call(u"ClearMessage"), S_OK);
    EXPECT_EQ(call(u"Write", {*c.argument}), S_OK);
    // The codes are checked before contents(), whose own Read would report its own outcome.
    EXPECT_EQ(get(u"ReasonCode"), c.reason);
    EXPECT_EQ(get(u"CompletionCode"), c.reason == 0 ? 0 : 2);
    EXPECT_EQ(contents(), c.written);
  }
  // The arrays are destroyed directly, not through the variants: two of those share unsignedBytes,
  // and clearing both would free it twice.
  SafeArrayDestroy(unsignedBytes);
  SafeArrayDestroy(signedBytes);
  SafeArrayDestroy(empty);
  SafeArrayDestroy(variants);
}

TEST_F(MessageDataDispatch, ReadGivesAZeroBasedArrayOrAnErrorVariant) {
  SAFEARRAY* array = byteArray({1, 2, 3, 4});
  VARIANT value;
  value.vt = VT_ARRAY | VT_UI1;
  value.parray = array;
  ASSERT_EQ(call(u"Write", {value}), S_OK);
  // Destroyed before the reads, so what comes back can only be the message's own copy.
  SafeArrayDestroy(array);
  VARIANT one = i4(1);
  ASSERT_EQ(put(message_, u"DataOffset", one), S_OK);

  VariantHolder three;
  ASSERT_EQ(call(u"Read", {i4(3)}, &three), S_OK);
  EXPECT_EQ(bytesOf(*three.get()), (std::vector<unsigned char>{2, 3, 4}));
  VariantHolder none;
  // The offset is now 4, the end of the data: reading 0 bytes there still succeeds and gives an
  // empty array.
  ASSERT_EQ(call(u"Read", {i4(0)}, &none), S_OK);
  EXPECT_EQ(bytesOf(*none.get()), std::vector<unsigned char>{});

  ASSERT_EQ(put(message_, u"DataOffset", one), S_OK);
  // From offset 1 three bytes remain, so asking for 4 gives 6114; a negative length gives 6117
  // before the remaining bytes are looked at.
  for (const auto& [length, reason] : {std::pair<LONG, LONG>{4, 6114}, {-1, 6117}}) {
    SCOPED_TRACE(length);
    VariantHolder failed;
    ASSERT_EQ(call(u"Read", {i4(length)}, &failed), S_OK);
    EXPECT_EQ(failed->vt, VT_ERROR);
    EXPECT_EQ(failed->scode, reason);
    EXPECT_EQ(get(u"ReasonCode"), reason);
    // A failed read consumes nothing, which also lets the second case start from the same offset.
    EXPECT_EQ(get(u"DataOffset"), 1);
  }
}

TEST_F(MessageDataDispatch, ASequenceOfEveryKindReadsBackEqual) {
  VARIANT encoding = i4(785);  // big-endian integers and decimals, HEXF floats
  VARIANT ccsid = i4(930);
  // Both properties are set before the first write, because each conversion uses the values in
  // force at the time of the call.
  ASSERT_EQ(put(message_, u"Encoding", encoding), S_OK);
  ASSERT_EQ(put(message_, u"CharacterSet", ccsid), S_OK);
  VARIANT text;
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocString(u"ABC \u65e5\u672c 123");
  VARIANT utf;
  utf.vt = VT_BSTR;
  utf.bstrVal = SysAllocString(u"caf\u00e9 \u20ac");

  EXPECT_EQ(call(u"WriteLong", {i4(-123456789)}), S_OK);
  EXPECT_EQ(get(u"ReasonCode"), 0) << "long";
  EXPECT_EQ(call(u"WriteDecimal4", {i4(-1234567)}), S_OK);
  EXPECT_EQ(call(u"WriteDouble", {r8(-1234.5678)}), S_OK);
  // 0.5 has an exact binary form, so it survives the four-byte format and can be compared for
  // equality.
  EXPECT_EQ(call(u"WriteDouble4", {r8(0.5)}), S_OK);
  EXPECT_EQ(call(u"WriteString", {text}), S_OK);
  EXPECT_EQ(get(u"ReasonCode"), 0) << "string";
  EXPECT_EQ(call(u"WriteUTF", {utf}), S_OK);
  EXPECT_EQ(get(u"ReasonCode"), 0) << "utf";
  EXPECT_EQ(call(u"WriteNullTerminatedString", {text, i4(20)}), S_OK);
  EXPECT_EQ(get(u"CompletionCode"), 0);
  // What remains is the length of the WriteString text, whose encoded size is not its character
  // count. The others are long 4, decimal 4, double 8, short double 4, the 20-byte field, and the
  // UTF string: 2 length bytes plus 3 + 2 + 1 + 3 = 9 of text.
  const LONG textBytes = get(u"MessageLength") - 4 - 4 - 8 - 4 - 20 - 2 - 9;

  VARIANT zero = i4(0);
  ASSERT_EQ(put(message_, u"DataOffset", zero), S_OK);
  VariantHolder value;
  ASSERT_EQ(call(u"ReadLong", {}, &value), S_OK);
  EXPECT_EQ(value->lVal, -123456789);
  ASSERT_EQ(call(u"ReadDecimal4", {}, &value), S_OK);
  EXPECT_EQ(value->lVal, -1234567);
  ASSERT_EQ(call(u"ReadDouble", {}, &value), S_OK);
  EXPECT_EQ(value->dblVal, -1234.5678);
  ASSERT_EQ(call(u"ReadDouble4", {}, &value), S_OK);
  EXPECT_EQ(value->dblVal, 0.5);
  // The order must be that of the writes, since each read starts where the last one ended. A
  // length of -1 marks ReadUTF, which takes no argument because the length is stored in the data.
  for (const auto& [member, length, expected] :
       {std::tuple<const char16_t*, LONG, BSTR>{u"ReadString", textBytes, text.bstrVal},
        {u"ReadUTF", -1, utf.bstrVal},
        {u"ReadNullTerminatedString", 20, text.bstrVal}}) {
    SCOPED_TRACE(std::string(member, member + std::char_traits<char16_t>::length(member)));
    VariantHolder string;
    ASSERT_EQ(length < 0 ? call(member, {}, &string) : call(member, {i4(length)}, &string), S_OK);
    ASSERT_EQ(string->vt, VT_BSTR);
    EXPECT_EQ(std::u16string(string->bstrVal, SysStringLen(string->bstrVal)),
              std::u16string(expected, SysStringLen(expected)));
  }
  EXPECT_EQ(get(u"CompletionCode"), 0);
  // Nothing left over shows that the reads consumed exactly as many bytes as the writes produced.
  EXPECT_EQ(get(u"DataLength"), 0);
  // Frees the strings only now, since the loop above compares against these same pointers.
  VariantClear(&text);
  VariantClear(&utf);
}

}  // namespace
