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

const std::string kPayload(256, 'p');

struct Ours {
  ScratchRoot root;
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXHOBJ q = VXHO_NONE;
  Ours() {
    root.define("BENCH", "local", "max-depth=999999999");
    Codes c;
    h = connect("", c);
    q = open(h, "BENCH", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  }
  ~Ours() {
    Codes c;
    VXDISC(&h, &c.cc, &c.rc);
  }
  void put(bool persistent, VXLONG options = VXPMO_NO_SYNCPOINT) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = options;
    VXLONG cc, rc;
    VXPUT(h, q, &md, &pmo, static_cast<VXLONG>(kPayload.size()), kPayload.data(), &cc, &rc);
    if (cc != VXCC_OK) std::abort();
  }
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

struct Raw {
  ScratchRoot root{"RAWDIR"};
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* first = nullptr;
  sqlite3_stmt* remove = nullptr;
  std::int64_t seq = 0;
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
    for (int i = 0; i < 100; ++i) ours.put(true, VXPMO_SYNCPOINT);
    ours.commit();
    state.PauseTiming();
    std::int64_t removed = 0;
    if (!admin.purge("BENCH", removed, error) || removed != 100) std::abort();
    state.ResumeTiming();
  }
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
}

// Fills the queue straight through the store (far faster than a million
// puts), then measures one non-persistent put and get pair on top of it.
void BM_Ours_PairAtDepth(benchmark::State& state) {
  Ours ours;
  {
    Database db;
    if (!db.open(databasePath("TQM"), false)) std::abort();
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_NOT_PERSISTENT;
    md.Priority = 0;
    WriteTransaction tx(db);
    Statement* insert = db.cached(
        "INSERT INTO messages (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data) "
        "SELECT qid, 0, 0, 0, 0, ?, zeroblob(24), zeroblob(24), 1, ?, ? FROM queues WHERE name = 'BENCH'");
    for (std::int64_t i = 0; i < state.range(0); ++i) {
      std::memcpy(md.MessageId, &i, sizeof i);
      std::string packed = packDescriptor(md);
      insert->bindBlob(1, md.MessageId, 24).bindBlob(2, packed.data(), packed.size())
          .bindBlob(3, kPayload.data(), kPayload.size());
      insert->run();
      insert->reset();
    }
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
    ready->store(0);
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
    VXHCONN h = connect("", c);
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

BENCHMARK(BM_Ours_PersistentPair)->UseRealTime();
BENCHMARK(BM_Raw_PersistentPair)->UseRealTime();
BENCHMARK(BM_Ours_NonPersistentPair)->UseRealTime();
BENCHMARK(BM_Raw_NonPersistentPair)->UseRealTime();
BENCHMARK(BM_Ours_HundredPutsPerUnit)->UseRealTime();
BENCHMARK(BM_Raw_HundredPutsPerUnit)->UseRealTime();
BENCHMARK(BM_Ours_PairAtDepth)->Arg(1000)->Arg(1000000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Ours_WakeupLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"PersistentPair", "persistent put+get pairs"},
        {"NonPersistentPair", "non-persistent put+get pairs"},
        {"HundredPutsPerUnit", "100 persistent puts per unit of work"}};
    for (auto [name, what] : pairs) {
      auto ours = times_.find(std::string("BM_Ours_") + name + "/real_time");
      auto raw = times_.find(std::string("BM_Raw_") + name + "/real_time");
      if (ours == times_.end() || raw == times_.end() || ours->second <= 0) continue;
      std::printf("ratio queue manager / raw SQLite throughput, %s: %.2fx\n", what, raw->second / ours->second);
    }
    auto small = times_.find("BM_Ours_PairAtDepth/1000/real_time");
    auto large = times_.find("BM_Ours_PairAtDepth/1000000/real_time");
    if (small != times_.end() && large != times_.end() && small->second > 0) {
      std::printf("ratio put+get cost at depth 1000000 / depth 1000: %.2fx\n", large->second / small->second);
    }
  }

};

}  // namespace
}  // namespace vx::qm::testing

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vx::qm::testing::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
