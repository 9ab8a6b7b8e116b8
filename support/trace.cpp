#include "support/trace.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/reason_names.h"
#include "support/symptom_report.h"
#include "support/trace_internal.h"

std::atomic<bool> xvxTraceOn{false};
std::atomic<bool> xvxUserTrace{false};

namespace {

using vx::support::supportLock;
using vx::support::traceNumber;

constexpr int kMaxDump = 4000;
constexpr int kMaxDashes = 60;
constexpr std::size_t kMaxTracePath = 254;
constexpr char kCodeLevel[] = "@(!)      ***** Code Level is 5.1 *****";

std::atomic<std::uint32_t> g_generation{0};

// The calling thread's number and slot, remembered so that a trace point
// needs neither a system call nor a search. The slot is valid only for the
// start of the facility that found it.
//
// It has no destructor on purpose: a thread_local object with one keeps the
// whole module mapped until the process ends, and a module unloaded then
// from inside its own exit handler loses its code under itself. A thread
// that holds a slot is cleaned up through the facility's thread-exit key
// instead, which the stop deletes.
struct ThreadCache {
  std::uint32_t generation = 0;
  int slot = -1;                     // -1: untracked (all slots taken when looked up)
  std::int32_t number = -1;          // the thread's own number, once computed
  std::int32_t numberOverride = -1;  // tests only
};
thread_local ThreadCache t_cache;

void onThreadExit(ThreadCache& cache);

// Made by the start and deleted by the stop, under lock 0.
vx::os::ThreadExitKey* g_threadExit = nullptr;

void threadExited(void* cache) { onThreadExit(*static_cast<ThreadCache*>(cache)); }

// Asks for the clean-up of the calling thread's slot when it exits.
void watchThreadExit() {
  if (g_threadExit != nullptr) g_threadExit->set(&t_cache);
}

vx::os::RecursiveLock& lock0() {
  static vx::os::RecursiveLock& lock = supportLock(0);
  return lock;
}

// Holds lock 0 and yields the control block, or nothing when common services
// are not started. The block is read again under the lock because the stop
// sequence clears it under the same lock.
class TraceScope {
 public:
  TraceScope() {
    if (xvxControlBlock() == nullptr) return;
    lock0().lock();
    control_ = xvxControlBlock();
    if (control_ == nullptr) lock0().unlock();
  }
  ~TraceScope() {
    if (control_ != nullptr) lock0().unlock();
  }
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;
  XvxControlBlock* control() const { return control_; }
  TraceControl& trace() const { return control_->trace; }

