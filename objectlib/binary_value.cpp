/*
 * Keeps an owned block of bytes and its length in step, with data_ null exactly when length_ is 0,
 * and moves those bytes to and from plain buffers and messages. A replacement block is allocated
 * and filled before the old one is freed, so a failed allocation leaves the old bytes in place and
 * changes only the codes. Copying and pasteIn size the block through setDataLength, then overwrite
 * its contents.
 */
#include "objectlib/binary_value.h"

#include <algorithm>
#include <cstring>

#include "objectlib/message.h"

namespace {
constexpr char kBinaryFormat[] = "        ";

unsigned char* allocateBytes(std::uint32_t n) { return static_cast<unsigned char*>(IvxErr::operator new[](n)); }
void freeBytes(unsigned char* block) { IvxErr::operator delete[](block); }
}  // namespace

IvxBinary::IvxBinary() = default;

IvxBinary::IvxBinary(const IvxBinary& other) : IvxItem(other) {
  // The base class has already copied the codes, so a failed allocation here replaces them with
  // its own and leaves the copy empty.
  if (other.length_ != 0 && setDataLength(other.length_)) std::memcpy(data_, other.data_, length_);
}

IvxBinary::IvxBinary(const void* bytes, std::uint32_t length) { set(bytes, length); }

IvxBinary::~IvxBinary() { freeBytes(data_); }

IvxBinary& IvxBinary::operator=(const IvxBinary& other) {
  if (this == &other) return *this;
  IvxError::operator=(other);
  // Testing length_ after the resize skips memcpy for an empty source, where both pointers are
  // null.
  if (setDataLength(other.length_) && length_ != 0) std::memcpy(data_, other.data_, length_);
  return *this;
}

bool IvxBinary::set(const void* bytes, std::uint32_t length) {
  if (length == 0) {
    clear();
    return true;
  }
  if (bytes == nullptr) return fail(VXCC_FAILED, VXRC_NULL_POINTER, "IvxBinary::set", "null pointer");
  if (length == length_) {
    // An equal length reuses the block, and memmove allows the source to be that same block.
    std::memmove(data_, bytes, length);
    return true;
  }
  // Filled before the old block goes, so bytes of this value's own block are
  // still there to copy.
  unsigned char* block = allocateBytes(length);
  if (block == nullptr) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxBinary::setDataLength", "storage not available");
  }
  std::memcpy(block, bytes, length);
  freeBytes(data_);
  data_ = block;
  length_ = length;
  return true;
}

bool IvxBinary::setDataLength(std::uint32_t n) {
  if (n == length_) return true;
  if (n == 0) {
    clear();
    return true;
  }
  unsigned char* block = allocateBytes(n);
  if (block == nullptr) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxBinary::setDataLength", "storage not available");
  }
  std::memset(block, 0, n);
  freeBytes(data_);
  data_ = block;
  length_ = n;
  return true;
}

bool IvxBinary::copyOut(void* buffer, std::uint32_t width, unsigned char pad) {
  const std::uint32_t n = std::min(length_, width);
  auto* out = static_cast<unsigned char*>(buffer);
  if (width != 0 && out == nullptr) {
    return fail(VXCC_FAILED, VXRC_NO_BUFFER, "IvxBinary::copyOut", "no destination buffer");
  }
  if (n != 0) std::memcpy(out, data_, n);
  // With 20 bytes held and a width of 24, n is 20 and the last 4 bytes get the pad; with a width
  // of 16, n is 16 and nothing is padded.
  if (width > n) std::memset(out + n, pad, width - n);
  return true;
}

bool IvxBinary::isNull() const {
  for (std::uint32_t i = 0; i < length_; ++i) {
    if (data_[i] != 0) return false;
  }
  return true;
}

void IvxBinary::clear() {
  freeBytes(data_);
  data_ = nullptr;
  length_ = 0;
}

bool IvxBinary::operator==(const IvxBinary& other) const {
  return length_ == other.length_ && (length_ == 0 || std::memcmp(data_, other.data_, length_) == 0);
}

bool IvxBinary::copyOut(IvxMessage& message) {
  message.clearMessage();
  if (message.moreBytes(length_)) {
    message.setEncoding(VXENC_NATIVE);
    message.setCharacterSet(VXCCSI_Q_MGR);
    message.setFormat(kBinaryFormat);
    if (message.write(length_, data_)) return true;
  }
  copyErrorCodes(message);
  return false;
}

bool IvxBinary::pasteIn(IvxMessage& message) {
  if (!message.formatIs(kBinaryFormat)) {
    return fail(VXCC_FAILED, VXRC_INCONSISTENT_FORMAT, "IvxBinary::pasteIn", "wrong message format");
  }
  const std::uint32_t n = message.dataLength();
  // The block must have the message's length before read fills it. If the read then fails, the
  // value keeps that length and takes the message's codes.
  if (!setDataLength(n)) return false;
  if (n > 0 && !message.read(n, data_)) {
    copyErrorCodes(message);
    return false;
  }
  return true;
}
