/*
 * Drives the report writer through real start and stop calls and compares the file it leaves with
 * the expected text. The first test checks a whole report, after replacing the parts that vary
 * from run to run. The others cover appending a second report, a thread numbered 0, a thread that
 * gets no slot, and a report asked for before common services start. Small helpers rebuild the
 * box's padding and measure its size.
 */
#include "support/symptom_report.h"

#include <gtest/gtest.h>

#include <thread>

#include "support/trace.h"
#include "support/trace_internal.h"
#include "support/trace_test_util.h"

namespace {

using vx::support::testing::normalise;
using vx::support::testing::TraceEnvironment;

// Repeats the writer's wrapping rule on its own, so a change to the widths in textLine has to be
// made here as well.
std::string boxed(const std::string& text) {
  std::string first = text.substr(0, 75);
  first.resize(75, ' ');
  std::string out = "| " + first + " |\n";
  if (text.size() >= 76) {
    std::string rest = text.substr(75, 70);
    rest.resize(70, ' ');
    out += "|      " + rest + " |\n";
  }
  return out;
}

// Gives the same result as the "%-63.63s" used for the box's fields: longer text is cut, shorter
// text is padded.
std::string padded63(const std::string& text) {
  std::string v = text.substr(0, 63);
  v.resize(63, ' ');
  return v;
}

// The report's box, up to the first empty line: 23 lines, every one 79
// characters wide.
void expectBoxOf23Lines(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  int boxLines = 0;
  // The function stack section starts with a newline, and that empty line ends the loop. In a file
  // with several reports only the first box is measured.
  while (std::getline(lines, line) && !line.empty()) {
    EXPECT_EQ(line.size(), 79u) << line;
    ++boxLines;
  }
  // The code level, the function name and the three comments take two lines each because of their
  // padding, 10 in all. The other 13 are two borders, three empty lines, two title lines, and one
  // line each for date, thread, probe, build date, major and minor code.
  EXPECT_EQ(boxLines, 23);
}

TEST(SymptomReport, HasTheBoxedLayoutStackAndRing) {
  TraceEnvironment env("report", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // The outer call is left open and the inner one is closed, so the stack must list only the outer
  // call and the report itself, while the ring shows all four events.
  xvxtr_entry("outer::call");
  xvxtr_entry("inner::call");
  xvxtr_exit("inner::call", 2059);
  // Longer than the 63 characters a comment may have, so the expected text holds the cut form.
  const std::string comment80(80, 'c');
  EXPECT_EQ(xvx_xcsFFST("EstablishEPs", 1, 0, 2059, comment80.c_str(), "", " "), 0);
  xvxtr_exit("outer::call", 0);
  xvxTermCommonServices("OVX");

  const std::string border = "+" + std::string(77, '-') + "+\n";
  const std::string empty = "|" + std::string(77, ' ') + "|\n";
  std::string expected = border + empty + boxed("VXAUTO First Failure Symptom Report") +
                         boxed(std::string(36, '=')) + empty + "| Date/Time         :- DATE\n" +
                         boxed("Code Level           :- " + padded63("@(!)      ***** Code Level is 5.1 *****")) +
                         boxed("Thread Id         :- TTTTT") +
                         boxed("Function Name     :- " + padded63("EstablishEPs")) +
                         boxed("Probe Id          :- ETM1") + "| Build Date        :- BUILDDATE\n" +
                         boxed("Major Errorcode   :- VXRC_NONE ") +
                         boxed("Minor Errorcode   :- VXRC_Q_MGR_NOT_AVAILABLE ") +
                         boxed("Comment1          :- " + padded63(comment80)) +
                         boxed("Comment2          :- " + padded63("")) +
                         boxed("Comment3          :- " + padded63(" ")) + empty + border +
                         "\n  Stored Function Stack\n  =====================\n\n"
                         "outer::call\nxvx_xcsFFST\n\n"
                         "\n  Incore trace entries\n  ====================\n\n"
                         "(TTTTT) --> outer::call\n"
                         "(TTTTT) --> inner::call\n"
                         "(TTTTT) <-- inner::call (rc = VXRC_Q_MGR_NOT_AVAILABLE )\n"
                         "(TTTTT) --> xvx_xcsFFST\n";
  std::string report = env.read("FDC");
  // Must run before the replacements below, which change the length of lines.
  expectBoxOf23Lines(report);
  // The pattern runs to the end of the line and swallows the padding and the closing edge, which
  // is why the expected date lines have neither.
  report = std::regex_replace(report, std::regex(R"((\| Date/Time         :- )[^\n]*)"), "$1DATE");
  report = std::regex_replace(report, std::regex(R"((\| Build Date        :- )[^\n]*)"), "$1BUILDDATE");
  report = normalise(report);
  // The thread id line carries five digits, the other fields none.
  report = std::regex_replace(report, std::regex(R"(:- \d{5} )"), ":- TTTTT ");
  EXPECT_EQ(report, expected);
}

TEST(SymptomReport, SecondReportIsAppendedAndAnEmptyRingSaysSo) {
  TraceEnvironment env("report2", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  xvx_xcsFFST("first", 1, 2033, 0, "a", "b", "c");
  // A minor code of -1 has no name and must appear as the plain number.
  xvx_xcsFFST("second", 1, 0x20006037, -1, "a", "b", "c");
  xvxTermCommonServices("OVX");
  std::string report = env.read("FDC");
  expectBoxOf23Lines(report);
  EXPECT_NE(report.find("Function Name     :- first "), std::string::npos);
  EXPECT_NE(report.find("Function Name     :- second "), std::string::npos);
  EXPECT_LT(report.find(":- first "), report.find(":- second "));
  EXPECT_NE(report.find("Major Errorcode   :- xecS_E_NONE "), std::string::npos);
  EXPECT_NE(report.find("Minor Errorcode   :- -1 "), std::string::npos);
  // The first report's ring holds only the report's own trace entry; the
  // second's adds the first's exit and its own entry, oldest first.
  report = normalise(report);
  // The first newline ends the stack section and the second opens the ring section.
  const std::string ringHead = "\n\n  Incore trace entries\n  ====================\n\n";
  auto first = report.find(ringHead);
  ASSERT_NE(first, std::string::npos);
  // The one ring line is 24 characters with its newline. The two after it are the start of the
  // next report's border, which proves that no other entry follows.
  EXPECT_EQ(report.substr(first + ringHead.size(), 26), "(TTTTT) --> xvx_xcsFFST\n+-");
  auto second = report.find(ringHead, first + 1);
  ASSERT_NE(second, std::string::npos);
  // Compares up to the end of the file, so anything written after the last ring line would fail
  // the test.
  EXPECT_EQ(report.substr(second + ringHead.size()),
            "(TTTTT) --> xvx_xcsFFST\n"
            "(TTTTT) <-- xvx_xcsFFST (rc = VXRC_NONE )\n"
            "(TTTTT) --> xvx_xcsFFST\n");
}

TEST(SymptomReport, ThreadNumberZeroHasNoThreadIdLine) {
  TraceEnvironment env("report0", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // Joined at once, so the report is finished before common services stop.
  std::thread([] {
    vx::support::detail::overrideThreadNumberForTest(0);
    xvx_xcsFFST("zero", 1, 0, 0, "", "", "");
  }).join();
  xvxTermCommonServices("OVX");
  std::string report = env.read("FDC");
  EXPECT_EQ(report.find("Thread Id"), std::string::npos);
  EXPECT_NE(report.find("| Code Level"), std::string::npos);
  // The line after the code level's two lines is the function name.
  EXPECT_NE(report.find("|      " + std::string(70, ' ') + " |\n| Function Name     :- zero "), std::string::npos);
  // The ring still prints number 0, as five digits, although the box leaves its line out.
  EXPECT_NE(report.find("(00000) --> xvx_xcsFFST\n"), std::string::npos);
}

TEST(SymptomReport, AThreadBeyondTheSlotsHasNoStoredStack) {
  TraceEnvironment env("report3", nullptr);
  ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  // Uses up all the slots, one thread after another; the test relies on a slot staying taken after
  // its thread has ended. The 40 must follow kTraceThreadSlots.
  for (int i = 0; i < 40; ++i) std::thread([] { xvxtr_entry("fill"); xvxtr_exit("fill", 0); }).join();
  std::thread([] { xvx_xcsFFST("late", 1, 0, 0, "", "", ""); }).join();
  xvxTermCommonServices("OVX");
  std::string report = env.read("FDC");
  // A count of 23 means the Thread Id line is there, even though the ring shows this thread as
  // 00000.
  expectBoxOf23Lines(report);
  EXPECT_NE(report.find("\nNo Function Stack Stored\n"), std::string::npos);
  EXPECT_NE(report.find("(00000) --> xvx_xcsFFST\n"), std::string::npos);
}

TEST(SymptomReport, ReportsWithoutCommonServicesAreDropped) {
  TraceEnvironment env("report4", nullptr);
  // With no control block the lock guard reports failure, so no file is opened and the call still
  // returns 0.
  EXPECT_EQ(xvx_xcsFFST("nothing", 1, 0, 0, "", "", ""), 0);
  EXPECT_TRUE(env.read("FDC").empty());
}

}  // namespace
