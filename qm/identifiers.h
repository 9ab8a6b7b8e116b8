// Unique message, correlation and group identifiers, and put dates and
// times.
// Thread-safety: thread-safe.
#pragma once

#include <string>

#include "binding/vxapi.h"

namespace vx::qm {

// Fills 24 bytes with an identifier unique across processes and time: the
// wall-clock time in nanoseconds, the process id, a per-process random salt
// and a per-process counter.
void generateIdentifier(VXBYTE* out);

// True when all `n` bytes are zero.
bool allZero(const VXBYTE* bytes, std::size_t n);

// The current UTC date as "YYYYMMDD" and time as "HHMMSSTH" (hundredths).
void putDateTime(VXCHAR* date8, VXCHAR* time8);

// The local date "YYYY-MM-DD" and time "HH.MM.SS" of a definition.
std::string creationDate();
std::string creationTime();

}  // namespace vx::qm
