#include "platform/os/os.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <langinfo.h>
#include <link.h>
#include <locale.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "platform/os/descriptor.h"

namespace vx::os {

using detail::FdCloser;

Status Status::fromErrno() { return failure(errno); }

std::string Status::message() const {
  if (error_ == 0) return {};
  return message_.empty() ? errorText(error_) : message_;
}

namespace {
std::atomic<std::int64_t> cachedPid{0};
void forgetPid() { cachedPid.store(0, std::memory_order_relaxed); }
}  // namespace

std::int64_t processId() {
  std::int64_t pid = cachedPid.load(std::memory_order_relaxed);
  if (pid != 0) return pid;
  // Registered before the first value is cached, so no fork can copy a
  // cached value into a child without the handler that clears it.
  static const bool registered = (::pthread_atfork(nullptr, nullptr, forgetPid), true);
  (void)registered;
  pid = static_cast<std::int64_t>(::getpid());
  cachedPid.store(pid, std::memory_order_relaxed);
  return pid;
}

std::int64_t threadId() {
  thread_local const std::int64_t id = static_cast<std::int64_t>(::syscall(SYS_gettid));
  return id;
}

std::optional<std::string> getEnv(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

Status setEnv(const char* name, const char* value) {
  return ::setenv(name, value, 1) == 0 ? Status() : Status::fromErrno();
}
Status unsetEnv(const char* name) { return ::unsetenv(name) == 0 ? Status() : Status::fromErrno(); }

LocalTime localTimeNow() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  std::tm tm{};
  time_t seconds = tv.tv_sec;
  ::localtime_r(&seconds, &tm);
  return LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                   tm.tm_sec, static_cast<int>(tv.tv_usec / 1000), tm.tm_wday};
}

std::string calendarTimeNow() {
  time_t now = ::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  // The C library's asctime form, produced without its static buffer. The
  // names are fixed: strftime would give the process locale's names, which
  // the form does not have.
  static constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[tm.tm_wday % 7],
                        kMonths[tm.tm_mon % 12], tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                        tm.tm_year + 1900);
  return std::string(text, n > 0 ? static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)) : 0);
}

std::string userDataDirectory() {
  if (auto data = getEnv("XDG_DATA_HOME"); data && !data->empty()) return *data;
  std::string home = getEnv("HOME").value_or("");
  return (home.empty() ? std::string(".") : home) + "/.local/share";
}

std::string executablePath() {
  char path[4096];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

std::string moduleFileOf(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (::dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return {};
  // The program itself has no name in the loader's list (its entry is
  // empty, and the name dladdr reports is only how it was started, maybe
  // a bare name found on PATH), so its file comes from the kernel.
  if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) return executablePath();
  return info.dli_fname != nullptr ? info.dli_fname : std::string();
}

std::string errorText(int error) {
  char buffer[256];
  // The GNU variant returns the text, which may or may not be in `buffer`.
  const char* text = ::strerror_r(error, buffer, sizeof buffer);
  return text ? std::string(text) : std::string("unknown error");
}

std::string localeCodeset() {
  // The character set comes from a locale object made from the environment,
  // so the host process's own locale (set or not by its program) stays as it
  // is: a library loaded into someone else's process must not change it.
  locale_t locale = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) locale = ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
  if (locale == static_cast<locale_t>(0)) return {};
  const char* codeset = ::nl_langinfo_l(CODESET, locale);
  std::string result = codeset ? std::string(codeset) : std::string();
  ::freelocale(locale);
  return result;
}

AppendFile::~AppendFile() { close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Status AppendFile::attach(const std::string& path, unsigned mode) {
  close();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) return Status::fromErrno();
  fd_ = fd;
  return {};
}

Status AppendFile::append(const void* data, std::size_t length) {
  if (fd_ < 0) return Status::failure(EBADF);
  const int error = detail::writeAll(fd_, static_cast<const char*>(data), length);
  return error == 0 ? Status() : Status::failure(error);
}

void AppendFile::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

namespace {
// A failed step of file::replace: the temporary file goes, the error stays.
Status abandon(const std::string& temp, int error) {
  ::unlink(temp.c_str());
  return Status::failure(error);
}
}  // namespace

