/*
 * Checks the get and put option objects against the raw records they expose. The tests write into
 * those records in place of a queue manager, then read the result through the accessors, or call
 * the accessors and inspect the bytes. The put tests follow the life of the record arrays: choose
 * RecordFields, allocate, store, load and release, with refused indexes and a failed allocation on
 * the way. Default versions and forced allocation failures are shared beyond a single object, so a
 * test that changes one must put it back.
 */
#include "objectlib/message_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "binding/vxapi.h"
#include "objectlib/message.h"
#include "objectlib/record_defaults.h"
#include "objectlib/test_checks.h"
#include "objectlib/test_trace.h"

using vx::objectlib::testing::contains;
using vx::objectlib::testing::expectCodes;
using vx::objectlib::testing::TraceCapture;

namespace {
IvxBinary filled(std::uint32_t n, char c) { return IvxBinary(std::string(n, c).data(), n); }
}  // namespace

TEST(IvxGetMessageOptions, Defaults) {
  IvxGetMessageOptions o;
  const VXGMO& r = o.record();
  EXPECT_EQ(std::string(r.StructureId, 4), "GMO ");
  EXPECT_EQ(r.Version, 3);
  EXPECT_EQ(o.options(), 0);
  EXPECT_EQ(o.waitInterval(), 0);
  EXPECT_EQ(o.matchOptions(), 3);
  EXPECT_EQ(r.ReturnedDataLength, -1);
  EXPECT_EQ(std::string(&r.GroupState, 4), "    ");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.MessageToken), 16), std::string(16, '\0'));
  EXPECT_EQ(o.resolvedQueueName().length(), 0u);

  // Odd values such as -5 must come back unchanged and leave the codes at 0, since the setters do
  // no checking.
  o.setOptions(-5);
  o.setWaitInterval(-1);
  o.setMatchOptions(0);
  EXPECT_EQ(o.options(), -5);
  EXPECT_EQ(o.waitInterval(), -1);
  EXPECT_EQ(o.matchOptions(), 0);
  // Twelve bytes go in without a terminator; the two trailing blanks are dropped, and ten
  // characters remain.
  std::memcpy(o.record().ResolvedQueueName, "Q.RESOLVED  ", 12);
  EXPECT_STREQ(o.resolvedQueueName().text(), "Q.RESOLVED");
  expectCodes(o, 0, 0);
}

TEST(IvxGetMessageOptions, LaterObjectsStartAtTheLoweredDefaultVersion) {
  IvxGetMessageOptions before;
  // Each object takes the default in force when it is built, so the three objects end with
  // versions 3, 2 and 1.
  vx::objectlib::setDefaultGetOptionsVersion(2);
  IvxGetMessageOptions second;
  vx::objectlib::setDefaultGetOptionsVersion(1);
  IvxGetMessageOptions first;
  // The default outlives this test, and the Defaults test expects 3, so it is restored before the
  // checks.
  vx::objectlib::setDefaultGetOptionsVersion(VXGMO_CURRENT_VERSION);
  EXPECT_EQ(before.record().Version, 3);
  EXPECT_EQ(second.record().Version, 2);
  EXPECT_EQ(first.record().Version, 1);
  EXPECT_EQ(second.matchOptions(), 3);  // only the version changes
}

TEST(IvxPutMessageOptions, Defaults) {
  IvxPutMessageOptions o;
  const VXPMO& r = o.record();
  EXPECT_EQ(std::string(r.StructureId, 4), "PMO ");
  EXPECT_EQ(r.Version, 1);
  EXPECT_EQ(o.options(), 0);
  EXPECT_EQ(r.TimeoutInterval, -1);
  EXPECT_EQ(r.ContextHandle, 0);
  EXPECT_EQ(r.RecordCount, 0);
  EXPECT_EQ(o.recordFields(), 0);
  EXPECT_EQ(r.PutMessageRecordAddress, nullptr);
  EXPECT_EQ(r.ResponseRecordAddress, nullptr);
  EXPECT_EQ(o.resolvedQueueName().length(), 0u);
  EXPECT_EQ(o.resolvedQueueManagerName().length(), 0u);
  std::memcpy(o.record().ResolvedQueueManagerName, "QM1", 3);
  EXPECT_STREQ(o.resolvedQueueManagerName().text(), "QM1");
}

