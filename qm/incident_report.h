// The queue manager's own first-failure reports: one record per incident,
// appended to the file incidents.log in the queue manager's directory, for
// an operator to find beside the queue manager it concerns (vxqm show
// counts them and names the file, vxqm show incidents lists them).
//
// They are not the system's symptom reports (support/): libvxm.so lives in
// other programs' processes, and a second copy of that facility's state
// inside it would write into the host's own report files. A record has the
// same boxed "Label :- value" shape, without the trace stacks a queue
// manager does not keep.
//
// Each record is one write to a file opened for appending, so records of
// any number of processes and threads never interleave; the file is made
// with the mode of the queue manager's other files (0600, or 0660 when it
// is shared with a group).
// Thread-safety: all functions are thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/status.h"

namespace vx::qm {

// A message a get took out of the get order because its stored descriptor
// cannot be read.
struct DamagedMessage {
  std::string queueManager;
  std::string queue;                 // the local queue it was on
  std::int64_t row = 0;              // its row in the queue manager's database
  VXBYTE messageId[24] = {};         // as stored beside the descriptor
  VXBYTE correlationId[24] = {};
  std::size_t descriptorBytes = 0;   // the length of the stored descriptor
  std::string deadLetterQueue;       // where it went; empty: set aside in its queue
};

// The text of one record for `m`, as reportDamagedMessage writes it.
std::string damagedMessageRecord(const DamagedMessage& m);

// Appends the record of `m` to the incident file of its queue manager.
// A failure (a full disk) is returned for the caller to drop: the message
// is out of the way whether or not its report could be written.
os::Status reportDamagedMessage(const DamagedMessage& m);

// One record read back: (key, value) pairs in the order written. The keys
// are short words ("time", "process", "queue", "row", "message-id",
// "action", ...), the labels of vxqm's output and JSON.
using Incident = std::vector<std::pair<std::string, std::string>>;

// The value of `key` in `incident`, or "" when it has none.
std::string incidentValue(const Incident& incident, const std::string& key);

// Reads the records of the incident file at `path`. A missing file holds
// none. Lines that are no part of a record (a record cut short by a crash,
// text added by hand) are passed over.
os::Status readIncidents(const std::string& path, std::vector<Incident>& out);

}  // namespace vx::qm
