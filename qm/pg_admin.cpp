/*
 * Administers queue managers kept in a PostgreSQL server, each in a schema of its own. PgAdmin
 * holds one session: connect reaches the server, and open then picks the queue manager, storing
 * its name, schema and lock space and setting the search path. The queue, message and connection
 * operations rely on that state, so open has to succeed before them. Changes to these run through
 * inTransaction, which commits or undoes them as a whole, while listings are plain queries.
 * PgQueueManagerAdmin sits on top and makes a fresh PgAdmin for each server operation.
 */
#include "qm/pg_admin.h"

#include <algorithm>
#include <cstring>

#include "qm/admin_settings.h"
#include "qm/attributes.h"
#include "qm/call_rules.h"
#include "qm/descriptor_blob.h"
#include "qm/identifiers.h"
#include "qm/paths.h"
#include "qm/pg_schema.h"

namespace vx::qm::pg {

namespace {

// The value of attribute `a` in the one-row result `r`, as shown.
ShownAttribute shownValue(const std::string& label, const Attribute& a, const Result& r) {
  // Only the first cell of the result is read, so the query must select just this attribute's
  // column.
  if (a.character) return {label, r.text(0, 0), false};
  return shownNumber(label, a, r.integer(0, 0));
}

// The connections whose advisory lock a server session holds.
constexpr const char* kAliveExpression =
    "EXISTS (SELECT 1 FROM pg_locks l WHERE l.locktype = 'advisory' AND l.database = (SELECT oid FROM pg_database "
    "WHERE datname = current_database()) AND l.classid = ($1::int8)::oid AND l.objid = c.id::oid AND l.objsubid = 2 "
    "AND l.granted)";

}  // namespace

// Runs `body` between BEGIN and COMMIT. A body that refuses for its own reason sets `error`; one
// that fails on a database call leaves it empty, and the session's error is filled in here.
// `error` must therefore be empty on entry, or a database failure would be reported with the old
// text.
template <typename Body>
bool PgAdmin::inTransaction(std::string& error, Body body) {
  db_.defer("BEGIN");
  if (!body()) {
    if (error.empty()) error = "queue manager " + name_ + ": " + db_.error();
    // Statements still queued belong to the abandoned change and must not be sent ahead of the
    // ROLLBACK. On a lost connection there is nothing to send it to, and the server ends the
    // transaction itself.
    db_.dropDeferred();
    if (!db_.lost()) db_.exec("ROLLBACK");
    return false;
  }
  Result done = db_.run("COMMIT");
  // PostgreSQL answers COMMIT in an already failed transaction with the command tag ROLLBACK and
  // no error, so the tag has to be compared as well to know that the change was kept.
  if (!db_.check(done) || done.command() != "COMMIT") {
    error = "queue manager " + name_ + ": " + db_.error();
    return false;
  }
  return true;
}

bool PgAdmin::connect(const std::string& conninfo, std::string& error) {
  if (!db_.connect(conninfo)) {
    error = "cannot reach the PostgreSQL server: " + db_.error();
    return false;
  }
  return true;
}

bool PgAdmin::createQueueManager(const std::string& name, bool makeDefault, std::string& error) {
  // The pg:: prefix is needed: inside the class the bare name would find this member function
  // instead of the one that takes the session.
  return pg::createQueueManager(db_, name, makeDefault, error);
}
bool PgAdmin::deleteQueueManager(const std::string& name, std::string& error) {
  return pg::deleteQueueManager(db_, name, error);
}
bool PgAdmin::startQueueManager(const std::string& name, std::string& error) {
  return setRunning(db_, name, true, error);
}
bool PgAdmin::stopQueueManager(const std::string& name, std::string& error) {
  return setRunning(db_, name, false, error);
}
bool PgAdmin::listQueueManagers(std::vector<QueueManagerStatus>& out, std::string& error) {
  std::vector<CatalogEntry> entries;
  if (!pg::listQueueManagers(db_, entries, error)) return false;
  out.clear();
  // The last field carries an error text and is empty for a real queue manager;
  // PgQueueManagerAdmin::list fills it when the server cannot be asked.
  for (const auto& e : entries) out.push_back({e.name, e.running, e.isDefault, ""});
  return true;
}

// Makes `name` the queue manager that the later calls work on, connecting first if no session is
// open yet. An empty name is replaced by the default held on the server, and it is an error if
// there is none.
bool PgAdmin::open(const std::string& name, std::string& error) {
  if (!db_.isOpen() && !connect(configuredConninfo(), error)) return false;
  name_ = name;
  if (name_.empty() && !defaultQueueManager(db_, name_, error)) return false;
  if (name_.empty()) {
    error = "no queue manager named and no default set (vxqm --pg ... create NAME --default)";
    return false;
  }
  Result r = db_.run("SELECT lock_space, " + upToDate("$2") + " FROM vxqm.queue_managers WHERE name = $1",
                     {name_, schemaOf(name_)});
  // SQLSTATE 42P01 means undefined table: without the catalog table no queue manager can be found,
  // so the user gets the same answer as for an unknown name.
  if (!r.ok() && r.sqlState() == "42P01") {
    error = "no queue manager named '" + name_ + "'";
    return false;
  }
  if (!db_.check(r)) {
    error = db_.error();
    return false;
  }
  if (r.rows() == 0) {
    error = "no queue manager named '" + name_ + "'";
    return false;
  }
  space_ = r.integer(0, 0);
  schema_ = schemaOf(name_);
  // The second column is 0 when the schema is not up to date. It is brought up to date before the
  // search path is set, so later statements meet the tables they expect.
  if (r.integer(0, 1) == 0 && !bringUpToDate(db_, name_, error)) return false;
  // From here on unqualified table names such as queues and messages resolve in this queue
  // manager's schema. SET takes no bound parameters, so the schema name is joined into the text.
  if (!db_.check(db_.exec("SET search_path = " + schema_))) {
    error = db_.error();
    return false;
  }
  return true;
}

// Queues one UPDATE per setting, for the queue manager itself when `qid` is 0 and for that queue
// otherwise. Call it inside inTransaction: a setting refused halfway returns false, and the
// rollback then drops the ones before it. The deferred statements report no result here, so a
// failure in them shows up at the COMMIT.
bool PgAdmin::applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error) {
  for (const auto& [option, value] : settings) {
    SettingWrite w;
    if (!readSetting(option, value, qid == 0, type, w, error)) {
      // Tells a refusal of the user's setting apart from a failure of the database; the define and
      // alter calls reset it first.
      refusedSetting_ = true;
      return false;
    }
    // Both forms take two parameters, so the qmgr form names $2 in a test that is true for the 0
    // passed to it. The column comes from readSetting and is joined in, since a column name cannot
    // be bound; the value is bound.
    std::string sql = std::string("UPDATE ") + (qid == 0 ? "qmgr" : "queues") + " SET " + w.column + " = $1" +
                      (qid == 0 ? " WHERE id = 1 AND $2::int8 IS NOT NULL" : " WHERE qid = $2");
    if (w.character) {
      db_.defer(sql, {w.value, qid});
    } else {
      db_.defer(sql, {w.number, qid});
    }
  }
  // Waiting gets look at the queue again.
  if (qid != 0) db_.defer("SELECT pg_notify($1, '')", {queueChannel(space_, qid)});
  return true;
}

