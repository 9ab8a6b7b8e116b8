/*
 * Checks messages from their default descriptor, through field setters and identifiers, to whole
 * items written and read, and copies between messages. Many tests set a value through a method and
 * compare the raw descriptor bytes, then read it back, so that padding, cutting and trimming are
 * each seen. Item tests depend on the data offset: a read starts there, and the tests set it back
 * before reading the same data again. Failures are checked on each object taking part, and in
 * several tests in the trace as well. Tests that lower a process-wide default version restore it
 * for those that follow.
 */
#include "objectlib/message.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "binding/vxapi.h"
#include "binding/records.h"
#include "objectlib/binary_value.h"
#include "objectlib/message_options.h"
#include "objectlib/record_defaults.h"
#include "objectlib/string_value.h"
#include "objectlib/test_checks.h"
#include "objectlib/test_trace.h"

using namespace std::string_literals;
using vx::objectlib::testing::contains;
using vx::objectlib::testing::expectCodes;
using vx::objectlib::testing::text;
using vx::objectlib::testing::TraceCapture;

namespace {
IvxBinary zeros(std::uint32_t n) { return IvxBinary(std::vector<unsigned char>(n, 0).data(), n); }
}  // namespace

TEST(IvxMessage, NewMessageHasTheDefaultDescriptor) {
  IvxMessage m;
  const VXMD& md = m.descriptor();
  EXPECT_EQ(std::string(md.StructureId, 4), "MD  ");
  struct Field {
    const char* name;
    std::int32_t value;
    std::int32_t expected;
  } fields[] = {
      {"Version", md.Version, 2},
      {"Report", m.report(), 0},
      {"MessageType", m.messageType(), 8},
      {"Expiry", m.expiry(), -1},
      {"Feedback", m.feedback(), 0},
      {"Encoding", m.encoding(), 546},
      {"CharacterSet", m.characterSet(), 0},
      {"Priority", m.priority(), -1},
      {"Persistence", m.persistence(), 2},
      {"BackoutCount", m.backoutCount(), 0},
      {"PutApplicationType", m.putApplicationType(), 0},
      {"MessageSequenceNumber", m.messageSequenceNumber(), 1},
      {"Offset", m.offset(), 0},
      {"MessageFlags", m.messageFlags(), 0},
      {"OriginalLength", m.originalLength(), -1},
  };
  // The field name is added to the output because all rows share this one expectation and would
  // otherwise look alike on failure.
  for (const Field& f : fields) EXPECT_EQ(f.value, f.expected) << f.name;
  EXPECT_EQ(text(m.format()), "        ");
  EXPECT_EQ(m.messageId(), zeros(24));
  EXPECT_EQ(m.correlationId(), zeros(24));
  EXPECT_EQ(m.groupId(), zeros(24));
  EXPECT_EQ(m.accountingToken(), zeros(32));
  // These fields read as empty strings by default, unlike Format above, which returns its eight
  // blanks.
  for (const IvxString& s : {m.replyToQueueName(), m.replyToQueueManagerName(), m.userId(), m.applicationIdData(),
                             m.applicationOriginData(), m.putApplicationName(), m.putDate(), m.putTime()}) {
    EXPECT_EQ(s.length(), 0u);
  }
  EXPECT_EQ(m.totalMessageLength(), 0u);
  // A new message manages its own buffer but holds no storage yet, hence a length of 0.
  EXPECT_TRUE(m.automaticBuffer());
  EXPECT_EQ(m.bufferLength(), 0u);
  expectCodes(m, 0, 0);
}

TEST(IvxMessage, LoweredDefaultVersionAppliesToLaterMessagesOnly) {
  IvxMessage before;
  vx::objectlib::setDefaultMessageDescriptorVersion(1);
  IvxMessage after;
  // Copied while the default is 1, so the version 2 expected below can only have come from the
  // source.
  IvxMessage copy(before);  // a copy takes the whole descriptor, version included
  vx::objectlib::setDefaultMessageDescriptorVersion(VXMD_CURRENT_VERSION);
  EXPECT_EQ(before.descriptor().Version, 2);
  EXPECT_EQ(after.descriptor().Version, 1);
  EXPECT_EQ(copy.descriptor().Version, 2);
  // Built after the default was restored, which shows that the lowering left no lasting effect.
  EXPECT_EQ(IvxMessage().descriptor().Version, 2);
}

