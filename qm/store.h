// The SQLite store's database layer: one database per queue manager (WAL
// mode), its schema, and small RAII wrappers over statements and write
// transactions. Only the SQLite store's files (sqlite_*.cpp, store.cpp and
// the admin tool's sqlite_admin.cpp) use it.
//
// Writers always begin with BEGIN IMMEDIATE, so a transaction never has to
// upgrade a read lock (the cause of unresolvable "database is locked"), and
// a busy handler waits for the writer in front for as long as it takes.
// Thread-safety: a Database and its statements belong to one thread at a
// time (the connection that owns it serialises its calls).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "qm/queue_store.h"

struct sqlite3;
struct sqlite3_stmt;

namespace vx::qm {

class Wakeup;

// The application id stamped into every queue-manager database; a database
// without it is foreign.
inline constexpr std::int32_t kApplicationId = 0x5658514D;
// 2: message expiry; 3: depth rows; 4: indexes for matched gets; 5: a
// missing correlation or group identifier stored as an empty blob, and the
// identifiers kept out of the stored descriptor (storedDescriptor below)
inline constexpr std::int32_t kSchemaVersion = 5;

// A queue's depth lives in a row of its own in the messages table (seq and
// qid both -qid, state kDepthRow, the count in msg_seq), not in the queues
// table: the row shares its page with the queue's messages while the queue
// is short, so a put or get writes one page less.
// Adds ?1 to the depth of queue ?2.
inline constexpr const char* kAddDepthSql = "UPDATE messages SET msg_seq = msg_seq + ?1 WHERE seq = -?2";
// The depth of the queue of the current queues row, as an expression.
inline constexpr const char* kDepthExpression = "(SELECT msg_seq FROM messages WHERE seq = -queues.qid)";
// Makes (or resets to 0) the depth row of queue ?1.
const std::string& createDepthSql();
// The number of message state `state` as SQL text, for statements that
// name states.
std::string sqlState(MessageState state);

// The SELECT of the first message a get or browse takes: seq, rank,
// persistent, md, data, backout_count, expires, msg_id, correl_id, group_id
// of the visible, unexpired messages of one queue in get order. Its parameters are the queue, the
// time now (milliseconds), then the cursor's seq (underCursor) or the
// identifiers matched in the order of MessageMatch, then rank, rank, seq of
// the cursor (afterCursor). Every shape is served by an index that yields
// its first match without a scan of the queue.
const std::string& selectMessageSql(const MessageMatch& match);

class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binders count parameters from 1 and return *this for chaining.
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, std::string_view text);
  Statement& bindBlob(int index, const void* data, std::size_t length);
  // As bindBlob, without a copy.
  // REQUIRES: the bytes stay unchanged until the statement has run.
  Statement& bindBlobInPlace(int index, const void* data, std::size_t length);
  // One step: true when a row is ready, false when done or on error (see
  // Database::lastCode).
  bool step();
  // Steps to completion; returns the SQLite result code (SQLITE_DONE on
  // success).
  int run();
  std::int64_t integer(int column) const;
  std::string text(int column) const;
  const void* blob(int column) const;
  std::size_t bytes(int column) const;
  bool isNull(int column) const;
  // Resets and clears the bindings for the next use.
  void reset();
  int code() const { return code_; }

 private:
  sqlite3_stmt* stmt_;
  int code_ = 0;
};

