// The queue manager, object, queue and distribution-list classes against the
// scripted fake queue-manager library: the paths a real queue manager cannot
// be made to take on demand (broken connections, refused record versions,
// warned commits, shared connections), checked by the exact calls made and
// the records passed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "binding/records.h"
#include "binding/testing/fake_qm.h"
#include "objectlib/queue_test_util.h"
#include "objectlib/distribution_list.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "objectlib/record_defaults.h"
#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/trace_test_util.h"

namespace {

using vx::fakeqm::Call;
using vx::fakeqm::Entry;
using vx::fakeqm::Reply;

// Checks the object classes call by call against a fake library that records what it is passed and
// plays back prepared answers. fake() loads that library once, after pointing the environment at
// it, and keeps it for the life of the process. A test queues one-time answers with push() or
// lasting ones with setStanding(), runs an operation, then compares the recorded calls and the
// codes left on the objects. reset() starts a fresh record, so it is placed after set-up calls
// that should not count. Answers are taken per entry point in order, so a failure is queued only
// once the set-up has made its own calls.
vx::fakeqm::FakeQm& fake() {
  static vx::fakeqm::FakeQmLibrary* library = [] {
    vx::os::setEnv("GVX_VX_LIB", VX_TEST_FAKE_QM);
    return new vx::fakeqm::FakeQmLibrary(VX_TEST_FAKE_QM);
  }();
  return **library;
}

// Only the two codes are set; handles, data and response records keep the defaults of a new Reply.
Reply codes(VXLONG completion, VXLONG reason) {
  Reply r;
  r.completion = completion;
  r.reason = reason;
  return r;
}

// Reduces calls to their order, for tests where the sequence matters and the arguments do not.
std::vector<Entry> entries(const std::vector<Call>& calls) {
  std::vector<Entry> out;
  for (const Call& c : calls) out.push_back(c.entry);
  return out;
}

// Fixed-width fields may be filled to the last byte with no terminator, so the length is bounded
// by the width: "QM1" in 48 bytes gives 3 characters, a full name gives 48.
std::string field(const char* bytes, std::size_t width) { return std::string(bytes, strnlen(bytes, width)); }

class Scripted : public ::testing::Test {
 protected:
  void SetUp() override {
    fake().reset();
    IvxQueueManager::setQueueManagerBehaviour(1);
    // The default versions belong to the process and are lowered by the fall-back tests, so each
    // test puts them back to the highest.
    vx::objectlib::setDefaultMessageDescriptorVersion(VXMD_CURRENT_VERSION);
    vx::objectlib::setDefaultGetOptionsVersion(VXGMO_CURRENT_VERSION);
  }
  // Restored here too, so that tests outside this fixture do not inherit a lowered default.
  void TearDown() override {
    vx::objectlib::setDefaultMessageDescriptorVersion(VXMD_CURRENT_VERSION);
    vx::objectlib::setDefaultGetOptionsVersion(VXGMO_CURRENT_VERSION);
  }

  // Leaves the manager's own object closed, so exactly one call, CONN, is recorded. Tests that
  // inquire on the manager must open it themselves.
  static std::unique_ptr<IvxQueueManager> connected(const char* name = "QM1") {
    auto qm = std::make_unique<IvxQueueManager>(name);
    EXPECT_TRUE(qm->connect());
    return qm;
  }

  static std::unique_ptr<IvxQueue> opened(IvxQueueManager& qm, const char* name, std::int32_t options) {
    return vx::objectlib::testing::openedQueue(qm, name, options);
  }

  // Returns copies, which stay usable after a later reset() of the fake.
  static std::vector<Call> callsOf(Entry entry) {
    std::vector<Call> out;
    for (const Call& c : fake().calls()) {
      if (c.entry == entry) out.push_back(c);
    }
    return out;
  }
};

// ---------------------------------------------------------------- connect

TEST_F(Scripted, ConnectUsesThePlainCallUnlessConnectOptionsAreSet) {
  struct Case {
    std::int32_t options;
    Entry entry;
  };
  // Zero takes the plain call; the two non-zero values take the extended one and must arrive
  // unchanged in the options record.
  for (const Case c : {Case{0, Entry::CONN}, Case{VXCNO_FASTPATH_BINDING, Entry::CONNX}, Case{8, Entry::CONNX}}) {
    SCOPED_TRACE(c.options);
    fake().reset();
    IvxQueueManager qm("QM1");
    qm.setConnectOptions(c.options);
    ASSERT_TRUE(qm.connect());
    const auto calls = fake().calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, c.entry);
    EXPECT_EQ(field(calls[0].queueManagerName.data(), 48), "QM1");
    // The name is passed as a full 48-byte field, and not as a short terminated string.
    EXPECT_EQ(calls[0].queueManagerName.size(), 48u);
    if (c.entry == Entry::CONNX) {
      EXPECT_EQ(calls[0].cno.Version, VXCNO_VERSION_1);
      EXPECT_EQ(calls[0].cno.Options, c.options);
      // The structure identifier is four characters with no terminator, so it is compared as
      // bytes.
      EXPECT_EQ(std::memcmp(calls[0].cno.StructureId, "CNO ", 4), 0);
    }
    EXPECT_TRUE(qm.connectionStatus());
    EXPECT_TRUE(qm.ownsConnection());
    // The fake's first connection handle is 1. The object handle stays 0 because connecting does
    // not open the manager object.
    EXPECT_EQ(qm.connectionHandle(), 1);
    EXPECT_EQ(qm.objectHandle(), 0);
  }
}

TEST_F(Scripted, SecondConnectMakesNoCallAndKeepsTheCodes) {
  auto qm = connected();
  // A warned commit gives the manager codes that differ from a fresh success, so the second
  // connect would show if it overwrote them.
  fake().push(Entry::CMIT, codes(VXCC_WARNING, VXRC_BACKED_OUT));
  EXPECT_FALSE(qm->commit());
  EXPECT_TRUE(qm->connect());
  EXPECT_EQ(qm->completionCode(), VXCC_WARNING);
  EXPECT_EQ(qm->reasonCode(), VXRC_BACKED_OUT);
  // CONN and CMIT only; the connect on a connected manager returned before reaching the library.
  EXPECT_EQ(fake().callCount(), 2u);
}

TEST_F(Scripted, FailedConnectLeavesNoHandleAndTheCallsCodes) {
  // The trace environment is in place before the services start, and the trace is read after they
  // end. The other tests that check trace text keep the same order.
  vx::support::testing::TraceEnvironment trace("connfail");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  Reply refused = codes(VXCC_FAILED, VXRC_Q_MGR_NOT_AVAILABLE);
  // A failed answer that still carries a handle shows that connect() does not keep the handle of a
  // failed call.
  refused.handle = 77;
  fake().push(Entry::CONN, refused);
  IvxQueueManager qm("QM1");
  EXPECT_FALSE(qm.connect());
  EXPECT_EQ(qm.connectionHandle(), 0);
  EXPECT_EQ(qm.reasonCode(), VXRC_Q_MGR_NOT_AVAILABLE);
  EXPECT_EQ(qm.completionCode(), VXCC_FAILED);
  xvxTermCommonServices("OVX");
  EXPECT_NE(trace.read("TRC").find("IvxQueueManager::connect (error): queue manager not available"), std::string::npos);
}

// ------------------------------------------------- sharing and disconnect

TEST_F(Scripted, SharedConnectionIsEndedOnlyByTheLastObjectOnIt) {
  // The second object is told 2002 and shares the first one's handle; in
  // either order of disconnecting, only the last one calls VXDISC.
  for (bool ownerFirst : {false, true}) {
    SCOPED_TRACE(ownerFirst);
    fake().reset();
    // A lambda called on the spot builds the one answer whose handle must be set. Both objects
    // have to receive 9, since the common handle is what marks them as sharing.
    fake().push(Entry::CONN, [] {
      Reply r;
      r.handle = 9;
      return r;
    }());
    Reply shared = codes(VXCC_WARNING, VXRC_ALREADY_CONNECTED);
    shared.handle = 9;
    fake().push(Entry::CONN, shared);
    IvxQueueManager owner("QM1");
    IvxQueueManager sharer("QM1");
    ASSERT_TRUE(owner.connect());
    ASSERT_TRUE(sharer.connect());
    EXPECT_TRUE(owner.ownsConnection());
    EXPECT_FALSE(sharer.ownsConnection());
    EXPECT_EQ(sharer.reasonCode(), VXRC_ALREADY_CONNECTED);

    IvxQueueManager& first = ownerFirst ? owner : sharer;
    // When the owner leaves first, the duty to end the connection must pass to the sharer, which
    // did not own it at the start. In the other order the owner simply keeps it.
    IvxQueueManager& last = ownerFirst ? sharer : owner;
    EXPECT_TRUE(first.disconnect());
    EXPECT_EQ(first.completionCode(), VXCC_OK);
    EXPECT_EQ(first.reasonCode(), VXRC_NONE);
    // The first to leave reports plain success although no library call was made for it.
    EXPECT_TRUE(callsOf(Entry::DISC).empty());
    EXPECT_TRUE(last.disconnect());
    const auto discs = callsOf(Entry::DISC);
    ASSERT_EQ(discs.size(), 1u);
    EXPECT_EQ(discs[0].hconn, 9);
    EXPECT_FALSE(last.connectionStatus());
  }
}

