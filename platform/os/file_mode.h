// Permission bits and group ownership of files, for stores that must be
// private to their owner or shared with one named group only.
// Thread-safety: all functions are thread-safe.
#pragma once

#include <string>

#include "platform/os/status.h"

namespace vx::os::file {

// The permission bits of `path` (the 07777 part of its mode: set-group-id
// included), symbolic links followed.
[[nodiscard]] Status mode(const std::string& path, unsigned& bits);
// Sets them, whatever the process's umask.
[[nodiscard]] Status setMode(const std::string& path, unsigned bits);
// Gives `path` to group `group` (a name); EINVAL when no such group exists.
[[nodiscard]] Status setGroup(const std::string& path, const std::string& group);

}  // namespace vx::os::file

namespace vx::os {
// The name of the process's own group ("" when it has none).
std::string groupName();
}  // namespace vx::os
