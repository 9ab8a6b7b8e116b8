// Names of reason codes: queue-interface reasons (2001 and up), object-library
// reasons (6000 to 6128) and the support layer's internal codes.
//
// Thread-safety: all functions are thread-safe (the table is constant).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Minimum size of the buffer given to xvxtr_reasonName.
inline constexpr int kReasonNameBufferSize = 100;

// Writes the name of `code` into `buffer`: the table's name for codes above
// 99 ("VXRC_NO_MSG_AVAILABLE" for 2033), or for an unknown one the not-found
// text followed by the code in hexadecimal and decimal; "VXRC_NONE" for 0;
// the decimal number for 1..99 and negative codes.
// REQUIRES: buffer holds at least kReasonNameBufferSize characters.
void xvxtr_reasonName(char* buffer, std::int32_t code);

namespace vx::support {
// The same name as a string.
std::string reasonName(std::int32_t code);
// The table's name of `code`, or an empty view when no row has it.
std::string_view reasonTableName(std::int32_t code);
// The code of a table name, or nullopt-like false when no row has it.
bool reasonCodeOf(std::string_view name, std::int32_t& code);

struct ReasonRow {
  std::int32_t code;
  const char* name;
};
// Every row in search order, ending before the not-found row.
const ReasonRow* reasonRows(std::size_t& count);
inline constexpr const char* kReasonNotFound = "Not found in retcode translation table";
}  // namespace vx::support
