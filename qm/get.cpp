// The core's get: options, matching, browse cursors, truncation, messages
// that cannot be read, and waits woken by the store.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/call_rules.h"
#include "qm/connection.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm {

namespace {
// Internal: the transaction was begun with the wrong durability; again.
constexpr VXLONG kRetryWithFullSync = -1;
}  // namespace

Outcome Connection::get(VXHOBJ hobj, VXMD* md, VXGMO* gmo, VXLONG bufferLength, void* buffer,
                        VXLONG* dataLength) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (o->reopenFailure != VXRC_NONE) return Outcome::fail(o->reopenFailure);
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
    // The watch starts before the look, so that no change after the look
    // goes unseen.
    std::unique_ptr<QueueWatch> watch;
    if (wait) watch = store_->watch(o->qid);
    bool persistent = false;
    *md = request;
    Outcome r = getOnce(*o, md, gmo, bufferLength, buffer, dataLength, persistent);
    if (r.rc == kRetryWithFullSync) {
      // The first attempt wrote the message's descriptor: the retry selects
      // with the caller's again.
      *md = request;
      r = getOnce(*o, md, gmo, bufferLength, buffer, dataLength, persistent);
    }
    if (r.rc == VXRC_Q_SPACE_NOT_AVAILABLE && store_->makeRoom()) {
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
      bool changed = !cancelled_.load() && watch->sleep(slice);
      waitingQid_.store(0);
      // A link lost during the wait is reported; the next call reconnects.
      if (linkDown() || cancelled_.load()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
      if (changed || recoverIfDead()) break;
    }
  }
}

void Connection::cancelWaits() {
  cancelled_.store(true);
  if (std::int64_t qid = waitingQid_.load(); qid != 0) store_->wake(qid);
}

