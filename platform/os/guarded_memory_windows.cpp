// The home platform's side of platform/os/guarded_memory.h (the POSIX side
// is guarded_memory.cpp).
#include "platform/os/guarded_memory.h"

#include "platform/os/windows_detail.h"

namespace vx::os {

GuardedMemory::GuardedMemory(std::size_t size) : size_(size) {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  // Rounds up to whole pages: with 4096-byte pages, 5000 bytes take 2, and mapped_ becomes 12288.
  const std::size_t pages = (size + page - 1) / page;
  mapped_ = (pages + 1) * page;
  void* p = ::VirtualAlloc(nullptr, mapped_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) return;
  auto* bytes = static_cast<char*>(p);
  // VirtualProtect fails without a place to store the old protection, so this is passed though
  // never read.
  DWORD before = 0;
  if (!::VirtualProtect(bytes + pages * page, page, PAGE_NOACCESS, &before)) {
    ::VirtualFree(p, 0, MEM_RELEASE);
    return;
  }
  base_ = p;
  data_ = bytes + pages * page - size;
}

GuardedMemory::~GuardedMemory() {
  // MEM_RELEASE needs size 0 and the allocation's base address, hence base_ rather than data_.
  if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
}

}  // namespace vx::os
