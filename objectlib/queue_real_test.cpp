// The main paths of the queue manager, queue and distribution-list classes
// against the project's real local queue manager. GVX_VX_LIB names the built
// library; each test gets its own queue-manager root with a fresh default
// queue manager.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "objectlib/distribution_list.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "platform/os/os.h"

namespace {

// Exercises connecting, opening, putting, getting, units of work and distribution lists end to
// end, so the results checked are those a live queue manager gives. Each test builds its own root
// directory, a default queue manager QM1, the queues Q1 to Q3 and a model queue through a
// command-line tool, and the directory is removed afterwards. A test usually starts from
// connected(), then binds queues to that manager by plain pointer; the manager is declared before
// its queues so that it is destroyed after them. putText() and text() carry message bodies as
// counted bytes, with no terminator.
class RealQueueManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    vx::os::setEnv("GVX_VX_LIB", VX_TEST_QM_LIBRARY);
    // The behaviour word is static, so one call serves the suite. With 1, an explicit disconnect
    // makes no backout, while destroying a manager that is still connected does.
    IvxQueueManager::setQueueManagerBehaviour(1);
  }

  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id keeps two runs apart and the test name keeps tests within one run apart:
    // process 4711 running PutsAndGetsAMessage gets "vxconn.4711.PutsAndGetsAMessage".
    root_ =
        std::filesystem::temp_directory_path() / ("vxconn." + std::to_string(vx::os::processId()) + "." + info->name());
    // Process ids come round again, so a directory left by a run that never reached TearDown is
    // cleared first. Removing a path that does not exist is not an error.
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    // Has to precede the first tool command, because std::system starts a child process that takes
    // its environment from this one.
    vx::os::setEnv("VXQM_ROOT", root_.string().c_str());
    // A failed assertion here returns from SetUp, and the framework then skips the test body but
    // still calls TearDown.
    ASSERT_EQ(vxqm("create QM1 --default"), 0);
    for (const char* q : {"Q1", "Q2", "Q3"}) ASSERT_EQ(vxqm(std::string("define queue ") + q + " -m QM1"), 0);
    ASSERT_EQ(vxqm("define queue MODEL -m QM1 --type model"), 0);
  }

  // The test body's local objects are gone by now, so its managers and queues have let go before
  // their directory is deleted.
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Returns the raw status of std::system, of which only 0 is used, as success. The arguments
  // reach the shell unquoted, so blanks separate them; standard error stays visible for diagnosis.
  static int vxqm(const std::string& args) {
    const std::string command = std::string(VX_TEST_VXQM) + " " + args + " >/dev/null";
    return std::system(command.c_str());
  }

  // A connected queue manager opened for inquiry, as the automation layer
  // makes one.
  static std::unique_ptr<IvxQueueManager> connected(const char* name = "QM1") {
    auto qm = std::make_unique<IvxQueueManager>(name);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function returning
    // void. A caller therefore gets the object even when connecting failed.
    EXPECT_TRUE(qm->connect()) << qm->reasonCode();
    EXPECT_TRUE(qm->open()) << qm->reasonCode();
    return qm;
  }

  static std::unique_ptr<IvxQueue> opened(IvxQueueManager& qm, const char* name, std::int32_t options) {
    auto q = std::make_unique<IvxQueue>();
    q->setName(name);
    q->setConnectionReference(&qm);
    // Options are set before the open because an open object refuses to change them.
    EXPECT_TRUE(q->setOpenOptions(options));
    EXPECT_TRUE(q->open()) << name << " " << q->reasonCode();
    return q;
  }

  // Takes the queue by reference to the base class, so a distribution list can be passed as well.
  // The message is local: a caller that needs the identifier must read it from the queue object or
  // from a later get.
  static bool putText(IvxQueue& q, const std::string& text, IvxPutMessageOptions* options = nullptr) {
    IvxMessage m;
    m.setPersistence(VXPER_NOT_PERSISTENT);
    m.write(static_cast<std::uint32_t>(text.size()), text.data());
    if (options != nullptr) return q.put(m, *options);
    return q.put(m);
  }

  static std::string text(const IvxMessage& m) {
    // Uses the message length and not the buffer length, which may be larger than the data
    // received.
    return std::string(reinterpret_cast<const char*>(m.bufferPointer()), m.messageLength());
  }

  std::filesystem::path root_;
};

