// The BSTR helpers of vx::runtime over the home platform's own BSTRs, whose
// characters are wchar_t: the same 16-bit code units as our UTF-16 text, one
// for one, copied across rather than reinterpreted (the two character types
// may not alias each other).
#include <limits>

#include "platform/runtime/bstr.h"
#include "platform/runtime/text.h"

namespace vx::runtime {

std::u16string bstrText(BSTR bstr) {
  const UINT length = SysStringLen(bstr);
  std::u16string out(length, u'\0');
  for (UINT i = 0; i < length; ++i) out[i] = static_cast<char16_t>(bstr[i]);
  return out;
}

BSTR textToBstr(std::u16string_view text) {
  if (text.size() > std::numeric_limits<UINT>::max() / 2) return nullptr;
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  if (out == nullptr) return nullptr;
  for (std::size_t i = 0; i < text.size(); ++i) out[i] = static_cast<OLECHAR>(text[i]);
  return out;
}

std::u16string oleText(const OLECHAR* text) {
  std::u16string out;
  if (text == nullptr) return out;
  for (std::size_t i = 0; text[i] != 0; ++i) out.push_back(static_cast<char16_t>(text[i]));
  return out;
}

BSTR utf8ToBstr(std::string_view text) { return textToBstr(utf8ToUtf16(text)); }

std::string bstrToUtf8(BSTR bstr) { return utf16ToUtf8(bstrText(bstr)); }

}  // namespace vx::runtime
