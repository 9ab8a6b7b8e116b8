// The plain properties of the automation objects, each read or written in
// its own frame (ole_object.h) through one accessor of the object's library
// object: a 32-bit value, a string, and the tracking fields as bytes or
// hexadecimal text. A member of that kind is one call of these, so the
// order of its steps (entry, pre-count, the accessor, exit) is written once.
//
// Thread-safety: as the frames; the accessor runs under the object's lock.
#pragma once

#include <string>

#include "automation/argument_conversions.h"
#include "automation/ole_object.h"
#include "automation/tracking_fields.h"

namespace vx::automation {

// A get of the 32-bit value `read()` returns.
template <class Read>
HRESULT longGet(VXOleObj& object, const char* label, Read read, LONG* result) {
  GetFrame frame(object, label);
  *result = read();
  return frame.exitLong(*result);
}

// A set that traces `value` and hands it to `write`.
template <class Write>
HRESULT longSet(VXOleObj& object, const char* label, Write write, LONG value) {
  MethodFrame frame(object, label, value);
  write(value);
  return frame.exit();
}

// A get of the string (an IvxString) `read()` returns, through the ANSI code
// page.
template <class Read>
HRESULT stringGet(VXOleObj& object, const char* label, Read read, BSTR* result) {
  GetFrame frame(object, label);
  const IvxString value = read();
  return frame.exitString(value, result);
}

// A set of the client's string, narrowed through the ANSI code page, handed
// to `write(const char*)`. The library object cuts it to its field without a
// code: a long name is no failure.
template <class Write>
HRESULT stringSet(VXOleObj& object, const char* label, Write write, BSTR value) {
  MethodFrame frame(object, label, value);
  std::string text;
  GetStringFromBstr(text, value);
  write(text.c_str());
  return frame.exit();
}

// The tracking field `field` of `tracker` through `read` or `write`: as its
// bytes (GetTrackingBytes, SetTrackingBytes) or as hexadecimal text
// (GetTrackingHex, SetTrackingHex; tracking_fields.h). A refused set fails
// with its code and leaves the field as it was.
using TrackingRead = std::int32_t (*)(const IvxMessageTracker&, TrackingField, BSTR*);
using TrackingWrite = std::int32_t (*)(IvxMessageTracker&, TrackingField, BSTR);

inline HRESULT trackingGet(VXOleObj& object, const char* label, TrackingRead read, const IvxMessageTracker& tracker,
                           TrackingField field, BSTR* result) {
  GetFrame frame(object, label);
  return frame.exitBstr(read(tracker, field, result));
}

inline HRESULT trackingSet(VXOleObj& object, const char* label, TrackingWrite write, IvxMessageTracker& tracker,
                           TrackingField field, BSTR value) {
  MethodFrame frame(object, label, value);
  const std::int32_t status = write(tracker, field, value);
  if (status != kConverted) frame.fail(status);
  return frame.exit();
}

// The four members of tracking field `Property` of class `Class` (its bytes,
// and as hexadecimal text `Property`Hex), on the tracker `tracker`, with the
// labels "Class::GetProperty", "Class::SetPropertyHex" and so on.
#define VX_TRACKING_FIELD_MEMBERS(Class, Property, field, tracker)                                              \
  HRESULT Class::Get##Property(BSTR* result) {                                                                  \
    return trackingGet(*this, #Class "::Get" #Property, GetTrackingBytes, tracker, TrackingField::field, result); \
  }                                                                                                             \
  HRESULT Class::Set##Property(BSTR value) {                                                                    \
    return trackingSet(*this, #Class "::Set" #Property, SetTrackingBytes, tracker, TrackingField::field, value);  \
  }                                                                                                             \
  HRESULT Class::Get##Property##Hex(BSTR* result) {                                                             \
    return trackingGet(*this, #Class "::Get" #Property "Hex", GetTrackingHex, tracker, TrackingField::field,     \
                       result);                                                                                 \
  }                                                                                                             \
  HRESULT Class::Set##Property##Hex(BSTR value) {                                                               \
    return trackingSet(*this, #Class "::Set" #Property "Hex", SetTrackingHex, tracker, TrackingField::field,     \
                       value);                                                                                  \
  }

// The four code members of class `Class` (GetCompletionCode, GetReasonCode,
// GetReasonName, ClearErrorCodes), run by the base's with the labels
// "Class::<member>"; GetReasonName's exit record as `nameExit` says
// (VXOleObj::NameExit).
#define VX_ERROR_CODE_MEMBERS(Class, nameExit)                                                           \
  HRESULT Class::GetCompletionCode(LONG* result) {                                                       \
    return getCompletionCode(#Class "::GetCompletionCode", result);                                      \
  }                                                                                                      \
  HRESULT Class::GetReasonCode(LONG* result) { return getReasonCode(#Class "::GetReasonCode", result); } \
  HRESULT Class::GetReasonName(BSTR* result) {                                                           \
    return getReasonName(#Class "::GetReasonName", result, NameExit::nameExit);                          \
  }                                                                                                      \
  HRESULT Class::ClearErrorCodes() { return clearErrorCodes(#Class "::ClearErrorCodes"); }

}  // namespace vx::automation
