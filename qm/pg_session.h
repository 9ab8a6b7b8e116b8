// The PostgreSQL store: a queue manager is one schema in a PostgreSQL
// database (qm/pg_schema.h), shared by connections on any number of
// machines.
//
// PgSession implements StoreSession (queue_store.h) over one libpq
// connection, set by the libpq connection string of $VXQM_PG or the
// registry (configuredConninfo).
//  - Gets lock the message they find with FOR UPDATE SKIP LOCKED, so
//    consumers pass over each other's messages instead of queueing behind
//    them; a store transaction lasts one call, and a unit of work lives in
//    the message rows (state and owner), as in the SQLite store.
//  - A connection holds a session-level advisory lock (the queue manager's
//    lock space, its connection number) for as long as its server session
//    lives. A recovery takes that lock with pg_try_advisory_xact_lock before
//    it backs out a connection's unit, so only a connection whose session
//    is gone (a dead process, a lost network, a server restart) is
//    recovered, and by one recoverer.
//  - Whatever makes messages visible or changes a queue notifies the
//    queue's channel right after its commit, in the same exchange, when
//    some get waits on it (the waiters table), so waiters on every machine
//    wake once the change is theirs to see; a
//    watch also wakes at the core's slices (a backstop for a notification
//    lost to a race with the waiter's entry), and dead connections are
//    looked for at most every kDeadLookMicros.
//  - A stop, a delete or an admin's end of this connection is announced on
//    the queue manager's control channel; lost() sees it without a round
//    trip; the connection is over for good. A lost server connection makes
//    lost() true as well, but resumable(): the core reports 2009 and its
//    next call reconnects, as a new connection whose unit is new.
//  - A server connection is given at most Session::kConnectTimeoutSeconds to be
//    made (unless the connection string sets connect_timeout), so that a
//    call on a handle whose server is down fails soon.
// Thread-safety: as StoreSession: one thread at a time; wake() from any.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/os/socket_wait.h"
#include "qm/pg_client.h"
#include "qm/queue_store.h"

namespace vx::qm::pg {

class PgSession final : public StoreSession {
 public:
  PgSession() = default;
  ~PgSession() override;

  bool connect(const std::string& name, QueueManagerLimits& limits, bool& unknown) override;
  std::int64_t connectionId() const override { return id_; }
  bool removeConnection() override;
  void disconnect() override;
  bool lost() override;
  bool resumable() const override { return broken_ && !ended_; }
  bool reconnect(QueueManagerLimits& limits) override;

  bool beginWrite(Durability durability) override;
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
  // One INSERT ... SELECT whose conditions are the queue as seen, sent
  // with its COMMIT: one exchange.
  bool putVisible(const VisiblePut& put, bool& done) override;
  bool addDepth(std::int64_t qid, std::int64_t delta) override;
  bool discardExpired(std::int64_t qid, std::int64_t nowMillis) override;
  bool findMessage(const MessageQuery& query, FoundMessage& message, bool& found) override;
  // One statement: the queue's row with the first message it selects
  // beside it (a lateral join), so a get's first look is one exchange.
  bool readQueueAndFind(const MessageQuery& query, bool discard, QueueInfo& info, bool& queueFound,
                        FoundMessage& message, bool& found) override;
  // One statement that finds, checks and deletes the message, sent with
  // the expired messages' discard and the COMMIT: one exchange.
  bool takeVisible(const MessageQuery& query, std::int64_t openedQid, bool acceptTruncated, FoundMessage& message,
                   bool& done) override;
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
  bool makeRoom() override { return false; }

  std::unique_ptr<QueueWatch> watch(std::int64_t qid) override;
  void wake(std::int64_t qid) override;

  StoreFailure failure() const override { return failure_; }

  // How often a watch, a get that finds nothing or a full queue may look
  // for connections whose server session is gone.
  static constexpr std::int64_t kDeadLookMicros = 500 * 1000;
  // How long a waiting get sleeps at most before it looks at its queue
  // again, notified or not.
  static constexpr std::int64_t kBackstopMicros = 1000 * 1000;

 private:
  // Queues `begin` for the next exchange and notes where the transaction
  // starts. False, with the failure kLost, while the link is down.
  bool openTransaction(const char* begin);
  // A write transaction at the server's own durability (openTransaction).
  bool openWrite();
  class Watch;
  // Records the failure of the last statement (lost, no space, other) and
  // returns false.
  bool failed();
  // Checks `r`; on failure records it and returns false.
  bool ok(const Result& r);
  // Notes queue `qid` for the notification that follows the commit of the
  // current transaction (once per queue).
  void notifyAtCommit(std::int64_t qid);
  // The persistence of message `seq` when this transaction found it, so
  // that its change names one partition; -1 when unknown.
  int knownPersistence(std::int64_t seq) const;
  // Notes whether queue `qid` held a message with an expiry when read.
  void noteExpiring(std::int64_t qid, bool any);
  std::string rowCondition(std::int64_t seq, std::vector<Param>& params) const;
  // The statement that selects `query`'s message ($1 its queue), and its
  // parameters.
  std::string findStatement(const MessageQuery& query, std::vector<Param>& params) const;
  // The statement of takeVisible around `find`, whose parameters `opened`
  // and `truncate` name (`opened` empty when the queue opened is the
  // queue); with `raiseDurability`, a persistent message's deletion is made
  // to wait for the log.
  static std::string takeStatement(const std::string& find, const std::string& opened, const std::string& truncate,
                                   bool raiseDurability);
  // Loads the message of row 0 of `r`, from column `column` on.
  void loadFound(const Result& r, int column, const MessageQuery& query, FoundMessage& message);
  // Backs out unit `owner` and forgets the connection (see endConnection in
  // the SQLite store), inside the current transaction.
  bool endConnection(std::int64_t owner);
  // Settles unit `owner` inside the current transaction.
  bool settle(std::int64_t owner, bool commit, std::set<std::int64_t>* touched);

  Session db_;
  std::string name_;
  std::int64_t space_ = 0;  // the queue manager's lock space
  std::int64_t id_ = 0;
  std::string control_;     // the control channel
  StoreFailure failure_ = StoreFailure::kNone;
  bool broken_ = false;
  bool ended_ = false;      // stopped, deleted or ended by an admin: no reconnect
  std::string connectName_;  // the name connect() was given, for reconnect()
  bool lazyByDefault_ = false;  // the server's synchronous_commit is off or local
  bool inWrite_ = false, inRead_ = false;
  std::uint64_t exchangesAtBegin_ = 0;
  std::set<std::int64_t> notified_;           // queues this transaction notifies
  std::map<std::int64_t, bool> found_;        // messages this transaction found, by seq
  std::set<std::int64_t> listening_;          // queue channels this session listens on
  std::set<std::int64_t> expiring_;           // queues that held a message with an expiry when last read
  std::map<std::string, std::string> takeStatements_;  // takeVisible's statement, by its find
  std::int64_t lastDeadLook_ = 0;
  os::CancelSignal cancel_;                   // raised by wake() while a sleep is under way
  std::atomic<bool> woken_{false};            // wake() came since the watch was made
  std::atomic<bool> sleeping_{false};         // a watch of this session sleeps
};

}  // namespace vx::qm::pg
