// One connection to a queue manager: what a connection handle of the
// thirteen calls stands for, and the core of those calls: their records,
// options, matching, units of work and reason codes, once for every store.
//
// A connection owns a session of the store (queue_store.h), its open
// objects and its unit of work. Units of work live in the message rows
// (state and owner), never in an open store transaction, so a unit may last
// as long as the caller likes and a dead process's unit is backed out by
// whoever finds it. The members are defined by concern: connection.cpp
// (connect, disconnect, open, close), put.cpp, get.cpp (get and wait),
// unit_of_work.cpp (begin, commit, back-out, recovery of dead units),
// inquire_set.cpp.
// Thread-safety: not thread-safe; the handle table serialises the calls on
// one connection (entry_points.cpp). cancelWaits() is the one exception.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "binding/vxapi.h"
#include "qm/incident_report.h"
#include "qm/queue_store.h"

namespace vx::qm {

struct Outcome {
  VXLONG cc = VXCC_OK;
  VXLONG rc = VXRC_NONE;
  static Outcome ok() { return {}; }
  static Outcome fail(VXLONG reason) { return {VXCC_FAILED, reason}; }
  static Outcome warn(VXLONG reason) { return {VXCC_WARNING, reason}; }
  bool failed() const { return cc == VXCC_FAILED; }
};

// The unit of work of a connection: messages put or got under syncpoint
// and not yet committed, and the queues whose waiters a commit or back-out
// must wake. One value with one reset, used by every path that ends a unit
// (commit, back-out, disconnect, a broken connection).
struct UnitOfWork {
  // A put under syncpoint not yet in the store: it goes there with the
  // commit, in the commit's one transaction; only a large unit spills early.
  struct Put {
    std::int64_t qid = 0;
    int rank = 0;
    bool persistent = false;
    VXMD md;
    std::size_t offset = 0;  // its data: `length` bytes at `offset` of UnitOfWork::data
    std::size_t length = 0;
  };
  static constexpr std::size_t kPendingLimit = 1000;
  static constexpr std::size_t kPendingBytesLimit = 16 << 20;
  // The most storage of `data` a reset keeps for the next unit.
  static constexpr std::size_t kKeptDataBytes = 1 << 20;

  std::int64_t uncommitted = 0;  // pending puts, spilled puts and gets of the unit
  bool persistent = false;       // a persistent message is among them: the commit is durable
  std::set<std::int64_t> queues;
  std::vector<Put> pending;      // puts of the unit not yet in the store
  std::map<std::int64_t, std::int64_t> pendingPerQueue;
  std::size_t pendingBytes = 0;  // the data of the puts in `pending`
  // The data of the pending puts, one after another (a put that leaves
  // early leaves its bytes behind until the unit ends): a put is one copy,
  // and no allocation once the connection has had a unit as large.
  std::string data;
  std::map<std::int64_t, QueueInfo> queueCache;  // queues as the unit's first put saw them

  // Pending put `p` as the store takes it; valid while `data` is unchanged.
  NewMessage message(const Put& p) const {
    return {p.qid, p.rank, p.persistent, &p.md, data.data() + p.offset, p.length};
  }

