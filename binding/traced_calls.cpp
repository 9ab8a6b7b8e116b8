/*
 * Calls queue-manager entries through the loader's table of function pointers and writes trace
 * points, texts and dumps around each call. A wrapper builds a TracedCall, which fixes the trace
 * mode and writes the entry point, and then dumps its inputs, if it has such a dump. Next,
 * callThrough looks up the entry and runs it, or sets 2/6000 when there is none. The wrapper then
 * dumps what came back and ends with finish, which has to be called explicitly and last, since it
 * reports the final codes and writes the exit point. The trace switches and the loaded table are
 * shared by the whole process; everything else lives for one call.
 */
#include "binding/traced_calls.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "binding/loader.h"
#include "support/trace.h"

namespace vx::binding {
namespace {

// The most bytes a single dump can show. kNoLimit has the same value because the cap applies in
// any case, so passing it adds no further restriction.
constexpr long long kDumpCap = 1024;
constexpr long long kNoLimit = kDumpCap;
// The cast keeps byte counts signed. A negative count then gives a negative product in
// integerBytes, which the clamp turns into 0, where an unsigned sizeof would have made it huge.
constexpr VXLONG kIntegerBytes = static_cast<VXLONG>(sizeof(VXLONG));

// A relaxed load is cheap but orders no other memory, so a thread may notice a change of the
// switch a little late.
bool pointsOn() { return !xvxUserTrace.load(std::memory_order_relaxed); }
bool traceFileOn() {
  return xvxTraceOn.load(std::memory_order_relaxed) && !xvxUserTrace.load(std::memory_order_relaxed);
}

// One wrapper's trace points around one call.
class TracedCall {
 public:
  // Both switches are sampled once, so a change during the call cannot leave an entry point
  // without its exit point. Members are initialised in declaration order and tracing_ reads
  // points_, so points_ must stay declared first.
  TracedCall(const char* label, const char* entry)
      : label_(label), entry_(entry), points_(pointsOn()), tracing_(points_ && traceFileOn()) {
    if (points_) xvxtr_entry(label_);
  }
  // Whether texts and dumps are written: the trace file is on and user-trace
  // mode off. Fixed for the call, as the file opens only when common
  // services start.
  bool tracing() const { return tracing_; }
  // A copy could write a second exit point for the same call.
  TracedCall(const TracedCall&) = delete;
  TracedCall& operator=(const TracedCall&) = delete;

  // Dumps an argument before (">>>") or after ("<<<") the call.
  void before(const char* title, const void* data, long long length, long long limit = kNoLimit) {
    // Nothing below this checks the trace mode, so a wrapper must test tracing() before it dumps.
    dump(">>>", title, data, length, limit);
  }
  void after(const char* title, const void* data, long long length, long long limit = kNoLimit) {
    dump("<<<", title, data, length, limit);
  }

  // Decides whether the entry can be called. When it cannot, sets 2/6000;
  // the connect-side calls (`lowerName` given) also say why in the trace.
  bool reachable(const void* entry, bool libraryLoaded, const char* lowerName, VXLONG* completion,
                 VXLONG* reason) {
    // The text is written before the real call, so if the entry never returns, the trace still
    // shows how far control got.
    if (entry != nullptr) {
      text("GVXDYN0A : About to go off to real ", entry_);
      return true;
    }
    if (lowerName != nullptr) {
      // The library can be loaded and still lack an entry, as an older one lacks VXCONNX; the two
      // messages tell that case from a library that was not loaded at all.
      if (libraryLoaded) {
        text("GVXDYN0A : VXRC_LIBRARY_LOAD_ERROR but dll found", "");
        char line[64];
        std::snprintf(line, sizeof line, "         .... means %s entry not established", lowerName);
        text(line, "");
      } else {
        text("GVXDYN0A : VXRC_LIBRARY_LOAD_ERROR, dll not found", "");
      }
    }
    // The codes are set with or without tracing, and a null pointer for either is skipped.
    if (completion != nullptr) *completion = VXCC_FAILED;
    if (reason != nullptr) *reason = VXRC_LIBRARY_LOAD_ERROR;
    return false;
  }

  void returned() { text("GVXDYN0A: Back from real ", entry_); }

