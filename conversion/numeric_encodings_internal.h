// Helpers shared by the numeric-encoding sources: the trace texts of byte
// values, written only while trace output is active.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "conversion/engine_internal.h"
#include "support/trace.h"

namespace vx::conversion {

// True while a trace text of the conversions would be written; checked inline
// so that the conversions cost nothing for their trace when it is off.
inline bool traceActive() {
  return xvxTraceOn.load(std::memory_order_relaxed) && !xvxUserTrace.load(std::memory_order_relaxed);
}

// One trace text: `title`, then for each of the first min(length, 20) bytes
// the byte in decimal, "-x", the byte in lower-case hexadecimal and a blank
// (0x12 0x3C give "18-x12 60-x3c ").
void writeByteValues(const char* title, const std::uint8_t* bytes, std::size_t length);
inline void traceByteValues(const char* title, const std::uint8_t* bytes, std::size_t length) {
  if (traceActive()) writeByteValues(title, bytes, length);
}

// conversionText behind the inline check, for the texts on the success paths.
#define VX_ENCODING_TEXT(...)                                   \
  do {                                                          \
    if (::vx::conversion::traceActive()) ::vx::conversion::conversionText(__VA_ARGS__); \
  } while (0)

}  // namespace vx::conversion