  bool empty() const { return uncommitted == 0; }
  // Forgets the pending puts, once they are in the store or the unit ends.
  void clearPending() {
    pending.clear();
    pendingPerQueue.clear();
    pendingBytes = 0;
    data.clear();
  }
  // Forgets the unit (its containers keep their storage for the next one).
  void reset() {
    uncommitted = 0;
    persistent = false;
    queues.clear();
    queueCache.clear();
    clearPending();
    if (data.capacity() > kKeptDataBytes) std::string().swap(data);
  }
};

class Connection {
 public:
  // REQUIRES: store != nullptr, not connected.
  explicit Connection(std::unique_ptr<StoreSession> store) : store_(std::move(store)) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects to queue manager `name` (already resolved from blank to the
  // default). Fails with 2058 for an unknown name and 2059 when the queue
  // manager is stopped or its database cannot be used.
  Outcome connect(const std::string& name);
  // Backs out the unit of work, closes every object, ends the connection.
  Outcome disconnect();

  Outcome open(VXOD* od, VXLONG options, VXHOBJ* hobj);
  Outcome close(VXHOBJ* hobj, VXLONG options);
  Outcome get(VXHOBJ hobj, VXMD* md, VXGMO* gmo, VXLONG bufferLength, void* buffer,
              VXLONG* dataLength);
  Outcome put(VXHOBJ hobj, VXMD* md, VXPMO* pmo, VXLONG length, const void* data);
  Outcome put1(VXOD* od, VXMD* md, VXPMO* pmo, VXLONG length, const void* data);
  Outcome inquire(VXHOBJ hobj, VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount,
                  VXLONG* ints, VXLONG charLength, VXCHAR* chars);
  Outcome set(VXHOBJ hobj, VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount,
              const VXLONG* ints, VXLONG charLength, const VXCHAR* chars);
  Outcome begin(const VXBO* bo);
  Outcome commit();
  Outcome backout();

  const std::string& queueManagerName() const { return name_; }
  std::int64_t id() const { return store_->connectionId(); }
  // At the start of a call: true when the call must fail with 2009. That
  // is for good once the queue manager was stopped under this connection
  // or an admin ended it. A store link that was merely lost (its server
  // went away) is taken up again here instead, with the handle's objects
  // opened again; true only while that cannot be done (the server is still
  // down). The unit of work in progress when the link went is gone: the
  // store backs it out, and its commit reports 2003 (see unitLost_).
  bool broken();
  // Ends a get waiting on this connection (it returns 2009), so that a
  // disconnect from another thread need not wait for it. Unlike every other
  // member, safe to call while another thread is inside a call.
  void cancelWaits();

 private:
  struct Destination {
    std::string name;       // as named by the caller
    std::int64_t openedQid = 0;  // the queue opened (an alias itself)
    std::int64_t qid = 0;        // the queue messages go to
    std::string resolved;
    std::int64_t openRow = 0;
    Outcome outcome;
  };
  struct Object {
    int objectType = VXOT_Q;
    VXLONG options = 0;
    std::string name;            // the name opened (alias or dynamic queue name)
    std::int64_t openedQid = 0;  // alias or local queue
    std::int64_t qid = 0;        // local queue (the alias's base)
    std::string resolved;        // the local queue's name
    std::int64_t openRow = 0;
    bool temporary = false;      // a temporary dynamic queue this connection made
    bool cursor = false;         // browse cursor set
    std::int64_t cursorRank = 0, cursorSeq = 0;
    bool lastPersistent = false;  // of the last message got through it
    // The store's one-step take found nothing to take on the last get: the
    // next get takes the usual steps at once (an empty queue's polls cost no
    // extra exchange); a message delivered the usual way clears it.
    bool takeMissed = false;
    bool hasContext = false;      // context saved from the last get (SAVE_ALL_CONTEXT)
    VXMD context{};
    bool list = false;
    std::vector<Destination> destinations;
    int input = 0;                // its input open: 0 none, 1 shared, 2 exclusive
    VXLONG reopenFailure = VXRC_NONE;  // why it is unusable after a reconnect (another holds it exclusively)
  };

  Outcome openQueue(const std::string& name, const std::string& dynamicName, VXLONG options,
                    Object& object, std::string& openedName);
  Outcome openList(VXOD* od, VXLONG options, Object& object);
  Outcome putTo(std::int64_t qid, std::int64_t openedQid, VXMD* md, VXPMO* pmo, VXLONG length,
                const void* data);
  Outcome putToOnce(std::int64_t qid, std::int64_t openedQid, VXMD* md, VXPMO* pmo, VXLONG length,
                    const void* data);
  Outcome getOnce(Object& object, VXMD* md, VXGMO* gmo, VXLONG bufferLength, void* buffer,
                  VXLONG* dataLength, bool& persistentGot);
  Outcome closeObject(Object& object, VXLONG options);
  // Takes queue `qid`, deleted with `rowsGone` rows of the unit in the
  // store, out of the unit of work: its pending puts and their counts.
  void forgetQueue(std::int64_t qid, std::int64_t rowsGone);
  // Writes the unit's pending puts to the store as rows of the unit.
  bool spillPending();
  // Takes message `seq` of queue `qid`, whose stored descriptor cannot be
  // read, out of the get order inside the caller's write transaction: to the
  // dead-letter queue when one is named, else set aside in its queue
  // (state kDamaged). `movedTo` receives the dead-letter queue, for the
  // wake-up after the commit; `report` its row, identifiers and where it
  // went, for the report after the commit. Returns false on a storage
  // failure.
  bool setAside(std::int64_t qid, std::int64_t seq, bool persistent, std::int64_t& movedTo, DamagedMessage& report);
  // Commits (or backs out) the unit of work. A commit that fails backs the
  // unit out and returns 2/2003; only when the back-out cannot be written
  // either does the unit stay open, with the storage failure's codes.
  Outcome finishUnit(bool commit);
  // The commit's one transaction; the unit's state is left to the caller.
  Outcome commitUnit(std::set<std::int64_t>& touched);
  // Wakes the unit's queues and forgets the unit.
  void endUnit(const std::set<std::int64_t>& touched);
  // The codes of the store's last failure.
  Outcome storageFailure() const;
  // The codes of a readQueue that found no queue: 2052 when the queue is
  // gone, the store's failure (2009 for a lost server) when the read failed.
  Outcome queueGone() const;
  Object* object(VXHOBJ hobj);
  // The codes of a readQueue that found nothing: `missing` when the queue
  // is not there, the store's failure when the read failed.
  Outcome notFound(VXLONG missing) const;
  // Looks whether the store's link went (inside a call as at its start):
  // a lost resumable link forgets the unit in memory (noting it lost) and
  // waits for the next call's reconnect; any other loss breaks the
  // connection for good. True when the link is down either way.
  bool linkDown();
  // Reconnects the store after a lost link and records this handle's
  // objects as opened by the new connection. False while it cannot.
  bool relink();
  // Backs out the units of connections whose process died, at most once per
  // kDeadCheckMicros. Returns true when it found and recovered any, so the
  // caller's get or put may try again.
  bool recoverIfDead();

  std::unique_ptr<StoreSession> store_;
  std::string name_;
  bool connected_ = false;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::int64_t> waitingQid_{0};
  // How often a get that finds nothing, a waiting get and a put refused for
  // depth look for dead holders; it bounds how long a dead unit's messages
  // stay held from connections already made.
  static constexpr std::int64_t kDeadCheckMicros = 200 * 1000;
  std::int64_t lastDeadCheck_ = 0;
  bool broken_ = false;
  bool relinking_ = false;  // the store's link was lost; the next call reconnects it
  // The unit of work was lost with the link while it held work: the
  // caller's next commit backs out whatever it did since and reports 2003,
  // its back-out succeeds (a commit or back-out that reports 2009 ends it
  // as well: the caller heard of the break).
  bool unitLost_ = false;
  std::int64_t maxMessageLength_ = 0, maxUncommitted_ = 0, maxHandles_ = 0;
  std::map<VXHOBJ, std::unique_ptr<Object>> objects_;
  VXHOBJ nextHobj_ = 1;
  UnitOfWork unit_;
  // Queues as the last put outside a unit read them (see putToOnce).
  std::map<std::int64_t, QueueInfo> putSeen_;
  // Queues whose default persistence was persistent when last seen.
  std::set<std::int64_t> persistentDefault_;
};

}  // namespace vx::qm
