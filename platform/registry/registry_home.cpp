// The helpers of vx::registry over the home platform's own registry.
//
// Keys and values are read and written through the wide calls, so that names
// and text survive whatever the ANSI code page of the machine is; the helpers
// take and give UTF-8 as they do over the stand-in.
#include <string>
#include <vector>

#include "platform/registry/registry.h"

namespace vx::registry {
namespace {

// Runs in two passes: the first call only measures, the second fills a string of that size. The
// empty case is handled first because MultiByteToWideChar fails on a zero length. With the length
// passed explicitly, n counts no terminator; the two UTF-8 bytes of "é" give n = 1.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// Takes pointer and length instead of a string, so that API buffers can be converted as they are.
// An empty result stands for both empty input and a failed conversion.
std::string narrow(const wchar_t* text, std::size_t length) {
  if (length == 0) return std::string();
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
  return out;
}

// The raw bytes and type of one value; errors as RegOpenKeyExW followed by
// RegQueryValueExW. A value that grows between the size query and the read
// is read again.
LONG readValue(HKEY root, const std::string& subKey, const std::string& name, DWORD& type,
               std::vector<BYTE>& data) {
  KeyHolder key;
  LONG rc = RegOpenKeyExW(root, wide(subKey).c_str(), 0, KEY_QUERY_VALUE, key.out());
  if (rc != ERROR_SUCCESS) return rc;
  const std::wstring valueName = wide(name);
  for (;;) {
    DWORD size = 0;
    rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size);
    // A missing value ends here with ERROR_FILE_NOT_FOUND; from this point size is the byte count
    // the buffer needs.
    if (rc != ERROR_SUCCESS) return rc;
    data.assign(size, 0);
    rc = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, data.data(), &size);
    // The value outgrew the buffer between the two calls, so the loop starts again with a fresh
    // size query.
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return rc;
    // The value may also have shrunk since it was measured; cutting to the size really read keeps
    // padding zeros out of the result.
    data.resize(size);
    return ERROR_SUCCESS;
  }
}

// Opens the key if it exists and creates it, with any missing parents, if not, so the setters need
// no separate existence check.
LONG createKey(HKEY root, const std::string& subKey, KeyHolder& key) {
  return RegCreateKeyExW(root, wide(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE,
                         nullptr, key.out(), nullptr);
}

}  // namespace

LONG subkeyNames(HKEY root, const std::string& subKey, std::vector<std::string>& out) {
  out.clear();
  KeyHolder key;
  LONG rc = RegOpenKeyExW(root, wide(subKey).c_str(), 0, KEY_ENUMERATE_SUB_KEYS, key.out());
  if (rc != ERROR_SUCCESS) return rc;
  // Key names are at most 255 characters.
  wchar_t name[256];
  for (DWORD index = 0;; ++index) {
    // The count goes in as the capacity with the NUL and comes back as the length without it, so
    // it must be set anew for each name.
    DWORD length = 256;
    rc = RegEnumKeyExW(key.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) {
      // A failure halfway must not leave a partial list that looks complete.
      out.clear();
      return rc;
    }
    out.push_back(narrow(name, length));
  }
}

LONG getString(HKEY root, const std::string& subKey, const std::string& name, std::string& out) {
  DWORD type = 0;
  std::vector<BYTE> data;
  const LONG rc = readValue(root, subKey, name, type, data);
  if (rc != ERROR_SUCCESS) return rc;
  // Expandable text is accepted but returned unexpanded. On a wrong type, out keeps its earlier
  // content.
  if (type != REG_SZ && type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
  // The stored text may or may not carry its NUL; it ends at the first one.
  std::size_t length = data.size() / sizeof(wchar_t);
  // Characters are put together from byte pairs, low byte first: 41 00 42 00 00 00 gives 'A', 'B',
  // NUL and is then cut to "AB". An odd last byte is dropped by the division above.
  std::wstring text(length, L'\0');
  for (std::size_t i = 0; i < length; ++i) {
    text[i] = static_cast<wchar_t>(data[2 * i] | (data[2 * i + 1] << 8));
  }
  const std::size_t end = text.find(L'\0');
  if (end != std::wstring::npos) text.resize(end);
  out = narrow(text.data(), text.size());
  return ERROR_SUCCESS;
}

LONG getInteger(HKEY root, const std::string& subKey, const std::string& name, ULONGLONG& out) {
  DWORD type = 0;
  std::vector<BYTE> data;
  const LONG rc = readValue(root, subKey, name, type, data);
  if (rc != ERROR_SUCCESS) return rc;
  ULONGLONG value = 0;
  // Type and size must both fit. Folding starts at the highest byte: 78 56 34 12 grows from 0x12
  // over 0x1234 to 0x12345678.
  if (type == REG_DWORD && data.size() == 4) {
    for (int i = 3; i >= 0; --i) value = (value << 8) | data[static_cast<std::size_t>(i)];
  } else if (type == REG_QWORD && data.size() == 8) {
    for (int i = 7; i >= 0; --i) value = (value << 8) | data[static_cast<std::size_t>(i)];
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  out = value;
  return ERROR_SUCCESS;
}

LONG setString(HKEY root, const std::string& subKey, const std::string& name,
               const std::string& value) {
  KeyHolder key;
  LONG rc = createKey(root, subKey, key);
  if (rc != ERROR_SUCCESS) return rc;
  const std::wstring text = wide(value);
  // The size is in bytes and includes the terminator: "v" is stored as (1 + 1) * 2 = 4 bytes.
  return RegSetValueExW(key.get(), wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

LONG setDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value) {
  KeyHolder key;
  LONG rc = createKey(root, subKey, key);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExW(key.get(), wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                        sizeof value);
}

std::string errorText(LONG error) {
  wchar_t* text = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call stores a pointer through its buffer argument,
  // hence the cast of &text; that buffer must be released with LocalFree. Ignoring inserts is
  // needed because no arguments are supplied for placeholders.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = length > 0 ? narrow(text, length) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break, which would spoil a message embedded in a
  // longer line.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
    out.pop_back();
  }
  return out.empty() ? "registry error " + std::to_string(error) : out;
}

}  // namespace vx::registry
