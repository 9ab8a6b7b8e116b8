// Helpers of the runtime's value tests: variants built in one expression and
// a canonical text of a variant ("I4 42", "BSTR 'x'") to compare against.
#pragma once

#include <charconv>
#include <string>

#include "platform/runtime/types.h"

namespace vx::runtime::testing {

// Base of the builders below, which then overwrite the payload. Clearing the eight bytes of llVal
// leaves no stray bits beside a narrower member such as cVal.
inline VARIANT var(VARTYPE vt) {
  VARIANT v;
  VariantInit(&v);
  v.vt = vt;
  v.llVal = 0;
  return v;
}
inline VARIANT i1(CHAR x) { VARIANT v = var(VT_I1); v.cVal = x; return v; }
inline VARIANT ui1(BYTE x) { VARIANT v = var(VT_UI1); v.bVal = x; return v; }
inline VARIANT i2(SHORT x) { VARIANT v = var(VT_I2); v.iVal = x; return v; }
inline VARIANT ui2(USHORT x) { VARIANT v = var(VT_UI2); v.uiVal = x; return v; }
inline VARIANT i4(LONG x) { VARIANT v = var(VT_I4); v.lVal = x; return v; }
inline VARIANT ui4(ULONG x) { VARIANT v = var(VT_UI4); v.ulVal = x; return v; }
inline VARIANT int_(INT x) { VARIANT v = var(VT_INT); v.intVal = x; return v; }
inline VARIANT uint_(UINT x) { VARIANT v = var(VT_UINT); v.uintVal = x; return v; }
inline VARIANT i8(LONGLONG x) { VARIANT v = var(VT_I8); v.llVal = x; return v; }
inline VARIANT ui8(ULONGLONG x) { VARIANT v = var(VT_UI8); v.ullVal = x; return v; }
inline VARIANT r4(FLOAT x) { VARIANT v = var(VT_R4); v.fltVal = x; return v; }
inline VARIANT r8(DOUBLE x) { VARIANT v = var(VT_R8); v.dblVal = x; return v; }
// VT_CY counts ten-thousandths, so cy(15000) stands for 1.5.
inline VARIANT cy(LONGLONG tenThousandths) { VARIANT v = var(VT_CY); v.cyVal.int64 = tenThousandths; return v; }
inline VARIANT date(DATE x) { VARIANT v = var(VT_DATE); v.date = x; return v; }
// An automation true is -1, so describe gives "BOOL -1" for it.
inline VARIANT boolean(bool x) { VARIANT v = var(VT_BOOL); v.boolVal = x ? VARIANT_TRUE : VARIANT_FALSE; return v; }
inline VARIANT error(SCODE x) { VARIANT v = var(VT_ERROR); v.scode = x; return v; }
// Owns a new BSTR: the caller clears the variant.
inline VARIANT str(std::string_view utf8) { VARIANT v = var(VT_BSTR); v.bstrVal = utf8ToBstr(utf8); return v; }

inline std::string shortest(double d) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, r.ptr);
}

// Declared ahead because describe and describeArray call each other for arrays of variants.
inline std::string describe(const VARIANT& v);

// Walks the first dimension. The starting bounds 0 and -1 give "[]" if the real ones cannot be
// read. Bytes print as numbers and variants through describe, as in "[I4 1,BSTR 'x']"; other
// element types leave just the commas, so three VT_I4 elements give "[,,]".
inline std::string describeArray(SAFEARRAY* a) {
  VARTYPE vt = VT_EMPTY;
  SafeArrayGetVartype(a, &vt);
  LONG lo = 0, hi = -1;
  SafeArrayGetLBound(a, 1, &lo);
  SafeArrayGetUBound(a, 1, &hi);
  std::string out = "[";
  for (LONG i = lo; i <= hi; ++i) {
    if (i > lo) out += ",";
    if (vt == VT_UI1) {
      BYTE b;
      SafeArrayGetElement(a, &i, &b);
      out += std::to_string(b);
    } else if (vt == VT_VARIANT) {
      VARIANT e;
      SafeArrayGetElement(a, &i, &e);
      out += describe(e);
      // SafeArrayGetElement hands out a copy, whose string or reference has to be freed here.
      VariantClear(&e);
    }
  }
  return out + "]";
}

inline std::string describe(const VARIANT& v) {
  switch (v.vt) {
    case VT_EMPTY: return "EMPTY";
    case VT_NULL: return "NULL";
    // The char is promoted to int, so 65 prints as "I1 65" and not as a letter.
    case VT_I1: return "I1 " + std::to_string(v.cVal);
    case VT_UI1: return "UI1 " + std::to_string(v.bVal);
    case VT_I2: return "I2 " + std::to_string(v.iVal);
    case VT_UI2: return "UI2 " + std::to_string(v.uiVal);
    case VT_I4: return "I4 " + std::to_string(v.lVal);
    case VT_UI4: return "UI4 " + std::to_string(v.ulVal);
    case VT_INT: return "INT " + std::to_string(v.intVal);
    case VT_UINT: return "UINT " + std::to_string(v.uintVal);
    case VT_I8: return "I8 " + std::to_string(v.llVal);
    case VT_UI8: return "UI8 " + std::to_string(v.ullVal);
    // The float widens to double first, so 0.1f prints as "R4 0.10000000149011612".
    case VT_R4: return "R4 " + shortest(v.fltVal);
    case VT_R8: return "R8 " + shortest(v.dblVal);
    case VT_CY: return "CY " + std::to_string(v.cyVal.int64);
    case VT_DATE: return "DATE " + shortest(v.date);
    case VT_BOOL: return "BOOL " + std::to_string(v.boolVal);
    // Signed decimal: DISP_E_PARAMNOTFOUND (0x80020004) prints as "ERROR -2147352572".
    case VT_ERROR: return "ERROR " + std::to_string(v.scode);
    case VT_BSTR: return "BSTR '" + bstrToUtf8(v.bstrVal) + "'";
    case VT_DISPATCH: return v.pdispVal ? "DISPATCH" : "DISPATCH null";
    case VT_UNKNOWN: return v.punkVal ? "UNKNOWN" : "UNKNOWN null";
    default:
      std::string name = vartypeName(v.vt);
      // Each pass removes one prefix and searches again, so a combined name loses all of them.
      for (std::size_t at; (at = name.find("VT_")) != std::string::npos;) name.erase(at, 3);
      if (v.vt & VT_ARRAY) return name + " " + describeArray(v.parray);
      return name;
  }
}

}  // namespace vx::runtime::testing
