#include "platform/os/file_space.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vx::os {

FileSpace::~FileSpace() { close(); }

Status FileSpace::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  return fd_ < 0 ? Status::fromErrno() : Status();
}

Status FileSpace::allocate(std::uint64_t length) {
  if (fd_ < 0) return Status::failure(EBADF);
  // The system call itself, never the C library's fallback for file systems
  // without it: that writes a zero byte into every block that reads zero,
  // which in a file other processes map and write would undo their stores.
  if (::fallocate(fd_, 0, 0, static_cast<off_t>(length)) == 0) return {};
  int error = errno;
  // A file system that cannot allocate ahead leaves the mapping as it was.
  if (error == EOPNOTSUPP || error == EINVAL) return {};
  return Status::failure(error);
}

void FileSpace::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

Status fileSpace(const std::string& path, std::uint64_t& size, std::uint64_t& allocated) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno();
  size = static_cast<std::uint64_t>(st.st_size);
  allocated = static_cast<std::uint64_t>(st.st_blocks) * 512;
  return {};
}

}  // namespace vx::os
