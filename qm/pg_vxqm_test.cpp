// vxqm --pg: the same commands on queue managers kept in PostgreSQL (the
// throw-away cluster of the test run, a database of this test's own).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/qm_test_util.h"

namespace vx::qm::testing {
namespace {

// Runs one table of command lines, in order, through the vxqm program and checks each one's exit
// code and a piece of its output. The server is named by --pg alone, and the queue manager's state
// carries over from row to row, so a row's expected result depends on the rows before it.
struct Step {
  const char* args;    // blank-separated, after --pg CONNINFO
  int status;          // exit code
  const char* output;  // must appear in stdout+stderr
};

TEST(VxqmOnPostgres, CommandsAndErrors) {
  if (std::getenv("VXQM_PG") == nullptr) GTEST_SKIP() << "VXQM_PG names no server";
  (void)os::setEnv("VXQM_TEST_STORE", "pg");
  ScratchRoot root("PGV");  // its own database, which $VXQM_PG now names
  // Copied into a string because unsetting the variable may invalidate the pointer getenv
  // returned; the copy also restores the variable at the end.
  const std::string server = std::getenv("VXQM_PG");
  // The commands see the server through --pg alone.
  (void)os::unsetEnv("VXQM_PG");
  // ORDERS holds two messages: "first" put directly and "second" through the alias A1 fill it, so
  // "third" fails with 2053. The get then takes "first", the purge reports the 1 left, and the
  // next get exits with 3.
  const Step steps[] = {
      {"list", 0, "* PGV"},
      {"create PGW --default", 0, "queue manager PGW created (default)"},
      {"create PGW", 1, "already exists"},
      {"create SHARED --group queues", 1, "PostgreSQL grants access through its roles"},
      {"define queue ORDERS --max-depth 2", 0, "local queue ORDERS defined on PGW"},
      {"define queue ORDERS", 1, "already exists"},
      {"define queue BAD --max-depth lots", 2, "--max-depth takes a whole number"},
      {"define queue A1 --type alias --target ORDERS", 0, "alias queue A1 defined"},
      {"put ORDERS --text first --persistent", 0, ""},
      {"put A1 --text second", 0, ""},
      {"put ORDERS --text third", 1, "2053"},
      {"show queue ORDERS", 0, "depth                   2"},
      {"browse ORDERS", 0, "second"},
      {"get ORDERS", 0, "first"},
      {"alter queue ORDERS --inhibit-get yes", 0, ""},
      {"get ORDERS", 1, "2016"},
      {"alter queue ORDERS --inhibit-get no", 0, ""},
      {"purge ORDERS", 0, "1"},
      {"get ORDERS", 3, ""},
      {"show connections", 0, "no connections to PGW"},
      {"stop PGW", 0, "stopped"},
      {"put ORDERS --text late", 1, "2059"},
      {"start PGW", 0, "started"},
      {"backup PGW x.backup", 1, "pg_dump"},
      {"delete queue NOSUCH", 1, "no queue named 'NOSUCH'"},
      {"delete PGW", 0, "deleted"},
      {"-m PGW show", 1, "no queue manager named 'PGW'"},
  };
  for (const Step& s : steps) {
    // The checks below don't stop the loop, so the trace tells which row failed; later rows may
    // then fail as a consequence.
    SCOPED_TRACE(s.args);
    // The connection string is passed whole, so blanks inside it don't split it.
    std::vector<std::string> argv{VXQM_PATH, "--pg", server};
    std::string args = s.args;
    // "get ORDERS" gives "get" (0 to 3), then "ORDERS" (4 to 10), and start 11 ends the loop.
    // There is no quoting, so no argument in the table can contain a blank.
    for (std::size_t start = 0; start < args.size();) {
      std::size_t end = args.find(' ', start);
      if (end == std::string::npos) end = args.size();
      if (end > start) argv.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    std::string output;
    EXPECT_EQ(os::runProgram(argv, output), s.status) << output;
    EXPECT_NE(output.find(s.output), std::string::npos) << output;
  }
  (void)os::setEnv("VXQM_PG", server.c_str());
}

}  // namespace
}  // namespace vx::qm::testing
