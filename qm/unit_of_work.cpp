// The core's units of work: begin, commit and back-out, and the recovery of
// units whose owners died.
#include <set>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/call_rules.h"
#include "qm/connection.h"

namespace vx::qm {

namespace {
// Internal: the unit's commit was made but its durability is unknown.
constexpr VXLONG kCommittedUnflushed = -2;
}  // namespace

bool Connection::recoverIfDead() {
  // The scan costs one small select and a lock query per connection; a
  // caller that polls an empty queue pays it once per interval, not per call.
  std::int64_t now = os::monotonicMicros();
  if (lastDeadCheck_ != 0 && now - lastDeadCheck_ < kDeadCheckMicros) return false;
  lastDeadCheck_ = now;
  if (!store_->anyDeadConnection()) return false;
  return store_->recoverDeadConnections();
}

Outcome Connection::begin(const VXBO* bo) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  if (bo == nullptr || !structIs(bo->StructureId, "BO  ") || bo->Version != VXBO_VERSION_1 ||
      bo->Options != VXBO_NONE) {
    return Outcome::fail(VXRC_BO_ERROR);
  }
  if (!unit_.empty() || unitLost_) return Outcome::fail(VXRC_UOW_IN_PROGRESS);
  return Outcome::ok();
}

Outcome Connection::commit() {
  if (broken()) {
    // The caller hears of the break from the call that ends its unit.
    unitLost_ = false;
    return Outcome::fail(VXRC_CONNECTION_BROKEN);
  }
  if (unitLost_) {
    // Part of the unit went with the lost link: none of it may be
    // committed, what it did since is backed out as well.
    Outcome undone = finishUnit(false);
    if (undone.failed()) return undone;
    unitLost_ = false;
    return Outcome::fail(VXRC_BACKED_OUT);
  }
  Outcome r = finishUnit(true);
  // A commit that met the lost link reported it: its unit ends here.
  if (r.rc == VXRC_CONNECTION_BROKEN && linkDown()) unitLost_ = false;
  return r;
}

Outcome Connection::backout() {
  if (broken()) {
    unitLost_ = false;
    return Outcome::fail(VXRC_CONNECTION_BROKEN);
  }
  Outcome r = finishUnit(false);
  if (!r.failed() || linkDown()) unitLost_ = false;
  return r;
}

Outcome Connection::commitUnit(std::set<std::int64_t>& touched) {
  StoreTransaction tx(*store_, unit_.persistent ? StoreSession::Durability::kDurable : StoreSession::Durability::kLazy);
  if (!tx.ok()) return storageFailure();
  // A connection whose row is gone was taken for dead and its unit backed
  // out by another: what it got may have been delivered again since, so
  // its commit must not report success.
  bool known = false;
  if (!store_->registered(known)) return storageFailure();
  if (!known) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  for (const auto& [qid, count] : unit_.pendingPerQueue) {
    QueueInfo q;
    // A queue of the unit went away: nothing of the unit may happen, so the
    // commit ends as a back-out of the whole unit.
    if (!store_->readQueue(qid, q)) return Outcome::fail(VXRC_BACKED_OUT);
  }
  // The unit's puts go to the store as one batch, which a store may write
  // in far fewer steps than one per message.
  std::vector<NewMessage> batch;
  batch.reserve(unit_.pending.size());
  for (const UnitOfWork::Put& p : unit_.pending) {
    batch.push_back(unit_.message(p));
  }
  if (!store_->insertMessages(batch, kVisible)) return storageFailure();
  for (const auto& [qid, count] : unit_.pendingPerQueue) {
    if (!store_->addDepth(qid, count)) return storageFailure();
  }
  // Only a unit that got messages or spilled puts has rows of its own in
  // the store (as the back-out below reckons too); a unit of puts alone
  // has nothing there to settle.
  bool storeWork = unit_.uncommitted > static_cast<std::int64_t>(unit_.pending.size());
  if (storeWork && !store_->settleUnit(true, touched)) return storageFailure();
  if (!tx.commit()) {
    return store_->failure() == StoreFailure::kUnflushed ? Outcome::fail(kCommittedUnflushed) : storageFailure();
  }
  return Outcome::ok();
}

Outcome Connection::finishUnit(bool commit) {
  if (unit_.empty()) return Outcome::ok();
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
      // A link lost during the commit leaves its outcome unknown: no
      // back-out is tried and no success reported; the next call takes the
      // link up again (linkDown forgets the unit).
      if (store_->lost() && store_->resumable()) return committed;
      // Taken for dead (or ended) while it ran: whatever it got may be
      // another's by now, and the connection ends.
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
  bool storeWork = unit_.uncommitted > static_cast<std::int64_t>(unit_.pending.size());
  if (storeWork) {
    auto backOut = [&] {
      StoreTransaction tx(*store_,
                          unit_.persistent ? StoreSession::Durability::kDurable : StoreSession::Durability::kLazy);
      return tx.ok() && store_->settleUnit(false, touched) && tx.commit();
    };
    if (!backOut() && !(store_->failure() == StoreFailure::kNoSpace && store_->makeRoom() && backOut())) {
      // Not even the back-out can be written: the unit stays as it was and
      // the caller's next commit or back-out decides.
      return storageFailure();
    }
  }
  endUnit(touched);
  return commit ? Outcome::fail(VXRC_BACKED_OUT) : Outcome::ok();
}

void Connection::endUnit(const std::set<std::int64_t>& touched) {
  for (std::int64_t qid : touched) store_->wake(qid);
  for (std::int64_t qid : unit_.queues) store_->wake(qid);
  unit_.reset();
}

}  // namespace vx::qm
