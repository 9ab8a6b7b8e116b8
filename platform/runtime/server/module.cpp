#include "platform/runtime/server/module.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/server/command_target.h"
#include "platform/runtime/text.h"
#include "platform/runtime/typelib.h"

namespace vx::runtime::server {
namespace {

std::atomic<long> gLockCount{0};

// The module's type library, parsed once from the embedded bytes. The cache
// holds one reference; any other means a client still holds type
// information whose code lives in this module.
struct TypeLibCache {
  std::mutex lock;
  const TypeLibResource* resource = nullptr;
  ITypeLib* lib = nullptr;

  ~TypeLibCache() {
    if (lib != nullptr) lib->Release();
  }
};

TypeLibCache& typeLibCache() {
  static TypeLibCache cache;
  return cache;
}

// The class object of one class. It exists while clients hold it and keeps
// the module loaded meanwhile, so a class object can never outlive its code.
class ClassFactory final : public SingleInterfaceObject<ClassFactory, IClassFactory, IID_IClassFactory> {
 public:
  explicit ClassFactory(const ClassEntry& entry) : entry_(entry) { lockApp(); }
  ~ClassFactory() { unlockApp(); }

  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
    CommandTarget* object = entry_.create();
    if (object == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = object->QueryInterface(riid, ppvObject);
    object->Release();  // the creation reference; the interface holds its own
    return hr;
  }

  HRESULT LockServer(BOOL fLock) override {
    if (fLock) {
      lockApp();
    } else {
      unlockApp();
    }
    return S_OK;
  }

