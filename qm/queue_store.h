// The store a queue-manager connection keeps its queues, messages, opens and
// units of work in: the one boundary between the thirteen calls' rules (the
// core: records, options, matching, units of work, reason codes) and the
// engine that holds the data (SQLite in libvxm.so; another engine in another
// library links its own StoreSession in its place).
//
// The core owns every decision: which queue a name resolves to, whether an
// open conflicts, which message a get may take and how, what a commit makes
// visible. A store only answers and records, in queue-manager terms: queues
// by name or number, messages in get order (priority, then arrival), the
// rows of a unit of work, opens, the connections and whether their owners
// still live. It never sees a VX record other than the message descriptor
// it keeps beside a message.
//
// Failures. Every operation that can fail returns false (or a null
// pointer) and leaves the kind of failure in failure(); the core maps it to
// the reason code of the call that met it (reasonFor below):
//   kNoSpace      the store is full (a full disk)           -> 2056
//   kFailed       any other storage failure                  -> 2102
//   kLost         the store's connection is gone, e.g. its   -> 2009
//                 server went away or an admin ended it
//   kUnflushed    a commit was made (others may see it) but  -> 2102
//                 its durability is unknown
// An operation that finds nothing ("no such queue", "no message") is not a
// failure: it says so in its own result and leaves failure() as it was.
//
// Transactions. Operations marked "in a transaction" run between
// beginWrite()/beginRead() and commit()/rollback()/endRead() on the same
// session; StoreTransaction and StoreSnapshot below hold them RAII-style.
// A write transaction sees and changes the store atomically: nothing it
// did is seen by others before commit(), and all of it is undone by
// rollback(). The unit of work of the calls is NOT a store transaction: it
// lives in the message rows (marked as put or got by this connection) and
// may last across any number of calls; a store never holds a transaction
// (or a row lock) across calls.
//
// Thread-safety: a session belongs to one connection, whose calls are
// serialised (entry_points.cpp); only wake() may be called from another
// thread while a call is in progress. Different sessions (threads,
// processes, machines) share the store safely.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "binding/vxapi.h"

