/*
 * Adds two integers under a per-object mutex and rejects sums outside 32 bits.
 */
#include "bench/runtime/bench_adder.h"

#include <mutex>

namespace vx::benchpeer {
namespace {

struct PlainAdder final : Adder {
  std::mutex lock;
  LONG count = 0;
  HRESULT add(LONG a, LONG b, LONG* result) override {
    std::lock_guard guard(lock);  // the same body as the server's Add
    ++count;
    long long sum = static_cast<long long>(a) + b;
    // 2147483647 + 1 fails here, leaving *result unwritten but the call counted.
    if (sum < INT32_MIN || sum > INT32_MAX) return static_cast<HRESULT>(0x8002000Au);
    *result = static_cast<LONG>(sum);
    return 0;
  }
};

}  // namespace

// The caller owns the object and must delete it.
Adder* makeAdder() { return new PlainAdder; }

}  // namespace vx::benchpeer
