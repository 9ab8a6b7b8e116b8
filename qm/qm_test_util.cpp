/*
 * Lets one set of tests run against either store of the queue manager, and wraps the calls in
 * short forms. Two environment variables steer it: VXQM_TEST_STORE picks the store and VXQM_PG
 * names the PostgreSQL server, and both are read afresh at each use. A ScratchRoot therefore comes
 * first: it redirects VXQM_ROOT, and on PostgreSQL VXQM_PG too, and the administration functions
 * that follow then reach its private queue manager. The call wrappers at the end know nothing of
 * the store; they fill in default structures and hand back completion and reason codes.
 */
#include "qm/qm_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/admin.h"
#include "qm/paths.h"
#include "qm/pg_admin.h"
#include "qm/pg_schema.h"
#include "qm/pg_client.h"

namespace vx::qm::testing {

namespace {
// An empty TMPDIR counts as unset; otherwise the paths built from it would start at the file
// system's root.
std::string temporaryDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}
// Shared by ScratchRoot and SmallDisk. Together with the process id it keeps names apart, both
// within one program and between programs running at once.
int counter = 0;

// Appends to `settings`: "max-depth=3,target=Q" adds {max-depth, 3} and {target, Q}. Only the
// first '=' splits, so "a=b=c" gives a the value "b=c". An item without '=' is skipped silently,
// and a value cannot contain a comma.
void parseSettings(const std::string& options, Settings& settings) {
  std::stringstream in(options);
  std::string item;
  while (std::getline(in, item, ',')) {
    std::size_t eq = item.find('=');
    if (eq != std::string::npos) settings.emplace_back(item.substr(0, eq), item.substr(eq + 1));
  }
}
}  // namespace

bool onPostgres() {
  const char* store = std::getenv("VXQM_TEST_STORE");
  return store != nullptr && std::string(store) == "pg";
}

namespace {
// An admin connection to the server $VXQM_PG names now.
bool pgAdmin(pg::PgAdmin& admin, std::string& error) {
  // Read at each call and not cached, because ScratchRoot changes the variable during its
  // lifetime.
  const char* server = std::getenv("VXQM_PG");
  return admin.connect(server != nullptr ? server : "", error);
}
}  // namespace

