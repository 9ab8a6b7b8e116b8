// The registry stand-in: a file-backed hierarchical store of keys and values
// with the standard roots and the standard Reg* calls.
//
// Roots: HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER are one hive file each,
// "machine.reg" and "user.reg", in the registry directory
// ($VX_REGISTRY_DIR, else $XDG_CONFIG_HOME/vxauto200, else
// ~/.config/vxauto200). HKEY_CLASSES_ROOT is a view of
// HKEY_LOCAL_MACHINE\Software\Classes: everything read or written under it
// lands there.
//
// Key and value names compare without regard to ASCII case and keep the case
// they were created with. A key name may not contain '\' (it separates the
// levels of a path) and may not be empty; value names may contain anything
// but NUL, and the empty name (or nullptr) is the key's default value.
// Values are REG_SZ / REG_EXPAND_SZ (text, stored with its terminating NUL),
// REG_DWORD and REG_QWORD.
//
// Every change reads the hive, edits it and replaces the file atomically while
// holding an exclusive lock on "<hive>.lock", so writers in several processes
// serialise and a reader always sees one complete hive. Reads take no lock.
// A handle names its key by path: another process may delete the key under
// it, after which calls through the handle return ERROR_KEY_DELETED.
//
// Thread-safety: all functions may be called from any thread; a handle may be
// shared by threads until it is closed.
//
// Strings are narrow (UTF-8 on this platform; the system itself only writes
// ASCII). The unsuffixed names are the same functions under the home
// platform's usual spelling.
//
// On the home platform the Reg* calls, handles and roots are the platform's
// own registry, and the helpers of vx::registry below keep their contract
// over it (registry_home.cpp): text goes in and out as UTF-8 and is handed to
// the wide calls as UTF-16. The hive files, their directory and the text
// export exist only in the stand-in.
#pragma once

#include <string>
#include <vector>

#include "platform/registry/base_types.h"

#if !defined(_WIN32)

struct HKEY__;
typedef HKEY__* HKEY;
typedef HKEY* PHKEY;
typedef DWORD REGSAM;

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

struct FILETIME {
  DWORD dwLowDateTime;
  DWORD dwHighDateTime;
};
typedef FILETIME* PFILETIME;

// The predefined root handles. They need no open and ignore RegCloseKey.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000u));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001u));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002u));

// Value types.
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_QWORD = 11;

// Access rights. They are accepted and checked for being known, not enforced:
// the hive file's own permissions decide who may write it.
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_EXECUTE = KEY_READ;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens the existing key `lpSubKey` below `hKey` (nullptr or "" opens a new
// handle to `hKey` itself; leading and doubled '\' are ignored).
// Returns ERROR_SUCCESS and *phkResult; ERROR_FILE_NOT_FOUND when the key
// does not exist; ERROR_INVALID_HANDLE for a bad `hKey`; ERROR_KEY_DELETED
// when `hKey` was deleted; ERROR_INVALID_PARAMETER for a null phkResult;
// ERROR_REGISTRY_CORRUPT / ERROR_CANTREAD when the hive cannot be read.
// On failure *phkResult (when given) is set to nullptr.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired,
                   PHKEY phkResult);

// Opens `lpSubKey` below `hKey`, creating it and any missing parents.
// *lpdwDisposition (when given) says REG_CREATED_NEW_KEY or
// REG_OPENED_EXISTING_KEY. Returns as RegOpenKeyExA, plus ERROR_CANTWRITE
// when the hive cannot be replaced, ERROR_BADKEY for an empty level name
// that is not a separator artefact (a path of nothing but separators opens
// `hKey` itself).
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass,
                     DWORD dwOptions, REGSAM samDesired,
                     const LPSECURITY_ATTRIBUTES lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);

// Reads value `lpValueName` of `hKey`. *lpType (when given) receives its
// type. With lpData == nullptr and lpcbData given, *lpcbData receives the
// size needed. With a buffer of *lpcbData bytes: ERROR_SUCCESS and the size
// written, or ERROR_MORE_DATA and the size needed when it is too small.
// Text values count and store their terminating NUL. ERROR_FILE_NOT_FOUND
// when there is no such value; ERROR_INVALID_PARAMETER when lpData is given
// without lpcbData.
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);

// Sets value `lpValueName` (created or replaced) to `cbData` bytes of type
// `dwType`. REG_SZ/REG_EXPAND_SZ data is taken up to its first NUL within
// cbData (a missing terminator is supplied); REG_DWORD needs cbData == 4 and
// REG_QWORD 8, else ERROR_INVALID_PARAMETER, as for any other type.
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType,
                    const BYTE* lpData, DWORD cbData);

// Deletes key `lpSubKey` (which must be non-empty) below `hKey` with its
// values. ERROR_ACCESS_DENIED when it still has subkeys (as on the home
// platform), ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey);

// Deletes `lpSubKey` (nullptr or "": the key `hKey` itself keeps existing and
// only its contents go) below `hKey` with every subkey and value.
// ERROR_FILE_NOT_FOUND when it does not exist.
LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey);

// Deletes one value; ERROR_FILE_NOT_FOUND when there is none of that name.
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);

// Name of subkey number `dwIndex` of `hKey` in name order (case-insensitive).
// *lpcchName is the buffer size in characters on entry and the name length
// without NUL on success; ERROR_MORE_DATA when the name and its NUL do not
// fit; ERROR_NO_MORE_ITEMS past the last subkey. lpClass, when given,
// receives "" and lpftLastWriteTime zeros.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName,
                   LPDWORD lpReserved, LPSTR lpClass, LPDWORD lpcchClass,
                   PFILETIME lpftLastWriteTime);

