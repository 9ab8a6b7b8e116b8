// The in-memory tree of one registry hive and its text form on disk.
//
// Internal to the registry: registry.cpp reads a hive, edits the tree and
// writes it back under the hive's lock. Names are kept as created; lookups
// go through the ASCII-lower-cased name. Not thread-safe: each call works on
// its own tree.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/base_types.h"

namespace vx::registry {

struct HiveValue {
  std::string name;  // as created; "" is the default value
  DWORD type = 0;    // REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_QWORD
  std::string text;  // REG_SZ / REG_EXPAND_SZ: without the terminating NUL
  ULONGLONG number = 0;
};

struct HiveKey {
  std::string name;
  std::map<std::string, HiveValue> values;                 // by folded name
  std::map<std::string, std::unique_ptr<HiveKey>> children;  // by folded name
};

// ASCII lower case; other bytes unchanged.
std::string foldName(std::string_view name);

// The key at `path` (one name per level) below `root`, or nullptr.
HiveKey* findKey(HiveKey& root, const std::vector<std::string>& path);

// The text form, "VXREG 1" and then every key, parents before children, as
//   [level\level]
//   @="default text"
//   "name"="text"          (\\ \" \n \r \t and \xHH escapes)
//   "name"=expand:"text"
//   "name"=dword:0000000a
//   "name"=qword:000000000000000a
// The root itself is the header "[]". `prefix` goes before each path (the
// export form uses the root's name; the file uses none).
std::string serialise(const HiveKey& root, const std::string& prefix, bool withSignature);

// Parses the text form into `root` (emptied first). An empty text is an
// empty hive. Returns false for anything malformed.
bool parse(std::string_view text, HiveKey& root);

}  // namespace vx::registry
