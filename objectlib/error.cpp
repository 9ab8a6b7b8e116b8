/*
 * Supplies the library's allocation operators and the common path for reporting failures. All four
 * operators go through malloc and free, with a per-thread countdown that tests can set to force
 * failures. Reporting builds a trace line only while tracing is on, but the codes are stored
 * either way.
 */
#include "objectlib/error.h"

#include <cstdio>
#include <cstdlib>

#include "support/trace.h"

namespace {
// Countdown of allocations still allowed on this thread; negative: no limit.
thread_local int allocationsAllowed = -1;

// After failAllocationsAfter(2), two requests succeed and bring the countdown to 0; from then on
// each request on that thread gets null until the limit is set again. A negative count is never
// decremented.
void* allocate(std::size_t size) noexcept {
  if (allocationsAllowed >= 0) {
    if (allocationsAllowed == 0) return nullptr;
    --allocationsAllowed;
  }
  // malloc(0) may return null; a zero-byte request still deserves storage.
  return std::malloc(size == 0 ? 1 : size);
}
}  // namespace

void* IvxErr::operator new(std::size_t size) noexcept { return allocate(size); }
void* IvxErr::operator new[](std::size_t size) noexcept { return allocate(size); }
void IvxErr::operator delete(void* address) noexcept { std::free(address); }
void IvxErr::operator delete[](void* address) noexcept { std::free(address); }

IvxSeverity ivxSeverityOf(std::int32_t completionCode) {
  if (completionCode == 0) return IvxSeverity::information;
  if (completionCode == 1) return IvxSeverity::warning;
  return IvxSeverity::error;
}

void ivxDiagnostic(const char* where, IvxSeverity severity, const char* what) {
  // Formatting is skipped entirely when nobody would read the text.
  if (!xvxTraceOn.load(std::memory_order_relaxed)) return;
  const char* word = severity == IvxSeverity::information ? "information"
                     : severity == IvxSeverity::warning   ? "warning"
                                                          : "error";
  char text[512];
  // Text beyond 511 characters is cut, and the result is still terminated.
  std::snprintf(text, sizeof text, "%s (%s): %s", where, word, what);
  ivxTraceText(text);
}

IvxError::~IvxError() = default;

bool IvxError::fail(std::int32_t completion, std::int32_t reason, const char* where, const char* what) {
  // The severity word comes from the completion code, so 1 traces as a warning and 2 as an error.
  ivxDiagnostic(where, ivxSeverityOf(completion), what);
  setReasonCode(reason);
  setCompletionCode(completion);
  return false;
}

bool IvxError::checkReadPointer(const void* /*address*/, std::uint32_t /*length*/) const { return true; }
bool IvxError::checkWritePointer(void* /*address*/, std::uint32_t /*length*/) const { return true; }

namespace vx::objectlib::testing {
void failAllocationsAfter(int successes) { allocationsAllowed = successes; }
}  // namespace vx::objectlib::testing
