// The core of the calls over a scripted store: what a store's failures
// become for the caller. Linked without any storage engine, which also
// shows that the core needs none.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "binding/vxapi.h"
#include "qm/connection.h"
#include "qm/paths.h"
#include "qm/queue_store.h"

namespace vx::qm {
namespace {

// One local queue "Q" (qid 1) that takes everything, and a model queue "M"
// (qid 2) whose temporary dynamic queue is "T" (qid 3) once made; the
// operation named `failing` fails with `kind` (every later call of it too).
class ScriptedStore final : public StoreSession {
 public:
  std::string failing;
  StoreFailure kind = StoreFailure::kNone;
  bool unknownName = false;  // connect: no queue manager has the name
  Durability lastDurability = Durability::kLazy;
  int inserted = 0;
  int settled = 0;
  bool canResume = false;  // a lost link may be taken up again (a server's)
  bool down = false;       // reconnect fails: the server is still away
  int reconnects = 0;
  int opensAdded = 0;
  bool lostNow = false;    // makes the link lost between calls

  bool connect(const std::string&, QueueManagerLimits& limits, bool& unknown) override {
    unknown = unknownName;
    limits = {"SCRIPTED", 1000, 100, 10};
    id_ = 7;
    return step("connect");
  }
  std::int64_t connectionId() const override { return id_; }
  bool removeConnection() override { return step("removeConnection"); }
  void disconnect() override { id_ = 0; }
  bool lost() override { return lost_ = lost_ || lostNow; }
  bool resumable() const override { return canResume; }
  bool reconnect(QueueManagerLimits& limits) override {
    if (down) {
      failure_ = StoreFailure::kLost;
      return false;
    }
    lost_ = lostNow = false;
    limits = {"SCRIPTED", 1000, 100, 10};
    ++id_;
    ++reconnects;
    return true;
  }

  bool beginWrite(Durability durability) override {
    lastDurability = durability;
    return step("beginWrite");
  }
  bool commit() override { return step("commit"); }
  void rollback() override {}
  bool beginRead() override { return step("beginRead"); }
  void endRead() override {}

  bool readQueue(std::int64_t qid, QueueInfo& info) override { return step("readQueue") && queue(qid, info); }
  bool readQueue(const std::string& name, QueueInfo& info) override {
    return step("readQueue") && queue(name == "Q" ? 1 : name == "M" ? 2 : name == "T" ? 3 : 0, info);
  }
  bool nextDynamicNumber(std::int64_t& number) override { return number = 1, step("nextDynamicNumber"); }
  bool createFromModel(std::int64_t, const std::string& name, std::int64_t) override {
    temporaryMade_ = name == "T";
    return step("createFromModel");
  }
  bool dropQueue(std::int64_t) override { return step("dropQueue"); }
  bool inputHeld(std::int64_t, int& held) override { return held = 0, step("inputHeld"); }
  bool addOpen(std::int64_t, int, bool, std::int64_t& row) override {
    ++opensAdded;
    return row = 1, step("addOpen");
  }
  bool removeOpen(std::int64_t) override { return step("removeOpen"); }
  bool countOtherOpens(std::int64_t, std::int64_t, std::int64_t& count) override { return count = 0, true; }
  bool countOpens(std::int64_t, bool, std::int64_t& count) override { return count = 0, true; }
  bool countUnitMessages(std::int64_t, std::int64_t, std::int64_t& count) override { return count = 0, true; }
  bool readAttribute(const Attribute&, std::int64_t, std::int64_t& number, std::string&) override {
    return number = 0, step("readAttribute");
  }
  bool writeAttribute(const Attribute&, std::int64_t, std::int64_t, const std::string&) override {
    return step("writeAttribute");
  }
  bool insertMessage(std::int64_t, int, MessageState, bool, const VXMD&, const void*, std::size_t, bool) override {
    if (!step("insertMessage")) return false;
    ++inserted;
    return true;
  }
  bool addDepth(std::int64_t, std::int64_t) override { return step("addDepth"); }
  bool discardExpired(std::int64_t, std::int64_t) override { return step("discardExpired"); }
  bool findMessage(const MessageQuery&, FoundMessage&, bool& found) override {
    found = false;
    return step("findMessage");
  }
  bool removeMessage(std::int64_t, std::int64_t) override { return step("removeMessage"); }
  bool markGot(std::int64_t) override { return step("markGot"); }
  bool readIdentifiers(std::int64_t, StoredIdentifiers&) override { return step("readIdentifiers"); }
  bool markDamaged(std::int64_t) override { return step("markDamaged"); }
  bool moveMessage(std::int64_t, std::int64_t, const VXMD&) override { return step("moveMessage"); }
  bool deadLetterQueue(std::int64_t, std::int64_t& qid, std::string&) override { return qid = 0, true; }
  bool registered(bool& known) override { return known = true, step("registered"); }
  bool settleUnit(bool, std::set<std::int64_t>&) override {
    if (!step("settleUnit")) return false;
    ++settled;
    return true;
  }
  bool anyDeadConnection() override { return false; }
  bool recoverDeadConnections() override { return true; }
  bool recoverDeadConnectionsHere() override { return true; }
  bool makeRoom() override { return false; }
  std::unique_ptr<QueueWatch> watch(std::int64_t) override { return nullptr; }
  void wake(std::int64_t) override {}
  StoreFailure failure() const override { return failure_; }

