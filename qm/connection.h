// One connection to a local queue manager: what a connection handle of the
// thirteen calls stands for.
//
// A connection owns its own SQLite handle on the queue manager's database,
// the mapping of its wake-up block and a liveness mark, its open objects and
// its unit of work. Units of work live in the message rows (state and owner),
// never in an open SQLite transaction, so a unit may last as long as the
// caller likes and a dead process's unit is backed out by whoever finds it.
// Thread-safety: not thread-safe; the handle table serialises the calls on
// one connection (entry_points.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "qm/incident_report.h"
#include "qm/store.h"
#include "qm/wakeup.h"

namespace vx::qm {

struct Outcome {
  VXLONG cc = VXCC_OK;
  VXLONG rc = VXRC_NONE;
  static Outcome ok() { return {}; }
  static Outcome fail(VXLONG reason) { return {VXCC_FAILED, reason}; }
  static Outcome warn(VXLONG reason) { return {VXCC_WARNING, reason}; }
  bool failed() const { return cc == VXCC_FAILED; }
};

// A queue as stored, with what put and get need to know.
struct QueueInfo {
  std::int64_t qid = 0;
  std::string name;
  int type = 0;
  int definitionType = 0;
  std::int64_t owner = 0;
  std::string baseName;
  std::int64_t depth = 0, maxDepth = 0, maxMessageLength = 0;
  int inhibitGet = 0, inhibitPut = 0;
  int defaultPriority = 0, defaultPersistence = 0, defaultInput = 0;
  int shareability = 1, deliverySequence = 0;
};

class Connection {
 public:
  Connection() = default;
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
  std::int64_t id() const { return id_; }
  // True once the queue manager was stopped under this connection.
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
    bool hasContext = false;      // context saved from the last get (SAVE_ALL_CONTEXT)
    VXMD context{};
    bool list = false;
    std::vector<Destination> destinations;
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
  // Inserts one message row; `countDepth` raises its queue's depth too.
  bool insertMessage(std::int64_t qid, int rank, int state, bool persistent, const VXMD& stored,
                     const void* data, std::size_t length, bool countDepth = true);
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
  void resetUnit();
  bool readQueue(std::int64_t qid, QueueInfo& info);
  bool readQueue(const std::string& name, QueueInfo& info);
  Outcome storageFailure();
  Object* object(VXHOBJ hobj);
  // Backs out the units of connections whose process died, at most once per
  // kDeadCheckMicros. Returns true when it found and recovered any, so the
  // caller's get or put may try again.
  bool recoverIfDead();
  // On a full disk: lets the database's log start again from its beginning
  // (a checkpoint), else gives up the queue manager's reserve file. True
  // when it freed something worth a second try.
  bool makeRoom();
  // Notes which files the queue manager's paths name now. False when one is
  // missing.
  bool identifyFiles(const std::string& name);
  // False once a file of the queue manager is gone or replaced; looks at
  // most once per kDeadCheckMicros.
  bool filesStillThere();
  // False once this connection's row is gone: an administrator ended it
  // (endConnection) and backed out its unit, so it must break as at a stop
  // before it holds anything more. Looks at most once per kDeadCheckMicros.
  bool stillRegistered();

  std::string name_;
  std::atomic<bool> cancelled_{false};
  std::atomic<std::int64_t> waitingQid_{0};
  std::int64_t id_ = 0;
  std::uint32_t generation_ = 0;
  // How often a get that finds nothing, a waiting get and a put refused for
  // depth look for dead holders; it bounds how long a dead unit's messages
  // stay held from connections already made.
  static constexpr std::int64_t kDeadCheckMicros = 200 * 1000;
  std::int64_t lastDeadCheck_ = 0;
  std::int64_t lastFileCheck_ = 0;
  std::int64_t lastRowCheck_ = 0;
  std::array<std::string, 3> paths_;  // database, wake-up block, liveness file
  std::array<os::FileIdentity, 3> identities_;
  bool broken_ = false;
  Database db_;
  Wakeup wakeup_;
  os::LivenessFile live_;
  std::int64_t maxMessageLength_ = 0, maxUncommitted_ = 0, maxHandles_ = 0;
  std::map<VXHOBJ, std::unique_ptr<Object>> objects_;
  VXHOBJ nextHobj_ = 1;
  // The unit of work: messages put or got under syncpoint and not yet
  // committed, and the queues whose waiters a commit or back-out must wake.
  struct Pending {
    std::int64_t qid = 0;
    int rank = 0;
    bool persistent = false;
    VXMD md;
    std::string data;
  };
  static constexpr std::size_t kPendingLimit = 1000;
  static constexpr std::size_t kPendingBytesLimit = 16 << 20;
  std::int64_t uncommitted_ = 0;  // pending puts, spilled puts and gets of the unit
  bool unitPersistent_ = false;
  std::set<std::int64_t> unitQueues_;
  std::vector<Pending> pending_;  // puts of the unit not yet in the database
  std::map<std::int64_t, std::int64_t> pendingPerQueue_;
  std::size_t pendingBytes_ = 0;
  std::map<std::int64_t, QueueInfo> unitQueueCache_;  // queues as the unit's first put saw them
  // Queues whose default persistence was persistent when last seen.
  std::set<std::int64_t> persistentDefault_;
};

// Backs out the units of work of connections whose process is gone, drops
// their opens and temporary queues and forgets them. `self` is skipped.
// Runs in its own write transaction; wakes the queues it restored. Returns
// false on a storage failure.
bool recoverDeadConnections(Database& db, os::LivenessFile& live, Wakeup& wakeup, std::int64_t self);

// Ends connection `id` inside the caller's write transaction: backs out its
// unit of work, drops its temporary dynamic queues, its opens and its row.
// A live owner finds out at its next commit, which fails with 2009 instead
// of committing work that may have been delivered again. Adds the queues
// whose messages came back to `touched`. Returns false on a storage failure.
bool endConnection(Database& db, std::int64_t id, std::set<std::int64_t>& touched);

// Opens the wake-up block and (when `live` is given) the liveness file of
// queue manager `name`. A missing one is made again only while the
// connections table is empty. Runs inside the caller's write transaction,
// which serialises it with every connect. Returns 0, ENOENT when a file is
// missing under existing connections, or another error number.
int openSharedFiles(Database& db, const std::string& name, Wakeup& wakeup, os::LivenessFile* live);

// True when some connection other than `self` has lost its liveness mark.
// Reads only; cheap enough for the slow paths of get and put.
bool anyDeadConnection(Database& db, const os::LivenessFile& live, std::int64_t self);

// Undoes or completes unit of work `owner` inside the caller's write
// transaction: commit deletes its gotten messages and makes its puts
// visible; back-out deletes its puts and restores its gotten messages with
// their backout count raised. Adds the queues touched to `touched`.
// Returns false on a storage failure.
bool settleUnit(Database& db, std::int64_t owner, bool commit, std::set<std::int64_t>& touched);

}  // namespace vx::qm
