// The home platform's side of platform/os/ipc.h (the POSIX side is ipc.cpp).
#include "platform/os/ipc.h"

#include "platform/os/windows_detail.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace vx::os {

using detail::HandleCloser;
using detail::narrow;
using detail::widen;

namespace {

// ------------------------------------------------------- wake-up channels
//
// The system's address waits reach threads of one process only, so a word
// that processes share through a mapped file gets its wake-ups from named
// kernel objects. The name is made from what every process agrees on: the
// mapped file's identity (volume and file number) and the word's offset in
// it. A word outside any mapping is this process's own memory and is named
// by the process and its address.
//
// Per word, a shared page holds an epoch. A waiter reads the epoch e, opens
// (creating) the manual-reset event of e, and sleeps on it only while the
// word still holds the expected value and the epoch is still e. A waker,
// after the word changed, advances the epoch and sets the event of the epoch
// it ended, when anyone has it open. Either the waiter's checks come after
// the waker's change (it does not sleep), or its event existed before the
// waker looked (it is set). A set event stays set, so no waiter of an epoch
// is missed and no wake-up is left over for a later one.
//
// Waking one sleeper (the writers' turn passed on) is a semaphore of at most
// one token beside the event, released when the page counts a sleeper. A
// token taken by a newcomer instead, or left when its sleeper woke another
// way (or died asleep, leaving the count high), only makes one wake-up
// spurious or late by a wait: waiters re-check, and the lock above them
// looks at its holder after every timed wait. With one token at most, a
// count left high can never queue up a run of wake-ups.

struct Region {
  std::size_t size;
  std::string key;  // "<volume>-<file>"
};

std::mutex g_regionLock;
std::map<std::uintptr_t, Region>& regions() {
  static auto* map = new std::map<std::uintptr_t, Region>;  // outlives static destructors
  return *map;
}

std::string wordKey(const void* word) {
  const auto address = reinterpret_cast<std::uintptr_t>(word);
  {
    std::lock_guard guard(g_regionLock);
    auto& map = regions();
    auto it = map.upper_bound(address);
    if (it != map.begin()) {
      --it;
      if (address - it->first < it->second.size) return it->second.key + "-" + std::to_string(address - it->first);
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "p%lu-%llx", static_cast<unsigned long>(::GetCurrentProcessId()),
                static_cast<unsigned long long>(address));
  return text;
}

struct Channel {
  std::string name;                  // "Local\vx-wake-<key>"
  volatile LONG* epoch = nullptr;    // in the shared page
  volatile LONG* sleepers = nullptr; // beside it
  HANDLE one = nullptr;              // the one-token semaphore
};

std::mutex g_channelLock;
std::map<std::string, Channel*>& channels() {
  static auto* map = new std::map<std::string, Channel*>;  // outlives static destructors
  return *map;
}

// The channel of `word`, opened once per process and kept to its end (the
// page must stay while any process may wait on the word); nullptr when the
// system refused the page.
Channel* channelOf(const void* word) {
  const std::string key = wordKey(word);
  std::lock_guard guard(g_channelLock);
  auto& map = channels();
  if (auto it = map.find(key); it != map.end()) return it->second;
  const std::string name = "Local\\vx-wake-" + key;
  HANDLE section = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                        widen(name + "-epoch").c_str());
  if (section == nullptr) return nullptr;
  void* page = ::MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 4096);
  if (page == nullptr) {
    ::CloseHandle(section);
    return nullptr;
  }
  // The view keeps the section; the handle is not needed beside it.
  ::CloseHandle(section);
  HANDLE one = ::CreateSemaphoreW(nullptr, 0, 1, widen(name + "-one").c_str());
  if (one == nullptr) {
    ::UnmapViewOfFile(page);
    return nullptr;
  }
  auto* words = static_cast<volatile LONG*>(page);
  auto* channel = new Channel{name, words, words + 1, one};
  map.emplace(key, channel);
  return channel;
}

std::wstring eventName(const Channel& channel, LONG epoch) {
  return widen(channel.name + "-" + std::to_string(static_cast<unsigned long>(epoch)));
}

void wakeChannel(std::atomic<std::uint32_t>* word) {
  Channel* channel = channelOf(word);
  if (channel == nullptr) return;
  const LONG ended = ::InterlockedIncrement(channel->epoch) - 1;
  HANDLE event = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, eventName(*channel, ended).c_str());
  if (event == nullptr) return;  // nobody waits in that epoch
  ::SetEvent(event);
  ::CloseHandle(event);
}

}  // namespace