Status file::replace(const std::string& path, std::string_view contents) {
  std::string temp = path + ".tmp." + std::to_string(processId()) + "." + std::to_string(threadId());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return Status::fromErrno();
  {
    FdCloser closer{fd};
    if (int error = detail::writeAll(fd, contents.data(), contents.size()); error != 0) return abandon(temp, error);
    if (::fsync(fd) != 0) return abandon(temp, errno);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) return abandon(temp, errno);
  return {};
}

Status file::read(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno();
  FdCloser closer{fd};
  out.clear();
  const int error = detail::readAll(fd, out);
  return error == 0 ? Status() : Status::failure(error);
}

Status directory::create(const std::string& path) {
  if (path.empty()) return {};
  std::string partial;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    partial = path.substr(0, pos);
    if (partial.empty()) continue;
    if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return Status::fromErrno();
  }
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Status::fromErrno();
  return S_ISDIR(st.st_mode) ? Status() : Status::failure(ENOTDIR);
}

Status FileLock::acquire(const std::string& path) {
  release();
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return Status::fromErrno();
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    Status failed = Status::fromErrno();
    ::close(fd);
    return failed;
  }
  fd_ = fd;
  return {};
}

void FileLock::release() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

FileLock::~FileLock() { release(); }

bool findModuleSection(std::string_view file, const char* name, std::size_t& offset, std::size_t& size) {
  if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
      static_cast<unsigned char>(file[EI_CLASS]) != ELFCLASS64 ||
      static_cast<unsigned char>(file[EI_DATA]) != ELFDATA2LSB) {
    return false;
  }
  Elf64_Ehdr eh;
  std::memcpy(&eh, file.data(), sizeof eh);
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shoff == 0 || eh.e_shstrndx >= eh.e_shnum ||
      eh.e_shoff > file.size() || eh.e_shnum > (file.size() - eh.e_shoff) / sizeof(Elf64_Shdr)) {
    return false;
  }
  auto section = [&](std::size_t i) {
    Elf64_Shdr sh;
    std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
    return sh;
  };
  const Elf64_Shdr names = section(eh.e_shstrndx);
  if (names.sh_offset > file.size() || names.sh_size > file.size() - names.sh_offset) return false;
  // The name is compared with its terminating NUL, so ".vxtypelib" never
  // matches ".vxtypelib2".
  const std::size_t wanted = std::strlen(name) + 1;
  for (std::size_t i = 0; i < eh.e_shnum; ++i) {
    const Elf64_Shdr sh = section(i);
    if (sh.sh_name >= names.sh_size || sh.sh_type != SHT_PROGBITS) continue;
    const std::size_t room = names.sh_size - sh.sh_name;
    const char* found = file.data() + names.sh_offset + sh.sh_name;
    if (room < wanted || std::memcmp(found, name, wanted) != 0) continue;
    if (sh.sh_offset > file.size() || sh.sh_size > file.size() - sh.sh_offset) return false;
    offset = sh.sh_offset;
    size = sh.sh_size;
    return true;
  }
  return false;
}

DynamicLibrary::~DynamicLibrary() { close(); }

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

Status DynamicLibrary::open(const std::string& name) {
  close();
  // errno is cleared first: the loader sets it on some failures only, and
  // a value left by earlier work must not be reported as this load's.
  errno = 0;
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) return {};
  const int error = errno != 0 ? errno : ELIBACC;
  const char* text = ::dlerror();
  return Status::failure(error, text != nullptr ? text : name + ": cannot be loaded");
}

void* DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return ::dlsym(handle_, name);
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) {
    ::dlclose(handle_);
    handle_ = nullptr;
  }
}

// ---------------------------------------------------------------- thread exit

ThreadExitKey::ThreadExitKey(void (*callback)(void*)) {
  pthread_key_t key;
  ok_ = ::pthread_key_create(&key, callback) == 0;
  if (ok_) key_ = static_cast<unsigned>(key);
}

ThreadExitKey::~ThreadExitKey() {
  if (ok_) ::pthread_key_delete(static_cast<pthread_key_t>(key_));
}

void ThreadExitKey::set(void* value) {
  if (ok_) ::pthread_setspecific(static_cast<pthread_key_t>(key_), value);
}

}  // namespace vx::os
