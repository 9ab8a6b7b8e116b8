// The dispatch interfaces of the message and the two option classes as the
// module's type library describes them: the first generation of each lacks
// the members the second one added, and which of them browsers hide.
#include <gtest/gtest.h>

#include <string>

#include "automation/type_library_test_util.h"
#include "platform/runtime/bstr.h"
#include "platform/runtime/typelib.h"

namespace {

using namespace vx::automation::type_library_test;

// One lookup by name and its expected result. The dispid also picks the branch: MEMBERID_NIL means
// the lookup must fail with DISP_E_UNKNOWNNAME, any other value that it must succeed with exactly
// that id.
struct MemberCase {
  const char* interfaceName;
  const char* member;
  MEMBERID dispid;  // MEMBERID_NIL: not a member of this interface
};

// A member added by the second generation appears twice, as absent and as present: MatchOptions is
// MEMBERID_NIL in IVXGetMessageOptions200 and 8 in IVXGetMessageOptions500. MessageIdHex is listed
// for both message interfaces because its id, 17, must be the same in each.
constexpr MemberCase kMembers[] = {
    {"IVXGetMessageOptions200", "WaitInterval", 5},
    {"IVXGetMessageOptions200", "MatchOptions", MEMBERID_NIL},
    {"IVXGetMessageOptions500", "MatchOptions", 8},
    {"IVXPutMessageOptions200", "ResolvedQueueName", 5},
    {"IVXPutMessageOptions200", "RecordFields", MEMBERID_NIL},
    {"IVXPutMessageOptions500", "RecordFields", 8},
    {"IVXMessage200", "MessageIdHex", 17},
    {"IVXMessage200", "ResizeBuffer", 38},
    {"IVXMessage200", "GroupId", MEMBERID_NIL},
    {"IVXMessage200", "MessageData", 31},
    {"IVXMessage200", "ReadLong", 35},
    {"IVXMessage200", "WriteUint2", 55},
    {"IVXMessage200", "ReadBoolean", MEMBERID_NIL},
    {"IVXMessage500", "Read", 62},
    {"IVXMessage500", "WriteDouble4", 75},
    {"IVXMessage500", "MessageIdHex", 17},
    {"IVXMessage500", "MessageSequenceNumber", 61},
    {"IVXSession200", "AccessGetMessageOptions", 5},
    {"IVXSession200", "AccessMessage", 6},
    {"IVXSession200", "AccessPutMessageOptions", 7},
};

struct HiddenCase {
  const char* interfaceName;
  bool hidden;
};

constexpr HiddenCase kHidden[] = {
    {"IVXMessage200", true},           {"IVXMessage500", true},
    {"IVXPutMessageOptions200", true}, {"IVXPutMessageOptions500", true},
    {"IVXGetMessageOptions200", true}, {"IVXGetMessageOptions500", false},
};

class MessageInterfaces : public LoadedTypeLibrary {};

TEST_F(MessageInterfaces, FirstGenerationsLackTheLaterMembers) {
  for (const MemberCase& c : kMembers) {
    SCOPED_TRACE(std::string(c.interfaceName) + "." + c.member);
    ITypeInfo* info = typeNamed(c.interfaceName);
    ASSERT_NE(info, nullptr);
    // GetIDsOfNames takes non-const strings, so the name needs a writable buffer that lives until
    // the call returns.
    std::u16string name = utf16(c.member);
    LPOLESTR names[] = {reinterpret_cast<LPOLESTR>(name.data())};
    // Starting from MEMBERID_NIL makes a lookup that reports S_OK without storing an id fail the
    // comparison below.
    MEMBERID id = MEMBERID_NIL;
    const HRESULT hr = info->GetIDsOfNames(names, 1, &id);
    // Only hr and id are needed from here on, so the reference goes before the checks.
    info->Release();
    if (c.dispid == MEMBERID_NIL) {
      EXPECT_EQ(hr, DISP_E_UNKNOWNNAME);
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(id, c.dispid);
    }
  }
}

TEST_F(MessageInterfaces, OnlyTheSecondGetOptionsInterfaceIsBrowsable) {
  for (const HiddenCase& c : kHidden) {
    SCOPED_TRACE(c.interfaceName);
    ITypeInfo* info = typeNamed(c.interfaceName);
    ASSERT_NE(info, nullptr);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    // The flag word can carry other bits, so only the hidden bit is tested, in both directions:
    // IVXGetMessageOptions500 fails if it is set, the other five if it is clear.
    EXPECT_EQ((attr->wTypeFlags & TYPEFLAG_FHIDDEN) != 0, c.hidden);
    // The attributes belong to the type info and must be handed back while it is still referenced.
    info->ReleaseTypeAttr(attr);
    info->Release();
  }
}

}  // namespace