// ------------------------------------------------------------ shared mapping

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
  if (size == 0) return Status::failure(EINVAL);
  HANDLE file = detail::openFile(path, GENERIC_READ | GENERIC_WRITE, create ? OPEN_ALWAYS : OPEN_EXISTING);
  if (file == INVALID_HANDLE_VALUE) return detail::lastFailure();
  HandleCloser fileCloser{file};  // the mapping keeps the file
  LARGE_INTEGER length{};
  if (!::GetFileSizeEx(file, &length)) return detail::lastFailure();
  // Growing the file allocates its blocks (files here are not sparse unless
  // asked to be), so a full disk fails now, not at a first touch of a page;
  // a file another process maps larger is never shrunk.
  if (static_cast<std::uint64_t>(length.QuadPart) < size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) return detail::lastFailure();
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return detail::lastFailure();
  const auto size64 = static_cast<std::uint64_t>(size);
  HANDLE section = ::CreateFileMappingW(file, nullptr, PAGE_READWRITE, static_cast<DWORD>(size64 >> 32),
                                        static_cast<DWORD>(size64 & 0xffffffffu), nullptr);
  if (section == nullptr) return detail::lastFailure();
  HandleCloser sectionCloser{section};  // the view keeps the section
  void* p = ::MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, size);
  if (p == nullptr) return detail::lastFailure();
  char key[48];
  std::snprintf(key, sizeof key, "%lx-%lx%08lx", static_cast<unsigned long>(info.dwVolumeSerialNumber),
                static_cast<unsigned long>(info.nFileIndexHigh), static_cast<unsigned long>(info.nFileIndexLow));
  {
    std::lock_guard guard(g_regionLock);
    regions()[reinterpret_cast<std::uintptr_t>(p)] = Region{size, key};
  }
  data_ = p;
  size_ = size;
  return {};
}

void SharedMapping::close() {
  if (data_ != nullptr) {
    {
      std::lock_guard guard(g_regionLock);
      regions().erase(reinterpret_cast<std::uintptr_t>(data_));
    }
    ::UnmapViewOfFile(data_);
  }
  data_ = nullptr;
  size_ = 0;
}

// ------------------------------------------------------------------ waiting

static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

WaitResult waitWhileEqual(std::atomic<std::uint32_t>* word, std::uint32_t expected, std::int64_t timeoutMicros) {
  if (word->load() != expected) return WaitResult::kValueChanged;
  Channel* channel = channelOf(word);
  if (channel == nullptr) {
    // No page for the channel (the system is out of resources): a short
    // nap stands for the wait, which callers take as a spurious wake-up.
    ::Sleep(1);
    return WaitResult::kWoken;
  }
  const LONG epoch = ::InterlockedCompareExchange(channel->epoch, 0, 0);
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, eventName(*channel, epoch).c_str());
  if (event == nullptr) {
    ::Sleep(1);
    return WaitResult::kWoken;
  }
  HandleCloser closer{event};
  // Counted as a sleeper before the checks, as the event exists before
  // them: a change after this point (which the checks may miss) comes with
  // a wake-up that finds either.
  struct Sleeper {
    volatile LONG* count;
    explicit Sleeper(volatile LONG* c) : count(c) { ::InterlockedIncrement(count); }
    ~Sleeper() { ::InterlockedDecrement(count); }
  } sleeper(channel->sleepers);
  if (word->load() != expected) return WaitResult::kValueChanged;
  if (::InterlockedCompareExchange(channel->epoch, 0, 0) != epoch) return WaitResult::kWoken;
  DWORD millis = INFINITE;
  if (timeoutMicros >= 0) {
    // Rounded up, so a short wait does not become a busy loop of zero ones.
    const std::int64_t ms = (timeoutMicros + 999) / 1000;
    millis = static_cast<DWORD>(std::min<std::int64_t>(ms, INFINITE - 1));
  }
  HANDLE both[2] = {event, channel->one};
  switch (::WaitForMultipleObjects(2, both, FALSE, millis)) {
    case WAIT_OBJECT_0:
    case WAIT_OBJECT_0 + 1: return WaitResult::kWoken;
    case WAIT_TIMEOUT: return WaitResult::kTimedOut;
    default: return WaitResult::kWoken;  // the caller re-checks
  }
}

void wakeAll(std::atomic<std::uint32_t>* word) { wakeChannel(word); }

