// Writes the conversion engine's control file "CCSID.TBL" and every table
// file it names, from ICU's converters, into one directory.
//
//   vxconvgen OUTPUT_DIRECTORY
//
// The tables are built by composing each code page's mapping to and from
// Unicode, which is what an ICU conversion from one code page to another
// does through its Unicode pivot. Characters without a mapping become the
// target's substitution character; a lookup never falls through to "no
// output".
#include <unicode/ucnv.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "conversion/ccsid_catalog.h"

namespace {

namespace catalog = vx::conversion::catalog;
using catalog::CcsidInfo;
using catalog::Family;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kShiftOut = 0x0E, kShiftIn = 0x0F;
// Stands for "no mapping" in the decoded direction; converting it on to a target leads to that
// target's substitution.
constexpr std::uint16_t kReplacement = 0xFFFD;

// One CCSID's mapping to and from Unicode. Codes are the engine's
// intermediate codes: (0, byte) or (lead, trail) for the single-byte, host
// and PC schemes; the byte sequence right-aligned in four bytes for EUC.
struct Model {
  const CcsidInfo* info = nullptr;
  std::vector<std::uint32_t> candidates;        // every code the decoder can produce
  std::unordered_map<std::uint32_t, std::uint16_t> toU;
  // Sized to 0x10000 entries by buildModel, so any 16-bit unit can index it without a check.
  std::vector<std::uint32_t> fromU;             // per BMP code unit
  // Filled for the PC mixed family alone; main turns it into the lead-byte ranges of the control
  // file.
  bool lead[256] = {};                          // PC lead bytes
  std::uint8_t sub1 = 0x3F;                     // single-byte substitution
  std::uint32_t sub2 = 0xFEFE;                  // double-byte substitution
  // Empty on success. The worker threads drop buildModel's result, so this is how a failure
  // reaches main.
  std::string error;

  std::uint16_t unicodeOf(std::uint32_t code) const {
    // A plain find, since operator[] would add an entry and could not be used on a const model
    // that many tables read from.
    auto it = toU.find(code);
    return it == toU.end() ? kReplacement : it->second;
  }
};

Bytes bytesOf(const Model& m, std::uint32_t code) {
  switch (m.info->family) {
    case Family::kHostMixed:
      // Host codes above 0xFF need shift bytes around them, because the decoder starts in
      // single-byte state: 0x42C1 becomes 0E 42 C1 0F, while 0x41 stays one byte.
      if (code <= 0xFF) return {static_cast<std::uint8_t>(code)};
      return {kShiftOut, static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code), kShiftIn};
    case Family::kEuc: {
      Bytes b;
      for (int k = 3; k >= 0; --k) {
        const std::uint8_t v = static_cast<std::uint8_t>(code >> (8 * k));
        // Skips leading zero bytes but keeps the last byte even when it is zero: 0x8EB1 gives 8E
        // B1, and code 0 gives one 00 byte.
        if (!b.empty() || v != 0 || k == 0) b.push_back(v);
      }
      return b;
    }
    default:
      if (code <= 0xFF) return {static_cast<std::uint8_t>(code)};
      return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
  }
}

// Parses ICU's encoding of one character into a code; false when it is not
// one character of the scheme.
bool codeOf(const Model& m, const char* out, int n, std::uint32_t* code) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(out);
  switch (m.info->family) {
    case Family::kEbcdic:
    case Family::kPc:
      if (n != 1) return false;
      *code = b[0];
      return true;
    case Family::kHostMixed:
      if (n == 1) {
        *code = b[0];
        return true;
      }
      // The reverse of bytesOf: 0E 42 C1 0F gives 0x42C1. A longer answer holds more than one
      // character and is refused.
      if (n == 4 && b[0] == kShiftOut && b[3] == kShiftIn) {
        *code = static_cast<std::uint32_t>(b[1]) << 8 | b[2];
        return true;
      }
      return false;
    case Family::kPcMixed:
      if (n == 1 || n == 2) {
        *code = n == 1 ? b[0] : static_cast<std::uint32_t>(b[0]) << 8 | b[1];
        return true;
      }
      return false;
    case Family::kEuc:
      if (n < 1 || n > 4) return false;
      *code = 0;
      // Shifts the bytes in from the right, so A4 A2 gives 0xA4A2, in the same right-aligned form
      // that bytesOf takes apart.
      for (int k = 0; k < n; ++k) *code = *code << 8 | b[k];
      return true;
    // The Unicode families do not get here, as buildModel fills their maps without a converter.
    default:
      return false;
  }
}

