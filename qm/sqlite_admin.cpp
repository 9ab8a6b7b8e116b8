/*
 * Creates, deletes, starts, stops, backs up, restores and lists queue managers, and administers
 * the queues, messages and connections inside one. A queue manager is a directory under the root
 * with an SQLite database and a few shared files. Create and restore build it in a scratch
 * directory while holding the root lock, then rename it into place. An AdminSession works on one
 * queue manager: open comes first and fills the name, database handle, wake-up block and liveness
 * file that the other methods share. Changes run in a write transaction, and waiting processes are
 * notified after its commit, so that they find the new state.
 */
#include "qm/admin.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <set>

#include "binding/vxapi.h"
#include "platform/os/file_mode.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/admin_settings.h"
#include "qm/attributes.h"
#include "qm/call_rules.h"
#include "qm/sqlite_session.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm {

namespace {

// One lock serves all queue managers under the root. Create, restore and delete take it; start,
// stop and backup do not, and rely on the database's own transactions.
std::string rootLockPath() { return rootDirectory() + "/.lock"; }

// A plain SQLite handle on a file outside any queue manager (a backup),
// closed at destruction. Backups are ordinary rollback-journal databases in
// the default file layer: they are single files, never shared while in use.
class PlainDatabase {
 public:
  PlainDatabase() = default;
  // Needed after a failed open too: SQLite normally hands back a handle even then, to carry the
  // error message, and it has to be closed. Closing a null handle does nothing.
  ~PlainDatabase() { sqlite3_close_v2(db_); }
  PlainDatabase(const PlainDatabase&) = delete;
  PlainDatabase& operator=(const PlainDatabase&) = delete;
  bool open(const std::string& path, int flags, std::string& error) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      error = path + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : "cannot open");
      return false;
    }
    // Another process's lock on the file is waited for up to 10000 ms before a statement fails as
    // busy.
    sqlite3_busy_timeout(db_, 10000);
    return true;
  }
  sqlite3* handle() const { return db_; }
  bool exec(const char* sql, std::string& error) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    error = sqlite3_errmsg(db_);
    return false;
  }
  // The integer the one-row statement `sql` gives, or -1.
  std::int64_t integer(const char* sql) {
    // Both failures, a statement that does not prepare and one that gives no row, leave v at -1. A
    // file that is no database at all ends here too, because SQLite reads the header at the first
    // statement and not at the open. Finalizing a null statement does nothing.
    sqlite3_stmt* stmt = nullptr;
    std::int64_t v = -1;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      v = sqlite3_column_int64(stmt, 0);
    }
    sqlite3_finalize(stmt);
    return v;
  }

 private:
  sqlite3* db_ = nullptr;
};

// Copies database `from` into `to` with SQLite's online backup, in one step:
// the whole copy is made inside one read transaction of `from`, so it is one
// consistent snapshot however many writers go on meanwhile (a copy in
// several steps would start over whenever another process writes).
bool copyDatabase(sqlite3* from, sqlite3* to, std::string& error) {
  sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
  if (backup == nullptr) {
    error = sqlite3_errmsg(to);
    return false;
  }
  // A page count of -1 copies all remaining pages in this one call, so anything but SQLITE_DONE
  // means the copy is incomplete.
  int step = sqlite3_backup_step(backup, -1);
  // Finish has to run whatever the step gave, as it frees the backup object. Both results are
  // looked at because finish does not report a step that ended busy or locked: it would return
  // SQLITE_OK over an incomplete copy.
  int finish = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE || finish != SQLITE_OK) {
    error = sqlite3_errstr(step != SQLITE_DONE ? step : finish);
    return false;
  }
  return true;
}

// Every message row's state but the depth rows', counted into the depth.
const std::string kRecountDepthsSql =
    "UPDATE messages SET msg_seq = (SELECT count(*) FROM messages m WHERE m.qid = -messages.qid AND m.state IN (" +
    sqlState(kVisible) + ", " + sqlState(kPutInUnit) + ", " + sqlState(kGotInUnit) + ")) WHERE state = " +
    sqlState(kDepthRow);

// The wake-up block, liveness file and reserve of a queue manager being made
// in `scratch`, with the modes of its kind.
os::Status makeSharedFiles(const std::string& scratch, Wakeup& wakeup, os::LivenessFile& live) {
  // The first failure skips the rest and is what the caller gets. The modes come last, when the
  // files that are to receive them exist.
  os::Status st = wakeup.open(scratch + "/wakeup");
  if (st.ok()) st = live.attach(scratch + "/live");
  if (st.ok()) st = makeReserve(scratch + "/reserve");
  if (st.ok()) st = secureQueueManagerFiles(scratch);
  return st;
}

// The suffixes are those of SQLite's side files. They must go together with the main file: a
// journal or log left behind could be replayed into a new database made under the same path.
// Results are ignored since most of these files are usually absent.
void removeDatabaseFiles(const std::string& path) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) (void)os::file::remove(path + suffix);
}

// The value of attribute `a` in the row `s` stands on, as shown.
ShownAttribute shownValue(const std::string& label, const Attribute& a, const Statement& s) {
  // Reads column 0, so the statement must select the attribute's column first, and it must not be
  // reset until this has returned.
  if (a.character) return {label, s.text(0), false};
  return shownNumber(label, a, s.integer(0));
}

