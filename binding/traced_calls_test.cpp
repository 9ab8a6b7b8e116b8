// The traced calls against the scripted fake: arguments pass through
// unchanged, codes come back untouched, and the trace shows every argument.
#include "binding/traced_calls.h"

#include <gtest/gtest.h>

#include "binding/binding_test_util.h"

namespace vx::binding::testing {
namespace {

using vx::fakeqm::Call;
using vx::fakeqm::FakeQmLibrary;
using vx::fakeqm::Reply;

// Both the wrappers and the test address the same fake library, so a reply pushed through fake_ is
// the one the wrapped entry gives back. Each test starts with the fake's record of earlier calls
// cleared.
class TracedCalls : public BindingTest {
 protected:
  void SetUp() override {
    BindingTest::SetUp();
    useLibrary(VXFAKE_QM_PATH);
    // A fatal assertion in SetUp keeps the test body from running, so no test goes on to script a
    // fake that failed to load.
    ASSERT_TRUE(fake_.ok()) << fake_.error();
    fake_->reset();
  }
  // Built before SetUp runs, from the same path that useLibrary receives; with two different paths
  // the scripted replies would not reach the wrappers.
  FakeQmLibrary fake_{VXFAKE_QM_PATH};
};

// What the fake must have seen for each entry, given the Args it was called with.
void expectSeen(Entry e, const Call& c, const Args& a, const void* buffer) {
  SCOPED_TRACE(vx::fakeqm::entryName(e));
  // The switch below assumes that the recorded call came from entry e, so this is checked first.
  EXPECT_EQ(c.entry, e);
  switch (e) {
    case Entry::CONN:
    case Entry::CONNX:
      // Names have a fixed width of 48 characters and no terminator, so the string is built with
      // an explicit length.
      EXPECT_EQ(c.queueManagerName, std::string(a.name, 48));
      EXPECT_EQ(c.hasCno, e == Entry::CONNX);
      if (e == Entry::CONNX) {
        // Comparing raw bytes works because the layout checks in vxapi.h leave these records
        // without padding.
        EXPECT_EQ(std::memcmp(&c.cno, &a.cno, sizeof(VXCNO)), 0);
      }
      break;
    case Entry::OPEN:
      EXPECT_EQ(c.hconn, a.hconn);
      EXPECT_EQ(c.options, a.options);
      EXPECT_EQ(std::memcmp(&c.od, &a.od, sizeof(VXOD)), 0);
      break;
    case Entry::CLOSE:
      EXPECT_EQ(c.hconn, a.hconn);
      EXPECT_EQ(c.hobj, a.hobj);
      // The expected option is a constant here, while OPEN is compared with a.options.
      EXPECT_EQ(c.options, VXCO_DELETE);
      break;
    case Entry::GET:
      EXPECT_EQ(c.hobj, a.hobj);
      EXPECT_EQ(std::memcmp(&c.md, &a.md, sizeof(VXMD)), 0);
      EXPECT_EQ(std::memcmp(&c.gmo, &a.gmo, sizeof(VXGMO)), 0);
      EXPECT_EQ(c.bufferLength, a.bufferLength);
      // The address itself must match: the library has to write straight into the caller's buffer,
      // not into a copy.
      EXPECT_EQ(c.buffer, buffer);
      break;
    case Entry::PUT:
    case Entry::PUT1:
      EXPECT_EQ(c.hconn, a.hconn);
      EXPECT_EQ(std::memcmp(&c.md, &a.md, sizeof(VXMD)), 0);
      EXPECT_EQ(std::memcmp(&c.pmo, &a.pmo, sizeof(VXPMO)), 0);
      // The message is the first bufferLength bytes, not the whole capacity of the buffer.
      EXPECT_EQ(c.data, std::string(a.buffer.begin(), a.buffer.begin() + a.bufferLength));
      EXPECT_EQ(c.hasOd, e == Entry::PUT1);
      // PUT1 names its target through an object descriptor and has no object handle to compare.
      if (e == Entry::PUT) {
        EXPECT_EQ(c.hobj, a.hobj);
      }
      break;
    case Entry::INQ:
    case Entry::SET:
      EXPECT_EQ(c.hobj, a.hobj);
      // The arguments use two selectors, so the recorded list must hold exactly two.
      EXPECT_EQ(c.selectors, std::vector<VXLONG>(a.selectors, a.selectors + 2));
      EXPECT_EQ(c.intAttrCount, a.intAttrCount);
      EXPECT_EQ(c.charAttrLength, a.charAttrLength);
      // Attribute text is input for SET but output for INQ, so there is nothing to compare for
      // INQ.
      if (e == Entry::SET) {
        EXPECT_EQ(c.charAttrs, std::string(a.charAttrs, 64));
      }
      break;
    case Entry::BEGIN:
      EXPECT_TRUE(c.hasBo);
      EXPECT_EQ(std::memcmp(&c.bo, &a.bo, sizeof(VXBO)), 0);
      EXPECT_EQ(c.hconn, a.hconn);
      break;
    case Entry::DISC:
    case Entry::CMIT:
    case Entry::BACK:
      EXPECT_EQ(c.hconn, a.hconn);
      break;
  }
}

TEST_F(TracedCalls, PassArgumentsThroughAndReturnTheLibrarysCodesUnchanged) {
  start();
  // Each entry gets its own reason code, so a code left over from the previous call cannot pass
  // for the right one. The first entry sees 2100 % 3 == 0 and gets FAILED with 2101; the second
  // sees 2101 and gets WARNING with 2102.
  VXLONG reason = 2100;
  for (Entry e : kAllEntries) {
    SCOPED_TRACE(vx::fakeqm::entryName(e));
    // Unusual pairs, including a failure and a warning, must come back as given.
    Reply reply;
    reply.completion = (reason % 3 == 0) ? VXCC_FAILED : VXCC_WARNING;
    reply.reason = ++reason;
    fake_->push(e, reply);
    Args a;
    // Taken before the call because the library may write into a; the inputs are later compared
    // with this copy. The buffer address still has to come from a, since the copied vector has
    // storage of its own.
    const Args sent = a;
    invoke(e, a);
    EXPECT_EQ(a.completion, reply.completion);
    EXPECT_EQ(a.reason, reply.reason);
    auto calls = fake_->calls();
    // Fatal, because calls[0] is read next.
    ASSERT_EQ(calls.size(), 1u);
    expectSeen(e, calls[0], sent, a.buffer.data());
    // Without this the next round would find two recorded calls instead of one.
    fake_->reset();
  }
}

// Runs GET, OPEN and INQ on one set of arguments and checks that what the library writes through
// each address arrives in the caller's variables.
TEST_F(TracedCalls, OutputsOfTheLibraryReachTheCaller) {
  Reply get;
  get.data = "hello";
  VXMD md = vx::binding::defaultMD();
  std::memcpy(md.Format, "VXSTR   ", 8);
  md.Persistence = VXPER_PERSISTENT;
  get.md = md;
  fake_->push(Entry::GET, get);
  Args a;
  invoke(Entry::GET, a);
  EXPECT_EQ(a.completion, VXCC_OK);
  EXPECT_EQ(a.dataLength, 5);
  EXPECT_EQ(std::string(a.buffer.begin(), a.buffer.begin() + 5), "hello");
  EXPECT_EQ(std::memcmp(&a.md, &md, sizeof md), 0);

  Reply open;
  open.handle = 4242;
  open.responses = {{VXCC_OK, VXRC_NONE}, {VXCC_FAILED, VXRC_UNKNOWN_OBJECT_NAME}};
  fake_->push(Entry::OPEN, open);
  VXOR records[2] = {};
  // Preset to -1, which is neither VXCC_OK nor a real reason, so an entry the library did not
  // write would be noticed.
  VXRR responses[2] = {{-1, -1}, {-1, -1}};
  // Version 2 is the first whose length (208) covers the record count and both addresses; a
  // version 1 descriptor ends at byte 168.
  a.od.Version = VXOD_VERSION_2;
  a.od.RecordCount = 2;
  a.od.ObjectRecordAddress = records;
  a.od.ResponseRecordAddress = responses;
  invoke(Entry::OPEN, a);
  EXPECT_EQ(a.hobj, 4242);
  EXPECT_EQ(responses[1].ReasonCode, VXRC_UNKNOWN_OBJECT_NAME);
  EXPECT_EQ(a.od.ObjectRecordAddress, records);

  Reply inq;
  inq.intAttrs = {17};
  inq.charAttrs = "A QUEUE";
  fake_->push(Entry::INQ, inq);
  invoke(Entry::INQ, a);
  EXPECT_EQ(a.intAttrs[0], 17);
  EXPECT_EQ(a.intAttrs[1], 12);  // beyond IntAttrCount: untouched
  EXPECT_EQ(std::string(a.charAttrs, 7), "A QUEUE");
}

// The dumps each wrapper writes: title and bytes, before and after the call.
struct DumpCase {
  Entry entry;
  // In the order the wrapper writes them; the test compares the whole list, so an added, missing
  // or moved dump fails it.
  std::vector<Dump> dumps;
};

// The two code dumps close each expected list, which is why the buffer test can find its dump by
// counting back from the end.
std::vector<Dump> withCodes(std::vector<Dump> dumps) {
  dumps.push_back({"<<<Completion Code", 4});
  dumps.push_back({"<<<Reason Code", 4});
  return dumps;
}

// Arguments `titles` dumped both ways.
std::vector<Dump> bothWays(const std::vector<Dump>& args, const std::vector<Dump>& extraAfter = {}) {
  // For DISC the result is >>>HConn, <<<HConn, <<<Completion Code, <<<Reason Code. What is in
  // extraAfter appears just once, after the call, as GET's Buffer does because it holds nothing of
  // interest beforehand.
  std::vector<Dump> out;
  for (const auto& d : args) out.push_back({">>>" + d.title, d.length});
  for (const auto& d : args) out.push_back({"<<<" + d.title, d.length});
  for (const auto& d : extraAfter) out.push_back({"<<<" + d.title, d.length});
  return withCodes(out);
}

std::vector<DumpCase> dumpCases() {
  // A record is dumped as far as its version reaches: the default records
  // are VXMD 2, VXOD 3, VXGMO 3 and version 1 of the others.
  const int md = VXMD_LENGTH_2, od = VXOD_LENGTH_3, gmo = VXGMO_LENGTH_3, pmo = VXPMO_LENGTH_1;
  const int cno = VXCNO_LENGTH_1, bo = VXBO_LENGTH_1;
  // Args: 100-byte buffer; INQ/SET with 2 selectors, 1 integer, 64 characters;
  // the fake's GET returns 30 bytes.
  const std::vector<Dump> attrs = {{"HConn", 4},        {"Hobj", 4},     {"SelectorCount", 4},
                                   {"Selectors", 8},    {"IntAttrCount", 4}, {"IntAttrs", 4},
                                   {"CharAttrLength", 4}, {"CharAttrs", 64}};
  // CONN, CONNX and BEGIN are spelled out because their dumps before and after the call differ.
  // Titles are matched literally: the same kind of record is VXOD for OPEN but ObjDesc for PUT1.
  return {
      {Entry::CONN, withCodes({{">>>Queue Manager Name", 48},
                               {"<<<Queue Manager Name", 48},
                               {"<<<HConn", 4}})},
      {Entry::CONNX, withCodes({{">>>Queue Manager Name", 48},
                                {"<<<Queue Manager Name", 48},
                                {"<<<Options", cno},
                                {"<<<HConn", 4}})},
      {Entry::DISC, bothWays({{"HConn", 4}})},
      {Entry::OPEN, bothWays({{"HConn", 4}, {"VXOD", od}, {"Options", 4}, {"Hobj", 4}})},
      {Entry::CLOSE, bothWays({{"HConn", 4}, {"Options", 4}, {"Hobj", 4}})},
      {Entry::GET, bothWays({{"HConn", 4}, {"Hobj", 4}, {"VXMD", md}, {"VXGMO", gmo},
                             {"BufferLength", 4}, {"DataLength", 4}},
                            {{"Buffer", 30}})},
      {Entry::PUT, bothWays({{"HConn", 4}, {"Hobj", 4}, {"VXMD", md}, {"VXPMO", pmo},
                             {"BufferLength", 4}, {"Buffer", 100}})},
      {Entry::PUT1, bothWays({{"HConn", 4}, {"ObjDesc", od}, {"VXMD", md}, {"VXPMO", pmo},
                              {"BufferLength", 4}, {"Buffer", 100}})},
      {Entry::INQ, bothWays(attrs)},
      {Entry::SET, bothWays(attrs)},
      {Entry::BEGIN, withCodes({{"<<<HConn", 4}, {"<<<Options", bo}})},
      {Entry::CMIT, bothWays({{"HConn", 4}})},
      {Entry::BACK, bothWays({{"HConn", 4}})},
  };
}

// The part of `trace` from the entry point of `label` to its exit point.
std::string section(const std::string& trace, const std::string& label, std::size_t& from) {
  // The newline after the label keeps VXCONN from matching VXCONNX, and VXPUT from matching
  // VXPUT1.
  std::size_t begin = trace.find("-->" + label + "\n", from);
  std::size_t end = trace.find("<--" + label + " (rc=", begin);
  if (begin == std::string::npos || end == std::string::npos) return {};
  // Moving on to the exit point lets the next search find a later call, even one with the same
  // label. When nothing is found, from stays where it was.
  from = end;
  return trace.substr(begin, end - begin);
}

TEST_F(TracedCalls, TraceShowsEveryArgumentBeforeAndAfterTheCall) {
  Reply get;
  get.data = std::string(30, 'D');
  fake_->setStanding(Entry::GET, get);
  start();
  const auto cases = dumpCases();
  for (const auto& c : cases) {
    Args a;
    invoke(c.entry, a);
  }
  const std::string trace = stopAndReadTrace();
  // Shared by the whole loop, so the trace must show the calls in the order of the table.
  std::size_t from = 0;
  for (const auto& c : cases) {
    const std::string name = vx::fakeqm::entryName(c.entry);
    SCOPED_TRACE(name);
    const std::string part = section(trace, "gvxdyn0a:" + name, from);
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(dumpsIn(part), c.dumps);
    // The space before the colon is in this text but not in the one after the call; both are
    // matched to the letter.
    const auto go = part.find(")GVXDYN0A : About to go off to real " + name + "\n");
    const auto back = part.find(")GVXDYN0A: Back from real " + name + "\n");
    ASSERT_NE(go, std::string::npos);
    ASSERT_NE(back, std::string::npos);
    EXPECT_LT(go, back);
    // section left from at this call's exit point, so the search cannot be satisfied by an earlier
    // call.
    EXPECT_NE(trace.find("<--gvxdyn0a:" + name + " (rc= VXRC_NONE)", from), std::string::npos);
  }
}

TEST_F(TracedCalls, ReturnedDataIsDumpedWithinTheBufferAndAt1024Bytes) {
  struct Case {
    int returned;      // bytes of the message
    VXLONG bufferLength;
    int dumped;
  };
  const Case cases[] = {
      {3000, 2000, 1024},  // cut by the cap
      {100, 40, 40},       // a truncated message: only the buffer is read
      {10, 100, 10},
      {0, 100, 0},
      {50, -5, 0},         // a negative length reads nothing
  };
  start();
  for (const auto& c : cases) {
    Reply get;
    get.data = std::string(static_cast<std::size_t>(c.returned), 'x');
    fake_->push(Entry::GET, get);
    Args a;
    // At least one byte is allocated, so that the case with length -5 still passes a usable
    // address.
    a.buffer.assign(static_cast<std::size_t>(std::max<VXLONG>(c.bufferLength, 1)), 0);
    a.bufferLength = c.bufferLength;
    invoke(Entry::GET, a);
    // The library reports the full message length even when the buffer is smaller, for example 100
    // for a 40-byte buffer. The dump must therefore not trust this value alone.
    EXPECT_EQ(a.dataLength, c.returned);
  }
  const std::string trace = stopAndReadTrace();
  std::size_t from = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.returned);
    auto dumps = dumpsIn(section(trace, "gvxdyn0a:VXGET", from));
    // Guards the unsigned subtraction below against wrapping around.
    ASSERT_GE(dumps.size(), 3u);
    // The last two dumps are the completion and reason codes, so the buffer is third from the end.
    EXPECT_EQ(dumps[dumps.size() - 3], (Dump{"<<<Buffer", c.dumped}));
  }
}