void wakeOne(std::atomic<std::uint32_t>* word) {
  Channel* channel = channelOf(word);
  if (channel == nullptr) return;
  // A token already waiting (the release fails) wakes the next sleeper.
  if (::InterlockedCompareExchange(channel->sleepers, 0, 0) > 0) ::ReleaseSemaphore(channel->one, 1, nullptr);
}

std::int64_t monotonicMicros() {
  static const std::int64_t frequency = [] {
    LARGE_INTEGER f{};
    ::QueryPerformanceFrequency(&f);
    return static_cast<std::int64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now{};
  ::QueryPerformanceCounter(&now);
  const std::int64_t ticks = static_cast<std::int64_t>(now.QuadPart);
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// ---------------------------------------------------------------- liveness
//
// A mark is an exclusive lock on one byte, taken through this object's own
// handle: the system drops it when the handle closes or the process ends.
// A handle cannot test a byte it locks itself (its own lock refuses it as
// another's would), so each object's marks are also kept here.

namespace {
std::mutex g_markLock;
std::map<int, std::set<std::int64_t>>& marks() {
  static auto* map = new std::map<int, std::set<std::int64_t>>;  // outlives static destructors
  return *map;
}

OVERLAPPED at(std::int64_t slot) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(slot) & 0xffffffffu);
  o.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(slot) >> 32);
  return o;
}
}  // namespace

LivenessFile::~LivenessFile() { close(); }

Status LivenessFile::attach(const std::string& path, bool create) {
  close();
  HANDLE h = detail::openFile(path, GENERIC_READ | GENERIC_WRITE, create ? OPEN_ALWAYS : OPEN_EXISTING);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  fd_ = detail::handleToInt(h);
  pid_ = processId();
  std::lock_guard guard(g_markLock);
  marks()[fd_].clear();
  return {};
}

// No fork here: a handle is always its process's own.
bool LivenessFile::mine() const { return fd_ >= 0; }

bool LivenessFile::hold(std::int64_t slot) {
  if (!mine() || slot < 0) return false;
  std::lock_guard guard(g_markLock);
  auto& own = marks()[fd_];
  if (own.count(slot) != 0) return true;
  OVERLAPPED o = at(slot);
  if (!::LockFileEx(detail::intToHandle(fd_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
    return false;
  }
  own.insert(slot);
  return true;
}

void LivenessFile::release(std::int64_t slot) {
  if (!mine() || slot < 0) return;
  std::lock_guard guard(g_markLock);
  auto& own = marks()[fd_];
  if (own.erase(slot) == 0) return;
  OVERLAPPED o = at(slot);
  ::UnlockFileEx(detail::intToHandle(fd_), 0, 1, 0, &o);
}

bool LivenessFile::heldByOther(std::int64_t slot) const {
  if (!mine() || slot < 0) return true;
  std::lock_guard guard(g_markLock);
  if (marks()[fd_].count(slot) != 0) return false;  // ours: an exclusive lock has no other holder
  HANDLE h = detail::intToHandle(fd_);
  OVERLAPPED o = at(slot);
  if (::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &o)) {
    OVERLAPPED u = at(slot);
    ::UnlockFileEx(h, 0, 1, 0, &u);
    return false;
  }
  return true;  // refused because held, or the query failed: counted as held
}

void LivenessFile::close() {
  if (fd_ < 0) return;
  std::lock_guard guard(g_markLock);
  marks().erase(fd_);
  ::CloseHandle(detail::intToHandle(fd_));
  fd_ = -1;
}

// --------------------------------------------------------------- processes

namespace {

// The exit code TerminateProcess gives a process killProcess ends, read back
// by waitProcess as "ended by signal 9", as on the other platform.
constexpr UINT kKilledExitCode = 256 + 9;

int statusOf(DWORD code) {
  if (code == kKilledExitCode) return static_cast<int>(code);
  // An unhandled exception (access violation 0xC0000005 and its kin) ends a
  // process with its code: reported as the other platform's SIGSEGV.
  if (code >= 0xC0000000u) return 256 + 11;
  return static_cast<int>(code & 0xffu);
}

int waitHandle(HANDLE process) {
  if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  if (!::GetExitCodeProcess(process, &code)) return -1;
  return statusOf(code);
}

// One argument quoted as the C runtime's parser splits a command line:
// backslashes are literal except before a quote, where they double.
void appendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

// Inheritable pipe ends exist only inside this lock, so no other thread's
// child inherits (and holds open) one end of another child's pipe.
std::mutex g_spawnLock;

}  // namespace

// There is no fork on this platform: a child process is a new program, so
// the call always fails (-1) and callers run a program instead.
std::int64_t forkProcess(const std::function<int()>& /*body*/) { return -1; }

int waitProcess(std::int64_t pid) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return -1;
  HandleCloser closer{process};
  return waitHandle(process);
}

