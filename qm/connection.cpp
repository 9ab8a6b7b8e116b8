// The core's connection: connect, disconnect and the checks that it still
// stands; open and close of queues, the queue manager and distribution lists.
#include "qm/connection.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/os.h"
#include "qm/attributes.h"
#include "qm/call_rules.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm {

VXLONG reasonFor(StoreFailure f) {
  switch (f) {
    case StoreFailure::kNoSpace:
      return VXRC_Q_SPACE_NOT_AVAILABLE;
    case StoreFailure::kLost:
      return VXRC_CONNECTION_BROKEN;
    default:
      return VXRC_RESOURCE_PROBLEM;
  }
}

Connection::~Connection() {
  if (connected_) disconnect();
}

Outcome Connection::storageFailure() const { return Outcome::fail(reasonFor(store_->failure())); }

Outcome Connection::queueGone() const {
  return notFound(VXRC_Q_DELETED);
}

Outcome Connection::connect(const std::string& name) {
  if (!validName(name)) return Outcome::fail(VXRC_Q_MGR_NAME_ERROR);
  QueueManagerLimits limits;
  bool unknown = false;
  if (!store_->connect(name, limits, unknown)) {
    return Outcome::fail(unknown ? VXRC_Q_MGR_NAME_ERROR : VXRC_Q_MGR_NOT_AVAILABLE);
  }
  connected_ = true;
  name_ = limits.name;
  maxMessageLength_ = limits.maxMessageLength;
  maxUncommitted_ = limits.maxUncommitted;
  maxHandles_ = limits.maxHandles;
  return Outcome::ok();
}

Outcome Connection::notFound(VXLONG missing) const {
  return store_->failure() == StoreFailure::kNone ? Outcome::fail(missing) : storageFailure();
}

bool Connection::linkDown() {
  if (!broken_ && !relinking_ && connected_ && store_->lost()) {
    if (store_->resumable()) {
      // The unit in memory (pending puts, counts) is no longer the store's:
      // the server backed out what it held, or a recovery will.
      unitLost_ = unitLost_ || !unit_.empty();
      unit_.reset();
      relinking_ = true;
    } else {
      // The work of this connection ends now, as at a disconnect, and every
      // later call reports the broken connection.
      broken_ = true;
      disconnect();
    }
  }
  return broken_ || relinking_;
}

bool Connection::broken() {
  if (!linkDown()) return false;
  return broken_ || !relink();
}

bool Connection::relink() {
  QueueManagerLimits limits;
  if (!store_->reconnect(limits)) return false;
  maxMessageLength_ = limits.maxMessageLength;
  maxUncommitted_ = limits.maxUncommitted;
  maxHandles_ = limits.maxHandles;
  lastDeadCheck_ = 0;
  // The handle's objects stay as the caller knows them: they name queues,
  // which the server kept. Their opens are recorded again for the new
  // connection (the old one's went with it); a queue that is gone meanwhile
  // gives its usual code at the object's next use.
  StoreTransaction tx(*store_, StoreSession::Durability::kLazy);
  if (!tx.ok()) return false;
  std::vector<std::pair<std::int64_t*, std::int64_t>> rows;  // opens recorded, kept once committed
  for (auto& [hobj, o] : objects_) {
    o->reopenFailure = VXRC_NONE;
    if (o->objectType != VXOT_Q) continue;
    if (o->list) {
      for (Destination& d : o->destinations) {
        if (d.outcome.failed()) continue;
        std::int64_t row = 0;
        QueueInfo q;
        if (store_->readQueue(d.qid, q)) {
          if (!store_->addOpen(d.qid, 0, true, row)) return false;
        } else if (store_->failure() != StoreFailure::kNone) {
          return false;
        }
        rows.emplace_back(&d.openRow, row);
      }
      continue;
    }
    std::int64_t row = 0;
    QueueInfo q;
    if (store_->readQueue(o->qid, q)) {
      int held = 0;
      if (o->input != 0 && !store_->inputHeld(o->qid, held)) return false;
      if (held != 0 && (o->input == 2 || held == 2)) {
        // Another connection opened it exclusively (or we did, and it now
        // holds it shared) while this one was away.
        o->reopenFailure = VXRC_OBJECT_IN_USE;
      } else if (!store_->addOpen(o->qid, o->input, (o->options & VXOO_OUTPUT) != 0, row)) {
        return false;
      }
    } else if (store_->failure() != StoreFailure::kNone) {
      return false;
    }
    rows.emplace_back(&o->openRow, row);
  }
  if (!tx.commit()) return false;
  for (auto& [row, value] : rows) *row = value;
  relinking_ = false;
  return true;
}

Outcome Connection::disconnect() {
  if (!connected_) return Outcome::ok();
  // The unit of work is backed out, objects closed and the connection's
  // rows removed in one transaction, so the work ends all at once.
  std::set<std::int64_t> touched;
  {
    StoreTransaction tx(*store_, StoreSession::Durability::kLazy);
    bool ok = tx.ok() && store_->settleUnit(false, touched);
    for (auto& [hobj, object] : objects_) {
      if (!ok) break;
      if (object->temporary) {
        ok = store_->dropQueue(object->qid);
        touched.insert(object->qid);
      }
    }
    ok = ok && store_->removeConnection();
    if (ok) tx.commit();
  }
  for (std::int64_t qid : touched) store_->wake(qid);
  objects_.clear();
  store_->disconnect();
  connected_ = false;
  relinking_ = false;
  unitLost_ = false;
  unit_.reset();
  putSeen_.clear();
  return Outcome::ok();
}

