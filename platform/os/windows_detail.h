// Helpers shared by the home-platform sources of platform/os; internal to
// platform/os, never included from outside it. Every function is
// thread-safe.
//
// The rest of the system speaks UTF-8 and error numbers; the home platform's
// API speaks UTF-16 and its own error codes. These helpers make the one from
// the other, so each service converts at its edge only.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os/status.h"

namespace vx::os::detail {

// UTF-8 to UTF-16; invalid sequences become U+FFFD (the conversion never
// fails, so a path with a bad byte names a file that does not exist rather
// than the empty path).
std::wstring widen(std::string_view text);
// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string narrow(std::wstring_view text);

// The error number closest in meaning to a system error code (ENOENT for a
// missing file or path, EACCES for a refused or shared one, ENOSPC for a
// full disk, ...; EIO for a code without a counterpart).
int errnoOf(DWORD code);
// The system's message for `code` in UTF-8, without the trailing line end;
// empty when it has none.
std::string systemMessage(DWORD code);
// A failure from a system error code: its error number and the system's
// message with the code ("The system cannot find the file specified.
// (error 2)").
Status failureOf(DWORD code);
// failureOf(GetLastError()) of this moment.
Status lastFailure();

// Kernel handles fit in 32 bits (the system keeps them so, for 32-bit
// processes to share them), so the int members the POSIX side keeps for a
// descriptor hold a handle here: -1 for none, as there.
inline int handleToInt(HANDLE handle) {
  return handle == nullptr || handle == INVALID_HANDLE_VALUE ? -1 : static_cast<int>(HandleToLong(handle));
}
inline HANDLE intToHandle(int value) { return value < 0 ? INVALID_HANDLE_VALUE : LongToHandle(value); }

// Opens `path` with CreateFileW. Every handle of the system shares reading,
// writing and deletion, as POSIX descriptors do, so that no open file stops
// another process's work on it (a replace or a remove).
HANDLE openFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags = FILE_ATTRIBUTE_NORMAL);

// Closes a handle (when valid) on scope exit.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};

// Writes all `length` bytes to `file`. Returns 0 or the error number
// (ENOSPC when the device accepts nothing).
int writeAll(HANDLE file, const char* p, std::size_t length);
// Appends what `file` yields up to its end to `out`. Returns 0 or the error
// number of the failed read.
int readAll(HANDLE file, std::string& out);

}  // namespace vx::os::detail