namespace vx::qm {

struct Attribute;

// The states of a message row. A visible message may be got by anyone; a
// message put in a unit of work is counted in its queue's depth but reached
// by no get until the unit commits; a message got in a unit is hidden from
// every get until the unit commits (it goes) or backs out (it comes back,
// its backout count raised); a damaged message (its stored descriptor
// cannot be read) is out of every get's reach, for the admin tool to show
// and purge. kDepthRow is the SQLite store's own bookkeeping row of a
// queue's depth, never a message.
enum MessageState : int { kVisible = 0, kPutInUnit = 1, kGotInUnit = 2, kDepthRow = 3, kDamaged = 4 };

// A queue as stored, with what open, put and get need to know.
struct QueueInfo {
  std::int64_t qid = 0;
  std::string name;
  int type = 0;
  int definitionType = 0;
  std::int64_t owner = 0;  // the connection that made a temporary dynamic queue
  std::string baseName;
  std::int64_t depth = 0, maxDepth = 0, maxMessageLength = 0;
  int inhibitGet = 0, inhibitPut = 0;
  int defaultPriority = 0, defaultPersistence = 0, defaultInput = 0;
  int shareability = 1, deliverySequence = 0;
};

// The queue manager's limits, read at connect.
struct QueueManagerLimits {
  std::string name;  // as the queue manager spells it
  std::int64_t maxMessageLength = 0;
  std::int64_t maxUncommitted = 0;
  std::int64_t maxHandles = 0;
};

// What a get or browse selects its message by. `underCursor` takes the
// message whose row is `cursorSeq` (then no identifier counts); otherwise
// the first visible, unexpired message in get order (rank descending, then
// arrival) whose identifiers equal those of `keys` named by the flags, and
// with `afterCursor` only one that comes after (cursorRank, cursorSeq) in
// that order.
struct MessageMatch {
  bool msgId = false;
  bool correlId = false;
  bool groupId = false;
  bool sequence = false;
  bool underCursor = false;
  bool afterCursor = false;
};

struct MessageQuery {
  std::int64_t qid = 0;
  std::int64_t nowMillis = 0;  // messages that expire at or before it are passed over
  MessageMatch match;
  const VXMD* keys = nullptr;  // MessageId, CorrelationId, GroupId, MessageSequenceNumber
  std::int64_t cursorRank = 0, cursorSeq = 0;
  void* buffer = nullptr;      // receives the first `capacity` bytes of the data
  std::size_t capacity = 0;
};

// The message a findMessage() found.
struct FoundMessage {
  std::int64_t seq = 0;        // its row: unique in the queue manager, rising with arrival
  std::int64_t rank = 0;       // its place in the priority order
  bool persistent = false;
  bool readable = false;       // its stored descriptor decoded into `md`
  std::size_t descriptorBytes = 0;
  VXMD md{};                   // the descriptor as put (valid when readable)
  std::int64_t backoutCount = 0;
  std::int64_t expiresMillis = 0;  // 0: never
  std::size_t length = 0;      // the whole data's length (may exceed the capacity)
};

// A message's identifiers as kept beside its descriptor.
struct StoredIdentifiers {
  VXBYTE messageId[24] = {};
  VXBYTE correlationId[24] = {};
  VXBYTE groupId[24] = {};
  VXLONG sequenceNumber = 1;
};

// A put outside any unit of work to a queue seen by an earlier put (see
// StoreSession::putVisible).
struct VisiblePut {
  std::int64_t qid = 0;        // the local queue the message goes to
  std::int64_t openedQid = 0;  // the queue opened: an alias of it, or the same
  const QueueInfo* seen = nullptr;       // queue `qid` as an earlier put read it
  const QueueInfo* seenOpened = nullptr; // queue `openedQid` as an earlier put read it
  int rank = 0;
  bool persistent = false;     // also: the commit is durable
  const VXMD* md = nullptr;
  const void* data = nullptr;
  std::size_t length = 0;
};

// One message of a batch (see StoreSession::insertMessages).
struct NewMessage {
  std::int64_t qid = 0;
  int rank = 0;
  bool persistent = false;
  const VXMD* md = nullptr;
  const void* data = nullptr;
  std::size_t length = 0;
};

enum class StoreFailure { kNone, kNoSpace, kFailed, kLost, kUnflushed };

// The reason code a call reports for a store failure of kind `f`.
VXLONG reasonFor(StoreFailure f);

// A wait for the messages of one queue to change, for the length of one get:
// made before the get looks, so that no change after the look is missed.
class QueueWatch {
 public:
  virtual ~QueueWatch() = default;
  // Sleeps until the queue changed since the watch was made, a wake()
  // reached it, or `micros` passed. Returns true when a change was seen;
  // once one was, every later call returns true at once (the caller looks
  // again with a new watch).
  virtual bool sleep(std::int64_t micros) = 0;
};

class StoreSession {
 public:
  virtual ~StoreSession() = default;

  // ------------------------------------------------------------ open/close
  // Connects to queue manager `name` (a valid name, already resolved from
  // blank to the default) and registers this connection, with its
  // liveness mark, so that a recovery backs its unit out should its owner
  // die. Also backs out the units of connections found dead.
  // Returns false with kFailed when no queue manager has that name and
  // `unknown` set (2058), or not set when it is stopped or cannot be used
  // (2059). REQUIRES: not connected.
  virtual bool connect(const std::string& name, QueueManagerLimits& limits, bool& unknown) = 0;
  // The connection's number, unique among the queue manager's live ones
  // (0 before connect and after disconnect).
  virtual std::int64_t connectionId() const = 0;
  // In a transaction: removes this connection's opens and its row.
  virtual bool removeConnection() = 0;
  // Ends the session: gives up its liveness mark and every resource.
  // Never fails; afterwards the session may connect again.
  virtual void disconnect() = 0;
  // True once the session can no longer be used: the queue manager was
  // stopped, its files were replaced, its server was lost, or an admin
  // ended this connection. Cheap: looks at most every 200 ms.
  virtual bool lost() = 0;
  // After lost(): whether the session may be taken up again by reconnect(),
  // because only its link to the store went (a server that went away or
  // restarted), not the queue manager (stopped, deleted) nor this
  // connection (ended by an admin). A store whose link cannot be lost that
  // way (the SQLite store) keeps this default.
  virtual bool resumable() const { return false; }
  // Takes a lost, resumable session up again: a new session with the same
  // queue manager, registered as a new connection with its own liveness
  // mark (connectionId() changes), waits to be started again. The old
  // connection is dead to the store: its unit of work is backed out by a
  // recovery (this one's, when the old mark is already free), its opens and
  // temporary dynamic queues go with it. Returns false, with kLost, while
  // the store cannot be reached (within a few seconds), or kFailed when the
  // queue manager cannot be used now; the session may be asked again.
  virtual bool reconnect(QueueManagerLimits& limits) {
    (void)limits;
    return false;
  }

