/*
 * Checks the options and values given for queues and queue managers and turns them into column
 * writes, and does the reverse when attributes are shown. It runs no SQL: definedQueueType settles
 * the type, readSetting then fills one SettingWrite for each option, and the caller stores it. For
 * display, shownLabel and shownNumber build an entry and placeShown puts it in its place. Refusals
 * come back as text ready for the user.
 */
#include "qm/admin_settings.h"

#include <algorithm>
#include <charconv>

#include "qm/paths.h"

namespace vx::qm {

namespace {

// A whole number written as digits with an optional leading minus, nothing
// else: no blanks, no plus sign, no trailing text, nothing out of range.
bool parseInteger(const std::string& text, std::int64_t& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // On "12x" out already holds 12 although the result is false, so callers must not use out after
  // a failure.
  auto [stop, problem] = std::from_chars(begin, end, out);
  return !text.empty() && problem == std::errc() && stop == end;
}

// "--max-depth takes a whole number from 0 to 999999999, not ' 5'".
std::string valueRefusal(const std::string& option, const Attribute& a, const std::string& value) {
  // An attribute with words lists them. Without words the range is named only if high is above
  // low, the same condition under which readSetting checks it.
  std::string accepted = a.words != nullptr ? attributeWordList(a)
                         : a.high > a.low
                             ? "a whole number from " + std::to_string(a.low) + " to " + std::to_string(a.high)
                             : std::string("a whole number");
  return "--" + option + " takes " + accepted + ", not '" + value + "'";
}

}  // namespace

// Returns 0 for a refusal, with the reason set. Doing all the checks here lets a caller refuse a
// definition before it writes anything.
int definedQueueType(const std::string& queue, const std::string& type, const Settings& settings,
                     std::string& refusal) {
  if (!validName(queue)) {
    refusal = "invalid queue name '" + queue + "' (1 to 48 of A-Z a-z 0-9 . _ %)";
    return 0;
  }
  int t = type == "local" ? kTypeLocal : type == "model" ? kTypeModel : type == "alias" ? kTypeAlias : 0;
  if (t == 0) {
    refusal = "--type takes local, model or alias, not '" + type + "'";
    return 0;
  }
  // Looks only for the presence of a target; its value is checked when readSetting reads that
  // option.
  if (t == kTypeAlias && std::none_of(settings.begin(), settings.end(), [](const auto& s) { return s.first == "target"; })) {
    refusal = "an alias queue needs --target QUEUE";
    return 0;
  }
  return t;
}

bool readSetting(const std::string& option, const std::string& value, bool queueManager, int type,
                 SettingWrite& out, std::string& refusal) {
  // Cleared first, so nothing from a setting read earlier into the same object is carried over.
  out = SettingWrite{};
  if (!queueManager && option == "definition" && type == kTypeModel) {
    // The queues a model makes are dynamic; the short words say the same.
    const Attribute* a = findAttribute(VXIA_DEFINITION_TYPE);
    // 0 means not recognised so far. The short words are tried first and the attribute's own words
    // after them; whatever comes out, only the two dynamic kinds pass the next test.
    std::int64_t v = 0;
    if (value == "temporary") v = kTemporaryDynamic;
    if (value == "permanent") v = kPermanentDynamic;
    if (v == 0 && a != nullptr) attributeValue(*a, value, v);
    if (v != kTemporaryDynamic && v != kPermanentDynamic) {
      refusal = "--definition takes temporary-dynamic or permanent-dynamic (temporary, permanent), not '" + value + "'";
      return false;
    }
    out.column = "definition_type";
    out.number = v;
    return true;
  }
  const Attribute* a = findAttributeOption(option, queueManager ? kQueueManager : scopeOfType(type));
  if (a == nullptr) {
    refusal = "--" + option + " does not apply to this " + std::string(queueManager ? "queue manager" : "queue") +
              " (vxqm " + (queueManager ? "alter" : "define") + " --help lists the options)";
    return false;
  }
  // The column name is taken from the attribute table, so the caller's text never becomes part of
  // it.
  out.column = a->column;
  out.character = a->character;
  if (a->character) {
    if (static_cast<std::int32_t>(value.size()) > a->length) {
      refusal = "--" + option + " takes at most " + std::to_string(a->length) + " characters, not " +
                std::to_string(value.size());
      return false;
    }
    // An empty name is accepted, so that the attribute can be cleared.
    if (a->length == 48 && !value.empty() && !validName(value)) {
      refusal = "--" + option + " takes an object name (1 to 48 of A-Z a-z 0-9 . _ %), not '" + value + "'";
      return false;
    }
    out.value = value;
    return true;
  }
  bool known = a->words != nullptr ? attributeValue(*a, value, out.number) : parseInteger(value, out.number);
  // With bounds 0 and 999999999, the value 1000000000 is refused. Equal bounds switch the range
  // test off.
  if (!known || (a->high > a->low && (out.number < a->low || out.number > a->high))) {
    refusal = valueRefusal(option, *a, value);
    return false;
  }
  return true;
}

// The attribute's option name wins, so what is shown can be typed back. The column comes last
// because the open counts may have none, and its underscores become hyphens.
std::string shownLabel(const Attribute& a) {
  std::string label = a.option ? a.option
                      : a.selector == VXIA_OPEN_INPUT_COUNT ? "open-input-count"
                      : a.selector == VXIA_OPEN_OUTPUT_COUNT ? "open-output-count"
                      : a.selector == VXIA_CURRENT_Q_DEPTH ? "depth"
                      : a.selector == VXIA_DEFINITION_TYPE ? "definition"
                      : a.column;
  std::replace(label.begin(), label.end(), '_', '-');
  return label;
}

// The last member is true only for an attribute without words. A value that its word list does not
// cover is shown in digits but still marked false.
ShownAttribute shownNumber(const std::string& label, const Attribute& a, std::int64_t value) {
  if (const char* word = attributeWord(a, value)) return {label, word, false};
  return {label, std::to_string(value), a.words == nullptr};
}

// The type goes second, right after the entry already at the front, or first in an empty list. An
// alias gets no definition entry; the others are appended in the order they arrive.
void placeShown(ShownAttributes& out, const Attribute& a, int type, ShownAttribute value) {
  if (a.selector == VXIA_Q_TYPE) {
    out.insert(out.begin() + (out.empty() ? 0 : 1), std::move(value));
  } else if (!(a.selector == VXIA_DEFINITION_TYPE && type == kTypeAlias)) {
    out.push_back(std::move(value));
  }
}

std::string queueTypeWord(int type) {
  const Attribute* a = findAttribute(VXIA_Q_TYPE);
  const char* word = a != nullptr ? attributeWord(*a, type) : nullptr;
  // A type without a word is shown as its number, so 9 would come out as "9".
  return word != nullptr ? word : std::to_string(type);
}

bool readQueueManagerIncidents(const std::string& name, std::vector<Incident>& out, std::string& error) {
  const std::string file = incidentsPath(name);
  if (os::Status st = readIncidents(file, out); !st.ok()) {
    error = "cannot read " + file + ": " + st.message();
    return false;
  }
  return true;
}

// Only decides and fills in the details; ending the connection is left to the caller. An id not in
// the list leaves ended untouched.
bool connectionToEnd(const std::vector<ConnectionSummary>& all, std::int64_t id, bool force,
                     const std::string& queueManager, ConnectionSummary& ended, std::string& refusal) {
  auto it = std::find_if(all.begin(), all.end(), [&](const ConnectionSummary& c) { return c.id == id; });
  if (it == all.end()) {
    refusal = "no connection " + std::to_string(id) + " on queue manager " + queueManager + " (vxqm show connections)";
    return false;
  }
  // Copied before the test for a live process, so a caller that is refused can still tell what the
  // connection holds. A dead one needs no force.
  ended = *it;
  if (ended.alive && !force) {
    refusal = "connection " + std::to_string(id) + " belongs to process " + std::to_string(ended.pid) +
              ", which is alive; --force ends it all the same (its next call then fails with 2009)";
    return false;
  }
  return true;
}

}  // namespace vx::qm