void addRange(std::vector<std::uint32_t>& out, std::uint32_t prefix, int low, int high) {
  // `high` is included, which is why the counter is an int: a byte counter could not go past 0xFF
  // to end the loop. Prefix 0x8E with low 0xA1 starts at 0x8EA1.
  for (int v = low; v <= high; ++v) out.push_back(prefix << 8 | static_cast<std::uint32_t>(v));
}

// Lists the codes worth decoding, decodes each into toU, encodes each 16-bit unit into fromU, and
// lays the catalog's fixes over both at the end. Returns false, with `error` set, when the
// converter cannot be opened. It writes to its own model alone, so several can be built at the
// same time.
bool buildModel(Model& m) {
  const Family f = m.info->family;
  m.fromU.assign(0x10000, 0);
  // For Unicode the code is the unit itself, so both maps are the identity and a conversion
  // through them changes nothing.
  if (f == Family::kUcs2 || f == Family::kUtf8) {
    for (std::uint32_t u = 0; u < 0x10000; ++u) {
      m.fromU[u] = u;
      m.toU[u] = static_cast<std::uint16_t>(u);
    }
    return true;
  }
  UErrorCode status = U_ZERO_ERROR;
  // Owned from the start, so each return below closes it; a null result of a failed open is not
  // passed to ucnv_close.
  std::unique_ptr<UConverter, void (*)(UConverter*)> cnv(catalog::openIcuConverter(*m.info, &status),
                                                         ucnv_close);
  if (U_FAILURE(status)) {
    m.error = "cannot open the ICU converter for CCSID " + std::to_string(m.info->icuCcsid) + ": " +
              u_errorName(status);
    return false;
  }
  char sub[8];
  std::int8_t subLength = sizeof sub;
  // ICU functions do nothing when the status passed in already holds an error, so it is reset
  // before each new step; otherwise one bad character would make all later ones fail.
  status = U_ZERO_ERROR;
  // subLength goes in as the room in `sub` and comes back as the number of bytes written.
  ucnv_getSubstChars(cnv.get(), sub, &subLength, &status);
  const auto* s = reinterpret_cast<const std::uint8_t*>(sub);
  if (f == Family::kEbcdic || f == Family::kPc) {
    m.sub1 = subLength >= 1 ? s[0] : 0x1A;
  } else {
    // ICU gives one substitution sequence per converter. For mixed code pages it serves as the
    // double-byte one if it is two bytes long, so the single-byte one is set by family.
    m.sub1 = f == Family::kHostMixed ? 0x3F : f == Family::kPcMixed ? 0x7F : 0x1A;
    m.sub2 = subLength == 2 ? (static_cast<std::uint32_t>(s[0]) << 8 | s[1]) : 0xFEFE;
  }

  // The codes to decode.
  if (f == Family::kEbcdic || f == Family::kPc) {
    addRange(m.candidates, 0, 0, 255);
  } else if (f == Family::kHostMixed) {
    addRange(m.candidates, 0, 0, 255);
    // Lead and trail each run over 191 values, which gives 36481 pairs. Pairs without a character
    // are weeded out by the decoding below, not here.
    for (int h = 0x40; h <= 0xFE; ++h) addRange(m.candidates, static_cast<std::uint32_t>(h), 0x40, 0xFE);
  } else if (f == Family::kPcMixed) {
    UBool starters[256];
    status = U_ZERO_ERROR;
    ucnv_getStarters(cnv.get(), starters, &status);
    // If ICU cannot name the lead bytes, all of them stay false; main then finds no range and
    // stops with an error.
    for (int b = 0; b < 256; ++b) m.lead[b] = U_SUCCESS(status) && starters[b];
    for (int b = 0; b < 256; ++b) {
      // A lead byte is never a candidate on its own. All 256 trail values are tried, and those
      // that form no character decode to U+FFFD.
      if (!m.lead[b]) m.candidates.push_back(static_cast<std::uint32_t>(b));
      else addRange(m.candidates, static_cast<std::uint32_t>(b), 0x00, 0xFF);
    }
  } else {  // EUC
    addRange(m.candidates, 0, 0x00, 0x7F);
    for (int h = 0xA1; h <= 0xFE; ++h) addRange(m.candidates, static_cast<std::uint32_t>(h), 0xA1, 0xFE);
    // Here 8E is followed by one byte and 8F by two, so the codes are two and three bytes long
    // besides the plain pairs.
    if (m.info->ccsid == 954) {
      addRange(m.candidates, 0x8E, 0xA1, 0xFE);
      for (int h = 0xA1; h <= 0xFE; ++h) addRange(m.candidates, 0x8F00u | static_cast<std::uint32_t>(h), 0xA1, 0xFE);
    } else if (m.info->ccsid == 964) {
      // Four-byte codes: 8E, a plane byte from A1 to B0, then a pair of 94 by 94. That makes 16 *
      // 8836 = 141376 codes, the reason for a trie in place of a flat table.
      for (int p = 0xA1; p <= 0xB0; ++p) {
        for (int h = 0xA1; h <= 0xFE; ++h) {
          addRange(m.candidates, (0x8E00u | static_cast<std::uint32_t>(p)) << 8 | static_cast<std::uint32_t>(h), 0xA1,
                   0xFE);
        }
      }
    }
  }

  UChar units[8];
  for (std::uint32_t code : m.candidates) {
    std::uint16_t u = kReplacement;
    // A lone shift byte changes the decoder's state and yields no character, so these two codes
    // would end up as U+FFFD if they were passed to ICU.
    if (f == Family::kHostMixed && (code == kShiftOut || code == kShiftIn)) {
      u = static_cast<std::uint16_t>(code);  // an empty segment's SO and SI stay control characters
    } else {
      const Bytes in = bytesOf(m, code);
      status = U_ZERO_ERROR;
      const int n = ucnv_toUChars(cnv.get(), units, 8, reinterpret_cast<const char*>(in.data()),
                                  static_cast<int>(in.size()), &status);
      // Table entries are 16 bits wide, so a code that decodes to a surrogate pair or to several
      // characters counts as having no mapping.
      if (U_SUCCESS(status) && n == 1 && !U16_IS_SURROGATE(units[0])) u = units[0];
    }
    m.toU[code] = u;
  }

  char out[16];
  for (std::uint32_t u = 0; u < 0x10000; ++u) {
    std::uint32_t code = 0;
    bool ok = false;
    // Half of a surrogate pair is not a character; such units go straight to the substitution.
    if (!U16_IS_SURROGATE(u)) {
      const UChar unit = static_cast<UChar>(u);
      status = U_ZERO_ERROR;
      // Each call converts a complete text of one character, so a double-byte host character comes
      // back with both of its shift bytes, the form codeOf expects.
      const int n = ucnv_fromUChars(cnv.get(), out, sizeof out, &unit, 1, &status);
      ok = U_SUCCESS(status) && codeOf(m, out, n, &code);
    }
    // Mixed and EUC models store the double-byte substitution here. Tables that need a single byte
    // replace it through singleOr.
    if (!ok) code = (f == Family::kEbcdic || f == Family::kPc) ? m.sub1 : m.sub2;
    m.fromU[u] = code;
  }
  // The mappings in which the tables follow the references, not ICU.
  for (const catalog::MappingFix& fix : catalog::kMappingFixes) {
    if (fix.ccsid != m.info->ccsid) continue;
    // A one-way fix changes the encoding side alone. The fixes come after both loops, which would
    // otherwise overwrite them.
    if (fix.direction == catalog::Direction::kBoth) m.toU[fix.code] = fix.unicode;
    m.fromU[fix.unicode] = fix.code;
  }
  return true;
}