TEST(IvxPutMessageOptions, AllocatesOneBlockOfRecordsPerKind) {
  // Record lengths are sums of the selected fields: 24 + 4 = 28 for message id and feedback, and 3
  // * 24 + 4 + 32 = 108 for mask 31, which selects all five fields.
  struct Case {
    std::int32_t fields;
    std::uint32_t count;
    bool responses;
    std::uint32_t recordLength;
  } cases[] = {
      {VXPMRF_MSG_ID | VXPMRF_FEEDBACK, 3, true, 28},
      {VXPMRF_NONE, 2, true, 0},
      {31, 2, false, 108},
      {VXPMRF_CORREL_ID | 64, 1, true, 24},  // unknown bits add nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fields);
    IvxPutMessageOptions o;
    o.setRecordFields(c.fields);
    EXPECT_EQ(o.recordLength(), c.recordLength);
    ASSERT_TRUE(o.allocateRecords(c.count, c.responses));
    EXPECT_EQ(o.record().RecordCount, static_cast<VXLONG>(c.count));
    // A record length of 0 must give a null address even though the allocation succeeded and
    // RecordCount is set.
    EXPECT_EQ(o.record().PutMessageRecordAddress != nullptr, c.recordLength != 0);
    EXPECT_EQ(o.record().ResponseRecordAddress != nullptr, c.responses);
    if (c.recordLength != 0) {
      const auto* block = static_cast<const unsigned char*>(o.record().PutMessageRecordAddress);
      // The whole block must be zero, not just its first record; the first case covers 3 * 28 = 84
      // bytes.
      for (std::uint32_t i = 0; i < c.recordLength * c.count; ++i) ASSERT_EQ(block[i], 0);
    }
    // The destructor releases again at the end of the loop body, so a release must leave the
    // object fit for a second one.
    o.releaseRecords();
    EXPECT_EQ(o.record().RecordCount, 0);
    EXPECT_EQ(o.record().PutMessageRecordAddress, nullptr);
    EXPECT_EQ(o.record().ResponseRecordAddress, nullptr);
    expectCodes(o, 0, 0);
  }
}

TEST(IvxPutMessageOptions, FailedAllocationLeavesNothingAllocated) {
  TraceCapture trace("allocate");
  IvxPutMessageOptions o;
  o.setRecordFields(VXPMRF_MSG_ID);
  // One allocation succeeds and the next fails, which leaves a block that allocateRecords has to
  // give back itself.
  vx::objectlib::testing::failAllocationsAfter(1);  // the records, not the responses
  EXPECT_FALSE(o.allocateRecords(4, true));
  // Failing is switched off before the checks, because the trace text and later tests need storage
  // too.
  vx::objectlib::testing::failAllocationsAfter(-1);
  expectCodes(o, VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE);
  EXPECT_EQ(o.record().PutMessageRecordAddress, nullptr);
  EXPECT_EQ(o.record().ResponseRecordAddress, nullptr);
  EXPECT_EQ(o.record().RecordCount, 0);
  EXPECT_TRUE(contains(trace.finish(), "IvxPutMessageOptions::allocateRecords (error): storage not available\n"));
}

TEST(IvxPutMessageOptions, PutRecordsCarryTrackerValuesOutAndIdentifiersBack) {
  IvxPutMessageOptions o;
  o.setRecordFields(VXPMRF_MSG_ID | VXPMRF_CORREL_ID | VXPMRF_GROUP_ID | VXPMRF_FEEDBACK | VXPMRF_ACCOUNTING_TOKEN);
  ASSERT_TRUE(o.allocateRecords(3, true));

  IvxMessage out;
  out.setMessageId(filled(24, 'm'));
  out.setCorrelationId(filled(24, 'c'));
  out.setGroupId(filled(24, 'g'));
  out.setFeedback(300);
  out.setAccountingToken(filled(32, 'a'));
  o.storePutRecord(2, out);
  o.storePutRecord(0, out);  // outside the array: ignored
  o.storePutRecord(4, out);

  const auto* block = static_cast<const unsigned char*>(o.record().PutMessageRecordAddress);
  // Index 2 counts from 1, so its record starts one full length, 108 bytes, into the block.
  const unsigned char* second = block + 108;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second), 72),
            std::string(24, 'm') + std::string(24, 'c') + std::string(24, 'g'));
  std::int32_t feedback;
  // Feedback follows the three 24-byte identifiers at byte 72, and the accounting token follows
  // its four bytes at 76.
  std::memcpy(&feedback, second + 72, 4);
  EXPECT_EQ(feedback, 300);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(second + 76), 32), std::string(32, 'a'));
  for (std::uint32_t i = 0; i < 108; ++i) ASSERT_EQ(block[i], 0);  // record 1 untouched

  IvxMessage back;
  // These values differ from the stored 300 and 'a' bytes, so the checks below would show if the
  // load overwrote them.
  back.setFeedback(7);
  back.setAccountingToken(filled(32, 'k'));
  o.loadPutRecord(2, back);
  EXPECT_EQ(back.messageId(), filled(24, 'm'));
  EXPECT_EQ(back.correlationId(), filled(24, 'c'));
  EXPECT_EQ(back.groupId(), filled(24, 'g'));
  EXPECT_EQ(back.feedback(), 7);  // input only
  EXPECT_EQ(back.accountingToken(), filled(32, 'k'));
  // Index 9 lies past the three records, so the call returns before reading anything.
  o.loadPutRecord(9, back);
}

