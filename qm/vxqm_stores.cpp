// The stores vxqm works with: the SQLite store's queue managers under the
// root directory, or those of a PostgreSQL server when --pg or $VXQM_PG
// names one (vxqm puts the --pg setting into $VXQM_PG before any command
// runs, so its own put and get reach the same server through the thirteen
// calls).
#include <cstdlib>

#include "qm/admin.h"
#include "qm/paths.h"
#include "qm/pg_admin.h"
#include "qm/pg_schema.h"
#include "qm/pg_session.h"
#include "qm/sqlite_session.h"

namespace vx::qm {

namespace {
bool onPostgres() {
  const char* server = std::getenv("VXQM_PG");
  return server != nullptr && *server != '\0';
}
}  // namespace

std::unique_ptr<QueueManagerAdmin> newQueueManagerAdmin() {
  if (onPostgres()) return std::make_unique<pg::PgQueueManagerAdmin>();
  return std::make_unique<SqliteQueueManagerAdmin>();
}

std::unique_ptr<StoreSession> newStoreSession() {
  if (onPostgres()) return std::make_unique<pg::PgSession>();
  return std::make_unique<SqliteSession>();
}

std::string defaultStoreQueueManager() {
  if (!onPostgres()) return defaultQueueManager();
  pg::Session s;
  std::string name, error;
  if (!s.connect(pg::configuredConninfo()) || !pg::defaultQueueManager(s, name, error)) return "";
  return name;
}

}  // namespace vx::qm
