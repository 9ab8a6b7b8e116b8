// The allocation base and the completion/reason-code base of every
// object-library class.
//
// IvxErr has no data; its four allocation operators are the library's
// allocator, so that every object and array of the library is freed by the
// allocator that made it. They never throw: a failed allocation yields a null
// pointer, and a new-expression on a library class then yields null without
// running the constructor. Callers turn that into reason 2071
// (VXRC_STORAGE_NOT_AVAILABLE) where they check.
//
// IvxError holds the completion code and reason code of the last operation of
// an object. Thread-safety: an object is used by one thread at a time, with
// one exception: a queue manager that disconnects closes its open objects and
// records their codes while another thread may be inside a call of one of
// them. Each code is therefore a relaxed atomic, so such a store and a
// concurrent read or clear never tear; the pair is not updated as one.
// The free functions below are thread-safe.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// The allocation operators are part of the module's external interface, so
// they keep default visibility even in a build that hides everything else.
#if defined(__GNUC__)
#define IVX_EXPORTED __attribute__((visibility("default")))
#else
#define IVX_EXPORTED
#endif

class IVX_EXPORTED IvxErr {
 public:
  // Storage of `size` bytes from the general allocator, or nullptr when there
  // is none (also for a size the allocator cannot give).
  static void* operator new(std::size_t size) noexcept;
  static void* operator new[](std::size_t size) noexcept;
  // Return storage obtained from the operators above; nullptr is ignored.
  static void operator delete(void* address) noexcept;
  static void operator delete[](void* address) noexcept;
};

// Severity word of an object-library diagnostic text.
enum class IvxSeverity { information, warning, error };

// Passes "<where> (<severity>): <what>" to ivxTraceText, for example
// "IvxCache::read (error): insufficient data". The text is only formatted
// when the trace file is open. REQUIRES: where and what are non-null.
void ivxDiagnostic(const char* where, IvxSeverity severity, const char* what);

// Severity word that goes with a completion code: 0 information, 1 warning,
// anything else error.
IvxSeverity ivxSeverityOf(std::int32_t completionCode);

class IvxError : public IvxErr {
 public:
  IvxError() = default;
  IvxError(const IvxError& other) : IvxErr() { copyErrorCodes(other); }
  // Copies both codes; assigning an object to itself changes nothing.
  IvxError& operator=(const IvxError& other) {
    copyErrorCodes(other);
    return *this;
  }
  virtual ~IvxError();

  std::int32_t completionCode() const { return completionCode_.load(std::memory_order_relaxed); }
  std::int32_t reasonCode() const { return reasonCode_.load(std::memory_order_relaxed); }
  // Store the value as given; no range check.
  void setCompletionCode(std::int32_t code) { completionCode_.store(code, std::memory_order_relaxed); }
  void setReasonCode(std::int32_t code) { reasonCode_.store(code, std::memory_order_relaxed); }
  // Sets both codes to 0.
  void clearErrorCodes() {
    setReasonCode(0);
    setCompletionCode(0);
  }
  // Copies the reason code, then the completion code, of `other`.
  void copyErrorCodes(const IvxError& other) {
    setReasonCode(other.reasonCode());
    setCompletionCode(other.completionCode());
  }

  // The one place where an operation records a failure or warning: sets the
  // codes and traces "<where> (error|warning|information): <what>", the
  // severity word following the completion code. Returns false, so that
  // failing operations can `return fail(...)`; a warning's caller ignores it.
  bool fail(std::int32_t completion, std::int32_t reason, const char* where, const char* what);

  // Hooks through which a caller's buffer is validated before the library
  // reads from or writes to it. Every address counts as valid: both return
  // true and leave the codes unchanged.
  bool checkReadPointer(const void* address, std::uint32_t length) const;
  bool checkWritePointer(void* address, std::uint32_t length) const;

 private:
  std::atomic<std::int32_t> completionCode_{0};
  std::atomic<std::int32_t> reasonCode_{0};
};

namespace vx::objectlib::testing {
// Makes the calling thread's IvxErr allocations fail after `successes` more
// succeed; a negative value (the default) lets every allocation through.
// For tests of the storage-exhausted paths.
void failAllocationsAfter(int successes);
}  // namespace vx::objectlib::testing
