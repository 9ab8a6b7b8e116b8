// The default library names are tried in the order server, client, last
// resort. This program's run path is VXSEARCH_DIR, which the test fills with
// copies of the fake library under those names.
#include <gtest/gtest.h>

#include <filesystem>

#include "binding/binding_test_util.h"

namespace vx::binding::testing {
namespace {

namespace fs = std::filesystem;

class LibrarySearch : public BindingTest {};

// Empties the run-path directory but keeps it: the dynamic loader remembers
// a run-path directory it once found missing and never looks there again.
void clear(const fs::path& dir) {
  fs::create_directories(dir);
  for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
}

TEST_F(LibrarySearch, TheFirstDefaultNameThatLoadsIsUsed) {
  struct Case {
    std::vector<std::string> present;
    std::string used;  // empty: none loads
    bool lastChance;   // "Trying libvxic.so ..." written
  };
  const Case cases[] = {
      {{"libvxm.so", "libvxic32.so", "libvxic.so"}, "libvxm.so", false},
      {{"libvxic32.so", "libvxic.so"}, "libvxic32.so", false},
      {{"libvxic.so"}, "libvxic.so", true},
      {{}, "", true},
  };
  const fs::path dir = VXSEARCH_DIR;
  start();
  std::vector<std::string> traces;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used.empty() ? "none" : c.used);
    clear(dir);
    for (const auto& name : c.present) fs::copy_file(VXFAKE_QM_PATH, dir / name);
    Args a;
    invoke(Entry::CONN, a);
    EXPECT_EQ(a.completion, c.used.empty() ? VXCC_FAILED : VXCC_OK);
    EXPECT_EQ(a.reason, c.used.empty() ? VXRC_LIBRARY_LOAD_ERROR : VXRC_NONE);
    vx::binding::releaseQueueManagerLibrary();
  }
  clear(dir);
  const std::string all = stopAndReadTrace();
  std::size_t from = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.used.empty() ? "none" : c.used);
    const std::size_t begin = all.find("-->gvxdyn0a:VXCONN\n", from);
    const std::size_t end = all.find("<--gvxdyn0a:VXCONN (rc=", begin);
    ASSERT_NE(end, std::string::npos);
    from = end;
    const std::string trace = all.substr(begin, end - begin);
    EXPECT_EQ(count(trace, "Trying libvxic.so (LAST CHANCE on Win95 or WinNT)"), c.lastChance ? 1u : 0u);
    EXPECT_EQ(count(trace, ")Looks like it worked\n"), c.used == "libvxic.so" ? 1u : 0u);
    if (c.used.empty()) {
      EXPECT_EQ(count(trace, ")Cannot find lib - libvxm.so or libvxic32.so!\n"), 1u);
    } else {
      EXPECT_EQ(count(trace, ")Using " + c.used + "\n"), 1u);
      EXPECT_EQ(count(trace, "Using "), 1u);
    }
  }
}

}  // namespace
}  // namespace vx::binding::testing
