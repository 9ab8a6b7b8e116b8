// The SQLite file layer of the queue manager's databases: the system's own
// layer, except that the shared-memory index beside a database in WAL mode
// has its disk blocks allocated before SQLite maps them.
//
// SQLite grows that index by writing one byte per 4 KiB page; on a file
// system with smaller blocks the rest of each page stays a hole, and the
// first store into a hole on a full disk kills the process with SIGBUS. Here
// every region is allocated first, so a full disk gives SQLITE_FULL instead.
// Thread-safety: vfsName() is thread-safe; the layer itself is as
// thread-safe as the system's.
#pragma once

namespace vx::qm {

// The name of the layer for sqlite3_open_v2, registered at the first call;
// nullptr (the default layer) when it could not be registered.
const char* vfsName();

}  // namespace vx::qm
