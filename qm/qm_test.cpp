// The local queue manager through its thirteen calls, in one process.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <random>
#include <cstring>
#include <filesystem>
#include <set>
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
#include "qm/sqlite_vfs.h"
#include "qm/store.h"

namespace vx::qm::testing {
namespace {

// Gives the tests a scratch queue manager with a small set of queues and one open connection. The
// test framework builds a new fixture object for each test, so queues, messages and inhibit flags
// set by one test do not reach the next. SetUp defines the queues first and connects last;
// TearDown disconnects while root_ still exists, because members are destroyed after it has run. A
// test that needs a second connection makes it on another thread, since a second connect on this
// thread returns the handle it already holds. A test that gives up hconn_ puts a new connection
// there before it ends.
class QueueManagerTest : public ::testing::Test {
 protected:
  // A failed ASSERT here makes the framework skip the test body, so the tests can rely on hconn_
  // being connected.
  void SetUp() override {
    root_.define("Q1");
    // The limits are small so that a test can reach them with a few short puts: a third message or
    // an eleventh byte is refused.
    root_.define("SMALL", "local", "max-depth=2,max-length=10");
    root_.define("FIFO", "local", "delivery=fifo");
    root_.define("A1", "alias", "target=Q1");
    root_.define("TEMPLATE", "model", "definition=permanent");
    // A blank name asks for the default queue manager, which the tests know as TQM.
    hconn_ = connect("", codes_);
    ASSERT_EQ(codes_.cc, VXCC_OK);
  }
  // The codes are ignored on purpose: some tests leave a connection broken by a stopped queue
  // manager, and teardown has to get through that too.
  void TearDown() override {
    Codes c;
    VXDISC(&hconn_, &c.cc, &c.rc);
  }
  // Uses EXPECT because ASSERT needs a function that returns void. The test therefore goes on
  // after a failed open, with the failure already recorded under the queue's name and reason.
  VXHOBJ openOk(const std::string& queue, VXLONG options) {
    Codes c;
    VXHOBJ h = open(hconn_, queue, options, c);
    EXPECT_EQ(c.cc, VXCC_OK) << queue << " reason " << c.rc;
    return h;
  }

