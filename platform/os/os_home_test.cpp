// The home platform's side of platform/os under test: built by the cross
// build (VX_HOME_TESTS) and run under Wine. The program also plays the
// second process of the cross-process cases: "os_home_test --child MODE ...".
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/file_mode.h"
#include "platform/os/guarded_memory.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "platform/os/socket_wait.h"

namespace os = vx::os;

namespace {

// The shared block of the cross-process cases.
struct Block {
  // Starts at 0. childWait sleeps while it reads 0; the parent stores 1 and then wakes it.
  std::atomic<std::uint32_t> word;
  // Set by the child as its last step of preparation, so a parent that reads 1 can rely on
  // whatever the child stored or took before it.
  std::atomic<std::uint32_t> ready;
  // Written by childHold before `ready`; the parent uses it to look up the child and to kill it.
  std::atomic<std::int64_t> pid;
};
// Parent and child map the same number of bytes. It must stay at least sizeof(Block), since both
// cast the start of the mapping to a Block without constructing one.
constexpr std::size_t kBlockSize = 4096;

// Returns a path inside a directory named after this process, so test programs running side by
// side stay apart. A child has another process id and would arrive at another directory, which is
// why the tests pass it the finished path as an argument.
std::string scratch(const std::string& name) {
  const std::string dir = os::userDataDirectory() + "/vx-home-test-" + std::to_string(os::processId());
  EXPECT_TRUE(os::directory::create(dir).ok());
  return dir + "/" + name;
}

// Declared first in each test that uses scratch(), so it is destroyed last, after the files, locks
// and mappings declared below it are closed. It also runs when an ASSERT leaves the test early.
// Its path must match the one scratch() builds.
struct ScratchCleaner {
  ~ScratchCleaner() { (void)os::directory::removeTree(os::userDataDirectory() + "/vx-home-test-" + std::to_string(os::processId())); }
};

// Starts this same executable again with "--child" in front of `args`, which main() routes to one
// of the child functions. The result is the child's exit status, so tests that must act while the
// child lives call this on a thread of their own.
int runChild(const std::vector<std::string>& args, std::string& output) {
  std::vector<std::string> argv{os::executablePath(), "--child"};
  argv.insert(argv.end(), args.begin(), args.end());
  return os::runProgram(argv, output);
}

// Waits (at most ten seconds) until the child says it is ready.
bool awaitReady(Block* block) {
  for (int i = 0; i < 1000 && block->ready.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read once more after the loop, so a child that became ready during the last sleep still
  // counts.
  return block->ready.load() != 0;
}

TEST(HomeOs, TextCrossesTheSystemAsUtf8) {
  ScratchCleaner cleaner;
  // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
  // the "e" would become part of it. The text mixes one-, two- and three-byte UTF-8 sequences.
  const std::string value = "gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC";
  ASSERT_TRUE(os::setEnv("VX_HOME_TEST_VAR", value.c_str()).ok());
  EXPECT_EQ(os::getEnv("VX_HOME_TEST_VAR").value_or("?"), value);
  // An empty value must stay distinct from a missing variable; the C runtime here removes a
  // variable that is set to an empty string.
  ASSERT_TRUE(os::setEnv("VX_HOME_TEST_VAR", "").ok());
  ASSERT_TRUE(os::getEnv("VX_HOME_TEST_VAR").has_value());
  EXPECT_EQ(*os::getEnv("VX_HOME_TEST_VAR"), "");
  ASSERT_TRUE(os::unsetEnv("VX_HOME_TEST_VAR").ok());
  EXPECT_FALSE(os::getEnv("VX_HOME_TEST_VAR").has_value());
  EXPECT_EQ(os::setEnv("A=B", "x").error(), EINVAL);
  // The C runtime's copy follows, for code that reads it directly.
  ASSERT_TRUE(os::setEnv("VX_HOME_TEST_CRT", "abc").ok());
  ASSERT_NE(std::getenv("VX_HOME_TEST_CRT"), nullptr);
  EXPECT_STREQ(std::getenv("VX_HOME_TEST_CRT"), "abc");
  ASSERT_TRUE(os::unsetEnv("VX_HOME_TEST_CRT").ok());
  EXPECT_EQ(std::getenv("VX_HOME_TEST_CRT"), nullptr);

  const std::string name = "caf\xC3\xA9-\xE2\x82\xAC.txt";
  const std::string path = scratch(name);
  ASSERT_TRUE(os::file::replace(path, value).ok());
  std::string back;
  ASSERT_TRUE(os::file::read(path, back).ok());
  EXPECT_EQ(back, value);
  std::vector<std::string> names;
  // Cuts "/" and the name off the path, counted in bytes: the name has 13, so 14 go. The listing
  // must then hold this one name, which also shows that replace() left no temporary file behind.
  ASSERT_TRUE(os::directory::list(path.substr(0, path.size() - name.size() - 1), names).ok());
  EXPECT_EQ(names, std::vector<std::string>{name});
}

TEST(HomeOs, FilesAreReplacedAppendedRenamedAndRemoved) {
  ScratchCleaner cleaner;
  const std::string path = scratch("settings");
  ASSERT_TRUE(os::file::replace(path, "one").ok());
  os::FileIdentity first, second;
  ASSERT_TRUE(os::file::identity(path, first).ok());
  ASSERT_TRUE(os::file::replace(path, "two").ok());
  ASSERT_TRUE(os::file::identity(path, second).ok());
  EXPECT_NE(first, second);  // a new file under the old name
  std::string text;
  ASSERT_TRUE(os::file::read(path, text).ok());
  EXPECT_EQ(text, "two");

  // Two writers of one file: each write lands at the end whole.
  os::AppendFile a, b;
  // Both are opened before either writes. If each kept a position of its own instead of writing at
  // the end, a later write could land on the other's text; the expected result is "two" followed
  // by the three pieces in call order.
  ASSERT_TRUE(a.attach(path).ok());
  ASSERT_TRUE(b.attach(path).ok());
  ASSERT_TRUE(a.append("-a").ok());
  ASSERT_TRUE(b.append("-b").ok());
  ASSERT_TRUE(a.append("-c").ok());
  a.close();
  EXPECT_EQ(a.append("x").error(), EBADF);
  ASSERT_TRUE(os::file::read(path, text).ok());
  EXPECT_EQ(text, "two-a-b-c");

  os::Status missing = os::file::read(path + ".none", text);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_FALSE(missing.message().empty());

  // Either separator; ENOTDIR where a file stands in the way.
  const std::string dir = path + "-dir";
  ASSERT_TRUE(os::directory::create(dir + "/x\\y/z").ok());
  EXPECT_TRUE(os::pathExists(dir + "/x/y/z"));
  // `path` is still the regular file written above, so it cannot count as an existing directory.
  EXPECT_EQ(os::directory::create(path).error(), ENOTDIR);
  ASSERT_TRUE(os::file::replace(dir + "/b", "").ok());
  ASSERT_TRUE(os::file::replace(dir + "/a", "").ok());
  ASSERT_TRUE(os::file::rename(dir + "/a", dir + "/b").ok());  // over an existing file
  std::vector<std::string> names;
  ASSERT_TRUE(os::directory::list(dir, names).ok());
  EXPECT_EQ(names, (std::vector<std::string>{"b", "x"}));
  EXPECT_EQ(os::directory::list(path, names).error(), ENOTDIR);

  // The system refuses to delete a file marked read-only, so removeTree has to deal with the mark
  // before it can empty the directory.
  ASSERT_TRUE(os::file::setMode(dir + "/b", 0400).ok());  // read-only goes too
  ASSERT_TRUE(os::directory::removeTree(dir).ok());
  EXPECT_FALSE(os::pathExists(dir));
  // Removing what is already gone counts as success, for a tree and for a single file.
  EXPECT_TRUE(os::directory::removeTree(dir).ok());
  EXPECT_TRUE(os::file::remove(dir).ok());
}

TEST(HomeOs, FileModesReportWhatTheSystemHas) {
  ScratchCleaner cleaner;
  const std::string path = scratch("mode");
  ASSERT_TRUE(os::file::replace(path, "x").ok());
  struct Case {
    unsigned set;
    unsigned reported;
  };
  // Just the owner's bits come back, and group and other bits are dropped: 0644 reads as 0600 and
  // 0444 as 0400. Since 0400 comes before 0600, the run also shows that a read-only file can be
  // made writable again.
  for (const Case& c : {Case{0400, 0400}, Case{0600, 0600}, Case{0644, 0600}, Case{0444, 0400}, Case{0660, 0600}}) {
    ASSERT_TRUE(os::file::setMode(path, c.set).ok());
    unsigned bits = 0;
    ASSERT_TRUE(os::file::mode(path, bits).ok());
    EXPECT_EQ(bits, c.reported) << std::oct << c.set;
  }
  unsigned bits = 0;
  ASSERT_TRUE(os::file::mode(path.substr(0, path.rfind('/')), bits).ok());
  EXPECT_EQ(bits, 0700u);
  EXPECT_EQ(os::file::setGroup(path, "staff").error(), ENOSYS);
  EXPECT_EQ(os::file::mode(path + ".none", bits).error(), ENOENT);
}

TEST(HomeOs, ModulePathsNameTheirFilesWithSlashes) {
  const std::string self = os::executablePath();
  EXPECT_EQ(self.find('\\'), std::string::npos) << self;
  const std::string tail = "/os_home_test.exe";
  // Guards the subtraction below: with a shorter path the unsigned difference would wrap and
  // substr would throw.
  ASSERT_GE(self.size(), tail.size());
  EXPECT_EQ(self.substr(self.size() - tail.size()), tail);
  EXPECT_EQ(os::moduleFileOf(reinterpret_cast<const void*>(&scratch)), self);
  // An address on the stack belongs to no loaded file, so the answer is empty.
  int onTheStack = 0;
  EXPECT_EQ(os::moduleFileOf(&onTheStack), "");

  os::DynamicLibrary kernel;
  ASSERT_TRUE(kernel.open("kernel32.dll").ok());
  void* entry = kernel.symbol("GetCurrentProcessId");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(kernel.symbol("NoSuchEntryAnywhere"), nullptr);
  const std::string path = os::moduleFileOf(entry);
  std::string library = path;
  // Lower-cased in a copy because the system may report the name in either case; `path` keeps its
  // spelling for the load below.
  std::transform(library.begin(), library.end(), library.begin(), [](unsigned char c) { return std::tolower(c); });
  EXPECT_NE(library.find("/kernel32.dll"), std::string::npos) << library;
  os::DynamicLibrary byPath;  // a path with "/" is taken as a path
  ASSERT_TRUE(byPath.open(path).ok()) << path;
  EXPECT_EQ(byPath.symbol("GetCurrentProcessId"), entry);

  os::DynamicLibrary missing;
  os::Status failed = missing.open("vx-no-such-library.dll");
  EXPECT_FALSE(missing.isOpen());
  EXPECT_EQ(failed.error(), ENOENT);
  EXPECT_NE(failed.message().find("vx-no-such-library.dll"), std::string::npos) << failed.message();
  EXPECT_EQ(missing.symbol("x"), nullptr);
}

TEST(HomeOs, ModuleSectionsAreFoundInThisProgram) {
  std::string file;
  ASSERT_TRUE(os::file::read(os::executablePath(), file).ok());
  std::size_t offset = 0, size = 0;
  ASSERT_TRUE(os::findModuleSection(file, ".text", offset, size));
  EXPECT_GT(size, 0u);
  EXPECT_LE(offset + size, file.size());
  EXPECT_FALSE(os::findModuleSection(file, ".vxnosuch", offset, size));
  // Cut to 200 bytes, the file still begins correctly but can no longer hold what its headers
  // describe, so the search must fail without reading past the end.
  EXPECT_FALSE(os::findModuleSection(file.substr(0, 200), ".text", offset, size));
  // The first byte matches the "MZ" signature and the second does not.
  EXPECT_FALSE(os::findModuleSection(std::string(4096, 'M'), ".text", offset, size));
}

TEST(HomeOs, TimeIsLocalWithMilliseconds) {
  const os::LocalTime t = os::localTimeNow();
  EXPECT_GE(t.year, 2000);
  EXPECT_TRUE(t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= 31 && t.hour <= 23 && t.minute <= 59);
  EXPECT_TRUE(t.millisecond >= 0 && t.millisecond <= 999 && t.weekday >= 0 && t.weekday <= 6);
  EXPECT_EQ(os::calendarTimeNow().size(), 24u);
  const std::int64_t before = os::monotonicMicros();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The sleep lasts 20 ms and 15 ms is enough to pass, which leaves room for coarse timer ticks.
  EXPECT_GE(os::monotonicMicros() - before, 15000);
  const std::string codeset = os::localeCodeset();
  EXPECT_FALSE(codeset.empty());
}

TEST(HomeOs, FileLockHoldsOffASecondHolderUntilReleased) {
  ScratchCleaner cleaner;
  const std::string path = scratch("lock");
  // Held by pointer so that reset() can release the lock through the destructor while the second
  // thread waits.
  auto first = std::make_unique<os::FileLock>();
  ASSERT_TRUE(first->acquire(path).ok());
  std::atomic<bool> acquired{false};
  std::thread second([&] {
    os::FileLock lock;
    if (lock.acquire(path).ok()) acquired = true;
  });
  // Gives the second thread time to reach the lock. If it is slow to start, the next check still
  // passes, so a busy machine cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(acquired.load());
  first.reset();
  second.join();
  EXPECT_TRUE(acquired.load());
}

TEST(HomeOs, WaitsEndAsTheWordSays) {
  std::atomic<std::uint32_t> word{5};
  // The word holds 5 and not 4, so the call must return without sleeping.
  EXPECT_EQ(os::waitWhileEqual(&word, 4, -1), os::WaitResult::kValueChanged);
  EXPECT_EQ(os::waitWhileEqual(&word, 5, 30000), os::WaitResult::kTimedOut);
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stored before the wake-up: a waiter that arrives late sees 6 and does not sleep, so the
    // wake-up cannot be missed.
    word = 6;
    os::wakeAll(&word);
  });
  os::WaitResult r = os::waitWhileEqual(&word, 5, 20000000);
  waker.join();
  // Woken and value changed are both right, depending on which thread got there first.
  EXPECT_NE(r, os::WaitResult::kTimedOut);
  EXPECT_EQ(word.load(), 6u);
}

