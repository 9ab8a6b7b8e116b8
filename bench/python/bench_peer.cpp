// The peer of the late-bound call benchmark: a plain pybind11 function taking
// the same two integers as the server's Add.
#include <pybind11/pybind11.h>

#include <cstdint>

// The peer of the property benchmark: an object with a plain read-only
// boolean property, as VXQueueManager.ConnectionStatus is one.
struct ConnectionState {
  bool connected = true;
};

PYBIND11_MODULE(vxauto_bench_peer, m) {
  m.def("add", [](std::int32_t a, std::int32_t b) { return a + b; });
  pybind11::class_<ConnectionState>(m, "ConnectionState")
      .def(pybind11::init<>())
      .def_property_readonly("ConnectionStatus", [](const ConnectionState& s) { return s.connected; });
}