// ---- table layouts ----------------------------------------------------------

void putEntry(Bytes& row, std::size_t at, std::uint32_t value, std::size_t width) {
  // `at` counts entries, not bytes, and the highest byte goes first: 0x30A2 at entry 5 with width
  // 2 puts 30 in byte 10 and A2 in byte 11.
  for (std::size_t k = 0; k < width; ++k) row[at * width + k] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - k)));
}

// A blocked table: block-number byte per high byte, then blocks of
// 256 * width bytes. `first` is the block the first distinct row goes to and
// `bias` what is subtracted from a block number before it is stored;
// `dataOffset` is where block 0 starts.
bool blockedTable(const std::function<std::uint32_t(std::uint32_t high, std::uint32_t low)>& value,
                  std::size_t width, int first, int bias, std::size_t dataOffset, Bytes* table,
                  std::string* error) {
  // Maps a row's contents to its block number, so high bytes with equal rows share one block; the
  // many rows that hold nothing but substitutions take up space once.
  std::map<Bytes, int> seen;
  std::vector<Bytes> rows;
  std::uint8_t index[256];
  for (std::uint32_t h = 0; h < 256; ++h) {
    Bytes row(256 * width);
    for (std::uint32_t l = 0; l < 256; ++l) putEntry(row, l, value(h, l), width);
    // The number offered is the one the next new row would get; for a row already seen, emplace
    // keeps the earlier number. The key is a copy, so the row can still be moved afterwards.
    auto [it, inserted] = seen.emplace(row, first + static_cast<int>(rows.size()));
    if (inserted) rows.push_back(std::move(row));
    const int stored = it->second - bias;
    // The index has one byte per row. With first 1 and bias 0 that leaves room for 255 distinct
    // rows; with bias 1, or with first 0, for all 256.
    if (stored < 0 || stored > 255) {
      *error = "more distinct rows than block numbers";
      return false;
    }
    index[h] = static_cast<std::uint8_t>(stored);
  }
  const std::size_t blockBytes = 256 * width;
  // With first 1 and dataOffset 0, block 0 is given up to the index: three distinct rows of width
  // 2 make (1 + 3) * 512 = 2048 bytes. With first 0, dataOffset must be at least 256 so that the
  // index is not overwritten.
  table->assign(dataOffset + (first + rows.size()) * blockBytes, 0);
  std::memcpy(table->data(), index, 256);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::memcpy(table->data() + dataOffset + (first + r) * blockBytes, rows[r].data(), blockBytes);
  }
  return true;
}

