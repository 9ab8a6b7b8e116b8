// The local queue manager under faults injected from outside: a full disk
// (a small file system of its own), damaged records and files.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/file_mode.h"
#include "platform/os/file_space.h"
#include "platform/os/guarded_memory.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/paths.h"
#include "qm/store.h"
#include "qm/admin.h"
#include "qm/incident_report.h"
#include "qm/qm_test_util.h"

namespace vx::qm::testing {
namespace {

// A queue manager on a small file system of its own.
class FullDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk_.mounted()) GTEST_SKIP() << disk_.reason();
    root_ = std::make_unique<ScratchRoot>("TQM", disk_.path());
    root_->define("Q1", "local", "max-depth=100000");
    hconn_ = connect("TQM", codes_);
    ASSERT_EQ(codes_.cc, VXCC_OK);
    q_ = open(hconn_, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE, codes_);
    ASSERT_EQ(codes_.cc, VXCC_OK);
  }
  void TearDown() override {
    if (root_ == nullptr) return;
    Codes c;
    VXDISC(&hconn_, &c.cc, &c.rc);
    disk_.release();
    root_.reset();
  }
  // The texts on Q1, browsed in order.
  std::vector<std::string> contents() {
    std::vector<std::string> out;
    std::string text;
    for (Codes b = get(hconn_, q_, text, VXGMO_BROWSE_FIRST); b.cc == VXCC_OK;
         b = get(hconn_, q_, text, VXGMO_BROWSE_NEXT)) {
      out.push_back(text);
    }
    return out;
  }

  SmallDisk disk_;
  std::unique_ptr<ScratchRoot> root_;
  Codes codes_;
  VXHCONN hconn_ = VXHC_UNUSABLE_HCONN;
  VXHOBJ q_ = VXHO_NONE;
};

