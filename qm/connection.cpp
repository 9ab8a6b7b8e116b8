#include "qm/connection.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/os/os.h"
#include "qm/attributes.h"
#include "qm/descriptor_blob.h"
#include "qm/identifiers.h"
#include "qm/incident_report.h"
#include "qm/paths.h"

namespace vx::qm {

namespace {

constexpr VXLONG kOpenOptionsKnown =
    VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE | VXOO_BROWSE | VXOO_OUTPUT |
    VXOO_INQUIRE | VXOO_SET | VXOO_SAVE_ALL_CONTEXT | VXOO_PASS_IDENTITY_CONTEXT |
    VXOO_PASS_ALL_CONTEXT | VXOO_SET_IDENTITY_CONTEXT | VXOO_SET_ALL_CONTEXT |
    VXOO_ALTERNATE_USER_AUTHORITY | VXOO_FAIL_IF_QUIESCING | VXOO_BIND_ON_OPEN |
    VXOO_BIND_NOT_FIXED | VXOO_RESOLVE_NAMES | VXOO_RESOLVE_LOCAL_Q;
constexpr VXLONG kInputOptions = VXOO_INPUT_AS_Q_DEF | VXOO_INPUT_SHARED | VXOO_INPUT_EXCLUSIVE;
constexpr VXLONG kContextOpenOptions = VXOO_PASS_IDENTITY_CONTEXT | VXOO_PASS_ALL_CONTEXT |
                                       VXOO_SET_IDENTITY_CONTEXT | VXOO_SET_ALL_CONTEXT;

constexpr VXLONG kGetOptionsKnown =
    VXGMO_WAIT | VXGMO_SYNCPOINT | VXGMO_NO_SYNCPOINT | VXGMO_SET_SIGNAL | VXGMO_BROWSE_FIRST |
    VXGMO_BROWSE_NEXT | VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_MARK_SKIP_BACKOUT |
    VXGMO_MSG_UNDER_CURSOR | VXGMO_LOCK | VXGMO_UNLOCK | VXGMO_BROWSE_MSG_UNDER_CURSOR |
    VXGMO_SYNCPOINT_IF_PERSISTENT | VXGMO_FAIL_IF_QUIESCING | VXGMO_CONVERT |
    VXGMO_LOGICAL_ORDER | VXGMO_COMPLETE_MSG | VXGMO_ALL_MSGS_AVAILABLE |
    VXGMO_ALL_SEGMENTS_AVAILABLE;
constexpr VXLONG kBrowseOptions = VXGMO_BROWSE_FIRST | VXGMO_BROWSE_NEXT | VXGMO_BROWSE_MSG_UNDER_CURSOR;
constexpr VXLONG kMatchKnown = VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID | VXMO_MATCH_GROUP_ID |
                               VXMO_MATCH_MSG_SEQ_NUMBER | VXMO_MATCH_OFFSET;

constexpr VXLONG kPutOptionsKnown =
    VXPMO_SYNCPOINT | VXPMO_NO_SYNCPOINT | VXPMO_DEFAULT_CONTEXT | VXPMO_NEW_MSG_ID |
    VXPMO_NEW_CORREL_ID | VXPMO_PASS_IDENTITY_CONTEXT | VXPMO_PASS_ALL_CONTEXT |
    VXPMO_SET_IDENTITY_CONTEXT | VXPMO_SET_ALL_CONTEXT | VXPMO_ALTERNATE_USER_AUTHORITY |
    VXPMO_FAIL_IF_QUIESCING | VXPMO_NO_CONTEXT | VXPMO_LOGICAL_ORDER | VXPMO_RESOLVE_LOCAL_Q;
constexpr VXLONG kPutContextOptions = VXPMO_DEFAULT_CONTEXT | VXPMO_PASS_IDENTITY_CONTEXT |
                                      VXPMO_PASS_ALL_CONTEXT | VXPMO_SET_IDENTITY_CONTEXT |
                                      VXPMO_SET_ALL_CONTEXT | VXPMO_NO_CONTEXT;

constexpr int kMaxPriority = 9;
// Internal: the transaction was begun with the wrong durability; again.
constexpr VXLONG kRetryWithFullSync = -1;
// Internal: the unit's commit was made but its log could not be synced.
constexpr VXLONG kCommittedUnflushed = -2;
constexpr VXLONG kMaxSelectors = 256;

std::int64_t wallMillis() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool structIs(const VXCHAR* id, const char* expected) { return std::memcmp(id, expected, 4) == 0; }
int bitCount(VXLONG v) { return __builtin_popcount(static_cast<unsigned>(v)); }

std::string applicationName() {
  static const std::string name = [] {
    std::string path = os::executablePath();
    std::size_t slash = path.rfind('/');
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // The tail is kept: it names the program best when the path is long.
    if (base.size() > VX_PUT_APPL_NAME_LENGTH) base = base.substr(base.size() - VX_PUT_APPL_NAME_LENGTH);
    return base;
  }();
  return name;
}

const std::string& userId() {
  static const std::string name = os::userName();
  return name;
}

const char* kQueueColumns =
    "qid, name, type, definition_type, owner, base_q_name, "
    "(SELECT msg_seq FROM messages WHERE seq = -queues.qid), max_depth, max_msg_length, "
    "inhibit_get, inhibit_put, def_priority, def_persistence, def_input_open_option, "
    "shareability, msg_delivery_sequence";

void loadQueue(const Statement& s, QueueInfo& q) {
  q.qid = s.integer(0);
  q.name = s.text(1);
  q.type = static_cast<int>(s.integer(2));
  q.definitionType = static_cast<int>(s.integer(3));
  q.owner = s.integer(4);
  q.baseName = s.text(5);
  q.depth = s.integer(6);
  q.maxDepth = s.integer(7);
  q.maxMessageLength = s.integer(8);
  q.inhibitGet = static_cast<int>(s.integer(9));
  q.inhibitPut = static_cast<int>(s.integer(10));
  q.defaultPriority = static_cast<int>(s.integer(11));
  q.defaultPersistence = static_cast<int>(s.integer(12));
  q.defaultInput = static_cast<int>(s.integer(13));
  q.shareability = static_cast<int>(s.integer(14));
  q.deliverySequence = static_cast<int>(s.integer(15));
}

// Deletes a queue with all its messages and opens, inside the caller's
// transaction.
bool dropQueue(Database& db, std::int64_t qid) {
  Statement* m = db.cached("DELETE FROM messages WHERE qid = ?");
  Statement* o = db.cached("DELETE FROM opens WHERE qid = ?");
  Statement* q = db.cached("DELETE FROM queues WHERE qid = ?");
  Statement* d = db.cached("DELETE FROM messages WHERE seq = -?");
  if (m == nullptr || o == nullptr || q == nullptr || d == nullptr) return false;
  return m->bind(1, qid).run() == SQLITE_DONE && o->bind(1, qid).run() == SQLITE_DONE &&
         q->bind(1, qid).run() == SQLITE_DONE && d->bind(1, qid).run() == SQLITE_DONE;
}

// The recovery of dead connections inside the caller's write transaction.
bool recoverLocked(Database& db, os::LivenessFile& live, std::int64_t self,
                   std::set<std::int64_t>& touched) {
  Statement* list = db.cached("SELECT id FROM connections WHERE id <> ?");
  if (list == nullptr) return false;
  std::vector<std::int64_t> dead;
  list->bind(1, self);
  while (list->step()) {
    std::int64_t id = list->integer(0);
    if (!live.heldByOther(id)) dead.push_back(id);
  }
  list->reset();
  for (std::int64_t id : dead) {
    if (!endConnection(db, id, touched)) return false;
  }
  return true;
}

}  // namespace

bool endConnection(Database& db, std::int64_t id, std::set<std::int64_t>& touched) {
  if (!settleUnit(db, id, false, touched)) return false;
  Statement* temps = db.cached("SELECT qid FROM queues WHERE owner = ? AND definition_type = 3");
  if (temps == nullptr) return false;
  std::vector<std::int64_t> queues;
  temps->bind(1, id);
  while (temps->step()) queues.push_back(temps->integer(0));
  temps->reset();
  for (std::int64_t qid : queues) {
    if (!dropQueue(db, qid)) return false;
  }
  Statement* opens = db.cached("DELETE FROM opens WHERE conn = ?");
  Statement* conn = db.cached("DELETE FROM connections WHERE id = ?");
  if (opens == nullptr || conn == nullptr) return false;
  return opens->bind(1, id).run() == SQLITE_DONE && conn->bind(1, id).run() == SQLITE_DONE;
}

bool settleUnit(Database& db, std::int64_t owner, bool commit, std::set<std::int64_t>& touched) {
  // The depth counts every row of a queue; what leaves is the gotten rows on
  // commit and the put rows on back-out.
  Statement* count = db.cached(
      "SELECT qid, count(*) FROM messages WHERE uow = ? AND state <> 0 AND state = ? GROUP BY qid");
  Statement* depth = db.cached("UPDATE messages SET msg_seq = msg_seq - ?1 WHERE seq = -?2");
  if (count == nullptr || depth == nullptr) return false;
  std::vector<std::pair<std::int64_t, std::int64_t>> leaving;
  count->bind(1, owner).bind(2, commit ? kGotInUnit : kPutInUnit);
  while (count->step()) leaving.emplace_back(count->integer(0), count->integer(1));
  count->reset();
  for (auto [qid, n] : leaving) {
    if (depth->bind(1, n).bind(2, qid).run() != SQLITE_DONE) return false;
    depth->reset();
  }
  Statement* staying = db.cached("SELECT DISTINCT qid FROM messages WHERE uow = ? AND state <> 0");
  if (staying == nullptr) return false;
  staying->bind(1, owner);
  while (staying->step()) touched.insert(staying->integer(0));
  staying->reset();
  Statement* remove = db.cached("DELETE FROM messages WHERE uow = ? AND state <> 0 AND state = ?");
  Statement* keep = commit ? db.cached(
                                 "UPDATE messages SET state = 0, uow = 0 "
                                 "WHERE uow = ? AND state <> 0 AND state = 1")
                           : db.cached(
                                 "UPDATE messages SET state = 0, uow = 0, backout_count = backout_count + 1 "
                                 "WHERE uow = ? AND state <> 0 AND state = 2");
  if (remove == nullptr || keep == nullptr) return false;
  if (remove->bind(1, owner).bind(2, commit ? kGotInUnit : kPutInUnit).run() != SQLITE_DONE) return false;
  return keep->bind(1, owner).run() == SQLITE_DONE;
}

bool recoverDeadConnections(Database& db, os::LivenessFile& live, Wakeup& wakeup, std::int64_t self) {
  std::set<std::int64_t> touched;
  WriteTransaction tx(db);
  if (!tx.ok() || !recoverLocked(db, live, self, touched) || !tx.commit()) return false;
  for (std::int64_t qid : touched) wakeup.notify(qid);
  return true;
}

bool anyDeadConnection(Database& db, const os::LivenessFile& live, std::int64_t self) {
  // Outside any transaction: a row read here that a recovery removes at the
  // same moment only costs a needless recovery, which finds nothing.
  Statement* list = db.cached("SELECT id FROM connections WHERE id <> ?");
  if (list == nullptr) return false;
  list->bind(1, self);
  bool dead = false;
  while (!dead && list->step()) dead = !live.heldByOther(list->integer(0));
  list->reset();
  return dead;
}

bool Connection::recoverIfDead() {
  // The scan costs one small select and a lock query per connection; a
  // caller that polls an empty queue pays it once per interval, not per call.
  std::int64_t now = os::monotonicMicros();
  if (lastDeadCheck_ != 0 && now - lastDeadCheck_ < kDeadCheckMicros) return false;
  lastDeadCheck_ = now;
  if (!anyDeadConnection(db_, live_, id_)) return false;
  return recoverDeadConnections(db_, live_, wakeup_, id_);
}

Connection::~Connection() {
  if (id_ != 0) disconnect();
}

Outcome Connection::storageFailure() {
  int code = db_.isOpen() ? sqlite3_errcode(db_.handle()) : SQLITE_ERROR;
  if (code == SQLITE_FULL) return Outcome::fail(VXRC_Q_SPACE_NOT_AVAILABLE);
  return Outcome::fail(VXRC_RESOURCE_PROBLEM);
}

Outcome Connection::connect(const std::string& name) {
  if (!validName(name) || !os::pathExists(queueManagerDirectory(name))) {
    return Outcome::fail(VXRC_Q_MGR_NAME_ERROR);
  }
  // A queue manager made before its files were kept private is tightened
  // at its first open (by its owner; others leave it as it is).
  secureQueueManagerFiles(queueManagerDirectory(name));
  if (!db_.open(databasePath(name), false)) return Outcome::fail(VXRC_Q_MGR_NOT_AVAILABLE);
  {
    // The shared files are opened, the running flag read and the liveness
    // mark taken inside the transaction that creates the connection's row:
    // no recovery can see the row without its mark, and no connect can make
    // the shared files again while another connection uses them.
    WriteTransaction tx(db_);
    if (!tx.ok() || openSharedFiles(db_, name, wakeup_, &live_) != 0) {
      db_.close();
      return Outcome::fail(VXRC_Q_MGR_NOT_AVAILABLE);
    }
    // The generation is read before the running flag: a stop between the
    // two then shows as a changed generation on the first call.
    std::uint32_t generation = wakeup_.generation();
    Statement* q = db_.cached("SELECT running, max_msg_length, max_uncommitted, max_handles, name FROM qmgr");
    if (q == nullptr || !q->step() || q->integer(0) == 0) {
      db_.close();
      return Outcome::fail(VXRC_Q_MGR_NOT_AVAILABLE);
    }
    maxMessageLength_ = q->integer(1);
    maxUncommitted_ = q->integer(2);
    maxHandles_ = q->integer(3);
    name_ = q->text(4);
    q->reset();
    Statement* add = db_.cached("INSERT INTO connections (pid, started) VALUES (?, ?)");
    if (add == nullptr || add->bind(1, os::processId()).bind(2, creationDate() + " " + creationTime()).run() != SQLITE_DONE ||
        !identifyFiles(name)) {
      db_.close();
      return Outcome::fail(VXRC_Q_MGR_NOT_AVAILABLE);
    }
    std::int64_t id = db_.lastInsertId();
    if (!live_.hold(id) || !tx.commit()) {
      live_.release(id);
      db_.close();
      return Outcome::fail(VXRC_Q_MGR_NOT_AVAILABLE);
    }
    id_ = id;
    generation_ = generation;
  }
  // From here on the connection's writers line up in the shared block and
  // its commits share their log flushes.
  db_.shareWith(&wakeup_);
  recoverDeadConnections(db_, live_, wakeup_, id_);
  // The reserve given up on a full disk comes back once there is room.
  if (!os::pathExists(reservePath(name))) makeReserve(reservePath(name));
  return Outcome::ok();
}

bool Connection::makeRoom() {
  // The log of the database grows while nothing copies it back: once a
  // checkpoint has copied it all, the next write starts it again from its
  // beginning, on blocks the disk has already given.
  int logFrames = -1, copied = -1;
  if (sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copied) == SQLITE_OK &&
      logFrames > 0 && copied == logFrames) {
    return true;
  }
  // Else the space kept in reserve for this moment is given up.
  const std::string reserve = reservePath(name_);
  return os::pathExists(reserve) && os::removeFile(reserve) == 0;
}

