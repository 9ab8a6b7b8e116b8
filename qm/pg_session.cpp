#include "qm/pg_session.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/attributes.h"
#include "qm/descriptor_blob.h"
#include "qm/identifiers.h"
#include "qm/pg_schema.h"

namespace vx::qm::pg {

namespace {

std::int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string state(MessageState s) { return std::to_string(static_cast<int>(s)); }

// The queue's depth counts every message it holds but the damaged: those
// visible, put in a unit and got in a unit (which may yet come back). The
// schema's triggers keep it (pg_schema.cpp) and count the three lowest
// states.
static_assert(kVisible == 0 && kPutInUnit == 1 && kGotInUnit == 2 && kDamaged > kGotInUnit);

// Messages with an expiry are found through their own partial index. The
// expiry is a time (never 0 or below when set); naming its range, not only
// "<> 0", keeps a generic plan on that small index whatever the statistics
// said when the plan was made, instead of walking the queue's whole order
// index.
std::string hasExpiry(const std::string& alias) {
  return alias + "expires <> 0 AND " + alias + "expires > 0";
}

const std::string kQueueColumns =
    std::string("qid, name, type, definition_type, owner, base_q_name, ") +
    depthOf("queues.qid") + ", max_depth, max_msg_length, inhibit_get, inhibit_put, def_priority, def_persistence, "
    "def_input_open_option, shareability, msg_delivery_sequence, "
    "EXISTS (SELECT 1 FROM messages m WHERE m.qid = queues.qid AND " + hasExpiry("m.") + ")";

// A new message goes straight into the partition of its persistence: the
// server spares routing it through the parent table, and the other
// partition's indexes stay out of the transaction.
constexpr const char* kPersistentMessages = "messages_persistent";
constexpr const char* kTransientMessages = "messages_transient";

// Discards queue $1's visible messages that expired by $2; rows another
// get holds are passed over: they are that get's to settle.
const std::string kDiscardExpired =
    "DELETE FROM messages WHERE (seq, persistent) IN (SELECT seq, persistent FROM messages WHERE qid = $1 AND " +
    hasExpiry("") + " AND expires <= $2 AND state = " + state(kVisible) + " FOR UPDATE SKIP LOCKED)";

void loadQueue(const Result& r, QueueInfo& q) {
  q.qid = r.integer(0, 0);
  q.name = r.text(0, 1);
  q.type = static_cast<int>(r.integer(0, 2));
  q.definitionType = static_cast<int>(r.integer(0, 3));
  q.owner = r.integer(0, 4);
  q.baseName = r.text(0, 5);
  q.depth = r.integer(0, 6);
  q.maxDepth = r.integer(0, 7);
  q.maxMessageLength = r.integer(0, 8);
  q.inhibitGet = static_cast<int>(r.integer(0, 9));
  q.inhibitPut = static_cast<int>(r.integer(0, 10));
  q.defaultPriority = static_cast<int>(r.integer(0, 11));
  q.defaultPersistence = static_cast<int>(r.integer(0, 12));
  q.defaultInput = static_cast<int>(r.integer(0, 13));
  q.shareability = static_cast<int>(r.integer(0, 14));
  q.deliverySequence = static_cast<int>(r.integer(0, 15));
}

// The connections other than $1 whose advisory lock in lock space $2 no
// server session holds: their owners are gone.
constexpr const char* kDeadConnections =
    "SELECT c.id FROM connections c WHERE c.id <> $1 AND NOT EXISTS (SELECT 1 FROM pg_locks l "
    "WHERE l.locktype = 'advisory' AND l.database = (SELECT oid FROM pg_database WHERE datname = current_database()) "
    "AND l.classid = ($2::int8)::oid AND l.objid = c.id::oid AND l.objsubid = 2 AND l.granted)";

}  // namespace

// The column of takeVisible's row that says whether its queue holds
// messages with an expiry.
constexpr int kTakeExpiringColumn = 9;

// ---------------------------------------------------------------- waits

class PgSession::Watch final : public QueueWatch {
 public:
  Watch(PgSession& owner, std::int64_t qid)
      : owner_(owner), qid_(qid), channel_(queueChannel(owner.space_, qid)) {}
  ~Watch() override {
    // Sent with the session's next statement: a waiter row left a moment
    // longer only costs a notification nobody needs.
    if (registered_) owner_.db_.defer("DELETE FROM waiters WHERE qid = $1 AND conn = $2", {qid_, owner_.id_});
  }

  bool sleep(std::int64_t micros) override {
    if (!registered_) {
      // The first sleep listens and enters the queue's waiters; a change
      // committed before the entry went unannounced, so it reports a
      // change and the core looks once more, now announced to.
      if (owner_.listening_.count(qid_) == 0) {
        if (!owner_.ok(owner_.db_.exec("LISTEN " + channel_))) return false;
        owner_.listening_.insert(qid_);
      }
      if (!owner_.ok(owner_.db_.run("INSERT INTO waiters (qid, conn) VALUES ($1, $2) ON CONFLICT DO NOTHING",
                                    {qid_, owner_.id_}))) {
        return false;
      }
      registered_ = true;
      lastLook_ = os::monotonicMicros();
      return true;
    }
    // The backstop: a notification lost to the race of a put with this
    // waiter's entry, or to anything else, delays the get by at most
    // kBackstopMicros, after which the sleep reports a change and the core
    // looks at the queue again.
    std::int64_t now = os::monotonicMicros();
    std::int64_t backstop = lastLook_ + kBackstopMicros - now;
    if (backstop <= 0) {
      lastLook_ = now;
      return true;
    }
    std::int64_t span = std::min(micros, backstop);
    int ms = static_cast<int>(std::max<std::int64_t>(1, (span + 999) / 1000));
    // The sleep shows itself before it looks for a wake: a wake() that
    // came first is seen here, one that comes later raises the signal.
    owner_.sleeping_.store(true);
    if (owner_.woken_.exchange(false)) {
      owner_.sleeping_.store(false);
      return true;
    }
    int n = owner_.db_.waitForNotification({channel_}, &owner_.cancel_, ms);
    owner_.sleeping_.store(false);
    if (n == -1) {
      owner_.woken_.store(false);
      owner_.cancel_.clear();
      return true;
    }
    if (n == -2) owner_.failure_ = StoreFailure::kLost;
    if (n > 0 || os::monotonicMicros() - lastLook_ >= kBackstopMicros) {
      lastLook_ = os::monotonicMicros();
      return true;
    }
    return false;
  }

