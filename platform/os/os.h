// Operating-system services for the rest of the system.
//
// This is the only layer that includes operating-system headers; everything
// above it asks here for identifiers, environment variables, time, files and
// dynamic libraries. Every function is thread-safe unless its comment says
// otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vx::os {

// Identifier of the calling process as the operating system gives it.
std::int64_t processId();

// Identifier of the calling thread (the kernel's thread id). Cached per
// thread, so repeated calls cost no system call.
std::int64_t threadId();

// Value of environment variable `name`, or nullopt when it does not exist.
// An existing variable with an empty value returns an empty string.
std::optional<std::string> getEnv(const char* name);

// Sets (overwriting) or removes an environment variable. Returns true on
// success. Not safe against concurrent getEnv on other threads (the C
// library's environment is not guarded); intended for tests and start-up.
bool setEnv(const char* name, const char* value);
bool unsetEnv(const char* name);

// The recursive lock used throughout the system: a thread may enter a lock it
// already holds and must leave it as often as it entered.
using RecursiveLock = std::recursive_mutex;

// Local wall-clock time broken down, with milliseconds.
struct LocalTime {
  int year;         // e.g. 2026
  int month;        // 1..12
  int day;          // 1..31
  int hour;         // 0..23
  int minute;       // 0..59
  int second;       // 0..60
  int millisecond;  // 0..999
  int weekday;      // 0 = Sunday
};
LocalTime localTimeNow();

// The current local time in the 24-character calendar form of the C library,
// "Wed Jun 30 21:49:08 1993", without a newline.
std::string calendarTimeNow();

// Full path of the running executable; empty when it cannot be found.
std::string executablePath();

// Path of the loaded file (the program or a shared library) whose code or
// data holds `address`, as the dynamic loader names it: the path it was
// loaded by, absolute when it was loaded by an absolute path. Empty when no
// loaded file holds the address.
std::string moduleFileOf(const void* address);

// The last error number of the calling thread (errno).
int lastError();

// Text of an error number.
std::string errorText(int error);

// The character set of the locale the environment names (LC_ALL, LC_CTYPE,
// LANG) as the C library names it ("UTF-8", "ISO-8859-1", "ANSI_X3.4-1968");
// that of the "C" locale when the environment names none that exists; empty
// when even that fails. The process's current locale is not changed.
std::string localeCodeset();

// A file opened for appending. Each write() is one system call on a file
// opened with O_APPEND, so records of different processes or threads never
// interleave within one write and nothing stays buffered in the process.
// Not thread-safe by itself: callers serialise writes when order matters.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;
  AppendFile(AppendFile&& other) noexcept;
  AppendFile& operator=(AppendFile&& other) noexcept;

  // Opens (creating with mode 0644) `path` for appending. Returns 0 on
  // success, else the error number; the object then stays closed.
  int open(const std::string& path);
  bool isOpen() const { return fd_ >= 0; }
  // Appends all `length` bytes. Returns false (errno kept) when the write
  // fails or is short, e.g. on a full disk.
  bool write(const void* data, std::size_t length);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  void close();

 private:
  int fd_ = -1;
};

// Replaces `path` with `contents` atomically: the data goes to a temporary
// file in the same directory, is synced, and is renamed over the target, so a
// reader sees either the old or the new file, never a partial one.
// Returns 0 on success, else the error number.
int replaceFile(const std::string& path, std::string_view contents);

// Reads the whole file into `out`. Returns 0 on success, else the error number.
int readFile(const std::string& path, std::string& out);

// Creates `path` and any missing parents (mode 0755). Returns 0 on success or
// when the directory exists, else the error number.
int makeDirectories(const std::string& path);

// An advisory exclusive lock on a lock file, held while the object lives.
// Blocks until the lock is granted.
class FileLock {
 public:
  // Opens or creates `path` and locks it. ok() tells whether it succeeded.
  explicit FileLock(const std::string& path);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  int fd_ = -1;
  int error_ = 0;
};

// Finds the section called `name` in `file`, the bytes of a loadable module
// (a 64-bit little-endian ELF file on this platform), and sets `offset` and
// `size` to where its contents lie in `file`. False when `file` is no such
// module, has no section of that name holding data, or any of its headers
// points outside `file`.
bool findModuleSection(std::string_view file, const char* name, std::size_t& offset, std::size_t& size);

// A dynamic library loaded by name, released when the object is destroyed.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;
  DynamicLibrary(DynamicLibrary&& other) noexcept;
  DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;

  // Loads `name` with the standard search (a name without "/" is searched
  // on the library path). Returns true on success; on failure error() holds
  // the loader's message.
  bool open(const std::string& name);
  bool isOpen() const { return handle_ != nullptr; }
  // Address of exported `symbol`, or nullptr (error() then says why).
  void* symbol(const char* symbol);
  void close();
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vx::os
