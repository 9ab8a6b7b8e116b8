// The libpq layer against the throw-away test cluster ($VXQM_PG): values
// through binary parameters and results, notifications that wake a wait,
// and a connection the server ends.
#include "qm/pg_client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/os/ipc.h"

namespace vx::qm::pg {
namespace {

std::string conninfo() {
  const char* c = std::getenv("VXQM_PG");
  return c ? c : "";
}

class PgClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (conninfo().empty()) GTEST_SKIP() << "VXQM_PG names no server";
    ASSERT_TRUE(session.connect(conninfo())) << session.error();
  }
  Session session;
};

TEST_F(PgClient, ValuesPassUnchangedBothWays) {
  const std::string withNul("a\0b\xff", 4);
  struct Case {
    const char* sql;
    Param param;
    std::int64_t integer;
    std::string bytes;
    bool null;
  } cases[] = {
      {"SELECT $1::int8", Param(std::int64_t{-5000000000}), -5000000000, "", false},
      {"SELECT ($1::int8)::int4", Param(-7), -7, "", false},
      {"SELECT ($1::int8)::int2", Param(300), 300, "", false},
      {"SELECT $1::int8 > 0", Param(1), 1, "", false},
      {"SELECT $1::bytea", Param::bytes(withNul.data(), withNul.size()), 0, withNul, false},
      {"SELECT $1::bytea", Param::bytes(nullptr, 0), 0, "", false},
      {"SELECT $1::text", Param("QUEUE.ONE"), 0, "QUEUE.ONE", false},
      {"SELECT $1::text", Param(), 0, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sql);
    Result r = session.run(c.sql, {c.param});
    ASSERT_TRUE(session.check(r)) << session.error();
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.isNull(0, 0), c.null);
    EXPECT_EQ(r.integer(0, 0), c.integer);
    // An integer's bytes are its binary form; only texts and bytes compare.
    if (c.integer == 0) {
      EXPECT_EQ(std::string(r.bytes(0, 0)), c.bytes);
    }
  }
  Result bad = session.run("SELECT no_such_column");
  EXPECT_FALSE(session.check(bad));
  EXPECT_EQ(bad.sqlState(), "42703");
  EXPECT_FALSE(session.lost());
}

TEST_F(PgClient, DeferredStatementsGoWithTheNextAndTheirFailureIsItsFailure) {
  ASSERT_TRUE(session.check(session.exec("CREATE TEMP TABLE t (v int8 PRIMARY KEY)")));
  session.defer("BEGIN");
  session.defer("INSERT INTO t VALUES ($1)", {Param(1)});
  session.defer("INSERT INTO t VALUES ($1)", {Param(2)});
  Result r = session.run("SELECT count(*) FROM t");
  ASSERT_TRUE(session.check(r)) << session.error();
  EXPECT_EQ(r.integer(0, 0), 2);
  EXPECT_FALSE(session.hasDeferred());
  ASSERT_TRUE(session.check(session.exec("COMMIT")));

  // A duplicate key in the middle: the statement after it fails with its
  // error, and nothing of the transaction stays.
  session.defer("BEGIN");
  session.defer("INSERT INTO t VALUES ($1)", {Param(3)});
  session.defer("INSERT INTO t VALUES ($1)", {Param(1)});
  Result failed = session.run("SELECT count(*) FROM t");
  EXPECT_FALSE(session.check(failed));
  EXPECT_EQ(failed.sqlState(), "23505");
  EXPECT_FALSE(session.lost());
  session.exec("ROLLBACK");
  Result after = session.run("SELECT count(*) FROM t");
  ASSERT_TRUE(session.check(after));
  EXPECT_EQ(after.integer(0, 0), 2);

  session.defer("INSERT INTO t VALUES ($1)", {Param(4)});
  EXPECT_TRUE(session.flush());
  session.defer("INSERT INTO t VALUES ($1)", {Param(4)});
  EXPECT_FALSE(session.flush());
  EXPECT_FALSE(session.lost());
}

