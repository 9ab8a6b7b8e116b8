// The queue manager over PostgreSQL (libvxic32.so) as its users meet it,
// against raw SQL doing the same work with SKIP LOCKED, and beside the
// SQLite library (libvxm.so) doing the same through the same calls.
//
// Each case forks N processes (1, 8, 32) that share one queue for one
// second; every process repeats a put+get pair of a persistent 256-byte
// message outside any unit of work (the put and the get each durable
// before they return). The raw peer keeps the same rows (queue, priority,
// identifiers, descriptor, data) in one logged table with an index on
// (queue, priority, arrival): a put is one INSERT, a get one DELETE of the
// first row found with FOR UPDATE SKIP LOCKED, each in its own transaction
// at synchronous_commit on. The repetitions of every case take turns; the
// program prints the medians, the ratios ours / raw SQL (goal >= 0.8), the
// scaling from 1 to 8 processes (goal >= 3 on at least 8 cores) and the
// machine's core count.
//
// The server: $VXQM_PG, else a throw-away cluster the program starts in
// /tmp (qm/pg_cluster.sh) and stops at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/run_times_reporter.h"
#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/admin.h"
#include "qm/paths.h"
#include "qm/pg_client.h"
#include "qm/pg_schema.h"

namespace vx::qm::bench {
namespace {

// Both the library members and the raw SQL members send this body, so the sides differ in how they
// store it and not in how much.
const std::string kPayload(256, 'p');
constexpr int kRepetitions = 3;
// The same name serves on both sides: prepare() creates it in PostgreSQL, and main creates it
// again under the SQLite root.
constexpr const char* kQueueManager = "PGBENCH";

// The thirteen calls of one library, loaded by path.
struct Library {
  os::DynamicLibrary handle;
  // decltype only takes the type of the declared function and does not refer to the function
  // itself, so the program needs no link-time copy of these calls. That lets two libraries
  // exporting the same names be used side by side.
  decltype(&VXCONN) conn = nullptr;
  decltype(&VXDISC) disc = nullptr;
  decltype(&VXOPEN) open = nullptr;
  decltype(&VXPUT) put = nullptr;
  decltype(&VXGET) get = nullptr;
  bool load(const std::string& path) {
    if (!handle.open(path).ok()) return false;
    conn = reinterpret_cast<decltype(conn)>(handle.symbol("VXCONN"));
    disc = reinterpret_cast<decltype(disc)>(handle.symbol("VXDISC"));
    open = reinterpret_cast<decltype(open)>(handle.symbol("VXOPEN"));
    put = reinterpret_cast<decltype(put)>(handle.symbol("VXPUT"));
    get = reinterpret_cast<decltype(get)>(handle.symbol("VXGET"));
    // One missing symbol fails the whole load, so after a true result the members can call all
    // five pointers without checking them.
    return conn && disc && open && put && get;
  }
};

// Set in main before any benchmark runs. The forked children inherit the pointers together with
// the loaded libraries, so no child spends time loading.
Library* thePg = nullptr;
Library* theSqlite = nullptr;
std::string theConninfo;

// The state shared by the parent and its crowd, placed in a shared mapping. Members raise `ready`
// once they are set up, the parent then sets `go` and later `stop`, and the members add their
// results to `pairs` and `cpuMicros`. It holds no pointers, so it reads the same in every process.
struct CrowdBlock {
  std::atomic<std::uint32_t> ready, go, stop, failed;
  std::atomic<std::uint64_t> pairs, cpuMicros;
};

void setField(char* field, std::size_t width, const std::string& text) {
  // The field is padded with zeros and longer text is cut. "WORK" in a 48-byte field becomes 4
  // letters and 44 zeros; text that fills the whole width leaves no terminating zero, so readers
  // must go by the width.
  std::memset(field, 0, width);
  std::memcpy(field, text.data(), std::min(width, text.size()));
}

// One process's put+get pairs through `lib` until the stop.
int libraryMember(Library& lib, CrowdBlock* block) {
  // The connection is made here, in the child, so each process has one of its own. The return
  // value becomes the exit status: 1 for connect, 2 for open, 3 for put, 4 for get, and 0 for a
  // clean run.
  VXHCONN h = VXHC_UNUSABLE_HCONN;
  VXLONG cc = 0, rc = 0;
  char qm[VX_Q_MGR_NAME_LENGTH];
  setField(qm, sizeof qm, kQueueManager);
  lib.conn(qm, &h, &cc, &rc);
  if (cc != VXCC_OK) {
    std::fprintf(stderr, "connect: %d\n", static_cast<int>(rc));
    return 1;
  }
  VXOD od = VXOD_DEFAULT;
  setField(od.Name, VX_Q_NAME_LENGTH, "WORK");
  VXHOBJ q = VXHO_NONE;
  lib.open(h, &od, VXOO_OUTPUT | VXOO_INPUT_SHARED, &q, &cc, &rc);
  if (cc != VXCC_OK) return 2;
  // Announced only after connect and open have succeeded, so the cost of setting up stays outside
  // the measured second.
  block->ready.fetch_add(1);
  os::wakeAll(&block->ready);
  while (block->go.load() == 0) os::waitWhileEqual(&block->go, 0, 1000000);
  // std::clock counts the processor time of this process alone. Time asleep in a wait is not in
  // it, nor is work done by a PostgreSQL server process.
  std::clock_t start = std::clock();
  int status = 0;
  // The stop is looked at only between pairs, so a member that ends normally has made as many gets
  // as puts and adds nothing to the depth of the queue.
  while (block->stop.load() == 0) {
    // Descriptor and options start from their defaults on every pass, so nothing a call wrote into
    // them carries over to the next message.
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_PERSISTENT;
    VXPMO pmo = VXPMO_DEFAULT;
    pmo.Options = VXPMO_NO_SYNCPOINT;
    lib.put(h, q, &md, &pmo, static_cast<VXLONG>(kPayload.size()), kPayload.data(), &cc, &rc);
    if (cc != VXCC_OK) {
      status = 3;
      break;
    }
    VXMD got = VXMD_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    // The get asks for no particular message, so it may take one that another member put. With the
    // queue shared by up to 32 processes it can briefly find nothing, hence the wait; running out
    // of it ends the member with status 4.
    gmo.Options = VXGMO_NO_SYNCPOINT | VXGMO_WAIT;
    gmo.WaitInterval = 1000;
    char buffer[512];
    VXLONG length = 0;
    lib.get(h, q, &got, &gmo, sizeof buffer, buffer, &length, &cc, &rc);
    if (cc != VXCC_OK) {
      status = 4;
      break;
    }
    block->pairs.fetch_add(1);
  }
  // Converted from clock ticks to microseconds: with 1,000,000 ticks per second, 250,000 ticks add
  // 250,000, a quarter of a second. It is added before the disconnect, which therefore is not
  // counted.
  block->cpuMicros.fetch_add(
      static_cast<std::uint64_t>(static_cast<double>(std::clock() - start) * 1e6 / CLOCKS_PER_SEC));
  lib.disc(&h, &cc, &rc);
  return status;
}

// The same pairs as raw SQL.
int rawMember(CrowdBlock* block) {
  // The session too must be opened after the fork, since a PostgreSQL connection cannot be shared
  // between processes.
  pg::Session s;
  if (!s.connect(theConninfo)) return 1;
  block->ready.fetch_add(1);
  os::wakeAll(&block->ready);
  while (block->go.load() == 0) os::waitWhileEqual(&block->go, 0, 1000000);
  std::clock_t start = std::clock();
  int status = 0;
  // Filler for the md column, so that each row carries a descriptor beside its data.
  const std::string md(364, 'm');
  std::uint64_t n = 0;
  while (block->stop.load() == 0) {
    // The identifier holds the counter in bytes 0 to 7, the process id in 8 to 15 and zeros in the
    // rest. The third put of process 4711 carries 3 and 4711, so members running together never
    // produce the same one.
    char id[24] = {};
    ++n;
    std::memcpy(id, &n, sizeof n);
    auto pid = static_cast<std::int64_t>(os::processId());
    std::memcpy(id + 8, &pid, sizeof pid);
    // No transaction is opened around the statement, so it commits by itself, matching the
    // library's put outside a unit of work. The one identifier fills both msg_id and correl_id.
    pg::Result put = s.run(
        "INSERT INTO vxbench.raw_messages (qid, rank, msg_id, correl_id, md, data) VALUES (1, 0, $1, $2, $3, $4)",
        {pg::Param::bytes(id, 24), pg::Param::bytes(id, 24), pg::Param::bytes(md.data(), md.size()),
         pg::Param::bytes(kPayload.data(), kPayload.size())});
    if (!s.check(put)) {
      status = 3;
      break;
    }
    // The inner SELECT takes the highest rank and, within it, the oldest seq, the order in which
    // the index raw_order is built. SKIP LOCKED passes over rows that other members are deleting
    // instead of waiting for them, and RETURNING brings the contents to the client as a get does.
    pg::Result get = s.run(
        "DELETE FROM vxbench.raw_messages WHERE seq = (SELECT seq FROM vxbench.raw_messages WHERE qid = 1 "
        "ORDER BY rank DESC, seq LIMIT 1 FOR UPDATE SKIP LOCKED) RETURNING md, data");
    if (!s.check(get)) {
      status = 4;
      break;
    }
    // A get that found every row held by others looks again, as a
    // waiting get would.
    if (get.rows() == 1) block->pairs.fetch_add(1);
  }
  block->cpuMicros.fetch_add(
      static_cast<std::uint64_t>(static_cast<double>(std::clock() - start) * 1e6 / CLOCKS_PER_SEC));
  return status;
}

enum class Side { kPg, kSqlite, kRaw };

void runCrowd(benchmark::State& state, Side side) {
  const int processes = static_cast<int>(state.range(0));
  os::SharedMapping shared;
  // The process id in the name keeps two runs of the program on one machine from mapping the same
  // block.
  const std::string blockPath = "/tmp/vxpg-bench-block-" + std::to_string(os::processId());
  if (!shared.map(blockPath, sizeof(CrowdBlock)).ok()) std::abort();
  // Constructed before the first fork, so every child finds the counters and flags at zero.
  auto* block = new (shared.data()) CrowdBlock{};
  for (auto _ : state) {
    std::vector<std::int64_t> children;
    for (int i = 0; i < processes; ++i) {
      // The lambda runs in the child, and its result is what waitProcess hands back to the parent
      // below. The captured references refer to the child's own copy of the parent's memory, while
      // `block` points into the mapping they share.
      children.push_back(os::forkProcess([&] {
        switch (side) {
          case Side::kPg:
            return libraryMember(*thePg, block);
          case Side::kSqlite:
            return libraryMember(*theSqlite, block);
          case Side::kRaw:
            return rawMember(block);
        }
        return 9;
      }));
    }
    const auto everyone = static_cast<std::uint32_t>(children.size());
    for (std::uint32_t seen = block->ready.load(); seen < everyone; seen = block->ready.load()) {
      // Passing the value just seen closes the gap between reading and sleeping: if another member
      // has raised the counter meanwhile, the values differ and the wait does not block.
      os::waitWhileEqual(&block->ready, seen, 1000000);
    }
    // The clock starts just before the release, when every member is connected and waiting, so the
    // forks are not part of the time.
    std::int64_t start = os::monotonicMicros();
    block->go.store(1);
    os::wakeAll(&block->go);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    block->stop.store(1);
    // Count and elapsed time are read together right after the stop, so pairs finished later are
    // left out of the rate. The true elapsed time is used, not the nominal second: 5,010 pairs in
    // 1.002 s give 5,000 per second.
    std::uint64_t pairs = block->pairs.load();
    double seconds = static_cast<double>(os::monotonicMicros() - start) / 1e6;
    // All children must have ended before `cpuMicros` is read, because each adds its share as it
    // leaves, and before the block is rebuilt, because they use it until then.
    for (std::int64_t child : children) {
      if (os::waitProcess(child) != 0) state.SkipWithError("a process of the crowd failed");
    }
    state.SetIterationTime(seconds);
    state.counters["pairs_per_s"] = static_cast<double>(pairs) / seconds;
    // Processor seconds of the whole crowd per 1,000 pairs: 2,000,000 microseconds over 5,000
    // pairs give 0.4. With no pairs it is set to 0 to avoid dividing by zero.
    state.counters["cpu_s_per_1k"] =
        pairs > 0 ? static_cast<double>(block->cpuMicros.load()) / 1e6 / static_cast<double>(pairs) * 1000.0 : 0.0;
    block->~CrowdBlock();
    // A fresh block for the next crowd. With the old flags still set, its members would not wait
    // for each other and would leave their loop at once.
    block = new (shared.data()) CrowdBlock{};
  }
  (void)os::file::remove(blockPath);
}

void BM_Ours_PgPairs(benchmark::State& state) { runCrowd(state, Side::kPg); }
void BM_Raw_PgPairs(benchmark::State& state) { runCrowd(state, Side::kRaw); }
void BM_Ours_SqlitePairs(benchmark::State& state) { runCrowd(state, Side::kSqlite); }

// Manual time makes the library use the seconds from SetIterationTime rather than the time around
// forking and reaping. One iteration per repetition means one crowd per repetition, so the library
// does not try to add more.
#define VX_CROWD(name) \
  BENCHMARK(name)->UseManualTime()->Iterations(1)->Repetitions(kRepetitions)->ReportAggregatesOnly(true)
// Three sides with three crowd sizes and three repetitions make 27 crowds, each measured for about
// a second.
VX_CROWD(BM_Ours_PgPairs)->Arg(1)->Arg(8)->Arg(32);
VX_CROWD(BM_Raw_PgPairs)->Arg(1)->Arg(8)->Arg(32);
VX_CROWD(BM_Ours_SqlitePairs)->Arg(1)->Arg(8)->Arg(32);

class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred) continue;
      std::string name = run.run_name.function_name;
      // Gives keys such as "BM_Ours_PgPairs/8", the form in which Finalize asks for them.
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      for (const auto& [counter, value] : run.counters) medians_[name][counter] = value.value;
    }
    RunTimesReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nmedians of %d repetitions taking turns, on %u cores:\n", kRepetitions,
                std::thread::hardware_concurrency());
    for (auto& [name, m] : medians_) {
      std::printf("  %-32s %10.0f pairs/s  %8.4f cpu s per 1,000\n", name.c_str(), m["pairs_per_s"],
                  m["cpu_s_per_1k"]);
    }
    std::printf("\nratios of throughput (put+get pairs per second):\n");
    // A case that was filtered out or failed has the rate 0. Every ratio below tests its
    // denominator first, so a missing peer drops the line, while a missing numerator prints as
    // 0.00x.
    auto rate = [&](const std::string& name) {
      auto it = medians_.find(name);
      return it == medians_.end() ? 0.0 : it->second["pairs_per_s"];
    };
    // These must be the same sizes as the Arg values of the registrations, because they are the
    // ends of the keys.
    for (const char* n : {"1", "8", "32"}) {
      std::string label = std::string("libvxic32.so / raw SQL with SKIP LOCKED, ") + n + " processes";
      double ours = rate(std::string("BM_Ours_PgPairs/") + n), raw = rate(std::string("BM_Raw_PgPairs/") + n);
      if (raw > 0) std::printf("  %-62s %6.2fx (goal >= 0.8)\n", label.c_str(), ours / raw);
      label = std::string("libvxic32.so / libvxm.so, ") + n + " processes";
      double lite = rate(std::string("BM_Ours_SqlitePairs/") + n);
      if (lite > 0) std::printf("  %-62s %6.2fx\n", label.c_str(), ours / lite);
    }
    // Scaling is throughput at 8 processes over throughput at 1, so 1,000 and 3,500 pairs per
    // second print 3.50x.
    double one = rate("BM_Ours_PgPairs/1"), eight = rate("BM_Ours_PgPairs/8");
    if (one > 0) {
      std::printf("  %-62s %6.2fx (goal >= 3 on >= 8 cores; %u here)\n", "libvxic32.so, 8 / 1 processes",
                  eight / one, std::thread::hardware_concurrency());
    }
    double rawOne = rate("BM_Raw_PgPairs/1"), rawEight = rate("BM_Raw_PgPairs/8");
    if (rawOne > 0) std::printf("  %-62s %6.2fx\n", "raw SQL, 8 / 1 processes", rawEight / rawOne);
    double liteOne = rate("BM_Ours_SqlitePairs/1"), liteEight = rate("BM_Ours_SqlitePairs/8");
    if (liteOne > 0) std::printf("  %-62s %6.2fx\n", "libvxm.so, 8 / 1 processes", liteEight / liteOne);
  }

 private:
  std::map<std::string, std::map<std::string, double>> medians_;
};

