#include "qm/wakeup.h"

namespace vx::qm {

struct Slot {
  std::atomic<std::uint32_t> counter;
  std::atomic<std::uint32_t> waiters;
};

// A lock of three words in the block: its state (0 free, 1 held, 2 held
// with sleepers), the process id of its holder and the number of callers
// spinning for it.
struct SharedLock {
  std::atomic<std::uint32_t> state;
  std::atomic<std::uint32_t> holder;
  std::atomic<std::uint32_t> spinners;
};

// The words after the generation were zero in blocks made before the
// writers' queue and the flush marks, which is their free, unflushed state.
struct Block {
  std::atomic<std::uint32_t> generation;
  SharedLock writers;
  SharedLock flusher;
  std::atomic<std::uint32_t> flushesBegun;
  std::atomic<std::uint32_t> flushesDone;
  std::uint32_t reserved[7];
  Slot slots[Wakeup::kSlots];
};
static_assert(sizeof(Block) == 64 + sizeof(Slot) * Wakeup::kSlots, "the block's layout is shared by every version");

namespace {

// A transaction lasts tens of microseconds. One or two waiters spin for
// about that long, so that a lock passed between two busy processes costs
// no trip through the kernel; every other waiter sleeps at once, so that
// many processes burn no more processor time than two.
constexpr std::uint32_t kMaxSpinners = 2;
constexpr std::int64_t kSpinMicros = 60;
constexpr std::int64_t kHolderCheckMicros = 100 * 1000;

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

void lock(SharedLock& lock) {
  if (tryLock(lock)) return;
  if (lock.spinners.fetch_add(1) < kMaxSpinners) {
    std::int64_t until = os::monotonicMicros() + kSpinMicros;
    bool taken = false;
    for (int i = 0; !taken; ++i) {
      taken = tryLock(lock);
      if (!taken && (i & 63) == 63 && os::monotonicMicros() > until) break;
      cpuRelax();
    }
    lock.spinners.fetch_sub(1);
    if (taken) return;
  } else {
    lock.spinners.fetch_sub(1);
  }
  const auto self = static_cast<std::uint32_t>(os::processId());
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

void Wakeup::lockWriters() { lock(block_->writers); }
void Wakeup::unlockWriters() { unlock(block_->writers); }

bool Wakeup::flushLog(const std::function<bool()>& sync) {
  // Flushes are numbered in the order they begin, and one runs at a time. A
  // flush numbered after the last one begun before this moment began after
  // the caller's commit, so its completion covers the commit. While one
  // runs, the committers behind it sleep until it completes and look
  // again; the first of those it did not cover runs the next.
  const std::uint32_t before = block_->flushesBegun.load();
  auto covered = [&] { return static_cast<std::int32_t>(block_->flushesDone.load() - before) > 0; };
  for (;;) {
    std::uint32_t done = block_->flushesDone.load();
    if (static_cast<std::int32_t>(done - before) > 0) return true;
    if (tryLock(block_->flusher)) break;
    if (os::waitWhileEqual(&block_->flushesDone, done, kHolderCheckMicros) == os::WaitResult::kTimedOut) {
      // The flusher may have died: the lock's own wait passes it over.
      lock(block_->flusher);
      break;
    }
  }
  if (covered()) {
    unlock(block_->flusher);
    return true;
  }
  std::uint32_t mine = block_->flushesBegun.load() + 1;
  block_->flushesBegun.store(mine);
  bool synced = sync();
  if (synced) block_->flushesDone.store(mine);
  unlock(block_->flusher);
  // Also after a failure: the sleepers then try the flush themselves.
  os::wakeAll(&block_->flushesDone);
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