  ScratchRoot root_;
  Codes codes_;
  VXHCONN hconn_ = VXHC_UNUSABLE_HCONN;
};

TEST_F(QueueManagerTest, ConnectByNameAndDefault) {
  struct Case { const char* name; VXLONG cc, rc; };
  const Case cases[] = {
      {"TQM", VXCC_WARNING, VXRC_ALREADY_CONNECTED},  // this thread already holds one
      {"NOSUCH", VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR},
      {"bad/name", VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Codes codes;
    VXHCONN h = connect(c.name, codes);
    EXPECT_EQ(codes.cc, c.cc);
    EXPECT_EQ(codes.rc, c.rc);
    // The warning still yields a handle, and it is the one this thread had before. No second
    // connection exists, so there is nothing more to disconnect. The two failing names give no
    // handle worth comparing.
    if (c.rc == VXRC_ALREADY_CONNECTED) {
      EXPECT_EQ(h, hconn_);
    }
  }
  // The blank name reached the default, whose name the queue manager object tells.
  VXHOBJ qm = VXHO_NONE;
  // The name stays blank and only the object type changes, which is how the open reaches the queue
  // manager object and not a queue.
  VXOD od = VXOD_DEFAULT;
  od.ObjectType = VXOT_Q_MGR;
  Codes c;
  VXOPEN(hconn_, &od, VXOO_INQUIRE, &qm, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(inquireText(hconn_, qm, VXCA_Q_MGR_NAME, 48, c), "TQM");
  EXPECT_EQ(inquireInt(hconn_, qm, VXIA_MAX_PRIORITY, c), 9);
  EXPECT_EQ(inquireInt(hconn_, qm, VXIA_SYNCPOINT, c), VXSP_AVAILABLE);
  // Queue depth belongs to queues. Asked of the queue manager, the call marks the value as
  // undefined and gives the reason in c, which the next line reads before another call can
  // overwrite it.
  EXPECT_EQ(inquireInt(hconn_, qm, VXIA_CURRENT_Q_DEPTH, c), VXIAV_UNDEFINED);
  EXPECT_EQ(c.rc, VXRC_SELECTOR_NOT_FOR_TYPE);
}

TEST_F(QueueManagerTest, ConnectWithoutDefaultOrStoppedFails) {
  std::string error;
  // The connects run on a thread without a connection, because on the fixture's thread they would
  // report the existing one. A failed ASSERT inside the lambda leaves just the lambda, not the
  // test.
  std::thread([&] {
    ASSERT_TRUE(setDefaultQueueManager("") == 0);
    Codes c;
    connect("", c);
    EXPECT_EQ(c.rc, VXRC_Q_MGR_NOT_AVAILABLE);
    ASSERT_TRUE(stopQueueManager("TQM", error)) << error;
    connect("TQM", c);
    EXPECT_EQ(c.rc, VXRC_Q_MGR_NOT_AVAILABLE);
  }).join();
  // The live connection breaks at its next call, and stays usable for DISC.
  Codes c;
  open(hconn_, "Q1", VXOO_OUTPUT, c);
  EXPECT_EQ(c.rc, VXRC_CONNECTION_BROKEN);
  // Starting the queue manager again does not revive the old handle: the same open is still
  // refused, and a program has to disconnect and connect anew.
  ASSERT_TRUE(startQueueManager("TQM", error)) << error;
  open(hconn_, "Q1", VXOO_OUTPUT, c);
  EXPECT_EQ(c.rc, VXRC_CONNECTION_BROKEN);
}

// Each call below spoils one argument and leaves the others good, so the reason can come from that
// argument alone. Where a record was spoiled, it is restored before the next check.
TEST_F(QueueManagerTest, HandlesAndRecordsAreChecked) {
  Codes c;
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED);
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  // Adding 99 gives a number that no connect returned here. The next put does the same with the
  // object handle while the connection handle is good.
  VXPUT(hconn_ + 99, q, &md, &pmo, 1, "x", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_HCONN_ERROR);
  VXPUT(hconn_, q + 99, &md, &pmo, 1, "x", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_HOBJ_ERROR);
  VXMD badMd = md;
  std::memcpy(badMd.StructureId, "XX  ", 4);
  VXPUT(hconn_, q, &badMd, &pmo, 1, "x", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_MD_ERROR);
  VXPUT(hconn_, q, &md, nullptr, 1, "x", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_PMO_ERROR);
  VXPUT(hconn_, q, &md, &pmo, -1, "x", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_BUFFER_LENGTH_ERROR);
  // A length of 5 needs a buffer. The truncation test shows the other side for a get, where a null
  // buffer with length 0 is accepted.
  VXPUT(hconn_, q, &md, &pmo, 5, nullptr, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_BUFFER_ERROR);
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Version = 9;
  char buffer[8];
  VXLONG length = 0;
  VXGET(hconn_, q, &md, &gmo, 8, buffer, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_GMO_ERROR);
  // Restoring the whole record removes the refused version, so that the next call can get as far
  // as the missing length pointer.
  gmo = VXGMO_DEFAULT;
  VXGET(hconn_, q, &md, &gmo, 8, buffer, nullptr, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_DATA_LENGTH_ERROR);
  gmo.Options = VXGMO_SYNCPOINT | VXGMO_NO_SYNCPOINT;
  VXGET(hconn_, q, &md, &gmo, 8, buffer, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_OPTIONS_ERROR);
  // The assignment replaces both syncpoint options of the check before, leaving the negative wait
  // as the one thing wrong.
  gmo.Options = VXGMO_WAIT;
  gmo.WaitInterval = -5;
  VXGET(hconn_, q, &md, &gmo, 8, buffer, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_WAIT_INTERVAL_ERROR);
  // VXCLOSE overwrites the handle it is given with VXHO_NONE. Closing through a copy leaves the
  // old number in q, so the second close can present a handle that was valid once.
  VXHOBJ gone = q;
  VXCLOSE(hconn_, &gone, VXCO_NONE, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(gone, VXHO_NONE);
  VXCLOSE(hconn_, &q, VXCO_NONE, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_HOBJ_ERROR);
}

TEST_F(QueueManagerTest, OpenChecksOptionsAndNames) {
  struct Case { const char* queue; VXLONG objectType; VXLONG options; VXLONG rc; };
  // The failing rows cover unknown and blank names, conflicting, absent and unknown option bits, a
  // context option without output, and object types that do not fit. The last row succeeds because
  // opening a model queue makes a dynamic queue from it.
  const Case cases[] = {
      {"NOSUCH", VXOT_Q, VXOO_OUTPUT, VXRC_UNKNOWN_OBJECT_NAME},
      {"", VXOT_Q, VXOO_OUTPUT, VXRC_UNKNOWN_OBJECT_NAME},
      {"Q1", VXOT_Q, VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE, VXRC_OPTIONS_ERROR},
      {"Q1", VXOT_Q, 0, VXRC_OPTIONS_ERROR},
      {"Q1", VXOT_Q, 1 << 30, VXRC_OPTIONS_ERROR},
      {"Q1", VXOT_Q, VXOO_SET_ALL_CONTEXT | VXOO_INQUIRE, VXRC_OPTIONS_ERROR},
      {"Q1", VXOT_PROCESS, VXOO_INQUIRE, VXRC_OBJECT_TYPE_ERROR},
      {"", VXOT_Q_MGR, VXOO_OUTPUT, VXRC_OPTION_NOT_VALID_FOR_TYPE},
      {"OTHER", VXOT_Q_MGR, VXOO_INQUIRE, VXRC_OBJECT_NAME_ERROR},
      {"TEMPLATE", VXOT_Q, VXOO_INPUT_SHARED, VXRC_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.queue) + " " + std::to_string(c.options));
    // The descriptor is built anew for each row because an open can write into it: for a model
    // queue it returns the new queue's name in Name.
    VXOD od = VXOD_DEFAULT;
    od.ObjectType = c.objectType;
    setField(od.Name, 48, c.queue);
    VXHOBJ h = VXHO_NONE;
    Codes codes;
    VXOPEN(hconn_, &od, c.options, &h, &codes.cc, &codes.rc);
    EXPECT_EQ(codes.rc, c.rc);
  }
  VXOD bad = VXOD_DEFAULT;
  bad.Version = 7;
  VXHOBJ h = VXHO_NONE;
  Codes codes;
  VXOPEN(hconn_, &bad, VXOO_OUTPUT, &h, &codes.cc, &codes.rc);
  EXPECT_EQ(codes.rc, VXRC_OD_ERROR);
}

TEST_F(QueueManagerTest, ExclusiveInputExcludesOthers) {
  VXHOBJ first = openOk("Q1", VXOO_INPUT_EXCLUSIVE);
  Codes c;
  // The second connection needs its own thread. The join before c is read again makes the thread's
  // writes to it visible here.
  std::thread([&] {
    VXHCONN other = connect("TQM", c);
    ASSERT_EQ(c.cc, VXCC_OK);
    open(other, "Q1", VXOO_INPUT_SHARED, c);
    EXPECT_EQ(c.rc, VXRC_OBJECT_IN_USE);
    open(other, "A1", VXOO_INPUT_EXCLUSIVE, c);  // through the alias, the same queue
    EXPECT_EQ(c.rc, VXRC_OBJECT_IN_USE);
    open(other, "Q1", VXOO_OUTPUT | VXOO_BROWSE, c);  // no input asked: fine
    EXPECT_EQ(c.cc, VXCC_OK);
    VXHCONN copy = other;
    VXDISC(&copy, &c.cc, &c.rc);
  }).join();
  // The exclusive handle has to go first, since it would make the shared opens below fail with
  // VXRC_OBJECT_IN_USE.
  VXCLOSE(hconn_, &first, VXCO_NONE, &c.cc, &c.rc);
  VXHOBJ shared1 = openOk("Q1", VXOO_INPUT_SHARED | VXOO_INQUIRE);
  // The returned handle is dropped but the queue stays open through it, so the count below is 2:
  // shared1 and this one.
  openOk("Q1", VXOO_INPUT_SHARED);
  EXPECT_EQ(inquireInt(hconn_, shared1, VXIA_OPEN_INPUT_COUNT, c), 2);
  // The rule holds within one connection as well: its own shared handles are enough to refuse an
  // exclusive open.
  open(hconn_, "Q1", VXOO_INPUT_EXCLUSIVE, c);
  EXPECT_EQ(c.rc, VXRC_OBJECT_IN_USE);
}

TEST_F(QueueManagerTest, PriorityThenArrivalOrder) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED);
  VXHOBJ f = openOk("FIFO", VXOO_OUTPUT | VXOO_INPUT_SHARED);
  // On Q1 the 9 comes first, then the two fives as they arrived, then the zeros. The -1 asks for
  // the queue's default, which is 0 here, so f-1 queues behind a0 and e0. FIFO ignores the
  // priorities and gives the order of this list.
  const std::pair<const char*, int> puts[] = {{"a0", 0}, {"b5", 5}, {"c5", 5}, {"d9", 9}, {"e0", 0}, {"f-1", -1}};
  for (auto [text, priority] : puts) {
    VXMD md = VXMD_DEFAULT;
    md.Priority = priority;
    ASSERT_EQ(put(hconn_, q, text, VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    // The first put has filled in the record, identifiers included, so the put to the second queue
    // starts again from the defaults.
    md = VXMD_DEFAULT;
    md.Priority = priority;
    ASSERT_EQ(put(hconn_, f, text, VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  }
  std::string order, fifo, text;
  while (get(hconn_, q, text).cc == VXCC_OK) order += text + " ";
  while (get(hconn_, f, text).cc == VXCC_OK) fifo += text + " ";
  EXPECT_EQ(order, "d9 b5 c5 a0 e0 f-1 ");  // default priority 0 for -1
  EXPECT_EQ(fifo, "a0 b5 c5 d9 e0 f-1 ");
  Codes c = get(hconn_, q, text);
  EXPECT_EQ(c.cc, VXCC_FAILED);
  EXPECT_EQ(c.rc, VXRC_NO_MSG_AVAILABLE);
  VXMD high = VXMD_DEFAULT;
  // The maximum is 9, as the connect test reads from the queue manager. A value above it brings a
  // warning and not a failure, while -2, below the special value -1, is refused.
  high.Priority = 12;
  c = put(hconn_, q, "x", VXPMO_NO_SYNCPOINT, &high);
  EXPECT_EQ(c.cc, VXCC_WARNING);
  EXPECT_EQ(c.rc, VXRC_PRIORITY_EXCEEDS_MAXIMUM);
  high.Priority = -2;
  EXPECT_EQ(put(hconn_, q, "x", VXPMO_NO_SYNCPOINT, &high).rc, VXRC_PRIORITY_ERROR);
}

TEST_F(QueueManagerTest, TruncationKeepsOrTakesTheMessage) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  ASSERT_EQ(put(hconn_, q, "0123456789").cc, VXCC_OK);
  std::string text;
  VXLONG length = 0;
  // The helper is given a buffer of 4 bytes for a message of 10. Without the accept option the
  // message stays on the queue, which the depth of 1 below confirms.
  Codes c = get(hconn_, q, text, VXGMO_NO_SYNCPOINT, nullptr, 0, 4, &length);
  EXPECT_EQ(c.cc, VXCC_WARNING);
  EXPECT_EQ(c.rc, VXRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(length, 10);  // the whole length, so the caller can retry
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 1);
  // The same short buffer with the accept option removes the message: the first 4 bytes are
  // delivered, the rest is lost, and length still tells 10.
  c = get(hconn_, q, text, VXGMO_ACCEPT_TRUNCATED_MSG, nullptr, 0, 4, &length);
  EXPECT_EQ(c.cc, VXCC_WARNING);
  EXPECT_EQ(c.rc, VXRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(text, "0123");
  EXPECT_EQ(length, 10);
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 0);
  ASSERT_EQ(put(hconn_, q, "").cc, VXCC_OK);  // an empty message into no buffer
  VXMD md = VXMD_DEFAULT;
  VXGMO gmo = VXGMO_DEFAULT;
  VXGET(hconn_, q, &md, &gmo, 0, nullptr, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(length, 0);
}

TEST_F(QueueManagerTest, IdentifiersAreGeneratedAndMatched) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED);
  // Two identifiers from each of 20 messages go into one set. A repeated value would be stored
  // once, so a size of 40 shows that all of them differ, message identifiers from correlation
  // identifiers too.
  std::set<std::string> ids;
  VXBYTE wanted[24] = {};
  for (int i = 0; i < 20; ++i) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_PERSISTENT;
    ASSERT_EQ(put(hconn_, q, "m" + std::to_string(i), VXPMO_NEW_CORREL_ID, &md).cc, VXCC_OK);
    ids.insert(std::string(reinterpret_cast<char*>(md.MessageId), 24));
    ids.insert(std::string(reinterpret_cast<char*>(md.CorrelationId), 24));
    EXPECT_EQ(std::string(md.PutDate, 2), "20");
    // Message 13 stands in the middle of the queue, so the get below can reach it by matching and
    // not by taking the first one.
    if (i == 13) std::memcpy(wanted, md.CorrelationId, 24);
  }
  EXPECT_EQ(ids.size(), 40u);
  VXMD md = VXMD_DEFAULT;
  // The message identifier keeps its default, so the correlation identifier alone picks the
  // message.
  std::memcpy(md.CorrelationId, wanted, 24);
  std::string text;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  EXPECT_EQ(text, "m13");
  EXPECT_EQ(md.Persistence, VXPER_PERSISTENT);
  // The get before filled md with the identifiers of m13. Using md again therefore asks for that
  // same message, and the 19 others do not satisfy it.
  Codes c = get(hconn_, q, text, VXGMO_NO_SYNCPOINT, &md);  // matched again: gone
  EXPECT_EQ(c.rc, VXRC_NO_MSG_AVAILABLE);
  // A version-1 get options record matches on both identifiers; a version 2
  // one with no match options takes the first message.
  VXGMO gmo = VXGMO_DEFAULT;
  // md still holds the identifiers of the message already taken. With no match options they are
  // ignored, and the get takes the head of the queue.
  gmo.MatchOptions = VXMO_NONE;
  char buffer[16];
  VXLONG length = 0;
  VXGET(hconn_, q, &md, &gmo, sizeof buffer, buffer, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(std::string(buffer, length), "m0");
}

TEST_F(QueueManagerTest, SyncpointPutAndGetWithCommitAndBackout) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  Codes c;
  VXHCONN other = VXHC_UNUSABLE_HCONN;
  VXHOBJ oq = VXHO_NONE;
  // The second connection is made on a thread that ends at once, and its handles are then used
  // from other threads.
  std::thread([&] {
    other = connect("TQM", c);
    oq = open(other, "Q1", VXOO_INPUT_SHARED, c);
  }).join();
  // Runs one get through the second connection and waits for it, so both the codes and the text
  // are complete when it returns.
  auto otherGets = [&](std::string& text) {
    Codes r;
    std::thread([&] { r = get(other, oq, text); }).join();
    return r;
  };
  VXBO bo = VXBO_DEFAULT;
  VXBEGIN(hconn_, &bo, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  ASSERT_EQ(put(hconn_, q, "in-unit", VXPMO_SYNCPOINT).cc, VXCC_OK);
  std::string text;
  EXPECT_EQ(otherGets(text).rc, VXRC_NO_MSG_AVAILABLE);  // invisible until commit
  // The depth counts the uncommitted put although no get can have it yet, so depth alone does not
  // say whether a message is available.
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 1);
  // A unit is open since the first VXBEGIN, and units do not nest. The refusal leaves the open
  // unit as it was, for the commit below still delivers its put.
  VXBEGIN(hconn_, &bo, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_UOW_IN_PROGRESS);
  VXCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  // Got under syncpoint: hidden from others, back with a backout count.
  VXMD md = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_SYNCPOINT, &md).cc, VXCC_OK);
  EXPECT_EQ(md.BackoutCount, 0);
  // The message is held by this connection's unit and cannot be got by others until that unit is
  // decided.
  EXPECT_EQ(otherGets(text).rc, VXRC_NO_MSG_AVAILABLE);
  VXBACK(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  // The counter belongs to the message, not to the connection: it was 0 at the first get, and the
  // back-out in between raised it to 1.
  md = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_SYNCPOINT, &md).cc, VXCC_OK);
  EXPECT_EQ(md.BackoutCount, 1);
  EXPECT_EQ(text, "in-unit");
  VXCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 0);
  // A connection that ends without commit backs out.
  ASSERT_EQ(put(hconn_, q, "lost", VXPMO_SYNCPOINT).cc, VXCC_OK);
  // This put is outside the unit and visible at once, even though the unit holding "lost" is still
  // open on the same connection.
  ASSERT_EQ(put(hconn_, q, "kept").cc, VXCC_OK);
  // The other connection passes over the earlier, uncommitted "lost" and gets "kept".
  ASSERT_EQ(otherGets(text).cc, VXCC_OK);
  EXPECT_EQ(text, "kept");
  std::thread([&] {
    ASSERT_EQ(get(other, oq, text, VXGMO_SYNCPOINT).rc, VXRC_NO_MSG_AVAILABLE);
    ASSERT_EQ(put(other, oq, "x").rc, VXRC_NOT_OPEN_FOR_OUTPUT);
  }).join();
  // Disconnecting must drop the open unit. If it committed instead, the get after it would find
  // "lost".
  VXDISC(&hconn_, &c.cc, &c.rc);
  EXPECT_EQ(otherGets(text).rc, VXRC_NO_MSG_AVAILABLE);
  // The test has given up the fixture's connection, so it makes a new one for TearDown to close.
  hconn_ = connect("", codes_);
  std::thread([&] { VXDISC(&other, &c.cc, &c.rc); }).join();
}

