// Process-wide locks of the object library.
//
// The module creation lock exists for the life of the process; the class-wide
// locks of the string, queue-manager and queue classes are each made once,
// on first use, under it, and deleted when the module unloads.
//
// Thread-safety: all members may be called from any thread, except that
// release() must not race with holders of the lock (the module calls it at
// unload, when no object is left).
#pragma once

#include <atomic>

#include "platform/os/os.h"

namespace vx::objectlib {

// The process-wide module creation lock (recursive).
vx::os::RecursiveLock& moduleCreationLock();

// A class-wide recursive lock made on first use.
class ClassLock {
 public:
  constexpr ClassLock() = default;
  ClassLock(const ClassLock&) = delete;
  ClassLock& operator=(const ClassLock&) = delete;
  ~ClassLock();

  // The lock, made under the module creation lock when it does not exist
  // yet, so exactly one is ever made. nullptr when it cannot be made.
  vx::os::RecursiveLock* get();
  // True when the lock has been made and not released.
  bool exists() const { return lock_.load(std::memory_order_acquire) != nullptr; }
  // Deletes the lock and forgets it; the next get() makes a new one.
  void release();

 private:
  std::atomic<vx::os::RecursiveLock*> lock_{nullptr};
};

}  // namespace vx::objectlib
