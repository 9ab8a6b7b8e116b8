// The data members of VXMessage: typed reads and writes at the data offset,
// byte arrays, strings and the whole message as one string.
//
// The byte layouts and text conversions are those of conversion/ (numeric
// encodings, packed decimal, message text); this file only takes the bytes
// from and to the message's buffer and reports the codes. A read takes its
// bytes through IvxCache::read, which checks what remains before it touches
// the buffer (6114, nothing consumed); a write converts the whole value first
// and goes to the buffer only when that worked, so a failed write changes no
// byte of the data.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "automation/argument_conversions.h"
#include "automation/message.h"
#include "binding/vxapi.h"
#include "conversion/message_text.h"
#include "conversion/numeric_encodings.h"
#include "conversion/packed_decimal.h"

namespace vx::automation {
namespace {

using vx::conversion::FloatKind;
using vx::conversion::IntegerKind;

// The widest value read or written here: a double.
constexpr std::size_t kMaxValueWidth = 8;

// The text of a client string as the conversions take it. The runtime's
// BSTR characters are char16_t in the stand-in but wchar_t on the home
// platform, so the runtime's helpers carry the text across.
std::u16string textOf(BSTR value) { return vx::runtime::bstrText(value); }

// The client string of `text`: 0, or 2071 with *out null when it cannot be
// allocated.
std::int32_t makeBstr(const std::u16string& text, BSTR* out) {
  *out = vx::runtime::textToBstr(text);
  return *out != nullptr ? 0 : VXRC_STORAGE_NOT_AVAILABLE;
}

// The bytes of a converted value into the buffer at the data offset.
void writeBytes(MethodFrame& frame, IvxMessage& message, const std::vector<std::uint8_t>& bytes) {
  // A buffer's counts are 32 bits; text whose conversion came out longer
  // cannot be held by any message.
  if (bytes.size() > UINT32_MAX) {
    frame.fail(VXRC_STORAGE_NOT_AVAILABLE);
    return;
  }
  message.write(static_cast<std::uint32_t>(bytes.size()), bytes.data());
}

// writeBytes when the conversion worked (`code` 0); otherwise its code and
// no byte written.
void writeConverted(MethodFrame& frame, IvxMessage& message, std::int32_t code,
                    const std::vector<std::uint8_t>& bytes) {
  if (code != 0) {
    frame.fail(code);
  } else {
    writeBytes(frame, message, bytes);
  }
}

// A value of `width` bytes read at the data offset: too few bytes give 6114
// and a result of 0 with nothing consumed; otherwise `decode(bytes, encoding,
// &value)` turns the bytes into the value and its code (a failure keeps the
// bytes consumed).
template <class Value, class Result, class Decode>
HRESULT readValue(VXMessage& object, const char* label, std::size_t width, Decode decode, Result* result) {
  MethodFrame frame(object, label);
  IvxMessage& message = object.message();
  std::uint8_t bytes[kMaxValueWidth];
  Value value = 0;
  if (message.read(static_cast<std::uint32_t>(width), bytes)) {
    const std::int32_t code = decode(bytes, message.encoding(), &value);
    if (code != 0) frame.fail(code);
  }
  *result = static_cast<Result>(value);
  TraceResultNumber(static_cast<double>(value));
  return frame.exit();
}

// A value written as `width` bytes at the data offset: `encode(value,
// encoding, bytes)` converts it whole first, and only a conversion that
// worked goes to the buffer.
template <class Value, class Encode>
HRESULT writeValue(VXMessage& object, const char* label, std::size_t width, Value value, Encode encode) {
  MethodFrame frame(object, label);
  TraceParmNumber(1, static_cast<double>(value));
  IvxMessage& message = object.message();
  std::uint8_t bytes[kMaxValueWidth];
  const std::int32_t code = encode(value, message.encoding(), bytes);
  if (code != 0) {
    frame.fail(code);
  } else {
    message.write(static_cast<std::uint32_t>(width), bytes);
  }
  return frame.exit();
}

template <class Result>
HRESULT readInteger(VXMessage& object, const char* label, IntegerKind kind, Result* result) {
  const std::size_t width = vx::conversion::integerWidth(kind);
  // All `width` bytes are there once read, so the decode cannot fail.
  return readValue<std::int64_t>(
      object, label, width,
      [&](const std::uint8_t* bytes, std::int32_t encoding, std::int64_t* value) {
        return vx::conversion::decodeInteger(bytes, width, kind, encoding, value);
      },
      result);
}

HRESULT writeInteger(VXMessage& object, const char* label, IntegerKind kind, std::int64_t value) {
  return writeValue(object, label, vx::conversion::integerWidth(kind), value,
                    [&](std::int64_t v, std::int32_t encoding, std::uint8_t* bytes) {
                      return vx::conversion::encodeInteger(v, kind, encoding, bytes);
                    });
}

template <class Result>
HRESULT readDecimal(VXMessage& object, const char* label, std::size_t width, Result* result) {
  // A malformed decimal or an unsupported decimal encoding: its code, 0, and
  // the bytes stay consumed.
  return readValue<std::int64_t>(
      object, label, width,
      [&](const std::uint8_t* bytes, std::int32_t encoding, std::int64_t* value) {
        const std::int32_t code = FromPackedDec(bytes, width, encoding, value);
        if (code != 0) *value = 0;
        return code;
      },
      result);
}

HRESULT writeDecimal(VXMessage& object, const char* label, std::size_t width, std::int64_t value) {
  return writeValue(object, label, width, value, [&](std::int64_t v, std::int32_t encoding, std::uint8_t* bytes) {
    return ToPackedDec(v, bytes, width, encoding);
  });
}

template <class Result>
HRESULT readFloat(VXMessage& object, const char* label, FloatKind kind, Result* result) {
  const std::size_t width = vx::conversion::floatWidth(kind);
  // Past the end the result is 0 with 6114: zero bytes are no value read.
  return readValue<double>(
      object, label, width,
      [&](const std::uint8_t* bytes, std::int32_t encoding, double* value) {
        return vx::conversion::decodeFloat(bytes, width, kind, encoding, value);
      },
      result);
}

HRESULT writeFloat(VXMessage& object, const char* label, FloatKind kind, double value) {
  return writeValue(object, label, vx::conversion::floatWidth(kind), value,
                    [&](double v, std::int32_t encoding, std::uint8_t* bytes) {
                      return vx::conversion::encodeFloat(v, kind, encoding, bytes);
                    });
}

// A string read of `length` bytes through `reader` (readMessageString or
// readNullTerminatedString), in the message's character set.
template <class Reader>
HRESULT readText(VXMessage& object, const char* label, Reader reader, LONG length, BSTR* result) {
  MethodFrame frame(object, label);
  TraceParmNumber(1, length);
  IvxMessage& message = object.message();
  *result = nullptr;
  std::u16string text;
  std::int32_t code = reader(message.dataPointer(), message.dataLength(), length, message.characterSet(),
                             message.encoding(), &text);
  // The string is made before the bytes are consumed: a string that cannot be
  // had leaves them to be read again.
  if (code == 0) code = makeBstr(text, result);
  if (code != 0) {
    frame.fail(code);
  } else {
    message.setDataOffset(message.dataOffset() + static_cast<std::uint32_t>(length));
  }
  return frame.exit();
}

// Keeps a byte array's data accessible for the life of the object; release()
// gives it back and says whether that worked.
class ArrayData {
 public:
  explicit ArrayData(SAFEARRAY* array) : array_(array) {
    if (FAILED(SafeArrayAccessData(array_, &data_))) {
      array_ = nullptr;
      data_ = nullptr;
    }
  }
  ~ArrayData() { release(); }
  ArrayData(const ArrayData&) = delete;
  ArrayData& operator=(const ArrayData&) = delete;

