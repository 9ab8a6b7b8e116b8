// The PostgreSQL store's own guarantees, against the throw-away cluster
// ($VXQM_PG): gets on different sessions pass over each other's messages
// instead of waiting, a dead session's unit comes back once, a stop and a
// lost server connection break the session, a commit wakes a watch on
// another session, and the kept depths agree with the messages.
#include "qm/pg_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>
#include <string>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "qm/connection.h"
#include "qm/descriptor_blob.h"
#include "qm/paths.h"
#include "qm/pg_admin.h"
#include "qm/pg_schema.h"

namespace vx::qm::pg {
namespace {

int counter = 0;

class PgStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* c = std::getenv("VXQM_PG");
    if (c == nullptr || *c == '\0') GTEST_SKIP() << "VXQM_PG names no server";
    ASSERT_TRUE(admin.connect(c)) << admin.error();
    name = "PGT" + std::to_string(os::processId()) + "_" + std::to_string(++counter);
    std::string error;
    ASSERT_TRUE(createQueueManager(admin, name, false, error)) << error;
    ASSERT_TRUE(admin.check(admin.run("INSERT INTO " + schemaOf(name) + ".queues (name, type) VALUES ('Q', 1) RETURNING qid")));
    Result q = admin.run("SELECT qid FROM " + schemaOf(name) + ".queues WHERE name = 'Q'");
    ASSERT_TRUE(admin.check(q));
    qid = q.integer(0, 0);
  }
  void TearDown() override {
    std::string error;
    if (admin.isOpen()) deleteQueueManager(admin, name, error);
  }

  void connect(PgSession& s) {
    QueueManagerLimits limits;
    bool unknown = true;
    ASSERT_TRUE(s.connect(name, limits, unknown));
    EXPECT_EQ(limits.name, name);
    EXPECT_GT(limits.maxMessageLength, 0);
  }
  void put(PgSession& s, const std::string& text, bool persistent = true) {
    VXMD md = VXMD_DEFAULT;
    generateIdentifierForTest(md);
    ASSERT_TRUE(s.beginWrite(StoreSession::Durability::kDurable));
    ASSERT_TRUE(s.insertMessage(qid, 0, kVisible, persistent, md, text.data(), text.size(), true));
    ASSERT_TRUE(s.commit());
  }
  static void generateIdentifierForTest(VXMD& md) {
    static int n = 0;
    std::memset(md.MessageId, 0, sizeof md.MessageId);
    std::snprintf(reinterpret_cast<char*>(md.MessageId), sizeof md.MessageId, "id-%d-%d", static_cast<int>(os::processId() % 100000), ++n);
  }
  MessageQuery query(char* buffer, std::size_t capacity) {
    MessageQuery q;
    q.qid = qid;
    q.nowMillis = 0;
    q.keys = &keys;
    q.buffer = buffer;
    q.capacity = capacity;
    return q;
  }
  std::int64_t depth(PgSession& s) {
    QueueInfo info;
    EXPECT_TRUE(s.readQueue(qid, info));
    return info.depth;
  }

  // Each queue's kept depth against a count of its messages, and no counts
  // left of deleted queues; returns the kept depths by queue name.
  std::map<std::string, std::int64_t> expectDepthsKept() {
    const std::string schema = schemaOf(name);
    Result r = admin.run("SELECT q.name, (SELECT count(*) FROM " + schema + ".messages m WHERE m.qid = q.qid AND "
                         "m.state IN (0, 1, 2)), (SELECT coalesce(sum(n), 0)::int8 FROM " + schema +
                         ".depth d WHERE d.qid = q.qid) FROM " + schema + ".queues q ORDER BY q.qid");
    std::map<std::string, std::int64_t> kept;
    EXPECT_TRUE(admin.check(r)) << admin.error();
    for (int i = 0; i < r.rows(); ++i) {
      EXPECT_EQ(r.integer(i, 2), r.integer(i, 1)) << "queue " << r.text(i, 0);
      kept[r.text(i, 0)] = r.integer(i, 2);
    }
    Result orphans = admin.run("SELECT count(*) FROM " + schema + ".depth WHERE qid NOT IN (SELECT qid FROM " +
                               schema + ".queues)");
    EXPECT_TRUE(admin.check(orphans));
    EXPECT_EQ(orphans.integer(0, 0), 0);
    return kept;
  }

