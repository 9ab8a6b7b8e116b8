// Administration of queue managers through their store: what the vxqm tool
// does, in terms every store can implement. QueueManagerAdmin makes,
// removes, starts, stops, lists, backs up and restores the queue managers
// of one store; an AdminStore administers one queue manager's queues,
// messages and connections.
//
// Every operation that can fail returns true on success; on failure it
// returns false and leaves a one-line reason in `error`, naming what it
// could not do and why (shown to the user as it is).
// Thread-safety: a QueueManagerAdmin's operations are thread-safe (they
// serialise among themselves, also across processes); an AdminStore
// belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/vxapi.h"
#include "qm/incident_report.h"

namespace vx::qm {

struct QueueManagerStatus {
  std::string name;
  bool running = false;
  bool isDefault = false;
  std::string problem;  // non-empty when the queue manager cannot be used
};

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
// in the store (puts a unit keeps in its process until the commit are not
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

// One queue manager's administration.
class AdminStore {
 public:
  virtual ~AdminStore() = default;

  // Opens queue manager `name` ("" = the default) for administration.
  virtual bool open(const std::string& name, std::string& error) = 0;
  virtual const std::string& name() const = 0;
  // True when the last define or alter failed for an option or value the
  // caller gave (an unknown option, a word or number it does not accept),
  // not for the state of the queue manager.
  virtual bool refusedSetting() const = 0;

  // type: "local", "model" or "alias".
  virtual bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                           std::string& error) = 0;
  virtual bool alterQueue(const std::string& queue, const Settings& settings, std::string& error) = 0;
  virtual bool alterQueueManager(const Settings& settings, std::string& error) = 0;
  virtual bool deleteQueue(const std::string& queue, bool purge, std::string& error) = 0;
  // Attributes with the same words define and alter take. The queue
  // manager's begin with its status, the count of its incident reports
  // ("incidents") and their file ("incident-file").
  virtual bool showQueueManager(ShownAttributes& out, std::string& error) = 0;
  virtual bool showQueue(const std::string& queue, ShownAttributes& out, std::string& error) = 0;
  virtual bool listQueues(std::vector<QueueSummary>& out, std::string& error) = 0;
  // The first `limit` messages of `queue` in the order gets take them (those
  // in units of work after the others); `total` counts them all.
  virtual bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
                      std::int64_t& total, std::string& error) = 0;
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit, std::string& error) {
    std::int64_t total = 0;
    return browse(queue, out, limit, total, error);
  }
  // Removes every committed message; returns the count in `removed`.
  virtual bool purge(const std::string& queue, std::int64_t& removed, std::string& error) = 0;
  virtual bool listConnections(std::vector<ConnectionSummary>& out, std::string& error) = 0;
  // The incident reports the queue manager wrote, oldest first; none when
  // it wrote none.
  virtual bool listIncidents(std::vector<Incident>& out, std::string& error) = 0;
  // Ends connection `id`: backs out its unit of work and drops its opens and
  // temporary queues (see endConnection). A connection whose process is alive
  // is ended only with `force`; it then breaks (2009) at its next call.
  // `ended` tells what it held.
  virtual bool endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error) = 0;
};

// The queue managers of one store.
class QueueManagerAdmin {
 public:
  virtual ~QueueManagerAdmin() = default;

  // Creates queue manager `name` (running) with the default model queue
  // VXQM.DEFAULT.MODEL; with `makeDefault` it also becomes the default.
  // `group`, when not empty, names who besides its owner may use it (what
  // that means is the store's: a file group for SQLite).
  virtual bool create(const std::string& name, bool makeDefault, std::string& error, const std::string& group) = 0;
  // Stops and removes queue manager `name` with all its queues and messages.
  virtual bool remove(const std::string& name, std::string& error) = 0;
  // Starts a stopped queue manager: non-persistent messages do not survive
  // a restart, and work of connections that died is backed out.
  virtual bool start(const std::string& name, std::string& error) = 0;
  // Stops it: every live connection gets 2009 on its next call, new
  // connects get 2059.
  virtual bool stop(const std::string& name, std::string& error) = 0;
  virtual std::vector<QueueManagerStatus> list() = 0;
  // Where the store keeps its queue managers, as the user names it (a
  // directory, a server).
  virtual std::string location() const = 0;
  // One consistent snapshot of queue manager `name` ("" = the default) in
  // the single file `file`, private to its owner; `messages` the messages
  // it holds.
  virtual bool backup(const std::string& name, const std::string& file, std::int64_t& messages,
                      std::string& error) = 0;
  // A new queue manager `name` from backup `file`, as a restart would leave
  // it; `messages` kept, `dropped` the non-persistent ones left out.
  virtual bool restore(const std::string& file, const std::string& name, std::int64_t& messages,
                       std::int64_t& dropped, std::string& error) = 0;
  // A session for one queue manager (not yet open).
  virtual std::unique_ptr<AdminStore> session() = 0;
};

// The administration vxqm is built with, chosen when it is linked
// (vxqm_store.cpp: the SQLite store's).
std::unique_ptr<QueueManagerAdmin> newQueueManagerAdmin();

}  // namespace vx::qm
