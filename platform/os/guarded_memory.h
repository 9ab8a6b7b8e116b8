// Memory that ends where an inaccessible page begins, for tests of code that
// must never read or write past the end of a caller's record: the first byte
// beyond the region faults at once.
// Thread-safety: a GuardedMemory is a plain owner of its pages; use it from
// one thread at a time.
#pragma once

#include <cstddef>

namespace vx::os {

class GuardedMemory {
 public:
  // Maps `size` bytes (zeroed) placed so that data() + size is the first
  // byte of a page mapped without access. ok() tells whether it worked.
  explicit GuardedMemory(std::size_t size);
  ~GuardedMemory();
  GuardedMemory(const GuardedMemory&) = delete;
  GuardedMemory& operator=(const GuardedMemory&) = delete;
  bool ok() const { return base_ != nullptr; }
  void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  void* base_ = nullptr;
  std::size_t mapped_ = 0;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace vx::os