// The process holds one default version per record: a lowering through the
// object library reaches records the binding makes, and the other way round.
TEST(IvxMessage, OneDefaultVersionPerRecordInTheProcess) {
  EXPECT_TRUE(vx::objectlib::setDefaultMessageDescriptorVersion(1));
  EXPECT_EQ(vx::binding::defaultMD().Version, 1);
  // This goes the other way: set through the binding, then read through an options object and the
  // object library.
  EXPECT_TRUE(vx::binding::setDefaultGMOVersion(2));
  EXPECT_EQ(IvxGetMessageOptions().record().Version, 2);
  EXPECT_EQ(vx::objectlib::defaultGetOptionsVersion(), 2);
  // A version no record has is refused and changes nothing.
  EXPECT_FALSE(vx::objectlib::setDefaultMessageDescriptorVersion(0));
  // One above the current version is refused just as 0 is; the checks below still find the lowered
  // versions 1 and 2.
  EXPECT_FALSE(vx::objectlib::setDefaultGetOptionsVersion(VXGMO_CURRENT_VERSION + 1));
  EXPECT_EQ(IvxMessage().descriptor().Version, 1);
  EXPECT_EQ(vx::binding::defaultGMO().Version, 2);
  // Both defaults are restored at the end, since later tests expect new messages and options at
  // the current version.
  vx::objectlib::setDefaultMessageDescriptorVersion(VXMD_CURRENT_VERSION);
  vx::objectlib::setDefaultGetOptionsVersion(VXGMO_CURRENT_VERSION);
}

TEST(IvxMessage, CharacterFieldsArePaddedCutAndReadBack) {
  // Each row pairs a setter and getter with the field's place in VXMD, so that one loop can check
  // the stored bytes as well as the returned text.
  struct Field {
    const char* name;
    std::function<void(IvxMessage&, const char*)> set;
    std::function<IvxString(const IvxMessage&)> get;
    std::size_t offset, width;
    char pad;
  };
  const Field fields[] = {
      {"ApplicationIdData", &IvxMessage::setApplicationIdData, &IvxMessage::applicationIdData,
       offsetof(VXMD, ApplicationIdData), 32, '\0'},
      {"ApplicationOriginData", &IvxMessage::setApplicationOriginData, &IvxMessage::applicationOriginData,
       offsetof(VXMD, ApplicationOriginData), 4, '\0'},
      {"Format", &IvxMessage::setFormat, &IvxMessage::format, offsetof(VXMD, Format), 8, ' '},
      {"PutApplicationName", &IvxMessage::setPutApplicationName, &IvxMessage::putApplicationName,
       offsetof(VXMD, PutApplicationName), 28, '\0'},
      {"PutDate", &IvxMessage::setPutDate, &IvxMessage::putDate, offsetof(VXMD, PutDate), 8, '\0'},
      {"PutTime", &IvxMessage::setPutTime, &IvxMessage::putTime, offsetof(VXMD, PutTime), 8, '\0'},
      {"ReplyToQueueManagerName", &IvxMessage::setReplyToQueueManagerName, &IvxMessage::replyToQueueManagerName,
       offsetof(VXMD, ReplyToQueueManagerName), 48, '\0'},
      {"ReplyToQueueName", &IvxMessage::setReplyToQueueName, &IvxMessage::replyToQueueName,
       offsetof(VXMD, ReplyToQueueName), 48, '\0'},
      {"UserId", &IvxMessage::setUserId, &IvxMessage::userId, offsetof(VXMD, UserId), 12, '\0'},
  };
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    IvxMessage m;
    // Points into the message's own descriptor, so one pointer shows the effect of each later set.
    // It must not be used after m ends.
    const auto* md = reinterpret_cast<const char*>(&m.descriptor());
    f.set(m, "AB");
    // The rest of the field is filled with its pad: UserId, 12 bytes wide, holds "AB" and ten
    // NULs, while Format holds "AB" and six blanks.
    EXPECT_EQ(std::string(md + f.offset, f.width), "AB" + std::string(f.width - 2, f.pad));
    // Only Format keeps its trailing blanks.
    EXPECT_EQ(text(f.get(m)), f.pad == ' ' ? "AB      " : "AB");

    // Five characters too many are cut. The field is then full with no terminator, so the getter
    // has to stop at the width.
    const std::string longer(f.width + 5, 'Z');
    f.set(m, longer.c_str());
    EXPECT_EQ(std::string(md + f.offset, f.width), std::string(f.width, 'Z'));
    EXPECT_EQ(text(f.get(m)), std::string(f.width, 'Z'));
    expectCodes(m, 0, 0);  // setters never report

    // Trailing blanks given by the caller are stored but trimmed on reading, except in Format,
    // which comes back as "X" and seven blanks.
    f.set(m, "X  ");
    EXPECT_EQ(text(f.get(m)), f.pad == ' ' ? "X       " : "X");
    // A null pointer clears the field to its pad instead of leaving the earlier text.
    f.set(m, nullptr);
    EXPECT_EQ(std::string(md + f.offset, f.width), std::string(f.width, f.pad));
  }
}

