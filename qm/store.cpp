#include "qm/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>

#include "platform/os/ipc.h"
#include "qm/descriptor_blob.h"
#include "qm/sqlite_vfs.h"
#include "qm/wakeup.h"

namespace vx::qm {

namespace {

// Writers queue behind BEGIN IMMEDIATE. The wait starts with yields, since
// most transactions here last tens of microseconds, and backs off to short
// sleeps; it gives up only after a minute, when the holder is plainly stuck.
int busyHandler(void*, int attempt) {
  if (attempt < 50) {
    std::this_thread::yield();
  } else if (attempt < 2000) {
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  } else if (attempt < 62000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } else {
    return 0;
  }
  return 1;
}

// The indexes that matched gets use. Each leads with the queue and the
// identifier and ends in the get order (state, rank, arrival), so a get by
// identifier goes straight to its first match whatever the depth, and the
// planner never prefers the order index and scans. The partial ones leave
// out the many messages without a correlation or group identifier, stored
// as an empty blob (or, in rows of version 4 and before, as 24 zeros).
// Their conditions are inequalities, which the planner cannot take for a
// range of the index in place of the identifier's equality.
constexpr const char* kMatchIndexes = R"sql(
CREATE INDEX IF NOT EXISTS messages_msg_id ON messages (qid, msg_id, state, rank DESC, seq);
CREATE INDEX IF NOT EXISTS messages_correl_id ON messages (qid, correl_id, state, rank DESC, seq)
  WHERE correl_id <> x'' AND correl_id <> zeroblob(24);
CREATE INDEX IF NOT EXISTS messages_group_id ON messages (qid, group_id, state, rank DESC, seq)
  WHERE group_id <> x'' AND group_id <> zeroblob(24);
)sql";

constexpr const char* kSchema = R"sql(
CREATE TABLE qmgr (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  name TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  running INTEGER NOT NULL DEFAULT 1,
  creation_date TEXT NOT NULL DEFAULT '',
  creation_time TEXT NOT NULL DEFAULT '',
  ccsid INTEGER NOT NULL DEFAULT 1208,
  command_level INTEGER NOT NULL DEFAULT 500,
  platform INTEGER NOT NULL DEFAULT 3,
  max_handles INTEGER NOT NULL DEFAULT 256,
  max_msg_length INTEGER NOT NULL DEFAULT 4194304,
  max_priority INTEGER NOT NULL DEFAULT 9,
  max_uncommitted INTEGER NOT NULL DEFAULT 10000,
  syncpoint INTEGER NOT NULL DEFAULT 1,
  dist_lists INTEGER NOT NULL DEFAULT 1,
  trigger_interval INTEGER NOT NULL DEFAULT 999999999,
  authority_event INTEGER NOT NULL DEFAULT 0,
  inhibit_event INTEGER NOT NULL DEFAULT 0,
  local_event INTEGER NOT NULL DEFAULT 0,
  performance_event INTEGER NOT NULL DEFAULT 0,
  remote_event INTEGER NOT NULL DEFAULT 0,
  start_stop_event INTEGER NOT NULL DEFAULT 1,
  channel_auto_def INTEGER NOT NULL DEFAULT 0,
  channel_auto_def_event INTEGER NOT NULL DEFAULT 0,
  channel_auto_def_exit TEXT NOT NULL DEFAULT '',
  command_input_q_name TEXT NOT NULL DEFAULT 'VXQM.COMMAND.INPUT',
  dead_letter_q_name TEXT NOT NULL DEFAULT '',
  def_xmit_q_name TEXT NOT NULL DEFAULT '',
  next_dynamic INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE queues (
  qid INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  type INTEGER NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  base_q_name TEXT NOT NULL DEFAULT '',
  definition_type INTEGER NOT NULL DEFAULT 1,
  owner INTEGER NOT NULL DEFAULT 0,
  max_depth INTEGER NOT NULL DEFAULT 5000,
  max_msg_length INTEGER NOT NULL DEFAULT 4194304,
  inhibit_get INTEGER NOT NULL DEFAULT 0,
  inhibit_put INTEGER NOT NULL DEFAULT 0,
  def_priority INTEGER NOT NULL DEFAULT 0,
  def_persistence INTEGER NOT NULL DEFAULT 0,
  def_input_open_option INTEGER NOT NULL DEFAULT 2,
  shareability INTEGER NOT NULL DEFAULT 1,
  msg_delivery_sequence INTEGER NOT NULL DEFAULT 0,
  backout_threshold INTEGER NOT NULL DEFAULT 0,
  backout_requeue_name TEXT NOT NULL DEFAULT '',
  harden_get_backout INTEGER NOT NULL DEFAULT 1,
  initiation_q_name TEXT NOT NULL DEFAULT '',
  process_name TEXT NOT NULL DEFAULT '',
  trigger_control INTEGER NOT NULL DEFAULT 0,
  trigger_type INTEGER NOT NULL DEFAULT 1,
  trigger_depth INTEGER NOT NULL DEFAULT 1,
  trigger_msg_priority INTEGER NOT NULL DEFAULT 0,
  trigger_data TEXT NOT NULL DEFAULT '',
  retention_interval INTEGER NOT NULL DEFAULT 999999999,
  scope INTEGER NOT NULL DEFAULT 1,
  usage INTEGER NOT NULL DEFAULT 0,
  depth_high_limit INTEGER NOT NULL DEFAULT 80,
  depth_low_limit INTEGER NOT NULL DEFAULT 20,
  depth_high_event INTEGER NOT NULL DEFAULT 0,
  depth_low_event INTEGER NOT NULL DEFAULT 0,
  depth_max_event INTEGER NOT NULL DEFAULT 1,
  service_interval INTEGER NOT NULL DEFAULT 999999999,
  service_interval_event INTEGER NOT NULL DEFAULT 0,
  remote_q_name TEXT NOT NULL DEFAULT '',
  remote_q_mgr_name TEXT NOT NULL DEFAULT '',
  xmit_q_name TEXT NOT NULL DEFAULT '',
  creation_date TEXT NOT NULL DEFAULT '',
  creation_time TEXT NOT NULL DEFAULT ''
);
CREATE TABLE messages (
  seq INTEGER PRIMARY KEY,
  qid INTEGER NOT NULL,
  rank INTEGER NOT NULL,
  state INTEGER NOT NULL,
  uow INTEGER NOT NULL DEFAULT 0,
  persistent INTEGER NOT NULL,
  msg_id BLOB NOT NULL,
  correl_id BLOB NOT NULL,
  group_id BLOB NOT NULL,
  msg_seq INTEGER NOT NULL,
  backout_count INTEGER NOT NULL DEFAULT 0,
  md BLOB NOT NULL,
  data BLOB NOT NULL,
  expires INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX messages_expiry ON messages (qid, expires) WHERE expires <> 0;
CREATE INDEX messages_order ON messages (qid, state, rank DESC, seq);
CREATE INDEX messages_unit ON messages (uow) WHERE state <> 0;
CREATE TABLE connections (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  pid INTEGER NOT NULL,
  started TEXT NOT NULL DEFAULT ''
);
CREATE TABLE opens (
  id INTEGER PRIMARY KEY,
  conn INTEGER NOT NULL,
  qid INTEGER NOT NULL,
  input INTEGER NOT NULL,
  output INTEGER NOT NULL
);
CREATE INDEX opens_queue ON opens (qid);
CREATE INDEX opens_connection ON opens (conn);
)sql";

// The layout above and the steps below are the stored form of the data, so
// they spell the message states as numbers (MessageState: 0 visible, 3 the
// depth rows); a partial index on "state <> 0" serves exactly the
// statements that say the same.
static_assert(kVisible == 0 && kDepthRow == 3);

// The steps from each older layout to the next.
struct SchemaStep {
  std::int64_t from;
  const char* sql;
  const char* moreSql = nullptr;
};
const SchemaStep kSchemaSteps[] = {
    // 1 lacked message expiry.
    {1,
     "ALTER TABLE messages ADD COLUMN expires INTEGER NOT NULL DEFAULT 0;"
     "CREATE INDEX messages_expiry ON messages (qid, expires) WHERE expires <> 0;"},
    // 2 kept depths in the queues table; they move to depth rows.
    {2,
     "INSERT OR REPLACE INTO messages (seq, qid, rank, state, uow, persistent, msg_id, correl_id, group_id, "
     "msg_seq, md, data) SELECT -qid, -qid, 0, 3, 0, 1, zeroblob(24), zeroblob(24), zeroblob(24), depth, x'', x'' "
     "FROM queues"},
    // 3 matched by message and group identifier without an index, and its
    // correlation index did not serve the get order.
    {3, "DROP INDEX IF EXISTS messages_correl_id;", kMatchIndexes},
    // 4 stored a missing correlation or group identifier as 24 zeros, which
    // its partial indexes left out; from 5 on it is an empty blob, which
    // they would have indexed. The old rows stay as they are:
    // both forms read as zeros and neither is indexed.
    {4, "DROP INDEX IF EXISTS messages_correl_id; DROP INDEX IF EXISTS messages_group_id;", kMatchIndexes},
};

// What a failure to open names: only a file SQLite cannot read as a
// database is "not a queue-manager database"; a full disk or files the
// process may not write are something else, and said so.
std::string openProblem(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return "the disk of the queue manager is full: ";
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return "the queue manager's files cannot be written (read-only or not accessible): ";
    case SQLITE_IOERR:
      return "the queue manager's files cannot be read or written: ";
    default:
      return "not a queue-manager database: ";
  }
}

}  // namespace