 private:
  XvxControlBlock* control_ = nullptr;
};

// Stores `name` as the ring and the stacks keep it: cut to 39 characters and
// terminated, into `to` and, when given, also into `also`. One pass over the
// caller's text: trace names are short, and measuring and copying them costs
// library calls per store.
void copyName(char* to, char* also, const char* name) {
  int i = 0;
  if (name != nullptr) {
    if (also != nullptr) {
      for (char c; i < kTraceNameLength - 1 && (c = name[i]) != '\0'; ++i) to[i] = also[i] = c;
    } else {
      for (char c; i < kTraceNameLength - 1 && (c = name[i]) != '\0'; ++i) to[i] = c;
    }
  }
  to[i] = '\0';
  if (also != nullptr) also[i] = '\0';
}

// The calling thread's number as records and reports show it.
inline std::int32_t threadNumber() {
  ThreadCache& cache = t_cache;
  if (cache.numberOverride >= 0) return cache.numberOverride;
  if (cache.number < 0) cache.number = traceNumber(vx::os::threadId());
  return cache.number;
}

int searchSlot(TraceControl& tc, std::int32_t number, bool allocate);

// Finds the calling thread's slot; with `allocate`, gives a new thread the
// next free slot and a record. Returns the slot or -1 when untracked.
inline int lookUpSlot(TraceControl& tc, std::int32_t number, bool allocate) {
  if (t_cache.generation == tc.generation) {
    if (t_cache.slot >= 0 && t_cache.slot < tc.threadCount && tc.threadNumbers[t_cache.slot] == number)
      return t_cache.slot;
    if (t_cache.slot < 0 && tc.threadCount >= kTraceThreadSlots) return -1;
  }
  return searchSlot(tc, number, allocate);
}

int searchSlot(TraceControl& tc, std::int32_t number, bool allocate) {
  for (int i = 0; i < tc.threadCount; ++i) {
    if (tc.threadNumbers[i] == number) {
      t_cache.generation = tc.generation;
      t_cache.slot = i;
      watchThreadExit();
      return i;
    }
  }
  if (tc.threadCount >= kTraceThreadSlots) {
    t_cache.generation = tc.generation;
    t_cache.slot = -1;
    return -1;
  }
  if (!allocate) return -1;
  int slot = tc.threadCount++;
  tc.threadNumbers[slot] = number;
  tc.threadRecords[slot] = new (std::nothrow) ThreadTraceRecord{};
  t_cache.generation = tc.generation;
  t_cache.slot = slot;
  watchThreadExit();
  if (tc.threadRecords[slot] == nullptr) {
    xvx_xcsFFST("xvxtr_entry", 1, number, static_cast<std::int32_t>(sizeof(ThreadTraceRecord)),
                "No memory from pCtl malloc - no trace for thread", "First parm = thread id",
                "Second parm = memory requested");
  }
  return slot;
}

ThreadTraceRecord* recordOf(TraceControl& tc, int slot) {
  return slot >= 0 ? tc.threadRecords[slot] : nullptr;
}

// A thread that ends keeps its slot, but its stack is emptied: a later thread
// that is given the same identifier starts from depth 0, not from the stale
// stack of the one that ended.
void onThreadExit(ThreadCache& cache) {
  if (cache.slot < 0) return;
  TraceScope scope;
  if (scope.control() == nullptr) return;
  TraceControl& tc = scope.trace();
  if (cache.generation != tc.generation || cache.slot >= tc.threadCount) return;
  if (ThreadTraceRecord* record = tc.threadRecords[cache.slot]) record->depth = 0;
  cache.slot = -1;
}

void failWrite(TraceControl& tc, int error);

void writeToFile(TraceControl& tc, const std::string& text) {
  if (!tc.fileOpen || tc.file == nullptr) return;
  if (vx::os::Status written = tc.file->append(text); !written.ok()) failWrite(tc, written.error());
}

// A write that fails (full disk, file gone) stops file tracing for good and
// says so once in a symptom report; the ring and stacks go on.
void failWrite(TraceControl& tc, int error) {
  tc.file->close();
  delete tc.file;
  tc.file = nullptr;
  tc.fileOpen = false;
  xvxTraceOn.store(false);
  xvx_xcsFFST("xvxtr_write", 2, xecE_E_TRACE_FILE_OPEN, error, "Unable to write trace file",
              tc.filePath, "");
}

void writeRecord(TraceControl& tc, bool entry, int depth, const char* name, std::int32_t code) {
  if (!tc.fileOpen) return;
  std::string out;
  out.reserve(160);
  char scratch[64];
  std::int32_t number = threadNumber();
  if (number != 0) {
    if (tc.recordCounter == 0) {
      std::snprintf(scratch, sizeof scratch, "\n(%5.5d)@", number);
      out += scratch;
      tc.lastThread = number;
    } else if (number != tc.lastThread) {
      std::snprintf(scratch, sizeof scratch, "(%5.5d) ", number);
      out += scratch;
      tc.lastThread = number;
    } else {
      out += ' ';
    }
  }
  if (tc.recordCounter == 0) {
    vx::os::LocalTime t = vx::os::localTimeNow();
    std::snprintf(scratch, sizeof scratch, "%02d:%02d:%02d.%3.3d ", t.hour, t.minute, t.second,
                  t.millisecond);
    out += scratch;
  }
  if (++tc.recordCounter > 40) tc.recordCounter = 0;
  out += "\n   ";
  int dashes = std::min(2 * depth + 2, kMaxDashes);
  const char* text = name ? name : "";
  if (entry) {
    out.append(static_cast<std::size_t>(dashes), '-');
    out += '>';
    out += text;
    out += '\n';
  } else {
    out += '<';
    out.append(static_cast<std::size_t>(dashes), '-');
    out += text;
    out += " (rc= ";
    char reason[kReasonNameBufferSize];
    xvxtr_reasonName(reason, code);
    out += reason;
    out += ")\n";
  }
  writeToFile(tc, out);
}

// Fills the ring entry at the ring position; `stackSlot`, when given, receives
// the name as well.
void addRingEntry(TraceControl& tc, int kind, const char* name, char* stackSlot, std::int32_t thread,
                  std::int32_t code) {
  if (tc.ring == nullptr) {
    if (stackSlot != nullptr) copyName(stackSlot, nullptr, name);
    return;
  }
  IncoreTraceEntry& e = tc.ring[tc.ringPosition];
  e.kind = kind;
  copyName(e.name, stackSlot, name);
  e.thread = thread;
  e.code = code;
  if (++tc.ringPosition >= kTraceRingEntries) tc.ringPosition = 0;
}

void dumpText(TraceControl& tc, const char* text) {
  if (!tc.fileOpen) return;
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "   !(%5.5d)", threadNumber());
  std::string out = prefix;
  out += text ? text : "";
  out += '\n';
  writeToFile(tc, out);
}

