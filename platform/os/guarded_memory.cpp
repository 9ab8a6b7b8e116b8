/*
 * Maps the data pages plus one more, revokes access to that last page, and sets base_ only once
 * both steps succeed, so the destructor unmaps nothing after a failure.
 */
#include "platform/os/guarded_memory.h"

#include <sys/mman.h>
#include <unistd.h>

namespace vx::os {

GuardedMemory::GuardedMemory(std::size_t size) : size_(size) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t pages = (size + page - 1) / page;
  mapped_ = (pages + 1) * page;
  void* p = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return;
  auto* bytes = static_cast<char*>(p);
  if (::mprotect(bytes + pages * page, page, PROT_NONE) != 0) {
    ::munmap(p, mapped_);
    return;
  }
  base_ = p;
  // With 4096-byte pages, size 100 puts data_ at offset 3996.
  data_ = bytes + pages * page - size;
}

GuardedMemory::~GuardedMemory() {
  if (base_ != nullptr) ::munmap(base_, mapped_);
}

}  // namespace vx::os
