// Queue managers kept in PostgreSQL: one schema per queue manager, and the
// catalog that names them and the default one.
//
// The unlogged table waiters lists the queues on which some connection's
// get is asleep: a change to a queue notifies its channel only when one
// is, since the commit of every notifying transaction takes one lock of
// the whole server in turn and would make all writers wait for each other.
//
// The catalog is the schema "vxqm" with one table, queue_managers (name,
// is_default, lock_space). Queue manager NAME lives in the schema "vxqm:NAME"
// with the tables qmgr, queues, messages, connections and opens, the same
// columns the SQLite store has, so the attribute table's column names serve
// both. Messages are one table partitioned by persistence: the persistent
// partition is logged (each commit on disk before it returns), the other is
// unlogged, so non-persistent messages cost no log writes and are gone
// after a server crash, as the usual rules ask. The table depth keeps each
// queue's depth as count rows that triggers on the message tables write
// (pg_schema.cpp tells how), partitioned the same way.
//
// Every function runs its own transaction on `session` and returns true on
// success; on failure false with `error` set (session.lost() tells a broken
// connection apart). Thread-safety: as the Session they are given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qm/pg_client.h"

namespace vx::qm::pg {

// The schema of queue manager `name`, quoted for SQL.
std::string schemaOf(const std::string& name);

// The connection settings of the PostgreSQL store: $VXQM_PG, else the
// registry value HKLM\Software\Corvane\Vexor\CurrentVersion "PostgreSQL";
// empty when neither is set (libpq's own defaults and PG* variables apply).
std::string configuredConninfo();

struct CatalogEntry {
  std::string name;
  bool isDefault = false;
  bool running = false;
};

// Makes queue manager `name` (running) with the default model queue; with
// `makeDefault` it becomes the default. Fails when it exists.
bool createQueueManager(Session& session, const std::string& name, bool makeDefault, std::string& error);
// Drops it with everything in it. Fails when it does not exist.
bool deleteQueueManager(Session& session, const std::string& name, std::string& error);
// The SQL a query runs for the depth of the queue whose qid is `qid` (an
// expression: a parameter or a column).
inline std::string depthOf(const std::string& qid) {
  return "(SELECT coalesce(sum(n), 0)::int8 FROM depth WHERE depth.qid = " + qid + ")";
}
// The SQL for a query of whether a queue manager holds everything this
// version needs; `schemaParam` is a parameter holding its quoted schema
// (schemaOf).
inline std::string upToDate(const std::string& schemaParam) {
  return "to_regclass(" + schemaParam + " || '.depth') IS NOT NULL";
}
// Adds to queue manager `name` what a queue manager made by an earlier
// version lacks (the kept depths), filling it from its messages; safe when
// several processes open it at once, and a no-op when nothing is missing.
bool bringUpToDate(Session& session, const std::string& name, std::string& error);

// Vacuums queue manager `name`'s count tables, after a statement that
// removed many messages at once (pg_schema.cpp tells why); best effort.
void vacuumCounts(Session& session, const std::string& name);

// Sets its running flag. A stop also tells every connection (its control
// channel), which breaks at its next call; a start backs out the units of
// connections that are gone and removes the non-persistent messages.
bool setRunning(Session& session, const std::string& name, bool running, std::string& error);
bool listQueueManagers(Session& session, std::vector<CatalogEntry>& out, std::string& error);
// The default queue manager's name ("" when none is set). False only when
// the catalog cannot be read.
bool defaultQueueManager(Session& session, std::string& name, std::string& error);
bool setDefaultQueueManager(Session& session, const std::string& name, std::string& error);

// The channel that wakes the waiters of queue `qid` of a queue manager
// whose lock space is `space`, and the one a stop of it is announced on.
std::string queueChannel(std::int64_t space, std::int64_t qid);
std::string controlChannel(std::int64_t space);

}  // namespace vx::qm::pg
