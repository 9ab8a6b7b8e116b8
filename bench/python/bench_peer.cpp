// The peer of the late-bound call benchmark: a plain pybind11 function taking
// the same two integers as the server's Add.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "binding/records.h"
#include "binding/vxapi.h"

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

// The peer of the put/get benchmark: one queue opened for output and input
// through the queue manager's C calls, a put of the given bytes (a new
// message id each time, no syncpoint) and a get of the next message (no
// matching, no syncpoint) into a buffer of 4 KiB, as a script does with
// VXQueue.Put and Get.
class QueueCalls {
 public:
  QueueCalls(const std::string& manager, const std::string& queue) {
    char name[VX_Q_MGR_NAME_LENGTH] = {};
    std::memcpy(name, manager.data(), std::min(manager.size(), sizeof name));
    VXLONG cc = 0;
    VXLONG rc = 0;
    VXCONN(name, &hconn_, &cc, &rc);
    check(cc, rc, "VXCONN");
    VXOD od = vx::binding::defaultOD();
    std::memcpy(od.Name, queue.data(), std::min(queue.size(), sizeof od.Name));
    VXOPEN(hconn_, &od, VXOO_OUTPUT | VXOO_INPUT_SHARED, &hobj_, &cc, &rc);
    check(cc, rc, "VXOPEN");
  }
  ~QueueCalls() {
    VXLONG cc = 0;
    VXLONG rc = 0;
    VXCLOSE(hconn_, &hobj_, VXCO_NONE, &cc, &rc);
    VXDISC(&hconn_, &cc, &rc);
  }
  QueueCalls(const QueueCalls&) = delete;
  QueueCalls& operator=(const QueueCalls&) = delete;

  void put(const pybind11::bytes& data, bool persistent) {
    std::string_view bytes = data;
    VXMD md = vx::binding::defaultMD();
    md.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
    VXPMO pmo = vx::binding::defaultPMO();
    pmo.Options = VXPMO_NO_SYNCPOINT | VXPMO_NEW_MSG_ID;
    VXLONG cc = 0;
    VXLONG rc = 0;
    VXPUT(hconn_, hobj_, &md, &pmo, static_cast<VXLONG>(bytes.size()), bytes.data(), &cc, &rc);
    check(cc, rc, "VXPUT");
  }

  pybind11::bytes get() {
    VXMD md = vx::binding::defaultMD();
    VXGMO gmo = vx::binding::defaultGMO();
    gmo.Options = VXGMO_NO_SYNCPOINT;
    gmo.MatchOptions = VXMO_NONE;
    VXLONG length = 0;
    VXLONG cc = 0;
    VXLONG rc = 0;
    VXGET(hconn_, hobj_, &md, &gmo, static_cast<VXLONG>(buffer_.size()), buffer_.data(), &length, &cc, &rc);
    check(cc, rc, "VXGET");
    return pybind11::bytes(buffer_.data(), static_cast<std::size_t>(std::min<VXLONG>(length, buffer_.size())));
  }

 private:
  static void check(VXLONG cc, VXLONG rc, const char* call) {
    // A second connection of the process shares the first one's handle (2002).
    if (cc == VXCC_FAILED) throw std::runtime_error(std::string(call) + " failed with " + std::to_string(rc));
  }

  VXHCONN hconn_ = 0;
  VXHOBJ hobj_ = 0;
  std::vector<char> buffer_ = std::vector<char>(4096);
};

PYBIND11_MODULE(vxauto_bench_peer, m) {
  pybind11::class_<QueueCalls>(m, "QueueCalls")
      .def(pybind11::init<const std::string&, const std::string&>())
      .def("put", &QueueCalls::put)
      .def("get", &QueueCalls::get);
  addMessageIdPeer(m);
  addLongBufferPeer(m);
  m.def("add", [](std::int32_t a, std::int32_t b) { return a + b; });
  pybind11::class_<ConnectionState>(m, "ConnectionState")
      .def(pybind11::init<>())
      .def_property_readonly("ConnectionStatus", [](const ConnectionState& s) { return s.connected; });
}