bool Connection::identifyFiles(const std::string& name) {
  paths_ = {databasePath(name), wakeupPath(name), livenessPath(name)};
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    if (!os::file::identity(paths_[i], identities_[i]).ok()) return false;
  }
  return true;
}

bool Connection::filesStillThere() {
  std::int64_t now = os::monotonicMicros();
  if (now - lastFileCheck_ < kDeadCheckMicros) return true;
  lastFileCheck_ = now;
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    os::FileIdentity seen;
    if (!os::file::identity(paths_[i], seen).ok() || !(seen == identities_[i])) return false;
  }
  return true;
}

bool Connection::stillRegistered() {
  std::int64_t now = os::monotonicMicros();
  if (now - lastRowCheck_ < kDeadCheckMicros) return true;
  lastRowCheck_ = now;
  Statement* self = db_.cached("SELECT 1 FROM connections WHERE id = ?");
  if (self == nullptr) return true;
  bool known = self->bind(1, id_).step();
  // Only a completed look that found no row counts: a busy or failing
  // database is no sign that the connection was ended.
  bool gone = !known && self->code() == SQLITE_DONE;
  self->reset();
  return !gone;
}

int openSharedFiles(Database& db, const std::string& name, Wakeup& wakeup, os::LivenessFile* live) {
  int error = wakeup.open(wakeupPath(name), false);
  if (error == 0 && live != nullptr) error = live->open(livenessPath(name), false);
  if (error != ENOENT) return error;
  // A file is missing. It is made again only while no connection exists:
  // one made under a live connection would hide that connection's mark or
  // its wake-ups from everyone who opens the new file.
  Statement* count = db.cached("SELECT count(*) FROM connections");
  if (count == nullptr || !count->step()) return EIO;
  std::int64_t connections = count->integer(0);
  count->reset();
  if (connections != 0) return ENOENT;
  error = wakeup.open(wakeupPath(name), true);
  if (error == 0 && live != nullptr) error = live->open(livenessPath(name), true);
  if (error == 0) secureQueueManagerFiles(queueManagerDirectory(name));
  return error;
}

bool Connection::broken() {
  if (!broken_ && id_ != 0 && (wakeup_.generation() != generation_ || !filesStillThere() || !stillRegistered())) {
    // The queue manager was stopped, or its files were removed or replaced
    // under it (then stops and wake-ups no longer reach this connection):
    // the work of this connection ends now, as at a disconnect, and every
    // later call reports the broken connection.
    broken_ = true;
    disconnect();
  }
  return broken_;
}

Outcome Connection::disconnect() {
  if (id_ == 0) return Outcome::ok();
  // The unit of work is backed out, objects closed and the connection's
  // rows removed in one transaction, so the work ends all at once.
  std::set<std::int64_t> touched;
  {
    WriteTransaction tx(db_);
    bool ok = tx.ok() && settleUnit(db_, id_, false, touched);
    for (auto& [hobj, object] : objects_) {
      if (!ok) break;
      if (object->temporary) {
        ok = dropQueue(db_, object->qid);
        touched.insert(object->qid);
      }
    }
    Statement* opens = db_.cached("DELETE FROM opens WHERE conn = ?");
    Statement* conn = db_.cached("DELETE FROM connections WHERE id = ?");
    ok = ok && opens != nullptr && conn != nullptr && opens->bind(1, id_).run() == SQLITE_DONE &&
         conn->bind(1, id_).run() == SQLITE_DONE;
    if (ok) tx.commit();
  }
  for (std::int64_t qid : touched) wakeup_.notify(qid);
  objects_.clear();
  live_.release(id_);
  live_.close();
  db_.close();
  id_ = 0;
  resetUnit();
  return Outcome::ok();
}

Connection::Object* Connection::object(VXHOBJ hobj) {
  auto it = objects_.find(hobj);
  return it == objects_.end() ? nullptr : it->second.get();
}

bool Connection::readQueue(std::int64_t qid, QueueInfo& info) {
  static const std::string sql = std::string("SELECT ") + kQueueColumns + " FROM queues WHERE qid = ?";
  Statement* s = db_.cached(sql);
  if (s == nullptr) return false;
  s->bind(1, qid);
  bool found = s->step();
  if (found) loadQueue(*s, info);
  s->reset();
  return found;
}

bool Connection::readQueue(const std::string& name, QueueInfo& info) {
  static const std::string sql = std::string("SELECT ") + kQueueColumns + " FROM queues WHERE name = ?";
  Statement* s = db_.cached(sql);
  if (s == nullptr) return false;
  s->bind(1, name);
  bool found = s->step();
  if (found) loadQueue(*s, info);
  s->reset();
  return found;
}

// ---------------------------------------------------------------- open

Outcome Connection::open(VXOD* od, VXLONG options, VXHOBJ* hobj) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  if (od == nullptr || !structIs(od->StructureId, "OD  ") || od->Version < VXOD_VERSION_1 ||
      od->Version > VXOD_VERSION_3) {
    return Outcome::fail(VXRC_OD_ERROR);
  }
  if (hobj == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if ((options & ~kOpenOptionsKnown) != 0 || bitCount(options & kInputOptions) > 1) {
    return Outcome::fail(VXRC_OPTIONS_ERROR);
  }
  if ((options & (kInputOptions | VXOO_BROWSE | VXOO_OUTPUT | VXOO_INQUIRE | VXOO_SET)) == 0) {
    return Outcome::fail(VXRC_OPTIONS_ERROR);
  }
  // Context options need the access they refer to: saving context needs
  // input, passing or setting it needs output.
  if (((options & VXOO_SAVE_ALL_CONTEXT) && !(options & kInputOptions)) ||
      ((options & kContextOpenOptions) && !(options & VXOO_OUTPUT))) {
    return Outcome::fail(VXRC_OPTIONS_ERROR);
  }
  if (static_cast<std::int64_t>(objects_.size()) >= maxHandles_) {
    return Outcome::fail(VXRC_HANDLE_NOT_AVAILABLE);
  }
  std::string qmName = fieldText(od->QueueManagerName, VX_Q_MGR_NAME_LENGTH);
  std::string name = fieldText(od->Name, VX_Q_NAME_LENGTH);
  auto object = std::make_unique<Object>();
  object->options = options;
  object->objectType = od->ObjectType;

  Outcome result;
  if (od->ObjectType == VXOT_Q_MGR) {
    if (options & ~(VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING | VXOO_ALTERNATE_USER_AUTHORITY |
                    VXOO_RESOLVE_NAMES)) {
      return Outcome::fail(VXRC_OPTION_NOT_VALID_FOR_TYPE);
    }
    if (!name.empty() && name != name_) return Outcome::fail(VXRC_OBJECT_NAME_ERROR);
    if (!qmName.empty() && qmName != name_) return Outcome::fail(VXRC_UNKNOWN_OBJECT_Q_MGR);
    object->name = name_;
  } else if (od->ObjectType == VXOT_Q) {
    if (!qmName.empty() && qmName != name_) return Outcome::fail(VXRC_UNKNOWN_REMOTE_Q_MGR);
    if (od->Version >= VXOD_VERSION_2 && od->RecordCount != 0) {
      result = openList(od, options, *object);
    } else {
      std::string opened;
      result = openQueue(name, fieldText(od->DynamicQueueName, VX_Q_NAME_LENGTH), options, *object, opened);
      if (!result.failed() && opened != name) setField(od->Name, VX_Q_NAME_LENGTH, opened);
    }
    if (result.failed()) return result;
  } else {
    return Outcome::fail(VXRC_OBJECT_TYPE_ERROR);
  }
  if (od->Version >= VXOD_VERSION_3) {
    setField(od->ResolvedQueueName, VX_Q_NAME_LENGTH, object->list ? std::string() :
             od->ObjectType == VXOT_Q_MGR ? std::string() : object->resolved);
    setField(od->ResolvedQueueManagerName, VX_Q_MGR_NAME_LENGTH, name_);
  }
  VXHOBJ handle = nextHobj_++;
  if (nextHobj_ <= 0) nextHobj_ = 1;
  objects_[handle] = std::move(object);
  *hobj = handle;
  return result;
}

