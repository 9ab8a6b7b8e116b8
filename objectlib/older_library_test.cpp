// A queue-manager library without VXCONNX and VXBEGIN, as an older one is:
// the plain connect and everything else work, the extended connect and begin
// fail with 6000. Its own program, since the library is loaded once per
// process.
#include <gtest/gtest.h>

#include "binding/testing/fake_qm.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "objectlib/queue_test_util.h"
#include "platform/os/os.h"

namespace {

TEST(OlderLibrary, OnlyTheMissingEntriesFail) {
  vx::os::setEnv("GVX_VX_LIB", VX_TEST_FAKE_QM_OLD);
  vx::fakeqm::FakeQmLibrary fake(VX_TEST_FAKE_QM_OLD);
  ASSERT_TRUE(fake.ok()) << fake.error();
  // Until the module sets it, the behaviour word is 7: no back-out before
  // either disconnect, implicit connection on.
  EXPECT_EQ(IvxQueueManager::queueManagerBehaviour(), 7);
  IvxQueueManager::setQueueManagerBehaviour(1);

  IvxQueueManager extended("QM1");
  extended.setConnectOptions(VXCNO_FASTPATH_BINDING);
  EXPECT_FALSE(extended.connect());
  EXPECT_EQ(extended.reasonCode(), VXRC_LIBRARY_LOAD_ERROR);
  EXPECT_EQ(extended.completionCode(), VXCC_FAILED);
  EXPECT_EQ(extended.connectionHandle(), 0);

  IvxQueueManager qm("QM1");
  ASSERT_TRUE(qm.connect());
  EXPECT_FALSE(qm.begin());
  EXPECT_EQ(qm.reasonCode(), VXRC_LIBRARY_LOAD_ERROR);
  EXPECT_TRUE(qm.connectionStatus());
  EXPECT_TRUE(qm.commit());

  auto q = vx::objectlib::testing::openedQueue(qm, "Q1", VXOO_OUTPUT);
  ASSERT_TRUE(q->openStatus());
  IvxMessage m;
  EXPECT_TRUE(q->put(m));
  EXPECT_TRUE(qm.disconnect());
  EXPECT_EQ(fake->callCount(), 6u);  // CONN, CMIT, OPEN, PUT, CLOSE, DISC
}

}  // namespace
