// The scripted fake queue manager (see fake_qm.h). Built twice: with every
// entry, and with VXFAKE_OLD_LIBRARY defined, without VXCONNX and VXBEGIN.
#include "binding/testing/fake_qm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

namespace vx::fakeqm {
namespace {

// The fake refuses to copy more than this many records or bytes from a
// caller's arrays: a test that passes a wild count gets a short record
// rather than a crash inside the fake.
constexpr VXLONG kMaxCopied = 1 << 20;

// Negative counts become 0, so the result can be used as a pointer offset or a size: -5 gives 0, 3
// gives 3, and 2,000,000 gives 1,048,576.
VXLONG bounded(VXLONG n) { return std::clamp<VXLONG>(n, 0, kMaxCopied); }

// One mutex guards the script, the recorded calls, the counters and the recording flag. It is not
// recursive, so a public method must not call another one while it holds the lock.
class FakeQmImpl final : public FakeQm {
 public:
  // Recording is switched back on as well, so a benchmark that turned it off must do so again
  // after a reset.
  void reset() override {
    std::lock_guard guard(lock_);
    for (auto& q : queues_) q.clear();
    for (auto& r : standing_) r = Reply{};
    calls_.clear();
    nextHconn_ = 1;
    nextHobj_ = 101;
    recording_ = true;
  }
  void push(Entry entry, const Reply& reply) override {
    std::lock_guard guard(lock_);
    queues_[index(entry)].push_back(reply);
  }
  void setStanding(Entry entry, const Reply& reply) override {
    std::lock_guard guard(lock_);
    standing_[index(entry)] = reply;
  }
  // Takes effect for later calls; what is already recorded stays.
  void setRecording(bool on) override {
    std::lock_guard guard(lock_);
    recording_ = on;
  }
  // Hands out a copy made under the lock, so a test can walk it while other threads still make
  // calls. The copy grows with the recording; callCount avoids it when only the number matters.
  std::vector<Call> calls() const override {
    std::lock_guard guard(lock_);
    return calls_;
  }
  std::size_t callCount() const override {
    std::lock_guard guard(lock_);
    return calls_.size();
  }

  // Records `call` (when recording) and returns the reply for it, with a
  // fresh handle filled in for CONN/CONNX/OPEN when the reply names none.
  Reply take(Call&& call) {
    // Choosing the reply, numbering the handle and recording the call happen under one lock, so
    // with several threads the recorded order for an entry is also the order in which its replies
    // were given out.
    std::lock_guard guard(lock_);
    const int i = index(call.entry);
    Reply reply;
    // A queued reply is used up, while the standing one is copied and stays. After two pushes for
    // GET, the third GET gets the standing reply.
    if (!queues_[i].empty()) {
      reply = std::move(queues_[i].front());
      queues_[i].pop_front();
    } else {
      reply = standing_[i];
    }
    // CONN and CONNX draw from one counter, and a scripted handle does not advance it: after a
    // reset, a plain connect gets 1, one scripted with 7 gets 7, and the next plain one gets 2.
    // The completion code is not looked at, so a connect scripted to fail without a handle still
    // uses up a number.
    if (!reply.handle) {
      if (call.entry == Entry::CONN || call.entry == Entry::CONNX) reply.handle = nextHconn_++;
      if (call.entry == Entry::OPEN) reply.handle = nextHobj_++;
    }
    // Moving the call has to come last, because its entry is read above.
    if (recording_) calls_.push_back(std::move(call));
    return reply;
  }

 private:
  // The enumerator's value is the array slot, so Entry must stay numbered from 0 without gaps and
  // kEntryCount must grow with it.
  static int index(Entry e) { return static_cast<int>(e); }

