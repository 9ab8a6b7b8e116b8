// Pieces shared by the engine's translation units: table handles, trace text
// helper and the symptom report for a table that is too short for its layout.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "conversion/control_file.h"

namespace vx::conversion {

inline constexpr std::int32_t kIdentityTable = 3999;
inline constexpr std::int32_t kSubstituteTable = 3998;
inline constexpr std::int32_t kMaxCachedTables = 3997;

// A loaded table: raw file contents and the code pages it converts between.
struct TableView {
  const std::uint8_t* data = nullptr;
  std::size_t length = 0;
  std::int32_t source = 0;
  std::int32_t target = 0;
  // Set once the table's shortness has been reported; null for a table that
  // is not in the cache.
  std::atomic<bool>* reported = nullptr;
};

// Writes a printf-style trace text when the trace file is on and user-trace
// mode is off; texts are cut at 511 characters. The formats are checked as
// the C library's own (gnu_printf): the home platform's compiler would check
// plain "printf" against its system library, which lacks %zu.
void conversionText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));

// Loads (or finds in the cache) the table from `source` to `target` code page.
// Returns xecOK with *handle set, xecX_E_CONV_NOT_SUP or xecS_E_NONE.
std::int32_t xvx_xxxGetTable(std::int32_t source, std::int32_t target, std::int32_t* handle);

// Opens the table for one part of a conversion: equal nonzero code pages give
// identity, both zero give no table (0), else xvx_xxxGetTable.
std::int32_t xvx_xxxOpenConv(std::int32_t source, std::int32_t target, std::int32_t* handle);

// The table behind a cache handle (1-based). False for 0, the reserved
// handles and unknown handles.
bool tableForHandle(std::int32_t handle, TableView* view);

// Releases every cached table and empties the cache.
void releaseTableCache();

// A table whose data ends before the layout needs it: a trace text on every
// call, and a symptom report the first time for each loaded table (the
// table stays cached, so every later conversion meets it again).
// Returns xecX_E_CONV_NOT_SUP for the caller to pass on.
std::int32_t reportShortTable(const char* function, const TableView& table, std::size_t needed);

// Table-driven conversion between schemes 1 to 3.
std::int32_t xvx_xxxCodeConv(std::int32_t sbcsHandle, std::int32_t dbcsHandle, std::int32_t conversionClass,
                             const RangeEntry& range, const std::uint8_t* in, std::size_t inLength,
                             std::uint8_t* out, std::size_t capacity, std::size_t* produced);

// Conversions that involve schemes 4 to 6 (unicode_converters.cpp).
std::int32_t convertUnicodeOrEuc(const CcsidEntry& source, const CcsidEntry& target, std::int32_t tableHandle,
                                 const ControlTables& tables, const std::uint8_t* in, std::size_t inLength,
                                 std::uint8_t* out, std::size_t capacity, std::size_t* produced);

// The output side of a conversion: the caller's buffer and how much of it is
// written. Converters check room() before every put.
struct Output {
  std::uint8_t* out;
  std::size_t capacity;
  std::size_t pos = 0;
  std::size_t room() const { return capacity - pos; }
  void put(std::uint8_t b) { out[pos++] = b; }
};

// Writes a conversion failure's trace text; returns xecX_E_DBCS_ERR.
std::int32_t failText(const char* text);

// The lowest byte that can follow a lead byte in a double-byte character of
// `scheme`: the trail bytes of the PC code pages lie at 0x40 and above, and
// every byte of an EUC character at 0x80 and above. A lower byte after a lead
// byte (a line feed, a digit, ASCII after an EUC lead) is a character of its
// own, and the lead before it a broken character.
inline std::uint8_t firstTrailByte(std::int32_t scheme) { return scheme == 2 ? 0x40 : 0x80; }

// Pads a truncated result with 0x00 to the capacity.
inline void padToCapacity(std::uint8_t* out, std::size_t written, std::size_t capacity, std::size_t* produced) {
  for (std::size_t i = written; i < capacity; ++i) out[i] = 0;
  *produced = capacity;
}

}  // namespace vx::conversion
