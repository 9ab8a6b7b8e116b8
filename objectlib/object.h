// Anything the queue manager can open: the queue-manager object itself,
// queues and distribution lists.
//
// An IvxObject owns the object descriptor that names it, keeps its open and
// close options, its object handle and its open status, and carries out the
// four queue-manager calls that act on an object handle (open, close, inquire
// and set). It is bound to the IvxQueueManager whose connection it uses (its
// connection reference) and is then a member of that queue manager's object
// list. The library never opens an object by itself: an inquiry or set on an
// object that is not open, or open without the option it needs, fails at once.
// The one implicit step is the connection: opening an object whose queue
// manager is not connected connects it first.
//
// Every operation leaves its outcome as completion and reason codes on the
// object (its IvxError base, shared with the other bases of derived classes).
//
// Thread-safety: one object is used by one thread at a time. Binding objects
// to or from one queue manager may happen on several threads at once (the
// queue manager's object list has its own lock). A queue manager must not be
// destroyed while another thread is inside a call on one of its objects.
#pragma once

#include <cstdint>
#include <memory>

#include "binding/vxapi.h"
#include "objectlib/error.h"
#include "objectlib/string_value.h"

class IvxQueueManager;

class IvxObject : public virtual IvxError {
 public:
  IvxObject();
  // Binds the object to no queue manager first, which closes it when open.
  ~IvxObject() override;
  IvxObject(const IvxObject&) = delete;
  IvxObject& operator=(const IvxObject&) = delete;

  // Opens the object with its open options (traced as method 25). Does nothing
  // and returns true when it is open already. Connects the queue manager when
  // it is not connected. A queue-manager object is opened under an empty name.
  // The descriptor goes with version 3 when the options hold
  // VXOO_RESOLVE_NAMES or an alternate security id is set, else 2 when it
  // addresses object records, else 1; VXOO_RESOLVE_NAMES itself is not passed,
  // VXOO_ALTERNATE_USER_AUTHORITY is added when an alternate user id is set.
  // Returns the open status afterwards: true after completion 0 or 1 (a warning
  // writes its text), false with the codes set otherwise: 6109 without a
  // connection reference, the queue manager's codes when it cannot connect,
  // the preparation's codes, or the call's codes (reason 2009 also disconnects
  // the queue manager).
  bool open();

  // Closes the object with its close options (traced as method 22); nothing
  // when it is not open. The call clears the open status and the handle
  // whatever its result. Returns true when the object is not open afterwards;
  // false with 6109 without a connection reference, 6120 when the queue
  // manager is not connected (the object then stays open).
  bool close();

  bool openStatus() const { return open_; }

  std::int32_t openOptions() const { return openOptions_; }
  // Refused while open: false with 6104.
  bool setOpenOptions(std::int32_t options);
  std::int32_t closeOptions() const { return closeOptions_; }
  void setCloseOptions(std::int32_t options) { closeOptions_ = options; }

  // The object's name (through the virtual name below).
  IvxString name();
  // Stores up to 48 characters, NUL-padded, silently cut. Refused while open
  // and, for a queue-manager object, while its queue manager is connected:
  // false with 6104 and the name unchanged.
  bool setName(const char* text);

  // The object's description attribute (through the virtual description).
  IvxString description();

  // The descriptor's AlternateUserId without trailing blanks.
  IvxString alternateUserId() const;
  // Stores up to 12 characters; refused while open (false, 6104).
  bool setAlternateUserId(const char* text);

  IvxQueueManager* connectionReference() const { return connectionReference_; }
  // Binds the object to `manager` (or to none): leaves the current queue
  // manager's list first, closing the object when it is open, then joins the
  // end of the new queue manager's list. Nothing when `manager` is the
  // current reference. A queue-manager object is its own reference and never
  // a member of a list.
  void setConnectionReference(IvxQueueManager* manager);

  // The connection reference's connection handle, or 0 without one.
  std::int32_t connectionHandle() const;
  std::int32_t objectHandle() const { return objectHandle_; }

  // One attribute by selector (traced as method 24). Needs the object open
  // with VXOO_INQUIRE: else false with 6125 (not open) or 6127 (open without
  // the option). Then the call's codes; completion 2 fails, a warning does
  // not. A failed integer inquiry leaves -2 (VXIAV_UNDEFINED) in `value`; a
  // failed character inquiry leaves `buffer` untouched.
  // REQUIRES: buffer addresses `length` writable bytes when length > 0.
  bool inquire(std::int32_t selector, std::int32_t& value);
  bool inquire(std::int32_t selector, char* buffer, std::int32_t length);

  // Sets one attribute by selector (traced as method 27), as inquire with
  // VXOO_SET as the needed option. A character value is passed as exactly
  // `length` bytes, NUL-padded or cut.
  bool set(std::int32_t selector, std::int32_t value);
  bool set(std::int32_t selector, const char* text, std::int32_t length);

  // The per-destination records of a distribution list's open.
  // allocateRecords makes `count` object records (and as many response
  // records when `withResponses`) addressed by the descriptor; false with
  // 2071 when storage is short (nothing is left allocated). A count of 0
  // allocates nothing and succeeds.
  bool allocateRecords(std::int32_t count, bool withResponses);
  void releaseRecords();
  // Copies `queue`'s Name and QueueManagerName into object record `index`
  // (counting from 1); nothing without records or outside their range.
  void setObjectRecord(std::int32_t index, const IvxObject& queue);
  // Sets `target`'s codes from response record `index` (counting from 1);
  // nothing without response records or outside their range.
  void loadResponse(std::int32_t index, IvxError& target) const;

  // The descriptor itself, as the queue manager last wrote it.
  const VXOD& objectDescriptor() const { return descriptor_; }

 protected:
  // Called after every VXOPEN attempt.
  virtual void openInformationCollect() {}
  // Called before VXOPEN; false abandons the open (it has set the codes).
  virtual bool openInformationPrepare() { return true; }
  // Fills `out` with the object's description; empty here.
  virtual void description(IvxString& out);
  // Fills `out` with the descriptor's Name without trailing blanks.
  virtual void name(IvxString& out);

  VXOD& descriptor() { return descriptor_; }
  // Sets completion 2 and `reason` without a diagnostic text; returns false
  // so callers can `return failWith(...)`.
  bool failWith(std::int32_t reason);
  // Whether the object is open with at least one of the open options in
  // `anyOf`. Returns true when it is; otherwise sets VXRC_NOT_OPEN or
  // VXRC_INCONSISTENT_OPEN_OPTIONS through failWith and returns false.
  bool openedFor(std::int32_t anyOf);
  // Stores a queue-manager call's codes on the object; reason 2009 first
  // disconnects the queue manager (closing its objects), so the codes read
  // afterwards are still the call's.
  void storeCallCodes(std::int32_t completion, std::int32_t reason);

 private:
  friend class IvxQueueManager;

  std::int32_t openOptions_;
  std::int32_t closeOptions_;
  IvxQueueManager* connectionReference_ = nullptr;
  // Links in the connection reference's object list, guarded by its lock.
  IvxObject* previousObject_ = nullptr;
  IvxObject* nextObject_ = nullptr;
  bool inList_ = false;
  std::int32_t objectHandle_ = 0;
  bool open_ = false;
  VXOD descriptor_;
  // Record arrays come from the library's allocator, like every array of
  // the object library.
  struct ArrayDeleter {
    void operator()(void* address) const { IvxErr::operator delete[](address); }
  };
  std::unique_ptr<VXOR[], ArrayDeleter> objectRecords_;
  std::unique_ptr<VXRR[], ArrayDeleter> responseRecords_;
};