// A throw-away cluster when no server is named; stopped at destruction.
class Cluster {
 public:
  Cluster() {
    const char* named = std::getenv("VXQM_PG");
    // An empty variable counts as unset. With a named server dir_ stays empty, and that is how the
    // destructor knows that there is nothing of its own to stop.
    if (named != nullptr && *named) {
      theConninfo = named;
      return;
    }
    dir_ = "/tmp/vxpg-bench-" + std::to_string(os::processId());
    std::string output;
    if (os::runProgram({"bash", VXBENCH_PG_CLUSTER, "start", dir_, dir_ + ".sock"}, output) != 0) {
      std::fprintf(stderr, "cannot start a cluster: %s\n", output.c_str());
      std::exit(1);
    }
    // A host that begins with a slash is, to the PostgreSQL client library, the directory of a
    // Unix socket, so the cluster is reached without a network port.
    theConninfo = "host=" + dir_ + ".sock user=vxtest dbname=postgres";
    (void)os::setEnv("VXQM_PG", theConninfo.c_str());
  }
  ~Cluster() {
    if (dir_.empty()) return;
    std::string output;
    os::runProgram({"bash", VXBENCH_PG_CLUSTER, "stop", dir_}, output);
    (void)os::removeTree(dir_ + ".sock");
  }

