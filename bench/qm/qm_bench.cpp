// The local queue manager as its users meet it, against raw SQLite doing the
// same work, every pair's repetitions taking turns in one run so that a
// swing of the disk or the machine lands on both sides; the program prints
// the ratios of the medians and the machine's core count.
//
// - put+get pairs, persistent and not, and 100 persistent puts in one unit
//   of work, against the raw peer: one table of messages with an index on
//   (priority, arrival); a put is an INSERT in its own transaction, a get a
//   SELECT of the first row and its DELETE in another, at the same
//   synchronous setting (FULL for persistent messages, NORMAL otherwise), in
//   WAL mode; the unit is 100 INSERTs in one transaction;
// - a get by correlation identifier at depth 1,000,000 against a plain get
//   at depth 1,000 (and a plain one at 1,000,000);
// - processes forked by the benchmark: producers and consumers of
//   non-persistent messages (1+1, 4+4, 16+16, 8+1), and producers of
//   persistent messages (1 and 8), each for one second; every case prints
//   its messages per second and the processor seconds its processes spent
//   per 1,000 messages;
// - the wake-up latency of a get waiting in another process, the time from
//   a holder's death to a waiting get, and the load test with kills against
//   a peer build of the library (VXQM_PEER_LIBRARY).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_times_reporter.h"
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

const std::string kPayload(256, 'p');
constexpr int kRepetitions = 5;

// The program's one root of queue managers (made in main): every benchmark
// run makes a queue manager of its own in it, so none carries another's
// database into its figures.
ScratchRoot* theRoot = nullptr;

