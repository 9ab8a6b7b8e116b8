/*
 * Holds one constant table with a row per attribute of queue managers and queues, and the lookups
 * that read it. A caller finds a row by selector, or by option name and scope, where scopeOfType
 * turns a stored queue type into the scope bit. The row then goes to the word functions, which
 * translate between stored integers and words through the row's word list. Those loops rely on
 * each list ending in an entry with a null word. Returned rows and words point into static data,
 * so they stay valid for the whole run and must not be freed.
 */
#include "qm/attributes.h"

#include "binding/vxapi.h"
#include "qm/store.h"

namespace vx::qm {

namespace {

// Serves as the upper bound of the rows whose count, size or interval has no tighter limit. It
// fits in a signed 32-bit integer.
constexpr std::int64_t kMaxInt = 999999999;

// The first pair of a two-valued list is its "yes" (1), the second its "no".
constexpr AttributeWord kYesNo[] = {{1, "yes"}, {0, "no"}, {0, nullptr}};
constexpr AttributeWord kEvent[] = {{1, "enabled"}, {0, "disabled"}, {0, nullptr}};
constexpr AttributeWord kOnOff[] = {{1, "on"}, {0, "off"}, {0, nullptr}};
// Follows the yes-first order, so attributeValue would also read "yes" as 1 and "no" as 0 here.
constexpr AttributeWord kAvailable[] = {{1, "available"}, {0, "not-available"}, {0, nullptr}};
// Has two values with 1 first, yet attributeValue excludes this list, so only its own two words
// are accepted.
constexpr AttributeWord kPersistence[] = {{1, "persistent"}, {0, "not-persistent"}, {0, nullptr}};
// The stored values are the open option constants themselves, not 0 and 1. Neither word means yes,
// so attributeValue excludes the list.
constexpr AttributeWord kInput[] = {{VXOO_INPUT_SHARED, "shared"}, {VXOO_INPUT_EXCLUSIVE, "exclusive"}, {0, nullptr}};
// Starts with 0, against the yes-first order. Without its exclusion in attributeValue, "yes" would
// be read as 0, which is priority.
constexpr AttributeWord kDelivery[] = {{0, "priority"}, {1, "fifo"}, {0, nullptr}};
// Four words, so the yes and no spellings do not apply: "off" is refused and only "none" gives 0.
constexpr AttributeWord kTriggerType[] = {{0, "none"}, {1, "first"}, {2, "every"}, {3, "depth"}, {0, nullptr}};
constexpr AttributeWord kUsage[] = {{0, "normal"}, {1, "transmission"}, {0, nullptr}};
constexpr AttributeWord kServiceEvent[] = {{0, "none"}, {1, "high"}, {2, "ok"}, {0, nullptr}};
// Values start at 1, so a stored 0 has no word and attributeWord returns nullptr for it.
constexpr AttributeWord kScope[] = {{1, "queue-manager"}, {2, "cell"}, {0, nullptr}};
constexpr AttributeWord kPlatform[] = {{VXPL_UNIX, "unix"}, {0, nullptr}};
// The order here is the order in which attributeWordList names the words: "predefined,
// permanent-dynamic or temporary-dynamic".
constexpr AttributeWord kDefinition[] = {{kPredefined, "predefined"},
                                         {kPermanentDynamic, "permanent-dynamic"},
                                         {kTemporaryDynamic, "temporary-dynamic"},
                                         {0, nullptr}};
// Uses the same type constants that scopeOfType switches on. A further queue type needs an entry
// in both places.
constexpr AttributeWord kQueueType[] = {{kTypeLocal, "local"}, {kTypeModel, "model"}, {kTypeAlias, "alias"}, {0, nullptr}};

// clang-format off
constexpr Attribute kAttributes[] = {
  // Queue manager
  {VXIA_AUTHORITY_EVENT, "authority_event", false, 0, kQueueManager, false, "authority-event", 0, 1, 0, kEvent},
  {VXIA_CODED_CHAR_SET_ID, "ccsid", false, 0, kQueueManager, false, "ccsid", 1, 65535, 0},
  {VXCA_COMMAND_INPUT_Q_NAME, "command_input_q_name", true, 48, kQueueManager, false, nullptr, 0, 0, 0},
  {VXIA_COMMAND_LEVEL, "command_level", false, 0, kQueueManager, false, nullptr, 0, 0, 0},
  {VXCA_DEAD_LETTER_Q_NAME, "dead_letter_q_name", true, 48, kQueueManager, false, "dead-letter-queue", 0, 0, 0},
  {VXCA_DEF_XMIT_Q_NAME, "def_xmit_q_name", true, 48, kQueueManager, false, "default-transmission-queue", 0, 0, 0},
  {VXCA_Q_MGR_DESC, "description", true, 64, kQueueManager, false, "description", 0, 0, 0},
  {VXIA_INHIBIT_EVENT, "inhibit_event", false, 0, kQueueManager, false, "inhibit-event", 0, 1, 0, kEvent},
  {VXIA_LOCAL_EVENT, "local_event", false, 0, kQueueManager, false, "local-event", 0, 1, 0, kEvent},
  {VXIA_MAX_HANDLES, "max_handles", false, 0, kQueueManager, false, "max-handles", 1, kMaxInt, 0},
  {VXIA_MAX_MSG_LENGTH, "max_msg_length", false, 0, kQueueManager | kStoredQueue, false, "max-length", 0, 100 * 1024 * 1024, 0},
  {VXIA_MAX_PRIORITY, "max_priority", false, 0, kQueueManager, false, nullptr, 0, 0, 0},
  {VXIA_MAX_UNCOMMITTED_MSGS, "max_uncommitted", false, 0, kQueueManager, false, "max-uncommitted", 1, kMaxInt, 0},
  {VXIA_PERFORMANCE_EVENT, "performance_event", false, 0, kQueueManager, false, "performance-event", 0, 1, 0, kEvent},
  {VXIA_PLATFORM, "platform", false, 0, kQueueManager, false, nullptr, 0, 0, 0, kPlatform},
  {VXIA_REMOTE_EVENT, "remote_event", false, 0, kQueueManager, false, "remote-event", 0, 1, 0, kEvent},
  {VXIA_START_STOP_EVENT, "start_stop_event", false, 0, kQueueManager, false, "start-stop-event", 0, 1, 0, kEvent},
  {VXIA_SYNCPOINT, "syncpoint", false, 0, kQueueManager, false, nullptr, 0, 0, 0, kAvailable},
  {VXIA_TRIGGER_INTERVAL, "trigger_interval", false, 0, kQueueManager, false, "trigger-interval", 0, kMaxInt, 0},
  {VXIA_CHANNEL_AUTO_DEF, "channel_auto_def", false, 0, kQueueManager, false, nullptr, 0, 0, 0, kEvent},
  {VXIA_CHANNEL_AUTO_DEF_EVENT, "channel_auto_def_event", false, 0, kQueueManager, false, nullptr, 0, 0, 0, kEvent},
  {VXCA_CHANNEL_AUTO_DEF_EXIT, "channel_auto_def_exit", true, 128, kQueueManager, false, nullptr, 0, 0, 0},
  {VXIA_DIST_LISTS, "dist_lists", false, 0, kQueueManager, false, nullptr, 0, 0, 0, kYesNo},
  {VXCA_Q_MGR_NAME, "name", true, 48, kQueueManager, false, nullptr, 0, 0, 0},
  // Queues
  {VXCA_BACKOUT_REQ_Q_NAME, "backout_requeue_name", true, 48, kStoredQueue, false, "backout-queue", 0, 0, 0},
  {VXIA_BACKOUT_THRESHOLD, "backout_threshold", false, 0, kStoredQueue, false, "backout-threshold", 0, kMaxInt, 0},
  {VXCA_BASE_Q_NAME, "base_q_name", true, 48, kAliasQueue, false, "target", 0, 0, 0},
  {VXCA_CREATION_DATE, "creation_date", true, 12, kStoredQueue, false, nullptr, 0, 0, 0},
  {VXCA_CREATION_TIME, "creation_time", true, 8, kStoredQueue, false, nullptr, 0, 0, 0},
  {VXIA_CURRENT_Q_DEPTH, kDepthExpression, false, 0, kLocalQueue, false, nullptr, 0, 0, 0},
  {VXIA_DEF_INPUT_OPEN_OPTION, "def_input_open_option", false, 0, kStoredQueue, false, "default-input", 2, 4, 0, kInput},
  {VXIA_DEF_PERSISTENCE, "def_persistence", false, 0, kAnyQueue, false, "default-persistence", 0, 1, 0, kPersistence},
  {VXIA_DEF_PRIORITY, "def_priority", false, 0, kAnyQueue, false, "default-priority", 0, 9, 0},
  {VXIA_DEFINITION_TYPE, "definition_type", false, 0, kStoredQueue, false, nullptr, 0, 0, 0, kDefinition},
  {VXIA_Q_DEPTH_HIGH_EVENT, "depth_high_event", false, 0, kLocalQueue | kModelQueue, false, "depth-high-event", 0, 1, 0, kEvent},
  {VXIA_Q_DEPTH_HIGH_LIMIT, "depth_high_limit", false, 0, kStoredQueue, false, "depth-high-limit", 0, 100, 0},
  {VXIA_Q_DEPTH_LOW_EVENT, "depth_low_event", false, 0, kStoredQueue, false, "depth-low-event", 0, 1, 0, kEvent},
  {VXIA_Q_DEPTH_LOW_LIMIT, "depth_low_limit", false, 0, kStoredQueue, false, "depth-low-limit", 0, 100, 0},
  {VXIA_Q_DEPTH_MAX_EVENT, "depth_max_event", false, 0, kStoredQueue, false, "depth-max-event", 0, 1, 0, kEvent},
  {VXCA_Q_DESC, "description", true, 64, kAnyQueue, false, "description", 0, 0, 0},
  {VXIA_HARDEN_GET_BACKOUT, "harden_get_backout", false, 0, kStoredQueue, false, "harden-get-backout", 0, 1, 0, kYesNo},
  {VXIA_INHIBIT_GET, "inhibit_get", false, 0, kAnyQueue, true, "inhibit-get", 0, 1, VXRC_INHIBIT_VALUE_ERROR, kYesNo},
  {VXIA_INHIBIT_PUT, "inhibit_put", false, 0, kAnyQueue, true, "inhibit-put", 0, 1, VXRC_INHIBIT_VALUE_ERROR, kYesNo},
  {VXCA_INITIATION_Q_NAME, "initiation_q_name", true, 48, kStoredQueue, false, "initiation-queue", 0, 0, 0},
  {VXIA_MAX_Q_DEPTH, "max_depth", false, 0, kStoredQueue, false, "max-depth", 0, kMaxInt, 0},
  {VXIA_MSG_DELIVERY_SEQUENCE, "msg_delivery_sequence", false, 0, kStoredQueue, false, "delivery", 0, 1, 0, kDelivery},
  {VXIA_OPEN_INPUT_COUNT, nullptr, false, 0, kLocalQueue, false, nullptr, 0, 0, 0},
  {VXIA_OPEN_OUTPUT_COUNT, nullptr, false, 0, kLocalQueue, false, nullptr, 0, 0, 0},
  {VXCA_PROCESS_NAME, "process_name", true, 48, kStoredQueue, false, "process", 0, 0, 0},
  {VXIA_Q_TYPE, "type", false, 0, kAnyQueue, false, nullptr, 0, 0, 0, kQueueType},
  {VXCA_REMOTE_Q_MGR_NAME, "remote_q_mgr_name", true, 48, 0, false, nullptr, 0, 0, 0},
  {VXCA_REMOTE_Q_NAME, "remote_q_name", true, 48, 0, false, nullptr, 0, 0, 0},
  {VXIA_RETENTION_INTERVAL, "retention_interval", false, 0, kStoredQueue, false, "retention-interval", 0, kMaxInt, 0},
  {VXIA_SCOPE, "scope", false, 0, kLocalQueue | kAliasQueue, false, nullptr, 0, 0, 0, kScope},
  {VXIA_Q_SERVICE_INTERVAL, "service_interval", false, 0, kStoredQueue, false, "service-interval", 0, kMaxInt, 0},
  {VXIA_Q_SERVICE_INTERVAL_EVENT, "service_interval_event", false, 0, kStoredQueue, false, "service-interval-event", 0, 2, 0, kServiceEvent},
  {VXIA_SHAREABILITY, "shareability", false, 0, kStoredQueue, false, "shareable", 0, 1, 0, kYesNo},
  {VXCA_XMIT_Q_NAME, "xmit_q_name", true, 48, 0, false, nullptr, 0, 0, 0},
  {VXIA_TRIGGER_CONTROL, "trigger_control", false, 0, kStoredQueue, true, "trigger-control", 0, 1, VXRC_TRIGGER_CONTROL_ERROR, kOnOff},
  {VXCA_TRIGGER_DATA, "trigger_data", true, 64, kStoredQueue, true, "trigger-data", 0, 0, 0},
  {VXIA_TRIGGER_DEPTH, "trigger_depth", false, 0, kStoredQueue, true, "trigger-depth", 1, kMaxInt, VXRC_TRIGGER_DEPTH_ERROR},
  {VXIA_TRIGGER_MSG_PRIORITY, "trigger_msg_priority", false, 0, kStoredQueue, true, "trigger-priority", 0, 9, VXRC_TRIGGER_MSG_PRIORITY_ERR},
  {VXIA_TRIGGER_TYPE, "trigger_type", false, 0, kStoredQueue, true, "trigger-type", 0, 3, VXRC_TRIGGER_TYPE_ERROR, kTriggerType},
  {VXIA_USAGE, "usage", false, 0, kStoredQueue, false, "usage", 0, 1, 0, kUsage},
};
// clang-format on

}  // namespace

// Scans the table and ignores scope, so a result only means that the selector is known. Rows with
// scope 0, such as remote_q_name, are found too; whether the attribute applies to a given object
// has to be tested against the row's scope.
const Attribute* findAttribute(std::int32_t selector) {
  for (const auto& a : kAttributes) {
    if (a.selector == selector) return &a;
  }
  return nullptr;
}

// The scope decides between rows that share an option name. "description" occurs twice: with
// kQueueManager (8) the queue manager's row matches, while with kLocalQueue (1) that row gives 8 &
// 1 = 0 and the search goes on to the queue row. "max-length" is a single row whose scope covers
// both kinds. The first match wins, so two rows with the same option must not overlap in scope.
const Attribute* findAttributeOption(std::string_view option, unsigned scope) {
  for (const auto& a : kAttributes) {
    // The null test has to come first, because comparing a string_view with a null pointer is
    // undefined. A scope of 0 matches no row.
    if (a.option != nullptr && option == a.option && (a.scope & scope) != 0) return &a;
  }
  return nullptr;
}

const Attribute* attributes(std::size_t& count) {
  // Computed from the array itself, so the count follows when a row is added or removed. The order
  // of the rows is the order a listing sees.
  count = sizeof kAttributes / sizeof kAttributes[0];
  return kAttributes;
}

const char* attributeWord(const Attribute& a, std::int64_t value) {
  // The loop tests the word before the value, so the 0 in the terminating entry is never taken for
  // a real value. A row without words skips the loop and yields nullptr.
  for (const AttributeWord* w = a.words; w != nullptr && w->word != nullptr; ++w) {
    if (w->value == value) return w->word;
  }
  return nullptr;
}

// Tries the row's own words first and then, for some two-valued lists, the general spellings.
// Matching is exact and case-sensitive, so "Yes" is refused. On false, `value` keeps what it held
// before.
bool attributeValue(const Attribute& a, std::string_view word, std::int64_t& value) {
  if (a.words == nullptr) return false;
  // Reaches the full number of words only when none matched, which is the only case in which it is
  // read below.
  std::size_t count = 0;
  for (const AttributeWord* w = a.words; w->word != nullptr; ++w, ++count) {
    if (word == w->word) {
      value = w->value;
      return true;
    }
  }
  // A two-valued attribute also takes the usual spellings of yes and no.
  static constexpr std::string_view kYes[] = {"yes", "on", "enabled", "true"};
  static constexpr std::string_view kNo[] = {"no", "off", "disabled", "false"};
  // Only kYesNo, kEvent, kOnOff and kAvailable pass this test. The lists are compared by address,
  // so a new two-valued list must either put its "yes" first or be added here; otherwise "true"
  // would silently pick whichever word comes first.
  if (count != 2 || a.words == kPersistence || a.words == kInput || a.words == kDelivery || a.words == kUsage ||
      a.words == kScope) {
    return false;
  }
  for (auto yes : kYes) {
    if (word == yes) {
      // Takes the value from the first entry instead of assuming 1. For an event attribute, "true"
      // matches no word of kEvent, reaches this point and gives the value of "enabled".
      value = a.words[0].value;
      return true;
    }
  }
  for (auto no : kNo) {
    if (word == no) {
      value = a.words[1].value;
      return true;
    }
  }
  return false;
}

std::string attributeWordList(const Attribute& a) {
  std::string out;
  for (const AttributeWord* w = a.words; w != nullptr && w->word != nullptr; ++w) {
    // Looks one entry ahead to see whether this word is the last. Reading w[1] stays inside the
    // list because the current entry is not the terminator. For kTriggerType the result is "none,
    // first, every or depth"; a single word, as in kPlatform, gets no separator.
    if (!out.empty()) out += w[1].word == nullptr ? " or " : ", ";
    out += w->word;
  }
  return out;
}

// Needed because stored types are VXQT_ constants, not scope bits, and must not be tested against
// a row's scope directly.
unsigned scopeOfType(int type) {
  switch (type) {
    case kTypeLocal: return kLocalQueue;
    case kTypeModel: return kModelQueue;
    case kTypeAlias: return kAliasQueue;
    // With no scope bit, findAttributeOption finds nothing, so an unknown type accepts no option.
    default: return 0;
  }
}

}  // namespace vx::qm