TEST_F(Scripted, SharedConnectionWithoutAnOwnerIsNeverEnded) {
  Reply shared = codes(VXCC_WARNING, VXRC_ALREADY_CONNECTED);
  // Handle 4 is reported as already connected, yet no object here made that connection.
  // Disconnecting must then only forget the handle, as whoever made it may still be using it.
  shared.handle = 4;
  fake().push(Entry::CONN, shared);
  IvxQueueManager qm("QM1");
  // A queue manager owning another connection does not make this one end.
  IvxQueueManager other("QM2");
  ASSERT_TRUE(qm.connect());
  ASSERT_TRUE(other.connect());
  EXPECT_TRUE(qm.disconnect());
  EXPECT_TRUE(callsOf(Entry::DISC).empty());
  EXPECT_FALSE(qm.connectionStatus());
}

TEST_F(Scripted, DisconnectBacksOutByTheBehaviourWord) {
  struct Case {
    std::int32_t behaviour;
    bool byDestructor;
    bool backsOut;
  };
  // Value 1 in the word drops the backout from an explicit disconnect: 1 and 7 make none, 0 and 4
  // make one. Destruction follows the other bits: with 1 it backs out, with 7, which is 1 + 2 + 4,
  // it does not.
  const Case cases[] = {
      {1, false, false}, {1, true, true}, {7, false, false}, {7, true, false}, {0, false, true}, {4, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.behaviour << (c.byDestructor ? " destructor" : " explicit"));
    fake().reset();
    IvxQueueManager::setQueueManagerBehaviour(c.behaviour);
    {
      auto qm = connected();
      // In the destructor cases nothing is called here, and the end of the block destroys the
      // manager while it is connected.
      if (!c.byDestructor) qm->disconnect();
    }
    // Where there is a backout it comes before DISC, because it needs the connection handle to be
    // valid still.
    const std::vector<Entry> expected = c.backsOut ? std::vector<Entry>{Entry::CONN, Entry::BACK, Entry::DISC}
                                                   : std::vector<Entry>{Entry::CONN, Entry::DISC};
    EXPECT_EQ(entries(fake().calls()), expected);
  }
}

TEST_F(Scripted, DisconnectClosesTheOpenObjectsFirst) {
  auto qm = connected();
  ASSERT_TRUE(qm->open());
  auto q = opened(*qm, "Q1", VXOO_OUTPUT);
  // Bound to the manager but never opened, so the disconnect must pass over it without a CLOSE.
  auto closedQueue = std::make_unique<IvxQueue>();
  closedQueue->setConnectionReference(qm.get());
  q->setCloseOptions(VXCO_DELETE);
  EXPECT_TRUE(qm->disconnect());
  EXPECT_EQ(entries(fake().calls()),
            (std::vector<Entry>{Entry::CONN, Entry::OPEN, Entry::OPEN, Entry::CLOSE, Entry::CLOSE, Entry::DISC}));
  const auto closes = callsOf(Entry::CLOSE);
  // The queue is closed first, with the delete option it was given, and the manager's own object
  // last, with none. Close options may be set while an object is open.
  EXPECT_EQ(closes[0].options, VXCO_DELETE);
  EXPECT_EQ(closes[1].options, VXCO_NONE);
  EXPECT_FALSE(q->openStatus());
  EXPECT_FALSE(qm->openStatus());
}

// ---------------------------------------------------------- units of work

TEST_F(Scripted, UnitOfWorkResultsAndCodes) {
  struct Case {
    const char* name;
    bool (IvxQueueManager::*call)();
    Entry entry;
    VXLONG completion;
    VXLONG reason;
    bool result;
  };
  // A warning does not mean the same for all three: a warned commit returns false, since the work
  // was backed out, while a warned backout or begin returns true. The codes are kept in each case.
  const Case cases[] = {
      {"commit ok", &IvxQueueManager::commit, Entry::CMIT, 0, 0, true},
      {"commit warned", &IvxQueueManager::commit, Entry::CMIT, 1, VXRC_BACKED_OUT, false},
      {"commit failed", &IvxQueueManager::commit, Entry::CMIT, 2, VXRC_HCONN_ERROR, false},
      {"backout warned", &IvxQueueManager::backout, Entry::BACK, 1, VXRC_OUTCOME_MIXED, true},
      {"backout failed", &IvxQueueManager::backout, Entry::BACK, 2, VXRC_HCONN_ERROR, false},
      {"begin warned", &IvxQueueManager::begin, Entry::BEGIN, 1, VXRC_NO_EXTERNAL_PARTICIPANTS, true},
      {"begin failed", &IvxQueueManager::begin, Entry::BEGIN, 2, VXRC_UOW_IN_PROGRESS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake().reset();
    auto qm = connected();
    // Set for each case, but only BEGIN carries a begin-options record, so only there is the 5
    // looked for.
    qm->setBeginOptions(5);
    fake().push(c.entry, codes(c.completion, c.reason));
    // The inner parentheses are needed, as a call binds tighter than the pointer-to-member
    // operator.
    EXPECT_EQ((qm.get()->*c.call)(), c.result);
    EXPECT_EQ(qm->completionCode(), c.completion);
    EXPECT_EQ(qm->reasonCode(), c.reason);
    const auto calls = callsOf(c.entry);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hconn, qm->connectionHandle());
    if (c.entry == Entry::BEGIN) {
      EXPECT_TRUE(calls[0].hasBo);
      EXPECT_EQ(calls[0].bo.Options, 5);
      EXPECT_EQ(std::memcmp(calls[0].bo.StructureId, "BO  ", 4), 0);
    }
  }
}

TEST_F(Scripted, UnitOfWorkWithoutAConnection) {
  IvxQueueManager qm("QM1");
  for (auto call : {&IvxQueueManager::commit, &IvxQueueManager::backout, &IvxQueueManager::begin}) {
    EXPECT_FALSE((qm.*call)());
    EXPECT_EQ(qm.reasonCode(), VXRC_NOT_CONNECTED);
    EXPECT_EQ(qm.completionCode(), VXCC_FAILED);
  }
  // The missing connection is found before the library is reached, so three refused operations
  // make no call.
  EXPECT_EQ(fake().callCount(), 0u);
  // With bit 2 of the behaviour word the call connects first.
  IvxQueueManager::setQueueManagerBehaviour(2);
  // The same object that was refused above now works, so the earlier failures left nothing behind
  // that blocks a later connect.
  EXPECT_TRUE(qm.commit());
  EXPECT_EQ(entries(fake().calls()), (std::vector<Entry>{Entry::CONN, Entry::CMIT}));
}

// ------------------------------------------------------ broken connection

TEST_F(Scripted, BrokenConnectionMidSessionDisconnectsAndClosesEverything) {
  enum class Op { get, put, inquire, set, open, commit, managerInquire };
  struct Case {
    const char* name;
    Op op;
    Entry entry;
  };
  const Case cases[] = {
      {"get", Op::get, Entry::GET},
      {"put", Op::put, Entry::PUT},
      {"inquire", Op::inquire, Entry::INQ},
      {"set", Op::set, Entry::SET},
      {"open", Op::open, Entry::OPEN},
      {"commit", Op::commit, Entry::CMIT},
      {"queue-manager inquire", Op::managerInquire, Entry::INQ},
  };
  // The closes made by the disconnect may fail the same way or succeed; the
  // codes left are the broken call's either way, also on the queue-manager
  // object itself.
  for (const bool closesFail : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (closesFail ? ", closes fail" : ", closes succeed"));
      fake().reset();
      auto qm = connected();
      ASSERT_TRUE(qm->open());
      auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_INQUIRE | VXOO_SET);
      IvxQueue spare;
      // Stays closed so that the open case has something to open; the other operations use q.
      spare.setName("Q2");
      spare.setConnectionReference(qm.get());
      // Queued after the set-up, which itself makes OPEN calls that would otherwise take the
      // broken answer meant for the operation under test.
      fake().push(c.entry, codes(VXCC_FAILED, VXRC_CONNECTION_BROKEN));
      // A standing answer is used because the disconnect closes more than one object, here the
      // queue and the manager.
      if (closesFail) fake().setStanding(Entry::CLOSE, codes(VXCC_FAILED, VXRC_CONNECTION_BROKEN));
      IvxMessage m;
      // Points to the object whose method is called, since that one holds the codes. This get() is
      // the smart pointer's own; the queue's get is q->get(m) below.
      IvxError* reporter = q.get();
      switch (c.op) {
        case Op::get:
          EXPECT_FALSE(q->get(m));
          break;
        case Op::put:
          EXPECT_FALSE(q->put(m));
          break;
        case Op::inquire:
          EXPECT_EQ(q->currentDepth(), VXIAV_UNDEFINED);
          break;
        case Op::set:
          EXPECT_FALSE(q->setInhibitPut(1));
          break;
        case Op::open:
          EXPECT_FALSE(spare.open());
          reporter = &spare;
          break;
        case Op::commit:
          EXPECT_FALSE(qm->commit());
          reporter = qm.get();
          break;
        case Op::managerInquire:
          // Here the reporter is also one of the objects the disconnect closes, so its own close
          // must not replace the broken-connection codes.
          EXPECT_EQ(qm->platform(), VXIAV_UNDEFINED);
          reporter = qm.get();
          break;
      }
      EXPECT_EQ(reporter->reasonCode(), VXRC_CONNECTION_BROKEN);
      EXPECT_EQ(reporter->completionCode(), VXCC_FAILED);
      EXPECT_FALSE(qm->connectionStatus());
      EXPECT_EQ(qm->connectionHandle(), 0);
      EXPECT_FALSE(q->openStatus());
      EXPECT_FALSE(qm->openStatus());
      // The handle is given back by one disconnect even though the connection is already broken.
      EXPECT_EQ(callsOf(Entry::DISC).size(), 1u);
      // The queue is closed now: a get fails at once.
      fake().reset();
      EXPECT_FALSE(q->get(m));
      EXPECT_EQ(q->reasonCode(), VXRC_NOT_OPEN);
      EXPECT_EQ(fake().callCount(), 0u);
    }
  }
}

