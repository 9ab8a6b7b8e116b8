// Loading the queue-manager library: the default names, "GVX_VX_LIB", the
// retry rule, an older library, concurrent first calls and release.
#include "binding/loader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>
#include <thread>

#include "binding/binding_test_util.h"

namespace vx::binding::testing {
namespace {

using vx::fakeqm::FakeQmLibrary;

class Loader : public BindingTest {};

// The wrapper sections of a trace in call order, each from entry to exit.
std::vector<std::string> sections(const std::string& trace) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = trace.find("-->gvxdyn0a:", pos)) != std::string::npos) {
    std::size_t nameEnd = trace.find('\n', pos);
    const std::string label = trace.substr(pos + 3, nameEnd - pos - 3);
    std::size_t end = trace.find("<--" + label + " (rc=", nameEnd);
    if (end == std::string::npos) break;
    out.push_back(trace.substr(pos, end - pos));
    pos = end;
  }
  return out;
}

// No library under any default name: every call fails with 2/6000; the first
// call and every connect or begin try to load, each attempt trying the three
// names and writing one symptom report.
TEST_F(Loader, MissingLibraryFailsEveryCallAndOnlyConnectAndBeginRetry) {
  start();
  // Calls that never retry first, so that the first one is the only load
  // they cause.
  const Entry order[] = {Entry::PUT,  Entry::GET,   Entry::DISC, Entry::OPEN,  Entry::CLOSE,
                         Entry::PUT1, Entry::INQ,   Entry::SET,  Entry::CMIT,  Entry::BACK,
                         Entry::CONN, Entry::CONNX, Entry::BEGIN};
  for (Entry e : order) {
    Args a;
    invoke(e, a);
    EXPECT_EQ(a.completion, VXCC_FAILED) << vx::fakeqm::entryName(e);
    EXPECT_EQ(a.reason, VXRC_LIBRARY_LOAD_ERROR) << vx::fakeqm::entryName(e);
  }
  EXPECT_FALSE(vx::binding::queueManagerLibraryLoaded());
  const std::string trace = stopAndReadTrace();
  const auto parts = sections(trace);
  ASSERT_EQ(parts.size(), 13u);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Entry e = order[i];
    SCOPED_TRACE(vx::fakeqm::entryName(e));
    const bool loads = i == 0 || retriesLoad(e);
    EXPECT_EQ(count(parts[i], "-->EstablishEPs\n"), loads ? 1u : 0u);
    EXPECT_EQ(count(parts[i], ")GVXDYN0A : About to try and find a dynamic library \n"),
              retriesLoad(e) ? 1u : 0u);
    EXPECT_EQ(count(parts[i], ")GVXDYN0A : VXRC_LIBRARY_LOAD_ERROR, dll not found\n"),
              retriesLoad(e) ? 1u : 0u);
    EXPECT_EQ(count(parts[i], "About to go off to real"), 0u);
    if (loads) {
      // Server and client failed, so the last resort was tried, and failed.
      const auto last = parts[i].find(")Trying libvxic.so (LAST CHANCE on Win95 or WinNT)\n");
      const auto cannot = parts[i].find(")Cannot find lib - libvxm.so or libvxic32.so!\n");
      const auto error = parts[i].find(")Operating System Error was ");
      ASSERT_NE(last, std::string::npos);
      ASSERT_NE(cannot, std::string::npos);
      ASSERT_NE(error, std::string::npos);
      EXPECT_LT(last, cannot);
      EXPECT_LT(cannot, error);
      EXPECT_EQ(count(parts[i], "Looks like it worked"), 0u);
      EXPECT_NE(parts[i].find("<----EstablishEPs (rc= VXRC_NONE)"), std::string::npos);
    }
    EXPECT_NE(parts[i].find("<<<Reason Code...\n         0000  70 17 00 00"), std::string::npos);
  }
  const std::string reports = readReports();
  EXPECT_EQ(count(reports, "Function Name     :- EstablishEPs "), 4u);
  EXPECT_EQ(count(reports, "Probe Id          :- ETM1"), 4u);
  EXPECT_EQ(count(reports, "Comment1          :- Cannot find lib - libvxm.so or libvxic32.so! "), 4u);
}

TEST_F(Loader, TheVariableNamesTheOnlyLibraryTried) {
  struct Case {
    std::string value;
    std::string comment;  // what the report says was missing
    bool fallback;        // the default names were tried
  };
  const Case cases[] = {
      {"/nonexistent/dir/libnothere.so", "/nonexistent/dir/libnothere.so", false},
      {"libnothere.so", "libnothere.so", false},
      {"", "libvxm.so or libvxic32.so!", true},                  // empty: as if unset
      {"/" + std::string(255, 'x'), "libvxm.so or libvxic32.so!", true},  // too long for its buffer
  };
  // One trace for all cases: the symptom-report file stays open for the
  // whole process once written.
  start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.substr(0, 40));
    useLibrary(c.value.c_str());
    Args a;
    invoke(Entry::CONN, a);
    EXPECT_EQ(a.completion, VXCC_FAILED);
    EXPECT_EQ(a.reason, VXRC_LIBRARY_LOAD_ERROR);
    vx::binding::releaseQueueManagerLibrary();
  }
  const std::string trace = stopAndReadTrace();
  const auto parts = sections(trace);
  ASSERT_EQ(parts.size(), std::size(cases));
  const std::string reports = readReports();
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.value.substr(0, 40));
    EXPECT_EQ(count(parts[i], ")Cannot find lib - " + c.comment + "\n"), 1u);
    EXPECT_EQ(count(parts[i], "LAST CHANCE"), c.fallback ? 1u : 0u);
    EXPECT_EQ(count(reports, "Comment1          :- Cannot find lib - " + c.comment + " "),
              c.fallback ? 2u : 1u);
  }
}

