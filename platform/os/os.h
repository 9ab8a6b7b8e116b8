// Operating-system services for the rest of the system.
//
// This is the only layer that includes operating-system headers; everything
// above it asks here for identifiers, environment variables, time, files and
// dynamic libraries. Every function is thread-safe unless its comment says
// otherwise. A service that can fail returns a Status (platform/os/status.h):
// the error number and, where there is one, the system's own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/status.h"

namespace vx::os {

// Identifier of the calling process as the operating system gives it.
// Cached, and refreshed in the child of every fork (a fork handler resets
// the cache), so repeated calls cost no system call.
std::int64_t processId();

// Identifier of the calling thread (the kernel's thread id). Cached per
// thread, so repeated calls cost no system call.
std::int64_t threadId();

// Value of environment variable `name`, or nullopt when it does not exist.
// An existing variable with an empty value returns an empty string.
std::optional<std::string> getEnv(const char* name);

// Sets (overwriting) or removes an environment variable (EINVAL for a name
// that is empty or holds "="). Not safe against concurrent getEnv on other
// threads (the C library's environment is not guarded); intended for tests
// and start-up.
Status setEnv(const char* name, const char* value);
Status unsetEnv(const char* name);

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

// The directory where the user's programs keep their data: here
// $XDG_DATA_HOME, else $HOME/.local/share (./.local/share without HOME); on
// the home platform the user's local application-data folder
// (%LOCALAPPDATA%, else %USERPROFILE%/AppData/Local). Never empty.
std::string userDataDirectory();

// Full path of the running executable; empty when it cannot be found. On
// the home platform its parts are separated by "/" (which every file call
// there accepts), so callers split paths alike everywhere.
std::string executablePath();

// Path of the loaded file whose code or data holds `address` ("/" between
// its parts, as executablePath): the program's
// full path (as executablePath), or a shared library's path as the dynamic
// loader names it (the path it was loaded by, absolute when it was loaded by
// an absolute path or found on the search path). Empty when no loaded file
// holds the address.
std::string moduleFileOf(const void* address);

// The standard text of an error number ("No such file or directory").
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

  // Opens (creating with mode `mode`, less the umask) `path` for appending,
  // closing a file held before; on failure the object stays closed.
  [[nodiscard]] Status attach(const std::string& path, unsigned mode = 0644);
  bool isOpen() const { return fd_ >= 0; }
  // Appends all `length` bytes; fails when the write fails or stays short
  // (ENOSPC on a full disk), or EBADF when the file is not open.
  Status append(const void* data, std::size_t length);
  Status append(std::string_view text) { return append(text.data(), text.size()); }

  // Older forms: open returns the error number (0 on success), write
  // whether every byte was written.
  int open(const std::string& path) { return attach(path).error(); }
  bool write(std::string_view text) { return append(text).ok(); }
  void close();

 private:
  int fd_ = -1;
};

namespace file {

// Replaces `path` with `contents` atomically: the data goes to a temporary
// file in the same directory, is synced, and is renamed over the target, so a
// reader sees either the old or the new file, never a partial one.
[[nodiscard]] Status replace(const std::string& path, std::string_view contents);

// Reads the whole file into `out` (what came before a failed read stays in
// it).
[[nodiscard]] Status read(const std::string& path, std::string& out);

}  // namespace file

namespace directory {

// Creates `path` and any missing parents (mode 0755). Succeeds too when the
// directory exists; ENOTDIR when `path` is something else.
[[nodiscard]] Status create(const std::string& path);

}  // namespace directory

// An advisory exclusive lock on a lock file, held while the object lives.
class FileLock {
 public:
  FileLock() = default;
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // Opens or creates `path` and blocks until this object holds the lock on
  // it. A lock held before is released first.
  [[nodiscard]] Status acquire(const std::string& path);
  bool held() const { return fd_ >= 0; }

  // Older form: acquires at once; ok() and error() tell the outcome.
  explicit FileLock(const std::string& path) { error_ = acquire(path).error(); }
  bool ok() const { return fd_ >= 0; }
  int error() const { return error_; }

 private:
  void release();

  int fd_ = -1;
  int error_ = 0;  // of the older form
};

// Finds the section called `name` in `file`, the bytes of a loadable module
// (a 64-bit little-endian ELF file on this platform), and sets `offset` and
// `size` to where its contents lie in `file`. False when `file` is no such
// module, has no section of that name holding data, or any of its headers
// points outside `file`.
bool findModuleSection(std::string_view file, const char* name, std::size_t& offset, std::size_t& size);

// A callback that runs when a thread that registered a value exits, for
// per-thread clean-up in a library that may be unloaded. Unlike a
// thread_local object with a destructor, it does not keep its module mapped
// until the process ends, and destroying the key (which a module does before
// it goes) stops every callback still to come.
// Thread-safety: set() may be called from any thread; the key must outlive
// no module whose code `callback` is, and must not be destroyed while a
// thread is inside set().
class ThreadExitKey {
 public:
  // `callback(value)` runs on an exiting thread whose last set() value is not
  // null. ok() is false when the system has no key left (then set() does
  // nothing and no callback runs).
  explicit ThreadExitKey(void (*callback)(void*));
  ~ThreadExitKey();
  ThreadExitKey(const ThreadExitKey&) = delete;
  ThreadExitKey& operator=(const ThreadExitKey&) = delete;

  bool ok() const { return ok_; }
  // The calling thread's value; nullptr clears it.
  void set(void* value);

 private:
  unsigned key_ = 0;
  bool ok_ = false;
};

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
  // on the library path), releasing a library held before. On failure the
  // Status carries the loader's own message, which names the file and the
  // reason ("libvxm.so: cannot open shared object file: No such file or
  // directory"), and the error number the failed load left (ELIBACC when it
  // left none).
  [[nodiscard]] Status open(const std::string& name);
  bool isOpen() const { return handle_ != nullptr; }
  // Address of exported `symbol`; nullptr when the library does not export
  // it or none is loaded.
  void* symbol(const char* symbol) const;
  void close();

 private:
  void* handle_ = nullptr;
};

// Older forms returning the error number (0 on success), kept until the queue
// manager and the conversion engine use the Status forms above.
inline int replaceFile(const std::string& path, std::string_view contents) {
  return file::replace(path, contents).error();
}
inline int readFile(const std::string& path, std::string& out) { return file::read(path, out).error(); }
inline int makeDirectories(const std::string& path) { return directory::create(path).error(); }

}  // namespace vx::os
