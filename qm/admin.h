// The SQLite store's administration of its queue managers and their queues
// (the interfaces of admin_store.h), also usable by tests and other
// programs through the free functions and AdminSession.
//
// Every function returns true on success; on failure it returns false and
// leaves a one-line reason in `error`.
// Thread-safety: the free functions are thread-safe (they serialise on a
// lock file under the root); an AdminSession belongs to one thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "qm/admin_store.h"
#include "qm/incident_report.h"
#include "qm/store.h"
#include "qm/wakeup.h"

namespace vx::qm {

// Creates queue manager `name` (running) with the default model queue
// VXQM.DEFAULT.MODEL; with `makeDefault` it also becomes the default. Its
// files are private to the caller, or shared with `group` when one is named
// (see secureQueueManagerFiles).
bool createQueueManager(const std::string& name, bool makeDefault, std::string& error,
                        const std::string& group = "");
// Stops and removes queue manager `name` with all its queues and messages.
bool deleteQueueManager(const std::string& name, std::string& error);
// Starts a stopped queue manager: non-persistent messages do not survive a
// restart, and work of connections that died is backed out.
bool startQueueManager(const std::string& name, std::string& error);
// Stops it: every live connection gets 2009 on its next call, new connects
// get 2059.
bool stopQueueManager(const std::string& name, std::string& error);

std::vector<QueueManagerStatus> listQueueManagers();

// Copies queue manager `name` ("" = the default) into the single file
// `file` through SQLite's online backup: one consistent snapshot of every
// committed message and definition, taken while other processes go on
// putting and getting. The copy is written beside `file` and renamed over
// it, so `file` is either the old file or the whole backup; it is private
// to its owner (0600). Sets `messages` to the messages it holds.
bool backupQueueManager(const std::string& name, const std::string& file, std::int64_t& messages,
                        std::string& error);
// Makes queue manager `name` (which must not exist) from backup `file`,
// running, as a restart would leave it: units of work that were open at the
// backup are backed out, non-persistent messages and temporary dynamic
// queues are gone. Sets `messages` to the messages it kept and `dropped` to
// the non-persistent ones it left out.
bool restoreQueueManager(const std::string& file, const std::string& name, std::int64_t& messages,
                         std::int64_t& dropped, std::string& error);

// The SQLite store's administration of one queue manager (AdminStore).
class AdminSession final : public AdminStore {
 public:
  using AdminStore::browse;

  // Opens queue manager `name` ("" = the default) for administration.
  bool open(const std::string& name, std::string& error) override;
  const std::string& name() const override { return name_; }
  // True when the last define or alter failed for an option or value the
  // caller gave (an unknown option, a word or number it does not accept),
  // not for the state of the queue manager.
  bool refusedSetting() const override { return refusedSetting_; }

  // type: "local", "model" or "alias".
  bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                   std::string& error) override;
  bool alterQueue(const std::string& queue, const Settings& settings, std::string& error) override;
  bool alterQueueManager(const Settings& settings, std::string& error) override;
  bool deleteQueue(const std::string& queue, bool purge, std::string& error) override;
  // Attributes with the same words define and alter take. The queue
  // manager's begin with its status, the count of its incident reports
  // ("incidents") and their file ("incident-file").
  bool showQueueManager(ShownAttributes& out, std::string& error) override;
  bool showQueue(const std::string& queue, ShownAttributes& out, std::string& error) override;
  bool listQueues(std::vector<QueueSummary>& out, std::string& error) override;
  // The first `limit` messages of `queue` in the order gets take them (those
  // in units of work after the others); `total` counts them all.
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
              std::int64_t& total, std::string& error) override;
  // Removes every committed message; returns the count in `removed`.
  bool purge(const std::string& queue, std::int64_t& removed, std::string& error) override;
  bool listConnections(std::vector<ConnectionSummary>& out, std::string& error) override;
  // The incident reports the queue manager wrote (incidentsPath), oldest
  // first; none when it wrote none.
  bool listIncidents(std::vector<Incident>& out, std::string& error) override;
  // Ends connection `id`: backs out its unit of work and drops its opens and
  // temporary queues (see endConnection). A connection whose process is alive
  // is ended only with `force`; it then breaks (2009) at its next call.
  // `ended` tells what it held.
  bool endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error) override;

 private:
  bool applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error);
  // The work of applySettings; returns false with `error` empty on a storage
  // failure.
  bool applySettingsOnce(std::int64_t qid, int type, const Settings& settings, std::string& error);
  // Selects `columns` of the queue named `queue`. Returns the statement on
  // that row (the caller reads the columns and resets it), or nullptr with
  // `error` set when the statement fails or no such queue exists.
  Statement* findQueue(const std::string& columns, const std::string& queue, std::string& error);
  std::string name_;
  bool refusedSetting_ = false;
  Database db_;
  Wakeup wakeup_;
  os::LivenessFile live_;
};

// The SQLite store's queue managers, through the functions above.
class SqliteQueueManagerAdmin final : public QueueManagerAdmin {
 public:
  bool create(const std::string& name, bool makeDefault, std::string& error, const std::string& group) override {
    return createQueueManager(name, makeDefault, error, group);
  }
  bool remove(const std::string& name, std::string& error) override { return deleteQueueManager(name, error); }
  bool start(const std::string& name, std::string& error) override { return startQueueManager(name, error); }
  bool stop(const std::string& name, std::string& error) override { return stopQueueManager(name, error); }
  std::vector<QueueManagerStatus> list() override { return listQueueManagers(); }
  std::string location() const override;
  bool backup(const std::string& name, const std::string& file, std::int64_t& messages,
              std::string& error) override {
    return backupQueueManager(name, file, messages, error);
  }
  bool restore(const std::string& file, const std::string& name, std::int64_t& messages, std::int64_t& dropped,
               std::string& error) override {
    return restoreQueueManager(file, name, messages, dropped, error);
  }
  std::unique_ptr<AdminStore> session() override { return std::make_unique<AdminSession>(); }
};

}  // namespace vx::qm
