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

// The main of a program whose ratios come from `reporter`: runs the
// benchmarks the command line selects and returns the program's exit code.
inline int runBenchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// runBenchmarks with the repetitions of every benchmark taking turns in a
// random order, so that a slow spell of the machine falls on both sides of a
// ratio alike.
inline int runInterleaved(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  return runBenchmarks(static_cast<int>(args.size()), args.data(), reporter);
}

}  // namespace vx::bench
