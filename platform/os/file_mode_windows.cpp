// The home platform's side of platform/os/file_mode.h (the POSIX side is
// file_mode.cpp).
//
// This platform has no permission bits and no file groups. What keeps a
// queue manager's files to their owner here is the access list the files
// inherit from the per-user application-data folder they live in, which
// admits the user (and the system's own accounts) only. The bits are
// therefore reported as that folder makes them: 0700 for a directory, 0600
// for a writable file, 0400 for a read-only one; setting bits changes the
// one thing that has an analogue, the read-only attribute (no owner-write
// bit), and leaves the access list as inherited. Groups cannot be named.
#include "platform/os/file_mode.h"

#include "platform/os/windows_detail.h"

namespace vx::os {

Status file::mode(const std::string& path, unsigned& bits) {
  const DWORD attributes = ::GetFileAttributesW(detail::widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return detail::lastFailure();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) bits = 0700u;
  else bits = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0400u : 0600u;
  return {};
}

Status file::setMode(const std::string& path, unsigned bits) {
  const std::wstring wide = detail::widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return detail::lastFailure();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};  // read-only means nothing for a directory
  DWORD wanted = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL);
  if ((bits & 0200u) == 0) wanted |= FILE_ATTRIBUTE_READONLY;
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  if (wanted != attributes && !::SetFileAttributesW(wide.c_str(), wanted)) return detail::lastFailure();
  return {};
}

Status file::setGroup(const std::string& /*path*/, const std::string& group) {
  return Status::failure(ENOSYS, "files cannot be given to a group ('" + group + "') on this platform");
}

std::string groupName() { return {}; }

}  // namespace vx::os