std::string sqlState(MessageState state) { return std::to_string(static_cast<int>(state)); }

const std::string& createDepthSql() {
  static const std::string sql =
      "INSERT OR REPLACE INTO messages (seq, qid, rank, state, uow, persistent, msg_id, correl_id, group_id, "
      "msg_seq, md, data) VALUES (-?1, -?1, 0, " + sqlState(kDepthRow) +
      ", 0, 1, zeroblob(24), zeroblob(24), zeroblob(24), 0, x'', x'')";
  return sql;
}

const std::string& selectMessageSql(const MessageMatch& match) {
  // Every shape is made once: the text is also the key of the statement
  // cache, looked up on every get.
  static const auto shapes = [] {
    std::array<std::string, 64> all;
    for (unsigned bits = 0; bits < all.size(); ++bits) {
      std::string sql =
          "SELECT seq, rank, persistent, md, data, backout_count, expires, msg_id, correl_id, group_id FROM messages "
          "WHERE qid = ? AND state = " +
          sqlState(kVisible) + " AND (expires = 0 OR expires > ?)";
      if (bits & 16) {
        sql += " AND seq = ?";
      } else {
        // The conditions on zero identifiers name the partial indexes'
        // own, so that the planner may use them.
        if (bits & 1) sql += " AND msg_id = ?";
        if (bits & 2) sql += " AND correl_id = ? AND correl_id <> x'' AND correl_id <> zeroblob(24)";
        if (bits & 4) sql += " AND group_id = ? AND group_id <> x'' AND group_id <> zeroblob(24)";
        if (bits & 8) sql += " AND msg_seq = ?";
      }
      if (bits & 32) sql += " AND (rank < ? OR (rank = ? AND seq > ?))";
      all[bits] = sql + " ORDER BY rank DESC, seq LIMIT 1";
    }
    return all;
  }();
  unsigned bits = (match.msgId ? 1u : 0u) | (match.correlId ? 2u : 0u) | (match.groupId ? 4u : 0u) |
                  (match.sequence ? 8u : 0u) | (match.underCursor ? 16u : 0u) | (match.afterCursor ? 32u : 0u);
  if (match.underCursor) bits &= 16u;
  return shapes[bits];
}

