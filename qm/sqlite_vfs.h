// The SQLite file layer of the queue manager's databases: the system's own
// layer, except that the shared-memory index beside a database in WAL mode
// has its disk blocks allocated before SQLite maps them.
//
// SQLite grows that index by writing one byte per 4 KiB page; on a file
// system with smaller blocks the rest of each page stays a hole, and the
// first store into a hole on a full disk kills the process with SIGBUS. Here
// every region is allocated first, so a full disk gives SQLITE_FULL instead.
// A log's contiguous writes within its present size are gathered and passed
// on as one write before the commit makes them visible in the index (a
// commit of a few pages then costs one system call, not two per page).
// The layer also keeps, on request, a record of the log files' writes and
// syncs (logRecord below).
// Thread-safety: vfsName() is thread-safe; the layer itself is as
// thread-safe as the system's, provided a write transaction ends on the
// thread that began it.
#pragma once

#include <cstdint>

namespace vx::qm {

// The name of the layer for sqlite3_open_v2, registered at the first call;
// nullptr (the default layer) when it could not be registered.
const char* vfsName();

// A record of the writes to and syncs of the databases' log files ("-wal")
// in this process, kept by the file layer for the tests of the shared log
// flush: while it records, every completed write to a log is numbered, and
// every completed sync of a log covers the writes numbered before the sync
// began. Thread-safe.
namespace logRecord {
// Begins a new record (forgetting the one before).
void start();
void stop();
// True when every log write that the calling thread completed since start()
// is covered by a completed sync.
bool callerWritesSynced();
// The syncs of logs completed since start().
std::uint64_t syncs();
}  // namespace logRecord

}  // namespace vx::qm
