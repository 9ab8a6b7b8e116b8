// IvxQueue put+get of 1 KiB non-persistent messages against calling VXPUT
// and VXGET of the same queue-manager library directly with prepared
// records, in one run; prints the throughput ratio (direct time / IvxQueue
// time, so 1.0 means no overhead).
//
// The library is the project's local queue manager; the program makes its
// own queue-manager root with a queue manager and one queue.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/run_times_reporter.h"
#include "binding/vxapi.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "platform/os/os.h"

namespace {

constexpr std::uint32_t kMessageSize = 1024;

std::filesystem::path benchRoot() {
  return std::filesystem::temp_directory_path() / ("vxqueue_bench." + std::to_string(vx::os::processId()));
}

void BM_IvxQueue_PutGet(benchmark::State& state) {
  IvxQueueManager qm("BENCHQM");
  if (!qm.connect()) {
    state.SkipWithError("connect failed");
    return;
  }
  IvxQueue q;
  q.setName("BENCH.Q");
  q.setConnectionReference(&qm);
  q.setOpenOptions(VXOO_OUTPUT | VXOO_INPUT_SHARED);
  if (!q.open()) {
    state.SkipWithError("open failed");
    return;
  }
  const std::string body(kMessageSize, 'm');
  IvxMessage out;
  out.setPersistence(VXPER_NOT_PERSISTENT);
  out.write(kMessageSize, body.data());
  IvxMessage in;
  IvxPutMessageOptions pmo;
  pmo.setOptions(VXPMO_NO_SYNCPOINT);
  IvxGetMessageOptions gmo;
  gmo.setOptions(VXGMO_NO_SYNCPOINT);
  gmo.setMatchOptions(VXMO_NONE);
  for (auto _ : state) {
    if (!q.put(out, pmo) || !q.get(in, gmo)) {
      state.SkipWithError("put or get failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IvxQueue_PutGet)->MinTime(0.5)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_Direct_PutGet(benchmark::State& state) {
  vx::os::DynamicLibrary library;
  if (!library.open(VX_BENCH_QM_LIBRARY).ok()) {
    state.SkipWithError("library not found");
    return;
  }
  auto conn = reinterpret_cast<VXCONN_FN>(library.symbol("VXCONN"));
  auto open = reinterpret_cast<VXOPEN_FN>(library.symbol("VXOPEN"));
  auto put = reinterpret_cast<VXPUT_FN>(library.symbol("VXPUT"));
  auto get = reinterpret_cast<VXGET_FN>(library.symbol("VXGET"));
  auto close = reinterpret_cast<VXCLOSE_FN>(library.symbol("VXCLOSE"));
  auto disc = reinterpret_cast<VXDISC_FN>(library.symbol("VXDISC"));
  VXLONG cc = 0, rc = 0;
  char name[48] = "BENCHQM";
  VXHCONN hconn = 0;
  conn(name, &hconn, &cc, &rc);
  VXOD od = VXOD_DEFAULT;
  std::snprintf(od.Name, sizeof od.Name, "%s", "BENCH.Q");
  od.Version = VXOD_VERSION_1;
  VXHOBJ hobj = 0;
  open(hconn, &od, VXOO_OUTPUT | VXOO_INPUT_SHARED, &hobj, &cc, &rc);
  if (cc == VXCC_FAILED) {
    state.SkipWithError("open failed");
    return;
  }
  const std::string body(kMessageSize, 'm');
  std::string buffer(kMessageSize, '\0');
  const VXMD mdTemplate = VXMD_DEFAULT;
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = VXPMO_NO_SYNCPOINT;
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Options = VXGMO_NO_SYNCPOINT;
  gmo.MatchOptions = VXMO_NONE;
  for (auto _ : state) {
    VXMD md = mdTemplate;
    md.Persistence = VXPER_NOT_PERSISTENT;
    put(hconn, hobj, &md, &pmo, kMessageSize, body.data(), &cc, &rc);
    if (cc == VXCC_FAILED) {
      state.SkipWithError("put failed");
      break;
    }
    VXMD gotten = mdTemplate;
    VXLONG length = 0;
    get(hconn, hobj, &gotten, &gmo, kMessageSize, buffer.data(), &length, &cc, &rc);
    if (cc == VXCC_FAILED) {
      state.SkipWithError("get failed");
      break;
    }
  }
  close(hconn, &hobj, VXCO_NONE, &cc, &rc);
  disc(&hconn, &cc, &rc);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Direct_PutGet)->MinTime(0.5)->Repetitions(9)->ReportAggregatesOnly(true);

// Prints the usual table, then the ratios of the two medians: real time,
// which the queue manager's storage dominates and other load on the machine
// disturbs, and processor time, which shows the library's own cost.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name != "median") continue;
      medians_[run.run_name.function_name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto ivx = medians_.find("BM_IvxQueue_PutGet");
    const auto direct = medians_.find("BM_Direct_PutGet");
    if (ivx == medians_.end() || direct == medians_.end() || ivx->second.real <= 0 || ivx->second.cpu <= 0) return;
    std::printf(
        "IvxQueue put+get vs direct VXPUT/VXGET, 1 KiB non-persistent (goal >= 0.9x): "
        "%.3fx by real time, %.3fx by processor time\n",
        direct->second.real / ivx->second.real, direct->second.cpu / ivx->second.cpu);
  }

 private:
  struct Times {
    double real;
    double cpu;
  };
  std::map<std::string, Times> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  const auto root = benchRoot();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  vx::os::setEnv("VXQM_ROOT", root.string().c_str());
  vx::os::setEnv("GVX_VX_LIB", VX_BENCH_QM_LIBRARY);
  const std::string vxqm = VX_BENCH_VXQM;
  if (std::system((vxqm + " create BENCHQM >/dev/null").c_str()) != 0 ||
      std::system((vxqm + " define queue BENCH.Q -m BENCHQM >/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "cannot make the queue manager for the benchmark\n");
    return 1;
  }
  IvxQueueManager::setQueueManagerBehaviour(1);
  // The repetitions of the two take turns, so that a slow spell of the
  // machine or the growth of the database falls on both alike.
  RatioReporter reporter;
  const int status = vx::bench::runInterleaved(argc, argv, reporter);
  std::filesystem::remove_all(root);
  return status;
}