Connection::Object* Connection::object(VXHOBJ hobj) {
  auto it = objects_.find(hobj);
  return it == objects_.end() ? nullptr : it->second.get();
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
  StoreTransaction tx(*store_, StoreSession::Durability::kLazy);
  if (!tx.ok()) return storageFailure();
  QueueInfo opened;
  if (!store_->readQueue(name, opened)) return notFound(VXRC_UNKNOWN_OBJECT_NAME);
  openedName = name;
  if (opened.type == kTypeModel) {
    // A model makes a new local queue from its own attributes, named by the
    // dynamic-name pattern: a trailing "*" stands for a unique suffix.
    std::string dynamic = dynamicName;
    if (dynamic.empty()) return Outcome::fail(VXRC_DYNAMIC_Q_NAME_ERROR);
    std::size_t star = dynamic.find('*');
    if (star != std::string::npos) {
      if (star != dynamic.size() - 1 || star > 32) return Outcome::fail(VXRC_DYNAMIC_Q_NAME_ERROR);
      std::int64_t n = 0;
      if (!store_->nextDynamicNumber(n)) return storageFailure();
      char suffix[32];
      std::snprintf(suffix, sizeof suffix, "%08llX%08llX", static_cast<unsigned long long>(os::processId() & 0xFFFFFFFF),
                    static_cast<unsigned long long>(n & 0xFFFFFFFF));
      dynamic = dynamic.substr(0, star) + suffix;
    }
    if (!validName(dynamic)) return Outcome::fail(VXRC_DYNAMIC_Q_NAME_ERROR);
    QueueInfo existing;
    if (store_->readQueue(dynamic, existing)) return Outcome::fail(VXRC_OBJECT_ALREADY_EXISTS);
    bool temporary = opened.definitionType == kTemporaryDynamic;
    if (!store_->createFromModel(opened.qid, dynamic, temporary ? store_->connectionId() : 0)) {
      return storageFailure();
    }
    if (!store_->readQueue(dynamic, opened)) return storageFailure();
    object.temporary = temporary;
    openedName = dynamic;
  }
  QueueInfo target = opened;
  if (opened.type == kTypeAlias) {
    if (!store_->readQueue(opened.baseName, target)) return notFound(VXRC_UNKNOWN_ALIAS_BASE_Q);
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
      int held = 0;
      if (!store_->inputHeld(target.qid, held)) return -1;
      return held != 0 && (input == 2 || held == 2) ? 1 : 0;
    };
    int c = conflict();
    if (c == 1) {
      // The holder may be a process that died; its opens go with it.
      if (!store_->recoverDeadConnectionsHere()) return storageFailure();
      c = conflict();
    }
    if (c < 0) return storageFailure();
    if (c == 1) return Outcome::fail(VXRC_OBJECT_IN_USE);
  }
  if (!store_->addOpen(target.qid, input, (options & VXOO_OUTPUT) != 0, object.openRow)) return storageFailure();
  if (!tx.commit()) return storageFailure();
  object.name = openedName;
  object.input = input;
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
  StoreTransaction tx(*store_, StoreSession::Durability::kLazy);
  if (!tx.ok()) return storageFailure();
  std::set<std::int64_t> touched;
  std::int64_t dropped = 0, unitRowsGone = 0;  // the queue deleted, and its rows of this unit
  if (o.list) {
    for (const auto& d : o.destinations) {
      if (d.openRow != 0 && !store_->removeOpen(d.openRow)) return storageFailure();
    }
  } else {
    QueueInfo q;
    bool exists = store_->readQueue(o.qid, q);
    bool remove = o.temporary;
    if (exists && !remove && options != VXCO_NONE) {
      // Only dynamic queues can be deleted by closing them.
      if (q.definitionType == kPredefined) return Outcome::fail(VXRC_OPTION_NOT_VALID_FOR_TYPE);
      std::int64_t inUnit = 0;
      if (!store_->countUnitMessages(q.qid, 0, inUnit)) return storageFailure();
      if (unit_.pendingPerQueue.count(q.qid) != 0) ++inUnit;
      if (inUnit > 0 || (options == VXCO_DELETE && q.depth > 0)) return Outcome::fail(VXRC_Q_NOT_EMPTY);
      std::int64_t n = 0;
      if (!store_->countOtherOpens(q.qid, o.openRow, n)) return storageFailure();
      if (n > 0) return Outcome::fail(VXRC_OBJECT_IN_USE);
      remove = true;
    }
    if (!store_->removeOpen(o.openRow)) return storageFailure();
    if (exists && remove) {
      // Messages of this unit of work on the queue vanish with it.
      if (!store_->countUnitMessages(q.qid, store_->connectionId(), unitRowsGone)) return storageFailure();
      if (!store_->dropQueue(q.qid)) return storageFailure();
      dropped = q.qid;
      touched.insert(q.qid);
    }
  }
  if (!tx.commit()) return storageFailure();
  // Only once the queue is gone does the unit forget its messages there: a
  // close that failed leaves the unit whole, for its commit to deliver.
  if (dropped != 0) forgetQueue(dropped, unitRowsGone);
  for (std::int64_t qid : touched) store_->wake(qid);
  return Outcome::ok();
}

void Connection::forgetQueue(std::int64_t qid, std::int64_t rowsGone) {
  std::int64_t n = rowsGone;
  // The bytes of the puts that go are counted before they are moved out.
  for (const UnitOfWork::Put& p : unit_.pending) {
    if (p.qid == qid) unit_.pendingBytes -= p.length;
  }
  auto gone = std::remove_if(unit_.pending.begin(), unit_.pending.end(),
                             [&](const UnitOfWork::Put& p) { return p.qid == qid; });
  n += unit_.pending.end() - gone;
  unit_.pending.erase(gone, unit_.pending.end());
  unit_.pendingPerQueue.erase(qid);
  unit_.uncommitted = std::max<std::int64_t>(0, unit_.uncommitted - n);
}

}  // namespace vx::qm
