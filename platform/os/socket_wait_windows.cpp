// The home platform's side of platform/os/socket_wait.h (the POSIX side is
// socket_wait.cpp). The signal is a manual-reset event; a socket is waited
// for through an event the socket sets when data (or its end) arrives.
#include "platform/os/socket_wait.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>

#include "platform/os/ipc.h"
#include "platform/os/windows_detail.h"

namespace vx::os {

CancelSignal::~CancelSignal() {
  if (fd_ >= 0) ::CloseHandle(detail::intToHandle(fd_));
}

Status CancelSignal::open() {
  if (fd_ >= 0) return {};
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (event == nullptr) return detail::lastFailure();
  fd_ = detail::handleToInt(event);
  return {};
}

void CancelSignal::raise() {
  if (fd_ >= 0) ::SetEvent(detail::intToHandle(fd_));
}

void CancelSignal::clear() {
  if (fd_ >= 0) ::ResetEvent(detail::intToHandle(fd_));
}

// `socket` is the socket's handle, held in an int as every handle of this
// layer is. Selecting events puts the socket in non-blocking mode, which the
// network clients that wait here use anyway; the selection is undone after.
Status waitReadable(int socket, const CancelSignal* cancel, int timeoutMs, SocketWait& result) {
  const SOCKET s = static_cast<SOCKET>(static_cast<ULONG_PTR>(static_cast<unsigned>(socket)));
  WSAEVENT readable = ::WSACreateEvent();
  if (readable == WSA_INVALID_EVENT) return detail::failureOf(static_cast<DWORD>(::WSAGetLastError()));
  // Data already waiting sets the event at once.
  if (::WSAEventSelect(s, readable, FD_READ | FD_CLOSE) != 0) {
    const int code = ::WSAGetLastError();
    ::WSACloseEvent(readable);
    return code == WSAENOTSOCK ? Status::failure(EBADF) : detail::failureOf(static_cast<DWORD>(code));
  }
  HANDLE handles[2] = {readable, nullptr};
  DWORD count = 1;
  if (cancel != nullptr && cancel->isOpen()) handles[count++] = detail::intToHandle(cancel->descriptor());
  const DWORD wait = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
  auto raised = [&] { return count == 2 && ::WaitForSingleObject(handles[1], 0) == WAIT_OBJECT_0; };
  // A raised signal wins over data, whether it was raised before the wait or
  // together with the data's arrival.
  DWORD r = raised() ? WAIT_OBJECT_0 + 1 : ::WaitForMultipleObjects(count, handles, FALSE, wait);
  if (r == WAIT_OBJECT_0 && raised()) r = WAIT_OBJECT_0 + 1;
  const DWORD failure = r == WAIT_FAILED ? ::GetLastError() : ERROR_SUCCESS;
  ::WSAEventSelect(s, nullptr, 0);
  ::WSACloseEvent(readable);
  switch (r) {
    case WAIT_OBJECT_0: result = SocketWait::kReadable; return {};
    case WAIT_OBJECT_0 + 1: result = SocketWait::kCancelled; return {};
    case WAIT_TIMEOUT: result = SocketWait::kTimedOut; return {};
    default: return detail::failureOf(failure);
  }
}

}  // namespace vx::os