  // Mutable so that the const readers can lock it.
  mutable std::mutex lock_;
  std::array<std::deque<Reply>, kEntryCount> queues_;
  std::array<Reply, kEntryCount> standing_;
  std::vector<Call> calls_;
  std::int32_t nextHconn_ = 1;
  std::int32_t nextHobj_ = 101;
  bool recording_ = true;
};

// An object, not a leaked pointer: tests unload the library between cases,
// and its destructor then frees the script and the recorded calls.
FakeQmImpl& fake() {
  // Built on the first use by an entry or by vxfake_control, with the thread-safe initialisation
  // C++ gives local statics. Both sides reach this one object, which is how a script set by a test
  // gets to the entries.
  static FakeQmImpl f;
  return f;
}

// Each code is written only if its pointer is given, so a test may pass null for either.
void answer(const Reply& r, VXLONG* completion, VXLONG* reason) {
  if (completion) *completion = r.completion;
  if (reason) *reason = r.reason;
}

// Copies a scripted record over the caller's, keeping the caller's
// addresses: the fake must never plant pointers of its own.
void writeBack(VXOD* od, const std::optional<VXOD>& from) {
  if (!od || !from) return;
  // Apart from the two addresses, everything comes from the script, including Version and
  // RecordCount. Code that runs after the write-back sees those scripted values.
  VXOD copy = *from;
  copy.ObjectRecordAddress = od->ObjectRecordAddress;
  copy.ResponseRecordAddress = od->ResponseRecordAddress;
  *od = copy;
}
void writeBack(VXPMO* pmo, const std::optional<VXPMO>& from) {
  if (!pmo || !from) return;
  VXPMO copy = *from;
  copy.PutMessageRecordAddress = pmo->PutMessageRecordAddress;
  copy.ResponseRecordAddress = pmo->ResponseRecordAddress;
  *pmo = copy;
}
// Only VXCONNX uses this overload, and the old-library build leaves that entry out; the attribute
// keeps that build free of an unused-function warning.
[[maybe_unused]] void writeBack(VXCNO* cno, const std::optional<VXCNO>& from) {
  if (!cno || !from) return;
  VXCNO copy = *from;
  copy.ChannelDefinitionAddress = cno->ChannelDefinitionAddress;
  for (int i = 0; i < 5; ++i) copy.SubRecords[i].Address = cno->SubRecords[i].Address;
  *cno = copy;
}
// Serves the records without an overload above, VXMD and VXGMO here. C++ prefers a plain function
// to a template when both match equally, so a record type with addresses to preserve needs its own
// overload.
template <typename Record>
void writeBack(Record* record, const std::optional<Record>& from) {
  if (record && from) *record = *from;
}

void writeResponses(VXRR* to, VXLONG count, const std::vector<VXRR>& from) {
  if (!to) return;
  // The shorter side decides: a count of 3 with two scripted responses fills the first two and
  // leaves the third alone. A negative count writes nothing.
  const std::size_t n = std::min<std::size_t>(bounded(count), from.size());
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

// Takes the full fixed width without looking for a terminator, so the caller's field must be
// readable to its end, and the recorded name includes any padding. A test has to compare it with a
// padded name.
std::string name48(const VXCHAR* name) {
  return name ? std::string(name, VX_Q_MGR_NAME_LENGTH) : std::string();
}

// A null pointer or a length of zero or less gives an empty string, so a caller need not check
// either first.
std::string bytes(const void* p, VXLONG length) {
  if (!p || length <= 0) return {};
  return std::string(static_cast<const char*>(p), bounded(length));
}

void recordOd(Call& c, const VXOD* od) {
  if (!od) return;
  c.hasOd = true;
  c.od = *od;
  // Below version 2 the array is not followed and objectRecords stays empty. The elements are
  // copied because the saved descriptor holds only their address, which may no longer be valid
  // when a test reads the call.
  if (od->Version >= VXOD_VERSION_2 && od->ObjectRecordAddress) {
    const VXLONG n = bounded(od->RecordCount);
    c.objectRecords.assign(od->ObjectRecordAddress, od->ObjectRecordAddress + n);
  }
}

void recordPmo(Call& c, const VXPMO* pmo) {
  if (!pmo) return;
  c.hasPmo = true;
  c.pmo = *pmo;
  if (pmo->Version >= VXPMO_VERSION_2 && pmo->PutMessageRecordAddress) {
    // The product is formed in long long and cut before it is narrowed. For example, 1,048,576
    // records of 40 bytes make 41,943,040 bytes, of which the first 1,048,576 are kept; such a cut
    // can fall inside a record.
    const long long total = static_cast<long long>(bounded(pmo->RecordCount)) *
                            vxPutMessageRecordLength(pmo->RecordFields);
    c.putMessageRecords = bytes(pmo->PutMessageRecordAddress,
                                static_cast<VXLONG>(std::min<long long>(total, kMaxCopied)));
  }
}

// Common path of VXPUT and VXPUT1: copy the inputs, take a reply, write records back, then set the
// codes. VXPUT has no object descriptor and passes null, which turns the descriptor steps into
// no-ops.
void put(Entry entry, VXHCONN hconn, VXHOBJ hobj, VXOD* od, VXMD* md, VXPMO* pmo, VXLONG length,
         const void* buffer, VXLONG* completion, VXLONG* reason) {
  Call c;
  c.entry = entry;
  c.hconn = hconn;
  c.hobj = hobj;
  c.bufferLength = length;
  // The address is kept beside the copied bytes, so a test can check that the very same buffer
  // came through.
  c.buffer = buffer;
  c.data = bytes(buffer, length);
  if (md) {
    c.hasMd = true;
    c.md = *md;
  }
  recordOd(c, od);
  recordPmo(c, pmo);
  // The call must be complete by now, since it is moved away here. Taking the reply before any
  // write-back also keeps the recorded records as they were on entry.
  Reply r = fake().take(std::move(c));
  writeBack(od, r.od);
  writeBack(md, r.md);
  writeBack(pmo, r.pmo);
  // Responses go out whatever the completion code, so a script can pair a warning or a failure
  // with per-record results.
  if (pmo && pmo->Version >= VXPMO_VERSION_2) {
    writeResponses(pmo->ResponseRecordAddress, pmo->RecordCount, r.responses);
  }
  answer(r, completion, reason);
}

// The pointer types are template parameters so that the writable arrays of VXINQ and the const
// ones of VXSET can share this code.
template <typename IntAttrsT, typename CharAttrsT>
Call attributeCall(Entry entry, VXHCONN hconn, VXHOBJ hobj, VXLONG selectorCount,
                   const VXLONG* selectors, VXLONG intCount, IntAttrsT intAttrs, VXLONG charLength,
                   CharAttrsT charAttrs, bool recordValues) {
  Call c;
  c.entry = entry;
  c.hconn = hconn;
  c.hobj = hobj;
  if (selectors) c.selectors.assign(selectors, selectors + bounded(selectorCount));
  c.intAttrCount = intCount;
  c.charAttrLength = charLength;
  // For VXINQ the arrays are outputs and may be uninitialised on entry, so only their sizes are
  // recorded; for VXSET the contents are inputs and are copied.
  if (recordValues) {
    if (intAttrs) c.intAttrs.assign(intAttrs, intAttrs + bounded(intCount));
    c.charAttrs = bytes(charAttrs, charLength);
  }
  return c;
}

}  // namespace
}  // namespace vx::fakeqm

using vx::fakeqm::Call;
using vx::fakeqm::Entry;
using vx::fakeqm::fake;
using vx::fakeqm::Reply;

// C linkage keeps the exported name unmangled, so it can be looked up as plain text. The pointer
// refers to the library's own static object: the caller must not delete it, nor use it after the
// library is unloaded.
extern "C" VX_ENTRY vx::fakeqm::FakeQm* vxfake_control() { return &fake(); }

extern "C" {

void VXCONN(const VXCHAR* QueueManagerName, VXHCONN* Hconn, VXLONG* CompletionCode,
            VXLONG* Reason) {
  Call c;
  c.entry = Entry::CONN;
  c.queueManagerName = vx::fakeqm::name48(QueueManagerName);
  // The incoming value is recorded before the reply overwrites it, so a test can see what the
  // caller had in the handle.
  if (Hconn) c.hconn = *Hconn;
  Reply r = fake().take(std::move(c));
  // A failed connect leaves the caller's handle as it was, while a warning still delivers one. The
  // optional can be read unchecked because take fills it for connects and opens.
  if (Hconn && r.completion != VXCC_FAILED) *Hconn = *r.handle;
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

#ifndef VXFAKE_OLD_LIBRARY
void VXCONNX(const VXCHAR* QueueManagerName, VXCNO* ConnectOptions, VXHCONN* Hconn,
             VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::CONNX;
  c.queueManagerName = vx::fakeqm::name48(QueueManagerName);
  if (Hconn) c.hconn = *Hconn;
  if (ConnectOptions) {
    c.hasCno = true;
    c.cno = *ConnectOptions;
  }
  Reply r = fake().take(std::move(c));
  // Runs after the options were recorded, so the recorded copy shows the caller's version and not
  // the scripted one.
  vx::fakeqm::writeBack(ConnectOptions, r.cno);
  if (Hconn && r.completion != VXCC_FAILED) *Hconn = *r.handle;
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

// The options are only recorded; a Reply has no field for them, so the caller's record never
// changes.
void VXBEGIN(VXHCONN Hconn, VXBO* BeginOptions, VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::BEGIN;
  c.hconn = Hconn;
  if (BeginOptions) {
    c.hasBo = true;
    c.bo = *BeginOptions;
  }
  vx::fakeqm::answer(fake().take(std::move(c)), CompletionCode, Reason);
}
#endif

void VXDISC(VXHCONN* Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::DISC;
  if (Hconn) c.hconn = *Hconn;
  Reply r = fake().take(std::move(c));
  // A handle in the scripted reply is ignored here. On failure the caller keeps its handle and can
  // try again.
  if (Hconn && r.completion != VXCC_FAILED) *Hconn = VXHC_UNUSABLE_HCONN;
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

void VXOPEN(VXHCONN Hconn, VXOD* ObjectDescriptor, VXLONG Options, VXHOBJ* Hobj,
            VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::OPEN;
  c.hconn = Hconn;
  c.options = Options;
  if (Hobj) c.hobj = *Hobj;
  vx::fakeqm::recordOd(c, ObjectDescriptor);
  Reply r = fake().take(std::move(c));
  vx::fakeqm::writeBack(ObjectDescriptor, r.od);
  // Version and count are read after the write-back, and responses are written even when the open
  // fails.
  if (ObjectDescriptor && ObjectDescriptor->Version >= VXOD_VERSION_2) {
    vx::fakeqm::writeResponses(ObjectDescriptor->ResponseRecordAddress,
                               ObjectDescriptor->RecordCount, r.responses);
  }
  if (Hobj && r.completion != VXCC_FAILED) *Hobj = *r.handle;
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

void VXCLOSE(VXHCONN Hconn, VXHOBJ* Hobj, VXLONG Options, VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::CLOSE;
  c.hconn = Hconn;
  c.options = Options;
  if (Hobj) c.hobj = *Hobj;
  Reply r = fake().take(std::move(c));
  // As with a disconnect, only a call that did not fail invalidates the handle.
  if (Hobj && r.completion != VXCC_FAILED) *Hobj = VXHO_UNUSABLE_HOBJ;
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

void VXGET(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXGMO* GetMessageOptions,
           VXLONG BufferLength, void* Buffer, VXLONG* DataLength, VXLONG* CompletionCode,
           VXLONG* Reason) {
  Call c;
  c.entry = Entry::GET;
  c.hconn = Hconn;
  c.hobj = Hobj;
  c.bufferLength = BufferLength;
  c.buffer = Buffer;
  if (MessageDescriptor) {
    c.hasMd = true;
    c.md = *MessageDescriptor;
  }
  if (GetMessageOptions) {
    c.hasGmo = true;
    c.gmo = *GetMessageOptions;
  }
  Reply r = fake().take(std::move(c));
  vx::fakeqm::writeBack(MessageDescriptor, r.md);
  vx::fakeqm::writeBack(GetMessageOptions, r.gmo);
  // Normally the true size of the data, even when it does not fit: 10 bytes into a buffer of 4
  // copies 4 and reports 10. A scripted dataLength changes only the reported number, not what is
  // copied.
  const VXLONG whole = r.dataLength.value_or(static_cast<VXLONG>(r.data.size()));
  // A negative buffer length counts as no room, which keeps the size given to memcpy from going
  // negative.
  const VXLONG room = std::max<VXLONG>(BufferLength, 0);
  const VXLONG copied = std::min<VXLONG>(static_cast<VXLONG>(r.data.size()), room);
  if (Buffer && copied > 0) std::memcpy(Buffer, r.data.data(), copied);
  if (DataLength) *DataLength = whole;
  // Only a 0/0 reply is turned into a truncation; other scripted codes pass through. The test uses
  // the real data size, so a large scripted dataLength alone does not trigger it.
  if (r.completion == VXCC_OK && r.reason == VXRC_NONE &&
      static_cast<VXLONG>(r.data.size()) > room) {
    const bool accept =
        GetMessageOptions && (GetMessageOptions->Options & VXGMO_ACCEPT_TRUNCATED_MSG);
    r.completion = accept ? VXCC_WARNING : VXCC_FAILED;
    r.reason = accept ? VXRC_TRUNCATED_MSG_ACCEPTED : VXRC_TRUNCATED_MSG_FAILED;
  }
  // Set after the write-back, so this count replaces the value in a scripted gmo.
  if (GetMessageOptions && GetMessageOptions->Version >= VXGMO_VERSION_3) {
    GetMessageOptions->ReturnedDataLength = copied;
  }
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

void VXPUT(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXPMO* PutMessageOptions,
           VXLONG BufferLength, const void* Buffer, VXLONG* CompletionCode, VXLONG* Reason) {
  vx::fakeqm::put(Entry::PUT, Hconn, Hobj, nullptr, MessageDescriptor, PutMessageOptions,
                  BufferLength, Buffer, CompletionCode, Reason);
}

void VXPUT1(VXHCONN Hconn, VXOD* ObjectDescriptor, VXMD* MessageDescriptor,
            VXPMO* PutMessageOptions, VXLONG BufferLength, const void* Buffer,
            VXLONG* CompletionCode, VXLONG* Reason) {
  // There is no open object in this call, so 0 is recorded as the object handle.
  vx::fakeqm::put(Entry::PUT1, Hconn, 0, ObjectDescriptor, MessageDescriptor, PutMessageOptions,
                  BufferLength, Buffer, CompletionCode, Reason);
}

void VXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
           VXLONG IntAttrCount, VXLONG* IntAttrs, VXLONG CharAttrLength, VXCHAR* CharAttrs,
           VXLONG* CompletionCode, VXLONG* Reason) {
  Reply r = fake().take(vx::fakeqm::attributeCall(Entry::INQ, Hconn, Hobj, SelectorCount, Selectors,
                                                  IntAttrCount, IntAttrs, CharAttrLength,
                                                  CharAttrs, false));
  // With room for 2 and three scripted values, the first two are written; with room for 5, the
  // last two slots keep their old contents.
  if (IntAttrs) {
    const std::size_t n = std::min<std::size_t>(vx::fakeqm::bounded(IntAttrCount), r.intAttrs.size());
    std::copy_n(r.intAttrs.begin(), n, IntAttrs);
  }
  // The characters are copied as they are, with neither padding nor a terminator added.
  if (CharAttrs) {
    const std::size_t n =
        std::min<std::size_t>(vx::fakeqm::bounded(CharAttrLength), r.charAttrs.size());
    std::memcpy(CharAttrs, r.charAttrs.data(), n);
  }
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

void VXSET(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
           VXLONG IntAttrCount, const VXLONG* IntAttrs, VXLONG CharAttrLength,
           const VXCHAR* CharAttrs, VXLONG* CompletionCode, VXLONG* Reason) {
  // Passing true has the attribute values recorded. Nothing but the two codes goes back to the
  // caller.
  Reply r = fake().take(vx::fakeqm::attributeCall(Entry::SET, Hconn, Hobj, SelectorCount, Selectors,
                                                  IntAttrCount, IntAttrs, CharAttrLength,
                                                  CharAttrs, true));
  vx::fakeqm::answer(r, CompletionCode, Reason);
}

// No record or handle goes back from here, so only the codes of the reply matter.
void VXCMIT(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::CMIT;
  c.hconn = Hconn;
  vx::fakeqm::answer(fake().take(std::move(c)), CompletionCode, Reason);
}

void VXBACK(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  Call c;
  c.entry = Entry::BACK;
  c.hconn = Hconn;
  vx::fakeqm::answer(fake().take(std::move(c)), CompletionCode, Reason);
}

}  // extern "C"
