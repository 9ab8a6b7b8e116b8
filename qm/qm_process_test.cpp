// The local queue manager shared by several processes: waits woken across
// processes, exclusive input, units of work, and work of killed processes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/paths.h"
#include "qm/qm_test_util.h"
#include "qm/wakeup.h"

namespace vx::qm::testing {
namespace {

using os::forkProcess;
using os::waitProcess;
constexpr int kKilled = 256 + 9;  // ended by SIGKILL

// A flag in shared memory that a child raises and the parent waits for.
class Signal {
 public:
  Signal() {
    path_ = "/tmp/vxqm-signal-" + std::to_string(os::processId()) + "-" + std::to_string(++count_);
    map_.open(path_, 64);
    word()->store(0);
  }
  ~Signal() { os::removeFile(path_); }
  std::atomic<std::uint32_t>* word() { return static_cast<std::atomic<std::uint32_t>*>(map_.data()); }
  void raise(std::uint32_t value) {
    word()->store(value);
    os::wakeAll(word());
  }
  std::uint32_t wait() {
    while (word()->load() == 0) os::waitWhileEqual(word(), 0, 10 * 1000000LL);
    return word()->load();
  }

 private:
  static inline int count_ = 0;
  std::string path_;
  os::SharedMapping map_;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.define("Q1", "local", "max-depth=100000");
    root_.define("DONE", "local", "max-depth=100000");
  }
  ScratchRoot root_;
};

TEST_F(ProcessTest, WaitingGetWakesWhenAnotherProcessPuts) {
  Signal ready;
  std::int64_t child = forkProcess([&] {
    Codes c;
    VXHCONN h = connect("TQM", c);
    VXHOBJ q = open(h, "Q1", VXOO_INPUT_SHARED, c);
    ready.raise(1);
    std::string text;
    c = get(h, q, text, VXGMO_WAIT, nullptr, 10000);
    return c.cc == VXCC_OK && text == "ping" ? 0 : 1;
  });
  ready.wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT, c);
  auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(put(h, q, "ping").cc, VXCC_OK);
  EXPECT_EQ(waitProcess(child), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  VXDISC(&h, &c.cc, &c.rc);
}

TEST_F(ProcessTest, CommitInOneProcessIsSeenByAnother) {
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT, c);
  ASSERT_EQ(put(h, q, "unit", VXPMO_SYNCPOINT).cc, VXCC_OK);
  auto peek = [] {
    return forkProcess([] {
      Codes k;
      VXHCONN o = connect("TQM", k);
      VXHOBJ oq = open(o, "Q1", VXOO_INPUT_SHARED, k);
      std::string text;
      k = get(o, oq, text, VXGMO_WAIT, nullptr, 2000);
      return k.cc == VXCC_OK ? 0 : k.rc == VXRC_NO_MSG_AVAILABLE ? 33 : 1;
    });
  };
  std::int64_t waiter = peek();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  VXCMIT(h, &c.cc, &c.rc);  // the commit wakes the waiter in the other process
  EXPECT_EQ(waitProcess(waiter), 0);
  ASSERT_EQ(put(h, q, "never", VXPMO_SYNCPOINT).cc, VXCC_OK);
  VXBACK(h, &c.cc, &c.rc);
  std::int64_t late = forkProcess([] {
    Codes k;
    VXHCONN o = connect("TQM", k);
    VXHOBJ oq = open(o, "Q1", VXOO_INPUT_SHARED, k);
    std::string text;
    return get(o, oq, text).rc == VXRC_NO_MSG_AVAILABLE ? 0 : 1;
  });
  EXPECT_EQ(waitProcess(late), 0);
  VXDISC(&h, &c.cc, &c.rc);
}

TEST_F(ProcessTest, ExclusiveInputAcrossProcessesEndsWithTheHolder) {
  Signal ready;
  std::int64_t holder = forkProcess([&] {
    Codes c;
    VXHCONN h = connect("TQM", c);
    open(h, "Q1", VXOO_INPUT_EXCLUSIVE, c);
    ready.raise(c.cc == VXCC_OK ? 1 : 2);
    std::this_thread::sleep_for(std::chrono::hours(1));
    return 0;
  });
  ASSERT_EQ(ready.wait(), 1u);
  Codes c;
  VXHCONN h = connect("TQM", c);
  open(h, "Q1", VXOO_INPUT_SHARED, c);
  EXPECT_EQ(c.rc, VXRC_OBJECT_IN_USE);
  os::killProcess(holder);
  waitProcess(holder);
  settleDeadSessions();
  // The dead holder's open goes with it: the counts no longer show it, and
  // the queue opens for exclusive input.
  VXHOBJ inquire = open(h, "Q1", VXOO_INQUIRE, c);
  EXPECT_EQ(inquireInt(h, inquire, VXIA_OPEN_INPUT_COUNT, c), 0);
  open(h, "Q1", VXOO_INPUT_EXCLUSIVE, c);
  EXPECT_EQ(c.cc, VXCC_OK);
  VXDISC(&h, &c.cc, &c.rc);
}