  bool accessed() const { return array_ != nullptr; }
  void* data() const { return data_; }
  bool release() {
    if (array_ == nullptr) return true;
    SAFEARRAY* array = array_;
    array_ = nullptr;
    return SUCCEEDED(SafeArrayUnaccessData(array));
  }

 private:
  SAFEARRAY* array_;
  void* data_ = nullptr;
};

struct ArrayDestroyer {
  void operator()(SAFEARRAY* array) const { SafeArrayDestroy(array); }
};

// The byte array a Write argument holds: the variant itself or the one it
// refers to, holding an array of signed or unsigned bytes, also by reference.
// nullptr for anything else.
SAFEARRAY* byteArrayOf(const VARIANT& argument) {
  const VARIANT* value = &argument;
  if (value->vt == (VT_BYREF | VT_VARIANT)) value = value->pvarVal;
  if (value == nullptr) return nullptr;
  SAFEARRAY* array = nullptr;
  switch (value->vt) {
    case VT_ARRAY | VT_UI1:
    case VT_ARRAY | VT_I1:
      array = value->parray;
      break;
    case VT_BYREF | VT_ARRAY | VT_UI1:
    case VT_BYREF | VT_ARRAY | VT_I1:
      array = value->pparray != nullptr ? *value->pparray : nullptr;
      break;
    default:
      return nullptr;
  }
  return array != nullptr && SafeArrayGetElemsize(array) == 1 ? array : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- integers

HRESULT VXMessage::ReadByte(SHORT* result) {
  return readInteger(*this, "VXMessage::ReadByte", IntegerKind::kSigned8, result);
}
HRESULT VXMessage::WriteByte(SHORT value) {
  return writeInteger(*this, "VXMessage::WriteByte", IntegerKind::kSigned8, value);
}
HRESULT VXMessage::ReadUnsignedByte(SHORT* result) {
  return readInteger(*this, "VXMessage::ReadUnsignedByte", IntegerKind::kUnsigned8, result);
}
HRESULT VXMessage::WriteUnsignedByte(SHORT value) {
  return writeInteger(*this, "VXMessage::WriteUnsignedByte", IntegerKind::kUnsigned8, value);
}
HRESULT VXMessage::ReadShort(SHORT* result) {
  return readInteger(*this, "VXMessage::ReadShort", IntegerKind::kSigned16, result);
}
HRESULT VXMessage::WriteShort(SHORT value) {
  return writeInteger(*this, "VXMessage::WriteShort", IntegerKind::kSigned16, value);
}
HRESULT VXMessage::ReadInt2(SHORT* result) {
  return readInteger(*this, "VXMessage::ReadInt2", IntegerKind::kSigned16, result);
}
HRESULT VXMessage::WriteInt2(SHORT value) {
  return writeInteger(*this, "VXMessage::WriteInt2", IntegerKind::kSigned16, value);
}
HRESULT VXMessage::ReadUint2(LONG* result) {
  return readInteger(*this, "VXMessage::ReadUint2", IntegerKind::kUnsigned16, result);
}
HRESULT VXMessage::WriteUint2(LONG value) {
  return writeInteger(*this, "VXMessage::WriteUint2", IntegerKind::kUnsigned16, value);
}
HRESULT VXMessage::ReadLong(LONG* result) {
  return readInteger(*this, "VXMessage::ReadLong", IntegerKind::kSigned32, result);
}
HRESULT VXMessage::WriteLong(LONG value) {
  return writeInteger(*this, "VXMessage::WriteLong", IntegerKind::kSigned32, value);
}
HRESULT VXMessage::ReadInt4(LONG* result) {
  return readInteger(*this, "VXMessage::ReadInt4", IntegerKind::kSigned32, result);
}
HRESULT VXMessage::WriteInt4(LONG value) {
  return writeInteger(*this, "VXMessage::WriteInt4", IntegerKind::kSigned32, value);
}
HRESULT VXMessage::ReadBoolean(VARIANT_BOOL* result) {
  return readInteger(*this, "VXMessage::ReadBoolean", IntegerKind::kBoolean, result);
}
HRESULT VXMessage::WriteBoolean(VARIANT_BOOL value) {
  return writeInteger(*this, "VXMessage::WriteBoolean", IntegerKind::kBoolean, value);
}

// ---------------------------------------------------------------- packed decimals

HRESULT VXMessage::ReadDecimal2(SHORT* result) { return readDecimal(*this, "VXMessage::ReadDecimal2", 2, result); }
HRESULT VXMessage::WriteDecimal2(SHORT value) { return writeDecimal(*this, "VXMessage::WriteDecimal2", 2, value); }
HRESULT VXMessage::ReadDecimal4(LONG* result) { return readDecimal(*this, "VXMessage::ReadDecimal4", 4, result); }
HRESULT VXMessage::WriteDecimal4(LONG value) { return writeDecimal(*this, "VXMessage::WriteDecimal4", 4, value); }

// ---------------------------------------------------------------- floats

HRESULT VXMessage::ReadFloat(FLOAT* result) {
  return readFloat(*this, "VXMessage::ReadFloat", FloatKind::kSingle, result);
}
HRESULT VXMessage::WriteFloat(FLOAT value) {
  return writeFloat(*this, "VXMessage::WriteFloat", FloatKind::kSingle, value);
}
HRESULT VXMessage::ReadDouble(DOUBLE* result) {
  return readFloat(*this, "VXMessage::ReadDouble", FloatKind::kDouble, result);
}
HRESULT VXMessage::WriteDouble(DOUBLE value) {
  return writeFloat(*this, "VXMessage::WriteDouble", FloatKind::kDouble, value);
}
HRESULT VXMessage::ReadDouble4(DOUBLE* result) {
  return readFloat(*this, "VXMessage::ReadDouble4", FloatKind::kDoubleInFour, result);
}
HRESULT VXMessage::WriteDouble4(DOUBLE value) {
  return writeFloat(*this, "VXMessage::WriteDouble4", FloatKind::kDoubleInFour, value);
}

// ---------------------------------------------------------------- byte arrays

HRESULT VXMessage::Read(LONG length, VARIANT* result) {
  MethodFrame frame(*this, "VXMessage::Read");
  TraceParmNumber(1, length);
  VariantInit(result);
  if (length < 0) {
    frame.fail(VXRC_NEGATIVE_LENGTH);
  } else if (static_cast<std::uint32_t>(length) > message_.dataLength()) {
    frame.fail(VXRC_INSUFFICIENT_DATA);
  } else {
    std::unique_ptr<SAFEARRAY, ArrayDestroyer> array(SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(length)));
    if (array == nullptr) {
      frame.fail(VXRC_STORAGE_NOT_AVAILABLE);
    } else {
      ArrayData data(array.get());
      if (!data.accessed()) {
        frame.fail(VXRC_UNEXPECTED_ERROR);
      } else {
        const bool read = message_.read(static_cast<std::uint32_t>(length), data.data());
        if (!data.release()) {
          frame.fail(VXRC_UNEXPECTED_ERROR);
        } else if (read) {
          result->vt = VT_ARRAY | VT_UI1;
          result->parray = array.release();
        }
      }
    }
  }
  if (message_.completionCode() != VXCC_OK) {
    // No array: the variant carries the failure's reason code.
    VariantClear(result);
    result->vt = VT_ERROR;
    result->scode = message_.reasonCode();
  }
  TraceResultVariant(result);
  return frame.exit();
}

HRESULT VXMessage::Write(const VARIANT& value) {
  MethodFrame frame(*this, "VXMessage::Write");
  TraceParmVariant(1, &value);
  SAFEARRAY* array = byteArrayOf(value);
  LONG lower = 0;
  LONG upper = -1;
  if (array == nullptr || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
      FAILED(SafeArrayGetUBound(array, 1, &upper))) {
    frame.fail(VXRC_OBJECT_TYPE_ERROR);
    return frame.exit();
  }
  // The lower bound plays no part: the first dimension's elements are
  // written from the start of the array's data.
  const std::int64_t count = static_cast<std::int64_t>(upper) - lower + 1;
  traceText("cElements = %d ", static_cast<int>(count));
  if (count > UINT32_MAX) {
    // More bytes than a buffer's 32-bit counts can hold.
    frame.fail(VXRC_STORAGE_NOT_AVAILABLE);
    return frame.exit();
  }
  ArrayData data(array);
  if (!data.accessed()) {
    frame.fail(VXRC_UNEXPECTED_ERROR);
  } else {
    if (count > 0) message_.write(static_cast<std::uint32_t>(count), data.data());
    if (!data.release()) {
      traceText("SafeArrayUnaccessData failed");
      frame.fail(VXRC_UNEXPECTED_ERROR);
    }
  }
  return frame.exit();
}

// ---------------------------------------------------------------- strings

HRESULT VXMessage::ReadString(LONG length, BSTR* result) {
  return readText(*this, "VXMessage::ReadString", vx::conversion::readMessageString, length, result);
}

HRESULT VXMessage::ReadNullTerminatedString(LONG length, BSTR* result) {
  return readText(*this, "VXMessage::ReadNullTerminatedString", vx::conversion::readNullTerminatedString, length,
                  result);
}

HRESULT VXMessage::ReadUTF(BSTR* result) {
  MethodFrame frame(*this, "VXMessage::ReadUTF");
  *result = nullptr;
  std::u16string text;
  std::size_t consumed = 0;
  std::int32_t code = vx::conversion::readUtfString(message_.dataPointer(), message_.dataLength(), &text, &consumed);
  // The length bytes that were there are consumed even when the text is not.
  if (makeBstr(text, result) != 0) {
    code = VXRC_STORAGE_NOT_AVAILABLE;
    consumed = 0;
  }
  if (code != 0) frame.fail(code);
  message_.setDataOffset(message_.dataOffset() + static_cast<std::uint32_t>(consumed));
  return frame.exit();
}

HRESULT VXMessage::WriteString(BSTR value) {
  MethodFrame frame(*this, "VXMessage::WriteString");
  std::vector<std::uint8_t> bytes;
  const std::int32_t code = vx::conversion::encodeMessageString(textOf(value), message_.characterSet(),
                                                                message_.encoding(), &bytes);
  writeConverted(frame, message_, code, bytes);
  return frame.exit();
}

HRESULT VXMessage::WriteNullTerminatedString(BSTR value, LONG length) {
  MethodFrame frame(*this, "VXMessage::WriteNullTerminatedString");
  TraceParmNumber(2, length);
  std::vector<std::uint8_t> bytes;
  const std::int32_t code = vx::conversion::encodeNullTerminatedString(textOf(value), length, message_.characterSet(),
                                                                       message_.encoding(), &bytes);
  writeConverted(frame, message_, code, bytes);
  return frame.exit();
}

HRESULT VXMessage::WriteUTF(BSTR value) {
  MethodFrame frame(*this, "VXMessage::WriteUTF");
  std::vector<std::uint8_t> bytes;
  const std::int32_t code = vx::conversion::encodeUtfString(textOf(value), &bytes);
  writeConverted(frame, message_, code, bytes);
  return frame.exit();
}

// ---------------------------------------------------------------- the whole message

HRESULT VXMessage::GetMessageData(VARIANT* result) {
  ObjectCodesFrame frame(*this, "VXMessage::GetMessageData");
  VariantInit(result);
  std::u16string text;
  // The whole message is read from its start; the data offset is not moved,
  // so it is where it was afterwards.
  const std::uint32_t length = message_.messageLength();
  std::int32_t code = VXRC_STORAGE_NOT_AVAILABLE;  // no client string holds more than 2^31 - 1 bytes
  if (length <= static_cast<std::uint32_t>(INT32_MAX)) {
    code = vx::conversion::readMessageString(message_.bufferPointer(), length, static_cast<std::int32_t>(length),
                                             message_.characterSet(), message_.encoding(), &text);
  }
  BSTR string = nullptr;
  if (code == 0) code = makeBstr(text, &string);
  if (code != 0) frame.fail(code);
  result->vt = VT_BSTR;
  result->bstrVal = string;
  TraceResultVariant(result);
  return frame.exit();
}

HRESULT VXMessage::SetMessageData(const VARIANT& value) {
  MethodFrame frame(*this, "VXMessage::SetMessageData");
  traceText("Variant message data i/p param: %d", static_cast<int>(value.vt));
  if (value.vt != VT_BSTR) {
    frame.fail(VXRC_OBJECT_TYPE_ERROR);
    return frame.exit();
  }
  // Converted before the message is cleared: text that does not convert
  // leaves the old message whole rather than an empty one.
  std::vector<std::uint8_t> bytes;
  const std::int32_t code = vx::conversion::encodeMessageString(textOf(value.bstrVal), message_.characterSet(),
                                                                message_.encoding(), &bytes);
  if (code != 0) {
    frame.fail(code);
  } else {
    message_.clearMessage();
    writeBytes(frame, message_, bytes);
  }
  return frame.exit();
}

}  // namespace vx::automation
