/*
 * Turns the text of ccsid.tbl into a ControlTables: a binary tree of CCSID entries plus two
 * arrays, of byte ranges and of EUC widths. parseControlFile splits the text and walks it twice,
 * first counting directory lines to size the node block, then parsing each line by the section the
 * last "##" header selected. The line parsers read fields through a FieldReader and check them
 * before storing anything, so a rejected line leaves the tables as they were. Override lines
 * change the caller's system code page instead. Lookups return pointers or references into the
 * tables, or a shared empty entry.
 */
#include "conversion/control_file.h"

#include <cctype>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "conversion/engine_internal.h"
#include "support/common_services.h"

namespace vx::conversion {
namespace {

// Parser state carried from line to line. Parsing starts in kDirectory and no header leads back
// there, so directory lines count only before the first "##" section header.
enum class Section { kDirectory, kRange, kEuc, kTcp, kOverride };

// Reads numbers the way "%ld" and "%x" do (leading white space, optional
// sign, digits), but a value too large for the fields is kept as an
// out-of-range marker instead of overflowing.
class FieldReader {
 public:
  explicit FieldReader(std::string_view text) : text_(text) {}

  // Both readers move past the field only on success and leave *value untouched on failure.
  // Callers chain them with || and stop at the first missing field.
  bool decimal(std::int64_t* value) { return number(10, value); }
  bool hex(std::int64_t* value) { return number(16, value); }

  // A word of at most `width` non-blank characters, as "%11s" reads it.
  bool word(std::size_t width) {
    // The word itself is discarded; only its presence is reported. A longer word is cut at
    // `width`, and its remainder is what the next read meets.
    skipBlanks();
    std::size_t start = pos_;
    while (pos_ < text_.size() && pos_ - start < width && !std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
    return pos_ > start;
  }

 private:
  // 2^40 lies far beyond every range checked below, yet leaves room for one more step: the largest
  // value multiplied is 2^40 - 1, and times 16 plus 15 that is 2^44 - 1, well inside 64 bits.
  static constexpr std::int64_t kTooLarge = std::int64_t{1} << 40;

  void skipBlanks() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }

  static int digitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // The letters give 10 to 15, so with base 10 this test turns them into -1 and the number ends
    // there.
    return v < base ? v : -1;
  }