// A child that connects, does `work` (a unit it leaves open), reports that
// it is ready and then waits to be killed; a test that stops early kills it
// on the way out.
class Holder {
 public:
  Holder(Signal& ready, const std::function<bool(VXHCONN)>& work) {
    pid_ = forkProcess([&] {
      Codes c;
      VXHCONN h = connect("TQM", c);
      ready.raise(c.cc == VXCC_OK && work(h) ? 1 : 2);
      std::this_thread::sleep_for(std::chrono::hours(1));
      return 0;
    });
  }
  ~Holder() {
    if (pid_ > 0) kill();
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  // Kills the child and returns its status.
  int kill() {
    os::killProcess(pid_);
    int status = waitProcess(pid_);
    pid_ = 0;
    return status;
  }

 private:
  std::int64_t pid_ = 0;
};

double millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A unit of a killed process is backed out for connections made before the
// death: by a plain get that finds nothing, and by a get already waiting.
TEST_F(ProcessTest, HeldMessageOfAKilledProcessReachesAConnectedConsumer) {
  for (bool waiting : {false, true}) {
    SCOPED_TRACE(waiting ? "waiting get" : "plain gets");
    Codes c;
    VXHCONN h = connect("TQM", c);
    VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
    ASSERT_EQ(put(h, q, "held").cc, VXCC_OK);
    Signal ready;
    Holder holder(ready, [](VXHCONN w) {
      Codes k;
      VXHOBJ wq = open(w, "Q1", VXOO_INPUT_SHARED, k);
      std::string text;
      return get(w, wq, text, VXGMO_SYNCPOINT).cc == VXCC_OK && text == "held";
    });
    ASSERT_EQ(ready.wait(), 1u);
    std::string text;
    ASSERT_EQ(get(h, q, text).rc, VXRC_NO_MSG_AVAILABLE);
    std::chrono::steady_clock::time_point death;
    Codes got;
    int status = 0;
    if (waiting) {
      std::thread killer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        death = std::chrono::steady_clock::now();
        status = holder.kill();
      });
      // Nobody connects or puts: only the get itself can find the death.
      got = get(h, q, text, VXGMO_WAIT, nullptr, 20000);
      killer.join();
    } else {
      death = std::chrono::steady_clock::now();
      status = holder.kill();
      for (int i = 0; i < 1000; ++i) {
        got = get(h, q, text);
        if (got.rc != VXRC_NO_MSG_AVAILABLE) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    EXPECT_EQ(got.cc, VXCC_OK) << got.rc;
    EXPECT_EQ(text, "held");
    std::printf("held message reached the consumer %.0f ms after the holder's death\n", millisSince(death));
    EXPECT_EQ(status, kKilled);
    VXDISC(&h, &c.cc, &c.rc);
  }
}

// A killed producer's spilled uncommitted puts count in the depth; a put
// refused for depth backs them out and succeeds.
TEST_F(ProcessTest, SpilledPutsOfAKilledProducerFreeTheQueue) {
  root_.define("SPILL", "local", "max-depth=1000");
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ q = open(h, "SPILL", VXOO_OUTPUT | VXOO_INQUIRE, c);
  Signal ready;
  Holder producer(ready, [](VXHCONN w) {
    Codes k;
    VXHOBJ wq = open(w, "SPILL", VXOO_OUTPUT, k);
    for (int i = 0; i < 1000; ++i) {
      if (put(w, wq, "spilled", VXPMO_SYNCPOINT).cc != VXCC_OK) return false;
    }
    return true;
  });
  ASSERT_EQ(ready.wait(), 1u);
  EXPECT_EQ(put(h, q, "one more").rc, VXRC_Q_FULL);
  EXPECT_EQ(producer.kill(), kKilled);
  Codes p;
  for (int i = 0; i < 500 && (p = put(h, q, "one more")).rc == VXRC_Q_FULL; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(p.cc, VXCC_OK) << p.rc;
  EXPECT_EQ(inquireInt(h, q, VXIA_CURRENT_Q_DEPTH, c), 1);
  VXDISC(&h, &c.cc, &c.rc);
}

// A process that forks a child which never uses the queue manager, and then
// dies: the child does not keep the dead process's unit alive.
TEST_F(ProcessTest, AForkedChildDoesNotKeepItsParentsUnitAlive) {
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  ASSERT_EQ(put(h, q, "held").cc, VXCC_OK);
  Signal ready, grandchild;
  Holder holder(ready, [&](VXHCONN w) {
    Codes k;
    VXHOBJ wq = open(w, "Q1", VXOO_INPUT_SHARED, k);
    std::string text;
    if (get(w, wq, text, VXGMO_SYNCPOINT).cc != VXCC_OK) return false;
    std::int64_t pid = forkProcess([] {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      return 0;
    });
    grandchild.raise(static_cast<std::uint32_t>(pid));
    return pid > 0;
  });
  ASSERT_EQ(ready.wait(), 1u);
  std::int64_t sleeper = grandchild.wait();
  EXPECT_EQ(holder.kill(), kKilled);
  std::string text;
  Codes got;
  for (int i = 0; i < 300 && (got = get(h, q, text)).rc == VXRC_NO_MSG_AVAILABLE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  os::killProcess(sleeper);
  EXPECT_EQ(got.cc, VXCC_OK) << got.rc;
  EXPECT_EQ(text, "held");
  VXDISC(&h, &c.cc, &c.rc);
}

// Children move persistent messages between Q1 and DONE (half of them each
// way, so the work never runs out), one unit of work per message, and are
// killed at random moments. Whatever the moment, every
// message must be in exactly one of the two queues afterwards.
TEST_F(ProcessTest, KilledProcessesLoseAndDuplicateNothing) {
  const char* env = std::getenv("VXQM_CRASH_ROUNDS");
  int rounds = env ? std::max(1, std::atoi(env)) : 3;
  const int kMessages = 300, kChildren = 4;
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ src = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE, c);
  VXHOBJ done = open(h, "DONE", VXOO_INPUT_SHARED | VXOO_BROWSE, c);
  for (int i = 0; i < kMessages; ++i) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_PERSISTENT;
    ASSERT_EQ(put(h, src, std::to_string(i), VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  }
  std::mt19937 random(12345);
  int inDone = 0;  // summed over rounds, for the verbose line
  std::uint64_t commits = 0;  // summed over rounds: the children did work before dying
  Signal started;
  Signal moved;  // commits made by the children of the round
  for (int round = 0; round < rounds; ++round) {
    started.word()->store(0);
    moved.word()->store(0);
    std::vector<std::int64_t> children;
    for (int k = 0; k < kChildren; ++k) {
      children.push_back(forkProcess([k, &started, &moved] {
        Codes x;
        VXHCONN w = connect("TQM", x);
        VXHOBJ from = open(w, k % 2 ? "DONE" : "Q1", VXOO_INPUT_SHARED, x);
        VXHOBJ to = open(w, k % 2 ? "Q1" : "DONE", VXOO_OUTPUT, x);
        if (x.cc != VXCC_OK) return 1;
        started.word()->fetch_add(1);
        os::wakeAll(started.word());
        for (;;) {
          std::string text;
          VXMD md = VXMD_DEFAULT;
          x = get(w, from, text, VXGMO_SYNCPOINT | VXGMO_WAIT, &md, 20);
          if (x.rc == VXRC_NO_MSG_AVAILABLE) continue;
          if (x.cc != VXCC_OK) return 2;
          VXMD out = VXMD_DEFAULT;
          out.Persistence = VXPER_PERSISTENT;
          if (put(w, to, text, VXPMO_SYNCPOINT, &out).cc != VXCC_OK) return 3;
          VXCMIT(w, &x.cc, &x.rc);
          if (x.cc != VXCC_OK) return 4;
          moved.word()->fetch_add(1);
          os::wakeAll(moved.word());
        }
      }));
    }
    // The kills fall while every child is at work, and after some work is
    // done: on a slow machine a first commit may take longer than the delay.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (std::uint32_t n = started.word()->load(); n < kChildren && std::chrono::steady_clock::now() < deadline;
         n = started.word()->load()) {
      os::waitWhileEqual(started.word(), n, 100000);
    }
    while (moved.word()->load() == 0 && std::chrono::steady_clock::now() < deadline) {
      os::waitWhileEqual(moved.word(), 0, 100000);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 40));
    for (std::int64_t p : children) {
      os::killProcess(p);
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    for (std::int64_t p : children) {
      int status = waitProcess(p);
      EXPECT_EQ(status, kKilled) << "child status " << status;
    }
    commits += moved.word()->load();
    // A new connection backs out what the dead left; then every message is
    // in one queue exactly once.
    Codes k;
    VXHCONN check = VXHC_UNUSABLE_HCONN;
    std::thread([&] { check = connect("TQM", k); }).join();
    std::map<std::string, int> seen;
    for (VXHOBJ q : {src, done}) {
      std::string text;
      for (Codes b = get(h, q, text, VXGMO_BROWSE_FIRST); b.cc == VXCC_OK; b = get(h, q, text, VXGMO_BROWSE_NEXT)) {
        ++seen[text];
        if (q == done) ++inDone;
      }
    }
    ASSERT_EQ(seen.size(), static_cast<std::size_t>(kMessages)) << "round " << round;
    for (const auto& [text, count] : seen) ASSERT_EQ(count, 1) << "message " << text << " round " << round;
    std::thread([&] { VXDISC(&check, &k.cc, &k.rc); }).join();
  }
  // The children's commits, not what lies in DONE at the end of a round:
  // the children that move messages back may have emptied it by then.
  EXPECT_GT(commits, 0u);
  if (std::getenv("VXQM_CRASH_VERBOSE")) {
    std::printf("%d in DONE, %llu commits over %d rounds\n", inDone, static_cast<unsigned long long>(commits), rounds);
  }
  VXDISC(&h, &c.cc, &c.rc);
}

// Load with kills: producers put unique payloads (one unit per message,
// some backed out and put again), consumers move them from Q1 to DONE (one
// unit per message, some backed out), and workers are killed at random and
// replaced. Afterwards every payload a producer saw committed is in Q1 or
// DONE exactly once, one it may have committed just before its death at
// most once, and nothing else. VXQM_LOAD_SECONDS and VXQM_LOAD_WORKERS
// (per side) make the round longer and wider than CTest's.
TEST_F(ProcessTest, LoadWithKillsDeliversEveryCommittedMessageExactlyOnce) {
  const char* secondsText = std::getenv("VXQM_LOAD_SECONDS");
  const char* workersText = std::getenv("VXQM_LOAD_WORKERS");
  const double seconds = secondsText ? std::max(0.5, std::atof(secondsText)) : 2.0;
  const int workers = workersText ? std::clamp(std::atoi(workersText), 1, 64) : 4;
  constexpr int kSlots = 4096;
  struct Shared {
    std::atomic<std::uint32_t> committed[kSlots];  // per producer: last payload seen committed
    std::atomic<std::uint64_t> moved;
  };
  const std::string path = "/tmp/vxqm-load-" + std::to_string(os::processId());
  os::SharedMapping map;
  ASSERT_EQ(map.open(path, sizeof(Shared)), 0);
  auto* shared = static_cast<Shared*>(map.data());
  auto producer = [shared](int slot) {
    return forkProcess([shared, slot] {
      std::mt19937 random(static_cast<unsigned>(slot));
      Codes x;
      VXHCONN w = connect("TQM", x);
      VXHOBJ q = open(w, "Q1", VXOO_OUTPUT, x);
      if (x.cc != VXCC_OK) return 1;
      for (std::uint32_t n = 1;; ++n) {
        const std::string payload = "P" + std::to_string(slot) + "-" + std::to_string(n);
        for (;;) {
          VXMD md = VXMD_DEFAULT;
          md.Persistence = VXPER_PERSISTENT;
          Codes p = put(w, q, payload, VXPMO_SYNCPOINT, &md);
          if (p.rc == VXRC_Q_FULL) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
          }
          if (p.cc != VXCC_OK) return 2;
          if (random() % 8 == 0) {
            VXBACK(w, &x.cc, &x.rc);  // backed out: put again below
            if (x.cc != VXCC_OK) return 3;
            continue;
          }
          VXCMIT(w, &x.cc, &x.rc);
          if (x.cc != VXCC_OK) return 4;
          shared->committed[slot].store(n);
          break;
        }
      }
    });
  };
  auto consumer = [shared](int seed) {
    return forkProcess([shared, seed] {
      std::mt19937 random(static_cast<unsigned>(seed) + 7777);
      Codes x;
      VXHCONN w = connect("TQM", x);
      VXHOBJ from = open(w, "Q1", VXOO_INPUT_SHARED, x);
      VXHOBJ to = open(w, "DONE", VXOO_OUTPUT, x);
      if (x.cc != VXCC_OK) return 1;
      for (;;) {
        std::string text;
        VXMD md = VXMD_DEFAULT;
        x = get(w, from, text, VXGMO_SYNCPOINT | VXGMO_WAIT, &md, 100);
        if (x.rc == VXRC_NO_MSG_AVAILABLE) continue;
        if (x.cc != VXCC_OK) return 2;
        VXMD out = VXMD_DEFAULT;
        out.Persistence = VXPER_PERSISTENT;
        if (put(w, to, text, VXPMO_SYNCPOINT, &out).cc != VXCC_OK) return 3;
        if (random() % 8 == 0) {
          VXBACK(w, &x.cc, &x.rc);
        } else {
          VXCMIT(w, &x.cc, &x.rc);
          if (x.cc == VXCC_OK) shared->moved.fetch_add(1);
        }
        if (x.cc != VXCC_OK) return 4;
      }
    });
  };
  struct Worker {
    std::int64_t pid;
    bool isProducer;
  };
  std::vector<Worker> running;
  int nextSlot = 0;
  for (int i = 0; i < workers; ++i) {
    running.push_back({producer(nextSlot++), true});
    running.push_back({consumer(i), false});
  }
  std::mt19937 random(4242);
  int kills = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end && nextSlot < kSlots) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
    Worker& victim = running[random() % running.size()];
    os::killProcess(victim.pid);
    int status = waitProcess(victim.pid);
    EXPECT_EQ(status, kKilled) << "a worker failed by itself: status " << status;
    ++kills;
    victim.pid = victim.isProducer ? producer(nextSlot++) : consumer(kills + workers);
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (const Worker& w : running) {
    os::killProcess(w.pid);
    int status = waitProcess(w.pid);
    EXPECT_EQ(status, kKilled) << "a worker failed by itself: status " << status;
  }
  // A new connection backs out what the dead left; then every payload is
  // counted over both queues.
  Codes c;
  VXHCONN h = connect("TQM", c);
  std::map<std::string, int> seen;
  for (const char* queue : {"Q1", "DONE"}) {
    VXHOBJ q = open(h, queue, VXOO_BROWSE, c);
    std::string text;
    for (Codes b = get(h, q, text, VXGMO_BROWSE_FIRST); b.cc == VXCC_OK; b = get(h, q, text, VXGMO_BROWSE_NEXT)) {
      ++seen[text];
    }
  }
  std::size_t expected = 0;
  for (int slot = 0; slot < nextSlot; ++slot) {
    const std::uint32_t last = shared->committed[slot].load();
    for (std::uint32_t n = 1; n <= last + 1; ++n) {
      auto it = seen.find("P" + std::to_string(slot) + "-" + std::to_string(n));
      int count = it == seen.end() ? 0 : it->second;
      if (n <= last) {
        ASSERT_EQ(count, 1) << "payload P" << slot << "-" << n;
      } else {
        ASSERT_LE(count, 1) << "payload P" << slot << "-" << n;
      }
      if (it != seen.end()) seen.erase(it);
    }
    expected += last;
  }
  EXPECT_TRUE(seen.empty()) << seen.size() << " payloads nobody committed, first " << seen.begin()->first;
  std::printf("load: %d producers and %d consumers, %d kills in %.1f s; %zu messages committed, %.0f moved per second\n",
              workers, workers, kills, elapsed, expected, static_cast<double>(shared->moved.load()) / elapsed);
  EXPECT_GT(expected, 0u);
  VXDISC(&h, &c.cc, &c.rc);
  map.close();
  os::removeFile(path);
}