// Readies the making of queue manager `name` (a create or a restore): the
// root exists, `lock` holds its lock, so makes and deletes take turns, no
// queue manager of that name exists (else the refusal ends with `hint`),
// and `scratch` names this process's empty place beside it to build in. A
// queue manager built there and renamed into place is never visible half
// made under its name.
bool prepareNewQueueManager(const std::string& name, const std::string& hint, os::FileLock& lock,
                            std::string& scratch, std::string& error) {
  // The order matters: the lock file lies in the root directory, so the root has to exist before
  // the lock can be taken, and the name is checked under the lock so that no other create or
  // restore can take it afterwards.
  if (os::Status made = os::directory::create(rootDirectory()); !made.ok()) {
    error = "cannot create " + rootDirectory() + ": " + os::errorText(made.error());
    return false;
  }
  if (os::Status locked = lock.acquire(rootLockPath()); !locked.ok()) {
    error = "cannot lock " + rootLockPath() + ": " + os::errorText(locked.error());
    return false;
  }
  if (os::pathExists(queueManagerDirectory(name))) {
    error = "queue manager " + name + " already exists" + hint;
    return false;
  }
  // For name A and process 4711 this ends in "/.new-A-4711". Hyphens are outside the characters a
  // queue manager name may have, so listQueueManagers passes the scratch directory over. A tree
  // already there can only be left from an earlier process with the same number, and is removed.
  scratch = rootDirectory() + "/.new-" + name + "-" + std::to_string(os::processId());
  (void)os::directory::removeTree(scratch);
  return true;
}

// Flips the running flag for start and stop. Asking for the state the queue manager is already in
// succeeds without writing anything. Otherwise the flag and, at a start, the removal of
// non-persistent messages are committed together, so no one sees a started queue manager that
// still holds them.
bool setRunning(const std::string& name, bool running, std::string& error) {
  if (!validName(name) || !os::pathExists(databasePath(name))) {
    error = "no queue manager named '" + name + "'";
    return false;
  }
  Database db;
  Wakeup wakeup;
  os::LivenessFile live;
  if (!db.open(databasePath(name), false)) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  // The flag is read inside the write transaction, so two starts at once cannot both find it 0 and
  // both clear messages; the second would delete those put after the first.
  WriteTransaction tx(db);
  Statement* state = db.cached("SELECT running FROM qmgr");
  if (!tx.ok() || state == nullptr || !state->step()) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  bool was = state->integer(0) != 0;
  // The value is copied out before the reset, which gives up the row. Resetting at once also keeps
  // the cached statement from holding its read open over the writes that follow.
  state->reset();
  // A stop goes ahead without the wake-up block: connections whose block
  // was removed notice that by themselves. A start makes missing files
  // again once no connection is left.
  os::Status files = running ? openSharedFiles(db, name, wakeup, &live) : wakeup.open(wakeupPath(name), false);
  if (running && !files.ok()) {
    error = "queue manager " + name + ": cannot open its shared files: " + os::errorText(files.error());
    return false;
  }
  // Starting a running queue manager is no restart: its messages stay.
  if (was == running) return true;
  Statement* s = db.cached("UPDATE qmgr SET running = ?");
  if (s == nullptr || s->bind(1, running ? 1 : 0).run() != SQLITE_DONE) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  if (running) {
    // A restart: non-persistent messages are gone, and depths follow.
    if (db.exec("DELETE FROM messages WHERE persistent = 0") != SQLITE_OK ||
        db.exec(kRecountDepthsSql.c_str()) != SQLITE_OK) {
      error = "queue manager " + name + ": " + db.error();
      return false;
    }
  }
  if (!tx.commit()) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  // Both branches follow the commit. A connection that reacts to the new generation has to find
  // the stopped flag already in the database, and clearing up dead connections is separate work on
  // a queue manager that has started.
  if (running) {
    recoverDeadConnections(db, live, wakeup, 0);
  } else if (wakeup.isOpen()) {
    // The check is needed because a stop carries on when the wake-up block could not be opened.
    wakeup.bumpGeneration();
  }
  return true;
}

// After a statement stepped through its rows: resets it, and true when the
// rows ended rather than a step failing (then `error` is the database's).
bool rowsEnded(Statement& s, Database& db, std::string& error) {
  // A step gives false both at the end of the rows and on a failure, so the loops that read rows
  // cannot tell the two apart; the result code can. It is taken before the reset.
  bool failed = s.code() != SQLITE_DONE;
  s.reset();
  if (failed) {
    error = db.error();
    return false;
  }
  return true;
}

}  // namespace