Outcome Connection::openQueue(const std::string& name, const std::string& dynamicName, VXLONG options,
                              Object& object, std::string& openedName) {
  if (name.empty()) return Outcome::fail(VXRC_UNKNOWN_OBJECT_NAME);
  WriteTransaction tx(db_);
  if (!tx.ok()) return storageFailure();
  QueueInfo opened;
  if (!readQueue(name, opened)) return Outcome::fail(VXRC_UNKNOWN_OBJECT_NAME);
  openedName = name;
  if (opened.type == kTypeModel) {
    // A model makes a new local queue from its own attributes, named by the
    // dynamic-name pattern: a trailing "*" stands for a unique suffix.
    std::string dynamic = dynamicName;
    if (dynamic.empty()) return Outcome::fail(VXRC_DYNAMIC_Q_NAME_ERROR);
    std::size_t star = dynamic.find('*');
    if (star != std::string::npos) {
      if (star != dynamic.size() - 1 || star > 32) return Outcome::fail(VXRC_DYNAMIC_Q_NAME_ERROR);
      Statement* next = db_.cached("UPDATE qmgr SET next_dynamic = next_dynamic + 1 RETURNING next_dynamic");
      if (next == nullptr || !next->step()) return storageFailure();
      std::int64_t n = next->integer(0);
      next->reset();
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%08llX%08llX", static_cast<unsigned long long>(os::processId() & 0xFFFFFFFF),
                    static_cast<unsigned long long>(n & 0xFFFFFFFF));
      dynamic = dynamic.substr(0, star) + suffix;
    }
    if (!validName(dynamic)) return Outcome::fail(VXRC_DYNAMIC_Q_NAME_ERROR);
    QueueInfo existing;
    if (readQueue(dynamic, existing)) return Outcome::fail(VXRC_OBJECT_ALREADY_EXISTS);
    bool temporary = opened.definitionType == kTemporaryDynamic;
    Statement* make = db_.cached(
        "INSERT INTO queues (name, type, description, definition_type, owner, max_depth, max_msg_length, "
        "inhibit_get, inhibit_put, def_priority, def_persistence, def_input_open_option, shareability, "
        "msg_delivery_sequence, backout_threshold, backout_requeue_name, harden_get_backout, "
        "initiation_q_name, process_name, trigger_control, trigger_type, trigger_depth, "
        "trigger_msg_priority, trigger_data, retention_interval, scope, usage, depth_high_limit, "
        "depth_low_limit, depth_high_event, depth_low_event, depth_max_event, service_interval, "
        "service_interval_event, creation_date, creation_time) "
        "SELECT ?, 1, description, definition_type, ?, max_depth, max_msg_length, inhibit_get, "
        "inhibit_put, def_priority, def_persistence, def_input_open_option, shareability, "
        "msg_delivery_sequence, backout_threshold, backout_requeue_name, harden_get_backout, "
        "initiation_q_name, process_name, trigger_control, trigger_type, trigger_depth, "
        "trigger_msg_priority, trigger_data, retention_interval, scope, usage, depth_high_limit, "
        "depth_low_limit, depth_high_event, depth_low_event, depth_max_event, service_interval, "
        "service_interval_event, ?, ? FROM queues WHERE qid = ?");
    if (make == nullptr ||
        make->bind(1, dynamic).bind(2, temporary ? id_ : 0).bind(3, creationDate()).bind(4, creationTime())
                .bind(5, opened.qid).run() != SQLITE_DONE) {
      return storageFailure();
    }
    Statement* depthRow = db_.cached(kCreateDepthSql);
    if (depthRow == nullptr || depthRow->bind(1, db_.lastInsertId()).run() != SQLITE_DONE) return storageFailure();
    if (!readQueue(dynamic, opened)) return storageFailure();
    object.temporary = temporary;
    openedName = dynamic;
  }
  QueueInfo target = opened;
  if (opened.type == kTypeAlias) {
    if (!readQueue(opened.baseName, target)) return Outcome::fail(VXRC_UNKNOWN_ALIAS_BASE_Q);
    if (target.type != kTypeLocal) return Outcome::fail(VXRC_ALIAS_BASE_Q_TYPE_ERROR);
  } else if (opened.type != kTypeLocal) {
    return Outcome::fail(VXRC_Q_TYPE_ERROR);
  }
  int input = 0;  // 1 shared, 2 exclusive
  if (options & VXOO_INPUT_EXCLUSIVE) input = 2;
  if (options & VXOO_INPUT_SHARED) input = 1;
  if (options & VXOO_INPUT_AS_Q_DEF) input = target.defaultInput == VXOO_INPUT_EXCLUSIVE ? 2 : 1;
  if (input == 1 && target.shareability == VXQA_NOT_SHAREABLE) input = 2;
  if (input != 0) {
    auto conflict = [&]() -> int {
      Statement* s = db_.cached("SELECT max(input) FROM opens WHERE qid = ? AND input <> 0");
      if (s == nullptr) return -1;
      s->bind(1, target.qid);
      int held = s->step() && !s->isNull(0) ? static_cast<int>(s->integer(0)) : 0;
      s->reset();
      return held != 0 && (input == 2 || held == 2) ? 1 : 0;
    };
    int c = conflict();
    if (c == 1) {
      // The holder may be a process that died; its opens go with it.
      std::set<std::int64_t> touched;
      if (!recoverLocked(db_, live_, id_, touched)) return storageFailure();
      c = conflict();
    }
    if (c < 0) return storageFailure();
    if (c == 1) return Outcome::fail(VXRC_OBJECT_IN_USE);
  }
  Statement* add = db_.cached("INSERT INTO opens (conn, qid, input, output) VALUES (?, ?, ?, ?)");
  if (add == nullptr ||
      add->bind(1, id_).bind(2, target.qid).bind(3, input).bind(4, (options & VXOO_OUTPUT) ? 1 : 0).run() !=
          SQLITE_DONE) {
    return storageFailure();
  }
  object.openRow = db_.lastInsertId();
  if (!tx.commit()) return storageFailure();
  object.name = openedName;
  object.openedQid = opened.qid;
  object.qid = target.qid;
  object.resolved = target.name;
  return Outcome::ok();
}

Outcome Connection::openList(VXOD* od, VXLONG options, Object& object) {
  if (od->RecordCount < 0) return Outcome::fail(VXRC_RECS_PRESENT_ERROR);
  if (od->ObjectRecordAddress == nullptr) return Outcome::fail(VXRC_OBJECT_RECORDS_ERROR);
  if (options & ~(VXOO_OUTPUT | VXOO_FAIL_IF_QUIESCING | VXOO_ALTERNATE_USER_AUTHORITY |
                  kContextOpenOptions | VXOO_RESOLVE_NAMES | VXOO_BIND_ON_OPEN | VXOO_BIND_NOT_FIXED)) {
    return Outcome::fail(VXRC_OPTION_NOT_VALID_FOR_TYPE);
  }
  if (!(options & VXOO_OUTPUT)) return Outcome::fail(VXRC_OPTIONS_ERROR);
  object.list = true;
  int known = 0, invalid = 0;
  VXLONG firstReason = VXRC_NONE;
  bool mixed = false;
  for (VXLONG i = 0; i < od->RecordCount; ++i) {
    const VXOR& record = od->ObjectRecordAddress[i];
    Destination d;
    d.name = fieldText(record.QueueName, VX_Q_NAME_LENGTH);
    std::string qm = fieldText(record.QueueManagerName, VX_Q_MGR_NAME_LENGTH);
    if (!qm.empty() && qm != name_) {
      d.outcome = Outcome::fail(VXRC_UNKNOWN_REMOTE_Q_MGR);
    } else {
      Object single;
      std::string opened;
      d.outcome = openQueue(d.name, std::string(), VXOO_OUTPUT, single, opened);
      d.openedQid = single.openedQid;
      d.qid = single.qid;
      d.resolved = single.resolved;
      d.openRow = single.openRow;
    }
    if (d.outcome.failed()) {
      ++invalid;
      if (firstReason == VXRC_NONE) firstReason = d.outcome.rc;
      else if (firstReason != d.outcome.rc) mixed = true;
    } else {
      ++known;
    }
    if (od->ResponseRecordAddress != nullptr) {
      od->ResponseRecordAddress[i].CompletionCode = d.outcome.cc;
      od->ResponseRecordAddress[i].ReasonCode = d.outcome.rc;
    }
    object.destinations.push_back(std::move(d));
  }
  od->KnownDestinationCount = known;
  od->UnknownDestinationCount = 0;
  od->InvalidDestinationCount = invalid;
  if (invalid == 0) return Outcome::ok();
  if (known == 0) {
    // Nothing was opened: give back what the loop opened (nothing) and
    // report the one reason, or that there were several.
    return Outcome::fail(mixed ? VXRC_MULTIPLE_REASONS : firstReason);
  }
  return Outcome::warn(VXRC_MULTIPLE_REASONS);
}

// ---------------------------------------------------------------- close