TEST_F(PgClient, NotificationWakesAWaitThatCancelAndTimeoutAlsoEnd) {
  ASSERT_TRUE(session.check(session.exec("LISTEN vx_test_channel; LISTEN vx_other_channel")));
  os::CancelSignal cancel;
  ASSERT_TRUE(cancel.open().ok());

  std::int64_t start = os::monotonicMicros();
  EXPECT_EQ(session.waitForNotification({"vx_test_channel"}, &cancel, 100), 0);
  EXPECT_GE(os::monotonicMicros() - start, 90 * 1000);

  std::thread notifier([] {
    Session other;
    ASSERT_TRUE(other.connect(conninfo()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(other.check(other.exec("NOTIFY vx_other_channel; NOTIFY vx_test_channel")));
  });
  start = os::monotonicMicros();
  int got = 0;
  while (got == 0 && os::monotonicMicros() - start < 5000 * 1000) {
    got = session.waitForNotification({"vx_test_channel"}, &cancel, 5000);
  }
  notifier.join();
  EXPECT_EQ(got, 1);
  EXPECT_LT(os::monotonicMicros() - start, 2000 * 1000);
  // The other channel's notification stays kept for whoever asks, once.
  std::set<std::string> payloads;
  EXPECT_TRUE(session.takeNotification("vx_other_channel", &payloads));
  EXPECT_EQ(payloads, std::set<std::string>{""});
  EXPECT_FALSE(session.takeNotification("vx_other_channel"));

  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel.raise();
  });
  EXPECT_EQ(session.waitForNotification({"vx_test_channel"}, &cancel, 10000), -1);
  canceller.join();
  cancel.clear();
  EXPECT_EQ(session.waitForNotification({"vx_test_channel"}, &cancel, 10), 0);
}

TEST_F(PgClient, AConnectionTheServerEndsIsLostUntilReconnected) {
  Session admin;
  ASSERT_TRUE(admin.connect(conninfo()));
  ASSERT_TRUE(session.check(session.exec("LISTEN vx_test_channel")));
  ASSERT_TRUE(admin.check(admin.run("SELECT pg_terminate_backend($1::int8::int4)", {session.backendPid()})));

  // A wait sees the end at once, and a statement after it fails without
  // touching the dead socket again.
  EXPECT_EQ(session.waitForNotification({"vx_test_channel"}, nullptr, 5000), -2);
  EXPECT_TRUE(session.lost());
  EXPECT_FALSE(session.check(session.run("SELECT 1")));

  // Whatever was queued for the old connection is not sent on the new one.
  session.defer("SELECT * FROM no_table_of_the_new_session");
  ASSERT_TRUE(session.reconnect()) << session.error();
  EXPECT_FALSE(session.lost());
  Result r = session.run("SELECT 41 + 1");
  ASSERT_TRUE(session.check(r));
  EXPECT_EQ(r.integer(0, 0), 42);

  Session unreachable;
  EXPECT_FALSE(unreachable.connect("host=/nonexistent/socket/dir connect_timeout=2"));
  EXPECT_FALSE(unreachable.error().empty());
  EXPECT_TRUE(unreachable.lost());
}

TEST_F(PgClient, AnExchangeThatFailsInsideLibpqLosesTheConnection) {
  // In a forked child the parent's server connection reads as closed: each
  // exchange fails inside libpq with no code from the server, as when the
  // server is killed at once, while libpq may still call the connection
  // good. The session must count it lost, so that its owner reconnects.
  ASSERT_TRUE(session.check(session.exec("SELECT 1")));
  struct Case {
    const char* name;
    bool (*exchange)(Session&);
  } cases[] = {
      {"run after a deferred statement",
       [](Session& s) {
         s.defer("SELECT 1");
         return s.check(s.run("SELECT $1::int8", {Param(2)}));
       }},
      {"exec", [](Session& s) { return s.check(s.exec("SELECT 3")); }},
      {"flush",
       [](Session& s) {
         s.defer("SELECT 4");
         return s.flush();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t child = os::forkProcess([&] {
      if (c.exchange(session)) return 1;
      if (!session.lost()) return 2;
      // It stays lost until a reconnect.
      if (session.check(session.exec("ROLLBACK")) || !session.lost()) return 3;
      return 0;
    });
    EXPECT_EQ(os::waitProcess(child), 0);
  }
  // The parent's connection is its own still.
  EXPECT_FALSE(session.lost());
  Result r = session.run("SELECT 41 + 1");
  ASSERT_TRUE(session.check(r)) << session.error();
  EXPECT_EQ(r.integer(0, 0), 42);
}

}  // namespace
}  // namespace vx::qm::pg
