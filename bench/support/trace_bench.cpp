// Cost of the trace facility.
//
// File off: an entry/exit pair still updates the ring and the thread's stack;
// its peer is one uncontended lock/unlock pair of the same recursive lock,
// taken directly and through xvxLock/xvxUnlock.
// File on: records written per second; the peer writes the same bytes with
// fwrite to an unbuffered stream, as the trace file is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/trace.h"

namespace {

std::filesystem::path benchDir() {
  static const auto dir = [] {
    auto d = std::filesystem::temp_directory_path() / ("vxtrace_bench." + std::to_string(vx::os::processId()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

struct Services {
  explicit Services(bool file) {
    if (file) {
      vx::os::setEnv("OVX_TRACE", "1");
      vx::os::setEnv("OVX_TRACE_PATH", benchDir().string().c_str());
    } else {
      vx::os::unsetEnv("OVX_TRACE");
    }
    xvxInitCommonServices("OVX");
  }
  ~Services() { xvxTermCommonServices("OVX"); }
};

void BM_EntryExit_FileOff(benchmark::State& state) {
  static Services* services = nullptr;
  if (state.thread_index() == 0) services = new Services(false);
  for (auto _ : state) {
    xvxtr_entry("bench::call");
    xvxtr_exit("bench::call", 0);
  }
  if (state.thread_index() == 0) {
    delete services;
    services = nullptr;
  }
}
BENCHMARK(BM_EntryExit_FileOff)->Threads(1)->Threads(8)->UseRealTime();

void BM_RecursiveLockPair(benchmark::State& state) {
  static Services* services = nullptr;
  if (state.thread_index() == 0) services = new Services(false);
  // The raw lock behind lock 0, without the checks of xvxLock around it.
  vx::os::RecursiveLock& lock = vx::support::supportLock(0);
  for (auto _ : state) {
    lock.lock();
    lock.unlock();
  }
  if (state.thread_index() == 0) {
    delete services;
    services = nullptr;
  }
}
BENCHMARK(BM_RecursiveLockPair)->Threads(1)->Threads(8)->UseRealTime();

// The same lock through the support layer's own entry points.
void BM_XvxLockPair(benchmark::State& state) {
  Services services(false);
  for (auto _ : state) {
    xvxLock(0);
    xvxUnlock(0);
  }
}
BENCHMARK(BM_XvxLockPair)->UseRealTime();

const std::string kEntryRecord = " \n   -->bench::call\n";
const std::string kExitRecord = " \n   <--bench::call (rc= VXRC_NONE)\n";

void BM_EntryExit_FileOn(benchmark::State& state) {
  Services services(true);
  for (auto _ : state) {
    xvxtr_entry("bench::call");
    xvxtr_exit("bench::call", 0);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kEntryRecord.size() + kExitRecord.size())));
}
BENCHMARK(BM_EntryExit_FileOn);

void BM_Fwrite_SameBytes(benchmark::State& state) {
  auto path = (benchDir() / "fwrite.out").string();
  std::FILE* f = std::fopen(path.c_str(), "a");
  std::setvbuf(f, nullptr, _IONBF, 0);
  for (auto _ : state) {
    std::fwrite(kEntryRecord.data(), 1, kEntryRecord.size(), f);
    std::fwrite(kExitRecord.data(), 1, kExitRecord.size(), f);
  }
  std::fclose(f);
  state.SetItemsProcessed(state.iterations() * 2);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * (kEntryRecord.size() + kExitRecord.size())));
}
BENCHMARK(BM_Fwrite_SameBytes);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove_all(benchDir());
  return 0;
}