TEST_F(Scripted, ClassLocksAreReleasedWithTheirTextAndMadeAgainOnUse) {
  vx::support::testing::TraceEnvironment trace("release");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // Using the lock first makes sure there is a resource for the release below to report.
  ASSERT_TRUE(IvxQueue::lock());
  ASSERT_TRUE(IvxQueue::unlock());
  { IvxQueueManager made("QM1"); }
  IvxQueueManager::releaseQueueManagerResources();
  IvxQueue::releaseQueueResources();
  // Nothing is left to release the second time.
  IvxQueueManager::releaseQueueManagerResources();
  IvxQueue::releaseQueueResources();
  // Connecting and locking again after the release shows that the class locks come back on demand,
  // with no separate initialisation.
  auto qm = connected();
  EXPECT_TRUE(qm->disconnect());
  EXPECT_TRUE(IvxQueue::lock());
  EXPECT_TRUE(IvxQueue::unlock());
  xvxTermCommonServices("OVX");
  const std::string text = trace.read("TRC");
  for (const char* line : {"Releasing IvxQueueManager resources", "Releasing IvxQueue resources"}) {
    const auto first = text.find(line);
    EXPECT_NE(first, std::string::npos) << line;
    // Searching again from one past the first match must find nothing, so two release calls wrote
    // the line once.
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << line;
  }
}

// ------------------------------------------------------------------ names

TEST_F(Scripted, QueueManagerNameReadsTheConnectedNameForEmptyAndStarNames) {
  struct Case {
    const char* stored;
    const char* whileConnected;
    bool inquires;
  };
  for (const Case c : {Case{"", "REAL.QM", true}, Case{"*GROUP", "REAL.QM", true}, Case{"QM1", "QM1", false}}) {
    SCOPED_TRACE(c.stored);
    fake().reset();
    Reply name;
    name.charAttrs = "REAL.QM";
    // A standing answer, so that a repeated inquiry would succeed as well and be caught by the
    // call count below instead.
    fake().setStanding(Entry::INQ, name);
    IvxQueueManager qm(c.stored);
    // Before connecting, the stored name is returned as it is, with no inquiry.
    EXPECT_STREQ(qm.name().text(), c.stored);
    ASSERT_TRUE(qm.connect());
    ASSERT_TRUE(qm.open());
    EXPECT_STREQ(qm.name().text(), c.whileConnected);
    const auto inqs = callsOf(Entry::INQ);
    // name() asks the library only while connected and only for an empty or starred name; "QM1"
    // costs no call.
    ASSERT_EQ(inqs.size(), c.inquires ? 1u : 0u);
    if (c.inquires) {
      EXPECT_EQ(inqs[0].selectors, std::vector<VXLONG>{VXCA_Q_MGR_NAME});
      EXPECT_EQ(inqs[0].charAttrLength, 48);
    }
    // The queue-manager object is opened under an empty name.
    const auto opens = callsOf(Entry::OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(field(opens[0].od.Name, 48), "");
    EXPECT_EQ(opens[0].od.ObjectType, VXOT_Q_MGR);
    EXPECT_TRUE(qm.disconnect());
    // A "*" name stays stored; an empty one now holds the connected name.
    EXPECT_STREQ(qm.name().text(), *c.stored == '*' ? c.stored : c.whileConnected);
  }
}

TEST_F(Scripted, LockedAttributesAreRefusedWithTheirTexts) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_OUTPUT);
  IvxQueueManager idle("QM1");
  const IvxBinary tag128(std::string(128, 'x').data(), 128);
  const IvxBinary tag5("abcde", 5);
  struct Case {
    // A function object per row lets one loop drive setters of different classes with different
    // arguments.
    IvxError* object;
    std::function<bool()> refused;
    std::int32_t reason;
    const char* text;
  };
  // The connected manager and the open queue refuse changes as locked. The idle manager is not
  // locked and gets as far as the value: a filled tag of 128 bytes is unsupported, and one of 5
  // bytes has the wrong length.
  const Case cases[] = {
      {qm.get(), [&] { return qm->setName("OTHER"); }, VXRC_ATTRIBUTE_LOCKED,
       "IvxObject::setName (error): attribute locked"},
      {qm.get(), [&] { return qm->setConnectionTag(IvxBinary()); }, VXRC_ATTRIBUTE_LOCKED,
       "IvxQueueManager::setConnectionTag (error): attribute locked"},
      {q.get(), [&] { return q->setName("Q2"); }, VXRC_ATTRIBUTE_LOCKED, "IvxObject::setName (error): attribute locked"},
      {q.get(), [&] { return q->setOpenOptions(VXOO_INPUT_SHARED); }, VXRC_ATTRIBUTE_LOCKED,
       "IvxObject::setOpenOptions (error): attribute locked"},
      {q.get(), [&] { return q->setAlternateUserId("someone"); }, VXRC_ATTRIBUTE_LOCKED,
       "IvxObject::setAlternateUserId (error): attribute locked"},
      {q.get(), [&] { return q->setQueueManagerName("QM2"); }, VXRC_ATTRIBUTE_LOCKED,
       "IvxQueue::setQueueManagerName (error): attribute locked"},
      {q.get(), [&] { return q->setDynamicQueueName("DYN.*"); }, VXRC_ATTRIBUTE_LOCKED,
       "IvxQueue::setDynamicQueueName (error): attribute locked"},
      {&idle, [&] { return idle.setConnectionTag(tag128); }, VXRC_FUNCTION_NOT_SUPPORTED,
       "IvxQueueManager::setConnectionTag (error): function not supported"},
      {&idle, [&] { return idle.setConnectionTag(tag5); }, VXRC_BINARY_DATA_LENGTH_ERROR,
       "IvxQueueManager::setConnectionTag (error): binary data length error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh trace for each row, so that a text found belongs to this refusal and not to an
    // earlier one with the same wording.
    vx::support::testing::TraceEnvironment trace("locked");
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    // Earlier rows leave the same codes on the same object; clearing them proves that this call
    // set them.
    c.object->clearErrorCodes();
    EXPECT_FALSE(c.refused());
    EXPECT_EQ(c.object->reasonCode(), c.reason);
    EXPECT_EQ(c.object->completionCode(), VXCC_FAILED);
    xvxTermCommonServices("OVX");
    EXPECT_NE(trace.read("TRC").find(c.text), std::string::npos);
  }
  // A refused setter changes nothing: name and options still read as they did before the attempts.
  EXPECT_STREQ(q->name().text(), "Q1");
  EXPECT_EQ(q->openOptions(), VXOO_OUTPUT);
  EXPECT_STREQ(qm->name().text(), "QM1");
  // An empty tag is accepted on an unconnected manager, although the connected one above refused
  // it as locked.
  EXPECT_TRUE(idle.setConnectionTag(IvxBinary()));
}

// ------------------------------------------------------------------- open

