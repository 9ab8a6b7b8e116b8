#include "qm/wakeup.h"

namespace vx::qm {

struct Slot {
  std::atomic<std::uint32_t> counter;
  std::atomic<std::uint32_t> waiters;
};

// The callers that spin for a lock, at most two at a time, each in a slot
// holding its process id: a spinner killed while it spins leaves its id
// behind, which the next caller who finds every slot taken for long
// enough clears once the process is gone (a count of spinners, as blocks
// made before kept, would stay raised for good, and after two such deaths
// nobody would spin again).
constexpr std::uint32_t kMaxSpinners = 2;
struct SpinSlots {
  std::atomic<std::uint32_t> pid[kMaxSpinners];
};

// A lock of three words in the block: its state (0 free, 1 held, 2 held
// with sleepers), the process id of its holder, and the process id of a
// caller that goes ahead of the others (the writers' lock: a get), 0 for
// none (blocks of earlier versions counted spinners there).
struct SharedLock {
  std::atomic<std::uint32_t> state;
  std::atomic<std::uint32_t> holder;
  std::atomic<std::uint32_t> ahead;
};

// The words after the generation were zero in blocks made before the
// writers' queue, the flush marks and the spinners' slots, which is their
// free, unflushed, empty state. Blocks of earlier versions ran one flush at
// a time under the flusher lock, numbered by flushesBegun and
// flushesDone; flushes that overlap have marks of their own (a process of
// either kind then shares its flushes only with its own kind, and each
// kind's marks stay exact).
struct Block {
  std::atomic<std::uint32_t> generation;
  SharedLock writers;
  SharedLock flusher;
  std::atomic<std::uint32_t> flushesBegun;
  std::atomic<std::uint32_t> flushesDone;
  SpinSlots writerSpinners;
  SpinSlots flusherSpinners;
  // The overlapping flushes: the number of the last one begun, the highest
  // number of one completed, and how many run now (a signed count, on
  // which the committers behind them sleep: it changes at every start and
  // completion).
  std::atomic<std::uint32_t> overlapBegun;
  std::atomic<std::uint32_t> overlapDone;
  std::atomic<std::uint32_t> overlapRunning;
  Slot slots[Wakeup::kSlots];
};
static_assert(sizeof(Block) == 64 + sizeof(Slot) * Wakeup::kSlots, "the block's layout is shared by every version");

namespace {

// A transaction lasts tens of microseconds. One or two waiters spin for
// about that long, so that a lock passed between two busy processes costs
// no trip through the kernel; every other waiter sleeps at once, so that
// many processes burn no more processor time than two.
constexpr std::int64_t kSpinMicros = 60;
// A caller that finds both slots held by the same ids this many times in a
// row looks whether those processes still live (a live spinner leaves its
// slot within kSpinMicros, so only a dead one is seen that often).
constexpr int kStaleSightings = 64;
constexpr std::int64_t kHolderCheckMicros = 100 * 1000;
// A get waits for the writers' turn ahead of the puts, spinning for at
// most this long (one get at a time): a consumer among many producers
// would otherwise get one turn in as many as there are processes, and
// fall behind them for good. The puts let it pass while it spins, and
// take turns again once it has its own, so they never starve.
constexpr std::int64_t kAheadMicros = 1000;
// Log flushes that may run at once. A sync that starts while another runs
// need not wait for it: the disk serves two together in about the time of
// one, so a commit waits for about one sync instead of the rest of the
// running one and then its own.
constexpr std::int32_t kMaxFlushes = 2;

// a - b as a signed distance, for counters that wrap.
inline std::int32_t ahead(std::uint32_t a, std::uint32_t b) { return static_cast<std::int32_t>(a - b); }

inline void cpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool tryLock(SharedLock& lock) {
  std::uint32_t free = 0;
  if (lock.state.load(std::memory_order_relaxed) != 0 ||
      !lock.state.compare_exchange_strong(free, 1, std::memory_order_acquire)) {
    return false;
  }
  lock.holder.store(static_cast<std::uint32_t>(os::processId()), std::memory_order_relaxed);
  return true;
}

// Takes a free spinner's slot for `self`; nullptr when both are held.
std::atomic<std::uint32_t>* claimSpinSlot(SpinSlots& spinners, std::uint32_t self) {
  for (auto& slot : spinners.pid) {
    std::uint32_t free = 0;
    if (slot.load(std::memory_order_relaxed) == 0 && slot.compare_exchange_strong(free, self)) return &slot;
  }
  // Both held: by the same ids as the last kStaleSightings times this
  // process looked, the holders may be dead, and a dead one's slot is
  // freed (only if it still holds that id) for the next caller.
  thread_local std::uint32_t seen[kMaxSpinners] = {};
  thread_local int sightings = 0;
  bool same = true;
  for (std::uint32_t i = 0; i < kMaxSpinners; ++i) {
    std::uint32_t pid = spinners.pid[i].load(std::memory_order_relaxed);
    same = same && pid == seen[i];
    seen[i] = pid;
  }
  sightings = same ? sightings + 1 : 0;
  if (sightings >= kStaleSightings) {
    sightings = 0;
    for (auto& slot : spinners.pid) {
      std::uint32_t pid = slot.load(std::memory_order_relaxed);
      if (pid != 0 && pid != self && !os::processExists(pid)) slot.compare_exchange_strong(pid, 0);
    }
  }
  return nullptr;
}

// Spins for `lock` until `until`; true once taken. A caller that is not
// ahead leaves a free lock to the caller ahead while one spins.
bool spinFor(SharedLock& lock, std::int64_t until, bool ahead) {
  for (int i = 0;; ++i) {
    if ((ahead || lock.ahead.load(std::memory_order_relaxed) == 0) && tryLock(lock)) return true;
    if ((i & 63) == 63 && os::monotonicMicros() > until) return false;
    cpuRelax();
  }
}

void lock(SharedLock& lock, SpinSlots& spinners, bool ahead = false) {
  const auto self = static_cast<std::uint32_t>(os::processId());
  if (ahead) {
    if (tryLock(lock)) return;
    std::uint32_t none = 0;
    if (lock.ahead.load(std::memory_order_relaxed) == 0 && lock.ahead.compare_exchange_strong(none, self)) {
      bool taken = spinFor(lock, os::monotonicMicros() + kAheadMicros, true);
      lock.ahead.store(0);
      if (taken) return;
    }
  } else if (lock.ahead.load(std::memory_order_relaxed) == 0 && tryLock(lock)) {
    return;
  }
  if (std::atomic<std::uint32_t>* slot = claimSpinSlot(spinners, self)) {
    bool taken = spinFor(lock, os::monotonicMicros() + kSpinMicros, false);
    slot->store(0);
    if (taken) return;
    // Left behind a caller ahead all the while: one killed as it spun
    // leaves its id, which is cleared once it is gone.
    std::uint32_t first = lock.ahead.load(std::memory_order_relaxed);
    if (first != 0 && first != self && !os::processExists(first)) lock.ahead.compare_exchange_strong(first, 0);
  }
  std::uint32_t seenHolder = 0;
  int sameHolder = 0;
  while (lock.state.exchange(2, std::memory_order_acquire) != 0) {
    if (os::waitWhileEqual(&lock.state, 2, kHolderCheckMicros) != os::WaitResult::kTimedOut) continue;
    // Nobody woke us for a while: the holder may have died holding it. The
    // lock is passed over when its holder is gone, or when one holder has
    // kept it for far longer than any transaction (its id may be stale or
    // reused); SQLite's own lock still keeps the writers apart.
    std::uint32_t holder = lock.holder.load(std::memory_order_relaxed);
    sameHolder = holder == seenHolder ? sameHolder + 1 : 0;
    seenHolder = holder;
    if ((holder != 0 && !os::processExists(holder)) || sameHolder >= 50) break;
  }
  lock.holder.store(self, std::memory_order_relaxed);
}

void unlock(SharedLock& lock) {
  lock.holder.store(0, std::memory_order_relaxed);
  if (lock.state.exchange(0, std::memory_order_release) == 2) os::wakeOne(&lock.state);
}

}  // namespace

os::Status Wakeup::open(const std::string& path, bool create) {
  block_ = nullptr;
  if (os::Status mapped = mapping_.map(path, sizeof(Block), create); !mapped.ok()) return mapped;
  block_ = static_cast<Block*>(mapping_.data());
  return {};
}

std::uint32_t Wakeup::generation() const { return block_->generation.load(); }

Slot* Wakeup::slotFor(std::int64_t qid) {
  return &block_->slots[static_cast<std::uint64_t>(qid) % kSlots];
}

void Wakeup::bumpGeneration() {
  block_->generation.fetch_add(1);
  os::wakeAll(&block_->generation);
  for (Slot& slot : block_->slots) {
    slot.counter.fetch_add(1);
    os::wakeAll(&slot.counter);
  }
}

void Wakeup::notify(std::int64_t qid) {
  if (block_ == nullptr) return;
  Slot* slot = slotFor(qid);
  slot->counter.fetch_add(1);
  if (slot->waiters.load() != 0) os::wakeAll(&slot->counter);
}

void Wakeup::lockWriters(bool ahead) { lock(block_->writers, block_->writerSpinners, ahead); }
void Wakeup::unlockWriters() { unlock(block_->writers); }

std::uint32_t Wakeup::writersSpinning() const {
  std::uint32_t n = 0;
  for (const auto& slot : block_->writerSpinners.pid) n += slot.load() != 0 ? 1 : 0;
  return n;
}

std::uint32_t Wakeup::flushMark() const { return block_->overlapBegun.load(); }

bool Wakeup::flushLog(std::uint32_t mark, const std::function<bool()>& sync) {
  // Flushes are numbered as they begin. One numbered after `mark`, which
  // the caller read after its commit, began after that commit, so its
  // completion covers it, whatever older ones still run. A committer
  // starts a flush when none began since its commit and fewer than
  // kMaxFlushes run; else it sleeps until one starts or completes and
  // looks again. A committer whose later flushes all ended without
  // covering it (they failed), or that slept kHolderCheckMicros (a
  // flusher may have died), runs one of its own.
  for (;;) {
    if (ahead(block_->overlapDone.load(), mark) > 0) return true;
    const std::uint32_t running = block_->overlapRunning.load();
    const std::uint32_t begun = block_->overlapBegun.load();
    if (ahead(block_->overlapDone.load(), mark) > 0) return true;
    if (ahead(begun, mark) <= 0 && static_cast<std::int32_t>(running) < kMaxFlushes) {
      // Of the committers that saw the same number, one starts.
      std::uint32_t seen = begun;
      if (block_->overlapBegun.compare_exchange_strong(seen, begun + 1)) return runFlush(begun + 1, sync);
      continue;
    }
    if (ahead(begun, mark) > 0 && static_cast<std::int32_t>(running) <= 0) break;
    if (os::waitWhileEqual(&block_->overlapRunning, running, kHolderCheckMicros) == os::WaitResult::kTimedOut) {
      // Nothing started or completed for a long while: a flusher died and
      // left its count behind, which starts again from nothing.
      std::uint32_t expected = running;
      block_->overlapRunning.compare_exchange_strong(expected, 0);
      break;
    }
  }
  return runFlush(block_->overlapBegun.fetch_add(1) + 1, sync);
}

bool Wakeup::runFlush(std::uint32_t number, const std::function<bool()>& sync) {
  block_->overlapRunning.fetch_add(1);
  bool synced = sync();
  if (synced) {
    std::uint32_t done = block_->overlapDone.load();
    while (ahead(number, done) > 0 && !block_->overlapDone.compare_exchange_weak(done, number)) {
    }
  }
  // Also after a failure: the sleepers then look again.
  block_->overlapRunning.fetch_sub(1);
  os::wakeAll(&block_->overlapRunning);
  return synced;
}

Wakeup::Waiter::Waiter(Wakeup& wakeup, std::int64_t qid) : slot_(wakeup.slotFor(qid)) {
  slot_->waiters.fetch_add(1);
}

Wakeup::Waiter::~Waiter() { slot_->waiters.fetch_sub(1); }

std::uint32_t Wakeup::Waiter::ticket() const { return slot_->counter.load(); }

void Wakeup::Waiter::sleep(std::uint32_t ticket, std::int64_t micros) {
  os::waitWhileEqual(&slot_->counter, ticket, micros);
}

}  // namespace vx::qm
