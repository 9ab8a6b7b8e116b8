// Module state of an in-process server: the classes it serves, their class
// objects, the application lock count, registration and the type library.
//
// A server module has one ServerDescription (generated from its member
// description) and exports the four entry points, typically as
//
//   extern "C" HRESULT DllGetClassObject(REFCLSID c, REFIID i, LPVOID* p) {
//     return vx::runtime::server::getClassObject(kServer, c, i, p);
//   }
//   extern "C" HRESULT DllCanUnloadNow() { return vx::runtime::server::canUnloadNow(); }
//   extern "C" HRESULT DllRegisterServer() { return vx::runtime::server::registerServer(kServer); }
//   extern "C" HRESULT DllUnregisterServer() { return vx::runtime::server::unregisterServer(kServer); }
//
// and builds with vx_add_server_module (platform/runtime/server/CMakeLists.txt),
// which exports exactly those four names so that two server modules in one
// process never share state.
//
// The application lock count is the number of live objects (every
// CommandTarget holds one), of class objects that clients hold, and of
// LockServer(TRUE) calls not yet undone. The module may be unloaded when it is
// zero and no client holds type information of the module.
//
// Thread-safety: all functions are thread-safe.
#pragma once

#include <span>
#include <string>

#include "platform/runtime/interfaces.h"
#include "platform/runtime/server/dispatch_map.h"

namespace vx::runtime::server {

class CommandTarget;

// One class of the library. `create` (nullptr for classes that only other
// objects create) makes a default-constructed object with one reference.
struct ClassEntry {
  const char16_t* name;
  CLSID clsid;
  const char16_t* progid;  // nullptr: no class object and no registration
  CommandTarget* (*create)();
  const DispatchMap* map;
};

struct ServerDescription {
  const char16_t* libraryName;
  GUID libid;
  WORD majorVersion;
  WORD minorVersion;
  LCID lcid;
  const TypeLibResource& typeLib;
  std::span<const ClassEntry> classes;
};

// The application lock count of this module, and the two calls that move it.
long lockCount();
void lockApp();
void unlockApp();

// DllGetClassObject: the class object of `rclsid` (an IClassFactory) with
// interface `riid`. S_OK; CLASS_E_CLASSNOTAVAILABLE for a class the module
// does not create by itself; E_NOINTERFACE; E_INVALIDARG for nullptr.
HRESULT getClassObject(const ServerDescription& server, REFCLSID rclsid, REFIID riid, LPVOID* ppv);

// DllCanUnloadNow: S_OK when the lock count is zero and no type information
// of the module is held outside it, else S_FALSE.
HRESULT canUnloadNow();

// DllRegisterServer: registers the type library (from this module's own file)
// and, for every class with a ProgID, the class keys of activation.h with the
// threading model `threadingModel`. S_OK; SELFREG_E_TYPELIB or
// SELFREG_E_CLASS when the registry cannot be written or the module's path
// cannot be found.
HRESULT registerServer(const ServerDescription& server, const char* threadingModel = "Both");

// DllUnregisterServer: removes what registerServer wrote: the type library
// registration, the CLSID keys and the ProgID keys (a ProgID key is left
// alone when it names another class). Parts already absent are no failure:
// S_OK, or SELFREG_E_CLASS when a key that exists cannot be deleted.
HRESULT unregisterServer(const ServerDescription& server);

// The module's type library (AddRef'd) in *pptlib; loaded from the embedded
// bytes on first use. Errors as LoadTypeLib.
HRESULT moduleTypeLib(const TypeLibResource& resource, ITypeLib** pptlib);

// Full path of the module file holding this code, or "" when unknown.
std::string modulePath();

}  // namespace vx::runtime::server
