// What every store's administration (AdminStore) does the same way before
// and after it touches its tables: checking a define's name and type,
// reading each --OPTION VALUE of define and alter into the column and value
// it writes, and laying out the attributes show prints. The stores keep
// only their own statements and transactions, so both refuse the same
// settings with the same words and show the same labels in the same order.
// Thread-safety: pure functions over the constant attribute table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qm/admin_store.h"
#include "qm/attributes.h"

namespace vx::qm {

// The stored queue type a define of `queue` with `type` ("local", "model"
// or "alias") and `settings` makes. Returns 0 with `refusal` set when the
// name is not a valid object name, the type is none of those words, or an
// alias has no --target.
int definedQueueType(const std::string& queue, const std::string& type, const Settings& settings,
                     std::string& refusal);

// One setting as it is written: `value` (character attributes) or
// `number` (the others) into `column` of the qmgr row or the queue's row.
struct SettingWrite {
  const char* column = nullptr;
  bool character = false;
  std::string value;
  std::int64_t number = 0;
};

// Reads --`option` `value` for the queue manager (`queueManager`) or for a
// queue of stored type `type`. Returns false with `refusal` set when the
// option does not apply there or the value is not one it takes (too long,
// not an object name, not one of its words, not a whole number in range).
// A model's "definition" takes temporary-dynamic or permanent-dynamic, or
// the short temporary and permanent.
bool readSetting(const std::string& option, const std::string& value, bool queueManager, int type,
                 SettingWrite& out, std::string& refusal);

// The label show gives attribute `a`: the option that sets it, else a name
// of its own for the computed counts, else its column, with '-' for '_'.
std::string shownLabel(const Attribute& a);
// An integer attribute's value as shown: its word where it has one, else
// the number (marked a number when the attribute has no words).
ShownAttribute shownNumber(const std::string& label, const Attribute& a, std::int64_t value);
// Adds `value` of attribute `a` of a queue of stored type `type` to `out`,
// which begins with the name: the type goes second, as define's --type
// names it; an alias shows no definition type.
void placeShown(ShownAttributes& out, const Attribute& a, int type, ShownAttribute value);
// The word of stored queue type `type` ("local"), or its number.
std::string queueTypeWord(int type);

// The incident reports queue manager `name` wrote on this machine
// (incidentsPath), oldest first; none when it wrote none. False with
// `error` when the file is there but cannot be read.
bool readQueueManagerIncidents(const std::string& name, std::vector<Incident>& out, std::string& error);
// The connection `id` among `all` (the connections of queue manager
// `queueManager`) that an end may take, in `ended`. False with `refusal`
// when there is no such connection, or when its process is alive and not
// `force`.
bool connectionToEnd(const std::vector<ConnectionSummary>& all, std::int64_t id, bool force,
                     const std::string& queueManager, ConnectionSummary& ended, std::string& refusal);

}  // namespace vx::qm