// The trie of 512-byte blocks for four-byte codes.
class TrieBuilder {
 public:
  explicit TrieBuilder(std::uint16_t substitute) : substitute_(substitute) {}
  // Leaves are keyed by the upper three bytes: 0x8EA1A4A2 goes to leaf 0x8EA1A4, slot 0xA2.
  // Setting a code twice keeps the later value.
  void set(std::uint32_t code, std::uint16_t value) { leaves_[code >> 8][code & 0xFF] = value; }

  // Lays out a chain of steps, one per code byte: the index picks a block by the first byte, two
  // inner blocks follow for the second and third, and a leaf gives the value for the last. Shorter
  // codes have leading zero bytes and take the same path. Call it once all codes are set, and
  // check ok() afterwards, since a number that does not fit is recorded there.
  Bytes build() {
    // Block 0 holds the first-block index; 1 is the all-substitute leaf,
    // 2 and 3 the inner blocks leading to it.
    std::map<std::uint8_t, std::map<std::uint8_t, std::vector<std::uint8_t>>> tree;
    for (auto& [prefix, leaf] : leaves_) {
      (void)leaf;
      // Splits the three-byte key again, so that the children of each block are known before any
      // numbers are given out.
      tree[prefix >> 16][prefix >> 8 & 0xFF].push_back(prefix & 0xFF);
    }
    blocks_.assign(4, Bytes(512, 0));
    writeLeafBlock(1, nullptr);
    writeInner(2, 1);
    // Block 3 leads to 2 and 2 to 1, so a code with an unknown first byte still passes through the
    // full number of steps and ends at the substitute.
    writeInner(3, 2);
    Bytes index(256, static_cast<std::uint8_t>(3 - 1));
    // First-level blocks come right after, so their numbers fit a signed byte.
    std::map<std::uint8_t, int> firstBlock;
    for (auto& [b0, unused] : tree) {
      (void)unused;
      firstBlock[b0] = newBlock();
      // The index holds the block number less one: the first block made here is number 4 and is
      // stored as 3, just as the default for block 3 is stored as 2.
      index[b0] = static_cast<std::uint8_t>(firstBlock[b0] - 1);
    }
    for (auto& [b0, seconds] : tree) {
      std::vector<std::pair<std::uint8_t, int>> children;
      // Taken before the children are created: they get the numbers from here upwards, followed by
      // the fallback, so the steps from the base are 0, 1, 2 and so on.
      const int base = static_cast<int>(blocks_.size());
      for (auto& [b1, thirds] : seconds) {
        (void)thirds;
        children.push_back({b1, newBlock()});
      }
      const int fallback = newBlock();
      // An unknown second byte goes to this block, whose steps are all 0 from base 1, and so to
      // the substitute leaf.
      writeInner(fallback, 1);
      writeInnerWith(firstBlock[b0], base, children, fallback);
      for (auto& [b1, block] : children) {
        const auto& thirds = seconds[b1];
        std::vector<std::pair<std::uint8_t, int>> leaves;
        const int leafBase = static_cast<int>(blocks_.size());
        for (std::uint8_t b2 : thirds) {
          const int leaf = newBlock();
          writeLeafBlock(leaf, &leaves_[static_cast<std::uint32_t>(b0) << 16 | static_cast<std::uint32_t>(b1) << 8 | b2]);
          leaves.push_back({b2, leaf});
        }
        // Steps are signed bytes counted from the base, so the shared leaf 1 is out of reach once
        // the numbers grow; each third-level block therefore gets a substitute leaf of its own
        // nearby.
        const int leafFallback = newBlock();
        writeLeafBlock(leafFallback, nullptr);
        writeInnerWith(block, leafBase, leaves, leafFallback);
      }
    }
    Bytes out;
    out.reserve(blocks_.size() * 512);
    for (auto& b : blocks_) out.insert(out.end(), b.begin(), b.end());
    // Block 0 was left empty until now, when the index, using 256 of its 512 bytes, is complete.
    std::memcpy(out.data(), index.data(), 256);
    return out;
  }
  bool ok() const { return ok_; }

