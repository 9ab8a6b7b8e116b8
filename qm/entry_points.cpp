// The thirteen exported calls of libvxm.so: they check what a caller passes
// that no connection can check for itself (output pointers, handles), find
// the connection under its own lock, and let it do the work.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <type_traits>

#include "binding/vxapi.h"
#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "qm/connection.h"
#include "qm/paths.h"

namespace vx::qm {
namespace {

// One connection handle: calls on it are serialised by its lock, so a handle
// may be passed between threads.
struct HandleEntry {
  std::mutex lock;
  Connection connection{newStoreSession()};
};

struct HandleTable {
  std::mutex lock;
  std::map<VXHCONN, std::shared_ptr<HandleEntry>> entries;
  VXHCONN next = 0x00010001;
  std::int64_t pid = vx::os::processId();
};

// The queue managers this thread is connected to, by name: a second connect
// from the same thread gets the same handle back with 2002.
thread_local std::map<std::string, VXHCONN> threadConnections;

// The table, emptied in a child process after fork: the parent's handles
// (and their SQLite handles) must never be used by the child. They are
// dropped without closing, since closing would act on the parent's files.
HandleTable& table() {
  static HandleTable* t = new HandleTable;  // outlives every static destructor
  if (t->pid != vx::os::processId()) {
    std::lock_guard guard(t->lock);
    if (t->pid != vx::os::processId()) {
      new std::map<VXHCONN, std::shared_ptr<HandleEntry>>(std::move(t->entries));  // left behind
      t->entries.clear();
      t->pid = vx::os::processId();
    }
  }
  return *t;
}

std::shared_ptr<HandleEntry> find(VXHCONN hconn) {
  HandleTable& t = table();
  std::lock_guard guard(t.lock);
  auto it = t.entries.find(hconn);
  return it == t.entries.end() ? nullptr : it->second;
}

// A full-size working copy of a caller's record, made from as many bytes as
// the record's version has and written back as far at the end of the call:
// a version-1 record may end where its version-1 fields end, so nothing past
// that is ever read or written. Fields of later versions read as zero. A
// const record (one the call only reads) is not written back.
template <typename Record>
class RecordCopy {
  using Plain = std::remove_const_t<Record>;

 public:
  explicit RecordCopy(Record* caller) : caller_(caller), length_(vxRecordLength(caller)) {
    if (caller_ != nullptr) std::memcpy(&local_, caller_, length_);
  }
  ~RecordCopy() {
    if constexpr (!std::is_const_v<Record>) {
      if (caller_ != nullptr) std::memcpy(caller_, &local_, length_);
    }
  }
  RecordCopy(const RecordCopy&) = delete;
  RecordCopy& operator=(const RecordCopy&) = delete;
  // The copy, or nullptr when the caller passed none.
  Plain* get() { return caller_ != nullptr ? &local_ : nullptr; }

 private:
  static_assert(sizeof(Plain) >= 8);
  Record* caller_;
  std::size_t length_;
  Plain local_{};
};

void report(VXLONG* cc, VXLONG* rc, Outcome o) {
  if (cc != nullptr) *cc = o.cc;
  if (rc != nullptr) *rc = o.rc;
}

void connect(const VXCHAR* qmName, VXHCONN* hconn, VXLONG* cc, VXLONG* rc) {
  if (hconn == nullptr) return report(cc, rc, Outcome::fail(VXRC_HCONN_ERROR));
  std::string name = qmName ? fieldText(qmName, VX_Q_MGR_NAME_LENGTH) : std::string();
  if (name.empty()) {
    name = defaultStoreQueueManager();
    if (name.empty()) return report(cc, rc, Outcome::fail(VXRC_Q_MGR_NOT_AVAILABLE));
  }
  auto known = threadConnections.find(name);
  if (known != threadConnections.end()) {
    if (find(known->second) != nullptr) {
      *hconn = known->second;
      return report(cc, rc, Outcome::warn(VXRC_ALREADY_CONNECTED));
    }
    threadConnections.erase(known);
  }
  auto entry = std::make_shared<HandleEntry>();
  Outcome o = entry->connection.connect(name);
  if (o.failed()) {
    *hconn = VXHC_UNUSABLE_HCONN;
    return report(cc, rc, o);
  }
  VXHCONN handle;
  {
    HandleTable& t = table();
    std::lock_guard guard(t.lock);
    handle = t.next++;
    if (t.next <= 0) t.next = 0x00010001;
    t.entries[handle] = entry;
  }
  threadConnections[name] = handle;
  *hconn = handle;
  report(cc, rc, o);
}

template <typename Work>
void onConnection(VXHCONN hconn, VXLONG* cc, VXLONG* rc, Work work) {
  std::shared_ptr<HandleEntry> entry = find(hconn);
  if (entry == nullptr) return report(cc, rc, Outcome::fail(VXRC_HCONN_ERROR));
  std::lock_guard guard(entry->lock);
  report(cc, rc, work(entry->connection));
}

}  // namespace
}  // namespace vx::qm

using vx::qm::Connection;
using vx::qm::Outcome;

