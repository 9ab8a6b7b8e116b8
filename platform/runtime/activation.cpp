/*
 * Turns class ids and program ids into live objects: the ids are looked up under
 * HKEY_CLASSES_ROOT, the module named there is loaded, and its DllGetClassObject supplies the
 * class object. CoCreateInstance gets its factory through CoGetClassObject, which finds or loads
 * the module in a process-wide cache guarded by one mutex. CoFreeUnusedLibrariesEx sweeps the same
 * cache and decides by calls in progress, the module's own answer and its idle time what to
 * unload. registerModule stays outside the cache and opens the library itself.
 */
#include "platform/runtime/activation.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/runtime/text.h"

namespace {

struct LoadedModule {
  vx::os::DynamicLibrary library;
  LPFNGETCLASSOBJECT getClassObject = nullptr;
  LPFNCANUNLOADNOW canUnloadNow = nullptr;
  int callsInProgress = 0;  // calls into DllGetClassObject; such a module is not unloaded
  // When the module began answering S_OK to DllCanUnloadNow without a break.
  std::optional<std::chrono::steady_clock::time_point> unusedSince;
};

// Modules are indexed by the path text from the registry. The mutex guards the map as well as the
// counters and times inside its entries.
struct ModuleCache {
  std::mutex lock;
  std::map<std::string, std::unique_ptr<LoadedModule>> modules;
};

ModuleCache& cache() {
  // Never destroyed: modules may still be in use while static objects of the
  // process are torn down.
  static ModuleCache* instance = new ModuleCache;
  return *instance;
}

// A missing entry and an empty path are treated alike, as a class that is not registered.
HRESULT inprocServerPath(REFCLSID rclsid, std::string& path) {
  std::string key = "CLSID\\" + vx::runtime::guidToString(rclsid) + "\\InProcServer32";
  if (vx::registry::getString(HKEY_CLASSES_ROOT, key, "", path) != ERROR_SUCCESS || path.empty()) {
    return REGDB_E_CLASSNOTREG;
  }
  return S_OK;
}

}  // namespace

// A request for zero bytes gets one byte, so that a null result means only that memory ran out.
LPVOID CoTaskMemAlloc(std::size_t cb) { return std::malloc(cb == 0 ? 1 : cb); }

void CoTaskMemFree(LPVOID pv) { std::free(pv); }

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  std::string progid = vx::runtime::utf16ToUtf8(lpszProgID);
  std::string text;
  // A backslash would turn the id into a path to a deeper key, so such an id is refused before the
  // lookup.
  if (progid.empty() || progid.find('\\') != std::string::npos ||
      vx::registry::getString(HKEY_CLASSES_ROOT, progid + "\\CLSID", "", text) != ERROR_SUCCESS) {
    return CO_E_CLASSSTRING;
  }
  // Parsed into a local first, so the caller's id changes only on success.
  GUID clsid;
  if (!vx::runtime::parseGuid(text, clsid)) return CO_E_CLASSSTRING;
  *lpclsid = clsid;
  return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID) {
  if (lplpszProgID == nullptr) return E_INVALIDARG;
  *lplpszProgID = nullptr;
  std::string key = "CLSID\\" + vx::runtime::guidToString(clsid);
  HKEY handle = nullptr;
  // The key is opened only to learn whether the class exists: an unknown class and a known one
  // without a ProgID return different errors.
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) {
    return REGDB_E_CLASSNOTREG;
  }
  RegCloseKey(handle);
  std::string progid;
  if (vx::registry::getString(HKEY_CLASSES_ROOT, key + "\\ProgID", "", progid) != ERROR_SUCCESS ||
      progid.empty()) {
    return REGDB_E_KEYMISSING;
  }
  std::u16string wide = vx::runtime::utf8ToUtf16(progid);
  // The copy includes the terminator and passes to the caller, who releases it with CoTaskMemFree.
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
  if (out == nullptr) return E_OUTOFMEMORY;
  std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
  *lplpszProgID = out;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  std::string path;
  HRESULT hr = inprocServerPath(rclsid, path);
  if (FAILED(hr)) return hr;

  ModuleCache& c = cache();
  LoadedModule* module = nullptr;
  {
    // The lock is held across the load, so two threads asking for the same path do not both load
    // it.
    std::lock_guard guard(c.lock);
    auto it = c.modules.find(path);
    if (it == c.modules.end()) {
      auto loaded = std::make_unique<LoadedModule>();
      // On this and the next failure the entry has not reached the map, so a later call tries the
      // load afresh.
      if (!loaded->library.open(path).ok()) return CO_E_DLLNOTFOUND;
      loaded->getClassObject =
          reinterpret_cast<LPFNGETCLASSOBJECT>(loaded->library.symbol("DllGetClassObject"));
      loaded->canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(loaded->library.symbol("DllCanUnloadNow"));
      if (loaded->getClassObject == nullptr) return CO_E_ERRORINDLL;
      it = c.modules.emplace(path, std::move(loaded)).first;
    }
    module = it->second.get();
    // The count keeps the sweep from erasing the entry, so module stays valid after the lock is
    // released.
    ++module->callsInProgress;
    // A use breaks the quiet period: without this, two samples that both
    // found the module idle, with busy time between them, would count as one
    // quiet stretch, and the module could be unloaded under the tail of a
    // Release that had just dropped its last lock.
    module->unusedSince.reset();
  }
  // Runs without the lock, because the module may itself ask for class objects here and a
  // std::mutex cannot be locked twice by one thread.
  hr = module->getClassObject(rclsid, riid, ppv);
  std::lock_guard guard(c.lock);
  --module->callsInProgress;
  return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  hr = factory->CreateInstance(pUnkOuter, riid, ppv);
  // The factory was needed for this one call, so its reference is given back whether or not the
  // creation worked.
  factory->Release();
  return hr;
}

