// The control file "CCSID.TBL": the CCSID directory, the lead-byte range
// entries, the EUC code-set entries and the system-code-page overrides.
//
// Grammar, line by line (at most 255 characters; leading white space is
// skipped; empty lines and "#" lines other than the section headers are
// comments):
//   directory lines (before any header): CCSID, base code page, DBCS code page,
//     SBCS code page, character type, encoding scheme, index, in decimal;
//   "##P" section: index, count, then count low/high pairs of lead bytes in hex;
//   "##EUC" section: index, count, then the widths of code sets 0 to 3;
//   "##TCP" section: ignored;
//   "##MSC" section: from code page, to code page;
//   "default" lines in any section: a word and five numbers (checked, unused).
// Invalid directory, range and EUC lines are dropped without a message.
//
// Thread-safety: a ControlTables object is built once and then only read.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace vx::conversion {

struct CcsidEntry {
  std::int32_t ccsid;
  std::int32_t baseCodePage;
  std::int32_t sbcsCodePage;  // 0 when there is no single-byte part
  std::int32_t dbcsCodePage;  // 0 when there is no double-byte part
  std::int32_t scheme;        // 1 host, 2 PC, 3 EUC by ranges, 4 UCS-2, 5 UTF-8, 6 EUC by code sets
  std::int32_t charType;      // 1 single-byte, 2 double-byte, 3 mixed
  std::int32_t index;         // 1-based RangeEntry (schemes 2, 3) or EucEntry (scheme 6)
};

struct RangeEntry {
  std::int32_t count;  // 1 to 3 when set, 0 when the index has no line
  std::uint8_t low[3];
  std::uint8_t high[3];
};

struct EucEntry {
  std::int32_t count;     // code sets, 1 to 4 when set
  std::int32_t width[4];  // bytes of code sets 0 to 3, 1 to 3 each
};

inline constexpr int kRangeEntries = 20;
inline constexpr int kEucEntries = 10;
inline constexpr int kMaxLineLength = 255;

// The directory: a binary search tree ordered by CCSID whose nodes all live
// in one block; node 0, the first inserted, is the root.
class ControlTables {
 public:
  // The entry for `ccsid`, or nullptr.
  const CcsidEntry* find(std::int32_t ccsid) const;
  // The range entry at 1-based `index`; an all-zero entry (count 0) when the
  // index is outside 1 to 20 or has no line.
  const RangeEntry& range(std::int32_t index) const;
  // The EUC entry at 1-based `index`; count 0 when outside 1 to 10 or unset.
  const EucEntry& euc(std::int32_t index) const;
  int size() const { return used_; }

 private:
  friend std::int32_t parseControlFile(std::string_view, std::int32_t*, std::unique_ptr<ControlTables>*);
  struct Node {
    CcsidEntry entry;
    int left = -1;
    int right = -1;
  };
  void insert(const CcsidEntry& entry);

  std::unique_ptr<Node[]> nodes_;
  int capacity_ = 0;
  int used_ = 0;
  RangeEntry ranges_[kRangeEntries] = {};
  EucEntry eucs_[kEucEntries] = {};
};

// Parses the control file's text. *systemCodePage is the code page in effect
// and may be replaced by a "##MSC" line. Writes the trace texts for override
// lines, invalid override lines, "default" lines and over-long lines.
// Returns 0 (xecOK) with *tables set, or xecS_E_NONE when storage is short.
std::int32_t parseControlFile(std::string_view text, std::int32_t* systemCodePage,
                              std::unique_ptr<ControlTables>* tables);

}  // namespace vx::conversion