 private:
  const ClassEntry& entry_;
};

LONG setString(const std::string& key, const char* name, const std::string& value) {
  return vx::registry::setString(HKEY_CLASSES_ROOT, key, name, value);
}

void anchor() {}

// The module's path as the runtime is given it. platform/os writes paths with
// '/' everywhere; the home platform's loader and its registry entries want
// its own separator.
std::string registeredPath() {
  std::string path = modulePath();
#if defined(_WIN32)
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

#if defined(_WIN32)
// Whether the library's registration for this module's platform is there:
// TypeLib\{libid}\MAJOR.MINOR\LCID\win64, numbers in hexadecimal.
bool typeLibRegistered(const ServerDescription& server) {
  char tail[64];
  std::snprintf(tail, sizeof tail, "\\%x.%x\\%lx\\win64", static_cast<unsigned>(server.majorVersion),
                static_cast<unsigned>(server.minorVersion), static_cast<unsigned long>(server.lcid));
  std::vector<std::string> names;
  return vx::registry::subkeyNames(HKEY_CLASSES_ROOT, "TypeLib\\" + guidToString(server.libid) + tail, names) ==
         ERROR_SUCCESS;
}
#endif

}  // namespace

long lockCount() { return gLockCount.load(); }
void lockApp() { gLockCount.fetch_add(1); }
void unlockApp() { gLockCount.fetch_sub(1); }

HRESULT getClassObject(const ServerDescription& server, REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  for (const ClassEntry& entry : server.classes) {
    if (!IsEqualCLSID(entry.clsid, rclsid)) continue;
    if (entry.create == nullptr) break;
    auto* factory = new (std::nothrow) ClassFactory(entry);
    if (factory == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT canUnloadNow() {
  if (gLockCount.load() != 0) return S_FALSE;
  TypeLibCache& cache = typeLibCache();
  std::lock_guard guard(cache.lock);
  if (cache.lib != nullptr) {
    cache.lib->AddRef();
    // Release's answer is the count left: 1 is the cache's own reference.
    if (cache.lib->Release() != 1) return S_FALSE;
  }
  return S_OK;
}

HRESULT moduleTypeLib(const TypeLibResource& resource, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  TypeLibCache& cache = typeLibCache();
  std::lock_guard guard(cache.lock);
  if (cache.lib == nullptr || cache.resource != &resource) {
    ITypeLib* lib = nullptr;
#if defined(_WIN32)
    // The home runtime reads the library from the module's resource
    // TYPELIB 1, the one registration hands it; the embedded bytes are the
    // stand-in's format.
    BstrHolder path(utf8ToBstr(registeredPath()));
    if (path.get() == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = LoadTypeLibEx(path.get(), REGKIND_NONE, &lib);
#else
    HRESULT hr = vx::runtime::loadTypeLibFromMemory(resource.data, resource.size, &lib);
#endif
    if (FAILED(hr)) return hr;
    if (cache.lib != nullptr) cache.lib->Release();
    cache.lib = lib;
    cache.resource = &resource;
  }
  cache.lib->AddRef();
  *pptlib = cache.lib;
  return S_OK;
}

std::string modulePath() { return vx::os::moduleFileOf(reinterpret_cast<const void*>(&anchor)); }

HRESULT registerServer(const ServerDescription& server, const char* threadingModel) {
  std::string path = registeredPath();
#if defined(_WIN32)
  if (path.empty()) return SELFREG_E_CLASS;
#else
  if (path.empty() || path.front() != '/') return SELFREG_E_CLASS;
#endif
  ITypeLib* lib = nullptr;
  if (FAILED(moduleTypeLib(server.typeLib, &lib))) return SELFREG_E_TYPELIB;
  BstrHolder widePath(utf8ToBstr(path));
  if (widePath.get() == nullptr) {
    lib->Release();
    return E_OUTOFMEMORY;
  }
  HRESULT hr = RegisterTypeLib(lib, widePath.get(), nullptr);
  lib->Release();
  if (FAILED(hr)) return SELFREG_E_TYPELIB;

  std::string libid = guidToString(server.libid);
  for (const ClassEntry& entry : server.classes) {
    if (entry.progid == nullptr) continue;
    std::string clsid = guidToString(entry.clsid);
    std::string progid = utf16ToUtf8(entry.progid);
    std::string name = utf16ToUtf8(entry.name);
    std::string key = "CLSID\\" + clsid;
    bool ok = setString(key, "", name) == ERROR_SUCCESS &&
              setString(key + "\\InProcServer32", "", path) == ERROR_SUCCESS &&
              setString(key + "\\InProcServer32", "ThreadingModel", threadingModel) == ERROR_SUCCESS &&
              setString(key + "\\ProgID", "", progid) == ERROR_SUCCESS &&
              setString(key + "\\TypeLib", "", libid) == ERROR_SUCCESS &&
              setString(progid, "", name) == ERROR_SUCCESS &&
              setString(progid + "\\CLSID", "", clsid) == ERROR_SUCCESS;
    if (!ok) return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT unregisterServer(const ServerDescription& server) {
  HRESULT hr = UnRegisterTypeLib(server.libid, server.majorVersion, server.minorVersion, server.lcid,
                                 kNativeSysKind);
  // An absent registration is what unregistering wants; only a key that
  // exists and stays is a failure.
#if defined(_WIN32)
  // The home runtime answers an absent registration with an error of its
  // own choice, so the registry says whether one is left.
  bool ok = SUCCEEDED(hr) || !typeLibRegistered(server);
#else
  bool ok = SUCCEEDED(hr) || hr == TYPE_E_REGISTRYACCESS;
#endif
  for (const ClassEntry& entry : server.classes) {
    if (entry.progid == nullptr) continue;
    std::string clsid = guidToString(entry.clsid);
    std::string progid = utf16ToUtf8(entry.progid);
    LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + clsid).c_str());
    ok = ok && (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND);
    std::string owner;
    GUID ownerClsid;
    if (vx::registry::getString(HKEY_CLASSES_ROOT, progid + "\\CLSID", "", owner) == ERROR_SUCCESS &&
        parseGuid(owner, ownerClsid) && IsEqualCLSID(ownerClsid, entry.clsid)) {
      rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, progid.c_str());
      ok = ok && (rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND);
    }
  }
#if !defined(_WIN32)
  // The stand-in's registry starts empty; the home platform's always holds
  // other classes.
  removeKeyIfEmpty("CLSID");
#endif
  return ok ? S_OK : SELFREG_E_CLASS;
}

}  // namespace vx::runtime::server