// Compares two views of each recorded connection: whether its client process still exists here,
// and whether its server backend is still listed in pg_stat_activity. It reports nothing: a server
// that cannot be reached or a failed query just ends or shortens the wait.
void settleDeadSessions() {
  if (!onPostgres()) return;
  const char* server = std::getenv("VXQM_PG");
  pg::Session s;
  if (server == nullptr || !s.connect(server)) return;
  pg::Result qms = s.run("SELECT name FROM vxqm.queue_managers");
  if (!s.check(qms)) return;
  // One deadline of 5,000,000 microseconds is shared by all connections of all queue managers, so
  // many dead ones do not add up to a longer wait.
  const std::int64_t deadline = os::monotonicMicros() + 5000 * 1000;
  for (int i = 0; i < qms.rows(); ++i) {
    // Each queue manager has its own schema with its own connections table. One that cannot be
    // read is skipped, and the rest are still looked at.
    pg::Result rows = s.run("SELECT pid, backend FROM " + pg::schemaOf(qms.text(i, 0)) + ".connections");
    if (!s.check(rows)) continue;
    for (int r = 0; r < rows.rows(); ++r) {
      // A living client keeps its session, so waiting for that one would only use up the deadline.
      if (os::processExists(rows.integer(r, 0))) continue;
      while (os::monotonicMicros() < deadline) {
        pg::Result live = s.run("SELECT count(*) FROM pg_stat_activity WHERE pid = ($1::int8)::int4", {rows.integer(r, 1)});
        // A failed look ends the wait for this connection just as a count of zero does.
        if (!s.check(live) || live.integer(0, 0) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
  }
}

// This and the next three functions follow one pattern: SQLite goes straight to qm/admin.h, while
// PostgreSQL makes a new admin connection for each call. `error` may thus come from the connecting
// or from the operation itself.
bool stopQueueManager(const std::string& name, std::string& error) {
  if (!onPostgres()) return vx::qm::stopQueueManager(name, error);
  pg::PgAdmin admin;
  return pgAdmin(admin, error) && admin.stopQueueManager(name, error);
}

bool startQueueManager(const std::string& name, std::string& error) {
  if (!onPostgres()) return vx::qm::startQueueManager(name, error);
  pg::PgAdmin admin;
  return pgAdmin(admin, error) && admin.startQueueManager(name, error);
}

bool createQueueManager(const std::string& name, bool makeDefault, std::string& error, const std::string& group) {
  // PostgreSQL keeps access to its queue managers in its own roles.
  if (!onPostgres()) return vx::qm::createQueueManager(name, makeDefault, error, group);
  pg::PgAdmin admin;
  return pgAdmin(admin, error) && admin.createQueueManager(name, makeDefault, error);
}

bool deleteQueueManager(const std::string& name, std::string& error) {
  if (!onPostgres()) return vx::qm::deleteQueueManager(name, error);
  pg::PgAdmin admin;
  return pgAdmin(admin, error) && admin.deleteQueueManager(name, error);
}

// The PostgreSQL side yields a bool, which is turned into 0 or EIO to match the SQLite form; its
// error text is dropped.
int setDefaultQueueManager(const std::string& name) {
  if (!onPostgres()) return vx::qm::setDefaultQueueManager(name);
  pg::PgAdmin admin;
  std::string error;
  return pgAdmin(admin, error) && pg::setDefaultQueueManager(admin.session(), name, error) ? 0 : EIO;
}

// Opens only the member that belongs to the current store. The other methods choose again at each
// call, so VXQM_TEST_STORE must not change between open() and the last use of the session.
bool AdminSession::open(const std::string& name, std::string& error) {
  if (!onPostgres()) return sqlite_.open(name, error);
  return pgAdmin(pg_, error) && pg_.open(name, error);
}
bool AdminSession::defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                               std::string& error) {
  return onPostgres() ? pg_.defineQueue(queue, type, settings, error) : sqlite_.defineQueue(queue, type, settings, error);
}
bool AdminSession::alterQueue(const std::string& queue, const Settings& settings, std::string& error) {
  return onPostgres() ? pg_.alterQueue(queue, settings, error) : sqlite_.alterQueue(queue, settings, error);
}
bool AdminSession::alterQueueManager(const Settings& settings, std::string& error) {
  return onPostgres() ? pg_.alterQueueManager(settings, error) : sqlite_.alterQueueManager(settings, error);
}
bool AdminSession::deleteQueue(const std::string& queue, bool purge, std::string& error) {
  return onPostgres() ? pg_.deleteQueue(queue, purge, error) : sqlite_.deleteQueue(queue, purge, error);
}
bool AdminSession::purge(const std::string& queue, std::int64_t& removed, std::string& error) {
  return onPostgres() ? pg_.purge(queue, removed, error) : sqlite_.purge(queue, removed, error);
}
bool AdminSession::showQueue(const std::string& queue, ShownAttributes& out, std::string& error) {
  return onPostgres() ? pg_.showQueue(queue, out, error) : sqlite_.showQueue(queue, out, error);
}
bool AdminSession::showQueueManager(ShownAttributes& out, std::string& error) {
  return onPostgres() ? pg_.showQueueManager(out, error) : sqlite_.showQueueManager(out, error);
}
bool AdminSession::browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
                          std::int64_t& total, std::string& error) {
  return onPostgres() ? pg_.browse(queue, out, limit, total, error) : sqlite_.browse(queue, out, limit, total, error);
}
bool AdminSession::listConnections(std::vector<ConnectionSummary>& out, std::string& error) {
  return onPostgres() ? pg_.listConnections(out, error) : sqlite_.listConnections(out, error);
}

ScratchRoot::ScratchRoot(const std::string& name, const std::string& parent) : name_(name) {
  path_ = (parent.empty() ? temporaryDirectory() : parent) + "/vxqm-test-" + std::to_string(os::processId()) + "-" +
          std::to_string(++counter);
  // Process ids are reused, so a run that ended without its destructor may have left a directory
  // of this very name.
  os::removeTree(path_);
  os::setEnv("VXQM_ROOT", path_.c_str());
  std::string error;
  if (onPostgres()) {
    const char* server = std::getenv("VXQM_PG");
    // Kept before VXQM_PG is replaced: the destructor needs it to drop the database and to restore
    // the variable.
    server_ = server != nullptr ? server : "";
    database_ = "vxt_" + std::to_string(os::processId()) + "_" + std::to_string(counter);
    pg::Session s;
    pg::PgAdmin admin;
    // The database is added as a key=value pair, for example "host=h dbname=vxt_42_1", so VXQM_PG
    // should hold that form too.
    const std::string mine = server_ + " dbname=" + database_;
    // The order matters: the database is created over a session on the original server, and only
    // then can the admin connect to it. Its name is made of lower-case letters, digits and
    // underscores, so it needs no quoting in SQL.
    if (!s.connect(server_) || !s.check(s.exec("CREATE DATABASE " + database_)) || !admin.connect(mine, error) ||
        !admin.createQueueManager(name, true, error)) {
      std::fprintf(stderr, "cannot create queue manager %s on PostgreSQL: %s %s\n", name.c_str(), s.error().c_str(),
                   error.c_str());
      // A constructor has no result to report failure with, and no test could go on without its
      // queue manager. Destructors do not run on abort, so the directory stays behind.
      std::abort();
    }
    os::setEnv("VXQM_PG", mine.c_str());
    return;
  }
  if (!vx::qm::createQueueManager(name, true, error)) {
    std::fprintf(stderr, "cannot create queue manager %s: %s\n", name.c_str(), error.c_str());
    std::abort();
  }
}

ScratchRoot::~ScratchRoot() {
  os::removeTree(path_);
  // The name is set only on PostgreSQL, so an empty one means there is no database to drop.
  if (database_.empty()) return;
  os::setEnv("VXQM_PG", server_.c_str());
  // Connects with the original settings, since PostgreSQL refuses to drop the database a session
  // is itself connected to.
  pg::Session s;
  // Connections a test left open (a child it killed) are ended with it.
  if (s.connect(server_)) s.exec("DROP DATABASE IF EXISTS " + database_ + " WITH (FORCE)");
}

// Uses a session of its own for each call, opened on the queue manager this root created, so a
// test need not hold an AdminSession.
void ScratchRoot::define(const std::string& queue, const std::string& type, const std::string& options) {
  Settings settings;
  parseSettings(options, settings);
  std::string error;
  if (onPostgres()) {
    pg::PgAdmin admin;
    const char* server = std::getenv("VXQM_PG");
    if (!admin.connect(server != nullptr ? server : "", error) || !admin.open(name_, error) ||
        !admin.defineQueue(queue, type, settings, error)) {
      std::fprintf(stderr, "cannot define %s: %s\n", queue.c_str(), error.c_str());
      std::abort();
    }
    return;
  }
  vx::qm::AdminSession s;
  if (!s.open(name_, error) || !s.defineQueue(queue, type, settings, error)) {
    std::fprintf(stderr, "cannot define %s: %s\n", queue.c_str(), error.c_str());
    std::abort();
  }
}

// Goes in steps: image file, file system, mount point, mount. The first that fails leaves its
// program's output in reason_ and mounted_ false; the destructor clears up what was made so far.
SmallDisk::SmallDisk(int megabytes) {
  std::string base = temporaryDirectory() + "/vxqm-disk-" + std::to_string(os::processId()) + "-" +
                     std::to_string(++counter);
  image_ = base + ".img";
  mountPoint_ = base + ".mnt";
  // truncate makes a sparse file, which takes real space only as it is written. mkfs.ext4 needs -F
  // because the image is no block device, and the second try by full path serves a PATH without
  // /sbin.
  std::string output;
  // No blocks are reserved for root, so root fills it like anyone else.
  if (os::runProgram({"truncate", "-s", std::to_string(megabytes) + "M", image_}, output) != 0 ||
      (os::runProgram({"mkfs.ext4", "-q", "-F", "-m", "0", image_}, output) != 0 &&
       os::runProgram({"/sbin/mkfs.ext4", "-q", "-F", "-m", "0", image_}, output) != 0)) {
    reason_ = "cannot make an ext4 image: " + output;
    return;
  }
  if (os::makeDirectories(mountPoint_) != 0 ||
      os::runProgram({"mount", "-o", "loop", image_, mountPoint_}, output) != 0) {
    reason_ = "cannot mount a loop file system (root and loop devices needed): " + output;
    return;
  }
  mounted_ = true;
}

SmallDisk::~SmallDisk() {
  std::string output;
  // Must come before the tree is removed, as a mount point in use cannot be deleted. The lazy form
  // (-l) detaches it even while a file on it is still open.
  if (mounted_) os::runProgram({"umount", "-l", mountPoint_}, output);
  os::removeTree(mountPoint_);
  os::removeFile(image_);
}

// Call it only when mounted() is true, so that the filler lands on the small file system and not
// on the one beneath.
void SmallDisk::fill() {
  os::AppendFile filler;
  if (filler.open(mountPoint_ + "/filler") != 0) return;
  // Large writes first, then small ones for the last free blocks.
  for (std::size_t chunk : {std::size_t{1} << 20, std::size_t{64} << 10, std::size_t{1} << 10, std::size_t{64}}) {
    std::string block(chunk, 'f');
    // Repeats one size until a write is refused, then the next smaller size uses what that one
    // could not, from 1 MiB down to 64 bytes.
    while (filler.write(block)) {
    }
  }
}

void SmallDisk::release() { os::removeFile(mountPoint_ + "/filler"); }

bool SmallDisk::remount(bool readOnly) {
  std::string output;
  return os::runProgram({"mount", "-o", readOnly ? "remount,ro" : "remount,rw", mountPoint_}, output) == 0;
}

// "TQM" gets 45 blanks after it; a name longer than 48 characters is cut.
std::string nameField(const std::string& name) {
  std::string field = name.substr(0, 48);
  field.resize(48, ' ');
  return field;
}

VXHCONN connect(const std::string& qm, Codes& codes) {
  VXHCONN hconn = VXHC_UNUSABLE_HCONN;
  std::string field = nameField(qm);
  VXCONN(field.data(), &hconn, &codes.cc, &codes.rc);
  return hconn;
}

// The descriptor is copied out whether or not the open succeeded, so `odOut` shows what the call
// left in it.
VXHOBJ open(VXHCONN hconn, const std::string& queue, VXLONG options, Codes& codes, VXOD* odOut) {
  VXOD od = VXOD_DEFAULT;
  setField(od.Name, sizeof od.Name, queue);
  VXHOBJ hobj = VXHO_NONE;
  VXOPEN(hconn, &od, options, &hobj, &codes.cc, &codes.rc);
  if (odOut != nullptr) *odOut = od;
  return hobj;
}

// A caller's `md` is handed to VXPUT itself, not a copy, so whatever the call writes there is seen
// by the caller and carried into a next put with the same one.
Codes put(VXHCONN hconn, VXHOBJ hobj, const std::string& text, VXLONG pmoOptions, VXMD* md) {
  VXMD local = VXMD_DEFAULT;
  VXMD* m = md ? md : &local;
  VXPMO pmo = VXPMO_DEFAULT;
  pmo.Options = pmoOptions;
  Codes c;
  VXPUT(hconn, hobj, m, &pmo, static_cast<VXLONG>(text.size()), text.data(), &c.cc, &c.rc);
  return c;
}

Codes get(VXHCONN hconn, VXHOBJ hobj, std::string& text, VXLONG gmoOptions, VXMD* md, VXLONG waitMs,
          VXLONG bufferLength, VXLONG* dataLength) {
  VXMD local = VXMD_DEFAULT;
  VXMD* m = md ? md : &local;
  VXGMO gmo = VXGMO_DEFAULT;
  gmo.Options = gmoOptions;
  gmo.WaitInterval = waitMs;
  // At least one byte, so that data() points at real storage even for a length of 0; VXGET is
  // still told the caller's own bufferLength.
  std::vector<char> buffer(static_cast<std::size_t>(bufferLength > 0 ? bufferLength : 1));
  VXLONG length = -1;
  Codes c;
  VXGET(hconn, hobj, m, &gmo, bufferLength, buffer.data(), &length, &c.cc, &c.rc);
  text.clear();
  // The length may exceed the buffer when a message was truncated: 10000 with a buffer of 4096
  // gives 4096 bytes of text, while `dataLength` receives 10000. After a failed call the text is
  // empty.
  if (c.cc != VXCC_FAILED && length >= 0) {
    text.assign(buffer.data(), static_cast<std::size_t>(std::min(length, bufferLength)));
  }
  if (dataLength != nullptr) *dataLength = length;
  return c;
}

// Asks for one selector and one integer, with no character buffer. The value stays VXIAV_UNDEFINED
// if the call does not set it, so check `codes` first.
VXLONG inquireInt(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, Codes& codes) {
  VXLONG value = VXIAV_UNDEFINED;
  VXINQ(hconn, hobj, 1, &selector, 1, &value, 0, nullptr, &codes.cc, &codes.rc);
  return value;
}

// `length` is the size of the character attribute and must not be negative. The buffer starts
// zeroed, so a failed call that writes nothing leaves only zero bytes for fieldText.
std::string inquireText(VXHCONN hconn, VXHOBJ hobj, VXLONG selector, VXLONG length, Codes& codes) {
  std::vector<char> chars(static_cast<std::size_t>(length));
  VXINQ(hconn, hobj, 1, &selector, 0, nullptr, length, chars.data(), &codes.cc, &codes.rc);
  return fieldText(chars.data(), chars.size());
}

}  // namespace vx::qm::testing
