/*
 * Creates class-wide locks on demand by double-checked locking: an atomic load serves the common
 * case, and creation and deletion are serialized by one process-wide lock.
 */
#include "objectlib/class_lock.h"

#include <new>

namespace vx::objectlib {

vx::os::RecursiveLock& moduleCreationLock() {
  // Never destroyed: objects released during static destruction may still
  // take it.
  static auto* lock = new vx::os::RecursiveLock;
  return *lock;
}

ClassLock::~ClassLock() { release(); }

vx::os::RecursiveLock* ClassLock::get() {
  vx::os::RecursiveLock* lock = lock_.load(std::memory_order_acquire);
  if (lock != nullptr) return lock;
  std::lock_guard guard(moduleCreationLock());
  // Another thread may have made the lock while this one waited, so look again.
  lock = lock_.load(std::memory_order_acquire);
  if (lock == nullptr) {
    lock = new (std::nothrow) vx::os::RecursiveLock;
    // A null from a failed allocation is stored too, so the next get() tries again.
    lock_.store(lock, std::memory_order_release);
  }
  return lock;
}

void ClassLock::release() {
  std::lock_guard guard(moduleCreationLock());
  delete lock_.exchange(nullptr, std::memory_order_acq_rel);
}

}  // namespace vx::objectlib