  bool number(int base, std::int64_t* value) {
    skipBlanks();
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) {
      negative = text_[p] == '-';
      ++p;
    }
    // The prefix is skipped only when a hex digit follows it. "0x1F" reads as 31, while "0x" alone
    // reads as 0 and leaves the "x" for the next field.
    if (base == 16 && p + 1 < text_.size() && text_[p] == '0' && (text_[p + 1] == 'x' || text_[p + 1] == 'X') &&
        p + 2 < text_.size() && digitValue(text_[p + 2], 16) >= 0) {
      p += 2;
    }
    std::int64_t v = 0;
    std::size_t digits = 0;
    for (; p < text_.size(); ++p) {
      int d = digitValue(text_[p], base);
      if (d < 0) break;
      // Past the limit further digits are consumed but no longer added, so the whole number is
      // still one field and the range checks refuse it.
      if (v < kTooLarge) v = v * base + d;
      ++digits;
    }
    if (digits == 0) return false;
    pos_ = p;
    *value = negative ? -v : v;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool inRange(std::int64_t v, std::int64_t low, std::int64_t high) { return v >= low && v <= high; }

// substr clamps to the text's length, so a line shorter than the prefix compares unequal.
bool startsWith(std::string_view text, const char* prefix) {
  return text.substr(0, std::strlen(prefix)) == prefix;
}

struct Line {
  std::string_view text;  // without leading white space and line end
  bool tooLong;
};

// The lines are views into `text`, which must outlive them. Blank lines are kept so that positions
// match the file's line numbers; a final line end adds no extra line.
std::vector<Line> splitLines(std::string_view text) {
  std::vector<Line> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Measured after the carriage return is dropped but before leading white space is, so
    // indentation counts towards the limit.
    bool tooLong = line.size() > static_cast<std::size_t>(kMaxLineLength);
    std::size_t first = 0;
    while (first < line.size() && std::isspace(static_cast<unsigned char>(line[first]))) ++first;
    lines.push_back({line.substr(first), tooLong});
  }
  return lines;
}

// Applies a section header; false when the "#" line is a comment.
bool switchSection(std::string_view line, Section* section) {
  if (startsWith(line, "##EUC")) *section = Section::kEuc;
  else if (startsWith(line, "##TCP")) *section = Section::kTcp;
  else if (startsWith(line, "##MSC")) *section = Section::kOverride;
  else if (startsWith(line, "##P")) *section = Section::kRange;
  else return false;
  return true;
}

bool directoryLine(std::string_view line, CcsidEntry* entry) {
  FieldReader reader(line);
  std::int64_t f[7];
  for (auto& v : f) {
    if (!reader.decimal(&v)) return false;
  }
  // The file gives the double-byte code page before the single-byte one and the type before the
  // scheme; the entry is filled with both pairs the other way round.
  const std::int64_t ccsid = f[0], base = f[1], dbcs = f[2], sbcs = f[3], type = f[4], scheme = f[5], index = f[6];
  if (!inRange(ccsid, 0, 65534) || !inRange(base, 0, 65534) || !inRange(dbcs, 0, 65534) ||
      !inRange(sbcs, 0, 65534) || !inRange(type, 1, 3) || !inRange(scheme, 1, 6)) {
    return false;
  }
  // The type decides which halves must be present: 1 takes a single-byte code page only, 2 under
  // schemes 1 and 2 a double-byte one only, 3 under schemes 1 to 3 both.
  if (type == 1 && (sbcs == 0 || dbcs != 0)) return false;
  if (type == 2 && (scheme == 1 || scheme == 2) && (dbcs == 0 || sbcs != 0)) return false;
  if (type == 3 && scheme <= 3 && (sbcs == 0 || dbcs == 0)) return false;
  // For these entries the index is a 1-based position in the range or EUC table, so it must fall
  // inside that table.
  if (type == 3 && scheme == 2 && !inRange(index, 1, kRangeEntries)) return false;
  if (type == 3 && scheme == 3 && !inRange(index, 1, kEucEntries)) return false;
  // The EUC decoder indexes the EUC table with this number; an entry that
  // names no EUC line would leave it without code sets.
  if (scheme == 6 && !inRange(index, 1, kEucEntries)) return false;
  // Other entries may hold any index, but it has to survive the narrowing to 32 bits below; an
  // out-of-range marker is caught here.
  if (!inRange(index, -2147483647, 2147483647)) return false;
  *entry = {static_cast<std::int32_t>(ccsid), static_cast<std::int32_t>(base), static_cast<std::int32_t>(sbcs),
            static_cast<std::int32_t>(dbcs),  static_cast<std::int32_t>(scheme), static_cast<std::int32_t>(type),
            static_cast<std::int32_t>(index)};
  return true;
}

void rangeLine(std::string_view line, RangeEntry* table) {
  FieldReader reader(line);
  std::int64_t index, count;
  if (!reader.decimal(&index) || !reader.decimal(&count)) return;
  if (!inRange(index, 1, kRangeEntries) || !inRange(count, 1, 3)) return;
  // Built aside and stored only once every pair has passed. "1 2 81 9F E0 FC" puts the ranges
  // 0x81-0x9F and 0xE0-0xFC in slot 0; a bad second pair would leave the slot unchanged.
  RangeEntry entry{};
  entry.count = static_cast<std::int32_t>(count);
  for (int i = 0; i < count; ++i) {
    std::int64_t low, high;
    if (!reader.hex(&low) || !reader.hex(&high)) return;
    if (!inRange(low, 0, 255) || !inRange(high, 0, 255) || low > high) return;
    entry.low[i] = static_cast<std::uint8_t>(low);
    entry.high[i] = static_cast<std::uint8_t>(high);
  }
  table[index - 1] = entry;
}

void eucLine(std::string_view line, EucEntry* table) {
  FieldReader reader(line);
  std::int64_t index, count;
  if (!reader.decimal(&index) || !reader.decimal(&count)) return;
  if (!inRange(index, 1, kEucEntries) || !inRange(count, 1, 4)) return;
  EucEntry entry{};
  entry.count = static_cast<std::int32_t>(count);
  for (int i = 0; i < count; ++i) {
    std::int64_t width;
    if (!reader.decimal(&width) || !inRange(width, 1, 3)) return;
    entry.width[i] = static_cast<std::int32_t>(width);
  }
  table[index - 1] = entry;
}

void overrideLine(std::string_view line, int number, std::int32_t* systemCodePage) {
  FieldReader reader(line);
  std::int64_t from, to;
  if (!reader.decimal(&from) || !reader.decimal(&to) || !inRange(from, 1, 65534) || !inRange(to, 1, 65534)) {
    conversionText("In ccsid.tbl, line '%.*s' (%d), is invalid.", static_cast<int>(line.size()), line.data(),
                   number);
    return;
  }
  // Compared with the current value, so overrides chain in file order: starting from 1252, the
  // lines "1252 1250" and "1250 850" end at 850.
  if (from == *systemCodePage) {
    *systemCodePage = static_cast<std::int32_t>(to);
    conversionText("##MSC override of NT codepage in effect (%ld to %ld) ", static_cast<long>(from),
                   static_cast<long>(to));
  }
}

// Checks and reports only; nothing is stored. After the leading word four numbers are required,
// the fourth being 1 or 2, and a fifth is optional.
void defaultLine(std::string_view line) {
  FieldReader reader(line);
  std::int64_t n[5] = {0, 0, 0, 0, 0};
  int read = 0;
  if (reader.word(11)) {
    while (read < 5 && reader.decimal(&n[read])) ++read;
  }
  if (read < 4 || (n[3] != 1 && n[3] != 2)) {
    conversionText("In ccsid.tbl, default line '%.*s', has an invalid encode.", static_cast<int>(line.size()),
                   line.data());
  }
}

}  // namespace