TEST_F(Scripted, OpenChoosesTheDescriptorVersionAndTheOptionsPassed) {
  struct Case {
    std::int32_t options;
    const char* alternateUser;
    std::int32_t passed;
    std::int32_t version;
    const char* reads = nullptr;  // the identifier read back, when not as set
  };
  // Resolving names is never passed on as an option; it raises the descriptor to version 3
  // instead. A non-blank user adds the alternate-user authority. Inquire with resolve and user "x"
  // is thus passed as inquire plus that authority, at version 3.
  const Case cases[] = {
      {VXOO_OUTPUT, "", VXOO_OUTPUT, 1},
      {VXOO_OUTPUT | VXOO_RESOLVE_NAMES, "", VXOO_OUTPUT, 3},
      {VXOO_INPUT_SHARED, "someone", VXOO_INPUT_SHARED | VXOO_ALTERNATE_USER_AUTHORITY, 1},
      {VXOO_INQUIRE | VXOO_RESOLVE_NAMES, "x", VXOO_INQUIRE | VXOO_ALTERNATE_USER_AUTHORITY, 3},
      // An identifier of blanks reads as none and asks for no authority.
      {VXOO_OUTPUT, "   ", VXOO_OUTPUT, 1, ""},
  };
  auto qm = connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    // Also restarts the fake's object handles, which is why each round expects 101. The manager
    // stays connected across the rounds.
    fake().reset();
    IvxQueue q;
    q.setName("Q1");
    q.setQueueManagerName("QM1");
    q.setAlternateUserId(c.alternateUser);
    q.setConnectionReference(qm.get());
    q.setOpenOptions(c.options);
    ASSERT_TRUE(q.open());
    const auto opens = callsOf(Entry::OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0].options, c.passed);
    EXPECT_EQ(opens[0].od.Version, c.version);
    EXPECT_EQ(opens[0].hconn, qm->connectionHandle());
    EXPECT_EQ(field(opens[0].od.Name, 48), "Q1");
    EXPECT_EQ(field(opens[0].od.QueueManagerName, 48), "QM1");
    // No dynamic name was set, so this is the default that a queue object supplies.
    EXPECT_EQ(field(opens[0].od.DynamicQueueName, 48), "AVX.*");
    EXPECT_EQ(q.objectHandle(), 101);
    EXPECT_STREQ(q.alternateUserId().text(), c.reads != nullptr ? c.reads : c.alternateUser);
  }
}

TEST_F(Scripted, OpenOutcomesAndTheirTexts) {
  struct Case {
    VXLONG completion;
    VXLONG reason;
    bool open;
    const char* text;
  };
  // A warning leaves the object open and a failure leaves it closed. Reasons 2085 and 2042 add
  // words to the trace line, while 2035 gives the number only; the newline in each text pins down
  // that nothing follows.
  const Case cases[] = {
      {VXCC_WARNING, VXRC_MULTIPLE_REASONS, true, "IvxObject::open (warning): reason code 2136 on VXOPEN for Q1\n"},
      {VXCC_FAILED, VXRC_UNKNOWN_OBJECT_NAME, false,
       "IvxObject::open (error): reason code 2085 on VXOPEN for Q1, unknown object\n"},
      {VXCC_FAILED, VXRC_OBJECT_IN_USE, false,
       "IvxObject::open (error): reason code 2042 on VXOPEN for Q1, object in use\n"},
      {VXCC_FAILED, VXRC_NOT_AUTHORIZED, false, "IvxObject::open (error): reason code 2035 on VXOPEN for Q1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    vx::support::testing::TraceEnvironment trace("open" + std::to_string(c.reason));
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    fake().reset();
    auto qm = connected();
    IvxQueue q;
    q.setName("Q1");
    q.setConnectionReference(qm.get());
    // Queued between connecting and opening, so it meets the queue's own OPEN.
    fake().push(Entry::OPEN, codes(c.completion, c.reason));
    EXPECT_EQ(q.open(), c.open);
    EXPECT_EQ(q.openStatus(), c.open);
    EXPECT_EQ(q.completionCode(), c.completion);
    EXPECT_EQ(q.reasonCode(), c.reason);
    xvxTermCommonServices("OVX");
    EXPECT_NE(trace.read("TRC").find(c.text), std::string::npos) << trace.read("TRC");
  }
}

TEST_F(Scripted, OpenConnectsTheQueueManagerOrReportsItsFailure) {
  {
    vx::support::testing::TraceEnvironment trace("orphan");
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    IvxQueue orphan;
    EXPECT_FALSE(orphan.open());
    EXPECT_EQ(orphan.reasonCode(), VXRC_NO_CONNECTION_REFERENCE);
    EXPECT_EQ(orphan.completionCode(), VXCC_FAILED);
    xvxTermCommonServices("OVX");
    EXPECT_NE(trace.read("TRC").find("IvxObject::open (error): no connection reference"), std::string::npos);
  }

  IvxQueueManager qm("QM1");
  IvxQueue q;
  q.setName("Q1");
  q.setConnectionReference(&qm);
  fake().push(Entry::CONN, codes(VXCC_FAILED, VXRC_Q_MGR_NAME_ERROR));
  EXPECT_FALSE(q.open());
  // The queue takes over the reason of the manager's failed connect, so a caller need not look at
  // the manager to learn why the open failed.
  EXPECT_EQ(q.reasonCode(), VXRC_Q_MGR_NAME_ERROR);
  // The failed answer is used up, so the same call now connects and opens. Nothing had to be
  // cleared after the first failure.
  EXPECT_TRUE(q.open());
  EXPECT_TRUE(qm.connectionStatus());
  EXPECT_EQ(entries(fake().calls()), (std::vector<Entry>{Entry::CONN, Entry::CONN, Entry::OPEN}));
  // Open again: nothing happens.
  EXPECT_TRUE(q.open());
  EXPECT_EQ(fake().callCount(), 3u);
}

TEST_F(Scripted, CloseAndRebinding) {
  auto qm = connected();
  auto other = connected("QM2");
  auto q = opened(*qm, "Q1", VXOO_OUTPUT);
  // Already on the other manager's list, so the order of the later closes shows where the moved
  // queue was placed.
  auto resident = opened(*other, "R1", VXOO_OUTPUT);
  q->setCloseOptions(VXCO_DELETE_PURGE);
  fake().reset();
  fake().push(Entry::CLOSE, codes(VXCC_FAILED, VXRC_HOBJ_ERROR));
  // Binding to another queue manager closes the object first; a failed close
  // still leaves it closed.
  q->setConnectionReference(other.get());
  const auto closes = callsOf(Entry::CLOSE);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_EQ(closes[0].options, VXCO_DELETE_PURGE);
  EXPECT_EQ(closes[0].hobj, 101);
  EXPECT_FALSE(q->openStatus());
  EXPECT_EQ(q->objectHandle(), 0);
  // The failed close is reported through the codes only; the rebinding itself goes ahead.
  EXPECT_EQ(q->reasonCode(), VXRC_HOBJ_ERROR);
  EXPECT_EQ(q->connectionReference(), other.get());
  EXPECT_EQ(q->connectionHandle(), other->connectionHandle());
  // Closing a closed object makes no call.
  EXPECT_TRUE(q->close());
  EXPECT_EQ(callsOf(Entry::CLOSE).size(), 1u);
  // It joined the end of the new list: a disconnect closes it after the
  // object that was there first.
  ASSERT_TRUE(q->open());
  // Both handles are saved now because closing sets them to 0.
  const std::int32_t residentHandle = resident->objectHandle();
  const std::int32_t movedHandle = q->objectHandle();
  // The closes can be told apart only by handle, so equal handles would make the order check below
  // meaningless.
  ASSERT_NE(residentHandle, movedHandle);
  fake().reset();
  EXPECT_TRUE(other->disconnect());
  const auto listCloses = callsOf(Entry::CLOSE);
  ASSERT_EQ(listCloses.size(), 2u);
  EXPECT_EQ(listCloses[0].hobj, residentHandle);
  EXPECT_EQ(listCloses[1].hobj, movedHandle);
}

TEST_F(Scripted, DestroyedQueueManagerDetachesItsObjects) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED | VXOO_OUTPUT);
  IvxQueue closedQueue;
  closedQueue.setConnectionReference(qm.get());
  // The queues outlive their manager here. Its destructor must clear their references, the open
  // queue's and the closed one's, or they would be left pointing at a destroyed object.
  qm.reset();
  EXPECT_EQ(q->connectionReference(), nullptr);
  EXPECT_EQ(closedQueue.connectionReference(), nullptr);
  EXPECT_FALSE(q->openStatus());
  EXPECT_EQ(q->connectionHandle(), 0);
  IvxMessage m;
  // Get checks for an open object first, so the reason is "not open"; open() below looks for the
  // reference instead and reports that it is absent.
  EXPECT_FALSE(q->get(m));
  EXPECT_EQ(q->reasonCode(), VXRC_NOT_OPEN);
  EXPECT_FALSE(closedQueue.open());
  EXPECT_EQ(closedQueue.reasonCode(), VXRC_NO_CONNECTION_REFERENCE);
}

// ----------------------------------------------------------- inquire, set

TEST_F(Scripted, InquireAndSetNeedTheirOpenOptions) {
  struct Case {
    std::int32_t openOptions;  // -1: not open
    std::int32_t reason;
  };
  auto qm = connected();
  // The queue that is not open is refused for that reason first; the second is open, but for
  // output alone, which permits neither inquire nor set.
  for (const Case c : {Case{-1, VXRC_NOT_OPEN}, Case{VXOO_OUTPUT, VXRC_INCONSISTENT_OPEN_OPTIONS}}) {
    SCOPED_TRACE(c.openOptions);
    IvxQueue q;
    q.setConnectionReference(qm.get());
    if (c.openOptions >= 0) {
      q.setOpenOptions(c.openOptions);
      ASSERT_TRUE(q.open());
    }
    // Clears the OPEN, so the final count of 0 covers the refused operations alone: each is turned
    // away before the library.
    fake().reset();
    EXPECT_EQ(q.currentDepth(), VXIAV_UNDEFINED);
    EXPECT_EQ(q.reasonCode(), c.reason);
    EXPECT_EQ(q.completionCode(), VXCC_FAILED);
    // Text attributes signal failure by an empty string, which a real attribute can hold too, so
    // the reason code has to be read.
    EXPECT_STREQ(q.description().text(), "");
    EXPECT_FALSE(q.setInhibitGet(1));
    EXPECT_EQ(q.reasonCode(), c.reason);
    EXPECT_STREQ(q.resolvedQueueName().text(), "");
    EXPECT_EQ(q.reasonCode(), c.reason);
    EXPECT_EQ(fake().callCount(), 0u);
  }
}

