// The home platform's side of platform/os/os.h (the POSIX side is os.cpp).
#include "platform/os/os.h"

#include "platform/os/windows_detail.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace vx::os {

// ------------------------------------------------------------------ helpers

namespace detail {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                      nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

int errnoOf(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_NAME:
    case ERROR_MOD_NOT_FOUND:
    case ERROR_PROC_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_COMMITMENT_LIMIT: return ENOMEM;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_FLAGS:
    case ERROR_NEGATIVE_SEEK: return EINVAL;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_BAD_EXE_FORMAT: return ENOEXEC;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_SUPPORTED:
    case ERROR_CALL_NOT_IMPLEMENTED: return ENOSYS;
    case ERROR_BROKEN_PIPE: return EPIPE;
    case ERROR_OPERATION_ABORTED: return EINTR;
    case WAIT_TIMEOUT: return ETIMEDOUT;
    default: return EIO;
  }
}

std::string systemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  if (n == 0 || text == nullptr) return {};
  std::string message = narrow(std::wstring_view(text, n));
  ::LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

Status failureOf(DWORD code) {
  std::string message = systemMessage(code);
  message.append(message.empty() ? "" : " ").append("(error ").append(std::to_string(code)).append(")");
  return Status::failure(errnoOf(code), std::move(message));
}

Status lastFailure() { return failureOf(::GetLastError()); }

HANDLE openFile(const std::string& path, DWORD access, DWORD disposition, DWORD flags) {
  return ::CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, flags, nullptr);
}

int writeAll(HANDLE file, const char* p, std::size_t length) {
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
    DWORD written = 0;
    if (!::WriteFile(file, p, chunk, &written, nullptr)) return errnoOf(::GetLastError());
    if (written == 0) return ENOSPC;
    p += written;
    length -= written;
  }
  return 0;
}

int readAll(HANDLE file, std::string& out) {
  char buffer[65536];
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
      const DWORD code = ::GetLastError();
      return code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF ? 0 : errnoOf(code);
    }
    if (n == 0) return 0;
    out.append(buffer, n);
  }
}

}  // namespace detail

using detail::HandleCloser;
using detail::narrow;
using detail::widen;

Status Status::fromErrno() { return failure(errno); }

std::string Status::message() const {
  if (error_ == 0) return {};
  return message_.empty() ? errorText(error_) : message_;
}

// ------------------------------------------------------------- identities

std::int64_t processId() {
  // No fork on this platform, so the value never changes under a process.
  static const std::int64_t pid = static_cast<std::int64_t>(::GetCurrentProcessId());
  return pid;
}

std::int64_t threadId() {
  thread_local const std::int64_t id = static_cast<std::int64_t>(::GetCurrentThreadId());
  return id;
}

// ------------------------------------------------------------- environment

std::optional<std::string> getEnv(const char* name) {
  const std::wstring wide = widen(name);
  std::vector<wchar_t> value(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(wide.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // exists, empty
    }
    if (n < value.size()) return narrow(std::wstring_view(value.data(), n));
    value.resize(n);  // n counts the terminator when the buffer was short
  }
}

namespace {
bool validName(const char* name) { return name != nullptr && name[0] != '\0' && std::strchr(name, '=') == nullptr; }
}  // namespace

// The process environment block is what child processes inherit and what
// getEnv reads; the C runtime's copy is kept in step for code that calls
// getenv itself.
Status setEnv(const char* name, const char* value) {
  if (!validName(name) || value == nullptr) return Status::failure(EINVAL);
  const std::wstring wideName = widen(name), wideValue = widen(value);
  // The C runtime first: it passes its change on to the block, and removes
  // a variable set to the empty string (it has no empty ones) from both. The
  // block, which getEnv reads, then gets the value itself, empty or not.
  ::_wputenv_s(wideName.c_str(), wideValue.c_str());
  if (!::SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str())) return detail::lastFailure();
  return {};
}

Status unsetEnv(const char* name) {
  if (!validName(name)) return Status::failure(EINVAL);
  const std::wstring wideName = widen(name);
  if (!::SetEnvironmentVariableW(wideName.c_str(), nullptr) && ::GetLastError() != ERROR_ENVVAR_NOT_FOUND) {
    return detail::lastFailure();
  }
  ::_wputenv_s(wideName.c_str(), L"");
  return {};
}

// -------------------------------------------------------------------- time

