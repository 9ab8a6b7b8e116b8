/*
 * Builds default records by value from constant templates and stamps the message descriptor and
 * the get-message options with a version kept in two process-wide atomics. The setters store into
 * those atomics after a range check, while the lowering calls share one compare-and-swap helper. A
 * record takes the version stored at the moment it is built and has no link to it afterwards.
 */
#include "binding/records.h"

#include <atomic>

namespace vx::binding {
namespace {

// The templates are constants, so they are complete before any thread can
// reach them; no first-use filling is needed.
constexpr VXMD kMdTemplate = VXMD_DEFAULT;
constexpr VXOD kOdTemplate = VXOD_DEFAULT;
constexpr VXGMO kGmoTemplate = VXGMO_DEFAULT;
constexpr VXPMO kPmoTemplate = VXPMO_DEFAULT;
constexpr VXCNO kCnoTemplate = VXCNO_DEFAULT;
constexpr VXBO kBoTemplate = VXBO_DEFAULT;

std::atomic<VXLONG> g_mdVersion{VXMD_CURRENT_VERSION};
std::atomic<VXLONG> g_gmoVersion{VXGMO_CURRENT_VERSION};

}  // namespace

VXMD defaultMD() {
  VXMD md = kMdTemplate;
  md.Version = g_mdVersion.load(std::memory_order_relaxed);
  return md;
}

VXOD defaultOD() { return kOdTemplate; }

VXGMO defaultGMO() {
  VXGMO gmo = kGmoTemplate;
  gmo.Version = g_gmoVersion.load(std::memory_order_relaxed);
  return gmo;
}

VXPMO defaultPMO() { return kPmoTemplate; }
VXCNO defaultCNO() { return kCnoTemplate; }
VXBO defaultBO() { return kBoTemplate; }

namespace {

void lowerTo(std::atomic<VXLONG>& current, VXLONG version) {
  if (version < 1) return;
  VXLONG seen = current.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the test runs again on the other thread's value: with 3
  // stored and lowerings to 2 and 1 racing, the one to 2 stops once it sees 1.
  while (seen > version && !current.compare_exchange_weak(seen, version, std::memory_order_relaxed)) {
  }
}

}  // namespace

void lowerDefaultMDVersion(VXLONG version) { lowerTo(g_mdVersion, version); }
void lowerDefaultGMOVersion(VXLONG version) { lowerTo(g_gmoVersion, version); }

VXLONG defaultMDVersion() { return g_mdVersion.load(std::memory_order_relaxed); }

bool setDefaultMDVersion(VXLONG version) {
  if (version < VXMD_VERSION_1 || version > VXMD_CURRENT_VERSION) return false;
  // Unlike lowerTo, this store can also raise the version.
  g_mdVersion.store(version, std::memory_order_relaxed);
  return true;
}

VXLONG defaultGMOVersion() { return g_gmoVersion.load(std::memory_order_relaxed); }

bool setDefaultGMOVersion(VXLONG version) {
  if (version < VXGMO_VERSION_1 || version > VXGMO_CURRENT_VERSION) return false;
  g_gmoVersion.store(version, std::memory_order_relaxed);
  return true;
}

}  // namespace vx::binding