TEST(IvxMessage, FormatIsComparesEightBytesWithoutOverreading) {
  IvxMessage m;
  m.setFormat("VXSTR");
  EXPECT_TRUE(m.formatIs("VXSTR   "));
  EXPECT_FALSE(m.formatIs("VXSTR"));  // the stored blanks are not NULs
  EXPECT_FALSE(m.formatIs(nullptr));
  // Only the first eight bytes count, so longer text matches when it begins with the stored
  // format.
  EXPECT_TRUE(m.formatIs("VXSTR   and more"));
  m.setFormat("ABCDEFGHIJ");
  EXPECT_TRUE(m.formatIs("ABCDEFGH"));
  // Written straight into the descriptor because setFormat would pad with blanks. The literal "AB"
  // has only three bytes, so the comparison must end at its NUL and not go on to eight.
  std::memcpy(m.descriptor().Format, "AB\0\0\0\0\0\0", 8);
  EXPECT_TRUE(m.formatIs("AB"));
}

TEST(IvxMessageTracker, IdentifierSettersTakeOnlyTheFieldWidth) {
  // The setters are wrapped in lambdas so that the call picks the IvxBinary form; setMessageId,
  // for one, also takes a raw pointer.
  struct Setter {
    const char* name;
    std::function<bool(IvxMessage&, const IvxBinary&)> set;
    std::function<IvxBinary(const IvxMessage&)> get;
    std::uint32_t width;
  };
  const Setter setters[] = {
      {"setMessageId", [](IvxMessage& m, const IvxBinary& v) { return m.setMessageId(v); },
       [](const IvxMessage& m) { return m.messageId(); }, 24},
      {"setCorrelationId", [](IvxMessage& m, const IvxBinary& v) { return m.setCorrelationId(v); },
       [](const IvxMessage& m) { return m.correlationId(); }, 24},
      {"setGroupId", [](IvxMessage& m, const IvxBinary& v) { return m.setGroupId(v); },
       [](const IvxMessage& m) { return m.groupId(); }, 24},
      {"setAccountingToken", [](IvxMessage& m, const IvxBinary& v) { return m.setAccountingToken(v); },
       [](const IvxMessage& m) { return m.accountingToken(); }, 32},
  };
  for (const Setter& s : setters) {
    SCOPED_TRACE(s.name);
    TraceCapture trace(s.name);
    IvxMessage m;
    const std::string full(s.width, 'i');
    ASSERT_TRUE(s.set(m, IvxBinary(full.data(), s.width)));
    EXPECT_EQ(s.get(m), IvxBinary(full.data(), s.width));
    expectCodes(m, 0, 0);

    // Sixteen bytes fit neither the 24-byte identifiers nor the 32-byte token, so one wrong value
    // serves for all four setters.
    EXPECT_FALSE(s.set(m, IvxBinary("sixteen.bytes...", 16)));
    expectCodes(m, VXCC_FAILED, VXRC_BINARY_DATA_LENGTH_ERROR);
    // A refused value must leave the field as it was, not partly overwritten or cleared.
    EXPECT_EQ(s.get(m), IvxBinary(full.data(), s.width));

    // An empty value is the one other length accepted, and it clears the field to zeros.
    EXPECT_TRUE(s.set(m, IvxBinary()));
    EXPECT_EQ(s.get(m), zeros(s.width));
    EXPECT_TRUE(contains(trace.finish(),
                         std::string("IvxMessageTracker::") + s.name + " (error): binary data length error\n"));
  }
}