TEST_F(RealQueueManager, ConnectsOpensAndReadsItsAttributes) {
  // The empty name selects the default queue manager, which works only because SetUp created QM1
  // with --default.
  auto qm = connected("");
  EXPECT_TRUE(qm->connectionStatus());
  EXPECT_NE(qm->connectionHandle(), 0);
  // An empty name reads as the queue manager actually connected.
  EXPECT_STREQ(qm->name().text(), "QM1");
  EXPECT_GT(qm->maximumMessageLength(), 0);
  EXPECT_EQ(qm->completionCode(), VXCC_OK);
  EXPECT_GE(qm->maximumPriority(), 0);
  EXPECT_EQ(qm->syncPointAvailability(), VXSP_AVAILABLE);
  EXPECT_TRUE(qm->disconnect());
  EXPECT_FALSE(qm->connectionStatus());
  EXPECT_EQ(qm->connectionHandle(), 0);
  EXPECT_FALSE(qm->openStatus());
}

TEST_F(RealQueueManager, SecondObjectOnTheSameQueueManagerSharesTheConnection) {
  auto first = connected();
  IvxQueueManager second("QM1");
  ASSERT_TRUE(second.connect());
  // Sharing is reported by a warning on a connect that succeeds. Where each object gets a
  // connection of its own there is nothing to share, so the test is skipped and not failed.
  if (second.reasonCode() != VXRC_ALREADY_CONNECTED) GTEST_SKIP() << "this queue manager gives each object its own";
  EXPECT_EQ(second.connectionHandle(), first->connectionHandle());
  EXPECT_FALSE(second.ownsConnection());
  // The shared handle stays usable after the second object lets go of it.
  EXPECT_TRUE(second.disconnect());
  auto q = opened(*first, "Q1", VXOO_OUTPUT);
  EXPECT_TRUE(putText(*q, "still connected")) << q->reasonCode();
  EXPECT_TRUE(first->disconnect());
  EXPECT_EQ(first->reasonCode(), VXRC_NONE);
}

TEST_F(RealQueueManager, ModelQueueMakesADynamicQueueThatCloseDeletes) {
  auto qm = connected();
  IvxQueue q;
  q.setName("MODEL");
  ASSERT_TRUE(q.setDynamicQueueName("REPLY.*"));
  q.setConnectionReference(qm.get());
  q.setOpenOptions(VXOO_INPUT_EXCLUSIVE | VXOO_OUTPUT);
  ASSERT_TRUE(q.open()) << q.reasonCode();
  // Opening the model replaces the object's name with that of the queue created. It is kept in a
  // string of its own because it is needed again after the close.
  const std::string dynamicName = q.name().text();
  // rfind with start position 0 is a prefix test: it gives 0 when the name begins with "REPLY."
  // and npos otherwise.
  EXPECT_EQ(dynamicName.rfind("REPLY.", 0), 0u) << dynamicName;
  EXPECT_TRUE(putText(q, "reply"));
  // The message put above is still on the queue, so the purging form of delete is asked for.
  q.setCloseOptions(VXCO_DELETE_PURGE);
  EXPECT_TRUE(q.close()) << q.reasonCode();
  IvxQueue again;
  again.setName(dynamicName.c_str());
  again.setConnectionReference(qm.get());
  again.setOpenOptions(VXOO_OUTPUT);
  EXPECT_FALSE(again.open());
  EXPECT_EQ(again.reasonCode(), VXRC_UNKNOWN_OBJECT_NAME);
}

TEST_F(RealQueueManager, UnknownQueueFailsToOpenWithItsReason) {
  auto qm = connected();
  IvxQueue q;
  q.setName("NO.SUCH.QUEUE");
  q.setConnectionReference(qm.get());
  q.setOpenOptions(VXOO_OUTPUT);
  EXPECT_FALSE(q.open());
  EXPECT_EQ(q.completionCode(), VXCC_FAILED);
  EXPECT_EQ(q.reasonCode(), VXRC_UNKNOWN_OBJECT_NAME);
  EXPECT_FALSE(q.openStatus());
}