  // ------------------------------------------------------------ transactions
  // Begins a write transaction. kDurable: its commit is on stable storage
  // before commit() returns (persistent messages); kLazy: it may be lost in
  // a crash, but never reordered before an earlier commit.
  enum class Durability { kLazy, kDurable };
  virtual bool beginWrite(Durability durability) = 0;
  // Called just before beginWrite: the transaction takes a message (a
  // get), which a store that lines its writers up may let go ahead of the
  // others waiting. Applies to the next beginWrite only; by default
  // nothing.
  virtual void nextWriteTakes() {}
  // Commits the write transaction. On failure everything is rolled back,
  // except with kUnflushed: then it was made but may not be durable.
  virtual bool commit() = 0;
  virtual void rollback() = 0;
  // A read transaction: one consistent snapshot for the reads inside it.
  virtual bool beginRead() = 0;
  virtual void endRead() = 0;

  // ------------------------------------------------------------ queues
  // Reads queue `qid` (or named `name`). False when there is none or the
  // read failed (then failure() says so). In a transaction or alone.
  virtual bool readQueue(std::int64_t qid, QueueInfo& info) = 0;
  virtual bool readQueue(const std::string& name, QueueInfo& info) = 0;
  // In a transaction: the next number of the queue manager's dynamic
  // queues, never given twice.
  virtual bool nextDynamicNumber(std::int64_t& number) = 0;
  // In a transaction: makes local queue `name` with the attributes of model
  // queue `model` (its definition type among them) and owner `owner`
  // (0: none), empty. REQUIRES: no queue has that name.
  virtual bool createFromModel(std::int64_t model, const std::string& name, std::int64_t owner) = 0;
  // In a transaction: removes queue `qid`, its messages (of any unit) and
  // its opens.
  virtual bool dropQueue(std::int64_t qid) = 0;
  // In a transaction: the strongest input open of queue `qid` by anyone
  // (0 none, 1 shared, 2 exclusive) in `held`.
  virtual bool inputHeld(std::int64_t qid, int& held) = 0;
  // In a transaction: records an open of `qid` by this connection; `input`
  // as for inputHeld, `output` whether it puts. `row` names it for
  // removeOpen and countOtherOpens.
  virtual bool addOpen(std::int64_t qid, int input, bool output, std::int64_t& row) = 0;
  virtual bool removeOpen(std::int64_t row) = 0;
  // In a transaction: the opens of `qid` other than `row`.
  virtual bool countOtherOpens(std::int64_t qid, std::int64_t row, std::int64_t& count) = 0;
  // The opens of `qid` for input (or output), those of dead owners among
  // them unless a recovery removed them.
  virtual bool countOpens(std::int64_t qid, bool input, std::int64_t& count) = 0;
  // In a transaction: messages of `qid` in any unit of work (`owner` 0) or
  // in the unit of connection `owner`.
  virtual bool countUnitMessages(std::int64_t qid, std::int64_t owner, std::int64_t& count) = 0;

  // ------------------------------------------------------------ attributes
  // One attribute of the queue manager (`qid` 0) or of queue `qid`, as text
  // (character attributes) or number. REQUIRES: a.column != nullptr.
  virtual bool readAttribute(const Attribute& a, std::int64_t qid, std::int64_t& number, std::string& text) = 0;
  // In a transaction: sets attribute `a` of queue `qid`.
  virtual bool writeAttribute(const Attribute& a, std::int64_t qid, std::int64_t number, const std::string& text) = 0;

