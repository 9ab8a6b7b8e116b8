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

// A queue's stored settings as (option, value) pairs for define and alter;
// options are the vxqm names ("max-depth", "target", "description").
using Settings = std::vector<std::pair<std::string, std::string>>;

struct MessageSummary {
  std::int64_t seq = 0;
  int priority = 0;
  bool persistent = false;
  int state = 0;
  std::int64_t backoutCount = 0;
  std::string messageId;  // hexadecimal
  std::string putDate, putTime;
  std::string data;
};

class AdminSession {
 public:
  // Opens queue manager `name` ("" = the default) for administration.
  bool open(const std::string& name, std::string& error);
  const std::string& name() const { return name_; }

  // type: "local", "model" or "alias".
  bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                   std::string& error);
  bool alterQueue(const std::string& queue, const Settings& settings, std::string& error);
  bool alterQueueManager(const Settings& settings, std::string& error);
  bool deleteQueue(const std::string& queue, bool purge, std::string& error);
  // Attributes as (name, value) text pairs.
  bool showQueueManager(Settings& out, std::string& error);
  bool showQueue(const std::string& queue, Settings& out, std::string& error);
  bool listQueues(std::vector<std::pair<std::string, std::string>>& out, std::string& error);
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
              std::string& error);
  // Removes every committed message; returns the count in `removed`.
  bool purge(const std::string& queue, std::int64_t& removed, std::string& error);

 private:
  bool applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error);
  // Selects `columns` of the queue named `queue`. Returns the statement on
  // that row (the caller reads the columns and resets it), or nullptr with
  // `error` set when the statement fails or no such queue exists.
  Statement* findQueue(const std::string& columns, const std::string& queue, std::string& error);
  std::string name_;
  Database db_;
  Wakeup wakeup_;
};

}  // namespace vx::qm