// Makes a queue manager with its one qmgr row, a default model queue and that queue's depth row,
// all in one transaction. An empty group leaves the directory to its owner alone. Failures before
// the rename remove the scratch directory, so the name stays free for another try.
bool createQueueManager(const std::string& name, bool makeDefault, std::string& error, const std::string& group) {
  if (!validName(name)) {
    error = "invalid queue manager name '" + name + "' (1 to 48 of A-Z a-z 0-9 . _ %)";
    return false;
  }
  os::FileLock lock;
  std::string scratch;
  if (!prepareNewQueueManager(name, "", lock, scratch, error)) return false;
  std::string dir = queueManagerDirectory(name);
  if (os::Status made = os::directory::create(scratch); !made.ok()) {
    error = "cannot create " + scratch + ": " + os::errorText(made.error());
    return false;
  }
  // The directory is closed to others before anything is put in it.
  os::Status access = os::file::setMode(scratch, 0700);
  if (access.ok() && !group.empty()) {
    // The group is set while the mode is still 0700, so the directory's former group gets no
    // access in between. Mode 02770 then opens it to owner and group, and its set-group-ID bit
    // makes files created inside take the directory's group.
    access = os::file::setGroup(scratch, group);
    if (access.ok()) access = os::file::setMode(scratch, 02770);
  }
  if (!access.ok()) {
    error = "cannot set the access of " + scratch + ": " + access.message();
    (void)os::directory::removeTree(scratch);
    return false;
  }
  {
    // The inner block ends the life of the database handle and the shared files before the
    // directory is renamed. The failure paths close the database explicitly, because they remove
    // the directory while still inside the block.
    Database db;
    if (!db.open(scratch + "/qm.db", true)) {
      error = "cannot create the database: " + db.error();
      (void)os::directory::removeTree(scratch);
      return false;
    }
    WriteTransaction tx(db);
    // The row gets id 1, the id applySettingsOnce updates. Other statements read or update qmgr
    // with no condition at all, so the table must hold this one row and no more.
    Statement* q = db.cached("INSERT INTO qmgr (id, name, creation_date, creation_time) VALUES (1, ?, ?, ?)");
    Statement* model = db.cached(
        "INSERT INTO queues (name, type, definition_type, description, creation_date, creation_time) "
        "VALUES ('VXQM.DEFAULT.MODEL', 2, 3, 'default model queue', ?, ?)");
    if (!tx.ok() || q == nullptr || model == nullptr ||
        q->bind(1, name).bind(2, creationDate()).bind(3, creationTime()).run() != SQLITE_DONE ||
        model->bind(1, creationDate()).bind(2, creationTime()).run() != SQLITE_DONE) {
      error = "cannot create the database: " + db.error();
      db.close();
      (void)os::directory::removeTree(scratch);
      return false;
    }
    Statement* depthRow = db.cached(createDepthSql());
    // The model queue was the last insert to run, so lastInsertId gives its qid. Were the two
    // inserts run the other way round, it would give the id of the qmgr row and the depth row
    // would belong to no queue.
    if (depthRow == nullptr || depthRow->bind(1, db.lastInsertId()).run() != SQLITE_DONE || !tx.commit()) {
      error = "cannot create the database: " + db.error();
      db.close();
      (void)os::directory::removeTree(scratch);
      return false;
    }
    // Moves the committed pages from the write-ahead log into qm.db and cuts the log to nothing.
    // The result is not looked at, because pages that stay in the log are still part of the
    // database and are read from there.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    Wakeup wakeup;
    os::LivenessFile live;
    if (os::Status e = makeSharedFiles(scratch, wakeup, live); !e.ok()) {
      error = "cannot create the shared files: " + os::errorText(e.error());
      db.close();
      (void)os::directory::removeTree(scratch);
      return false;
    }
  }
  // The root lock is held until the function returns, so the name that prepareNewQueueManager
  // found free is still free here.
  if (os::Status moved = os::file::rename(scratch, dir); !moved.ok()) {
    error = "cannot create " + dir + ": " + os::errorText(moved.error());
    (void)os::directory::removeTree(scratch);
    return false;
  }
  // Written after the rename, so the default does not name a queue manager that is not yet in
  // place.
  if (makeDefault) {
    if (os::Status e = writeDefaultQueueManager(name); !e.ok()) {
      error = "cannot make " + name + " the default: " + os::errorText(e.error());
      return false;
    }
  }
  return true;
}

bool deleteQueueManager(const std::string& name, std::string& error) {
  if (!validName(name) || !os::pathExists(queueManagerDirectory(name))) {
    error = "no queue manager named '" + name + "'";
    return false;
  }
  std::string ignored;
  // A damaged database cannot be stopped, but it can still be deleted.
  setRunning(name, false, ignored);
  // Taken after the stop, which does not use this lock. From here on no create or restore can run,
  // so a new queue manager of the same name cannot appear while the old directory is being taken
  // apart.
  os::FileLock lock;
  if (os::Status locked = lock.acquire(rootLockPath()); !locked.ok()) {
    error = "cannot lock " + rootLockPath() + ": " + os::errorText(locked.error());
    return false;
  }
  if (os::Status e = os::directory::removeTree(queueManagerDirectory(name)); !e.ok()) {
    error = "cannot remove " + queueManagerDirectory(name) + ": " + os::errorText(e.error());
    return false;
  }
  // The removal has already succeeded, so trouble with clearing the default is not reported.
  if (defaultQueueManager() == name) (void)writeDefaultQueueManager("");
  return true;
}

std::string SqliteQueueManagerAdmin::location() const { return rootDirectory(); }

bool startQueueManager(const std::string& name, std::string& error) { return setRunning(name, true, error); }
bool stopQueueManager(const std::string& name, std::string& error) { return setRunning(name, false, error); }

