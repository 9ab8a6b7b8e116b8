#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

fs::path freshDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string(name) + "." + std::to_string(vx::os::processId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Os, EnvironmentDistinguishesEmptyFromMissing) {
  ASSERT_TRUE(vx::os::setEnv("VX_OS_TEST_VAR", ""));
  ASSERT_TRUE(vx::os::getEnv("VX_OS_TEST_VAR").has_value());
  EXPECT_EQ(*vx::os::getEnv("VX_OS_TEST_VAR"), "");
  ASSERT_TRUE(vx::os::unsetEnv("VX_OS_TEST_VAR"));
  EXPECT_FALSE(vx::os::getEnv("VX_OS_TEST_VAR").has_value());
}

TEST(Os, ThreadIdsDifferAcrossThreadsAndAreStable) {
  auto mine = vx::os::threadId();
  EXPECT_EQ(mine, vx::os::threadId());
  std::int64_t other = 0;
  std::thread([&] { other = vx::os::threadId(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_GT(vx::os::processId(), 0);
}

TEST(Os, CalendarTimeHasTheClassicTwentyFourCharacters) {
  auto text = vx::os::calendarTimeNow();
  ASSERT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text[3], ' ');
  EXPECT_EQ(text[13], ':');
  // The same text as the C library's own form of the same second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::time_t before = std::time(nullptr);
    text = vx::os::calendarTimeNow();
    if (std::time(nullptr) != before) continue;
    std::tm tm = *std::localtime(&before);
    std::string expected = std::asctime(&tm);
    EXPECT_EQ(text + "\n", expected);
    break;
  }
  auto t = vx::os::localTimeNow();
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LE(t.millisecond, 999);
}

TEST(Os, LocaleCodesetFollowsTheEnvironmentAndLeavesTheProcessLocaleAlone) {
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  vx::os::setEnv("LC_ALL", "C.UTF-8");
  EXPECT_EQ(vx::os::localeCodeset(), "UTF-8");
  vx::os::setEnv("LC_ALL", "C");
  EXPECT_EQ(vx::os::localeCodeset(), "ANSI_X3.4-1968");
  vx::os::setEnv("LC_ALL", "xx_NO.SUCH-LOCALE");
  EXPECT_EQ(vx::os::localeCodeset(), "ANSI_X3.4-1968");
  vx::os::unsetEnv("LC_ALL");
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

TEST(Os, ExecutablePathNamesThisTest) {
  EXPECT_NE(vx::os::executablePath().find("os_test"), std::string::npos);
}

TEST(Os, ModuleFileOfAnAddressNamesTheLibraryHoldingIt) {
  EXPECT_NE(vx::os::moduleFileOf(reinterpret_cast<const void*>(&std::strlen)).find("libc.so"), std::string::npos);
  int onTheStack = 0;
  EXPECT_EQ(vx::os::moduleFileOf(&onTheStack), "");
}

TEST(Os, AppendAndReplaceFiles) {
  auto dir = freshDir("vx_os_files");
  auto path = (dir / "a.txt").string();
  {
    vx::os::AppendFile f;
    ASSERT_EQ(f.open(path), 0);
    EXPECT_TRUE(f.write("one\n"));
  }
  {
    vx::os::AppendFile f;
    ASSERT_EQ(f.open(path), 0);
    EXPECT_TRUE(f.write("two\n"));
  }
  std::string content;
  ASSERT_EQ(vx::os::readFile(path, content), 0);
  EXPECT_EQ(content, "one\ntwo\n");

  ASSERT_EQ(vx::os::replaceFile(path, "new"), 0);
  ASSERT_EQ(vx::os::readFile(path, content), 0);
  EXPECT_EQ(content, "new");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

  vx::os::AppendFile missing;
  EXPECT_NE(missing.open((dir / "no" / "such" / "dir.txt").string()), 0);
  EXPECT_FALSE(missing.write("x"));
  EXPECT_NE(vx::os::replaceFile((dir / "no" / "x").string(), "x"), 0);
  fs::remove_all(dir);
}

TEST(Os, MakeDirectoriesCreatesParents) {
  auto dir = freshDir("vx_os_mkdir");
  auto deep = (dir / "a" / "b" / "c").string();
  EXPECT_EQ(vx::os::makeDirectories(deep), 0);
  EXPECT_TRUE(fs::is_directory(deep));
  EXPECT_EQ(vx::os::makeDirectories(deep), 0);
  fs::remove_all(dir);
}

TEST(Os, DynamicLibraryReportsMissingLibraryAndSymbol) {
  vx::os::DynamicLibrary missing;
  EXPECT_FALSE(missing.open("libvx_does_not_exist.so"));
  EXPECT_FALSE(missing.error().empty());
  vx::os::DynamicLibrary libc;
  ASSERT_TRUE(libc.open("libc.so.6"));
  EXPECT_NE(libc.symbol("strlen"), nullptr);
  EXPECT_EQ(libc.symbol("vx_no_such_symbol"), nullptr);
  EXPECT_FALSE(libc.error().empty());
}

}  // namespace