  // ------------------------------------------------------------ messages
  // In a transaction: adds a message to queue `qid` in state `state`
  // (kVisible, or kPutInUnit owned by this connection) at `rank`, with
  // descriptor `md` and `length` bytes of `data`, expiring `md.Expiry`
  // tenths of a second from now; `countDepth` raises the queue's depth.
  virtual bool insertMessage(std::int64_t qid, int rank, MessageState state, bool persistent, const VXMD& md,
                             const void* data, std::size_t length, bool countDepth) = 0;
  // In a transaction: adds each of `messages`, in order, as insertMessage
  // does with state `state` and without counting the depth (the caller
  // adds it with addDepth). A store may write them in fewer steps than
  // one each; this default inserts them one by one.
  virtual bool insertMessages(std::span<const NewMessage> messages, MessageState state);
  // Alone (no transaction open): a put outside a unit of work in its own
  // write transaction (durable when put.persistent): adds the message to
  // queue put.qid visible (as insertMessage with countDepth) and commits,
  // but only when put.qid is still as seen in everything a put's rules
  // read (type, definition type, put inhibit, maximum length and depth,
  // default priority and persistence, delivery sequence) and holds fewer
  // messages than its maximum depth, and put.openedQid still has its type
  // and put inhibit as seen. `done` false (true
  // returned): nothing was written, the caller takes the usual steps. False:
  // a storage failure, as for commit(). A store over a server does it in
  // one exchange; the default (put.cpp) takes the usual steps itself.
  virtual bool putVisible(const VisiblePut& put, bool& done);
  // In a transaction: adds `delta` to queue `qid`'s depth.
  virtual bool addDepth(std::int64_t qid, std::int64_t delta) = 0;
  // In a write transaction: removes the visible messages of `qid` that
  // expired at or before `nowMillis`.
  virtual bool discardExpired(std::int64_t qid, std::int64_t nowMillis) = 0;
  // In a transaction: the first message `query` selects; `found` false
  // when there is none. Copies the data's first `query.capacity` bytes to
  // `query.buffer`. In a write transaction the row found is this
  // session's to change until the transaction ends (another session's
  // find passes over it or waits).
  virtual bool findMessage(const MessageQuery& query, FoundMessage& message, bool& found) = 0;
  // In a transaction: the first look of a get, as readQueue(query.qid,
  // info), then (when the queue is there) discardExpired(query.qid,
  // query.nowMillis) when `discard` (a write transaction), then
  // findMessage(query, message, found); `queueFound` false when there is no
  // such queue (failure() kNone). A store over a server does it in one
  // exchange; this default takes the three steps. It may discard the
  // expired messages after the find rather than before: the message found
  // is never one of them.
  virtual bool readQueueAndFind(const MessageQuery& query, bool discard, QueueInfo& info, bool& queueFound,
                                FoundMessage& message, bool& found) {
    queueFound = readQueue(query.qid, info);
    if (!queueFound) return failure() == StoreFailure::kNone;
    if (discard && !discardExpired(query.qid, query.nowMillis)) return false;
    return findMessage(query, message, found);
  }
  // Alone (no transaction open): the common get in one step: outside any
  // unit of work, destructive, not browsing, not under the cursor. In its
  // own write transaction, discards the queue's expired messages, then
  // deletes and commits the first message `query` selects (as
  // findMessage), its data's head copied to `query.buffer`, durably when it
  // is persistent; but only when queue query.qid and `openedQid` still
  // exist and allow gets, the message's descriptor decodes, and its data
  // fits query.capacity unless `acceptTruncated`. `done` false (true
  // returned): no message was taken (none found, or one the core must
  // handle itself), the caller takes the usual steps. False: a storage
  // failure, as for commit(). A store over a server does it in one
  // exchange; this default takes nothing, so the usual steps run.
  virtual bool takeVisible(const MessageQuery& query, std::int64_t openedQid, bool acceptTruncated,
                           FoundMessage& message, bool& done) {
    (void)query, (void)openedQid, (void)acceptTruncated, (void)message;
    done = false;
    return true;
  }
  // In a write transaction: deletes visible message `seq` of `qid`, its
  // depth with it.
  virtual bool removeMessage(std::int64_t qid, std::int64_t seq) = 0;
  // In a write transaction: hides message `seq` in this connection's unit.
  virtual bool markGot(std::int64_t seq) = 0;
  // In a write transaction: the identifiers kept beside message `seq`.
  virtual bool readIdentifiers(std::int64_t seq, StoredIdentifiers& ids) = 0;
  // In a write transaction: sets message `seq` aside (kDamaged).
  virtual bool markDamaged(std::int64_t seq) = 0;
  // In a write transaction: moves message `seq` to queue `qid` with
  // descriptor `md`, at rank 0 and without expiry (depths untouched).
  virtual bool moveMessage(std::int64_t seq, std::int64_t qid, const VXMD& md) = 0;
  // In a transaction: the queue manager's dead-letter queue when one is
  // named and is a local queue other than `except`; `qid` 0 when none.
  virtual bool deadLetterQueue(std::int64_t except, std::int64_t& qid, std::string& name) = 0;