TEST_F(QueueManagerTest, LargeUnitsAndFailedCommits) {
  // More puts than the connection keeps in memory: the rest wait in the
  // database, still invisible, and one commit shows them all.
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  // All 1,500 puts go into one unit, as no commit comes before the end of the loop.
  for (int i = 0; i < 1500; ++i) ASSERT_EQ(put(hconn_, q, std::to_string(i), VXPMO_SYNCPOINT).cc, VXCC_OK);
  Codes c;
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 1500);
  std::string text;
  // The connection that made the puts cannot get them before the commit either.
  EXPECT_EQ(get(hconn_, q, text).rc, VXRC_NO_MSG_AVAILABLE);
  VXCMIT(hconn_, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  ASSERT_EQ(get(hconn_, q, text).cc, VXCC_OK);
  EXPECT_EQ(text, "0");
  // The commit showed 1,500 messages and one was taken, which leaves 1,499 with "1" at the head.
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 1499);
  // A queue of the unit deleted before the commit: the whole unit backs out.
  root_.define("GOES");
  VXHOBJ goes = openOk("GOES", VXOO_OUTPUT);
  // From here the unit spans two queues: a put to GOES and a get of "1" from Q1. One part that
  // cannot be completed has to undo the other.
  ASSERT_EQ(put(hconn_, goes, "lost", VXPMO_SYNCPOINT).cc, VXCC_OK);
  VXMD md = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_SYNCPOINT, &md).cc, VXCC_OK);
  // Closing the handle does not take the put out of the unit. It stays pending while the queue is
  // deleted through the admin session.
  VXCLOSE(hconn_, &goes, VXCO_NONE, &c.cc, &c.rc);
  AdminSession admin;
  std::string error;
  ASSERT_TRUE(admin.open("", error) && admin.deleteQueue("GOES", false, error)) << error;
  // The put has no queue to go to any more. The commit reports failure, and the get from Q1 is
  // undone with it, so "1" returns to the head with a backout count of 1.
  VXCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_FAILED);
  EXPECT_EQ(c.rc, VXRC_BACKED_OUT);
  md = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  EXPECT_EQ(text, "1");  // restored by the back-out
  EXPECT_EQ(md.BackoutCount, 1);
}