TEST(HomeOs, WakeOneWakesASingleSleeper) {
  std::atomic<std::uint32_t> word{0};
  std::atomic<int> woken{0}, timedOut{0};
  std::vector<std::thread> sleepers;
  for (int i = 0; i < 3; ++i) {
    sleepers.emplace_back([&] {
      // Anything but a timeout counts as woken, including a thread that finds the word already
      // changed.
      if (os::waitWhileEqual(&word, 0, 20000000) == os::WaitResult::kTimedOut) ++timedOut;
      else ++woken;
    });
  }
  // Until one of them sleeps and takes the wake-up (a call made before any
  // sleeps wakes nobody).
  for (int tries = 0; tries < 10 && woken.load() == 0; ++tries) {
    os::wakeOne(&word);
    // Waits up to two seconds (200 times 10 ms) before another wakeOne. Calling again too soon
    // could wake a second sleeper before the first had been counted.
    for (int i = 0; i < 200 && woken.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(woken.load(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(woken.load(), 1);  // the others sleep on
  word = 1;
  os::wakeAll(&word);
  for (auto& t : sleepers) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_EQ(timedOut.load(), 0);
}

TEST(HomeOs, SharedWordWakesAnotherProcess) {
  ScratchCleaner cleaner;
  const std::string path = scratch("wake");
  os::SharedMapping mapping;
  ASSERT_TRUE(mapping.map(path, kBlockSize).ok());
  auto* block = static_cast<Block*>(mapping.data());
  int status = -1;
  std::string output;
  // On its own thread because the parent has to wake the child while it runs. `status` and
  // `output` may be read only after join().
  std::thread child([&] { status = runChild({"wait", path}, output); });
  ASSERT_TRUE(awaitReady(block));
  block->word = 1;
  os::wakeAll(&block->word);
  child.join();
  EXPECT_EQ(status, 0) << output;
}

TEST(HomeOs, LivenessMarkDiesWithItsProcess) {
  ScratchCleaner cleaner;
  const std::string path = scratch("live");
  os::SharedMapping mapping;
  ASSERT_TRUE(mapping.map(path + ".block", kBlockSize).ok());
  auto* block = static_cast<Block*>(mapping.data());
  os::LivenessFile marks;
  ASSERT_TRUE(marks.attach(path).ok());
  int status = -1;
  std::string output;
  std::thread child([&] { status = runChild({"hold", path}, output); });
  ASSERT_TRUE(awaitReady(block));
  EXPECT_TRUE(os::processExists(block->pid.load()));
  EXPECT_TRUE(marks.heldByOther(5));
  EXPECT_FALSE(marks.hold(5));
  EXPECT_FALSE(marks.heldByOther(6));
  // The child gets no chance to release its mark, so the checks below show that the mark goes with
  // the process.
  os::killProcess(block->pid.load());
  child.join();
  // A killed child reports 265, which cannot be confused with childHold's own results 2, 3 and 4.
  EXPECT_EQ(status, 256 + 9) << output;
  EXPECT_FALSE(os::processExists(block->pid.load()));
  EXPECT_FALSE(marks.heldByOther(5));
  ASSERT_TRUE(marks.hold(5));
  EXPECT_TRUE(marks.hold(5));  // held already
  EXPECT_FALSE(marks.heldByOther(5));  // ours
  marks.release(5);
  EXPECT_FALSE(marks.heldByOther(5));
}

TEST(HomeOs, ProgramsRunWithTheirArgumentsOutputAndStatus) {
  std::string output;
  // A space, a quote, a trailing backslash and an empty argument each need their own quoting,
  // because a program here is started with a single command line.
  const std::vector<std::string> args{"echo", "a b", "x\"y", "back\\slash\\", ""};
  EXPECT_EQ(runChild(args, output), 7);
  // The child's standard output is in text mode: its line ends in CR LF.
  EXPECT_EQ(output, "[a b][x\"y][back\\slash\\][]\r\n");
  EXPECT_EQ(os::runProgram({"vx-no-such-program.exe"}, output), 127);
  EXPECT_TRUE(os::processExists(os::processId()));
  EXPECT_EQ(os::forkProcess([] { return 0; }), -1);
  EXPECT_FALSE(os::userName().empty());
}

TEST(HomeOs, CancelSignalEndsASocketWait) {
  WSADATA data;
  ASSERT_EQ(::WSAStartup(MAKEWORD(2, 2), &data), 0);
  SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  // The port is still zero, so the system picks a free one; getsockname below reads it back into
  // `address` for the connect.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
  SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Completes before accept() is called, because the listening socket queues the connection; one
  // thread can therefore play both ends.
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  SOCKET server = ::accept(listener, nullptr, nullptr);
  ASSERT_NE(server, INVALID_SOCKET);
  const int fd = static_cast<int>(server);

  os::CancelSignal cancel;
  ASSERT_TRUE(cancel.open().ok());
  os::SocketWait result{};
  ASSERT_TRUE(os::waitReadable(fd, &cancel, 50, result).ok());
  EXPECT_EQ(result, os::SocketWait::kTimedOut);
  // Raised before the wait begins, so the signal has to persist until clear(); the wait has no
  // time limit to fall back on.
  cancel.raise();
  ASSERT_TRUE(os::waitReadable(fd, &cancel, -1, result).ok());
  EXPECT_EQ(result, os::SocketWait::kCancelled);
  cancel.clear();
  ASSERT_EQ(::send(client, "x", 1, 0), 1);
  ASSERT_TRUE(os::waitReadable(fd, &cancel, 10000, result).ok());
  EXPECT_EQ(result, os::SocketWait::kReadable);
  ::closesocket(client);
  ::closesocket(server);
  ::closesocket(listener);
  ::WSACleanup();
}

TEST(HomeOs, GuardedMemoryEndsAtItsSize) {
  os::GuardedMemory memory(100);
  ASSERT_TRUE(memory.ok());
  auto* bytes = static_cast<unsigned char*>(memory.data());
  EXPECT_EQ(bytes[0], 0);
  bytes[99] = 1;
  // The end of the block must fall on a page boundary: 100 bytes start at offset 3996 of a
  // 4096-byte page. The address is computed but not accessed.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes + 100) % 4096, 0u);
}

// --------------------------------------------------------------- children

int childWait(const std::string& path) {
  os::SharedMapping mapping;
  if (!mapping.map(path, kBlockSize, false).ok()) return 2;
  auto* block = static_cast<Block*>(mapping.data());
  block->ready = 1;
  for (;;) {
    os::WaitResult r = os::waitWhileEqual(&block->word, 0, 20000000);
    // The word is tested after every return, so a wake-up without a change goes round again, and
    // before the timeout, so a change that comes just at the limit still counts as success.
    if (block->word.load() != 0) return 0;
    if (r == os::WaitResult::kTimedOut) return 1;
  }
}

int childHold(const std::string& path) {
  os::SharedMapping mapping;
  if (!mapping.map(path + ".block", kBlockSize, false).ok()) return 2;
  os::LivenessFile marks;
  // The mark is taken before `ready` is set below, as the parent checks mark 5 as soon as it sees
  // `ready`.
  if (!marks.attach(path, false).ok() || !marks.hold(5)) return 3;
  auto* block = static_cast<Block*>(mapping.data());
  block->pid = os::processId();
  block->ready = 1;
  ::Sleep(60000);  // killed long before
  return 4;
}

int childEcho(int argc, char** argv) {
  std::string line;
  // The brackets make empty arguments and the borders between arguments visible in the output.
  for (int i = 0; i < argc; ++i) line.append("[").append(argv[i]).append("]");
  std::printf("%s\n", line.c_str());
  return 7;
}

}  // namespace

int main(int argc, char** argv) {
  // Decided before GoogleTest starts, so a child runs no tests and adds none of their output to
  // what the parent captures.
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    const std::string mode = argv[2];
    if (mode == "wait" && argc == 4) return childWait(argv[3]);
    if (mode == "hold" && argc == 4) return childHold(argv[3]);
    // Skips the program name, "--child" and the mode, leaving the arguments to echo.
    if (mode == "echo") return childEcho(argc - 3, argv + 3);
    return 100;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