  // ------------------------------------------------------------ units of work
  // In a write transaction: whether this connection is still registered
  // (an admin or a recovery may have ended it), in `known`.
  virtual bool registered(bool& known) = 0;
  // In a write transaction: settles this connection's unit of work in the
  // store. Commit deletes its got messages and makes its puts visible;
  // back-out deletes its puts and makes its got messages visible again,
  // their backout count raised. Adds the queues it changed to `touched`.
  virtual bool settleUnit(bool commit, std::set<std::int64_t>& touched) = 0;

  // ------------------------------------------------------------ recovery
  // Whether some other connection's owner died (a cheap look, no
  // transaction needed).
  virtual bool anyDeadConnection() = 0;
  // In its own write transaction: backs out the units of the connections
  // whose owners died, drops their opens and temporary dynamic queues and
  // forgets them; wakes the queues it restored. True when it succeeded.
  virtual bool recoverDeadConnections() = 0;
  // As recoverDeadConnections, inside the caller's write transaction
  // (the caller wakes nobody: the restored messages are not yet visible).
  virtual bool recoverDeadConnectionsHere() = 0;
  // On a full store: frees what it can without losing anything (the
  // SQLite store restarts its log or gives up its reserve). True when a
  // second try may succeed.
  virtual bool makeRoom() = 0;

  // ------------------------------------------------------------ waits
  // Starts a watch on queue `qid` (see QueueWatch).
  virtual std::unique_ptr<QueueWatch> watch(std::int64_t qid) = 0;
  // Wakes the watches of queue `qid`, in every session of the queue
  // manager. Thread-safe: may be called while another thread is in a call.
  virtual void wake(std::int64_t qid) = 0;

  // The kind of the last failure.
  virtual StoreFailure failure() const = 0;
};

// The store this library is built with, chosen when it is linked: libvxm.so
// and vxqm link vxm_store.cpp (the SQLite store); a library over another
// engine links its own definition in its place. Returns a session not yet
// connected.
std::unique_ptr<StoreSession> newStoreSession();
// The default queue manager of that store ("" when none is set), for a
// connect that names none; linked the same way.
std::string defaultStoreQueueManager();

// A write transaction on `session`, rolled back at destruction unless
// commit() succeeded.
class StoreTransaction {
 public:
  StoreTransaction(StoreSession& session, StoreSession::Durability durability)
      : session_(session), ok_(session.beginWrite(durability)), open_(ok_) {}
  ~StoreTransaction() {
    if (open_) session_.rollback();
  }
  StoreTransaction(const StoreTransaction&) = delete;
  StoreTransaction& operator=(const StoreTransaction&) = delete;
  bool ok() const { return ok_; }
  // See StoreSession::commit.
  bool commit() {
    if (!open_) return false;
    open_ = false;
    return session_.commit();
  }

 private:
  StoreSession& session_;
  bool ok_;
  bool open_;
};

// A read transaction on `session`, ended at destruction.
class StoreSnapshot {
 public:
  explicit StoreSnapshot(StoreSession& session) : session_(session), ok_(session.beginRead()) {}
  ~StoreSnapshot() {
    if (ok_) session_.endRead();
  }
  StoreSnapshot(const StoreSnapshot&) = delete;
  StoreSnapshot& operator=(const StoreSnapshot&) = delete;
  bool ok() const { return ok_; }

 private:
  StoreSession& session_;
  bool ok_;
};

}  // namespace vx::qm