// A process killed while it spins for the writers' turn leaves its id in a
// spinner's slot; the callers that find the slots held by the dead free
// them, so that later waiters spin again rather than all going to sleep.
TEST(WritersTurn, TheSlotsOfDeadSpinnersAreFreed) {
  if (onPostgres()) GTEST_SKIP() << "about the SQLite store's shared block";
  ScratchRoot root;
  Wakeup block;
  ASSERT_TRUE(block.open(wakeupPath("TQM")).ok());
  // Two processes that are gone, their ids left in both slots, where a
  // spinner killed in its spin leaves its own (the slots follow the flush
  // marks in the block).
  std::uint32_t dead[2];
  for (auto& pid : dead) {
    pid = static_cast<std::uint32_t>(forkProcess([] { return 0; }));
    os::waitProcess(pid);
  }
  {
    os::SharedMapping raw;
    ASSERT_TRUE(raw.map(wakeupPath("TQM"), 64, false).ok());
    std::memcpy(static_cast<char*>(raw.data()) + 36, dead, sizeof dead);
  }
  ASSERT_EQ(block.writersSpinning(), 2u);
  // A caller that finds the turn taken looks for a slot, until the dead
  // ones' are freed. The turn is held by a second thread each round.
  std::atomic<int> round{0}, taken{0};
  std::atomic<bool> stop{false};
  std::thread holder([&] {
    for (int r = 1; !stop.load(); ++r) {
      while (round.load() < r && !stop.load()) std::this_thread::yield();
      if (stop.load()) break;
      block.lockWriters();
      taken.store(r);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      block.unlockWriters();
    }
  });
  for (int r = 1; r <= 200 && block.writersSpinning() != 0; ++r) {
    round.store(r);
    while (taken.load() < r) std::this_thread::yield();
    block.lockWriters();
    block.unlockWriters();
  }
  stop.store(true);
  holder.join();
  EXPECT_EQ(block.writersSpinning(), 0u);
}

