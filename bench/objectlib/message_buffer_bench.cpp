// IvxCache against memcpy: 1 MiB written into a message buffer and read back
// out, in 4-byte and in 64 KiB pieces. The peer copies the same bytes in the
// same pieces into a plain block and back with memcpy. The buffer is reused
// across iterations (a cleared message keeps its buffer), as a message that is
// filled again and again does. At the end the program prints the throughput
// ratio (IvxCache / memcpy) per piece size.
#include <benchmark/benchmark.h>

#include "bench/run_times_reporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "objectlib/error.h"

#include "objectlib/message_buffer.h"

namespace {

constexpr std::uint32_t kTotal = 1u << 20;

// Both sides copy from and to the same blocks, and the peer's middle block
// comes from the same allocator and size as the cache's final buffer: the
// speed of a copy on this hardware depends on the relative placement of its
// source and destination, which must not differ between the two sides.
alignas(64) unsigned char source[kTotal];
alignas(64) unsigned char sink[kTotal];

void BM_IvxCache_WriteThenRead(benchmark::State& state) {
  const auto piece = static_cast<std::uint32_t>(state.range(0));
  std::memset(source, 0x5A, kTotal);
  IvxCache cache;
  for (auto _ : state) {
    cache.clearMessage();
    for (std::uint32_t at = 0; at < kTotal; at += piece) cache.write(piece, source + at);
    cache.setDataOffset(0);
    for (std::uint32_t at = 0; at < kTotal; at += piece) cache.read(piece, sink + at);
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
  if (cache.completionCode() != 0) state.SkipWithError("IvxCache reported a failure");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTotal * 2);
}

// memcpy through a function pointer, so the 4-byte pieces are real calls
// just as the cache's are, not inlined moves.
void* (*volatile copyBytes)(void*, const void*, std::size_t) = std::memcpy;

void BM_Memcpy_WriteThenRead(benchmark::State& state) {
  const auto piece = static_cast<std::uint32_t>(state.range(0));
  std::memset(source, 0x5A, kTotal);
  auto* block = static_cast<unsigned char*>(IvxErr::operator new[](kTotal));
  std::memset(block, 0, kTotal);
  for (auto _ : state) {
    for (std::uint32_t at = 0; at < kTotal; at += piece) copyBytes(block + at, source + at, piece);
    for (std::uint32_t at = 0; at < kTotal; at += piece) copyBytes(sink + at, block + at, piece);
    benchmark::DoNotOptimize(sink);
    benchmark::ClobberMemory();
  }
  IvxErr::operator delete[](block);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kTotal * 2);
}

BENCHMARK(BM_IvxCache_WriteThenRead)->Arg(4)->Arg(64 * 1024);
BENCHMARK(BM_Memcpy_WriteThenRead)->Arg(4)->Arg(64 * 1024);

// Collects real time per iteration of every run so that the ratios come from
// the same run as the figures.
class RatioReporter : public vx::bench::RunTimesReporter {
 public:
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* piece : {"4", "65536"}) {
      const auto cache = times_.find(std::string("BM_IvxCache_WriteThenRead/") + piece);
      const auto peer = times_.find(std::string("BM_Memcpy_WriteThenRead/") + piece);
      if (cache == times_.end() || peer == times_.end() || cache->second <= 0) continue;
      std::printf("ratio IvxCache/memcpy throughput, %s-byte pieces: %.2fx\n", piece, peer->second / cache->second);
    }
  }

};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vx::bench::runBenchmarks(argc, argv, reporter);
}
