// Test helper: a queue opened on a connected queue manager, which the tests
// against a scripted or an older library share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"

namespace vx::objectlib::testing {

// A queue named `name` bound to `qm` and opened with `options`; the open is
// expected to succeed (callers that go on only when it did check
// openStatus()).
inline std::unique_ptr<IvxQueue> openedQueue(IvxQueueManager& qm, const char* name, std::int32_t options) {
  auto q = std::make_unique<IvxQueue>();
  q->setName(name);
  q->setConnectionReference(&qm);
  q->setOpenOptions(options);
  EXPECT_TRUE(q->open());
  return q;
}

}  // namespace vx::objectlib::testing
