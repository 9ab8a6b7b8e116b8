/*
 * Runs the common services and the trace facility through whole start-to-stop cycles and checks
 * what they leave behind: the trace file, the report file, the thread's stack and the locks. A
 * test first builds a TraceEnvironment, because the variables have to be in place when
 * xvxInitCommonServices runs, then sets off trace points, stops the services and reads the files.
 * Parts that differ between runs are masked or computed from the process number. The tests change
 * process-wide state (environment variables, current directory, the services themselves), so they
 * cannot run side by side in one process.
 */
#include "support/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "support/common_services.h"
#include "support/symptom_report.h"
#include "support/trace_internal.h"
#include "support/trace_test_util.h"

namespace {

using vx::support::testing::normalise;
using vx::support::testing::TraceEnvironment;

// Matches may overlap, because the search resumes one character after the last hit: "aa" is found
// twice in "aaa". An empty `what` would match at each position, size + 1 times in all.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// Compares the whole file, so a change to a blank, a line end or the order of the closing lines
// fails here even if the more specific tests still pass.
TEST(Trace, WritesHeaderNestedRecordsAndClosingLines) {
  TraceEnvironment env("golden");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  EXPECT_TRUE(xvxTraceOn.load());
  xvxtr_entry("CVxOleApp::InitInstance");
  xvxtr_entry("inner");
  xvxtr_text("hello");
  // The exit record shows the code by name: 2033 must come out as VXRC_NO_MSG_AVAILABLE, and the 0
  // of the outer exit as VXRC_NONE.
  xvxtr_exit("inner", 2033);
  xvxtr_exit("CVxOleApp::InitInstance", 0);
  ASSERT_EQ(xvxTermCommonServices("OVX"), 0);
  EXPECT_FALSE(xvxTraceOn.load());

  std::string trace = normalise(env.read("TRC"));
  std::string program = vx::os::executablePath() + " ---- Vexor ActiveX ---- ";
  // The header holds at most 99 characters of path and title together. The title part is 25
  // characters long, so a path of more than 74 loses the end of it, and the expected text must be
  // cut in the same way.
  program = program.substr(0, 99);
  // Two dashes stand for each level of nesting. The thread number and time stand before the first
  // record alone, as no other thread writes. The stop is traced too: xvxTermCommonServices has an
  // entry but no exit, since the file is closed inside it.
  const std::string expected =
      "\nTrace for program " + program + " started at DATE\n\r\n\r\n"
      "@(!)      ***** Code Level is 5.1 *****\n"
      "   !(TTTTT)BuildDate BUILDDATE\n"
      "   !(TTTTT)Trace Level is 2\n"
      "\n(TTTTT)@HH:MM:SS.mmm \n   -->CVxOleApp::InitInstance\n"
      " \n   ---->inner\n"
      "   !(TTTTT)hello\n"
      " \n   <----inner (rc= VXRC_NO_MSG_AVAILABLE)\n"
      " \n   <--CVxOleApp::InitInstance (rc= VXRC_NONE)\n"
      " \n   -->xvxTermCommonServices\n"
      " \n   ---->xvx_xtrTerminate\n"
      "   !(TTTTT)Releasing incore trace storage\n"
      "   !(TTTTT)Releasing thread tracking storage\n"
      " \n   <--xvx_xtrTerminate (rc= VXRC_NONE)\n"
      "   !(TTTTT)!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n"
      "   !(TTTTT)Trace termination - closing trace file\n"
      "   !(TTTTT)!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n";
  EXPECT_EQ(trace, expected);
}

TEST(Trace, RecordPrefixesTimeStampsAndTheDashCap) {
  // Level 40 lies above the deepest nesting used below, 32, so no record is left out and the
  // record count the time stamp depends on stays exact.
  TraceEnvironment env("prefixes", "1", "40");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  using vx::support::detail::overrideThreadNumberForTest;
  // Fixed numbers let the prefixes be written out literally in the expected text. The override
  // belongs to the calling thread, which is why the two helper threads set their own.
  overrideThreadNumberForTest(11111);
  xvxtr_entry("a");
  // Joining at once fixes the order of the records: a, b, b, a make records 1 to 4. The change of
  // thread writes (22222), and the change back writes (11111), both without a time stamp.
  std::thread([] {
    overrideThreadNumberForTest(22222);
    xvxtr_entry("b");
    xvxtr_exit("b", 0);
  }).join();
  xvxtr_exit("a", 2033);
  std::thread([] {
    // Thread number 0 writes no prefix and leaves the last thread alone.
    overrideThreadNumberForTest(0);
    // These are records 5 and 6. As they leave the last thread at 11111, the first nested record
    // after them has the plain blank prefix and no thread number.
    xvxtr_entry("z");
    xvxtr_exit("z", 0);
  }).join();
  // Dashes reach the cap of 60 at d = 29, so 32 levels include two, n30 and n31, that would go
  // past it with 62 and 64.
  constexpr int kDeep = 32;
  char name[8];
  for (int d = 0; d < kDeep; ++d) {
    std::snprintf(name, sizeof name, "n%02d", d);
    xvxtr_entry(name);
  }
  for (int d = kDeep - 1; d >= 0; --d) {
    std::snprintf(name, sizeof name, "n%02d", d);
    xvxtr_exit(name, 0);
  }
  // The override is lifted after the stop, not before it: a change of thread number here would put
  // a new number in front of the closing record, inside the compared stretch of text.
  xvxTermCommonServices("OVX");
  overrideThreadNumberForTest(-1);

  std::string expected =
      "\n(11111)@HH:MM:SS.mmm \n   -->a\n"
      "(22222) \n   -->b\n"
      " \n   <--b (rc= VXRC_NONE)\n"
      "(11111) \n   <--a (rc= VXRC_NO_MSG_AVAILABLE)\n"
      "\n   -->z\n"
      "\n   <--z (rc= VXRC_NONE)\n";
  // Records 7 to 70; the 42nd starts the second group of 41 with a time stamp.
  int record = 7;
  // Counts as it goes, so it must be called once per record and in file order. Entries n00 to n31
  // are records 7 to 38 and the exits start at 39 with n31, so record 42 with the time stamp is
  // the exit of n28.
  auto prefix = [&record] { return record++ == 42 ? std::string("\n(11111)@HH:MM:SS.mmm ") : std::string(" "); };
  auto dashes = [](int d) { return std::string(static_cast<std::size_t>(std::min(2 * d + 2, 60)), '-'); };
  for (int d = 0; d < kDeep; ++d) {
    std::snprintf(name, sizeof name, "n%02d", d);
    expected += prefix() + "\n   " + dashes(d) + ">" + name + "\n";
  }
  for (int d = kDeep - 1; d >= 0; --d) {
    std::snprintf(name, sizeof name, "n%02d", d);
    expected += prefix() + "\n   <" + dashes(d) + name + " (rc= VXRC_NONE)\n";
  }
  // Masks the times but not the thread numbers, which are what this test checks; normalise() would
  // hide them.
  std::string trace = std::regex_replace(env.read("TRC"), std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d )"), "HH:MM:SS.mmm ");
  // The header lines also carry the thread number, but after "!" and not at the start of a line,
  // so this finds the record of "a".
  auto begin = trace.find("\n(11111)@");
  auto end = trace.find(" \n   -->xvxTermCommonServices\n");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(trace.substr(begin, end - begin), expected);
  EXPECT_NE(expected.find(std::string(60, '-') + ">n31\n"), std::string::npos);  // the fixture reaches the cap
}

// Passing nullptr removes OVX_TRACE while the path stays set, which shows that a path alone does
// not start a file.
TEST(Trace, WithoutTheVariableNoFileIsMadeButStacksAndRingAreKept) {
  TraceEnvironment env("nofile", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  EXPECT_FALSE(xvxTraceOn.load());
  const std::string longName(45, 'n');
  xvxtr_entry("outer");
  xvxtr_entry(longName.c_str());
  auto stack = vx::support::currentThreadStack();
  ASSERT_TRUE(stack.hasRecord);
  EXPECT_EQ(stack.depth, 2);
  EXPECT_EQ(stack.names[0], "outer");
  // The 45 characters are cut to 39 in the stack. The exit below passes the uncut name, and the
  // depth must still come back to 0.
  EXPECT_EQ(stack.names[1], std::string(39, 'n'));
  xvxtr_exit(longName.c_str(), 0);
  xvxtr_exit("outer", 0);
  EXPECT_EQ(vx::support::currentThreadStack().depth, 0);
  xvxTermCommonServices("OVX");
  // Empty means that no report was written either, not just no trace.
  EXPECT_TRUE(std::filesystem::is_empty(env.dir()));
}

TEST(Trace, LongNamesAreWrittenWholeToTheFile) {
  TraceEnvironment env("longname");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  const std::string longName(45, 'x');
  xvxtr_entry(longName.c_str());
  xvxtr_exit(longName.c_str(), 0);
  xvxTermCommonServices("OVX");
  // The arrow before and the line end after the name make a shortened name fail to match; the cut
  // to 39 characters applies to the stack, not to the file.
  EXPECT_EQ(count(env.read("TRC"), "-->" + longName + "\n"), 1u);
}

struct LevelCase {
  const char* level;
  // Ends with the line end so that "Trace Level is 2" does not also match the banner of "2+".
  const char* banner;
  int entriesWritten;  // of the four nested entries
  // Whether a text written while d3 is open reaches the file; it can differ from the entries at
  // the same depth.
  bool textAtDepth3;
};

// A sign changes the limit for texts, not for entries: "2+" writes two entries yet still the text
// at depth three, while "3-" writes three entries and drops that text. "0" and "abc" fall back to
// level 2 like an unset variable, and "12345" is cut to four characters.
constexpr LevelCase kLevelCases[] = {
    {nullptr, "Trace Level is 2\n", 2, false},
    {"1", "Trace Level is 1\n", 1, false},
    {"0", "Trace Level is 2\n", 2, false},
    {"abc", "Trace Level is 2\n", 2, false},
    {"3", "Trace Level is 3\n", 3, true},
    {"2+", "Trace Level is 2+\n", 2, true},
    {"3-", "Trace Level is 3-\n", 3, false},
    {"1-", "Trace Level is 1-\n", 1, false},
    {"12345", "Trace Level is 1234\n", 4, true},
};

TEST(Trace, LevelsAndModesChooseWhatIsWritten) {
  for (const auto& c : kLevelCases) {
    SCOPED_TRACE(c.level ? c.level : "(unset)");
    // Built anew inside the loop: its destructor stops the services and clears the directory, so
    // that the next level is read by a fresh start and its trace is not mixed with this one.
    TraceEnvironment env("level", "1", c.level);
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    xvxtr_entry("d1");
    xvxtr_entry("d2");
    xvxtr_entry("d3");
    xvxtr_text("text at depth three");
    xvxtr_entry("d4");
    xvxtr_exit("d4", 0);
    xvxtr_exit("d3", 0);
    xvxtr_exit("d2", 0);
    xvxtr_exit("d1", 0);
    xvxTermCommonServices("OVX");
    std::string trace = env.read("TRC");
    EXPECT_EQ(count(trace, c.banner), 1u);
    int entries = 0;
    // An entry line ends right after the name, while an exit line goes on with the return code, so
    // these patterns count entries alone.
    for (const char* name : {"d1\n", "d2\n", "d3\n", "d4\n"}) entries += count(trace, std::string(">") + name) > 0;
    EXPECT_EQ(entries, c.entriesWritten);
    EXPECT_EQ(count(trace, "text at depth three"), c.textAtDepth3 ? 1u : 0u);
  }
}

TEST(Trace, UserModeNeedsThePathAndSilencesObjectLibraryPoints) {
  {
    TraceEnvironment env("user", "U");
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    EXPECT_TRUE(xvxUserTrace.load());
    ivxMethodEntry(31, 16);
    ivxTraceText("IvxQueueManager::connect (error): not shown");
    ivxMethodExit(31, 16, 2059);
    // Points of the support layer itself are still written in user mode, unlike the three ivx
    // calls above.
    xvxtr_entry("support::own");
    xvxtr_exit("support::own", 0);
    xvxTermCommonServices("OVX");
    std::string trace = env.read("TRC");
    EXPECT_EQ(count(trace, "\n  !!! User Tracing is activated !!!\n"), 1u);
    EXPECT_EQ(count(trace, "Ivx methodid"), 0u);
    EXPECT_EQ(count(trace, "not shown"), 0u);
    EXPECT_EQ(count(trace, "-->support::own"), 1u);
  }
  {
    // Without the path variable "U" is an ordinary trace in the current directory.
    auto cwd = std::filesystem::current_path();
    TraceEnvironment env("user2", "U");
    // The constructor has set the path variable, so it is taken away again here. The current
    // directory then becomes the test's own, which puts the file where env.read() looks for it.
    vx::os::unsetEnv("OVX_TRACE_PATH");
    std::filesystem::current_path(env.dir());
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    EXPECT_FALSE(xvxUserTrace.load());
    ivxMethodEntry(31, 16);
    ivxTraceText("IvxQueueManager::connect (error): shown");
    ivxMethodExit(31, 16, 2059);
    xvxTermCommonServices("OVX");
    // Must come before the end of the block, where the destructor removes the directory the
    // process would otherwise still be in.
    std::filesystem::current_path(cwd);
    std::string trace = env.read("TRC");
    EXPECT_EQ(count(trace, "User Tracing"), 0u);
    EXPECT_EQ(count(trace, "-->Ivx methodid: 16\n"), 1u);
    EXPECT_EQ(count(trace, "<--Ivx methodid: 16 (rc= VXRC_Q_MGR_NOT_AVAILABLE)\n"), 1u);
    // Two banners, one text, two release lines and three closing lines.
  EXPECT_EQ(count(trace, "   !("), 8u);
  }
}

struct DumpCase {
  int length;
  unsigned char fill;
  const char* expected;  // after the title line
};

// 40 zero bytes make rows 0000, 0010 and 0020: the second equals the first and is folded, the
// third has 8 bytes and is printed, padded to full width. With 32 bytes the folded row is the last
// one, and its count line must still appear.
TEST(Trace, HexDumpsFoldRepeatedRowsAndChunkAt4000) {
  const DumpCase cases[] = {
      {40, 0,
       "         0000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  : ................\n"
       "         --- 1 lines identical to above ---\n"
       "         0020  00 00 00 00 00 00 00 00                          : ........        \n"},
      {32, 0,
       "         0000  00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00  : ................\n"
       "         --- 1 lines identical to above ---\n"},
      {5, 'A', "         0000  41 41 41 41 41                                   : AAAAA           \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TraceEnvironment env("dump");
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    std::vector<unsigned char> data(static_cast<std::size_t>(c.length), c.fill);
    xvxtr_data(data.data(), c.length, "title");
    xvxTermCommonServices("OVX");
    std::string trace = normalise(env.read("TRC"));
    auto pos = trace.find("   !(TTTTT)title\n");
    ASSERT_NE(pos, std::string::npos);
    // 17 is the length of the title line searched for above, line end included. The comparison
    // covers the expected rows and ignores what follows them.
    EXPECT_EQ(trace.substr(pos + 17, std::strlen(c.expected)), c.expected);
  }

  TraceEnvironment env("dump9000");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  std::vector<unsigned char> data(9000);
  // Neighbouring rows differ by 16 * 7 = 112 in every byte, so none of them is folded and the row
  // counts below are exact.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  xvxtr_data(data.data(), 9000, "big");
  xvxtr_data(nullptr, 10, "none");
  xvxtr_data(data.data(), -5, "negative");
  xvxTermCommonServices("OVX");
  std::string trace = env.read("TRC");
  // 9000 bytes are dumped as 4000 + 4000 + 1000, and offsets restart at 0000 in each piece. A full
  // piece ends with row 0F90, the last one with row 03E0. Staying at three also shows that the
  // null and negative calls printed no rows.
  EXPECT_EQ(count(trace, "         0000  "), 3u);
  EXPECT_EQ(count(trace, "         0F90  "), 2u);   // last row of each full 4000-byte piece
  EXPECT_EQ(count(trace, "         03E0  "), 3u);   // last row of the 1000-byte piece, and in the others
  EXPECT_EQ(count(trace, "         0FA0  "), 0u);
  EXPECT_EQ(count(trace, "none\n  has NULL pointer\n"), 1u);
  EXPECT_EQ(count(trace, "negative\n"), 1u);
}

TEST(Trace, ManyThreadsNeverInterleaveAndThe41stIsUntracked) {
  TraceEnvironment env("threads");
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  constexpr int kThreads = 45;
  constexpr int kCalls = 200;
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  // Starts at -1 so that a thread that never stored its result cannot pass for one with depth 0.
  std::vector<int> depths(kThreads, -1);
  std::vector<bool> records(kThreads);
  // Threads take their slots one at a time so that the first 40 are known.
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (ready.load() != t) std::this_thread::yield();
      xvxtr_entry("worker::start");
      auto view = vx::support::currentThreadStack();
      // vector<bool> packs neighbouring elements together, so this write has to stay within the
      // thread's turn, before `ready` is raised.
      records[t] = view.hasRecord;
      depths[t] = view.depth;
      // Passes the turn on; the wait that follows keeps all 45 threads alive until the last has
      // started, and then they write at the same time.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      for (int i = 0; i < kCalls; ++i) {
        xvxtr_entry("worker::call");
        xvxtr_exit("worker::call", 0);
      }
      xvxtr_exit("worker::start", 0);
    });
  }
  for (auto& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(records[t], t < 40) << t;
    EXPECT_EQ(depths[t], t < 40 ? 1 : 0) << t;
  }
  xvxTermCommonServices("OVX");
  std::string trace = env.read("TRC");
  // Level 2 writes every record; each one is whole on its line.
  EXPECT_EQ(count(trace, "   ---->worker::call\n"), 40u * kCalls);
  // The five threads without a slot have no depth to count, so their calls inside worker::start
  // show two dashes, not four: 5 * 200 records against 40 * 200.
  EXPECT_EQ(count(trace, "   -->worker::call\n"), 5u * kCalls);
  EXPECT_EQ(count(trace, "<----worker::call (rc= VXRC_NONE)\n"), 40u * kCalls);
  std::regex line(R"(^(   ---->worker::call|   -->worker::call|   <----worker::call \(rc= VXRC_NONE\)|   <--worker::call \(rc= VXRC_NONE\))$)");
  std::istringstream in(trace);
  std::string text;
  std::size_t calls = 0;
  while (std::getline(in, text)) {
    if (text.find("worker::call") == std::string::npos) continue;
    EXPECT_TRUE(std::regex_match(text, line)) << text;
    ++calls;
  }
  // 45 threads with 200 entries and 200 exits each make 18000 lines; fewer would mean that a
  // record was lost or torn.
  EXPECT_EQ(calls, 2u * kThreads * kCalls);
}

