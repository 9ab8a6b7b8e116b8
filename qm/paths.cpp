/*
 * Paths are plain string joins on top of the root, which is looked up again on each call, so
 * nothing here caches a location or checks that it exists. The functions that touch the disk
 * report through os::Status, and the two that tell private from shared queue managers both read
 * that from the group-write bit of the directory. Name checks matter to the paths because a queue
 * manager's name becomes a directory name unchanged.
 */
#include "qm/paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/os/file_mode.h"
#include "platform/os/file_space.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"

namespace vx::qm {

std::string rootDirectory() {
  if (auto root = os::getEnv("VXQM_ROOT"); root && !root->empty()) return *root;
  return os::userDataDirectory() + "/vxqm";
}

std::string queueManagerDirectory(const std::string& name) { return rootDirectory() + "/" + name; }
std::string databasePath(const std::string& name) { return queueManagerDirectory(name) + "/qm.db"; }
std::string wakeupPath(const std::string& name) { return queueManagerDirectory(name) + "/wakeup"; }
std::string livenessPath(const std::string& name) { return queueManagerDirectory(name) + "/live"; }
std::string reservePath(const std::string& name) { return queueManagerDirectory(name) + "/reserve"; }
std::string incidentsPath(const std::string& name) { return queueManagerDirectory(name) + "/incidents.log"; }
os::Status makeReserve(const std::string& path) {
  // Allocated, not written: the space is what counts, and allocating costs
  // no data to sync.
  {
    // The inner block ends the life of `create` before the same path is opened again for
    // allocation.
    os::AppendFile create;
    if (os::Status made = create.attach(path); !made.ok()) return made;
  }
  os::FileSpace space;
  os::Status st = space.open(path);
  if (st.ok()) st = space.allocate(kReserveBytes);
  // A failed open or allocation removes the file, and `st` keeps the first failure, not the result
  // of the removal.
  if (!st.ok()) (void)os::file::remove(path);
  return st;
}
std::string defaultFilePath() { return rootDirectory() + "/default"; }

os::Status secureQueueManagerFiles(const std::string& directory) {
  unsigned bits = 0;
  if (os::Status st = os::file::mode(directory, bits); !st.ok()) return st;
  // 0020 is the group-write bit: a directory at 02770 has it and counts as shared, one at 0700
  // does not.
  const bool shared = (bits & 0020u) != 0;
  const unsigned directoryMode = shared ? 02770u : 0700u, fileMode = shared ? 0660u : 0600u;
  os::Status first;
  auto apply = [&](const std::string& path, unsigned wanted) {
    unsigned now = 0;
    if (!os::file::mode(path, now).ok() || now == wanted) return;  // missing or right
    os::Status st = os::file::setMode(path, wanted);
    // An error does not stop the loop, so the remaining files still get their modes.
    if (!st.ok() && st.error() != EPERM && first.ok()) first = st;
  };
  apply(directory, directoryMode);
  for (const char* file : {"qm.db", "qm.db-wal", "qm.db-shm", "qm.db-journal", "wakeup", "live", "incidents.log"}) {
    apply(directory + "/" + file, fileMode);
  }
  return first;
}

unsigned queueManagerFileMode(const std::string& directory) {
  unsigned bits = 0;
  return os::file::mode(directory, bits).ok() && (bits & 0020u) != 0 ? 0660u : 0600u;
}

bool validName(std::string_view name) {
  // Refusing a leading dot also rules out "." and "..", which would lead out of the queue
  // manager's own directory.
  if (name.empty() || name.size() > kNameLength || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '%';
  });
}

// Blanks inside the text stay: "A B  " in a field of width 5 gives "A B".
std::string fieldText(const char* field, std::size_t width) {
  std::size_t n = 0;
  while (n < width && field[n] != '\0') ++n;
  while (n > 0 && field[n - 1] == ' ') --n;
  return std::string(field, n);
}

// Text that fills the field leaves no room for a NUL, so read it back with fieldText and the same
// width.
void setField(char* field, std::size_t width, std::string_view text, char pad) {
  std::size_t n = std::min(width, text.size());
  std::memcpy(field, text.data(), n);
  std::memset(field + n, pad, width - n);
}

std::string defaultQueueManager() {
  std::string text;
  if (!os::file::read(defaultFilePath(), text).ok()) return {};
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  // A file whose content is not a valid name counts as no default, so its text never reaches a
  // path.
  return validName(text) ? text : std::string();
}

os::Status writeDefaultQueueManager(const std::string& name) {
  if (name.empty()) return os::file::remove(defaultFilePath());
  if (os::Status made = os::directory::create(rootDirectory()); !made.ok()) return made;
  return os::file::replace(defaultFilePath(), name + "\n");
}

}  // namespace vx::qm