  Session admin;
  std::string name;
  std::int64_t qid = 0;
  VXMD keys = VXMD_DEFAULT;
};

TEST_F(PgStore, GetsOnTwoSessionsPassOverEachOthersMessage) {
  PgSession a, b;
  connect(a);
  connect(b);
  put(a, "first");
  put(a, "second");
  char bufferA[16] = {}, bufferB[16] = {};
  FoundMessage ma, mb;
  bool found = false;
  ASSERT_TRUE(a.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(a.findMessage(query(bufferA, sizeof bufferA), ma, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(bufferA, ma.length), "first");

  // b neither waits for a's transaction nor takes a's message.
  std::int64_t start = os::monotonicMicros();
  ASSERT_TRUE(b.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(b.findMessage(query(bufferB, sizeof bufferB), mb, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(std::string(bufferB, mb.length), "second");
  FoundMessage none;
  PgSession c;
  connect(c);
  ASSERT_TRUE(c.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(c.findMessage(query(bufferB, sizeof bufferB), none, found));
  EXPECT_FALSE(found);
  c.rollback();
  EXPECT_LT(os::monotonicMicros() - start, 2000 * 1000);

  ASSERT_TRUE(a.removeMessage(qid, ma.seq));
  ASSERT_TRUE(a.commit());
  b.rollback();  // b's message stays
  EXPECT_EQ(depth(a), 1);
}

TEST_F(PgStore, AGetsFirstLookReadsTheQueueAndPassesOverALockedMessage) {
  PgSession a, b;
  connect(a);
  connect(b);
  put(a, "first");
  put(a, "second");
  char bufferA[16] = {}, bufferB[16] = {};
  FoundMessage ma, mb;
  bool found = false, queueFound = false;
  QueueInfo info;
  ASSERT_TRUE(a.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(a.readQueueAndFind(query(bufferA, sizeof bufferA), true, info, queueFound, ma, found));
  ASSERT_TRUE(queueFound && found);
  EXPECT_EQ(info.name, "Q");
  EXPECT_EQ(info.depth, 2);
  EXPECT_EQ(std::string(bufferA, ma.length), "first");
  ASSERT_TRUE(b.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(b.readQueueAndFind(query(bufferB, sizeof bufferB), true, info, queueFound, mb, found));
  ASSERT_TRUE(queueFound && found);
  EXPECT_EQ(std::string(bufferB, mb.length), "second");
  b.rollback();
  a.rollback();

  // No such queue: not a failure, and nothing found.
  MessageQuery missing = query(bufferB, sizeof bufferB);
  missing.qid = qid + 1000;
  ASSERT_TRUE(b.beginRead());
  ASSERT_TRUE(b.readQueueAndFind(missing, false, info, queueFound, mb, found));
  b.endRead();
  EXPECT_FALSE(queueFound);
  EXPECT_FALSE(found);
  EXPECT_EQ(b.failure(), StoreFailure::kNone);
}

TEST_F(PgStore, APutToAQueueAsSeenIsOneStepAndAChangedQueueIsLeftToTheCaller) {
  struct Change {
    const char* name;
    const char* sql;  // run on the queue between the sight and the put
    bool done;
  };
  const Change kChanges[] = {
      {"unchanged", nullptr, true},
      {"put inhibited", "UPDATE queues SET inhibit_put = 1", false},
      {"full", "UPDATE queues SET max_depth = 1", false},
      {"another default priority", "UPDATE queues SET def_priority = 7", false},
      {"another default persistence", "UPDATE queues SET def_persistence = 1 - def_persistence", false},
      {"deleted", "DELETE FROM queues", false},
  };
  PgSession s;
  connect(s);
  const std::string schema = schemaOf(name);
  for (const Change& c : kChanges) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(admin.check(admin.run("DELETE FROM " + schema + ".messages")));
    ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema +
                                      ".queues SET inhibit_put = 0, max_depth = 5000, def_priority = 0, "
                                      "def_persistence = 0")));
    put(s, "one");
    QueueInfo seen;
    ASSERT_TRUE(s.readQueue(qid, seen));
    if (c.sql != nullptr) {
      std::string sql = c.sql;
      ASSERT_TRUE(admin.check(admin.run(sql.replace(sql.find("queues"), 6, schema + ".queues"))));
    }
    VXMD md = VXMD_DEFAULT;
    generateIdentifierForTest(md);
    VisiblePut p;
    p.qid = p.openedQid = qid;
    p.seen = p.seenOpened = &seen;
    p.persistent = true;
    p.md = &md;
    p.data = "two";
    p.length = 3;
    bool done = !c.done;
    ASSERT_TRUE(s.putVisible(p, done));
    EXPECT_EQ(done, c.done);
    Result n = admin.run("SELECT count(*) FROM " + schema + ".messages");
    ASSERT_TRUE(admin.check(n));
    EXPECT_EQ(n.integer(0, 0), c.done ? 2 : 1);  // nothing written when refused
  }
}

TEST_F(PgStore, AGetInOneStepTakesOnlyWhatTheUsualStepsWouldDeliverUnasked) {
  VXMD md = VXMD_DEFAULT;
  const std::string packed = packDescriptor(md);
  struct Case {
    const char* name;
    const char* sql;          // run on the queue manager after the put ("" none)
    std::string descriptor;   // stored in place of the put's ("" keep)
    bool persistent;
    std::size_t capacity;
    bool acceptTruncated;
    std::int64_t openedOffset;  // the queue opened: qid + this
    bool taken;
    std::int64_t left;        // messages left afterwards
  };
  const Case kCases[] = {
      {"persistent", "", "", true, 16, false, 0, true, 0},
      {"transient", "", "", false, 16, false, 0, true, 0},
      {"too long", "", "", true, 3, false, 0, false, 1},
      {"too long, cut accepted", "", "", false, 3, true, 0, true, 0},
      {"get inhibited", "UPDATE queues SET inhibit_get = 1", "", true, 16, false, 0, false, 1},
      {"queue opened is gone", "", "", true, 16, false, 1000, false, 1},
      {"nothing there", "DELETE FROM messages", "", true, 16, false, 0, false, 0},
      // (The get's usual steps, which follow a take of nothing, discard it.)
      {"expired: passed over", "UPDATE messages SET expires = 1", "", false, 16, false, 0, false, 1},
      {"descriptor cut short", "", packed.substr(0, packed.size() - 1), true, 16, false, 0, false, 1},
      {"descriptor overlong", "", packed + "\x01", true, 16, false, 0, false, 1},
      {"descriptor a stray byte", "", std::string(1, '\xff'), true, 16, false, 0, false, 1},
      {"descriptor empty", "", std::string(), true, 16, false, 0, false, 1},
  };
  PgSession s;
  connect(s);
  const std::string schema = schemaOf(name);
  auto qualified = [&](std::string sql) {
    for (const char* table : {"queues", "messages"}) {
      std::size_t at = sql.find(table);
      if (at != std::string::npos) return sql.replace(at, std::strlen(table), schema + "." + table);
    }
    return sql;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(admin.check(admin.run("DELETE FROM " + schema + ".messages")));
    ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema + ".queues SET inhibit_get = 0")));
    put(s, "message", c.persistent);
    if (*c.sql != '\0') {
      ASSERT_TRUE(admin.check(admin.run(qualified(c.sql))));
    }
    if (std::string(c.name).rfind("descriptor", 0) == 0) {
      ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema + ".messages SET md = $1",
                                        {Param::bytes(c.descriptor.data(), c.descriptor.size())})));
    }
    char buffer[16] = {};
    MessageQuery q = query(buffer, c.capacity);
    q.nowMillis = 100;
    FoundMessage m;
    bool done = !c.taken;
    ASSERT_TRUE(s.takeVisible(q, qid + c.openedOffset, c.acceptTruncated, m, done));
    EXPECT_EQ(done, c.taken);
    if (c.taken) {
      EXPECT_TRUE(m.readable);
      EXPECT_EQ(m.persistent, c.persistent);
      EXPECT_EQ(m.length, 7u);
      EXPECT_EQ(std::string(buffer, std::min<std::size_t>(7, c.capacity)), std::string("message").substr(0, c.capacity));
    }
    Result n = admin.run("SELECT count(*) FROM " + schema + ".messages");
    ASSERT_TRUE(admin.check(n));
    EXPECT_EQ(n.integer(0, 0), c.left);
  }
  // A take that shows its queue holds expired messages has them discarded
  // before it returns, whether or not the session knew of them.
  for (bool known : {false, true}) {
    SCOPED_TRACE(known ? "known to expire" : "not known to expire");
    ASSERT_TRUE(admin.check(admin.run("DELETE FROM " + schema + ".messages")));
    put(s, "old");
    put(s, "new");
    ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema + ".messages SET expires = 1 WHERE seq = (SELECT min(seq) FROM " +
                                      schema + ".messages)")));
    char buffer[16] = {};
    MessageQuery q = query(buffer, sizeof buffer);
    q.nowMillis = 100;
    FoundMessage m;
    bool done = false;
    ASSERT_TRUE(s.takeVisible(q, qid, false, m, done));
    EXPECT_TRUE(done);
    EXPECT_EQ(std::string(buffer, m.length), "new");
    Result n = admin.run("SELECT count(*) FROM " + schema + ".messages");
    ASSERT_TRUE(admin.check(n));
    EXPECT_EQ(n.integer(0, 0), 0);
  }
  // A message another session holds is passed over, not waited for.
  ASSERT_TRUE(admin.check(admin.run("DELETE FROM " + schema + ".messages")));
  put(s, "first");
  put(s, "second");
  PgSession holder;
  connect(holder);
  char held[16], buffer[16] = {};
  FoundMessage m;
  bool found = false, done = false;
  ASSERT_TRUE(holder.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(holder.findMessage(query(held, sizeof held), m, found));
  ASSERT_TRUE(found);
  ASSERT_TRUE(s.takeVisible(query(buffer, sizeof buffer), qid, false, m, done));
  EXPECT_TRUE(done);
  EXPECT_EQ(std::string(buffer, m.length), "second");
  holder.rollback();
}