 private:
  bool step(std::string_view operation) {
    if (operation != failing) return true;
    failure_ = kind;
    // A lost session stays lost, as a store's lost() then reports.
    lost_ = lost_ || kind == StoreFailure::kLost;
    return false;
  }
  bool queue(std::int64_t qid, QueueInfo& info) const {
    if (qid < 1 || qid > 3 || (qid == 3 && !temporaryMade_)) return false;
    info = {};
    info.qid = qid;
    info.name = qid == 1 ? "Q" : qid == 2 ? "M" : "T";
    info.type = qid == 2 ? VXQT_MODEL : VXQT_LOCAL;
    info.definitionType = qid == 1 ? VXQDT_PREDEFINED : VXQDT_TEMPORARY_DYNAMIC;
    info.maxDepth = 100;
    info.maxMessageLength = 1000;
    info.defaultInput = VXOO_INPUT_SHARED;
    return true;
  }
  std::int64_t id_ = 0;
  bool lost_ = false;
  bool temporaryMade_ = false;
  StoreFailure failure_ = StoreFailure::kNone;
};

struct Fixture {
  // Opens "Q" for output, or with a dynamic name the model queue "M".
  ScriptedStore* store;
  Connection connection;
  VXHOBJ hobj = VXHO_NONE;

  explicit Fixture(const char* dynamicName = nullptr)
      : store(new ScriptedStore), connection(std::unique_ptr<StoreSession>(store)) {
    EXPECT_FALSE(connection.connect("SCRIPTED").failed());
    VXOD od = VXOD_DEFAULT;
    setField(od.Name, VX_Q_NAME_LENGTH, dynamicName != nullptr ? "M" : "Q");
    if (dynamicName != nullptr) setField(od.DynamicQueueName, VX_Q_NAME_LENGTH, dynamicName);
    EXPECT_FALSE(connection.open(&od, VXOO_OUTPUT, &hobj).failed());
  }
  Outcome put(VXLONG options, VXLONG persistence = VXPER_NOT_PERSISTENT) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = persistence;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = options;
    return connection.put(hobj, &md, &pmo, 5, "hello");
  }
};

struct FailureCase {
  const char* operation;
  StoreFailure kind;
  VXLONG reason;
};

TEST(CoreOverAStore, APutsStoreFailureIsItsReasonNeverSuccess) {
  constexpr FailureCase kCases[] = {
      {"insertMessage", StoreFailure::kNoSpace, VXRC_Q_SPACE_NOT_AVAILABLE},
      {"insertMessage", StoreFailure::kFailed, VXRC_RESOURCE_PROBLEM},
      {"insertMessage", StoreFailure::kLost, VXRC_CONNECTION_BROKEN},
      {"beginWrite", StoreFailure::kLost, VXRC_CONNECTION_BROKEN},
      {"commit", StoreFailure::kLost, VXRC_CONNECTION_BROKEN},
      {"commit", StoreFailure::kUnflushed, VXRC_RESOURCE_PROBLEM},
      // A queue read that fails is the failure, not a deleted queue.
      {"readQueue", StoreFailure::kLost, VXRC_CONNECTION_BROKEN},
      {"readQueue", StoreFailure::kFailed, VXRC_RESOURCE_PROBLEM},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(std::string(c.operation) + " " + std::to_string(static_cast<int>(c.kind)));
    Fixture f;
    f.store->failing = c.operation;
    f.store->kind = c.kind;
    Outcome r = f.put(VXPMO_NO_SYNCPOINT);
    EXPECT_EQ(r.cc, VXCC_FAILED);
    EXPECT_EQ(r.rc, c.reason);
  }
}

TEST(CoreOverAStore, AUnitsFailedCommitBacksOutOrBreaksTheConnection) {
  struct UnitCase {
    StoreFailure kind;
    VXLONG reason;
    VXLONG nextCall;  // the reason of a put after the failed commit
  };
  constexpr UnitCase kCases[] = {
      // The commit could not be written: the unit is backed out, so the
      // caller who sends again never has the first attempt delivered too.
      {StoreFailure::kNoSpace, VXRC_BACKED_OUT, VXRC_NONE},
      {StoreFailure::kFailed, VXRC_BACKED_OUT, VXRC_NONE},
      // Made but perhaps not durable: nothing is left to back out.
      {StoreFailure::kUnflushed, VXRC_RESOURCE_PROBLEM, VXRC_NONE},
      // The store went away: its outcome is unknown, and the connection
      // breaks instead of going on as if nothing happened.
      {StoreFailure::kLost, VXRC_CONNECTION_BROKEN, VXRC_CONNECTION_BROKEN},
  };
  for (const UnitCase& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Fixture f;
    ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
    ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
    EXPECT_EQ(f.store->inserted, 0);  // the unit's puts wait for its commit
    f.store->failing = "commit";
    f.store->kind = c.kind;
    Outcome r = f.connection.commit();
    EXPECT_EQ(r.cc, VXCC_FAILED);
    EXPECT_EQ(r.rc, c.reason);
    // Whatever the failure, the unit is over: a new one may begin.
    f.store->failing.clear();
    VXBO bo = VXBO_DEFAULT;
    if (c.nextCall == VXRC_NONE) {
      EXPECT_FALSE(f.connection.begin(&bo).failed());
    }
    EXPECT_EQ(f.put(VXPMO_NO_SYNCPOINT).rc, c.nextCall);
  }
}

TEST(CoreOverAStore, ALostLinkIsReportedAndTheNextCallReconnectsTheSameHandle) {
  enum class Loss { kInAPut, kInTheCommit, kBetweenCalls };
  struct LinkCase {
    const char* name;
    Loss loss;
    bool unit;          // a unit of work was in progress
    VXLONG nextCommit;  // the first commit after the reconnect
  };
  constexpr LinkCase kCases[] = {
      // The unit went with the link: its commit never reports success.
      {"put, unit", Loss::kInAPut, true, VXRC_BACKED_OUT},
      {"put, no unit", Loss::kInAPut, false, VXRC_NONE},
      {"between calls, unit", Loss::kBetweenCalls, true, VXRC_BACKED_OUT},
      {"between calls, no unit", Loss::kBetweenCalls, false, VXRC_NONE},
      // The commit that met the loss reported it (outcome unknown): that
      // unit is over, the next one is the caller's own.
      {"commit", Loss::kInTheCommit, true, VXRC_NONE},
  };
  for (const LinkCase& c : kCases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    f.store->canResume = true;
    if (c.unit) {
      ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
    }
    f.store->kind = StoreFailure::kLost;
    if (c.loss == Loss::kInAPut) {
      f.store->failing = "insertMessage";
      EXPECT_EQ(f.put(VXPMO_NO_SYNCPOINT).rc, VXRC_CONNECTION_BROKEN);
    } else if (c.loss == Loss::kInTheCommit) {
      f.store->failing = "commit";
      EXPECT_EQ(f.connection.commit().rc, VXRC_CONNECTION_BROKEN);
    } else {
      f.store->lostNow = true;
    }
    f.store->failing.clear();
    const int inserted = f.store->inserted, opens = f.store->opensAdded;

    // While the server is away every call says so, the handle stays.
    f.store->down = true;
    EXPECT_EQ(f.put(VXPMO_NO_SYNCPOINT).rc, VXRC_CONNECTION_BROKEN);
    EXPECT_EQ(f.put(VXPMO_SYNCPOINT).rc, VXRC_CONNECTION_BROKEN);
    EXPECT_EQ(f.store->reconnects, 0);

    // Back: the same handle and object go on, the object opened again.
    f.store->down = false;
    EXPECT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
    EXPECT_EQ(f.store->reconnects, 1);
    EXPECT_EQ(f.store->opensAdded, opens + 1);
    Outcome r = f.connection.commit();
    EXPECT_EQ(r.rc, c.nextCommit);
    EXPECT_EQ(f.store->inserted, inserted + (c.nextCommit == VXRC_NONE ? 1 : 0));
    ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
    EXPECT_FALSE(f.connection.commit().failed());
    EXPECT_EQ(f.store->reconnects, 1);
  }
}

TEST(CoreOverAStore, ACloseThatFailsLeavesTheUnitWhole) {
  // A temporary queue takes the unit's messages on it along when it is
  // deleted; a close whose deletion could not be written must not.
  Fixture f("T");
  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
  f.store->failing = "commit";
  f.store->kind = StoreFailure::kFailed;
  VXHOBJ hobj = f.hobj;
  EXPECT_EQ(f.connection.close(&hobj, VXCO_NONE).rc, VXRC_RESOURCE_PROBLEM);
  f.store->failing.clear();
  EXPECT_FALSE(f.connection.commit().failed());
  EXPECT_EQ(f.store->inserted, 2);
}

TEST(CoreOverAStore, AUnitsCommitIsDurableOnlyForItsOwnPersistentMessages) {
  // Whatever ended the unit before (commit, back-out, a failed commit), the
  // next one starts from nothing.
  using D = StoreSession::Durability;
  Fixture f;
  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT, VXPER_PERSISTENT).failed());
  EXPECT_FALSE(f.connection.commit().failed());
  EXPECT_EQ(f.store->lastDurability, D::kDurable);
  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
  EXPECT_FALSE(f.connection.commit().failed());
  EXPECT_EQ(f.store->lastDurability, D::kLazy);

  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT, VXPER_PERSISTENT).failed());
  EXPECT_FALSE(f.connection.backout().failed());
  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT, VXPER_PERSISTENT).failed());
  f.store->failing = "commit";
  f.store->kind = StoreFailure::kFailed;
  EXPECT_EQ(f.connection.commit().rc, VXRC_BACKED_OUT);
  f.store->failing.clear();
  ASSERT_FALSE(f.put(VXPMO_SYNCPOINT).failed());
  EXPECT_FALSE(f.connection.commit().failed());
  EXPECT_EQ(f.store->lastDurability, D::kLazy);
}

TEST(CoreOverAStore, AStoreThatCannotConnectNamesWhy) {
  struct ConnectCase {
    const char* name;
    bool unknown;
    VXLONG reason;
  };
  constexpr ConnectCase kCases[] = {
      {"NO/SUCH", false, VXRC_Q_MGR_NAME_ERROR},  // not a name at all: the store is not asked
      {"OTHER", true, VXRC_Q_MGR_NAME_ERROR},
      {"SCRIPTED", false, VXRC_Q_MGR_NOT_AVAILABLE},
  };
  for (const ConnectCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto* store = new ScriptedStore;
    store->failing = "connect";
    store->kind = StoreFailure::kFailed;
    store->unknownName = c.unknown;
    Connection connection{std::unique_ptr<StoreSession>(store)};
    EXPECT_EQ(connection.connect(c.name).rc, c.reason);
  }
}

}  // namespace
}  // namespace vx::qm
