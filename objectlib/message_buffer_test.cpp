/*
 * Exercises the message buffer through its growth, cursor, resizing, lent buffers, failures and
 * assignment. Successful operations leave earlier codes in place, so tests clear the codes or take
 * a fresh object before checking a new outcome. Allocation failure is switched on just around the
 * call that must fail and switched off before the results are checked. Exact buffer sizes are
 * asserted, so a change to the growth rule shows up here.
 */
#include "objectlib/message_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "binding/vxapi.h"
#include "objectlib/test_checks.h"
#include "objectlib/test_trace.h"

using vx::objectlib::testing::contains;
using vx::objectlib::testing::expectCodes;
using vx::objectlib::testing::TraceCapture;

namespace {
// Takes the message from the start of the buffer, whatever the data offset is, so a test can
// compare contents without moving the cursor.
std::vector<unsigned char> bytes(const IvxCache& c) {
  return {c.bufferPointer(), c.bufferPointer() + c.messageLength()};
}
}  // namespace

TEST(IvxCache, NewBufferIsEmptyAndHasNothingToRead) {
  IvxCache c;
  EXPECT_EQ(c.dataLength(), 0u);
  EXPECT_EQ(c.messageLength(), 0u);
  EXPECT_EQ(c.bufferLength(), 0u);
  EXPECT_EQ(c.bufferPointer(), nullptr);
  EXPECT_TRUE(c.automaticBuffer());
  char out;
  EXPECT_FALSE(c.read(1, &out));
  expectCodes(c, VXCC_FAILED, VXRC_INSUFFICIENT_DATA);
  // A second object is needed because the first still carries the failed read's codes. Zero
  // lengths are accepted with null pointers and must not allocate.
  IvxCache d;
  EXPECT_TRUE(d.write(0, nullptr));
  EXPECT_TRUE(d.read(0, nullptr));
  EXPECT_EQ(d.bufferLength(), 0u);
  expectCodes(d, 0, 0);
}

TEST(IvxCache, AutomaticBufferGrowsToTheFirstWriteThenDoubles) {
  IvxCache c;
  // Growth takes the larger of twice the size and the end of the write. The third write ends at 12
  // in a buffer of 8 and gets 16, the fourth fills it exactly, and the fifth ends at 20 and gets
  // 32.
  const std::uint32_t expected[] = {4, 8, 16, 16, 32};
  for (std::uint32_t size : expected) {
    ASSERT_TRUE(c.write(4, "abcd"));
    EXPECT_EQ(c.bufferLength(), size);
  }
  EXPECT_EQ(c.messageLength(), 20u);
  // A write far past the doubled size takes exactly what it needs.
  std::vector<char> big(100, 'x');
  // The write starts at offset 20 and ends at 120, which is more than the doubled size of 64.
  ASSERT_TRUE(c.write(100, big.data()));
  EXPECT_EQ(c.bufferLength(), 120u);
  // Reading never changes the buffer; clearing keeps it.
  ASSERT_TRUE(c.setDataOffset(0));
  std::vector<char> out(120);
  ASSERT_TRUE(c.read(120, out.data()));
  EXPECT_EQ(c.bufferLength(), 120u);
  // The address is kept to show that, after clearing, 100 bytes fit in the 120 already held
  // without a new block.
  const unsigned char* block = c.bufferPointer();
  c.clearMessage();
  EXPECT_EQ(c.messageLength(), 0u);
  EXPECT_EQ(c.dataOffset(), 0u);
  ASSERT_TRUE(c.write(100, big.data()));
  EXPECT_EQ(c.bufferPointer(), block);
  EXPECT_EQ(c.bufferLength(), 120u);
}