TEST_F(Scripted, InquireAndSetPassOneSelector) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_INQUIRE | VXOO_SET);
  fake().reset();
  Reply depth;
  depth.intAttrs = {42};
  fake().push(Entry::INQ, depth);
  EXPECT_EQ(q->currentDepth(), 42);
  Reply description;
  // Character attributes come back padded with blanks, and the trailing ones are removed.
  description.charAttrs = "a queue   ";
  fake().push(Entry::INQ, description);
  EXPECT_STREQ(q->description().text(), "a queue");
  // A refusal by the library gives the same special value as a missing open option; the reason
  // code tells them apart.
  fake().push(Entry::INQ, codes(VXCC_FAILED, VXRC_SELECTOR_ERROR));
  EXPECT_EQ(q->backoutThreshold(), VXIAV_UNDEFINED);
  EXPECT_EQ(q->reasonCode(), VXRC_SELECTOR_ERROR);
  EXPECT_TRUE(q->setTriggerDepth(7));
  EXPECT_TRUE(q->setTriggerData("go"));

  const auto inqs = callsOf(Entry::INQ);
  ASSERT_EQ(inqs.size(), 3u);
  EXPECT_EQ(inqs[0].selectors, std::vector<VXLONG>{VXIA_CURRENT_Q_DEPTH});
  // A number is asked for with one integer slot and no character space; a text attribute is the
  // reverse, with the attribute's full width.
  EXPECT_EQ(inqs[0].intAttrCount, 1);
  EXPECT_EQ(inqs[0].charAttrLength, 0);
  EXPECT_EQ(inqs[1].selectors, std::vector<VXLONG>{VXCA_Q_DESC});
  EXPECT_EQ(inqs[1].intAttrCount, 0);
  EXPECT_EQ(inqs[1].charAttrLength, 64);
  const auto sets = callsOf(Entry::SET);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].selectors, std::vector<VXLONG>{VXIA_TRIGGER_DEPTH});
  EXPECT_EQ(sets[0].intAttrs, std::vector<VXLONG>{7});
  EXPECT_EQ(sets[1].selectors, std::vector<VXLONG>{VXCA_TRIGGER_DATA});
  // Short text is filled with zero bytes to the attribute's width: 2 characters and 62 zeros make
  // the 64 sent.
  EXPECT_EQ(sets[1].charAttrs, std::string("go") + std::string(62, '\0'));
  EXPECT_EQ(sets[1].charAttrLength, 64);
}

TEST_F(Scripted, ChannelAutoDefinitionExitLengthFollowsThePlatform) {
  auto qm = connected();
  ASSERT_TRUE(qm->open());
  // The exit name has a platform-dependent width, so the method first inquires the platform and
  // then asks for 8, 20 or 128 characters accordingly.
  for (auto [platform, length] : {std::pair{1, 8}, std::pair{4, 20}, std::pair{3, 128}}) {
    fake().reset();
    Reply p;
    p.intAttrs = {platform};
    // Only the platform inquiry gets a prepared answer. The second call is checked for the length
    // it asks for, and its result is ignored.
    fake().push(Entry::INQ, p);
    qm->channelAutoDefinitionExit();
    const auto inqs = callsOf(Entry::INQ);
    ASSERT_EQ(inqs.size(), 2u);
    EXPECT_EQ(inqs[1].selectors, std::vector<VXLONG>{VXCA_CHANNEL_AUTO_DEF_EXIT});
    EXPECT_EQ(inqs[1].charAttrLength, length);
  }
}

// -------------------------------------------------------------------- get

TEST_F(Scripted, GetNeedsAnInputOrBrowseOption) {
  struct Case {
    std::int32_t openOptions;
    std::int32_t getOptions;
    std::int32_t reason;
  };
  // The open option must match the kind of get: browsing needs browse and removing needs an input
  // option, and neither stands in for the other. Unlocking is accepted on a queue opened for
  // browse alone.
  const Case cases[] = {
      {VXOO_OUTPUT, VXGMO_NO_WAIT, VXRC_INCONSISTENT_OPEN_OPTIONS},
      {VXOO_INPUT_SHARED, VXGMO_BROWSE_FIRST, VXRC_INCONSISTENT_OPEN_OPTIONS},
      {VXOO_BROWSE, VXGMO_NO_WAIT, VXRC_INCONSISTENT_OPEN_OPTIONS},
      {VXOO_INPUT_SHARED, VXGMO_WAIT, VXRC_NONE},
      {VXOO_INPUT_AS_Q_DEF, VXGMO_NO_WAIT, VXRC_NONE},
      {VXOO_BROWSE, VXGMO_BROWSE_NEXT, VXRC_NONE},
      {VXOO_BROWSE, VXGMO_UNLOCK, VXRC_NONE},
  };
  auto qm = connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.openOptions << "/" << c.getOptions);
    auto q = opened(*qm, "Q1", c.openOptions);
    // Drops the OPEN, and the CLOSE from the previous round's queue, so the count below is that of
    // the get.
    fake().reset();
    IvxGetMessageOptions gmo;
    gmo.setOptions(c.getOptions);
    IvxMessage m;
    EXPECT_EQ(q->get(m, gmo), c.reason == VXRC_NONE);
    EXPECT_EQ(q->reasonCode(), c.reason);
    EXPECT_EQ(fake().callCount(), c.reason == VXRC_NONE ? 1u : 0u);
  }
}

TEST_F(Scripted, GetGrowsTheAutomaticBufferAndRetriesWithTheCallersDescriptor) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED);
  fake().reset();
  Reply big;
  big.data = std::string(10000, 'b');
  big.md = vx::binding::defaultMD();
  // The first, failing get writes this descriptor into the message. A retry that used it as it
  // stands would select by the returned identifier and not by the caller's.
  std::memset(big.md->MessageId, 0x5A, sizeof big.md->MessageId);
  fake().push(Entry::GET, big);  // no fit: the fake answers 2/2080 and writes the descriptor
  Reply whole;
  whole.data = big.data;
  fake().push(Entry::GET, whole);

  IvxMessage m;
  ASSERT_TRUE(q->get(m));
  EXPECT_EQ(m.messageLength(), 10000u);
  EXPECT_EQ(m.bufferLength(), 10000u);
  EXPECT_EQ(m.totalMessageLength(), 10000u);
  EXPECT_EQ(m.dataOffset(), 0u);
  EXPECT_EQ(q->completionCode(), VXCC_OK);
  const auto gets = callsOf(Entry::GET);
  ASSERT_EQ(gets.size(), 2u);
  // The first try offers the starting buffer of 2048 bytes. The reply gives the true length,
  // 10000, and the second try offers exactly that.
  EXPECT_EQ(gets[0].bufferLength, 2048);
  EXPECT_EQ(gets[1].bufferLength, 10000);
  // The retry selects with the caller's (zero) message identifier again.
  EXPECT_EQ(gets[1].md.MessageId[0], 0);
  EXPECT_EQ(gets[0].hobj, q->objectHandle());
}

TEST_F(Scripted, GetWithABufferSizeNeverGrows) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED);
  struct Case {
    std::int32_t options;
    bool result;
    VXLONG reason;
    std::uint32_t length;
  };
  // The same 10000-byte message meets a 100-byte buffer twice. Without truncation accepted the get
  // fails and the message length is 0; with it the get succeeds with 100 bytes. The total length
  // is reported both times.
  for (const Case c : {Case{VXGMO_NO_WAIT, false, VXRC_TRUNCATED_MSG_FAILED, 0},
                       Case{VXGMO_ACCEPT_TRUNCATED_MSG, true, VXRC_TRUNCATED_MSG_ACCEPTED, 100}}) {
    SCOPED_TRACE(c.options);
    fake().reset();
    Reply big;
    big.data = std::string(10000, 'b');
    fake().push(Entry::GET, big);
    IvxGetMessageOptions gmo;
    gmo.setOptions(c.options);
    IvxMessage m;
    EXPECT_EQ(q->get(m, gmo, 100), c.result);
    EXPECT_EQ(q->reasonCode(), c.reason);
    EXPECT_EQ(m.bufferLength(), 100u);
    EXPECT_EQ(m.messageLength(), c.length);
    EXPECT_EQ(m.totalMessageLength(), 10000u);
    // A size given by the caller is a limit, so there is no second call with a larger buffer.
    EXPECT_EQ(fake().callCount(), 1u);
  }
}