// A message's identifiers live in their own columns, which the indexes
// read; the stored descriptor (md) holds the rest of the descriptor, its
// identifier fields zero, so that no byte is stored twice. A missing
// correlation or group identifier (all zeros) is stored as an empty blob.
// Rows of version 4 and before hold the identifiers in the descriptor too,
// and 24 zeros for a missing one: they read the same.
//
// Packs `md` as its row's md column into `out`.
void packStoredDescriptor(const VXMD& md, std::string& out);
// Binds identifier `id` (24 bytes) as parameter `index`: an empty blob
// when it is all zeros, else the bytes in place (see bindBlobInPlace).
void bindIdentifier(Statement& s, int index, const VXBYTE* id);
// Rebuilds a row's descriptor from its md column and its identifier
// columns msg_id, correl_id, group_id (columns `mdColumn` and `idColumn`
// to idColumn + 2 of `s`). False, with `md` undefined, when the md bytes
// are damaged.
bool readStoredDescriptor(const Statement& s, int mdColumn, int idColumn, VXMD& md);
// Copies identifier column `column` of `s` into `out` (24 bytes), zeros
// where the column holds fewer.
void readIdentifier(const Statement& s, int column, VXBYTE* out);

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens the database at `path`. With `create` the file and schema are made
  // (the file must not exist with other content); without it the file must
  // exist and carry the queue-manager application id and schema version.
  // Returns true on success; false with error() naming the problem (a
  // missing file, a foreign or corrupt database).
  bool open(const std::string& path, bool create);
  bool isOpen() const { return db_ != nullptr; }
  void close();

  // A statement prepared once and cached for the life of the database; it
  // comes back reset. Returns nullptr (error() set) when `sql` cannot be
  // prepared, e.g. on a corrupt schema.
  Statement* cached(std::string_view sql);
  // Runs one or more statements without results. Returns the SQLite code.
  int exec(const char* sql);
  // Runs one statement through the cache. Returns SQLITE_OK or the error.
  int run(std::string_view sql);
  // Selects the durability of the next commits: full sync (each commit on
  // disk before it returns) or normal (WAL order preserved, the sync left to
  // checkpoints). A no-op when the mode is already the one asked.
  void setFullSync(bool full);
  // From now on the writers line up in the queue manager's shared block
  // and a full-sync commit shares its log flush with concurrent ones
  // (Wakeup::flushLog) instead of syncing inside SQLite's commit; the
  // commit still returns only once its log frames are on disk. Without it
  // (an admin session, the start of a connect) each commit syncs alone.
  // REQUIRES: `shared` is open and outlives the database's use of it.
  void shareWith(Wakeup* shared);
  Wakeup* shared() const { return shared_; }
  bool fullSync() const { return sync_ == 1; }
  // Syncs the log file of the database (its "-wal"). False on failure.
  bool syncLog();
  // The checkpoints of a shared database, after a commit here: within the
  // writers' turn when the log has grown to four times SQLite's threshold;
  // after the turn when this commit took the log past the threshold.
  void checkpointWithinTurn();
  void checkpointAfterTurn();
  std::int64_t lastInsertId() const;
  int changes() const;
  const std::string& error() const { return error_; }
  void setError(std::string text) { error_ = std::move(text); }
  sqlite3* handle() const { return db_; }

 private:
  bool createSchema();
  bool checkSchema();
  static int onLogCommit(void* self, sqlite3* db, const char* name, int frames);

  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>, std::less<>> cache_;
  // The statements last found, by the address and length of their text:
  // most callers pass the same constant text every time, whose entry here
  // is checked with one comparison of the text instead of the several a
  // search of cache_ makes among texts that share long beginnings.
  struct Recent {
    const char* text = nullptr;
    std::size_t length = 0;
    Statement* statement = nullptr;
  };
  std::array<Recent, 32> recent_{};
  std::string error_;
  int sync_ = -1;  // unknown
  Wakeup* shared_ = nullptr;
  int logFrames_ = 0;  // the log's frames after this connection's last commit, when shared
  bool crossedThreshold_ = false;  // that commit took the log past SQLite's threshold
};

// A write transaction begun with BEGIN IMMEDIATE (after its turn in the
// writers' queue of a shared database); rolled back unless commit()
// succeeded.
class WriteTransaction {
 public:
  // `ahead`: the transaction takes a message, and goes ahead of the
  // writers waiting in the shared queue (Wakeup::lockWriters).
  explicit WriteTransaction(Database& db, bool ahead = false);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;
  bool ok() const { return ok_; }
  // Returns true when the commit succeeded and, at full sync, its log is on
  // disk. False with committedUnflushed() when the commit was made (others
  // may see it) but the log could not be synced: its durability is unknown.
  bool commit();
  bool committedUnflushed() const { return unflushed_; }

 private:
  void leaveQueue();
  Database& db_;
  bool ok_ = false;
  bool done_ = false;
  bool queued_ = false;  // holds its turn in the writers' queue
  bool unflushed_ = false;
};

// A read transaction (a consistent snapshot); ends at destruction.
class ReadTransaction {
 public:
  explicit ReadTransaction(Database& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  bool ok() const { return ok_; }

 private:
  Database& db_;
  bool ok_ = false;
};

}  // namespace vx::qm