// A unit's puts reach the store together at its commit: whatever the
// unit's size, each message keeps its own data and descriptor, and the
// queues give them in their order (priority then arrival, or arrival).
TEST_F(QueueManagerTest, ACommittedUnitKeepsEachMessageInOrder) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  VXHOBJ f = openOk("FIFO", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  // Pads the text to exactly 24 characters, the width of the identifier field, so that copying 24
  // bytes stays inside the string. The number keeps the values different.
  auto correlOf = [](int i) {
    std::string id = "unit message " + std::to_string(i);
    id.resize(24, '.');
    return id;
  };
  // Each round empties both queues before it ends, so the next size starts from a depth of zero.
  for (int n : {1, 39, 100}) {
    SCOPED_TRACE(n);
    std::vector<int> byPriority, byArrival;
    for (int i = 0; i < n; ++i) {
      VXMD md = VXMD_DEFAULT;
      // Gives the priorities 0, 4 and 8 in turn: i = 5 has remainder 2 and so priority 8.
      md.Priority = i % 3 * 4;
      md.Persistence = i % 2 ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
      // The unit is a tenth of a second, so 600000 is 60,000 seconds, far longer than the test
      // runs. Every fifth message gets a limit and the others have none.
      if (i % 5 == 0) md.Expiry = 600000;
      std::memcpy(md.CorrelationId, correlOf(i).data(), 24);
      // Every fourth message goes to FIFO: of 39 messages, 9 go there (3, 7, up to 35) and 30 to
      // Q1. With one message FIFO gets none, which checks the empty case.
      bool fifo = i % 4 == 3;
      (fifo ? byArrival : byPriority).push_back(i);
      // The lengths vary from message to message so that data given to the wrong row would show: i
      // = 6 carries 300 letters and "6", while i = 7 carries just "7".
      ASSERT_EQ(put(hconn_, fifo ? f : q, std::string(static_cast<std::size_t>(i % 7) * 50, 'x') + std::to_string(i),
                    VXPMO_SYNCPOINT, &md).cc,
                VXCC_OK);
    }
    // Comparing the remainders is the same as comparing the priorities, which are four times as
    // large. The sort must be stable, because equal priorities have to stay in order of arrival:
    // the list for 39 messages begins 2, 5, 8, 14.
    std::stable_sort(byPriority.begin(), byPriority.end(), [](int a, int b) { return a % 3 > b % 3; });
    Codes c;
    VXCMIT(hconn_, &c.cc, &c.rc);
    ASSERT_EQ(c.cc, VXCC_OK);
    EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), static_cast<VXLONG>(byPriority.size()));
    EXPECT_EQ(inquireInt(hconn_, f, VXIA_CURRENT_Q_DEPTH, c), static_cast<VXLONG>(byArrival.size()));
    // The pairs hold pointers to the two lists, so the lists are not copied into the loop.
    for (auto [queue, order] : {std::pair{q, &byPriority}, std::pair{f, &byArrival}}) {
      for (int i : *order) {
        SCOPED_TRACE(i);
        VXMD md = VXMD_DEFAULT;
        std::string text;
        ASSERT_EQ(get(hconn_, queue, text, VXGMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
        EXPECT_EQ(text, std::string(static_cast<std::size_t>(i % 7) * 50, 'x') + std::to_string(i));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(md.CorrelationId), 24), correlOf(i));
        EXPECT_EQ(md.Priority, i % 3 * 4);
        EXPECT_EQ(md.Persistence, i % 2 ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT);
        if (i % 5 == 0) {
          // A get returns the time that is left, so the value may be below the one put but must
          // still be positive and not above it.
          EXPECT_GT(md.Expiry, 0);
          EXPECT_LE(md.Expiry, 600000);
        } else {
          EXPECT_EQ(md.Expiry, VXEI_UNLIMITED);
        }
      }
      std::string none;
      EXPECT_EQ(get(hconn_, queue, none).rc, VXRC_NO_MSG_AVAILABLE);
    }
  }
  // A temporary queue closed within the unit goes, and its puts with it;
  // the unit's other puts still arrive whole.
  VXOD od = VXOD_DEFAULT;
  setField(od.Name, 48, "VXQM.DEFAULT.MODEL");
  // The star is replaced by a generated ending, so the queue's full name is not known in advance.
  setField(od.DynamicQueueName, 48, "AVX.*");
  VXHOBJ temporary = VXHO_NONE;
  Codes c;
  VXOPEN(hconn_, &od, VXOO_OUTPUT, &temporary, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  const std::string texts[] = {"first", std::string(700, 't'), "second", std::string(90, 'u'), "third"};
  // The odd entries, the two long ones, go to the temporary queue and the even ones to Q1. The
  // puts that disappear are thus interleaved with those that must survive.
  for (int i = 0; i < 5; ++i) ASSERT_EQ(put(hconn_, i % 2 ? temporary : q, texts[i], VXPMO_SYNCPOINT).cc, VXCC_OK);
  // The close removes the queue while its two puts are still pending. The commit must succeed all
  // the same, unlike the commit in LargeUnitsAndFailedCommits, where a queue deleted by an
  // administrator makes the unit fail.
  VXCLOSE(hconn_, &temporary, VXCO_NONE, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  VXCMIT(hconn_, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  for (const char* expected : {"first", "second", "third"}) {
    std::string text;
    ASSERT_EQ(get(hconn_, q, text).cc, VXCC_OK);
    EXPECT_EQ(text, expected);
  }
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 0);
}

TEST_F(QueueManagerTest, LimitsAndInhibits) {
  VXHOBJ small = openOk("SMALL", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_SET | VXOO_INQUIRE);
  // Eleven bytes, one over the queue's limit of 10. The refused message takes no place, so two
  // more still fit.
  EXPECT_EQ(put(hconn_, small, "12345678901").rc, VXRC_MSG_TOO_BIG_FOR_Q);
  ASSERT_EQ(put(hconn_, small, "1").cc, VXCC_OK);
  ASSERT_EQ(put(hconn_, small, "2", VXPMO_SYNCPOINT).cc, VXCC_OK);  // uncommitted ones count
  EXPECT_EQ(put(hconn_, small, "3").rc, VXRC_Q_FULL);
  Codes c;
  // Drops the uncommitted "2", leaving one message on the queue for the get that is refused
  // further down.
  VXBACK(hconn_, &c.cc, &c.rc);
  struct Case { VXLONG selector; VXLONG value; VXLONG rc; };
  // The first two rows switch on both inhibits, and the checks after the loop depend on them. The
  // rows that follow are refused and must leave those values alone. VXIA_MAX_Q_DEPTH can be
  // inquired, as below, but not set.
  const Case sets[] = {
      {VXIA_INHIBIT_PUT, 1, VXRC_NONE}, {VXIA_INHIBIT_GET, 1, VXRC_NONE},
      {VXIA_INHIBIT_GET, 7, VXRC_INHIBIT_VALUE_ERROR}, {VXIA_TRIGGER_DEPTH, 0, VXRC_TRIGGER_DEPTH_ERROR},
      {VXIA_TRIGGER_TYPE, 9, VXRC_TRIGGER_TYPE_ERROR}, {VXIA_MAX_Q_DEPTH, 5, VXRC_SELECTOR_ERROR},
      {12345, 1, VXRC_SELECTOR_ERROR},
  };
  for (const auto& s : sets) {
    SCOPED_TRACE(s.selector);
    VXSET(hconn_, small, 1, &s.selector, 1, &s.value, 0, nullptr, &c.cc, &c.rc);
    EXPECT_EQ(c.rc, s.rc);
  }
  EXPECT_EQ(put(hconn_, small, "x").rc, VXRC_PUT_INHIBITED);
  std::string text;
  EXPECT_EQ(get(hconn_, small, text).rc, VXRC_GET_INHIBITED);
  EXPECT_EQ(inquireInt(hconn_, small, VXIA_INHIBIT_GET, c), 1);
  // A character attribute goes through the same call with no integers and one character area. The
  // value is padded with blanks to the attribute's 64 bytes.
  VXLONG selector = VXCA_TRIGGER_DATA;
  char data[64];
  setField(data, 64, "wake me", ' ');
  VXSET(hconn_, small, 1, &selector, 0, nullptr, 64, data, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(inquireText(hconn_, small, VXCA_TRIGGER_DATA, 64, c), "wake me");
  // Several selectors in one inquiry, with the character ones packed.
  const VXLONG selectors[] = {VXIA_MAX_Q_DEPTH, VXCA_Q_DESC, VXIA_Q_TYPE, VXCA_CREATION_DATE};
  // Integers and characters are returned in two separate areas, each in the order of its own
  // selectors. ints gets the maximum depth and the queue type; chars gets 64 bytes of description
  // and then 12 of creation date, 76 in all, so the date begins at offset 64.
  VXLONG ints[2] = {};
  char chars[76];
  VXINQ(hconn_, small, 4, selectors, 2, ints, 76, chars, &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(ints[0], 2);
  EXPECT_EQ(ints[1], VXQT_LOCAL);
  EXPECT_EQ(std::string(chars + 64, 2), "20");
  // Two of the selectors are integers and there is room for one, so the call is refused.
  VXINQ(hconn_, small, 4, selectors, 1, ints, 76, chars, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_INT_ATTR_COUNT_TOO_SMALL);
  VXHOBJ out = openOk("Q1", VXOO_OUTPUT);
  inquireInt(hconn_, out, VXIA_CURRENT_Q_DEPTH, c);
  EXPECT_EQ(c.rc, VXRC_NOT_OPEN_FOR_INQUIRE);
  // An alias has no messages and therefore no depth to report, but it does tell the name of its
  // base queue.
  VXHOBJ alias = openOk("A1", VXOO_INQUIRE);
  inquireInt(hconn_, alias, VXIA_CURRENT_Q_DEPTH, c);
  EXPECT_EQ(c.rc, VXRC_SELECTOR_NOT_FOR_TYPE);
  EXPECT_EQ(inquireText(hconn_, alias, VXCA_BASE_Q_NAME, 48, c), "Q1");
}

TEST_F(QueueManagerTest, UncommittedLimit) {
  AdminSession admin;
  std::string error;
  ASSERT_TRUE(admin.open("", error) && admin.alterQueueManager({{"max-uncommitted", "3"}}, error)) << error;
  Codes c;
  // Connects again after the change, so that the connection under test is one made with the new
  // limit in force.
  VXDISC(&hconn_, &c.cc, &c.rc);
  hconn_ = connect("", c);
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(put(hconn_, q, "u", VXPMO_SYNCPOINT).cc, VXCC_OK);
  EXPECT_EQ(put(hconn_, q, "u", VXPMO_SYNCPOINT).rc, VXRC_SYNCPOINT_LIMIT_REACHED);
  // A put outside the unit does not count towards the limit of 3 and goes through while the unit
  // is full.
  EXPECT_EQ(put(hconn_, q, "outside").cc, VXCC_OK);
  std::string text;
  // Gets under syncpoint count together with puts, so the full unit refuses this one as well. The
  // commit ends the unit, and the same get then succeeds in a new one.
  EXPECT_EQ(get(hconn_, q, text, VXGMO_SYNCPOINT).rc, VXRC_SYNCPOINT_LIMIT_REACHED);
  VXCMIT(hconn_, &c.cc, &c.rc);
  EXPECT_EQ(get(hconn_, q, text, VXGMO_SYNCPOINT).cc, VXCC_OK);
}

TEST_F(QueueManagerTest, BrowseWithACursor) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE);
  for (const char* t : {"one", "two", "three"}) ASSERT_EQ(put(hconn_, q, t).cc, VXCC_OK);
  std::string text, seen;
  // Browsing leaves the messages in place. VXGMO_BROWSE_FIRST puts the cursor on the first message
  // and each VXGMO_BROWSE_NEXT moves it on, until the end is reported as no message available.
  ASSERT_EQ(get(hconn_, q, text, VXGMO_BROWSE_FIRST).cc, VXCC_OK);
  seen += text;
  while (get(hconn_, q, text, VXGMO_BROWSE_NEXT).cc == VXCC_OK) seen += "," + text;
  EXPECT_EQ(seen, "one,two,three");
  // The cursor goes back to "one" and on to "two", so the get under the cursor removes a message
  // from the middle of the queue.
  ASSERT_EQ(get(hconn_, q, text, VXGMO_BROWSE_FIRST).cc, VXCC_OK);
  ASSERT_EQ(get(hconn_, q, text, VXGMO_BROWSE_NEXT).cc, VXCC_OK);
  ASSERT_EQ(get(hconn_, q, text, VXGMO_MSG_UNDER_CURSOR).cc, VXCC_OK);  // takes "two"
  EXPECT_EQ(text, "two");
  // The message at the cursor is gone and the cursor does not slide to a neighbour, so a second
  // get there has nothing to take. An ordinary get still starts from the head.
  EXPECT_EQ(get(hconn_, q, text, VXGMO_MSG_UNDER_CURSOR).rc, VXRC_NO_MSG_UNDER_CURSOR);
  ASSERT_EQ(get(hconn_, q, text).cc, VXCC_OK);
  EXPECT_EQ(text, "one");
  // Browsing and getting are separate rights of a handle. One opened for input cannot browse, and
  // one opened for browse cannot remove messages.
  VXHOBJ input = openOk("Q1", VXOO_INPUT_SHARED);
  EXPECT_EQ(get(hconn_, input, text, VXGMO_BROWSE_FIRST).rc, VXRC_NOT_OPEN_FOR_BROWSE);
  VXHOBJ browse = openOk("Q1", VXOO_BROWSE);
  EXPECT_EQ(get(hconn_, browse, text).rc, VXRC_NOT_OPEN_FOR_INPUT);
}

TEST_F(QueueManagerTest, ModelQueuesMakeDynamicQueues) {
  struct Case { const char* model; const char* pattern; bool temporary; };
  const Case cases[] = {{"VXQM.DEFAULT.MODEL", "AVX.*", true}, {"TEMPLATE", "MINE.*", false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.model);
    VXOD od = VXOD_DEFAULT;
    setField(od.Name, 48, k.model);
    setField(od.DynamicQueueName, 48, k.pattern);
    VXHOBJ h = VXHO_NONE;
    Codes c;
    VXOPEN(hconn_, &od, VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_INQUIRE, &h, &c.cc, &c.rc);
    ASSERT_EQ(c.cc, VXCC_OK);
    // The open has replaced the model's name in the descriptor with the name of the queue it made.
    std::string name = fieldText(od.Name, 48);
    // Drops the final star: "AVX.*" gives the prefix "AVX.", and the new name must begin with it
    // and be longer.
    std::string prefix(k.pattern, std::strlen(k.pattern) - 1);
    EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
    EXPECT_GT(name.size(), prefix.size());
    // The expected definition types are 3 for a temporary queue and 2 for a permanent one.
    EXPECT_EQ(inquireInt(hconn_, h, VXIA_DEFINITION_TYPE, c), k.temporary ? 3 : 2);
    VXMD md = VXMD_DEFAULT;
    // The persistent put serves two purposes: a temporary queue must refuse it, and on the
    // permanent queue it leaves the message that makes the plain delete below fail.
    md.Persistence = VXPER_PERSISTENT;
    EXPECT_EQ(put(hconn_, h, "p", VXPMO_NO_SYNCPOINT, &md).rc,
              k.temporary ? VXRC_PERSISTENT_NOT_ALLOWED : VXRC_NONE);
    if (!k.temporary) {
      // The first close is expected to fail, and going through a copy keeps h as it is for the
      // second. VXCO_DELETE refuses a queue that holds messages, while VXCO_DELETE_PURGE removes
      // both.
      VXHOBJ copy = h;
      VXCLOSE(hconn_, &copy, VXCO_DELETE, &c.cc, &c.rc);
      EXPECT_EQ(c.rc, VXRC_Q_NOT_EMPTY);
      VXCLOSE(hconn_, &h, VXCO_DELETE_PURGE, &c.cc, &c.rc);
    } else {
      VXCLOSE(hconn_, &h, VXCO_NONE, &c.cc, &c.rc);
    }
    EXPECT_EQ(c.cc, VXCC_OK);
    open(hconn_, name, VXOO_OUTPUT, c);
    EXPECT_EQ(c.rc, VXRC_UNKNOWN_OBJECT_NAME);  // gone with its close
  }
  Codes c;
  VXHOBJ q1 = openOk("Q1", VXOO_OUTPUT);
  VXCLOSE(hconn_, &q1, VXCO_DELETE, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_OPTION_NOT_VALID_FOR_TYPE);  // a predefined queue stays
}

TEST_F(QueueManagerTest, AliasReachesItsBase) {
  VXOD od = VXOD_DEFAULT;
  setField(od.Name, 48, "A1");
  VXHOBJ a = VXHO_NONE;
  Codes c;
  // The open is made with the alias's own name. The resolved fields then tell where the messages
  // will really go.
  VXOPEN(hconn_, &od, VXOO_OUTPUT | VXOO_RESOLVE_NAMES | VXOO_SET, &a, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(fieldText(od.ResolvedQueueName, 48), "Q1");
  EXPECT_EQ(fieldText(od.ResolvedQueueManagerName, 48), "TQM");
  VXMD md = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  VXPUT(hconn_, a, &md, &pmo, 3, "via", &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(fieldText(pmo.ResolvedQueueName, 48), "Q1");
  VXHOBJ q = openOk("Q1", VXOO_INPUT_SHARED);
  std::string text;
  ASSERT_EQ(get(hconn_, q, text).cc, VXCC_OK);
  EXPECT_EQ(text, "via");
  // The alias's own inhibit holds only through the alias.
  VXLONG selector = VXIA_INHIBIT_PUT, one = 1;
  VXSET(hconn_, a, 1, &selector, 1, &one, 0, nullptr, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(put(hconn_, a, "x").rc, VXRC_PUT_INHIBITED);
  // An alias can be defined before its target exists. The missing base is found when the alias is
  // opened, with a reason different from the one for an unknown queue.
  root_.define("A2", "alias", "target=NOWHERE");
  open(hconn_, "A2", VXOO_OUTPUT, c);
  EXPECT_EQ(c.rc, VXRC_UNKNOWN_ALIAS_BASE_Q);
}

TEST_F(QueueManagerTest, DistributionListReportsEachDestination) {
  // The middle name is the unknown one, so that the checks can tell whether each response lands at
  // the position of its own destination.
  VXOR records[3] = {};
  setField(records[0].QueueName, 48, "Q1");
  setField(records[1].QueueName, 48, "NOSUCH");
  setField(records[2].QueueName, 48, "FIFO");
  VXRR responses[3] = {};
  VXOD od = VXOD_DEFAULT;
  // The list fields belong to version 2 of the descriptor, so the version has to be raised along
  // with them.
  od.Version = VXOD_VERSION_2;
  od.RecordCount = 3;
  od.ObjectRecordAddress = records;
  od.ResponseRecordAddress = responses;
  VXHOBJ list = VXHO_NONE;
  Codes c;
  VXOPEN(hconn_, &od, VXOO_OUTPUT, &list, &c.cc, &c.rc);
  // One bad destination does not stop the others. The open returns a usable handle with a warning,
  // and the reason sends the caller to the response records for the single results.
  EXPECT_EQ(c.cc, VXCC_WARNING);
  EXPECT_EQ(c.rc, VXRC_MULTIPLE_REASONS);
  EXPECT_EQ(od.KnownDestinationCount, 2);
  EXPECT_EQ(od.InvalidDestinationCount, 1);
  EXPECT_EQ(responses[1].ReasonCode, VXRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(responses[2].CompletionCode, VXCC_OK);

  // One 24-byte entry per destination is the whole record here, because VXPMRF_MSG_ID is the one
  // field announced in RecordFields. The put writes the generated identifiers into it.
  VXBYTE pmr[3][24] = {};
  VXRR putResponses[3] = {};
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Version = VXPMO_VERSION_2;
  pmo.Options = VXPMO_NEW_MSG_ID;
  pmo.RecordCount = 3;
  pmo.RecordFields = VXPMRF_MSG_ID;
  pmo.PutMessageRecordAddress = pmr;
  pmo.ResponseRecordAddress = putResponses;
  VXMD md = VXMD_DEFAULT;
  // The list still counts three destinations, so the put reports the failed one again at its own
  // index and delivers to the other two.
  VXPUT(hconn_, list, &md, &pmo, 4, "fan!", &c.cc, &c.rc);
  EXPECT_EQ(c.cc, VXCC_WARNING);
  EXPECT_EQ(pmo.KnownDestinationCount, 2);
  EXPECT_EQ(putResponses[1].ReasonCode, VXRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(putResponses[0].CompletionCode, VXCC_OK);
  EXPECT_NE(std::memcmp(pmr[0], pmr[2], 24), 0);  // each queue got its own id
  // Index 1 has no queue to read from. For the others, the identifier returned in the put record
  // must find the message in the queue of the same index.
  for (int i : {0, 2}) {
    VXHOBJ q = openOk(i == 0 ? "Q1" : "FIFO", VXOO_INPUT_SHARED);
    VXMD got = VXMD_DEFAULT;
    std::memcpy(got.MessageId, pmr[i], 24);
    std::string text;
    ASSERT_EQ(get(hconn_, q, text, VXGMO_NO_SYNCPOINT, &got).cc, VXCC_OK);
    EXPECT_EQ(text, "fan!");
  }
}

TEST_F(QueueManagerTest, PutOneOpensPutsAndCloses) {
  VXOD od = VXOD_DEFAULT;
  setField(od.Name, 48, "Q1");
  VXMD md = VXMD_DEFAULT;
  md.MessageType = VXMT_REQUEST;
  VXPMO pmo = VXPMO_DEFAULT;
  Codes c;
  // A request needs to say where the reply goes. The refused call leaves the records usable, and
  // the retry differs only in that field.
  VXPUT1(hconn_, &od, &md, &pmo, 2, "hi", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_MISSING_REPLY_TO_Q);
  setField(md.ReplyToQueueName, 48, "REPLIES");
  VXPUT1(hconn_, &od, &md, &pmo, 2, "hi", &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  // The queue manager's name was left blank, and the put filled in its own. No queue called
  // REPLIES is defined here, so the put does not require the reply queue to exist.
  EXPECT_EQ(fieldText(md.ReplyToQueueManagerName, 48), "TQM");
  VXHOBJ q = openOk("Q1", VXOO_INPUT_SHARED | VXOO_INQUIRE);
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_OPEN_OUTPUT_COUNT, c), 0);  // PUT1 closed again
  std::string text;
  VXMD got = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_NO_SYNCPOINT, &got).cc, VXCC_OK);
  EXPECT_EQ(got.MessageType, VXMT_REQUEST);
  EXPECT_EQ(fieldText(got.ReplyToQueueName, 48), "REPLIES");
}

TEST_F(QueueManagerTest, ExpiredMessagesAreDiscarded) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE | VXOO_BROWSE);
  VXMD md = VXMD_DEFAULT;
  md.Expiry = 1;  // a tenth of a second
  ASSERT_EQ(put(hconn_, q, "brief", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  md = VXMD_DEFAULT;
  md.Expiry = 600;
  ASSERT_EQ(put(hconn_, q, "lasting", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
  md = VXMD_DEFAULT;
  md.Expiry = 0;
  EXPECT_EQ(put(hconn_, q, "bad", VXPMO_NO_SYNCPOINT, &md).rc, VXRC_EXPIRY_ERROR);
  // 150 milliseconds is longer than the first message's 100 and far shorter than the 60 seconds of
  // the second.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  std::string text;
  EXPECT_EQ(get(hconn_, q, text, VXGMO_BROWSE_FIRST).cc, VXCC_OK);
  EXPECT_EQ(text, "lasting");  // a browse no longer sees it either
  VXMD got = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, q, text, VXGMO_NO_SYNCPOINT, &got).cc, VXCC_OK);
  EXPECT_EQ(text, "lasting");
  // The remaining time comes back in tenths of a second. About 598 would be usual after the sleep,
  // and the lower bound leaves some ten seconds for a slow machine.
  EXPECT_GT(got.Expiry, 500);
  EXPECT_LE(got.Expiry, 600);
  Codes c;
  // The expired message was not delivered to anyone, yet it no longer counts in the depth.
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 0);
}

TEST_F(QueueManagerTest, ContextIsSetPassedOrLeftOut) {
  // The three handles play different parts: in remembers the context of what it gets, out may pass
  // such a context on, and source may write any context it likes.
  VXHOBJ in = openOk("Q1", VXOO_INPUT_SHARED | VXOO_SAVE_ALL_CONTEXT);
  VXHOBJ out = openOk("FIFO", VXOO_OUTPUT | VXOO_PASS_ALL_CONTEXT | VXOO_SET_ALL_CONTEXT);
  VXHOBJ source = openOk("Q1", VXOO_OUTPUT | VXOO_SET_ALL_CONTEXT);
  VXMD md = VXMD_DEFAULT;
  setField(md.UserId, 12, "alice", ' ');
  setField(md.PutApplicationName, 28, "origin-app", ' ');
  std::memcpy(md.PutDate, "19991231", 8);
  ASSERT_EQ(put(hconn_, source, "ctx", VXPMO_SET_ALL_CONTEXT, &md).cc, VXCC_OK);
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = VXPMO_PASS_ALL_CONTEXT;
  // Names the handle whose saved context the put should copy. The put is made twice: it fails
  // before the first get through that handle and succeeds after it.
  pmo.ContextHandle = in;
  Codes c;
  VXMD pass = VXMD_DEFAULT;
  VXPUT(hconn_, out, &pass, &pmo, 1, "p", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_CONTEXT_NOT_AVAILABLE);  // nothing got through the handle yet
  std::string text;
  ASSERT_EQ(get(hconn_, in, text).cc, VXCC_OK);
  VXPUT(hconn_, out, &pass, &pmo, 1, "p", &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  ASSERT_EQ(put(hconn_, out, "n", VXPMO_NO_CONTEXT).cc, VXCC_OK);
  ASSERT_EQ(put(hconn_, out, "d").cc, VXCC_OK);
  VXHOBJ check = openOk("FIFO", VXOO_INPUT_SHARED);
  struct Expect { const char* user; const char* app; const char* date; };
  // FIFO gives the messages in order of arrival: "p" with the context passed on from the first
  // message, then "n" put without context, whose fields are empty. The third, with the default
  // context, is checked after the loop because its values depend on the user running the test.
  const Expect expected[] = {{"alice", "origin-app", "19991231"}, {"", "", ""}};
  for (const auto& e : expected) {
    // Starts from the defaults each time, because identifiers left from the message before would
    // make the get look for that one.
    VXMD got = VXMD_DEFAULT;
    ASSERT_EQ(get(hconn_, check, text, VXGMO_NO_SYNCPOINT, &got).cc, VXCC_OK);
    EXPECT_EQ(fieldText(got.UserId, 12), e.user);
    EXPECT_EQ(fieldText(got.PutApplicationName, 28), e.app);
    EXPECT_EQ(fieldText(got.PutDate, 8), e.date);
  }
  VXMD got = VXMD_DEFAULT;
  ASSERT_EQ(get(hconn_, check, text, VXGMO_NO_SYNCPOINT, &got).cc, VXCC_OK);
  // The field holds 12 characters, so a longer user name is compared by its first 12.
  EXPECT_EQ(fieldText(got.UserId, 12), os::userName().substr(0, 12));
  EXPECT_EQ(got.PutApplicationType, VXAT_UNIX);
  EXPECT_EQ(fieldText(got.PutApplicationName, 28), "qm_test");
  VXPMO bad = VXPMO_DEFAULT;
  bad.Options = VXPMO_SET_ALL_CONTEXT;
  // Asking for the context on the put is not enough: the handle must also have been opened with
  // the matching option.
  VXHOBJ plain = openOk("Q1", VXOO_OUTPUT);
  VXPUT(hconn_, plain, &md, &bad, 1, "x", &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_NOT_OPEN_FOR_SET_ALL);
}

TEST_F(QueueManagerTest, WaitingGetWakesOnPutAndTimesOut) {
  VXHOBJ q = openOk("Q1", VXOO_INPUT_SHARED);
  std::thread putter([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Codes c;
    VXHCONN h = connect("TQM", c);
    VXHOBJ o = open(h, "Q1", VXOO_OUTPUT, c);
    put(h, o, "late");
    VXDISC(&h, &c.cc, &c.rc);
  });
  std::string text;
  auto start = std::chrono::steady_clock::now();
  // Waits up to 5 seconds for a put that comes after about 50 milliseconds. Staying below 4
  // seconds shows that the put woke the get, not the end of the interval.
  Codes c = get(hconn_, q, text, VXGMO_WAIT, nullptr, 5000);
  auto waited = std::chrono::steady_clock::now() - start;
  putter.join();
  EXPECT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(text, "late");
  EXPECT_LT(waited, std::chrono::seconds(4));
  start = std::chrono::steady_clock::now();
  // The queue is empty and no one puts, so the get has to last the full 100 milliseconds before it
  // gives up.
  c = get(hconn_, q, text, VXGMO_WAIT, nullptr, 100);
  waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(c.rc, VXRC_NO_MSG_AVAILABLE);
  EXPECT_GE(waited, std::chrono::milliseconds(100));
}

TEST_F(QueueManagerTest, RestartKeepsOnlyPersistentMessages) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT);
  for (VXLONG persistence : {VXPER_PERSISTENT, VXPER_NOT_PERSISTENT, VXPER_PERSISTENT}) {
    VXMD md = VXMD_DEFAULT;
    md.Persistence = persistence;
    ASSERT_EQ(put(hconn_, q, persistence == VXPER_PERSISTENT ? "kept" : "gone", VXPMO_NO_SYNCPOINT, &md).cc,
              VXCC_OK);
  }
  std::string error;
  ASSERT_TRUE(startQueueManager("TQM", error)) << error;  // already running: nothing happens
  Codes c;
  VXHOBJ probe = openOk("Q1", VXOO_INQUIRE);
  // Still 3: starting a queue manager that is already running must not discard the non-persistent
  // message.
  EXPECT_EQ(inquireInt(hconn_, probe, VXIA_CURRENT_Q_DEPTH, c), 3);
  ASSERT_TRUE(stopQueueManager("TQM", error) && startQueueManager("TQM", error)) << error;
  // The stop broke this connection, but its handle still has to be released. Counting and reading
  // are done through a new one.
  VXDISC(&hconn_, &c.cc, &c.rc);
  std::thread([&] {
    VXHCONN h = connect("TQM", c);
    VXHOBJ in = open(h, "Q1", VXOO_INPUT_SHARED | VXOO_INQUIRE, c);
    EXPECT_EQ(inquireInt(h, in, VXIA_CURRENT_Q_DEPTH, c), 2);
    std::string text;
    while (get(h, in, text).cc == VXCC_OK) EXPECT_EQ(text, "kept");
    VXDISC(&h, &c.cc, &c.rc);
  }).join();
  hconn_ = connect("", c);
}

TEST_F(QueueManagerTest, MatchesGroupAndSequence) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED);
  VXBYTE group[24] = {};
  for (int seq = 1; seq <= 3; ++seq) {
    VXMD md = VXMD_DEFAULT;
    // Flags and sequence number are set by the program: 1 and 2 are marked as parts of the group
    // and 3 as its last.
    md.MessageFlags = seq == 3 ? VXMF_LAST_MSG_IN_GROUP : VXMF_MSG_IN_GROUP;
    md.MessageSequenceNumber = seq;
    // The first put leaves the group identifier empty, and the queue manager makes one and returns
    // it in md. The later puts have to copy that value, or they would not join the same group.
    if (seq > 1) std::memcpy(md.GroupId, group, 24);
    ASSERT_EQ(put(hconn_, q, "part" + std::to_string(seq), VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    if (seq == 1) std::memcpy(group, md.GroupId, 24);  // the queue manager made one
  }
  EXPECT_FALSE(std::all_of(group, group + 24, [](VXBYTE b) { return b == 0; }));
  VXMD md = VXMD_DEFAULT;
  std::memcpy(md.GroupId, group, 24);
  // Asks for the last part while the first two are still ahead of it, so the match must pass over
  // them.
  md.MessageSequenceNumber = 3;
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.MatchOptions = VXMO_MATCH_GROUP_ID | VXMO_MATCH_MSG_SEQ_NUMBER;
  char buffer[16];
  VXLONG length = 0;
  Codes c;
  VXGET(hconn_, q, &md, &gmo, sizeof buffer, buffer, &length, &c.cc, &c.rc);
  ASSERT_EQ(c.cc, VXCC_OK);
  EXPECT_EQ(std::string(buffer, length), "part3");
  EXPECT_EQ(gmo.GroupState, VXGS_LAST_MSG_IN_GROUP);
  gmo.MatchOptions = VXMO_MATCH_MSG_TOKEN;
  VXGET(hconn_, q, &md, &gmo, sizeof buffer, buffer, &length, &c.cc, &c.rc);
  EXPECT_EQ(c.rc, VXRC_MATCH_OPTIONS_ERROR);
}

TEST_F(QueueManagerTest, StopOrDisconnectEndsAWaitingGet) {
  struct Case { bool stop; };
  for (const Case k : {Case{false}, Case{true}}) {
    SCOPED_TRACE(k.stop ? "stop" : "disconnect");
    Codes c;
    VXHCONN h = VXHC_UNUSABLE_HCONN;
    VXHOBJ q = VXHO_NONE;
    // The handles are made on a thread that has ended before the wait starts, and are then shared
    // by the waiter and this thread.
    std::thread([&] {
      h = connect("TQM", c);
      q = open(h, "Q1", VXOO_INPUT_SHARED, c);
    }).join();
    Codes waited;
    auto start = std::chrono::steady_clock::now();
    std::thread waiter([&] {
      std::string text;
      waited = get(h, q, text, VXGMO_WAIT, nullptr, VXWI_UNLIMITED);
    });
    // Gives the waiter time to enter its get, so that the stop or disconnect meets a get that is
    // really waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string error;
    if (k.stop) {
      ASSERT_TRUE(stopQueueManager("TQM", error)) << error;
    } else {
      // The waiter reads h by reference, so the disconnect is given a copy and cannot write to the
      // variable under it.
      VXHCONN copy = h;
      VXDISC(&copy, &c.cc, &c.rc);
      EXPECT_EQ(c.cc, VXCC_OK);
    }
    waiter.join();
    EXPECT_EQ(waited.rc, VXRC_CONNECTION_BROKEN);
    // The get was told to wait without limit, so coming back at all means that it was interrupted.
    // The bound requires that to happen promptly.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    if (k.stop) {
      // The fixture and the other tests' pattern need a running queue manager again. The broken
      // handle is still released with a disconnect.
      ASSERT_TRUE(startQueueManager("TQM", error)) << error;
      std::thread([&] { VXDISC(&h, &c.cc, &c.rc); }).join();
    }
  }
}