  // Finds (loading on demand) the entry `member` of the loaded library and
  // calls it with `args` and the two codes, tracing the way there and back;
  // when it cannot be called, sets 2/6000 instead. The connect-side calls
  // (`lowerName` given) retry a failed load and say in the trace why the
  // entry is missing.
  template <typename Fn, typename... Args>
  void callThrough(Fn EntryPoints::*member, const char* lowerName, VXLONG* completion,
                   VXLONG* reason, Args... args) {
    // Only connect-side calls ask for another load attempt, so the other calls do not repeat a
    // failed load each time they are made.
    const EntryPoints* eps = loadedEntryPoints(lowerName != nullptr);
    // The pointer is null both when no library is loaded and when the library lacks this entry;
    // passing eps != nullptr below lets reachable tell the two apart.
    Fn fn = eps ? eps->*member : nullptr;
    if (reachable(reinterpret_cast<const void*>(fn), eps != nullptr, lowerName, completion,
                  reason)) {
      // The codes go last because the signatures of the entries end with them. The arguments are
      // the caller's own values and pointers, so the library writes straight into the caller's
      // memory.
      fn(args..., completion, reason);
      returned();
    }
  }

  // Dumps the two codes (when tracing) and writes the exit point.
  void finish(const VXLONG* completion, const VXLONG* reason) {
    // Also runs after a call that could not be made, so the dumps and the exit point then show
    // 2/6000.
    if (tracing_) {
      after("Completion Code", completion, kIntegerBytes);
      after("Reason Code", reason, kIntegerBytes);
    }
    // Uses the mode sampled in the constructor, not the current switch. A null reason pointer is
    // reported as 0.
    if (points_) xvxtr_exit(label_, reason != nullptr ? *reason : 0);
  }

 private:
  // Checks the mode itself, so its callers need not, unlike dump.
  void text(const char* first, const char* second) const {
    if (!tracing_) return;
    char line[128];
    std::snprintf(line, sizeof line, "%s%s", first, second);
    xvxtr_text(line);
  }
  static void dump(const char* arrows, const char* title, const void* data, long long length,
                   long long limit) {
    char line[64];
    std::snprintf(line, sizeof line, "%s%s...", arrows, title);
    // Clamping here lets the wrappers pass raw caller counts, including negative or oversized
    // ones.
    xvxtr_data(data, clampedDumpLength(length, limit), line);
  }

