// The vxqm tool: commands, their output, errors and exit codes.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "qm/paths.h"
#include "qm/store.h"
#include "qm/qm_test_util.h"

namespace vx::qm::testing {
namespace {

// One row of a command table. The output text is matched as a substring, so a row pins only the
// part of the message that matters and the rest may change freely.
struct Step {
  const char* args;    // blank-separated
  int status;          // exit code
  const char* output;  // must appear in stdout+stderr
};

// Runs the tool as a separate process and returns its exit code. Arguments are cut at blanks with
// no quoting, so "show -m FIRST" becomes three arguments after the program path, and a value that
// itself contains a blank cannot be passed.
int vxqm(const std::string& args, std::string& output) {
  std::vector<std::string> argv{VXQM_PATH};
  std::size_t start = 0;
  while (start < args.size()) {
    std::size_t end = args.find(' ', start);
    if (end == std::string::npos) end = args.size();
    // Leading or doubled blanks give end == start and are skipped; otherwise the tool would
    // receive empty arguments.
    if (end > start) argv.push_back(args.substr(start, end - start));
    start = end + 1;
  }
  return os::runProgram(argv, output);
}

TEST(Vxqm, CommandsAndErrors) {
  ScratchRoot root("FIRST");
  // The rows share one root and build on each other, so their order matters. QM2 becomes the
  // default in the second create, which is why later rows need no -m; ORDERS must exist before VIA
  // is shown and before its second define fails. After QM2 is deleted, FIRST still exists but is
  // not the default, so the last show finds nothing to work on.
  const Step steps[] = {
      {"--help", 0, "define    Defines a queue"},
      {"define --help", 0, "--max-depth"},
      {"create QM2 --default", 0, "queue manager QM2 created (default)"},
      {"create QM2", 1, "already exists"},
      {"create bad/name", 1, "invalid queue manager name"},
      {"list", 0, "* QM2"},
      {"define queue ORDERS --max-depth 2", 0, "local queue ORDERS defined on QM2"},
      {"define queue VIA --type alias --target ORDERS", 0, "alias queue VIA defined"},
      {"define queue NOTARGET --type alias", 2, "needs --target"},
      {"define queue X --max-depth lots", 2, "--max-depth takes a whole number from 0 to 999999999, not 'lots'"},
      {"define queue X --colour red", 2, "unknown option --colour for vxqm define"},
      {"define queue X --type remote", 2, "--type takes local, model or alias"},
      {"define queue bad/name", 2, "invalid queue name 'bad/name'"},
      {"define queue ORDERS", 1, "already exists"},
      {"alter queue ORDERS --inhibit-put yes", 0, "queue ORDERS altered"},
      {"show queue ORDERS", 0, "inhibit-put             yes"},
      {"show queue VIA", 0, "ORDERS"},
      {"show queues", 0, "VXQM.DEFAULT.MODEL"},
      {"alter qmgr --description testing", 0, "altered"},
      {"show", 0, "description"},
      {"show -m FIRST", 0, "queue manager FIRST"},
      {"browse NOSUCH", 1, "no queue named 'NOSUCH'"},
      {"frobnicate", 2, "unknown command"},
      {"stop QM2", 0, "stopped"},
      {"list", 0, "stopped"},
      {"start QM2", 0, "started"},
      {"delete queue VIA", 0, "deleted"},
      {"delete QM2", 0, "deleted"},
      {"delete QM2", 1, "no queue manager named"},
      {"show", 1, "no queue manager named and no default"},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the trace names
  // the command that failed. Because rows depend on earlier ones, the first failure reported is
  // the one to look at.
  for (const auto& s : steps) {
    SCOPED_TRACE(s.args);
    std::string output;
    EXPECT_EQ(vxqm(s.args, output), s.status) << output;
    EXPECT_NE(output.find(s.output), std::string::npos) << output;
  }
}

TEST(Vxqm, BrowseAndPurgeSeeWhatWasPut) {
  ScratchRoot root;
  root.define("Q1");
  Codes c;
  VXHCONN h = connect("", c);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  // "taken" goes in first because the get below takes the message at the front, leaving "alpha"
  // and "beta" for the purge.
  for (const char* text : {"taken", "alpha", "beta"}) ASSERT_EQ(put(h, q, text).cc, VXCC_OK);
  std::string text;
  // The get stays uncommitted while the tool runs in its own process, so browse must report
  // another connection's open unit of work.
  ASSERT_EQ(get(h, q, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
  std::string output;
  EXPECT_EQ(vxqm("browse Q1", output), 0);
  EXPECT_NE(output.find("alpha"), std::string::npos) << output;
  EXPECT_NE(output.find("got-uncommitted"), std::string::npos) << output;
  EXPECT_EQ(vxqm("purge Q1", output), 0);
  EXPECT_NE(output.find("2 message(s) removed"), std::string::npos) << output;  // the unit's stays
  // Backing out puts "taken" back on the purged queue. It is then the only message there, and its
  // backout count has gone from 0 to 1.
  VXBACK(h, &c.cc, &c.rc);
  EXPECT_EQ(vxqm("browse Q1 --json", output), 0);
  EXPECT_NE(output.find("\"messages-total\": 1,"), std::string::npos) << output;
  EXPECT_NE(output.find("\"backout-count\": 1,"), std::string::npos) << output;
  VXDISC(&h, &c.cc, &c.rc);
}

// The id of the one connection `vxqm show connections --json` lists, or 0.
std::int64_t onlyConnection(const std::string& json) {
  std::smatch m;
  // Takes the first id in the text, so the result is meaningful only while a single connection is
  // listed. Callers assert or arrange that; 0 stands for no match.
  if (!std::regex_search(json, m, std::regex("\"id\": (\\d+)"))) return 0;
  return std::stoll(m[1].str());
}

TEST(Vxqm, ConnectionsShowTheirHeldWorkAndBackoutReturnsIt) {
  ScratchRoot root;
  root.define("Q1");
  Codes c;
  // Joined before the fork, with its connection already closed, so c is free for reuse and the
  // list further down holds just the child's connection.
  std::thread([&] {
    VXHCONN h = connect("", c);
    VXHOBJ q = open(h, "Q1", VXOO_OUTPUT, c);
    for (const char* text : {"first", "second"}) put(h, q, text);
    VXDISC(&h, &c.cc, &c.rc);
  }).join();
  // A process that dies holding a message in its unit of work; nothing
  // connects afterwards, so only the administrator can give it back.
  std::int64_t child = os::forkProcess([] {
    // The child uses its own Codes and returns without VXBACK, VXCMIT or VXDISC, which leaves its
    // unit of work open when it ends. A failed get is reported through the exit status, since a
    // test assertion in the child would not reach the parent.
    Codes k;
    VXHCONN h = connect("TQM", k);
    VXHOBJ q = open(h, "Q1", VXOO_INPUT_SHARED, k);
    std::string text;
    return get(h, q, text, VXGMO_SYNCPOINT).cc == VXCC_OK ? 0 : 1;
  });
  ASSERT_EQ(os::waitProcess(child), 0);
  std::string output;
  ASSERT_EQ(vxqm("show connections --json", output), 0) << output;
  // The two fields are matched together, line break included, so the dead state and the one held
  // message must belong to the same connection entry.
  EXPECT_NE(output.find("\"state\": \"dead\",\n      \"got\": 1,"), std::string::npos) << output;
  std::int64_t dead = onlyConnection(output);
  ASSERT_GT(dead, 0) << output;
  EXPECT_EQ(vxqm("show connections", output), 0);
  EXPECT_TRUE(std::regex_search(output, std::regex(" dead +1 +0 +1\n"))) << output;
  EXPECT_EQ(vxqm("backout " + std::to_string(dead), output), 0);
  EXPECT_NE(output.find("ended: 1 got and 0 put message(s) backed out"), std::string::npos) << output;
  EXPECT_EQ(vxqm("show connections", output), 0);
  EXPECT_NE(output.find("no connections to TQM"), std::string::npos) << output;

  // A live holder is ended only with --force, and its commit then fails
  // instead of taking a message that is back on the queue.
  VXHCONN h = connect("", c);
  // Opened by the test process itself, which keeps running, so this time the holder is alive when
  // the tool looks at it.
  VXHOBJ q = open(h, "Q1", VXOO_INPUT_SHARED, c);
  std::string text;
  ASSERT_EQ(get(h, q, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
  ASSERT_EQ(vxqm("show connections --json", output), 0);
  std::int64_t live = onlyConnection(output);
  EXPECT_NE(output.find("\"state\": \"alive\""), std::string::npos) << output;
  // The refusal must leave the connection and its unit untouched, as the forced backout after it
  // still finds them under the same id.
  EXPECT_EQ(vxqm("backout " + std::to_string(live), output), 1);
  EXPECT_NE(output.find("is alive; --force ends it"), std::string::npos) << output;
  EXPECT_EQ(vxqm("backout " + std::to_string(live) + " --force", output), 0) << output;
  VXCMIT(h, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_CONNECTION_BROKEN);
  VXDISC(&h, &c.cc, &c.rc);
  // Both messages are there again: "first" was taken by the dead child and by the live holder, and
  // came back each time.
  EXPECT_EQ(vxqm("browse Q1 --json", output), 0);
  EXPECT_NE(output.find("\"messages-total\": 2,"), std::string::npos) << output;
}

// The report a get wrote for a damaged message: counted and named by show,
// listed by show incidents.
TEST(Vxqm, ShowCountsAndListsTheIncidentReports) {
  ScratchRoot root;
  root.define("Q1");
  std::string output;
  EXPECT_EQ(vxqm("show incidents", output), 0);
  EXPECT_NE(output.find("no incidents reported by TQM"), std::string::npos) << output;
  for (const char* text : {"damaged", "behind"}) ASSERT_EQ(vxqm(std::string("put Q1 --text ") + text, output), 0);
  {
    // The inner scope closes this direct connection to the database before the tool opens it
    // again.
    Database db;
    ASSERT_TRUE(db.open(databasePath("TQM"), false)) << db.error();
    // Only the descriptor column is replaced, by two bytes; the row is picked by its data, so
    // "behind" stays intact.
    ASSERT_EQ(db.exec("UPDATE messages SET md = x'0102' WHERE data = CAST('damaged' AS BLOB)"), 0) << db.error();
  }
  // The first get passes over the damaged message and delivers "behind" with exit code 0. The
  // second finds nothing left to deliver and exits with 3, and the incident count stays at 1.
  ASSERT_EQ(vxqm("get Q1", output), 0) << output;
  EXPECT_NE(output.find("behind"), std::string::npos) << output;
  EXPECT_EQ(vxqm("get Q1", output), 3) << output;
  const Step steps[] = {
      {"show", 0, "  incidents "},
      {"show --json", 0, "\"incidents\": 1,"},
      {"show incidents", 0, "1 incident(s) reported by TQM, in "},
      {"show incidents", 0, "action          set aside in its queue"},
      {"show incidents --json", 0, "\"function\": \"VXGET\","},
      {"show incidents --json", 0, "\"program\": \"" VXQM_PATH "\","},
      {"show browse", 2, "show incidents"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.args);
    EXPECT_EQ(vxqm(s.args, output), s.status) << output;
    EXPECT_NE(output.find(s.output), std::string::npos) << output;
  }
  EXPECT_EQ(vxqm("show", output), 0);
  // The table above checks only the label. This pattern allows any padding but ties the count to
  // the line end, so 1 matches and 10 or 11 does not.
  EXPECT_TRUE(std::regex_search(output, std::regex("incidents +1\n"))) << output;
  EXPECT_NE(output.find(incidentsPath("TQM")), std::string::npos) << output;
  EXPECT_EQ(vxqm("show incidents --json", output), 0);
  EXPECT_TRUE(std::regex_search(output, std::regex("\"row\": \\d+,"))) << output;
  EXPECT_NE(output.find("\"queue\": \"Q1\","), std::string::npos) << output;
}

TEST(Vxqm, DamagedDatabaseGivesAClearError) {
  ScratchRoot root("DAMAGED");
  // SQLite reads newer pages from the write-ahead log in preference to the main file, so a log
  // left behind could hide the damage done below.
  ASSERT_EQ(os::removeFile(databasePath("DAMAGED") + "-wal"), 0);
  std::string output;
  {
    // Overwrite the database with text: no longer an SQLite file.
    std::vector<std::string> argv{"sh", "-c", "printf 'not a database at all' > " + databasePath("DAMAGED")};
    ASSERT_EQ(os::runProgram(argv, output), 0);
  }
  EXPECT_EQ(vxqm("show", output), 1);
  EXPECT_NE(output.find("queue manager DAMAGED: not a queue-manager database"), std::string::npos) << output;
  // Unlike show, list still succeeds: one unusable queue manager is marked as such and does not
  // fail the whole listing.
  EXPECT_EQ(vxqm("list", output), 0);
  EXPECT_NE(output.find("unusable"), std::string::npos) << output;
}

TEST(Vxqm, FirstVersionDatabaseIsUpgradedInPlace) {
  ScratchRoot root("OLD");
  root.define("Q1");
  Codes c;
  std::thread([&] {
    VXHCONN h = connect("OLD", c);
    VXHOBJ q = open(h, "Q1", VXOO_OUTPUT, c);
    put(h, q, "from before");
    VXDISC(&h, &c.cc, &c.rc);
  }).join();
  // Back to the first layout: depths in the queues table, no expiry.
  std::string output;
  // The statement order matters. Each depth is copied from the row whose seq is the negated qid
  // (qid 5 reads seq -5) before the DELETE removes the rows in state 3, and the index goes before
  // the expires column because SQLite refuses to drop an indexed column.
  std::vector<std::string> downgrade{
      "sqlite3", databasePath("OLD"),
      "ALTER TABLE queues ADD COLUMN depth INTEGER NOT NULL DEFAULT 0; "
      "UPDATE queues SET depth = (SELECT msg_seq FROM messages WHERE seq = -queues.qid); "
      "DELETE FROM messages WHERE state = 3; DROP INDEX messages_expiry; "
      "ALTER TABLE messages DROP COLUMN expires; PRAGMA user_version=1;"};
  if (os::runProgram(downgrade, output) != 0) GTEST_SKIP() << "no sqlite3 program: " << output;
  // The connect has to accept the old layout. The depth of 1 and the old text then show that
  // existing data survived.
  VXHCONN h = connect("OLD", c);
  ASSERT_EQ(c.cc, VXCC_OK);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE, c);
  EXPECT_EQ(inquireInt(h, q, VXIA_CURRENT_Q_DEPTH, c), 1);
  std::string text;
  ASSERT_EQ(get(h, q, text).cc, VXCC_OK);
  EXPECT_EQ(text, "from before");
  VXMD md = VXMD_DEFAULT;
  // An expiry makes the put use what the downgrade had removed, so it succeeds only if the layout
  // was really brought up to date.
  md.Expiry = 100;
  ASSERT_EQ(put(h, q, "after upgrade", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  ASSERT_EQ(get(h, q, text).cc, VXCC_OK);
  EXPECT_EQ(text, "after upgrade");
  VXDISC(&h, &c.cc, &c.rc);
}

TEST(Vxqm, ForeignSqliteDatabaseIsRefused) {
  ScratchRoot root("FOREIGN");
  std::string output;
  // The log and shared-memory files go too, so nothing of the old database is applied to the new
  // file of the same name. Results are not checked, as either file may be absent.
  os::removeFile(databasePath("FOREIGN"));
  os::removeFile(databasePath("FOREIGN") + "-wal");
  os::removeFile(databasePath("FOREIGN") + "-shm");
  // A sound SQLite file with an unrelated table, so the refusal must come from its content and not
  // from a failure to read it.
  std::vector<std::string> make{"sqlite3", databasePath("FOREIGN"), "CREATE TABLE t (x); INSERT INTO t VALUES (1);"};
  if (os::runProgram(make, output) != 0) GTEST_SKIP() << "no sqlite3 program: " << output;
  EXPECT_EQ(vxqm("show -m FOREIGN", output), 1);
  EXPECT_NE(output.find("foreign SQLite file"), std::string::npos) << output;
  Codes c;
  // The programming interface must refuse the file as the tool does; only the reason code matters,
  // so the handle is dropped.
  connect("FOREIGN", c);
  EXPECT_EQ(c.rc, VXRC_Q_MGR_NOT_AVAILABLE);
}

}  // namespace
}  // namespace vx::qm::testing
