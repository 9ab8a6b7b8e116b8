// The base of every automation object of VXAUTO200, the process-wide session
// codes and exception threshold, and the call frame every member runs in.
//
// Each automation object wraps one object-library object whose IvxError codes
// are the object's CompletionCode and ReasonCode. Besides them the process
// keeps one pair of session codes, written at the exit of every method and
// property set of any object (and by a failed property get), and one
// exception threshold: a call whose completion code reaches it raises an
// automation exception with error code 32000.
//
// A member runs inside a frame object made at its first line:
//
//   HRESULT VXQueueManager::Commit() {
//     MethodFrame frame(*this, "VXQueueManager::Commit");
//     manager_.commit();
//     return frame.exit();
//   }
//
// The frame traces entry, takes the object lock and a reference for the
// call, counts the call, clears the object's codes; exit() copies them to the
// session, leaves, traces the exit and raises the exception when due.
// GetFrame does the same for property gets, with the rule that a get that
// does not fail leaves every code as it was.
//
// Thread-safety: objects may be called from any thread. A frame holds the
// object's recursive lock for the whole call, so calls on one object are
// serialised. The session codes, threshold and call count are atomics: the
// last call to finish writes the session codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "objectlib/error.h"
#include "objectlib/string_value.h"
#include "platform/runtime/server/server.h"

namespace vx::automation {

// The classes of this module, so that an argument can be checked for the
// class a member expects.
enum class VXClass {
  session,
  queueManager,
  queue,
  message,
  putMessageOptions,
  getMessageOptions,
  distributionList,
  distributionListItem,
};

// Process-wide codes and threshold.
struct SessionState {
  std::atomic<std::int32_t> completionCode{0};
  std::atomic<std::int32_t> reasonCode{0};
  std::atomic<std::int32_t> threshold{2};
  std::atomic<std::int32_t> liveSessions{0};
  std::atomic<std::int32_t> callsInProgress{0};
  // Label of the most recently entered call; labels are string literals.
  std::atomic<const char*> lastCallEntered{nullptr};

  void setCodes(std::int32_t completion, std::int32_t reason) {
    reasonCode.store(reason, std::memory_order_relaxed);
    completionCode.store(completion, std::memory_order_relaxed);
  }
};
SessionState& session();

// Whether the automation layer makes trace points (entry and exit), and
// whether its text points reach the file.
bool traceEnabled();
bool textEnabled();
// A text point made with printf-style formatting, only when textEnabled().
// (gnu_printf: the formats are those of the C library the build links, %zu
// included, on the home platform too.)
void traceText(const char* format, ...) __attribute__((format(gnu_printf, 1, 2)));
// Entry and exit records, made while user-trace mode is off.
void traceEntry(const char* label);
void traceExit(const char* label, std::int32_t code);

// The process-wide global lock, held while objects are created and linked to
// one another. GlobalLock and GlobalUnlock trace themselves; the guard pairs
// them. REQUIRES: the calling object's own lock is held already.
void GlobalLock();
void GlobalUnlock();
class GlobalLockGuard {
 public:
  GlobalLockGuard() { GlobalLock(); }
  ~GlobalLockGuard() { GlobalUnlock(); }
  GlobalLockGuard(const GlobalLockGuard&) = delete;
  GlobalLockGuard& operator=(const GlobalLockGuard&) = delete;
};

class VXOleObj : public vx::runtime::server::CommandTarget {
 public:
  // The object-library codes this object reports (nullptr for the session,
  // which has none of its own).
  IvxError* codes() const { return codes_; }
  VXClass objectClass() const { return class_; }

  // The VXOleObj behind an interface pointer, or nullptr when the object is
  // not one of this module's automation objects.
  static VXOleObj* fromDispatch(IDispatch* object);

  // The exception text "VXAUTO200.<label> CompletionCode = <cc>, ReasonCode =
  // <rc>, ReasonName = <name>", raised with error code 32000. Returns
  // DISP_E_EXCEPTION for the member to return.
  HRESULT raiseCodes(const char* label, std::int32_t completion, std::int32_t reason);

  // The members every object has, run in their own frames: the object's
  // codes (never changed by reading them) and ClearErrorCodes, which clears
  // the object's codes and the session's. Concrete classes forward their
  // members of these names here, passing their class name for the labels.
  HRESULT getCompletionCode(const char* label, LONG* result);
  HRESULT getReasonCode(const char* label, LONG* result);
  // ReasonName's exit record carries the object's reason code, or 0 when
  // `exitCode` says so: the message reports the lookup itself, which never
  // fails, rather than the code it names.
  enum class NameExit { reasonCode, zero };
  HRESULT getReasonName(const char* label, BSTR* result, NameExit exitCode = NameExit::reasonCode);
  HRESULT clearErrorCodes(const char* label);

  // The object lock, for the frames.
  std::recursive_mutex& objectLock() { return lock_; }

  // Objects that others point at without counting (queue managers, lists and
  // items) count their references themselves: their last reference goes,
  // and the object is destroyed, under the global lock, and their
  // destructors clear every link to them there. Queues count so too, since
  // their destruction unbinds them from a queue manager. A link read under the
  // global lock therefore always finds a live object or none: it cannot
  // catch an object whose count has reached zero but which is not yet
  // unlinked. Releases that leave references take no lock. Other objects
  // count as the runtime does.
  ULONG AddRef() override;
  ULONG Release() override;

  // The object an uncounted link names, with a new reference for the
  // caller, or nullptr for no link.
  // REQUIRES: the global lock is held (see Release).
  static IDispatch* followLink(VXOleObj* target);

 protected:
  // Takes an application lock for the object's life (through the base).
  VXOleObj(VXClass objectClass, IvxError* codes);
  ~VXOleObj() override;