TEST(DumpLength, IsNeverNegativeNorBeyondTheBufferNorAbove1024) {
  struct Case {
    long long length, limit;
    VXLONG expected;
  };
  // The last case is 8589934588, four bytes for each of the largest 32-bit count. It does not fit
  // a VXLONG, which is why the function takes 64-bit lengths.
  const Case cases[] = {{-1, 100, 0},          {0, 100, 0},       {50, 100, 50},   {150, 100, 100},
                        {5000, 4000, 1024},    {1024, 1024, 1024}, {10, -3, 0},
                        {4LL * 0x7fffffff, 1024, 1024}};
  for (const auto& c : cases) {
    EXPECT_EQ(vx::binding::clampedDumpLength(c.length, c.limit), c.expected) << c.length << " " << c.limit;
  }
}

TEST_F(TracedCalls, UserTraceModeWritesNoPointsButCallsBehaveTheSame) {
  start("U");
  ASSERT_TRUE(xvxUserTrace.load());
  for (Entry e : kAllEntries) {
    Reply r;
    r.completion = VXCC_WARNING;
    r.reason = VXRC_TRUNCATED_MSG_ACCEPTED;
    fake_->push(e, r);
    Args a;
    invoke(e, a);
    EXPECT_EQ(a.completion, VXCC_WARNING) << vx::fakeqm::entryName(e);
    EXPECT_EQ(a.reason, VXRC_TRUNCATED_MSG_ACCEPTED);
  }
  // One call for each of the thirteen entries shows that turning the points off did not skip the
  // library.
  EXPECT_EQ(fake_->callCount(), 13u);
  const std::string trace = stopAndReadTrace();
  // Shows that the trace file was written, so the zero counts below do not come from an empty
  // file.
  EXPECT_NE(trace.find("User Tracing is activated"), std::string::npos);
  EXPECT_EQ(count(trace, "gvxdyn0a"), 0u);
  EXPECT_EQ(count(trace, "GVXDYN0A"), 0u);
  EXPECT_EQ(count(trace, "EstablishEPs"), 0u);
  EXPECT_EQ(count(trace, "Using "), 0u);
  EXPECT_EQ(count(trace, ">>>"), 0u);
}

TEST_F(TracedCalls, WithoutATraceFileOnlyTheInCoreRecordsAreKept) {
  // Null instead of trace options: no trace file is opened, yet the wrapper still passes through
  // its entry and exit points.
  start(nullptr);
  Args a;
  invoke(Entry::CONN, a);
  EXPECT_EQ(a.completion, VXCC_OK);
  EXPECT_EQ(a.hconn, 1);
  // The stack is balanced again after the call.
  EXPECT_EQ(vx::support::currentThreadStack().depth, 0);
  xvxTermCommonServices("OVX");
}

}  // namespace
}  // namespace vx::binding::testing