// Returns false in two ways: with `error` set when the queue does not exist, and with `error`
// untouched when the query failed. Callers outside inTransaction must fill in the session's error
// themselves, as showQueue and browse do.
bool PgAdmin::findQueue(const std::string& queue, std::int64_t& qid, int& type, std::string& error) {
  Result r = db_.run("SELECT qid, type FROM queues WHERE name = $1", {queue});
  if (!db_.check(r)) return false;
  if (r.rows() == 0) {
    error = "no queue named '" + queue + "'";
    return false;
  }
  qid = r.integer(0, 0);
  type = static_cast<int>(r.integer(0, 1));
  return true;
}

bool PgAdmin::defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                          std::string& error) {
  refusedSetting_ = false;
  // A type of 0 means that the type or settings were refused, before any transaction was begun.
  int t = definedQueueType(queue, type, settings, error);
  if (t == 0) {
    refusedSetting_ = true;
    return false;
  }
  return inTransaction(error, [&] {
    // With DO NOTHING an existing name gives no row instead of an SQL error, which lets the code
    // below answer in its own words. It also settles two defines of the same name at once: only
    // one gets a qid back.
    Result add = db_.run(
        "INSERT INTO queues (name, type, definition_type, creation_date, creation_time) VALUES ($1, $2, $3, $4, $5) "
        "ON CONFLICT (name) DO NOTHING RETURNING qid",
        {queue, t, t == kTypeModel ? kTemporaryDynamic : kPredefined, creationDate(), creationTime()});
    if (!db_.check(add)) return false;
    if (add.rows() == 0) {
      error = "queue " + queue + " already exists (use alter)";
      return false;
    }
    return applySettings(add.integer(0, 0), t, settings, error);
  });
}