LocalTime localTimeNow() {
  SYSTEMTIME st{};
  ::GetLocalTime(&st);
  return LocalTime{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek};
}

std::string calendarTimeNow() {
  const LocalTime t = localTimeNow();
  static constexpr char kDays[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr char kMonths[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[t.weekday % 7],
                        kMonths[(t.month + 11) % 12], t.day, t.hour, t.minute, t.second, t.year);
  return std::string(text, n > 0 ? static_cast<std::size_t>(std::min<int>(n, sizeof text - 1)) : 0);
}

// ------------------------------------------------------------------ modules

namespace {

// The full path of a loaded module with "/" between its parts: the system
// accepts either separator, and the code above splits paths at "/".
std::string moduleFile(HMODULE module) {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      std::string text = narrow(std::wstring_view(path.data(), n));
      std::replace(text.begin(), text.end(), '\\', '/');
      return text;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace

std::string userDataDirectory() {
  if (auto local = getEnv("LOCALAPPDATA"); local && !local->empty()) return *local;
  if (auto profile = getEnv("USERPROFILE"); profile && !profile->empty()) return *profile + "/AppData/Local";
  return ".";
}

std::string executablePath() { return moduleFile(nullptr); }

std::string moduleFileOf(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<const wchar_t*>(address), &module)) {
    return {};
  }
  return moduleFile(module);
}

std::string errorText(int error) {
  // The C runtime knows the classic numbers; the POSIX additions of this
  // platform's errno.h have no text there.
  switch (error) {
    case ETIMEDOUT: return "Connection timed out";
    case EOPNOTSUPP: return "Operation not supported";
    case ENOTSUP: return "Not supported";
    default: break;
  }
  char buffer[256];
  if (::strerror_s(buffer, sizeof buffer, error) != 0) return "unknown error";
  return buffer;
}

std::string localeCodeset() {
  // The ANSI code page is this platform's locale character set, named as the
  // C library of the other platform names it.
  const UINT cp = ::GetACP();
  switch (cp) {
    case 65001: return "UTF-8";
    case 20127: return "ANSI_X3.4-1968";
    case 20866: return "KOI8-R";
    case 932: return "SHIFT_JIS";
    case 936: return "GBK";
    case 950: return "BIG5";
    case 51932: return "EUC-JP";
    case 51949: return "EUC-KR";
    default: break;
  }
  if (cp >= 28591 && cp <= 28605) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

// ---------------------------------------------------------------- append file

AppendFile::~AppendFile() { close(); }

AppendFile::AppendFile(AppendFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Status AppendFile::attach(const std::string& path, unsigned /*mode: no permission bits here*/) {
  close();
  // Append access without write access: the system places every write at
  // the end of the file in one step, so writers of other processes never
  // overwrite each other.
  HANDLE h = detail::openFile(path, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  fd_ = detail::handleToInt(h);
  return {};
}

Status AppendFile::append(const void* data, std::size_t length) {
  if (fd_ < 0) return Status::failure(EBADF);
  const int error = detail::writeAll(detail::intToHandle(fd_), static_cast<const char*>(data), length);
  return error == 0 ? Status() : Status::failure(error);
}

void AppendFile::close() {
  if (fd_ >= 0) {
    ::CloseHandle(detail::intToHandle(fd_));
    fd_ = -1;
  }
}

// -------------------------------------------------------------------- files

Status file::replace(const std::string& path, std::string_view contents) {
  const std::string temp = path + ".tmp." + std::to_string(processId()) + "." + std::to_string(threadId());
  {
    HANDLE h = detail::openFile(temp, GENERIC_WRITE, CREATE_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
    HandleCloser closer{h};
    int error = detail::writeAll(h, contents.data(), contents.size());
    if (error == 0 && !::FlushFileBuffers(h)) error = detail::errnoOf(::GetLastError());
    if (error != 0) {
      closer.handle = nullptr;
      ::CloseHandle(h);
      ::DeleteFileW(widen(temp).c_str());
      return Status::failure(error);
    }
  }
  // Replacing an existing name is one step of the file system; WRITE_THROUGH
  // returns only when the new name is on disk.
  if (!::MoveFileExW(widen(temp).c_str(), widen(path).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Status failed = detail::lastFailure();
    ::DeleteFileW(widen(temp).c_str());
    return failed;
  }
  return {};
}

Status file::read(const std::string& path, std::string& out) {
  HANDLE h = detail::openFile(path, GENERIC_READ, OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  HandleCloser closer{h};
  out.clear();
  const int error = detail::readAll(h, out);
  return error == 0 ? Status() : Status::failure(error);
}

namespace {
bool isSeparator(char c) { return c == '/' || c == '\\'; }
}  // namespace

Status directory::create(const std::string& path) {
  if (path.empty()) return {};
  // Each prefix ending before a separator, then the whole path; a drive
  // ("C:") or the root of a share is never created.
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    const std::string partial = path.substr(0, i);
    if (partial.size() == 2 && partial[1] == ':') continue;
    if (std::all_of(partial.begin(), partial.end(), isSeparator)) continue;
    if (!::CreateDirectoryW(widen(partial).c_str(), nullptr)) {
      const DWORD code = ::GetLastError();
      // A share's root ("//host/share") answers ACCESS_DENIED or
      // BAD_NETPATH; what counts is whether the whole path ends a directory.
      if (code != ERROR_ALREADY_EXISTS && code != ERROR_ACCESS_DENIED && code != ERROR_BAD_NETPATH &&
          code != ERROR_BAD_NET_NAME && code != ERROR_INVALID_NAME && code != ERROR_BAD_PATHNAME) {
        return detail::failureOf(code);
      }
    }
  }
  const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return detail::lastFailure();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Status() : Status::failure(ENOTDIR);
}

// ---------------------------------------------------------------- file lock

Status FileLock::acquire(const std::string& path) {
  release();
  HANDLE h = detail::openFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  // The whole possible range, so the lock never depends on the file's size.
  OVERLAPPED at{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
    Status failed = detail::lastFailure();
    ::CloseHandle(h);
    return failed;
  }
  fd_ = detail::handleToInt(h);
  return {};
}

void FileLock::release() {
  if (fd_ >= 0) {
    HANDLE h = detail::intToHandle(fd_);
    OVERLAPPED at{};
    ::UnlockFileEx(h, 0, MAXDWORD, MAXDWORD, &at);
    ::CloseHandle(h);
    fd_ = -1;
  }
}

FileLock::~FileLock() { release(); }

// ------------------------------------------------------- module sections

namespace {

template <typename T>
bool readAt(std::string_view file, std::size_t offset, T& out) {
  if (offset > file.size() || sizeof(T) > file.size() - offset) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

}  // namespace

// The module format here is the portable executable: a DOS header whose
// e_lfanew leads to "PE\0\0", the file header and the optional header, then
// the section table. A name longer than eight bytes is "/" and the decimal
// offset of the name in the string table behind the symbols.
bool findModuleSection(std::string_view file, const char* name, std::size_t& offset, std::size_t& size) {
  IMAGE_DOS_HEADER dos{};
  if (!readAt(file, 0, dos) || dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0) return false;
  const std::size_t pe = static_cast<std::size_t>(dos.e_lfanew);
  DWORD signature = 0;
  IMAGE_FILE_HEADER header{};
  if (!readAt(file, pe, signature) || signature != IMAGE_NT_SIGNATURE || !readAt(file, pe + 4, header)) return false;
  if (header.Machine != IMAGE_FILE_MACHINE_AMD64) return false;
  const std::size_t table = pe + 4 + sizeof(IMAGE_FILE_HEADER) + header.SizeOfOptionalHeader;
  const std::size_t wanted = std::strlen(name);
  const std::size_t strings =
      static_cast<std::size_t>(header.PointerToSymbolTable) + std::size_t{header.NumberOfSymbols} * 18;
  for (std::size_t i = 0; i < header.NumberOfSections; ++i) {
    IMAGE_SECTION_HEADER section{};
    if (!readAt(file, table + i * sizeof(IMAGE_SECTION_HEADER), section)) return false;
    const char* raw = reinterpret_cast<const char*>(section.Name);
    std::string_view found(raw, strnlen(raw, IMAGE_SIZEOF_SHORT_NAME));
    if (found.size() > 1 && found[0] == '/' && header.PointerToSymbolTable != 0) {
      std::size_t at = 0;
      for (char c : found.substr(1)) {
        if (c < '0' || c > '9') return false;
        at = at * 10 + static_cast<std::size_t>(c - '0');
      }
      if (strings > file.size() || at > file.size() - strings) return false;
      const char* longName = file.data() + strings + at;
      found = std::string_view(longName, strnlen(longName, file.size() - strings - at));
    }
    if (found.size() != wanted || found.compare(0, wanted, name) != 0) continue;
    if (section.SizeOfRawData == 0) return false;
    // The bytes the module holds: the raw data, of which only the virtual
    // size (when smaller) is the section's (the rest is alignment).
    const std::size_t bytes = section.Misc.VirtualSize != 0 && section.Misc.VirtualSize < section.SizeOfRawData
                                  ? section.Misc.VirtualSize
                                  : section.SizeOfRawData;
    if (section.PointerToRawData > file.size() || bytes > file.size() - section.PointerToRawData) return false;
    offset = section.PointerToRawData;
    size = bytes;
    return true;
  }
  return false;
}

// --------------------------------------------------------- dynamic library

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
  // A path is given to the loader with the system's own separator: with "/"
  // it may search for the name instead of taking the path.
  std::wstring wide = widen(name);
  std::replace(wide.begin(), wide.end(), L'/', L'\\');
  // No dialog box for a missing or broken file (for this thread only): the
  // caller reports it.
  DWORD before = 0;
  const bool quiet = ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &before) != 0;
  HMODULE module = ::LoadLibraryW(wide.c_str());
  const DWORD code = module == nullptr ? ::GetLastError() : ERROR_SUCCESS;
  if (quiet) ::SetThreadErrorMode(before, nullptr);
  if (module != nullptr) {
    handle_ = module;
    return {};
  }
  std::string reason = detail::systemMessage(code);
  return Status::failure(detail::errnoOf(code), name + ": " + (reason.empty() ? "cannot be loaded" : reason) +
                                                     " (error " + std::to_string(code) + ")");
}

void* DynamicLibrary::symbol(const char* name) const {
  if (handle_ == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::close() {
  if (handle_ != nullptr) {
    ::FreeLibrary(static_cast<HMODULE>(handle_));
    handle_ = nullptr;
  }
}

// ---------------------------------------------------------------- thread exit

// Fiber-local storage with a callback: the system calls it with the value of
// each exiting thread (a thread not converted to fibers has one fiber). It
// also calls it, when an index is freed, for the values still set on live
// threads, which the contract forbids: the callback would clean up a thread
// that still runs. So the system is given one of a few fixed trampolines,
// each bound to a slot, and a freed key's slot is switched off first.
namespace {

constexpr int kExitSlots = 16;
struct ExitSlot {
  std::atomic<bool> used{false};
  std::atomic<void (*)(void*)> callback{nullptr};
};
ExitSlot g_exitSlots[kExitSlots];

template <int N>
void NTAPI exitTrampoline(void* value) {
  if (auto* callback = g_exitSlots[N].callback.load(); callback != nullptr && value != nullptr) callback(value);
}

template <int... N>
constexpr auto trampolines(std::integer_sequence<int, N...>) {
  return std::array<PFLS_CALLBACK_FUNCTION, sizeof...(N)>{&exitTrampoline<N>...};
}
constexpr auto kExitTrampolines = trampolines(std::make_integer_sequence<int, kExitSlots>());

}  // namespace

ThreadExitKey::ThreadExitKey(void (*callback)(void*)) {
  for (int slot = 0; slot < kExitSlots; ++slot) {
    bool expected = false;
    if (!g_exitSlots[slot].used.compare_exchange_strong(expected, true)) continue;
    const DWORD index = ::FlsAlloc(kExitTrampolines[static_cast<std::size_t>(slot)]);
    if (index == FLS_OUT_OF_INDEXES) {
      g_exitSlots[slot].used.store(false);
      return;
    }
    g_exitSlots[slot].callback.store(callback);
    // The slot number rides in the key's upper bits, the index below.
    key_ = (static_cast<unsigned>(slot) << 24) | (static_cast<unsigned>(index) & 0xffffffu);
    ok_ = true;
    return;
  }
}

ThreadExitKey::~ThreadExitKey() {
  if (!ok_) return;
  ExitSlot& slot = g_exitSlots[key_ >> 24];
  slot.callback.store(nullptr);
  ::FlsFree(static_cast<DWORD>(key_ & 0xffffffu));
  slot.used.store(false);
}

void ThreadExitKey::set(void* value) {
  if (ok_) ::FlsSetValue(static_cast<DWORD>(key_ & 0xffffffu), value);
}

}  // namespace vx::os