void dumpHex(TraceControl& tc, const unsigned char* data, int length) {
  if (!tc.fileOpen) return;
  length = std::min(length, kMaxDump);
  std::string out;
  out.reserve(static_cast<std::size_t>(length / 16 + 2) * 82);
  char hex[6 + 16 * 3 + 1];
  char chars[17];
  char previous[sizeof hex] = {};
  int identical = 0;
  char line[128];
  for (int offset = 0; offset < length; offset += 16) {
    int n = std::min(16, length - offset);
    int pos = std::snprintf(hex, sizeof hex, "%04X  ", offset & 0xFFFF);
    for (int i = 0; i < n; ++i) {
      unsigned char b = data[offset + i];
      pos += std::snprintf(hex + pos, sizeof hex - static_cast<std::size_t>(pos), "%02X ", b);
      chars[i] = (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.';
    }
    chars[n] = '\0';
    // Rows are compared without their offsets: equal rows fold into one line.
    if (offset > 0 && std::strcmp(hex + 4, previous + 4) == 0) {
      ++identical;
      continue;
    }
    if (identical > 0) {
      std::snprintf(line, sizeof line, "         --- %d lines identical to above ---\n", identical);
      out += line;
      identical = 0;
    }
    std::snprintf(line, sizeof line, "         %-54.54s : %-16.16s\n", hex, chars);
    out += line;
    std::memcpy(previous, hex, sizeof hex);
  }
  if (identical > 0) {
    std::snprintf(line, sizeof line, "         --- %d lines identical to above ---\n", identical);
    out += line;
  }
  writeToFile(tc, out);
}

// Whether a text or data point at the calling thread's depth is written.
bool textPointWanted(TraceControl& tc) {
  int slot = lookUpSlot(tc, threadNumber(), false);
  ThreadTraceRecord* record = recordOf(tc, slot);
  tc.currentDepth = record ? record->depth : 0;
  if (tc.levelMode == 2) return false;
  if (tc.levelMode == 0 && tc.currentDepth > tc.traceLevel) return false;
  return tc.fileOpen;
}

void parseLevel(TraceControl& tc, const std::string& value) {
  std::string text = value.substr(0, 4);
  if (auto plus = text.find('+'); plus != std::string::npos) {
    tc.levelMode = 1;
    text.resize(plus);
  }
  if (auto minus = text.find('-'); minus != std::string::npos) {
    tc.levelMode = 2;
    text.resize(minus);
  }
  int level = std::atoi(text.c_str());
  tc.traceLevel = level < 1 ? 2 : level;
}

}  // namespace

namespace vx::support::detail {

std::int32_t currentThreadNumber() { return threadNumber(); }

void overrideThreadNumberForTest(std::int32_t number) { t_cache.numberOverride = number; }

ThreadTraceRecord* findThreadRecord(XvxControlBlock* control, bool& tracked) {
  TraceControl& tc = control->trace;
  int slot = lookUpSlot(tc, threadNumber(), false);
  tracked = slot >= 0;
  return recordOf(tc, slot);
}
}  // namespace vx::support::detail