TEST(IvxCache, OffsetsAndLengths) {
  IvxCache c;
  ASSERT_TRUE(c.write(10, "0123456789"));
  ASSERT_TRUE(c.setDataOffset(4));
  EXPECT_EQ(c.dataLength(), 6u);
  ASSERT_TRUE(c.write(2, "ab"));
  // The two bytes end at offset 6, inside the message, so the length stays at 10.
  EXPECT_EQ(c.messageLength(), 10u);
  EXPECT_EQ(bytes(c), (std::vector<unsigned char>{'0', '1', '2', '3', 'a', 'b', '6', '7', '8', '9'}));

  // An offset beyond the message lengthens it; the new bytes are zero.
  ASSERT_TRUE(c.setDataOffset(20));
  EXPECT_EQ(c.messageLength(), 20u);
  EXPECT_GE(c.bufferLength(), 20u);
  // The zeros come from resizeBuffer, which clears what lies beyond the 10 bytes kept. Lengthening
  // within an existing buffer would leave old bytes there.
  EXPECT_EQ(std::vector<unsigned char>(c.bufferPointer() + 10, c.bufferPointer() + 20),
            std::vector<unsigned char>(10, 0));

  // A shorter message pulls the offset back with it.
  ASSERT_TRUE(c.setMessageLength(3));
  EXPECT_EQ(c.dataOffset(), 3u);
  EXPECT_EQ(c.dataLength(), 0u);
  expectCodes(c, 0, 0);
}

TEST(IvxCache, ResizeKeepsWhatFitsAndWarnsWhenItCuts) {
  IvxCache c;
  ASSERT_TRUE(c.write(10, "0123456789"));
  ASSERT_TRUE(c.setDataOffset(8));
  // Cutting data still returns true, so the loss shows only in the codes. The offset of 8 is
  // pulled back to the new end, 4.
  EXPECT_TRUE(c.resizeBuffer(4));
  expectCodes(c, VXCC_WARNING, VXRC_DATA_TRUNCATED);
  EXPECT_EQ(c.messageLength(), 4u);
  EXPECT_EQ(c.dataOffset(), 4u);
  EXPECT_EQ(bytes(c), (std::vector<unsigned char>{'0', '1', '2', '3'}));

  c.clearErrorCodes();
  ASSERT_TRUE(c.resizeBuffer(12));
  expectCodes(c, 0, 0);
  // Bytes beyond the kept data are zero, not left over.
  EXPECT_EQ(std::vector<unsigned char>(c.bufferPointer() + 4, c.bufferPointer() + 12),
            std::vector<unsigned char>(8, 0));

  // Size 0 takes its own path: the block is freed and the counts are zeroed. It returns true
  // although 4 bytes of message are cut.
  ASSERT_TRUE(c.resizeBuffer(0));
  EXPECT_EQ(c.bufferPointer(), nullptr);
  EXPECT_EQ(c.bufferLength() + c.messageLength() + c.dataOffset(), 0u);
}

TEST(IvxCache, UserBufferIsNeverResized) {
  unsigned char lent[16] = {};
  IvxCache c;
  // Gives the object an automatic block first, so that lending has one to release.
  ASSERT_TRUE(c.write(3, "abc"));
  ASSERT_TRUE(c.useEmptyBuffer(lent, sizeof lent));
  EXPECT_FALSE(c.automaticBuffer());
  EXPECT_EQ(c.bufferLength(), 16u);
  EXPECT_EQ(c.messageLength(), 0u);
  ASSERT_TRUE(c.write(10, "0123456789"));
  EXPECT_EQ(std::memcmp(lent, "0123456789", 10), 0);

  // The offset lies beyond the message, so the call goes through setMessageLength to resizeBuffer,
  // and it is the resize that refuses.
  EXPECT_FALSE(c.setDataOffset(20));
  expectCodes(c, VXCC_FAILED, VXRC_BUFFER_NOT_AUTOMATIC);
  EXPECT_EQ(c.dataOffset(), 10u);
  // 16 is the buffer's own size. It is refused as well, because ownership is tested before the
  // sizes are compared.
  for (std::uint32_t size : {0u, 8u, 16u, 32u}) {
    c.clearErrorCodes();
    EXPECT_FALSE(c.resizeBuffer(size));
    expectCodes(c, VXCC_FAILED, VXRC_BUFFER_NOT_AUTOMATIC);
  }
  EXPECT_EQ(c.bufferLength(), 16u);
  // With 10 of 16 bytes used, 6 are left for 7. The refusal comes from moreBytes, hence a
  // different reason code from a resize.
  EXPECT_FALSE(c.write(7, "0123456"));
  expectCodes(c, VXCC_FAILED, VXRC_INSUFFICIENT_BUFFER);
  EXPECT_EQ(c.messageLength(), 10u);

  // Length 0 drops the lent buffer (it is not ours to free).
  ASSERT_TRUE(c.useEmptyBuffer(nullptr, 0));
  EXPECT_TRUE(c.automaticBuffer());
  EXPECT_EQ(c.bufferPointer(), nullptr);
  EXPECT_EQ(c.bufferLength(), 0u);
}