 private:
  std::string dir_;
};

void prepare() {
  pg::Session s;
  std::string error;
  if (!s.connect(theConninfo)) {
    std::fprintf(stderr, "cannot reach the server: %s\n", s.error().c_str());
    std::exit(1);
  }
  // Clears what an interrupted earlier run may have left on a named server. The result is ignored,
  // as normally there is nothing to delete.
  pg::deleteQueueManager(s, kQueueManager, error);
  // The order matters: creating the queue manager makes the schema into which the queue row is
  // then inserted. The very large max_depth keeps a full queue from ending a crowd.
  if (!pg::createQueueManager(s, kQueueManager, false, error) ||
      !s.check(s.exec(std::string("INSERT INTO ") + pg::schemaOf(kQueueManager) +
                      ".queues (name, type, max_depth) VALUES ('WORK', 1, 999999999)")) ||
      !s.check(s.exec("DROP SCHEMA IF EXISTS vxbench CASCADE; CREATE SCHEMA vxbench; "
                      "CREATE TABLE vxbench.raw_messages (seq bigserial PRIMARY KEY, qid bigint NOT NULL, "
                      "rank integer NOT NULL, msg_id bytea NOT NULL, correl_id bytea NOT NULL, md bytea NOT NULL, "
                      "data bytea NOT NULL); "
                      "CREATE INDEX raw_order ON vxbench.raw_messages (qid, rank DESC, seq)"))) {
    std::fprintf(stderr, "cannot prepare the server: %s %s\n", error.c_str(), s.error().c_str());
    std::exit(1);
  }
}

}  // namespace
}  // namespace vx::qm::bench

