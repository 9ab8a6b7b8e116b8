// The four entry points of the test server module.
#include "vx_test_server_generated.h"

namespace srv = vx::runtime::server;

// Forwards COM's class-object, unload and registration calls to the server runtime, passing
// kServer along except in the unload query, which takes no argument.
extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return srv::getClassObject(vx::testserver::kServer, rclsid, riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return srv::canUnloadNow(); }

extern "C" HRESULT DllRegisterServer() { return srv::registerServer(vx::testserver::kServer); }

extern "C" HRESULT DllUnregisterServer() { return srv::unregisterServer(vx::testserver::kServer); }
