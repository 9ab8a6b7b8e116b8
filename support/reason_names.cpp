/*
 * Translates between reason codes and names over one constant table whose rows come from an
 * include file. Lookups by code use a copy sorted by code and a binary search, while lookups by
 * name walk the rows in their listed order. xvxtr_reasonName decides whether a code gets a table
 * name, the not-found text, a fixed word or plain digits, and reasonName wraps it for callers who
 * want a string.
 */
#include "support/reason_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace vx::support {
namespace {

constexpr ReasonRow kRows[] = {
#include "support/reason_table.inc"
};
constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];

// Rows sorted by code for the lookup; among equal codes the earlier row comes
// first, so the search still finds the first name of a code listed twice.
const std::array<ReasonRow, kRowCount>& sortedRows() {
  // Built on the first call; a local static is initialised once even when several threads arrive
  // together, so later readers need no lock.
  static const std::array<ReasonRow, kRowCount> sorted = [] {
    std::array<ReasonRow, kRowCount> rows{};
    std::copy(std::begin(kRows), std::end(kRows), rows.begin());
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ReasonRow& a, const ReasonRow& b) { return a.code < b.code; });
    return rows;
  }();
  return sorted;
}

}  // namespace

const ReasonRow* reasonRows(std::size_t& count) {
  count = kRowCount;
  return kRows;
}

std::string_view reasonTableName(std::int32_t code) {
  const auto& rows = sortedRows();
  auto it = std::lower_bound(rows.begin(), rows.end(), code,
                             [](const ReasonRow& row, std::int32_t c) { return row.code < c; });
  // The search lands on the first row whose code is not below the wanted one. For a missing code
  // that is the next higher row or the end, hence both tests.
  if (it == rows.end() || it->code != code) return {};
  return it->name;
}

bool reasonCodeOf(std::string_view name, std::int32_t& code) {
  // On a miss `code` keeps the value the caller gave it.
  for (const ReasonRow& row : kRows) {
    if (name == row.name) {
      code = row.code;
      return true;
    }
  }
  return false;
}

std::string reasonName(std::int32_t code) {
  char buffer[kReasonNameBufferSize];
  xvxtr_reasonName(buffer, code);
  return buffer;
}

}  // namespace vx::support

void xvxtr_reasonName(char* buffer, std::int32_t code) {
  if (buffer == nullptr) return;
  if (code > 99) {
    std::string_view name = vx::support::reasonTableName(code);
    if (!name.empty()) {
      std::snprintf(buffer, kReasonNameBufferSize, "%.*s", static_cast<int>(name.size()), name.data());
    } else {
      // Code 2000 ends in "(7D0) (2000)".
      std::snprintf(buffer, kReasonNameBufferSize, "%s (%lX) (%d)", vx::support::kReasonNotFound,
                    static_cast<unsigned long>(static_cast<std::uint32_t>(code)), code);
    }
  } else if (code == 0) {
    std::snprintf(buffer, kReasonNameBufferSize, "VXRC_NONE");
  } else {
    std::snprintf(buffer, kReasonNameBufferSize, "%d", code);
  }
}