 private:
  PgSession& owner_;
  std::int64_t qid_;
  std::string channel_;
  bool registered_ = false;
  std::int64_t lastLook_ = os::monotonicMicros();
};

std::unique_ptr<QueueWatch> PgSession::watch(std::int64_t qid) {
  // A wake of an earlier call is spent; one from now on ends the sleep. (A
  // signal an earlier wake left raised only makes the first sleep end at
  // once, and the core look again.)
  woken_.store(false);
  return std::make_unique<Watch>(*this, qid);
}

void PgSession::wake(std::int64_t) {
  // Other sessions were told by the transaction that changed the queue;
  // what is left is a sleep of this session's own (a disconnect from
  // another thread ending a wait). Every put of this session also comes
  // here, while nothing of this session sleeps: the signal, two system
  // calls, is raised only for a sleep under way. Raising it is safe from
  // any thread.
  woken_.store(true);
  if (sleeping_.load()) cancel_.raise();
}

// ---------------------------------------------------------------- open/close

PgSession::~PgSession() { disconnect(); }

bool PgSession::failed() {
  if (db_.lost()) {
    failure_ = StoreFailure::kLost;
  } else {
    failure_ = StoreFailure::kFailed;
  }
  return false;
}

bool PgSession::ok(const Result& r) {
  if (db_.check(r)) return true;
  if (db_.lost()) {
    failure_ = StoreFailure::kLost;
  } else if (r.sqlState().rfind("53", 0) == 0) {
    // Class 53: insufficient resources (a full disk, out of memory).
    failure_ = StoreFailure::kNoSpace;
  } else {
    failure_ = StoreFailure::kFailed;
  }
  return false;
}

bool PgSession::connect(const std::string& name, QueueManagerLimits& limits, bool& unknown) {
  unknown = false;
  failure_ = StoreFailure::kFailed;
  if (!cancel_.open().ok()) return false;
  if (!db_.connect(configuredConninfo())) return false;
  connectName_ = name;
  Result known = db_.run("SELECT " + upToDate("$2") + " FROM vxqm.queue_managers WHERE name = $1",
                         {name, schemaOf(name)});
  if (!known.ok() && known.sqlState() == "42P01") {
    unknown = true;  // no catalog: no queue manager at all
    db_.close();
    return false;
  }
  if (!ok(known) || known.rows() == 0) {
    unknown = known.ok();
    db_.close();
    return false;
  }
  if (known.integer(0, 0) == 0) {
    std::string error;
    if (!bringUpToDate(db_, name, error)) {
      db_.close();
      return false;
    }
  }
  // The connection's row, its advisory lock and its LISTEN on the control
  // channel come in one transaction: no recovery sees the row without the
  // lock, and no stop after the running flag was read goes unheard.
  db_.defer("SET search_path = " + schemaOf(name));
  // Every statement is prepared once per session (pg_client.h); a generic
  // plan spares planning it again at each call, and the partition a
  // message lies in is pruned when the statement runs.
  db_.defer("SET plan_cache_mode = force_generic_plan");
  db_.defer("BEGIN");
  Result q = db_.run(
      "SELECT running, max_msg_length, max_uncommitted, max_handles, name, lock_space, "
      "current_setting('synchronous_commit') IN ('off', 'local') FROM qmgr");
  if (!ok(q) || q.rows() != 1 || q.integer(0, 0) == 0) {
    db_.close();
    return false;
  }
  limits.maxMessageLength = q.integer(0, 1);
  limits.maxUncommitted = q.integer(0, 2);
  limits.maxHandles = q.integer(0, 3);
  limits.name = q.text(0, 4);
  space_ = q.integer(0, 5);
  // A server whose commits do not wait for their log by default still
  // makes a persistent message durable before its put returns.
  lazyByDefault_ = q.integer(0, 6) != 0;
  control_ = controlChannel(space_);
  Result add = db_.run(
      "INSERT INTO connections (pid, backend, host, started) VALUES ($1, pg_backend_pid(), "
      "coalesce(host(inet_client_addr()), 'local'), $2) RETURNING id",
      {static_cast<std::int64_t>(os::processId()), creationDate() + " " + creationTime()});
  if (!ok(add)) {
    db_.close();
    return false;
  }
  std::int64_t id = add.integer(0, 0);
  // Its own shard of the kept depths (pg_schema.cpp); a setting made in a
  // transaction that commits stays for the session.
  db_.defer("SELECT set_config('vxqm.depth_shard', $1, false)", {std::to_string(id % 64)});
  db_.defer("SELECT pg_advisory_lock(($1::int8)::int4, ($2::int8)::int4)", {space_, id});
  db_.defer("LISTEN " + control_);
  Result done = db_.run("COMMIT");
  if (!ok(done) || done.command() != "COMMIT") {
    db_.close();
    return false;
  }
  id_ = id;
  name_ = limits.name;
  broken_ = false;
  ended_ = false;
  failure_ = StoreFailure::kNone;
  recoverDeadConnections();
  return true;
}

bool PgSession::removeConnection() {
  db_.defer("DELETE FROM waiters WHERE conn = $1", {id_});
  db_.defer("DELETE FROM opens WHERE conn = $1", {id_});
  db_.defer("DELETE FROM connections WHERE id = $1", {id_});
  return true;
}

void PgSession::disconnect() {
  // Closing the server session gives up the advisory lock with it.
  db_.close();
  id_ = 0;
  inWrite_ = inRead_ = false;
  notified_.clear();
  found_.clear();
  listening_.clear();
  lastDeadLook_ = 0;
}

bool PgSession::lost() {
  if (id_ == 0) return false;
  if (broken_) return true;
  if (db_.lost() || !db_.pollInput()) {
    broken_ = true;
    return true;
  }
  std::set<std::string> payloads;
  if (db_.takeNotification(control_, &payloads)) {
    // An empty payload is a stop or a delete of the queue manager; a
    // number names the connection an administrator ended.
    for (const auto& p : payloads) {
      if (p.empty() || p == std::to_string(id_)) broken_ = ended_ = true;
    }
  }
  return broken_;
}

bool PgSession::reconnect(QueueManagerLimits& limits) {
  if (ended_) {
    failure_ = StoreFailure::kFailed;
    return false;
  }
  std::string name = connectName_;
  // The old server session is closed first: its advisory lock goes with it
  // (if the server still had it), so the recovery that connect() runs
  // backs out the old connection's unit at once.
  disconnect();
  bool unknown = false;
  if (connect(name, limits, unknown)) return true;
  connectName_ = name;
  // Whatever stopped this attempt (a server still starting, or one that
  // went down again between the connect and its first statements), the
  // link is still down: the call reports 2009 and the next one tries again.
  // Only a stop, a delete or an administrator's end (ended_) is for good.
  db_.close();
  failure_ = StoreFailure::kLost;
  return false;
}

// ---------------------------------------------------------------- transactions

bool PgSession::openTransaction(const char* begin) {
  if (db_.lost()) {
    failure_ = StoreFailure::kLost;
    return false;
  }
  failure_ = StoreFailure::kNone;
  exchangesAtBegin_ = db_.exchanges();
  db_.defer(begin);
  return true;
}

bool PgSession::openWrite() {
  if (!openTransaction("BEGIN")) return false;
  inWrite_ = true;
  notified_.clear();
  found_.clear();
  return true;
}

bool PgSession::beginWrite(Durability durability) {
  if (!openWrite()) return false;
  // A lazy commit may be lost in a server crash but never reorders: what
  // it wrote is durable once any later durable commit is. Non-persistent
  // messages live in an unlogged table, whose commits wait for no log
  // flush in any case.
  if (durability == Durability::kLazy) {
    db_.defer("SET LOCAL synchronous_commit TO off");
  } else if (lazyByDefault_) {
    db_.defer("SET LOCAL synchronous_commit TO on");
  }
  return true;
}

bool PgSession::commit() {
  if (!inWrite_) return false;
  inWrite_ = false;
  found_.clear();
  if (!notified_.empty()) {
    // The waiters of the queues changed are told in a transaction of its
    // own right after the commit, in the same exchange: a transaction that
    // notifies takes one server-wide lock at its commit, and this one
    // writes nothing, so it never holds that lock through a log flush.
    if (notified_.size() == 1) {
      // The usual case, one queue: the smallest statement that asks.
      const std::int64_t qid = *notified_.begin();
      db_.after("SELECT pg_notify($1, '') FROM waiters WHERE qid = $2 LIMIT 1", {queueChannel(space_, qid), qid});
    } else {
      std::string qids = "{";
      for (std::int64_t qid : notified_) qids += (qids.size() > 1 ? "," : "") + std::to_string(qid);
      db_.after(
          "SELECT pg_notify($1 || w.qid, '') FROM (SELECT DISTINCT qid FROM waiters WHERE qid = ANY($2::int8[])) w",
          {"vxqm_" + std::to_string(space_) + "_", qids + "}"});
    }
    notified_.clear();
  }
  Result r = db_.run("COMMIT");
  if (!ok(r)) {
    db_.dropDeferred();
    if (!db_.lost()) db_.exec("ROLLBACK");
    return false;
  }
  // A COMMIT of a transaction that had failed is a rollback.
  if (r.command() != "COMMIT") {
    failure_ = StoreFailure::kFailed;
    return false;
  }
  return true;
}

void PgSession::rollback() {
  inWrite_ = false;
  found_.clear();
  notified_.clear();
  bool sent = db_.exchanges() != exchangesAtBegin_;
  db_.dropDeferred();
  // Nothing reached the server yet (the BEGIN was still deferred): nothing
  // to undo.
  if (sent && !db_.lost()) db_.exec("ROLLBACK");
}

bool PgSession::beginRead() {
  if (!openTransaction("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")) return false;
  inRead_ = true;
  return true;
}

void PgSession::endRead() {
  inRead_ = false;
  bool sent = db_.exchanges() != exchangesAtBegin_;
  db_.dropDeferred();
  if (sent && !db_.lost()) db_.exec("COMMIT");
}

void PgSession::notifyAtCommit(std::int64_t qid) { notified_.insert(qid); }

// ---------------------------------------------------------------- queues

bool PgSession::readQueue(std::int64_t qid, QueueInfo& info) {
  static const std::string sql = "SELECT " + kQueueColumns + " FROM queues WHERE qid = $1";
  Result r = db_.run(sql, {qid});
  if (!ok(r)) return false;
  if (r.rows() == 0) {
    failure_ = StoreFailure::kNone;  // no queue is no failure
    return false;
  }
  loadQueue(r, info);
  noteExpiring(info.qid, r.integer(0, 16) != 0);
  return true;
}

bool PgSession::readQueue(const std::string& name, QueueInfo& info) {
  static const std::string sql = "SELECT " + kQueueColumns + " FROM queues WHERE name = $1";
  Result r = db_.run(sql, {name});
  if (!ok(r)) return false;
  if (r.rows() == 0) {
    failure_ = StoreFailure::kNone;
    return false;
  }
  loadQueue(r, info);
  noteExpiring(info.qid, r.integer(0, 16) != 0);
  return true;
}

bool PgSession::nextDynamicNumber(std::int64_t& number) {
  Result r = db_.run("UPDATE qmgr SET next_dynamic = next_dynamic + 1 RETURNING next_dynamic");
  if (!ok(r) || r.rows() != 1) return failed();
  number = r.integer(0, 0);
  return true;
}

bool PgSession::createFromModel(std::int64_t model, const std::string& name, std::int64_t owner) {
  db_.defer(
      "INSERT INTO queues (name, type, description, definition_type, owner, max_depth, max_msg_length, "
      "inhibit_get, inhibit_put, def_priority, def_persistence, def_input_open_option, shareability, "
      "msg_delivery_sequence, backout_threshold, backout_requeue_name, harden_get_backout, "
      "initiation_q_name, process_name, trigger_control, trigger_type, trigger_depth, "
      "trigger_msg_priority, trigger_data, retention_interval, scope, usage, depth_high_limit, "
      "depth_low_limit, depth_high_event, depth_low_event, depth_max_event, service_interval, "
      "service_interval_event, creation_date, creation_time) "
      "SELECT $1, 1, description, definition_type, $2, max_depth, max_msg_length, inhibit_get, "
      "inhibit_put, def_priority, def_persistence, def_input_open_option, shareability, "
      "msg_delivery_sequence, backout_threshold, backout_requeue_name, harden_get_backout, "
      "initiation_q_name, process_name, trigger_control, trigger_type, trigger_depth, "
      "trigger_msg_priority, trigger_data, retention_interval, scope, usage, depth_high_limit, "
      "depth_low_limit, depth_high_event, depth_low_event, depth_max_event, service_interval, "
      "service_interval_event, $3, $4 FROM queues WHERE qid = $5",
      {name, owner, creationDate(), creationTime(), model});
  return true;
}

bool PgSession::dropQueue(std::int64_t qid) {
  db_.defer("DELETE FROM messages WHERE qid = $1", {qid});
  db_.defer("DELETE FROM opens WHERE qid = $1", {qid});
  db_.defer("DELETE FROM queues WHERE qid = $1", {qid});
  // Its waiters find it gone.
  notifyAtCommit(qid);
  return true;
}

bool PgSession::inputHeld(std::int64_t qid, int& held) {
  // The queue's row is locked for the rest of the transaction, so that two
  // exclusive opens on two machines take turns instead of both finding the
  // queue free.
  Result r = db_.run(
      "SELECT coalesce((SELECT max(input) FROM opens WHERE qid = $1 AND input <> 0), 0) FROM queues WHERE qid = $1 "
      "FOR UPDATE",
      {qid});
  if (!ok(r)) return false;
  held = r.rows() == 0 ? 0 : static_cast<int>(r.integer(0, 0));
  return true;
}

bool PgSession::addOpen(std::int64_t qid, int input, bool output, std::int64_t& row) {
  Result r = db_.run("INSERT INTO opens (conn, qid, input, output) VALUES ($1, $2, $3, $4) RETURNING id",
                     {id_, qid, input, output ? 1 : 0});
  if (!ok(r) || r.rows() != 1) return failed();
  row = r.integer(0, 0);
  return true;
}

bool PgSession::removeOpen(std::int64_t row) {
  db_.defer("DELETE FROM opens WHERE id = $1", {row});
  return true;
}

bool PgSession::countOtherOpens(std::int64_t qid, std::int64_t row, std::int64_t& count) {
  Result r = db_.run("SELECT count(*) FROM opens WHERE qid = $1 AND id <> $2", {qid, row});
  if (!ok(r)) return false;
  count = r.integer(0, 0);
  return true;
}

bool PgSession::countOpens(std::int64_t qid, bool input, std::int64_t& count) {
  Result r = db_.run(input ? "SELECT count(*) FROM opens WHERE qid = $1 AND input <> 0"
                           : "SELECT count(*) FROM opens WHERE qid = $1 AND output <> 0",
                     {qid});
  if (!ok(r)) return false;
  count = r.integer(0, 0);
  return true;
}

bool PgSession::countUnitMessages(std::int64_t qid, std::int64_t owner, std::int64_t& count) {
  static const std::string any =
      "SELECT count(*) FROM messages WHERE qid = $1 AND state IN (" + state(kPutInUnit) + ", " + state(kGotInUnit) + ")";
  static const std::string mine = any + " AND uow = $2";
  Result r = owner == 0 ? db_.run(any, {qid}) : db_.run(mine, {qid, owner});
  if (!ok(r)) return false;
  count = r.integer(0, 0);
  return true;
}

// ---------------------------------------------------------------- attributes

bool PgSession::readAttribute(const Attribute& a, std::int64_t qid, std::int64_t& number, std::string& text) {
  if (a.selector == VXIA_CURRENT_Q_DEPTH) {
    // The depth is counted here, not kept in a column.
    QueueInfo info;
    if (!readQueue(qid, info)) return failure_ != StoreFailure::kNone ? false : failed();
    number = info.depth;
    return true;
  }
  Result r = qid == 0 ? db_.run(std::string("SELECT ") + a.column + " FROM qmgr WHERE id = 1")
                      : db_.run(std::string("SELECT ") + a.column + " FROM queues WHERE qid = $1", {qid});
  if (!ok(r)) return false;
  if (r.rows() != 1) return failed();
  if (a.character) {
    text = r.text(0, 0);
  } else {
    number = r.integer(0, 0);
  }
  return true;
}

bool PgSession::writeAttribute(const Attribute& a, std::int64_t qid, std::int64_t number, const std::string& text) {
  std::string sql = std::string("UPDATE queues SET ") + a.column + " = $1 WHERE qid = $2";
  if (a.character) {
    db_.defer(sql, {text, qid});
  } else {
    db_.defer(sql, {number, qid});
  }
  // Waiting gets look at the inhibits again.
  notifyAtCommit(qid);
  return true;
}

// ---------------------------------------------------------------- messages

bool PgSession::insertMessage(std::int64_t qid, int rank, MessageState st, bool persistent, const VXMD& md,
                              const void* data, std::size_t length, bool /*countDepth: the depth is counted*/) {
  // Expiry counts in tenths of a second from the put.
  std::int64_t expires = md.Expiry > 0 ? wallMillis() + static_cast<std::int64_t>(md.Expiry) * 100 : 0;
  std::string packed = packDescriptor(md);
  std::vector<Param> params{qid, rank, static_cast<int>(st), st == kVisible ? std::int64_t{0} : id_,
                            persistent ? 1 : 0, Param::bytes(md.MessageId, 24), Param::bytes(md.CorrelationId, 24),
                            Param::bytes(md.GroupId, 24), static_cast<std::int64_t>(md.MessageSequenceNumber),
                            Param::bytes(packed.data(), packed.size()), Param::bytes(data, length), expires};
  auto insert = [](const char* table) {
    return std::string("INSERT INTO ") + table +
           " (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data, "
           "expires) VALUES ($1, $2, $3, $4, $5 <> 0, $6, $7, $8, $9, $10, $11, $12)";
  };
  static const std::string intoPersistent = insert(kPersistentMessages), intoTransient = insert(kTransientMessages);
  if (st == kVisible) notifyAtCommit(qid);
  db_.defer(persistent ? intoPersistent : intoTransient, std::move(params));
  return true;
}

bool PgSession::putVisible(const VisiblePut& put, bool& done) {
  done = false;
  if (!beginWrite(put.persistent ? Durability::kDurable : Durability::kLazy)) return false;
  const VXMD& md = *put.md;
  const QueueInfo& seen = *put.seen;
  std::int64_t expires = md.Expiry > 0 ? wallMillis() + static_cast<std::int64_t>(md.Expiry) * 100 : 0;
  std::string packed = packDescriptor(md);
  std::vector<Param> params{put.qid, put.rank, put.persistent ? 1 : 0, Param::bytes(md.MessageId, 24),
                            Param::bytes(md.CorrelationId, 24), Param::bytes(md.GroupId, 24),
                            static_cast<std::int64_t>(md.MessageSequenceNumber), Param::bytes(packed.data(), packed.size()),
                            Param::bytes(put.data, put.length), expires, seen.type, seen.definitionType,
                            seen.inhibitPut, seen.maxMessageLength, seen.maxDepth, seen.defaultPriority,
                            seen.defaultPersistence, seen.deliverySequence, put.openedQid, put.seenOpened->type,
                            put.seenOpened->inhibitPut};
  // The row goes in only while the queue is as the caller's rules saw it
  // and not full, and the queue opened still lets puts through; the
  // statement goes with the COMMIT, so the put costs one exchange. The
  // depth is read as readQueue reads it.
  auto insert = [](const char* table) {
    return std::string("INSERT INTO ") + table +
           " (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data, "
           "expires) SELECT $1, $2, " + state(kVisible) + ", 0, $3 <> 0, $4, $5, $6, $7, $8, $9, $10 FROM queues q "
           "WHERE q.qid = $1 AND q.type = $11 AND q.definition_type = $12 AND q.inhibit_put = $13 AND "
           "q.max_msg_length = $14 AND q.max_depth = $15 AND q.def_priority = $16 AND q.def_persistence = $17 AND "
           "q.msg_delivery_sequence = $18 AND " + depthOf("$1") + " < q.max_depth AND "
           "($19 = $1 OR EXISTS (SELECT 1 FROM queues a WHERE a.qid = $19 AND a.type = $20 AND a.inhibit_put = $21))";
  };
  static const std::string intoPersistent = insert(kPersistentMessages), intoTransient = insert(kTransientMessages);
  Result inserted;
  db_.defer(put.persistent ? intoPersistent : intoTransient, std::move(params), &inserted);
  notifyAtCommit(put.qid);
  if (!commit()) return false;
  done = inserted.affected() == 1;
  return true;
}

bool PgSession::addDepth(std::int64_t, std::int64_t) {
  // The schema's triggers keep the depth with every write of messages.
  return true;
}

void PgSession::noteExpiring(std::int64_t qid, bool any) {
  if (any) {
    expiring_.insert(qid);
  } else {
    expiring_.erase(qid);
  }
}

bool PgSession::discardExpired(std::int64_t qid, std::int64_t nowMillis) {
  // The get read its queue a moment ago: when no message of it had an
  // expiry then, none has run out now (an expiry is at least a tenth of a
  // second), and the statement is spared.
  if (expiring_.count(qid) == 0) return true;
  db_.defer(kDiscardExpired, {qid, nowMillis});
  return true;
}

std::string PgSession::findStatement(const MessageQuery& query, std::vector<Param>& params) const {
  const MessageMatch& match = query.match;
  params = {query.qid, query.nowMillis, static_cast<std::int64_t>(query.capacity)};
  std::string sql =
      "SELECT seq, rank, persistent, md, substring(data FROM 1 FOR ($3::int8)::int4), octet_length(data), "
      "backout_count, expires FROM messages WHERE qid = $1 AND state = " + state(kVisible) +
      " AND (expires = 0 OR expires > $2)";
  auto next = [&](Param p) {
    params.push_back(std::move(p));
    return "$" + std::to_string(params.size());
  };
  if (match.underCursor) {
    sql += " AND seq = " + next(query.cursorSeq);
  } else {
    const VXMD& keys = *query.keys;
    // The conditions on zero identifiers name the partial indexes' own.
    if (match.msgId) sql += " AND msg_id = " + next(Param::bytes(keys.MessageId, 24));
    if (match.correlId) {
      sql += " AND correl_id = " + next(Param::bytes(keys.CorrelationId, 24)) +
             " AND correl_id <> '\\x000000000000000000000000000000000000000000000000'::bytea";
    }
    if (match.groupId) {
      sql += " AND group_id = " + next(Param::bytes(keys.GroupId, 24)) +
             " AND group_id <> '\\x000000000000000000000000000000000000000000000000'::bytea";
    }
    if (match.sequence) sql += " AND msg_seq = " + next(static_cast<std::int64_t>(keys.MessageSequenceNumber));
    if (match.afterCursor) {
      std::string rank = next(query.cursorRank);
      std::string seq = next(query.cursorSeq);
      sql += " AND (rank < " + rank + " OR (rank = " + rank + " AND seq > " + seq + "))";
    }
  }
  sql += " ORDER BY rank DESC, seq LIMIT 1";
  // In a write transaction the message found is this get's until it ends;
  // other gets pass over it to the next one instead of waiting.
  if (inWrite_) sql += " FOR UPDATE SKIP LOCKED";
  return sql;
}

void PgSession::loadFound(const Result& r, int column, const MessageQuery& query, FoundMessage& message) {
  message.seq = r.integer(0, column);
  message.rank = r.integer(0, column + 1);
  message.persistent = r.integer(0, column + 2) != 0;
  std::string_view md = r.bytes(0, column + 3);
  message.descriptorBytes = md.size();
  message.readable = unpackDescriptor(md.data(), md.size(), message.md);
  message.length = static_cast<std::size_t>(r.integer(0, column + 5));
  message.backoutCount = r.integer(0, column + 6);
  message.expiresMillis = r.integer(0, column + 7);
  if (message.readable) {
    std::string_view head = r.bytes(0, column + 4);
    std::size_t copy = std::min({message.length, query.capacity, head.size()});
    if (copy > 0) std::memcpy(query.buffer, head.data(), copy);
  }
  found_[message.seq] = message.persistent;
}

bool PgSession::findMessage(const MessageQuery& query, FoundMessage& message, bool& found) {
  std::vector<Param> params;
  std::string sql = findStatement(query, params);
  Result r = db_.run(sql, params);
  if (!ok(r)) return false;
  found = r.rows() == 1;
  if (found) loadFound(r, 0, query, message);
  return true;
}

bool PgSession::readQueueAndFind(const MessageQuery& query, bool discard, QueueInfo& info, bool& queueFound,
                                 FoundMessage& message, bool& found) {
  queueFound = found = false;
  // A queue known to hold messages with an expiry has them discarded in
  // the same exchange, before the look; one that shows them only now has
  // them discarded with the commit (the message found is never one).
  bool known = expiring_.count(query.qid) != 0;
  if (discard && known && !discardExpired(query.qid, query.nowMillis)) return false;
  std::vector<Param> params;
  std::string sql = "SELECT " + kQueueColumns + ", m.* FROM queues LEFT JOIN LATERAL (" +
                    findStatement(query, params) + ") m ON true WHERE queues.qid = $1";
  Result r = db_.run(sql, params);
  if (!ok(r)) return false;
  if (r.rows() == 0) {
    failure_ = StoreFailure::kNone;
    return true;
  }
  queueFound = true;
  loadQueue(r, info);
  noteExpiring(info.qid, r.integer(0, 16) != 0);
  found = !r.isNull(0, 17);
  if (found) loadFound(r, 17, query, message);
  if (discard && !known && !discardExpired(query.qid, query.nowMillis)) return false;
  return true;
}

bool PgSession::takeVisible(const MessageQuery& query, std::int64_t openedQid, bool acceptTruncated,
                            FoundMessage& message, bool& done) {
  done = false;
  // The transaction runs at the server's own durability. When that waits
  // for the log, a persistent message's deletion is committed durably, and
  // a transient one's, which writes nothing to the log, waits for no flush.
  // When it does not, the statement raises it for a persistent message
  // (SET LOCAL, through set_config).
  if (!openWrite()) return false;
  // Expired messages go first, as every get that meets their queue
  // discards them: at once when the queue was known to hold messages with
  // an expiry; otherwise the statement says whether it holds any, and a
  // queue that does has them discarded right after (below). A queue
  // without them is spared a statement per get.
  const bool discardFirst = expiring_.count(query.qid) != 0;
  if (discardFirst) db_.defer(kDiscardExpired, {query.qid, query.nowMillis});
  std::vector<Param> params;
  std::string find = findStatement(query, params);
  auto next = [&](Param p) {
    params.push_back(std::move(p));
    return "$" + std::to_string(params.size());
  };
  std::string opened = next(openedQid);
  std::string truncate = next(acceptTruncated ? 1 : 0);
  // The statement depends on the find alone (its text numbers the
  // parameters that follow): it is made once per kind of find.
  const bool alias = openedQid != query.qid;
  std::string& sql = takeStatements_[find + (alias ? " alias" : "") + (lazyByDefault_ ? " lazy" : "")];
  if (sql.empty()) sql = takeStatement(find, alias ? opened : std::string(), truncate, lazyByDefault_);
  Result taken;
  db_.defer(sql, std::move(params), &taken);
  if (!commit()) return false;
  if (taken.rows() != 1) return true;
  loadFound(taken, 0, query, message);
  found_.clear();
  done = true;
  const bool expiring = taken.integer(0, kTakeExpiringColumn) != 0;
  noteExpiring(query.qid, expiring);
  if (expiring && !discardFirst) {
    // The message is taken and committed; the discard is a step of its own
    // (its loss in a crash only brings the expired messages back to be
    // discarded again).
    if (!beginWrite(Durability::kLazy)) return true;
    db_.defer(kDiscardExpired, {query.qid, query.nowMillis});
    (void)commit();  // a failure shows in the next call (a lost link) or the next get discards them
    failure_ = StoreFailure::kNone;
  }
  return true;
}

std::string PgSession::takeStatement(const std::string& find, const std::string& opened, const std::string& truncate,
                                     bool raiseDurability) {
  const std::string size = std::to_string(sizeof(VXMD));
  // m: the message the usual find would lock. w: the places (i in the
  // stored bytes, o in the descriptor) its descriptor's groups lead to,
  // walked as unpackDescriptor walks them (a leading 00 00 marks the
  // difference form), one group of two header bytes and its literals at a
  // time while a header fits. The places only grow, and the walk stops at
  // a group that overruns the bytes, so the descriptor decodes exactly when
  // some place is the end of the bytes with the descriptor filled (a group
  // that overfills it leaves o past the size for good). d: the message
  // deleted only when its queue (and the queue opened) allow gets, it
  // decodes and its data fits or may be cut; otherwise nothing is taken and
  // the core's usual steps decide.
  return
      "WITH RECURSIVE m (seq, rank, persistent, md, head, length, backout_count, expires) AS (" + find +
      "), w (i, o) AS (SELECT CASE WHEN octet_length(m.md) >= 2 AND get_byte(m.md, 0) = 0 AND "
      "get_byte(m.md, 1) = 0 THEN 2 ELSE 0 END, 0 FROM m "
      "UNION ALL SELECT w.i + 2 + get_byte(m.md, w.i + 1), w.o + get_byte(m.md, w.i) + get_byte(m.md, w.i + 1) "
      "FROM w, m WHERE w.i + 2 <= octet_length(m.md)), "
      "d AS (DELETE FROM messages x USING m WHERE x.seq = m.seq AND x.persistent = m.persistent "
      "AND EXISTS (SELECT 1 FROM queues q WHERE q.qid = $1 AND q.inhibit_get = 0) "
      + (opened.empty() ? std::string()
                        : "AND EXISTS (SELECT 1 FROM queues a WHERE a.qid = " + opened + " AND a.inhibit_get = 0) ") +
      "AND EXISTS (SELECT 1 FROM w WHERE w.i = octet_length(m.md) AND w.o = " + size + ") "
      "AND (m.length <= $3 OR " + truncate + " <> 0) "
      "RETURNING m.seq, m.rank, m.persistent, m.md, m.head, m.length, m.backout_count, m.expires, "
      + (raiseDurability ? "set_config('synchronous_commit', CASE WHEN m.persistent THEN 'on' ELSE "
                           "current_setting('synchronous_commit') END, true), "
                         : "NULL::text, ") +
      "EXISTS (SELECT 1 FROM messages e WHERE e.qid = $1 AND " + hasExpiry("e.") + ")) "
      "SELECT * FROM d";
}

int PgSession::knownPersistence(std::int64_t seq) const {
  auto it = found_.find(seq);
  return it == found_.end() ? -1 : it->second ? 1 : 0;
}

std::string PgSession::rowCondition(std::int64_t seq, std::vector<Param>& params) const {
  params.push_back(seq);
  std::string sql = " WHERE seq = $" + std::to_string(params.size());
  // Naming the partition spares a look into the other one.
  if (int p = knownPersistence(seq); p >= 0) sql += p ? " AND persistent" : " AND NOT persistent";
  return sql;
}

bool PgSession::removeMessage(std::int64_t, std::int64_t seq) {
  std::vector<Param> params;
  std::string where = rowCondition(seq, params);
  db_.defer("DELETE FROM messages" + where, std::move(params));
  return true;
}

bool PgSession::markGot(std::int64_t seq) {
  std::vector<Param> params{id_};
  std::string where = rowCondition(seq, params);
  db_.defer("UPDATE messages SET state = " + state(kGotInUnit) + ", uow = $1" + where, std::move(params));
  return true;
}

bool PgSession::readIdentifiers(std::int64_t seq, StoredIdentifiers& ids) {
  Result r = db_.run("SELECT msg_id, correl_id, group_id, msg_seq FROM messages WHERE seq = $1", {seq});
  if (!ok(r)) return false;
  if (r.rows() != 1) return failed();
  auto copy = [&](int column, VXBYTE* out) {
    std::string_view b = r.bytes(0, column);
    std::memcpy(out, b.data(), std::min<std::size_t>(b.size(), 24));
  };
  copy(0, ids.messageId);
  copy(1, ids.correlationId);
  copy(2, ids.groupId);
  ids.sequenceNumber = static_cast<VXLONG>(r.integer(0, 3));
  return true;
}

bool PgSession::markDamaged(std::int64_t seq) {
  std::vector<Param> params;
  std::string where = rowCondition(seq, params);
  db_.defer("UPDATE messages SET state = " + state(kDamaged) + ", uow = 0" + where, std::move(params));
  return true;
}

bool PgSession::moveMessage(std::int64_t seq, std::int64_t qid, const VXMD& md) {
  std::string packed = packDescriptor(md);
  std::vector<Param> params{qid, Param::bytes(packed.data(), packed.size())};
  std::string where = rowCondition(seq, params);
  db_.defer("UPDATE messages SET qid = $1, rank = 0, expires = 0, md = $2" + where, std::move(params));
  notifyAtCommit(qid);
  return true;
}

bool PgSession::deadLetterQueue(std::int64_t except, std::int64_t& qid, std::string& name) {
  Result r = db_.run(
      "SELECT q.qid, q.name FROM qmgr m JOIN queues q ON q.name = m.dead_letter_q_name WHERE q.type = 1 AND q.qid <> $1",
      {except});
  if (!ok(r)) return false;
  qid = 0;
  name.clear();
  if (r.rows() > 0) {
    qid = r.integer(0, 0);
    name = r.text(0, 1);
  }
  return true;
}

// ---------------------------------------------------------------- units of work

bool PgSession::registered(bool& known) {
  // The row stays locked to the commit: an administrator's end of this
  // connection either comes before (and the commit hears of it) or after.
  Result r = db_.run("SELECT 1 FROM connections WHERE id = $1 FOR UPDATE", {id_});
  if (!ok(r)) return false;
  known = r.rows() == 1;
  return true;
}

bool PgSession::settle(std::int64_t owner, bool commit, std::set<std::int64_t>* touched) {
  // One statement: what leaves, what stays (made visible, or given back
  // with its backout count raised), and the waiters of every queue changed.
  const std::string leaving = state(commit ? kGotInUnit : kPutInUnit);
  const std::string staying = state(commit ? kPutInUnit : kGotInUnit);
  const std::string restore = commit ? "state = 0, uow = 0" : "state = 0, uow = 0, backout_count = backout_count + 1";
  Result r = db_.run(
      "WITH gone AS (DELETE FROM messages WHERE uow = $1 AND state = " + leaving + " RETURNING qid), "
      "kept AS (UPDATE messages SET " + restore + " WHERE uow = $1 AND state = " + staying + " RETURNING qid), "
      "changed AS (SELECT qid FROM gone UNION SELECT qid FROM kept) "
      "SELECT qid FROM changed",
      {owner});
  if (!ok(r)) return false;
  for (int i = 0; i < r.rows(); ++i) {
    std::int64_t qid = r.integer(i, 0);
    notified_.insert(qid);
    if (touched != nullptr) touched->insert(qid);
  }
  return true;
}

bool PgSession::settleUnit(bool commit, std::set<std::int64_t>& touched) { return settle(id_, commit, &touched); }

// ---------------------------------------------------------------- recovery

bool PgSession::anyDeadConnection() {
  // pg_locks is read at most every kDeadLookMicros: a waiting get asks at
  // every slice of its sleep, and the look walks the server's lock table.
  std::int64_t now = os::monotonicMicros();
  if (lastDeadLook_ != 0 && now - lastDeadLook_ < kDeadLookMicros) return false;
  lastDeadLook_ = now;
  Result r = db_.run(std::string("SELECT EXISTS (") + kDeadConnections + ")", {id_, space_});
  return ok(r) && r.integer(0, 0) != 0;
}

bool PgSession::endConnection(std::int64_t owner) {
  if (!settle(owner, false, nullptr)) return false;
  // Its temporary dynamic queues go with it, messages and opens included.
  Result temps = db_.run("SELECT qid FROM queues WHERE owner = $1 AND definition_type = 3", {owner});
  if (!ok(temps)) return false;
  for (int i = 0; i < temps.rows(); ++i) dropQueue(temps.integer(i, 0));
  db_.defer("DELETE FROM opens WHERE conn = $1", {owner});
  db_.defer("DELETE FROM waiters WHERE conn = $1", {owner});
  db_.defer("DELETE FROM connections WHERE id = $1", {owner});
  return true;
}

bool PgSession::recoverDeadConnectionsHere() {
  Result dead = db_.run(kDeadConnections, {id_, space_});
  if (!ok(dead)) return false;
  for (int i = 0; i < dead.rows(); ++i) {
    std::int64_t owner = dead.integer(i, 0);
    // Whoever takes the dead connection's lock recovers it; the lock is
    // free only once its session is gone, and held to this commit.
    Result mine = db_.run("SELECT pg_try_advisory_xact_lock(($1::int8)::int4, ($2::int8)::int4)", {space_, owner});
    if (!ok(mine)) return false;
    if (mine.integer(0, 0) == 0) continue;
    if (!endConnection(owner)) return false;
  }
  return true;
}

bool PgSession::recoverDeadConnections() {
  if (!beginWrite(Durability::kDurable)) return false;
  if (!recoverDeadConnectionsHere()) {
    rollback();
    return false;
  }
  return commit();
}

}  // namespace vx::qm::pg
