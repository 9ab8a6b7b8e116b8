// Inter-process services: shared file mappings, sleeping on a shared word
// until another process changes it, and liveness marks that vanish when their
// process dies.
//
// The local queue manager uses these so that a get waiting in one process
// wakes as soon as another process puts, without polling, and so that work
// left by a killed process can be told from work of a live one.
// Thread-safety: every function is thread-safe; a SharedMapping or
// LivenessFile object is used by one thread at a time unless stated.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/os/status.h"

namespace vx::os {

// A file mapped into memory, shared with every process that maps the same
// file. Changes are visible to the others at once (same physical pages).
class SharedMapping {
 public:
  SharedMapping() = default;
  ~SharedMapping();
  SharedMapping(const SharedMapping&) = delete;
  SharedMapping& operator=(const SharedMapping&) = delete;
  SharedMapping(SharedMapping&& other) noexcept;
  SharedMapping& operator=(SharedMapping&& other) noexcept;

  // Opens `path` (created with mode 0600 when missing and `create` is set),
  // grows it to at least `size` bytes (new bytes read as zero), allocates
  // the blocks of those bytes and maps them read-write, releasing a mapping
  // held before. Since every mapped byte is backed before use, a full disk
  // fails here (ENOSPC), never with a SIGBUS later. A missing file without
  // `create` fails with ENOENT. On failure the object stays empty.
  [[nodiscard]] Status map(const std::string& path, std::size_t size, bool create = true);
  // Older form of map: returns the error number, 0 on success.
  int open(const std::string& path, std::size_t size, bool create = true) {
    return map(path, size, create).error();
  }
  void* data() const { return data_; }
  std::size_t size() const { return size_; }
  void close();

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

enum class WaitResult { kWoken, kTimedOut, kValueChanged };

// Sleeps while `*word` holds `expected`, at most `timeoutMicros`
// microseconds (negative: without limit). Returns kValueChanged at once when
// the word differs on entry, kWoken after a wakeAll (or a spurious wake-up:
// callers re-check their condition), kTimedOut when the time ran out.
// REQUIRES: word lies in a SharedMapping (or ordinary memory for threads of
// one process) and is 4-byte aligned.
WaitResult waitWhileEqual(std::atomic<std::uint32_t>* word, std::uint32_t expected,
                          std::int64_t timeoutMicros);

// Wakes every thread of every process sleeping in waitWhileEqual on `word`.
void wakeAll(std::atomic<std::uint32_t>* word);
// Wakes one of them (none when nobody sleeps there).
void wakeOne(std::atomic<std::uint32_t>* word);

// Microseconds of a monotonic clock (not wall time).
std::int64_t monotonicMicros();

// A file of liveness marks. A mark is an exclusive lock on one byte of the
// file, held by this object's own open file description: the kernel drops it
// when the object closes the file or its process dies, whatever the cause,
// so a mark never outlives its owner and is never confused with a new process
// that reuses a process id. The file is closed in the child of a fork (a
// child sharing the description would keep its parent's marks alive after
// the parent died); there the object holds nothing and answers every
// question as "held", so a child never takes live work for dead.
class LivenessFile {
 public:
  LivenessFile() = default;
  ~LivenessFile();
  LivenessFile(const LivenessFile&) = delete;
  LivenessFile& operator=(const LivenessFile&) = delete;

  // Opens `path`, created (mode 0600) when missing and `create` is set,
  // closing a file held before.
  [[nodiscard]] Status attach(const std::string& path, bool create = true);
  // Older form of attach: returns the error number, 0 on success.
  int open(const std::string& path, bool create = true) { return attach(path, create).error(); }
  bool isOpen() const { return fd_ >= 0; }
  // Takes mark `slot` without blocking. Returns true when this object now
  // holds it, false when another holder has it or the call failed.
  // REQUIRES: slot >= 0.
  bool hold(std::int64_t slot);
  // Gives mark `slot` back; nothing when this object does not hold it.
  void release(std::int64_t slot);
  // True when another open file description (in this or any process) holds
  // mark `slot`; marks held by this object itself do not count. A failed
  // query counts as held, so live work is never mistaken for dead.
  bool heldByOther(std::int64_t slot) const;
  void close();

 private:
  // True when the file was opened in this process (not inherited by fork).
  bool mine() const;
  int fd_ = -1;
  std::int64_t pid_ = 0;
};

// Older name of processId() (platform/os/os.h), which is cached in the same
// way.
inline std::int64_t currentProcessId() { return processId(); }

// Child processes, for programs and tests that spread work over processes.
// Runs `body` in a forked child, which ends with body's result as its exit
// status without running the parent's exit handlers. Returns the child's
// process id, or -1 when the fork failed.
std::int64_t forkProcess(const std::function<int()>& body);
// Waits for child `pid` to end. Returns its exit status (0..255), 256 plus
// the signal number when a signal ended it, or -1 on error.
int waitProcess(std::int64_t pid);
// True unless process `pid` is known to be gone (a process of another user
// counts as existing).
bool processExists(std::int64_t pid);
// Ends child `pid` at once (SIGKILL): it gets no chance to clean up. A pid
// of 0 or less (a failed forkProcess gives -1) names no child and is ignored.
void killProcess(std::int64_t pid);
// Runs program `argv[0]` (searched on PATH) with its arguments, collecting
// its standard output and standard error together in `output`. Returns
// what waitProcess returns.
int runProgram(const std::vector<std::string>& argv, std::string& output);

// True when `path` names an existing file or directory.
bool pathExists(const std::string& path);

namespace directory {

// Names of the entries of directory `path` (without "." and ".."), sorted.
[[nodiscard]] Status list(const std::string& path, std::vector<std::string>& names);

// Removes directory `path` with everything in it (symbolic links are removed,
// never followed). Succeeds too when nothing is there; else the first
// failure.
Status removeTree(const std::string& path);

}  // namespace directory

// Which file a path names: a file deleted, or replaced under the same name,
// has another identity.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

namespace file {

// The identity of the file `path` names now (symbolic links followed); fails
// with ENOENT when nothing is there.
[[nodiscard]] Status identity(const std::string& path, FileIdentity& out);

// Removes the file `path`; succeeds too when it does not exist.
Status remove(const std::string& path);

// Renames the file or directory `from` to `to` atomically (same file
// system).
[[nodiscard]] Status rename(const std::string& from, const std::string& to);

}  // namespace file

// Older forms returning the error number (0 on success), kept until the queue
// manager uses the Status forms above.
inline int listDirectory(const std::string& path, std::vector<std::string>& names) {
  return directory::list(path, names).error();
}
inline int removeFile(const std::string& path) { return file::remove(path).error(); }
inline int removeTree(const std::string& path) { return directory::removeTree(path).error(); }
inline int renamePath(const std::string& from, const std::string& to) { return file::rename(from, to).error(); }

// The login name of the user running the process ("" when unknown).
std::string userName();

}  // namespace vx::os
