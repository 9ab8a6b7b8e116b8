// The attributes that VXINQ and VXSET reach, and vxqm shows and alters: for
// each selector its column in the database, kind, length, the objects it
// applies to and, for settable ones, the values it accepts.
// Thread-safety: the table is constant.
#pragma once

#include <cstdint>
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
};

// The attribute of `selector`, or nullptr when no object has it.
const Attribute* findAttribute(std::int32_t selector);
// The attribute with vxqm option `option` that applies to an object of
// `scope`, or nullptr.
const Attribute* findAttributeOption(std::string_view option, unsigned scope);
// Every attribute, for listings.
const Attribute* attributes(std::size_t& count);

// Scope bit of a stored queue type.
unsigned scopeOfType(int type);

}  // namespace vx::qm