void CoFreeUnusedLibraries() { CoFreeUnusedLibrariesEx(0, 0); }

void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD) {
  // One time serves the whole sweep. With a delay of 0 a module idle now gives now - now = 0 and
  // goes at once; with 1000 the first sweep only records the time, and one at least 1000 ms later
  // unloads it.
  const auto now = std::chrono::steady_clock::now();
  const auto delay = std::chrono::milliseconds(dwUnloadDelay);
  ModuleCache& c = cache();
  std::lock_guard guard(c.lock);
  for (auto it = c.modules.begin(); it != c.modules.end();) {
    LoadedModule& m = *it->second;
    // A module without DllCanUnloadNow cannot say it is unused, so it stays.
    bool unused = m.callsInProgress == 0 && m.canUnloadNow != nullptr && m.canUnloadNow() == S_OK;
    if (!unused) {
      // Being busy restarts the wait: idle at 0 ms, busy at 400 and idle again at 900 counts from
      // 900.
      m.unusedSince.reset();
    } else if (!m.unusedSince) {
      m.unusedSince = now;
    }
    if (unused && now - *m.unusedSince >= delay) {
      it = c.modules.erase(it);  // closes the library
    } else {
      ++it;
    }
  }
}

namespace vx::runtime {

bool isModuleLoaded(const std::string& path) {
  ModuleCache& c = cache();
  std::lock_guard guard(c.lock);
  return c.modules.count(path) != 0;
}

// Loads the module for this one call, so isModuleLoaded does not report it on that account.
// message is written only on failure.
HRESULT registerModule(const std::string& path, bool unregister, std::string& message) {
  vx::os::DynamicLibrary library;
  if (vx::os::Status opened = library.open(path); !opened.ok()) {
    message = opened.message();
    return CO_E_DLLNOTFOUND;
  }
  const char* entry = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto fn = reinterpret_cast<LPFNREGISTERSERVER>(library.symbol(entry));
  if (fn == nullptr) {
    message = std::string("the module does not export ") + entry;
    return CO_E_ERRORINDLL;
  }
  HRESULT hr = fn();
  if (FAILED(hr)) {
    const char* name = hresultName(hr);
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    // The text carries the code in hex, followed by its name in brackets when hresultName has one.
    message = std::string(entry) + " failed with " + code + (name != nullptr ? std::string(" (") + name + ")" : "");
  }
  return hr;
}

}  // namespace vx::runtime
