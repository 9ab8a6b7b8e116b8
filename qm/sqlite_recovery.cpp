// The SQLite store's units of work and the recovery of dead connections:
// settling a unit's rows, ending a connection, finding the dead.
#include <sqlite3.h>

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "qm/attributes.h"
#include "qm/paths.h"
#include "qm/sqlite_session.h"

namespace vx::qm {

bool dropQueue(Database& db, std::int64_t qid) {
  Statement* m = db.cached("DELETE FROM messages WHERE qid = ?");
  Statement* o = db.cached("DELETE FROM opens WHERE qid = ?");
  Statement* q = db.cached("DELETE FROM queues WHERE qid = ?");
  Statement* d = db.cached("DELETE FROM messages WHERE seq = -?");
  if (m == nullptr || o == nullptr || q == nullptr || d == nullptr) return false;
  return m->bind(1, qid).run() == SQLITE_DONE && o->bind(1, qid).run() == SQLITE_DONE &&
         q->bind(1, qid).run() == SQLITE_DONE && d->bind(1, qid).run() == SQLITE_DONE;
}

bool recoverDeadConnectionsLocked(Database& db, const os::LivenessFile& live, std::int64_t self,
                                  std::set<std::int64_t>& touched) {
  Statement* list = db.cached("SELECT id FROM connections WHERE id <> ?");
  if (list == nullptr) return false;
  std::vector<std::int64_t> dead;
  list->bind(1, self);
  while (list->step()) {
    std::int64_t id = list->integer(0);
    if (!live.heldByOther(id)) dead.push_back(id);
  }
  list->reset();
  for (std::int64_t id : dead) {
    if (!endConnection(db, id, touched)) return false;
  }
  return true;
}

bool endConnection(Database& db, std::int64_t id, std::set<std::int64_t>& touched) {
  if (!settleUnit(db, id, false, touched)) return false;
  static const std::string tempsSql =
      "SELECT qid FROM queues WHERE owner = ? AND definition_type = " + std::to_string(kTemporaryDynamic);
  Statement* temps = db.cached(tempsSql);
  if (temps == nullptr) return false;
  std::vector<std::int64_t> queues;
  temps->bind(1, id);
  while (temps->step()) queues.push_back(temps->integer(0));
  temps->reset();
  for (std::int64_t qid : queues) {
    if (!dropQueue(db, qid)) return false;
  }
  Statement* opens = db.cached("DELETE FROM opens WHERE conn = ?");
  Statement* conn = db.cached("DELETE FROM connections WHERE id = ?");
  if (opens == nullptr || conn == nullptr) return false;
  return opens->bind(1, id).run() == SQLITE_DONE && conn->bind(1, id).run() == SQLITE_DONE;
}

bool settleUnit(Database& db, std::int64_t owner, bool commit, std::set<std::int64_t>& touched) {
  // The statements name the unit's states; "state <> 0" also lets the
  // planner use the index of the units' rows.
  static const std::string inUnit = " WHERE uow = ? AND state <> " + sqlState(kVisible);
  static const std::string countSql = "SELECT qid, count(*) FROM messages" + inUnit + " AND state = ? GROUP BY qid";
  static const std::string stayingSql = "SELECT DISTINCT qid FROM messages" + inUnit;
  static const std::string removeSql = "DELETE FROM messages" + inUnit + " AND state = ?";
  static const std::string publishSql = "UPDATE messages SET state = " + sqlState(kVisible) + ", uow = 0" + inUnit +
                                        " AND state = " + sqlState(kPutInUnit);
  static const std::string restoreSql = "UPDATE messages SET state = " + sqlState(kVisible) +
                                        ", uow = 0, backout_count = backout_count + 1" + inUnit +
                                        " AND state = " + sqlState(kGotInUnit);
  // The depth counts every row of a queue; what leaves is the gotten rows on
  // commit and the put rows on back-out.
  MessageState leaves = commit ? kGotInUnit : kPutInUnit;
  Statement* count = db.cached(countSql);
  Statement* depth = db.cached("UPDATE messages SET msg_seq = msg_seq - ?1 WHERE seq = -?2");
  if (count == nullptr || depth == nullptr) return false;
  std::vector<std::pair<std::int64_t, std::int64_t>> leaving;
  count->bind(1, owner).bind(2, static_cast<std::int64_t>(leaves));
  while (count->step()) leaving.emplace_back(count->integer(0), count->integer(1));
  count->reset();
  for (auto [qid, n] : leaving) {
    if (depth->bind(1, n).bind(2, qid).run() != SQLITE_DONE) return false;
    depth->reset();
  }
  Statement* staying = db.cached(stayingSql);
  if (staying == nullptr) return false;
  staying->bind(1, owner);
  while (staying->step()) touched.insert(staying->integer(0));
  staying->reset();
  Statement* remove = db.cached(removeSql);
  Statement* keep = db.cached(commit ? publishSql : restoreSql);
  if (remove == nullptr || keep == nullptr) return false;
  if (remove->bind(1, owner).bind(2, static_cast<std::int64_t>(leaves)).run() != SQLITE_DONE) return false;
  return keep->bind(1, owner).run() == SQLITE_DONE;
}

bool recoverDeadConnections(Database& db, os::LivenessFile& live, Wakeup& wakeup, std::int64_t self) {
  std::set<std::int64_t> touched;
  WriteTransaction tx(db);
  if (!tx.ok() || !recoverDeadConnectionsLocked(db, live, self, touched) || !tx.commit()) return false;
  for (std::int64_t qid : touched) wakeup.notify(qid);
  return true;
}

bool anyDeadConnection(Database& db, const os::LivenessFile& live, std::int64_t self) {
  // Outside any transaction: a row read here that a recovery removes at the
  // same moment only costs a needless recovery, which finds nothing.
  Statement* list = db.cached("SELECT id FROM connections WHERE id <> ?");
  if (list == nullptr) return false;
  list->bind(1, self);
  bool dead = false;
  while (!dead && list->step()) dead = !live.heldByOther(list->integer(0));
  list->reset();
  return dead;
}

os::Status openSharedFiles(Database& db, const std::string& name, Wakeup& wakeup, os::LivenessFile* live) {
  os::Status opened = wakeup.open(wakeupPath(name), false);
  if (opened.ok() && live != nullptr) opened = live->attach(livenessPath(name), false);
  if (opened.error() != ENOENT) return opened;
  // A file is missing. It is made again only while no connection exists:
  // one made under a live connection would hide that connection's mark or
  // its wake-ups from everyone who opens the new file.
  Statement* count = db.cached("SELECT count(*) FROM connections");
  if (count == nullptr || !count->step()) return os::Status::failure(EIO);
  std::int64_t connections = count->integer(0);
  count->reset();
  if (connections != 0) return opened;
  opened = wakeup.open(wakeupPath(name), true);
  if (opened.ok() && live != nullptr) opened = live->attach(livenessPath(name), true);
  // Modes already right stay; one the process may not change is no reason
  // to refuse the connection.
  if (opened.ok()) (void)secureQueueManagerFiles(queueManagerDirectory(name));
  return opened;
}

bool SqliteSession::registered(bool& known) {
  Statement* self = db_.cached("SELECT 1 FROM connections WHERE id = ?");
  if (self == nullptr) return failed();
  known = self->bind(1, id_).step();
  bool error = self->code() != SQLITE_ROW && self->code() != SQLITE_DONE;
  self->reset();
  return !error || failed();
}

bool SqliteSession::settleUnit(bool commit, std::set<std::int64_t>& touched) {
  return vx::qm::settleUnit(db_, id_, commit, touched) || failed();
}

bool SqliteSession::anyDeadConnection() { return vx::qm::anyDeadConnection(db_, live_, id_); }

bool SqliteSession::recoverDeadConnections() {
  return vx::qm::recoverDeadConnections(db_, live_, wakeup_, id_) || failed();
}

bool SqliteSession::recoverDeadConnectionsHere() {
  std::set<std::int64_t> touched;
  return recoverDeadConnectionsLocked(db_, live_, id_, touched) || failed();
}

}  // namespace vx::qm