TEST_F(RealQueueManager, PutsAndGetsAMessage) {
  auto qm = connected();
  // Inquire is added to output only for the currentDepth() check below; without it the depth would
  // read as undefined.
  auto out = opened(*qm, "Q1", VXOO_OUTPUT | VXOO_INQUIRE);
  auto in = opened(*qm, "Q1", VXOO_INPUT_SHARED);
  IvxPutMessageOptions pmo;
  pmo.setOptions(VXPMO_NEW_MSG_ID | VXPMO_NO_SYNCPOINT);
  ASSERT_TRUE(putText(*out, "hello, queue", &pmo)) << out->reasonCode();
  EXPECT_EQ(out->currentDepth(), 1);

  IvxMessage m;
  ASSERT_TRUE(in->get(m)) << in->reasonCode();
  EXPECT_EQ(text(m), "hello, queue");
  EXPECT_EQ(m.totalMessageLength(), 12u);
  EXPECT_FALSE(m.messageId().isNull());

  // The queue is empty now: 2033 and no data.
  IvxMessage empty;
  EXPECT_FALSE(in->get(empty));
  EXPECT_EQ(in->reasonCode(), VXRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(empty.messageLength(), 0u);
}

TEST_F(RealQueueManager, GetGrowsAnAutomaticBufferOrHonoursAGivenSize) {
  auto qm = connected();
  auto out = opened(*qm, "Q1", VXOO_OUTPUT);
  // Browse serves the truncated read, which leaves the message in place, and input serves the last
  // get, which removes it. The removing get must come last, as one message feeds all three.
  auto in = opened(*qm, "Q1", VXOO_INPUT_SHARED | VXOO_BROWSE);
  const std::string big(10000, 'x');
  ASSERT_TRUE(putText(*out, big));

  // A given size never grows: 2080 and the message stays.
  IvxMessage small;
  EXPECT_FALSE(in->get(small, 100));
  EXPECT_EQ(in->reasonCode(), VXRC_TRUNCATED_MSG_FAILED);
  EXPECT_EQ(small.bufferLength(), 100u);

  // Browsing with truncation accepted gives the first 100 bytes and 2079.
  IvxGetMessageOptions browse;
  browse.setOptions(VXGMO_BROWSE_FIRST | VXGMO_ACCEPT_TRUNCATED_MSG);
  IvxMessage cut;
  EXPECT_TRUE(in->get(cut, browse, 100));
  EXPECT_EQ(in->reasonCode(), VXRC_TRUNCATED_MSG_ACCEPTED);
  EXPECT_EQ(cut.messageLength(), 100u);
  EXPECT_EQ(cut.totalMessageLength(), 10000u);

  // A new message starts at 2048 bytes and grows to exactly the message.
  IvxMessage whole;
  ASSERT_TRUE(in->get(whole)) << in->reasonCode();
  EXPECT_EQ(whole.bufferLength(), 10000u);
  EXPECT_EQ(whole.messageLength(), 10000u);
  EXPECT_EQ(text(whole), big);
  EXPECT_EQ(in->completionCode(), VXCC_OK);
}

TEST_F(RealQueueManager, AttributesNeedTheRightOpenOptions) {
  auto qm = connected();
  auto out = opened(*qm, "Q1", VXOO_OUTPUT);
  // The refusal shows as a special value plus a reason code, so a caller has to tell
  // VXIAV_UNDEFINED from a real depth.
  EXPECT_EQ(out->currentDepth(), VXIAV_UNDEFINED);
  EXPECT_EQ(out->reasonCode(), VXRC_INCONSISTENT_OPEN_OPTIONS);

  auto inq = opened(*qm, "Q1", VXOO_INQUIRE | VXOO_SET | VXOO_OUTPUT | VXOO_RESOLVE_NAMES);
  EXPECT_EQ(inq->queueType(), VXQT_LOCAL);
  EXPECT_GT(inq->maximumDepth(), 0);
  EXPECT_STREQ(inq->resolvedQueueName().text(), "Q1");
  EXPECT_TRUE(inq->setInhibitPut(1)) << inq->reasonCode();
  EXPECT_EQ(inq->inhibitPut(), 1);
  // The inhibit was set through one queue object and stops a put through another that was already
  // open, so it acts on the queue itself.
  EXPECT_FALSE(putText(*out, "refused"));
  EXPECT_EQ(out->reasonCode(), VXRC_PUT_INHIBITED);
  EXPECT_TRUE(inq->setTriggerData("trigger text"));
  EXPECT_STREQ(inq->triggerData().text(), "trigger text");
}

TEST_F(RealQueueManager, UnitsOfWorkCommitAndBackOut) {
  auto qm = connected();
  auto out = opened(*qm, "Q1", VXOO_OUTPUT | VXOO_INQUIRE);
  IvxPutMessageOptions syncpoint;
  syncpoint.setOptions(VXPMO_SYNCPOINT);
  EXPECT_TRUE(qm->begin()) << qm->reasonCode();

  ASSERT_TRUE(putText(*out, "backed out", &syncpoint));
  EXPECT_TRUE(qm->backout()) << qm->reasonCode();
  EXPECT_EQ(out->currentDepth(), 0);

  // No second begin() is made: the put under syncpoint after the backout is enough for commit() to
  // have something to commit.
  ASSERT_TRUE(putText(*out, "committed", &syncpoint));
  EXPECT_TRUE(qm->commit()) << qm->reasonCode();
  EXPECT_EQ(out->currentDepth(), 1);
}

TEST_F(RealQueueManager, DistributionListPutsToEveryMemberInOrder) {
  auto qm = connected();
  IvxDistributionList list;
  list.setConnectionReference(qm.get());
  std::vector<std::unique_ptr<IvxQueue>> members;
  for (const char* name : {"Q1", "Q2", "Q3"}) {
    auto q = std::make_unique<IvxQueue>();
    q->setName(name);
    q->setConnectionReference(qm.get());
    // Joining appends to the list, so the order of this loop is the member order that the list's
    // records and results follow.
    q->setDistributionListReference(&list);
    members.push_back(std::move(q));
  }
  // Default open options (inquire) become output.
  ASSERT_TRUE(list.open()) << list.reasonCode();
  EXPECT_EQ(list.openOptions(), VXOO_OUTPUT);
  for (auto& q : members) EXPECT_EQ(q->completionCode(), VXCC_OK) << q->name().text();

  IvxPutMessageOptions pmo;
  pmo.setOptions(VXPMO_NEW_MSG_ID);
  ASSERT_TRUE(putText(list, "to all", &pmo)) << list.reasonCode();
  // Asking for new message identifiers makes the put add the identifier field to the options'
  // record fields. That is how each member gets back an identifier of its own.
  EXPECT_EQ(pmo.recordFields() & VXPMRF_MSG_ID, VXPMRF_MSG_ID);
  for (auto& q : members) {
    EXPECT_EQ(q->reasonCode(), VXRC_NONE) << q->name().text();
    EXPECT_FALSE(q->messageId().isNull()) << q->name().text();
  }
  EXPECT_NE(members[0]->messageId(), members[1]->messageId());

  // Each queue holds its message, with the identifier its member received.
  for (auto& q : members) {
    // Allowed although the list is open, because the member itself is not.
    q->setOpenOptions(VXOO_INPUT_SHARED);
    ASSERT_TRUE(q->open()) << q->reasonCode();  // closes the list first
    EXPECT_FALSE(list.openStatus());
    IvxMessage m;
    ASSERT_TRUE(q->get(m)) << q->reasonCode();
    EXPECT_EQ(text(m), "to all");
    EXPECT_EQ(m.messageId(), q->messageId());
  }
}

TEST_F(RealQueueManager, ThreadsUseTheirOwnQueuesOnOneConnection) {
  auto qm = connected();
  constexpr int kThreads = 3;
  constexpr int kMessages = 50;
  // One queue per thread, so a thread can get back only what it put itself, and the exclusive
  // opens do not collide.
  const char* names[kThreads] = {"Q1", "Q2", "Q3"};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The index is captured by value because the loop variable changes while threads start; the
    // rest is shared by reference and outlives the join.
    threads.emplace_back([&, t] {
      IvxQueue q;
      q.setName(names[t]);
      q.setConnectionReference(qm.get());
      q.setOpenOptions(VXOO_OUTPUT | VXOO_INPUT_EXCLUSIVE);
      if (!q.open()) {
        ++failures;
        return;
      }
      for (int i = 0; i < kMessages; ++i) {
        const std::string body = std::string(names[t]) + ":" + std::to_string(i);
        IvxMessage out;
        out.setPersistence(VXPER_NOT_PERSISTENT);
        out.write(static_cast<std::uint32_t>(body.size()), body.data());
        IvxMessage in;
        // The tests stop at the first that fails, so a refused put counts once and no get is tried
        // for it.
        if (!q.put(out) || !q.get(in) || text(in) != body) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
