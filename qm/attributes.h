// The attributes that VXINQ and VXSET reach, and vxqm shows and alters: for
// each selector its column in the database, kind, length, the objects it
// applies to and, for settable ones, the values it accepts.
// Thread-safety: the table is constant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "binding/vxapi.h"

namespace vx::qm {

// Object kinds an attribute applies to (bit set).
enum AttributeScope : unsigned {
  kLocalQueue = 1,
  kModelQueue = 2,
  kAliasQueue = 4,
  kQueueManager = 8,
  kAnyQueue = kLocalQueue | kModelQueue | kAliasQueue,
  kStoredQueue = kLocalQueue | kModelQueue,
};

// Queue types and definition types as stored.
inline constexpr int kTypeLocal = VXQT_LOCAL;
inline constexpr int kTypeModel = VXQT_MODEL;
inline constexpr int kTypeAlias = VXQT_ALIAS;
inline constexpr int kPredefined = VXQDT_PREDEFINED;
inline constexpr int kPermanentDynamic = VXQDT_PERMANENT_DYNAMIC;
inline constexpr int kTemporaryDynamic = VXQDT_TEMPORARY_DYNAMIC;

// One value of an attribute that has a word for each of its values, as vxqm
// shows it and define and alter accept it.
struct AttributeWord {
  std::int64_t value;
  const char* word;
};

struct Attribute {
  std::int32_t selector;
  const char* column;    // column of the qmgr or queues table; computed when null
  bool character;        // character attribute (else integer)
  std::int32_t length;   // characters of a character attribute
  unsigned scope;        // AttributeScope bits
  bool settable;         // through VXSET
  const char* option;    // vxqm option name ("max-depth"), or null when not alterable
  std::int64_t low, high;  // accepted values of an alterable integer
  std::int32_t rangeReason;  // reason for a value outside [low, high] (VXSET)
  // The words of its values, ended by a null word; null for a count, size,
  // limit or identifier, which is shown and given as a number.
  const AttributeWord* words = nullptr;
};

// The attribute of `selector`, or nullptr when no object has it.
const Attribute* findAttribute(std::int32_t selector);
// The attribute with vxqm option `option` that applies to an object of
// `scope`, or nullptr.
const Attribute* findAttributeOption(std::string_view option, unsigned scope);
// Every attribute, for listings.
const Attribute* attributes(std::size_t& count);

// The word of `value` for attribute `a`, or nullptr when it has no words or
// none for that value.
const char* attributeWord(const Attribute& a, std::int64_t value);
// The value of `word` for attribute `a`. Besides its own words, a yes/no
// attribute also takes on/off, enabled/disabled and true/false, and the
// other two-valued pairs take yes/no. Returns false when the word is none
// of them.
bool attributeValue(const Attribute& a, std::string_view word, std::int64_t& value);
// The words of `a` joined as "shared or exclusive" ("" when it has none).
std::string attributeWordList(const Attribute& a);

// Scope bit of a stored queue type.
unsigned scopeOfType(int type);

}  // namespace vx::qm
