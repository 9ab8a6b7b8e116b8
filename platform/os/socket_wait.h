// Waiting for a network client's socket to become readable, with a signal
// another thread raises to end the wait early.
//
// The PostgreSQL store sleeps here between notifications: it waits on its
// server connection's socket, its own CancelSignal and a timeout, whichever
// comes first, in the kernel rather than in a polling loop.
// Thread-safety: a CancelSignal may be raised from any thread while another
// waits on it; waitReadable is reentrant.
#pragma once

#include "platform/os/status.h"

namespace vx::os {

// A level-triggered signal: once raised it stays raised until cleared.
class CancelSignal {
 public:
  CancelSignal() = default;
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;

  // Makes the signal's descriptor. Safe to call again once it succeeded.
  [[nodiscard]] Status open();
  bool isOpen() const { return fd_ >= 0; }
  // Raises the signal; any waitReadable on it returns. A no-op before open().
  void raise();
  // Lowers it again.
  void clear();
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

enum class SocketWait { kReadable, kCancelled, kTimedOut };

// Waits up to `timeoutMs` milliseconds (negative: no limit) until `socket`
// has data to read or `cancel` (when open) is raised. An interrupted wait
// resumes with the time left. Fails only when the kernel refuses the wait
// (a closed descriptor); `result` is then unchanged.
[[nodiscard]] Status waitReadable(int socket, const CancelSignal* cancel, int timeoutMs, SocketWait& result);

// A child made by fork() does not share `socket` with its parent: in the
// child it then reads as closed (the descriptor number stays taken, so no
// later file of the child is mistaken for it). A server session must end
// when the process that made it ends, even while a forked child lives on.
// Thread-safe.
void closeInForkedChildren(int socket);
// Undoes closeInForkedChildren, before the socket is closed.
void keepInForkedChildren(int socket);

}  // namespace vx::os