TEST_F(PgStore, AGetInOneStepTakesAMessageExactlyWhenItsDescriptorDecodes) {
  // Every cut of a stored descriptor, every byte of it raised by one and
  // the plain (older) form of it: the server's walk of the groups must
  // agree with the library's decoding on each.
  VXMD md = VXMD_DEFAULT;
  md.Priority = 7;
  std::memcpy(md.CorrelationId, "correlation", 11);
  const std::string packed = packDescriptor(md);
  std::vector<std::string> variants;
  for (std::size_t n = 0; n <= packed.size(); ++n) variants.push_back(packed.substr(0, n));
  for (std::size_t i = 0; i < packed.size(); ++i) {
    std::string v = packed;
    v[i] = static_cast<char>(static_cast<unsigned char>(v[i]) + 1);
    variants.push_back(v);
  }
  variants.push_back(packed.substr(2));  // the groups without the difference mark
  PgSession s;
  connect(s);
  const std::string schema = schemaOf(name);
  int decoding = 0;
  for (std::size_t k = 0; k < variants.size(); ++k) {
    const std::string& v = variants[k];
    SCOPED_TRACE("variant " + std::to_string(k) + " of " + std::to_string(v.size()) + " bytes");
    ASSERT_TRUE(admin.check(admin.run("DELETE FROM " + schema + ".messages")));
    put(s, "message");
    ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema + ".messages SET md = $1", {Param::bytes(v.data(), v.size())})));
    VXMD out;
    const bool decodes = unpackDescriptor(v.data(), v.size(), out);
    decoding += decodes ? 1 : 0;
    char buffer[16] = {};
    FoundMessage m;
    bool done = false;
    ASSERT_TRUE(s.takeVisible(query(buffer, sizeof buffer), qid, false, m, done));
    EXPECT_EQ(done, decodes);
    if (done) {
      EXPECT_TRUE(m.readable);
    }
  }
  // Both outcomes were met, many times.
  EXPECT_GT(decoding, 5);
  EXPECT_GT(static_cast<int>(variants.size()) - decoding, 5);
}

