// Where queue managers live on disk, and which names they may have.
//
// Every queue manager is one directory under the root: $VXQM_ROOT, else
// $XDG_DATA_HOME/vxqm, else ~/.local/share/vxqm. The directory holds the
// SQLite database (qm.db), the shared wake-up block (wakeup), the liveness
// file of its connections (live) and, once something needed reporting, its
// incident reports (incidents.log). The root holds the name of the default
// queue manager in the file "default".
// Thread-safety: all functions are thread-safe.
#pragma once

#include "platform/os/status.h"

#include <string>
#include <string_view>

namespace vx::qm {

inline constexpr std::size_t kNameLength = 48;

// The root directory as the environment names it now (not created).
std::string rootDirectory();

// Directory, database, wake-up block and liveness file of queue manager
// `name`. REQUIRES: validName(name).
std::string queueManagerDirectory(const std::string& name);
std::string databasePath(const std::string& name);
std::string wakeupPath(const std::string& name);
std::string livenessPath(const std::string& name);
// A file of zeros that holds disk space in reserve: a full disk gives it up
// so that gets and back-outs, which free space, can still be written.
std::string reservePath(const std::string& name);
// The queue manager's incident reports (qm/incident_report.h).
std::string incidentsPath(const std::string& name);
inline constexpr std::size_t kReserveBytes = 1 << 20;
// Makes the reserve at `path`. Fails with ENOSPC on a full disk, leaving
// nothing behind.
os::Status makeReserve(const std::string& path);
std::string defaultFilePath();

// Who may use a queue manager's files. Private (the default): the directory
// 0700 and its files 0600. Shared with one group (named when it is made):
// the directory 02770 (its new files take its group) and files 0660. The
// directory's group-write bit tells which of the two a queue manager is.
// Sets the directory `directory` and the files in it (qm.db and the
// files SQLite keeps beside it, wakeup, live, incidents.log) to the modes
// its kind asks for, whatever the umask; files already right are left
// alone, and a file the process may not change (another user's) is
// skipped. On failure the Status is the first error met.
os::Status secureQueueManagerFiles(const std::string& directory);
// The mode of the files of the queue manager in `directory` by its kind:
// 0660 when it is shared with a group, else (also when the directory
// cannot be read) 0600.
unsigned queueManagerFileMode(const std::string& directory);

// A queue-manager or queue name: 1 to 48 characters from A-Z a-z 0-9 . _ %,
// not starting with ".". (Object names may not contain "/", since a queue
// manager's name is also its directory name.)
bool validName(std::string_view name);

// The text of a fixed-width name field: up to the first NUL, trailing blanks
// removed.
std::string fieldText(const char* field, std::size_t width);

// Writes `text` into a fixed-width field, padding with `pad` and cutting.
void setField(char* field, std::size_t width, std::string_view text, char pad = '\0');

// The default queue manager's name, or "" when none is set.
std::string defaultQueueManager();
// Makes `name` the default ("" clears it).
os::Status writeDefaultQueueManager(const std::string& name);
// Older form of writeDefaultQueueManager: returns the error number, 0 on
// success.
inline int setDefaultQueueManager(const std::string& name) { return writeDefaultQueueManager(name).error(); }

}  // namespace vx::qm
