// The store of libvxic32.so: queue managers kept in PostgreSQL.
#include "qm/pg_schema.h"
#include "qm/pg_session.h"

namespace vx::qm {

std::unique_ptr<StoreSession> newStoreSession() { return std::make_unique<pg::PgSession>(); }

std::string defaultStoreQueueManager() {
  // The catalog on the server names it; a server out of reach names none,
  // and the connect reports the queue manager not available.
  pg::Session s;
  std::string name, error;
  if (!s.connect(pg::configuredConninfo()) || !pg::defaultQueueManager(s, name, error)) return "";
  return name;
}

}  // namespace vx::qm