TEST_F(PgStore, ADeadSessionsUnitComesBackOnceWithItsBackoutCount) {
  PgSession survivor;
  connect(survivor);
  put(survivor, "held");
  {
    PgSession holder;
    connect(holder);
    char buffer[8];
    FoundMessage m;
    bool found = false;
    ASSERT_TRUE(holder.beginWrite(StoreSession::Durability::kDurable));
    ASSERT_TRUE(holder.findMessage(query(buffer, sizeof buffer), m, found));
    ASSERT_TRUE(found);
    ASSERT_TRUE(holder.markGot(m.seq));
    ASSERT_TRUE(holder.commit());
    EXPECT_FALSE(survivor.anyDeadConnection());
    // Its server session ends without a disconnect's clean-up, as when
    // its process dies.
    ASSERT_TRUE(admin.check(admin.run("SELECT pg_terminate_backend(backend) FROM " + schemaOf(name) +
                                      ".connections WHERE id = $1", {holder.connectionId()})));
  }
  // The session that looked a moment ago looks again only after a pause.
  std::int64_t start = os::monotonicMicros();
  while (!survivor.anyDeadConnection() && os::monotonicMicros() - start < 3000 * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(survivor.recoverDeadConnections());
  PgSession other;
  connect(other);  // recovers too, but finds nothing left to do
  char buffer[8];
  FoundMessage m;
  bool found = false;
  ASSERT_TRUE(other.beginWrite(StoreSession::Durability::kDurable));
  ASSERT_TRUE(other.findMessage(query(buffer, sizeof buffer), m, found));
  ASSERT_TRUE(found);
  EXPECT_EQ(m.backoutCount, 1);
  other.rollback();
  Result rows = admin.run("SELECT count(*) FROM " + schemaOf(name) + ".connections");
  ASSERT_TRUE(admin.check(rows));
  EXPECT_EQ(rows.integer(0, 0), 2);
}

TEST_F(PgStore, AStopAndALostServerSessionBreakTheSession) {
  PgSession stopped, cut;
  connect(stopped);
  EXPECT_FALSE(stopped.lost());
  std::string error;
  ASSERT_TRUE(setRunning(admin, name, false, error)) << error;
  std::int64_t start = os::monotonicMicros();
  while (!stopped.lost() && os::monotonicMicros() - start < 3000 * 1000) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(stopped.lost());
  PgSession refused;
  QueueManagerLimits limits;
  bool unknown = true;
  EXPECT_FALSE(refused.connect(name, limits, unknown));
  EXPECT_FALSE(unknown);
  EXPECT_FALSE(refused.connect("NO.SUCH.QM", limits, unknown));
  EXPECT_TRUE(unknown);
  ASSERT_TRUE(setRunning(admin, name, true, error)) << error;
  connect(cut);

  ASSERT_TRUE(admin.check(admin.run("SELECT pg_terminate_backend(backend) FROM " + schemaOf(name) +
                                    ".connections WHERE id = $1", {cut.connectionId()})));
  QueueInfo info;
  EXPECT_FALSE(cut.readQueue(qid, info));
  EXPECT_EQ(cut.failure(), StoreFailure::kLost);
  EXPECT_TRUE(cut.lost());
}

TEST_F(PgStore, ACommitWakesAWatchOnAnotherSession) {
  PgSession waiter, putter;
  connect(waiter);
  connect(putter);
  auto watch = waiter.watch(qid);
  // The first sleep begins to listen and asks for one more look.
  EXPECT_TRUE(watch->sleep(1000 * 1000));
  std::int64_t start = os::monotonicMicros();
  EXPECT_FALSE(watch->sleep(100 * 1000));
  EXPECT_GE(os::monotonicMicros() - start, 90 * 1000);
  put(putter, "wake up");
  start = os::monotonicMicros();
  EXPECT_TRUE(watch->sleep(5000 * 1000));
  // Well before the backstop: the commit's notification woke it.
  EXPECT_LT(os::monotonicMicros() - start, PgSession::kBackstopMicros / 2);
  // A wake from another thread ends a sleep of this session.
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiter.wake(qid);
  });
  start = os::monotonicMicros();
  EXPECT_TRUE(watch->sleep(5000 * 1000));
  EXPECT_LT(os::monotonicMicros() - start, 2000 * 1000);
  other.join();
  // So does one that came between the watch and its sleep.
  waiter.wake(qid);
  start = os::monotonicMicros();
  EXPECT_TRUE(watch->sleep(5000 * 1000));
  EXPECT_LT(os::monotonicMicros() - start, 2000 * 1000);
  // A wake spent before a new watch is made leaves its sleeps alone.
  waiter.wake(qid);
  auto next = waiter.watch(qid);
  EXPECT_TRUE(next->sleep(1000 * 1000));  // the first sleep asks for a look
  EXPECT_FALSE(next->sleep(100 * 1000));
}

