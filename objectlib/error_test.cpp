/*
 * Checks the codes an IvxError carries, the text that failures and diagnostics write to the trace,
 * what a new expression yields when storage runs out, and the four-byte structure id comparison.
 * Trace checks open a TraceCapture, run the calls and then examine the text returned by finish().
 * The allocation test brackets its calls with failAllocationsAfter(0) and
 * failAllocationsAfter(-1), so the second half can allocate again.
 */
#include "objectlib/error.h"

#include <gtest/gtest.h>

#include <cstring>

#include "objectlib/binary_value.h"
#include "objectlib/item.h"
#include "objectlib/message.h"
#include "objectlib/test_trace.h"

using vx::objectlib::testing::contains;
using vx::objectlib::testing::TraceCapture;

TEST(IvxError, CodesAreStoredAsGivenCopiedAndCleared) {
  IvxError e;
  EXPECT_EQ(e.completionCode(), 0);
  EXPECT_EQ(e.reasonCode(), 0);
  e.setReasonCode(999);
  e.setCompletionCode(-7);
  EXPECT_EQ(e.reasonCode(), 999);
  EXPECT_EQ(e.completionCode(), -7);

  IvxError copy(e);
  EXPECT_EQ(copy.reasonCode(), 999);
  IvxError assigned;
  assigned = e;
  // Self-assignment must leave the codes as they were, so -7 is still expected afterwards.
  assigned = assigned;
  EXPECT_EQ(assigned.completionCode(), -7);

  e.clearErrorCodes();
  EXPECT_EQ(e.completionCode(), 0);
  EXPECT_EQ(e.reasonCode(), 0);
  // A null pointer with a length of 10 passes both checks of the base class, and the reason code
  // stays 0.
  EXPECT_TRUE(e.checkReadPointer(nullptr, 10));
  EXPECT_TRUE(e.checkWritePointer(nullptr, 10));
  EXPECT_EQ(e.reasonCode(), 0);
}

TEST(IvxError, FailSetsCodesAndTracesTheTextWithTheSeverityOfTheCompletionCode) {
  TraceCapture trace("fail");
  IvxError e;
  EXPECT_FALSE(e.fail(VXCC_FAILED, VXRC_INSUFFICIENT_DATA, "IvxCache::read", "insufficient data"));
  EXPECT_EQ(e.completionCode(), VXCC_FAILED);
  EXPECT_EQ(e.reasonCode(), VXRC_INSUFFICIENT_DATA);
  // A warning takes the same path as an error: the completion code picks the word in the trace,
  // "(warning)" here and "(error)" above.
  e.fail(VXCC_WARNING, VXRC_DATA_TRUNCATED, "IvxCache::resizeBuffer", "data truncated");
  // This call names no error object. It takes its severity as an argument and is checked through
  // the trace alone.
  ivxDiagnostic("IvxItem::structureIdIs", IvxSeverity::information, "structure id is not equal");
  const std::string text = trace.finish();
  EXPECT_TRUE(contains(text, "IvxCache::read (error): insufficient data\n")) << text;
  EXPECT_TRUE(contains(text, "IvxCache::resizeBuffer (warning): data truncated\n"));
  EXPECT_TRUE(contains(text, "IvxItem::structureIdIs (information): structure id is not equal\n"));
}

TEST(IvxErr, ExhaustedStorageYieldsNullWithoutConstructing) {
  vx::objectlib::testing::failAllocationsAfter(0);
  IvxBinary* single = new IvxBinary;
  IvxBinary* array = new IvxBinary[3];
  // Calls the operator directly, which is also how IvxCache obtains its blocks, so null here is
  // what resizeBuffer turns into 2/2071.
  void* raw = IvxErr::operator new[](16);
  vx::objectlib::testing::failAllocationsAfter(-1);
  EXPECT_EQ(single, nullptr);
  EXPECT_EQ(array, nullptr);
  EXPECT_EQ(raw, nullptr);

  IvxBinary* made = new IvxBinary("ab", 2);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->dataLength(), 2u);
  delete made;
  delete[] new IvxBinary[2];
}

namespace {
// The write leaves the data offset at the end of the data, so the offset under test has to be set
// afterwards.
IvxMessage messageWith(const char* data, std::uint32_t length, std::uint32_t offset) {
  IvxMessage m;
  m.write(length, data);
  m.setDataOffset(offset);
  return m;
}
}  // namespace

TEST(IvxItem, StructureIdNeedsFourMatchingBytesAfterTheDataOffset) {
  struct Case {
    const char* id;
    const char* data;
    std::uint32_t length;
    std::uint32_t offset;
    bool expected;
  } cases[] = {
      {"MDE ", "", 0, 0, false},           // empty message
      {"MDE ", "xMDE", 4, 1, false},       // only 3 bytes after the offset
      {"MDE ", "MDE xyz", 7, 0, true},     // at the start
      {"MDE ", "xxMDE ", 6, 2, true},      // at the data offset
      {"MDE ", "MDEX", 4, 0, false},       // different
      {nullptr, "MDE ", 4, 0, false},      // no id
      {"MD", "MD\0\0", 4, 0, false},       // an id shorter than 4 is never equal
  };
  TraceCapture trace("structureid");
  int misses = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    IvxMessage m = messageWith(c.data, c.length, c.offset);
    EXPECT_EQ(IvxItem::structureIdIs(c.id, m), c.expected);
    // The comparison is a peek: the data offset must not move whether or not the id matches.
    EXPECT_EQ(m.dataOffset(), c.offset);
    misses += c.expected ? 0 : 1;
  }
  const std::string text = trace.finish();
  std::size_t count = 0;
  // The search resumes one character past the last hit. Five of the seven cases expect false, so
  // five trace lines must be found and the two matches must add none.
  for (std::size_t at = 0; (at = text.find("IvxItem::structureIdIs (information): structure id is not equal", at)) !=
                           std::string::npos;
       ++at) {
    ++count;
  }
  EXPECT_EQ(count, static_cast<std::size_t>(misses));
}