bool PgAdmin::alterQueue(const std::string& queue, const Settings& settings, std::string& error) {
  refusedSetting_ = false;
  return inTransaction(error, [&] {
    std::int64_t qid = 0;
    int type = 0;
    // The queue's stored type goes to applySettings, because which settings are accepted may
    // depend on it.
    return findQueue(queue, qid, type, error) && applySettings(qid, type, settings, error);
  });
}

bool PgAdmin::alterQueueManager(const Settings& settings, std::string& error) {
  refusedSetting_ = false;
  // Queue id 0 selects the qmgr row, so there is no queue to look up.
  return inTransaction(error, [&] { return applySettings(0, 0, settings, error); });
}

bool PgAdmin::deleteQueue(const std::string& queue, bool purge, std::string& error) {
  // Declared outside the body because the number is needed again after the commit.
  std::int64_t depth = 0;
  bool done = inTransaction(error, [&] {
    std::int64_t qid = 0;
    int type = 0;
    if (!findQueue(queue, qid, type, error)) return false;
    // FOR UPDATE locks the queue's row until the transaction ends, so another transaction that
    // wants to change or delete the row waits for this one.
    Result counts = db_.run(
        "SELECT " + depthOf("$1") + ", "
        "(SELECT count(*) FROM opens WHERE qid = $1) FROM queues WHERE qid = $1 FOR UPDATE",
        {qid});
    if (!db_.check(counts)) return false;
    depth = counts.integer(0, 0);
    std::int64_t opens = counts.integer(0, 1);
    // A queue with 3 messages is refused as "holds 3 messages (add --purge)"; with `purge` set it
    // goes on to the next check.
    if (depth > 0 && !purge) {
      error = "queue " + queue + " holds " + std::to_string(depth) + " messages (add --purge)";
      return false;
    }
    // Open handles refuse the delete even with `purge`, which only covers messages.
    if (opens > 0) {
      error = "queue " + queue + " is open (" + std::to_string(opens) + " handles)";
      return false;
    }
    db_.defer("DELETE FROM messages WHERE qid = $1", {qid});
    db_.defer("DELETE FROM queues WHERE qid = $1", {qid});
    // PostgreSQL delivers notifications at commit, so whoever is woken finds the queue already
    // gone, and a rollback wakes nobody.
    db_.defer("SELECT pg_notify($1, '')", {queueChannel(space_, qid)});
    return true;
  });
  // This comes after the commit because PostgreSQL does not allow VACUUM inside a transaction
  // block. It is skipped when the delete failed or the queue was empty.
  if (done && depth > 0) vacuumCounts(db_, name_);
  return done;
}

bool PgAdmin::showQueueManager(ShownAttributes& out, std::string& error) {
  out.clear();
  Result running = db_.run("SELECT running FROM qmgr");
  if (!db_.check(running) || running.rows() != 1) {
    error = db_.error();
    return false;
  }
  out.push_back({"status", running.integer(0, 0) ? "running" : "stopped", false});
  std::vector<Incident> incidents;
  if (!listIncidents(incidents, error)) return false;
  // This count comes from the incident file on this machine, not from the server, unlike the
  // attributes that follow.
  out.push_back({"incidents", std::to_string(incidents.size()), true});
  out.push_back({"incident-file", incidentsPath(name_), false});
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = all[i];
    // Attributes that do not apply to a queue manager, or that have no stored column, are left
    // out.
    if (!(a.scope & kQueueManager) || a.column == nullptr) continue;
    Result r = db_.run(std::string("SELECT ") + a.column + " FROM qmgr");
    if (!db_.check(r) || r.rows() != 1) {
      error = db_.error();
      return false;
    }
    out.push_back(shownValue(shownLabel(a), a, r));
  }
  return true;
}

