// A late-bound call through IDispatch::Invoke against a virtual call: the test
// server's Add(a, b) with two VT_I4 arguments (dispatch identifier looked up
// once, as clients cache it) against a virtual function taking the same two
// integers, defined in another unit so that it is not inlined. At the end the
// program prints the ratio Invoke / virtual call from the same run.
#include <benchmark/benchmark.h>

#include "bench/run_times_reporter.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "platform/os/os.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "bench/runtime/bench_adder.h"

namespace {

IDispatch* gObject = nullptr;
DISPID gAdd = 0;

void BM_Invoke_Add(benchmark::State& state) {
  VARIANT args[2];
  VariantInit(&args[0]);
  VariantInit(&args[1]);
  args[0].vt = VT_I4;
  args[1].vt = VT_I4;
  DISPPARAMS dp{args, nullptr, 2, 0};
  VARIANT result;
  LONG i = 0;
  for (auto _ : state) {
    args[1].lVal = i;  // a (rgvarg runs last first)
    args[0].lVal = 2;  // b
    VariantInit(&result);
    HRESULT hr = gObject->Invoke(gAdd, IID_NULL, 0, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
    benchmark::DoNotOptimize(hr);
    benchmark::DoNotOptimize(result.lVal);
    i = (i + 1) & 0xFFFF;
  }
}

void BM_VirtualCall_Add(benchmark::State& state) {
  vx::benchpeer::Adder* adder = vx::benchpeer::makeAdder();
  LONG i = 0;
  for (auto _ : state) {
    LONG sum = 0;
    benchmark::DoNotOptimize(adder->add(i, 2, &sum));
    benchmark::DoNotOptimize(sum);
    i = (i + 1) & 0xFFFF;
  }
  delete adder;
}

BENCHMARK(BM_Invoke_Add);
BENCHMARK(BM_VirtualCall_Add);

class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void printRatio() const {
    auto a = times_.find("BM_Invoke_Add");
    auto b = times_.find("BM_VirtualCall_Add");
    if (a != times_.end() && b != times_.end() && b->second > 0) {
      std::printf("ratio Invoke / virtual call: %.1f\n", a->second / b->second);
    }
  }

};

}  // namespace

int main(int argc, char** argv) {
  auto dir = std::filesystem::temp_directory_path() / ("vx_dispatch_bench_" + std::to_string(vx::os::processId()));
  std::filesystem::create_directories(dir);
  vx::os::setEnv("VX_REGISTRY_DIR", dir.c_str());
  std::string message;
  if (FAILED(vx::runtime::registerModule(std::filesystem::canonical(VX_TEST_SERVER_PATH).string(), false,
                                         message))) {
    std::fprintf(stderr, "cannot register the test server: %s\n", message.c_str());
    return 1;
  }
  CLSID clsid;
  LPOLESTR add[] = {const_cast<LPOLESTR>(u"Add")};
  if (FAILED(CLSIDFromProgID(u"VXTest.TestObject", &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                              reinterpret_cast<void**>(&gObject))) ||
      FAILED(gObject->GetIDsOfNames(IID_NULL, add, 1, 0, &gAdd))) {
    std::fprintf(stderr, "cannot create the test object\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio();
  gObject->Release();
  CoFreeUnusedLibraries();
  std::filesystem::remove_all(dir);
  return 0;
}
