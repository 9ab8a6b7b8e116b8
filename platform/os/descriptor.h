// File-descriptor helpers shared by os.cpp and ipc.cpp; internal to
// platform/os, never included from outside it. Functions are thread-safe as
// far as the descriptors they are given are used by one thread at a time.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

namespace vx::os::detail {

// Closes a descriptor (when not negative) on scope exit.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Writes all `length` bytes to `fd`, retrying interrupted writes. Returns 0,
// or the error: ENOSPC when the device accepts nothing.
inline int writeAll(int fd, const char* p, std::size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, p, length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    p += n;
    length -= static_cast<std::size_t>(n);
  }
  return 0;
}

// Appends what `fd` yields up to its end to `out`, retrying interrupted
// reads. Returns 0 at the end, or the error of the failed read (what came
// before it stays in `out`).
inline int readAll(int fd, std::string& out) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace vx::os::detail
