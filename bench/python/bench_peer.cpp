// The peer of the late-bound call benchmark: a plain pybind11 function taking
// the same two integers as the server's Add.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// The peer of the message data benchmark: 32-bit integers written to and read
// from a bytearray at an offset, least significant byte first, as
// VXMessage.WriteLong and ReadLong do with the native encoding. The array
// grows as the message's buffer does (at least doubling); a read past the
// end raises IndexError.
class LongBuffer {
 public:
  LongBuffer() : data_(pybind11::reinterpret_steal<pybind11::bytearray>(PyByteArray_FromStringAndSize(nullptr, 0))) {}

  void writeLong(std::int32_t value) {
    const auto size = static_cast<std::size_t>(PyByteArray_GET_SIZE(data_.ptr()));
    if (offset_ + 4 > size) {
      const std::size_t grown = std::max(2 * size, offset_ + 4);
      if (PyByteArray_Resize(data_.ptr(), static_cast<Py_ssize_t>(grown)) != 0) throw pybind11::error_already_set();
    }
    std::memcpy(PyByteArray_AS_STRING(data_.ptr()) + offset_, &value, 4);
    offset_ += 4;
    length_ = std::max(length_, offset_);
  }
  std::int32_t readLong() {
    if (offset_ + 4 > length_) throw pybind11::index_error("insufficient data");
    std::int32_t value;
    std::memcpy(&value, PyByteArray_AS_STRING(data_.ptr()) + offset_, 4);
    offset_ += 4;
    return value;
  }
  std::size_t offset() const { return offset_; }
  void setOffset(std::size_t offset) { offset_ = std::min(offset, length_); }
  void clear() { offset_ = length_ = 0; }

 private:
  pybind11::bytearray data_;
  std::size_t offset_ = 0;
  std::size_t length_ = 0;
};

void addLongBufferPeer(pybind11::module_& m) {
  pybind11::class_<LongBuffer>(m, "LongBuffer")
      .def(pybind11::init<>())
      .def("write_long", &LongBuffer::writeLong)
      .def("read_long", &LongBuffer::readLong)
      .def_property("offset", &LongBuffer::offset, &LongBuffer::setOffset)
      .def("clear", &LongBuffer::clear);
}

PYBIND11_MODULE(vxauto_bench_peer, m) {
  addMessageIdPeer(m);
  addLongBufferPeer(m);
  m.def("add", [](std::int32_t a, std::int32_t b) { return a + b; });
  pybind11::class_<ConnectionState>(m, "ConnectionState")
      .def(pybind11::init<>())
      .def_property_readonly("ConnectionStatus", [](const ConnectionState& s) { return s.connected; });
}
