// The trace facility: entry and exit records, text lines and hex dumps written
// to the per-process trace file "OVX" + process number + ".TRC" when the
// environment asks for one, plus the per-thread stacks of traced functions and
// the in-core ring of recent events, which are kept even without a file (the
// symptom report prints them).
//
// Thread-safety: every trace point may be called from any thread; each holds
// support lock 0 for its whole work, so records never interleave. Trace points
// do nothing while common services are not started.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Set while the trace file is open.
extern std::atomic<bool> xvxTraceOn;
// Set in user-trace mode: the loader, object library and automation layer
// then make no trace points at all.
extern std::atomic<bool> xvxUserTrace;

// Starts the trace facility; called by xvxInitCommonServices once the control
// block exists. Reads OVX_TRACE, OVX_TRACE_PATH and OVX_TRACE_LEVEL (prefix
// from the control block). Returns 0.
std::int32_t xtrInitialize();

// Writes the closing lines, frees the ring and the thread records and closes
// the file. Returns 0.
std::int32_t xvx_xtrTerminate();

// Opens `path` for appending and writes the file header. Returns 0, or
// 0x20806058 (with a symptom report) when it cannot be opened.
std::int32_t xvx_xtrOpenTraceFile(const char* path);

// A traced function named `name` begins / ends with reason `code`.
void xvxtr_entry(const char* name);
void xvxtr_exit(const char* name, std::int32_t code);

// One text line, subject to the trace level and level mode.
void xvxtr_text(const char* text);

// The title line (when `title` is non-empty) and a hex dump of `length` bytes
// at `data`, in pieces of at most 4000 bytes. A null `data` writes
// "  has NULL pointer". A length of 0 or below dumps nothing.
// REQUIRES: data points at `length` readable bytes when non-null.
void xvxtr_data(const void* data, std::int32_t length, const char* title);

// Object-library helpers; they make no trace point in user-trace mode, and
// ivxTraceText writes only while the file is open. `component` is always 31.
void ivxMethodEntry(int component, int method);
void ivxMethodExit(int component, int method, std::int32_t code);
void ivxTraceText(const char* text);

namespace vx::support {
// Snapshot of the calling thread's function stack for tests and reports:
// outermost first, at most the named depths.
struct ThreadStackView {
  bool tracked = false;   // the thread holds a slot
  bool hasRecord = false; // ... with a record
  int depth = 0;
  std::string names[20];
};
ThreadStackView currentThreadStack();
}  // namespace vx::support