// Value number `dwIndex` of `hKey` in name order: its name as in
// RegEnumKeyExA, its type and data as in RegQueryValueExA (both size
// checks apply; ERROR_MORE_DATA when either does not fit).
LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName,
                   LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData);

// Releases a handle. The predefined roots are accepted and stay usable.
// ERROR_INVALID_HANDLE for nullptr or a handle already closed.
LONG RegCloseKey(HKEY hKey);

inline LONG RegOpenKeyEx(HKEY k, LPCSTR s, DWORD o, REGSAM m, PHKEY r) {
  return RegOpenKeyExA(k, s, o, m, r);
}
inline LONG RegCreateKeyEx(HKEY k, LPCSTR s, DWORD r, LPSTR c, DWORD o, REGSAM m,
                           const LPSECURITY_ATTRIBUTES a, PHKEY out, LPDWORD d) {
  return RegCreateKeyExA(k, s, r, c, o, m, a, out, d);
}
inline LONG RegQueryValueEx(HKEY k, LPCSTR n, LPDWORD r, LPDWORD t, LPBYTE d, LPDWORD c) {
  return RegQueryValueExA(k, n, r, t, d, c);
}
inline LONG RegSetValueEx(HKEY k, LPCSTR n, DWORD r, DWORD t, const BYTE* d, DWORD c) {
  return RegSetValueExA(k, n, r, t, d, c);
}
inline LONG RegDeleteKey(HKEY k, LPCSTR s) { return RegDeleteKeyA(k, s); }
inline LONG RegDeleteTree(HKEY k, LPCSTR s) { return RegDeleteTreeA(k, s); }
inline LONG RegDeleteValue(HKEY k, LPCSTR n) { return RegDeleteValueA(k, n); }
inline LONG RegEnumKeyEx(HKEY k, DWORD i, LPSTR n, LPDWORD cn, LPDWORD r, LPSTR c,
                         LPDWORD cc, PFILETIME t) {
  return RegEnumKeyExA(k, i, n, cn, r, c, cc, t);
}
inline LONG RegEnumValue(HKEY k, DWORD i, LPSTR n, LPDWORD cn, LPDWORD r, LPDWORD t,
                         LPBYTE d, LPDWORD c) {
  return RegEnumValueA(k, i, n, cn, r, t, d, c);
}

#endif  // !_WIN32

namespace vx::registry {

#if !defined(_WIN32)

// The registry directory as described above, without a trailing '/'.
// Read from the environment on every call, so tests may point it elsewhere.
std::string directory();

// Full path of the hive file behind a predefined root ("machine.reg" for
// HKEY_LOCAL_MACHINE and HKEY_CLASSES_ROOT, "user.reg" for
// HKEY_CURRENT_USER); empty for any other handle.
std::string hivePath(HKEY root);

// Parses a root name: "HKEY_LOCAL_MACHINE"/"HKLM", "HKEY_CURRENT_USER"/"HKCU",
// "HKEY_CLASSES_ROOT"/"HKCR", any case. Returns nullptr for anything else.
HKEY rootFromName(const std::string& name);
#endif  // !_WIN32

// Owns one key handle and closes it on destruction. Not thread-safe.
class KeyHolder {
 public:
  KeyHolder() = default;
  ~KeyHolder() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  KeyHolder(const KeyHolder&) = delete;
  KeyHolder& operator=(const KeyHolder&) = delete;

  HKEY get() const { return key_; }
  // The slot for the PHKEY result of RegOpenKeyExA or RegCreateKeyExA.
  // REQUIRES: no key is held yet.
  PHKEY out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// The names of the subkeys of `subKey` below `root`, as stored and in the
// order RegEnumKeyExA gives them, read from the hive in one pass. Returns
// ERROR_SUCCESS (out filled), or the error of opening the key (out empty).
LONG subkeyNames(HKEY root, const std::string& subKey, std::vector<std::string>& out);

// Reads a text value into `out`, from one read of the hive. Returns
// ERROR_SUCCESS, or the error that opening the key and querying the value
// would give (ERROR_FILE_NOT_FOUND for a missing key or value), or
// ERROR_INVALID_PARAMETER when the value is not text.
LONG getString(HKEY root, const std::string& subKey, const std::string& name, std::string& out);

// Reads a REG_DWORD or REG_QWORD value into `out`; errors as getString.
LONG getInteger(HKEY root, const std::string& subKey, const std::string& name,
                ULONGLONG& out);

// Creates `subKey` when needed and sets a REG_SZ value. Returns ERROR_SUCCESS
// or the error of the Reg* call that failed.
LONG setString(HKEY root, const std::string& subKey, const std::string& name,
               const std::string& value);

// Creates `subKey` when needed and sets a REG_DWORD value.
LONG setDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value);

#if !defined(_WIN32)
// Writes the key `subKey` of `root` and everything below it in the text form
// of the hive file ("[ROOT\path]" headers followed by `"name"="text"`,
// `"name"=dword:0000000a` or `"name"=qword:...` lines, "@" for the default
// value), keys in name order. Returns ERROR_SUCCESS or the error of opening
// the key.
LONG exportTree(HKEY root, const std::string& subKey, std::string& out);
#endif  // !_WIN32

// Text of a registry error code ("the key or value does not exist").
std::string errorText(LONG error);

}  // namespace vx::registry