 private:
  // Returns a number and not a reference, because adding a block can move the others in memory.
  int newBlock() {
    blocks_.emplace_back(512, 0);
    return static_cast<int>(blocks_.size()) - 1;
  }
  void writeBase(Bytes& block, int base) {
    // Stores the base as four hexadecimal digits, one per byte: 300 is 0x12C and becomes 00 01 02
    // 0C. Above 0xFFFF the first byte would no longer be one digit, so the build is marked as
    // failed.
    block[0] = static_cast<std::uint8_t>(base / 4096);
    block[1] = static_cast<std::uint8_t>(base / 256 % 16);
    block[2] = static_cast<std::uint8_t>(base / 16 % 16);
    block[3] = static_cast<std::uint8_t>(base % 16);
    if (base > 0xFFFF) ok_ = false;
  }
  void writeInner(int block, int target) { writeBase(blocks_[block], target); }  // every step 0
  void writeInnerWith(int block, int base, const std::vector<std::pair<std::uint8_t, int>>& children, int fallback) {
    Bytes& b = blocks_[block];
    writeBase(b, base);
    auto step = [&](int target) {
      const int d = target - base;
      // A step that does not fit marks the whole trie as failed; the flag is never set back, and
      // main stops on it.
      if (d < -128 || d > 127) ok_ = false;
      return static_cast<std::uint8_t>(static_cast<std::int8_t>(d));
    };
    // Fills all 256 steps with the fallback first, then overwrites those of the known children.
    // They start at byte 4, behind the base.
    for (int k = 0; k < 256; ++k) b[4 + k] = step(fallback);
    for (auto& [key, target] : children) b[4 + key] = step(target);
  }
  // Null `values` makes a leaf of substitutes alone; otherwise slots without a value get the
  // substitute, so no lookup finds an empty one.
  void writeLeafBlock(int block, const std::map<std::uint8_t, std::uint16_t>* values) {
    Bytes& b = blocks_[block];
    for (int k = 0; k < 256; ++k) {
      std::uint16_t v = substitute_;
      if (values != nullptr) {
        auto it = values->find(static_cast<std::uint8_t>(k));
        if (it != values->end()) v = it->second;
      }
      b[2 * k] = static_cast<std::uint8_t>(v >> 8);
      b[2 * k + 1] = static_cast<std::uint8_t>(v);
    }
  }

  std::uint16_t substitute_;
  std::map<std::uint32_t, std::map<std::uint8_t, std::uint16_t>> leaves_;
  std::vector<Bytes> blocks_;
  bool ok_ = true;
};

// ---- output -----------------------------------------------------------------