  // Both names are kept as pointers, not copied, so they must outlive the object; the wrappers
  // pass string literals.
  const char* label_;
  const char* entry_;
  bool points_;
  bool tracing_;
};

// TracedCall::before or TracedCall::after, for the wrappers that dump the
// same arguments on both sides of the call.
using DumpSide = void (TracedCall::*)(const char*, const void*, long long, long long);

// The bytes an array of `count` integers covers, for the dump.
long long integerBytes(VXLONG count) { return static_cast<long long>(count) * kIntegerBytes; }

}  // namespace

// The smallest of length, limit and cap wins, and never less than 0: 5000 with limit 300 gives
// 300, 5000 with limit 4000 gives 1024, and -8 gives 0. The result is at most 1024, so the
// narrowing cast loses nothing.
VXLONG clampedDumpLength(long long length, long long limit) {
  long long n = std::min({length, limit, kDumpCap});
  return static_cast<VXLONG>(std::max(n, 0LL));
}

void tracedVXCONN(const VXCHAR* QueueManagerName, VXHCONN* Hconn, VXLONG* CompletionCode,
                  VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXCONN", "VXCONN");
  if (call.tracing()) call.before("Queue Manager Name", QueueManagerName, VX_Q_MGR_NAME_LENGTH);
  // Giving the lower-case name marks this as a connect-side call, which turns on the load retry
  // and the explanation in the trace.
  call.callThrough(&EntryPoints::conn, "vxconn", CompletionCode, Reason, QueueManagerName, Hconn);
  if (call.tracing()) {
    call.after("Queue Manager Name", QueueManagerName, VX_Q_MGR_NAME_LENGTH);
    // Dumped only on this side, as the handle is a result of the call.
    call.after("HConn", Hconn, sizeof(VXHCONN));
  }
  call.finish(CompletionCode, Reason);
}

void tracedVXCONNX(const VXCHAR* QueueManagerName, VXCNO* ConnectOptions, VXHCONN* Hconn,
                   VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXCONNX", "VXCONNX");
  if (call.tracing()) call.before("Queue Manager Name", QueueManagerName, VX_Q_MGR_NAME_LENGTH);
  call.callThrough(&EntryPoints::connx, "vxconnx", CompletionCode, Reason, QueueManagerName,
                   ConnectOptions, Hconn);
  if (call.tracing()) {
    call.after("Queue Manager Name", QueueManagerName, VX_Q_MGR_NAME_LENGTH);
    // The options are shown only as the library left them; this wrapper has no dump of them from
    // before the call.
    call.after("Options", ConnectOptions, static_cast<long long>(vxRecordLength(ConnectOptions)));
    call.after("HConn", Hconn, sizeof(VXHCONN));
  }
  call.finish(CompletionCode, Reason);
}

void tracedVXDISC(VXHCONN* Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXDISC", "VXDISC");
  if (call.tracing()) call.before("HConn", Hconn, sizeof(VXHCONN));
  // A null name means no load retry and no explanation in the trace; a missing entry still sets
  // 2/6000.
  call.callThrough(&EntryPoints::disc, nullptr, CompletionCode, Reason, Hconn);
  // Reads through the caller's pointer, so the two dumps show the handle before and after the
  // disconnect changed it.
  if (call.tracing()) call.after("HConn", Hconn, sizeof(VXHCONN));
  call.finish(CompletionCode, Reason);
}

void tracedVXOPEN(VXHCONN Hconn, VXOD* ObjectDescriptor, VXLONG Options, VXHOBJ* Hobj,
                  VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXOPEN", "VXOPEN");
  // One lambda serves both sides. A call through a member pointer gets no default arguments, so
  // the limit has to be written out each time. Captures are by reference, so the second run shows
  // what the library wrote back.
  auto dump = [&](DumpSide side) {
    (call.*side)("HConn", &Hconn, sizeof(VXHCONN), kNoLimit);
    (call.*side)("VXOD", ObjectDescriptor, static_cast<long long>(vxRecordLength(ObjectDescriptor)), kNoLimit);
    (call.*side)("Options", &Options, sizeof(VXLONG), kNoLimit);
    (call.*side)("Hobj", Hobj, sizeof(VXHOBJ), kNoLimit);
  };
  if (call.tracing()) dump(&TracedCall::before);
  call.callThrough(&EntryPoints::open, nullptr, CompletionCode, Reason, Hconn, ObjectDescriptor,
                   Options, Hobj);
  if (call.tracing()) dump(&TracedCall::after);
  call.finish(CompletionCode, Reason);
}

void tracedVXCLOSE(VXHCONN Hconn, VXHOBJ* Hobj, VXLONG Options, VXLONG* CompletionCode,
                   VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXCLOSE", "VXCLOSE");
  // Hconn and Options are this function's own copies and look the same on both sides; Hobj is the
  // caller's variable and may change.
  auto dump = [&](DumpSide side) {
    (call.*side)("HConn", &Hconn, sizeof(VXHCONN), kNoLimit);
    (call.*side)("Options", &Options, sizeof(VXLONG), kNoLimit);
    (call.*side)("Hobj", Hobj, sizeof(VXHOBJ), kNoLimit);
  };
  if (call.tracing()) dump(&TracedCall::before);
  call.callThrough(&EntryPoints::close, nullptr, CompletionCode, Reason, Hconn, Hobj, Options);
  if (call.tracing()) dump(&TracedCall::after);
  call.finish(CompletionCode, Reason);
}

void tracedVXGET(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXGMO* GetMessageOptions,
                 VXLONG BufferLength, void* Buffer, VXLONG* DataLength, VXLONG* CompletionCode,
                 VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXGET", "VXGET");
  // The message buffer is left out because it holds no message before the call; it is dumped
  // separately afterwards.
  auto dump = [&](DumpSide side) {
    (call.*side)("HConn", &Hconn, sizeof(VXHCONN), kNoLimit);
    (call.*side)("Hobj", &Hobj, sizeof(VXHOBJ), kNoLimit);
    (call.*side)("VXMD", MessageDescriptor, static_cast<long long>(vxRecordLength(MessageDescriptor)), kNoLimit);
    (call.*side)("VXGMO", GetMessageOptions, static_cast<long long>(vxRecordLength(GetMessageOptions)), kNoLimit);
    (call.*side)("BufferLength", &BufferLength, sizeof(VXLONG), kNoLimit);
    (call.*side)("DataLength", DataLength, sizeof(VXLONG), kNoLimit);
  };
  if (call.tracing()) dump(&TracedCall::before);
  call.callThrough(&EntryPoints::get, nullptr, CompletionCode, Reason, Hconn, Hobj,
                   MessageDescriptor, GetMessageOptions, BufferLength, Buffer, DataLength);
  if (call.tracing()) {
    dump(&TracedCall::after);
    // The returned length is the whole message's, which may exceed the
    // buffer when the message was cut.
    long long returned = DataLength != nullptr ? *DataLength : 0;
    // The limit keeps the dump inside the caller's buffer: with a buffer of 100, a message of 5000
    // dumps 100 bytes and one of 30 dumps 30. It also holds when the entry was not reached and
    // DataLength still has the caller's old value.
    call.after("Buffer", Buffer, returned, BufferLength);
  }
  call.finish(CompletionCode, Reason);
}

void tracedVXPUT(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXPMO* PutMessageOptions,
                 VXLONG BufferLength, const void* Buffer, VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXPUT", "VXPUT");
  // The buffer is an input here, so it belongs to both dumps. A negative BufferLength gives an
  // empty dump, while the entry still receives the value unchanged.
  auto dump = [&](DumpSide side) {
    (call.*side)("HConn", &Hconn, sizeof(VXHCONN), kNoLimit);
    (call.*side)("Hobj", &Hobj, sizeof(VXHOBJ), kNoLimit);
    (call.*side)("VXMD", MessageDescriptor, static_cast<long long>(vxRecordLength(MessageDescriptor)), kNoLimit);
    (call.*side)("VXPMO", PutMessageOptions, static_cast<long long>(vxRecordLength(PutMessageOptions)), kNoLimit);
    (call.*side)("BufferLength", &BufferLength, sizeof(VXLONG), kNoLimit);
    (call.*side)("Buffer", Buffer, BufferLength, BufferLength);
  };
  if (call.tracing()) dump(&TracedCall::before);
  call.callThrough(&EntryPoints::put, nullptr, CompletionCode, Reason, Hconn, Hobj,
                   MessageDescriptor, PutMessageOptions, BufferLength, Buffer);
  if (call.tracing()) dump(&TracedCall::after);
  call.finish(CompletionCode, Reason);
}

void tracedVXPUT1(VXHCONN Hconn, VXOD* ObjectDescriptor, VXMD* MessageDescriptor,
                  VXPMO* PutMessageOptions, VXLONG BufferLength, const void* Buffer,
                  VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXPUT1", "VXPUT1");
  // The descriptor is titled ObjDesc here but VXOD in tracedVXOPEN, so a search through a trace
  // needs both.
  auto dump = [&](DumpSide side) {
    (call.*side)("HConn", &Hconn, sizeof(VXHCONN), kNoLimit);
    (call.*side)("ObjDesc", ObjectDescriptor, static_cast<long long>(vxRecordLength(ObjectDescriptor)), kNoLimit);
    (call.*side)("VXMD", MessageDescriptor, static_cast<long long>(vxRecordLength(MessageDescriptor)), kNoLimit);
    (call.*side)("VXPMO", PutMessageOptions, static_cast<long long>(vxRecordLength(PutMessageOptions)), kNoLimit);
    (call.*side)("BufferLength", &BufferLength, sizeof(VXLONG), kNoLimit);
    (call.*side)("Buffer", Buffer, BufferLength, BufferLength);
  };
  if (call.tracing()) dump(&TracedCall::before);
  call.callThrough(&EntryPoints::put1, nullptr, CompletionCode, Reason, Hconn, ObjectDescriptor,
                   MessageDescriptor, PutMessageOptions, BufferLength, Buffer);
  if (call.tracing()) dump(&TracedCall::after);
  call.finish(CompletionCode, Reason);
}

namespace {

// VXINQ and VXSET share their arguments and their dumps.
template <typename IntAttrsT, typename CharAttrsT>
void dumpAttributes(TracedCall& call, DumpSide side, const VXHCONN& Hconn, const VXHOBJ& Hobj,
                    const VXLONG& SelectorCount, const VXLONG* Selectors,
                    const VXLONG& IntAttrCount, IntAttrsT IntAttrs, const VXLONG& CharAttrLength,
                    CharAttrsT CharAttrs) {
  (call.*side)("HConn", &Hconn, sizeof(VXHCONN), kNoLimit);
  (call.*side)("Hobj", &Hobj, sizeof(VXHOBJ), kNoLimit);
  (call.*side)("SelectorCount", &SelectorCount, sizeof(VXLONG), kNoLimit);
  (call.*side)("Selectors", Selectors, integerBytes(SelectorCount), kNoLimit);
  (call.*side)("IntAttrCount", &IntAttrCount, sizeof(VXLONG), kNoLimit);
  (call.*side)("IntAttrs", IntAttrs, integerBytes(IntAttrCount), kNoLimit);
  (call.*side)("CharAttrLength", &CharAttrLength, sizeof(VXLONG), kNoLimit);
  (call.*side)("CharAttrs", CharAttrs, CharAttrLength, CharAttrLength);
}

}  // namespace

void tracedVXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
                 VXLONG IntAttrCount, VXLONG* IntAttrs, VXLONG CharAttrLength, VXCHAR* CharAttrs,
                 VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXINQ", "VXINQ");
  // Array sizes come from the caller's counts, and the dump cap still applies: 300 selectors of
  // four bytes make 1200 bytes, of which 1024 are shown.
  if (call.tracing()) {
    dumpAttributes(call, &TracedCall::before, Hconn, Hobj, SelectorCount, Selectors, IntAttrCount,
                   IntAttrs, CharAttrLength, CharAttrs);
  }
  call.callThrough(&EntryPoints::inq, nullptr, CompletionCode, Reason, Hconn, Hobj, SelectorCount,
                   Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs);
  // The same counts are used again, so slots the library did not fill show whatever the caller had
  // there.
  if (call.tracing()) {
    dumpAttributes(call, &TracedCall::after, Hconn, Hobj, SelectorCount, Selectors, IntAttrCount,
                   IntAttrs, CharAttrLength, CharAttrs);
  }
  call.finish(CompletionCode, Reason);
}