TEST(Trace, AThreadThatEndsLeavesNoStackForTheNextOneWithItsNumber) {
  TraceEnvironment env("threadend", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  std::thread([] {
    vx::support::detail::overrideThreadNumberForTest(4242);
    xvxtr_entry("left::open");  // never left: the thread ends inside it
  }).join();
  std::thread([] {
    // A new thread given the same identifier shares the slot, but not the
    // stack of the thread that ended.
    vx::support::detail::overrideThreadNumberForTest(4242);
    xvxtr_entry("fresh");
    auto view = vx::support::currentThreadStack();
    // Had the first thread's stack survived, the depth would be 2 and the first name "left::open".
    EXPECT_EQ(view.depth, 1);
    EXPECT_EQ(view.names[0], "fresh");
    xvxtr_exit("fresh", 0);
  }).join();
  xvxTermCommonServices("OVX");
}

TEST(Trace, AFullDiskStopsTheFileWithAReportAndKeepsTheRing) {
  TraceEnvironment env("fulldisk");
  char name[32];
  std::snprintf(name, sizeof name, "OVX%5.5d.TRC", vx::support::traceNumber(vx::os::processId()));
  // On Linux /dev/full can be opened, but writes to it fail as on a full disk. The link must bear
  // the exact name the facility will build and must exist before the start, so that the header
  // already hits the error.
  std::filesystem::create_symlink("/dev/full", env.dir() / name);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  EXPECT_FALSE(xvxTraceOn.load());
  xvxtr_entry("after::failure");
  EXPECT_EQ(vx::support::currentThreadStack().depth, 1);
  xvxtr_exit("after::failure", 0);
  xvxTermCommonServices("OVX");
  std::string report = env.read("FDC");
  EXPECT_NE(report.find("Unable to write trace file"), std::string::npos);
  EXPECT_EQ(report.find("Unable to write trace file", report.find("Unable to write trace file") + 1),
            std::string::npos);  // one report, not one per record
}

TEST(Trace, AFourCharacterPrefixNamesTheFileWithFourDigits) {
  TraceEnvironment env("prefix4");
  // TraceEnvironment handles the OVX variables alone, so this test sets and removes its own. The
  // names use the first four characters of "ABCDE".
  vx::os::setEnv("ABCD_TRACE", "1");
  vx::os::setEnv("ABCD_TRACE_PATH", env.dir().string().c_str());
  ASSERT_EQ(xvxInitCommonServices("ABCDE"), 0);
  xvxtr_entry("four");
  xvxtr_exit("four", 0);
  xvxTermCommonServices("ABCDE");
  vx::os::unsetEnv("ABCD_TRACE");
  vx::os::unsetEnv("ABCD_TRACE_PATH");
  char name[32];
  // Four digits are left for the number, hence the remainder: 12345 gives ABCD2345.TRC.
  std::snprintf(name, sizeof name, "ABCD%4.4d.TRC", vx::support::traceNumber(vx::os::processId()) % 10000);
  std::string trace;
  ASSERT_TRUE(vx::os::file::read((env.dir() / name).string(), trace).ok());
  EXPECT_NE(trace.find("-->four\n"), std::string::npos);
}

TEST(Trace, AnUnopenableFileGivesTheCodeAndAReport) {
  TraceEnvironment env("badpath");
  auto missing = (env.dir() / "missing" / "dir").string();
  vx::os::setEnv("OVX_TRACE_PATH", missing.c_str());
  // The report falls back to the current directory, so that is moved into the test's own
  // directory, where it can be found and is later removed.
  std::filesystem::current_path(env.dir());
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  EXPECT_FALSE(xvxTraceOn.load());
  xvxtr_entry("still::kept");
  EXPECT_EQ(vx::support::currentThreadStack().depth, 1);
  xvxtr_exit("still::kept", 0);
  EXPECT_EQ(xvx_xtrOpenTraceFile((missing + "/x.TRC").c_str()), 0x20806058);
  xvxTermCommonServices("OVX");
  // The report could not go to the missing directory either: it is in the
  // current directory, named alone.
  char name[32];
  std::snprintf(name, sizeof name, "OVX%5.5d.FDC", vx::support::traceNumber(vx::os::processId()));
  std::string report;
  ASSERT_TRUE(vx::os::file::read((env.dir() / name).string(), report).ok());
  EXPECT_NE(report.find("| Function Name     :- xvx_xtrOpenTraceFile"), std::string::npos);
  EXPECT_NE(report.find("Unable to open trace file"), std::string::npos);
  EXPECT_NE(report.find("Major Errorcode   :- Not found in retcode translation table (20806058)"),
            std::string::npos);
  // Leaves the directory before the destructor deletes it.
  std::filesystem::current_path(std::filesystem::temp_directory_path());
}

TEST(Trace, StartStopStartInOneProcess) {
  TraceEnvironment env("restart");
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
    EXPECT_EQ(xvxInitCommonServices("OVX"), 0);  // a second start changes nothing
    EXPECT_EQ(xvxLock(0), 1);
    EXPECT_EQ(xvxUnlock(0), 1);
    // Number 2 is refused with 0, unlike 0 and 1; after the stop, lock 1 is refused too.
    EXPECT_EQ(xvxLock(2), 0);
    xvxtr_entry("round");
    xvxtr_exit("round", 0);
    EXPECT_EQ(xvxTermCommonServices("OVX"), 0);
    EXPECT_EQ(xvxLock(1), 0);
    EXPECT_EQ(xvxTermCommonServices("OVX"), 0);
  }
  // After the stop every trace point does nothing.
  xvxtr_entry("after");
  xvxtr_exit("after", 0);
  std::string trace = env.read("TRC");
  // All three rounds use the same file name, as it depends on the process number, so three headers
  // prove that a restart appends and does not overwrite.
  EXPECT_EQ(count(trace, "\nTrace for program "), 3u);
  EXPECT_EQ(count(trace, "-->round\n"), 3u);
  EXPECT_EQ(count(trace, "after"), 0u);
}

TEST(CommonServices, ALockEnteredBeforeTheStopIsStillLeftAfterIt) {
  TraceEnvironment env("lockstop", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  ASSERT_EQ(xvxLock(1), 1);
  // Taken twice on purpose: the lock counts its owner's entries, so the stop must leave both to be
  // undone, and a third unlock must report 0.
  ASSERT_EQ(xvxLock(1), 1);
  xvxTermCommonServices("OVX");
  EXPECT_EQ(xvxUnlock(1), 1);
  EXPECT_EQ(xvxUnlock(1), 1);
  EXPECT_EQ(xvxUnlock(1), 0);  // nothing left to leave
  EXPECT_EQ(xvxUnlock(0), 0);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  bool free = false;
  // Tried from another thread, because a recursive lock can be taken again by its owner and would
  // look free here even if it were still held.
  std::thread([&free] {
    vx::os::RecursiveLock& lock = vx::support::supportLock(1);
    free = lock.try_lock();
    if (free) lock.unlock();
  }).join();
  EXPECT_TRUE(free);
}

}  // namespace