struct Writer {
  std::string directory;
  std::size_t files = 0;
  std::size_t bytes = 0;
  bool failed = false;
  // Each file is written beside its final name and renamed over it, so a
  // reader (or a later build) never sees part of one.
  void write(const std::string& name, const Bytes& data) {
    // After the first failure nothing more is written, and that includes the control file at the
    // end.
    if (failed) return;
    const std::string path = directory + "/" + name;
    const std::string temporary = path + ".tmp";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
      // Closed before the state is checked, since buffered data may not be written until then. A
      // file that could not be opened shows up in the same check.
      out.close();
      failed = !out;
    }
    std::error_code renamed;
    if (!failed) std::filesystem::rename(temporary, path, renamed);
    if (failed || renamed) {
      std::fprintf(stderr, "vxconvgen: cannot write %s\n", path.c_str());
      // The error code is reused just to keep remove() from throwing; its value is not looked at
      // again.
      std::filesystem::remove(temporary, renamed);
      failed = true;
    }
    ++files;
    bytes += data.size();
  }
  void table(std::int32_t source, std::int32_t target, const Bytes& data) {
    char name[16];
    // Source first, target second, four hexadecimal digits each: 37 to 1200 gives 002504B0.tbl.
    std::snprintf(name, sizeof name, "%04X%04X.tbl", static_cast<unsigned>(source), static_cast<unsigned>(target));
    write(name, data);
  }
};

// EUC is left out because its codes can be longer than two bytes and do not fit a table indexed by
// lead and trail.
bool isHostOrPc(const Model& m) { return m.info->family == Family::kHostMixed || m.info->family == Family::kPcMixed; }

// Keeps the result two bytes wide: a target code that exists as a single byte alone is replaced by
// sub2, as the table cannot mark a change of width. singleOr does the same the other way round.
std::uint32_t doubleOr(const Model& target, std::uint32_t code) { return code > 0xFF ? code : target.sub2; }
std::uint32_t singleOr(const Model& target, std::uint32_t code) { return code <= 0xFF ? code : target.sub1; }

// Source codes that fall outside a model's repertoire map to the target's
// substitution character.
std::uint32_t convertCode(const Model& source, const Model& target, std::uint32_t code) {
  return target.fromU[source.unicodeOf(code)];
}

}  // namespace

