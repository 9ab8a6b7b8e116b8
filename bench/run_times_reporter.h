// A console reporter that also keeps the real time per iteration of every
// benchmark by name, so that a benchmark program can print its ratios against
// the peer measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace vx::bench {

class RunTimesReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        times_[run.benchmark_name()] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 protected:
  std::map<std::string, double> times_;  // benchmark name -> real time per iteration
};

}  // namespace vx::bench