Outcome Connection::close(VXHOBJ* hobj, VXLONG options) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  if (hobj == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  Object* o = object(*hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (options != VXCO_NONE && options != VXCO_DELETE && options != VXCO_DELETE_PURGE) {
    return Outcome::fail(VXRC_OPTIONS_ERROR);
  }
  Outcome r = closeObject(*o, options);
  if (r.failed()) return r;
  objects_.erase(*hobj);
  *hobj = VXHO_NONE;
  return r;
}

Outcome Connection::closeObject(Object& o, VXLONG options) {
  if (o.objectType == VXOT_Q_MGR) {
    return options == VXCO_NONE ? Outcome::ok() : Outcome::fail(VXRC_OPTION_NOT_VALID_FOR_TYPE);
  }
  if (o.list && options != VXCO_NONE) return Outcome::fail(VXRC_OPTION_NOT_VALID_FOR_TYPE);
  WriteTransaction tx(db_);
  if (!tx.ok()) return storageFailure();
  Statement* drop = db_.cached("DELETE FROM opens WHERE id = ?");
  if (drop == nullptr) return storageFailure();
  std::set<std::int64_t> touched;
  if (o.list) {
    for (const auto& d : o.destinations) {
      if (d.openRow != 0 && drop->bind(1, d.openRow).run() != SQLITE_DONE) return storageFailure();
      drop->reset();
    }
  } else {
    QueueInfo q;
    bool exists = readQueue(o.qid, q);
    bool remove = o.temporary;
    if (exists && !remove && options != VXCO_NONE) {
      // Only dynamic queues can be deleted by closing them.
      if (q.definitionType == kPredefined) return Outcome::fail(VXRC_OPTION_NOT_VALID_FOR_TYPE);
      Statement* mine = db_.cached(
          "SELECT count(*) FROM messages WHERE qid = ? AND state <> 0");
      if (mine == nullptr) return storageFailure();
      mine->bind(1, q.qid);
      std::int64_t inUnit = mine->step() ? mine->integer(0) : 0;
      mine->reset();
      if (pendingPerQueue_.count(q.qid) != 0) ++inUnit;
      if (inUnit > 0 || (options == VXCO_DELETE && q.depth > 0)) return Outcome::fail(VXRC_Q_NOT_EMPTY);
      Statement* others = db_.cached("SELECT count(*) FROM opens WHERE qid = ? AND id <> ?");
      if (others == nullptr) return storageFailure();
      others->bind(1, q.qid).bind(2, o.openRow);
      std::int64_t n = others->step() ? others->integer(0) : 0;
      others->reset();
      if (n > 0) return Outcome::fail(VXRC_OBJECT_IN_USE);
      remove = true;
    }
    if (drop->bind(1, o.openRow).run() != SQLITE_DONE) return storageFailure();
    if (exists && remove) {
      // Messages of this unit of work on the queue vanish with it.
      Statement* mine = db_.cached("SELECT count(*) FROM messages WHERE qid = ? AND uow = ? AND state <> 0");
      if (mine == nullptr) return storageFailure();
      mine->bind(1, q.qid).bind(2, id_);
      std::int64_t n = mine->step() ? mine->integer(0) : 0;
      mine->reset();
      auto gone = std::remove_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.qid == q.qid; });
      n += pending_.end() - gone;
      pending_.erase(gone, pending_.end());
      pendingPerQueue_.erase(q.qid);
      uncommitted_ = std::max<std::int64_t>(0, uncommitted_ - n);
      if (!dropQueue(db_, q.qid)) return storageFailure();
      touched.insert(q.qid);
    }
  }
  if (!tx.commit()) return storageFailure();
  for (std::int64_t qid : touched) wakeup_.notify(qid);
  return Outcome::ok();
}

// ---------------------------------------------------------------- put

Outcome Connection::put(VXHOBJ hobj, VXMD* md, VXPMO* pmo, VXLONG length, const void* data) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (o->objectType != VXOT_Q || !(o->options & VXOO_OUTPUT)) return Outcome::fail(VXRC_NOT_OPEN_FOR_OUTPUT);
  if (md == nullptr || !structIs(md->StructureId, "MD  ") || md->Version < 1 || md->Version > 2) {
    return Outcome::fail(VXRC_MD_ERROR);
  }
  if (pmo == nullptr || !structIs(pmo->StructureId, "PMO ") || pmo->Version < 1 || pmo->Version > 2) {
    return Outcome::fail(VXRC_PMO_ERROR);
  }
  if (length < 0) return Outcome::fail(VXRC_BUFFER_LENGTH_ERROR);
  if (data == nullptr && length > 0) return Outcome::fail(VXRC_BUFFER_ERROR);
  VXLONG options = pmo->Options;
  if ((options & ~kPutOptionsKnown) || ((options & VXPMO_SYNCPOINT) && (options & VXPMO_NO_SYNCPOINT)) ||
      bitCount(options & kPutContextOptions) > 1) {
    return Outcome::fail(VXRC_OPTIONS_ERROR);
  }
  if ((options & VXPMO_SET_ALL_CONTEXT) && !(o->options & VXOO_SET_ALL_CONTEXT)) {
    return Outcome::fail(VXRC_NOT_OPEN_FOR_SET_ALL);
  }
  if ((options & VXPMO_SET_IDENTITY_CONTEXT) && !(o->options & (VXOO_SET_IDENTITY_CONTEXT | VXOO_SET_ALL_CONTEXT))) {
    return Outcome::fail(VXRC_NOT_OPEN_FOR_SET_IDENT);
  }
  if ((options & VXPMO_PASS_ALL_CONTEXT) && !(o->options & (VXOO_PASS_ALL_CONTEXT | VXOO_SET_ALL_CONTEXT))) {
    return Outcome::fail(VXRC_NOT_OPEN_FOR_PASS_ALL);
  }
  if ((options & VXPMO_PASS_IDENTITY_CONTEXT) &&
      !(o->options & (VXOO_PASS_IDENTITY_CONTEXT | VXOO_PASS_ALL_CONTEXT | VXOO_SET_IDENTITY_CONTEXT |
                      VXOO_SET_ALL_CONTEXT))) {
    return Outcome::fail(VXRC_NOT_OPEN_FOR_PASS_IDENT);
  }
  pmo->KnownDestinationCount = 0;
  pmo->UnknownDestinationCount = 0;
  pmo->InvalidDestinationCount = 0;
  if (!o->list) {
    Outcome r = putTo(o->qid, o->openedQid, md, pmo, length, data);
    if (!r.failed()) {
      pmo->KnownDestinationCount = 1;
      setField(pmo->ResolvedQueueName, VX_Q_NAME_LENGTH, o->resolved);
      setField(pmo->ResolvedQueueManagerName, VX_Q_MGR_NAME_LENGTH, name_);
    }
    return r;
  }
  // A distribution list: the message goes to each destination opened, with
  // the identifiers of its put-message record when the caller gave them.
  VXLONG fields = 0;
  unsigned char* records = nullptr;
  VXLONG recordLength = 0;
  if (pmo->Version >= VXPMO_VERSION_2 && pmo->RecordCount != 0) {
    if (pmo->RecordCount < 0 || pmo->RecordCount != static_cast<VXLONG>(o->destinations.size())) {
      return Outcome::fail(VXRC_RECS_PRESENT_ERROR);
    }
    fields = pmo->RecordFields;
    if (fields & ~(VXPMRF_MSG_ID | VXPMRF_CORREL_ID | VXPMRF_GROUP_ID | VXPMRF_FEEDBACK | VXPMRF_ACCOUNTING_TOKEN)) {
      return Outcome::fail(VXRC_PMO_RECORD_FLAGS_ERROR);
    }
    recordLength = vxPutMessageRecordLength(fields);
    records = static_cast<unsigned char*>(pmo->PutMessageRecordAddress);
    if (recordLength > 0 && records == nullptr) return Outcome::fail(VXRC_PUT_MSG_RECORDS_ERROR);
  }
  VXMD original = *md;
  int known = 0, invalid = 0;
  VXLONG firstReason = VXRC_NONE;
  bool mixed = false;
  for (std::size_t i = 0; i < o->destinations.size(); ++i) {
    Destination& d = o->destinations[i];
    *md = original;
    unsigned char* record = records ? records + i * static_cast<std::size_t>(recordLength) : nullptr;
    unsigned char* msgIdField = nullptr;
    unsigned char* correlIdField = nullptr;
    if (record != nullptr) {
      unsigned char* p = record;
      if (fields & VXPMRF_MSG_ID) { msgIdField = p; std::memcpy(md->MessageId, p, 24); p += 24; }
      if (fields & VXPMRF_CORREL_ID) { correlIdField = p; std::memcpy(md->CorrelationId, p, 24); p += 24; }
      if (fields & VXPMRF_GROUP_ID) { std::memcpy(md->GroupId, p, 24); p += 24; }
      if (fields & VXPMRF_FEEDBACK) { std::memcpy(&md->Feedback, p, 4); p += 4; }
      if (fields & VXPMRF_ACCOUNTING_TOKEN) { std::memcpy(md->AccountingToken, p, 32); }
    }
    Outcome r = d.outcome.failed() ? d.outcome
                                   : putTo(d.qid, d.openedQid, md, pmo, length, data);
    if (msgIdField) std::memcpy(msgIdField, md->MessageId, 24);
    if (correlIdField) std::memcpy(correlIdField, md->CorrelationId, 24);
    if (pmo->Version >= VXPMO_VERSION_2 && pmo->ResponseRecordAddress != nullptr && pmo->RecordCount != 0) {
      pmo->ResponseRecordAddress[i].CompletionCode = r.cc;
      pmo->ResponseRecordAddress[i].ReasonCode = r.rc;
    }
    if (r.failed()) {
      ++invalid;
      if (firstReason == VXRC_NONE) firstReason = r.rc;
      else if (firstReason != r.rc) mixed = true;
    } else {
      ++known;
    }
  }
  pmo->KnownDestinationCount = known;
  pmo->InvalidDestinationCount = invalid;
  setField(pmo->ResolvedQueueName, VX_Q_NAME_LENGTH, "");
  setField(pmo->ResolvedQueueManagerName, VX_Q_MGR_NAME_LENGTH, name_);
  if (invalid == 0) return Outcome::ok();
  if (known == 0) return Outcome::fail(mixed ? VXRC_MULTIPLE_REASONS : firstReason);
  return Outcome::warn(VXRC_MULTIPLE_REASONS);
}

Outcome Connection::putTo(std::int64_t qid, std::int64_t openedQid, VXMD* md, VXPMO* pmo, VXLONG length,
                          const void* data) {
  VXMD original = *md;
  Outcome r = putToOnce(qid, openedQid, md, pmo, length, data);
  // The depth may count uncommitted puts of a process that died: once they
  // are backed out, the put tries again with the caller's descriptor.
  if (r.rc == VXRC_Q_FULL && recoverIfDead()) {
    *md = original;
    r = putToOnce(qid, openedQid, md, pmo, length, data);
  }
  return r;
}