TEST_F(PgStore, AWatchLooksAgainAtTheBackstopWithoutANotification) {
  // A message that arrives unannounced (its notification lost) is found by
  // the look the backstop brings about, within about a second.
  PgSession waiter;
  connect(waiter);
  auto watch = waiter.watch(qid);
  EXPECT_TRUE(watch->sleep(1000 * 1000));  // begins to listen, asks for a look
  std::int64_t start = os::monotonicMicros();
  int slices = 0;
  while (!watch->sleep(200 * 1000)) ++slices;
  std::int64_t waited = os::monotonicMicros() - start;
  EXPECT_GE(waited, PgSession::kBackstopMicros - 50 * 1000);
  EXPECT_LT(waited, PgSession::kBackstopMicros + 500 * 1000);
  EXPECT_GE(slices, 3);
}

TEST(PgSettings, TheEnvironmentComesBeforeTheRegistry) {
  const char* server = std::getenv("VXQM_PG");
  const std::string saved = server != nullptr ? server : "";
  const std::string dir = "/tmp/vxpg-registry-" + std::to_string(os::processId());
  (void)os::setEnv("VX_REGISTRY_DIR", dir.c_str());
  (void)os::setEnv("VXQM_PG", "");
  EXPECT_EQ(configuredConninfo(), "");
  ASSERT_EQ(registry::setString(HKEY_LOCAL_MACHINE, "Software\\Corvane\\Vexor\\CurrentVersion", "PostgreSQL",
                                "host=db1 dbname=queues"),
            0);
  EXPECT_EQ(configuredConninfo(), "host=db1 dbname=queues");
  (void)os::setEnv("VXQM_PG", "host=db2");
  EXPECT_EQ(configuredConninfo(), "host=db2");
  (void)os::setEnv("VXQM_PG", saved.c_str());
  (void)os::removeTree(dir);
}

}  // namespace
}  // namespace vx::qm::pg

