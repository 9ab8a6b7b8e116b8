// Default records and the process default versions.
#include "binding/records.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Restores the process defaults after each test.
class DefaultVersions : public ::testing::Test {
 protected:
  void TearDown() override {
    // Restoring goes through the setters because the lowering calls could not bring a version back
    // up.
    vx::binding::setDefaultMDVersion(VXMD_CURRENT_VERSION);
    vx::binding::setDefaultGMOVersion(VXGMO_CURRENT_VERSION);
  }
};

TEST_F(DefaultVersions, NewRecordsAreTheTemplatesWithTheProcessVersions) {
  const VXMD md = vx::binding::defaultMD();
  const VXMD mdTemplate = VXMD_DEFAULT;
  // The byte comparison includes Version, so it holds only while the process default equals the
  // template's version. It therefore depends on earlier tests having restored the default.
  EXPECT_EQ(std::memcmp(&md, &mdTemplate, sizeof md), 0);
  EXPECT_EQ(md.Version, 2);
  EXPECT_EQ(md.MessageType, 8);
  EXPECT_EQ(md.Expiry, -1);
  EXPECT_EQ(md.Encoding, 546);
  EXPECT_EQ(md.CharacterSet, 0);
  EXPECT_EQ(std::memcmp(md.Format, "        ", 8), 0);
  EXPECT_EQ(md.Priority, -1);
  EXPECT_EQ(md.Persistence, 2);
  EXPECT_EQ(md.MessageSequenceNumber, 1);
  EXPECT_EQ(md.OriginalLength, -1);

  const VXGMO gmo = vx::binding::defaultGMO();
  EXPECT_EQ(gmo.Version, 3);
  EXPECT_EQ(gmo.MatchOptions, VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID);
  EXPECT_EQ(std::memcmp(&gmo.GroupState, "    ", 4), 0);
  EXPECT_EQ(gmo.ReturnedDataLength, -1);

  const VXOD od = vx::binding::defaultOD();
  EXPECT_STREQ(od.DynamicQueueName, "AVX.*");
  EXPECT_EQ(od.ObjectType, VXOT_Q);
  EXPECT_EQ(od.Version, 3);
  EXPECT_EQ(od.ObjectRecordAddress, nullptr);

  const VXPMO pmo = vx::binding::defaultPMO();
  EXPECT_EQ(pmo.Version, 1);
  EXPECT_EQ(pmo.TimeoutInterval, -1);
  EXPECT_EQ(pmo.PutMessageRecordAddress, nullptr);

  EXPECT_EQ(vx::binding::defaultCNO().Version, 1);
  EXPECT_EQ(vx::binding::defaultBO().Options, VXBO_NONE);
}

TEST_F(DefaultVersions, LoweringTheDefaultAffectsOnlyLaterRecords) {
  // Both records are taken before the defaults drop, so that the checks below can show them still
  // at 2 and 3.
  const VXMD before = vx::binding::defaultMD();
  const VXGMO gmoBefore = vx::binding::defaultGMO();
  ASSERT_TRUE(vx::binding::setDefaultMDVersion(1));
  ASSERT_TRUE(vx::binding::setDefaultGMOVersion(2));
  EXPECT_EQ(vx::binding::defaultMD().Version, 1);
  EXPECT_EQ(vx::binding::defaultGMO().Version, 2);
  EXPECT_EQ(before.Version, 2);
  EXPECT_EQ(gmoBefore.Version, 3);
  // Apart from the version a later record is the same template.
  VXMD later = vx::binding::defaultMD();
  // Version is evened out first, since the byte comparison would otherwise fail on 1 against 2.
  later.Version = before.Version;
  EXPECT_EQ(std::memcmp(&later, &before, sizeof later), 0);
}

TEST_F(DefaultVersions, VersionsOutsideTheRecordsRangeAreRefused) {
  // The third pair differs because the upper limits do: 3 is one past the descriptor's 2, and 4 is
  // one past the options' 3. The first pair, 0, lies just under the lower limit of both.
  const struct {
    VXLONG md;
    VXLONG gmo;
  } refused[] = {{0, 0}, {-1, -1}, {3, 4}, {1000, 1000}};
  for (const auto& c : refused) {
    EXPECT_FALSE(vx::binding::setDefaultMDVersion(c.md)) << c.md;
    EXPECT_FALSE(vx::binding::setDefaultGMOVersion(c.gmo)) << c.gmo;
  }
  // Checked once after the loop: a refused value that had been stored by the last pair would show
  // here as 1000.
  EXPECT_EQ(vx::binding::defaultMDVersion(), 2);
  EXPECT_EQ(vx::binding::defaultGMOVersion(), 3);
  // 1 is the lowest accepted version, the neighbour of the refused 0, and the next record must
  // already carry it.
  EXPECT_TRUE(vx::binding::setDefaultGMOVersion(1));
  EXPECT_EQ(vx::binding::defaultGMO().Version, 1);
}

}  // namespace
