#include "qm/sqlite_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "platform/os/file_space.h"
#include "platform/os/os.h"

namespace vx::qm {
namespace {

// One descriptor per index file in the process, shared by every database
// handle on it and closed only after the last of them: closing a descriptor
// would drop the record locks SQLite holds on the index through its own.
struct IndexSpace {
  std::mutex lock;
  os::FileSpace file;
};

std::mutex registryLock;
std::map<std::string, std::weak_ptr<IndexSpace>>& registry() {
  static auto* spaces = new std::map<std::string, std::weak_ptr<IndexSpace>>;  // outlives static destructors
  return *spaces;
}

std::shared_ptr<IndexSpace> indexSpace(const std::string& path) {
  std::lock_guard guard(registryLock);
  auto& spaces = registry();
  if (auto known = spaces[path].lock()) return known;
  std::erase_if(spaces, [](const auto& entry) { return entry.second.expired(); });
  auto space = std::make_shared<IndexSpace>();
  spaces[path] = space;
  return space;
}

// The log record (see logRecord in the header). It is reached through the
// registered layer, not a static of this file: a program may hold two
// copies of this code (the library's and a test's own), and both use the
// layer the first of them registered (vfsName).
struct LogRecord {
  std::atomic<bool> recording{false};
  std::atomic<std::uint64_t> writes{0}, syncedUpTo{0}, syncs{0};
  std::mutex lock;
  std::map<std::int64_t, std::uint64_t> lastWrite;  // thread -> its last write's number
};

// What the registered layer carries: the system's layer beneath it and the
// record.
struct Layer {
  sqlite3_vfs* system = nullptr;
  LogRecord record;
};

LogRecord* recordOf(sqlite3_vfs* vfs) { return &static_cast<Layer*>(vfs->pAppData)->record; }
sqlite3_vfs* below(sqlite3_vfs* vfs) { return static_cast<Layer*>(vfs->pAppData)->system; }

// Our file: the system's file object follows it in the same allocation.
struct File {
  sqlite3_file base;
  sqlite3_file* real;
  std::shared_ptr<IndexSpace>* space;  // made at the first map of the index
  char* indexPath;                     // the database's path + "-shm"
  LogRecord* log;                      // for a database's log ("-wal")
  bool isLog;
  // A log's writes not yet passed on: one contiguous run of bytes from
  // heldAt (see holdWrite).
  char* held;
  int heldBytes;
  sqlite3_int64 heldAt;
  sqlite3_int64 logSize;  // the log's size as this handle last knew it
};


sqlite3_vfs* system() { return sqlite3_vfs_find(nullptr); }

sqlite3_file* real(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

// A commit writes each of its log frames as two writes, a 24-byte header
// and the page, so a commit of four pages cost eight system calls, made
// while the committer holds the writers' lock. The layer holds a log's
// contiguous writes in a buffer and passes them on as one write before
// anything could read them: before any other call on the log, and before
// any call on the shared-memory index, which is where a commit makes its
// frames visible (SQLite writes the index's header between two memory
// barriers, after the frames and only then). A process that dies with
// writes held loses frames no index names yet, as if it had died before
// writing them. Only writes within the log's present size are held: a
// write that grows the log may find the disk full, and must fail before
// the commit, not at its barrier, where no failure can be returned. (The
// size a handle knows is the one it saw at its open or wrote up to; no
// program of the queue manager shortens a log another one has open.)
// The system's layer writes at most 128 KiB - 1 bytes in one call (it
// masks larger counts), so a held run stays below that.
constexpr int kHeldCapacity = 64 * 1024;

// The log of this thread that holds writes. Only a writer writes frames,
// and a write transaction ends (commit or rollback) by giving up its lock
// in the index on the thread that began it (every transaction of the queue
// manager lives within one of its calls), so the held writes never outlive
// the transaction, and the index calls of the same thread are the ones that
// pass them on.
thread_local File* heldLog = nullptr;

void noteWrite(File* file) {
  LogRecord* record = file->log;
  if (record != nullptr && record->recording.load()) {
    std::lock_guard guard(record->lock);
    record->lastWrite[os::threadId()] = record->writes.fetch_add(1) + 1;
  }
}

// Passes a log's held writes on. A failure is the write's, reported by the
// call that found it; the held bytes are dropped either way.
int releaseHeld(File* file) {
  if (heldLog == file) heldLog = nullptr;
  if (file->heldBytes == 0) return SQLITE_OK;
  int bytes = file->heldBytes;
  file->heldBytes = 0;
  int rc = file->real->pMethods->xWrite(file->real, file->held, bytes, file->heldAt);
  if (rc == SQLITE_OK) noteWrite(file);
  return rc;
}

int writeThrough(File* file, const void* p, int n, sqlite3_int64 o) {
  int rc = file->real->pMethods->xWrite(file->real, p, n, o);
  if (rc == SQLITE_OK) {
    noteWrite(file);
    if (o + n > file->logSize) file->logSize = o + n;
  }
  return rc;
}

int releaseThreadHeld() { return heldLog != nullptr ? releaseHeld(heldLog) : SQLITE_OK; }

// A log write joins the held run when it continues it; otherwise the run
// is passed on and the write starts a new one. Writes too large to hold
// go straight through.
int holdWrite(File* file, const void* p, int n, sqlite3_int64 o) {
  if (file->heldBytes > 0 && (o != file->heldAt + file->heldBytes || file->heldBytes + n > kHeldCapacity)) {
    if (int rc = releaseHeld(file); rc != SQLITE_OK) return rc;
  }
  if (heldLog != nullptr && heldLog != file) {
    if (int rc = releaseHeld(heldLog); rc != SQLITE_OK) return rc;
  }
  bool holdable = n <= kHeldCapacity && o + n <= file->logSize;
  if (file->held == nullptr && holdable) file->held = static_cast<char*>(sqlite3_malloc(kHeldCapacity));
  if (file->held == nullptr || !holdable) {
    if (int rc = releaseHeld(file); rc != SQLITE_OK) return rc;
    return writeThrough(file, p, n, o);
  }
  if (file->heldBytes == 0) file->heldAt = o;
  std::memcpy(file->held + file->heldBytes, p, static_cast<std::size_t>(n));
  file->heldBytes += n;
  heldLog = file;
  return SQLITE_OK;
}

// Every call on a log but a write first passes the held writes on.
int released(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  return file->isLog ? releaseHeld(file) : SQLITE_OK;
}

int xClose(sqlite3_file* f) {
  File* file = reinterpret_cast<File*>(f);
  int held = released(f);
  sqlite3_free(file->held);
  file->held = nullptr;
  int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
  if (rc == SQLITE_OK) rc = held;
  // After the system's close, which has given up its own use of the index.
  delete file->space;
  file->space = nullptr;
  sqlite3_free(file->indexPath);
  file->indexPath = nullptr;
  return rc;
}
int xRead(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  if (int rc = released(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xRead(real(f), p, n, o);
}
int xWrite(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  File* file = reinterpret_cast<File*>(f);
  if (file->isLog) return holdWrite(file, p, n, o);
  // A write to the database itself (a checkpoint copying pages back) reads
  // the log first, which releases; the thread's held writes are released
  // here too, so that no write of another file overtakes them.
  if (int rc = releaseThreadHeld(); rc != SQLITE_OK) return rc;
  int rc = real(f)->pMethods->xWrite(real(f), p, n, o);
  if (rc == SQLITE_OK) noteWrite(file);
  return rc;
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) {
  if (int rc = released(f); rc != SQLITE_OK) return rc;
  File* file = reinterpret_cast<File*>(f);
  if (size < file->logSize) file->logSize = size;
  return real(f)->pMethods->xTruncate(real(f), size);
}
int xSync(sqlite3_file* f, int flags) {
  if (int rc = released(f); rc != SQLITE_OK) return rc;
  LogRecord* record = reinterpret_cast<File*>(f)->log;
  if (record != nullptr && !record->recording.load()) record = nullptr;
  std::uint64_t begun = record != nullptr ? record->writes.load() : 0;
  int rc = real(f)->pMethods->xSync(real(f), flags);
  if (record != nullptr && rc == SQLITE_OK) {
    std::uint64_t seen = record->syncedUpTo.load();
    while (seen < begun && !record->syncedUpTo.compare_exchange_weak(seen, begun)) {
    }
    record->syncs.fetch_add(1);
  }
  return rc;
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) {
  if (int rc = released(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xFileSize(real(f), size);
}
int xLock(sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); }
int xUnlock(sqlite3_file* f, int level) { return real(f)->pMethods->xUnlock(real(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return real(f)->pMethods->xCheckReservedLock(real(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) {
  if (int rc = released(f); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xFileControl(real(f), op, arg);
}
int xSectorSize(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int xShmLock(sqlite3_file* f, int offset, int n, int flags) {
  if (int rc = releaseThreadHeld(); rc != SQLITE_OK) return rc;
  return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) {
  // The barrier has no result. The held writes lie within the log's size,
  // so no full disk fails them; should one fail all the same (an I/O
  // error), it is tried once more before the index names the frames.
  if (File* log = heldLog; log != nullptr) {
    int bytes = log->heldBytes;
    sqlite3_int64 at = log->heldAt;
    if (releaseHeld(log) != SQLITE_OK && log->real->pMethods->xWrite(log->real, log->held, bytes, at) == SQLITE_OK) {
      noteWrite(log);
    }
  }
  real(f)->pMethods->xShmBarrier(real(f));
}
int xShmUnmap(sqlite3_file* f, int deleteFlag) {
  releaseThreadHeld();
  return real(f)->pMethods->xShmUnmap(real(f), deleteFlag);
}
int xFetch(sqlite3_file* f, sqlite3_int64 o, int n, void** pp) { return real(f)->pMethods->xFetch(real(f), o, n, pp); }
int xUnfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

int xShmMap(sqlite3_file* f, int region, int regionSize, int extend, void volatile** pp) {
  if (int rc = releaseThreadHeld(); rc != SQLITE_OK) return rc;
  File* file = reinterpret_cast<File*>(f);
  sqlite3_file* r = file->real;
  // First without growing: this opens the index (a first user resets it)
  // and maps the region when it exists already.
  int rc = r->pMethods->xShmMap(r, region, regionSize, 0, pp);
  if (rc != SQLITE_OK || (*pp == nullptr && !extend) || file->indexPath == nullptr) return rc;
  if (file->space == nullptr) file->space = new std::shared_ptr<IndexSpace>(indexSpace(file->indexPath));
  IndexSpace& space = **file->space;
  {
    std::lock_guard guard(space.lock);
    // Also for a region that exists: another program may have grown it
    // with holes. A region that cannot be backed is not handed out (SQLite
    // would keep the pointer and touch the holes later).
    os::Status allocated = space.file.isOpen() ? os::Status() : space.file.open(file->indexPath);
    if (allocated.ok()) {
      allocated = space.file.allocate(static_cast<std::uint64_t>(region + 1) * static_cast<std::uint64_t>(regionSize));
    }
    if (!allocated.ok()) {
      *pp = nullptr;
      return allocated.error() == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_SHMSIZE;
    }
  }
  if (*pp != nullptr) return SQLITE_OK;
  return r->pMethods->xShmMap(r, region, regionSize, extend, pp);
}

const sqlite3_io_methods kMethods = {
    3,          xClose,     xRead,       xWrite,       xTruncate,   xSync,
    xFileSize,  xLock,      xUnlock,     xCheckReservedLock,        xFileControl,
    xSectorSize, xDeviceCharacteristics, xShmMap,      xShmLock,    xShmBarrier,
    xShmUnmap,  xFetch,     xUnfetch,
};

int xOpen(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
  File* file = reinterpret_cast<File*>(f);
  file->base.pMethods = nullptr;
  file->real = reinterpret_cast<sqlite3_file*>(file + 1);
  file->space = nullptr;
  file->indexPath = nullptr;
  file->isLog = (flags & SQLITE_OPEN_WAL) != 0;
  file->log = file->isLog ? recordOf(vfs) : nullptr;
  file->held = nullptr;
  file->heldBytes = 0;
  file->heldAt = 0;
  sqlite3_vfs* sys = below(vfs);
  int rc = sys->xOpen(sys, name, file->real, flags, outFlags);
  if (file->real->pMethods == nullptr) return rc;
  if ((flags & SQLITE_OPEN_MAIN_DB) && name != nullptr) file->indexPath = sqlite3_mprintf("%s-shm", name);
  file->base.pMethods = &kMethods;
  file->logSize = 0;
  if (file->isLog && file->real->pMethods->xFileSize(file->real, &file->logSize) != SQLITE_OK) file->logSize = 0;
  return rc;
}

int xDelete(sqlite3_vfs* v, const char* name, int sync) {
  auto* sys = below(v);
  return sys->xDelete(sys, name, sync);
}
int xAccess(sqlite3_vfs* v, const char* name, int flags, int* out) {
  auto* sys = below(v);
  return sys->xAccess(sys, name, flags, out);
}
int xFullPathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  auto* sys = below(v);
  return sys->xFullPathname(sys, name, n, out);
}
void* xDlOpen(sqlite3_vfs* v, const char* name) {
  auto* sys = below(v);
  return sys->xDlOpen(sys, name);
}
void xDlError(sqlite3_vfs* v, int n, char* out) {
  auto* sys = below(v);
  sys->xDlError(sys, n, out);
}
void (*xDlSym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  auto* sys = below(v);
  return sys->xDlSym(sys, handle, symbol);
}
void xDlClose(sqlite3_vfs* v, void* handle) {
  auto* sys = below(v);
  sys->xDlClose(sys, handle);
}
int xRandomness(sqlite3_vfs* v, int n, char* out) {
  auto* sys = below(v);
  return sys->xRandomness(sys, n, out);
}
int xSleep(sqlite3_vfs* v, int micros) {
  auto* sys = below(v);
  return sys->xSleep(sys, micros);
}
int xCurrentTime(sqlite3_vfs* v, double* out) {
  auto* sys = below(v);
  return sys->xCurrentTime(sys, out);
}
int xGetLastError(sqlite3_vfs* v, int n, char* out) {
  auto* sys = below(v);
  return sys->xGetLastError ? sys->xGetLastError(sys, n, out) : 0;
}
int xCurrentTimeInt64(sqlite3_vfs* v, sqlite3_int64* out) {
  auto* sys = below(v);
  if (sys->iVersion >= 2 && sys->xCurrentTimeInt64) return sys->xCurrentTimeInt64(sys, out);
  double days = 0;
  int rc = sys->xCurrentTime(sys, &days);
  *out = static_cast<sqlite3_int64>(days * 86400000.0);
  return rc;
}

}  // namespace

namespace logRecord {
namespace {
LogRecord* active() {
  sqlite3_vfs* vfs = vfsName() != nullptr ? sqlite3_vfs_find(vfsName()) : nullptr;
  return vfs != nullptr ? recordOf(vfs) : nullptr;
}
}  // namespace

void start() {
  LogRecord* record = active();
  if (record == nullptr) return;
  record->recording.store(false);
  std::lock_guard guard(record->lock);
  record->lastWrite.clear();
  record->writes.store(0);
  record->syncedUpTo.store(0);
  record->syncs.store(0);
  record->recording.store(true);
}

void stop() {
  if (LogRecord* record = active()) record->recording.store(false);
}

bool callerWritesSynced() {
  LogRecord* record = active();
  if (record == nullptr) return false;
  std::lock_guard guard(record->lock);
  auto mine = record->lastWrite.find(os::threadId());
  return mine == record->lastWrite.end() || mine->second <= record->syncedUpTo.load();
}

std::uint64_t syncs() {
  LogRecord* record = active();
  return record != nullptr ? record->syncs.load() : 0;
}

}  // namespace logRecord

const char* vfsName() {
  static const char* name = [] () -> const char* {
    // Before SQLite starts (finding a layer starts it): without the memory
    // statistics nobody reads, each of SQLite's allocations skips a global
    // mutex. Once SQLite runs (a host that uses it too), this changes
    // nothing and is refused harmlessly.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // A program that holds two copies of this code (the library's and a
    // test's own) uses the layer that the first of them registered, so
    // that the process has one descriptor per index file and one record.
    if (sqlite3_vfs* registered = sqlite3_vfs_find("vxqm")) return registered->zName;
    sqlite3_vfs* sys = system();
    if (sys == nullptr) return nullptr;
    static sqlite3_vfs vfs{};
    static Layer layer;
    layer.system = sys;
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File)) + sys->szOsFile;
    vfs.mxPathname = sys->mxPathname;
    vfs.zName = "vxqm";
    vfs.pAppData = &layer;
    vfs.xOpen = xOpen;
    vfs.xDelete = xDelete;
    vfs.xAccess = xAccess;
    vfs.xFullPathname = xFullPathname;
    vfs.xDlOpen = xDlOpen;
    vfs.xDlError = xDlError;
    vfs.xDlSym = xDlSym;
    vfs.xDlClose = xDlClose;
    vfs.xRandomness = xRandomness;
    vfs.xSleep = xSleep;
    vfs.xCurrentTime = xCurrentTime;
    vfs.xGetLastError = xGetLastError;
    vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
    return sqlite3_vfs_register(&vfs, 0) == SQLITE_OK ? vfs.zName : nullptr;
  }();
  return name;
}

}  // namespace vx::qm
