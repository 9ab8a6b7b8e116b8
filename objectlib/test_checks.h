// Test helper: the checks the object-library value tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "objectlib/error.h"
#include "objectlib/string_value.h"

namespace vx::objectlib::testing {

// Expects the completion and reason codes `e` holds now.
inline void expectCodes(const IvxError& e, std::int32_t cc, std::int32_t rc) {
  EXPECT_EQ(e.completionCode(), cc);
  EXPECT_EQ(e.reasonCode(), rc);
}

// The string's characters, embedded NULs included.
inline std::string text(const IvxString& s) { return std::string(s.text(), s.length()); }

}  // namespace vx::objectlib::testing
