#include "platform/os/socket_wait.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>

#include "platform/os/ipc.h"

namespace vx::os {

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

Status CancelSignal::open() {
  if (fd_ >= 0) return {};
  fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return fd_ >= 0 ? Status() : Status::fromErrno();
}

void CancelSignal::raise() {
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  // A full counter (it never is: clear() drains it) would only mean it is
  // raised already.
  [[maybe_unused]] ssize_t n = ::write(fd_, &one, sizeof one);
}

void CancelSignal::clear() {
  if (fd_ < 0) return;
  std::uint64_t value = 0;
  [[maybe_unused]] ssize_t n = ::read(fd_, &value, sizeof value);
}

Status waitReadable(int socket, const CancelSignal* cancel, int timeoutMs, SocketWait& result) {
  pollfd fds[2] = {{socket, POLLIN, 0}, {cancel && cancel->isOpen() ? cancel->descriptor() : -1, POLLIN, 0}};
  const std::int64_t deadline = timeoutMs < 0 ? -1 : monotonicMicros() + std::int64_t{timeoutMs} * 1000;
  for (;;) {
    int wait = -1;
    if (deadline >= 0) {
      std::int64_t left = deadline - monotonicMicros();
      wait = left <= 0 ? 0 : static_cast<int>((left + 999) / 1000);
    }
    int n = ::poll(fds, 2, wait);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Status::fromErrno();
    }
    if (n == 0) {
      result = SocketWait::kTimedOut;
      return {};
    }
    if (fds[1].revents & POLLIN) {
      result = SocketWait::kCancelled;
      return {};
    }
    if (fds[0].revents & POLLNVAL) return Status::failure(EBADF);
    // A hang-up or error reads as readable: the client library finds the
    // lost connection when it reads.
    result = SocketWait::kReadable;
    return {};
  }
}

namespace {

std::mutex& forkLock() {
  static std::mutex m;
  return m;
}
std::set<int>& forkSockets() {
  static std::set<int> sockets;
  return sockets;
}

// The lock is held across the fork, so that the child's copy of the set
// is whole.
void beforeFork() { forkLock().lock(); }
void inParent() { forkLock().unlock(); }
void inChild() {
  // Only async-signal-safe calls here: the sockets become /dev/null, whose
  // reads end at once and whose writes reach no server.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd : forkSockets()) {
    if (null >= 0) ::dup2(null, fd);
  }
  if (null >= 0) ::close(null);
  forkSockets().clear();
  forkLock().unlock();
}

}  // namespace

void closeInForkedChildren(int socket) {
  static const int registered = ::pthread_atfork(beforeFork, inParent, inChild);
  (void)registered;
  std::lock_guard guard(forkLock());
  forkSockets().insert(socket);
}

void keepInForkedChildren(int socket) {
  std::lock_guard guard(forkLock());
  forkSockets().erase(socket);
}

}  // namespace vx::os
