// Activation of in-process servers: ProgIDs, class objects, object creation
// and the unloading of modules that are no longer used.
//
// A class is found through the standard registration keys under
// HKEY_CLASSES_ROOT:
//   PROGID\CLSID                         (default) {clsid}
//   CLSID\{clsid}\InProcServer32         (default) the module's path,
//                                        "ThreadingModel" e.g. "Both"
//   CLSID\{clsid}\ProgID                 (default) PROGID
// A module is loaded once per path and kept in a process-wide cache until
// CoFreeUnusedLibraries finds that its DllCanUnloadNow answers S_OK. Every
// module is asked for its class objects through its exported
// DllGetClassObject.
//
// Thread-safety: every function may be called from any thread; the module
// cache is guarded by one lock, which is not held while a module's own code
// (DllGetClassObject, DllCanUnloadNow) runs other than for loading and
// unloading.
#pragma once

#include <string>

#include "platform/runtime/interfaces.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

// The four entry points of an in-process server module.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT (*LPFNCANUNLOADNOW)();
typedef HRESULT (*LPFNREGISTERSERVER)();

// Memory that one side allocates and the other frees (ProgIDFromCLSID's
// result). CoTaskMemAlloc returns nullptr when memory runs out; CoTaskMemFree
// accepts nullptr.
LPVOID CoTaskMemAlloc(std::size_t cb);
void CoTaskMemFree(LPVOID pv);

// The class identifier registered for `lpszProgID` (its CLSID subkey).
// S_OK; CO_E_CLASSSTRING when the ProgID is not registered or its CLSID
// value is not a GUID; E_INVALIDARG for null arguments.
HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid);

// The ProgID registered for `clsid`, allocated with CoTaskMemAlloc.
// S_OK; REGDB_E_CLASSNOTREG when the class is not registered;
// REGDB_E_KEYMISSING when it has no ProgID; E_OUTOFMEMORY; E_INVALIDARG.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* lplpszProgID);

// The class object of `rclsid` with interface `riid` in *ppv.
// Only CLSCTX_INPROC_SERVER is served. S_OK; REGDB_E_CLASSNOTREG when the
// class has no InProcServer32 path or the context asks for no in-process
// server; CO_E_DLLNOTFOUND when the module cannot be loaded; CO_E_ERRORINDLL
// when it does not export DllGetClassObject; otherwise what the module's
// DllGetClassObject returns (CLASS_E_CLASSNOTAVAILABLE, E_NOINTERFACE ...).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid,
                         LPVOID* ppv);

// A new object of class `rclsid` through its class object's CreateInstance.
// Errors as CoGetClassObject, then those of CreateInstance.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                         LPVOID* ppv);

// Asks every cached module DllCanUnloadNow and unloads those answering S_OK.
// Immediate: meant for clients that release their objects on the thread that
// frees the libraries. When another thread may be releasing a module's last
// object at the same moment, that thread can still be running the module's
// code for a few instructions after the module's count reached zero; such
// clients use CoFreeUnusedLibrariesEx with a delay.
void CoFreeUnusedLibraries();

// As CoFreeUnusedLibraries, but a module is unloaded only when it has
// answered S_OK at an earlier call too, at least `dwUnloadDelay`
// milliseconds before, and at every call since (an S_FALSE starts the wait
// again). dwUnloadDelay 0 is CoFreeUnusedLibraries. `dwReserved` must be 0.
void CoFreeUnusedLibrariesEx(DWORD dwUnloadDelay, DWORD dwReserved);

namespace vx::runtime {

// True while the module at `path` (as registered) is in the cache.
// For tests and diagnostics.
bool isModuleLoaded(const std::string& path);

// Runs DllRegisterServer (or with `unregister`, DllUnregisterServer) of the
// module at `path` in this process. Returns S_OK or the entry point's
// result; CO_E_DLLNOTFOUND when the module cannot be loaded (then `message`
// holds the loader's reason); CO_E_ERRORINDLL when the entry point is
// missing. The module is loaded for the call and released after it unless
// the cache already held it. The registry written is the one of this
// process ($VX_REGISTRY_DIR).
HRESULT registerModule(const std::string& path, bool unregister, std::string& message);

}  // namespace vx::runtime

#endif  // _WIN32
