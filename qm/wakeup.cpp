#include "qm/wakeup.h"

namespace vx::qm {

struct Slot {
  std::atomic<std::uint32_t> counter;
  std::atomic<std::uint32_t> waiters;
};

struct Block {
  std::atomic<std::uint32_t> generation;
  std::uint32_t reserved[15];
  Slot slots[Wakeup::kSlots];
};

int Wakeup::open(const std::string& path, bool create) {
  block_ = nullptr;
  if (int error = mapping_.open(path, sizeof(Block), create)) return error;
  block_ = static_cast<Block*>(mapping_.data());
  return 0;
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

Wakeup::Waiter::Waiter(Wakeup& wakeup, std::int64_t qid) : slot_(wakeup.slotFor(qid)) {
  slot_->waiters.fetch_add(1);
}

Wakeup::Waiter::~Waiter() { slot_->waiters.fetch_sub(1); }

std::uint32_t Wakeup::Waiter::ticket() const { return slot_->counter.load(); }

void Wakeup::Waiter::sleep(std::uint32_t ticket, std::int64_t micros) {
  os::waitWhileEqual(&slot_->counter, ticket, micros);
}

}  // namespace vx::qm