namespace vx::qm::pg {
namespace {

// The thirteen calls' core over the store, on one queue.
struct Caller {
  PgSession* store = new PgSession;
  Connection connection{std::unique_ptr<StoreSession>(store)};
  VXHOBJ hobj = VXHO_NONE;

  Caller(const std::string& qm, const char* queue) {
    EXPECT_FALSE(connection.connect(qm).failed());
    VXOD od = VXOD_DEFAULT;
    setField(od.Name, VX_Q_NAME_LENGTH, queue);
    EXPECT_FALSE(connection.open(&od, VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_INQUIRE, &hobj).failed());
  }
  void put(int n, VXLONG options, VXLONG persistence, VXLONG expiry = VXEI_UNLIMITED) {
    for (int i = 0; i < n; ++i) {
      VXMD md = VXMD_DEFAULT;
      md.Persistence = persistence;
      md.Expiry = expiry;
      VXPMO pmo = VXPMO_DEFAULT;
      pmo.Options = options;
      EXPECT_FALSE(connection.put(hobj, &md, &pmo, 5, "hello").failed());
    }
  }
  // Gets up to n messages; returns how many it took.
  int get(int n, VXLONG options) {
    int got = 0;
    for (int i = 0; i < n; ++i) {
      VXMD md = VXMD_DEFAULT;
      VXGMO gmo = VXGMO_DEFAULT;
      gmo.Options = options;
      char buffer[16];
      VXLONG length = 0;
      Outcome r = connection.get(hobj, &md, &gmo, sizeof buffer, buffer, &length);
      if (r.failed()) {
        EXPECT_EQ(r.rc, VXRC_NO_MSG_AVAILABLE);
        break;
      }
      ++got;
    }
    return got;
  }
  std::int64_t depth() {
    VXLONG selector = VXIA_CURRENT_Q_DEPTH, value = -1;
    EXPECT_FALSE(connection.inquire(hobj, 1, &selector, 1, &value, 0, nullptr).failed());
    return value;
  }
};

TEST_F(PgStore, TheKeptDepthsFollowEveryPathThatChangesMessages) {
  const std::string schema = schemaOf(name);
  ASSERT_TRUE(admin.check(admin.run("INSERT INTO " + schema + ".queues (name, type) VALUES ('Q2', 1)")));
  Caller one(name, "Q"), two(name, "Q2");
  constexpr VXLONG kNoSync = VXPMO_NO_SYNCPOINT, kSync = VXPMO_SYNCPOINT;
  constexpr VXLONG kGetNoSync = VXGMO_NO_SYNCPOINT, kGetSync = VXGMO_SYNCPOINT;

  one.put(6, kNoSync, VXPER_PERSISTENT);
  one.put(6, kNoSync, VXPER_NOT_PERSISTENT);
  two.put(3, kNoSync, VXPER_PERSISTENT);
  EXPECT_EQ(one.get(2, kGetNoSync), 2);
  EXPECT_EQ((expectDepthsKept()["Q"]), 10);

  // Units committed: their puts, their gets (counted until the commit),
  // and one that puts more than a unit keeps pending, so rows are written
  // before the commit.
  one.put(3, kSync, VXPER_PERSISTENT);
  EXPECT_EQ(one.get(2, kGetSync), 2);
  EXPECT_EQ(one.depth(), 13);
  expectDepthsKept();
  EXPECT_FALSE(one.connection.commit().failed());
  EXPECT_EQ(one.depth(), 11);
  two.put(1005, kSync, VXPER_NOT_PERSISTENT);
  EXPECT_EQ(two.get(5, kGetSync), 3);  // the unit's own puts are not for its gets
  expectDepthsKept();
  EXPECT_FALSE(two.connection.commit().failed());
  EXPECT_EQ(two.depth(), 1005);

  // A unit backed out, spilled puts and all, leaves the depths as they were.
  one.put(1003, kSync, VXPER_NOT_PERSISTENT);
  EXPECT_EQ(one.get(3, kGetSync), 3);
  expectDepthsKept();
  EXPECT_FALSE(one.connection.backout().failed());
  EXPECT_EQ(one.depth(), 11);

  // An expired message is discarded by a get that passes it over.
  one.put(1, kNoSync, VXPER_NOT_PERSISTENT, 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(one.get(1, kGetNoSync), 1);
  Result expiring = admin.run("SELECT count(*) FROM " + schema + ".messages WHERE expires <> 0");
  ASSERT_TRUE(admin.check(expiring));
  EXPECT_EQ(expiring.integer(0, 0), 0);
  EXPECT_EQ(expectDepthsKept()["Q"], 10);

  // Messages whose descriptors no longer decode are set aside by the get
  // that meets them: the first moved to the dead-letter queue, the second
  // kept in its queue as damaged (no longer counted).
  for (const char* deadLetter : {"Q2", ""}) {
    SCOPED_TRACE(deadLetter);
    std::int64_t before = one.depth();
    ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema + ".qmgr SET dead_letter_q_name = $1", {deadLetter})));
    ASSERT_TRUE(admin.check(admin.run("UPDATE " + schema + ".messages SET md = '\\x00' WHERE seq = (SELECT min(seq) "
                                      "FROM " + schema + ".messages WHERE qid = $1 AND state = 0)", {qid})));
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Options = kGetNoSync;
    char buffer[16];
    VXLONG length = 0;
    int taken = one.connection.get(one.hobj, &md, &gmo, sizeof buffer, buffer, &length).failed() ? 0 : 1;
    EXPECT_EQ(one.depth(), before - 1 - taken);
    one.put(taken, kNoSync, VXPER_PERSISTENT);
  }
  Result damaged = admin.run("SELECT count(*) FROM " + schema + ".messages WHERE state = 4");
  ASSERT_TRUE(admin.check(damaged));
  EXPECT_EQ(damaged.integer(0, 0), 1);
  EXPECT_EQ(expectDepthsKept()["Q2"], 1006);