std::int32_t xtrInitialize() {
  TraceScope scope;
  if (scope.control() == nullptr) return 0;
  TraceControl& tc = scope.trace();
  tc.generation = g_generation.fetch_add(1) + 1;
  if (g_threadExit == nullptr) g_threadExit = new (std::nothrow) vx::os::ThreadExitKey(&threadExited);
  const std::string prefix = scope.control()->prefix;
  const std::string traceVar = prefix + "_TRACE";
  const std::string pathVar = prefix + "_TRACE_PATH";
  const std::string levelVar = prefix + "_TRACE_LEVEL";

  if (auto trace = vx::os::getEnv(traceVar.c_str())) {
    tc.unbuffered = true;
    std::string path;
    if (auto dir = vx::os::getEnv(pathVar.c_str())) {
      if (!trace->empty() && ((*trace)[0] == 'U' || (*trace)[0] == 'u')) {
        tc.userMode = true;
        xvxUserTrace.store(true);
      }
      // An empty directory means the current one, not the root.
      path = *dir;
      if (!path.empty() && path.back() != '/') path += '/';
    }
    std::int32_t process = traceNumber(vx::os::processId());
    char name[32];
    if (prefix.size() == 3) {
      std::snprintf(name, sizeof name, "%s%5.5d.TRC", prefix.c_str(), process);
    } else {
      std::snprintf(name, sizeof name, "%.4s%4.4d.TRC", prefix.c_str(), process % 10000);
    }
    path += name;
    if (path.size() > kMaxTracePath) {
      // Cutting the path would name another directory: report it and trace
      // to no file instead.
      xvx_xcsFFST("xvx_xtrOpenTraceFile", 1, xecE_E_TRACE_FILE_OPEN, ENAMETOOLONG,
                  "Unable to open trace file", path.substr(0, 63).c_str(), "");
    } else {
      xvx_xtrOpenTraceFile(path.c_str());
    }
  }

  tc.ring = new (std::nothrow) IncoreTraceEntry[kTraceRingEntries]();
  if (tc.ring == nullptr) {
    xvx_xcsFFST("xtrInitialize", 1, 0, 0, "Unable to obtain storage for incore trace file", "", "");
  }

  tc.traceLevel = 2;
  if (auto level = vx::os::getEnv(levelVar.c_str())) parseLevel(tc, *level);

  if (tc.fileOpen) {
    std::int32_t mode = tc.levelMode;
    tc.levelMode = 0;
    xvxtr_text((std::string("BuildDate ") + __DATE__).c_str());
    char text[48];
    std::snprintf(text, sizeof text, "Trace Level is %d%s", tc.traceLevel,
                  mode == 1 ? "+" : mode == 2 ? "-" : "");
    xvxtr_text(text);
    tc.levelMode = mode;
  }
  return 0;
}

std::int32_t xvx_xtrOpenTraceFile(const char* path) {
  TraceScope scope;
  if (scope.control() == nullptr || path == nullptr) return xecE_E_TRACE_FILE_OPEN;
  TraceControl& tc = scope.trace();
  if (tc.fileOpen) return 0;  // the file opens at most once per process
  auto* file = new (std::nothrow) vx::os::AppendFile;
  const int error = file ? file->attach(path).error() : ENOMEM;
  if (error != 0) {
    delete file;
    xvx_xcsFFST("xvx_xtrOpenTraceFile", 1, xecE_E_TRACE_FILE_OPEN, error, "Unable to open trace file",
                path, "");
    return xecE_E_TRACE_FILE_OPEN;
  }
  tc.file = file;
  std::snprintf(tc.filePath, sizeof tc.filePath, "%s", path);
  std::string program = (vx::os::executablePath() + " ---- Vexor ActiveX ---- ").substr(0, 99);
  tc.fileOpen = true;
  writeToFile(tc, "\nTrace for program " + program + " started at " + vx::os::calendarTimeNow() +
                      "\n\r\n\r\n");
  if (!tc.fileOpen) return xecE_E_TRACE_FILE_OPEN;
  xvxTraceOn.store(true);
  writeToFile(tc, std::string(kCodeLevel) + "\n");
  if (tc.userMode) writeToFile(tc, "\n  !!! User Tracing is activated !!!\n");
  return 0;
}

void xvxtr_entry(const char* name) {
  TraceScope scope;
  if (scope.control() == nullptr) return;
  TraceControl& tc = scope.trace();
  std::int32_t number = threadNumber();
  ThreadTraceRecord* record = recordOf(tc, lookUpSlot(tc, number, true));
  int depth = 0;
  std::int32_t ringThread = 0;
  char* stackSlot = nullptr;
  if (record != nullptr) {
    depth = record->depth;
    if (depth < kTraceStackNamed) stackSlot = record->stack[depth];
    record->depth = depth + 1;
    ringThread = number;
  }
  addRingEntry(tc, 0, name, stackSlot, ringThread, 0);
  if (tc.fileOpen && tc.traceLevel >= depth + 1) writeRecord(tc, true, depth, name, 0);
}

