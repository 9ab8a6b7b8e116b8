// Layouts of the trace facility's per-thread records and ring entries, shared
// by the trace facility and the symptom report. Not part of the public
// interface of the support layer.
#pragma once

#include <cstdint>

#include "support/common_services.h"

struct ThreadTraceRecord {
  std::int32_t depth;
  char stack[kTraceThreadSlots][kTraceNameLength];
};

struct IncoreTraceEntry {
  std::int32_t kind;  // 0 entry, 1 exit
  char name[kTraceNameLength];
  std::int32_t thread;
  std::int32_t code;
};

namespace vx::support::detail {
// The calling thread's number as records and reports show it.
std::int32_t currentThreadNumber();
// Makes the calling thread use `number` (>= 0) instead of its own, as a
// thread given a reused identifier would; -1 restores its own. Tests only.
void overrideThreadNumberForTest(std::int32_t number);

// The calling thread's record, looked up by its thread number without
// allocating one. `tracked` tells whether the thread holds a slot (possibly
// without a record). REQUIRES: lock 0 held and `control` started.
ThreadTraceRecord* findThreadRecord(XvxControlBlock* control, bool& tracked);
}  // namespace vx::support::detail