Outcome Connection::putToOnce(std::int64_t qid, std::int64_t openedQid, VXMD* md, VXPMO* pmo, VXLONG length,
                              const void* data) {
  VXLONG options = pmo->Options;
  // Descriptor fields are checked before anything is stored.
  VXLONG type = md->MessageType;
  if (!(type == VXMT_REQUEST || type == VXMT_REPLY || type == VXMT_REPORT || type == VXMT_DATAGRAM ||
        (type >= VXMT_APPL_FIRST && type <= VXMT_APPL_LAST))) {
    return Outcome::fail(VXRC_MSG_TYPE_ERROR);
  }
  if (md->Expiry != VXEI_UNLIMITED && md->Expiry <= 0) return Outcome::fail(VXRC_EXPIRY_ERROR);
  if (md->Feedback != VXFB_NONE && !(md->Feedback >= VXFB_SYSTEM_FIRST && md->Feedback <= VXFB_APPL_LAST)) {
    return Outcome::fail(VXRC_FEEDBACK_ERROR);
  }
  if (md->Priority < VXPRI_PRIORITY_AS_Q_DEF) return Outcome::fail(VXRC_PRIORITY_ERROR);
  if (md->Persistence < VXPER_NOT_PERSISTENT || md->Persistence > VXPER_PERSISTENCE_AS_Q_DEF) {
    return Outcome::fail(VXRC_PERSISTENCE_ERROR);
  }
  if (md->Version >= 2 && (md->MessageFlags & VXMF_REJECT_UNSUP_MASK &
                           ~(VXMF_SEGMENTATION_ALLOWED | VXMF_SEGMENT | VXMF_LAST_SEGMENT |
                             VXMF_MSG_IN_GROUP | VXMF_LAST_MSG_IN_GROUP))) {
    return Outcome::fail(VXRC_MSG_FLAGS_ERROR);
  }
  if (type == VXMT_REQUEST && fieldText(md->ReplyToQueueName, VX_Q_NAME_LENGTH).empty()) {
    return Outcome::fail(VXRC_MISSING_REPLY_TO_Q);
  }
  if (length > maxMessageLength_) return Outcome::fail(VXRC_MSG_TOO_BIG_FOR_Q_MGR);
  bool syncpoint = (options & VXPMO_SYNCPOINT) != 0;
  if (syncpoint && uncommitted_ >= maxUncommitted_) return Outcome::fail(VXRC_SYNCPOINT_LIMIT_REACHED);

  // Context: the queue manager fills what the caller does not set.
  if (options & (VXPMO_PASS_IDENTITY_CONTEXT | VXPMO_PASS_ALL_CONTEXT)) {
    // Passed context is that of the last message got through the context
    // handle, which must have been opened to save it.
    Object* source = object(pmo->ContextHandle);
    if (source == nullptr || !(source->options & VXOO_SAVE_ALL_CONTEXT)) {
      return Outcome::fail(VXRC_CONTEXT_HANDLE_ERROR);
    }
    if (!source->hasContext) return Outcome::fail(VXRC_CONTEXT_NOT_AVAILABLE);
    const VXMD& saved = source->context;
    std::memcpy(md->UserId, saved.UserId, sizeof md->UserId);
    std::memcpy(md->AccountingToken, saved.AccountingToken, sizeof md->AccountingToken);
    std::memcpy(md->ApplicationIdData, saved.ApplicationIdData, sizeof md->ApplicationIdData);
    if (options & VXPMO_PASS_ALL_CONTEXT) {
      md->PutApplicationType = saved.PutApplicationType;
      std::memcpy(md->PutApplicationName, saved.PutApplicationName, sizeof md->PutApplicationName);
      std::memcpy(md->PutDate, saved.PutDate, sizeof md->PutDate);
      std::memcpy(md->PutTime, saved.PutTime, sizeof md->PutTime);
      std::memcpy(md->ApplicationOriginData, saved.ApplicationOriginData, sizeof md->ApplicationOriginData);
    }
  }
  if (options & VXPMO_NO_CONTEXT) {
    std::memset(md->UserId, 0, sizeof md->UserId);
    std::memset(md->AccountingToken, 0, sizeof md->AccountingToken);
    std::memset(md->ApplicationIdData, 0, sizeof md->ApplicationIdData);
    md->PutApplicationType = VXAT_NO_CONTEXT;
    std::memset(md->PutApplicationName, 0, sizeof md->PutApplicationName);
    std::memset(md->PutDate, 0, sizeof md->PutDate);
    std::memset(md->PutTime, 0, sizeof md->PutTime);
    std::memset(md->ApplicationOriginData, 0, sizeof md->ApplicationOriginData);
  } else if (!(options & VXPMO_SET_ALL_CONTEXT)) {
    if (!(options & (VXPMO_SET_IDENTITY_CONTEXT | VXPMO_PASS_IDENTITY_CONTEXT | VXPMO_PASS_ALL_CONTEXT))) {
      setField(md->UserId, VX_USER_ID_LENGTH, userId(), ' ');
      std::memset(md->AccountingToken, 0, sizeof md->AccountingToken);
      std::memset(md->ApplicationIdData, ' ', sizeof md->ApplicationIdData);
    }
    if (!(options & VXPMO_PASS_ALL_CONTEXT)) {
      md->PutApplicationType = VXAT_UNIX;
      setField(md->PutApplicationName, VX_PUT_APPL_NAME_LENGTH, applicationName(), ' ');
      putDateTime(md->PutDate, md->PutTime);
      std::memset(md->ApplicationOriginData, ' ', sizeof md->ApplicationOriginData);
    }
  }
  if ((options & VXPMO_NEW_MSG_ID) || allZero(md->MessageId, VX_MSG_ID_LENGTH)) generateIdentifier(md->MessageId);
  if (options & VXPMO_NEW_CORREL_ID) generateIdentifier(md->CorrelationId);
  if (fieldText(md->ReplyToQueueName, VX_Q_NAME_LENGTH).size() > 0 &&
      fieldText(md->ReplyToQueueManagerName, VX_Q_MGR_NAME_LENGTH).empty()) {
    setField(md->ReplyToQueueManagerName, VX_Q_MGR_NAME_LENGTH, name_);
  }
  // The stored descriptor is always the version-2 layout; a version-1
  // caller's message gets the version-2 defaults.
  VXMD stored = *md;
  if (md->Version < 2) {
    std::memset(stored.GroupId, 0, sizeof stored.GroupId);
    stored.MessageSequenceNumber = 1;
    stored.Offset = 0;
    stored.MessageFlags = VXMF_NONE;
    stored.OriginalLength = VXOL_UNDEFINED;
  } else if ((stored.MessageFlags & (VXMF_MSG_IN_GROUP | VXMF_LAST_MSG_IN_GROUP)) &&
             allZero(stored.GroupId, VX_GROUP_ID_LENGTH)) {
    generateIdentifier(stored.GroupId);
    std::memcpy(md->GroupId, stored.GroupId, sizeof stored.GroupId);
  }
  stored.BackoutCount = 0;

  // The durability of the commit is chosen before the transaction begins
  // (SQLite fixes it then): from the descriptor, or from what the queue's
  // default was last time; a wrong guess for a persistent message is rolled
  // back and made again with the full sync.
  bool guess = md->Persistence == VXPER_PERSISTENCE_AS_Q_DEF ? persistentDefault_.count(qid) != 0
                                                             : md->Persistence == VXPER_PERSISTENT;
  for (int attempt = 0;; ++attempt) {
    db_.setFullSync(guess && !syncpoint);
    // A put under syncpoint only reads the queue (one statement, its own
    // snapshot); any other put writes.
    std::unique_ptr<WriteTransaction> wtx;
    if (!syncpoint) {
      wtx = std::make_unique<WriteTransaction>(db_);
      if (!wtx->ok()) return storageFailure();
    }
    // Within one unit of work, puts under syncpoint read a queue's
    // definition once: the unit sees the queue as it was at its first put
    // there (the commit still checks that the queue exists).
    QueueInfo q, alias;
    auto cachedQueue = unitQueueCache_.find(qid);
    auto cachedAlias = unitQueueCache_.find(openedQid);
    if (syncpoint && cachedQueue != unitQueueCache_.end() && cachedAlias != unitQueueCache_.end()) {
      q = cachedQueue->second;
      alias = cachedAlias->second;
    } else {
      if (!readQueue(qid, q)) return Outcome::fail(VXRC_Q_DELETED);
      alias = q;
      if (openedQid != qid && !readQueue(openedQid, alias)) return Outcome::fail(VXRC_Q_DELETED);
      if (syncpoint) {
        unitQueueCache_[qid] = q;
        unitQueueCache_[openedQid] = alias;
      }
    }
    if (q.inhibitPut || alias.inhibitPut) return Outcome::fail(VXRC_PUT_INHIBITED);
    if (length > q.maxMessageLength) return Outcome::fail(VXRC_MSG_TOO_BIG_FOR_Q);
    auto mine = pendingPerQueue_.find(qid);
    std::int64_t pendingHere = mine == pendingPerQueue_.end() ? 0 : mine->second;
    if (q.depth + pendingHere >= q.maxDepth) return Outcome::fail(VXRC_Q_FULL);
    Outcome result;
    int priority = md->Priority == VXPRI_PRIORITY_AS_Q_DEF ? q.defaultPriority : md->Priority;
    if (priority > kMaxPriority) result = Outcome::warn(VXRC_PRIORITY_EXCEEDS_MAXIMUM);
    int persistence = md->Persistence == VXPER_PERSISTENCE_AS_Q_DEF ? q.defaultPersistence : md->Persistence;
    if (persistence == VXPER_PERSISTENT && q.definitionType == kTemporaryDynamic) {
      return Outcome::fail(VXRC_PERSISTENT_NOT_ALLOWED);
    }
    if (q.defaultPersistence == VXPER_PERSISTENT) persistentDefault_.insert(qid);
    else persistentDefault_.erase(qid);
    bool persistent = persistence == VXPER_PERSISTENT;
    if (!syncpoint && persistent && !guess && attempt == 0) {
      guess = true;
      continue;
    }
    stored.Priority = priority;
    stored.Persistence = persistence;
    int rank = q.deliverySequence == VXMDS_FIFO ? 0 : std::min(priority, kMaxPriority);
    if (syncpoint) {
      // A put under syncpoint is invisible until the commit, so it waits in
      // the connection and goes to the database with the commit, in the
      // commit's one transaction; only a large unit spills early.
      Pending p;
      p.qid = qid;
      p.rank = rank;
      p.persistent = persistent;
      p.md = stored;
      p.data.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
      pendingBytes_ += p.data.size();
      pending_.push_back(std::move(p));
      ++pendingPerQueue_[qid];
      ++uncommitted_;
      unitQueues_.insert(qid);
      if (persistent) unitPersistent_ = true;
      if ((pending_.size() >= kPendingLimit || pendingBytes_ >= kPendingBytesLimit) && !spillPending()) {
        // The put that could not be spilled reports failure, so it leaves
        // the unit: a later commit must not deliver it.
        Outcome failed = storageFailure();
        pendingBytes_ -= pending_.back().data.size();
        pending_.pop_back();
        if (--pendingPerQueue_[qid] == 0) pendingPerQueue_.erase(qid);
        --uncommitted_;
        return failed;
      }
      return result;
    }
    if (!insertMessage(qid, rank, kVisible, persistent, stored, data, static_cast<std::size_t>(length))) {
      return storageFailure();
    }
    if (!wtx->commit()) return storageFailure();
    wakeup_.notify(qid);
    return result;
  }
}

