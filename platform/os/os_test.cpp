/*
 * Exercises the vx::os layer through its public calls against the real system, so the results
 * depend on the environment, file system and loader of the machine. The expected values are those
 * of a POSIX system with glibc and libstdc++, such as libc.so.6 or a data directory under HOME.
 * Environment variables are shared by the whole process, so a test that changes them puts them
 * back or unsets them at its end. The file tests work in a directory of their own from freshDir
 * and delete it when done.
 */
#include "platform/os/os.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The process id in the name keeps parallel runs apart, and removing the directory first clears
// what an earlier process with the same id left. The tests can therefore count on an empty
// directory.
fs::path freshDir(const char* name) {
  fs::path dir = fs::temp_directory_path() / (std::string(name) + "." + std::to_string(vx::os::processId()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(Os, EnvironmentDistinguishesEmptyFromMissing) {
  ASSERT_TRUE(vx::os::setEnv("VX_OS_TEST_VAR", "").ok());
  // A variable set to "" must come back as an optional holding an empty string; nullopt is kept
  // for one that does not exist.
  ASSERT_TRUE(vx::os::getEnv("VX_OS_TEST_VAR").has_value());
  EXPECT_EQ(*vx::os::getEnv("VX_OS_TEST_VAR"), "");
  ASSERT_TRUE(vx::os::unsetEnv("VX_OS_TEST_VAR").ok());
  EXPECT_EQ(vx::os::setEnv("", "x").error(), EINVAL);
  EXPECT_FALSE(vx::os::getEnv("VX_OS_TEST_VAR").has_value());
}

TEST(Os, UserDataDirectoryFollowsTheEnvironment) {
  // Kept as optionals so that a variable that was unset is unset again afterwards, not set to "".
  const auto savedData = vx::os::getEnv("XDG_DATA_HOME");
  const auto savedHome = vx::os::getEnv("HOME");
  struct Case {
    const char* data;  // nullptr: unset
    const char* home;
    const char* expected;
  };
  // The rows walk down the fallbacks: XDG_DATA_HOME wins, an empty value counts as unset, then
  // HOME plus "/.local/share", and without HOME the base is ".".
  const Case cases[] = {
      {"/srv/data", "/home/u", "/srv/data"},
      {"", "/home/u", "/home/u/.local/share"},
      {nullptr, "/home/u", "/home/u/.local/share"},
      {nullptr, nullptr, "./.local/share"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE((c.data ? vx::os::setEnv("XDG_DATA_HOME", c.data) : vx::os::unsetEnv("XDG_DATA_HOME")).ok());
    ASSERT_TRUE((c.home ? vx::os::setEnv("HOME", c.home) : vx::os::unsetEnv("HOME")).ok());
    EXPECT_EQ(vx::os::userDataDirectory(), c.expected) << (c.data ? c.data : "(unset)");
  }
  (void)(savedData ? vx::os::setEnv("XDG_DATA_HOME", savedData->c_str()) : vx::os::unsetEnv("XDG_DATA_HOME"));
  (void)(savedHome ? vx::os::setEnv("HOME", savedHome->c_str()) : vx::os::unsetEnv("HOME"));
}

TEST(Os, ThreadIdsDifferAcrossThreadsAndAreStable) {
  auto mine = vx::os::threadId();
  EXPECT_EQ(mine, vx::os::threadId());
  std::int64_t other = 0;
  // join() returns only after the thread has written, so the plain variable can be read without a
  // lock.
  std::thread([&] { other = vx::os::threadId(); }).join();
  EXPECT_NE(mine, other);
  EXPECT_GT(vx::os::processId(), 0);
}

TEST(Os, CalendarTimeHasTheClassicTwentyFourCharacters) {
  auto text = vx::os::calendarTimeNow();
  // For example "Sun Jan  1 00:00:00 2023": the day is padded to two places, which keeps the first
  // colon at index 13.
  ASSERT_EQ(text.size(), 24u) << text;
  EXPECT_EQ(text[3], ' ');
  EXPECT_EQ(text[13], ':');
  // The same text as the C library's own form of the same second.
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::time_t before = std::time(nullptr);
    text = vx::os::calendarTimeNow();
    // If the second changed between the two clock reads, the text may belong to either one, so the
    // round is repeated.
    if (std::time(nullptr) != before) continue;
    std::tm tm = *std::localtime(&before);
    std::string expected = std::asctime(&tm);
    // asctime ends its text with a newline, which calendarTimeNow leaves out.
    EXPECT_EQ(text + "\n", expected);
    break;
  }
  auto t = vx::os::localTimeNow();
  EXPECT_GE(t.millisecond, 0);
  EXPECT_LE(t.millisecond, 999);
}

TEST(Os, LocaleCodesetFollowsTheEnvironmentAndLeavesTheProcessLocaleAlone) {
  // A null locale only queries. The result is copied because later setlocale calls may overwrite
  // the returned storage.
  const std::string before = std::setlocale(LC_CTYPE, nullptr);
  vx::os::setEnv("LC_ALL", "C.UTF-8");
  EXPECT_EQ(vx::os::localeCodeset(), "UTF-8");
  vx::os::setEnv("LC_ALL", "C");
  EXPECT_EQ(vx::os::localeCodeset(), "ANSI_X3.4-1968");
  vx::os::setEnv("LC_ALL", "xx_NO.SUCH-LOCALE");
  // A locale that does not exist gives the same answer as "C", not an error or an empty name.
  EXPECT_EQ(vx::os::localeCodeset(), "ANSI_X3.4-1968");
  vx::os::unsetEnv("LC_ALL");
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), before);
}

TEST(Os, ExecutablePathNamesThisTest) {
  EXPECT_NE(vx::os::executablePath().find("os_test"), std::string::npos);
}

TEST(Os, ModuleFileOfAnAddressNamesTheLibraryHoldingIt) {
  // A function of a shared library that the sanitizers do not intercept
  // (their strlen lives in the program).
  EXPECT_NE(vx::os::moduleFileOf(reinterpret_cast<const void*>(&std::terminate)).find("libstdc++.so"),
            std::string::npos);
  int onTheStack = 0;
  // A stack address lies in no loaded module, so the answer is empty.
  EXPECT_EQ(vx::os::moduleFileOf(&onTheStack), "");
  // The program's own code: its full path, however it was started.
  EXPECT_EQ(vx::os::moduleFileOf(reinterpret_cast<const void*>(&vx::os::moduleFileOf)), vx::os::executablePath());
}

TEST(Os, AppendAndReplaceFiles) {
  auto dir = freshDir("vx_os_files");
  auto path = (dir / "a.txt").string();
  {
    vx::os::AppendFile f;
    ASSERT_TRUE(f.attach(path).ok());
    EXPECT_TRUE(f.append("one\n").ok());
  }
  {
    // The first object closed its file at the end of its scope; attaching again must keep the
    // existing "one\n" and write after it.
    vx::os::AppendFile f;
    ASSERT_TRUE(f.attach(path).ok());
    EXPECT_TRUE(f.append("two\n").ok());
  }
  std::string content;
  ASSERT_TRUE(vx::os::file::read(path, content).ok());
  EXPECT_EQ(content, "one\ntwo\n");

  ASSERT_TRUE(vx::os::file::replace(path, "new").ok());
  // content still holds the old eight bytes here, so this also shows that read replaces the string
  // instead of adding to it.
  ASSERT_TRUE(vx::os::file::read(path, content).ok());
  EXPECT_EQ(content, "new");
  // No temporary file is left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 1);

  // Failures carry the error number and its text.
  vx::os::AppendFile missing;
  // attach creates a missing file but not its missing parent directories.
  const vx::os::Status opened = missing.attach((dir / "no" / "such" / "dir.txt").string());
  EXPECT_EQ(opened.error(), ENOENT);
  EXPECT_EQ(opened.message(), "No such file or directory");
  // A failed attach leaves the object without a file, so later writes fail with EBADF.
  EXPECT_EQ(missing.append("x").error(), EBADF);
  EXPECT_FALSE(missing.write("x"));
  EXPECT_EQ(vx::os::file::replace((dir / "no" / "x").string(), "x").error(), ENOENT);
  EXPECT_EQ(vx::os::file::read((dir / "no" / "x").string(), content).error(), ENOENT);
  // The older form gives the same error number.
  EXPECT_EQ(vx::os::readFile((dir / "no" / "x").string(), content), ENOENT);
  fs::remove_all(dir);
}

TEST(Os, MakeDirectoriesCreatesParents) {
  auto dir = freshDir("vx_os_mkdir");
  auto deep = (dir / "a" / "b" / "c").string();
  EXPECT_TRUE(vx::os::directory::create(deep).ok());
  EXPECT_TRUE(fs::is_directory(deep));
  // Creating a directory that already exists is a success.
  EXPECT_TRUE(vx::os::directory::create(deep).ok());
  ASSERT_TRUE(vx::os::file::replace(deep + "/f", "x").ok());
  // A regular file in the place of the directory is reported as ENOTDIR, not EEXIST.
  EXPECT_EQ(vx::os::directory::create(deep + "/f").error(), ENOTDIR);
  fs::remove_all(dir);
}

TEST(Os, StatusOfSuccessAndFailure) {
  const vx::os::Status success;
  EXPECT_TRUE(success.ok());
  EXPECT_EQ(success.error(), 0);
  EXPECT_EQ(success.message(), "");
  // A failure never reads as success, not even with error number 0.
  EXPECT_EQ(vx::os::Status::failure(0).error(), EIO);
  EXPECT_EQ(vx::os::Status::failure(EACCES).message(), "Permission denied");
  // Text given with the failure takes precedence over the system's text for the number.
  EXPECT_EQ(vx::os::Status::failure(ENOENT, "own text").message(), "own text");
}

TEST(Os, DynamicLibraryReportsMissingLibraryAndSymbol) {
  vx::os::DynamicLibrary missing;
  const vx::os::Status failed = missing.open("libvx_does_not_exist.so");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(missing.isOpen());
  // The loader's own message names the file and the reason.
  EXPECT_NE(failed.message().find("libvx_does_not_exist.so"), std::string::npos) << failed.message();
  EXPECT_NE(failed.message().find("No such file"), std::string::npos) << failed.message();
  vx::os::DynamicLibrary libc;
  ASSERT_TRUE(libc.open("libc.so.6").ok());
  EXPECT_NE(libc.symbol("strlen"), nullptr);
  EXPECT_EQ(libc.symbol("vx_no_such_symbol"), nullptr);
  // On glibc a null handle makes dlsym search the whole program, where strlen exists, so an
  // unopened library must return nullptr itself.
  EXPECT_EQ(missing.symbol("strlen"), nullptr);
}

}  // namespace