// Builds all models in parallel, then runs through them twice: once for the lines of the control
// file, once for the tables. From the second step on the models are just read. Returns 2 for wrong
// usage and 1 for a failed model, table or write. Tables written before a failure stay in the
// directory, but the control file is not written then.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: vxconvgen OUTPUT_DIRECTORY\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  std::vector<Model> models(std::size(catalog::kCatalog));
  for (std::size_t i = 0; i < models.size(); ++i) models[i].info = &catalog::kCatalog[i];
  {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // Between two and eight threads; hardware_concurrency() may return 0 when it does not know,
    // which gives two.
    const unsigned n = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    for (unsigned w = 0; w < n; ++w) {
      workers.emplace_back([&] {
        // The atomic counter hands each index to one worker, so no two threads touch the same
        // model and no lock is needed.
        for (std::size_t i; (i = next++) < models.size();) buildModel(models[i]);
      });
    }
    for (auto& t : workers) t.join();
  }
  for (const Model& m : models) {
    if (!m.error.empty()) {
      std::fprintf(stderr, "vxconvgen: %s\n", m.error.c_str());
      return 1;
    }
  }

  Writer out{argv[1]};
  std::string error;
  auto fail = [&](const char* what, const Model& m) {
    std::fprintf(stderr, "vxconvgen: %s for CCSID %d: %s\n", what, m.info->ccsid, error.c_str());
    return 1;
  };

  std::string control =
      "# Coded character sets known to the conversion engine.\n"
      "# Directory: CCSID, base code page, DBCS code page, SBCS code page, character type\n"
      "# (1 single-byte, 2 double-byte, 3 mixed), encoding scheme (1 host, 2 PC, 3 EUC by\n"
      "# ranges, 4 UCS-2, 5 UTF-8, 6 EUC by code sets), range or EUC index.\n"
      "# The halves of a mixed code page are numbered 20000 + CCSID (single-byte) and\n"
      "# 40000 + CCSID (double-byte) so that each table file holds one mapping.\n";
  // Ranges and EUC entries are collected while the directory lines are made, but are appended
  // after all of them, each section under its own heading.
  std::string ranges = "##P  index count low high ...\n";
  std::string eucs = "##EUC index count widths of code sets 0 to 3\n";
  int rangeIndex = 0;
  char line[160];
  for (const Model& m : models) {
    const CcsidInfo& c = *m.info;
    switch (c.family) {
      case Family::kEbcdic:
      case Family::kPc:
        std::snprintf(line, sizeof line, "%5d %5d     0 %5d 1 %d 0\n", c.ccsid, c.ccsid, c.ccsid,
                      c.family == Family::kEbcdic ? 1 : 2);
        break;
      case Family::kHostMixed:
        std::snprintf(line, sizeof line, "%5d %5d %5d %5d 3 1 0\n", c.ccsid, c.ccsid, catalog::dbcsPart(c),
                      catalog::sbcsPart(c));
        break;
      case Family::kPcMixed: {
        std::vector<std::pair<int, int>> spans;
        for (int b = 0; b < 256; ++b) {
          if (!m.lead[b]) continue;
          // Joins neighbouring lead bytes into one range: 81 to 9F and E0 to FC come out as two
          // spans. The loop runs upwards, so a byte can extend the last span alone.
          if (!spans.empty() && spans.back().second == b - 1) spans.back().second = b;
          else spans.push_back({b, b});
        }
        if (spans.empty() || spans.size() > 3) {
          error = "lead bytes do not form one to three ranges";
          return fail("range entry", m);
        }
        // Counts from 1, as 0 stands in the last column of lines that have no range.
        ++rangeIndex;
        std::string r = std::to_string(rangeIndex) + " " + std::to_string(spans.size());
        for (auto& [low, high] : spans) {
          char pair[16];
          std::snprintf(pair, sizeof pair, " %02X %02X", low, high);
          r += pair;
        }
        ranges += r + "    # " + std::to_string(c.ccsid) + "\n";
        std::snprintf(line, sizeof line, "%5d %5d %5d %5d 3 2 %d\n", c.ccsid, c.ccsid, catalog::dbcsPart(c),
                      catalog::sbcsPart(c), rangeIndex);
        break;
      }
      case Family::kEuc: {
        const int index = c.ccsid == 954 ? 1 : c.ccsid == 970 ? 2 : c.ccsid == 1383 ? 3 : 4;
        // The first number is the count of code sets, and the widths leave out a leading 8E or 8F:
        // for 954 one byte follows 8E and two follow 8F, for 964 three bytes follow 8E.
        const char* widths = c.ccsid == 954 ? "4 1 2 1 2" : c.ccsid == 964 ? "3 1 2 3" : "2 1 2";
        eucs += std::to_string(index) + " " + widths + "    # " + std::to_string(c.ccsid) + "\n";
        std::snprintf(line, sizeof line, "%5d %5d %5d %5d 3 6 %d\n", c.ccsid, c.ccsid, catalog::dbcsPart(c),
                      catalog::sbcsPart(c), index);
        break;
      }
      case Family::kUcs2:
        // The base is 1200 whatever the CCSID, as the Unicode tables below are written under
        // kUnicodeBase alone.
        std::snprintf(line, sizeof line, "%5d  1200  1200     0 2 4 0\n", c.ccsid);
        break;
      case Family::kUtf8:
        std::snprintf(line, sizeof line, "%5d  1200  1208     0 3 5 0\n", c.ccsid);
        break;
    }
    control += line;
  }
  control += ranges + eucs + "##MSC from to\n";
  for (const Model& a : models) {
    const Family fa = a.info->family;
    if (catalog::isSingleByte(fa)) {
      for (const Model& b : models) {
        // Single-byte code pages are paired with all others of their kind, without regard to
        // language, which is why most of the files come from here.
        if (&a == &b || !catalog::isSingleByte(b.info->family)) continue;
        Bytes t(256);
        for (std::uint32_t x = 0; x < 256; ++x) t[x] = static_cast<std::uint8_t>(singleOr(b, convertCode(a, b, x)));
        out.table(a.info->ccsid, b.info->ccsid, t);
      }
      Bytes toUnicode(512);
      for (std::uint32_t x = 0; x < 256; ++x) putEntry(toUnicode, x, a.unicodeOf(x), 2);
      out.table(a.info->ccsid, catalog::kUnicodeBase, toUnicode);
      Bytes fromUnicode;
      if (!blockedTable([&](std::uint32_t h, std::uint32_t l) { return singleOr(a, a.fromU[h << 8 | l]); }, 1, 1, 0, 0,
                        &fromUnicode, &error)) {
        return fail("Unicode to single-byte table", a);
      }
      out.table(catalog::kUnicodeBase, a.info->ccsid, fromUnicode);
      // To and from the single-byte halves of the host and PC mixed code
      // pages, which a single-byte and a mixed CCSID convert through.
      for (const Model& b : models) {
        if (!isHostOrPc(b)) continue;
        Bytes to(256), from(256);
        for (std::uint32_t x = 0; x < 256; ++x) {
          to[x] = static_cast<std::uint8_t>(singleOr(b, convertCode(a, b, x)));
          // In a PC code page, x may be a lead byte. It was never decoded on its own, so it
          // becomes the substitution of `a`.
          from[x] = static_cast<std::uint8_t>(singleOr(a, convertCode(b, a, x)));
        }
        out.table(a.info->ccsid, catalog::sbcsPart(*b.info), to);
        out.table(catalog::sbcsPart(*b.info), a.info->ccsid, from);
      }
      continue;
    }
    if (!catalog::isMultiByte(fa)) continue;

    // To and from Unicode.
    Bytes toUnicode, fromUnicode;
    if (fa == Family::kEuc) {
      TrieBuilder trie(kReplacement);
      for (std::uint32_t code : a.candidates) trie.set(code, a.unicodeOf(code));
      toUnicode = trie.build();
      if (!trie.ok()) return fail("trie", a);
      // Four bytes per entry make blocks of 1024 bytes. The index stores the block number less
      // one, so all 256 rows may be distinct.
      if (!blockedTable([&](std::uint32_t h, std::uint32_t l) { return a.fromU[h << 8 | l]; }, 4, 1, 1, 0,
                        &fromUnicode, &error)) {
        return fail("Unicode to EUC table", a);
      }
    } else {
      // One table serves both widths: row 0 holds the single-byte codes, the other rows the
      // double-byte codes by lead byte.
      if (!blockedTable([&](std::uint32_t h, std::uint32_t l) { return a.unicodeOf(h << 8 | l); }, 2, 1, 0, 0,
                        &toUnicode, &error) ||
          !blockedTable([&](std::uint32_t h, std::uint32_t l) { return a.fromU[h << 8 | l]; }, 2, 1, 0, 0,
                        &fromUnicode, &error)) {
        return fail("Unicode table", a);
      }
    }
    out.table(a.info->ccsid, catalog::kUnicodeBase, toUnicode);
    out.table(catalog::kUnicodeBase, a.info->ccsid, fromUnicode);

    // To the other code pages of the language.
    for (const Model& b : models) {
      if (&a == &b || !catalog::isMultiByte(b.info->family) || b.info->language != a.info->language) continue;
      // Host and PC code pages convert in halves, so two files are written under the part numbers;
      // the pairs with EUC below use one file under the CCSIDs themselves.
      if (isHostOrPc(a) && isHostOrPc(b)) {
        Bytes single(256);
        for (std::uint32_t x = 0; x < 256; ++x) {
          single[x] = static_cast<std::uint8_t>(singleOr(b, convertCode(a, b, x)));
        }
        out.table(catalog::sbcsPart(*a.info), catalog::sbcsPart(*b.info), single);
        Bytes pairs;
        if (!blockedTable([&](std::uint32_t h, std::uint32_t l) { return doubleOr(b, convertCode(a, b, h << 8 | l)); },
                          2, 1, 0, 0, &pairs, &error)) {
          return fail("double-byte table", a);
        }
        out.table(catalog::dbcsPart(*a.info), catalog::dbcsPart(*b.info), pairs);
      } else if (isHostOrPc(a) && b.info->family == Family::kEuc) {
        Bytes t;
        // The index takes the first 256 bytes, and block 0 follows right behind it.
        if (!blockedTable([&](std::uint32_t h, std::uint32_t l) { return convertCode(a, b, h << 8 | l); }, 4, 0, 0,
                          256, &t, &error)) {
          return fail("table to EUC", a);
        }
        out.table(a.info->ccsid, b.info->ccsid, t);
      } else if (fa == Family::kEuc && isHostOrPc(b)) {
        // Codes of host and PC code pages fit in 16 bits, so they can be stored in the leaves; EUC
        // codes not among the candidates give the target's double-byte substitution.
        TrieBuilder trie(static_cast<std::uint16_t>(b.sub2));
        for (std::uint32_t code : a.candidates) trie.set(code, static_cast<std::uint16_t>(convertCode(a, b, code)));
        Bytes t = trie.build();
        if (!trie.ok()) return fail("trie", a);
        out.table(a.info->ccsid, b.info->ccsid, t);
      }
    }
  }
  // The control file last: it is the build's mark that the tables are
  // complete, so a generation that fails part way leaves none.
  out.write("CCSID.TBL", Bytes(control.begin(), control.end()));
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("vxconvgen: %zu files, %.1f MiB in %s, %.1f s\n", out.files, out.bytes / 1048576.0,
              out.directory.c_str(), seconds);
  return out.failed ? 1 : 0;
}
