/*
 * Implements the registry calls on two text files, one for the user and one for the machine, with
 * the classes root mapped into the machine's. An open handle holds only a hive choice and a path,
 * never a pointer into a tree. Each operation resolves the handle to a location, loads the whole
 * hive, and finds the key afresh. Changes go through modifyHive, which holds a lock file across
 * read, edit and write; reads take no such lock. The helpers at the end build on the same
 * internals and on the public calls. The in-process table of live handles has its own mutex.
 */
#include "platform/registry/registry.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>

#include "platform/os/os.h"
#include "platform/registry/hive.h"

using vx::registry::HiveKey;
using vx::registry::HiveValue;

// An open key: the hive it lives in and its path from the hive's root.
struct HKEY__ {
  // Chooses the file: true for the user's hive, false for the machine's, which also serves the
  // classes root.
  bool user = false;
  // Spelled as the caller gave it; findKey folds each level. As only the path is kept, a handle
  // whose key is deleted and then created again under the same path works again.
  std::vector<std::string> path;
  // Such a handle stays usable when its key is not in the hive, where another would report
  // ERROR_KEY_DELETED.
  bool root = false;  // opened on a predefined root itself
};

namespace {

enum class Root { kNone, kClasses, kUser, kMachine };

// The predefined roots are recognised by comparing the handle's value and are not followed. Code
// that dereferences a handle must rule them out here first.
Root rootOf(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return Root::kClasses;
  if (key == HKEY_CURRENT_USER) return Root::kUser;
  if (key == HKEY_LOCAL_MACHINE) return Root::kMachine;
  return Root::kNone;
}

// Every handle handed out and not yet closed; a handle is checked against it
// before use, so a stale or foreign handle is refused instead of followed.
std::mutex& handleLock() {
  static std::mutex lock;
  return lock;
}
std::unordered_set<HKEY__*>& liveHandles() {
  static std::unordered_set<HKEY__*> handles;
  return handles;
}

// Appends to `out` without clearing it, which lets locate add a subkey to a handle's path. Empty
// levels are skipped, so "\A\\B\" gives A and B, and a null or empty subkey adds nothing. After a
// failure `out` may hold the levels before the bad one.
bool splitPath(LPCSTR subKey, std::vector<std::string>& out) {
  if (subKey == nullptr) return true;
  std::string_view rest(subKey);
  while (!rest.empty()) {
    const std::size_t cut = rest.find('\\');
    const std::string_view level = rest.substr(0, cut);
    if (!level.empty()) {
      if (level.size() > 255) return false;
      for (unsigned char c : level) {
        if (c < 0x20) return false;
      }
      out.emplace_back(level);
    }
    if (cut == std::string_view::npos) break;
    rest = rest.substr(cut + 1);
  }
  return true;
}

// Where a handle points: its hive and full path. The classes root is a
// view of the machine's Software\Classes.
struct Location {
  bool user = false;
  std::vector<std::string> path;
  bool isRoot = false;  // a predefined root: exists even when the hive is empty
};

// Resolves `key` and `subKey` into one path without touching the disk, so success does not mean
// that the key exists. `out` must come in fresh, because the user and machine cases leave its path
// as it is. isRoot describes the handle alone and stays true with a subkey added; callers that
// keep the location must correct it.
LONG locate(HKEY key, LPCSTR subKey, Location& out) {
  switch (rootOf(key)) {
    case Root::kClasses:
      out.path = {"Software", "Classes"};
      out.isRoot = true;
      break;
    case Root::kUser:
      out.user = true;
      out.isRoot = true;
      break;
    case Root::kMachine:
      out.isRoot = true;
      break;
    case Root::kNone: {
      if (key == nullptr) return ERROR_INVALID_HANDLE;
      // The fields are copied while the lock is held, so a RegCloseKey on another thread cannot
      // free the handle between the check and the copy.
      std::lock_guard guard(handleLock());
      if (liveHandles().count(key) == 0) return ERROR_INVALID_HANDLE;
      out.user = key->user;
      out.path = key->path;
      out.isRoot = key->root;
      break;
    }
  }
  if (!splitPath(subKey, out.path)) return ERROR_INVALID_PARAMETER;
  return ERROR_SUCCESS;
}

// The location of the handle `key` itself and the levels of `subKey` below
// it, kept apart: the calls that change a subkey need the handle's own key to
// tell a deleted handle from a missing subkey.
LONG locateBelow(HKEY key, LPCSTR subKey, Location& base, std::vector<std::string>& sub) {
  LONG rc = locate(key, nullptr, base);
  if (rc != ERROR_SUCCESS) return rc;
  return splitPath(subKey, sub) ? ERROR_SUCCESS : ERROR_INVALID_PARAMETER;
}

std::string hiveFile(bool user) {
  return vx::registry::directory() + (user ? "/user.reg" : "/machine.reg");
}

// A missing file counts as an empty hive, which is how a hive starts out; it comes into being with
// the first change. Other read errors are reported, so that modifyHive does not take an unreadable
// hive for an empty one and write over it.
LONG readHive(bool user, HiveKey& root) {
  std::string text;
  const int rc = vx::os::file::read(hiveFile(user), text).error();
  if (rc == ENOENT) {
    root = HiveKey();
    return ERROR_SUCCESS;
  }
  if (rc != 0) return ERROR_CANTREAD;
  return vx::registry::parse(text, root) ? ERROR_SUCCESS : ERROR_REGISTRY_CORRUPT;
}

// Runs `edit` on the hive under its exclusive lock and writes the result
// back when `edit` succeeds and reports a change. A hive that cannot be
// parsed is never overwritten.
LONG modifyHive(bool user, const std::function<LONG(HiveKey&, bool&)>& edit) {
  const std::string dir = vx::registry::directory();
  // The directory has to exist before the lock, since the lock file is created in it.
  if (!vx::os::directory::create(dir).ok()) return ERROR_CANTWRITE;
  const std::string path = hiveFile(user);
  vx::os::FileLock lock;
  // The lock is a file of its own beside the hive, because the hive may not exist yet and is
  // replaced on each write. It must be taken before the read: two writers that both read first
  // would each write back a tree without the other's change.
  if (!lock.acquire(path + ".lock").ok()) return ERROR_CANTWRITE;
  HiveKey root;
  LONG rc = readHive(user, root);
  if (rc != ERROR_SUCCESS) return rc;
  bool changed = false;
  rc = edit(root, changed);
  // An error from `edit` drops the edited tree, so an edit may stop halfway without leaving a
  // trace on disk. Without a change the file is not rewritten.
  if (rc != ERROR_SUCCESS || !changed) return rc;
  if (!vx::os::file::replace(path, vx::registry::serialise(root, "", true)).ok()) {
    return ERROR_CANTWRITE;
  }
  return ERROR_SUCCESS;
}

// The handle's own key in `root`: nullptr with ERROR_KEY_DELETED when it is
// gone, or ERROR_FILE_NOT_FOUND for a predefined root whose hive lacks it.
HiveKey* ownKey(HiveKey& root, const Location& base, LONG& rc) {
  // For the user and machine roots the path is empty and the lookup always succeeds, so among
  // predefined roots only the classes root can be missing. `rc` is written only on failure.
  HiveKey* key = vx::registry::findKey(root, base.path);
  if (key == nullptr) rc = base.isRoot ? ERROR_FILE_NOT_FOUND : ERROR_KEY_DELETED;
  return key;
}

// True when the handle's key has been deleted since it was opened
// (predefined roots always exist).
bool keyDeleted(HiveKey& root, const Location& base) {
  return !base.isRoot && vx::registry::findKey(root, base.path) == nullptr;
}

// The key at `path` below `root`, created with every missing level (named as
// given); `created` becomes true when any level was new.
HiveKey* createPath(HiveKey& root, const std::vector<std::string>& path, bool& created) {
  // `created` is only ever set, never reset, so the caller must start it at false. Levels that
  // exist keep their stored spelling.
  HiveKey* key = &root;
  for (const std::string& level : path) {
    auto& slot = key->children[vx::registry::foldName(level)];
    if (!slot) {
      slot = std::make_unique<HiveKey>();
      slot->name = level;
      created = true;
    }
    key = slot.get();
  }
  return key;
}

// The handle belongs to the caller until RegCloseKey. It must be in the live set before it is
// returned, or locate would refuse it.
HKEY newHandle(const Location& where) {
  auto* handle = new HKEY__{where.user, where.path, where.isRoot};
  std::lock_guard guard(handleLock());
  liveHandles().insert(handle);
  return handle;
}

// Reads a hive and finds the key of `key` + `subKey`; the handle's own key
// must exist for an ERROR_FILE_NOT_FOUND to mean the subkey is missing.
LONG readKey(HKEY key, LPCSTR subKey, HiveKey& root, HiveKey*& found) {
  Location base;
  std::vector<std::string> sub;
  LONG rc = locateBelow(key, subKey, base, sub);
  if (rc != ERROR_SUCCESS) return rc;
  Location where = base;
  where.path.insert(where.path.end(), sub.begin(), sub.end());
  rc = readHive(where.user, root);
  if (rc != ERROR_SUCCESS) return rc;
  found = vx::registry::findKey(root, where.path);
  if (found != nullptr) return ERROR_SUCCESS;
  // This is checked only after the full lookup failed: a missing subkey and a deleted handle both
  // end there, and callers need to tell them apart.
  if (keyDeleted(root, base)) return ERROR_KEY_DELETED;
  return ERROR_FILE_NOT_FOUND;
}

// Strings count their terminating NUL, which is not stored: "abc" needs 4 bytes.
DWORD dataSize(const HiveValue& v) {
  switch (v.type) {
    case REG_DWORD: return 4;
    case REG_QWORD: return 8;
    default: return static_cast<DWORD>(v.text.size() + 1);
  }
}

// Copies a value's type and data out under the RegQueryValueEx rules.
LONG copyValueOut(const HiveValue& v, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  // Null pointers select what is wanted: no size pointer asks for the type alone, and no buffer
  // asks for type and size. For "abc", a buffer of 3 bytes gets ERROR_MORE_DATA with the size set
  // to 4, and the buffer is left untouched. The type is filled in on that failure too.
  if (data != nullptr && cbData == nullptr) return ERROR_INVALID_PARAMETER;
  if (type != nullptr) *type = v.type;
  const DWORD need = dataSize(v);
  if (cbData == nullptr) return ERROR_SUCCESS;
  if (data == nullptr) {
    *cbData = need;
    return ERROR_SUCCESS;
  }
  if (*cbData < need) {
    *cbData = need;
    return ERROR_MORE_DATA;
  }
  if (v.type == REG_DWORD) {
    // The number is held in 64 bits; narrowing it first makes the four copied bytes the low ones
    // whatever the byte order.
    const DWORD n = static_cast<DWORD>(v.number);
    std::memcpy(data, &n, 4);
  } else if (v.type == REG_QWORD) {
    std::memcpy(data, &v.number, 8);
  } else {
    std::memcpy(data, v.text.data(), v.text.size());
    data[v.text.size()] = 0;
  }
  *cbData = need;
  return ERROR_SUCCESS;
}

// `cch` goes in as the buffer's size with room for the NUL and comes out as the length without it:
// "Name" needs 5 and reports 4.
LONG copyName(const std::string& name, LPSTR out, LPDWORD cch) {
  if (out == nullptr || cch == nullptr) return ERROR_INVALID_PARAMETER;
  if (*cch < name.size() + 1) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(out, name.c_str(), name.size() + 1);
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Walks from the start, so each step of an enumeration costs time in proportion to its index. An
// index past the end gives end(), which the callers turn into ERROR_NO_MORE_ITEMS.
template <typename Map>
typename Map::const_iterator nth(const Map& map, DWORD index) {
  if (index >= map.size()) return map.end();
  auto it = map.begin();
  std::advance(it, index);
  return it;
}

}  // namespace

// The options and access mask are ignored. The result is cleared first, so a failed open leaves a
// null handle there.
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Location where;
  LONG rc = locate(hKey, lpSubKey, where);
  if (rc != ERROR_SUCCESS) return rc;
  // isRoot from locate speaks for the handle only, so the subkey is split again to see whether it
  // names a level at all. The result needs no check, because locate has already refused a bad
  // path.
  std::vector<std::string> sub;
  splitPath(lpSubKey, sub);
  // A predefined root opens even while its hive is empty.
  if (!(where.isRoot && sub.empty())) {
    // This tree serves only to prove that the key exists; the new handle keeps the path alone.
    HiveKey root;
    HiveKey* found = nullptr;
    rc = readKey(hKey, lpSubKey, root, found);
    if (rc != ERROR_SUCCESS) return rc;
  }
  where.isRoot = where.isRoot && sub.empty();
  *phkResult = newHandle(where);
  return ERROR_SUCCESS;
}

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD, REGSAM,
                     const LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  Location base;
  std::vector<std::string> sub;
  // Kept apart so that a key is not created below a handle whose own key has been deleted;
  // createPath would silently bring the deleted levels back.
  LONG rc = locateBelow(hKey, lpSubKey, base, sub);
  if (rc != ERROR_SUCCESS) return rc;
  Location where = base;
  where.path.insert(where.path.end(), sub.begin(), sub.end());
  DWORD disposition = REG_OPENED_EXISTING_KEY;
  rc = modifyHive(where.user, [&](HiveKey& root, bool& changed) -> LONG {
    if (keyDeleted(root, base)) return ERROR_KEY_DELETED;
    // An existing key leaves `changed` false, so opening through this call does not rewrite the
    // hive. One new level anywhere in the path is enough to report a new key.
    createPath(root, where.path, changed);
    if (changed) disposition = REG_CREATED_NEW_KEY;
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return rc;
  if (lpdwDisposition != nullptr) *lpdwDisposition = disposition;
  where.isRoot = where.isRoot && where.path.size() == base.path.size();
  *phkResult = newHandle(where);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
  // Checked before the hive is read, so a bad call fails the same way whether or not the value
  // exists.
  if (lpData != nullptr && lpcbData == nullptr) return ERROR_INVALID_PARAMETER;
  HiveKey root;
  HiveKey* key = nullptr;
  LONG rc = readKey(hKey, nullptr, root, key);
  if (rc != ERROR_SUCCESS) return rc;
  // A null name and an empty one both mean the key's default value.
  auto it = key->values.find(vx::registry::foldName(lpValueName ? lpValueName : ""));
  if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
  return copyValueOut(it->second, lpType, lpData, lpcbData);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  // The data is checked and copied before the hive is locked, so a malformed call touches no file.
  HiveValue value;
  value.name = lpValueName ? lpValueName : "";
  value.type = dwType;
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  switch (dwType) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      const char* text = reinterpret_cast<const char*>(lpData);
      // Text ends at the first NUL or, without one, at the given size. "abc" passed with 4 bytes
      // or with 3 is stored as the same three characters.
      const void* nul = cbData ? std::memchr(text, 0, cbData) : nullptr;
      value.text.assign(text ? text : "",
                        nul ? static_cast<const char*>(nul) - text : cbData);
      break;
    }
    case REG_DWORD: {
      if (cbData != 4) return ERROR_INVALID_PARAMETER;
      DWORD n;
      // Copied rather than read through a cast pointer, since the caller's bytes need not be
      // aligned.
      std::memcpy(&n, lpData, 4);
      value.number = n;
      break;
    }
    case REG_QWORD:
      if (cbData != 8) return ERROR_INVALID_PARAMETER;
      std::memcpy(&value.number, lpData, 8);
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  Location where;
  LONG rc = locate(hKey, nullptr, where);
  if (rc != ERROR_SUCCESS) return rc;
  return modifyHive(where.user, [&](HiveKey& root, bool& changed) -> LONG {
    // `rc` is the outer variable, captured by reference; that works because modifyHive runs the
    // edit before it returns.
    HiveKey* key = ownKey(root, where, rc);
    if (key == nullptr && where.isRoot) {
      // The classes view's root is created on the first write under it.
      key = createPath(root, where.path, changed);
    }
    if (key == nullptr) return rc;
    // Replaces the whole entry, so the type and the spelling of the name are those of the latest
    // write. The hive is written even when the value is the same as before.
    key->values[vx::registry::foldName(value.name)] = value;
    changed = true;
    return ERROR_SUCCESS;
  });
}

