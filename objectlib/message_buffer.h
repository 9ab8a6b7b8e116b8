// IvxCache: the data buffer of a message, with the data offset that serves as
// the cursor of every typed read and write, the message length (bytes of
// message data at the start of the buffer) and the buffer length.
//
// The buffer is either automatic (owned, grown on demand: the first write
// gives exactly its size, later growth at least doubles) or a user buffer
// (the caller's memory, never grown or freed). Every operation keeps
// dataOffset() <= messageLength() <= bufferLength(). Failing operations
// leave the buffer and the counts as they were and record completion and
// reason codes on the object (a virtual base, shared with the other halves of
// a message); successful ones leave the codes alone. Bytes of a new automatic
// buffer beyond the data kept are zero.
//
// Thread-safety: none; one thread at a time, as with every object-library
// object.
#pragma once

#include <cstdint>

#include "objectlib/error.h"

class IvxCache : public virtual IvxError {
 public:
  // No buffer, counts 0, automatic.
  IvxCache();
  // The initial state followed by the assignment below (so always automatic).
  IvxCache(const IvxCache& other);
  // Copies the codes and as much of the other's message data as this buffer
  // can take (an automatic buffer grows to it), then its data offset, held
  // within the data copied. Data that does not fit gives warning 1/6115
  // ("IvxCache::operator = (warning): data truncated"); a failed growth
  // stays 2/2071. Nothing happens when assigning an object to itself.
  IvxCache& operator=(const IvxCache& other);
  // Frees an automatic buffer.
  ~IvxCache() override;

  std::uint32_t dataOffset() const { return dataOffset_; }
  std::uint32_t bufferLength() const { return bufferLength_; }
  std::uint32_t messageLength() const { return messageLength_; }
  bool automaticBuffer() const { return automatic_; }
  // The unread data: messageLength() - dataOffset(), 0 without a buffer.
  std::uint32_t dataLength() const { return bufferLength_ != 0 ? messageLength_ - dataOffset_ : 0; }
  // buffer + dataOffset(); nullptr without a buffer.
  unsigned char* dataPointer() { return buffer_ == nullptr ? nullptr : buffer_ + dataOffset_; }
  const unsigned char* dataPointer() const { return buffer_ == nullptr ? nullptr : buffer_ + dataOffset_; }
  unsigned char* bufferPointer() { return buffer_; }
  const unsigned char* bufferPointer() const { return buffer_; }

  // Message length and data offset become 0; the buffer and its size stay.
  void clearMessage() { setMessageLength(0); }

  // Sets the message length, growing the buffer by resizeBuffer(n) when n
  // exceeds it (false, nothing else changed, when that fails); the data
  // offset is held within the message. Bytes between an old and a larger new
  // message length are left as they are: the queue's get sets the length of
  // data the queue manager has just written there.
  bool setMessageLength(std::uint32_t n);

  // Moves the data offset to n; an offset beyond the message makes the
  // message longer (setMessageLength(n); on failure false, offset unchanged).
  bool setDataOffset(std::uint32_t n);

  // Makes the buffer exactly n bytes, keeping min(messageLength(), n) bytes
  // of data; n = 0 frees it and zeroes the counts. A user buffer: 2/6112
  // ("IvxCache::resizeBuffer (error): user buffer cannot be resized"), also
  // to its own size. Cutting message data first warns 1/6115
  // ("IvxCache::resizeBuffer (warning): data truncated"). Storage failure:
  // 2/2071 ("IvxCache::resizeBuffer (error): storage not available"), the
  // old buffer and counts stay.
  bool resizeBuffer(std::uint32_t n);

  // Makes room for n bytes at the data offset: an automatic buffer grows to
  // twice its size, or to dataOffset() + n when that is more. 2/2071
  // ("IvxCache::moreBytes (error): storage not available") when the size
  // needed exceeds 32 bits; a user buffer too small: 2/6113
  // ("IvxCache::moreBytes (error): insufficient buffer").
  bool moreBytes(std::uint32_t n);

  // Writes n bytes at the data offset, overwriting what is there, and moves
  // the offset past them; the message grows when they reach beyond its end.
  // n = 0 succeeds with no bytes. REQUIRES bytes != nullptr when n != 0, else
  // 2/6108 ("IvxCache::write (error): null data pointer"), the buffer not
  // grown. Room as moreBytes(). `bytes` may lie in this buffer.
  bool write(std::uint32_t n, const void* bytes);

  // Copies n bytes from the data offset to `destination` and moves the offset
  // past them. More than dataLength(): 2/6114 ("IvxCache::read (error):
  // insufficient data"), nothing copied. n = 0 succeeds. REQUIRES destination
  // addresses n writable bytes; nullptr with n != 0: 2/6108 ("IvxCache::read
  // (error): null data pointer").
  bool read(std::uint32_t n, void* destination);

  // Lends the object a caller's buffer of `length` bytes holding no message
  // (an automatic buffer is freed first). length 0 drops a user buffer (not
  // freed) and returns to an empty automatic one; an automatic buffer stays.
  // The message is cleared. A length without a pointer: 2/6108
  // ("IvxCache::useEmpty/FullBuffer (error): length but no pointer").
  // REQUIRES: the memory outlives its use by this object.
  bool useEmptyBuffer(void* pointer, std::uint32_t length);
  // useEmptyBuffer(), then the whole lent buffer is message data, read from
  // offset 0.
  bool useFullBuffer(void* pointer, std::uint32_t length);

 protected:
  // The buffer part of an assignment, without the codes.
  void assignBuffer(const IvxCache& other);

 private:
  unsigned char* buffer_ = nullptr;
  std::uint32_t dataOffset_ = 0;
  std::uint32_t bufferLength_ = 0;
  std::uint32_t messageLength_ = 0;
  bool automatic_ = true;
};