TEST_F(Scripted, FailedGetLeavesAnEmptyMessage) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED);
  IvxMessage m;
  // Old content must not survive a failed get, or a caller that reads the message without checking
  // the result would take it for new data.
  m.write(5, "stale");
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_NO_MSG_AVAILABLE));
  EXPECT_FALSE(q->get(m));
  EXPECT_EQ(q->reasonCode(), VXRC_NO_MSG_AVAILABLE);
  EXPECT_EQ(m.messageLength(), 0u);
}

TEST_F(Scripted, GetFallsBackToOlderRecordVersions) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED);

  // The descriptor: version 2 with no flags goes again as version 1, and the
  // process default follows; with flags the refusal stands.
  fake().reset();
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_WRONG_MD_VERSION));
  IvxMessage m;
  EXPECT_TRUE(q->get(m));
  auto gets = callsOf(Entry::GET);
  ASSERT_EQ(gets.size(), 2u);
  EXPECT_EQ(gets[0].md.Version, 2);
  EXPECT_EQ(gets[1].md.Version, 1);
  // The step down that worked also lowers the process default, so a message made now starts at 1
  // and is spared the refusal.
  EXPECT_EQ(IvxMessage().descriptor().Version, 1);

  // Raised again by hand because the get above lowered it for the whole process; otherwise the
  // next message would start at version 1 and have no step left.
  vx::objectlib::setDefaultMessageDescriptorVersion(2);
  fake().reset();
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_MD_ERROR));
  IvxMessage grouped;
  grouped.setMessageFlags(VXMF_MSG_IN_GROUP);
  EXPECT_FALSE(q->get(grouped));
  EXPECT_EQ(q->reasonCode(), VXRC_MD_ERROR);
  EXPECT_EQ(fake().callCount(), 1u);
  // A get that did not step down leaves the default alone.
  EXPECT_EQ(IvxMessage().descriptor().Version, 2);

  // The get options: 3 with a zero token goes as 2, then (match options 3)
  // as 1.
  fake().reset();
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_WRONG_GMO_VERSION));
  // The two refusals use different reason codes, and each causes one step down: three calls at
  // versions 3, 2 and 1.
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_GMO_ERROR));
  IvxGetMessageOptions gmo;
  EXPECT_TRUE(q->get(m, gmo));
  gets = callsOf(Entry::GET);
  ASSERT_EQ(gets.size(), 3u);
  EXPECT_EQ(gets[0].gmo.Version, 3);
  EXPECT_EQ(gets[1].gmo.Version, 2);
  EXPECT_EQ(gets[2].gmo.Version, 1);
  EXPECT_EQ(IvxGetMessageOptions().record().Version, 1);

  // A token or other match options keep the refusal.
  vx::objectlib::setDefaultGetOptionsVersion(3);
  fake().reset();
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_WRONG_GMO_VERSION));
  IvxGetMessageOptions token;
  // A non-zero token blocks the step from 3 to 2, so the refusal is returned after a single call.
  token.record().MessageToken[0] = 1;
  EXPECT_FALSE(q->get(m, token));
  EXPECT_EQ(fake().callCount(), 1u);
  fake().reset();
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_WRONG_GMO_VERSION));
  fake().push(Entry::GET, codes(VXCC_FAILED, VXRC_WRONG_GMO_VERSION));
  IvxGetMessageOptions matchCorrel;
  // This match option allows the step from 3 to 2 but not the one from 2 to 1: two calls, and the
  // caller's record is left at version 2.
  matchCorrel.setMatchOptions(VXMO_MATCH_CORREL_ID);
  EXPECT_FALSE(q->get(m, matchCorrel));
  EXPECT_EQ(fake().callCount(), 2u);
  EXPECT_EQ(matchCorrel.record().Version, 2);
}

// -------------------------------------------------------------------- put

TEST_F(Scripted, PutNeedsOutputAndTheContextOptionsItUses) {
  struct Case {
    std::int32_t openOptions;
    std::int32_t putOptions;
    std::int32_t reason;
  };
  // Each context option on a put needs its counterpart from the open. Having opened with the
  // identity context is not enough to set the whole context. A plain syncpoint put needs only
  // output.
  const Case cases[] = {
      {VXOO_INPUT_SHARED, VXPMO_NONE, VXRC_INCONSISTENT_OPEN_OPTIONS},
      {VXOO_OUTPUT, VXPMO_SET_ALL_CONTEXT, VXRC_INCONSISTENT_OPEN_OPTIONS},
      {VXOO_OUTPUT | VXOO_SET_IDENTITY_CONTEXT, VXPMO_SET_ALL_CONTEXT, VXRC_INCONSISTENT_OPEN_OPTIONS},
      {VXOO_OUTPUT | VXOO_PASS_ALL_CONTEXT, VXPMO_PASS_ALL_CONTEXT | VXPMO_NEW_MSG_ID, VXRC_NONE},
      {VXOO_OUTPUT | VXOO_SET_ALL_CONTEXT, VXPMO_SET_ALL_CONTEXT, VXRC_NONE},
      {VXOO_OUTPUT, VXPMO_SYNCPOINT, VXRC_NONE},
  };
  auto qm = connected();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.openOptions << "/" << c.putOptions);
    auto q = opened(*qm, "Q1", c.openOptions);
    fake().reset();
    IvxPutMessageOptions pmo;
    pmo.setOptions(c.putOptions);
    // A leftover handle in the record must not reach the library. The put fills the field itself,
    // with 0 here as no context queue was named.
    pmo.record().ContextHandle = 55;
    IvxMessage m;
    m.write(3, "abc");
    EXPECT_EQ(q->put(m, pmo), c.reason == VXRC_NONE);
    EXPECT_EQ(q->reasonCode(), c.reason);
    const auto puts = callsOf(Entry::PUT);
    ASSERT_EQ(puts.size(), c.reason == VXRC_NONE ? 1u : 0u);
    if (!puts.empty()) {
      EXPECT_EQ(puts[0].data, "abc");
      EXPECT_EQ(puts[0].bufferLength, 3);
      EXPECT_EQ(puts[0].pmo.Options, c.putOptions);
      EXPECT_EQ(puts[0].pmo.ContextHandle, 0);
      EXPECT_EQ(puts[0].pmo.Version, VXPMO_VERSION_1);
      EXPECT_EQ(puts[0].md.Version, VXMD_VERSION_2);
    }
  }
}

TEST_F(Scripted, PutRefusesAUserBufferWithoutAddressAndFallsBackOnTheDescriptor) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_OUTPUT);
  fake().reset();
  // An automatic buffer without storage puts an empty message.
  IvxMessage empty;
  EXPECT_TRUE(q->put(empty));
  // A message never written to is sent with length 0 and is not refused.
  EXPECT_EQ(callsOf(Entry::PUT).at(0).bufferLength, 0);

  fake().reset();
  // The put steps down from descriptor version 2 to 1 just as the get does, and lowers the process
  // default with it.
  fake().push(Entry::PUT, codes(VXCC_FAILED, VXRC_MD_ERROR));
  IvxMessage m;
  m.write(1, "x");
  EXPECT_TRUE(q->put(m));
  const auto puts = callsOf(Entry::PUT);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_EQ(puts[1].md.Version, 1);
  EXPECT_EQ(IvxMessage().descriptor().Version, 1);
}

TEST_F(Scripted, PutWarningSucceedsWithItsCodes) {
  auto qm = connected();
  auto q = opened(*qm, "Q1", VXOO_OUTPUT);
  fake().push(Entry::PUT, codes(VXCC_WARNING, VXRC_MULTIPLE_REASONS));
  IvxMessage m;
  // Unlike a warned commit, a warned put returns true, so a caller interested in warnings must
  // read the codes as well.
  EXPECT_TRUE(q->put(m));
  EXPECT_EQ(q->completionCode(), VXCC_WARNING);
  EXPECT_EQ(q->reasonCode(), VXRC_MULTIPLE_REASONS);
}

// ----------------------------------------------------- distribution lists

class ScriptedList : public Scripted {
 protected:
  // The base set-up runs first because it resets the fake and the default versions that the
  // objects made here depend on.
  void SetUp() override {
    Scripted::SetUp();
    qm_ = connected();
    list_.setConnectionReference(qm_.get());
    for (const char* name : {"A", "B", "C"}) {
      auto q = std::make_unique<IvxQueue>();
      q->setName(name);
      // Only B names a queue manager, which lets the tests see that each object record is filled
      // from its own member.
      q->setQueueManagerName(std::string(name) == "B" ? "QMB" : "");
      q->setConnectionReference(qm_.get());
      q->setDistributionListReference(&list_);
      members_.push_back(std::move(q));
    }
    // Discards the CONN, so the tests count from an empty record with the list still closed.
    fake().reset();
  }
  void TearDown() override {
    // Members go before the base class tidies up, while the list and manager they refer to still
    // exist.
    members_.clear();
    Scripted::TearDown();
  }