bool Connection::insertMessage(std::int64_t qid, int rank, int state, bool persistent, const VXMD& stored,
                               const void* data, std::size_t length, bool countDepth) {
  Statement* insert = db_.cached(
      "INSERT INTO messages (qid, rank, state, uow, persistent, msg_id, correl_id, group_id, msg_seq, md, data, "
      "expires) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  Statement* depth = countDepth ? db_.cached("UPDATE messages SET msg_seq = msg_seq + 1 WHERE seq = -?") : nullptr;
  if (insert == nullptr || (countDepth && depth == nullptr)) return false;
  // Expiry counts in tenths of a second from the put.
  std::int64_t expires = stored.Expiry > 0 ? wallMillis() + static_cast<std::int64_t>(stored.Expiry) * 100 : 0;
  insert->bind(12, expires);
  insert->bind(1, qid).bind(2, rank).bind(3, state).bind(4, state == kVisible ? 0 : id_)
      .bind(5, persistent ? 1 : 0)
      .bindBlobInPlace(6, stored.MessageId, 24).bindBlobInPlace(7, stored.CorrelationId, 24)
      .bindBlobInPlace(8, stored.GroupId, 24).bind(9, stored.MessageSequenceNumber);
  // Every bound byte outlives the insert, which runs here: no copies.
  std::string packed = packDescriptor(stored);
  insert->bindBlobInPlace(10, packed.data(), packed.size()).bindBlobInPlace(11, data, length);
  return insert->run() == SQLITE_DONE && (!countDepth || depth->bind(1, qid).run() == SQLITE_DONE);
}

bool Connection::spillPending() {
  // Written as rows of the unit (state 1), which others count in the depth
  // but cannot get; the commit turns them visible like any other.
  db_.setFullSync(false);
  WriteTransaction tx(db_);
  if (!tx.ok()) return false;
  for (const Pending& p : pending_) {
    QueueInfo q;
    if (!readQueue(p.qid, q)) continue;  // the queue went: its messages with it
    if (!insertMessage(p.qid, p.rank, kPutInUnit, p.persistent, p.md, p.data.data(), p.data.size())) return false;
  }
  if (!tx.commit()) return false;
  pending_.clear();
  pendingPerQueue_.clear();
  pendingBytes_ = 0;
  return true;
}

bool Connection::setAside(std::int64_t qid, std::int64_t seq, bool persistent, std::int64_t& movedTo,
                          DamagedMessage& report) {
  // To the dead-letter queue when one is named and usable, with a new
  // descriptor (its identifiers kept, feedback 2101 telling why) so that it
  // can be read there; else out of reach in its own queue, for the admin.
  Statement* dlq = db_.cached(
      "SELECT q.qid, q.name FROM qmgr m JOIN queues q ON q.name = m.dead_letter_q_name WHERE q.type = 1 AND q.qid <> ?");
  if (dlq == nullptr) return false;
  std::int64_t target = 0;
  if (dlq->bind(1, qid).step()) {
    target = dlq->integer(0);
    report.deadLetterQueue = dlq->text(1);
  }
  dlq->reset();
  Statement* depth = db_.cached(kAddDepthSql);
  if (depth == nullptr || depth->bind(1, -1).bind(2, qid).run() != SQLITE_DONE) return false;
  depth->reset();
  // The identifiers are kept beside the descriptor; they name the message
  // in its report and in its fresh descriptor.
  Statement* ids = db_.cached("SELECT msg_id, correl_id, group_id, msg_seq FROM messages WHERE seq = ?");
  if (ids == nullptr || !ids->bind(1, seq).step()) return false;
  VXMD fresh = VXMD_DEFAULT;
  std::memcpy(fresh.MessageId, ids->blob(0), std::min<std::size_t>(ids->bytes(0), sizeof fresh.MessageId));
  std::memcpy(fresh.CorrelationId, ids->blob(1), std::min<std::size_t>(ids->bytes(1), sizeof fresh.CorrelationId));
  std::memcpy(fresh.GroupId, ids->blob(2), std::min<std::size_t>(ids->bytes(2), sizeof fresh.GroupId));
  fresh.MessageSequenceNumber = static_cast<VXLONG>(ids->integer(3));
  ids->reset();
  report.row = seq;
  std::memcpy(report.messageId, fresh.MessageId, sizeof report.messageId);
  std::memcpy(report.correlationId, fresh.CorrelationId, sizeof report.correlationId);
  if (target == 0) {
    Statement* aside = db_.cached("UPDATE messages SET state = 4, uow = 0 WHERE seq = ?");
    return aside != nullptr && aside->bind(1, seq).run() == SQLITE_DONE;
  }
  fresh.Feedback = VXRC_OBJECT_DAMAGED;
  fresh.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
  fresh.Priority = 0;
  std::string packed = packDescriptor(fresh);
  Statement* move = db_.cached("UPDATE messages SET qid = ?, rank = 0, expires = 0, md = ? WHERE seq = ?");
  if (move == nullptr || move->bind(1, target).bindBlob(2, packed.data(), packed.size()).bind(3, seq).run() != SQLITE_DONE) {
    return false;
  }
  if (depth->bind(1, 1).bind(2, target).run() != SQLITE_DONE) return false;
  movedTo = target;
  return true;
}

Outcome Connection::put1(VXOD* od, VXMD* md, VXPMO* pmo, VXLONG length, const void* data) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  if (pmo == nullptr || !structIs(pmo->StructureId, "PMO ") || pmo->Version < 1 || pmo->Version > 2) {
    return Outcome::fail(VXRC_PMO_ERROR);
  }
  // The open takes the context authority the put options ask for.
  VXLONG options = VXOO_OUTPUT;
  if (pmo->Options & VXPMO_SET_ALL_CONTEXT) options |= VXOO_SET_ALL_CONTEXT;
  if (pmo->Options & VXPMO_SET_IDENTITY_CONTEXT) options |= VXOO_SET_IDENTITY_CONTEXT;
  if (pmo->Options & VXPMO_PASS_ALL_CONTEXT) options |= VXOO_PASS_ALL_CONTEXT;
  if (pmo->Options & VXPMO_PASS_IDENTITY_CONTEXT) options |= VXOO_PASS_IDENTITY_CONTEXT;
  VXHOBJ hobj = VXHO_NONE;
  Outcome opened = open(od, options, &hobj);
  if (opened.failed()) return opened;
  Outcome r = put(hobj, md, pmo, length, data);
  close(&hobj, VXCO_NONE);
  if (!r.failed() && opened.cc == VXCC_WARNING && r.cc == VXCC_OK) return opened;
  return r;
}

// ---------------------------------------------------------------- get

Outcome Connection::get(VXHOBJ hobj, VXMD* md, VXGMO* gmo, VXLONG bufferLength, void* buffer,
                        VXLONG* dataLength) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (md == nullptr || !structIs(md->StructureId, "MD  ") || md->Version < 1 || md->Version > 2) {
    return Outcome::fail(VXRC_MD_ERROR);
  }
  if (gmo == nullptr || !structIs(gmo->StructureId, "GMO ") || gmo->Version < 1 || gmo->Version > 3) {
    return Outcome::fail(VXRC_GMO_ERROR);
  }
  if (bufferLength < 0) return Outcome::fail(VXRC_BUFFER_LENGTH_ERROR);
  if (buffer == nullptr && bufferLength > 0) return Outcome::fail(VXRC_BUFFER_ERROR);
  if (dataLength == nullptr) return Outcome::fail(VXRC_DATA_LENGTH_ERROR);
  VXLONG options = gmo->Options;
  VXLONG cursorOptions = options & (kBrowseOptions | VXGMO_MSG_UNDER_CURSOR);
  bool browse = (options & kBrowseOptions) != 0;
  if ((options & ~kGetOptionsKnown) || bitCount(cursorOptions) > 1 ||
      bitCount(options & (VXGMO_SYNCPOINT | VXGMO_NO_SYNCPOINT | VXGMO_SYNCPOINT_IF_PERSISTENT)) > 1 ||
      (browse && (options & (VXGMO_SYNCPOINT | VXGMO_SYNCPOINT_IF_PERSISTENT))) ||
      (options & (VXGMO_SET_SIGNAL | VXGMO_LOCK | VXGMO_UNLOCK))) {
    return Outcome::fail(VXRC_OPTIONS_ERROR);
  }
  if (o->objectType != VXOT_Q || o->list) return Outcome::fail(VXRC_NOT_OPEN_FOR_INPUT);
  if (browse && !(o->options & VXOO_BROWSE)) return Outcome::fail(VXRC_NOT_OPEN_FOR_BROWSE);
  if (!browse && !(o->options & kInputOptions)) return Outcome::fail(VXRC_NOT_OPEN_FOR_INPUT);
  if (gmo->Version >= VXGMO_VERSION_2 && (gmo->MatchOptions & ~kMatchKnown)) {
    return Outcome::fail(VXRC_MATCH_OPTIONS_ERROR);
  }
  bool wait = (options & VXGMO_WAIT) != 0;
  if (wait && gmo->WaitInterval < 0 && gmo->WaitInterval != VXWI_UNLIMITED) {
    return Outcome::fail(VXRC_WAIT_INTERVAL_ERROR);
  }
  std::int64_t deadline = wait && gmo->WaitInterval >= 0
                              ? os::monotonicMicros() + static_cast<std::int64_t>(gmo->WaitInterval) * 1000
                              : 0;
  VXMD request = *md;
  for (;;) {
    std::unique_ptr<Wakeup::Waiter> waiter;
    std::uint32_t ticket = 0;
    if (wait) {
      waiter = std::make_unique<Wakeup::Waiter>(wakeup_, o->qid);
      ticket = waiter->ticket();
    }
    bool persistent = false;
    *md = request;
    Outcome r = getOnce(*o, md, gmo, bufferLength, buffer, dataLength, persistent);
    if (r.rc == kRetryWithFullSync) {
      // The first attempt wrote the message's descriptor: the retry selects
      // with the caller's again.
      *md = request;
      r = getOnce(*o, md, gmo, bufferLength, buffer, dataLength, persistent);
    }
    if (r.rc == VXRC_Q_SPACE_NOT_AVAILABLE && makeRoom()) {
      // A full disk must not stop the gets that would empty it.
      *md = request;
      r = getOnce(*o, md, gmo, bufferLength, buffer, dataLength, persistent);
    }
    // A message held by a unit of a process that died is given back here,
    // not only when some process connects: the get then looks again.
    if (r.rc == VXRC_NO_MSG_AVAILABLE && recoverIfDead()) continue;
    if (r.rc != VXRC_NO_MSG_AVAILABLE || !wait) return r;
    // The wait sleeps in slices: a holder killed while we sleep wakes
    // nobody, so each slice ends with a look for dead holders.
    for (;;) {
      std::int64_t slice = kDeadCheckMicros;
      if (gmo->WaitInterval != VXWI_UNLIMITED) {
        std::int64_t remaining = deadline - os::monotonicMicros();
        if (remaining <= 0) return r;
        slice = std::min(slice, remaining);
      }
      waitingQid_.store(o->qid);
      if (!cancelled_.load()) waiter->sleep(ticket, slice);
      waitingQid_.store(0);
      if (broken() || cancelled_.load()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
      if (waiter->ticket() != ticket || recoverIfDead()) break;
    }
  }
}

void Connection::cancelWaits() {
  cancelled_.store(true);
  if (std::int64_t qid = waitingQid_.load(); qid != 0) wakeup_.notify(qid);
}

