// The SQLite store's session: connect and disconnect, the checks that a
// connection still stands, transactions, waits and room on a full disk.
#include "qm/sqlite_session.h"

#include <sqlite3.h>

#include <cerrno>

#include "platform/os/os.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm {

SqliteSession::~SqliteSession() { disconnect(); }

bool SqliteSession::failed() {
  int code = db_.isOpen() ? sqlite3_errcode(db_.handle()) : SQLITE_ERROR;
  failure_ = code == SQLITE_FULL ? StoreFailure::kNoSpace : StoreFailure::kFailed;
  return false;
}

bool SqliteSession::connect(const std::string& name, QueueManagerLimits& limits, bool& unknown) {
  unknown = false;
  failure_ = StoreFailure::kFailed;
  if (!os::pathExists(queueManagerDirectory(name))) {
    unknown = true;
    return false;
  }
  // A queue manager made before its files were kept private is tightened
  // at its first open (by its owner; others leave it as it is).
  (void)secureQueueManagerFiles(queueManagerDirectory(name));
  if (!db_.open(databasePath(name), false)) return false;
  {
    // The shared files are opened, the running flag read and the liveness
    // mark taken inside the transaction that creates the connection's row:
    // no recovery can see the row without its mark, and no connect can make
    // the shared files again while another connection uses them.
    WriteTransaction tx(db_);
    if (!tx.ok() || !openSharedFiles(db_, name, wakeup_, &live_).ok()) {
      db_.close();
      return false;
    }
    // The generation is read before the running flag: a stop between the
    // two then shows as a changed generation on the first call.
    std::uint32_t generation = wakeup_.generation();
    Statement* q = db_.cached("SELECT running, max_msg_length, max_uncommitted, max_handles, name FROM qmgr");
    if (q == nullptr || !q->step() || q->integer(0) == 0) {
      db_.close();
      return false;
    }
    limits.maxMessageLength = q->integer(1);
    limits.maxUncommitted = q->integer(2);
    limits.maxHandles = q->integer(3);
    limits.name = q->text(4);
    q->reset();
    Statement* add = db_.cached("INSERT INTO connections (pid, started) VALUES (?, ?)");
    if (add == nullptr ||
        add->bind(1, os::processId()).bind(2, creationDate() + " " + creationTime()).run() != SQLITE_DONE ||
        !identifyFiles(name)) {
      db_.close();
      return false;
    }
    std::int64_t id = db_.lastInsertId();
    if (!live_.hold(id) || !tx.commit()) {
      live_.release(id);
      db_.close();
      return false;
    }
    id_ = id;
    generation_ = generation;
  }
  name_ = limits.name;
  failure_ = StoreFailure::kNone;
  // From here on the connection's writers line up in the shared block and
  // its commits share their log flushes.
  db_.shareWith(&wakeup_);
  vx::qm::recoverDeadConnections(db_, live_, wakeup_, id_);
  // The reserve given up on a full disk comes back once there is room.
  // A failure (still no room) leaves it for a later connect.
  if (!os::pathExists(reservePath(name))) (void)makeReserve(reservePath(name));
  return true;
}

bool SqliteSession::removeConnection() {
  Statement* opens = db_.cached("DELETE FROM opens WHERE conn = ?");
  Statement* conn = db_.cached("DELETE FROM connections WHERE id = ?");
  if (opens == nullptr || conn == nullptr || opens->bind(1, id_).run() != SQLITE_DONE ||
      conn->bind(1, id_).run() != SQLITE_DONE) {
    return failed();
  }
  return true;
}

void SqliteSession::disconnect() {
  write_.reset();
  read_.reset();
  if (id_ != 0) live_.release(id_);
  live_.close();
  db_.close();
  id_ = 0;
}

bool SqliteSession::identifyFiles(const std::string& name) {
  paths_ = {databasePath(name), wakeupPath(name), livenessPath(name)};
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (!os::file::identity(paths_[i], identities_[i]).ok()) return false;
  }
  return true;
}

bool SqliteSession::filesStillThere() {
  std::int64_t now = os::monotonicMicros();
  if (now - lastFileCheck_ < kCheckMicros) return true;
  lastFileCheck_ = now;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    os::FileIdentity seen;
    if (!os::file::identity(paths_[i], seen).ok() || !(seen == identities_[i])) return false;
  }
  return true;
}

bool SqliteSession::stillRegistered() {
  std::int64_t now = os::monotonicMicros();
  if (now - lastRowCheck_ < kCheckMicros) return true;
  lastRowCheck_ = now;
  Statement* self = db_.cached("SELECT 1 FROM connections WHERE id = ?");
  if (self == nullptr) return true;
  bool known = self->bind(1, id_).step();
  // Only a completed look that found no row counts: a busy or failing
  // database is no sign that the connection was ended.
  bool gone = !known && self->code() == SQLITE_DONE;
  self->reset();
  return !gone;
}

bool SqliteSession::lost() {
  // The queue manager was stopped, or its files were removed or replaced
  // under it (then stops and wake-ups no longer reach this connection), or
  // an admin ended the connection.
  return id_ != 0 && (wakeup_.generation() != generation_ || !filesStillThere() || !stillRegistered());
}

bool SqliteSession::beginWrite(Durability durability) {
  // SQLite fixes a transaction's durability when it begins.
  db_.setFullSync(durability == Durability::kDurable);
  write_.emplace(db_, takes_);
  takes_ = false;
  if (!write_->ok()) {
    write_.reset();
    return failed();
  }
  return true;
}

bool SqliteSession::commit() {
  if (!write_) return failed();
  bool done = write_->commit();
  bool unflushed = write_->committedUnflushed();
  if (!done) {
    if (unflushed) {
      failure_ = StoreFailure::kUnflushed;
    } else {
      failed();
    }
  }
  write_.reset();
  return done;
}

void SqliteSession::rollback() { write_.reset(); }

bool SqliteSession::beginRead() {
  read_.emplace(db_);
  if (!read_->ok()) {
    read_.reset();
    return failed();
  }
  return true;
}

void SqliteSession::endRead() { read_.reset(); }

bool SqliteSession::makeRoom() {
  // The log of the database grows while nothing copies it back: once a
  // checkpoint has copied it all, the next write starts it again from its
  // beginning, on blocks the disk has already given.
  int logFrames = -1, copied = -1;
  if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) == SQLITE_OK &&
      logFrames > 0 && copied == logFrames) {
    return true;
  }
  // Else the space kept in reserve for this moment is given up.
  const std::string reserve = reservePath(name_);
  return os::pathExists(reserve) && os::file::remove(reserve).ok();
}

namespace {

class SqliteWatch final : public QueueWatch {
 public:
  SqliteWatch(Wakeup& wakeup, std::int64_t qid) : waiter_(wakeup, qid), ticket_(waiter_.ticket()) {}
  bool sleep(std::int64_t micros) override {
    waiter_.sleep(ticket_, micros);
    return waiter_.ticket() != ticket_;
  }

 private:
  Wakeup::Waiter waiter_;
  std::uint32_t ticket_;
};

}  // namespace

std::unique_ptr<QueueWatch> SqliteSession::watch(std::int64_t qid) {
  return std::make_unique<SqliteWatch>(wakeup_, qid);
}

void SqliteSession::wake(std::int64_t qid) { wakeup_.notify(qid); }

}  // namespace vx::qm