  // Fields are destroyed in reverse order: members first, then the list, then the manager, so none
  // is left pointing at something already gone.
  std::unique_ptr<IvxQueueManager> qm_;
  IvxDistributionList list_;
  std::vector<std::unique_ptr<IvxQueue>> members_;
};

TEST_F(ScriptedList, OpenSendsOneObjectRecordPerMemberAndSpreadsTheResponses) {
  vx::support::testing::TraceEnvironment trace("listopen");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  Reply opened = codes(VXCC_WARNING, VXRC_MULTIPLE_REASONS);
  // The responses are matched to members by position, so the failure in the middle belongs to B.
  opened.responses = {VXRR{0, 0}, VXRR{2, VXRC_UNKNOWN_OBJECT_Q_MGR}, VXRR{0, 0}};
  fake().push(Entry::OPEN, opened);
  IvxQueue* chain[4] = {};
  // Fills at most the given number of slots and returns the member count, here 3 with the fourth
  // slot unused.
  EXPECT_EQ(list_.members(chain, 4), 3);
  EXPECT_EQ(chain[0], members_[0].get());
  EXPECT_EQ(chain[2], members_[2].get());

  // A partial failure is a warning on the list, so the open succeeds; which destination failed is
  // known only from the members' codes.
  ASSERT_TRUE(list_.open());
  const auto opens = callsOf(Entry::OPEN);
  ASSERT_EQ(opens.size(), 1u);
  EXPECT_EQ(opens[0].options, VXOO_OUTPUT);
  // Version 2 is the one used for a list, as it carries the record count and the address of the
  // object records.
  EXPECT_EQ(opens[0].od.Version, 2);
  EXPECT_EQ(opens[0].od.RecordCount, 3);
  ASSERT_EQ(opens[0].objectRecords.size(), 3u);
  EXPECT_EQ(field(opens[0].objectRecords[0].QueueName, 48), "A");
  EXPECT_EQ(field(opens[0].objectRecords[1].QueueName, 48), "B");
  EXPECT_EQ(field(opens[0].objectRecords[1].QueueManagerName, 48), "QMB");
  EXPECT_EQ(field(opens[0].objectRecords[2].QueueName, 48), "C");
  EXPECT_EQ(list_.openOptions(), VXOO_OUTPUT);
  EXPECT_EQ(list_.reasonCode(), VXRC_MULTIPLE_REASONS);
  EXPECT_EQ(members_[0]->reasonCode(), VXRC_NONE);
  EXPECT_EQ(members_[1]->reasonCode(), VXRC_UNKNOWN_OBJECT_Q_MGR);
  EXPECT_EQ(members_[1]->completionCode(), VXCC_FAILED);
  // The records live only for the call.
  EXPECT_EQ(list_.objectDescriptor().RecordCount, 0);
  // The address is cleared with the count, so the descriptor never points at storage that was
  // released after the call.
  EXPECT_EQ(list_.objectDescriptor().ObjectRecordAddress, nullptr);
  xvxTermCommonServices("OVX");
  const std::string text = trace.read("TRC");
  EXPECT_NE(text.find("IvxDistributionList::openInformationPrepare (warning): VXOO_INQUIRE suppressed"),
            std::string::npos);
  EXPECT_NE(text.find("IvxDistributionList::openInformationPrepare (warning): VXOO_OUTPUT added"), std::string::npos);
}

TEST_F(ScriptedList, OpenOptionsLoseInquireAndKeepTheRest) {
  vx::support::testing::TraceEnvironment trace("listoptions");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  list_.setOpenOptions(VXOO_OUTPUT | VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING);
  ASSERT_TRUE(list_.open());
  EXPECT_EQ(callsOf(Entry::OPEN).at(0).options, VXOO_OUTPUT | VXOO_FAIL_IF_QUIESCING);
  EXPECT_EQ(list_.openOptions(), VXOO_OUTPUT | VXOO_FAIL_IF_QUIESCING);
  xvxTermCommonServices("OVX");
  const std::string text = trace.read("TRC");
  EXPECT_NE(text.find("IvxDistributionList::openInformationPrepare (warning): VXOO_INQUIRE suppressed"),
            std::string::npos);
  // Output was already asked for, so only the removal of inquire is reported.
  EXPECT_EQ(text.find("VXOO_OUTPUT added"), std::string::npos);
}

TEST_F(ScriptedList, EmptyListOrShortStorageIsNotOpened) {
  IvxDistributionList empty;
  empty.setConnectionReference(qm_.get());
  EXPECT_FALSE(empty.open());
  EXPECT_EQ(empty.reasonCode(), VXRC_DISTRIBUTION_LIST_EMPTY);
  EXPECT_EQ(empty.completionCode(), VXCC_FAILED);

  vx::support::testing::TraceEnvironment trace("liststorage");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // Makes the next record allocation fail; -1 turns this off again right after the open, before
  // any other test could be affected.
  vx::objectlib::testing::failAllocationsAfter(0);
  EXPECT_FALSE(list_.open());
  vx::objectlib::testing::failAllocationsAfter(-1);
  EXPECT_EQ(list_.reasonCode(), VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(list_.completionCode(), VXCC_FAILED);
  // Neither the empty list nor the one short of storage got as far as an OPEN.
  EXPECT_EQ(fake().callCount(), 0u);
  xvxTermCommonServices("OVX");
  EXPECT_NE(trace.read("TRC").find("IvxObject::allocateRecords (error): storage not available"), std::string::npos);
}

TEST_F(ScriptedList, MemberAndListAreNeverOpenTogether) {
  members_[0]->setOpenOptions(VXOO_OUTPUT);
  ASSERT_TRUE(members_[0]->open());
  ASSERT_TRUE(list_.open());  // closes the member first
  EXPECT_FALSE(members_[0]->openStatus());
  ASSERT_TRUE(members_[0]->open());  // closes the list first
  EXPECT_FALSE(list_.openStatus());
  // Each open is preceded by the close of the other side: member open, member close, list open,
  // list close, member open.
  EXPECT_EQ(entries(fake().calls()),
            (std::vector<Entry>{Entry::OPEN, Entry::CLOSE, Entry::OPEN, Entry::CLOSE, Entry::OPEN}));

  // A new member closes the list: the next put fails until it is reopened.
  ASSERT_TRUE(list_.open());
  IvxQueue late;
  late.setName("D");
  // Membership needs no connection reference. The records built for an open list would no longer
  // match its members, so joining closes it.
  late.setDistributionListReference(&list_);
  EXPECT_FALSE(list_.openStatus());
  IvxMessage m;
  EXPECT_FALSE(list_.put(m));
  EXPECT_EQ(list_.reasonCode(), VXRC_NOT_OPEN);
  late.setDistributionListReference(nullptr);
  // A list cannot be its own member: the call has no effect, as the count stays 3 and the
  // reference stays null.
  list_.setDistributionListReference(&list_);
  // With no array and a capacity of 0 the call only counts.
  EXPECT_EQ(list_.members(nullptr, 0), 3);
  EXPECT_EQ(list_.distributionListReference(), nullptr);
}

TEST_F(ScriptedList, PutBuildsRecordsInMemberOrderAndSpreadsTheResults) {
  ASSERT_TRUE(list_.open());
  fake().reset();
  const unsigned char correlC[24] = {'c', 'o', 'r', 'r', 'C'};
  members_[2]->setCorrelationId(correlC);
  members_[1]->setFeedback(77);
  Reply put = codes(VXCC_WARNING, VXRC_MULTIPLE_REASONS);
  put.responses = {VXRR{0, 0}, VXRR{0, 0}, VXRR{2, VXRC_Q_FULL}};
  fake().push(Entry::PUT, put);

  IvxPutMessageOptions pmo;
  pmo.setOptions(VXPMO_NEW_MSG_ID);
  // The message-identifier field is left out here on purpose of the check below, which expects the
  // new-identifier option to add it.
  pmo.setRecordFields(VXPMRF_CORREL_ID | VXPMRF_FEEDBACK);
  IvxMessage m;
  m.write(4, "data");
  EXPECT_TRUE(list_.put(m, pmo));
  const auto puts = callsOf(Entry::PUT);
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].pmo.Version, VXPMO_VERSION_2);
  EXPECT_EQ(puts[0].pmo.RecordCount, 3);
  EXPECT_EQ(puts[0].pmo.RecordFields, VXPMRF_MSG_ID | VXPMRF_CORREL_ID | VXPMRF_FEEDBACK);
  // Each record: message id, correlation id, feedback (52 bytes).
  const std::string& records = puts[0].putMessageRecords;
  // One record is 24 + 24 + 4 = 52 bytes, so three members give 156.
  ASSERT_EQ(records.size(), 3u * 52);
  // The third record starts at 2 * 52 = 104 and its correlation identifier 24 bytes further on, at
  // 128.
  EXPECT_EQ(records.substr(2 * 52 + 24, 5), "corrC");
  VXLONG feedbackB = 0;
  // B's feedback lies at 52 + 48 = 100. It is copied out because bytes inside a string need not be
  // aligned for an integer.
  std::memcpy(&feedbackB, records.data() + 52 + 48, 4);
  EXPECT_EQ(feedbackB, 77);
  EXPECT_EQ(members_[2]->reasonCode(), VXRC_Q_FULL);
  EXPECT_EQ(members_[0]->reasonCode(), VXRC_NONE);
  EXPECT_EQ(list_.reasonCode(), VXRC_MULTIPLE_REASONS);
  // The additions stay; the records are gone.
  EXPECT_EQ(pmo.recordFields(), VXPMRF_MSG_ID | VXPMRF_CORREL_ID | VXPMRF_FEEDBACK);
  EXPECT_EQ(pmo.record().RecordCount, 0);
  EXPECT_EQ(pmo.record().PutMessageRecordAddress, nullptr);

  // Without record fields each member still gets its own codes.
  fake().reset();
  Reply second;
  second.responses = {VXRR{2, VXRC_PUT_INHIBITED}, VXRR{0, 0}, VXRR{0, 0}};
  fake().push(Entry::PUT, second);
  // With neither record fields nor new identifiers requested, no put records are sent, but
  // response records still are, or the members could not get their codes.
  IvxPutMessageOptions plain;
  EXPECT_TRUE(list_.put(m, plain));
  EXPECT_EQ(members_[0]->reasonCode(), VXRC_PUT_INHIBITED);
  EXPECT_EQ(members_[2]->reasonCode(), VXRC_NONE);
  EXPECT_TRUE(callsOf(Entry::PUT).at(0).putMessageRecords.empty());
}