// The log flushes that commits share, through the shared block alone: each
// sync function stands for the sync of the log and says when it ran.
class LogFlush : public ::testing::Test {
 protected:
  void SetUp() override {
    if (onPostgres()) GTEST_SKIP() << "about the SQLite store's shared block";
    root_ = std::make_unique<ScratchRoot>();
    ASSERT_TRUE(block_.open(wakeupPath("TQM")).ok());
  }
  std::unique_ptr<ScratchRoot> root_;
  Wakeup block_;
};

// A commit made while an earlier flush runs starts its own beside it
// rather than waiting for the earlier one to end (which did not cover it).
TEST_F(LogFlush, ALaterCommitFlushesBesideARunningFlush) {
  std::atomic<bool> secondRan{false}, firstSawSecond{false};
  std::atomic<bool> firstIn{false};
  std::thread first([&] {
    std::uint32_t mark = block_.flushMark();
    EXPECT_TRUE(block_.flushLog(mark, [&] {
      firstIn.store(true);
      for (int i = 0; i < 2000 && !secondRan.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      firstSawSecond.store(secondRan.load());
      return true;
    }));
  });
  while (!firstIn.load()) std::this_thread::yield();
  std::uint32_t mark = block_.flushMark();
  EXPECT_TRUE(block_.flushLog(mark, [&] {
    secondRan.store(true);
    return true;
  }));
  first.join();
  EXPECT_TRUE(secondRan.load());
  EXPECT_TRUE(firstSawSecond.load());
  // A commit after both is covered by neither.
  bool ran = false;
  EXPECT_TRUE(block_.flushLog(block_.flushMark(), [&] { return ran = true; }));
  EXPECT_TRUE(ran);
}

// A commit waiting behind a flush that covers it runs its own when that
// one fails, or when its flusher dies in the sync (then after a while).
TEST_F(LogFlush, AFailedOrAbandonedFlushLeavesTheWaitersToFlush) {
  for (bool killed : {false, true}) {
    SCOPED_TRACE(killed ? "the flusher killed" : "the sync failed");
    const std::uint32_t mark = block_.flushMark();
    std::int64_t flusher = 0;
    std::thread failing;
    if (killed) {
      flusher = forkProcess([&] {
        block_.flushLog(block_.flushMark(), [] {
          std::this_thread::sleep_for(std::chrono::hours(1));
          return true;
        });
        return 0;
      });
    } else {
      failing = std::thread([&] {
        EXPECT_FALSE(block_.flushLog(block_.flushMark(), [] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          return false;
        }));
      });
    }
    // The other flush has begun once the mark moves; the commit before it
    // waits for it.
    while (block_.flushMark() == mark) std::this_thread::yield();
    std::thread killer;
    if (killed) {
      killer = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        os::killProcess(flusher);
      });
    }
    bool ran = false;
    EXPECT_TRUE(block_.flushLog(mark, [&] { return ran = true; }));
    EXPECT_TRUE(ran);
    if (killer.joinable()) killer.join();
    if (failing.joinable()) failing.join();
    if (killed) waitProcess(flusher);
    // Later flushes run as before (a dead flusher's count is not kept).
    for (int i = 0; i < 3; ++i) {
      bool later = false;
      EXPECT_TRUE(block_.flushLog(block_.flushMark(), [&] { return later = true; }));
      EXPECT_TRUE(later);
    }
  }
}

}  // namespace
}  // namespace vx::qm::testing
