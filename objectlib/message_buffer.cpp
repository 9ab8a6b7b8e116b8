#include "objectlib/message_buffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "binding/vxapi.h"

namespace {
constexpr std::uint64_t kMaxLength = std::numeric_limits<std::uint32_t>::max();

unsigned char* allocateBytes(std::uint32_t n) { return static_cast<unsigned char*>(IvxErr::operator new[](n)); }
void freeBytes(unsigned char* block) { IvxErr::operator delete[](block); }

bool within(const void* address, const unsigned char* block, std::uint32_t size) {
  if (block == nullptr || address == nullptr) return false;
  auto a = reinterpret_cast<std::uintptr_t>(address);
  auto b = reinterpret_cast<std::uintptr_t>(block);
  return a >= b && a < b + size;
}
}  // namespace

IvxCache::IvxCache() = default;

IvxCache::IvxCache(const IvxCache& other) : IvxError() {
  copyErrorCodes(other);
  assignBuffer(other);
}

IvxCache& IvxCache::operator=(const IvxCache& other) {
  if (this == &other) return *this;
  copyErrorCodes(other);
  assignBuffer(other);
  return *this;
}

IvxCache::~IvxCache() {
  if (automatic_) freeBytes(buffer_);
}

void IvxCache::assignBuffer(const IvxCache& other) {
  const std::uint32_t wanted = other.messageLength_;
  const bool growthFailed = bufferLength_ < wanted && automatic_ && !resizeBuffer(wanted);
  // A failed growth has already left 2/2071, which a warning must not hide.
  // Codes copied from the other object are no outcome of this copy: a cut
  // replaces them with its warning.
  if (bufferLength_ < wanted && !growthFailed) {
    fail(VXCC_WARNING, VXRC_DATA_TRUNCATED, "IvxCache::operator =", "data truncated");
  }
  std::uint32_t n = std::min(bufferLength_, wanted);
  if (n > 0) {
    if (buffer_ != nullptr && other.buffer_ != nullptr) {
      std::memmove(buffer_, other.buffer_, n);
    } else {
      fail(VXCC_WARNING, VXRC_DATA_TRUNCATED, "IvxCache::operator =", "buffer addressing problem, data truncated");
      n = 0;
    }
  }
  setMessageLength(n);
  // The offset stays within the data copied: an offset past a truncated copy
  // would try to lengthen the message again, which a user buffer refuses.
  setDataOffset(std::min(other.dataOffset_, n));
}

bool IvxCache::setMessageLength(std::uint32_t n) {
  if (n > bufferLength_ && !resizeBuffer(n)) return false;
  messageLength_ = n;
  dataOffset_ = std::min(dataOffset_, n);
  return true;
}

bool IvxCache::setDataOffset(std::uint32_t n) {
  if (n > messageLength_ && !setMessageLength(n)) return false;
  dataOffset_ = n;
  return true;
}

bool IvxCache::resizeBuffer(std::uint32_t n) {
  if (!automatic_) {
    return fail(VXCC_FAILED, VXRC_BUFFER_NOT_AUTOMATIC, "IvxCache::resizeBuffer", "user buffer cannot be resized");
  }
  if (n == bufferLength_) return true;
  if (n < messageLength_) fail(VXCC_WARNING, VXRC_DATA_TRUNCATED, "IvxCache::resizeBuffer", "data truncated");
  if (n == 0) {
    freeBytes(buffer_);
    buffer_ = nullptr;
    dataOffset_ = bufferLength_ = messageLength_ = 0;
    return true;
  }
  const std::uint32_t keep = std::min(messageLength_, n);
  unsigned char* block = allocateBytes(n);
  if (block == nullptr) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxCache::resizeBuffer", "storage not available");
  }
  if (keep != 0) std::memcpy(block, buffer_, keep);
  std::memset(block + keep, 0, n - keep);
  const bool hadBuffer = buffer_ != nullptr;
  freeBytes(buffer_);
  buffer_ = block;
  bufferLength_ = n;
  messageLength_ = keep;
  dataOffset_ = hadBuffer ? std::min(dataOffset_, n) : 0;
  return true;
}

bool IvxCache::moreBytes(std::uint32_t n) {
  if (n <= bufferLength_ - dataOffset_) return true;
  if (!automatic_) return fail(VXCC_FAILED, VXRC_INSUFFICIENT_BUFFER, "IvxCache::moreBytes", "insufficient buffer");
  // Computed wide: a doubled size or an end beyond 32 bits must not wrap
  // round to a smaller buffer than the write needs.
  const std::uint64_t needed = std::uint64_t{dataOffset_} + n;
  if (needed > kMaxLength) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxCache::moreBytes", "storage not available");
  }
  const std::uint64_t doubled = 2 * std::uint64_t{bufferLength_};
  const std::uint64_t size = doubled > needed && doubled <= kMaxLength ? doubled : needed;
  return resizeBuffer(static_cast<std::uint32_t>(size));
}

bool IvxCache::write(std::uint32_t n, const void* bytes) {
  if (n != 0 && bytes == nullptr) {
    // Nothing can be written, so nothing is grown: a failing write leaves the
    // buffer as it was. A lack of room that no growth could cure is reported
    // as the room check reports it.
    const bool roomless = n > bufferLength_ - dataOffset_ &&
                          (!automatic_ || std::uint64_t{dataOffset_} + n > kMaxLength);
    if (roomless) return moreBytes(n);
    return fail(VXCC_FAILED, VXRC_NULL_POINTER, "IvxCache::write", "null data pointer");
  }
  // Bytes taken from this buffer are found again at the same place after a
  // resize, which keeps the message data.
  const bool own = within(bytes, buffer_, bufferLength_);
  const std::size_t ownOffset = own ? static_cast<const unsigned char*>(bytes) - buffer_ : 0;
  if (!moreBytes(n)) return false;
  if (n == 0) return true;
  if (own) bytes = buffer_ + ownOffset;
  std::memmove(buffer_ + dataOffset_, bytes, n);
  dataOffset_ += n;
  messageLength_ = std::max(messageLength_, dataOffset_);
  return true;
}

bool IvxCache::read(std::uint32_t n, void* destination) {
  if (n > dataLength()) return fail(VXCC_FAILED, VXRC_INSUFFICIENT_DATA, "IvxCache::read", "insufficient data");
  if (n == 0) return true;
  if (destination == nullptr) return fail(VXCC_FAILED, VXRC_NULL_POINTER, "IvxCache::read", "null data pointer");
  std::memmove(destination, buffer_ + dataOffset_, n);
  dataOffset_ += n;
  return true;
}

bool IvxCache::useEmptyBuffer(void* pointer, std::uint32_t length) {
  if (length > 0 && pointer == nullptr) {
    return fail(VXCC_FAILED, VXRC_NULL_POINTER, "IvxCache::useEmpty/FullBuffer", "length but no pointer");
  }
  if (length > 0) {
    if (automatic_) freeBytes(buffer_);
    buffer_ = static_cast<unsigned char*>(pointer);
    bufferLength_ = length;
    automatic_ = false;
  } else if (!automatic_) {
    buffer_ = nullptr;
    bufferLength_ = 0;
    automatic_ = true;
  }
  messageLength_ = dataOffset_ = 0;
  return true;
}

bool IvxCache::useFullBuffer(void* pointer, std::uint32_t length) {
  if (!useEmptyBuffer(pointer, length)) return false;
  return setMessageLength(length);
}
