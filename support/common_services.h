// Common services of the support layer: the per-process control block, the
// two support locks, and the start and stop sequence that brings up the trace
// facility and the conversion engine.
//
// Thread-safety: start and stop are meant to be called once each by the module
// (at load and unload); every other function may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/os/os.h"

struct ThreadTraceRecord;
struct IncoreTraceEntry;

// Number of threads whose stacks the trace facility keeps, and depths named.
inline constexpr int kTraceThreadSlots = 40;
inline constexpr int kTraceStackNamed = 20;
inline constexpr int kTraceRingEntries = 50;
inline constexpr int kTraceNameLength = 40;  // 39 characters and a terminator

// Internal codes of the support layer used by the common services.
inline constexpr std::int32_t xecS_E_NONE = 0x20006037;
inline constexpr std::int32_t xecE_E_TRACE_FILE_OPEN = 0x20806058;

// Trace state, all fields zero until the trace facility starts.
struct TraceControl {
  bool fileOpen;
  bool userMode;
  std::int32_t traceLevel;
  std::int32_t levelMode;  // 0 none, 1 "+" (data at every depth), 2 "-" (no data)
  std::int32_t currentDepth;
  bool unbuffered;
  vx::os::AppendFile* file;  // null unless a file was opened
  char filePath[256];
  std::int32_t recordCounter;
  std::int32_t lastThread;
  std::int32_t threadCount;
  std::int32_t threadNumbers[kTraceThreadSlots];
  ThreadTraceRecord* threadRecords[kTraceThreadSlots];
  std::int32_t ringPosition;
  IncoreTraceEntry* ring;
  // Counts starts of the facility; per-thread caches made under an earlier
  // start are recognised as stale by it.
  std::uint32_t generation;
};

// Conversion-engine state kept in the control block; the engine owns the
// objects the pointers name.
struct ConversionControl {
  void* ccsidDirectory;
  char prefix[5];
  void* rangeTable;
  void* eucTable;
  char conversionPath[257];
};

// The common-services control block: one per process while common services
// are started. Fields are guarded by lock 0 (trace, report flag) and lock 1
// (conversion tables).
struct XvxControlBlock {
  char prefix[5];
  bool reportInProgress;
  TraceControl trace;
  std::int32_t systemCodePage;
  ConversionControl conversion;
};

namespace vx::support::detail {
// Set by the start, cleared (under lock 0) by the stop. Use xvxControlBlock().
extern std::atomic<XvxControlBlock*> g_control;
}  // namespace vx::support::detail

// The control block, or nullptr when common services are not started.
// Inline: every trace point reads it twice.
inline XvxControlBlock* xvxControlBlock() {
  return vx::support::detail::g_control.load(std::memory_order_acquire);
}

// Starts common services for component `prefix` (at most four characters are
// kept; this system passes "OVX"). Returns 0; 0 also when they are already
// started with the same prefix; xecS_E_NONE when the control block cannot be
// allocated; or the conversion engine's start code.
std::int32_t xvxInitCommonServices(const char* prefix);

// Stops common services: conversion engine, trace facility (writing its
// closing lines), control block. Returns the trace facility's code (0), or 0
// when common services were not started.
std::int32_t xvxTermCommonServices(const char* prefix);

// Enters or leaves support lock n (0: trace state and report file, innermost
// lock of the system; 1: conversion tables). Both are recursive.
// xvxLock returns 1 when done, 0 when common services are not started or n is
// not 0 or 1. xvxUnlock returns 1 when done, 0 when n is not 0 or 1 or the
// calling thread holds no entry of lock n made by xvxLock; a lock entered
// before the stop of common services is still left after it.
int xvxLock(int n);
int xvxUnlock(int n);

// Holds support lock n for a scope. ok() is false when the lock could not be
// taken (common services not started).
class XvxLockGuard {
 public:
  explicit XvxLockGuard(int n) : n_(n), held_(xvxLock(n) == 1) {}
  ~XvxLockGuard() {
    if (held_) xvxUnlock(n_);
  }
  XvxLockGuard(const XvxLockGuard&) = delete;
  XvxLockGuard& operator=(const XvxLockGuard&) = delete;
  bool ok() const { return held_; }

 private:
  int n_;
  bool held_;
};

// The conversion engine joins the start and stop sequence through these two
// entries, set once by whoever links the engine in (the module, or a test)
// before common services start. Passing nullptr removes them.
struct XvxEngineHooks {
  std::int32_t (*initialize)();
  std::int32_t (*terminate)();
};
void xvxSetConversionEngine(const XvxEngineHooks* hooks);

namespace vx::support {
// The raw recursive locks behind xvxLock; they live as long as the process so
// that a thread racing with the stop sequence never touches a destroyed lock.
vx::os::RecursiveLock& supportLock(int n);
// Non-negative thread/process number below 100000 used in records and names.
std::int32_t traceNumber(std::int64_t id);
}  // namespace vx::support