void xvxtr_exit(const char* name, std::int32_t code) {
  TraceScope scope;
  if (scope.control() == nullptr) return;
  TraceControl& tc = scope.trace();
  std::int32_t number = threadNumber();
  ThreadTraceRecord* record = recordOf(tc, lookUpSlot(tc, number, false));
  int depth = 0;
  std::int32_t ringThread = 0;
  if (record != nullptr) {
    if (record->depth > 0) --record->depth;
    depth = record->depth;
    ringThread = number;
  }
  addRingEntry(tc, 1, name, nullptr, ringThread, code);
  if (tc.fileOpen && tc.traceLevel >= depth + 1) writeRecord(tc, false, depth, name, code);
}

void xvxtr_text(const char* text) {
  TraceScope scope;
  if (scope.control() == nullptr) return;
  TraceControl& tc = scope.trace();
  if (textPointWanted(tc)) dumpText(tc, text);
}

void xvxtr_data(const void* data, std::int32_t length, const char* title) {
  TraceScope scope;
  if (scope.control() == nullptr) return;
  TraceControl& tc = scope.trace();
  if (!textPointWanted(tc)) return;
  if (title != nullptr && title[0] != '\0') dumpText(tc, title);
  if (data == nullptr) {
    writeToFile(tc, "  has NULL pointer\n");
    return;
  }
  const auto* p = static_cast<const unsigned char*>(data);
  while (length > 0 && tc.fileOpen) {
    int n = std::min<std::int32_t>(length, kMaxDump);
    dumpHex(tc, p, n);
    p += n;
    length -= n;
  }
}

std::int32_t xvx_xtrTerminate() {
  TraceScope scope;
  if (scope.control() == nullptr) return 0;
  TraceControl& tc = scope.trace();
  xvxtr_entry("xvx_xtrTerminate");
  if (tc.ring != nullptr) {
    xvxtr_text("Releasing incore trace storage");
    delete[] tc.ring;
    tc.ring = nullptr;
  }
  xvxtr_text("Releasing thread tracking storage");
  for (int i = 0; i < tc.threadCount; ++i) {
    delete tc.threadRecords[i];
    tc.threadRecords[i] = nullptr;
  }
  tc.threadCount = 0;
  // No thread's exit may reach this code once the module that holds it is
  // gone.
  delete g_threadExit;
  g_threadExit = nullptr;
  xvxtr_exit("xvx_xtrTerminate", 0);
  const std::string bangs(38, '!');
  xvxtr_text(bangs.c_str());
  xvxtr_text("Trace termination - closing trace file");
  xvxtr_text(bangs.c_str());
  if (tc.file != nullptr) {
    tc.file->close();
    delete tc.file;
    tc.file = nullptr;
  }
  tc.fileOpen = false;
  xvxTraceOn.store(false);
  xvxUserTrace.store(false);
  return 0;
}

void ivxMethodEntry(int /*component*/, int method) {
  if (xvxUserTrace.load(std::memory_order_relaxed)) return;
  char label[32];
  std::snprintf(label, sizeof label, "Ivx methodid: %d", method);
  xvxtr_entry(label);
}

void ivxMethodExit(int /*component*/, int method, std::int32_t code) {
  if (xvxUserTrace.load(std::memory_order_relaxed)) return;
  char label[32];
  std::snprintf(label, sizeof label, "Ivx methodid: %d", method);
  xvxtr_exit(label, code);
}

void ivxTraceText(const char* text) {
  if (!xvxTraceOn.load(std::memory_order_relaxed) || xvxUserTrace.load(std::memory_order_relaxed)) return;
  xvxtr_text(text);
}

namespace vx::support {
ThreadStackView currentThreadStack() {
  ThreadStackView view;
  TraceScope scope;
  if (scope.control() == nullptr) return view;
  bool tracked = false;
  ThreadTraceRecord* record = detail::findThreadRecord(scope.control(), tracked);
  view.tracked = tracked;
  view.hasRecord = record != nullptr;
  if (record != nullptr) {
    view.depth = record->depth;
    for (int i = 0; i < std::min(record->depth, kTraceStackNamed); ++i) view.names[i] = record->stack[i];
  }
  return view;
}
}  // namespace vx::support