int main(int argc, char** argv) {
  using namespace vx::qm;
  std::printf("cores: %u\n", std::thread::hardware_concurrency());
  // Must come before prepare(), which connects with the string set by the constructor. As the
  // first local object it is also destroyed last, after everything that might still use the
  // server.
  bench::Cluster cluster;
  bench::prepare();
  // The SQLite side's queue managers live in a root of their own.
  std::string root = "/tmp/vxpg-bench-root-" + std::to_string(vx::os::processId());
  (void)vx::os::setEnv("VXQM_ROOT", root.c_str());
  std::string error;
  AdminSession admin;
  // Runs after VXQM_ROOT is set, so that the queue manager is made under the private root. Each
  // step needs the one before it, and the chain stops at the first failure; the queue gets the
  // same depth limit as on the PostgreSQL side.
  if (!createQueueManager(bench::kQueueManager, false, error) || !admin.open(bench::kQueueManager, error) ||
      !admin.defineQueue("WORK", "local", {{"max-depth", "999999999"}}, error)) {
    std::fprintf(stderr, "cannot make the SQLite queue manager: %s\n", error.c_str());
    return 1;
  }
  // Both objects live until main returns, so the function pointers that the crowds call stay
  // usable through the whole run.
  bench::Library pgLib, sqliteLib;
  if (!pgLib.load(VXBENCH_PG_LIBRARY) || !sqliteLib.load(VXBENCH_SQLITE_LIBRARY)) {
    std::fprintf(stderr, "cannot load the libraries\n");
    return 1;
  }
  bench::thePg = &pgLib;
  bench::theSqlite = &sqliteLib;
  bench::RatioReporter reporter;
  int rc = vx::bench::runInterleaved(argc, argv, reporter);
  std::string ignored;
  deleteQueueManager(bench::kQueueManager, ignored);
  (void)vx::os::removeTree(root);
  return rc;
}
