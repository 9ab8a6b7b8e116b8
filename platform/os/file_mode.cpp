/*
 * Reads and changes a path's mode and group through stat, chmod and chown, with failures returned
 * as a Status, and looks up group names with the reentrant calls, each using its own buffer.
 */
#include "platform/os/file_mode.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace vx::os {

Status file::mode(const std::string& path, unsigned& bits) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno();
  // The mask drops the file type: st_mode 0100640 gives 0640.
  bits = static_cast<unsigned>(st.st_mode) & 07777u;
  return {};
}

Status file::setMode(const std::string& path, unsigned bits) {
  if (::chmod(path.c_str(), static_cast<mode_t>(bits)) != 0) return Status::fromErrno();
  return {};
}

Status file::setGroup(const std::string& path, const std::string& group) {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  int error = ::getgrnam_r(group.c_str(), &entry, buffer.data(), buffer.size(), &found);
  // getgrnam_r returns its error number directly; an unknown name can also come back as 0 with a
  // null result.
  if (error != 0) return Status::failure(error);
  if (found == nullptr) return Status::failure(EINVAL, "no group named '" + group + "'");
  // Owner -1 leaves the user unchanged.
  if (::chown(path.c_str(), static_cast<uid_t>(-1), found->gr_gid) != 0) return Status::fromErrno();
  return {};
}

std::string groupName() {
  std::vector<char> buffer(16384);
  struct group entry {};
  struct group* found = nullptr;
  if (::getgrgid_r(::getgid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return {};
  return found->gr_name;
}

}  // namespace vx::os