  // A connection that dies with gets and spilled puts in its unit: the
  // survivor's recovery brings the messages got back and drops the puts.
  {
    Caller holder(name, "Q");
    EXPECT_EQ(holder.get(4, kGetSync), 4);
    holder.put(1001, kSync, VXPER_PERSISTENT);
    EXPECT_GE(expectDepthsKept()["Q"], 1008);  // the spilled puts count
    ASSERT_TRUE(admin.check(admin.run("SELECT pg_terminate_backend(backend) FROM " + schema +
                                      ".connections WHERE id = $1", {holder.store->connectionId()})));
  }
  std::int64_t start = os::monotonicMicros();
  while (!one.store->anyDeadConnection() && os::monotonicMicros() - start < 3000 * 1000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(one.store->recoverDeadConnections());
  EXPECT_EQ(one.get(10, kGetNoSync), 8);
  EXPECT_EQ(expectDepthsKept()["Q"], 0);

  // The admin's purge and queue deletion.
  PgAdmin tool;
  std::string error;
  ASSERT_TRUE(tool.open(name, error)) << error;
  std::int64_t removed = 0;
  ASSERT_TRUE(tool.purge("Q2", removed, error)) << error;
  EXPECT_EQ(removed, 1006);
  EXPECT_EQ(expectDepthsKept()["Q2"], 0);
  two.put(2, kNoSync, VXPER_PERSISTENT);
  EXPECT_FALSE(two.connection.close(&two.hobj, VXCO_NONE).failed());
  ASSERT_TRUE(tool.deleteQueue("Q2", true, error)) << error;
  EXPECT_EQ(expectDepthsKept().count("Q2"), 0u);
}

// A queue manager made before the depths were kept: its first openers (two
// at once) add them, filled from its messages, and the depths go on from
// there.
TEST_F(PgStore, AQueueManagerWithoutKeptDepthsGainsThemAtItsFirstOpen) {
  const std::string schema = schemaOf(name);
  {
    Caller early(name, "Q");
    early.put(5, VXPMO_NO_SYNCPOINT, VXPER_PERSISTENT);
    early.put(4, VXPMO_NO_SYNCPOINT, VXPER_NOT_PERSISTENT);
    EXPECT_EQ(early.get(2, VXGMO_SYNCPOINT), 2);  // held in a unit: still counted
    std::string drop = "DROP TABLE " + schema + ".depth CASCADE; DROP FUNCTION " + schema + ".depth_after_queue_delete";
    for (const char* event : {"insert", "delete", "update"}) {
      for (const char* kind : {"persistent", "transient"}) {
        drop += ", " + schema + ".depth_" + event + "_" + kind;
      }
    }
    ASSERT_TRUE(admin.check(admin.exec(drop + " CASCADE"))) << admin.error();
    EXPECT_FALSE(early.connection.commit().failed());
  }
  ASSERT_TRUE(admin.check(admin.run("INSERT INTO " + schema + ".messages (qid, rank, state, persistent, msg_id, "
                                    "correl_id, group_id, msg_seq, md, data) VALUES ($1, 0, 0, true, '', '', '', 1, "
                                    "'', '')", {qid})));
  Result triggers = admin.run("SELECT count(*) FROM pg_trigger WHERE tgname LIKE 'depth%' AND tgrelid::regclass::text "
                              "LIKE $1", {schema + ".%"});
  ASSERT_TRUE(admin.check(triggers));
  ASSERT_EQ(triggers.integer(0, 0), 0);

  std::unique_ptr<Caller> a, b;
  std::thread other([&] { b = std::make_unique<Caller>(name, "Q"); });
  a = std::make_unique<Caller>(name, "Q");
  other.join();
  EXPECT_EQ(a->depth(), 8);
  EXPECT_EQ(b->depth(), 8);
  EXPECT_EQ(expectDepthsKept()["Q"], 8);
  a->put(2, VXPMO_NO_SYNCPOINT, VXPER_NOT_PERSISTENT);
  EXPECT_EQ(b->get(3, VXGMO_NO_SYNCPOINT), 3);
  EXPECT_EQ(b->depth(), 7);
  EXPECT_EQ(expectDepthsKept()["Q"], 7);
}

}  // namespace
}  // namespace vx::qm::pg
