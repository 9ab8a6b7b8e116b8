// The process-wide put lock: "AVX_CPP_LOCK_ON_PUT" is read at the first put
// of the process, whatever its value, and never again. Its own program, since
// the switch is fixed for the life of the process.
#include <gtest/gtest.h>

#include <string>

#include "binding/testing/fake_qm.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "objectlib/queue_test_util.h"
#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/trace_test_util.h"

namespace {

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PutLock, AnEmptyValueSwitchesItOnForTheWholeProcess) {
  vx::os::setEnv("GVX_VX_LIB", VX_TEST_FAKE_QM);
  vx::fakeqm::FakeQmLibrary fake(VX_TEST_FAKE_QM);
  ASSERT_TRUE(fake.ok()) << fake.error();
  vx::support::testing::TraceEnvironment trace("putlock", "1", "9");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);

  IvxQueueManager qm("QM1");
  ASSERT_TRUE(qm.connect());
  auto q = vx::objectlib::testing::openedQueue(qm, "Q1", VXOO_OUTPUT);
  ASSERT_TRUE(q->openStatus());
  IvxMessage m;
  vx::os::setEnv("AVX_CPP_LOCK_ON_PUT", "");
  EXPECT_TRUE(q->put(m));
  // Unsetting it after the first put changes nothing.
  vx::os::unsetEnv("AVX_CPP_LOCK_ON_PUT");
  EXPECT_TRUE(q->put(m));
  EXPECT_TRUE(qm.disconnect());
  xvxTermCommonServices("OVX");
  const std::string text = trace.read("TRC");
  EXPECT_EQ(count(text, "Ivx methodid: 55"), 4u) << text;  // entry and exit, twice
  EXPECT_EQ(count(text, "Ivx methodid: 56"), 4u);
  EXPECT_EQ(count(text, "Ivx methodid: 34"), 4u);
}

}  // namespace