void packStoredDescriptor(const VXMD& md, std::string& out) {
  VXMD rest = md;
  std::memset(rest.MessageId, 0, sizeof rest.MessageId);
  std::memset(rest.CorrelationId, 0, sizeof rest.CorrelationId);
  std::memset(rest.GroupId, 0, sizeof rest.GroupId);
  packDescriptor(rest, out);
}

void bindIdentifier(Statement& s, int index, const VXBYTE* id) {
  static constexpr VXBYTE kNone[24] = {};
  s.bindBlobInPlace(index, id, std::memcmp(id, kNone, sizeof kNone) == 0 ? 0 : sizeof kNone);
}

void readIdentifier(const Statement& s, int column, VXBYTE* out) {
  std::size_t n = std::min<std::size_t>(s.bytes(column), 24);
  if (n > 0) std::memcpy(out, s.blob(column), n);
  std::memset(out + n, 0, 24 - n);
}

bool readStoredDescriptor(const Statement& s, int mdColumn, int idColumn, VXMD& md) {
  if (!unpackDescriptor(s.blob(mdColumn), s.bytes(mdColumn), md)) return false;
  readIdentifier(s, idColumn, md.MessageId);
  readIdentifier(s, idColumn + 1, md.CorrelationId);
  readIdentifier(s, idColumn + 2, md.GroupId);
  return true;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bind(int index, std::string_view text) {
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t length) {
  // A zero-length blob is stored as an empty blob, never as NULL.
  static const char empty = 0;
  sqlite3_bind_blob64(stmt_, index, length ? data : &empty, length, SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindBlobInPlace(int index, const void* data, std::size_t length) {
  static const char empty = 0;
  sqlite3_bind_blob64(stmt_, index, length ? data : &empty, length, SQLITE_STATIC);
  return *this;
}

bool Statement::step() {
  code_ = sqlite3_step(stmt_);
  return code_ == SQLITE_ROW;
}

int Statement::run() {
  while ((code_ = sqlite3_step(stmt_)) == SQLITE_ROW) {
  }
  return code_;
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  int n = sqlite3_column_bytes(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
}

const void* Statement::blob(int column) const { return sqlite3_column_blob(stmt_, column); }

std::size_t Statement::bytes(int column) const {
  return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

Database::~Database() { close(); }

void Database::close() {
  cache_.clear();
  recent_ = {};
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
  sync_ = -1;
  shared_ = nullptr;
  logFrames_ = 0;
  crossedThreshold_ = false;
}

bool Database::open(const std::string& path, bool create) {
  close();
  if (!create && !os::pathExists(path)) {
    error_ = "no database at " + path;
    return false;
  }
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  if (sqlite3_open_v2(path.c_str(), &db_, flags, vfsName()) != SQLITE_OK) {
    error_ = db_ ? sqlite3_errmsg(db_) : "cannot open " + path;
    close();
    return false;
  }
  sqlite3_busy_handler(db_, busyHandler, nullptr);
  sqlite3_extended_result_codes(db_, 0);
  // The journal mode is checked, not only set: a foreign or damaged file
  // fails here rather than on the first put.
  if (int rc = exec("PRAGMA journal_mode=WAL"); rc != SQLITE_OK) {
    error_ = openProblem(rc) + sqlite3_errmsg(db_);
    close();
    return false;
  }
  exec("PRAGMA foreign_keys=OFF");
  setFullSync(true);
  bool ok = create ? createSchema() : checkSchema();
  if (!ok) close();
  return ok;
}

bool Database::createSchema() {
  Statement* id = cached("PRAGMA application_id");
  if (id == nullptr || !id->step()) return false;
  bool fresh = id->integer(0) == 0;
  id->reset();
  if (!fresh) return checkSchema();
  if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return false;
  if (exec(kSchema) != SQLITE_OK || exec(kMatchIndexes) != SQLITE_OK ||
      exec(("PRAGMA application_id=" + std::to_string(kApplicationId)).c_str()) != SQLITE_OK ||
      exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str()) != SQLITE_OK) {
    std::string why = error_;
    exec("ROLLBACK");
    error_ = "cannot create the database: " + why;
    return false;
  }
  if (exec("COMMIT") != SQLITE_OK) return false;
  return true;
}

bool Database::checkSchema() {
  Statement* id = cached("PRAGMA application_id");
  Statement* version = cached("PRAGMA user_version");
  if (id == nullptr || version == nullptr || !id->step() || !version->step()) {
    int rc = id == nullptr || version == nullptr ? sqlite3_errcode(db_) : id->code() != SQLITE_ROW ? id->code() : version->code();
    error_ = openProblem(rc) + error_;
    return false;
  }
  std::int64_t app = id->integer(0), user = version->integer(0);
  id->reset();
  version->reset();
  if (app != kApplicationId) {
    error_ = "not a queue-manager database (foreign SQLite file)";
    return false;
  }
  // Older layouts are brought up to date in place, one step at a time, by
  // whoever opens the database first; each step is one transaction that
  // looks at the version again once it holds the write lock.
  for (const SchemaStep& step : kSchemaSteps) {
    if (user != step.from) continue;
    if (exec("BEGIN IMMEDIATE") != SQLITE_OK) return false;
    Statement* again = cached("PRAGMA user_version");
    bool still = again != nullptr && again->step() && again->integer(0) == step.from;
    if (again) again->reset();
    if (still && (exec(step.sql) != SQLITE_OK || (step.moreSql != nullptr && exec(step.moreSql) != SQLITE_OK) ||
                  exec(("PRAGMA user_version=" + std::to_string(step.from + 1)).c_str()) != SQLITE_OK)) {
      std::string why = error_;
      exec("ROLLBACK");
      error_ = "cannot upgrade the queue-manager database: " + why;
      return false;
    }
    if (exec("COMMIT") != SQLITE_OK) return false;
    cache_.clear();
  recent_ = {};
    user = step.from + 1;
  }
  if (user != kSchemaVersion) {
    error_ = "queue-manager database of an unknown version " + std::to_string(user);
    return false;
  }
  Statement* probe = cached("SELECT name FROM qmgr WHERE id = 1");
  if (probe == nullptr || !probe->step()) {
    error_ = "queue-manager database is damaged: " + error_;
    return false;
  }
  probe->reset();
  return true;
}

Statement* Database::cached(std::string_view sql) {
  Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(sql.data()) >> 3 ^ sql.size()) % recent_.size()];
  if (recent.statement != nullptr && recent.length == sql.size() &&
      std::memcmp(recent.text, sql.data(), sql.size()) == 0) {
    recent.statement->reset();
    return recent.statement;
  }
  auto it = cache_.find(sql);
  if (it != cache_.end()) {
    it->second->reset();
    // The entry names the cache's own copy of the text, which lives as
    // long as the statement.
    recent = {it->first.data(), it->first.size(), it->second.get()};
    return it->second.get();
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    error_ = sqlite3_errmsg(db_);
    sqlite3_finalize(stmt);
    return nullptr;
  }
  auto owned = std::make_unique<Statement>(stmt);
  Statement* raw = owned.get();
  cache_.emplace(std::string(sql), std::move(owned));
  return raw;
}

int Database::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) error_ = message ? message : sqlite3_errstr(rc);
  sqlite3_free(message);
  return rc;
}

