// First-failure symptom reports: a boxed block of text appended to the
// per-process file "OVX" + process number + ".FDC" (in OVX_TRACE_PATH, else
// the current directory), followed by the calling thread's stack of traced
// functions and the in-core ring of recent trace events.
//
// Thread-safety: reports are written under support lock 0 and never
// interleave; a report asked for while one is being written is dropped.
#pragma once

#include <cstdint>
#include <string_view>

// Writes a report for `function` with probe id, major and minor codes and
// three comments (null counts as empty). Returns 0 always; a report that
// cannot be written is dropped (the next one tries the file again).
std::int32_t xvx_xcsFFST(const char* function, std::int32_t probe, std::int32_t major,
                         std::int32_t minor, const char* comment1, const char* comment2,
                         const char* comment3);

namespace vx::support {

// xvx_xcsFFST with `details` written between the box and the function stack:
// for a failure whose reasons do not fit the box's comments (the system's
// message for each library the loader tried, say). `details` is written as
// given; it should end with a newline.
std::int32_t writeSymptomReport(const char* function, std::int32_t probe, std::int32_t major,
                                std::int32_t minor, const char* comment1, const char* comment2,
                                const char* comment3, std::string_view details);

}  // namespace vx::support