TEST_F(QueueManagerTest, ForeignOrDamagedDatabaseIsUnavailable) {
  if (onPostgres()) GTEST_SKIP() << "about the SQLite store's database file";
  std::string error;
  ASSERT_TRUE(createQueueManager("BROKEN", false, error)) << error;
  // Puts 8,192 bytes that are not a database in place of the real file. The write-ahead log goes
  // as well, so SQLite has no saved pages to read in its place.
  ASSERT_EQ(os::replaceFile(databasePath("BROKEN"), std::string(8192, 'z')), 0);
  os::removeFile(databasePath("BROKEN") + "-wal");
  Codes c;
  std::thread([&] { connect("BROKEN", c); }).join();
  EXPECT_EQ(c.cc, VXCC_FAILED);
  EXPECT_EQ(c.rc, VXRC_Q_MGR_NOT_AVAILABLE);
  AdminSession admin;
  // The admin side must fail too, and its error text has to name the queue manager so that an
  // operator knows which one is affected.
  EXPECT_FALSE(admin.open("BROKEN", error));
  EXPECT_NE(error.find("BROKEN"), std::string::npos) << error;
}

TEST_F(QueueManagerTest, OneHandleServesSeveralThreads) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Four threads put 50 messages each through the same connection and object handle, without a
      // lock of their own. The texts differ by thread: thread 2 writes 200 to 249.
      for (int i = 0; i < 50; ++i) EXPECT_EQ(put(hconn_, q, std::to_string(t * 100 + i)).cc, VXCC_OK);
    });
  }
  for (auto& t : threads) t.join();
  Codes c;
  EXPECT_EQ(inquireInt(hconn_, q, VXIA_CURRENT_Q_DEPTH, c), 200);
}