// Copies the live database into one private file and gives the number of messages a restore has to
// deal with. The queue manager need not be stopped. An empty name means the default one, which is
// why source.name() is used below and not name.
bool backupQueueManager(const std::string& name, const std::string& file, std::int64_t& messages,
                        std::string& error) {
  messages = 0;
  AdminSession source;
  if (!source.open(name, error)) return false;
  Database db;
  if (!db.open(databasePath(source.name()), false)) {
    error = "queue manager " + source.name() + ": " + db.error();
    return false;
  }
  // Building beside the target under another name, such as "b.bak.part-4711" for "b.bak", leaves
  // an earlier backup untouched until the new one is complete, and keeps the rename within one
  // directory.
  std::string temporary = file + ".part-" + std::to_string(os::processId());
  removeDatabaseFiles(temporary);
  bool ok = false;
  {
    // The block closes the copy before the rename. Inside it the steps are chained through ok:
    // after the first failure the later ones are skipped, so why keeps the reason of that first
    // failure.
    PlainDatabase copy;
    std::string why;
    ok = copy.open(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, why);
    // The copy holds message data: closed to others before any is written.
    if (ok) {
      os::Status mode = os::file::setMode(temporary, 0600);
      ok = mode.ok();
      if (!ok) why = "cannot make " + temporary + " private: " + mode.message();
    }
    ok = ok && copyDatabase(db.handle(), copy.handle(), why);
    // The pages came from a database in WAL mode; the backup is one file.
    ok = ok && copy.exec("PRAGMA journal_mode=DELETE", why);
    if (ok) {
      // Counted in the copy, so that the number fits the snapshot and not what the live queue
      // manager holds by now. Messages got in an open unit of work count because a restore backs
      // the get out; those put in one do not, as they go away. With 10 visible, 2 got and 3 put,
      // the result is 12.
      messages = copy.integer(("SELECT count(*) FROM messages WHERE state IN (" + sqlState(kVisible) + ", " +
                               sqlState(kGotInUnit) + ")").c_str());
    }
    if (!ok) error = "cannot back up " + source.name() + " to " + file + ": " + why;
  }
  if (ok) {
    if (os::Status e = os::file::rename(temporary, file); !e.ok()) {
      error = "cannot back up " + source.name() + " to " + file + ": " + os::errorText(e.error());
      ok = false;
    }
  }
  if (!ok) removeDatabaseFiles(temporary);
  return ok;
}

// Makes a new queue manager from a backup, under any free name, and leaves it running. On success
// messages is the number of messages it holds and dropped the number of visible non-persistent
// ones left out.
bool restoreQueueManager(const std::string& file, const std::string& name, std::int64_t& messages,
                         std::int64_t& dropped, std::string& error) {
  messages = dropped = 0;
  if (!validName(name)) {
    error = "invalid queue manager name '" + name + "' (1 to 48 of A-Z a-z 0-9 . _ %)";
    return false;
  }
  if (!os::pathExists(file)) {
    error = "no backup file " + file;
    return false;
  }
  PlainDatabase backup;
  if (!backup.open(file, SQLITE_OPEN_READONLY, error)) return false;
  // The id lies in the database header, which the page copy of a backup carries along. A file
  // SQLite cannot read gives -1 and is refused by the same comparison.
  if (backup.integer("PRAGMA application_id") != kApplicationId) {
    error = file + " is not a queue-manager backup";
    return false;
  }
  os::FileLock lock;
  std::string scratch;
  if (!prepareNewQueueManager(name, " (restore to a new name, or delete it first)", lock, scratch, error)) {
    return false;
  }
  std::string dir = queueManagerDirectory(name);
  // Gives false so that a failing step can be returned in one expression. It serves from here on,
  // when the scratch path is known; removing a directory that was not made yet is harmless, since
  // the result is ignored.
  auto fail = [&](const std::string& why) {
    error = "cannot restore " + name + " from " + file + ": " + why;
    (void)os::directory::removeTree(scratch);
    return false;
  };
  if (os::Status e = os::directory::create(scratch); !e.ok()) return fail(os::errorText(e.error()));
  if (os::Status access = os::file::setMode(scratch, 0700); !access.ok()) return fail(access.message());
  std::string path = scratch + "/qm.db";
  {
    // The block closes this plain handle before the same file is opened again as a queue manager's
    // database.
    PlainDatabase copy;
    std::string why;
    if (!copy.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, why) ||
        !copyDatabase(backup.handle(), copy.handle(), why)) {
      return fail(why);
    }
  }
  {
    Database db;
    if (!db.open(path, false)) return fail(db.error());
    // As at a restart: the units of work that were open are backed out
    // (their connections are gone), and non-persistent messages are not kept.
    WriteTransaction tx(db);
    if (!tx.ok()) return fail(db.error());
    // The ids come from three places, so that a unit of work or a temporary queue is found even if
    // its connection has no row. UNION drops duplicates, so an id is ended once. They are all
    // collected before the first one is ended, because ending changes the very tables this
    // statement reads.
    std::vector<std::int64_t> units;
    Statement* ids = db.cached("SELECT id FROM connections UNION SELECT uow FROM messages WHERE state IN (" +
                               sqlState(kPutInUnit) + ", " + sqlState(kGotInUnit) +
                               ") UNION SELECT owner FROM queues WHERE definition_type = " +
                               std::to_string(kTemporaryDynamic));
    if (ids == nullptr) return fail(db.error());
    while (ids->step()) units.push_back(ids->integer(0));
    ids->reset();
    // Filled by endConnection but not used afterwards: the queue manager is not in place yet, so
    // no process can be waiting on its queues.
    std::set<std::int64_t> touched;
    for (std::int64_t id : units) {
      if (!vx::qm::endConnection(db, id, touched)) return fail(db.error());
    }
    Statement* rename = db.cached("UPDATE qmgr SET name = ?, running = 1");
    Statement* count =
        db.cached("SELECT count(*) FROM messages WHERE persistent = 0 AND state = " + sqlState(kVisible));
    if (rename == nullptr || count == nullptr || rename->bind(1, name).run() != SQLITE_DONE || !count->step()) {
      return fail(db.error());
    }
    // Counted after the back-out and before the delete, so non-persistent messages whose get was
    // backed out are included. If 4 of the 12 messages counted at the backup are non-persistent,
    // dropped becomes 4 and messages 8.
    dropped = count->integer(0);
    count->reset();
    // The open handles belonged to processes of the queue manager that was backed up. Depth rows
    // lie in the messages table as well and are spared by the condition on state; the recount then
    // brings them in line with the messages that stay.
    if (db.exec("DELETE FROM opens") != SQLITE_OK ||
        db.exec(("DELETE FROM messages WHERE persistent = 0 AND state <> " + sqlState(kDepthRow)).c_str()) !=
            SQLITE_OK ||
        db.exec(kRecountDepthsSql.c_str()) != SQLITE_OK) {
      return fail(db.error());
    }
    Statement* kept = db.cached("SELECT count(*) FROM messages WHERE state = " + sqlState(kVisible));
    if (kept == nullptr || !kept->step()) return fail(db.error());
    messages = kept->integer(0);
    kept->reset();
    if (!tx.commit()) return fail(db.error());
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    Wakeup wakeup;
    os::LivenessFile live;
    if (os::Status e = makeSharedFiles(scratch, wakeup, live); !e.ok()) {
      return fail("cannot create the shared files: " + os::errorText(e.error()));
    }
  }
  if (os::Status e = os::file::rename(scratch, dir); !e.ok()) return fail(os::errorText(e.error()));
  return true;
}

