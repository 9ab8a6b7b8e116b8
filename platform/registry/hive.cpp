/*
 * Turns a registry hive between its in-memory tree and a line-based text form. Writing walks the
 * tree recursively, giving each key a bracketed header with its full path and then its values.
 * Reading goes line by line, with a current key that header lines select and value lines fill, so
 * a value line before the first header is an error. Both directions must agree on escapes, number
 * widths and the signature line, because parse refuses whatever it does not recognise. Lookups and
 * insertions use names folded to ASCII lower case, while each node keeps the spelling it was
 * created with.
 */
#include "platform/registry/hive.h"

#include <cstdio>

#include "platform/registry/registry.h"

namespace vx::registry {

namespace {

// parse compares the whole first line with this, so a change here makes existing hive files
// unreadable.
constexpr std::string_view kSignature = "VXREG 1";

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  // Bytes are taken as unsigned so that those from 0x80 up fail the control test below and pass
  // through unchanged, which keeps UTF-8 text intact.
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // Remaining control bytes become two upper-case hex digits: byte 0x01 is written as \x01.
        // Escaping line ends matters most, since parse splits the text into lines before it looks
        // at quotes.
        if (c < 0x20 || c == 0x7F) {
          char buffer[8];
          std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
          out += buffer;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at line[pos]; pos ends after the closing quote.
bool readQuoted(std::string_view line, std::size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  ++pos;
  while (pos < line.size()) {
    const char c = line[pos++];
    if (c == '"') return true;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (pos >= line.size()) return false;
    const char e = line[pos++];
    switch (e) {
      case '\\': out.push_back('\\'); break;
      case '"': out.push_back('"'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'x': {
        if (pos + 2 > line.size()) return false;
        const int hi = hexDigit(line[pos]), lo = hexDigit(line[pos + 1]);
        // A \x00 escape is refused, so a parsed string never holds a NUL from an escape.
        if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        pos += 2;
        break;
      }
      default: return false;
    }
  }
  return false;
}

// The digit count must match exactly, which also rejects trailing text after a number. With width
// 8, "0000000a" gives 10 and "a" fails.
bool readHexNumber(std::string_view digits, std::size_t width, ULONGLONG& out) {
  if (digits.size() != width) return false;
  out = 0;
  for (char c : digits) {
    const int v = hexDigit(c);
    if (v < 0) return false;
    out = (out << 4) | static_cast<ULONGLONG>(v);
  }
  return true;
}

// `path` is the full path already built for `key`; values come before children so that they follow
// their own header. The maps are ordered by folded name, so equal trees with equal spellings give
// equal text.
void serialiseKey(const HiveKey& key, const std::string& path, std::string& out) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& [folded, value] : key.values) {
    if (value.name.empty()) {
      out += '@';
    } else {
      appendQuoted(out, value.name);
    }
    out += '=';
    char buffer[32];
    switch (value.type) {
      case REG_DWORD:
        std::snprintf(buffer, sizeof buffer, "dword:%08x", static_cast<unsigned>(value.number));
        out += buffer;
        break;
      case REG_QWORD:
        std::snprintf(buffer, sizeof buffer, "qword:%016llx",
                      static_cast<unsigned long long>(value.number));
        out += buffer;
        break;
      case REG_EXPAND_SZ:
        out += "expand:";
        appendQuoted(out, value.text);
        break;
      default:
        appendQuoted(out, value.text);
    }
    out += '\n';
  }
  for (const auto& [folded, child] : key.children) {
    // A child of an unprefixed root gets its bare name, since a leading backslash would be an
    // empty level that parse rejects.
    serialiseKey(*child, path.empty() ? child->name : path + "\\" + child->name, out);
  }
}

// Accepts the same levels as splitPath in registry.cpp: 1 to 255 bytes, without control characters
// or backslashes. If the two drifted apart, a key could be written that makes its whole hive
// unreadable.
bool validKeyName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (unsigned char c : name) {
    if (c < 0x20 || c == '\\') return false;
  }
  return true;
}

}  // namespace

std::string foldName(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

HiveKey* findKey(HiveKey& root, const std::vector<std::string>& path) {
  HiveKey* key = &root;
  for (const std::string& level : path) {
    auto it = key->children.find(foldName(level));
    if (it == key->children.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

std::string serialise(const HiveKey& root, const std::string& prefix, bool withSignature) {
  std::string out;
  if (withSignature) {
    out += kSignature;
    out += '\n';
  }
  serialiseKey(root, prefix, out);
  return out;
}

// On failure `root` may hold the part read so far, so callers must drop it.
bool parse(std::string_view text, HiveKey& root) {
  root.values.clear();
  root.children.clear();
  if (text.empty()) return true;
  std::size_t pos = 0;
  auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = text.substr(pos, end - pos);
    // This may step past the end after a last line without a line end; the check above then stops
    // the next call.
    pos = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(line) || line != kSignature) return false;
  HiveKey* current = nullptr;
  while (nextLine(line)) {
    if (line.empty()) continue;
    if (line.front() == '[') {
      if (line.back() != ']') return false;
      std::string_view path = line.substr(1, line.size() - 2);
      current = &root;
      while (!path.empty()) {
        const std::size_t cut = path.find('\\');
        const std::string_view level = path.substr(0, cut);
        if (!validKeyName(level)) return false;
        // Missing levels are created on the way, so a header need not follow its parent's. A
        // repeated header returns to the same key and keeps the first spelling.
        auto& slot = current->children[foldName(level)];
        if (!slot) {
          slot = std::make_unique<HiveKey>();
          slot->name = std::string(level);
        }
        current = slot.get();
        path = cut == std::string_view::npos ? std::string_view() : path.substr(cut + 1);
        // A trailing backslash, as in "[a\]", would otherwise pass as "a".
        if (cut != std::string_view::npos && path.empty()) return false;
      }
      continue;
    }
    if (current == nullptr) return false;
    HiveValue value;
    std::size_t at = 0;
    if (line.front() == '@') {
      at = 1;
    } else if (!readQuoted(line, at, value.name) || value.name.empty()) {
      return false;
    }
    if (at >= line.size() || line[at] != '=') return false;
    ++at;
    const std::string_view rest = line.substr(at);
    if (rest.starts_with("dword:")) {
      value.type = REG_DWORD;
      if (!readHexNumber(rest.substr(6), 8, value.number)) return false;
    } else if (rest.starts_with("qword:")) {
      value.type = REG_QWORD;
      if (!readHexNumber(rest.substr(6), 16, value.number)) return false;
    } else {
      std::size_t q = at;
      value.type = REG_SZ;
      if (rest.starts_with("expand:")) {
        value.type = REG_EXPAND_SZ;
        q += 7;
      }
      // The closing quote must end the line; anything after it makes the hive malformed.
      if (!readQuoted(line, q, value.text) || q != line.size()) return false;
    }
    // A repeated name, even in another case, replaces the earlier value: the last line wins.
    const std::string folded = foldName(value.name);
    current->values[folded] = std::move(value);
  }
  return true;
}

}  // namespace vx::registry