// Whatever bytes a caller passes as records, the calls answer with a reason
// and the queue stays usable.
TEST_F(QueueManagerTest, GarbageRecordsNeverCrash) {
  VXHOBJ q = openOk("Q1", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_INQUIRE | VXOO_SET);
  // The fixed seed makes the generator produce the same sequence in each run, so a failing round
  // can be repeated.
  std::mt19937 random(7);
  auto scramble = [&](void* p, std::size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) {
      // The first number decides whether the byte changes, about one in four, and the second gives
      // its new value. The records thus stay partly valid and reach checks beyond the first.
      if (random() % 4 == 0) b[i] = static_cast<unsigned char>(random());
    }
  };
  for (int round = 0; round < 300; ++round) {
    VXMD md = VXMD_DEFAULT;
    VXPMO pmo = VXPMO_DEFAULT;
    VXGMO gmo = VXGMO_DEFAULT;
    scramble(&md, sizeof md);
    scramble(&pmo, offsetof(VXPMO, PutMessageRecordAddress));  // addresses stay valid or null
    scramble(&gmo, sizeof gmo);
    // About half the time the structure identifier is repaired, since otherwise damage there would
    // often end the call before the other fields are looked at.
    if (random() % 2) std::memcpy(md.StructureId, "MD  ", 4);
    if (random() % 2) std::memcpy(pmo.StructureId, "PMO ", 4);
    if (random() % 2) std::memcpy(gmo.StructureId, "GMO ", 4);
    // A random interval could make the get wait for a very long time.
    gmo.WaitInterval = 0;
    // With no records announced, the put has no reason to follow the record addresses.
    pmo.RecordCount = 0;
    Codes c;
    char buffer[64] = {};
    // The lengths given to the put, the get and the inquiry stay below 64, the size of the areas
    // behind them. Garbage is confined to the descriptions, while the memory itself is as large as
    // claimed.
    VXPUT(hconn_, q, &md, &pmo, static_cast<VXLONG>(random() % 64), buffer, &c.cc, &c.rc);
    EXPECT_TRUE(c.cc == VXCC_OK || c.cc == VXCC_WARNING || c.cc == VXCC_FAILED);
    VXLONG length = 0;
    VXGET(hconn_, q, &md, &gmo, static_cast<VXLONG>(random() % 64), buffer, &length, &c.cc, &c.rc);
    EXPECT_TRUE(c.cc == VXCC_OK || c.cc == VXCC_WARNING || c.cc == VXCC_FAILED);
    VXLONG selectors[3] = {static_cast<VXLONG>(random() % 2100), static_cast<VXLONG>(random() % 60), VXIA_INHIBIT_GET};
    VXLONG ints[3] = {};
    char chars[64];
    VXINQ(hconn_, q, static_cast<VXLONG>(random() % 4), selectors, static_cast<VXLONG>(random() % 4), ints,
          static_cast<VXLONG>(random() % 64), chars, &c.cc, &c.rc);
  }
  // Random options may have placed puts or gets in a unit, so any open unit is dropped before the
  // final check.
  VXBACK(hconn_, &codes_.cc, &codes_.rc);
  VXLONG selector = VXIA_INHIBIT_GET, zero = 0;
  // Both inhibits are set to 0 so that the last put depends on nothing but the handle and the
  // queue still working.
  VXSET(hconn_, q, 1, &selector, 1, &zero, 0, nullptr, &codes_.cc, &codes_.rc);
  selector = VXIA_INHIBIT_PUT;
  VXSET(hconn_, q, 1, &selector, 1, &zero, 0, nullptr, &codes_.cc, &codes_.rc);
  EXPECT_EQ(put(hconn_, q, "still fine").cc, VXCC_OK);
}

