// libvxic32.so while its server is killed and started again: workers in
// processes of their own move persistent messages from Q1 to DONE, one unit
// per message, when the server stops at once (no checkpoint, as a crash)
// and comes back. The callers see 2009 and carry on with the same
// connection handle and objects, which reconnect on their next call; every
// committed message is afterwards in Q1 or DONE exactly once, and the
// non-persistent message put before the crash is gone. A unit of work held
// across the crash is never committed, and a call while the server is down
// fails at once.
//
// The test runs a cluster of its own (qm/pg_cluster.sh), so that the
// crash reaches no other test of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/qm_test_util.h"

namespace vx::qm::testing {
namespace {

struct Shared {
  std::atomic<std::uint32_t> ready, stop;
  std::atomic<std::uint64_t> moved, breaks, resumed;
};

// Runs qm/pg_cluster.sh with `args`; true when it succeeded.
bool cluster(const std::vector<std::string>& args) {
  std::vector<std::string> argv{"bash", VXQM_PG_CLUSTER_SCRIPT};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  int status = os::runProgram(argv, output);
  if (status != 0) std::fprintf(stderr, "pg_cluster.sh %s: %s\n", args[0].c_str(), output.c_str());
  return status == 0;
}

class OwnCluster {
 public:
  OwnCluster() {
    dir_ = "/tmp/vxpg-restart-" + std::to_string(os::processId());
    socket_ = dir_ + ".sock";
    ok_ = cluster({"start", dir_, socket_});
    (void)os::setEnv("VXQM_PG", ("host=" + socket_ + " user=vxtest dbname=postgres").c_str());
    (void)os::setEnv("VXQM_TEST_STORE", "pg");
  }
  ~OwnCluster() {
    cluster({"stop", dir_});
    (void)os::removeTree(socket_);
  }
  bool ok() const { return ok_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_, socket_;
  bool ok_ = false;
};

// One worker: moves messages until told to stop, on one connection handle
// for its whole life. A call that meets the lost server reports 2009; the
// worker backs its unit out (2009 again while the server is down) and goes
// on with the same handle, whose next call reconnects.
int worker(Shared* shared) {
  Codes c;
  VXHCONN h = connect("TQM", c);
  if (c.cc != VXCC_OK) return 1;
  VXHOBJ from = open(h, "Q1", VXOO_INPUT_SHARED, c);
  if (c.cc != VXCC_OK) return 1;
  VXHOBJ to = open(h, "DONE", VXOO_OUTPUT, c);
  if (c.cc != VXCC_OK) return 1;
  shared->ready.fetch_add(1);
  bool down = false;
  while (shared->stop.load() == 0) {
    std::string text;
    VXMD md = VXMD_DEFAULT;
    c = get(h, from, text, VXGMO_SYNCPOINT | VXGMO_WAIT, &md, 100);
    if (c.cc == VXCC_OK) {
      VXMD out = VXMD_DEFAULT;
      out.Persistence = VXPER_PERSISTENT;
      c = put(h, to, text, VXPMO_SYNCPOINT, &out);
      if (c.cc == VXCC_OK) VXCMIT(h, &c.cc, &c.rc);
      if (c.cc == VXCC_OK) shared->moved.fetch_add(1);
    }
    if (c.cc == VXCC_OK || c.rc == VXRC_NO_MSG_AVAILABLE) {
      if (down) shared->resumed.fetch_add(1);
      down = false;
      continue;
    }
    // Anything else but the broken connection is a fault.
    if (c.rc != VXRC_CONNECTION_BROKEN) {
      std::fprintf(stderr, "worker: %d/%d\n", static_cast<int>(c.cc), static_cast<int>(c.rc));
      return 2;
    }
    if (!down) shared->breaks.fetch_add(1);
    down = true;
    VXBACK(h, &c.cc, &c.rc);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The handle made before the crash still works.
  VXBACK(h, &c.cc, &c.rc);
  if (c.cc != VXCC_OK) return 3;
  VXDISC(&h, &c.cc, &c.rc);
  return 0;
}

TEST(ServerRestart, CallersSeeTheBrokenConnectionAndCarryOnWithTheSameHandle) {
  OwnCluster own;
  ASSERT_TRUE(own.ok());
  ScratchRoot root;
  root.define("Q1", "local", "max-depth=100000");
  root.define("DONE", "local", "max-depth=100000");
  root.define("NP");
  root.define("HELD");
  constexpr int kMessages = 300, kFresh = 60, kWorkers = 3;
  {
    Codes c;
    VXHCONN h = connect("TQM", c);
    VXHOBJ q = open(h, "Q1", VXOO_OUTPUT, c);
    for (int i = 0; i < kMessages; ++i) {
      VXMD md = VXMD_DEFAULT;
      md.Persistence = VXPER_PERSISTENT;
      ASSERT_EQ(put(h, q, "m" + std::to_string(i), VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    }
    VXHOBJ np = open(h, "NP", VXOO_OUTPUT, c);
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_NOT_PERSISTENT;
    ASSERT_EQ(put(h, np, "transient", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    VXHOBJ held = open(h, "HELD", VXOO_OUTPUT, c);
    md.Persistence = VXPER_PERSISTENT;
    ASSERT_EQ(put(h, held, "held", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    VXDISC(&h, &c.cc, &c.rc);
  }
  // This handle holds a message in a unit of work across the crash.
  Codes c;
  VXHCONN mine = connect("TQM", c);
  ASSERT_EQ(c.cc, VXCC_OK);
  VXHOBJ held = open(mine, "HELD", VXOO_INPUT_SHARED | VXOO_INQUIRE, c);
  ASSERT_EQ(c.cc, VXCC_OK);
  std::string text;
  ASSERT_EQ(get(mine, held, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
  const std::string blockPath = "/tmp/vxpg-restart-block-" + std::to_string(os::processId());
  os::SharedMapping map;
  ASSERT_TRUE(map.map(blockPath, sizeof(Shared)).ok());
  auto* shared = new (map.data()) Shared{};
  std::vector<std::int64_t> workers;
  // Workers still running when the test ends early (a failed assertion) are
  // killed, or they would keep ctest waiting on their output until its
  // timeout.
  struct Reaper {
    std::vector<std::int64_t>& pids;
    ~Reaper() {
      for (std::int64_t pid : pids) {
        os::killProcess(pid);
        (void)os::waitProcess(pid);
      }
    }
  } reaper{workers};
  for (int i = 0; i < kWorkers; ++i) {
    std::int64_t pid = os::forkProcess([shared] { return worker(shared); });
    ASSERT_GT(pid, 0);
    workers.push_back(pid);
  }
  auto waitFor = [](auto condition, int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  };
  ASSERT_TRUE(waitFor([&] { return shared->moved.load() >= 30; }, 30));

  // The server dies in the middle of the work and comes back.
  ASSERT_TRUE(cluster({"crash", own.dir()}));
  // While the server is down a call says so, soon, and the handle stays.
  for (int i = 0; i < 2; ++i) {
    auto start = std::chrono::steady_clock::now();
    (void)inquireInt(mine, held, VXIA_CURRENT_Q_DEPTH, c);
    EXPECT_EQ(c.rc, VXRC_CONNECTION_BROKEN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_TRUE(cluster({"restart", own.dir()}));
  // The unit held across the crash is gone: its commit reports it backed
  // out, and its message is back, once.
  VXCMIT(mine, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_FAILED);
  EXPECT_EQ(c.rc, VXRC_BACKED_OUT);
  EXPECT_EQ(get(mine, held, text).cc, VXCC_OK);
  EXPECT_EQ(text, "held");
  EXPECT_EQ(get(mine, held, text).rc, VXRC_NO_MSG_AVAILABLE);
  // Fresh work after the restart: the workers go on until Q1 is empty, what
  // the crash left in it and these alike. (How much of the first lot is
  // left by now depends on how the processes were scheduled.) No ASSERT
  // while the workers run: they must be told to stop.
  VXHOBJ q1 = open(mine, "Q1", VXOO_OUTPUT | VXOO_INQUIRE, c);
  EXPECT_EQ(c.cc, VXCC_OK);
  for (int i = 0; i < kFresh; ++i) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_PERSISTENT;
    EXPECT_EQ(put(mine, q1, "r" + std::to_string(i), VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  }
  EXPECT_TRUE(waitFor([&] { return inquireInt(mine, q1, VXIA_CURRENT_Q_DEPTH, c) == 0 && c.cc == VXCC_OK; }, 120))
      << "no work after the restart: " << inquireInt(mine, q1, VXIA_CURRENT_Q_DEPTH, c) << " messages left";
  VXDISC(&mine, &c.cc, &c.rc);
  shared->stop.store(1);
  for (std::int64_t w : workers) EXPECT_EQ(os::waitProcess(w), 0);
  workers.clear();
  EXPECT_GT(shared->breaks.load(), 0u);
  EXPECT_EQ(shared->resumed.load(), shared->breaks.load());

  // Every message once, in one of the two queues; the transient one gone.
  VXHCONN h = connect("TQM", c);
  ASSERT_EQ(c.cc, VXCC_OK);
  std::map<std::string, int> seen;
  for (const char* name : {"Q1", "DONE"}) {
    VXHOBJ q = open(h, name, VXOO_BROWSE, c);
    std::string text;
    for (Codes b = get(h, q, text, VXGMO_BROWSE_FIRST); b.cc == VXCC_OK; b = get(h, q, text, VXGMO_BROWSE_NEXT)) {
      ++seen[text];
    }
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kMessages + kFresh));
  for (const auto& [text, count] : seen) EXPECT_EQ(count, 1) << text;
  VXHOBJ np = open(h, "NP", VXOO_INQUIRE, c);
  EXPECT_EQ(inquireInt(h, np, VXIA_CURRENT_Q_DEPTH, c), 0);
  VXDISC(&h, &c.cc, &c.rc);
  shared->~Shared();
  (void)os::file::remove(blockPath);
}

}  // namespace
}  // namespace vx::qm::testing
