/*
 * Creates, deletes, starts, stops and lists queue managers, each a directory under a common root
 * with an SQLite database, a wake-up file, a liveness file and a reserve. Creation, and the
 * removal step of deletion, hold a lock file in that root, while starting and stopping rest on a
 * write transaction in the queue manager's own database. An AdminSession must be opened first; its
 * methods then work through one database connection and one wake-up block. Its changes run in a
 * write transaction that is committed last, and a changed or deleted queue is announced after that
 * commit. Each queue also has a bookkeeping row in the messages table that holds its depth, so
 * code that removes messages has to keep that row in step.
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
#include "qm/attributes.h"
#include "qm/connection.h"
#include "qm/descriptor_blob.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm {

namespace {

std::string rootLockPath() { return rootDirectory() + "/.lock"; }

// Tries the words first and digits second, so "fifo" gives 1 and "250" gives 250. The word match
// is exact and case-sensitive. On failure out keeps its old value.
bool parseNumber(const std::string& text, std::int64_t& out) {
  static const std::pair<const char*, std::int64_t> kWords[] = {
      {"yes", 1}, {"no", 0}, {"true", 1}, {"false", 0}, {"on", 1}, {"off", 0},
      {"enabled", 1}, {"disabled", 0}, {"priority", 0}, {"fifo", 1}, {"persistent", 1},
      {"not-persistent", 0}, {"shared", VXOO_INPUT_SHARED}, {"exclusive", VXOO_INPUT_EXCLUSIVE},
      {"temporary", kTemporaryDynamic}, {"permanent", kPermanentDynamic}};
  for (auto [word, value] : kWords) {
    if (text == word) {
      out = value;
      return true;
    }
  }
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 10);
  // The number has to use up the whole text: "12x" stops at the x and is refused, not taken as 12.
  if (end == nullptr || *end != '\0') return false;
  out = v;
  return true;
}

// Both directions share this path: the stored flag is read, compared and changed within one write
// transaction, and other processes are affected only after the commit. An error return never
// reaches the commit.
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
  WriteTransaction tx(db);
  Statement* state = db.cached("SELECT running FROM qmgr");
  if (!tx.ok() || state == nullptr || !state->step()) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  // The flag is copied before the reset, because the row's columns can be read only while the
  // statement stands on it.
  bool was = state->integer(0) != 0;
  state->reset();
  // A stop goes ahead without the wake-up block: connections whose block
  // was removed notice that by themselves. A start makes missing files
  // again once no connection is left.
  int files = running ? openSharedFiles(db, name, wakeup, &live) : wakeup.open(wakeupPath(name), false);
  // Only a start fails for want of the shared files, and it does so before the flag is touched, so
  // the queue manager stays stopped.
  if (running && files != 0) {
    error = "queue manager " + name + ": cannot open its shared files: " + os::errorText(files);
    return false;
  }
  // Starting a running queue manager is no restart: its messages stay.
  if (was == running) return true;
  Statement* s = db.cached("UPDATE qmgr SET running = ?");
  if (s == nullptr || s->bind(1, running ? 1 : 0).run() != SQLITE_DONE) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  // The deletion has to run before the recount. A queue's depth row has state 3 and the negated
  // queue id: for queue 7 it carries qid -7, and the update stores in its msg_seq the number of
  // rows with qid 7 in states 0, 1 and 2. Damaged messages, state 4, stay out of that number.
  if (running) {
    // A restart: non-persistent messages are gone, and depths follow.
    if (db.exec("DELETE FROM messages WHERE persistent = 0") != SQLITE_OK ||
        db.exec("UPDATE messages SET msg_seq = (SELECT count(*) FROM messages m WHERE m.qid = -messages.qid "
                "AND m.state IN (0, 1, 2)) WHERE state = 3") != SQLITE_OK) {
      error = "queue manager " + name + ": " + db.error();
      return false;
    }
  }
  if (!tx.commit()) {
    error = "queue manager " + name + ": " + db.error();
    return false;
  }
  // This follows the commit, so whoever reacts to the new generation finds the flag already
  // stored. Recovery works on the messages and connections a start has just made current again.
  if (running) {
    recoverDeadConnections(db, live, wakeup, 0);
  } else if (wakeup.isOpen()) {
    wakeup.bumpGeneration();
  }
  return true;
}

}  // namespace

// Takes the root lock, builds everything in a scratch directory, and makes the result visible with
// a single rename. A failure before the rename removes the scratch directory again.
bool createQueueManager(const std::string& name, bool makeDefault, std::string& error, const std::string& group) {
  if (!validName(name)) {
    error = "invalid queue manager name '" + name + "' (1 to 48 of A-Z a-z 0-9 . _ %)";
    return false;
  }
  // The root has to exist before the lock is taken, as the lock file lies inside it.
  if (int e = os::makeDirectories(rootDirectory())) {
    error = "cannot create " + rootDirectory() + ": " + os::errorText(e);
    return false;
  }
  // The lock is held until the function returns, so the test for an existing directory still holds
  // when the rename comes.
  os::FileLock lock(rootLockPath());
  std::string dir = queueManagerDirectory(name);
  if (os::pathExists(dir)) {
    error = "queue manager " + name + " already exists";
    return false;
  }
  // Built in a scratch directory and renamed into place, so a half-made
  // queue manager is never visible under its name.
  std::string scratch = rootDirectory() + "/.new-" + name + "-" + std::to_string(os::processId());
  // A process that died halfway may have left a directory under the same process id; its contents
  // must not end up in the new queue manager.
  os::removeTree(scratch);
  if (int e = os::makeDirectories(scratch)) {
    error = "cannot create " + scratch + ": " + os::errorText(e);
    return false;
  }
  // The directory is closed to others before anything is put in it.
  os::Status access = os::file::setMode(scratch, 0700);
  // The group is changed while the mode is still 0700, and only then is the directory opened to
  // it. The leading 2 in 02770 is the set-group-ID bit, which on Linux makes files created inside
  // inherit the directory's group.
  if (access.ok() && !group.empty()) {
    access = os::file::setGroup(scratch, group);
    if (access.ok()) access = os::file::setMode(scratch, 02770);
  }
  if (!access.ok()) {
    error = "cannot set the access of " + scratch + ": " + access.message();
    os::removeTree(scratch);
    return false;
  }
  {
    // These objects live in a block of their own, so the database and the shared files are closed
    // before the directory is renamed.
    Database db;
    if (!db.open(scratch + "/qm.db", true)) {
      error = "cannot create the database: " + db.error();
      os::removeTree(scratch);
      return false;
    }
    WriteTransaction tx(db);
    // The table's single row has id 1, which applySettings relies on when it updates the queue
    // manager.
    Statement* q = db.cached("INSERT INTO qmgr (id, name, creation_date, creation_time) VALUES (1, ?, ?, ?)");
    // The literals match the tables in showQueue: type 2 is shown as model and definition 3 as
    // temporary-dynamic.
    Statement* model = db.cached(
        "INSERT INTO queues (name, type, definition_type, description, creation_date, creation_time) "
        "VALUES ('VXQM.DEFAULT.MODEL', 2, 3, 'default model queue', ?, ?)");
    // The model queue has to be inserted after the qmgr row, because the last insert id read below
    // must be the queue's.
    if (!tx.ok() || q == nullptr || model == nullptr ||
        q->bind(1, name).bind(2, creationDate()).bind(3, creationTime()).run() != SQLITE_DONE ||
        model->bind(1, creationDate()).bind(2, creationTime()).run() != SQLITE_DONE) {
      error = "cannot create the database: " + db.error();
      db.close();
      os::removeTree(scratch);
      return false;
    }
    // Each queue needs its depth row from the start, since later updates of the depth change that
    // row and do not create it.
    Statement* depthRow = db.cached(kCreateDepthSql);
    if (depthRow == nullptr || depthRow->bind(1, db.lastInsertId()).run() != SQLITE_DONE || !tx.commit()) {
      error = "cannot create the database: " + db.error();
      db.close();
      os::removeTree(scratch);
      return false;
    }
    // Copies the write-ahead log into the database file and cuts the log to zero length, so the
    // new database does not start life with its contents in the log. The result is not checked, as
    // the commit has already succeeded.
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    Wakeup wakeup;
    os::LivenessFile live;
    // The steps run from left to right and the first non-zero code ends the chain, leaving that
    // code in e for the message. Setting the access comes last, when the files it covers exist.
    if (int e = wakeup.open(scratch + "/wakeup"); e != 0 || (e = live.open(scratch + "/live")) != 0 ||
                                                  (e = makeReserve(scratch + "/reserve")) != 0 ||
                                                  (e = secureQueueManagerFiles(scratch)) != 0) {
      error = "cannot create the shared files: " + os::errorText(e);
      db.close();
      os::removeTree(scratch);
      return false;
    }
  }
  if (int e = os::renamePath(scratch, dir)) {
    error = "cannot create " + dir + ": " + os::errorText(e);
    os::removeTree(scratch);
    return false;
  }
  // The queue manager is already in place under its name here, so a failure to make it the default
  // returns false but does not remove it.
  if (makeDefault) {
    if (int e = setDefaultQueueManager(name)) {
      error = "cannot make " + name + " the default: " + os::errorText(e);
      return false;
    }
  }
  return true;
}

// Stops the queue manager first, so that live connections learn of it through the wake-up block,
// and then removes the directory.
bool deleteQueueManager(const std::string& name, std::string& error) {
  if (!validName(name) || !os::pathExists(queueManagerDirectory(name))) {
    error = "no queue manager named '" + name + "'";
    return false;
  }
  std::string ignored;
  // A damaged database cannot be stopped, but it can still be deleted.
  setRunning(name, false, ignored);
  // The same lock createQueueManager takes: no new queue manager of this name can appear between
  // the removal and the clearing of the default.
  os::FileLock lock(rootLockPath());
  if (int e = os::removeTree(queueManagerDirectory(name))) {
    error = "cannot remove " + queueManagerDirectory(name) + ": " + os::errorText(e);
    return false;
  }
  // Otherwise the default would go on naming a queue manager that no longer exists.
  if (defaultQueueManager() == name) setDefaultQueueManager("");
  return true;
}

bool startQueueManager(const std::string& name, std::string& error) { return setRunning(name, true, error); }
bool stopQueueManager(const std::string& name, std::string& error) { return setRunning(name, false, error); }

// Reads each database in turn without the root lock. A queue manager that cannot be read is still
// listed, with the reason in problem, so that it can be seen and deleted.
std::vector<QueueManagerStatus> listQueueManagers() {
  std::vector<QueueManagerStatus> out;
  std::vector<std::string> names;
  // A root that cannot be listed gives an empty result, the same as having no queue managers.
  if (os::listDirectory(rootDirectory(), names) != 0) return out;
  std::string def = defaultQueueManager();
  for (const auto& n : names) {
    // The root also holds the lock file and perhaps scratch directories; an entry counts only when
    // its name is valid and it has a database.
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

// Has to succeed before any other method is used, since they all work on the database opened here.
bool AdminSession::open(const std::string& name, std::string& error) {
  name_ = name.empty() ? defaultQueueManager() : name;
  if (name_.empty()) {
    error = "no queue manager named and no default set (vxqm create NAME --default)";
    return false;
  }
  // The name is checked before it is used in a path, so text that is no valid name never reaches
  // the file system.
  if (!validName(name_) || !os::pathExists(databasePath(name_))) {
    error = "no queue manager named '" + name_ + "'";
    return false;
  }
  // A queue manager made before its files were kept private is tightened
  // at its first open.
  secureQueueManagerFiles(queueManagerDirectory(name_));
  if (!db_.open(databasePath(name_), false)) {
    error = "queue manager " + name_ + ": " + db_.error();
    return false;
  }
  // Without its wake-up block (removed under live connections) the session
  // still administers; waiting gets then notice changes at their next look.
  wakeup_.open(wakeupPath(name_), false);
  return true;
}

// Writes the settings one by one in the order given, so a repeated option ends with its last
// value. It neither begins nor commits a transaction: the callers do, and they commit only when
// this returns true, so one refused setting keeps the whole set from being committed.
bool AdminSession::applySettings(std::int64_t qid, int type, const Settings& settings, std::string& error) {
  // A qid of 0 stands for the queue manager itself; type is then not used to find the scope.
  unsigned scope = qid == 0 ? kQueueManager : scopeOfType(type);
  for (const auto& [option, value] : settings) {
    if (option == "definition" && type == kTypeModel) {
      std::int64_t v = 0;
      if (!parseNumber(value, v) || (v != kTemporaryDynamic && v != kPermanentDynamic)) {
        error = "--definition takes temporary or permanent";
        return false;
      }
      Statement* s = db_.cached("UPDATE queues SET definition_type = ? WHERE qid = ?");
      if (s == nullptr || s->bind(1, v).bind(2, qid).run() != SQLITE_DONE) return false;
      continue;
    }
    const Attribute* a = findAttributeOption(option, scope);
    if (a == nullptr) {
      error = "--" + option + " does not apply to this " + std::string(qid == 0 ? "queue manager" : "queue");
      return false;
    }
    // A column name cannot be a bound parameter, so it is spliced in, but it comes from the
    // attribute table and not from the caller's text. The odd "? IS NOT NULL" gives the queue
    // manager's statement a second parameter too, so the same bind of qid below serves both forms;
    // with qid 0 it is true.
    std::string sql = std::string("UPDATE ") + (qid == 0 ? "qmgr" : "queues") + " SET " + a->column +
                      " = ? WHERE " + (qid == 0 ? "id = 1 AND ? IS NOT NULL" : "qid = ?");
    Statement* s = db_.cached(sql);
    if (s == nullptr) {
      error = db_.error();
      return false;
    }
    if (a->character) {
      // The size is counted in bytes, so a character that takes two bytes in UTF-8 counts twice.
      if (static_cast<std::int32_t>(value.size()) > a->length) {
        error = "--" + option + " is longer than " + std::to_string(a->length) + " characters";
        return false;
      }
      // A length of 48 is taken as the mark of an object name. An empty value passes, which lets a
      // name be cleared.
      if (a->length == 48 && !value.empty() && !validName(value)) {
        error = "--" + option + ": invalid object name '" + value + "'";
        return false;
      }
      s->bind(1, value);
    } else {
      std::int64_t v = 0;
      if (!parseNumber(value, v)) {
        error = "--" + option + " needs a number, not '" + value + "'";
        return false;
      }
      // Bounds apply only when high is above low; equal bounds mean the attribute has no range to
      // check.
      if (a->high > a->low && (v < a->low || v > a->high)) {
        error = "--" + option + " must lie between " + std::to_string(a->low) + " and " + std::to_string(a->high);
        return false;
      }
      s->bind(1, v);
    }
    if (s->bind(2, qid).run() != SQLITE_DONE) {
      error = db_.error();
      return false;
    }
  }
  return true;
}

// Inserts the queue with default values and its depth row, then applies the settings to it as an
// alter would, all in one transaction. A refused option therefore leaves no half-defined queue
// committed.
bool AdminSession::defineQueue(const std::string& queue, const std::string& type, const Settings& settings,
                               std::string& error) {
  if (!validName(queue)) {
    error = "invalid queue name '" + queue + "' (1 to 48 of A-Z a-z 0-9 . _ %)";
    return false;
  }
  int t = type == "local" ? kTypeLocal : type == "model" ? kTypeModel : type == "alias" ? kTypeAlias : 0;
  if (t == 0) {
    error = "--type takes local, model or alias, not '" + type + "'";
    return false;
  }
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  // Looked up inside the write transaction, so the answer still holds at the insert, and a
  // duplicate gets a message of its own instead of a constraint error.
  Statement* exists = db_.cached("SELECT qid FROM queues WHERE name = ?");
  if (exists == nullptr) return false;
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
  // Has to be read before the depth row is inserted, because that insert changes the last insert
  // id.
  std::int64_t qid = db_.lastInsertId();
  Statement* depthRow = db_.cached(kCreateDepthSql);
  if (depthRow == nullptr || depthRow->bind(1, qid).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  if (!applySettings(qid, t, settings, error)) return false;
  // Checks only that a target was given; its form was already checked in applySettings. Returning
  // here skips the commit, so the alias is not kept.
  if (t == kTypeAlias) {
    bool hasTarget = false;
    for (const auto& s : settings) hasTarget = hasTarget || s.first == "target";
    if (!hasTarget) {
      error = "an alias queue needs --target QUEUE";
      return false;
    }
  }
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  return true;
}

// The column list becomes part of the SQL text, so callers must pass only text fixed in the code;
// the queue name is bound. On a miss the statement is reset here, and on success that is left to
// the caller.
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
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  Statement* find = findQueue("qid, type", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  int type = static_cast<int>(find->integer(1));
  // Both columns are copied out first; the reset ends the read before the same table is updated.
  find->reset();
  if (!applySettings(qid, type, settings, error)) return false;
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  // Sent after the commit, so a waiter that wakes up reads the new attributes and not the old
  // ones.
  wakeup_.notify(qid);
  return true;
}

bool AdminSession::alterQueueManager(const Settings& settings, std::string& error) {
  WriteTransaction tx(db_);
  if (!tx.ok()) {
    error = db_.error();
    return false;
  }
  if (!applySettings(0, 0, settings, error)) return false;
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  return true;
}

// Refuses a queue that holds messages unless purge is set, and refuses an open queue even with
// purge. Both tests run in the same transaction as the deletion, so what they found still holds
// when the rows go.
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
  if (opens == nullptr) return false;
  opens->bind(1, qid);
  std::int64_t n = opens->step() ? opens->integer(0) : 0;
  opens->reset();
  if (n > 0) {
    error = "queue " + queue + " is open (" + std::to_string(n) + " handles)";
    return false;
  }
  // In SQLite the first plain ? is parameter 1, so -?1 uses the same bound value again. For queue
  // 7 this deletes the rows with qid 7 and also its depth row, whose seq is -7.
  Statement* m = db_.cached("DELETE FROM messages WHERE qid = ? OR seq = -?1");
  Statement* q = db_.cached("DELETE FROM queues WHERE qid = ?");
  if (m == nullptr || q == nullptr || m->bind(1, qid).run() != SQLITE_DONE ||
      q->bind(1, qid).run() != SQLITE_DONE || !tx.commit()) {
    error = db_.error();
    return false;
  }
  wakeup_.notify(qid);
  return true;
}


bool AdminSession::showQueueManager(Settings& out, std::string& error) {
  out.clear();
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  // One read transaction spans the separate statements below, so the status and the attributes
  // come from the same state of the database.
  ReadTransaction tx(db_);
  Statement* running = db_.cached("SELECT running FROM qmgr");
  if (running == nullptr || !running->step()) {
    error = db_.error();
    return false;
  }
  out.emplace_back("status", running->integer(0) ? "running" : "stopped");
  running->reset();
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = all[i];
    // Attributes without a column have nothing stored to select.
    if (!(a.scope & kQueueManager) || a.column == nullptr) continue;
    Statement* s = db_.cached(std::string("SELECT ") + a.column + " FROM qmgr");
    if (s == nullptr || !s->step()) {
      error = db_.error();
      return false;
    }
    std::string shown = a.option ? a.option : a.column;
    // Turns column spelling into option spelling, so a column max_depth would be shown as
    // max-depth.
    for (char& ch : shown) ch = ch == '_' ? '-' : ch;
    out.emplace_back(shown, s->text(0));
    s->reset();
  }
  return true;
}

bool AdminSession::showQueue(const std::string& queue, Settings& out, std::string& error) {
  out.clear();
  // Open counts leave out the opens of processes that died.
  os::LivenessFile live;
  // Recovery writes to the database, so it has to come before the read transaction below, which
  // then sees its result. If the liveness file cannot be opened, the counts are shown without this
  // step.
  if (live.open(livenessPath(name_), false) == 0 && anyDeadConnection(db_, live, 0)) {
    recoverDeadConnections(db_, live, wakeup_, 0);
  }
  ReadTransaction tx(db_);
  Statement* find = findQueue("qid, type, definition_type", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  int type = static_cast<int>(find->integer(1));
  int definition = static_cast<int>(find->integer(2));
  find->reset();
  static const char* kTypes[] = {"?", "local", "model", "alias"};
  static const char* kDefinitions[] = {"?", "predefined", "permanent-dynamic", "temporary-dynamic"};
  out.emplace_back("name", queue);
  // The index is checked first, so a type outside 1 to 3 is shown as "?" and does not read past
  // the table.
  out.emplace_back("type", kTypes[type >= 1 && type <= 3 ? type : 0]);
  if (type != kTypeAlias) out.emplace_back("definition", kDefinitions[definition >= 1 && definition <= 3 ? definition : 0]);
  unsigned scope = scopeOfType(type);
  std::size_t count = 0;
  const Attribute* all = attributes(count);
  for (std::size_t i = 0; i < count; ++i) {
    const Attribute& a = all[i];
    if (!(a.scope & scope)) continue;
    // An attribute without a column is counted from the opens table: the open input count takes
    // rows with input set, and otherwise rows with output set are counted.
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
    const char* label = a.option ? a.option
                        : a.selector == VXIA_OPEN_INPUT_COUNT ? "open-input-count"
                        : a.selector == VXIA_OPEN_OUTPUT_COUNT ? "open-output-count"
                        : a.column;
    if (a.selector == VXIA_CURRENT_Q_DEPTH) label = "depth";
    std::string shown = label;
    for (char& ch : shown) ch = ch == '_' ? '-' : ch;
    // The type has already been shown as a word near the top, so its number is left out here.
    if (a.selector != VXIA_Q_TYPE) out.emplace_back(shown, s->text(0));
    s->reset();
  }
  if (type == kTypeLocal) {
    // Messages set aside because their descriptors could not be read.
    Statement* damaged = db_.cached("SELECT count(*) FROM messages WHERE qid = ? AND state = 4");
    if (damaged == nullptr || !damaged->bind(1, qid).step()) {
      error = db_.error();
      return false;
    }
    out.emplace_back("damaged-messages", damaged->text(0));
    damaged->reset();
  }
  return true;
}

// A single SELECT reads from one snapshot, so no transaction is needed. Only local queues show a
// depth, for example "local depth 3".
bool AdminSession::listQueues(std::vector<std::pair<std::string, std::string>>& out, std::string& error) {
  out.clear();
  Statement* s = db_.cached(std::string("SELECT name, type, ") + kDepthExpression + " FROM queues ORDER BY name");
  if (s == nullptr) {
    error = db_.error();
    return false;
  }
  static const char* kTypes[] = {"?", "local", "model", "alias"};
  while (s->step()) {
    int type = static_cast<int>(s->integer(1));
    std::string what = kTypes[type >= 1 && type <= 3 ? type : 0];
    if (type == kTypeLocal) what += " depth " + std::to_string(s->integer(2));
    out.emplace_back(s->text(0), what);
  }
  s->reset();
  return true;
}

// Reads the messages without removing or locking them, so they stay available to gets.
bool AdminSession::browse(const std::string& queue, std::vector<MessageSummary>& out, std::size_t limit,
                          std::string& error) {
  out.clear();
  ReadTransaction tx(db_);
  Statement* find = findQueue("qid, type", queue, error);
  if (find == nullptr) return false;
  std::int64_t qid = find->integer(0);
  find->reset();
  // Sorting by state first puts committed messages, state 0, ahead of those in units of work, and
  // damaged ones, state 4, last. Within a state the higher rank comes first and then the lower
  // seq. The depth row does not appear, as its qid is negative.
  Statement* s = db_.cached(
      "SELECT seq, persistent, state, backout_count, md, data FROM messages WHERE qid = ? "
      "ORDER BY state, rank DESC, seq LIMIT ?");
  if (s == nullptr) {
    error = db_.error();
    return false;
  }
  s->bind(1, qid).bind(2, static_cast<std::int64_t>(limit));
  while (s->step()) {
    MessageSummary m;
    m.seq = s->integer(0);
    m.persistent = s->integer(1) != 0;
    m.state = static_cast<int>(s->integer(2));
    m.backoutCount = s->integer(3);
    VXMD md;
    // A message whose descriptor cannot be unpacked is still listed with its data; only the
    // priority, message id, date and time keep their initial values.
    if (unpackDescriptor(s->blob(4), s->bytes(4), md)) {
      m.priority = md.Priority;
      static const char* kHex = "0123456789ABCDEF";
      for (VXBYTE b : md.MessageId) {
        // The high four bits come first: the byte 0x3F gives 3 and then F.
        m.messageId += kHex[b >> 4];
        m.messageId += kHex[b & 15];
      }
      // The length is given because these are fixed fields of 8 characters, not strings ended by a
      // null.
      m.putDate.assign(md.PutDate, 8);
      m.putTime.assign(md.PutTime, 8);
    }
    // SQLite returns a null pointer for a blob of length zero, so an empty string stands in for
    // it.
    m.data.assign(static_cast<const char*>(s->blob(5)) ? static_cast<const char*>(s->blob(5)) : "", s->bytes(5));
    out.push_back(std::move(m));
  }
  s->reset();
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
  Statement* del = db_.cached("DELETE FROM messages WHERE qid = ? AND state = 0");
  Statement* damaged = db_.cached("DELETE FROM messages WHERE qid = ? AND state = 4");
  // Lowers the stored depth by the number removed instead of counting again. With 5 committed
  // messages and 2 in units of work, the depth goes from 7 to 2.
  Statement* depth = db_.cached("UPDATE messages SET msg_seq = msg_seq - ?1 WHERE seq = -?2");
  if (del == nullptr || damaged == nullptr || depth == nullptr || del->bind(1, qid).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  // changes() reports on the latest statement only, so it is read before the depth update runs.
  removed = db_.changes();
  if (depth->bind(1, removed).bind(2, qid).run() != SQLITE_DONE || damaged->bind(1, qid).run() != SQLITE_DONE) {
    error = db_.error();
    return false;
  }
  // Damaged messages are added to the reported count after the depth was adjusted: 5 committed and
  // 1 damaged give 6, while the depth drops by 5.
  removed += db_.changes();
  if (!tx.commit()) {
    error = db_.error();
    return false;
  }
  return true;
}

}  // namespace vx::qm
