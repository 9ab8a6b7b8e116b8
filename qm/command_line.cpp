/*
 * Checks option values from a command line, turns bytes and times into printable text, and builds
 * JSON. Each Invocation accessor that checks a value first takes the option out of the list
 * through text(), then parses it, and hands a bad value to refuse(), so the outcome is known only
 * after the options are read. In JsonWriter everything written passes through separate(), which
 * uses the shared empty_ stack and afterKey_ to decide on commas and line breaks.
 */
#include "qm/command_line.h"

#include <charconv>
#include <cstdio>

namespace vx::qm::cli {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the UTF-8 sequence at `p` (of `n` bytes left), or 0 when
// it is malformed, over-long, a surrogate or beyond U+10FFFF.
std::size_t utf8Length(const unsigned char* p, std::size_t n) {
  unsigned char c = p[0];
  if (c < 0x80) return 1;
  // A continuation byte (0x80 to 0xBF) cannot start a sequence and gets length 0. The test against
  // n must come before the later reads of p[1] to p[3].
  std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (length == 0 || c > 0xF4 || length > n) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
  }
  // The second byte settles what the lead byte leaves open: ED A0 80 would be the surrogate
  // U+D800, and F4 90 80 80 would be U+110000.
  if (length == 2 && c < 0xC2) return 0;
  if (length == 3 && ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0))) return 0;
  if (length == 4 && ((c == 0xF0 && p[1] < 0x90) || (c == 0xF4 && p[1] >= 0x90))) return 0;
  return length;
}

}  // namespace

int usageError(const std::string& command, const std::string& text) {
  // With an empty command the hint reads "(vxqm --help)". The temporary string lives until fprintf
  // returns, so its pointer stays good.
  std::fprintf(stderr, "vxqm: %s (vxqm %s--help)\n", text.c_str(), command.empty() ? "" : (command + " ").c_str());
  return kUsage;
}

int reportFailure(const std::string& text) {
  std::fprintf(stderr, "vxqm: %s\n", text.c_str());
  return kFailed;
}

