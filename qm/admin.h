// Administration of local queue managers and their queues: what the vxqm
// tool does, also usable by tests and other programs.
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

struct QueueManagerStatus {
  std::string name;
  bool running = false;
  bool isDefault = false;
  std::string problem;  // non-empty when the database cannot be used
};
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

// A queue's stored settings as (option, value) pairs for define and alter;
// options are the vxqm names ("max-depth", "target", "description").
using Settings = std::vector<std::pair<std::string, std::string>>;

// One attribute as shown: its label (the option that sets it, where one
// does), its value as text (a word where the attribute has words for its
// values) and whether the value is a number (a count, size or limit).
struct ShownAttribute {
  std::string label;
  std::string value;
  bool number = false;
};
using ShownAttributes = std::vector<ShownAttribute>;

struct QueueSummary {
  std::string name;
  std::string type;     // local, model or alias
  std::int64_t depth = -1;  // -1 for queues that hold no messages
};

// One message as stored, for browsing without taking it.
struct MessageSummary {
  std::int64_t seq = 0;
  bool persistent = false;
  int state = 0;           // MessageState
  bool expired = false;    // its expiry ran out; the next get discards it
  bool damaged = false;    // its stored descriptor cannot be read
  std::int64_t backoutCount = 0;
  VXMD md{};               // with the backout count as stored
  std::string data;
};

// One connection of a queue manager and the messages its unit of work holds
// in the database (puts a unit keeps in its process until the commit are not
// among them).
struct ConnectionSummary {
  std::int64_t id = 0;
  std::int64_t pid = 0;
  std::string started;
  bool alive = false;
  std::int64_t got = 0;   // messages got under its unit, hidden from others
  std::int64_t put = 0;   // messages put under its unit, not yet visible
  std::int64_t opens = 0;
};

class AdminSession {
 public:
  // Opens queue manager `name` ("" = the default) for administration.
  bool open(const std::string& name, std::string& error);
  const std::string& name() const { return name_; }
  // True when the last define or alter failed for an option or value the
  // caller gave (an unknown option, a word or number it does not accept),
  // not for the state of the queue manager.
  bool refusedSetting() const { return refusedSetting_; }

  // type: "local", "model" or "alias".
  bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                   std::string& error);
  bool alterQueue(const std::string& queue, const Settings& settings, std::string& error);
  bool alterQueueManager(const Settings& settings, std::string& error);
  bool deleteQueue(const std::string& queue, bool purge, std::string& error);
  // Attributes with the same words define and alter take. The queue
  // manager's begin with its status, the count of its incident reports
  // ("incidents") and their file ("incident-file").
  bool showQueueManager(ShownAttributes& out, std::string& error);
  bool showQueue(const std::string& queue, ShownAttributes& out, std::string& error);
  bool listQueues(std::vector<QueueSummary>& out, std::string& error);
  // The first `limit` messages of `queue` in the order gets take them (those
  // in units of work after the others); `total` counts them all.
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
              std::int64_t& total, std::string& error);
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit, std::string& error) {
    std::int64_t total = 0;
    return browse(queue, out, limit, total, error);
  }
  // Removes every committed message; returns the count in `removed`.
  bool purge(const std::string& queue, std::int64_t& removed, std::string& error);
  bool listConnections(std::vector<ConnectionSummary>& out, std::string& error);
  // The incident reports the queue manager wrote (incidentsPath), oldest
  // first; none when it wrote none.
  bool listIncidents(std::vector<Incident>& out, std::string& error);
  // Ends connection `id`: backs out its unit of work and drops its opens and
  // temporary queues (see endConnection). A connection whose process is alive
  // is ended only with `force`; it then breaks (2009) at its next call.
  // `ended` tells what it held.
  bool endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error);

 private:
  bool applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error);
  // The work of applySettings; returns false with `error` empty on a storage
  // failure.
  bool applySettingsOnce(std::int64_t qid, int type, unsigned scope, const Settings& settings, std::string& error);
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

}  // namespace vx::qm