bool PgAdmin::showQueue(const std::string& queue, ShownAttributes& out, std::string& error) {
  out.clear();
  std::int64_t qid = 0;
  int type = 0;
  if (!findQueue(queue, qid, type, error)) {
    if (error.empty()) error = db_.error();
    return false;
  }
  out.push_back({"name", queue, false});
  // The scope limits the output to the attributes that this type of queue has.
  unsigned scope = scopeOfType(type);
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = all[i];
    if (!(a.scope & scope)) continue;
    // An attribute's value comes from one of three places: the depth is computed, one with a
    // column is read from the queues row, and what remains is an open count. In the last query the
    // queue is $2, because kAliveExpression already uses $1 for the lock space.
    Result r;
    if (a.selector == VXIA_CURRENT_Q_DEPTH) {
      r = db_.run("SELECT " + depthOf("$1"), {qid});
    } else if (a.column != nullptr) {
      r = db_.run(std::string("SELECT ") + a.column + " FROM queues WHERE qid = $1", {qid});
    } else {
      // Open counts leave out the opens of connections whose session is gone.
      r = db_.run(std::string("SELECT count(*) FROM opens o JOIN connections c ON c.id = o.conn WHERE o.qid = $2 "
                              "AND ") + (a.selector == VXIA_OPEN_INPUT_COUNT ? "o.input" : "o.output") +
                      " <> 0 AND " + kAliveExpression,
                  {space_, qid});
    }
    if (!db_.check(r) || r.rows() != 1) {
      error = db_.error();
      return false;
    }
    placeShown(out, a, type, shownValue(shownLabel(a), a, r));
  }
  if (type == kTypeLocal) {
    // State 4 marks messages set aside as damaged; purge removes these along with the available
    // ones.
    Result damaged = db_.run("SELECT count(*) FROM messages WHERE qid = $1 AND state = 4", {qid});
    if (!db_.check(damaged)) {
      error = db_.error();
      return false;
    }
    out.push_back({"damaged-messages", std::to_string(damaged.integer(0, 0)), true});
  }
  return true;
}

bool PgAdmin::listQueues(std::vector<QueueSummary>& out, std::string& error) {
  out.clear();
  Result r = db_.run(
      "SELECT name, type, " + depthOf("queues.qid") + " FROM queues ORDER BY name");
  if (!db_.check(r)) {
    error = db_.error();
    return false;
  }
  for (int i = 0; i < r.rows(); ++i) {
    QueueSummary q;
    q.name = r.text(i, 0);
    int t = static_cast<int>(r.integer(i, 1));
    q.type = queueTypeWord(t);
    // Only a local queue reports a depth; the other types keep the value QueueSummary starts with.
    if (t == kTypeLocal) q.depth = r.integer(i, 2);
    out.push_back(std::move(q));
  }
  return true;
}

// Shows messages without taking or changing them. `limit` caps the rows in `out`, while `total`
// counts all messages of the queue: with 250 messages and a limit of 100, `out` gets 100 entries
// and `total` is 250.
bool PgAdmin::browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
                     std::int64_t& total, std::string& error) {
  out.clear();
  total = 0;
  std::int64_t qid = 0;
  int type = 0;
  if (!findQueue(queue, qid, type, error)) {
    if (error.empty()) error = db_.error();
    return false;
  }
  Result count = db_.run("SELECT count(*) FROM messages WHERE qid = $1", {qid});
  Result r = db_.run(
      "SELECT seq, persistent, state, backout_count, md, data, expires, msg_id, correl_id FROM messages WHERE qid = $1 "
      "ORDER BY state, rank DESC, seq LIMIT $2",
      {qid, static_cast<std::int64_t>(limit)});
  if (!db_.check(count) || !db_.check(r)) {
    error = db_.error();
    return false;
  }
  total = count.integer(0, 0);
  std::int64_t now = wallMillis();
  for (int i = 0; i < r.rows(); ++i) {
    MessageSummary m;
    m.seq = r.integer(i, 0);
    m.persistent = r.integer(i, 1) != 0;
    m.state = static_cast<int>(r.integer(i, 2));
    std::int64_t expires = r.integer(i, 6);
    // An `expires` of 0 means that the message has no expiry time; otherwise it is a time in
    // milliseconds, compared with the clock of this machine.
    m.expired = expires != 0 && expires <= now;
    std::string_view md = r.bytes(i, 4);
    // Damage is judged here by whether the stored descriptor unpacks, not by the state column.
    m.damaged = !unpackDescriptor(md.data(), md.size(), m.md);
    if (m.damaged) {
      // The default descriptor replaces whatever a failed unpack left behind. The two identifiers
      // have columns of their own and are copied in, so a damaged message can still be told from
      // others.
      m.md = VXMD_DEFAULT;
      std::string_view id = r.bytes(i, 7), correl = r.bytes(i, 8);
      // The smaller of the two sizes keeps a longer stored value from writing past the field.
      std::memcpy(m.md.MessageId, id.data(), std::min(id.size(), sizeof m.md.MessageId));
      std::memcpy(m.md.CorrelationId, correl.data(), std::min(correl.size(), sizeof m.md.CorrelationId));
    }
    m.backoutCount = r.integer(i, 3);
    // The stored count replaces the one in the packed descriptor, since a back-out raises the
    // column only.
    m.md.BackoutCount = static_cast<VXLONG>(m.backoutCount);
    // The time left is shown in tenths of a second, rounded up: 250 ms gives (250 + 99) / 100 = 3,
    // and 1 ms still gives 1, so a live message never shows 0. Messages without an expiry time, or
    // already expired, keep the descriptor's own value.
    if (expires != 0 && !m.expired) m.md.Expiry = static_cast<VXLONG>((expires - now + 99) / 100);
    m.data = std::string(r.bytes(i, 5));
    out.push_back(std::move(m));
  }
  return true;
}