// Has no error result. A root that cannot be listed gives an empty list, and a queue manager whose
// database cannot be read is still listed, with the reason in problem, so that one damaged
// database does not hide the others.
std::vector<QueueManagerStatus> listQueueManagers() {
  std::vector<QueueManagerStatus> out;
  std::vector<std::string> names;
  if (!os::directory::list(rootDirectory(), names).ok()) return out;
  std::string def = defaultQueueManager();
  for (const auto& n : names) {
    // Skips what else lies in the root, such as the lock file and scratch directories of creates
    // under way.
    if (!validName(n) || !os::pathExists(databasePath(n))) continue;
    QueueManagerStatus st;
    st.name = n;
    st.isDefault = n == def;
    Database db;
    if (!db.open(databasePath(n), false)) {
      st.problem = db.error();
    } else if (Statement* s = db.cached("SELECT running FROM qmgr"); s != nullptr && s->step()) {
      st.running = s->integer(0) != 0;
      s->reset();
    } else {
      st.problem = "damaged database: " + db.error();
    }
    out.push_back(st);
  }
  return out;
}

bool AdminSession::open(const std::string& name, std::string& error) {
  // The resolved name is stored before it is checked, and the later methods build paths and
  // messages from name_, not from the argument, which may be empty.
  name_ = name.empty() ? defaultQueueManager() : name;
  if (name_.empty()) {
    error = "no queue manager named and no default set (vxqm create NAME --default)";
    return false;
  }
  if (!validName(name_) || !os::pathExists(databasePath(name_))) {
    error = "no queue manager named '" + name_ + "'";
    return false;
  }
  // A queue manager made before its files were kept private is tightened
  // at its first open.
  (void)secureQueueManagerFiles(queueManagerDirectory(name_));
  if (!db_.open(databasePath(name_), false)) {
    error = "queue manager " + name_ + ": " + db_.error();
    return false;
  }
  // Without its wake-up block (removed under live connections) the session
  // still administers; waiting gets then notice changes at their next look.
  (void)wakeup_.open(wakeupPath(name_), false);
  // Without the liveness file every connection counts as alive.
  (void)live_.attach(livenessPath(name_), false);
  return true;
}

// Runs the settings and sorts a failure into one of two kinds: applySettingsOnce leaves error
// empty when the storage failed and fills it when a setting was refused. For this to work, error
// has to be empty on entry.
bool AdminSession::applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error) {
  // Every failure but the storage's is a refusal of what was given.
  bool ok = applySettingsOnce(qid, type, settings, error);
  // Has to be worked out before the next line fills error with the database's message, after which
  // the two kinds look alike.
  refusedSetting_ = !ok && !error.empty();
  if (!ok && error.empty()) error = db_.error();
  return ok;
}

// Writes the settings one by one, with qid 0 standing for the queue manager itself. It opens no
// transaction: the callers hold one, so if the third setting is refused, the two already written
// are not committed.
bool AdminSession::applySettingsOnce(std::int64_t qid, int type, const Settings& settings, std::string& error) {
  for (const auto& [option, value] : settings) {
    SettingWrite w;
    if (!readSetting(option, value, qid == 0, type, w, error)) return false;
    // A column name cannot be a bound parameter, so it is put into the text; the value is bound.
    // The odd "? IS NOT NULL" gives the qmgr form a second parameter too, so the bind of qid below
    // fits both forms. There it binds 0, which is not null, and the condition holds.
    std::string sql = std::string("UPDATE ") + (qid == 0 ? "qmgr" : "queues") + " SET " + w.column +
                      " = ? WHERE " + (qid == 0 ? "id = 1 AND ? IS NOT NULL" : "qid = ?");
    Statement* s = db_.cached(sql);
    if (s == nullptr) {
      return false;  // a storage failure: error stays empty
    }
    if (w.character) {
      s->bind(1, w.value);
    } else {
      s->bind(1, w.number);
    }
    if (s->bind(2, qid).run() != SQLITE_DONE) {
      return false;  // a storage failure: error stays empty
    }
  }
  return true;
}