void Database::setFullSync(bool full) {
  int wanted = full ? 1 : 0;
  if (sync_ == wanted) return;
  // Shared, SQLite itself always commits without a sync; a full-sync
  // commit flushes the log afterwards (WriteTransaction::commit).
  if (shared_ != nullptr || exec(full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL") == SQLITE_OK) {
    sync_ = wanted;
  }
}

namespace {
// A shared database's log is copied back once it holds this many frames
// (SQLite's own threshold)...
constexpr int kCheckpointFrames = 1000;
// ...and, should that not let it start over, by every commit that finds it
// this long, before the writers' turn is given up.
constexpr int kRestartFrames = 4 * kCheckpointFrames;

// The writers' turn held for the life of the object.
class WritersTurn {
 public:
  explicit WritersTurn(Wakeup& shared) : shared_(shared) { shared_.lockWriters(); }
  ~WritersTurn() { shared_.unlockWriters(); }
  WritersTurn(const WritersTurn&) = delete;
  WritersTurn& operator=(const WritersTurn&) = delete;

 private:
  Wakeup& shared_;
};

}  // namespace

int Database::onLogCommit(void* self, sqlite3* db, const char*, int frames) {
  // The frames this connection wrote since its last commit tell whether
  // this commit took the log past the threshold, as one commit does
  // between two starts of the log (should that one not checkpoint, a
  // killed process, the log's growth to kRestartFrames still ends).
  int written = 0, unused = 0;
  sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &written, &unused, 1);
  auto* database = static_cast<Database*>(self);
  database->logFrames_ = frames;
  database->crossedThreshold_ = frames >= kCheckpointFrames && frames - written < kCheckpointFrames;
  return SQLITE_OK;
}