bool parseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out) {
  // from_chars accepts a minus by itself, so "-0" would pass a range starting at 0 without this
  // test.
  if (text.empty() || (text[0] == '-' && low >= 0)) return false;
  std::int64_t v = 0;
  auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), v);
  // Comparing end with the end of the text rejects "12x", where from_chars stops early without an
  // error. out is left alone on every failure.
  if (problem != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

bool parseSeconds(std::string_view text, int decimals, std::int64_t highUnits, std::int64_t& units) {
  std::size_t point = text.find('.');
  std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // Both "5." and ".5" are refused. Twelve whole digits with up to six decimals make at most 18
  // digits, which fit in v without overflow.
  if (whole.empty() || whole.size() > 12 || (point != std::string_view::npos && fraction.empty()) ||
      fraction.size() > static_cast<std::size_t>(decimals)) {
    return false;
  }
  std::int64_t v = 0;
  for (char c : whole) {
    if (!isDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  // Missing decimals count as zeros: "1.5" with two decimals goes 1, 15, 150.
  for (int i = 0; i < decimals; ++i) {
    char c = static_cast<std::size_t>(i) < fraction.size() ? fraction[i] : '0';
    if (!isDigit(c)) return false;
    v = v * 10 + (c - '0');
  }
  if (v > highUnits) return false;
  units = v;
  return true;
}

std::string hex(const VXBYTE* bytes, std::size_t n) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(n * 2);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

bool parseHex(std::string_view text, VXBYTE* field, std::size_t width) {
  if (text.empty() || text.size() % 2 != 0 || text.size() > 2 * width) return false;
  // All digits are checked before the first write, so a refused text leaves field unchanged.
  for (char c : text) {
    if (hexValue(c) < 0) return false;
  }
  for (std::size_t i = 0; i < width; ++i) {
    // "0A1B" into a field of four bytes gives 0A 1B 00 00.
    field[i] = 2 * i < text.size()
                   ? static_cast<VXBYTE>(hexValue(text[2 * i]) * 16 + hexValue(text[2 * i + 1]))
                   : 0;
  }
  return true;
}

bool isText(std::string_view data) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t n = data.size();
  for (std::size_t i = 0; i < n;) {
    unsigned char c = p[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7F) return false;
    std::size_t length = utf8Length(p + i, n - i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string base64(std::string_view data) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((data.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t i = 0;
  for (; i + 3 <= data.size(); i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  std::size_t rest = data.size() - i;
  if (rest > 0) {
    // The absent bytes count as zero bits. The single byte 0x4D gives v = 0x4D0000, whose top two
    // groups are 19 and 16, so the result is "TQ==".
    unsigned v = (p[i] << 16) | (rest == 2 ? p[i + 1] << 8 : 0);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::string hexDump(std::string_view data, std::size_t limit, const char* indent) {
  std::string out;
  std::size_t shown = std::min(limit, data.size());
  for (std::size_t line = 0; line < shown; line += 16) {
    char offset[24];
    std::snprintf(offset, sizeof offset, "%04zx ", line);
    out += indent;
    out += offset;
    std::string chars;
    for (std::size_t i = line; i < line + 16; ++i) {
      if (i < shown) {
        auto b = static_cast<unsigned char>(data[i]);
        char cell[4];
        std::snprintf(cell, sizeof cell, " %02X", b);
        out += cell;
        chars += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
      } else {
        // Blank cells as wide as a printed byte keep the character column aligned on a short last
        // line.
        out += "   ";
      }
    }
    out += "  |" + chars + "|\n";
  }
  if (shown < data.size()) {
    out += indent;
    out += "... " + std::to_string(data.size() - shown) + " more bytes\n";
  }
  return out;
}

std::string isoPutTime(const VXCHAR* date8, const VXCHAR* time8) {
  // Only digits are checked, not calendar ranges. "20240131" and "12345678" give
  // "2024-01-31T12:34:56.78Z".
  for (int i = 0; i < 8; ++i) {
    if (!isDigit(date8[i]) || !isDigit(time8[i])) return "";
  }
  std::string d(date8, 8), t(time8, 8);
  return d.substr(0, 4) + "-" + d.substr(4, 2) + "-" + d.substr(6, 2) + "T" + t.substr(0, 2) + ":" +
         t.substr(2, 2) + ":" + t.substr(4, 2) + "." + t.substr(6, 2) + "Z";
}

std::string fieldValue(const VXCHAR* field, std::size_t width) {
  // The width bounds the scan because a full field need not hold a NUL. Blanks inside the text
  // stay, and an all-blank field gives "".
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

void JsonWriter::newline() {
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void JsonWriter::separate() {
  // A value after its key stays on the same line, and key() has already written any comma.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!empty_.empty()) {
    if (!empty_.back()) out_ += ',';
    empty_.back() = false;
    newline();
  }
}

void JsonWriter::beginObject() {
  // Must run before the push, since the comma and indent belong to the enclosing container.
  separate();
  out_ += '{';
  empty_.push_back(true);
}

void JsonWriter::endObject() {
  bool wasEmpty = empty_.back();
  // Popped before newline() so that the brace is indented like the line that opened it. An empty
  // object stays "{}". A container must be open here, as back() needs an element.
  empty_.pop_back();
  if (!wasEmpty) newline();
  out_ += '}';
  if (empty_.empty()) out_ += '\n';
}

void JsonWriter::beginArray() {
  separate();
  out_ += '[';
  empty_.push_back(true);
}

void JsonWriter::endArray() {
  bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty) newline();
  out_ += ']';
  if (empty_.empty()) out_ += '\n';
}

JsonWriter& JsonWriter::key(std::string_view name) {
  separate();
  // Calling value() here instead would run separate() twice and put a second line break before the
  // name.
  writeString(name);
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

void JsonWriter::value(std::string_view text) {
  separate();
  writeString(text);
}

void JsonWriter::writeString(std::string_view text) {
  out_ += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = p[i];
    if (c == '"' || c == '\\') {
      out_ += '\\';
      out_ += static_cast<char>(c);
      ++i;
    } else if (c < 0x20 || c == 0x7F) {
      // Indexed by c - 8, with a filler at 3 for 0x0B, which has no short form. The literal is
      // split because "\x00f" would read the f as another hexadecimal digit.
      static const char* kShort = "btn\x00" "fr";
      if (c >= 8 && c <= 13 && c != 11) {
        out_ += '\\';
        out_ += kShort[c - 8];
      } else {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
        out_ += escaped;
      }
      ++i;
    } else if (std::size_t length = utf8Length(p + i, text.size() - i); length > 0) {
      out_.append(text.data() + i, length);
      i += length;
    } else {
      // Skipping one byte lets decoding resume at the next valid sequence. A text cut off after E2
      // 82 therefore yields two replacements.
      out_ += "\\ufffd";
      ++i;
    }
  }
  out_ += '"';
}

void JsonWriter::value(std::int64_t number) {
  separate();
  out_ += std::to_string(number);
}

void JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

std::string JsonWriter::take() {
  std::string text;
  // Only the text leaves; empty_ and afterKey_ stay, so the next piece gets the right comma and
  // indent.
  text.swap(out_);
  return text;
}

}  // namespace vx::qm::cli

namespace vx::qm::cli {

void Invocation::refuse(const std::string& text) {
  if (problem.empty()) problem = text;
}

bool Invocation::given(std::string_view name) const {
  // Does not remove the option, so it must be asked before an accessor takes that option out.
  for (const auto& [n, v] : options) {
    if (n == name) return true;
  }
  return false;
}

bool Invocation::text(std::string_view name, std::string& out) {
  for (auto it = options.begin(); it != options.end(); ++it) {
    if (it->first == name) {
      out = it->second;
      // Only the first match goes; a repeated option stays in the list for a later call to find.
      options.erase(it);
      return true;
    }
  }
  return false;
}

bool Invocation::flag(std::string_view name) {
  std::string value;
  if (!text(name, value)) return false;
  if (value.empty() || value == "yes") return true;
  if (value == "no") return false;
  refuse("--" + std::string(name) + " takes yes or no, not '" + value + "'");
  // Absent, "no" and refused all return false; only ok() tells the refusal apart.
  return false;
}

bool Invocation::whole(std::string_view name, std::int64_t low, std::int64_t high, std::int64_t& out) {
  std::string value;
  if (!text(name, value)) return false;
  if (parseWhole(value, low, high, out)) return true;
  refuse("--" + std::string(name) + " takes a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + value + "'");
  return false;
}

bool Invocation::seconds(std::string_view name, int decimals, std::int64_t highUnits, bool unlimited,
                         std::int64_t& units) {
  std::string value;
  if (!text(name, value)) return false;
  // Tested first because parseSeconds() would refuse the word. It accepts no sign, so -1 cannot
  // also come from a number.
  if (unlimited && value == "unlimited") {
    units = -1;
    return true;
  }
  if (parseSeconds(value, decimals, highUnits, units)) return true;
  // Turns the limit back into seconds for the message: 100000 units with two decimals reads "at
  // most 1000".
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  refuse("--" + std::string(name) + " takes seconds (at most " + std::to_string(highUnits / scale) +
         (decimals > 0 ? ", to " + std::to_string(decimals) + " decimals" : std::string()) + ")" +
         (unlimited ? " or unlimited" : "") + ", not '" + value + "'");
  return false;
}

bool Invocation::identifier(std::string_view name, VXBYTE* field, std::size_t width) {
  std::string value;
  if (!text(name, value)) return false;
  // A refused value has still been taken out of options, while field keeps what the caller put
  // there.
  if (parseHex(value, field, width)) return true;
  refuse("--" + std::string(name) + " takes up to " + std::to_string(2 * width) +
         " hexadecimal digits (an even number), not '" + value + "'");
  return false;
}

}  // namespace vx::qm::cli
