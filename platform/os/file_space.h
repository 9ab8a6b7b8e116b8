// Disk space allocated ahead of use: the blocks of a file that another part
// of the process (SQLite's shared-memory index, say) maps shared, so that a
// full disk shows as an error when the space is asked for, never as a SIGBUS
// when a page of the mapping is first touched.
// Thread-safety: a FileSpace is used by one thread at a time; the free
// function is thread-safe.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/status.h"

namespace vx::os {

class FileSpace {
 public:
  FileSpace() = default;
  ~FileSpace();
  FileSpace(const FileSpace&) = delete;
  FileSpace& operator=(const FileSpace&) = delete;

  // Opens the existing file `path` for allocation, closing one held before.
  // The descriptor stays open until close(): closing a descriptor of a file
  // drops every record lock the process holds on it, so the owner decides
  // when that is safe.
  [[nodiscard]] Status open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // Allocates the blocks of the file's first `length` bytes, growing the
  // file when it is shorter (new bytes read as zero). ENOSPC on a full disk.
  [[nodiscard]] Status allocate(std::uint64_t length);
  void close();

 private:
  int fd_ = -1;
};

// The size of file `path` and the bytes of disk its blocks take, so that a
// caller can tell whether it has holes.
[[nodiscard]] Status fileSpace(const std::string& path, std::uint64_t& size, std::uint64_t& allocated);

}  // namespace vx::os
