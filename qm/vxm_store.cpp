// The store of libvxm.so and vxqm: a queue manager in an SQLite database on
// this machine.
#include "qm/paths.h"
#include "qm/sqlite_session.h"

namespace vx::qm {

std::unique_ptr<StoreSession> newStoreSession() { return std::make_unique<SqliteSession>(); }

std::string defaultStoreQueueManager() { return defaultQueueManager(); }

}  // namespace vx::qm
