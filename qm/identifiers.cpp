/*
 * Builds 24-byte identifiers that differ between calls and processes, tests identifier fields for
 * zero, and formats the current time as text. Identifiers and put times are written into the
 * caller's buffers as fixed-width fields with no terminator, while creation stamps come back as
 * strings. Put times are in UTC, creation stamps in local time.
 */
#include "qm/identifiers.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>

#include "platform/os/ipc.h"
#include "platform/os/os.h"

namespace vx::qm {

namespace {

std::uint32_t processSalt() {
  static const std::uint32_t salt = [] {
    std::random_device device;
    return static_cast<std::uint32_t>(device());
  }();
  return salt;
}

// Most significant byte first, keeping only the low `bytes` bytes: 0x1234 in 4 bytes gives 00 00
// 12 34.
void storeBig(VXBYTE* out, std::uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out[i] = static_cast<VXBYTE>(value & 0xFF);
    value >>= 8;
  }
}

}  // namespace

// Fills 24 bytes: time (8), process id (4), salt (4), counter (8). The counter separates calls
// within one clock tick or after the clock is set back; starting at 1, it also keeps the result
// from passing allZero.
void generateIdentifier(VXBYTE* out) {
  static std::atomic<std::uint64_t> counter{0};
  auto now = std::chrono::system_clock::now().time_since_epoch();
  std::uint64_t nanos = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  storeBig(out, nanos, 8);
  storeBig(out + 8, static_cast<std::uint64_t>(os::processId()), 4);
  storeBig(out + 12, processSalt(), 4);
  storeBig(out + 16, counter.fetch_add(1) + 1, 8);
}

bool allZero(const VXBYTE* bytes, std::size_t n) {
  // Eight bytes at a time: every put and matched get asks of 24.
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    // Copied because `bytes` need not be aligned for a 64-bit load.
    std::memcpy(&w, bytes + i, sizeof w);
    if (w != 0) return false;
  }
  for (; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

void putDateTime(VXCHAR* date8, VXCHAR* time8) {
  auto now = std::chrono::system_clock::now();
  std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Evaluated left to right: 1234 ms leaves 234, then 23 hundredths.
  auto hundredths = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000 / 10;
  // Digits written directly: this runs on every put. The date and the time
  // to the second are made again only when the second changes.
  auto two = [](VXCHAR* out, int v) {
    out[0] = static_cast<VXCHAR>('0' + v / 10 % 10);
    out[1] = static_cast<VXCHAR>('0' + v % 10);
  };
  // Per thread, so the cached digits need no lock.
  thread_local std::time_t madeFor = -1;
  thread_local VXCHAR date[8], time[6];
  if (seconds != madeFor) {
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    int year = tm.tm_year + 1900;
    two(date, year / 100);
    two(date + 2, year % 100);
    two(date + 4, tm.tm_mon + 1);
    two(date + 6, tm.tm_mday);
    two(time, tm.tm_hour);
    two(time + 2, tm.tm_min);
    two(time + 4, tm.tm_sec);
    madeFor = seconds;
  }
  std::memcpy(date8, date, sizeof date);
  std::memcpy(time8, time, sizeof time);
  two(time8 + 6, static_cast<int>(hundredths));
}

std::string creationDate() {
  os::LocalTime t = os::localTimeNow();
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year, t.month, t.day);
  return text;
}

std::string creationTime() {
  os::LocalTime t = os::localTimeNow();
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace vx::qm