Outcome Connection::getOnce(Object& o, VXMD* md, VXGMO* gmo, VXLONG bufferLength, void* buffer,
                            VXLONG* dataLength, bool& persistentGot) {
  VXLONG options = gmo->Options;
  bool browse = (options & kBrowseOptions) != 0;
  bool underCursor = (options & (VXGMO_MSG_UNDER_CURSOR | VXGMO_BROWSE_MSG_UNDER_CURSOR)) != 0;
  bool next = (options & VXGMO_BROWSE_NEXT) != 0 && o.cursor;
  VXLONG match = gmo->Version >= VXGMO_VERSION_2 ? gmo->MatchOptions : (VXMO_MATCH_MSG_ID | VXMO_MATCH_CORREL_ID);
  if (underCursor && !o.cursor) return Outcome::fail(VXRC_NO_MSG_UNDER_CURSOR);

  if (md->Version >= 2 && (match & VXMO_MATCH_OFFSET) && md->Offset != 0) return Outcome::fail(VXRC_NO_MSG_AVAILABLE);
  MessageQuery query;
  query.qid = o.qid;
  query.keys = md;
  query.buffer = buffer;
  query.capacity = static_cast<std::size_t>(bufferLength);
  query.match.underCursor = underCursor;
  if (!underCursor) {
    query.match.msgId = (match & VXMO_MATCH_MSG_ID) && !allZero(md->MessageId, VX_MSG_ID_LENGTH);
    query.match.correlId = (match & VXMO_MATCH_CORREL_ID) && !allZero(md->CorrelationId, VX_CORREL_ID_LENGTH);
    query.match.groupId =
        md->Version >= 2 && (match & VXMO_MATCH_GROUP_ID) && !allZero(md->GroupId, VX_GROUP_ID_LENGTH);
    query.match.sequence = md->Version >= 2 && (match & VXMO_MATCH_MSG_SEQ_NUMBER);
  }

  // As for puts, the durability is fixed before the transaction: a get that
  // takes a persistent message outside a unit of work syncs its commit. The
  // guess follows the last message got through this handle.
  bool full = !browse && o.lastPersistent && !(options & VXGMO_SYNCPOINT);
  std::optional<StoreTransaction> wtx;
  std::optional<StoreSnapshot> rtx;
  std::int64_t now = wallMillis();
  query.nowMillis = now;
  auto placeCursor = [&] {
    query.match.afterCursor = next && !underCursor;
    query.cursorRank = o.cursorRank;
    query.cursorSeq = o.cursorSeq;
  };
  placeCursor();
  FoundMessage found;
  // The common get (outside a unit, destructive, no cursor) first asks the
  // store to take its message in one step. The store takes only what these
  // rules would deliver without a further decision (the queue allows gets,
  // the descriptor reads, the data fits or may be cut); anything else it
  // leaves, and the usual steps below decide and report.
  bool taken = false;
  if (!browse && !underCursor && !(options & (VXGMO_SYNCPOINT | VXGMO_SYNCPOINT_IF_PERSISTENT)) && !o.takeMissed) {
    if (!store_->takeVisible(query, o.openedQid, (options & VXGMO_ACCEPT_TRUNCATED_MSG) != 0, found, taken)) {
      return storageFailure();
    }
    o.takeMissed = !taken;
  }
  // Reported once the transaction is committed: a get that ends without
  // its commit (a truncated message refused, a retry) leaves them where
  // they were, for the get that does commit to report, so each damaged
  // message is reported once.
  std::vector<DamagedMessage> damaged;
  std::int64_t deadLetter = 0;  // woken once the transaction is committed
  auto commit = [&] {
    bool done = wtx->commit();
    if (done || store_->failure() == StoreFailure::kUnflushed) {
      for (const DamagedMessage& d : damaged) (void)reportDamagedMessage(d);  // a lost report loses no message
      damaged.clear();
    }
    if (!done) return false;
    if (deadLetter != 0) store_->wake(deadLetter);
    return true;
  };
  if (!taken) {
    if (browse) {
      rtx.emplace(*store_);
      if (!rtx->ok()) return storageFailure();
    } else {
      store_->nextWriteTakes();
      wtx.emplace(*store_, full ? StoreSession::Durability::kDurable : StoreSession::Durability::kLazy);
      if (!wtx->ok()) return storageFailure();
    }
    // The queue and its first message come in one look; expired messages
    // are discarded when a get meets their queue. What was found counts only
    // once the queue allows gets (an inhibited get's transaction ends
    // without a change).
    QueueInfo q;
    bool queueFound = false, any = false;
    if (!store_->readQueueAndFind(query, !browse, q, queueFound, found, any)) return storageFailure();
    if (!queueFound) return queueGone();
    if (q.inhibitGet) return Outcome::fail(VXRC_GET_INHIBITED);
    if (o.openedQid != o.qid) {
      QueueInfo alias;
      if (!store_->readQueue(o.openedQid, alias)) return queueGone();
      if (alias.inhibitGet) return Outcome::fail(VXRC_GET_INHIBITED);
    }
    // A message whose stored descriptor cannot be read is set aside (or sent
    // to the dead-letter queue) by a get, and skipped by a browse, so that the
    // messages behind it stay reachable.
    bool setAsideAny = false;
    for (bool first = true;; first = false) {
      if (!first) {
        placeCursor();
        if (!store_->findMessage(query, found, any)) return storageFailure();
      }
      if (!any) {
        if (setAsideAny && !commit()) return storageFailure();
        return Outcome::fail(underCursor ? VXRC_NO_MSG_UNDER_CURSOR : VXRC_NO_MSG_AVAILABLE);
      }
      if (found.readable) break;
      DamagedMessage report;
      report.descriptorBytes = found.descriptorBytes;
      if (browse) {
        if (underCursor) return Outcome::fail(VXRC_NO_MSG_UNDER_CURSOR);
        o.cursor = true;
        o.cursorRank = found.rank;
        o.cursorSeq = found.seq;
        next = true;
        continue;
      }
      report.queueManager = name_;
      report.queue = q.name;
      if (!setAside(o.qid, found.seq, found.persistent, deadLetter, report)) return storageFailure();
      damaged.push_back(std::move(report));
      setAsideAny = true;
      if (underCursor) {
        if (!commit()) return storageFailure();
        return Outcome::fail(VXRC_NO_MSG_UNDER_CURSOR);
      }
    }
  }
  VXMD& stored = found.md;
  std::int64_t seq = found.seq;
  bool persistent = found.persistent;
  std::size_t total = found.length;
  // The descriptor tells the time still left, as the expiry would count on.
  if (found.expiresMillis != 0) {
    stored.Expiry = static_cast<VXLONG>(std::max<std::int64_t>(1, (found.expiresMillis - now + 99) / 100));
  }
  // The descriptor goes back in the caller's version; its id and version
  // stay the caller's.
  std::size_t mdLength = md->Version >= 2 ? sizeof(VXMD) : VXMD_LENGTH_1;
  std::memcpy(reinterpret_cast<char*>(md) + 8, reinterpret_cast<const char*>(&stored) + 8, mdLength - 8);
  md->BackoutCount = static_cast<VXLONG>(found.backoutCount);
  std::size_t copy = std::min<std::size_t>(total, static_cast<std::size_t>(bufferLength));
  *dataLength = static_cast<VXLONG>(total);
  Outcome result;
  if (total > static_cast<std::size_t>(bufferLength)) {
    if (!(options & VXGMO_ACCEPT_TRUNCATED_MSG)) return {VXCC_WARNING, VXRC_TRUNCATED_MSG_FAILED};
    result = Outcome::warn(VXRC_TRUNCATED_MSG_ACCEPTED);
  }
  if (browse) {
    o.cursor = true;
    o.cursorRank = found.rank;
    o.cursorSeq = seq;
  } else {
    bool syncpoint = (options & VXGMO_SYNCPOINT) || ((options & VXGMO_SYNCPOINT_IF_PERSISTENT) && persistent);
    o.lastPersistent = persistent;
    if (!taken) {
      if (persistent && !syncpoint && !full) return Outcome::fail(kRetryWithFullSync);
      if (syncpoint && unit_.uncommitted >= maxUncommitted_) return Outcome::fail(VXRC_SYNCPOINT_LIMIT_REACHED);
      if (syncpoint ? !store_->markGot(seq) : !store_->removeMessage(o.qid, seq)) return storageFailure();
      if (!commit()) return storageFailure();
      o.takeMissed = false;
    }
    if (syncpoint) {
      ++unit_.uncommitted;
      unit_.queues.insert(o.qid);
      if (persistent) unit_.persistent = true;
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

bool Connection::setAside(std::int64_t qid, std::int64_t seq, bool persistent, std::int64_t& movedTo,
                          DamagedMessage& report) {
  // To the dead-letter queue when one is named and usable, with a new
  // descriptor (its identifiers kept, feedback 2101 telling why) so that it
  // can be read there; else out of reach in its own queue, for the admin.
  std::int64_t target = 0;
  if (!store_->deadLetterQueue(qid, target, report.deadLetterQueue)) return false;
  if (!store_->addDepth(qid, -1)) return false;
  // The identifiers are kept beside the descriptor; they name the message
  // in its report and in its fresh descriptor.
  StoredIdentifiers ids;
  if (!store_->readIdentifiers(seq, ids)) return false;
  VXMD fresh = VXMD_DEFAULT;
  std::memcpy(fresh.MessageId, ids.messageId, sizeof fresh.MessageId);
  std::memcpy(fresh.CorrelationId, ids.correlationId, sizeof fresh.CorrelationId);
  std::memcpy(fresh.GroupId, ids.groupId, sizeof fresh.GroupId);
  fresh.MessageSequenceNumber = ids.sequenceNumber;
  report.row = seq;
  std::memcpy(report.messageId, fresh.MessageId, sizeof report.messageId);
  std::memcpy(report.correlationId, fresh.CorrelationId, sizeof report.correlationId);
  if (target == 0) return store_->markDamaged(seq);
  fresh.Feedback = VXRC_OBJECT_DAMAGED;
  fresh.Persistence = persistent ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
  fresh.Priority = 0;
  if (!store_->moveMessage(seq, target, fresh) || !store_->addDepth(target, 1)) return false;
  movedTo = target;
  return true;
}

}  // namespace vx::qm
