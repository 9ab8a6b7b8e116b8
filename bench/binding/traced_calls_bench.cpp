// Cost of a traced call with the trace file off, against its peer: the same
// entry called through a plain function pointer. The entries belong to a
// library that only answers 0/0, so the figures are the cost of reaching an
// entry. Two wrapper cases: common services stopped (no trace points at all)
// and started without a trace file (entry and exit still keep the thread's
// stack and the in-core ring for symptom reports).
#include <benchmark/benchmark.h>

#include "bench/run_times_reporter.h"

#include <cstdio>
#include <map>
#include <string>

#include "binding/loader.h"
#include "binding/records.h"
#include "binding/traced_calls.h"
#include "platform/os/os.h"
#include "support/common_services.h"

namespace {

struct BenchLibrary {
  BenchLibrary() {
    vx::os::setEnv("GVX_VX_LIB", VXBENCH_QM_PATH);
    vx::os::unsetEnv("OVX_TRACE");
    // A failed load leaves both entries null; the benchmarks then stop with
    // an error instead of measuring nothing.
    (void)library.open(VXBENCH_QM_PATH);
    cmit = reinterpret_cast<VXCMIT_FN>(library.symbol("VXCMIT"));
    put = reinterpret_cast<VXPUT_FN>(library.symbol("VXPUT"));
  }
  vx::os::DynamicLibrary library;
  VXCMIT_FN cmit = nullptr;
  VXPUT_FN put = nullptr;
};

BenchLibrary& bench() {
  static BenchLibrary b;
  return b;
}

// Runs a benchmark body with common services started (without a file) or not.
struct Services {
  explicit Services(bool started) : started_(started) {
    if (started_) xvxInitCommonServices("OVX");
  }
  ~Services() {
    if (started_) xvxTermCommonServices("OVX");
  }
  bool started_;
};

void BM_Commit_PlainPointer(benchmark::State& state) {
  VXCMIT_FN fn = bench().cmit;
  if (fn == nullptr) {
    state.SkipWithError("the library did not load");
    return;
  }
  VXLONG cc = 0, rc = 0;
  for (auto _ : state) {
    fn(1, &cc, &rc);
    benchmark::DoNotOptimize(rc);
  }
}

void commitTraced(benchmark::State& state, bool started) {
  bench();
  Services services(started);
  VXLONG cc = 0, rc = 0;
  vx::binding::tracedVXCMIT(1, &cc, &rc);  // loads the library
  for (auto _ : state) {
    vx::binding::tracedVXCMIT(1, &cc, &rc);
    benchmark::DoNotOptimize(rc);
  }
  if (rc != 0) state.SkipWithError("the library did not load");
}
void BM_Commit_Traced_ServicesStopped(benchmark::State& state) { commitTraced(state, false); }
void BM_Commit_Traced_NoTraceFile(benchmark::State& state) { commitTraced(state, true); }

void BM_Put_PlainPointer(benchmark::State& state) {
  VXPUT_FN fn = bench().put;
  if (fn == nullptr) {
    state.SkipWithError("the library did not load");
    return;
  }
  VXMD md = vx::binding::defaultMD();
  VXPMO pmo = vx::binding::defaultPMO();
  char data[100] = {};
  VXLONG cc = 0, rc = 0;
  for (auto _ : state) {
    fn(1, 2, &md, &pmo, sizeof data, data, &cc, &rc);
    benchmark::DoNotOptimize(rc);
  }
}

void putTraced(benchmark::State& state, bool started) {
  bench();
  Services services(started);
  VXMD md = vx::binding::defaultMD();
  VXPMO pmo = vx::binding::defaultPMO();
  char data[100] = {};
  VXLONG cc = 0, rc = 0;
  vx::binding::tracedVXPUT(1, 2, &md, &pmo, sizeof data, data, &cc, &rc);
  for (auto _ : state) {
    vx::binding::tracedVXPUT(1, 2, &md, &pmo, sizeof data, data, &cc, &rc);
    benchmark::DoNotOptimize(rc);
  }
  if (rc != 0) state.SkipWithError("the library did not load");
}
void BM_Put_Traced_ServicesStopped(benchmark::State& state) { putTraced(state, false); }
void BM_Put_Traced_NoTraceFile(benchmark::State& state) { putTraced(state, true); }

BENCHMARK(BM_Commit_PlainPointer);
BENCHMARK(BM_Commit_Traced_ServicesStopped);
BENCHMARK(BM_Commit_Traced_NoTraceFile);
BENCHMARK(BM_Put_PlainPointer);
BENCHMARK(BM_Put_Traced_ServicesStopped);
BENCHMARK(BM_Put_Traced_NoTraceFile);

// Prints the usual table, then each wrapper's time over its peer's.
class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nRatios (traced call / plain function pointer, same run; goal <= 1.2):\n");
    for (const char* entry : {"Commit", "Put"}) {
      const std::string peer = std::string("BM_") + entry + "_PlainPointer";
      for (const char* mode : {"ServicesStopped", "NoTraceFile"}) {
        const std::string name = std::string("BM_") + entry + "_Traced_" + mode;
        if (times_.count(peer) && times_.count(name) && times_[peer] > 0) {
          std::printf("  %-36s %6.2fx  (%.2f ns vs %.2f ns)\n", name.c_str(), times_[name] / times_[peer],
                      times_[name], times_[peer]);
        }
      }
    }
  }

};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vx::bench::runBenchmarks(argc, argv, reporter);
}