bool PgAdmin::purge(const std::string& queue, std::int64_t& removed, std::string& error) {
  removed = 0;
  bool done = inTransaction(error, [&] {
    std::int64_t qid = 0;
    int type = 0;
    if (!findQueue(queue, qid, type, error)) return false;
    // Messages inside a unit of work belong to it and stay; damaged ones go.
    Result r = db_.run("DELETE FROM messages WHERE qid = $1 AND state IN (0, 4)", {qid});
    if (!db_.check(r)) return false;
    removed = r.affected();
    return true;
  });
  // As in deleteQueue, this waits until the transaction is over.
  if (done && removed > 0) vacuumCounts(db_, name_);
  return done;
}

bool PgAdmin::listConnections(std::vector<ConnectionSummary>& out, std::string& error) {
  out.clear();
  // State 2 marks messages the connection got in its open unit of work, and state 1 those it put
  // there; endConnection restores the former and deletes the latter. The liveness test looks for
  // an advisory lock whose key is the lock space and the connection's id, so a row left by a dead
  // session shows as not alive.
  Result r = db_.run(std::string("SELECT c.id, c.pid, c.started, "
                                 "(SELECT count(*) FROM messages WHERE uow = c.id AND state = 2), "
                                 "(SELECT count(*) FROM messages WHERE uow = c.id AND state = 1), "
                                 "(SELECT count(*) FROM opens WHERE conn = c.id), ") +
                         kAliveExpression + " FROM connections c ORDER BY c.id",
                     {space_});
  if (!db_.check(r)) {
    error = db_.error();
    return false;
  }
  for (int i = 0; i < r.rows(); ++i) {
    ConnectionSummary c;
    c.id = r.integer(i, 0);
    c.pid = r.integer(i, 1);
    c.started = r.text(i, 2);
    c.got = r.integer(i, 3);
    c.put = r.integer(i, 4);
    c.opens = r.integer(i, 5);
    c.alive = r.integer(i, 6) != 0;
    out.push_back(std::move(c));
  }
  return true;
}

bool PgAdmin::listIncidents(std::vector<Incident>& out, std::string& error) {
  // A get that sets a damaged message aside reports it on the machine it
  // ran on, in the queue manager's incident file there.
  return readQueueManagerIncidents(name_, out, error);
}

