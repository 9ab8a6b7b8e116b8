// The scripted fake queue-manager library for tests.
//
// libvx_fake_qm.so exports the thirteen entries of binding/vxapi.h (the
// variant libvx_fake_qm_old.so lacks VXCONNX and VXBEGIN, as an older
// library would) plus `vxfake_control`, which hands a test the FakeQm below.
// Load it through "GVX_VX_LIB" like any queue-manager library; the test opens
// the same file with FakeQmLibrary to script it, so both share one instance.
//
// Every call is recorded with its arguments and the records as they came in.
// Each entry answers from its own queue of scripted replies, then from its
// standing reply (completion 0, reason 0 unless set otherwise). A reply
// gives the codes and what to hand back: handles, message data, records to
// write back, response records and attribute values.
//
// Thread-safety: FakeQm is internally locked; entries may be called from
// any thread while a test scripts or reads it.
#pragma once

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binding/vxapi.h"
#include "platform/os/os.h"

namespace vx::fakeqm {

enum class Entry { CONN, CONNX, DISC, OPEN, CLOSE, GET, PUT, PUT1, INQ, SET, BEGIN, CMIT, BACK };
inline constexpr int kEntryCount = 13;

// What one call answers.
struct Reply {
  VXLONG completion = VXCC_OK;
  VXLONG reason = VXRC_NONE;
  // CONN/CONNX: the handle given (default: a new one per call, from 1).
  // OPEN: the object handle given (default: a new one per call, from 101).
  std::optional<std::int32_t> handle;
  // GET: the message data; copied up to the buffer length. DataLength is
  // its full size unless `dataLength` says otherwise. When the data does not
  // fit and the reply's codes are 0/0, the fake answers as a queue manager
  // does: 1/2079 with VXGMO_ACCEPT_TRUNCATED_MSG, else 2/2080.
  std::string data;
  std::optional<VXLONG> dataLength;
  // Records written back over the caller's (address fields keep the
  // caller's values). OPEN/PUT1 use `od`, GET/PUT/PUT1 `md`, GET `gmo`,
  // PUT/PUT1 `pmo`, CONNX `cno`.
  std::optional<VXMD> md;
  std::optional<VXGMO> gmo;
  std::optional<VXPMO> pmo;
  std::optional<VXOD> od;
  std::optional<VXCNO> cno;
  // OPEN, PUT, PUT1: written into the caller's response records (as many as
  // both the caller's RecordCount and this list hold).
  std::vector<VXRR> responses;
  // INQ: values written into IntAttrs and CharAttrs (cut to the caller's
  // counts).
  std::vector<VXLONG> intAttrs;
  std::string charAttrs;
};

// One recorded call: the arguments as they came in.
struct Call {
  Entry entry = Entry::CONN;
  std::string queueManagerName;   // CONN/CONNX: 48 bytes
  VXHCONN hconn = 0;              // by value, or *Hconn on the way in
  VXHOBJ hobj = 0;                // by value, or *Hobj on the way in
  VXLONG options = 0;             // OPEN/CLOSE options
  VXLONG bufferLength = 0;        // GET/PUT/PUT1
  std::string data;               // PUT/PUT1: the bytes put
  const void* buffer = nullptr;   // GET/PUT/PUT1: the buffer's address
  bool hasMd = false, hasGmo = false, hasPmo = false, hasOd = false, hasCno = false, hasBo = false;
  VXMD md{};
  VXGMO gmo{};
  VXPMO pmo{};
  VXOD od{};
  VXCNO cno{};
  VXBO bo{};
  std::vector<VXOR> objectRecords;  // OPEN with an OD of version 2 or more
  std::string putMessageRecords;    // PUT with a PMO of version 2: the packed block
  std::vector<VXLONG> selectors;    // INQ/SET
  VXLONG intAttrCount = 0;
  std::vector<VXLONG> intAttrs;     // SET: the values given
  VXLONG charAttrLength = 0;
  std::string charAttrs;            // SET: the characters given
};

class FakeQm {
 public:
  // Forgets the script, the standing replies and the recorded calls, and
  // restarts handle numbering.
  virtual void reset() = 0;
  // Queues a reply for the next call of `entry`.
  virtual void push(Entry entry, const Reply& reply) = 0;
  // The reply of `entry` once its queue is empty.
  virtual void setStanding(Entry entry, const Reply& reply) = 0;
  // When false, calls are answered but not recorded (for benchmarks).
  virtual void setRecording(bool on) = 0;
  virtual std::vector<Call> calls() const = 0;
  virtual std::size_t callCount() const = 0;

 protected:
  ~FakeQm() = default;
};

// The fake library opened by a test: holds it loaded and reaches its control.
class FakeQmLibrary {
 public:
  // Opens `path`; ok() tells whether it and its control function were found.
  explicit FakeQmLibrary(const std::string& path) {
    opened_ = library_.open(path);
    if (!opened_.ok()) return;
    using ControlFn = FakeQm* (*)();
    auto fn = reinterpret_cast<ControlFn>(library_.symbol("vxfake_control"));
    if (fn == nullptr) {
      opened_ = vx::os::Status::failure(ENOENT, path + " does not export vxfake_control");
      return;
    }
    fake_ = fn();
  }
  bool ok() const { return fake_ != nullptr; }
  // Why the library or its control was not found ("" when both were).
  std::string error() const { return opened_.message(); }
  FakeQm& operator*() const { return *fake_; }
  FakeQm* operator->() const { return fake_; }

 private:
  vx::os::DynamicLibrary library_;
  vx::os::Status opened_;
  FakeQm* fake_ = nullptr;
};

inline const char* entryName(Entry entry) {
  static const char* const names[kEntryCount] = {"VXCONN", "VXCONNX", "VXDISC",  "VXOPEN", "VXCLOSE",
                                                 "VXGET",  "VXPUT",   "VXPUT1",  "VXINQ",  "VXSET",
                                                 "VXBEGIN", "VXCMIT", "VXBACK"};
  return names[static_cast<int>(entry)];
}

}  // namespace vx::fakeqm
