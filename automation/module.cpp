// The module object of VXAUTO200 and the four entry points of an in-process
// server.
//
// The module object lives from the load of the library to its unload: it
// starts the common services (trace, symptom reports, conversion engine) and
// sets the object library's behaviour, and at unload stops them, releases
// the object library's class-wide locks and the queue-manager library.
#include "automation/ole_object.h"
#include "binding/loader.h"
#include "conversion/conversion_engine.h"
#include "objectlib/class_lock.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "objectlib/string_value.h"
#include "support/common_services.h"
#include "vxauto200_generated.h"

namespace srv = vx::runtime::server;

namespace vx::automation {
namespace {

constexpr const char* kComponent = "OVX";

class CVxOleApp {
 public:
  CVxOleApp() {
    // The module creation lock exists for the life of the process, so the
    // class-wide locks made under it never outlive it.
    vx::objectlib::moduleCreationLock();
    if (!commonServicesStarted_) {
      vx::conversion::installEngine();
      xvxInitCommonServices(kComponent);
      commonServicesStarted_ = true;
    }
    traceEntry("CVxOleApp::CVxOleApp");
    // Objects are never opened implicitly in this library. The behaviour
    // word 1: an explicit disconnect does not back out first (the queue
    // manager settles the unit of work), the destructor's disconnect does,
    // and nothing connects implicitly.
    IvxQueueManager::setQueueManagerBehaviour(1);
    traceExit("CVxOleApp::CVxOleApp", 0);
  }

  ~CVxOleApp() {
    traceEntry("CVxOleApp::ExitInstance");
    traceExit("CVxOleApp::ExitInstance", 0);
    traceEntry("CVxOleApp::~CVxOleApp");
    traceExit("CVxOleApp::~CVxOleApp", 0);
    xvxTermCommonServices(kComponent);
    commonServicesStarted_ = false;
    IvxQueueManager::releaseQueueManagerResources();
    IvxQueue::releaseQueueResources();
    IvxString::releaseResources();
    if (vx::binding::queueManagerLibraryLoaded()) vx::binding::releaseQueueManagerLibrary();
  }

  CVxOleApp(const CVxOleApp&) = delete;
  CVxOleApp& operator=(const CVxOleApp&) = delete;

 private:
  static bool commonServicesStarted_;
};

bool CVxOleApp::commonServicesStarted_ = false;

CVxOleApp theApp;

}  // namespace
}  // namespace vx::automation

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  return srv::getClassObject(vx::automation::kServer, rclsid, riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() {
  vx::automation::traceEntry("DllCanUnloadNow");
  const HRESULT hr = srv::canUnloadNow();
  vx::automation::traceExit("DllCanUnloadNow", 0);
  return hr;
}

// Registration writes the type library, the class and ProgID keys and the
// threading model "Both"; a registry that cannot be written is reported as
// the failure it is, so that the registering tool can say so.
extern "C" HRESULT DllRegisterServer() { return srv::registerServer(vx::automation::kServer, "Both"); }

// Removing what is not registered is no failure.
extern "C" HRESULT DllUnregisterServer() { return srv::unregisterServer(vx::automation::kServer); }