void Database::shareWith(Wakeup* shared) {
  if (exec("PRAGMA synchronous=NORMAL") != SQLITE_OK) return;
  shared_ = shared;
  // SQLite's automatic checkpoint runs inside COMMIT, while the committer
  // still holds its turn in the writers' queue, so every other writer
  // would wait for the copy (milliseconds, once per thousand log frames).
  // In its place the commit notes the size of the log, and the committer
  // checkpoints itself (WriteTransaction::commit).
  int unused = 0;
  sqlite3_db_status(db_, SQLITE_DBSTATUS_CACHE_WRITE, &unused, &unused, 1);
  sqlite3_wal_hook(db_, onLogCommit, this);
}

void Database::checkpointWithinTurn() {
  if (logFrames_ < kRestartFrames) return;
  logFrames_ = 0;
  crossedThreshold_ = false;
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void Database::checkpointAfterTurn() {
  if (!crossedThreshold_ || shared_ == nullptr) return;
  crossedThreshold_ = false;
  // Passive checkpoints copy what no reader still needs and wait for
  // nobody. The bulk of the log is copied beside the other writers. The
  // log starts over at a write only once all of it has been copied, which
  // under a steady stream of writers would never happen: so the frames
  // written meanwhile are copied in a second pass holding the writers'
  // turn (skipped when the first could not copy all it saw: a reader still
  // needs the log, which then cannot start over anyway).
  int logFrames = 0, copied = 0;
  if (sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) != SQLITE_OK ||
      copied < logFrames) {
    return;
  }
  WritersTurn turn(*shared_);
  sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

bool Database::syncLog() {
  // The log file as SQLite holds it open for this connection: syncing any
  // descriptor of the file would do, but this one is sure to be the file
  // SQLite writes, through our own file layer.
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || log == nullptr ||
      log->pMethods == nullptr) {
    return false;
  }
  return log->pMethods->xSync(log, SQLITE_SYNC_NORMAL) == SQLITE_OK;
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }
int Database::changes() const { return sqlite3_changes(db_); }

