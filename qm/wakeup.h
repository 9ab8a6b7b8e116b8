// The cross-process wake-up block of one queue manager: a small shared file
// mapping of counters, one per queue slot, on which waiting gets sleep in the
// kernel until a put, commit or back-out on their queue bumps the counter.
//
// Protocol (no lost wake-up): a waiter announces itself (waiters + 1), reads
// the counter, looks for a message, and sleeps only while the counter still
// holds the value it read. A writer commits, then bumps the counter, then
// wakes the slot when anyone announced. Either the writer's bump precedes the
// waiter's read (the waiter's look then sees the committed message) or the
// writer sees the announcement and wakes it.
// The block also holds the stop generation: stopping the queue manager bumps
// it, and every connection made before sees the change on its next call.
// Thread-safety: all members are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/os/ipc.h"

namespace vx::qm {

class Wakeup {
 public:
  static constexpr std::uint32_t kSlots = 256;

  // Maps the block at `path`, its blocks allocated on disk (created zeroed
  // when missing and `create` is set). Returns 0 or the error number.
  int open(const std::string& path, bool create = true);
  bool isOpen() const { return block_ != nullptr; }

  std::uint32_t generation() const;
  // Breaks every connection of the queue manager: bumps the generation and
  // wakes every waiter so that it notices.
  void bumpGeneration();

  // Tells waiters on queue `qid` that its messages changed (nothing when the
  // block is not open).
  void notify(std::int64_t qid);

  // A waiter on one queue for the duration of one get.
  class Waiter {
   public:
    Waiter(Wakeup& wakeup, std::int64_t qid);
    ~Waiter();
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;
    // The counter value to pass to sleep(), read before looking.
    std::uint32_t ticket() const;
    // Sleeps until the counter differs from `ticket`, a wake-up, or
    // `micros` (negative: no limit) pass.
    void sleep(std::uint32_t ticket, std::int64_t micros);

   private:
    struct Slot* slot_;
  };

 private:
  struct Block* block_ = nullptr;
  os::SharedMapping mapping_;
  struct Slot* slotFor(std::int64_t qid);
};

}  // namespace vx::qm
