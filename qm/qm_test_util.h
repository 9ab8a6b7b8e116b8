// Helpers for tests and benchmarks of the local queue manager: a private
// root directory with a fresh default queue manager, and short forms of the
// thirteen calls.
#pragma once

#include <cstdint>
#include <string>

#include "binding/vxapi.h"
#include "qm/admin.h"
#include "qm/pg_admin.h"

namespace vx::qm::testing {

// True when the tests run against libvxic32.so (VXQM_TEST_STORE=pg, the
// library preloaded over libvxm.so, $VXQM_PG naming the server): the queue
// managers then live in PostgreSQL.
bool onPostgres();

// The administration the tests use, of the store they run against: on
// SQLite the functions and AdminSession of qm/admin.h, on PostgreSQL those
// of qm/pg_admin.h. The tests name them unqualified, so these hide the
// SQLite ones inside this namespace.
bool stopQueueManager(const std::string& name, std::string& error);
bool startQueueManager(const std::string& name, std::string& error);
bool createQueueManager(const std::string& name, bool makeDefault, std::string& error, const std::string& group = "");
bool deleteQueueManager(const std::string& name, std::string& error);
// Returns 0 on success, as the SQLite form does.
int setDefaultQueueManager(const std::string& name);

class AdminSession {
 public:
  bool open(const std::string& name, std::string& error);
  bool defineQueue(const std::string& queue, const std::string& type, const Settings& settings, std::string& error);
  bool alterQueue(const std::string& queue, const Settings& settings, std::string& error);
  bool alterQueueManager(const Settings& settings, std::string& error);
  bool deleteQueue(const std::string& queue, bool purge, std::string& error);
  bool purge(const std::string& queue, std::int64_t& removed, std::string& error);
  bool showQueue(const std::string& queue, ShownAttributes& out, std::string& error);
  bool showQueueManager(ShownAttributes& out, std::string& error);
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit, std::int64_t& total,
              std::string& error);
  bool browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit, std::string& error) {
    std::int64_t total = 0;
    return browse(queue, out, limit, total, error);
  }
  bool listConnections(std::vector<ConnectionSummary>& out, std::string& error);

 private:
  vx::qm::AdminSession sqlite_;
  pg::PgAdmin pg_;
};

// Returns once the store has seen that the processes which died on this
// machine are gone. Immediate on SQLite (a dead process's locks end with
// it); on PostgreSQL the server ends a dead client's session a moment
// after the process, when it reads the closed socket, so this waits (up to
// 5 s) until no connection of a dead process still has its server session.
void settleDeadSessions();

// Points $VXQM_ROOT at a new empty directory (removed at destruction) and
// creates queue manager `name` as the default. The directory lies under
// `parent`, by default $TMPDIR or /tmp. On PostgreSQL the queue manager
// lives in a new database of its own (dropped at destruction), which
// $VXQM_PG names meanwhile, so that test programs running at once never
// share a default queue manager.
class ScratchRoot {
 public:
  explicit ScratchRoot(const std::string& name = "TQM", const std::string& parent = "");
  ~ScratchRoot();
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  const std::string& path() const { return path_; }
  // Defines a queue through the admin layer; aborts the test program on
  // failure. `options` are vxqm-style pairs "max-depth=3,target=Q".
  void define(const std::string& queue, const std::string& type = "local", const std::string& options = "");

 private:
  std::string path_;
  std::string name_;
  std::string database_;  // on PostgreSQL
  std::string server_;    // $VXQM_PG before
};

// A small file system of its own (an ext4 image mounted through a loop
// device), for tests of a full disk. Mounting needs root and a kernel that
// lets the process use loop devices; where it cannot be had, mounted() is
// false and reason() says why, so the test can report itself skipped.
class SmallDisk {
 public:
  explicit SmallDisk(int megabytes = 16);
  ~SmallDisk();  // unmounts and removes the image
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }
  const std::string& path() const { return mountPoint_; }
  // Writes a filler file until the file system refuses more.
  void fill();
  // Removes the filler again.
  void release();
  // Mounts it again read-only or read-write; false when that fails.
  bool remount(bool readOnly);

 private:
  std::string image_, mountPoint_, reason_;
  bool mounted_ = false;
};

struct Codes {
  VXLONG cc = -1;
  VXLONG rc = -1;
};

// A 48-character blank-padded name field.
std::string nameField(const std::string& name);

VXHCONN connect(const std::string& qm, Codes& codes);
VXHOBJ open(VXHCONN hconn, const std::string& queue, VXLONG options, Codes& codes, VXOD* odOut = nullptr);
// Puts `text` with default descriptor fields changed by the caller's `md`
// (when given) and put options `pmoOptions`.
Codes put(VXHCONN hconn, VXHOBJ hobj, const std::string& text, VXLONG pmoOptions = VXPMO_NO_SYNCPOINT,
          VXMD* md = nullptr);
// Gets into a 4096-byte buffer; `text` receives the returned bytes.
Codes get(VXHCONN hconn, VXHOBJ hobj, std::string& text, VXLONG gmoOptions = VXGMO_NO_SYNCPOINT,
          VXMD* md = nullptr, VXLONG waitMs = 0, VXLONG bufferLength = 4096, VXLONG* dataLength = nullptr);
VXLONG inquireInt(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, Codes& codes);
std::string inquireText(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, VXLONG length, Codes& codes);

}  // namespace vx::qm::testing