int Database::run(std::string_view sql) {
  Statement* s = cached(sql);
  if (s == nullptr) return SQLITE_ERROR;
  int rc = s->run();
  s->reset();
  if (rc == SQLITE_DONE) return SQLITE_OK;
  error_ = sqlite3_errmsg(db_);
  return rc;
}

// The transaction statements are prepared once: they run around every call.
WriteTransaction::WriteTransaction(Database& db, bool ahead) : db_(db) {
  if (db_.shared() != nullptr) {
    db_.shared()->lockWriters(ahead);
    queued_ = true;
  }
  ok_ = db_.run("BEGIN IMMEDIATE") == SQLITE_OK;
  done_ = !ok_;
  if (!ok_) leaveQueue();
}

WriteTransaction::~WriteTransaction() {
  if (!done_) db_.run("ROLLBACK");
  leaveQueue();
}

void WriteTransaction::leaveQueue() {
  if (queued_) db_.shared()->unlockWriters();
  queued_ = false;
}

bool WriteTransaction::commit() {
  if (done_) return false;
  done_ = true;
  if (db_.run("COMMIT") != SQLITE_OK) {
    if (!sqlite3_get_autocommit(db_.handle())) db_.run("ROLLBACK");
    leaveQueue();
    return false;
  }
  // The log is copied back after the turn, mostly beside the next writers
  // (checkpointAfterTurn); only a log that did not start over that way
  // is copied before the turn is given up.
  if (queued_) db_.checkpointWithinTurn();
  // The next writer may begin while this commit's log is flushed; a
  // commit that needs its log on disk waits for the flush that covers it.
  const bool durable = db_.shared() != nullptr && db_.fullSync();
  const std::uint32_t mark = durable ? db_.shared()->flushMark() : 0;
  leaveQueue();
  if (durable && !db_.shared()->flushLog(mark, [this] { return db_.syncLog(); })) {
    db_.setError("the log of the queue manager could not be synced");
    unflushed_ = true;
    return false;
  }
  db_.checkpointAfterTurn();
  return true;
}

ReadTransaction::ReadTransaction(Database& db) : db_(db) { ok_ = db_.run("BEGIN") == SQLITE_OK; }

ReadTransaction::~ReadTransaction() {
  if (ok_) db_.run("COMMIT");
}

}  // namespace vx::qm
