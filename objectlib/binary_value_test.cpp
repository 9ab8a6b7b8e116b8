/*
 * Exercises the byte value through its plain-buffer interface: padding and cutting on copy-out,
 * resizing, setting from its own block, comparison, copying and clearing. Results are checked both
 * as bytes and as completion and reason codes, and two tests also capture the trace to check the
 * diagnostic text. Storage exhaustion is simulated with the allocator's countdown, which has to be
 * switched off again afterwards. Message transfer is not exercised here.
 */
#include "objectlib/binary_value.h"

#include <gtest/gtest.h>

#include <vector>

#include "binding/vxapi.h"
#include "objectlib/test_checks.h"
#include "objectlib/test_trace.h"

using vx::objectlib::testing::contains;
using vx::objectlib::testing::expectCodes;
using vx::objectlib::testing::TraceCapture;

namespace {
// Yields n consecutive byte values starting at first, wrapping past 255; run(3, 1) gives 1, 2, 3.
// Distinct values make a shifted or misplaced copy show up.
std::vector<unsigned char> run(std::uint32_t n, unsigned char first) {
  std::vector<unsigned char> v(n);
  for (std::uint32_t i = 0; i < n; ++i) v[i] = static_cast<unsigned char>(first + i);
  return v;
}
std::vector<unsigned char> bytes(const IvxBinary& b) { return {b.dataPointer(), b.dataPointer() + b.dataLength()}; }
}  // namespace

TEST(IvxBinaryCopyOut, FillsExactlyTheWidth) {
  const std::vector<unsigned char> twenty = run(20, 1);
  struct Case {
    std::uint32_t width;
    unsigned char pad;
    std::vector<unsigned char> expected;
  };
  std::vector<unsigned char> padded = twenty;
  padded.resize(24, 0);
  const Case cases[] = {
      {24, 0, padded},
      {16, 0, run(16, 1)},
      {20, 0, twenty},
      {0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    IvxBinary value(twenty.data(), 20);
    // One extra byte holds a marker, so a write beyond the requested width is caught even when the
    // width is 0.
    std::vector<unsigned char> field(c.width + 1, 0xEE);
    EXPECT_TRUE(value.copyOut(field.data(), c.width, c.pad));
    EXPECT_EQ(std::vector<unsigned char>(field.begin(), field.begin() + c.width), c.expected);
    EXPECT_EQ(field[c.width], 0xEE);
    expectCodes(value, 0, 0);
  }
  IvxBinary empty;
  std::vector<unsigned char> blank(4, 1);
  EXPECT_TRUE(empty.copyOut(blank.data(), 4, ' '));
  EXPECT_EQ(blank, std::vector<unsigned char>(4, ' '));
}

TEST(IvxBinaryCopyOut, NoBufferFailsOnlyWhenThereIsAWidth) {
  TraceCapture trace("nobuffer");
  IvxBinary empty;
  EXPECT_TRUE(empty.copyOut(nullptr, 0, 0));
  expectCodes(empty, 0, 0);
  // An empty value has nothing to copy, but 24 pad bytes would still have to be written, so the
  // null buffer is refused.
  EXPECT_FALSE(empty.copyOut(nullptr, 24, 0));
  expectCodes(empty, VXCC_FAILED, VXRC_NO_BUFFER);
  IvxBinary full("abc", 3);
  EXPECT_FALSE(full.copyOut(nullptr, 2, 0));
  expectCodes(full, VXCC_FAILED, VXRC_NO_BUFFER);
  EXPECT_TRUE(contains(trace.finish(), "IvxBinary::copyOut (error): no destination buffer\n"));
}

TEST(IvxBinary, DataLengthKeepsTheBytesOnlyAtTheSameLength) {
  IvxBinary b("abcd", 4);
  ASSERT_TRUE(b.setDataLength(4));
  EXPECT_EQ(bytes(b), (std::vector<unsigned char>{'a', 'b', 'c', 'd'}));
  ASSERT_TRUE(b.setDataLength(6));
  EXPECT_EQ(bytes(b), std::vector<unsigned char>(6, 0));  // not carried over, but zero
  ASSERT_TRUE(b.setDataLength(0));
  EXPECT_EQ(b.dataPointer(), nullptr);

  TraceCapture trace("binarystorage");
  IvxBinary kept("xyz", 3);
  // An allowance of 0 makes the very next library allocation on this thread fail. The limit
  // outlives the test, so it is lifted with -1 right after the call and before anything else
  // allocates.
  vx::objectlib::testing::failAllocationsAfter(0);
  EXPECT_FALSE(kept.setDataLength(10));
  vx::objectlib::testing::failAllocationsAfter(-1);
  expectCodes(kept, VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(bytes(kept), (std::vector<unsigned char>{'x', 'y', 'z'}));
  EXPECT_TRUE(contains(trace.finish(), "IvxBinary::setDataLength (error): storage not available\n"));
}

TEST(IvxBinary, SetChecksItsPointerAndAcceptsItsOwnBytes) {
  IvxBinary b("abcdef", 6);
  EXPECT_FALSE(b.set(nullptr, 2));
  expectCodes(b, VXCC_FAILED, VXRC_NULL_POINTER);
  EXPECT_EQ(b.dataLength(), 6u);
  // Three bytes from offset 2 of a six-byte block take the path that allocates, because the
  // lengths differ. The source is inside the block being replaced, so the result is right only if
  // the copy happens before the free.
  ASSERT_TRUE(b.set(b.dataPointer() + 2, 3));
  EXPECT_EQ(bytes(b), (std::vector<unsigned char>{'c', 'd', 'e'}));
  ASSERT_TRUE(b.set(b.dataPointer() + 1, 2));  // shorter again
  EXPECT_EQ(bytes(b), (std::vector<unsigned char>{'d', 'e'}));
  ASSERT_TRUE(b.set(nullptr, 0));
  EXPECT_EQ(b.dataLength(), 0u);
}

TEST(IvxBinary, NullEqualityCopyAndClear) {
  const unsigned char zeros[3] = {};
  EXPECT_TRUE(IvxBinary().isNull());
  EXPECT_TRUE(IvxBinary(zeros, 3).isNull());
  // The explicit length of 2 takes in the leading zero byte and the 'a' after it, so isNull must
  // look past the first byte.
  EXPECT_FALSE(IvxBinary("\0a", 2).isNull());
  EXPECT_EQ(IvxBinary(), IvxBinary());
  EXPECT_EQ(IvxBinary("ab", 2), IvxBinary("ab", 2));
  EXPECT_NE(IvxBinary("ab", 2), IvxBinary("abc", 3));
  EXPECT_NE(IvxBinary("ab", 2), IvxBinary("ac", 2));

  IvxBinary source("id", 2);
  source.setReasonCode(6111);
  IvxBinary copy(source);
  EXPECT_EQ(copy, source);
  EXPECT_EQ(copy.reasonCode(), 6111);
  // Starting from 12 bytes makes the assignment to a 2-byte value replace the block instead of
  // reusing it.
  IvxBinary assigned("longer value", 12);
  assigned = source;
  EXPECT_EQ(assigned, source);
  EXPECT_EQ(assigned.reasonCode(), 6111);
  assigned.clear();
  EXPECT_EQ(assigned.dataLength(), 0u);
  EXPECT_EQ(assigned.dataPointer(), nullptr);
}