// A commit that cannot be written backs the unit out and says so; nothing of
// the unit appears later, whatever the caller calls next.
TEST_F(FullDiskTest, CommitThatFailsForSpaceBacksTheUnitOut) {
  for (bool withGet : {false, true}) {
    SCOPED_TRACE(withGet ? "unit with a get" : "unit of puts only");
    ASSERT_EQ(put(hconn_, q_, "kept").cc, VXCC_OK);
    std::string text;
    if (withGet) {
      ASSERT_EQ(get(hconn_, q_, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
    }
    const std::string big(2 << 20, 'b');
    ASSERT_EQ(put(hconn_, q_, big, VXPMO_SYNCPOINT).cc, VXCC_OK);
    disk_.fill();
    Codes c;
    VXCMIT(hconn_, &c.cc, &c.rc);
    EXPECT_EQ(c.cc, VXCC_FAILED);
    // The back-out of the get is written in the space kept in reserve.
    EXPECT_EQ(c.rc, VXRC_BACKED_OUT);
    VXBO bo = VXBO_DEFAULT;
    disk_.release();
    // The unit is over: a new one may begin, and a commit commits nothing.
    VXBEGIN(hconn_, &bo, &c.cc, &c.rc);
    EXPECT_EQ(c.rc, VXRC_NONE);
    VXCMIT(hconn_, &c.cc, &c.rc);
    EXPECT_EQ(c.rc, VXRC_NONE);
    EXPECT_EQ(contents(), std::vector<std::string>{"kept"});
    ASSERT_EQ(get(hconn_, q_, text).cc, VXCC_OK);
  }
}

// A put under syncpoint whose unit cannot be spilled to the store fails and
// leaves the unit; the rest of the unit commits without it.
TEST_F(FullDiskTest, PutThatCannotBeSpilledLeavesTheUnit) {
  for (int i = 0; i < 999; ++i) ASSERT_EQ(put(hconn_, q_, "in unit", VXPMO_SYNCPOINT).cc, VXCC_OK);
  disk_.fill();
  Codes last = put(hconn_, q_, "refused", VXPMO_SYNCPOINT);
  EXPECT_EQ(last.cc, VXCC_FAILED);
  EXPECT_EQ(last.rc, VXRC_Q_SPACE_NOT_AVAILABLE);
  disk_.release();
  Codes c;
  VXCMIT(hconn_, &c.cc, &c.rc);
  ASSERT_EQ(c.rc, VXRC_NONE);
  std::vector<std::string> all = contents();
  EXPECT_EQ(all.size(), 999u);
  EXPECT_EQ(std::count(all.begin(), all.end(), "refused"), 0);
}

// The shared mappings (the wake-up block and SQLite's index beside the
// database) have every block allocated, so on a full disk nothing that
// touches them can die of SIGBUS: waits, connects and a stop end with codes.
TEST_F(FullDiskTest, SharedMappingsAreBackedAndAFullDiskGivesCodesNotSignals) {
  for (const char* file : {"wakeup", "qm.db-shm"}) {
    std::uint64_t size = 0, allocated = 0;
    ASSERT_TRUE(os::fileSpace(root_->path() + "/TQM/" + file, size, allocated).ok()) << file;
    EXPECT_GT(size, 0u) << file;
    EXPECT_GE(allocated, size) << file;
  }
  disk_.fill();
  constexpr int kSigbus = 256 + 7;
  for (bool othersConnected : {true, false}) {
    SCOPED_TRACE(othersConnected ? "beside a connection" : "alone");
    if (!othersConnected) {
      Codes c;
      VXDISC(&hconn_, &c.cc, &c.rc);
    }
    int status = os::waitProcess(os::forkProcess([] {
      Codes c;
      VXHCONN h = connect("TQM", c);
      if (c.cc == VXCC_OK) {
        VXHOBJ q = open(h, "Q1", VXOO_INPUT_SHARED | VXOO_OUTPUT, c);
        std::string text;
        for (int i = 0; i < 50; ++i) put(h, q, std::string(1000, 'x'));
        get(h, q, text, VXGMO_WAIT, nullptr, 300);
        VXDISC(&h, &c.cc, &c.rc);
      }
      std::string error;
      stopQueueManager("TQM", error);
      startQueueManager("TQM", error);
      return 0;
    }));
    EXPECT_NE(status, kSigbus);
    EXPECT_EQ(status, 0);
  }
  hconn_ = VXHC_UNUSABLE_HCONN;
}

// Gets that remove messages keep working when the disk is full, so a full
// disk drains instead of jamming, and the space they free serves new puts.
TEST_F(FullDiskTest, AFullDiskDrainsAndTheFreedSpaceServesPutsAgain) {
  const std::string payload(1000, 'm');
  for (int i = 0; i < 3000; ++i) ASSERT_EQ(put(hconn_, q_, payload).cc, VXCC_OK) << i;
  disk_.fill();
  int got = 0;
  std::string text;
  Codes g;
  while ((g = get(hconn_, q_, text)).cc == VXCC_OK) ++got;
  EXPECT_EQ(g.rc, VXRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(got, 3000);
  int put = 0;
  for (; put < 1000 && testing::put(hconn_, q_, payload).cc == VXCC_OK; ++put) {
  }
  EXPECT_EQ(put, 1000);
}

// A full disk or a read-only file system is reported as what it is, never
// as a foreign or damaged database.
TEST_F(FullDiskTest, AFullOrReadOnlyDiskIsNotCalledAForeignDatabase) {
  Codes c;
  VXDISC(&hconn_, &c.cc, &c.rc);
  disk_.fill();
  std::string error;
  EXPECT_FALSE(createQueueManager("SECOND", false, error));
  EXPECT_EQ(error.find("not a queue-manager database"), std::string::npos) << error;
  disk_.release();
  ASSERT_TRUE(disk_.remount(true));
  AdminSession admin;
  EXPECT_FALSE(admin.open("TQM", error));
  EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
  for (const QueueManagerStatus& st : listQueueManagers()) {
    EXPECT_EQ(st.problem.find("not a queue-manager database"), std::string::npos) << st.problem;
  }
  connect("TQM", c);
  EXPECT_EQ(c.cc, VXCC_FAILED);
  EXPECT_EQ(c.rc, VXRC_Q_MGR_NOT_AVAILABLE);
  ASSERT_TRUE(disk_.remount(false));
  hconn_ = VXHC_UNUSABLE_HCONN;
}

// A queue manager whose files are removed under a live connection: the
// connection breaks, no new one is made on new files beside it, and the
// unit it held is backed out once, never delivered twice.
TEST(VanishedFiles, ConnectionsBreakAndNothingIsDeliveredTwice) {
  for (const char* file : {"live", "wakeup", "qm.db"}) {
    SCOPED_TRACE(file);
    ScratchRoot root;
    root.define("Q1");
    Codes c;
    VXHCONN h = connect("TQM", c);
    VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
    ASSERT_EQ(put(h, q, "once").cc, VXCC_OK);
    std::string text;
    ASSERT_EQ(get(h, q, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
    ASSERT_EQ(os::removeFile(root.path() + "/TQM/" + file), 0);
    Codes other;
    std::thread([&] { connect("TQM", other); }).join();
    EXPECT_EQ(other.cc, VXCC_FAILED);
    EXPECT_EQ(other.rc, VXRC_Q_MGR_NOT_AVAILABLE);
    // A waiting get notices at its next look, long before its wait ends.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(get(h, q, text, VXGMO_WAIT, nullptr, 20000).rc, VXRC_CONNECTION_BROKEN);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    VXCMIT(h, &c.cc, &c.rc);
    EXPECT_EQ(c.rc, VXRC_CONNECTION_BROKEN);
    VXDISC(&h, &c.cc, &c.rc);
    if (std::string(file) != "qm.db") {
      // The unit was backed out: the message waits on the queue once.
      AdminSession admin;
      std::vector<MessageSummary> messages;
      std::string error;
      ASSERT_TRUE(admin.open("TQM", error)) << error;
      ASSERT_TRUE(admin.browse("Q1", messages, 10, error)) << error;
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].data, "once");
      EXPECT_EQ(messages[0].state, 0);
      EXPECT_EQ(messages[0].backoutCount, 1);
    }
  }
}

// A connection that was taken for dead (its row gone, its unit backed out by
// another) cannot commit that unit afterwards: the commit fails and the
// message it got stays on the queue.
TEST(VanishedFiles, ACommitOfAConnectionTakenForDeadFails) {
  ScratchRoot root;
  root.define("Q1");
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  ASSERT_EQ(put(h, q, "once").cc, VXCC_OK);
  std::string text;
  ASSERT_EQ(get(h, q, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
  {
    Database db;
    ASSERT_TRUE(db.open(databasePath("TQM"), false)) << db.error();
    ASSERT_EQ(db.exec("DELETE FROM connections"), 0) << db.error();
  }
  VXCMIT(h, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_FAILED);
  EXPECT_EQ(c.rc, VXRC_CONNECTION_BROKEN);
  VXDISC(&h, &c.cc, &c.rc);
  Codes k;
  VXHCONN other = connect("TQM", k);
  VXHOBJ oq = open(other, "Q1", VXOO_INPUT_SHARED, k);
  EXPECT_EQ(get(other, oq, text).cc, VXCC_OK);
  EXPECT_EQ(text, "once");
  VXDISC(&other, &k.cc, &k.rc);
}

// A version-1 record of exactly its version-1 length, ending where an
// inaccessible page begins: every call reads and writes it only that far.
template <typename Record>
Record* guardedRecord(os::GuardedMemory& memory, const Record& from) {
  std::memcpy(memory.data(), &from, std::min(memory.size(), sizeof from));
  auto* record = static_cast<Record*>(memory.data());
  record->Version = 1;
  return record;
}

TEST(ShortRecords, VersionOneRecordsEndingAtAnInaccessiblePageAreUsedOnlyThatFar) {
  ScratchRoot root;
  root.define("Q1");
  Codes c;
  VXHCONN h = connect("TQM", c);
  VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
  ASSERT_EQ(c.cc, VXCC_OK);
  os::GuardedMemory mdMemory(VXMD_LENGTH_1), gmoMemory(VXGMO_LENGTH_1), pmoMemory(VXPMO_LENGTH_1),
      odMemory(VXOD_LENGTH_1), cnoMemory(16);  // 12 bytes ending at the page cannot be 8-aligned
  for (auto* m : {&mdMemory, &gmoMemory, &pmoMemory, &odMemory, &cnoMemory}) ASSERT_TRUE(m->ok());
  VXMD mdDefault = VXMD_DEFAULT;
  VXGMO gmoDefault = VXGMO_DEFAULT;
  VXPMO pmoDefault = VXPMO_DEFAULT;
  VXOD odDefault = VXOD_DEFAULT;
  VXCNO cnoDefault = VXCNO_DEFAULT;
  setField(odDefault.Name, sizeof odDefault.Name, "Q1");
  VXMD* md = guardedRecord(mdMemory, mdDefault);
  VXGMO* gmo = guardedRecord(gmoMemory, gmoDefault);
  VXPMO* pmo = guardedRecord(pmoMemory, pmoDefault);
  VXOD* od = guardedRecord(odMemory, odDefault);
  VXCNO* cno = guardedRecord(cnoMemory, cnoDefault);
  const char data[] = "short";
  struct Case {
    const char* call;
    std::function<void(VXLONG*, VXLONG*)> run;
  };
  VXHOBJ opened = VXHO_NONE;
  char buffer[64];
  VXLONG length = 0;
  const Case cases[] = {
      {"VXPUT", [&](VXLONG* cc, VXLONG* rc) { VXPUT(h, q, md, pmo, 5, data, cc, rc); }},
      {"VXPUT1", [&](VXLONG* cc, VXLONG* rc) { VXPUT1(h, od, md, pmo, 5, data, cc, rc); }},
      {"VXGET", [&](VXLONG* cc, VXLONG* rc) {
         std::memset(md->MessageId, 0, sizeof md->MessageId);
         std::memset(md->CorrelationId, 0, sizeof md->CorrelationId);
         VXGET(h, q, md, gmo, sizeof buffer, buffer, &length, cc, rc);
       }},
      {"VXOPEN", [&](VXLONG* cc, VXLONG* rc) { VXOPEN(h, od, VXOO_OUTPUT, &opened, cc, rc); }},
      {"VXCONNX", [&](VXLONG* cc, VXLONG* rc) {
         // From another thread, so that it makes a connection of its own.
         std::thread([&] {
           VXHCONN other = VXHC_UNUSABLE_HCONN;
           VXCONNX(nameField("TQM").data(), cno, &other, cc, rc);
           VXLONG dc, dr;
           VXDISC(&other, &dc, &dr);
         }).join();
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.call);
    Codes r;
    k.run(&r.cc, &r.rc);
    EXPECT_EQ(r.cc, VXCC_OK) << r.rc;
  }
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), "short");
  EXPECT_EQ(md->Version, 1);
  VXDISC(&h, &c.cc, &c.rc);
}

// A message whose stored descriptor is damaged never jams its queue: a get
// sets it aside (or sends it to the dead-letter queue, readable there) and
// returns the message behind it; the admin tool shows and purges it.
std::string hexOf(const VXBYTE* bytes, std::size_t n) {
  std::string out;
  char digits[3];
  for (std::size_t i = 0; i < n; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
    out += digits;
  }
  return out;
}

TEST(DamagedDescriptor, IsSetAsideOrDeadLetteredReportedOnceAndTheQueueMovesOn) {
  for (bool deadLetterQueue : {false, true}) {
    SCOPED_TRACE(deadLetterQueue ? "with a dead-letter queue" : "without");
    ScratchRoot root;
    root.define("Q1");
    root.define("DEAD");
    AdminSession admin;
    std::string error;
    ASSERT_TRUE(admin.open("TQM", error)) << error;
    if (deadLetterQueue) {
      ASSERT_TRUE(admin.alterQueueManager({{"dead-letter-queue", "DEAD"}}, error)) << error;
    }
    Codes c;
    VXHCONN h = connect("TQM", c);
    VXHOBJ q = open(h, "Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_INQUIRE, c);
    VXHOBJ dead = open(h, "DEAD", VXOO_INPUT_SHARED, c);
    VXMD damagedMd = VXMD_DEFAULT;
    std::memset(damagedMd.CorrelationId, 0xC5, sizeof damagedMd.CorrelationId);
    ASSERT_EQ(put(h, q, "damaged", VXPMO_NO_SYNCPOINT, &damagedMd).cc, VXCC_OK);
    ASSERT_EQ(put(h, q, "behind").cc, VXCC_OK);
    std::int64_t row = -1;
    {
      Database db;
      ASSERT_TRUE(db.open(databasePath("TQM"), false)) << db.error();
      ASSERT_EQ(db.exec("UPDATE messages SET md = x'0102' WHERE data = CAST('damaged' AS BLOB)"), 0) << db.error();
      Statement* find = db.cached("SELECT seq FROM messages WHERE data = CAST('damaged' AS BLOB)");
      ASSERT_TRUE(find != nullptr && find->step()) << db.error();
      row = find->integer(0);
      find->reset();
    }
    std::vector<Incident> incidents;
    std::string text;
    // A get that ends without its commit (the message behind is refused as
    // too long for the buffer) leaves the damaged one in place, unreported.
    EXPECT_EQ(get(h, q, text, VXGMO_NO_SYNCPOINT, nullptr, 0, 1).rc, VXRC_TRUNCATED_MSG_FAILED);
    ASSERT_TRUE(readIncidents(incidentsPath("TQM"), incidents).ok());
    EXPECT_TRUE(incidents.empty());
    // A browse passes over it, a get takes the next one; later gets and
    // browses do not meet it again.
    EXPECT_EQ(get(h, q, text, VXGMO_BROWSE_FIRST).cc, VXCC_OK);
    EXPECT_EQ(text, "behind");
    EXPECT_EQ(get(h, q, text).cc, VXCC_OK);
    EXPECT_EQ(text, "behind");
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(get(h, q, text).rc, VXRC_NO_MSG_AVAILABLE);
      EXPECT_EQ(get(h, q, text, VXGMO_BROWSE_FIRST).rc, VXRC_NO_MSG_AVAILABLE);
    }
    EXPECT_EQ(inquireInt(h, q, VXIA_CURRENT_Q_DEPTH, c), 0);
    ShownAttributes shown;
    ASSERT_TRUE(admin.showQueue("Q1", shown, error)) << error;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const ShownAttribute& a) {
      return a.label == "damaged-messages" && a.value == (deadLetterQueue ? "0" : "1");
    }));

    // Reported once, with what was damaged and what was done.
    ASSERT_TRUE(readIncidents(incidentsPath("TQM"), incidents).ok());
    ASSERT_EQ(incidents.size(), 1u);
    const Incident& report = incidents[0];
    EXPECT_EQ(incidentValue(report, "queue-manager"), "TQM");
    EXPECT_EQ(incidentValue(report, "queue"), "Q1");
    EXPECT_EQ(incidentValue(report, "process"), std::to_string(os::processId()));
    EXPECT_EQ(incidentValue(report, "program"), os::executablePath());
    EXPECT_EQ(incidentValue(report, "message-id"), hexOf(damagedMd.MessageId, 24));
    EXPECT_EQ(incidentValue(report, "correlation-id"), hexOf(damagedMd.CorrelationId, 24));
    EXPECT_NE(incidentValue(report, "damaged").find("stored descriptor (2 bytes)"), std::string::npos);
    EXPECT_NE(incidentValue(report, "reason").find("2101"), std::string::npos);
    EXPECT_EQ(incidentValue(report, "row"), std::to_string(row));
    EXPECT_TRUE(std::regex_match(incidentValue(report, "time"),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << incidentValue(report, "time");
    const std::string action = incidentValue(report, "action");
    EXPECT_NE(action.find(deadLetterQueue ? "moved to the dead-letter queue DEAD with a new descriptor"
                                          : "set aside in its queue"),
              std::string::npos)
        << action;
    unsigned bits = 0;
    ASSERT_TRUE(os::file::mode(incidentsPath("TQM"), bits).ok());
    EXPECT_EQ(bits, 0600u);
    ASSERT_TRUE(admin.showQueueManager(shown, error)) << error;
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(),
                            [](const ShownAttribute& a) { return a.label == "incidents" && a.value == "1"; }));

    if (deadLetterQueue) {
      VXMD md = VXMD_DEFAULT;
      EXPECT_EQ(get(h, dead, text, VXGMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
      EXPECT_EQ(text, "damaged");
      EXPECT_EQ(md.Feedback, VXRC_OBJECT_DAMAGED);
    } else {
      std::vector<MessageSummary> messages;
      ASSERT_TRUE(admin.browse("Q1", messages, 10, error)) << error;
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0].state, kDamaged);
      EXPECT_EQ(hexOf(messages[0].md.MessageId, 24), hexOf(damagedMd.MessageId, 24));  // as its report names it
      std::int64_t removed = 0;
      ASSERT_TRUE(admin.purge("Q1", removed, error)) << error;
      EXPECT_EQ(removed, 1);
    }
    VXDISC(&h, &c.cc, &c.rc);
  }
}

// A record's lines are cut wherever its values reach the box's edge, at a
// blank or inside a word; every value reads back whole, for names of every
// length.
TEST(DamagedDescriptor, ReportsReadBackWhereverTheirLinesAreCut) {
  ScratchRoot root;
  for (std::size_t length = 1; length <= 48; ++length) {
    DamagedMessage m;
    m.queueManager = "TQM";
    m.queue = std::string(length, 'Q');
    m.deadLetterQueue = std::string(length, 'D');
    m.row = static_cast<std::int64_t>(length);
    m.descriptorBytes = length;
    ASSERT_TRUE(reportDamagedMessage(m).ok());
  }
  std::vector<Incident> incidents;
  ASSERT_TRUE(readIncidents(incidentsPath("TQM"), incidents).ok());
  ASSERT_EQ(incidents.size(), 48u);
  for (std::size_t length = 1; length <= 48; ++length) {
    SCOPED_TRACE(length);
    const Incident& report = incidents[length - 1];
    EXPECT_EQ(incidentValue(report, "queue"), std::string(length, 'Q'));
    EXPECT_EQ(incidentValue(report, "row"), std::to_string(length));
    const std::string action = incidentValue(report, "action");
    EXPECT_NE(action.find(" queue " + std::string(length, 'D') + " with a new "), std::string::npos) << action;
    EXPECT_NE(incidentValue(report, "damaged").find("(" + std::to_string(length) + " bytes) does not"),
              std::string::npos);
  }
}

// The modes of a queue manager's directory and of every file in it.
std::map<std::string, unsigned> modesOf(const std::string& directory) {
  std::map<std::string, unsigned> out;
  for (const char* file : {"", "qm.db", "qm.db-wal", "qm.db-shm", "wakeup", "live"}) {
    unsigned bits = 0;
    std::string path = directory + (*file ? "/" : "") + file;
    out[*file ? file : "."] = os::file::mode(path, bits).ok() ? bits : 0xFFFFu;
  }
  return out;
}

std::map<std::string, unsigned> expectedModes(unsigned directory, unsigned file) {
  return {{".", directory}, {"qm.db", file}, {"qm.db-wal", file}, {"qm.db-shm", file}, {"wakeup", file}, {"live", file}};
}

// Nobody but the owner (or the group named at creation) may read a queue
// manager's messages: its directory and files have tight modes from the
// start, whatever the umask.
TEST(FileModes, PrivateOrSharedWithTheNamedGroup) {
  const std::string group = os::groupName();
  ASSERT_FALSE(group.empty());
  struct Case { std::string group; unsigned directory, file; };
  for (const Case& k : {Case{"", 0700, 0600}, Case{group, 02770, 0660}}) {
    SCOPED_TRACE(k.group);
    ScratchRoot root;
    std::string error;
    ASSERT_TRUE(createQueueManager("SHARED", false, error, k.group)) << error;
    Codes c;
    VXHCONN h = connect("SHARED", c);
    VXHOBJ q = open(h, "VXQM.DEFAULT.MODEL", VXOO_INPUT_SHARED, c);
    ASSERT_EQ(c.cc, VXCC_OK);
    EXPECT_EQ(modesOf(root.path() + "/SHARED"), expectedModes(k.directory, k.file));
    // The incident file, made later by whichever process reports first.
    DamagedMessage report;
    report.queueManager = "SHARED";
    ASSERT_TRUE(reportDamagedMessage(report).ok());
    unsigned bits = 0;
    EXPECT_TRUE(os::file::mode(incidentsPath("SHARED"), bits).ok());
    EXPECT_EQ(bits, k.file);
    VXCLOSE(h, &q, VXCO_NONE, &c.cc, &c.rc);
    VXDISC(&h, &c.cc, &c.rc);
  }
}

// A second local user reads nothing of a private queue manager, and what a
// shared one holds only through the group it was made for. Needs root, to
// run a program as another user.
TEST(FileModes, ASecondUserReadsOnlyThroughTheNamedGroup) {
  const std::vector<std::string> asNobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  std::string output;
  std::vector<std::string> probe = asNobody;
  probe.push_back("true");
  if (os::runProgram(probe, output) != 0) GTEST_SKIP() << "cannot run a program as another user: " << output;
  ScratchRoot root;
  std::string error;
  if (!createQueueManager("SHARED", false, error, "nogroup")) GTEST_SKIP() << "no group nogroup: " << error;
  // The scratch root itself must let the other user pass.
  ASSERT_TRUE(os::file::setMode(root.path(), 0755).ok());
  for (const char* qm : {"TQM", "SHARED"}) {
    SCOPED_TRACE(qm);
    std::vector<std::string> read = asNobody;
    read.insert(read.end(), {"cat", root.path() + "/" + qm + "/qm.db"});
    int status = os::runProgram(read, output);
    if (std::string(qm) == "TQM") {
      EXPECT_NE(status, 0) << "another user read the database";
    } else {
      EXPECT_EQ(status, 0) << output;
    }
  }
}

// A queue manager made by an earlier version (open modes, a sparse wake-up
// block) is brought up to date by its first open.
TEST(FileModes, OlderQueueManagersAreTightenedAndAllocatedAtTheirFirstOpen) {
  ScratchRoot root;
  const std::string dir = root.path() + "/TQM";
  ASSERT_EQ(os::removeFile(dir + "/wakeup"), 0);
  std::string output;
  ASSERT_EQ(os::runProgram({"truncate", "-s", "4096", dir + "/wakeup"}, output), 0) << output;
  ASSERT_TRUE(os::file::setMode(dir, 0755).ok());
  for (const char* file : {"qm.db", "wakeup", "live"}) ASSERT_TRUE(os::file::setMode(dir + "/" + file, 0644).ok());
  Codes c;
  VXHCONN h = connect("TQM", c);
  ASSERT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(modesOf(dir), expectedModes(0700, 0600));
  std::uint64_t size = 0, allocated = 0;
  ASSERT_TRUE(os::fileSpace(dir + "/wakeup", size, allocated).ok());
  EXPECT_GE(allocated, size);
  VXDISC(&h, &c.cc, &c.rc);
}

}  // namespace
}  // namespace vx::qm::testing