// Removes one key without subkeys, together with its values. The handle's own key cannot be
// deleted this way: a subkey without levels is refused.
LONG RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) {
  Location base;
  std::vector<std::string> sub;
  LONG rc = locateBelow(hKey, lpSubKey, base, sub);
  if (rc != ERROR_SUCCESS) return rc;
  if (sub.empty()) return ERROR_INVALID_PARAMETER;
  return modifyHive(base.user, [&](HiveKey& root, bool& changed) -> LONG {
    if (keyDeleted(root, base)) return ERROR_KEY_DELETED;
    std::vector<std::string> parentPath = base.path;
    // All levels but the last lead to the parent, whose map owns the key. With a handle on A and
    // the subkey B\C, the parent is A\B and C is erased from it.
    parentPath.insert(parentPath.end(), sub.begin(), sub.end() - 1);
    HiveKey* parent = vx::registry::findKey(root, parentPath);
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
    auto it = parent->children.find(vx::registry::foldName(sub.back()));
    if (it == parent->children.end()) return ERROR_FILE_NOT_FOUND;
    // Erasing the entry would free the whole branch, so a key that still has subkeys is refused;
    // RegDeleteTreeA is the call for that.
    if (!it->second->children.empty()) return ERROR_ACCESS_DENIED;
    parent->children.erase(it);
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteTreeA(HKEY hKey, LPCSTR lpSubKey) {
  Location base;
  std::vector<std::string> sub;
  LONG rc = locateBelow(hKey, lpSubKey, base, sub);
  if (rc != ERROR_SUCCESS) return rc;
  return modifyHive(base.user, [&](HiveKey& root, bool& changed) -> LONG {
    HiveKey* own = ownKey(root, base, rc);
    if (own == nullptr) return rc;
    // Without a subkey the handle's key is emptied but stays, so the handle remains valid.
    // Emptying a key that is already empty writes nothing.
    if (sub.empty()) {
      changed = !own->children.empty() || !own->values.empty();
      own->children.clear();
      own->values.clear();
      return ERROR_SUCCESS;
    }
    std::vector<std::string> parentPath(sub.begin(), sub.end() - 1);
    HiveKey* parent = vx::registry::findKey(*own, parentPath);
    if (parent == nullptr) return ERROR_FILE_NOT_FOUND;
    // The map owns its children, so erasing the entry frees everything below it.
    if (parent->children.erase(vx::registry::foldName(sub.back())) == 0) {
      return ERROR_FILE_NOT_FOUND;
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
  Location where;
  LONG rc = locate(hKey, nullptr, where);
  if (rc != ERROR_SUCCESS) return rc;
  return modifyHive(where.user, [&](HiveKey& root, bool& changed) -> LONG {
    HiveKey* key = ownKey(root, where, rc);
    if (key == nullptr) return rc;
    // A missing value is an error rather than a silent success, and the hive is then not written.
    if (key->values.erase(vx::registry::foldName(lpValueName ? lpValueName : "")) == 0) {
      return ERROR_FILE_NOT_FOUND;
    }
    changed = true;
    return ERROR_SUCCESS;
  });
}

// Each call loads the hive again and counts in order of folded names, not of creation. A key added
// or removed between calls shifts the later indexes; a caller that deletes while enumerating
// should ask for index 0 again after each deletion.
LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD,
                   LPSTR lpClass, LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  HiveKey root;
  HiveKey* key = nullptr;
  LONG rc = readKey(hKey, nullptr, root, key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;  // an empty predefined root
  if (rc != ERROR_SUCCESS) return rc;
  auto it = nth(key->children, dwIndex);
  if (it == key->children.end()) return ERROR_NO_MORE_ITEMS;
  rc = copyName(it->second->name, lpName, lpcchName);
  if (rc != ERROR_SUCCESS) return rc;
  // The hive stores neither a class nor a write time, so both are reported as empty.
  if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
    lpClass[0] = 0;
    *lpcchClass = 0;
  }
  if (lpftLastWriteTime != nullptr) *lpftLastWriteTime = FILETIME{0, 0};
  return ERROR_SUCCESS;
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD,
                   LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  HiveKey root;
  HiveKey* key = nullptr;
  LONG rc = readKey(hKey, nullptr, root, key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_NO_MORE_ITEMS;
  if (rc != ERROR_SUCCESS) return rc;
  auto it = nth(key->values, dwIndex);
  if (it == key->values.end()) return ERROR_NO_MORE_ITEMS;
  const LONG nameRc = copyName(it->second.name, lpValueName, lpcchValueName);
  if (nameRc == ERROR_INVALID_PARAMETER) return nameRc;
  // The data is handled even when the name did not fit, so one call also tells the caller the size
  // of the data. The name's error is then returned ahead of the data's.
  const LONG dataRc = copyValueOut(it->second, lpType, lpData, lpcbData);
  if (nameRc != ERROR_SUCCESS) return nameRc;
  return dataRc;
}

// Closing a predefined root does nothing and succeeds. For other handles the erase decides who
// frees: if two threads close the same handle, one erase succeeds and the other call gets
// ERROR_INVALID_HANDLE.
LONG RegCloseKey(HKEY hKey) {
  if (rootOf(hKey) != Root::kNone) return ERROR_SUCCESS;
  {
    std::lock_guard guard(handleLock());
    if (hKey == nullptr || liveHandles().erase(hKey) == 0) return ERROR_INVALID_HANDLE;
  }
  // Out of the set, the handle can no longer be found by locate, which does its copying under the
  // same lock, so it can be freed outside it.
  delete hKey;
  return ERROR_SUCCESS;
}

namespace vx::registry {

// The environment is read on each call, so a changed variable moves the registry from the next
// operation on. An empty VX_REGISTRY_DIR or XDG_CONFIG_HOME counts as unset.
std::string directory() {
  if (auto dir = vx::os::getEnv("VX_REGISTRY_DIR"); dir && !dir->empty()) {
    std::string d = *dir;
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
  }
  if (auto xdg = vx::os::getEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return *xdg + "/vxauto200";
  }
  const auto home = vx::os::getEnv("HOME");
  return (home ? *home : std::string(".")) + "/.config/vxauto200";
}

// Takes predefined roots only; an opened handle gives an empty string, even though it has a hive.
std::string hivePath(HKEY root) {
  switch (rootOf(root)) {
    case Root::kClasses:
    case Root::kMachine: return hiveFile(false);
    case Root::kUser: return hiveFile(true);
    case Root::kNone: return "";
  }
  return "";
}

HKEY rootFromName(const std::string& name) {
  const std::string n = foldName(name);
  if (n == "hkey_local_machine" || n == "hklm") return HKEY_LOCAL_MACHINE;
  if (n == "hkey_current_user" || n == "hkcu") return HKEY_CURRENT_USER;
  if (n == "hkey_classes_root" || n == "hkcr") return HKEY_CLASSES_ROOT;
  return nullptr;
}

// Gives the stored spellings in order of folded name, all from one read of the hive. `out` is
// emptied even when the call fails. An absent classes root is ERROR_FILE_NOT_FOUND here, where
// RegEnumKeyExA reports the end of the items.
LONG subkeyNames(HKEY root, const std::string& subKey, std::vector<std::string>& out) {
  out.clear();
  HiveKey hive;
  HiveKey* key = nullptr;
  const LONG rc = readKey(root, subKey.c_str(), hive, key);
  if (rc != ERROR_SUCCESS) return rc;
  out.reserve(key->children.size());
  for (const auto& [folded, child] : key->children) out.push_back(child->name);
  return ERROR_SUCCESS;
}

namespace {

// The value `name` of `subKey` below `root`, copied out of one read of the
// hive (so a reader never sees half of a concurrent change). Errors as
// RegOpenKeyExA followed by RegQueryValueExA.
LONG readValue(HKEY root, const std::string& subKey, const std::string& name, HiveValue& out) {
  HiveKey hive;
  HiveKey* key = nullptr;
  const LONG rc = readKey(root, subKey.c_str(), hive, key);
  if (rc != ERROR_SUCCESS) return rc;
  auto it = key->values.find(foldName(name));
  if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
  out = std::move(it->second);
  return ERROR_SUCCESS;
}

}  // namespace

// Expandable text comes back as stored, with its variables not replaced. `out` is changed only on
// success.
LONG getString(HKEY root, const std::string& subKey, const std::string& name, std::string& out) {
  HiveValue value;
  const LONG rc = readValue(root, subKey, name, value);
  if (rc != ERROR_SUCCESS) return rc;
  if (value.type != REG_SZ && value.type != REG_EXPAND_SZ) return ERROR_INVALID_PARAMETER;
  out = std::move(value.text);
  return ERROR_SUCCESS;
}

// Accepts both integer widths and widens the smaller without a sign, so a dword of ffffffff gives
// 4294967295.
LONG getInteger(HKEY root, const std::string& subKey, const std::string& name, ULONGLONG& out) {
  HiveValue value;
  const LONG rc = readValue(root, subKey, name, value);
  if (rc != ERROR_SUCCESS) return rc;
  if (value.type == REG_DWORD) {
    out = static_cast<DWORD>(value.number);
  } else if (value.type == REG_QWORD) {
    out = value.number;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  return ERROR_SUCCESS;
}

// Creating the key and setting the value are two separate locked edits. If the second fails, a
// newly created key remains, and another process may delete the key between them. Text after an
// embedded NUL is not stored.
LONG setString(HKEY root, const std::string& subKey, const std::string& name,
               const std::string& value) {
  KeyHolder key;
  LONG rc = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(),
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExA(key.get(), name.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
}

LONG setDword(HKEY root, const std::string& subKey, const std::string& name, DWORD value) {
  KeyHolder key;
  LONG rc = RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(),
                            nullptr);
  if (rc != ERROR_SUCCESS) return rc;
  return RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&value), 4);
}

// Writes the tree without the signature line, so parse does not accept the result as a hive. Only
// predefined roots are taken, because the header has to begin with a root's name.
LONG exportTree(HKEY root, const std::string& subKey, std::string& out) {
  const char* rootName = root == HKEY_CLASSES_ROOT    ? "HKEY_CLASSES_ROOT"
                         : root == HKEY_CURRENT_USER  ? "HKEY_CURRENT_USER"
                         : root == HKEY_LOCAL_MACHINE ? "HKEY_LOCAL_MACHINE"
                                                      : nullptr;
  if (rootName == nullptr) return ERROR_INVALID_HANDLE;
  Location where;
  LONG rc = locate(root, subKey.c_str(), where);
  if (rc != ERROR_SUCCESS) return rc;
  HiveKey hive;
  rc = readHive(where.user, hive);
  if (rc != ERROR_SUCCESS) return rc;
  HiveKey* key = findKey(hive, where.path);
  HiveKey empty;
  std::vector<std::string> shown;
  splitPath(subKey.c_str(), shown);
  if (key == nullptr) {
    // With a subkey given this is an error; only a root that is not in the hive yet counts as
    // empty.
    if (!shown.empty()) return ERROR_FILE_NOT_FOUND;
    key = &empty;  // an empty root exports as its header alone
  }
  // Show the stored spelling of each level of the path.
  std::string prefix = rootName;
  {
    // Starts with the levels that the root itself adds and the export hides: Software and Classes
    // for the classes root, none for the others.
    std::vector<std::string> partial(where.path.begin(), where.path.end() - shown.size());
    for (const std::string& level : shown) {
      partial.push_back(level);
      // The lookup cannot fail here: the full path was found above, so each shorter path exists
      // too.
      prefix += "\\" + findKey(hive, partial)->name;
    }
  }
  out = serialise(*key, prefix, false);
  return ERROR_SUCCESS;
}

std::string errorText(LONG error) {
  switch (error) {
    case ERROR_SUCCESS: return "success";
    case ERROR_FILE_NOT_FOUND: return "the key or value does not exist";
    // The hint about subkeys fits because RegDeleteKeyA is the one call in this file that returns
    // this code.
    case ERROR_ACCESS_DENIED: return "access denied (a key with subkeys cannot be deleted)";
    case ERROR_INVALID_HANDLE: return "invalid key handle";
    case ERROR_INVALID_PARAMETER: return "invalid parameter";
    case ERROR_MORE_DATA: return "the buffer is too small";
    case ERROR_NO_MORE_ITEMS: return "no more items";
    case ERROR_CANTREAD: return "the registry file cannot be read";
    case ERROR_CANTWRITE: return "the registry file cannot be written";
    case ERROR_REGISTRY_CORRUPT: return "the registry file is corrupt";
    case ERROR_KEY_DELETED: return "the key has been deleted";
    default: return "registry error " + std::to_string(error);
  }
}

}  // namespace vx::registry
