// The stand-in against the home runtime's recorded answers.
//
// testdata/variant_oracle.tsv holds the home runtime's row for every case of
// oracle_cases.cpp (recorded under Wine by tools/record_variant_oracle).
// Each row the stand-in answers differently must be listed in
// testdata/variant_differences.tsv with the rule it follows instead (a name
// that variant.h documents in brackets) and the stand-in's own answer; a
// listed row that now agrees fails too, so the list only ever holds what is
// really different.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/oracle/oracle_cases.h"

namespace {

using vx::runtime::oracle::Row;

std::string sourcePath(const char* relative) { return std::string(VX_SOURCE_DIR) + "/" + relative; }

// Rows of a recorded table: the key is everything before the last tab.
std::vector<Row> loadTable(const std::string& path, std::string& header) {
  std::ifstream in(path);
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    if (line[0] == '#') {
      header += line + "\n";
      continue;
    }
    const auto tab = line.rfind('\t');
    if (tab == std::string::npos) continue;
    rows.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return rows;
}

struct Difference {
  std::string rule;
  std::string standIn;
};

// "rule<TAB>key<TAB>stand-in answer" lines; '#' starts a comment line.
std::map<std::string, Difference> loadDifferences(const std::string& path) {
  std::ifstream in(path);
  std::map<std::string, Difference> out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto first = line.find('\t');
    const auto last = line.rfind('\t');
    if (first == std::string::npos || first == last) {
      ADD_FAILURE() << "malformed line in the differences: " << line;
      continue;
    }
    out[line.substr(first + 1, last - first - 1)] = {line.substr(0, first), line.substr(last + 1)};
  }
  return out;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(VariantOracle, StandInAgreesWithTheHomeRuntimeOrFollowsADocumentedRule) {
  std::string header;
  const std::vector<Row> recorded = loadTable(sourcePath("testdata/variant_oracle.tsv"), header);
  ASSERT_GT(recorded.size(), 4000u) << "the recorded table is missing or short";
  ASSERT_NE(header.find("# platform: wine-"), std::string::npos) << header;
  const std::vector<Row> rows = vx::runtime::oracle::runCases();
  ASSERT_EQ(rows.size(), recorded.size())
      << "the cases changed: re-record the table with tools/record_variant_oracle";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].key, recorded[i].key)
        << "row " << i << ": the cases changed: re-record with tools/record_variant_oracle";
  }

  const auto differences = loadDifferences(sourcePath("testdata/variant_differences.tsv"));
  const std::string documentation = readFile(sourcePath("variant.h"));
  std::set<std::string> rules;
  std::string unexplained;  // ready to paste into the differences file
  int unexplainedCount = 0;
  int differing = 0;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& mine = rows[i];
    const Row& home = recorded[i];
    const auto listed = differences.find(mine.key);
    if (listed != differences.end()) seen.insert(mine.key);
    if (mine.result == home.result) {
      EXPECT_EQ(listed, differences.end())
          << mine.key << ": agrees with the home runtime now; drop it from the differences";
      continue;
    }
    ++differing;
    if (listed == differences.end()) {
      if (++unexplainedCount <= 300) {
        unexplained += "# home: " + home.result + "\n?\t" + mine.key + "\t" + mine.result + "\n";
      }
      continue;
    }
    rules.insert(listed->second.rule);
    EXPECT_EQ(mine.result, listed->second.standIn)
        << mine.key << " (home runtime: " << home.result << ", rule " << listed->second.rule << ")";
  }
  EXPECT_EQ(unexplainedCount, 0) << "rows that differ from the home runtime with no rule:\n"
                                 << unexplained;
  for (const auto& [key, difference] : differences) {
    EXPECT_TRUE(seen.count(key)) << "a listed difference names no case: " << key;
  }
  for (const std::string& rule : rules) {
    EXPECT_NE(documentation.find("[" + rule + "]"), std::string::npos)
        << "the rule [" << rule << "] is not documented in variant.h";
  }
  std::printf("%zu rows, %d differ from the home runtime by %zu documented rules\n", rows.size(),
              differing, rules.size());
}

}  // namespace
