#include "support/data_directory.h"

#include "platform/os/ipc.h"
#include "platform/os/os.h"

namespace vx::support {

std::string dataDirectoryBesideModule() {
  // The address of this function lies in the file it was linked into: the
  // server module when a host loaded it, else the program.
  std::string dir = vx::os::moduleFileOf(reinterpret_cast<const void*>(&dataDirectoryBesideModule));
  constexpr int kLevels = 4;
  for (int level = 0; level < kLevels; ++level) {
    const auto slash = dir.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return {};
    dir.erase(slash);
    const std::string data = dir + "/share/vxauto200";
    if (vx::os::pathExists(data + "/conv/table/CCSID.TBL")) return data;
  }
  return {};
}

}  // namespace vx::support
