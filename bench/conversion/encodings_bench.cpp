// Cost of the numeric encodings of message data: 1,000,000 packed decimals
// (4 bytes, 7 digits) and 1,000,000 doubles in the long HEXF form, each
// encoded into one block and decoded back out of it. The peer copies the same
// values into a block as plain little-endian bytes and back, value by value.
// The repetitions of all eight take turns (random interleaving); the ratios
// printed at the end are medians: encoding time / copy time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/run_times_reporter.h"
#include "binding/vxapi.h"
#include "conversion/hex_float.h"
#include "conversion/packed_decimal.h"

namespace {

// One iteration of every benchmark here converts this many values, so a time in milliseconds per
// iteration reads directly as nanoseconds per value: 5 ms over 1,000,000 values is 5 ns each.
constexpr std::size_t kValues = 1000000;

// Built on the first call and then shared, so the packed-decimal cases and their int32 peers work
// on identical input. Callers fetch it before their timed loop, which keeps the generation out of
// the figures.
const std::vector<std::int32_t>& decimals() {
  static const std::vector<std::int32_t> values = [] {
    std::mt19937 random(1225);
    // Seven digits is the limit of a 4-byte packed decimal: eight half-bytes, one of them taken by
    // the sign. A wider range would make the encoder meet values that cannot fit.
    std::uniform_int_distribution<std::int32_t> pick(-9999999, 9999999);
    std::vector<std::int32_t> v(kValues);
    for (auto& x : v) x = pick(random);
    return v;
  }();
  return values;
}

const std::vector<double>& doubles() {
  static const std::vector<double> values = [] {
    std::mt19937_64 random(1225);
    std::uniform_real_distribution<double> fraction(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-200, 200);
    std::vector<double> v(kValues);
    // ldexp multiplies the fraction by a power of two, so 0.5 with exponent 3 gives 4.0.
    // Magnitudes stay below 2^200, and the spread of exponents keeps the conversion from seeing
    // one scale only.
    for (auto& x : v) x = std::ldexp(fraction(random), exponent(random));
    return v;
  }();
  return values;
}

// The copy goes through a function pointer, as the conversions are calls.
void* (*volatile copyBytes)(void*, const void*, std::size_t) = std::memcpy;

void BM_PackedDecimal_Encode(benchmark::State& state) {
  const auto& in = decimals();
  std::vector<std::uint8_t> block(4 * kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) {
      // Value i owns bytes 4*i to 4*i+3 of the block, so value 2 lands at offset 8. The peer uses
      // the same layout, which leaves the conversion as the difference between the two loops.
      if (ToPackedDec(in[i], &block[4 * i], 4, VXENC_NATIVE) != 0) state.SkipWithError("encode failed");
    }
    // These two calls make the compiler assume that the block is read, so it cannot drop the
    // stores as dead work.
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}

void BM_LittleEndianInt32_Encode(benchmark::State& state) {
  const auto& in = decimals();
  std::vector<std::uint8_t> block(4 * kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) copyBytes(&block[4 * i], &in[i], 4);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}

void BM_PackedDecimal_Decode(benchmark::State& state) {
  const auto& in = decimals();
  std::vector<std::uint8_t> block(4 * kValues);
  // The block is filled once, ahead of the timed loop, so that only decoding is measured.
  for (std::size_t i = 0; i < kValues; ++i) ToPackedDec(in[i], &block[4 * i], 4, VXENC_NATIVE);
  // The decoder delivers 64-bit integers, although every value here would fit in 32; the
  // comparison after the loop widens the input to match.
  std::vector<std::int64_t> out(kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) {
      if (FromPackedDec(&block[4 * i], 4, VXENC_NATIVE, &out[i]) != 0) state.SkipWithError("decode failed");
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // A spot check of the middle value, index 500,000, made after timing so that it costs the loop
  // nothing.
  if (out[kValues / 2] != in[kValues / 2]) state.SkipWithError("decoded a different value");
}

void BM_LittleEndianInt32_Decode(benchmark::State& state) {
  const auto& in = decimals();
  std::vector<std::uint8_t> block(4 * kValues);
  // The input's own bytes are already the little-endian form on a little-endian machine, so one
  // bulk copy prepares the block.
  std::memcpy(block.data(), in.data(), block.size());
  std::vector<std::int32_t> out(kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) copyBytes(&out[i], &block[4 * i], 4);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_Hexf_Encode(benchmark::State& state) {
  const auto& in = doubles();
  // A long HEXF value takes 8 bytes, the same as a double, so both sides of this pair move
  // 8,000,000 bytes per iteration.
  std::vector<std::uint8_t> block(8 * kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) {
      if (DoubleToHexf(in[i], &block[8 * i], 8) != 0) state.SkipWithError("encode failed");
    }
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}

void BM_LittleEndianDouble_Encode(benchmark::State& state) {
  const auto& in = doubles();
  std::vector<std::uint8_t> block(8 * kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) copyBytes(&block[8 * i], &in[i], 8);
    benchmark::DoNotOptimize(block.data());
    benchmark::ClobberMemory();
  }
}

void BM_Hexf_Decode(benchmark::State& state) {
  const auto& in = doubles();
  std::vector<std::uint8_t> block(8 * kValues);
  for (std::size_t i = 0; i < kValues; ++i) DoubleToHexf(in[i], &block[8 * i], 8);
  std::vector<double> out(kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) HexfToDouble(&block[8 * i], 8, &out[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  // The doubles are compared for exact equality, so the trip through HEXF must give back every bit
  // of this value, not merely something close.
  if (out[kValues / 2] != in[kValues / 2]) state.SkipWithError("decoded a different value");
}

void BM_LittleEndianDouble_Decode(benchmark::State& state) {
  const auto& in = doubles();
  std::vector<std::uint8_t> block(8 * kValues);
  std::memcpy(block.data(), in.data(), block.size());
  std::vector<double> out(kValues);
  for (auto _ : state) {
    for (std::size_t i = 0; i < kValues; ++i) copyBytes(&out[i], &block[8 * i], 8);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Nine repetitions make the median the fifth of the sorted times, which a few disturbed runs
// cannot move much. Only the aggregates are reported, and RatioReporter picks the median out of
// them.
#define VX_ENCODING_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true)
// The function names passed here are also the keys that RatioReporter looks up as strings.
// Renaming a benchmark without changing its string makes its ratio disappear from the output
// without an error.
VX_ENCODING_BENCH(BM_PackedDecimal_Encode);
VX_ENCODING_BENCH(BM_LittleEndianInt32_Encode);
VX_ENCODING_BENCH(BM_PackedDecimal_Decode);
VX_ENCODING_BENCH(BM_LittleEndianInt32_Decode);
VX_ENCODING_BENCH(BM_Hexf_Encode);
VX_ENCODING_BENCH(BM_LittleEndianDouble_Encode);
VX_ENCODING_BENCH(BM_Hexf_Decode);
VX_ENCODING_BENCH(BM_LittleEndianDouble_Decode);

// Keeps the median real time of every benchmark and prints the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred) {
        // The bare function name is the key, without the repetition suffix that the printed name
        // carries. A case that reported an error never gets here, so it has no median.
        medians_[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const struct {
      const char* what;
      const char* ours;
      const char* peer;
    } pairs[] = {
        {"packed decimal encode / little-endian int32 copy", "BM_PackedDecimal_Encode", "BM_LittleEndianInt32_Encode"},
        {"packed decimal decode / little-endian int32 copy", "BM_PackedDecimal_Decode", "BM_LittleEndianInt32_Decode"},
        {"HEXF long encode / little-endian double copy", "BM_Hexf_Encode", "BM_LittleEndianDouble_Encode"},
        {"HEXF long decode / little-endian double copy", "BM_Hexf_Decode", "BM_LittleEndianDouble_Decode"},
    };
    std::printf("\nmedian time ratios, 1,000,000 values:\n");
    for (const auto& p : pairs) {
      const auto ours = medians_.find(p.ours);
      const auto peer = medians_.find(p.peer);
      // A filter on the command line or a failed case can leave one side without a median. Such a
      // pair is left out, and the test for a positive peer time also prevents a division by zero.
      if (ours == medians_.end() || peer == medians_.end() || peer->second <= 0) continue;
      // Both times are in the same unit, which cancels out: 6 ms against 1.5 ms prints 4.00x,
      // meaning that the conversion takes four times as long as the copy.
      std::printf("  %-50s %6.2fx\n", p.what, ours->second / peer->second);
    }
  }

 private:
  std::map<std::string, double> medians_;
};

}  // namespace

int main(int argc, char** argv) {
  RatioReporter reporter;
  return vx::bench::runInterleaved(argc, argv, reporter);
}
