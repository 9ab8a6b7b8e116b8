// The core's put and put1: descriptor and context rules, distribution
// lists, and puts under syncpoint kept in the unit until its commit.
#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/attributes.h"
#include "qm/call_rules.h"
#include "qm/connection.h"
#include "qm/identifiers.h"
#include "qm/paths.h"

namespace vx::qm {

namespace {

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

}  // namespace

Outcome Connection::put(VXHOBJ hobj, VXMD* md, VXPMO* pmo, VXLONG length, const void* data) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (o->reopenFailure != VXRC_NONE) return Outcome::fail(o->reopenFailure);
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

bool StoreSession::insertMessages(std::span<const NewMessage> messages, MessageState state) {
  for (const NewMessage& m : messages) {
    if (!insertMessage(m.qid, m.rank, state, m.persistent, *m.md, m.data, m.length, false)) return false;
  }
  return true;
}

bool StoreSession::putVisible(const VisiblePut& put, bool& done) {
  done = false;
  StoreTransaction tx(*this, put.persistent ? Durability::kDurable : Durability::kLazy);
  if (!tx.ok()) return false;
  QueueInfo q, opened;
  auto asSeen = [](const QueueInfo& now, const QueueInfo& seen) {
    return now.type == seen.type && now.definitionType == seen.definitionType && now.inhibitPut == seen.inhibitPut &&
           now.maxMessageLength == seen.maxMessageLength && now.maxDepth == seen.maxDepth &&
           now.defaultPriority == seen.defaultPriority && now.defaultPersistence == seen.defaultPersistence &&
           now.deliverySequence == seen.deliverySequence;
  };
  // A queue that is gone, changed or full: the caller's usual steps say so.
  if (!readQueue(put.qid, q)) return failure() == StoreFailure::kNone;
  if (!asSeen(q, *put.seen) || q.depth >= q.maxDepth) return true;
  if (put.openedQid != put.qid) {
    if (!readQueue(put.openedQid, opened)) return failure() == StoreFailure::kNone;
    if (opened.type != put.seenOpened->type || opened.inhibitPut != put.seenOpened->inhibitPut) return true;
  }
  if (!insertMessage(put.qid, put.rank, kVisible, put.persistent, *put.md, put.data, put.length, true)) return false;
  if (!tx.commit()) return false;
  done = true;
  return true;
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
  if (syncpoint && unit_.uncommitted >= maxUncommitted_) return Outcome::fail(VXRC_SYNCPOINT_LIMIT_REACHED);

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
  auto mine = unit_.pendingPerQueue.find(qid);
  const std::int64_t pendingHere = mine == unit_.pendingPerQueue.end() ? 0 : mine->second;
  // A put outside a unit to a queue an earlier put saw takes its rules
  // from that sight and leaves the store to check, as it writes, that the
  // queue is still so and not full: one step instead of a read and a
  // write. Anything else, or a queue that changed, takes the usual steps.
  auto seenQueue = putSeen_.find(qid);
  auto seenOpened = putSeen_.find(openedQid);
  bool fast = !syncpoint && pendingHere == 0 && seenQueue != putSeen_.end() && seenOpened != putSeen_.end();
  for (int attempt = 0;; ++attempt) {
    // A put under syncpoint only reads the queue (one statement, its own
    // snapshot); any other put writes.
    std::optional<StoreTransaction> wtx;
    if (!syncpoint && !fast) {
      wtx.emplace(*store_, guess ? StoreSession::Durability::kDurable : StoreSession::Durability::kLazy);
      if (!wtx->ok()) return storageFailure();
    }
    // Within one unit of work, puts under syncpoint read a queue's
    // definition once: the unit sees the queue as it was at its first put
    // there (the commit still checks that the queue exists).
    QueueInfo q, alias;
    auto cachedQueue = unit_.queueCache.find(qid);
    auto cachedAlias = unit_.queueCache.find(openedQid);
    if (fast) {
      q = seenQueue->second;
      alias = seenOpened->second;
    } else if (syncpoint && cachedQueue != unit_.queueCache.end() && cachedAlias != unit_.queueCache.end()) {
      q = cachedQueue->second;
      alias = cachedAlias->second;
    } else {
      if (!store_->readQueue(qid, q)) return queueGone();
      alias = q;
      if (openedQid != qid && !store_->readQueue(openedQid, alias)) return queueGone();
      if (syncpoint) {
        unit_.queueCache[qid] = q;
        unit_.queueCache[openedQid] = alias;
      } else {
        putSeen_[qid] = q;
        putSeen_[openedQid] = alias;
      }
    }
    // The queue refuses the put. What an earlier sight refuses is only
    // reported once the store confirms it: the queue may have changed.
    int priority = md->Priority == VXPRI_PRIORITY_AS_Q_DEF ? q.defaultPriority : md->Priority;
    int persistence = md->Persistence == VXPER_PERSISTENCE_AS_Q_DEF ? q.defaultPersistence : md->Persistence;
    VXLONG refused = VXRC_NONE;
    if (q.inhibitPut || alias.inhibitPut) {
      refused = VXRC_PUT_INHIBITED;
    } else if (length > q.maxMessageLength) {
      refused = VXRC_MSG_TOO_BIG_FOR_Q;
    } else if (!fast && q.depth + pendingHere >= q.maxDepth) {
      // (A depth seen earlier is no measure: the fast step checks it live.)
      refused = VXRC_Q_FULL;
    } else if (persistence == VXPER_PERSISTENT && q.definitionType == kTemporaryDynamic) {
      refused = VXRC_PERSISTENT_NOT_ALLOWED;
    }
    if (refused != VXRC_NONE && fast) {
      fast = false;
      attempt = -1;
      continue;
    }
    if (refused != VXRC_NONE) return Outcome::fail(refused);
    Outcome result;
    if (priority > kMaxPriority) result = Outcome::warn(VXRC_PRIORITY_EXCEEDS_MAXIMUM);
    if (q.defaultPersistence == VXPER_PERSISTENT) persistentDefault_.insert(qid);
    else persistentDefault_.erase(qid);
    bool persistent = persistence == VXPER_PERSISTENT;
    if (!syncpoint && !fast && persistent && !guess && attempt == 0) {
      guess = true;
      continue;
    }
    stored.Priority = priority;
    stored.Persistence = persistence;
    int rank = q.deliverySequence == VXMDS_FIFO ? 0 : std::min(priority, kMaxPriority);
    if (syncpoint) {
      // A put under syncpoint is invisible until the commit, so it waits in
      // the connection and goes to the store with the commit, in the
      // commit's one transaction; only a large unit spills early.
      // (Made in place: a descriptor is 364 bytes, copied once.)
      UnitOfWork::Put& p = unit_.pending.emplace_back();
      p.qid = qid;
      p.rank = rank;
      p.persistent = persistent;
      p.md = stored;
      p.offset = unit_.data.size();
      p.length = static_cast<std::size_t>(length);
      unit_.data.append(static_cast<const char*>(data), p.length);
      unit_.pendingBytes += p.length;
      ++unit_.pendingPerQueue[qid];
      ++unit_.uncommitted;
      unit_.queues.insert(qid);
      if (persistent) unit_.persistent = true;
      if ((unit_.pending.size() >= UnitOfWork::kPendingLimit || unit_.pendingBytes >= UnitOfWork::kPendingBytesLimit) &&
          !spillPending()) {
        // The put that could not be spilled reports failure, so it leaves
        // the unit: a later commit must not deliver it.
        Outcome failed = storageFailure();
        unit_.pendingBytes -= unit_.pending.back().length;
        unit_.data.resize(unit_.pending.back().offset);
        unit_.pending.pop_back();
        if (--unit_.pendingPerQueue[qid] == 0) unit_.pendingPerQueue.erase(qid);
        --unit_.uncommitted;
        return failed;
      }
      return result;
    }
    if (fast) {
      VisiblePut put;
      put.qid = qid;
      put.openedQid = openedQid;
      put.seen = &q;
      put.seenOpened = &alias;
      put.rank = rank;
      put.persistent = persistent;
      put.md = &stored;
      put.data = data;
      put.length = static_cast<std::size_t>(length);
      bool done = false;
      if (!store_->putVisible(put, done)) return storageFailure();
      if (done) {
        store_->wake(qid);
        return result;
      }
      // The queue changed (or is full): its rules again, from the store.
      fast = false;
      guess = persistent;
      attempt = -1;
      continue;
    }
    if (!store_->insertMessage(qid, rank, kVisible, persistent, stored, data, static_cast<std::size_t>(length), true)) {
      return storageFailure();
    }
    if (!wtx->commit()) return storageFailure();
    store_->wake(qid);
    return result;
  }
}

bool Connection::spillPending() {
  // Written as rows of the unit (kPutInUnit), which others count in the
  // depth but cannot get; the commit turns them visible like any other.
  StoreTransaction tx(*store_, StoreSession::Durability::kLazy);
  if (!tx.ok()) return false;
  std::set<std::int64_t> gone;  // the queues that went: their messages with them
  for (const auto& [qid, count] : unit_.pendingPerQueue) {
    QueueInfo q;
    if (!store_->readQueue(qid, q)) {
      gone.insert(qid);
    } else if (!store_->addDepth(qid, count)) {
      return false;
    }
  }
  std::vector<NewMessage> batch;
  batch.reserve(unit_.pending.size());
  for (const UnitOfWork::Put& p : unit_.pending) {
    if (!gone.contains(p.qid)) batch.push_back(unit_.message(p));
  }
  if (!store_->insertMessages(batch, kPutInUnit) || !tx.commit()) return false;
  unit_.clearPending();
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

}  // namespace vx::qm
