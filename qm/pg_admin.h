// Administration of queue managers kept in PostgreSQL: what vxqm does with
// --pg (or $VXQM_PG), with the same words, records and refusals as for the
// SQLite queue managers (qm/admin.h).
//
// Every method returns true on success; on failure false with a one-line
// reason in `error`. Thread-safety: a PgAdmin belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qm/admin.h"
#include "qm/pg_client.h"

namespace vx::qm::pg {

class PgAdmin {
 public:
  // Connects to the server named by `conninfo` (libpq connection string).
  bool connect(const std::string& conninfo, std::string& error);
  Session& session() { return db_; }

  // The queue managers of the server (those functions of qm/pg_schema.h
  // with this session).
  bool createQueueManager(const std::string& name, bool makeDefault, std::string& error);
  bool deleteQueueManager(const std::string& name, std::string& error);
  bool startQueueManager(const std::string& name, std::string& error);
  bool stopQueueManager(const std::string& name, std::string& error);
  bool listQueueManagers(std::vector<QueueManagerStatus>& out, std::string& error);

  // Opens queue manager `name` ("" = the default) for the calls below.
  bool open(const std::string& name, std::string& error);
  const std::string& name() const { return name_; }
  bool refusedSetting() const { return refusedSetting_; }

  bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings, std::string& error);
  bool alterQueue(const std::string& queue, const Settings& settings, std::string& error);
  bool alterQueueManager(const Settings& settings, std::string& error);
  bool deleteQueue(const std::string& queue, bool purge, std::string& error);
  bool showQueueManager(ShownAttributes& out, std::string& error);
  bool showQueue(const std::string& queue, ShownAttributes& out, std::string& error);
  bool listQueues(std::vector<QueueSummary>& out, std::string& error);
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit, std::int64_t& total,
              std::string& error);
  bool purge(const std::string& queue, std::int64_t& removed, std::string& error);
  bool listConnections(std::vector<ConnectionSummary>& out, std::string& error);
  // As AdminSession::endConnection: a connection whose server session is
  // alive is ended only with `force`; its next call then fails with 2009.
  bool endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error);

 private:
  // Applies `settings` to queue `qid` (0: the queue manager) of type `type`
  // inside the caller's transaction.
  bool applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error);
  bool findQueue(const std::string& queue, std::int64_t& qid, int& type, std::string& error);
  // Runs `body` in one transaction; false (error set) when it or the
  // commit fails.
  template <typename Body>
  bool inTransaction(std::string& error, Body body);

  Session db_;
  std::string name_;
  std::string schema_;
  std::int64_t space_ = 0;
  bool refusedSetting_ = false;
};

}  // namespace vx::qm::pg