Outcome Connection::getOnce(Object& o, VXMD* md, VXGMO* gmo, VXLONG bufferLength, void* buffer,
                            VXLONG* dataLength, bool& persistentGot) {
  VXLONG options = gmo->Options;
  bool browse = (options & kBrowseOptions) != 0;
  bool underCursor = (options & (VXGMO_MSG_UNDER_CURSOR | VXGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
  bool next = (options & VXGMO_BROWSE_NEXT) != 0 && o.cursor;
  VXLONG match = gmo->Version >= VXGMO_VERSION_2 ? gmo->MatchOptions : (VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID);
  if (underCursor && !o.cursor) return Outcome::fail(VXRC_NO_MSG_UNDER_CURSOR);

  bool byMsgId = (match & VXMO_MATCH_MSG_ID) && !allZero(md->MessageId, VX_MSG_ID_LENGTH);
  bool byCorrelId = (match & VXMO_MATCH_CORREL_ID) && !allZero(md->CorrelationId, VX_CORREL_ID_LENGTH);
  bool byGroupId = md->Version >= 2 && (match & VXMO_MATCH_GROUP_ID) && !allZero(md->GroupId, VX_GROUP_ID_LENGTH);
  bool bySeq = md->Version >= 2 && (match & VXMO_MATCH_MSG_SEQ_NUMBER);
  if (md->Version >= 2 && (match & VXMO_MATCH_OFFSET) && md->Offset != 0) return Outcome::fail(VXRC_NO_MSG_AVAILABLE);
  MessageMatch shape;
  shape.underCursor = underCursor;
  if (!underCursor) {
    shape.msgId = byMsgId;
    shape.correlId = byCorrelId;
    shape.groupId = byGroupId;
    shape.sequence = bySeq;
  }
  const std::string& sql = selectMessageSql(shape);
  shape.afterCursor = !underCursor;
  const std::string& afterCursorSql = selectMessageSql(shape);

  // As for puts, the durability is fixed before the transaction: a get that
  // takes a persistent message outside a unit of work syncs its commit. The
  // guess follows the last message got through this handle.
  bool full = !browse && o.lastPersistent && !(options & VXGMO_SYNCPOINT);
  if (!browse) db_.setFullSync(full);
  std::unique_ptr<WriteTransaction> wtx;
  std::unique_ptr<ReadTransaction> rtx;
  if (browse) {
    rtx = std::make_unique<ReadTransaction>(db_);
    if (!rtx->ok()) return storageFailure();
  } else {
    wtx = std::make_unique<WriteTransaction>(db_);
    if (!wtx->ok()) return storageFailure();
  }
  QueueInfo q;
  if (!readQueue(o.qid, q)) return Outcome::fail(VXRC_Q_DELETED);
  if (q.inhibitGet) return Outcome::fail(VXRC_GET_INHIBITED);
  if (o.openedQid != o.qid) {
    QueueInfo alias;
    if (!readQueue(o.openedQid, alias)) return Outcome::fail(VXRC_Q_DELETED);
    if (alias.inhibitGet) return Outcome::fail(VXRC_GET_INHIBITED);
  }
  std::int64_t now = wallMillis();
  if (!browse) {
    // Expired messages are discarded when a get meets their queue.
    Statement* expired = db_.cached(
        "DELETE FROM messages WHERE qid = ? AND expires <> 0 AND expires <= ? AND state = 0");
    Statement* depth = db_.cached("UPDATE messages SET msg_seq = msg_seq - ?1 WHERE seq = -?2");
    if (expired == nullptr || depth == nullptr || expired->bind(1, o.qid).bind(2, now).run() != SQLITE_DONE) {
      return storageFailure();
    }
    if (int gone = db_.changes(); gone > 0 && depth->bind(1, gone).bind(2, o.qid).run() != SQLITE_DONE) {
      return storageFailure();
    }
  }
  // A message whose stored descriptor cannot be read is set aside (or sent
  // to the dead-letter queue) by a get, and skipped by a browse, so that the
  // messages behind it stay reachable.
  Statement* s = nullptr;
  std::int64_t seq = 0, rank = 0, backouts = 0, expires = 0;
  bool persistent = false;
  std::size_t total = 0;
  VXMD stored;
  bool setAsideAny = false;
  std::int64_t deadLetter = 0;  // woken once the transaction is committed
  // Reported once the transaction is committed: a get that ends without
  // its commit (a truncated message refused, a retry) leaves them where
  // they were, for the get that does commit to report, so each damaged
  // message is reported once.
  std::vector<DamagedMessage> damaged;
  auto commit = [&] {
    bool done = wtx->commit();
    if (done || wtx->committedUnflushed()) {
      for (const DamagedMessage& d : damaged) (void)reportDamagedMessage(d);  // a lost report loses no message
      damaged.clear();
    }
    if (!done) return false;
    if (deadLetter != 0) wakeup_.notify(deadLetter);
    return true;
  };
  for (;;) {
    s = db_.cached(next && !underCursor ? afterCursorSql : sql);
    if (s == nullptr) return storageFailure();
    int i = 1;
    s->bind(i++, o.qid);
    s->bind(i++, now);
    if (underCursor) {
      s->bind(i++, o.cursorSeq);
    } else {
      if (byMsgId) s->bindBlob(i++, md->MessageId, 24);
      if (byCorrelId) s->bindBlob(i++, md->CorrelationId, 24);
      if (byGroupId) s->bindBlob(i++, md->GroupId, 24);
      if (bySeq) s->bind(i++, md->MessageSequenceNumber);
      if (next) {
        s->bind(i, o.cursorRank).bind(i + 1, o.cursorRank).bind(i + 2, o.cursorSeq);
        i += 3;
      }
    }
    if (!s->step()) {
      bool failed = s->code() != SQLITE_DONE;
      s->reset();
      if (failed) return storageFailure();
      if (setAsideAny && !commit()) return storageFailure();
      return Outcome::fail(underCursor ? VXRC_NO_MSG_UNDER_CURSOR : VXRC_NO_MSG_AVAILABLE);
    }
    seq = s->integer(0);
    rank = s->integer(1);
    persistent = s->integer(2) != 0;
    total = s->bytes(4);
    backouts = s->integer(5);
    expires = s->integer(6);
    if (unpackDescriptor(s->blob(3), s->bytes(3), stored)) break;
    DamagedMessage report;
    report.descriptorBytes = static_cast<std::size_t>(s->bytes(3));
    s->reset();
    if (browse) {
      if (underCursor) return Outcome::fail(VXRC_NO_MSG_UNDER_CURSOR);
      o.cursor = true;
      o.cursorRank = rank;
      o.cursorSeq = seq;
      next = true;
      continue;
    }
    report.queueManager = name_;
    report.queue = q.name;
    if (!setAside(o.qid, seq, persistent, deadLetter, report)) return storageFailure();
    damaged.push_back(std::move(report));
    setAsideAny = true;
    if (underCursor) {
      if (!commit()) return storageFailure();
      return Outcome::fail(VXRC_NO_MSG_UNDER_CURSOR);
    }
  }
  // The descriptor tells the time still left, as the expiry would count on.
  if (expires != 0) stored.Expiry = static_cast<VXLONG>(std::max<std::int64_t>(1, (expires - now + 99) / 100));
  // The descriptor goes back in the caller's version; its id and version
  // stay the caller's.
  std::size_t mdLength = md->Version >= 2 ? sizeof(VXMD) : VXMD_LENGTH_1;
  std::memcpy(reinterpret_cast<char*>(md) + 8, reinterpret_cast<const char*>(&stored) + 8, mdLength - 8);
  md->BackoutCount = static_cast<VXLONG>(backouts);
  std::size_t copy = std::min<std::size_t>(total, static_cast<std::size_t>(bufferLength));
  if (copy > 0) std::memcpy(buffer, s->blob(4), copy);
  s->reset();
  *dataLength = static_cast<VXLONG>(total);
  Outcome result;
  if (total > static_cast<std::size_t>(bufferLength)) {
    if (!(options & VXGMO_ACCEPT_TRUNCATED_MSG)) return {VXCC_WARNING, VXRC_TRUNCATED_MSG_FAILED};
    result = Outcome::warn(VXRC_TRUNCATED_MSG_ACCEPTED);
  }
  if (browse) {
    o.cursor = true;
    o.cursorRank = rank;
    o.cursorSeq = seq;
  } else {
    bool syncpoint = (options & VXGMO_SYNCPOINT) || ((options & VXGMO_SYNCPOINT_IF_PERSISTENT) && persistent);
    o.lastPersistent = persistent;
    if (persistent && !syncpoint && !full) return Outcome::fail(kRetryWithFullSync);
    if (syncpoint && uncommitted_ >= maxUncommitted_) return Outcome::fail(VXRC_SYNCPOINT_LIMIT_REACHED);
    if (syncpoint) {
      Statement* hide = db_.cached("UPDATE messages SET state = 2, uow = ? WHERE seq = ?");
      if (hide == nullptr || hide->bind(1, id_).bind(2, seq).run() != SQLITE_DONE) return storageFailure();
    } else {
      Statement* remove = db_.cached("DELETE FROM messages WHERE seq = ?");
      Statement* depth = db_.cached("UPDATE messages SET msg_seq = msg_seq - 1 WHERE seq = -?");
      if (remove == nullptr || depth == nullptr || remove->bind(1, seq).run() != SQLITE_DONE ||
          depth->bind(1, o.qid).run() != SQLITE_DONE) {
        return storageFailure();
      }
    }
    if (!commit()) return storageFailure();
    if (syncpoint) {
      ++uncommitted_;
      unitQueues_.insert(o.qid);
      if (persistent) unitPersistent_ = true;
    }
    if (o.cursor && o.cursorSeq == seq) o.cursor = (options & VXGMO_MSG_UNDER_CURSOR) ? false : o.cursor;
    if (o.options & VXOO_SAVE_ALL_CONTEXT) {
      o.context = stored;
      o.hasContext = true;
    }
  }
  persistentGot = persistent;
  setField(gmo->ResolvedQueueName, VX_Q_NAME_LENGTH, o.resolved);
  if (gmo->Version >= VXGMO_VERSION_2) {
    bool inGroup = (stored.MessageFlags & (VXMF_MSG_IN_GROUP | VXMF_LAST_MSG_IN_GROUP)) != 0;
    gmo->GroupState = !inGroup ? VXGS_NOT_IN_GROUP : (stored.MessageFlags & VXMF_LAST_MSG_IN_GROUP) ? VXGS_LAST_MSG_IN_GROUP : VXGS_MSG_IN_GROUP;
    gmo->SegmentState = VXSS_NOT_A_SEGMENT;
    gmo->SegmentationState = (stored.MessageFlags & VXMF_SEGMENTATION_ALLOWED) ? VXSEG_ALLOWED : VXSEG_INHIBITED;
  }
  if (gmo->Version >= VXGMO_VERSION_3) gmo->ReturnedDataLength = static_cast<VXLONG>(copy);
  return result;
}

// ---------------------------------------------------------------- inquire and set

namespace {
// The reason an inquire's or set's counts and arrays are refused with, or 0
// when they are consistent.
VXLONG attributeArgumentsReason(VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount, const VXLONG* ints,
                                VXLONG charLength, const VXCHAR* chars) {
  if (selectorCount < 0 || selectorCount > kMaxSelectors || (selectors == nullptr && selectorCount > 0)) {
    return VXRC_SELECTOR_COUNT_ERROR;
  }
  if (intCount < 0) return VXRC_INT_ATTR_COUNT_ERROR;
  if (ints == nullptr && intCount > 0) return VXRC_INT_ATTRS_ARRAY_ERROR;
  if (charLength < 0) return VXRC_CHAR_ATTR_LENGTH_ERROR;
  if (chars == nullptr && charLength > 0) return VXRC_CHAR_ATTRS_ERROR;
  return 0;
}
}  // namespace

Outcome Connection::inquire(VXHOBJ hobj, VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount,
                            VXLONG* ints, VXLONG charLength, VXCHAR* chars) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (!(o->options & VXOO_INQUIRE)) return Outcome::fail(VXRC_NOT_OPEN_FOR_INQUIRE);
  if (VXLONG reason = attributeArgumentsReason(selectorCount, selectors, intCount, ints, charLength, chars)) {
    return Outcome::fail(reason);
  }
  // Open counts leave out the opens of processes that died.
  for (VXLONG i = 0; i < selectorCount; ++i) {
    if ((selectors[i] == VXIA_OPEN_INPUT_COUNT || selectors[i] == VXIA_OPEN_OUTPUT_COUNT) &&
        anyDeadConnection(db_, live_, id_)) {
      recoverDeadConnections(db_, live_, wakeup_, id_);
      break;
    }
  }
  ReadTransaction tx(db_);
  if (!tx.ok()) return storageFailure();
  unsigned scope = kQueueManager;
  if (o->objectType == VXOT_Q) {
    if (o->list) return Outcome::fail(VXRC_OBJECT_TYPE_ERROR);
    QueueInfo q;
    if (!readQueue(o->openedQid, q)) return Outcome::fail(VXRC_Q_DELETED);
    scope = scopeOfType(q.type);
  }
  // Every selector is checked before anything is written.
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    if (a == nullptr) return Outcome::fail(VXRC_SELECTOR_ERROR);
    if (!(a->scope & scope)) return Outcome::fail(VXRC_SELECTOR_NOT_FOR_TYPE);
  }
  Outcome result;
  VXLONG nextInt = 0, nextChar = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    if (a->character) {
      if (nextChar + a->length > charLength) {
        result = Outcome::warn(VXRC_CHAR_ATTRS_TOO_SHORT);
        continue;
      }
    } else if (nextInt >= intCount) {
      result = Outcome::warn(VXRC_INT_ATTR_COUNT_TOO_SMALL);
      continue;
    }
    Statement* s = nullptr;
    if (a->column == nullptr) {
      s = db_.cached(a->selector == VXIA_OPEN_INPUT_COUNT
                         ? "SELECT count(*) FROM opens WHERE qid = ? AND input <> 0"
                         : "SELECT count(*) FROM opens WHERE qid = ? AND output <> 0");
    } else if (scope == kQueueManager) {
      s = db_.cached(std::string("SELECT ") + a->column + " FROM qmgr WHERE id = 1 AND ? IS NOT NULL");
    } else {
      s = db_.cached(std::string("SELECT ") + a->column + " FROM queues WHERE qid = ?");
    }
    if (s == nullptr) return storageFailure();
    s->bind(1, o->openedQid);
    if (!s->step()) {
      s->reset();
      return storageFailure();
    }
    if (a->character) {
      setField(chars + nextChar, static_cast<std::size_t>(a->length), s->text(0), ' ');
      nextChar += a->length;
    } else {
      std::int64_t value = s->integer(0);
      if (a->selector == VXIA_CURRENT_Q_DEPTH) {
        // This connection's own uncommitted puts count, as those of others do.
        auto mine = pendingPerQueue_.find(o->qid);
        if (mine != pendingPerQueue_.end()) value += mine->second;
      }
      ints[nextInt++] = static_cast<VXLONG>(value);
    }
    s->reset();
  }
  return result;
}