const CcsidEntry* ControlTables::find(std::int32_t ccsid) const {
  int node = used_ > 0 ? 0 : -1;
  while (node >= 0) {
    const Node& n = nodes_[node];
    if (ccsid == n.entry.ccsid) return &n.entry;
    node = ccsid < n.entry.ccsid ? n.left : n.right;
  }
  return nullptr;
}

// Takes the 1-based index as the file writes it. Any other value, 0 and negatives included, yields
// the shared empty entry, so the reference is always valid.
const RangeEntry& ControlTables::range(std::int32_t index) const {
  static const RangeEntry kNone{};
  return index >= 1 && index <= kRangeEntries ? ranges_[index - 1] : kNone;
}

const EucEntry& ControlTables::euc(std::int32_t index) const {
  static const EucEntry kNone{};
  return index >= 1 && index <= kEucEntries ? eucs_[index - 1] : kNone;
}

void ControlTables::insert(const CcsidEntry& entry) {
  // Points at the child link the search last followed. It can be kept across the loop because the
  // node block never grows or moves.
  int* link = nullptr;
  int node = used_ > 0 ? 0 : -1;
  while (node >= 0) {
    Node& n = nodes_[node];
    if (entry.ccsid == n.entry.ccsid) {
      n.entry = entry;  // a later line for the same CCSID wins
      return;
    }
    link = entry.ccsid < n.entry.ccsid ? &n.left : &n.right;
    node = *link;
  }
  if (used_ >= capacity_) return;  // cannot happen: the block holds every counted line
  nodes_[used_].entry = entry;
  // The first entry has no parent to link from; it lands in node 0, where every search starts.
  if (link != nullptr) *link = used_;
  ++used_;
}

std::int32_t parseControlFile(std::string_view text, std::int32_t* systemCodePage,
                              std::unique_ptr<ControlTables>* tables) {
  const std::vector<Line> lines = splitLines(text);
  // First pass: count the directory lines to size the block.
  int directoryLines = 0;
  // This pass must skip the same lines as the second one, or the block could be too small. Invalid
  // and repeated entries are counted too, so some nodes may stay unused.
  Section section = Section::kDirectory;
  for (const Line& line : lines) {
    if (line.tooLong || line.text.empty()) continue;
    if (line.text[0] == '#') {
      switchSection(line.text, &section);
      continue;
    }
    if (startsWith(line.text, "default")) continue;
    if (section == Section::kDirectory) ++directoryLines;
  }

  // Both allocations come before any line is applied, so an early return leaves *tables and
  // *systemCodePage as they were.
  std::unique_ptr<ControlTables> result(new (std::nothrow) ControlTables);
  if (!result) return xecS_E_NONE;
  result->nodes_.reset(new (std::nothrow) ControlTables::Node[directoryLines > 0 ? directoryLines : 1]);
  if (!result->nodes_) return xecS_E_NONE;
  result->capacity_ = directoryLines;

  section = Section::kDirectory;
  int number = 0;
  for (const Line& line : lines) {
    // Counted before any line is skipped, so messages give the position in the file.
    ++number;
    if (line.tooLong) {
      // Taking only the first 255 characters would read the rest as a line of
      // its own; the whole line is refused instead.
      conversionText("In ccsid.tbl, line %d is longer than %d characters and is ignored.", number,
                     kMaxLineLength);
      continue;
    }
    if (line.text.empty()) continue;
    if (line.text[0] == '#') {
      switchSection(line.text, &section);
      continue;
    }
    if (startsWith(line.text, "default")) {
      defaultLine(line.text);
      continue;
    }
    switch (section) {
      case Section::kDirectory: {
        CcsidEntry entry;
        if (directoryLine(line.text, &entry)) result->insert(entry);
        break;
      }
      case Section::kRange:
        rangeLine(line.text, result->ranges_);
        break;
      case Section::kEuc:
        eucLine(line.text, result->eucs_);
        break;
      case Section::kTcp:
        break;
      case Section::kOverride:
        overrideLine(line.text, number, systemCodePage);
        break;
    }
  }
  *tables = std::move(result);
  return 0;
}

}  // namespace vx::conversion