TEST_F(ScriptedList, ARefusalOfTheWholeCallIsEveryMembersResult) {
  // The queue manager writes no response record when it refuses the call
  // before looking at the destinations; no member may then read as a success.
  struct Case {
    const char* name;
    Entry entry;
    VXLONG reason;
  };
  for (const Case c : {Case{"open", Entry::OPEN, VXRC_OPTIONS_ERROR}, Case{"put", Entry::PUT, VXRC_HOBJ_ERROR}}) {
    SCOPED_TRACE(c.name);
    fake().reset();
    if (c.entry == Entry::PUT) {
      ASSERT_TRUE(list_.open());
    }
    // Successful codes from an earlier step would hide a missing update, and failed ones would
    // imitate it.
    for (auto& member : members_) member->clearErrorCodes();
    // The answer has no response records, so the members' results must come from the codes of the
    // call as a whole.
    fake().push(c.entry, codes(VXCC_FAILED, c.reason));
    IvxMessage m;
    EXPECT_FALSE(c.entry == Entry::OPEN ? list_.open() : list_.put(m));
    EXPECT_EQ(list_.reasonCode(), c.reason);
    for (const auto& member : members_) {
      EXPECT_EQ(member->completionCode(), VXCC_FAILED);
      EXPECT_EQ(member->reasonCode(), c.reason);
    }
  }
}

TEST_F(ScriptedList, DestroyingAMemberOrTheListUnlinks) {
  // Destroys B, the middle of the chain; its neighbours A and C must then be joined.
  members_.erase(members_.begin() + 1);
  IvxQueue* chain[3] = {};
  ASSERT_EQ(list_.members(chain, 3), 2);
  EXPECT_STREQ(chain[0]->name().text(), "A");
  EXPECT_STREQ(chain[1]->name().text(), "C");
  {
    IvxDistributionList other;
    // A queue belongs to one list at a time, so joining another removes it from the first.
    members_[0]->setDistributionListReference(&other);
    EXPECT_EQ(list_.members(nullptr, 0), 1);
    // The first member left, so the chain starts at the one after it.
    ASSERT_EQ(list_.members(chain, 3), 1);
    EXPECT_STREQ(chain[0]->name().text(), "C");
  }
  // The other list was destroyed at the end of the block, and its destructor cleared the reference
  // of the member it still had.
  EXPECT_EQ(members_[0]->distributionListReference(), nullptr);
}

// ------------------------------------------------------- trace records

// The method numbers of the entry and exit records an operation writes, in
// the order written.
std::vector<int> methodRecords(const std::string& trace) {
  std::vector<int> out;
  const std::string label = "Ivx methodid: ";
  for (auto at = trace.find(label); at != std::string::npos; at = trace.find(label, at + 1)) {
    // atoi stops at the first character that is not a digit, so the rest of the trace line does no
    // harm.
    out.push_back(std::atoi(trace.c_str() + at + label.size()));
  }
  return out;
}

TEST_F(Scripted, EachOperationTracesItsMethodNumber) {
  auto qm = connected();
  // The objects are prepared before the trace starts, so that connects and opens needed as set-up
  // add no records to a case.
  IvxQueueManager fresh("QM9");
  IvxQueueManager leaving("QM8");
  ASSERT_TRUE(leaving.connect());
  auto q = opened(*qm, "Q1", VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_INQUIRE | VXOO_SET);
  IvxQueue closed;
  closed.setName("Q2");
  closed.setConnectionReference(qm.get());
  IvxMessage m;
  struct Case {
    const char* name;
    std::function<void()> run;
    std::vector<int> records;
  };
  // Each number appears twice, for entry and exit, and nested methods lie between the pair: get
  // writes 35, then 33 twice, then 35. The rows depend on their order, as the close row closes the
  // queue that the open row opened.
  const Case cases[] = {
      {"connect", [&] { fresh.connect(); }, {16, 53, 53, 54, 54, 16}},
      {"disconnect", [&] { leaving.disconnect(); }, {17, 53, 53, 54, 54, 53, 53, 54, 54, 17}},
      {"backout", [&] { qm->backout(); }, {13, 13}},
      {"begin", [&] { qm->begin(); }, {14, 14}},
      {"commit", [&] { qm->commit(); }, {15, 15}},
      {"open", [&] { closed.open(); }, {25, 25}},
      {"close", [&] { closed.close(); }, {22, 22}},
      {"inquire", [&] { q->currentDepth(); }, {24, 24}},
      {"set", [&] { q->setInhibitGet(0); }, {27, 27}},
      {"get", [&] { q->get(m); }, {35, 33, 33, 35}},
      {"get with a size", [&] { q->get(m, 10u); }, {35, 33, 33, 35}},
      {"put", [&] { q->put(m); }, {36, 34, 34, 36}},
      {"queue lock", [] { IvxQueue::lock() && IvxQueue::unlock(); }, {55, 55, 56, 56}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vx::support::testing::TraceEnvironment trace("methods", "1", "9");
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    c.run();
    xvxTermCommonServices("OVX");
    EXPECT_EQ(methodRecords(trace.read("TRC")), c.records);
  }
}

TEST_F(Scripted, DefaultVersionsAreOnlyLowered) {
  // Two gets lowering the get options at once, one to 2 and one to 1, must
  // leave 1 whichever finishes last.
  for (int round = 0; round < 200; ++round) {
    vx::objectlib::setDefaultGetOptionsVersion(VXGMO_CURRENT_VERSION);
    std::thread toTwo([] { vx::objectlib::lowerDefaultGetOptionsVersion(2); });
    std::thread toOne([] { vx::objectlib::lowerDefaultGetOptionsVersion(1); });
    toTwo.join();
    toOne.join();
    ASSERT_EQ(vx::objectlib::defaultGetOptionsVersion(), 1) << round;
  }
  // 3 is above the current 1 and 0 is below the valid range, so both calls are ignored.
  vx::objectlib::lowerDefaultGetOptionsVersion(3);
  vx::objectlib::lowerDefaultGetOptionsVersion(0);
  EXPECT_EQ(vx::objectlib::defaultGetOptionsVersion(), 1);
  vx::objectlib::lowerDefaultMessageDescriptorVersion(1);
  EXPECT_EQ(IvxMessage().descriptor().Version, 1);
}

// ---------------------------------------------------------------- threads

TEST_F(Scripted, ThreadsUseTheirOwnQueuesOnOneConnection) {
  auto qm = connected();
  Reply message;
  message.data = "payload";
  // A standing answer, because threads take answers in an order that cannot be foreseen.
  fake().setStanding(Entry::GET, message);
  // Four threads of 200 rounds make 1600 puts and gets that no check looks at, so they are not
  // recorded.
  fake().setRecording(false);
  constexpr int kThreads = 4;
  constexpr int kRounds = 200;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      IvxQueue q;
      q.setName(("Q" + std::to_string(t)).c_str());
      q.setConnectionReference(qm.get());
      q.setOpenOptions(VXOO_INPUT_SHARED | VXOO_OUTPUT | VXOO_INQUIRE);
      if (!q.open()) ++failures;
      for (int i = 0; i < kRounds; ++i) {
        IvxMessage m;
        m.write(4, "ping");
        // "ping" has 4 bytes and the answer "payload" has 7, so a length of 7 shows that the get
        // replaced the data just put.
        if (!q.put(m) || !q.get(m) || m.messageLength() != 7) ++failures;
      }
      if (!q.close()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  // The fake is shared by the whole process, and later tests rely on its record.
  fake().setRecording(true);
  EXPECT_EQ(failures.load(), 0);
  // Made after the join, so no thread is still using the connection when it ends.
  EXPECT_TRUE(qm->disconnect());
}

}  // namespace
