#include "platform/os/ipc.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <set>
#include <utility>

#include "platform/os/descriptor.h"

namespace vx::os {

SharedMapping::~SharedMapping() { close(); }

SharedMapping::SharedMapping(SharedMapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

SharedMapping& SharedMapping::operator=(SharedMapping&& other) noexcept {
  if (this != &other) {
    close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

Status SharedMapping::map(const std::string& path, std::size_t size, bool create) {
  close();
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return Status::fromErrno();
  detail::FdCloser closer{fd};  // the mapping keeps the file
  // A sparse page of a shared mapping is allocated when first written; on a
  // full disk that write is a SIGBUS. The blocks are therefore allocated
  // now (which also grows the file, never shrinking one another process
  // maps larger); blocks already allocated cost nothing.
  // (The system call, not the C library's fallback, which would write zero
  // bytes into a block another process maps and may just have written.)
  if (::fallocate(fd, 0, 0, static_cast<off_t>(size)) != 0) {
    int error = errno;
    if (error != EOPNOTSUPP && error != EINVAL) return Status::failure(error);
    // A file system without allocation: grown only.
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::fromErrno();
    if (static_cast<std::size_t>(st.st_size) < size && ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
      return Status::fromErrno();
    }
  }
  void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Status::fromErrno();
  data_ = p;
  size_ = size;
  return {};
}

void SharedMapping::close() {
  if (data_ != nullptr) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

WaitResult waitWhileEqual(std::atomic<std::uint32_t>* word, std::uint32_t expected,
                          std::int64_t timeoutMicros) {
  if (word->load() != expected) return WaitResult::kValueChanged;
  timespec relative{};
  timespec* timeout = nullptr;
  if (timeoutMicros >= 0) {
    relative.tv_sec = static_cast<time_t>(timeoutMicros / 1000000);
    relative.tv_nsec = static_cast<long>((timeoutMicros % 1000000) * 1000);
    timeout = &relative;
  }
  // Not FUTEX_PRIVATE: the word is shared between processes through the file.
  long r = ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAIT, expected, timeout,
                     nullptr, 0);
  if (r == 0) return WaitResult::kWoken;
  if (errno == ETIMEDOUT) return WaitResult::kTimedOut;
  if (errno == EAGAIN) return WaitResult::kValueChanged;
  return WaitResult::kWoken;  // EINTR: the caller re-checks
}

void wakeAll(std::atomic<std::uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0);
}

void wakeOne(std::atomic<std::uint32_t>* word) {
  ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

std::int64_t monotonicMicros() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

LivenessFile::~LivenessFile() { close(); }

namespace {

// The descriptors of every open liveness file, closed in the child of each
// fork. The lock is taken around the fork, so the child never inherits it
// held by a thread that does not exist there.
std::mutex livenessLock;
std::set<int>& livenessDescriptors() {
  static auto* fds = new std::set<int>;  // outlives static destructors
  return *fds;
}
void lockLiveness() { livenessLock.lock(); }
void unlockLiveness() { livenessLock.unlock(); }
void closeLivenessInChild() {
  // Each descriptor becomes /dev/null rather than closed, so that the number
  // stays the object's own and its later close cannot hit another file.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  for (int fd : livenessDescriptors()) {
    if (null >= 0) ::dup3(null, fd, O_CLOEXEC);
  }
  if (null >= 0) ::close(null);
  livenessLock.unlock();
}

}  // namespace

Status LivenessFile::attach(const std::string& path, bool create) {
  static const bool registered = (::pthread_atfork(lockLiveness, unlockLiveness, closeLivenessInChild), true);
  (void)registered;
  close();
  std::lock_guard guard(livenessLock);
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd_ < 0) return Status::fromErrno();
  pid_ = currentProcessId();
  livenessDescriptors().insert(fd_);
  return {};
}

bool LivenessFile::mine() const { return fd_ >= 0 && pid_ == currentProcessId(); }

static struct flock byteLock(short type, std::int64_t slot) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(slot);
  lock.l_len = 1;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

bool LivenessFile::hold(std::int64_t slot) {
  if (!mine() || slot < 0) return false;
  struct flock lock = byteLock(F_WRLCK, slot);
  return ::fcntl(fd_, F_OFD_SETLK, &lock) == 0;
}

void LivenessFile::release(std::int64_t slot) {
  if (!mine() || slot < 0) return;
  struct flock lock = byteLock(F_UNLCK, slot);
  ::fcntl(fd_, F_OFD_SETLK, &lock);
}

bool LivenessFile::heldByOther(std::int64_t slot) const {
  if (!mine() || slot < 0) return true;
  struct flock lock = byteLock(F_WRLCK, slot);
  if (::fcntl(fd_, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

void LivenessFile::close() {
  if (fd_ < 0) return;
  std::lock_guard guard(livenessLock);
  livenessDescriptors().erase(fd_);
  ::close(fd_);
  fd_ = -1;
}

std::int64_t forkProcess(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  return pid;
}

int waitProcess(std::int64_t pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(static_cast<pid_t>(pid), &status, 0);
  } while (r < 0 && errno == EINTR);
  if (r != static_cast<pid_t>(pid)) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
  return -1;
}

bool processExists(std::int64_t pid) {
  return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH);
}

void killProcess(std::int64_t pid) {
  // kill() reads 0 as the caller's process group and -1 as every process
  // the caller may signal: a failed fork's -1 must not reach it.
  if (pid <= 0) return;
  ::kill(static_cast<pid_t>(pid), SIGKILL);
}

int runProgram(const std::vector<std::string>& argv, std::string& output) {
  output.clear();
  if (argv.empty()) return -1;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  detail::readAll(fds[0], output);  // a failed read ends the output early
  ::close(fds[0]);
  return pid < 0 ? -1 : waitProcess(pid);
}

bool pathExists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

Status directory::list(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return Status::fromErrno();
  // readdir gives null both at the end and on an error; only errno tells
  // them apart, so a failed read is never taken for a short directory.
  Status outcome;
  for (;;) {
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) outcome = Status::fromErrno();
      break;
    }
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return outcome;
}

Status file::identity(const std::string& path, FileIdentity& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno();
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  return {};
}

Status file::remove(const std::string& path) {
  if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
  return Status::fromErrno();
}

Status directory::removeTree(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status() : Status::fromErrno();
  if (!S_ISDIR(st.st_mode)) return file::remove(path);
  std::vector<std::string> names;
  if (Status listed = list(path, names); !listed.ok()) return listed;
  for (const auto& name : names) {
    if (Status removed = removeTree(path + "/" + name); !removed.ok()) return removed;
  }
  if (::rmdir(path.c_str()) == 0 || errno == ENOENT) return {};
  return Status::fromErrno();
}

Status file::rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? Status() : Status::fromErrno();
}

std::string userName() {
  passwd entry{};
  passwd* result = nullptr;
  char buffer[1024];
  if (::getpwuid_r(::geteuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr &&
      result->pw_name != nullptr) {
    return result->pw_name;
  }
  return {};
}

}  // namespace vx::os
