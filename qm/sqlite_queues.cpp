// The SQLite store's queues, opens and attributes.
#include <sqlite3.h>

#include <string>

#include "qm/attributes.h"
#include "qm/identifiers.h"
#include "qm/sqlite_session.h"

namespace vx::qm {

namespace {

// Reads, creates and drops queues, keeps the rows that record who has a queue open, and reads or
// writes single attributes. Queue lookups by qid and by name share this column list, and
// readQueueRow steps the statement and hands its row to loadQueue. An open is a row in opens
// tagged with the session's id_; the row id from addOpen is what removeOpen and countOtherOpens
// take. The counting methods pass their statement to single, which steps, reads and resets it.
const std::string kQueueColumns = std::string(
    "qid, name, type, definition_type, owner, base_q_name, ") + kDepthExpression +
    ", max_depth, max_msg_length, inhibit_get, inhibit_put, def_priority, def_persistence, def_input_open_option, "
    "shareability, msg_delivery_sequence";

// Reads by position, so the indexes must match kQueueColumns: the depth expression is column 6,
// between base_q_name and max_depth. A column added in the middle shifts the ones after it. Call
// it while the statement stands on a row, before its reset.
void loadQueue(const Statement& s, QueueInfo& q) {
  q.qid = s.integer(0);
  q.name = s.text(1);
  q.type = static_cast<int>(s.integer(2));
  q.definitionType = static_cast<int>(s.integer(3));
  q.owner = s.integer(4);
  q.baseName = s.text(5);
  q.depth = s.integer(6);
  q.maxDepth = s.integer(7);
  q.maxMessageLength = s.integer(8);
  q.inhibitGet = static_cast<int>(s.integer(9));
  q.inhibitPut = static_cast<int>(s.integer(10));
  q.defaultPriority = static_cast<int>(s.integer(11));
  q.defaultPersistence = static_cast<int>(s.integer(12));
  q.defaultInput = static_cast<int>(s.integer(13));
  q.shareability = static_cast<int>(s.integer(14));
  q.deliverySequence = static_cast<int>(s.integer(15));
}

// One count(*) or other single integer of statement `s`, 0 when no row.
bool single(Statement* s, std::int64_t& value) {
  // A null statement is accepted so that callers can pass on what db_.cached returned and test for
  // failure once; value is then left unset.
  if (s == nullptr) return false;
  bool row = s->step();
  bool ok = row || s->code() == SQLITE_DONE;
  value = row ? s->integer(0) : 0;
  s->reset();
  return ok;
}

}  // namespace

bool SqliteSession::readQueue(std::int64_t qid, QueueInfo& info) {
  static const std::string sql = "SELECT " + kQueueColumns + " FROM queues WHERE qid = ?";
  Statement* s = db_.cached(sql);
  if (s == nullptr) return failed();
  s->bind(1, qid);
  return readQueueRow(*s, info);
}

// Returns false both for a missing queue and for an error, so the caller tells them apart by
// failure(). The code is saved and the row loaded before the reset, which gives up the row.
bool SqliteSession::readQueueRow(Statement& s, QueueInfo& info) {
  bool found = s.step();
  int code = s.code();
  if (found) loadQueue(s, info);
  s.reset();
  if (found) return true;
  // No queue is no failure: failure() then says so to the caller.
  if (code != SQLITE_DONE) {
    failed();
  } else {
    // Set outright, because a failure left from an earlier call could otherwise be taken for this
    // one's.
    failure_ = StoreFailure::kNone;
  }
  return false;
}

bool SqliteSession::readQueue(const std::string& name, QueueInfo& info) {
  static const std::string sql = "SELECT " + kQueueColumns + " FROM queues WHERE name = ?";
  Statement* s = db_.cached(sql);
  if (s == nullptr) return failed();
  s->bind(1, name);
  return readQueueRow(*s, info);
}

// RETURNING gives the value after the increment, so a stored 41 yields 42 and leaves 42 behind.
// SQLite finishes the update before it hands out the row, so one step and a reset are enough.
bool SqliteSession::nextDynamicNumber(std::int64_t& number) {
  Statement* next = db_.cached("UPDATE qmgr SET next_dynamic = next_dynamic + 1 RETURNING next_dynamic");
  if (next == nullptr || !next->step()) return failed();
  number = next->integer(0);
  next->reset();
  return true;
}

// Copies the model's row into a new queue of type 1, replacing only name, type, owner and creation
// time; definition_type comes from the model. The model must exist: a SELECT that finds no row
// inserts nothing and still ends with SQLITE_DONE.
bool SqliteSession::createFromModel(std::int64_t model, const std::string& name, std::int64_t owner) {
  Statement* make = db_.cached(
      "INSERT INTO queues (name, type, description, definition_type, owner, max_depth, max_msg_length, "
      "inhibit_get, inhibit_put, def_priority, def_persistence, def_input_open_option, shareability, "
      "msg_delivery_sequence, backout_threshold, backout_requeue_name, harden_get_backout, "
      "initiation_q_name, process_name, trigger_control, trigger_type, trigger_depth, "
      "trigger_msg_priority, trigger_data, retention_interval, scope, usage, depth_high_limit, "
      "depth_low_limit, depth_high_event, depth_low_event, depth_max_event, service_interval, "
      "service_interval_event, creation_date, creation_time) "
      "SELECT ?, 1, description, definition_type, ?, max_depth, max_msg_length, inhibit_get, "
      "inhibit_put, def_priority, def_persistence, def_input_open_option, shareability, "
      "msg_delivery_sequence, backout_threshold, backout_requeue_name, harden_get_backout, "
      "initiation_q_name, process_name, trigger_control, trigger_type, trigger_depth, "
      "trigger_msg_priority, trigger_data, retention_interval, scope, usage, depth_high_limit, "
      "depth_low_limit, depth_high_event, depth_low_event, depth_max_event, service_interval, "
      "service_interval_event, ?, ? FROM queues WHERE qid = ?");
  if (make == nullptr ||
      make->bind(1, name).bind(2, owner).bind(3, creationDate()).bind(4, creationTime()).bind(5, model).run() !=
          SQLITE_DONE) {
    return failed();
  }
  Statement* depthRow = db_.cached(createDepthSql());
  // lastInsertId is the new queue's qid and must be read before any other insert. Without a depth
  // row, later updates of the depth would match nothing and still report success.
  if (depthRow == nullptr || depthRow->bind(1, db_.lastInsertId()).run() != SQLITE_DONE) return failed();
  return true;
}

// The qualified name is needed: inside the class, plain dropQueue would find this member and not
// the free function.
bool SqliteSession::dropQueue(std::int64_t qid) { return vx::qm::dropQueue(db_, qid) || failed(); }

// Gives the highest input value among the queue's opens, or 0 when none is open for input: opens
// with 0, 1 and 2 give 2.
bool SqliteSession::inputHeld(std::int64_t qid, int& held) {
  Statement* s = db_.cached("SELECT max(input) FROM opens WHERE qid = ? AND input <> 0");
  if (s == nullptr) return failed();
  s->bind(1, qid);
  // max() over no rows still returns one row, holding NULL, so a row alone does not prove that
  // input is held.
  held = s->step() && !s->isNull(0) ? static_cast<int>(s->integer(0)) : 0;
  s->reset();
  return true;
}

// The new row's id goes back to the caller, who needs it later to remove exactly this open, as one
// session may open the same queue more than once.
bool SqliteSession::addOpen(std::int64_t qid, int input, bool output, std::int64_t& row) {
  Statement* add = db_.cached("INSERT INTO opens (conn, qid, input, output) VALUES (?, ?, ?, ?)");
  if (add == nullptr || add->bind(1, id_).bind(2, qid).bind(3, input).bind(4, output ? 1 : 0).run() != SQLITE_DONE) {
    return failed();
  }
  row = db_.lastInsertId();
  return true;
}

bool SqliteSession::removeOpen(std::int64_t row) {
  Statement* drop = db_.cached("DELETE FROM opens WHERE id = ?");
  if (drop == nullptr || drop->bind(1, row).run() != SQLITE_DONE) return failed();
  return true;
}

// Leaves out the caller's own open, so a count of 0 means that nobody else has the queue open,
// this session's other opens included.
bool SqliteSession::countOtherOpens(std::int64_t qid, std::int64_t row, std::int64_t& count) {
  Statement* others = db_.cached("SELECT count(*) FROM opens WHERE qid = ? AND id <> ?");
  if (others != nullptr) others->bind(1, qid).bind(2, row);
  return single(others, count) || failed();
}

// An open for both input and output is counted under either question, so the two counts may add up
// to more than the number of opens.
bool SqliteSession::countOpens(std::int64_t qid, bool input, std::int64_t& count) {
  Statement* s = db_.cached(input ? "SELECT count(*) FROM opens WHERE qid = ? AND input <> 0"
                                  : "SELECT count(*) FROM opens WHERE qid = ? AND output <> 0");
  if (s != nullptr) s->bind(1, qid);
  return single(s, count) || failed();
}

// Counts messages that are not visible; owner 0 asks for any owner, another value for the rows of
// that unit alone. Rows set aside by markDamaged have uow 0 and so appear only in the first count.
bool SqliteSession::countUnitMessages(std::int64_t qid, std::int64_t owner, std::int64_t& count) {
  static const std::string any =
      "SELECT count(*) FROM messages WHERE qid = ? AND state <> " + sqlState(kVisible);
  static const std::string mine =
      "SELECT count(*) FROM messages WHERE qid = ? AND uow = ? AND state <> " + sqlState(kVisible);
  Statement* s = db_.cached(owner == 0 ? any : mine);
  if (s != nullptr) {
    s->bind(1, qid);
    // Only the text with an owner has a second parameter.
    if (owner != 0) s->bind(2, owner);
  }
  return single(s, count) || failed();
}

bool SqliteSession::readAttribute(const Attribute& a, std::int64_t qid, std::int64_t& number, std::string& text) {
  // The test on ? is true for any bound qid; it is there to give this text a parameter, so that
  // both texts take the same bind. The column name is part of the text because SQL cannot bind
  // one.
  Statement* s = qid == 0 ? db_.cached(std::string("SELECT ") + a.column + " FROM qmgr WHERE id = 1 AND ? IS NOT NULL")
                          : db_.cached(std::string("SELECT ") + a.column + " FROM queues WHERE qid = ?");
  if (s == nullptr) return failed();
  s->bind(1, qid);
  if (!s->step()) {
    s->reset();
    return failed();
  }
  if (a.character) {
    text = s->text(0);
  } else {
    number = s->integer(0);
  }
  s->reset();
  return true;
}

// Writes to queues only, so qid 0 does not reach the queue manager as it does in readAttribute. A
// qid without a row changes nothing and still returns true.
bool SqliteSession::writeAttribute(const Attribute& a, std::int64_t qid, std::int64_t number,
                                   const std::string& text) {
  Statement* s = db_.cached(std::string("UPDATE queues SET ") + a.column + " = ? WHERE qid = ?");
  if (s == nullptr) return failed();
  if (a.character) {
    s->bind(1, text);
  } else {
    s->bind(1, number);
  }
  if (s->bind(2, qid).run() != SQLITE_DONE) return failed();
  return true;
}

// Finds the local queue that the queue manager names for dead letters. The queue given as except
// is ruled out, so a message already there is not sent back to it.
bool SqliteSession::deadLetterQueue(std::int64_t except, std::int64_t& qid, std::string& name) {
  static const std::string sql =
      "SELECT q.qid, q.name FROM qmgr m JOIN queues q ON q.name = m.dead_letter_q_name WHERE q.type = " +
      std::to_string(kTypeLocal) + " AND q.qid <> ?";
  Statement* dlq = db_.cached(sql);
  if (dlq == nullptr) return failed();
  // Stays 0 when no name is set, no such queue exists, it is not local or it is the excepted one.
  // The call still returns true and name is left alone, so callers must test qid first.
  qid = 0;
  if (dlq->bind(1, except).step()) {
    qid = dlq->integer(0);
    name = dlq->text(1);
  }
  dlq->reset();
  return true;
}

}  // namespace vx::qm