// The rest of the line of `text` that starts with `prefix`, or nullopt.
std::optional<std::string> lineAfter(const std::string& text, const std::string& prefix) {
  const auto at = text.find(prefix);
  if (at == std::string::npos) return std::nullopt;
  const auto from = at + prefix.size();
  return text.substr(from, text.find('\n', from) - from);
}

// A failed load names every library it tried with the loader's own reason,
// in the trace and in the symptom report: a name that is not found and a file
// that is no library are told apart.
TEST_F(Loader, AFailedLoadNamesEachLibraryTriedWithTheLoadersReason) {
  const std::string notALibrary = TraceFiles::instance().dir() + "/libnotalibrary.so";
  ASSERT_TRUE(vx::os::file::replace(notALibrary, std::string(4096, 'x')).ok());
  struct Tried {
    std::string name;
    std::string reason;  // how the loader's message ends
  };
  struct Case {
    std::string variable;  // "": unset
    std::vector<Tried> tried;
  };
  const std::string missing = "cannot open shared object file: No such file or directory";
  const Case cases[] = {
      {"", {{"libvxm.so", missing}, {"libvxic32.so", missing}, {"libvxic.so", missing}}},
      {"/nonexistent/dir/libnothere.so", {{"/nonexistent/dir/libnothere.so", missing}}},
      {notALibrary, {{notALibrary, "invalid ELF header"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable);
    start();
    if (c.variable.empty()) {
      vx::os::unsetEnv("GVX_VX_LIB");
    } else {
      useLibrary(c.variable.c_str());
    }
    Args a;
    invoke(Entry::CONN, a);
    EXPECT_EQ(a.reason, VXRC_LIBRARY_LOAD_ERROR);
    const std::string trace = stopAndReadTrace();
    const std::string reports = readReports();
    ASSERT_NE(reports.find("  Libraries tried\n  ===============\n"), std::string::npos) << reports;
    EXPECT_EQ(count(trace, "Cannot load "), c.tried.size());
    EXPECT_EQ(count(reports, "Cannot load "), c.tried.size());
    for (const Tried& t : c.tried) {
      SCOPED_TRACE(t.name);
      for (const std::string* text : {&trace, &reports}) {
        const auto line = lineAfter(*text, "Cannot load " + t.name + " (error ");
        ASSERT_TRUE(line.has_value()) << *text;
        // "(error N): NAME: reason", the loader's message naming the file.
        const auto reasonAt = line->find("): " + t.name + ": ");
        ASSERT_NE(reasonAt, std::string::npos) << *line;
        EXPECT_GT(std::stoi(*line), 0) << *line;
        EXPECT_NE(line->find(t.reason, reasonAt), std::string::npos) << *line;
      }
    }
    vx::binding::releaseQueueManagerLibrary();
  }
}

TEST_F(Loader, AnOlderLibraryWithoutConnectXAndBeginFailsOnlyThose) {
  useLibrary(VXFAKE_QM_OLD_PATH);
  FakeQmLibrary fake(VXFAKE_QM_OLD_PATH);
  ASSERT_TRUE(fake.ok()) << fake.error();
  fake->reset();
  start();
  std::size_t reached = 0;
  for (Entry e : kAllEntries) {
    SCOPED_TRACE(vx::fakeqm::entryName(e));
    const bool missing = e == Entry::CONNX || e == Entry::BEGIN;
    Args a;
    invoke(e, a);
    EXPECT_EQ(a.completion, missing ? VXCC_FAILED : VXCC_OK);
    EXPECT_EQ(a.reason, missing ? VXRC_LIBRARY_LOAD_ERROR : VXRC_NONE);
    if (!missing) ++reached;
    EXPECT_EQ(fake->callCount(), reached);
  }
  const std::string trace = stopAndReadTrace();
  const auto parts = sections(trace);
  ASSERT_EQ(parts.size(), 13u);
  EXPECT_EQ(count(trace, "-->EstablishEPs\n"), 1u);  // loaded once, never again
  EXPECT_EQ(count(trace, ")Using " VXFAKE_QM_OLD_PATH "\n"), 1u);
  EXPECT_EQ(count(parts[1], ")GVXDYN0A : VXRC_LIBRARY_LOAD_ERROR but dll found\n"
                            "   !(TTTTT)         .... means vxconnx entry not established\n"),
            1u);
  EXPECT_EQ(count(parts[10], ")GVXDYN0A : VXRC_LIBRARY_LOAD_ERROR but dll found\n"
                             "   !(TTTTT)         .... means vxbegin entry not established\n"),
            1u);
  EXPECT_EQ(count(trace, "VXRC_LIBRARY_LOAD_ERROR but dll found"), 2u);
  EXPECT_EQ(readReports(), "");
}

TEST_F(Loader, ALaterConnectRetriesAFailedLoadAndOtherCallsDoNot) {
  FakeQmLibrary fake(VXFAKE_QM_PATH);
  ASSERT_TRUE(fake.ok()) << fake.error();
  fake->reset();
  start(nullptr);
  useLibrary("/nonexistent/libvxm.so");
  Args a;
  invoke(Entry::PUT, a);
  EXPECT_EQ(a.reason, VXRC_LIBRARY_LOAD_ERROR);

  // The library is there now, but only a connect or begin looks again.
  useLibrary(VXFAKE_QM_PATH);
  invoke(Entry::GET, a);
  EXPECT_EQ(a.reason, VXRC_LIBRARY_LOAD_ERROR);
  EXPECT_EQ(fake->callCount(), 0u);

  invoke(Entry::CONN, a);
  EXPECT_EQ(a.completion, VXCC_OK);
  EXPECT_EQ(a.reason, VXRC_NONE);
  EXPECT_TRUE(vx::binding::queueManagerLibraryLoaded());
  invoke(Entry::GET, a);
  EXPECT_EQ(a.reason, VXRC_NONE);
  EXPECT_EQ(fake->callCount(), 2u);
  xvxTermCommonServices("OVX");
}

TEST_F(Loader, ThreadsMakingTheirFirstCallTogetherLoadOnce) {
  useLibrary(VXFAKE_QM_PATH);
  FakeQmLibrary fake(VXFAKE_QM_PATH);
  ASSERT_TRUE(fake.ok()) << fake.error();
  fake->reset();
  start();
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::atomic<int> ok{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      Args a;
      invoke(t % 2 == 0 ? Entry::PUT : Entry::CONN, a);
      if (a.completion == VXCC_OK && a.reason == VXRC_NONE) ok.fetch_add(1);
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), kThreads);
  EXPECT_EQ(fake->callCount(), static_cast<std::size_t>(kThreads));
  const std::string trace = stopAndReadTrace();
  EXPECT_EQ(count(trace, "-->EstablishEPs\n"), 1u);
}

TEST_F(Loader, ReleaseAtUnloadReturnsToTheUnloadedState) {
  useLibrary(VXFAKE_QM_PATH);
  start();
  Args a;
  invoke(Entry::CONN, a);
  ASSERT_EQ(a.reason, VXRC_NONE);
  EXPECT_TRUE(vx::binding::queueManagerLibraryLoaded());
  vx::binding::releaseQueueManagerLibrary();
  EXPECT_FALSE(vx::binding::queueManagerLibraryLoaded());
  // Like the first call of a process: any call loads again.
  invoke(Entry::CMIT, a);
  EXPECT_EQ(a.reason, VXRC_NONE);
  const std::string trace = stopAndReadTrace();
  EXPECT_EQ(count(trace, "-->EstablishEPs\n"), 2u);
}

TEST_F(Loader, EstablishEPsFillsTheTableInTheLibrarysOrder) {
  start(nullptr);
  useLibrary(VXFAKE_QM_OLD_PATH);
  vx::binding::EntryPoints table;
  ASSERT_EQ(vx::binding::EstablishEPs(&table), 1);
  EXPECT_NE(table.conn, nullptr);
  EXPECT_NE(table.put1, nullptr);
  EXPECT_NE(table.inq, nullptr);
  EXPECT_EQ(table.connx, nullptr);
  EXPECT_EQ(table.begin, nullptr);
  useLibrary("/nonexistent/libvxm.so");
  vx::binding::EntryPoints untouched;
  EXPECT_EQ(vx::binding::EstablishEPs(&untouched), 0);
  EXPECT_EQ(untouched.conn, nullptr);
  xvxTermCommonServices("OVX");
}

// A direct load that finds another library (a changed "GVX_VX_LIB") must not
// unload the one whose entries the process table holds. No control handle of
// the fake is open here, so the loader's handle is the library's only one.
TEST_F(Loader, ADirectLoadKeepsTheLibraryInUseMapped) {
  start(nullptr);
  useLibrary(VXFAKE_QM_PATH);
  Args a;
  invoke(Entry::CONN, a);
  ASSERT_EQ(a.reason, VXRC_NONE);
  useLibrary(VXFAKE_QM_OLD_PATH);
  vx::binding::EntryPoints table;
  ASSERT_EQ(vx::binding::EstablishEPs(&table), 1);
  EXPECT_EQ(table.connx, nullptr);
  Args b;
  invoke(Entry::CMIT, b);
  EXPECT_EQ(b.completion, VXCC_OK);
  EXPECT_EQ(b.reason, VXRC_NONE);
  invoke(Entry::CONNX, b);  // still the full library's table
  EXPECT_EQ(b.reason, VXRC_NONE);
}

}  // namespace
}  // namespace vx::binding::testing