// Records allocated for one message id each (24 bytes) stay in that layout
// when RecordFields is widened afterwards: the last record is still written
// inside the 48-byte block, not 108 bytes further on.
TEST(IvxPutMessageOptions, RecordsKeepTheLayoutTheyWereAllocatedFor) {
  IvxPutMessageOptions o;
  o.setRecordFields(VXPMRF_MSG_ID);
  ASSERT_TRUE(o.allocateRecords(2, false));
  // recordLength() would now give 108, but the saved length stays 24 and the saved mask still
  // holds the message id alone. The correlation id set below is therefore not written, and record
  // 2 fills bytes 24 to 47.
  o.setRecordFields(VXPMRF_MSG_ID | VXPMRF_CORREL_ID | VXPMRF_GROUP_ID | VXPMRF_FEEDBACK | VXPMRF_ACCOUNTING_TOKEN);
  IvxMessage out;
  out.setMessageId(filled(24, 'm'));
  out.setCorrelationId(filled(24, 'c'));
  o.storePutRecord(2, out);
  const auto* block = static_cast<const unsigned char*>(o.record().PutMessageRecordAddress);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 48), std::string(24, '\0') + std::string(24, 'm'));
  IvxMessage back;
  o.loadPutRecord(2, back);
  EXPECT_EQ(back.messageId(), filled(24, 'm'));
  EXPECT_EQ(back.correlationId(), filled(24, '\0'));  // not a field of these records
}

TEST(IvxPutMessageOptions, ResponsesSetTheCodesOfTheirItem) {
  IvxPutMessageOptions o;
  IvxError item;
  item.setReasonCode(1);
  o.loadResponse(1, item);  // no array
  EXPECT_EQ(item.reasonCode(), 1);
  ASSERT_TRUE(o.allocateRecords(2, true));
  // Stands in for the queue manager's answer to the second destination: array element 1 is
  // response record 2.
  o.record().ResponseRecordAddress[1] = VXRR{VXCC_FAILED, 2053};
  o.loadResponse(2, item);
  expectCodes(item, VXCC_FAILED, 2053);
  // Record 1 is still zeroed from the allocation, so loading it replaces the failure codes with 0
  // and 0.
  o.loadResponse(1, item);
  expectCodes(item, 0, 0);
  item.setReasonCode(5);
  o.record().RecordCount = 50;  // a damaged count does not reach past the array
  // Index 3 is within the altered RecordCount of 50 but beyond the two records allocated, and the
  // allocated count decides.
  o.loadResponse(3, item);
  EXPECT_EQ(item.reasonCode(), 5);
}

TEST(IvxPutMessageOptions, ImpliedRecordFields) {
  // Flags already in fieldsBefore must survive, as VXPMRF_FEEDBACK does in the third case. The
  // last case starts with mask 31, so nothing is left to add.
  struct Case {
    std::int32_t options, flags, fieldsBefore, fieldsAfter;
  } cases[] = {
      {VXPMO_NEW_MSG_ID, 0, 0, VXPMRF_MSG_ID},
      {VXPMO_NEW_MSG_ID, VXMF_MSG_IN_GROUP, 0, VXPMRF_MSG_ID | VXPMRF_GROUP_ID},
      {VXPMO_NEW_CORREL_ID, 0, VXPMRF_FEEDBACK, VXPMRF_CORREL_ID | VXPMRF_FEEDBACK},
      {0, VXMF_LAST_SEGMENT, 0, VXPMRF_GROUP_ID},
      {0, 32, 0, 0},
      {VXPMO_NEW_MSG_ID | VXPMO_NEW_CORREL_ID, VXMF_SEGMENT, 31, 31},
  };
  for (const Case& c : cases) {
    // Puts both inputs into one number for the failure text; a flag value below 1000 stays
    // readable in the last three digits.
    SCOPED_TRACE(c.options * 1000 + c.flags);
    IvxPutMessageOptions o;
    IvxMessage m;
    o.setOptions(c.options);
    o.setRecordFields(c.fieldsBefore);
    m.setMessageFlags(c.flags);
    IvxPutMessageOptions::addImpliedRecordFields(m, o);
    EXPECT_EQ(o.recordFields(), c.fieldsAfter);
  }
}
