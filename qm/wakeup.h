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
// it, and every connection made before sees the change on its next call;
// the queue of the database's writers; and the marks of the log flushes
// that commits share.
// Thread-safety: all members are thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/os/ipc.h"

namespace vx::qm {

class Wakeup {
 public:
  static constexpr std::uint32_t kSlots = 256;

  // Maps the block at `path`, its blocks allocated on disk (created zeroed
  // when missing and `create` is set). Fails with ENOENT when it is missing
  // and `create` is not set.
  [[nodiscard]] os::Status open(const std::string& path, bool create = true);
  bool isOpen() const { return block_ != nullptr; }

  std::uint32_t generation() const;
  // Breaks every connection of the queue manager: bumps the generation and
  // wakes every waiter so that it notices.
  void bumpGeneration();

  // Tells waiters on queue `qid` that its messages changed (nothing when the
  // block is not open).
  void notify(std::int64_t qid);

  // The writers of the database line up here before they ask SQLite for
  // its write lock, so that a writer behind another sleeps in the kernel
  // until its turn (woken one at a time) instead of polling SQLite's lock
  // in its busy handler: many processes then cost no more processor time
  // per message than a few. SQLite's lock still guards the database; this
  // one only orders the queue manager's own writers, so a holder that died
  // is passed over by the next sleeper within 100 ms, and a program that
  // does not line up here (an older library, the sqlite3 shell) is only
  // waited for in SQLite's handler as before.
  // `ahead` (a get): the caller goes ahead of the other writers waiting,
  // for a bounded time (one such caller at a time).
  // REQUIRES: the block is open; unlockWriters only after lockWriters on
  // the same thread.
  void lockWriters(bool ahead = false);
  void unlockWriters();
  // The callers spinning for the writers' turn now, as their slots in the
  // block show (a dead spinner's slot counts until a later caller frees it).
  std::uint32_t writersSpinning() const;

  // The mark of the flushes begun so far, for flushLog.
  std::uint32_t flushMark() const;
  // Makes the database's log durable up to the caller's commit, sharing
  // the flush with concurrent committers: `sync` (which syncs the log
  // file) runs only when no flush begun after `mark` has completed, and
  // the committers behind a running flush wait and then find their commits
  // covered. Two flushes may run at once, so a commit need not wait for a
  // flush that began before it. Returns true once a completed flush covers
  // the commit, false when `sync` failed.
  // REQUIRES: `mark` is flushMark() read after the commit returned; the
  // block is open.
  bool flushLog(std::uint32_t mark, const std::function<bool()>& sync);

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
  // Runs flush `number` and publishes its completion.
  bool runFlush(std::uint32_t number, const std::function<bool()>& sync);
};

}  // namespace vx::qm
