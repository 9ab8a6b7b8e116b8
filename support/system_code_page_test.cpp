#include "support/system_code_page.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry/registry.h"
#include "support/common_services.h"
#include "support/trace_test_util.h"

namespace {

using vx::support::testing::TraceEnvironment;

// Null makes fakeRegistry answer 2, as if the value did not exist.
const char* g_oemcp = nullptr;
int g_reads = 0;

std::int32_t fakeRegistry(const char* key, const char* value, char* out, std::size_t capacity) {
  // Counted before the key is checked, so a read of any other value would show up too.
  ++g_reads;
  if (g_oemcp == nullptr || std::strcmp(value, "OEMCP") != 0 ||
      std::strcmp(key, "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\NLS\\CODEPAGE") != 0) {
    return 2;
  }
  std::snprintf(out, capacity, "%s", g_oemcp);
  return 0;
}

// The hooks are process-wide and the destructor resets them to the real sources, not to the
// previous ones, so scopes may follow each other but must not nest.
struct Scope {
  Scope(const char* codeset, const char* oemcp) {
    vx::support::setCodesetForTesting(codeset);
    vx::support::setMachineRegistryReader(&fakeRegistry);
    g_oemcp = oemcp;
    g_reads = 0;
  }
  ~Scope() {
    vx::support::setCodesetForTesting(nullptr);
    vx::support::setMachineRegistryReader(nullptr);
  }
};

TEST(SystemCodePage, CodesetNamesMapToCodePages) {
  const std::pair<const char*, int> cases[] = {
      {"UTF-8", 1208}, {"utf8", 1208},         {"ISO-8859-1", 819}, {"ISO-8859-15", 923},
      {"ANSI_X3.4-1968", 367}, {"CP1252", 1252}, {"EUC-JP", 954},    {"", 0}, {"KLINGON", 0}};
  for (auto [name, cp] : cases) EXPECT_EQ(vx::support::codePageOfCodeset(name), cp) << name;
}

TEST(SystemCodePage, TheLocaleWinsAndTheRegistryIsNotRead) {
  TraceEnvironment env("cp-locale");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // The registry offers 437, so a result of 819 can only come from the locale.
  Scope scope("ISO-8859-1", "437");
  EXPECT_EQ(ObtainSystemCP(), 819);
  EXPECT_EQ(g_reads, 0);
  xvxTermCommonServices("OVX");
  const std::string trace = env.read("TRC");
  EXPECT_NE(trace.find("ObtainSystemCP"), std::string::npos);
  EXPECT_NE(trace.find("Code page is 819"), std::string::npos);
}

TEST(SystemCodePage, WithoutALocaleTheRegistryValueIsUsed) {
  TraceEnvironment env("cp-registry", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  {
    Scope scope("", "437");
    EXPECT_EQ(ObtainSystemCP(), 437);
  }
  {
    Scope scope("", "850 trailing");
    EXPECT_EQ(ObtainSystemCP(), 850);
  }
  {
    // A value that exists but has no digits gives 0; 1252 is kept for a failed read.
    Scope scope("", "none");
    EXPECT_EQ(ObtainSystemCP(), 0);  // text without digits
  }
  xvxTermCommonServices("OVX");
  EXPECT_EQ(env.read("FDC"), "");
}

TEST(SystemCodePage, WithoutEitherTheFallbackIsReported) {
  TraceEnvironment env("cp-fallback", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  Scope scope("", nullptr);
  EXPECT_EQ(ObtainSystemCP(), 1252);
  xvxTermCommonServices("OVX");
  const std::string report = env.read("FDC");
  EXPECT_NE(report.find("ObtainSystemCp"), std::string::npos);
  EXPECT_NE(report.find("Comment1          :- Failure in attempting to establish System CodePage."), std::string::npos);
  EXPECT_NE(report.find("Comment2          :- Using default.  "), std::string::npos);
  EXPECT_NE(report.find("Major Errorcode   :- "), std::string::npos);
  // Exactly one report.
  EXPECT_EQ(report.find("First Failure Symptom Report"), report.rfind("First Failure Symptom Report"));
}

}  // namespace

namespace {

TEST(SystemCodePage, ReadsOemCodePageFromTheRegistryStandIn) {
  TraceEnvironment env("cp-hive", nullptr);
  const std::string registryDir = env.dir().string() + "/registry";
  // Set before the first registry write, so that "866" lands in this test's own directory.
  vx::os::setEnv("VX_REGISTRY_DIR", registryDir.c_str());
  ASSERT_EQ(vx::registry::setString(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Nls\\CodePage",
                                    "OEMCP", "866"),
            0);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // An empty codeset yields no code page, which forces the registry read.
  vx::support::setCodesetForTesting("");
  EXPECT_EQ(ObtainSystemCP(), 866);  // keys compare without regard to case
  vx::support::setCodesetForTesting(nullptr);
  xvxTermCommonServices("OVX");
  vx::os::unsetEnv("VX_REGISTRY_DIR");
}

}  // namespace
