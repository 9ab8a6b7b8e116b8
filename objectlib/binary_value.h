// IvxBinary: an owned run of bytes with a length, the form in which every
// identifier and token field (24 or 32 bytes) of the queue-interface records
// passes through the library.
//
// Operations report failure by returning false and leaving completion and
// reason codes on the value; none throws. Thread-safety: a value must not be
// used by two threads at once.
#pragma once

#include <cstdint>

#include "objectlib/item.h"

class IvxBinary : public IvxItem {
 public:
  // No data.
  IvxBinary();
  // The codes and a copy of the bytes (2/2071 and empty when storage cannot
  // be had).
  IvxBinary(const IvxBinary& other);
  // The empty value followed by set(bytes, length).
  IvxBinary(const void* bytes, std::uint32_t length);
  ~IvxBinary() override;

  // Copies the codes, then setDataLength() to the other's length and its
  // bytes. Nothing happens when assigning a value to itself.
  IvxBinary& operator=(const IvxBinary& other);

  // length 0: the value becomes empty, true. Otherwise setDataLength(length)
  // and the bytes. `bytes` may lie inside this value's own block. No bytes
  // with a length: 2/6108 ("IvxBinary::set (error): null pointer"), the
  // value unchanged.
  bool set(const void* bytes, std::uint32_t length);

  // n equal to the current length: true, the bytes stay. n = 0: empty, true.
  // Otherwise a new block of n zero bytes replaces the old one (whose bytes
  // are not carried over). When storage cannot be had: 2/2071
  // ("IvxBinary::setDataLength (error): storage not available"), false, the
  // old bytes stay.
  bool setDataLength(std::uint32_t n);

  // Fills exactly `width` bytes at `buffer`: the first min(length, width)
  // bytes, then `pad`. A longer value is cut without warning. A null buffer
  // with a non-zero width: 2/6110 ("IvxBinary::copyOut (error): no
  // destination buffer"), false.
  bool copyOut(void* buffer, std::uint32_t width, unsigned char pad);

  std::uint32_t dataLength() const { return length_; }
  // The block's address; nullptr when empty.
  const unsigned char* dataPointer() const { return data_; }
  unsigned char* dataPointer() { return data_; }
  // True when the length is 0 or every byte is zero.
  bool isNull() const;
  // Frees the block; length 0.
  void clear();

  // Equal lengths and equal bytes (two empty values are equal).
  bool operator==(const IvxBinary& other) const;
  bool operator!=(const IvxBinary& other) const { return !(*this == other); }

  // Item protocol: the bytes as the whole data of a message in native
  // encoding with the queue manager's character set and a format of eight
  // blanks; read back from the data offset to the end of the message data,
  // only when the format is eight blanks (else 2/6119, "IvxBinary::pasteIn
  // (error): wrong message format").
  bool copyOut(IvxMessage& message) override;
  bool pasteIn(IvxMessage& message) override;

 private:
  unsigned char* data_ = nullptr;
  std::uint32_t length_ = 0;
};
