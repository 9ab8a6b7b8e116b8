// The local queue manager against raw SQLite doing the same work in the same
// run, plus the wake-up latency of a waiting get in another process and the
// cost of put and get at depth 1,000,000 against depth 1,000.
//
// The raw peer is one table of messages with an index on (priority, arrival);
// a put is an INSERT in its own transaction, a get a SELECT of the first row
// and its DELETE in another, at the same synchronous setting (FULL for
// persistent messages, NORMAL otherwise), in WAL mode.
#include <benchmark/benchmark.h>

#include "bench/run_times_reporter.h"
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/admin.h"
#include "qm/descriptor_blob.h"
#include "qm/paths.h"
#include "qm/qm_test_util.h"
#include "qm/store.h"

namespace vx::qm::testing {
namespace {

// The payload is 256 bytes on both sides, so the comparison is of like work. It must stay within
// the smallest buffer it is received into, the 512 bytes in loadWorker.
const std::string kPayload(256, 'p');

// One connection with one queue handle, opened for output and input alike, so put() and get() work
// on the same queue with no open or close in the timing. root is the first member and so is
// destroyed last, after the destructor body has disconnected.
struct Ours {
  ScratchRoot root;
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXHOBJ q = VXHO_NONE;
  Ours() {
    // The depth limit has to exceed the 1,000,000 messages that BM_Ours_PairAtDepth loads, plus
    // the one it puts on top.
    root.define("BENCH", "local", "max-depth=999999999");
    Codes c;
    h = connect("", c);
    q = open(h, "BENCH", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  }
  ~Ours() {
    Codes c;
    VXDISC(&h, &c.cc, &c.rc);
  }
  // By default each put is a unit of work of its own. With VXPMO_SYNCPOINT it stays pending until
  // commit(), which is how a hundred puts share one unit. Any completion code other than OK
  // aborts, so a failed put is not timed as a quick one.
  void put(bool persistent, VXLONG options = VXPMO_NO_SYNCPOINT) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = options;
    VXLONG cc, rc;
    VXPUT(h, q, &md, &pmo, static_cast<VXLONG>(kPayload.size()), kPayload.data(), &cc, &rc);
    if (cc != VXCC_OK) std::abort();
  }
  // No wait is asked for, so a message must already be there: the callers put first, and an empty
  // queue ends in the abort.
  void get() {
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Options = VXGMO_NO_SYNCPOINT;
    char buffer[1024];
    VXLONG length, cc, rc;
    VXGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    if (cc != VXCC_OK) std::abort();
  }
  void commit() {
    VXLONG cc, rc;
    VXCMIT(h, &cc, &rc);
  }
};

// The three statements are prepared once and reused, so SQL parsing stays out of the timing. As in
// Ours, root is declared first so that it outlives the closing of the database.
struct Raw {
  ScratchRoot root{"RAWDIR"};
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* remove = nullptr;
  std::int64_t seq = 0;
  // The order matters: the statements at the end are compiled against the schema, so the table has
  // to exist before they are prepared.
  explicit Raw(bool full) {
    std::string path = root.path() + "/raw.db";
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 60000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE m (seq INTEGER PRIMARY KEY, priority INTEGER, msg_id BLOB, data BLOB);"
                 "CREATE INDEX m_order ON m (priority DESC, seq);",
                 nullptr, nullptr, nullptr);
    // seq is left out, and SQLite fills an INTEGER PRIMARY KEY itself with one more than the
    // largest in the table. As all rows have priority 0, the SELECT below then yields the oldest
    // row.
    sqlite3_prepare_v2(db, "INSERT INTO m (priority, msg_id, data) VALUES (0, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT seq, data FROM m ORDER BY priority DESC, seq LIMIT 1", -1, &first, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM m WHERE seq = ?", -1, &remove, nullptr);
  }
  // Statements go before the connection, because sqlite3_close refuses with SQLITE_BUSY while any
  // of them is still unfinalized.
  ~Raw() {
    sqlite3_finalize(insert);
    sqlite3_finalize(first);
    sqlite3_finalize(remove);
    sqlite3_close(db);
  }
  // Opens no transaction itself. The caller wraps it in BEGIN and COMMIT, otherwise each row would
  // be committed alone and the hundred-row unit would cost a hundred commits.
  void insertOne() {
    std::int64_t id = ++seq;
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so id must live until the
    // step below. The next call binds a new id before it steps again.
    sqlite3_bind_blob(insert, 1, &id, sizeof id, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    // Without the reset the next sqlite3_bind_blob on this statement would be refused as misuse.
    sqlite3_reset(insert);
  }
  void put() {
    // IMMEDIATE takes the write lock at the start instead of at the first write. get() does the
    // same, so its SELECT and DELETE run under one lock with no upgrade from reader to writer
    // between them.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    insertOne();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  void get() {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (sqlite3_step(first) == SQLITE_ROW) {
      char buffer[1024];
      // The blob pointer belongs to the current row and is invalid once the statement is reset, so
      // the copy comes first.
      std::memcpy(buffer, sqlite3_column_blob(first, 1), static_cast<std::size_t>(sqlite3_column_bytes(first, 1)));
      // Nothing reads the buffer, so without this the compiler could drop the copy and the raw get
      // would look cheaper than it is.
      benchmark::DoNotOptimize(buffer);
      // The row's seq also has to be fetched before the reset of the SELECT on the next line.
      sqlite3_bind_int64(remove, 1, sqlite3_column_int64(first, 0));
      sqlite3_reset(first);
      sqlite3_step(remove);
      sqlite3_reset(remove);
    } else {
      sqlite3_reset(first);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
};

// The queue goes from empty to one message and back in each iteration, so the figure does not
// depend on how many iterations are run. Each iteration is two units of work, the put's and the
// get's, as on the raw side.
void BM_Ours_PersistentPair(benchmark::State& state) {
  Ours ours;
  for (auto _ : state) {
    ours.put(true);
    ours.get();
  }
}
void BM_Raw_PersistentPair(benchmark::State& state) {
  Raw raw(true);
  for (auto _ : state) {
    raw.put();
    raw.get();
  }
}
void BM_Ours_NonPersistentPair(benchmark::State& state) {
  Ours ours;
  for (auto _ : state) {
    ours.put(false);
    ours.get();
  }
}
void BM_Raw_NonPersistentPair(benchmark::State& state) {
  Raw raw(false);
  for (auto _ : state) {
    raw.put();
    raw.get();
  }
}
// 100 persistent puts in one unit of work, committed; the peer inserts 100
// rows in one transaction. Both clear the queue outside the timing with one
// bulk delete, so neither carries the other's clean-up into its figures.
void BM_Ours_HundredPutsPerUnit(benchmark::State& state) {
  Ours ours;
  AdminSession admin;
  std::string error;
  if (!admin.open("", error)) std::abort();
  for (auto _ : state) {
    // These puts are all pending until the single commit below, so the cost of committing is
    // spread over 100 messages.
    for (int i = 0; i < 100; ++i) ours.put(true, VXPMO_SYNCPOINT);
    ours.commit();
    state.PauseTiming();
    std::int64_t removed = 0;
    // The count doubles as a check: exactly 100 means that every put of this unit was committed
    // and that the previous iteration left nothing behind.
    if (!admin.purge("BENCH", removed, error) || removed != 100) std::abort();
    state.ResumeTiming();
  }
}
void BM_Raw_HundredPutsPerUnit(benchmark::State& state) {
  Raw raw(true);
  for (auto _ : state) {
    sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    // insertOne() relies on the transaction opened just above; the hundred rows become durable
    // together at the COMMIT.
    for (int i = 0; i < 100; ++i) raw.insertOne();
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(raw.db, "DELETE FROM m", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
}

// Fills the queue straight through the store (far faster than a million
// puts), then measures one non-persistent put and get pair on top of it.
void BM_Ours_PairAtDepth(benchmark::State& state) {
  Ours ours;
  {
    // The inner scope closes this second database handle before the timed loop starts.
    Database db;
    if (!db.open(databasePath("TQM"), false)) std::abort();
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_NOT_PERSISTENT;
    md.Priority = 0;
    // One transaction covers all the rows, so a million inserts cost one commit, and the rows and
    // the depth written after them appear together.
    WriteTransaction tx(db);
    // The queue's qid is looked up by the SELECT, so a queue that is not in the table would give
    // no rows rather than an error.
    Statement* insert = db.cached(
        "INSERT INTO messages (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data) "
        "SELECT qid, 0, 0, 0, 0, ?, zeroblob(24), zeroblob(24), 1, ?, ? FROM queues WHERE name = 'BENCH'");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      // The loop counter goes into the first 8 of the 24 id bytes, which makes each id distinct.
      // It has to be written before packDescriptor, so that the packed descriptor and the msg_id
      // column agree.
      std::memcpy(md.MessageId, &i, sizeof i);
      std::string packed = packDescriptor(md);
      insert->bindBlob(1, md.MessageId, 24).bindBlob(2, packed.data(), packed.size())
          .bindBlob(3, kPayload.data(), kPayload.size());
      insert->run();
      insert->reset();
    }
    // The rows above did not go through a put, so the message count is set by hand, in the row
    // whose seq is the negated qid. For a queue with qid 3 and 1000 messages, the row with seq -3
    // gets msg_seq 1000.
    Statement* depth = db.cached(
        "UPDATE messages SET msg_seq = ? WHERE seq = -(SELECT qid FROM queues WHERE name = 'BENCH')");
    depth->bind(1, state.range(0)).run();
    tx.commit();
  }
  for (auto _ : state) {
    ours.put(false);
    ours.get();
  }
}

// A get waiting in another process; the time from just before the put to the
// get's return there, over many puts, as p50 and p99.
void BM_Ours_WakeupLatency(benchmark::State& state) {
  ScratchRoot root;
  root.define("WAKE", "local", "max-depth=999999999");
  constexpr int kSamples = 2000;
  std::string sharedPath = root.path() + "/latency";
  os::SharedMapping shared;
  if (shared.open(sharedPath, sizeof(std::int64_t) * (kSamples + 2)) != 0) std::abort();
  auto* slots = static_cast<std::int64_t*>(shared.data());
  auto* ready = reinterpret_cast<std::atomic<std::uint32_t>*>(&slots[kSamples + 1]);
  std::vector<double> micros;
  for (auto _ : state) {
    // Cleared before the fork, so the parent cannot mistake an old value for the new child's
    // signal.
    ready->store(0);
    // The child's memory is its own after the fork, so its results can reach the parent only
    // through the mapping. Each process makes its connection after the fork, so none is carried
    // across it.
    std::int64_t child = os::forkProcess([&] {
      Codes c;
      VXHCONN h = connect("", c);
      VXHOBJ q = open(h, "WAKE", VXOO_INPUT_SHARED, c);
      ready->store(1);
      os::wakeAll(ready);
      for (int i = 0; i < kSamples; ++i) {
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_WAIT | VXGMO_NO_SYNCPOINT;
        gmo.WaitInterval = 10000;
        // The message body is the sender's clock reading, so the waiter can work out the latency
        // without asking the parent.
        std::int64_t sent = 0;
        VXLONG length, cc, rc;
        VXGET(h, q, &md, &gmo, sizeof sent, &sent, &length, &cc, &rc);
        if (cc != VXCC_OK) return 1;
        // The subtraction holds only because both processes read the same monotonic clock. A put
        // stamped at 5000 µs and received at 5040 µs gives 40,000 ns. The slot is written before
        // ready is raised, so a parent that sees i + 2 also sees the sample.
        slots[i] = os::monotonicMicros() * 1000 - sent;  // nanoseconds
        ready->store(static_cast<std::uint32_t>(i + 2));
        os::wakeAll(ready);
      }
      return 0;
    });
    while (ready->load() == 0) os::waitWhileEqual(ready, 0, 1000000);
    Codes c;
    VXHCONN h = connect("", c);
    VXHOBJ q = open(h, "WAKE", VXOO_OUTPUT, c);
    for (int i = 0; i < kSamples; ++i) {
      // The waiter is asleep again before the next put.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      VXMD md = VXMD_DEFAULT;
      md.Persistence = VXPER_NOT_PERSISTENT;
      VXPMO pmo = VXPMO_DEFAULT;
      // The stamp is taken last, right before the put, so the latency includes the put itself and
      // not the set-up of its structures.
      std::int64_t now = os::monotonicMicros() * 1000;
      VXLONG cc, rc;
      VXPUT(h, q, &md, &pmo, sizeof now, &now, &cc, &rc);
      // Holding the next put until this sample is acknowledged keeps one message in flight at a
      // time; otherwise time spent queued behind others would count as wake-up time. For i = 0 the
      // word must reach 2.
      std::uint32_t want = static_cast<std::uint32_t>(i + 2);
      for (std::uint32_t seen = ready->load(); seen < want; seen = ready->load()) os::waitWhileEqual(ready, seen, 1000000);
    }
    os::waitProcess(child);
    VXDISC(&h, &c.cc, &c.rc);
    for (int i = 0; i < kSamples; ++i) micros.push_back(static_cast<double>(slots[i]) / 1000.0);
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    // With one iteration's 2000 sorted samples these are indexes 1000 and 1980.
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}

// The time from the death of a process holding a message in its unit of
// work to the return of a get already waiting for it in a connection made
// before the death (nobody connects or puts meanwhile), as p50 and max.
void BM_Ours_DeathToWaitingGet(benchmark::State& state) {
  ScratchRoot root;
  root.define("HELD");
  std::string sharedPath = root.path() + "/ready";
  os::SharedMapping shared;
  if (shared.open(sharedPath, 64) != 0) std::abort();
  auto* ready = static_cast<std::atomic<std::uint32_t>*>(shared.data());
  Codes c;
  VXHCONN h = connect("", c);
  VXHOBJ q = open(h, "HELD", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  std::vector<double> millis;
  for (auto _ : state) {
    if (put(h, q, "held").cc != VXCC_OK) std::abort();
    ready->store(0);
    std::int64_t holder = os::forkProcess([&] {
      Codes k;
      VXHCONN w = connect("", k);
      VXHOBJ wq = open(w, "HELD", VXOO_INPUT_SHARED, k);
      std::string text;
      // Success is 1 and failure 2. Both differ from 0, so the parent's wait ends either way and
      // it can then tell them apart.
      ready->store(get(w, wq, text, VXGMO_SYNCPOINT).cc == VXCC_OK ? 1 : 2);
      os::wakeAll(ready);
      // The holder neither commits nor backs out. It just keeps the message in its open unit of
      // work until it is killed.
      std::this_thread::sleep_for(std::chrono::hours(1));
      return 0;
    });
    while (ready->load() == 0) os::waitWhileEqual(ready, 0, 1000000);
    if (ready->load() != 1) std::abort();
    std::int64_t killed = 0;
    // The kill needs a thread of its own, because this one is blocked in the get by then.
    std::thread killer([&] {
      // The get is asleep by then, between two of its looks.
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + millis.size() * 37 % 150));
      // Stamped before the kill, so the time the kill itself takes is part of the figure.
      killed = os::monotonicMicros();
      os::killProcess(holder);
    });
    std::string text;
    Codes got = get(h, q, text, VXGMO_WAIT, nullptr, 10000);
    // Read before the join and the reaping of the holder, which must not count as delivery time.
    std::int64_t back = os::monotonicMicros();
    // The join is also what makes killed readable here, since the thread wrote it.
    killer.join();
    os::waitProcess(holder);
    if (got.cc != VXCC_OK) std::abort();
    millis.push_back(static_cast<double>(back - killed) / 1000.0);
    // Manual time is given in seconds: a gap of 42,000 µs is recorded as 0.042 here and as 42.0 in
    // millis. The deliberate delay before the kill is left out.
    state.SetIterationTime(static_cast<double>(back - killed) / 1e6);
  }
  VXDISC(&h, &c.cc, &c.rc);
  std::sort(millis.begin(), millis.end());
  if (!millis.empty()) {
    state.counters["p50_ms"] = millis[millis.size() / 2];
    state.counters["max_ms"] = millis.back();
  }
}

// The load test's work (4 producers and 4 consumers moving persistent
// messages one unit each, a worker killed and replaced every 100 ms) for
// 1.5 s, through a library loaded in each worker: ours, or the peer that
// VXQM_PEER_LIBRARY names (the queue manager as it was before a change).
// The time per iteration is the time per message moved.
struct Calls {
  decltype(&VXCONN) conn = nullptr;
  decltype(&VXOPEN) open = nullptr;
  decltype(&VXPUT) put = nullptr;
  decltype(&VXGET) get = nullptr;
  decltype(&VXCMIT) cmit = nullptr;
};

// Runs in a forked process until it is killed; it returns only on failure, with a code from 10 to
// 15 for the step that failed. moved must point into shared memory, or the parent would not see
// the counts.
int loadWorker(const std::string& library, bool producer, std::atomic<std::uint64_t>* moved) {
  os::DynamicLibrary lib;
  if (!lib.open(library).ok()) return 10;
  Calls x;
  x.conn = reinterpret_cast<decltype(&VXCONN)>(lib.symbol("VXCONN"));
  x.open = reinterpret_cast<decltype(&VXOPEN)>(lib.symbol("VXOPEN"));
  x.put = reinterpret_cast<decltype(&VXPUT)>(lib.symbol("VXPUT"));
  x.get = reinterpret_cast<decltype(&VXGET)>(lib.symbol("VXGET"));
  x.cmit = reinterpret_cast<decltype(&VXCMIT)>(lib.symbol("VXCMIT"));
  if (!x.conn || !x.open || !x.put || !x.get || !x.cmit) return 11;
  VXLONG cc, rc;
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  std::string name = nameField("");
  x.conn(name.data(), &h, &cc, &rc);
  auto openQueue = [&](const char* queue, VXLONG options) {
    VXOD od = VXOD_DEFAULT;
    setField(od.Name, sizeof od.Name, queue);
    VXHOBJ hobj = VXHO_NONE;
    x.open(h, &od, options, &hobj, &cc, &rc);
    return hobj;
  };
  VXHOBJ from = openQueue("LOAD", VXOO_INPUT_SHARED);
  // A producer puts to LOAD; a consumer takes from LOAD and puts to MOVED.
  VXHOBJ to = openQueue(producer ? "LOAD" : "MOVED", VXOO_OUTPUT);
  if (cc != VXCC_OK) return 12;
  for (;;) {
    VXMD md = VXMD_DEFAULT;
    char buffer[512];
    // A producer sends this length as it stands, while a consumer's get overwrites it with the
    // length received, which is then passed on.
    VXLONG length = static_cast<VXLONG>(kPayload.size());
    if (!producer) {
      VXGMO gmo = VXGMO_DEFAULT;
      // The get joins the same unit of work as the put below, so a consumer killed before its
      // commit has neither taken the message nor delivered it.
      gmo.Options = VXGMO_SYNCPOINT | VXGMO_WAIT;
      gmo.WaitInterval = 100;
      x.get(h, from, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      // An empty LOAD is normal here, for instance just after the start; nothing is pending, so
      // the loop simply tries again.
      if (rc == VXRC_NO_MSG_AVAILABLE) continue;
      if (cc != VXCC_OK) return 13;
    }
    VXMD out = VXMD_DEFAULT;
    out.Persistence = VXPER_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = VXPMO_SYNCPOINT;
    x.put(h, to, &out, &pmo, length, producer ? kPayload.data() : buffer, &cc, &rc);
    // LOAD holds at most 20000 messages, so producers that outrun the consumers come through here
    // and put again.
    if (rc == VXRC_Q_FULL) continue;
    if (cc != VXCC_OK) return 14;
    x.cmit(h, &cc, &rc);
    if (cc != VXCC_OK) return 15;
    // Counted only after the commit and only by consumers, so the counter never runs ahead of the
    // moves actually committed.
    if (!producer) moved->fetch_add(1);
  }
}

void loadRound(benchmark::State& state, const std::string& library) {
  if (library.empty()) {
    state.SkipWithError("VXQM_PEER_LIBRARY names no library");
    return;
  }
  ScratchRoot root;
  root.define("LOAD", "local", "max-depth=20000");
  root.define("MOVED", "local", "max-depth=999999999");
  os::SharedMapping shared;
  if (shared.open(root.path() + "/moved", 64) != 0) std::abort();
  auto* moved = static_cast<std::atomic<std::uint64_t>*>(shared.data());
  // The fixed seed draws the same sequence of victims for either library and in each repetition.
  std::mt19937 random(99);
  for (auto _ : state) {
    moved->store(0);
    std::vector<std::pair<std::int64_t, bool>> workers;
    for (int i = 0; i < 4; ++i) {
      for (bool producer : {true, false}) {
        // producer is captured by value as the role of this worker. The order of the loops gives
        // four of each kind, eight in all.
        workers.emplace_back(os::forkProcess([&, producer] { return loadWorker(library, producer, moved); }), producer);
      }
    }
    std::int64_t start = os::monotonicMicros();
    // Each round sleeps at least 100 ms, so there are at most 15 kills in the 1.5 s.
    while (os::monotonicMicros() - start < 1500000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto& victim = workers[random() % workers.size()];
      os::killProcess(victim.first);
      os::waitProcess(victim.first);
      // The replacement takes over the victim's role and its place in the vector, which keeps the
      // balance at four and four.
      bool producer = victim.second;
      victim.first = os::forkProcess([&, producer] { return loadWorker(library, producer, moved); });
    }
    double seconds = static_cast<double>(os::monotonicMicros() - start) / 1e6;
    for (auto& w : workers) {
      os::killProcess(w.first);
      os::waitProcess(w.first);
    }
    // Counting at least one avoids a division by zero when nothing was moved; the time per message
    // is then the whole run.
    std::uint64_t n = std::max<std::uint64_t>(1, moved->load());
    // If 30,000 messages are moved in 1.5 s, this records 50 µs per message and the counter shows
    // 20,000 per second.
    state.SetIterationTime(seconds / static_cast<double>(n));
    state.counters["moved_per_s"] = static_cast<double>(n) / seconds;
  }
}

void BM_Ours_LoadWithKills(benchmark::State& state) { loadRound(state, VXQM_LIBRARY_PATH); }
void BM_Peer_LoadWithKills(benchmark::State& state) {
  // An unset variable becomes an empty name, which loadRound answers by skipping the run with an
  // error.
  loadRound(state, os::getEnv("VXQM_PEER_LIBRARY").value_or(""));
}

// Wall-clock time is needed because waiting for the disk uses no CPU time. UseRealTime also adds
// "/real_time" to the run's name, which the look-ups in Finalize depend on.
BENCHMARK(BM_Ours_PersistentPair)->UseRealTime();
BENCHMARK(BM_Raw_PersistentPair)->UseRealTime();
BENCHMARK(BM_Ours_NonPersistentPair)->UseRealTime();
BENCHMARK(BM_Raw_NonPersistentPair)->UseRealTime();
BENCHMARK(BM_Ours_HundredPutsPerUnit)->UseRealTime();
BENCHMARK(BM_Raw_HundredPutsPerUnit)->UseRealTime();
// The argument arrives as state.range(0) and becomes part of the run's name, as in
// BM_Ours_PairAtDepth/1000/real_time.
BENCHMARK(BM_Ours_PairAtDepth)->Arg(1000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_WakeupLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DeathToWaitingGet)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
// The repetitions are what produce a median, which RatioReporter needs for the load-test ratio.
// Both load benchmarks must keep the same time unit for that ratio to hold.
BENCHMARK(BM_Ours_LoadWithKills)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_LoadWithKills)->Iterations(1)->Repetitions(5)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Collects the load test's medians as runs are reported and leaves the other times to the base
// class, then prints ratios between related benchmarks once all are done.
class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        // The bare function name is the key, without the suffixes for iterations, repetitions and
        // manual time, so Finalize can look it up as plain BM_Ours_LoadWithKills.
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    RunTimesReporter::ReportRuns(runs);
  }
  void Finalize() override {
    auto ours = medians_.find("BM_Ours_LoadWithKills"), peer = medians_.find("BM_Peer_LoadWithKills");
    // Without both medians, as when the peer was skipped or filtered out, the line is left out.
    if (ours != medians_.end() && peer != medians_.end() && ours->second > 0) {
      std::printf("ratio load-test throughput with kills, this queue manager / the peer library: %.2fx (medians)\n",
                  peer->second / ours->second);
    }
    ConsoleReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"PersistentPair", "persistent put+get pairs"},
        {"NonPersistentPair", "non-persistent put+get pairs"},
        {"HundredPutsPerUnit", "100 persistent puts per unit of work"}};
    for (auto [name, what] : pairs) {
      auto ours = times_.find(std::string("BM_Ours_") + name + "/real_time");
      auto raw = times_.find(std::string("BM_Raw_") + name + "/real_time");
      // A pair with one side missing is passed over, so a filtered run still prints the ratios it
      // can.
      if (ours == times_.end() || raw == times_.end() || ours->second <= 0) continue;
      std::printf("ratio queue manager / raw SQLite throughput, %s: %.2fx\n", what, raw->second / ours->second);
    }
    auto small = times_.find("BM_Ours_PairAtDepth/1000/real_time");
    auto large = times_.find("BM_Ours_PairAtDepth/1000000/real_time");
    if (small != times_.end() && large != times_.end() && small->second > 0) {
      // This one compares cost, not throughput, so the deeper queue goes on top: 1.00x means depth
      // makes no difference, and more means a pair gets slower as the queue grows.
      std::printf("ratio put+get cost at depth 1000000 / depth 1000: %.2fx\n", large->second / small->second);
    }
  }

 private:
  std::map<std::string, double> medians_;

};

}  // namespace
}  // namespace vx::qm::testing

int main(int argc, char** argv) {
  vx::qm::testing::RatioReporter reporter;
  return vx::bench::runInterleaved(argc, argv, reporter);
}
