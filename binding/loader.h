// Finding and loading the queue-manager library.
//
// The library is not linked to the system: the first call that needs it
// loads it by name ("GVX_VX_LIB", else libvxm.so, then libvxic32.so, then
// libvxic.so) and looks up the thirteen entries. A failed load is tried again
// only by a connect or a begin (the calls that start work with a queue
// manager); every other call fails with 2/6000 until one of those succeeds.
//
// Thread-safety: all functions may be called from any thread, except
// releaseQueueManagerLibrary (see there). Loading is guarded by one process
// lock, so threads making their first call together load the library once;
// once loaded, calls read the entry table without taking any lock.
#pragma once

#include <atomic>

#include "binding/vxapi.h"

namespace vx::binding {

// The entries found in a loaded library; a slot is null when the library
// does not export that name.
struct EntryPoints {
  VXCONN_FN conn = nullptr;
  VXPUT_FN put = nullptr;
  VXGET_FN get = nullptr;
  VXOPEN_FN open = nullptr;
  VXCLOSE_FN close = nullptr;
  VXDISC_FN disc = nullptr;
  VXSET_FN set = nullptr;
  VXPUT1_FN put1 = nullptr;
  VXBACK_FN back = nullptr;
  VXCMIT_FN cmit = nullptr;
  VXINQ_FN inq = nullptr;
  VXCONNX_FN connx = nullptr;
  VXBEGIN_FN begin = nullptr;
};

// Loads the queue-manager library into the process loader state and fills
// `table` with its entries (missing ones null). Traces its steps, and on
// failure writes the trace texts and one symptom report naming the library.
// Returns 1 when a library was loaded (whether or not every entry was
// found), 0 when none could be loaded (`table` is then left as it was).
// Runs under the load lock, so it never races with a load on demand; a
// library it replaces stays open until releaseQueueManagerLibrary, so
// entries handed out before remain callable.
// REQUIRES: table != nullptr.
int EstablishEPs(EntryPoints* table);

namespace detail {
// The process entry table while a library is loaded, else null: the
// wrappers' lock-free fast path.
extern std::atomic<const EntryPoints*> loadedTable;
const EntryPoints* loadOnDemand(bool retryAfterFailure);
}  // namespace detail

// Loads on demand for a wrapper and returns the process entry table, or
// nullptr while no library is loaded. With `retryAfterFailure` (connect and
// begin) a load is tried whenever none has succeeded yet; without it only
// when no load was ever tried; a connect-side attempt is announced in the
// trace first.
inline const EntryPoints* loadedEntryPoints(bool retryAfterFailure) {
  if (const EntryPoints* table = detail::loadedTable.load(std::memory_order_acquire)) return table;
  return detail::loadOnDemand(retryAfterFailure);
}

// True when a library is loaded.
bool queueManagerLibraryLoaded();

// Releases a loaded library and returns the loader to its initial state
// (nothing loaded, no load tried). The module calls it at unload.
// REQUIRES: no queue-manager call is running or starts meanwhile.
void releaseQueueManagerLibrary();

}  // namespace vx::binding