Outcome Connection::set(VXHOBJ hobj, VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount,
                        const VXLONG* ints, VXLONG charLength, const VXCHAR* chars) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (!(o->options & VXOO_SET)) return Outcome::fail(VXRC_NOT_OPEN_FOR_SET);
  if (o->objectType != VXOT_Q || o->list) return Outcome::fail(VXRC_OBJECT_TYPE_ERROR);
  if (VXLONG reason = attributeArgumentsReason(selectorCount, selectors, intCount, ints, charLength, chars)) {
    return Outcome::fail(reason);
  }
  WriteTransaction tx(db_);
  if (!tx.ok()) return storageFailure();
  QueueInfo q;
  if (!readQueue(o->openedQid, q)) return Outcome::fail(VXRC_Q_DELETED);
  unsigned scope = scopeOfType(q.type);
  VXLONG needInts = 0, needChars = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    if (a == nullptr || !a->settable) return Outcome::fail(VXRC_SELECTOR_ERROR);
    if (!(a->scope & scope)) return Outcome::fail(VXRC_SELECTOR_NOT_FOR_TYPE);
    if (a->character) needChars += a->length;
    else ++needInts;
  }
  if (needInts > intCount) return Outcome::fail(VXRC_INT_ATTR_COUNT_ERROR);
  if (needChars > charLength) return Outcome::fail(VXRC_CHAR_ATTR_LENGTH_ERROR);
  // All values are checked before any is stored: a set changes all or none.
  VXLONG nextInt = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    if (a->character) continue;
    VXLONG v = ints[nextInt++];
    if (v < a->low || v > a->high) return Outcome::fail(a->rangeReason);
  }
  nextInt = 0;
  VXLONG nextChar = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    Statement* s = db_.cached(std::string("UPDATE queues SET ") + a->column + " = ? WHERE qid = ?");
    if (s == nullptr) return storageFailure();
    if (a->character) {
      s->bind(1, fieldText(chars + nextChar, static_cast<std::size_t>(a->length)));
      nextChar += a->length;
    } else {
      s->bind(1, static_cast<std::int64_t>(ints[nextInt++]));
    }
    if (s->bind(2, o->openedQid).run() != SQLITE_DONE) return storageFailure();
  }
  if (!tx.commit()) return storageFailure();
  // Waiting gets re-check the inhibits at once.
  wakeup_.notify(o->qid);
  return Outcome::ok();
}

// ---------------------------------------------------------------- units of work

Outcome Connection::begin(const VXBO* bo) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  if (bo == nullptr || !structIs(bo->StructureId, "BO  ") || bo->Version != VXBO_VERSION_1 ||
      bo->Options != VXBO_NONE) {
    return Outcome::fail(VXRC_BO_ERROR);
  }
  if (uncommitted_ > 0) return Outcome::fail(VXRC_UOW_IN_PROGRESS);
  return Outcome::ok();
}

Outcome Connection::commit() {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  return finishUnit(true);
}

Outcome Connection::backout() {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  return finishUnit(false);
}

Outcome Connection::commitUnit(std::set<std::int64_t>& touched) {
  db_.setFullSync(unitPersistent_);
  WriteTransaction tx(db_);
  if (!tx.ok()) return storageFailure();
  // A connection whose row is gone was taken for dead and its unit backed
  // out by another: what it got may have been delivered again since, so
  // its commit must not report success.
  Statement* self = db_.cached("SELECT 1 FROM connections WHERE id = ?");
  if (self == nullptr) return storageFailure();
  bool known = self->bind(1, id_).step();
  bool failed = self->code() != SQLITE_ROW && self->code() != SQLITE_DONE;
  self->reset();
  if (failed) return storageFailure();
  if (!known) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  for (const auto& [qid, count] : pendingPerQueue_) {
    QueueInfo q;
    // A queue of the unit went away: nothing of the unit may happen, so the
    // commit ends as a back-out of the whole unit.
    if (!readQueue(qid, q)) return Outcome::fail(VXRC_BACKED_OUT);
  }
  for (const Pending& p : pending_) {
    if (!insertMessage(p.qid, p.rank, kVisible, p.persistent, p.md, p.data.data(), p.data.size(), false)) {
      return storageFailure();
    }
  }
  Statement* depth = db_.cached(kAddDepthSql);
  for (const auto& [qid, count] : pendingPerQueue_) {
    if (depth == nullptr || depth->bind(1, count).bind(2, qid).run() != SQLITE_DONE) return storageFailure();
    depth->reset();
  }
  if (!settleUnit(db_, id_, true, touched)) return storageFailure();
  if (!tx.commit()) return tx.committedUnflushed() ? Outcome::fail(kCommittedUnflushed) : storageFailure();
  return Outcome::ok();
}

Outcome Connection::finishUnit(bool commit) {
  if (uncommitted_ == 0) return Outcome::ok();
  std::set<std::int64_t> touched;
  if (commit) {
    Outcome committed = commitUnit(touched);
    if (!committed.failed()) {
      endUnit(touched);
      return committed;
    }
    if (committed.rc == kCommittedUnflushed) {
      // Made and seen by others, but perhaps not on disk: nothing is left
      // to back out, and the caller hears of the failed sync.
      endUnit(touched);
      return Outcome::fail(VXRC_RESOURCE_PROBLEM);
    }
    if (committed.rc == VXRC_CONNECTION_BROKEN) {
      endUnit(touched);
      broken_ = true;
      disconnect();
      return committed;
    }
    // A commit that fails backs the unit out, so the caller who reads the
    // failure and sends again never gets the first attempt as well. The
    // transaction of the commit has been rolled back; `touched` may name
    // queues it never changed, which only costs a wake-up.
  }
  bool databaseWork = uncommitted_ > static_cast<std::int64_t>(pending_.size());
  if (databaseWork) {
    db_.setFullSync(unitPersistent_);
    auto backOut = [&] {
      WriteTransaction tx(db_);
      return tx.ok() && settleUnit(db_, id_, false, touched) && tx.commit();
    };
    if (!backOut() && !(storageFailure().rc == VXRC_Q_SPACE_NOT_AVAILABLE && makeRoom() && backOut())) {
      // Not even the back-out can be written: the unit stays as it was and
      // the caller's next commit or back-out decides.
      return storageFailure();
    }
  }
  endUnit(touched);
  return commit ? Outcome::fail(VXRC_BACKED_OUT) : Outcome::ok();
}

void Connection::endUnit(const std::set<std::int64_t>& touched) {
  for (std::int64_t qid : touched) wakeup_.notify(qid);
  for (std::int64_t qid : unitQueues_) wakeup_.notify(qid);
  resetUnit();
}

void Connection::resetUnit() {
  uncommitted_ = 0;
  unitPersistent_ = false;
  unitQueues_.clear();
  unitQueueCache_.clear();
  pending_.clear();
  pendingPerQueue_.clear();
  pendingBytes_ = 0;
}

}  // namespace vx::qm
