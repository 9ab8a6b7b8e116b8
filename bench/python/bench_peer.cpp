// The peer of the late-bound call benchmark: a plain pybind11 function taking
// the same two integers as the server's Add.
#include <pybind11/pybind11.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

// The peer of the property benchmark: an object with a plain read-only
// boolean property, as VXQueueManager.ConnectionStatus is one.
struct ConnectionState {
  bool connected = true;
};

// The peer of the message identifier benchmark: a 24-byte identifier set
// from 48 hexadecimal digits (every digit checked before a byte is written)
// and read back as upper-case digits, as VXMessage.MessageIdHex does.
class MessageIdField {
 public:
  std::string hex() const {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(2 * bytes_.size(), '0');
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      text[2 * i] = kDigits[bytes_[i] >> 4];
      text[2 * i + 1] = kDigits[bytes_[i] & 0x0F];
    }
    return text;
  }
  void setHex(const std::string& text) {
    if (text.empty()) {
      bytes_.fill(0);
      return;
    }
    if (text.size() != 2 * bytes_.size()) throw std::invalid_argument("length");
    for (char c : text) {
      if (digit(c) < 0) throw std::invalid_argument("digit");
    }
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
      bytes_[i] = static_cast<unsigned char>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
    }
  }

 private:
  static int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  std::array<unsigned char, 24> bytes_{};
};

void addMessageIdPeer(pybind11::module_& m) {
  pybind11::class_<MessageIdField>(m, "MessageIdField")
      .def(pybind11::init<>())
      .def_property("MessageIdHex", &MessageIdField::hex, &MessageIdField::setHex);
}

PYBIND11_MODULE(vxauto_bench_peer, m) {
  addMessageIdPeer(m);
  m.def("add", [](std::int32_t a, std::int32_t b) { return a + b; });
  pybind11::class_<ConnectionState>(m, "ConnectionState")
      .def(pybind11::init<>())
      .def_property_readonly("ConnectionStatus", [](const ConnectionState& s) { return s.connected; });
}