bool processExists(std::int64_t pid) {
  if (pid <= 0) return false;
  HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // another user's
  HandleCloser closer{process};
  // An ended process lingers while handles to it remain; it counts as gone.
  return ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
}

void killProcess(std::int64_t pid) {
  HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return;
  ::TerminateProcess(process, kKilledExitCode);
  ::CloseHandle(process);
}

int runProgram(const std::vector<std::string>& argv, std::string& output) {
  output.clear();
  if (argv.empty()) return -1;
  std::wstring line;
  for (const auto& arg : argv) {
    if (!line.empty()) line += L' ';
    appendQuoted(line, widen(arg));
  }
  HANDLE readEnd = nullptr;
  PROCESS_INFORMATION child{};
  {
    std::lock_guard guard(g_spawnLock);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE writeEnd = nullptr;
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return -1;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                 0, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = input;
    start.hStdOutput = writeEnd;
    start.hStdError = writeEnd;
    // The program is found as the system finds the first word of a command
    // line: the program's directory, the current one, the system's, PATH.
    const BOOL started =
        ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &start, &child);
    ::CloseHandle(writeEnd);
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    if (!started) {
      ::CloseHandle(readEnd);
      return 127;  // as a shell reports a program it cannot run
    }
  }
  HandleCloser readCloser{readEnd}, processCloser{child.hProcess}, threadCloser{child.hThread};
  detail::readAll(readEnd, output);  // a failed read ends the output early
  return waitHandle(child.hProcess);
}

// ------------------------------------------------------------------- files

bool pathExists(const std::string& path) {
  return ::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Status directory::list(const std::string& path, std::vector<std::string>& names) {
  names.clear();
  WIN32_FIND_DATAW entry{};
  HANDLE find = ::FindFirstFileExW(widen(path + "/*").c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch,
                                   nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    Status failed = detail::lastFailure();
    // A path that is a file answers "not found" or "invalid name" here.
    const DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return Status::failure(ENOTDIR);
    }
    return failed;
  }
  Status outcome;
  do {
    const std::wstring_view name(entry.cFileName);
    if (name == L"." || name == L"..") continue;
    names.push_back(narrow(name));
  } while (::FindNextFileW(find, &entry));
  if (::GetLastError() != ERROR_NO_MORE_FILES) outcome = detail::lastFailure();
  ::FindClose(find);
  std::sort(names.begin(), names.end());
  return outcome;
}

Status file::identity(const std::string& path, FileIdentity& out) {
  // No access asked: the identity of a file another process holds open
  // exclusively can still be read. BACKUP_SEMANTICS opens directories too.
  HANDLE h = detail::openFile(path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (h == INVALID_HANDLE_VALUE) return detail::lastFailure();
  HandleCloser closer{h};
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return detail::lastFailure();
  out.device = info.dwVolumeSerialNumber;
  out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return {};
}

namespace {
bool missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }
}  // namespace

Status file::remove(const std::string& path) {
  const std::wstring wide = widen(path);
  if (::DeleteFileW(wide.c_str())) return {};
  DWORD code = ::GetLastError();
  if (missing(code)) return {};
  // A read-only file is removed as the other platform removes it from a
  // writable directory.
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      ::SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (::DeleteFileW(wide.c_str())) return {};
    code = ::GetLastError();
  }
  return detail::failureOf(code);
}

Status directory::removeTree(const std::string& path) {
  const std::wstring wide = widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = ::GetLastError();
    return missing(code) ? Status() : detail::failureOf(code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return file::remove(path);
  // A link to a directory is removed itself, never followed.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    std::vector<std::string> names;
    if (Status listed = list(path, names); !listed.ok()) return listed;
    for (const auto& name : names) {
      if (Status removed = removeTree(path + "/" + name); !removed.ok()) return removed;
    }
  }
  if (::RemoveDirectoryW(wide.c_str())) return {};
  const DWORD code = ::GetLastError();
  return missing(code) ? Status() : detail::failureOf(code);
}

Status file::rename(const std::string& from, const std::string& to) {
  if (::MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
  return detail::lastFailure();
}

std::string userName() {
  wchar_t name[257];
  DWORD length = sizeof name / sizeof name[0];
  if (!::GetUserNameW(name, &length) || length == 0) return {};
  return narrow(std::wstring_view(name, length - 1));  // length counts the terminator
}

}  // namespace vx::os