TEST(IvxMessageTracker, RawSettersCopyTheWidthOrZeroFill) {
  IvxMessage m;
  const std::string id(24, 'm');
  // The raw form is given no length and takes the full 24 bytes, so the caller's array must be at
  // least that long.
  m.setMessageId(reinterpret_cast<const unsigned char*>(id.data()));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.descriptor().MessageId), 24), id);
  m.setMessageId(nullptr);
  EXPECT_EQ(m.messageId(), zeros(24));
  m.setFeedback(258);
  EXPECT_EQ(m.descriptor().Feedback, 258);
}

TEST(IvxMessageTracker, OwnStorageIsMadeOnFirstSet) {
  IvxMessageTracker t;
  // Without storage the identifier has length 0, not 24 zero bytes; the first set below changes
  // that to 24.
  EXPECT_EQ(t.messageId().dataLength(), 0u);
  EXPECT_EQ(t.feedback(), 0);
  ASSERT_TRUE(t.setCorrelationId(IvxBinary(std::string(24, 'c').data(), 24)));
  t.setFeedback(5);
  EXPECT_EQ(t.correlationId().dataLength(), 24u);
  EXPECT_EQ(t.feedback(), 5);

  // Assigning a tracker without storage zeroes every field of the target.
  IvxMessage m;
  m.setMessageId(IvxBinary(std::string(24, 'x').data(), 24));
  m.setFeedback(9);
  IvxMessageTracker empty;
  // The cast selects the tracker's assignment, so only the tracker fields are meant to change, not
  // the message's data.
  static_cast<IvxMessageTracker&>(m) = empty;
  EXPECT_EQ(m.messageId(), zeros(24));
  EXPECT_EQ(m.feedback(), 0);

  // Here the source has storage, so the token comes back as 32 zero bytes and not as an empty
  // value.
  IvxMessageTracker copy(m);
  EXPECT_EQ(copy.accountingToken(), zeros(32));
}

TEST(IvxMessageItems, StringWrittenAndReadAsAWholeMessage) {
  IvxMessage m;
  // Leaves three bytes behind so that writeItem has to replace them: the length afterwards must be
  // 5, not 8.
  m.write(3, "old");
  IvxString hello("hello");
  ASSERT_TRUE(m.writeItem(hello));
  EXPECT_EQ(m.messageLength(), 5u);
  EXPECT_EQ(text(m.format()), "VXSTR   ");
  EXPECT_EQ(m.encoding(), 546);
  EXPECT_EQ(m.characterSet(), 0);

  // Reading starts at the data offset, so it goes back to 0 to take the whole text.
  ASSERT_TRUE(m.setDataOffset(0));
  // The old text is longer than the data, which shows that the read sets a new length and leaves
  // no tail.
  IvxString back("something longer than five");
  ASSERT_TRUE(m.readItem(back));
  EXPECT_EQ(text(back), "hello");
  EXPECT_EQ(m.dataOffset(), 5u);

  // At the end of the data there is nothing left: an empty string.
  IvxString rest("x");
  ASSERT_TRUE(rest.pasteIn(m));
  EXPECT_EQ(rest.length(), 0u);

  ASSERT_TRUE(m.setDataOffset(0));
  TraceCapture trace("stringitem");
  // The message carries the string format, so a binary item is refused. Both objects get the
  // codes, and the offset stays at 0 so the data can still be read as a string.
  IvxBinary wrong;
  EXPECT_FALSE(m.readItem(wrong));
  expectCodes(wrong, VXCC_FAILED, VXRC_INCONSISTENT_FORMAT);
  expectCodes(m, VXCC_FAILED, VXRC_INCONSISTENT_FORMAT);
  EXPECT_EQ(m.dataOffset(), 0u);
  EXPECT_TRUE(contains(trace.finish(), "IvxBinary::pasteIn (error): wrong message format\n"));
}

TEST(IvxMessageItems, StringReadFromDataWithoutATerminatorGetsOne) {
  IvxMessage m;
  IvxString("abcdef").copyOut(m);
  // Two of the six bytes are skipped, leaving "cdef": four characters plus a terminator make the
  // storage length of 5.
  ASSERT_TRUE(m.setDataOffset(2));
  IvxString small;  // no storage: grows to the data and its terminator
  ASSERT_TRUE(small.pasteIn(m));
  EXPECT_EQ(text(small), "cdef");
  EXPECT_EQ(small.storageLength(), 5u);
}