// The plan SQLite makes for each shape of get: a search of the index that
// yields the first match, never a scan of the queue in get order (which at
// depth costs the whole queue) and no sort: the index holds the get order.
// Checked on a new database and on ones of older layouts, which gain the
// current indexes at their first open.
std::string planOf(Database& db, const std::string& sql) {
  // SQLite answers with rows describing the plan and does not run the query itself, so the
  // parameters need no values.
  Statement* explain = db.cached("EXPLAIN QUERY PLAN " + sql);
  // The error is returned in place of a plan. The searches in the caller then fail and print it.
  if (explain == nullptr) return "cannot explain: " + db.error();
  std::string plan;
  while (explain->step()) plan += explain->text(3) + "\n";
  // The statement is cached by the connection, so it has to be reset before it can be used again
  // from the start.
  explain->reset();
  return plan;
}

TEST(MatchedGet, UsesAnIndexWhateverTheMatch) {
  if (onPostgres()) GTEST_SKIP() << "about SQLite's query plans";
  // Pairs one combination of match fields with the text its plan must contain.
  struct PlanCase {
    const char* what;
    MessageMatch match;
    const char* index;
  };
  // Where two identifiers are given, one index is enough to find the candidates, and the
  // correlation index is the one expected. The cursor case has no named index: SQLite calls a
  // lookup by row number INTEGER PRIMARY KEY.
  const PlanCase cases[] = {
      {"plain get", {}, "messages_order"},
      {"message id", {.msgId = true}, "messages_msg_id"},
      {"correlation id", {.correlId = true}, "messages_correl_id"},
      {"group id and sequence", {.groupId = true, .sequence = true}, "messages_group_id"},
      {"group id", {.groupId = true}, "messages_group_id"},
      {"message and correlation id", {.msgId = true, .correlId = true}, "messages_correl_id"},
      {"correlation id after the cursor", {.correlId = true, .afterCursor = true}, "messages_correl_id"},
      {"under the cursor", {.underCursor = true}, "INTEGER PRIMARY KEY"},
  };
  // The indexes of older layouts, each made again from the current one.
  const struct {
    const char* what;
    const char* sql;
  } layouts[] = {
      {"", ""},
      {" (upgraded from version 3)",
       "DROP INDEX messages_msg_id; DROP INDEX messages_group_id; DROP INDEX messages_correl_id; "
       "CREATE INDEX messages_correl_id ON messages (qid, correl_id) "
       "WHERE correl_id <> zeroblob(24); PRAGMA user_version=3;"},
      {" (upgraded from version 4)",
       "DROP INDEX messages_group_id; DROP INDEX messages_correl_id; "
       "CREATE INDEX messages_correl_id ON messages (qid, correl_id, state, rank DESC, seq) "
       "WHERE correl_id <> zeroblob(24); "
       "CREATE INDEX messages_group_id ON messages (qid, group_id, state, rank DESC, seq) "
       "WHERE group_id <> zeroblob(24); PRAGMA user_version=4;"},
  };
  ScratchRoot root;
  for (const auto& layout : layouts) {
    // The first layout has no statements and leaves the new database as it is. For the others, the
    // current indexes are dropped, the older ones made, and user_version set back so that the next
    // open sees an older layout.
    if (*layout.sql != 0) {
      // The inner scope closes this connection before the database is opened again, and that
      // second open is the one that upgrades. It also leaves the current indexes behind for the
      // next layout's DROP statements to find.
      Database old;
      ASSERT_TRUE(old.open(databasePath("TQM"), false)) << old.error();
      ASSERT_EQ(old.exec(layout.sql), 0) << old.error();
    }
    Database db;
    ASSERT_TRUE(db.open(databasePath("TQM"), false)) << db.error();
    for (const PlanCase& c : cases) {
      SCOPED_TRACE(std::string(c.what) + layout.what);
      std::string plan = planOf(db, selectMessageSql(c.match));
      // SEARCH is SQLite's word for a lookup through an index or key, and SCAN for going through
      // all rows. TEMP B-TREE would mean that the rows are sorted after they are found.
      EXPECT_NE(plan.find(std::string("SEARCH messages USING ")), std::string::npos) << plan;
      EXPECT_NE(plan.find(c.index), std::string::npos) << plan;
      EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
      EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
    // The partial indexes leave out the empty blob that stands for a
    // missing identifier (an older index would hold an entry for each).
    for (const char* index : {"messages_correl_id", "messages_group_id"}) {
      // sqlite_master keeps the text of the CREATE statement, so the condition of a partial index
      // can be read from it.
      Statement* sql = db.cached(std::string("SELECT sql FROM sqlite_master WHERE name = '") + index + "'");
      ASSERT_TRUE(sql != nullptr && sql->step()) << index;
      // The older layouts compare with zeroblob(24), so finding the comparison with x'' also shows
      // that the upgrade replaced the index and did not merely keep one of the same name.
      EXPECT_NE(sql->text(0).find("<> x''"), std::string::npos) << index << layout.what;
      sql->reset();
    }
  }
}

// A row keeps its identifiers in their columns and the rest of its
// descriptor in md; a row written by version 4 and before also holds them
// in md, and zeros for a missing one. Rows of both forms read back whole
// and match by their identifiers.
TEST(StoredDescriptor, RowsOfEitherFormReadTheirIdentifiers) {
  if (onPostgres()) GTEST_SKIP() << "about the SQLite store's rows";
  ScratchRoot root;
  root.define("Q");
  VXMD older = VXMD_DEFAULT;
  std::memcpy(older.MessageId, "older message id........", 24);
  std::memcpy(older.CorrelationId, "older correlation id....", 24);
  older.Persistence = VXPER_PERSISTENT;
  {
    Database db;
    ASSERT_TRUE(db.open(databasePath("TQM"), false)) << db.error();
    // The row is written past the store so that it has the older form: md holds the full
    // descriptor with its identifiers, and the missing group identifier is 24 zero bytes. The
    // SELECT looks up the queue's number by its name.
    Statement* insert = db.cached(
        "INSERT INTO messages (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data) "
        "SELECT qid, 0, 0, 0, 1, ?, ?, zeroblob(24), 1, ?, 'old' FROM queues WHERE name = 'Q'");
    std::string packed = packDescriptor(older);
    ASSERT_NE(insert, nullptr);
    insert->bindBlob(1, older.MessageId, 24).bindBlob(2, older.CorrelationId, 24).bindBlob(3, packed.data(), packed.size());
    // The inner scope ends soon after this, closing the direct connection before the queue
    // manager's own calls read the row.
    ASSERT_EQ(insert->run(), 101) << db.error();  // SQLITE_DONE
    ASSERT_EQ(db.exec("UPDATE messages SET msg_seq = 1 WHERE seq = -(SELECT qid FROM queues WHERE name = 'Q')"), 0);
  }
  Codes c;
  VXHCONN h = connect("", c);
  VXHOBJ q = open(h, "Q", VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE, c);
  VXMD newer = VXMD_DEFAULT;
  std::memcpy(newer.CorrelationId, "newer correlation id....", 24);
  std::memcpy(newer.GroupId, "newer group id..........", 24);
  newer.Version = VXMD_VERSION_2;
  // The put writes the generated message identifier back into newer, which the cases below use as
  // the expected value.
  ASSERT_EQ(put(h, q, "new", VXPMO_NO_SYNCPOINT, &newer).cc, VXCC_OK);
  ASSERT_EQ(put(h, q, "plain").cc, VXCC_OK);
  const struct {
    const char* text;
    // A reference, so the cases compare with the full descriptors, including what the put added to
    // newer.
    const VXMD& expected;
    VXLONG match;
  } cases[] = {
      {"old", older, VXMO_MATCH_CORREL_ID},
      {"new", newer, VXMO_MATCH_CORREL_ID},
      {"new", newer, VXMO_MATCH_GROUP_ID},
      {"old", older, VXMO_MATCH_MSG_ID},
      {"new", newer, VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.text) + " by " + std::to_string(k.match));
    VXMD md = VXMD_DEFAULT;
    md.Version = VXMD_VERSION_2;
    std::memcpy(md.MessageId, k.expected.MessageId, 24);
    std::memcpy(md.CorrelationId, k.expected.CorrelationId, 24);
    std::memcpy(md.GroupId, k.expected.GroupId, 24);
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.Version = VXGMO_VERSION_2;
    // Browsing leaves the messages on the queue, so the same one can be found again under another
    // identifier. Each call starts from the first message and does not depend on the cursor's
    // earlier place.
    gmo.Options = VXGMO_BROWSE_FIRST;
    gmo.MatchOptions = k.match;
    char buffer[16] = {};
    VXLONG length = 0;
    VXGET(h, q, &md, &gmo, sizeof buffer, buffer, &length, &c.cc, &c.rc);
    ASSERT_EQ(c.cc, VXCC_OK) << c.rc;
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(length)), k.text);
    EXPECT_EQ(std::memcmp(md.MessageId, k.expected.MessageId, 24), 0);
    EXPECT_EQ(std::memcmp(md.CorrelationId, k.expected.CorrelationId, 24), 0);
    EXPECT_EQ(std::memcmp(md.GroupId, k.expected.GroupId, 24), 0);
  }
  // The plain message: its missing identifiers read as zeros, its own one
  // as generated.
  std::string text;
  VXMD md;
  // These gets remove the messages in order of arrival. md is declared outside the loop because
  // the checks after it look at the last one, "plain".
  for (const char* expected : {"old", "new", "plain"}) {
    // Without the reset, the identifiers of the message just taken would be used to match the
    // next.
    md = VXMD_DEFAULT;
    md.Version = VXMD_VERSION_2;
    ASSERT_EQ(get(h, q, text, VXGMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
    EXPECT_EQ(text, expected);
  }
  const VXBYTE none[24] = {};
  EXPECT_EQ(std::memcmp(md.CorrelationId, none, 24), 0);
  EXPECT_EQ(std::memcmp(md.GroupId, none, 24), 0);
  EXPECT_NE(std::memcmp(md.MessageId, none, 24), 0);
  VXDISC(&h, &c.cc, &c.rc);
}

// Commits of persistent messages share their log flushes, but none returns
// before a sync that began after its own log writes has completed: the file
// layer records every write and sync of the log, and each thread checks,
// after each call that made something persistent visible, that all it
// wrote is covered. (A killed process cannot show a missing flush: the
// page cache survives it.) Calls on non-persistent messages do not sync.
TEST(GroupCommit, NoPersistentCommitReturnsBeforeItsLogIsSynced) {
  if (onPostgres()) GTEST_SKIP() << "about the SQLite store's log";
  ScratchRoot root;
  root.define("Q", "local", "max-depth=100000");
  logRecord::start();
  {
    Codes c;
    VXHCONN h = connect("", c);
    VXHOBJ q = open(h, "Q", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
    VXMD md = VXMD_DEFAULT;
    md.Persistence = VXPER_NOT_PERSISTENT;
    // Counted after connecting and opening, so that log syncs caused by those calls do not disturb
    // the comparison.
    std::uint64_t before = logRecord::syncs();
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(put(h, q, "light", VXPMO_NO_SYNCPOINT, &md).cc, VXCC_OK);
      std::string text;
      ASSERT_EQ(get(h, q, text).cc, VXCC_OK);
    }
    EXPECT_EQ(logRecord::syncs(), before);
    VXDISC(&h, &c.cc, &c.rc);
  }
  constexpr int kThreads = 6, kRounds = 30;
  // The threads count their problems here and the main thread checks the totals once all have
  // ended.
  std::atomic<int> unsynced{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      Codes c;
      VXHCONN h = connect("", c);
      VXHOBJ q = open(h, "Q", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
      if (c.cc != VXCC_OK) ++failed;
      // Has to run on the thread that made the call and straight after it, since it asks about the
      // log writes of the calling thread.
      auto check = [&](const Codes& result) {
        if (result.cc != VXCC_OK) ++failed;
        if (!logRecord::callerWritesSynced()) ++unsynced;
      };
      VXMD md = VXMD_DEFAULT;
      md.Persistence = VXPER_PERSISTENT;
      for (int i = 0; i < kRounds; ++i) {
        VXMD one = md;
        check(put(h, q, "alone", VXPMO_NO_SYNCPOINT, &one));
        for (int k = 0; k < 3; ++k) {
          VXMD unit = md;
          // A put inside the unit makes nothing visible yet, so just its success is checked. The
          // sync is due at the commit, which goes through check.
          if (put(h, q, "in a unit", VXPMO_SYNCPOINT, &unit).cc != VXCC_OK) ++failed;
        }
        Codes committed;
        VXCMIT(h, &committed.cc, &committed.rc);
        check(committed);
        std::string text;
        // Removing a persistent message is a lasting change too, so this get is held to the same
        // rule. Each round adds four messages and takes one, so 6 threads of 30 rounds leave 540,
        // far below the queue's limit.
        check(get(h, q, text));
      }
      VXDISC(&h, &c.cc, &c.rc);
    });
  }
  for (auto& t : threads) t.join();
  logRecord::stop();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(unsynced.load(), 0);
  // Shows that the recorder saw syncs at all. Without this, a recorder that noticed nothing could
  // also leave unsynced at zero.
  EXPECT_GT(logRecord::syncs(), 0u);
}