void tracedVXSET(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
                 VXLONG IntAttrCount, const VXLONG* IntAttrs, VXLONG CharAttrLength,
                 const VXCHAR* CharAttrs, VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXSET", "VXSET");
  if (call.tracing()) {
    dumpAttributes(call, &TracedCall::before, Hconn, Hobj, SelectorCount, Selectors, IntAttrCount,
                   IntAttrs, CharAttrLength, CharAttrs);
  }
  // The attribute arrays are const for this entry, so for VXSET the second dump is expected to
  // match the first.
  call.callThrough(&EntryPoints::set, nullptr, CompletionCode, Reason, Hconn, Hobj, SelectorCount,
                   Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs);
  if (call.tracing()) {
    dumpAttributes(call, &TracedCall::after, Hconn, Hobj, SelectorCount, Selectors, IntAttrCount,
                   IntAttrs, CharAttrLength, CharAttrs);
  }
  call.finish(CompletionCode, Reason);
}

void tracedVXBEGIN(VXHCONN Hconn, VXBO* BeginOptions, VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXBEGIN", "VXBEGIN");
  // Although this is not a connect, it passes a name and so gets the load retry and the
  // explanation, which helps with a library that has no VXBEGIN.
  call.callThrough(&EntryPoints::begin, "vxbegin", CompletionCode, Reason, Hconn, BeginOptions);
  // This wrapper dumps only after the call, so its trace has no ">>>" lines.
  if (call.tracing()) {
    call.after("HConn", &Hconn, sizeof(VXHCONN));
    call.after("Options", BeginOptions, static_cast<long long>(vxRecordLength(BeginOptions)));
  }
  call.finish(CompletionCode, Reason);
}

void tracedVXCMIT(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXCMIT", "VXCMIT");
  if (call.tracing()) call.before("HConn", &Hconn, sizeof(VXHCONN));
  // Takes the path without a retry: if no library is loaded, the commit ends with 2/6000.
  call.callThrough(&EntryPoints::cmit, nullptr, CompletionCode, Reason, Hconn);
  if (call.tracing()) call.after("HConn", &Hconn, sizeof(VXHCONN));
  call.finish(CompletionCode, Reason);
}

void tracedVXBACK(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  TracedCall call("gvxdyn0a:VXBACK", "VXBACK");
  if (call.tracing()) call.before("HConn", &Hconn, sizeof(VXHCONN));
  call.callThrough(&EntryPoints::back, nullptr, CompletionCode, Reason, Hconn);
  // The handle is passed by value, so this repeats the earlier dump; the outcome of the backout
  // shows in the codes that finish writes.
  if (call.tracing()) call.after("HConn", &Hconn, sizeof(VXHCONN));
  call.finish(CompletionCode, Reason);
}

}  // namespace vx::binding