TEST(IvxMessageItems, BinaryWrittenAndReadAsAWholeMessage) {
  IvxMessage m;
  // The zero bytes at the start and in the middle would cut the value short if its length were
  // found by looking for a NUL.
  const unsigned char raw[] = {0, 1, 2, 0, 255};
  IvxBinary value(raw, sizeof raw);
  ASSERT_TRUE(value.copyOut(m));
  EXPECT_EQ(text(m.format()), "        ");
  EXPECT_EQ(m.messageLength(), 5u);
  // Starting at byte 1 leaves 5 - 1 = 4 bytes, which are compared with the same stretch of the raw
  // array.
  ASSERT_TRUE(m.setDataOffset(1));
  IvxBinary back;
  ASSERT_TRUE(back.pasteIn(m));
  EXPECT_EQ(back, IvxBinary(raw + 1, 4));

  TraceCapture trace("binaryitem");
  ASSERT_TRUE(m.setDataOffset(0));
  IvxString wrong;
  // Binary items are written with a blank format, which a string does not accept; the offset again
  // stays where it was.
  EXPECT_FALSE(wrong.pasteIn(m));
  expectCodes(wrong, VXCC_FAILED, VXRC_INCONSISTENT_FORMAT);
  EXPECT_EQ(m.dataOffset(), 0u);
  // A format that belongs to neither kind is refused by a binary item too, so a blank format is
  // not just a fallback.
  m.setFormat("OTHER");
  IvxBinary alsoWrong;
  EXPECT_FALSE(alsoWrong.pasteIn(m));
  expectCodes(alsoWrong, VXCC_FAILED, VXRC_INCONSISTENT_FORMAT);
  EXPECT_TRUE(contains(trace.finish(), "IvxString::pasteIn (error): wrong message format\n"));
}

TEST(IvxMessageItems, BufferFailuresReachTheItem) {
  // Declared before the message that borrows it, so the array is still there when the message is
  // destroyed.
  unsigned char lent[2];
  IvxMessage m;
  ASSERT_TRUE(m.useEmptyBuffer(lent, sizeof lent));
  IvxString tooLong("four");
  // Four characters do not fit the two lent bytes. The write must fail instead of growing the
  // buffer, and the item gets the same codes as the message.
  EXPECT_FALSE(m.writeItem(tooLong));
  expectCodes(tooLong, VXCC_FAILED, VXRC_INSUFFICIENT_BUFFER);
  expectCodes(m, VXCC_FAILED, VXRC_INSUFFICIENT_BUFFER);
}

TEST(IvxMessage, AssignmentCopiesEverythingAndKeepsTheWorseCodes) {
  IvxMessage source;
  source.write(10, "0123456789");
  source.setPriority(7);
  source.setMessageId(IvxBinary(std::string(24, 'q').data(), 24));
  // Deliberately unlike the ten bytes of data, so the copy must take this number over and cannot
  // work it out from the length.
  source.setTotalMessageLength(99);

  IvxMessage copy(source);
  // The whole descriptor is compared, so a field added to VXMD is covered without a change here.
  EXPECT_EQ(std::memcmp(&copy.descriptor(), &source.descriptor(), sizeof(VXMD)), 0);
  EXPECT_EQ(copy.totalMessageLength(), 99u);
  EXPECT_EQ(copy.messageLength(), 10u);
  expectCodes(copy, 0, 0);
  // The copy's tracker reads its own descriptor, not the source's.
  copy.setMessageId(nullptr);
  EXPECT_EQ(source.messageId(), IvxBinary(std::string(24, 'q').data(), 24));

  unsigned char lent[4];
  IvxMessage small;
  ASSERT_TRUE(small.useEmptyBuffer(lent, sizeof lent));
  // Ten bytes go into a lent buffer of four: the data is cut and a warning set, yet the descriptor
  // is still copied in full, as priority 7 shows.
  small = source;
  expectCodes(small, VXCC_WARNING, VXRC_DATA_TRUNCATED);
  EXPECT_EQ(small.messageLength(), 4u);
  EXPECT_EQ(small.priority(), 7);

  // The next assignment cuts the data again, which alone gives a warning. The source's failure is
  // worse, so its codes, with reason 2033, are the ones that must remain.
  source.setReasonCode(2033);
  source.setCompletionCode(VXCC_FAILED);
  small = source;
  expectCodes(small, VXCC_FAILED, 2033);
}