TEST(IvxCache, FullUserBufferIsReadFromTheStart) {
  unsigned char lent[100];
  for (int i = 0; i < 100; ++i) lent[i] = static_cast<unsigned char>(i);
  IvxCache c;
  ASSERT_TRUE(c.useFullBuffer(lent, sizeof lent));
  EXPECT_EQ(c.messageLength(), 100u);
  EXPECT_EQ(c.dataOffset(), 0u);
  EXPECT_EQ(c.dataLength(), 100u);
  unsigned char first[2];
  ASSERT_TRUE(c.read(2, first));
  EXPECT_EQ(first[1], 1);
  ASSERT_TRUE(c.setDataOffset(100));
  // The offset stands at the end of the lent memory, so not even one byte has room.
  EXPECT_FALSE(c.write(1, "x"));
  expectCodes(c, VXCC_FAILED, VXRC_INSUFFICIENT_BUFFER);

  IvxCache d;
  // The missing pointer is detected before any member changes, which is why the object is still
  // automatic.
  EXPECT_FALSE(d.useFullBuffer(nullptr, 5));
  expectCodes(d, VXCC_FAILED, VXRC_NULL_POINTER);
  EXPECT_TRUE(d.automaticBuffer());
}

TEST(IvxCache, EveryFailureHasItsCodesAndTextAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<bool(IvxCache&)> operation;
    std::int32_t cc;
    std::int32_t rc;
    const char* text;
    bool lendsBuffer = false;  // replaces the buffer before failing
  };
  // Static storage lets the lambdas below use the array without capturing it.
  static unsigned char lent[8];
  // Each operation starts with 6 bytes written and the offset at 2, leaving 4 bytes to read or
  // overwrite. Writing 10 bytes from null exceeds that room, but an automatic buffer could grow,
  // so the null pointer is what gets reported.
  const Case cases[] = {
      {"read too much", [](IvxCache& c) { char out[8]; return c.read(8, out); }, 2, 6114,
       "IvxCache::read (error): insufficient data"},
      {"read to nowhere", [](IvxCache& c) { return c.read(2, nullptr); }, 2, 6108,
       "IvxCache::read (error): null data pointer"},
      {"write from nowhere", [](IvxCache& c) { return c.write(2, nullptr); }, 2, 6108,
       "IvxCache::write (error): null data pointer"},
      {"write from nowhere beyond the buffer", [](IvxCache& c) { return c.write(10, nullptr); }, 2, 6108,
       "IvxCache::write (error): null data pointer"},
      {"lend nothing", [](IvxCache& c) { return c.useEmptyBuffer(nullptr, 4); }, 2, 6108,
       "IvxCache::useEmpty/FullBuffer (error): length but no pointer"},
      {"no room", [](IvxCache& c) { return c.useEmptyBuffer(lent, 8) && c.write(9, "012345678"); }, 2, 6113,
       "IvxCache::moreBytes (error): insufficient buffer", true},
      {"resize lent", [](IvxCache& c) { return c.useEmptyBuffer(lent, 8) && c.resizeBuffer(8); }, 2, 6112,
       "IvxCache::resizeBuffer (error): user buffer cannot be resized", true},
      {"no storage",
       [](IvxCache& c) {
         // The write would end at 66, beyond both the 6 bytes held and their double, so a new
         // block is requested and refused. The switch is reset before returning so that later
         // allocations work.
         vx::objectlib::testing::failAllocationsAfter(0);
         const bool ok = c.write(64, "0123456789012345678901234567890123456789012345678901234567890123");
         vx::objectlib::testing::failAllocationsAfter(-1);
         return ok;
       },
       2, 2071, "IvxCache::resizeBuffer (error): storage not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The index of the case makes the capture name different for each one.
    TraceCapture trace(std::string("cache") + std::to_string(&c - cases));
    IvxCache cache;
    ASSERT_TRUE(cache.write(6, "abcdef"));
    ASSERT_TRUE(cache.setDataOffset(2));
    const std::uint32_t buffer = cache.bufferLength();
    EXPECT_FALSE(c.operation(cache));
    expectCodes(cache, c.cc, c.rc);
    // A case that lends a buffer has already cleared the message and changed the buffer length, so
    // the starting counts no longer apply.
    if (!c.lendsBuffer) {
      EXPECT_EQ(cache.bufferLength(), buffer);
      EXPECT_EQ(cache.messageLength(), 6u);
      EXPECT_EQ(cache.dataOffset(), 2u);
    }
    const std::string text = trace.finish();
    EXPECT_TRUE(contains(text, std::string(c.text) + "\n")) << text;
  }
}