class BenchQueueManager {
 public:
  explicit BenchQueueManager(std::string name) : name_(std::move(name)) {
    std::string error;
    deleteQueueManager(name_, error);
    if (!createQueueManager(name_, false, error)) {
      std::fprintf(stderr, "cannot create %s: %s\n", name_.c_str(), error.c_str());
      std::abort();
    }
  }
  ~BenchQueueManager() {
    std::string error;
    deleteQueueManager(name_, error);
  }
  BenchQueueManager(const BenchQueueManager&) = delete;
  BenchQueueManager& operator=(const BenchQueueManager&) = delete;
  void define(const std::string& queue, const std::string& maxDepth = "999999999") {
    AdminSession s;
    std::string error;
    if (!s.open(name_, error) || !s.defineQueue(queue, "local", {{"max-depth", maxDepth}}, error)) {
      std::fprintf(stderr, "cannot define %s: %s\n", queue.c_str(), error.c_str());
      std::abort();
    }
  }
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

// One connection with queue BENCH open for put and get.
struct Ours {
  std::unique_ptr<BenchQueueManager> owned;
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXHOBJ q = VXHO_NONE;
  // On a queue manager of its own, or on `existing` (queue BENCH defined).
  explicit Ours(const std::string& existing = "") {
    std::string name = existing;
    if (name.empty()) {
      owned = std::make_unique<BenchQueueManager>("PAIRS");
      owned->define("BENCH");
      name = owned->name();
    }
    Codes c;
    h = connect(name, c);
    q = open(h, "BENCH", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
    if (c.cc != VXCC_OK) std::abort();
  }
  ~Ours() {
    Codes c;
    VXDISC(&h, &c.cc, &c.rc);
  }
  void put(bool persistent, VXLONG options = VXPMO_NO_SYNCPOINT, const VXBYTE* correlId = nullptr) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
    if (correlId != nullptr) std::memcpy(md.CorrelationId, correlId, sizeof md.CorrelationId);
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = options;
    VXLONG cc, rc;
    VXPUT(h, q, &md, &pmo, static_cast<VXLONG>(kPayload.size()), kPayload.data(), &cc, &rc);
    if (cc != VXCC_OK) std::abort();
  }
  void get(const VXBYTE* correlId = nullptr) {
    VXMD md = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    gmo.Options = VXGMO_NO_SYNCPOINT;
    gmo.MatchOptions = VXMO_NONE;
    if (correlId != nullptr) {
      gmo.MatchOptions = VXMO_MATCH_CORREL_ID;
      std::memcpy(md.CorrelationId, correlId, sizeof md.CorrelationId);
    }
    char buffer[1024];
    VXLONG length, cc, rc;
    VXGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    if (cc != VXCC_OK) std::abort();
  }
  void commit() {
    VXLONG cc, rc;
    VXCMIT(h, &cc, &rc);
    if (cc != VXCC_OK) std::abort();
  }
};

struct Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* remove = nullptr;
  std::string path;
  std::int64_t seq = 0;
  explicit Raw(bool full) {
    path = theRoot->path() + "/raw.db";
    os::removeFile(path);
    os::removeFile(path + "-wal");
    os::removeFile(path + "-shm");
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 60000);
    sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE m (seq INTEGER PRIMARY KEY, priority INTEGER, msg_id BLOB, data BLOB);"
                 "CREATE INDEX m_order ON m (priority DESC, seq);",
                 nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO m (priority, msg_id, data) VALUES (0, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "SELECT seq, data FROM m ORDER BY priority DESC, seq LIMIT 1", -1, &first, nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM m WHERE seq = ?", -1, &remove, nullptr);
  }
  ~Raw() {
    sqlite3_finalize(insert);
    sqlite3_finalize(first);
    sqlite3_finalize(remove);
    sqlite3_close(db);
  }
  void insertOne() {
    std::int64_t id = ++seq;
    sqlite3_bind_blob(insert, 1, &id, sizeof id, SQLITE_STATIC);
    sqlite3_bind_blob(insert, 2, kPayload.data(), static_cast<int>(kPayload.size()), SQLITE_STATIC);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  void put() {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    insertOne();
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  void get() {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (sqlite3_step(first) == SQLITE_ROW) {
      char buffer[1024];
      std::memcpy(buffer, sqlite3_column_blob(first, 1), static_cast<std::size_t>(sqlite3_column_bytes(first, 1)));
      benchmark::DoNotOptimize(buffer);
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

// Tells the reporter how many messages one iteration moves, for the rate
// and the processor time per 1,000 messages.
void perIteration(benchmark::State& state, double messages) { state.counters["msgs_per_iter"] = messages; }

void BM_Ours_PersistentPair(benchmark::State& state) {
  Ours ours;
  for (auto _ : state) {
    ours.put(true);
    ours.get();
  }
  perIteration(state, 1);
}
void BM_Raw_PersistentPair(benchmark::State& state) {
  Raw raw(true);
  for (auto _ : state) {
    raw.put();
    raw.get();
  }
  perIteration(state, 1);
}
void BM_Ours_NonPersistentPair(benchmark::State& state) {
  Ours ours;
  for (auto _ : state) {
    ours.put(false);
    ours.get();
  }
  perIteration(state, 1);
}
void BM_Raw_NonPersistentPair(benchmark::State& state) {
  Raw raw(false);
  for (auto _ : state) {
    raw.put();
    raw.get();
  }
  perIteration(state, 1);
}
// 100 persistent puts in one unit of work, committed; the peer inserts 100
// rows in one transaction. Both clear the queue outside the timing with one
// bulk delete, so neither carries the other's clean-up into its figures.
void BM_Ours_HundredPutsPerUnit(benchmark::State& state) {
  Ours ours;
  AdminSession admin;
  std::string error;
  if (!admin.open(ours.owned->name(), error)) std::abort();
  for (auto _ : state) {
    for (int i = 0; i < 100; ++i) ours.put(true, VXPMO_SYNCPOINT);
    ours.commit();
    state.PauseTiming();
    std::int64_t removed = 0;
    if (!admin.purge("BENCH", removed, error) || removed != 100) std::abort();
    state.ResumeTiming();
  }
  perIteration(state, 100);
}
void BM_Raw_HundredPutsPerUnit(benchmark::State& state) {
  Raw raw(true);
  for (auto _ : state) {
    sqlite3_exec(raw.db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < 100; ++i) raw.insertOne();
    sqlite3_exec(raw.db, "COMMIT", nullptr, nullptr, nullptr);
    state.PauseTiming();
    sqlite3_exec(raw.db, "DELETE FROM m", nullptr, nullptr, nullptr);
    state.ResumeTiming();
  }
  perIteration(state, 100);
}

// A queue manager whose queue BENCH holds `depth` messages, each with its
// own message and correlation identifier as requests and replies have;
// made once per program (straight through the store, far faster than the
// puts) and kept for every repetition.
const std::string& deepQueueManager(std::int64_t depth) {
  static std::map<std::int64_t, std::unique_ptr<BenchQueueManager>> made;
  auto& slot = made[depth];
  if (slot) return slot->name();
  slot = std::make_unique<BenchQueueManager>("DEPTH" + std::to_string(depth));
  slot->define("BENCH");
  Database db;
  if (!db.open(databasePath(slot->name()), false)) std::abort();
  VXMD md = VXMD_DEFAULT;
  md.Persistence = VXPER_NOT_PERSISTENT;
  WriteTransaction tx(db);
  Statement* insert = db.cached(
      "INSERT INTO messages (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data) "
      "SELECT qid, 0, 0, 0, 0, ?, ?, zeroblob(24), 1, ?, ? FROM queues WHERE name = 'BENCH'");
  std::mt19937_64 random(7);
  for (std::int64_t i = 0; i < depth; ++i) {
    for (std::size_t k = 0; k < sizeof md.MessageId; k += 8) {
      std::uint64_t a = random(), b = random();
      std::memcpy(md.MessageId + k, &a, 8);
      std::memcpy(md.CorrelationId + k, &b, 8);
    }
    std::string packed = packDescriptor(md);
    insert->bindBlob(1, md.MessageId, 24).bindBlob(2, md.CorrelationId, 24).bindBlob(3, packed.data(), packed.size())
        .bindBlob(4, kPayload.data(), kPayload.size());
    if (insert->run() != 101) std::abort();  // SQLITE_DONE
    insert->reset();
  }
  Statement* count = db.cached(
      "UPDATE messages SET msg_seq = ? WHERE seq = -(SELECT qid FROM queues WHERE name = 'BENCH')");
  count->bind(1, depth).run();
  if (!tx.commit()) std::abort();
  return slot->name();
}

// A non-persistent put and a plain get (the oldest message) on top of the
// depth.
void BM_Ours_PlainGetAtDepth(benchmark::State& state) {
  Ours ours(deepQueueManager(state.range(0)));
  for (auto _ : state) {
    ours.put(false);
    ours.get();
  }
  perIteration(state, 1);
}
// A reply put with its own correlation identifier among `depth` others and
// got by it, as a requester waiting for its reply does.
void BM_Ours_MatchedGetAtDepth(benchmark::State& state) {
  Ours ours(deepQueueManager(state.range(0)));
  VXBYTE correl[24] = {'r', 'e', 'p', 'l', 'y'};
  std::uint64_t n = 0;
  for (auto _ : state) {
    ++n;
    std::memcpy(correl + 8, &n, sizeof n);
    ours.put(false, VXPMO_NO_SYNCPOINT, correl);
    ours.get(correl);
  }
  perIteration(state, 1);
}

// Processes forked by the benchmark share one queue for one second:
// `producers` put 256-byte messages as fast as they can and `consumers` get
// them. The counters are the messages put and got per second in all, the
// delivered (got, or put without consumers) per second, and the processor
// seconds all the processes spent per 1,000 of those.
struct CrowdBlock {
  std::atomic<std::uint32_t> ready, go, stop, pad;
  std::atomic<std::uint64_t> put, got, cpuMicros;
};

int crowdMember(const std::string& qm, CrowdBlock* block, bool producer, bool persistent) {
  Codes c;
  VXHCONN h = connect(qm, c);
  VXHOBJ q = open(h, "WORK", producer ? VXOO_OUTPUT : VXOO_INPUT_SHARED, c);
  if (c.cc != VXCC_OK) return 1;
  block->ready.fetch_add(1);
  os::wakeAll(&block->ready);
  while (block->go.load() == 0) os::waitWhileEqual(&block->go, 0, 1000000);
  std::clock_t start = std::clock();
  int status = 0;
  while (block->stop.load() == 0) {
    VXLONG cc, rc;
    VXMD md = VXMD_DEFAULT;
    if (producer) {
      md.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
      VXPMO pmo = VXPMO_DEFAULT;
      pmo.Options = VXPMO_NO_SYNCPOINT;
      VXPUT(h, q, &md, &pmo, static_cast<VXLONG>(kPayload.size()), kPayload.data(), &cc, &rc);
      if (cc != VXCC_OK) {
        status = 2;
        break;
      }
      block->put.fetch_add(1);
    } else {
      VXGMO gmo = VXGMO_DEFAULT;
      gmo.Options = VXGMO_NO_SYNCPOINT | VXGMO_WAIT;
      gmo.WaitInterval = 100;
      char buffer[512];
      VXLONG length;
      VXGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      if (cc == VXCC_OK) {
        block->got.fetch_add(1);
      } else if (rc != VXRC_NO_MSG_AVAILABLE) {
        status = 3;
        break;
      }
    }
  }
  block->cpuMicros.fetch_add(
      static_cast<std::uint64_t>(static_cast<double>(std::clock() - start) * 1e6 / CLOCKS_PER_SEC));
  VXDISC(&h, &c.cc, &c.rc);
  return status;
}

void runCrowd(benchmark::State& state, int producers, int consumers, bool persistent) {
  BenchQueueManager qm("CROWD");
  qm.define("WORK");
  os::SharedMapping shared;
  if (shared.open(theRoot->path() + "/crowd", sizeof(CrowdBlock)) != 0) std::abort();
  auto* block = new (shared.data()) CrowdBlock{};
  for (auto _ : state) {
    std::vector<std::int64_t> children;
    for (int i = 0; i < producers + consumers; ++i) {
      bool producer = i < producers;
      children.push_back(os::forkProcess([&, producer] { return crowdMember(qm.name(), block, producer, persistent); }));
    }
    const auto everyone = static_cast<std::uint32_t>(children.size());
    for (std::uint32_t seen = block->ready.load(); seen < everyone; seen = block->ready.load()) {
      os::waitWhileEqual(&block->ready, seen, 1000000);
    }
    std::int64_t start = os::monotonicMicros();
    block->go.store(1);
    os::wakeAll(&block->go);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    block->stop.store(1);
    std::uint64_t put = block->put.load(), got = block->got.load();
    double seconds = static_cast<double>(os::monotonicMicros() - start) / 1e6;
    for (std::int64_t child : children) {
      if (os::waitProcess(child) != 0) state.SkipWithError("a process of the crowd failed");
    }
    double delivered = static_cast<double>(consumers > 0 ? got : put);
    state.SetIterationTime(seconds);
    state.counters["put_per_s"] = static_cast<double>(put) / seconds;
    state.counters["got_per_s"] = static_cast<double>(got) / seconds;
    state.counters["msgs_per_s"] = delivered / seconds;
    state.counters["cpu_s_per_1k"] =
        delivered > 0 ? static_cast<double>(block->cpuMicros.load()) / 1e6 / delivered * 1000.0 : 0.0;
    block->~CrowdBlock();
    block = new (shared.data()) CrowdBlock{};
    state.PauseTiming();
    AdminSession admin;
    std::string error;
    std::int64_t removed = 0;
    if (!admin.open(qm.name(), error) || !admin.purge("WORK", removed, error)) std::abort();
    state.ResumeTiming();
  }
}

void BM_Ours_Crowd(benchmark::State& state) {
  runCrowd(state, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), false);
}
void BM_Ours_PersistentProducers(benchmark::State& state) {
  runCrowd(state, static_cast<int>(state.range(0)), 0, true);
}

// A get waiting in another process; the time from just before the put to the
// get's return there, over many puts, as p50 and p99.
void BM_Ours_WakeupLatency(benchmark::State& state) {
  BenchQueueManager qm("WAKE");
  qm.define("WAKE");
  constexpr int kSamples = 2000;
  std::string sharedPath = theRoot->path() + "/latency";
  os::SharedMapping shared;
  if (shared.open(sharedPath, sizeof(std::int64_t) * (kSamples + 2)) != 0) std::abort();
  auto* slots = static_cast<std::int64_t*>(shared.data());
  auto* ready = reinterpret_cast<std::atomic<std::uint32_t>*>(&slots[kSamples + 1]);
  std::vector<double> micros;
  for (auto _ : state) {
    ready->store(0);
    std::int64_t child = os::forkProcess([&] {
      Codes c;
      VXHCONN h = connect(qm.name(), c);
      VXHOBJ q = open(h, "WAKE", VXOO_INPUT_SHARED, c);
      ready->store(1);
      os::wakeAll(ready);
      for (int i = 0; i < kSamples; ++i) {
        VXMD md = VXMD_DEFAULT;
        VXGMO gmo = VXGMO_DEFAULT;
        gmo.Options = VXGMO_WAIT | VXGMO_NO_SYNCPOINT;
        gmo.WaitInterval = 10000;
        std::int64_t sent = 0;
        VXLONG length, cc, rc;
        VXGET(h, q, &md, &gmo, sizeof sent, &sent, &length, &cc, &rc);
        if (cc != VXCC_OK) return 1;
        slots[i] = os::monotonicMicros() * 1000 - sent;  // nanoseconds
        ready->store(static_cast<std::uint32_t>(i + 2));
        os::wakeAll(ready);
      }
      return 0;
    });
    while (ready->load() == 0) os::waitWhileEqual(ready, 0, 1000000);
    Codes c;
    VXHCONN h = connect(qm.name(), c);
    VXHOBJ q = open(h, "WAKE", VXOO_OUTPUT, c);
    for (int i = 0; i < kSamples; ++i) {
      // The waiter is asleep again before the next put.
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      VXMD md = VXMD_DEFAULT;
      md.Persistence = VXPER_NOT_PERSISTENT;
      VXPMO pmo = VXPMO_DEFAULT;
      std::int64_t now = os::monotonicMicros() * 1000;
      VXLONG cc, rc;
      VXPUT(h, q, &md, &pmo, sizeof now, &now, &cc, &rc);
      std::uint32_t want = static_cast<std::uint32_t>(i + 2);
      for (std::uint32_t seen = ready->load(); seen < want; seen = ready->load()) os::waitWhileEqual(ready, seen, 1000000);
    }
    os::waitProcess(child);
    VXDISC(&h, &c.cc, &c.rc);
    for (int i = 0; i < kSamples; ++i) micros.push_back(static_cast<double>(slots[i]) / 1000.0);
  }
  std::sort(micros.begin(), micros.end());
  if (!micros.empty()) {
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
  }
}

// The time from the death of a process holding a message in its unit of
// work to the return of a get already waiting for it in a connection made
// before the death (nobody connects or puts meanwhile), as p50 and max.
void BM_Ours_DeathToWaitingGet(benchmark::State& state) {
  BenchQueueManager qm("HELD");
  qm.define("HELD");
  std::string sharedPath = theRoot->path() + "/ready";
  os::SharedMapping shared;
  if (shared.open(sharedPath, 64) != 0) std::abort();
  auto* ready = static_cast<std::atomic<std::uint32_t>*>(shared.data());
  Codes c;
  VXHCONN h = connect(qm.name(), c);
  VXHOBJ q = open(h, "HELD", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  std::vector<double> millis;
  for (auto _ : state) {
    if (put(h, q, "held").cc != VXCC_OK) std::abort();
    ready->store(0);
    std::int64_t holder = os::forkProcess([&] {
      Codes k;
      VXHCONN w = connect(qm.name(), k);
      VXHOBJ wq = open(w, "HELD", VXOO_INPUT_SHARED, k);
      std::string text;
      ready->store(get(w, wq, text, VXGMO_SYNCPOINT).cc == VXCC_OK ? 1 : 2);
      os::wakeAll(ready);
      std::this_thread::sleep_for(std::chrono::hours(1));
      return 0;
    });
    while (ready->load() == 0) os::waitWhileEqual(ready, 0, 1000000);
    if (ready->load() != 1) std::abort();
    std::int64_t killed = 0;
    std::thread killer([&] {
      // The get is asleep by then, between two of its looks.
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + millis.size() * 37 % 150));
      killed = os::monotonicMicros();
      os::killProcess(holder);
    });
    std::string text;
    Codes got = get(h, q, text, VXGMO_WAIT, nullptr, 10000);
    std::int64_t back = os::monotonicMicros();
    killer.join();
    os::waitProcess(holder);
    if (got.cc != VXCC_OK) std::abort();
    millis.push_back(static_cast<double>(back - killed) / 1000.0);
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

int loadWorker(const std::string& library, const std::string& qm, bool producer, std::atomic<std::uint64_t>* moved) {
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
  std::string name = nameField(qm);
  x.conn(name.data(), &h, &cc, &rc);
  auto openQueue = [&](const char* queue, VXLONG options) {
    VXOD od = VXOD_DEFAULT;
    setField(od.Name, sizeof od.Name, queue);
    VXHOBJ hobj = VXHO_NONE;
    x.open(h, &od, options, &hobj, &cc, &rc);
    return hobj;
  };
  VXHOBJ from = openQueue("LOAD", VXOO_INPUT_SHARED);
  VXHOBJ to = openQueue(producer ? "LOAD" : "MOVED", VXOO_OUTPUT);
  if (cc != VXCC_OK) return 12;
  for (;;) {
    VXMD md = VXMD_DEFAULT;
    char buffer[512];
    VXLONG length = static_cast<VXLONG>(kPayload.size());
    if (!producer) {
      VXGMO gmo = VXGMO_DEFAULT;
      gmo.Options = VXGMO_SYNCPOINT | VXGMO_WAIT;
      gmo.WaitInterval = 100;
      x.get(h, from, &md, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
      if (rc == VXRC_NO_MSG_AVAILABLE) continue;
      if (cc != VXCC_OK) return 13;
    }
    VXMD out = VXMD_DEFAULT;
    out.Persistence = VXPER_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = VXPMO_SYNCPOINT;
    x.put(h, to, &out, &pmo, length, producer ? kPayload.data() : buffer, &cc, &rc);
    if (rc == VXRC_Q_FULL) continue;
    if (cc != VXCC_OK) return 14;
    x.cmit(h, &cc, &rc);
    if (cc != VXCC_OK) return 15;
    if (!producer) moved->fetch_add(1);
  }
}

void loadRound(benchmark::State& state, const std::string& library) {
  if (library.empty()) {
    state.SkipWithError("VXQM_PEER_LIBRARY names no library");
    return;
  }
  BenchQueueManager qm("LOAD");
  qm.define("LOAD", "20000");
  qm.define("MOVED");
  os::SharedMapping shared;
  if (shared.open(theRoot->path() + "/moved", 64) != 0) std::abort();
  auto* moved = static_cast<std::atomic<std::uint64_t>*>(shared.data());
  std::mt19937 random(99);
  for (auto _ : state) {
    moved->store(0);
    std::vector<std::pair<std::int64_t, bool>> workers;
    for (int i = 0; i < 4; ++i) {
      for (bool producer : {true, false}) {
        workers.emplace_back(os::forkProcess([&, producer] { return loadWorker(library, qm.name(), producer, moved); }), producer);
      }
    }
    std::int64_t start = os::monotonicMicros();
    while (os::monotonicMicros() - start < 1500000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      auto& victim = workers[random() % workers.size()];
      os::killProcess(victim.first);
      os::waitProcess(victim.first);
      bool producer = victim.second;
      victim.first = os::forkProcess([&, producer] { return loadWorker(library, qm.name(), producer, moved); });
    }
    double seconds = static_cast<double>(os::monotonicMicros() - start) / 1e6;
    for (auto& w : workers) {
      os::killProcess(w.first);
      os::waitProcess(w.first);
    }
    std::uint64_t n = std::max<std::uint64_t>(1, moved->load());
    state.SetIterationTime(seconds / static_cast<double>(n));
    state.counters["moved_per_s"] = static_cast<double>(n) / seconds;
  }
}

void BM_Ours_LoadWithKills(benchmark::State& state) { loadRound(state, VXQM_LIBRARY_PATH); }
void BM_Peer_LoadWithKills(benchmark::State& state) {
  loadRound(state, os::getEnv("VXQM_PEER_LIBRARY").value_or(""));
}

// Every pair of ours and the peer's takes turns, repetition by repetition.
#define VX_PAIR_BENCH(name) BENCHMARK(name)->UseRealTime()->MinTime(0.3)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
VX_PAIR_BENCH(BM_Ours_PersistentPair);
VX_PAIR_BENCH(BM_Raw_PersistentPair);
VX_PAIR_BENCH(BM_Ours_NonPersistentPair);
VX_PAIR_BENCH(BM_Raw_NonPersistentPair);
VX_PAIR_BENCH(BM_Ours_HundredPutsPerUnit);
VX_PAIR_BENCH(BM_Raw_HundredPutsPerUnit);
VX_PAIR_BENCH(BM_Ours_PlainGetAtDepth)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
VX_PAIR_BENCH(BM_Ours_MatchedGetAtDepth)->Arg(1000000)->Unit(benchmark::kMicrosecond);
#define VX_CROWD_BENCH(name) \
  BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
VX_CROWD_BENCH(BM_Ours_Crowd)->Args({1, 1})->Args({4, 4})->Args({16, 16})->Args({8, 1});
VX_CROWD_BENCH(BM_Ours_PersistentProducers)->Arg(1)->Arg(8);
BENCHMARK(BM_Ours_WakeupLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_DeathToWaitingGet)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_LoadWithKills)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Peer_LoadWithKills)->Iterations(1)->Repetitions(kRepetitions)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Keeps the medians of every benchmark and prints the ratios, each rate
// with the processor seconds per 1,000 messages beside it.
class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      Median m;
      m.real = run.GetAdjustedRealTime() / unit;
      m.cpu = run.GetAdjustedCPUTime() / unit;
      for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      medians_[name] = m;
    }
    RunTimesReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nmedians of %d repetitions taking turns, on %u cores:\n", kRepetitions,
                std::thread::hardware_concurrency());
    for (const auto& [name, m] : medians_) {
      double rate = 0, cpu = 0;
      if (!rate_(m, rate, cpu)) continue;
      std::printf("  %-40s %10.0f msgs/s  %8.4f cpu s per 1,000\n", name.c_str(), rate, cpu);
    }
    std::printf("\nratios of throughput (messages per second):\n");
    const struct {
      const char* what;
      const char* ours;
      const char* peer;
      const char* goal;
    } throughput[] = {
        {"persistent put+get pairs, ours / raw SQLite", "BM_Ours_PersistentPair", "BM_Raw_PersistentPair", ""},
        {"non-persistent put+get pairs, ours / raw SQLite", "BM_Ours_NonPersistentPair", "BM_Raw_NonPersistentPair",
         ""},
        {"100 persistent puts per unit, ours / raw SQLite", "BM_Ours_HundredPutsPerUnit", "BM_Raw_HundredPutsPerUnit",
         " (goal >= 0.8)"},
        {"matched get at depth 10^6 / plain get at depth 1000", "BM_Ours_MatchedGetAtDepth/1000000",
         "BM_Ours_PlainGetAtDepth/1000", " (goal >= 0.5)"},
        {"plain get at depth 10^6 / plain get at depth 1000", "BM_Ours_PlainGetAtDepth/1000000",
         "BM_Ours_PlainGetAtDepth/1000", ""},
        {"non-persistent 4+4 / 1+1 processes", "BM_Ours_Crowd/4/4", "BM_Ours_Crowd/1/1", " (goal >= 1)"},
        {"non-persistent 16+16 / 4+4 processes", "BM_Ours_Crowd/16/16", "BM_Ours_Crowd/4/4", " (goal >= 1)"},
        {"8+1 processes, got / put", "", "", ""},
        {"persistent producers, 8 / 1", "BM_Ours_PersistentProducers/8", "BM_Ours_PersistentProducers/1",
         " (goal >= 3)"},
        {"load test with kills, ours / the peer library", "BM_Ours_LoadWithKills", "BM_Peer_LoadWithKills", ""},
    };
    for (const auto& r : throughput) {
      double a = 0, b = 0, cpuA = 0, cpuB = 0;
      if (std::string(r.ours).empty()) {
        auto crowd = medians_.find("BM_Ours_Crowd/8/1");
        if (crowd == medians_.end() || crowd->second.counters["put_per_s"] <= 0) continue;
        std::printf("  %-55s %6.2fx\n", r.what,
                    crowd->second.counters["got_per_s"] / crowd->second.counters["put_per_s"]);
        continue;
      }
      auto ours = medians_.find(r.ours), peer = medians_.find(r.peer);
      if (ours == medians_.end() || peer == medians_.end()) continue;
      if (!rate_(ours->second, a, cpuA) || !rate_(peer->second, b, cpuB) || b <= 0) {
        // Without a rate the time per iteration stands in (the load test).
        if (ours->second.real <= 0) continue;
        a = 1 / ours->second.real;
        b = 1 / peer->second.real;
      }
      std::printf("  %-55s %6.2fx%s\n", r.what, a / b, r.goal);
    }
    auto small = medians_.find("BM_Ours_Crowd/1/1"), large = medians_.find("BM_Ours_Crowd/16/16");
    double r1 = 0, c1 = 0, r16 = 0, c16 = 0;
    if (small != medians_.end() && large != medians_.end() && rate_(small->second, r1, c1) &&
        rate_(large->second, r16, c16) && c1 > 0) {
      std::printf("  %-55s %6.2fx (goal <= 2)\n", "cpu per message, 16+16 / 1+1 processes", c16 / c1);
    }
  }

 private:
  struct Median {
    double real = 0, cpu = 0;  // seconds per iteration
    std::map<std::string, double> counters;
  };
  // The rate in messages per second and the processor seconds per 1,000
  // messages of a median; false for a benchmark that measures no rate.
  static bool rate_(const Median& m, double& rate, double& cpu) {
    auto crowd = m.counters.find("msgs_per_s");
    if (crowd != m.counters.end()) {
      rate = crowd->second;
      cpu = m.counters.at("cpu_s_per_1k");
      return true;
    }
    auto perIteration = m.counters.find("msgs_per_iter");
    if (perIteration == m.counters.end() || m.real <= 0) return false;
    rate = perIteration->second / m.real;
    cpu = m.cpu / perIteration->second * 1000.0;
    return true;
  }
  std::map<std::string, Median> medians_;
};

}  // namespace
}  // namespace vx::qm::testing

int main(int argc, char** argv) {
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  vx::qm::testing::ScratchRoot root("BENCHQM");
  vx::qm::testing::theRoot = &root;
  vx::qm::testing::RatioReporter reporter;
  return vx::bench::runInterleaved(argc, argv, reporter);
}
