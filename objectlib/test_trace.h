// Test helper: runs a test body with the trace file on and returns what was
// traced, so that tests can check the diagnostic texts word for word.
#pragma once

#include <string>

#include "support/common_services.h"
#include "support/trace_test_util.h"

namespace vx::objectlib::testing {

class TraceCapture {
 public:
  explicit TraceCapture(const std::string& name) : env_("objectlib." + name) {
    started_ = xvxInitCommonServices("OVX") == 0;
  }
  // Stops the trace and returns the file's content.
  std::string finish() {
    if (started_) xvxTermCommonServices("OVX");
    started_ = false;
    return env_.read("TRC");
  }
  bool started() const { return started_; }

 private:
  vx::support::testing::TraceEnvironment env_;
  bool started_ = false;
};

inline bool contains(const std::string& haystack, const std::string& needle) {
  return haystack.find(needle) != std::string::npos;
}

}  // namespace vx::objectlib::testing
