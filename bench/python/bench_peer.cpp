// The peer of the late-bound call benchmark: a plain pybind11 function taking
// the same two integers as the server's Add.
#include <pybind11/pybind11.h>

#include <cstdint>

PYBIND11_MODULE(vxauto_bench_peer, m) {
  m.def("add", [](std::int32_t a, std::int32_t b) { return a + b; });
}