// Adds the queue's row and its depth row first and then applies the settings as updates, the same
// way alter does. An early return leaves the transaction uncommitted, so a refused setting leaves
// no half-defined queue. An existing name fails without being marked as a refused setting.
bool AdminSession::defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                               std::string& error) {
  refusedSetting_ = false;
  int t = definedQueueType(queue, type, settings, error);
  if (t == 0) {
    refusedSetting_ = true;
    return false;
  }
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  Statement* exists = db_.cached("SELECT qid FROM queues WHERE name = ?");
  if (exists == nullptr) {
    error = db_.error();
    return false;
  }
  exists->bind(1, queue);
  bool found = exists->step();
  exists->reset();
  if (found) {
    error = "queue " + queue + " already exists (use alter)";
    return false;
  }
  Statement* add = db_.cached(
      "INSERT INTO queues (name, type, definition_type, creation_date, creation_time) VALUES (?, ?, ?, ?, ?)");
  if (add == nullptr ||
      add->bind(1, queue).bind(2, t).bind(3, t == kTypeModel ? kTemporaryDynamic : kPredefined)
              .bind(4, creationDate()).bind(5, creationTime()).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  // Kept in a variable because inserting the depth row below changes what lastInsertId gives.
  std::int64_t qid = db_.lastInsertId();
  Statement* depthRow = db_.cached(createDepthSql());
  if (depthRow == nullptr || depthRow->bind(1, qid).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  if (!applySettings(qid, t, settings, error)) return false;
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  return true;
}

// Gives a statement standing on the queue's row. The caller reads its columns and then has to
// reset it. On null, error is filled and there is nothing to reset. The columns go into the SQL
// text and must come from the code itself; the queue name, which comes from outside, is bound.
Statement* AdminSession::findQueue(const std::string& columns, const std::string& queue, std::string& error) {
  Statement* find = db_.cached("SELECT " + columns + " FROM queues WHERE name = ?");
  if (find == nullptr) {
    error = db_.error();
    return nullptr;
  }
  find->bind(1, queue);
  if (!find->step()) {
    find->reset();
    error = "no queue named '" + queue + "'";
    return nullptr;
  }
  return find;
}

bool AdminSession::alterQueue(const std::string& queue, const Settings& settings, std::string& error) {
  refusedSetting_ = false;
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  Statement* find = findQueue("qid, type", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  int type = static_cast<int>(find->integer(1));
  find->reset();
  if (!applySettings(qid, type, settings, error)) return false;
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  // After the commit, so that a get woken by this reads the changed attributes and not the old
  // ones.
  wakeup_.notify(qid);
  return true;
}

bool AdminSession::alterQueueManager(const Settings& settings, std::string& error) {
  refusedSetting_ = false;
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  // The first 0 selects the qmgr table in applySettingsOnce, and with it the settings that belong
  // to a queue manager.
  if (!applySettings(0, 0, settings, error)) return false;
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  return true;
}

// Refuses a queue that still has a depth unless purge is given, and one that is open even then.
// All checks run inside the write transaction that deletes, so no message or handle can arrive
// between check and delete.
bool AdminSession::deleteQueue(const std::string& queue, bool purge, std::string& error) {
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  Statement* find = findQueue(std::string("qid, ") + kDepthExpression, queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0), depth = find->integer(1);
  find->reset();
  if (depth > 0 && !purge) {
    error = "queue " + queue + " holds " + std::to_string(depth) + " messages (add --purge)";
    return false;
  }
  Statement* opens = db_.cached("SELECT count(*) FROM opens WHERE qid = ?");
  if (opens == nullptr) {
    error = db_.error();
    return false;
  }
  opens->bind(1, qid);
  std::int64_t n = opens->step() ? opens->integer(0) : 0;
  opens->reset();
  if (n > 0) {
    error = "queue " + queue + " is open (" + std::to_string(n) + " handles)";
    return false;
  }
  // A queue's depth row is stored under negative numbers, so the qid condition alone would miss
  // it. For queue 7 this deletes the messages with qid 7 and the depth row with seq -7. The ?1
  // names the first parameter again, so a single bind serves both.
  Statement* m = db_.cached("DELETE FROM messages WHERE qid = ? OR seq = -?1");
  Statement* q = db_.cached("DELETE FROM queues WHERE qid = ?");
  // The commit stands last in the chain and runs only when both deletes have succeeded.
  if (m == nullptr || q == nullptr || m->bind(1, qid).run() != SQLITE_DONE ||
      q->bind(1, qid).run() != SQLITE_DONE || !tx.commit()) {
    error = db_.error();
    return false;
  }
  wakeup_.notify(qid);
  return true;
}


bool AdminSession::showQueueManager(ShownAttributes& out, std::string& error) {
  out.clear();
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  // Keeps the many single-column reads below on one snapshot, so a change made meanwhile shows in
  // all of the values or in none.
  ReadTransaction tx(db_);
  Statement* running = db_.cached("SELECT running FROM qmgr");
  if (running == nullptr || !running->step()) {
    error = db_.error();
    return false;
  }
  out.push_back({"status", running->integer(0) ? "running" : "stopped", false});
  running->reset();
  // Where an operator finds what the queue manager had to report.
  std::vector<Incident> incidents;
  if (!listIncidents(incidents, error)) return false;
  out.push_back({"incidents", std::to_string(incidents.size()), true});
  out.push_back({"incident-file", incidentsPath(name_), false});
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = all[i];
    // An attribute without a column is not stored in a table, so there is nothing to select for it
    // here.
    if (!(a.scope & kQueueManager) || a.column == nullptr) continue;
    Statement* s = db_.cached(std::string("SELECT ") + a.column + " FROM qmgr");
    if (s == nullptr || !s->step()) {
      error = db_.error();
      return false;
    }
    out.push_back(shownValue(shownLabel(a), a, *s));
    s->reset();
  }
  return true;
}

bool AdminSession::showQueue(const std::string& queue, ShownAttributes& out, std::string& error) {
  out.clear();
  // Open counts leave out the opens of processes that died.
  os::LivenessFile live;
  // Comes before the read transaction because recovery writes. Asking first whether any connection
  // is dead spares the write on the usual path. Without a liveness file the step is skipped and
  // the counts are shown as they are.
  if (live.attach(livenessPath(name_), false).ok() && anyDeadConnection(db_, live, 0)) {
    recoverDeadConnections(db_, live, wakeup_, 0);
  }
  ReadTransaction tx(db_);
  Statement* find = findQueue("qid, type", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  int type = static_cast<int>(find->integer(1));
  find->reset();
  out.push_back({"name", queue, false});
  unsigned scope = scopeOfType(type);
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = all[i];
    if (!(a.scope & scope)) continue;
    // Attributes without a column are counted from the opens table: one selector takes the handles
    // open for input, the rest those open for output. A handle opened for both counts in both. The
    // three forms share one parameter, the qid.
    std::string sql = a.column != nullptr
                          ? std::string("SELECT ") + a.column + " FROM queues WHERE qid = ?"
                          : a.selector == VXIA_OPEN_INPUT_COUNT
                                ? "SELECT count(*) FROM opens WHERE qid = ? AND input <> 0"
                                : "SELECT count(*) FROM opens WHERE qid = ? AND output <> 0";
    Statement* s = db_.cached(sql);
    if (s == nullptr || !s->bind(1, qid).step()) {
      error = db_.error();
      return false;
    }
    // Built before the reset, as it reads the current row.
    ShownAttribute value = shownValue(shownLabel(a), a, *s);
    s->reset();
    placeShown(out, a, type, std::move(value));
  }
  if (type == kTypeLocal) {
    // Messages set aside because their descriptors could not be read.
    Statement* damaged = db_.cached("SELECT count(*) FROM messages WHERE qid = ? AND state = " + sqlState(kDamaged));
    if (damaged == nullptr || !damaged->bind(1, qid).step()) {
      error = db_.error();
      return false;
    }
    out.push_back({"damaged-messages", damaged->text(0), true});
    damaged->reset();
  }
  return true;
}

bool AdminSession::listQueues(std::vector<QueueSummary>& out, std::string& error) {
  out.clear();
  // A single statement reads from one snapshot by itself, so no transaction is opened here.
  Statement* s = db_.cached(std::string("SELECT name, type, ") + kDepthExpression + " FROM queues ORDER BY name");
  if (s == nullptr) {
    error = db_.error();
    return false;
  }
  while (s->step()) {
    QueueSummary q;
    q.name = s->text(0);
    int t = static_cast<int>(s->integer(1));
    q.type = queueTypeWord(t);
    // Other queue types keep the default depth, since the value the query gives for them is not a
    // depth to show.
    if (t == kTypeLocal) q.depth = s->integer(2);
    out.push_back(std::move(q));
  }
  return rowsEnded(*s, db_, error);
}

// Lists up to limit messages without removing them. total counts all of the queue's messages,
// including damaged ones and those in units of work, so with 250 messages and a limit of 100 the
// caller gets 100 entries and a total of 250.
bool AdminSession::browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
                          std::int64_t& total, std::string& error) {
  out.clear();
  total = 0;
  // The count and the listing have to see the same snapshot, or total could be smaller than the
  // number of entries.
  ReadTransaction tx(db_);
  Statement* find = findQueue("qid, type", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  find->reset();
  Statement* count = db_.cached("SELECT count(*) FROM messages WHERE qid = ? AND state <> " + sqlState(kDepthRow));
  if (count == nullptr || !count->bind(1, qid).step()) {
    error = db_.error();
    return false;
  }
  total = count->integer(0);
  count->reset();
  static const std::string sql =
      "SELECT seq, persistent, state, backout_count, md, data, expires, msg_id, correl_id, group_id FROM messages "
      "WHERE qid = ? "
      "AND state <> " + sqlState(kDepthRow) + " ORDER BY state, rank DESC, seq LIMIT ?";
  Statement* s = db_.cached(sql);
  if (s == nullptr) {
    error = db_.error();
    return false;
  }
  s->bind(1, qid).bind(2, static_cast<std::int64_t>(limit));
  // Taken once before the loop, so that all rows are judged against the same moment.
  std::int64_t now = wallMillis();
  while (s->step()) {
    MessageSummary m;
    m.seq = s->integer(0);
    m.persistent = s->integer(1) != 0;
    m.state = static_cast<int>(s->integer(2));
    // A wall-clock time in milliseconds, with 0 for no expiry. At now = 1000 a message with
    // expires 1000 has expired. One with 1250 has 250 ms left and shows (250 + 99) / 100 = 3
    // tenths: the division rounds up, so a message with 1 ms left shows 1 and not 0.
    std::int64_t expires = s->integer(6);
    m.expired = expires != 0 && expires <= now;
    m.damaged = !readStoredDescriptor(*s, 4, 7, m.md);
    if (m.damaged) {
      // Not what the bytes half decoded to: the identifiers stored beside
      // the descriptor, which its incident report names too.
      m.md = VXMD_DEFAULT;
      readIdentifier(*s, 7, m.md.MessageId);
      readIdentifier(*s, 8, m.md.CorrelationId);
    }
    m.backoutCount = s->integer(3);
    // The count in the row is the current one and replaces what the stored descriptor says.
    m.md.BackoutCount = static_cast<VXLONG>(m.backoutCount);
    // The time left, in tenths of a second, as a get would report it.
    if (expires != 0 && !m.expired) m.md.Expiry = static_cast<VXLONG>((expires - now + 99) / 100);
    // The pointer belongs to the statement and is good until the next step, so the bytes are
    // copied. The length comes from SQLite and not from a terminator, so data may contain zero
    // bytes. SQLite gives a null pointer for an empty blob, and data then stays empty.
    const char* data = static_cast<const char*>(s->blob(5));
    if (data != nullptr) m.data.assign(data, s->bytes(5));
    out.push_back(std::move(m));
  }
  // If a step failed, out still holds the rows read before it; the false result tells that the
  // list is incomplete.
  return rowsEnded(*s, db_, error);
}

bool AdminSession::listIncidents(std::vector<Incident>& out, std::string& error) {
  return readQueueManagerIncidents(name_, out, error);
}

// Lists the connections with the number of messages each has got and put in its open unit of work
// and the number of its open handles. These are counted by subqueries of one statement, so they
// agree with each other; alive is asked of the liveness file row by row, outside that snapshot.
bool AdminSession::listConnections(std::vector<ConnectionSummary>& out, std::string& error) {
  out.clear();
  ReadTransaction tx(db_);
  static const std::string sql =
      "SELECT id, pid, started, "
      "(SELECT count(*) FROM messages WHERE uow = connections.id AND state = " + sqlState(kGotInUnit) + "), "
      "(SELECT count(*) FROM messages WHERE uow = connections.id AND state = " + sqlState(kPutInUnit) + "), "
      "(SELECT count(*) FROM opens WHERE conn = connections.id) FROM connections ORDER BY id";
  Statement* s = db_.cached(sql);
  if (s == nullptr) {
    error = db_.error();
    return false;
  }
  while (s->step()) {
    ConnectionSummary c;
    c.id = s->integer(0);
    c.pid = s->integer(1);
    c.started = s->text(2);
    c.got = s->integer(3);
    c.put = s->integer(4);
    c.opens = s->integer(5);
    // Without the liveness file nothing can be told dead: heldByOther then
    // answers "held".
    c.alive = live_.heldByOther(c.id);
    out.push_back(std::move(c));
  }
  return rowsEnded(*s, db_, error);
}

// Works from a fresh list of connections: connectionToEnd decides from it whether this one may be
// ended and fills ended with what it was, which could no longer be read once the connection is
// gone.
bool AdminSession::endConnection(std::int64_t id, bool force, ConnectionSummary& ended, std::string& error) {
  std::vector<ConnectionSummary> all;
  if (!listConnections(all, error)) return false;
  if (!connectionToEnd(all, id, force, name_, ended, error)) return false;
  std::set<std::int64_t> touched;
  {
    WriteTransaction tx(db_);
    // The qualified name is needed, because inside this method the plain name means the method
    // itself. The call gathers in touched the queues to be notified.
    if (!tx.ok() || !vx::qm::endConnection(db_, id, touched) || !tx.commit()) {
      error = "queue manager " + name_ + ": " + db_.error();
      return false;
    }
  }
  // Outside the block, so the transaction is over and a woken get sees what the back-out has
  // changed.
  for (std::int64_t qid : touched) wakeup_.notify(qid);
  return true;
}

bool AdminSession::purge(const std::string& queue, std::int64_t& removed, std::string& error) {
  removed = 0;
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  Statement* find = findQueue("qid", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  find->reset();
  // Messages inside a unit of work belong to it and stay; damaged ones set
  // aside go too (they are not in the depth).
  Statement* del = db_.cached("DELETE FROM messages WHERE qid = ? AND state = " + sqlState(kVisible));
  Statement* damaged = db_.cached("DELETE FROM messages WHERE qid = ? AND state = " + sqlState(kDamaged));
  // The depth row is found by its negative seq. Its number is lowered and not recounted: messages
  // in units of work stay and are still part of it.
  Statement* depth = db_.cached("UPDATE messages SET msg_seq = msg_seq - ?1 WHERE seq = -?2");
  if (del == nullptr || damaged == nullptr || depth == nullptr || del->bind(1, qid).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  // changes gives the count of the latest statement, so it has to be read before the depth update
  // runs. Say queue 7 has 3 visible messages, 2 in units of work and 1 damaged: removed becomes 3
  // here, and the depth goes from 5 to 2.
  removed = db_.changes();
  if (depth->bind(1, removed).bind(2, qid).run() != SQLITE_DONE || damaged->bind(1, qid).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  // The damaged delete ran last, so changes now means its rows. In the example above it adds 1,
  // for a total of 4, after the depth was lowered by the 3 visible ones alone.
  removed += db_.changes();
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  return true;
}

}  // namespace vx::qm