// Backs out the connection's unit of work and removes its rows, as one transaction. The listing is
// read first so that connectionToEnd can refuse before anything changes; `force` is passed on to
// that decision.
bool PgAdmin::endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error) {
  std::vector<ConnectionSummary> all;
  if (!listConnections(all, error)) return false;
  if (!connectionToEnd(all, id, force, name_, ended, error)) return false;
  return inTransaction(error, [&] {
    // The row is locked first: a commit of the connection's unit either
    // came before (its work stays done) or finds the row gone (2009).
    Result row = db_.run("SELECT 1 FROM connections WHERE id = $1 FOR UPDATE", {id});
    if (!db_.check(row)) return false;
    // The channel name is finished in SQL, since the affected queues are known only there: lock
    // space 7 and queue 12 give "vxqm_7_12". It has to agree with the name queueChannel builds.
    const std::string prefix = "vxqm_" + std::to_string(space_) + "_";
    // Uncommitted puts are deleted, and uncommitted gets return to their queues with the back-out
    // count raised by one. UNION drops duplicate queue ids, so a queue with 3 puts undone and 2
    // gets restored is notified once.
    Result settled = db_.run(
        "WITH gone AS (DELETE FROM messages WHERE uow = $1 AND state = 1 RETURNING qid), "
        "kept AS (UPDATE messages SET state = 0, uow = 0, backout_count = backout_count + 1 WHERE uow = $1 AND "
        "state = 2 RETURNING qid), changed AS (SELECT qid FROM gone UNION SELECT qid FROM kept) "
        "SELECT qid, pg_notify($2 || qid, '') FROM changed",
        {id, prefix});
    if (!db_.check(settled)) return false;
    // Queues of definition type 3 owned by the connection go with it. Their messages and
    // everyone's opens on them are found through the queues rows, so those rows must be deleted
    // after both.
    db_.defer("DELETE FROM messages WHERE qid IN (SELECT qid FROM queues WHERE owner = $1 AND definition_type = 3)",
              {id});
    db_.defer("DELETE FROM opens WHERE conn = $1 OR qid IN (SELECT qid FROM queues WHERE owner = $1 AND "
              "definition_type = 3)",
              {id});
    db_.defer("DELETE FROM queues WHERE owner = $1 AND definition_type = 3", {id});
    db_.defer("DELETE FROM waiters WHERE conn = $1", {id});
    db_.defer("DELETE FROM connections WHERE id = $1", {id});
    // A live owner hears it on the control channel and breaks.
    db_.defer("SELECT pg_notify($1, $2)", {controlChannel(space_), std::to_string(id)});
    return true;
  });
}

namespace {
// A session on the configured server for one operation.
bool adminSession(PgAdmin& admin, std::string& error) { return admin.connect(configuredConninfo(), error); }
}  // namespace

bool PgQueueManagerAdmin::create(const std::string& name, bool makeDefault, std::string& error,
                                 const std::string& group) {
  // Groups work through file modes, which a server does not have, so the option is refused before
  // any connection is made.
  if (!group.empty()) {
    error = "--group applies to queue managers on this machine; PostgreSQL grants access through its roles";
    return false;
  }
  PgAdmin admin;
  // && stops at a failed connection, which leaves its reason in `error`; the session ends with
  // `admin` on return.
  return adminSession(admin, error) && admin.createQueueManager(name, makeDefault, error);
}

bool PgQueueManagerAdmin::remove(const std::string& name, std::string& error) {
  PgAdmin admin;
  return adminSession(admin, error) && admin.deleteQueueManager(name, error);
}

bool PgQueueManagerAdmin::start(const std::string& name, std::string& error) {
  PgAdmin admin;
  return adminSession(admin, error) && admin.startQueueManager(name, error);
}

bool PgQueueManagerAdmin::stop(const std::string& name, std::string& error) {
  PgAdmin admin;
  return adminSession(admin, error) && admin.stopQueueManager(name, error);
}

std::vector<QueueManagerStatus> PgQueueManagerAdmin::list() {
  PgAdmin admin;
  std::string error;
  std::vector<QueueManagerStatus> out;
  if (!adminSession(admin, error) || !admin.listQueueManagers(out, error)) {
    // The server's refusal is the one row, so the user sees why.
    out.clear();
    // The interface returns no error, so the reason travels in a row with an empty name; callers
    // must check for it before treating the row as a queue manager.
    out.push_back({"", false, false, error});
  }
  return out;
}

std::string PgQueueManagerAdmin::location() const {
  std::string conninfo = configuredConninfo();
  // With an empty connection string libpq falls back to its environment variables and built-in
  // defaults, and the text says so.
  return "postgresql: " + (conninfo.empty() ? std::string("(libpq defaults)") : conninfo);
}

// Refuses without contacting the server, leaving the message count untouched.
bool PgQueueManagerAdmin::backup(const std::string&, const std::string&, std::int64_t&, std::string& error) {
  error = "backup copies queue managers on this machine; one in PostgreSQL is backed up by the server's own tools "
          "(pg_dump --schema of its schema)";
  return false;
}

bool PgQueueManagerAdmin::restore(const std::string&, const std::string&, std::int64_t&, std::int64_t&,
                                  std::string& error) {
  error = "restore makes queue managers on this machine; one in PostgreSQL is restored by the server's own tools "
          "(pg_restore)";
  return false;
}

}  // namespace vx::qm::pg
