#include "binding/loader.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "support/symptom_report.h"
#include "support/trace.h"

namespace vx::binding {
namespace {

constexpr const char* kLibraryVariable = "GVX_VX_LIB";
#if defined(_WIN32)
// The home platform's own names of the three libraries.
constexpr const char* kServerLibrary = "vxm.dll";
constexpr const char* kClientLibrary = "vxic32.dll";
constexpr const char* kLastResortLibrary = "vxic.dll";
#else
constexpr const char* kServerLibrary = "libvxm.so";
constexpr const char* kClientLibrary = "libvxic32.so";
constexpr const char* kLastResortLibrary = "libvxic.so";
#endif
constexpr std::size_t kNameBuffer = 256;

struct LoaderState {
  std::mutex loadLock;               // held while a load runs
  vx::os::DynamicLibrary library;    // written under loadLock
  // Libraries replaced by a later load, kept open until release: the entry
  // table may still point into them.
  std::vector<vx::os::DynamicLibrary> replaced;
  EntryPoints table;                 // written under loadLock while result is 0
  std::atomic<int> result{0};        // 1 once a load succeeded
  std::atomic<bool> attempted{false};
};

// Never destroyed: a call made from a static destructor late in the process
// still finds the state.
LoaderState& state() {
  static LoaderState* s = new LoaderState;
  return *s;
}

bool pointsOn() { return !xvxUserTrace.load(std::memory_order_relaxed); }
bool tracing() {
  return xvxTraceOn.load(std::memory_order_relaxed) && !xvxUserTrace.load(std::memory_order_relaxed);
}
void text(const char* line) {
  if (tracing()) xvxtr_text(line);
}

// A library name the loader tried and the loader's reason for refusing it.
struct FailedLoad {
  std::string name;
  vx::os::Status status;
};

// "Cannot load libvxm.so (error 2): libvxm.so: cannot open shared object
// file: No such file or directory".
std::string failureLine(const FailedLoad& failure) {
  return "Cannot load " + failure.name + " (error " + std::to_string(failure.status.error()) +
         "): " + failure.status.message();
}

template <typename Fn>
void lookUp(vx::os::DynamicLibrary& library, const char* name, Fn& slot) {
  slot = reinterpret_cast<Fn>(library.symbol(name));
}

}  // namespace

namespace {
// EstablishEPs with the load lock held.
int establish(LoaderState& s, EntryPoints* table) {
  if (pointsOn()) xvxtr_entry("EstablishEPs");

  // A value that would not fit the name buffer is ignored like an unset one.
  std::string name = kServerLibrary;
  bool fromVariable = false;
  if (auto value = vx::os::getEnv(kLibraryVariable)) {
    if (!value->empty() && value->size() < kNameBuffer) {
      name = *value;
      fromVariable = true;
    }
  }

  // Every failed load keeps the loader's own reason, so that the trace and
  // the report can say why each name was refused (not found, wrong class,
  // an unresolved symbol, ...).
  vx::os::DynamicLibrary library;
  std::vector<FailedLoad> failures;
  auto load = [&](const std::string& candidate) {
    vx::os::Status status = library.open(candidate);
    if (!status.ok()) failures.push_back({candidate, std::move(status)});
    return library.isOpen();
  };
  bool opened = load(name);
  if (!opened && !fromVariable) {
    name = kClientLibrary;
    opened = load(name);
    if (!opened) {
      text("Trying libvxic.so (LAST CHANCE on Win95 or WinNT)");
      name = kLastResortLibrary;
      opened = load(name);
      if (opened) text("Looks like it worked");
    }
  }

  int result = 0;
  if (opened) {
    text(("Using " + name).c_str());
    EntryPoints found;
    lookUp(library, "VXCONN", found.conn);
    lookUp(library, "VXPUT", found.put);
    lookUp(library, "VXGET", found.get);
    lookUp(library, "VXOPEN", found.open);
    lookUp(library, "VXCLOSE", found.close);
    lookUp(library, "VXDISC", found.disc);
    lookUp(library, "VXSET", found.set);
    lookUp(library, "VXPUT1", found.put1);
    lookUp(library, "VXBACK", found.back);
    lookUp(library, "VXCMIT", found.cmit);
    lookUp(library, "VXINQ", found.inq);
    lookUp(library, "VXCONNX", found.connx);
    lookUp(library, "VXBEGIN", found.begin);
    *table = found;
    // A library loaded before stays open until release: the process table
    // and callers may still hold its entries, and this load may have found
    // another library (a changed "GVX_VX_LIB").
    if (s.library.isOpen()) s.replaced.push_back(std::move(s.library));
    s.library = std::move(library);
    result = 1;
  } else {
    std::string message = "Cannot find lib - ";
    if (fromVariable) {
      message += name;
    } else {
      message += std::string(kServerLibrary) + " or " + kClientLibrary + "!";
    }
    // The error number is the last attempt's, as the system left it.
    const int error = failures.back().status.error();
    text(message.c_str());
    if (tracing()) {
      for (const FailedLoad& failure : failures) xvxtr_text(failureLine(failure).c_str());
      char line[501];
      std::snprintf(line, sizeof line, "Operating System Error was %d", error);
      xvxtr_text(line);
    }
    std::string details = "  Libraries tried\n  ===============\n\n";
    for (const FailedLoad& failure : failures) details += failureLine(failure) + "\n";
    vx::support::writeSymptomReport("EstablishEPs", 1, error, 0, message.c_str(), "", " ", details);
  }

  if (pointsOn()) xvxtr_exit("EstablishEPs", result);
  return result;
}
}  // namespace

int EstablishEPs(EntryPoints* table) {
  LoaderState& s = state();
  std::lock_guard guard(s.loadLock);
  return establish(s, table);
}

namespace detail {
std::atomic<const EntryPoints*> loadedTable{nullptr};
}  // namespace detail

namespace {
// Publishes the outcome of a load made under the load lock: the table, once
// complete, becomes visible to the fast path together with the result.
void publish(LoaderState& s, int result) {
  s.result.store(result, std::memory_order_release);
  s.attempted.store(true, std::memory_order_release);
  detail::loadedTable.store(result == 1 ? &s.table : nullptr, std::memory_order_release);
}
}  // namespace

const EntryPoints* detail::loadOnDemand(bool retryAfterFailure) {
  LoaderState& s = state();
  if (retryAfterFailure) {
    if (s.result.load(std::memory_order_acquire) == 0) {
      std::lock_guard guard(s.loadLock);
      if (s.result.load(std::memory_order_relaxed) == 0) {
        text("GVXDYN0A : About to try and find a dynamic library ");
        publish(s, establish(s, &s.table));
      }
    }
  } else if (!s.attempted.load(std::memory_order_acquire)) {
    std::lock_guard guard(s.loadLock);
    if (!s.attempted.load(std::memory_order_relaxed)) {
      publish(s, establish(s, &s.table));
    }
  }
  return s.result.load(std::memory_order_acquire) == 1 ? &s.table : nullptr;
}

bool queueManagerLibraryLoaded() { return state().result.load(std::memory_order_acquire) == 1; }

void releaseQueueManagerLibrary() {
  LoaderState& s = state();
  std::lock_guard guard(s.loadLock);
  detail::loadedTable.store(nullptr, std::memory_order_release);
  s.result.store(0, std::memory_order_release);
  s.attempted.store(false, std::memory_order_release);
  s.table = EntryPoints{};
  s.library.close();
  s.replaced.clear();
}

}  // namespace vx::binding
