// The administration vxqm is built with: the SQLite store's queue managers
// under the root directory.
#include "qm/admin.h"

namespace vx::qm {

std::unique_ptr<QueueManagerAdmin> newQueueManagerAdmin() { return std::make_unique<SqliteQueueManagerAdmin>(); }

}  // namespace vx::qm
