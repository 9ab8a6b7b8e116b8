// The SQLite store: a queue manager is one SQLite database (WAL mode) in
// its directory, beside a shared wake-up block (waits, stops, the writers'
// queue) and a liveness file whose byte locks tell live connections from
// dead ones.
//
// SqliteSession implements StoreSession (queue_store.h) over one Database
// handle; the free functions serve the admin tool, which works on the same
// files without a connection of its own.
// Thread-safety: as StoreSession: one thread at a time, but wake() from any.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "platform/os/ipc.h"
#include "qm/queue_store.h"
#include "qm/store.h"
#include "qm/wakeup.h"

namespace vx::qm {

class SqliteSession final : public StoreSession {
 public:
  SqliteSession() = default;
  ~SqliteSession() override;

  bool connect(const std::string& name, QueueManagerLimits& limits, bool& unknown) override;
  std::int64_t connectionId() const override { return id_; }
  bool removeConnection() override;
  void disconnect() override;
  bool lost() override;

  bool beginWrite(Durability durability) override;
  void nextWriteTakes() override { takes_ = true; }
  bool commit() override;
  void rollback() override;
  bool beginRead() override;
  void endRead() override;

  bool readQueue(std::int64_t qid, QueueInfo& info) override;
  bool readQueue(const std::string& name, QueueInfo& info) override;
  bool nextDynamicNumber(std::int64_t& number) override;
  bool createFromModel(std::int64_t model, const std::string& name, std::int64_t owner) override;
  bool dropQueue(std::int64_t qid) override;
  bool inputHeld(std::int64_t qid, int& held) override;
  bool addOpen(std::int64_t qid, int input, bool output, std::int64_t& row) override;
  bool removeOpen(std::int64_t row) override;
  bool countOtherOpens(std::int64_t qid, std::int64_t row, std::int64_t& count) override;
  bool countOpens(std::int64_t qid, bool input, std::int64_t& count) override;
  bool countUnitMessages(std::int64_t qid, std::int64_t owner, std::int64_t& count) override;

  bool readAttribute(const Attribute& a, std::int64_t qid, std::int64_t& number, std::string& text) override;
  bool writeAttribute(const Attribute& a, std::int64_t qid, std::int64_t number, const std::string& text) override;

  bool insertMessage(std::int64_t qid, int rank, MessageState state, bool persistent, const VXMD& md,
                     const void* data, std::size_t length, bool countDepth) override;
  bool insertMessages(std::span<const NewMessage> messages, MessageState state) override;
  bool addDepth(std::int64_t qid, std::int64_t delta) override;
  bool discardExpired(std::int64_t qid, std::int64_t nowMillis) override;
  bool findMessage(const MessageQuery& query, FoundMessage& message, bool& found) override;
  bool removeMessage(std::int64_t qid, std::int64_t seq) override;
  bool markGot(std::int64_t seq) override;
  bool readIdentifiers(std::int64_t seq, StoredIdentifiers& ids) override;
  bool markDamaged(std::int64_t seq) override;
  bool moveMessage(std::int64_t seq, std::int64_t qid, const VXMD& md) override;
  bool deadLetterQueue(std::int64_t except, std::int64_t& qid, std::string& name) override;

  bool registered(bool& known) override;
  bool settleUnit(bool commit, std::set<std::int64_t>& touched) override;

  bool anyDeadConnection() override;
  bool recoverDeadConnections() override;
  bool recoverDeadConnectionsHere() override;
  bool makeRoom() override;

  std::unique_ptr<QueueWatch> watch(std::int64_t qid) override;
  void wake(std::int64_t qid) override;

  StoreFailure failure() const override { return failure_; }

 private:
  // The most rows one INSERT statement writes (see insertMessages).
  static constexpr std::size_t kMostRowsPerInsert = 64;
  // Records the database's last error as the failure and returns false.
  bool failed();
  // Reads the queue row bound statement `s` selects into `info`: true when
  // there is one; false with failure() kNone when there is none, or with
  // the database's error when the step fails.
  bool readQueueRow(Statement& s, QueueInfo& info);
  // Notes which files the queue manager's paths name now. False when one is
  // missing.
  bool identifyFiles(const std::string& name);
  // False once a file of the queue manager is gone or replaced; looks at
  // most once per kCheckMicros.
  bool filesStillThere();
  // False once this connection's row is gone: an administrator ended it
  // (endConnection) and backed out its unit, so it must break as at a stop
  // before it holds anything more. Looks at most once per kCheckMicros.
  bool stillRegistered();

  // How often the files and the connection's row are looked at.
  static constexpr std::int64_t kCheckMicros = 200 * 1000;

  std::string name_;
  std::int64_t id_ = 0;
  std::uint32_t generation_ = 0;
  std::int64_t lastFileCheck_ = 0;
  std::int64_t lastRowCheck_ = 0;
  std::array<std::string, 3> paths_;  // database, wake-up block, liveness file
  std::array<os::FileIdentity, 3> identities_;
  Database db_;
  Wakeup wakeup_;
  os::LivenessFile live_;
  std::optional<WriteTransaction> write_;
  bool takes_ = false;  // the next write transaction takes a message (nextWriteTakes)
  std::optional<ReadTransaction> read_;
  StoreFailure failure_ = StoreFailure::kNone;
  std::string packed_;  // the last stored descriptor packed, its allocation reused
  // The packed descriptors of one statement's rows, bound in place until it
  // has run; their allocations are reused.
  std::array<std::string, kMostRowsPerInsert> packedRows_;
};

// The functions below work inside the caller's write transaction on `db`
// unless they say otherwise, and return false on a storage failure.

// Backs out the units of work of connections whose process is gone, drops
// their opens and temporary queues and forgets them. `self` is skipped.
// Runs in its own write transaction; wakes the queues it restored.
bool recoverDeadConnections(Database& db, os::LivenessFile& live, Wakeup& wakeup, std::int64_t self);

// As recoverDeadConnections inside the caller's transaction; adds the
// queues whose messages came back to `touched` and wakes nobody.
bool recoverDeadConnectionsLocked(Database& db, const os::LivenessFile& live, std::int64_t self,
                                  std::set<std::int64_t>& touched);

// Ends connection `id`: backs out its unit of work, drops its temporary
// dynamic queues, its opens and its row. A live owner finds out at its next
// commit, which fails with 2009 instead of committing work that may have
// been delivered again. Adds the queues whose messages came back to
// `touched`.
bool endConnection(Database& db, std::int64_t id, std::set<std::int64_t>& touched);

// Opens the wake-up block and (when `live` is given) the liveness file of
// queue manager `name`. A missing one is made again only while the
// connections table is empty. Runs inside the caller's write transaction,
// which serialises it with every connect. Fails with ENOENT when a file is
// missing under existing connections.
os::Status openSharedFiles(Database& db, const std::string& name, Wakeup& wakeup, os::LivenessFile* live);

// True when some connection other than `self` has lost its liveness mark.
// Reads only; cheap enough for the slow paths of get and put.
bool anyDeadConnection(Database& db, const os::LivenessFile& live, std::int64_t self);

// Undoes or completes unit of work `owner`: commit deletes its gotten
// messages and makes its puts visible; back-out deletes its puts and
// restores its gotten messages with their backout count raised. Adds the
// queues touched to `touched`.
bool settleUnit(Database& db, std::int64_t owner, bool commit, std::set<std::int64_t>& touched);

// Deletes queue `qid` with all its messages, its depth row and its opens.
bool dropQueue(Database& db, std::int64_t qid);

}  // namespace vx::qm