TEST(Checkpoint, TheLogStartsOverUnderASteadyStreamOfWriters) {
  if (onPostgres()) GTEST_SKIP() << "about the SQLite store's log";
  // Two connections put and get without a pause, so that some writer is
  // always at work while the log is copied back beside it: the log must
  // still start over (the file keeps its largest size), at about 4,000
  // pages, not grow with every message.
  ScratchRoot root;
  root.define("Q", "local", "max-depth=100000");
  // SQLite names the write-ahead log after the database file with "-wal" added.
  const std::string log = databasePath("TQM") + "-wal";
  constexpr int kPairs = 4000;
  std::atomic<int> failed{0};
  std::atomic<std::int64_t> largest{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t) {
    threads.emplace_back([&] {
      Codes c;
      VXHCONN h = connect("", c);
      VXHOBJ q = open(h, "Q", VXOO_OUTPUT | VXOO_INPUT_SHARED, c);
      if (c.cc != VXCC_OK) ++failed;
      const std::string payload(1024, 'w');
      VXMD md = VXMD_DEFAULT;
      md.Persistence = VXPER_NOT_PERSISTENT;
      // Every message is taken again right after it is put, so the queue stays short and growth of
      // the log comes from the number of changes, not from stored data.
      for (int i = 0; i < kPairs; ++i) {
        VXMD one = md;
        std::string text;
        if (put(h, q, payload, VXPMO_NO_SYNCPOINT, &one).cc != VXCC_OK || get(h, q, text).cc != VXCC_OK) ++failed;
      }
      std::error_code error;
      // Measured while this connection is still open, because SQLite normally deletes the log when
      // the last connection closes. With the error argument, a missing file sets error and does
      // not throw.
      auto size = static_cast<std::int64_t>(std::filesystem::file_size(log, error));
      if (!error && size > largest.load()) largest.store(size);
      VXDISC(&h, &c.cc, &c.rc);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_GT(largest.load(), 0);
  // A log entry is a 4,096-byte page and a 24-byte header, so the bound is 6,000 entries or
  // 24,720,000 bytes, half as much again as the 4,000 expected. If the 16,000 puts and gets added
  // just one page each to a log that did not start over, it would reach 65,920,000.
  EXPECT_LT(largest.load(), 6000 * (4096 + 24)) << largest.load();
}

TEST(DescriptorBlob, RoundTripsAndRefusesDamage) {
  // A descriptor as a put stores it.
  VXMD md = VXMD_DEFAULT;
  std::memcpy(md.MessageId, "0123456789abcdefghijklmn", 24);
  md.Priority = 7;
  std::memcpy(md.UserId, "alice       ", 12);
  std::memset(md.ApplicationIdData, ' ', 32);
  md.PutApplicationType = VXAT_UNIX;
  std::memcpy(md.PutApplicationName, "orders                      ", 28);
  std::memcpy(md.PutDate, "20261225", 8);
  std::memcpy(md.PutTime, "12000000", 8);
  std::memset(md.ApplicationOriginData, ' ', 4);
  std::string packed = packDescriptor(md);
  // The usual descriptor must shrink to less than a quarter of the structure, since each stored
  // message carries one.
  EXPECT_LT(packed.size(), sizeof md / 4);
  VXMD back;
  ASSERT_TRUE(unpackDescriptor(packed.data(), packed.size(), back));
  // Compares the whole structure byte by byte, so a field that the packing forgot would show up
  // without being named here.
  EXPECT_EQ(std::memcmp(&back, &md, sizeof md), 0);
  // The same descriptor as rows of earlier versions hold it.
  const std::string earlier(
      "\x00\x05\x4d\x44\x20\x20\x02\x07\x01\x08\x03\x04\xff\xff\xff\xff\x04\x02\x22\x02\x06\x09\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x07\x03\x01\x02\x03\x18\x30\x31\x32\x33\x34\x35\x36\x37\x38\x39\x61\x62\x63\x64\x65\x66"
      "\x67\x68\x69\x6a\x6b\x6c\x6d\x6e\x7c\x0c\x61\x6c\x69\x63\x65\x20\x20\x20\x20\x20\x20\x20\x20\x21\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x06\x03\x30\x6f\x72\x64\x65\x72\x73\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"
      "\x20\x20\x20\x20\x20\x20\x20\x20\x20\x32\x30\x32\x36\x31\x32\x32\x35\x31\x32\x30\x30\x30\x30\x30\x30\x20"
      "\x20\x20\x20\x18\x01\x01\x0b\x04\xff\xff\xff\xff",
      168);
  VXMD old;
  // The bytes must still unpack to the same descriptor, because rows written earlier remain in
  // existing databases. Their count is given explicitly: they contain a zero byte, at which a
  // string made from the literal alone would end.
  ASSERT_TRUE(unpackDescriptor(earlier.data(), earlier.size(), old));
  EXPECT_EQ(std::memcmp(&old, &md, sizeof md), 0);
  // Descriptors unlike the usual one in every byte, or in every other one
  // (the most groups), pack and read back whole too.
  for (int stride : {1, 2, 3}) {
    SCOPED_TRACE(stride);
    VXMD odd = VXMD_DEFAULT;
    auto* bytes = reinterpret_cast<unsigned char*>(&odd);
    // Flipping bits with a value other than zero changes each byte it touches, whatever the
    // default was. Stride 1 changes all bytes, stride 2 the bytes 0, 2, 4 and so on, and stride 3
    // leaves two unchanged bytes between changes.
    for (std::size_t i = 0; i < sizeof odd; i += static_cast<std::size_t>(stride)) bytes[i] ^= 0x5a;
    std::string all = packDescriptor(odd);
    ASSERT_TRUE(unpackDescriptor(all.data(), all.size(), back));
    EXPECT_EQ(std::memcmp(&back, &odd, sizeof odd), 0);
  }
  // Covers a blob one byte short, one with a byte too many, two made of nothing but 0xff bytes,
  // and an empty one. Unpacking must use up its input exactly, so a surplus byte is refused just
  // as a missing one is.
  const std::string damaged[] = {packed.substr(0, packed.size() - 1), packed + "\x01", std::string(1, '\xff'),
                                 std::string("\xff\xff\xff\xff"), std::string()};
  for (const auto& d : damaged) EXPECT_FALSE(unpackDescriptor(d.data(), d.size(), back));
}

}  // namespace
}  // namespace vx::qm::testing