TEST(IvxCache, WriteFromItsOwnBufferSurvivesGrowth) {
  IvxCache c;
  ASSERT_TRUE(c.write(4, "wxyz"));
  // The source lies in the block that growth frees. The write therefore remembers its offset, 0,
  // and reads from the same place in the new block.
  ASSERT_TRUE(c.write(4, c.bufferPointer()));  // grows from 4 to 8 mid-write
  EXPECT_EQ(bytes(c), (std::vector<unsigned char>{'w', 'x', 'y', 'z', 'w', 'x', 'y', 'z'}));
}

TEST(IvxCache, AssignmentCopiesDataAndOffsetAsFarAsTheTargetHoldsThem) {
  IvxCache source;
  ASSERT_TRUE(source.write(10, "0123456789"));
  ASSERT_TRUE(source.setDataOffset(3));

  IvxCache copy(source);
  EXPECT_TRUE(copy.automaticBuffer());
  EXPECT_EQ(bytes(copy), bytes(source));
  EXPECT_EQ(copy.dataOffset(), 3u);
  expectCodes(copy, 0, 0);

  unsigned char lent[4];
  IvxCache small;
  ASSERT_TRUE(small.useEmptyBuffer(lent, sizeof lent));
  // Only 4 of the 10 bytes fit. The offset of 3 is still inside them and is copied unchanged.
  small = source;
  expectCodes(small, VXCC_WARNING, VXRC_DATA_TRUNCATED);
  EXPECT_EQ(small.messageLength(), 4u);
  EXPECT_EQ(small.dataOffset(), 3u);
  EXPECT_EQ(std::memcmp(lent, "0123", 4), 0);

  // The offset is held within the data copied rather than lengthening a
  // buffer that cannot grow.
  ASSERT_TRUE(source.setDataOffset(9));
  small = source;
  expectCodes(small, VXCC_WARNING, VXRC_DATA_TRUNCATED);
  EXPECT_EQ(small.dataOffset(), 4u);

  // The cut is this copy's outcome: its warning replaces a failure the
  // source carried from an earlier operation.
  char out[16];
  // One byte is left after offset 9, so asking for 16 fails and leaves 2/6114 on the source.
  EXPECT_FALSE(source.read(sizeof out, out));
  small = source;
  expectCodes(small, VXCC_WARNING, VXRC_DATA_TRUNCATED);
  EXPECT_EQ(small.messageLength(), 4u);
  // Clears the source's failure so that the codes found on the next target can only come from its
  // own growth.
  source.clearErrorCodes();

  // A growth that fails stays a failure; it is not softened to the warning.
  IvxCache target;
  vx::objectlib::testing::failAllocationsAfter(0);
  // The empty target needs 10 bytes and gets none, so nothing is copied and its length stays 0.
  target = source;
  vx::objectlib::testing::failAllocationsAfter(-1);
  expectCodes(target, VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(target.messageLength(), 0u);

  // Self-assignment returns at once, so the codes of the failed growth are still there.
  target = target;
  expectCodes(target, VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
}
