#include "support/common_services.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "support/trace.h"

namespace {

using vx::support::detail::g_control;
std::atomic<const XvxEngineHooks*> g_engine{nullptr};

// Serialises start and stop. Not lock 0: the conversion engine's start and stop
// take lock 1, which must never be entered while lock 0 is held.
std::mutex& startStopLock() {
  static std::mutex lock;
  return lock;
}

void copyPrefix(char (&to)[5], const char* prefix) {
  std::memset(to, 0, sizeof to);
  if (prefix != nullptr) std::strncpy(to, prefix, 4);
}

}  // namespace

namespace vx::support {

namespace detail {
std::atomic<XvxControlBlock*> g_control{nullptr};
}  // namespace detail

vx::os::RecursiveLock& supportLock(int n) {
  // Never destroyed: a thread that exits after the stop sequence, or during
  // static destruction, may still reach a trace point.
  static auto* locks = new vx::os::RecursiveLock[2];
  return locks[n];
}

std::int32_t traceNumber(std::int64_t id) {
  if (id < 0) id = -id;
  if (id > 99999) id %= 100000;
  return static_cast<std::int32_t>(id);
}

}  // namespace vx::support

void xvxSetConversionEngine(const XvxEngineHooks* hooks) { g_engine.store(hooks); }

std::int32_t xvxInitCommonServices(const char* prefix) {
  std::lock_guard guard(startStopLock());
  char wanted[5];
  copyPrefix(wanted, prefix);
  if (XvxControlBlock* existing = xvxControlBlock()) {
    // Already started; a second start with another prefix changes nothing either.
    (void)existing;
    return 0;
  }
  auto* block = static_cast<XvxControlBlock*>(std::calloc(1, sizeof(XvxControlBlock)));
  if (block == nullptr) return xecS_E_NONE;
  std::memcpy(block->prefix, wanted, sizeof wanted);
  std::memcpy(block->conversion.prefix, wanted, sizeof wanted);
  g_control.store(block, std::memory_order_release);
  xtrInitialize();
  if (const XvxEngineHooks* engine = g_engine.load(); engine && engine->initialize) {
    return engine->initialize();
  }
  return 0;
}

std::int32_t xvxTermCommonServices(const char* /*prefix*/) {
  std::lock_guard guard(startStopLock());
  XvxControlBlock* block = xvxControlBlock();
  if (block == nullptr) return 0;
  xvxtr_entry("xvxTermCommonServices");
  if (const XvxEngineHooks* engine = g_engine.load(); engine && engine->terminate) {
    engine->terminate();
  }
  std::int32_t code = xvx_xtrTerminate();
  {
    // Trace points re-read the block under lock 0, so none is left using it.
    std::lock_guard lock0(vx::support::supportLock(0));
    g_control.store(nullptr, std::memory_order_release);
  }
  std::free(block);
  return code;
}

namespace {
// How often the calling thread has entered each lock through xvxLock. The
// unlock goes by it rather than by the control block: a lock entered before
// the stop must still be left after it, or it would stay held for good.
thread_local int t_entered[2];
}  // namespace

int xvxLock(int n) {
  if (n < 0 || n > 1 || xvxControlBlock() == nullptr) return 0;
  vx::support::supportLock(n).lock();
  ++t_entered[n];
  return 1;
}

int xvxUnlock(int n) {
  if (n < 0 || n > 1 || t_entered[n] == 0) return 0;
  --t_entered[n];
  vx::support::supportLock(n).unlock();
  return 1;
}
