// The hexadecimal form of tracking fields, and a tracker that holds no field
// storage of its own.
#include "automation/tracking_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/runtime/bstr.h"

namespace vx::automation {
namespace {

using namespace std::string_view_literals;

// Runs the hexadecimal decoder over a table of accepted and refused texts, checks the encoder's
// case and its cap, then sends a field through a tracker and back. Output buffers of the decoder
// are prefilled with a marker byte, so a write past the result or before a refusal shows. The
// tracker test reads a fresh object first, then sets one field.
struct HexCase {
  std::string_view text;
  bool ok;
  std::string_view bytes;  // decoded, when ok
};

// 64 digits decode to 32 bytes, the longest text accepted. 66 is the next even length, so its
// refusal comes from the limit and not from oddness. The table below holds views into both
// strings.
const std::string k64(64, 'f');
const std::string k66(66, '0');

const HexCase kHexCases[] = {
    {"", true, ""},
    {"0a", true, "\x0a"sv},
    {"aBcD", true, "\xab\xcd"sv},
    {"00ff80", true, "\x00\xff\x80"sv},
    {k64, true, std::string_view("\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
                                 "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 32)},
    {"0", false, ""},       // odd
    {"0g", false, ""},      // last character
    {"g0", false, ""},      // first character
    {"0 ", false, ""},
    {"0x", false, ""},
    {k66, false, ""},       // more than 32 bytes
};

TEST(HexText, DecodesOnlyWholeValidTexts) {
  for (const HexCase& c : kHexCases) {
    SCOPED_TRACE(std::string(c.text));
    // Eight bytes more than the longest value, so that out[32] still exists to be checked.
    unsigned char out[40];
    std::memset(out, 0x5A, sizeof out);
    EXPECT_EQ(hexToBinary(c.text, out), c.ok);
    if (c.ok) {
      EXPECT_EQ(std::string_view(reinterpret_cast<char*>(out), c.bytes.size()), c.bytes);
      EXPECT_EQ(out[c.bytes.size()], 0x5A);  // nothing beyond the value
    } else {
      for (unsigned char b : out) ASSERT_EQ(b, 0x5A);  // nothing written before the refusal
    }
  }
}

TEST(HexText, EncodesUpperCaseAndAtMost32Bytes) {
  const unsigned char bytes[33] = {0x00, 0x9f, 0xa0, 0xff};
  char text[80];
  binaryToHex(bytes, 4, text);
  EXPECT_STREQ(text, "009FA0FF");
  binaryToHex(bytes, 33, text);
  EXPECT_EQ(std::strlen(text), 64u);
  binaryToHex(bytes, 0, text);
  EXPECT_STREQ(text, "");
}

// The length comes from the BSTR, since a field of zero bytes would look empty if read as
// terminated text.
std::u16string textOf(BSTR value) { return std::u16string(value, SysStringLen(value)); }

TEST(TrackingFields, ATrackerWithoutStorageReadsZerosUntilSet) {
  IvxMessageTracker tracker;
  BSTR value = nullptr;
  ASSERT_EQ(GetTrackingHex(tracker, TrackingField::accountingToken, &value), 0);
  EXPECT_EQ(textOf(value), std::u16string(64, u'0'));
  SysFreeString(value);
  ASSERT_EQ(GetTrackingBytes(tracker, TrackingField::groupId, &value), 0);
  EXPECT_EQ(textOf(value), std::u16string(24, u'\0'));
  SysFreeString(value);

  // 48 digits for a 24-byte field, in upper case because the getter writes upper case and the
  // comparison is exact.
  BSTR hex = SysAllocString(u"0102030405060708090A0B0C0D0E0F101112131415161718");
  EXPECT_EQ(SetTrackingHex(tracker, TrackingField::groupId, hex), 0);
  ASSERT_EQ(GetTrackingHex(tracker, TrackingField::groupId, &value), 0);
  EXPECT_EQ(textOf(value), textOf(hex));
  SysFreeString(value);
  SysFreeString(hex);
}

}  // namespace
}  // namespace vx::automation
