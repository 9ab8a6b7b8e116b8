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

#include "qm/admin_store.h"
#include "qm/pg_client.h"

namespace vx::qm::pg {

class PgAdmin final : public AdminStore {
 public:
  // Connects to the server named by `conninfo` (libpq connection string).
  // open() connects with configuredConninfo() when this was not called.
  bool connect(const std::string& conninfo, std::string& error);
  Session& session() { return db_; }

  // The queue managers of the server (those functions of qm/pg_schema.h
  // with this session).
  bool createQueueManager(const std::string& name, bool makeDefault, std::string& error);
  bool deleteQueueManager(const std::string& name, std::string& error);
  bool startQueueManager(const std::string& name, std::string& error);
  bool stopQueueManager(const std::string& name, std::string& error);
  bool listQueueManagers(std::vector<QueueManagerStatus>& out, std::string& error);

  bool open(const std::string& name, std::string& error) override;
  const std::string& name() const override { return name_; }
  bool refusedSetting() const override { return refusedSetting_; }

  bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                   std::string& error) override;
  bool alterQueue(const std::string& queue, const Settings& settings, std::string& error) override;
  bool alterQueueManager(const Settings& settings, std::string& error) override;
  bool deleteQueue(const std::string& queue, bool purge, std::string& error) override;
  // The queue manager's attributes begin with its status and the incident
  // reports its connections on this machine wrote (incidentsPath).
  bool showQueueManager(ShownAttributes& out, std::string& error) override;
  bool showQueue(const std::string& queue, ShownAttributes& out, std::string& error) override;
  bool listQueues(std::vector<QueueSummary>& out, std::string& error) override;
  using AdminStore::browse;
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit, std::int64_t& total,
              std::string& error) override;
  bool purge(const std::string& queue, std::int64_t& removed, std::string& error) override;
  // A connection is alive while its server session holds its advisory lock.
  bool listConnections(std::vector<ConnectionSummary>& out, std::string& error) override;
  bool listIncidents(std::vector<Incident>& out, std::string& error) override;
  // As the SQLite store's: a connection whose server session is alive is
  // ended only with `force`; it then breaks (2009) at its next call.
  bool endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error) override;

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

// The queue managers of one PostgreSQL server ($VXQM_PG or the registry,
// see configuredConninfo): what vxqm --pg administers. Backups are the
// server's own (pg_dump of the queue manager's schema); backup and restore
// refuse and say so.
class PgQueueManagerAdmin final : public QueueManagerAdmin {
 public:
  bool create(const std::string& name, bool makeDefault, std::string& error, const std::string& group) override;
  bool remove(const std::string& name, std::string& error) override;
  bool start(const std::string& name, std::string& error) override;
  bool stop(const std::string& name, std::string& error) override;
  std::vector<QueueManagerStatus> list() override;
  std::string location() const override;
  bool backup(const std::string& name, const std::string& file, std::int64_t& messages, std::string& error) override;
  bool restore(const std::string& file, const std::string& name, std::int64_t& messages, std::int64_t& dropped,
               std::string& error) override;
  std::unique_ptr<AdminStore> session() override { return std::make_unique<PgAdmin>(); }
};

}  // namespace vx::qm::pg