  // Traces "VXOleObj::OnFinalRelease" around the runtime's final release,
  // which destroys the object.
  void OnFinalRelease() override;
  // The runtime's final release alone, for classes that trace it otherwise.
  void finalReleaseUntraced() { CommandTarget::OnFinalRelease(); }

 private:
  std::recursive_mutex lock_;
  // The count of a link target (see Release); the runtime's own stays at 1.
  std::atomic<ULONG> linkRefs_{1};
  VXClass class_;
  IvxError* codes_;
};

// The entry and exit of one call (see the file comment). Not copyable; lives
// on the stack of the member.
class CallFrame {
 public:
  // What a property set traces about its value before the pre-count.
  enum class SetValue { none, number, string };

  // Trace entry, the value text of a set, then the pre-count: the object
  // lock, a call reference and the call count (with their texts unless
  // `preCountTexts` is false).
  CallFrame(VXOleObj& object, const char* label, SetValue set = SetValue::none, LONG value = 0,
            bool preCountTexts = true);
  // Leaves an unfinished call (an early return) without a trace exit.
  ~CallFrame();
  CallFrame(const CallFrame&) = delete;
  CallFrame& operator=(const CallFrame&) = delete;

  const char* label() const { return label_; }
  VXOleObj& object() { return object_; }

  // Sets the object's codes to completion 2 and `reason`, the way a failed
  // argument conversion is reported. Returns false.
  bool fail(std::int32_t reason);

  // The post-count: leaves the object lock and uncounts the call; once.
  void postCount();
  // The post-count when not done yet, the exit record with `traceCode`, the
  // exception when `completion` reaches the threshold (and `mayRaise`), and
  // last the drop of the call reference. Returns S_OK or DISP_E_EXCEPTION.
  HRESULT finish(std::int32_t traceCode, std::int32_t completion, std::int32_t reason, bool mayRaise);

 private:
  VXOleObj& object_;
  const char* label_;
  bool preCountTexts_;
  bool counted_ = false;
  bool finished_ = false;
};

// The pre-count and post-count of an object handed to another object's
// member (the message and options of a put or get) around the library call:
// its lock is held and a reference kept meanwhile, so that no other call
// uses it at the same time. Texts "  ++ object %x precounts(%d)" and
// "  -- object ..." as for a call, without trace entry or exit.
// REQUIRES: the object's own call frame is not on this thread's stack for a
// different object in the reverse order (take message before options).
class ArgumentHold {
 public:
  // Holds `object` under `label` ("msg for VXQueue::Put"); nothing when it
  // is nullptr.
  ArgumentHold(VXOleObj* object, const char* label);
  ~ArgumentHold();
  ArgumentHold(const ArgumentHold&) = delete;
  ArgumentHold& operator=(const ArgumentHold&) = delete;

 private:
  VXOleObj* object_;
};

// Frame of a method or a property set: clears the object's codes at entry;
// exit() copies them to the session and raises at the threshold.
class MethodFrame : public CallFrame {
 public:
  MethodFrame(VXOleObj& object, const char* label);
  // A property set of a 32-bit value: the text point "LONG value to set is %ld".
  MethodFrame(VXOleObj& object, const char* label, LONG value);
  // A property set of a string: the text point "BSTR value to set is as BSTR"
  // (the string itself is not written).
  MethodFrame(VXOleObj& object, const char* label, BSTR value);

  HRESULT exit();
};

// Frame of a property get: saves the object's codes at entry and clears them;
// a get that does not fail restores them and leaves the session alone.
class GetFrame : public CallFrame {
 public:
  GetFrame(VXOleObj& object, const char* label);

  // The exits by result type. `value` is what the accessor produced; the
  // error exit returns it too.
  HRESULT exitLong(LONG value);
  // An object result, which the caller has already stored (none or a new
  // reference); no result text.
  HRESULT exitObject();
  HRESULT exitBool(bool value, VARIANT_BOOL* result);
  // Makes the BSTR from the narrow string through the ANSI code page; a
  // string that cannot be allocated fails the get with 2/2071.
  HRESULT exitString(const IvxString& value, BSTR* result);
  HRESULT exitString(const char* value, BSTR* result);
  // The exit of a get that made its string itself (a binary field, say):
  // `status` is the conversion's, 0 or a reason code (2071 when the string
  // could not be allocated), which fails the get with completion 2.
  HRESULT exitBstr(std::int32_t status);
  // The exit of a get of a variant (a date, say) that the member has stored
  // in the result already; a failure the member set on the object's codes
  // takes the error exit with whatever the result holds.
  HRESULT exitVariant(const VARIANT* value);

 private:
  // The common exit: `success` writes the result's text point.
  template <class WriteText>
  HRESULT exitGet(WriteText success);
  std::int32_t savedCompletion_ = 0;
  std::int32_t savedReason_ = 0;
};

// The runtime frame of members that never change a code (the session's own
// members and the code properties): trace entry, pre-count, post-count and
// trace exit with `traceCode`.
class QuietFrame : public CallFrame {
 public:
  QuietFrame(VXOleObj& object, const char* label) : CallFrame(object, label) {}
  HRESULT exit(std::int32_t traceCode) { return finish(traceCode, 0, 0, false); }
};

// Frame of a get whose outcome stays on the object alone (a message's
// MessageData): the object's codes are cleared at entry and left as the get
// set them; the session codes do not change and nothing is raised, whatever
// the threshold.
class ObjectCodesFrame : public CallFrame {
 public:
  ObjectCodesFrame(VXOleObj& object, const char* label);
  // The exit record carries the object's reason code.
  HRESULT exit();
};

}  // namespace vx::automation