extern "C" {

VX_ENTRY void VXCONN(const VXCHAR* QueueManagerName, VXHCONN* Hconn, VXLONG* CompletionCode,
                     VXLONG* Reason) {
  vx::qm::connect(QueueManagerName, Hconn, CompletionCode, Reason);
}

VX_ENTRY void VXCONNX(const VXCHAR* QueueManagerName, VXCNO* ConnectOptions, VXHCONN* Hconn,
                      VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::RecordCopy<const VXCNO> copy(ConnectOptions);
  const VXCNO* cno = copy.get();
  if (cno == nullptr || std::memcmp(cno->StructureId, "CNO ", 4) != 0 || cno->Version < VXCNO_VERSION_1 ||
      cno->Version > VXCNO_VERSION_5) {
    return vx::qm::report(CompletionCode, Reason, Outcome::fail(VXRC_CNO_ERROR));
  }
  if (cno->Options & ~VXCNO_FASTPATH_BINDING) {
    return vx::qm::report(CompletionCode, Reason, Outcome::fail(VXRC_OPTIONS_ERROR));
  }
  vx::qm::connect(QueueManagerName, Hconn, CompletionCode, Reason);
}

VX_ENTRY void VXDISC(VXHCONN* Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  if (Hconn == nullptr) return vx::qm::report(CompletionCode, Reason, Outcome::fail(VXRC_HCONN_ERROR));
  std::shared_ptr<vx::qm::HandleEntry> entry;
  {
    auto& t = vx::qm::table();
    std::lock_guard guard(t.lock);
    auto it = t.entries.find(*Hconn);
    if (it != t.entries.end()) {
      entry = it->second;
      t.entries.erase(it);
    }
  }
  if (entry == nullptr) return vx::qm::report(CompletionCode, Reason, Outcome::fail(VXRC_HCONN_ERROR));
  // A get waiting on the handle in another thread ends first.
  entry->connection.cancelWaits();
  Outcome o;
  {
    std::lock_guard guard(entry->lock);
    auto known = vx::qm::threadConnections.find(entry->connection.queueManagerName());
    if (known != vx::qm::threadConnections.end() && known->second == *Hconn) {
      vx::qm::threadConnections.erase(known);
    }
    o = entry->connection.disconnect();
  }
  *Hconn = VXHC_UNUSABLE_HCONN;
  vx::qm::report(CompletionCode, Reason, o);
}

VX_ENTRY void VXOPEN(VXHCONN Hconn, VXOD* ObjectDescriptor, VXLONG Options, VXHOBJ* Hobj,
                     VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::RecordCopy od(ObjectDescriptor);
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) { return c.open(od.get(), Options, Hobj); });
}

VX_ENTRY void VXCLOSE(VXHCONN Hconn, VXHOBJ* Hobj, VXLONG Options, VXLONG* CompletionCode,
                      VXLONG* Reason) {
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) { return c.close(Hobj, Options); });
}

VX_ENTRY void VXGET(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXGMO* GetMessageOptions,
                    VXLONG BufferLength, void* Buffer, VXLONG* DataLength, VXLONG* CompletionCode,
                    VXLONG* Reason) {
  vx::qm::RecordCopy md(MessageDescriptor);
  vx::qm::RecordCopy gmo(GetMessageOptions);
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) {
    return c.get(Hobj, md.get(), gmo.get(), BufferLength, Buffer, DataLength);
  });
}

VX_ENTRY void VXPUT(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXPMO* PutMessageOptions,
                    VXLONG BufferLength, const void* Buffer, VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::RecordCopy md(MessageDescriptor);
  vx::qm::RecordCopy pmo(PutMessageOptions);
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) {
    return c.put(Hobj, md.get(), pmo.get(), BufferLength, Buffer);
  });
}

VX_ENTRY void VXPUT1(VXHCONN Hconn, VXOD* ObjectDescriptor, VXMD* MessageDescriptor,
                     VXPMO* PutMessageOptions, VXLONG BufferLength, const void* Buffer,
                     VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::RecordCopy od(ObjectDescriptor);
  vx::qm::RecordCopy md(MessageDescriptor);
  vx::qm::RecordCopy pmo(PutMessageOptions);
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) {
    return c.put1(od.get(), md.get(), pmo.get(), BufferLength, Buffer);
  });
}

VX_ENTRY void VXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
                    VXLONG IntAttrCount, VXLONG* IntAttrs, VXLONG CharAttrLength, VXCHAR* CharAttrs,
                    VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) {
    return c.inquire(Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs);
  });
}

VX_ENTRY void VXSET(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
                    VXLONG IntAttrCount, const VXLONG* IntAttrs, VXLONG CharAttrLength,
                    const VXCHAR* CharAttrs, VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) {
    return c.set(Hobj, SelectorCount, Selectors, IntAttrCount, IntAttrs, CharAttrLength, CharAttrs);
  });
}

VX_ENTRY void VXBEGIN(VXHCONN Hconn, VXBO* BeginOptions, VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::RecordCopy<const VXBO> bo(BeginOptions);
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) { return c.begin(bo.get()); });
}

VX_ENTRY void VXCMIT(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) { return c.commit(); });
}

VX_ENTRY void VXBACK(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason) {
  vx::qm::onConnection(Hconn, CompletionCode, Reason, [&](Connection& c) { return c.backout(); });
}

}  // extern "C"
