// The public header: default contents byte for byte, C and C++ agreeing,
// entry types matching their declarations, put-message record lengths.
#include "binding/vxapi.h"

#include "support/reason_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

// Defined in a C source, so it needs C linkage here; a C++ declaration would ask the linker for a
// mangled name that nothing defines. The linker does not compare parameter lists, so this
// declaration and the C definition must be changed together.
extern "C" void vxapiCDefaults(VXMD* md, VXOD* od, VXGMO* gmo, VXPMO* pmo,
                               VXCNO* cno, VXBO* bo);

namespace {

// is_same demands the exact type, so a changed parameter or return type in either the declaration
// or the _FN typedef stops compilation. The entry is named only inside decltype, which evaluates
// nothing, so these checks need no library to link against.
static_assert(std::is_same_v<decltype(&VXCONN), VXCONN_FN>);
static_assert(std::is_same_v<decltype(&VXCONNX), VXCONNX_FN>);
static_assert(std::is_same_v<decltype(&VXDISC), VXDISC_FN>);
static_assert(std::is_same_v<decltype(&VXOPEN), VXOPEN_FN>);
static_assert(std::is_same_v<decltype(&VXCLOSE), VXCLOSE_FN>);
static_assert(std::is_same_v<decltype(&VXGET), VXGET_FN>);
static_assert(std::is_same_v<decltype(&VXPUT), VXPUT_FN>);
static_assert(std::is_same_v<decltype(&VXPUT1), VXPUT1_FN>);
static_assert(std::is_same_v<decltype(&VXINQ), VXINQ_FN>);
static_assert(std::is_same_v<decltype(&VXSET), VXSET_FN>);
static_assert(std::is_same_v<decltype(&VXBEGIN), VXBEGIN_FN>);
static_assert(std::is_same_v<decltype(&VXCMIT), VXCMIT_FN>);
static_assert(std::is_same_v<decltype(&VXBACK), VXBACK_FN>);

// One non-zero field of a default record: its offset and its bytes.
struct Field {
  // Used in the failure message of expected() and nowhere in the comparison.
  const char* name;
  std::size_t offset;
  std::string bytes;
};

// Copies the value in the host's own byte order, which is how the record holds it in memory. On a
// little-endian host 546 (0x222) becomes 22 02 00 00.
std::string int32Bytes(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// The expected record: zeros except the listed fields.
std::vector<unsigned char> expected(std::size_t length,
                                    const std::vector<Field>& fields) {
  // Bytes that no field covers stay zero, padding and reserved space included, so a new non-zero
  // default fails until it is listed.
  std::vector<unsigned char> out(length, 0);
  for (const auto& f : fields) {
    EXPECT_LE(f.offset + f.bytes.size(), length) << f.name;
    std::memcpy(out.data() + f.offset, f.bytes.data(), f.bytes.size());
  }
  return out;
}

// ASSERT_EQ returns from this function at the first differing byte, which is why it returns void:
// one report per record, and the calling test goes on to the next record.
template <typename Record>
void expectRecord(const Record& record, const std::vector<Field>& fields) {
  const auto want = expected(sizeof(Record), fields);
  const auto* got = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = 0; i < sizeof(Record); ++i) {
    ASSERT_EQ(got[i], want[i]) << "byte " << i;
  }
}

// Offsets are literals and not offsetof, so a field that moves is noticed. Format, for example, is
// eight blanks at 32 and ends where Priority starts at 40.
const std::vector<Field> kMdFields = {
    {"StructureId", 0, "MD  "},
    {"Version", 4, int32Bytes(2)},
    {"MessageType", 12, int32Bytes(8)},
    {"Expiry", 16, int32Bytes(-1)},
    {"Encoding", 24, int32Bytes(546)},
    {"Format", 32, "        "},
    {"Priority", 40, int32Bytes(-1)},
    {"Persistence", 44, int32Bytes(2)},
    {"MessageSequenceNumber", 348, int32Bytes(1)},
    {"OriginalLength", 360, int32Bytes(-1)},
};
// DynamicQueueName lists five characters, bytes 108 to 112; the rest of the name must be zeros,
// not blanks.
const std::vector<Field> kOdFields = {
    {"StructureId", 0, "OD  "},
    {"Version", 4, int32Bytes(3)},
    {"ObjectType", 8, int32Bytes(1)},
    {"DynamicQueueName", 108, "AVX.*"},
};
// The four blanks at 76 cover the single-byte fields from GroupState to ReservedByte, directly
// after the four bytes of MatchOptions at 72.
const std::vector<Field> kGmoFields = {
    {"StructureId", 0, "GMO "},
    {"Version", 4, int32Bytes(3)},
    {"MatchOptions", 72, int32Bytes(3)},
    {"GroupState..ReservedByte", 76, "    "},
    {"ReturnedDataLength", 96, int32Bytes(-1)},
};
const std::vector<Field> kPmoFields = {
    {"StructureId", 0, "PMO "},
    {"Version", 4, int32Bytes(1)},
    {"TimeoutInterval", 12, int32Bytes(-1)},
};
const std::vector<Field> kCnoFields = {
    {"StructureId", 0, "CNO "},
    {"Version", 4, int32Bytes(1)},
};
const std::vector<Field> kBoFields = {
    {"StructureId", 0, "BO  "},
    {"Version", 4, int32Bytes(1)},
};

TEST(VxApiDefaults, CppInitialisersMatchTheTable) {
  const VXMD md = VXMD_DEFAULT;
  const VXOD od = VXOD_DEFAULT;
  const VXGMO gmo = VXGMO_DEFAULT;
  const VXPMO pmo = VXPMO_DEFAULT;
  const VXCNO cno = VXCNO_DEFAULT;
  const VXBO bo = VXBO_DEFAULT;
  {
    // Names the record in a failure, since expectRecord reports just a byte number.
    SCOPED_TRACE("VXMD");
    expectRecord(md, kMdFields);
  }
  {
    SCOPED_TRACE("VXOD");
    expectRecord(od, kOdFields);
  }
  {
    SCOPED_TRACE("VXGMO");
    expectRecord(gmo, kGmoFields);
  }
  {
    SCOPED_TRACE("VXPMO");
    expectRecord(pmo, kPmoFields);
  }
  {
    SCOPED_TRACE("VXCNO");
    expectRecord(cno, kCnoFields);
  }
  {
    SCOPED_TRACE("VXBO");
    expectRecord(bo, kBoFields);
  }
}

TEST(VxApiDefaults, CInitialisersMatchTheTable) {
  VXMD md;
  VXOD od;
  VXGMO gmo;
  VXPMO pmo;
  VXCNO cno;
  VXBO bo;
  // Fills the records with a non-zero pattern first. A byte that vxapiCDefaults left unwritten
  // would then differ from the expected zero, where leftover zeros on the stack could hide it.
  std::memset(&md, 0x5a, sizeof md);
  std::memset(&od, 0x5a, sizeof od);
  std::memset(&gmo, 0x5a, sizeof gmo);
  std::memset(&pmo, 0x5a, sizeof pmo);
  std::memset(&cno, 0x5a, sizeof cno);
  std::memset(&bo, 0x5a, sizeof bo);
  vxapiCDefaults(&md, &od, &gmo, &pmo, &cno, &bo);
  expectRecord(md, kMdFields);
  expectRecord(od, kOdFields);
  expectRecord(gmo, kGmoFields);
  expectRecord(pmo, kPmoFields);
  expectRecord(cno, kCnoFields);
  expectRecord(bo, kBoFields);
}

TEST(VxApiRecords, PutMessageRecordLengthFollowsTheSelectedFields) {
  struct Case {
    VXLONG fields;
    VXLONG length;
  };
  // The lengths add up: correlation and group identifiers give 24 + 24 = 48, and 31 selects all
  // five fields, 24 + 24 + 24 + 4 + 32 = 108.
  const Case cases[] = {
      {VXPMRF_NONE, 0},
      {VXPMRF_MSG_ID, 24},
      {VXPMRF_CORREL_ID | VXPMRF_GROUP_ID, 48},
      {VXPMRF_FEEDBACK, 4},
      {VXPMRF_ACCOUNTING_TOKEN, 32},
      {31, 108},
      {32 | VXPMRF_FEEDBACK, 4},  // unknown bits add nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vxPutMessageRecordLength(c.fields), c.length) << c.fields;
  }
  // With all fields selected the length equals the structure's size, so VXPMR must hold no
  // padding.
  EXPECT_EQ(vxPutMessageRecordLength(31), static_cast<VXLONG>(sizeof(VXPMR)));
}

// The reasons that callers branch on carry the values the name table knows.
TEST(VxApiRecords, BranchedOnReasonsMatchTheNameTable) {
  struct Case {
    VXLONG code;
    const char* name;
  };
  const Case cases[] = {
      {VXRC_NONE, "VXRC_NONE"},
      {VXRC_ALREADY_CONNECTED, "VXRC_ALREADY_CONNECTED"},
      {VXRC_CONNECTION_BROKEN, "VXRC_CONNECTION_BROKEN"},
      {VXRC_MD_ERROR, "VXRC_MD_ERROR"},
      {VXRC_WRONG_MD_VERSION, "VXRC_WRONG_MD_VERSION"},
      {VXRC_GMO_ERROR, "VXRC_GMO_ERROR"},
      {VXRC_WRONG_GMO_VERSION, "VXRC_WRONG_GMO_VERSION"},
      {VXRC_TRUNCATED_MSG_FAILED, "VXRC_TRUNCATED_MSG_FAILED"},
      {VXRC_OBJECT_IN_USE, "VXRC_OBJECT_IN_USE"},
      {VXRC_UNKNOWN_OBJECT_NAME, "VXRC_UNKNOWN_OBJECT_NAME"},
      {VXRC_Q_MGR_NOT_AVAILABLE, "VXRC_Q_MGR_NOT_AVAILABLE"},
      {VXRC_NO_MSG_AVAILABLE, "VXRC_NO_MSG_AVAILABLE"},
      {VXRC_LIBRARY_LOAD_ERROR, "VXRC_LIBRARY_LOAD_ERROR"},
      {VXRC_NOT_CONNECTED, "VXRC_NOT_CONNECTED"},
      {VXRC_WRONG_VERSION, "VXRC_WRONG_VERSION"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vx::support::reasonName(c.code), c.name) << c.code;
  }
  // Literal numbers pin the values themselves. The comparison above would still pass if the header
  // and the name table were changed together.
  EXPECT_EQ(VXRC_CONNECTION_BROKEN, 2009);
  EXPECT_EQ(VXRC_MD_ERROR, 2026);
  EXPECT_EQ(VXRC_WRONG_MD_VERSION, 2257);
  EXPECT_EQ(VXRC_GMO_ERROR, 2186);
  EXPECT_EQ(VXRC_WRONG_GMO_VERSION, 2256);
  EXPECT_EQ(VXRC_TRUNCATED_MSG_FAILED, 2080);
  EXPECT_EQ(VXRC_LIBRARY_LOAD_ERROR, 6000);
}

}  // namespace
