/*
 * Exercises the inter-process services against real forked children, because the behaviour under
 * test only shows across a process boundary. Results come back to the parent by whichever route
 * suits the case: words in a mapped file, an exit status, or a byte through a pipe. The parent
 * waits for its child to end before checking what that child left behind.
 */
#include "platform/os/ipc.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/os/os.h"

namespace vx::os {
namespace {

std::string scratch(const char* name) {
  // The process id in the name keeps test runs going on at the same time off one another's files.
  return "/tmp/vx-ipc-" + std::to_string(processId()) + "-" + name;
}

TEST(Ipc, SharedWordWakesAnotherProcess) {
  std::string path = scratch("wake");
  SharedMapping map;
  ASSERT_EQ(map.open(path, 64), 0);
  auto* word = static_cast<std::atomic<std::uint32_t>*>(map.data());
  word->store(0);
  pid_t child = ::fork();
  if (child == 0) {
    // The child sleeps until the parent bumps the word; a lost wake-up shows
    // as the one-minute timeout.
    while (word->load() == 0) waitWhileEqual(word, 0, 60 * 1000000LL);
    ::_exit(word->load() == 7 ? 0 : 1);
  }
  // Gives the child time to fall asleep first. The outcome does not hang on it: a late child finds
  // 7 and skips its loop.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The store must precede the wake, or a woken child could still read 0 and sleep again.
  word->store(7);
  wakeAll(word);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(waitWhileEqual(word, 3, 0), WaitResult::kValueChanged);
  EXPECT_EQ(waitWhileEqual(word, 7, 20000), WaitResult::kTimedOut);
  removeFile(path);
}

TEST(Ipc, CachedProcessIdFollowsAFork) {
  std::int64_t parent = currentProcessId();
  EXPECT_EQ(parent, processId());
  std::string path = scratch("pid");
  SharedMapping map;
  ASSERT_EQ(map.open(path, 64), 0);
  auto* seen = static_cast<std::int64_t*>(map.data());
  // The ids travel through the mapping because a forked child's writes to ordinary memory stay in
  // its own copy.
  std::int64_t child = forkProcess([&] {
    seen[0] = currentProcessId();
    seen[1] = processId();
    return 0;
  });
  ASSERT_EQ(waitProcess(child), 0);
  EXPECT_EQ(seen[0], child);
  EXPECT_EQ(seen[1], child);
  EXPECT_EQ(currentProcessId(), parent);
  removeFile(path);
}

TEST(Ipc, KillIgnoresAPidThatNamesNoChild) {
  // In a session of its own, so that a kill of "process group 0" would end
  // this child alone.
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    killProcess(0);
    ::_exit(7);
  }
  ASSERT_GT(child, 0);
  // Only a child that outlived the call reaches exit status 7; SIGKILL would give 256 + 9 = 265.
  EXPECT_EQ(waitProcess(child), 7);
}

TEST(Ipc, LivenessMarkDiesWithItsProcess) {
  std::string path = scratch("live");
  LivenessFile mine;
  ASSERT_EQ(mine.open(path), 0);
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    LivenessFile theirs;
    char byte = theirs.open(path) == 0 && theirs.hold(42) ? 1 : 0;
    (void)!::write(ready[1], &byte, 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  // Blocks until the child has tried for its mark, so the checks below need no sleep.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ASSERT_EQ(byte, 1);
  EXPECT_TRUE(mine.heldByOther(42));
  EXPECT_FALSE(mine.heldByOther(43));
  EXPECT_FALSE(mine.hold(42));
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_FALSE(mine.heldByOther(42));
  EXPECT_TRUE(mine.hold(42));
  // A second description in this process sees this one's mark.
  LivenessFile other;
  ASSERT_EQ(other.open(path), 0);
  EXPECT_TRUE(other.heldByOther(42));
  ::close(ready[0]);
  ::close(ready[1]);
  removeFile(path);
}

}  // namespace
}  // namespace vx::os
