/*
 * Opens, closes, inquires and sets a queue-manager object through the traced binding calls,
 * leaving each outcome as codes on the object. open() readies the connection and the descriptor
 * and obtains the handle that the other three use; inquire and set first ask openedFor whether the
 * object is open with the needed option. A call that reports a broken connection also disconnects
 * the queue manager, through storeCallCodes. Binding to a queue manager selects the connection, so
 * leaving one closes an open object while that connection is still known. The record arrays for
 * several destinations are addressed from the same descriptor and must be in place before open().
 */
#include "objectlib/object.h"

#include <cstring>
#include <new>
#include <string>

#include "binding/records.h"
#include "binding/traced_calls.h"
#include "objectlib/method_trace.h"
#include "objectlib/queue_manager.h"
#include "support/trace.h"

namespace {

constexpr int kOpenMethod = 25;
constexpr int kCloseMethod = 22;
constexpr int kInquireMethod = 24;
constexpr int kSetMethod = 27;

// Used for diagnostic texts only; the result is a copy, since the IvxString it is built from ends
// with this function.
std::string descriptorName(const VXOD& od) {
  IvxString n = IvxString::fromField(od.Name, sizeof od.Name);
  return std::string(n.text());
}

bool allZero(const unsigned char* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

// With the default options an opened object can be inquired at once, while set() fails with
// VXRC_INCONSISTENT_OPEN_OPTIONS until setOpenOptions has added VXOO_SET before the open.
IvxObject::IvxObject() : openOptions_(VXOO_INQUIRE), closeOptions_(VXCO_NONE), descriptor_(vx::binding::defaultOD()) {}

IvxObject::~IvxObject() { setConnectionReference(nullptr); }

// The codes arrive by value, so they survive whatever the disconnect writes to this object.
// Callers clear or leave unset open_ before reporting a failed open or close, so a nested close()
// on this object returns at once.
void IvxObject::storeCallCodes(std::int32_t completion, std::int32_t reason) {
  // The disconnect of a broken connection closes this object and, for the
  // queue-manager object, leaves its own codes; the call's codes are stored
  // after it so that the failure is what the caller reads.
  if (reason == VXRC_CONNECTION_BROKEN && connectionReference_ != nullptr) connectionReference_->disconnect();
  setReasonCode(reason);
  setCompletionCode(completion);
}

bool IvxObject::failWith(std::int32_t reason) {
  setReasonCode(reason);
  setCompletionCode(VXCC_FAILED);
  return false;
}

bool IvxObject::open() {
  // The guard is declared first so that it is destroyed last and its exit record sees the final
  // reason code on each return path.
  ivx::MethodTrace trace(kOpenMethod, *this);
  if (open_) return true;
  IvxQueueManager* manager = connectionReference_;
  if (manager == nullptr) {
    return fail(VXCC_FAILED, VXRC_NO_CONNECTION_REFERENCE, "IvxObject::open", "no connection reference");
  }
  // connect() is tried only when there is no connection. Its failure is recorded on the manager,
  // so the codes are copied for a caller that looks only at this object.
  if (!manager->connectionStatus() && !manager->connect()) {
    copyErrorCodes(*manager);
    return false;
  }
  if (!openInformationPrepare()) return false;

  // The queue manager is always opened under an empty name; its own name is
  // kept aside and put back after the call.
  const bool isManager = descriptor_.ObjectType == VXOT_Q_MGR;
  char keptName[sizeof descriptor_.Name];
  if (isManager) {
    std::memcpy(keptName, descriptor_.Name, sizeof keptName);
    std::memset(descriptor_.Name, 0, sizeof descriptor_.Name);
  }

  // The highest need wins: three object records alone give version 2, but the same records
  // together with VXOO_RESOLVE_NAMES give version 3. The version is worked out afresh on each
  // open, so one left by an earlier attempt has no effect.
  const bool resolve = (openOptions_ & VXOO_RESOLVE_NAMES) != 0;
  if (resolve || !allZero(descriptor_.AlternateSecurityId, sizeof descriptor_.AlternateSecurityId)) {
    descriptor_.Version = VXOD_VERSION_3;
  } else if (descriptor_.RecordCount != 0) {
    descriptor_.Version = VXOD_VERSION_2;
  } else {
    descriptor_.Version = VXOD_VERSION_1;
  }
  // VXOO_RESOLVE_NAMES has done its work in choosing the version and is masked out. The changes
  // are made to a local copy, so openOptions() still returns what the caller set.
  std::int32_t options = openOptions_ & ~VXOO_RESOLVE_NAMES;
  // An identifier of blanks reads as none, so it asks for no authority.
  if (alternateUserId().length() != 0) options |= VXOO_ALTERNATE_USER_AUTHORITY;

  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  vx::binding::tracedVXOPEN(manager->connectionHandle(), &descriptor_, options, &objectHandle_, &completion, &reason);
  // Set before the collect hook runs, so an override can read the outcome of the call from the
  // object.
  setReasonCode(reason);
  setCompletionCode(completion);

  // The name goes back before the hook and the diagnostic texts below, which would otherwise see
  // an empty one.
  if (isManager) std::memcpy(descriptor_.Name, keptName, sizeof keptName);
  openInformationCollect();

  if (completion == VXCC_OK) {
    open_ = true;
  } else if (completion == VXCC_WARNING) {
    const std::string text = "reason code " + std::to_string(reason) + " on VXOPEN for " + descriptorName(descriptor_) + "\n";
    ivxDiagnostic("IvxObject::open", IvxSeverity::warning, text.c_str());
    open_ = true;
  } else {
    std::string text = "reason code " + std::to_string(reason) + " on VXOPEN for " + descriptorName(descriptor_);
    if (reason == VXRC_OBJECT_IN_USE) text += ", object in use";
    if (reason == VXRC_UNKNOWN_OBJECT_NAME) text += ", unknown object";
    text += "\n";
    ivxDiagnostic("IvxObject::open", IvxSeverity::error, text.c_str());
    // The handle is reset and open_ is still false before storeCallCodes, which may disconnect and
    // have this object closed. Storing the codes again also replaces any that the hook left.
    objectHandle_ = 0;
    storeCallCodes(completion, reason);
  }
  return open_;
}

bool IvxObject::close() {
  ivx::MethodTrace trace(kCloseMethod, *this);
  if (!open_) return true;
  IvxQueueManager* manager = connectionReference_;
  if (manager == nullptr) {
    fail(VXCC_FAILED, VXRC_NO_CONNECTION_REFERENCE, "IvxObject::close", "no connection reference");
    // open_ is still true here, so this returns false and the object keeps its handle.
    return !open_;
  }
  if (!manager->connectionStatus()) {
    fail(VXCC_FAILED, VXRC_INCONSISTENT_OBJECT_STATE, "IvxObject::close", "inconsistent object state");
    return !open_;
  }
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  vx::binding::tracedVXCLOSE(manager->connectionHandle(), &objectHandle_, closeOptions_, &completion, &reason);
  // The state is cleared before the codes are stored: with reason 2009 storeCallCodes disconnects
  // the queue manager, and a close() reached from there must find nothing left to close.
  open_ = false;
  objectHandle_ = 0;
  storeCallCodes(completion, reason);
  return !open_;
}

bool IvxObject::setOpenOptions(std::int32_t options) {
  if (open_) return fail(VXCC_FAILED, VXRC_ATTRIBUTE_LOCKED, "IvxObject::setOpenOptions", "attribute locked");
  openOptions_ = options;
  return true;
}

// Goes through the virtual overload, so a deriving class that overrides it changes the result here
// too.
IvxString IvxObject::name() {
  IvxString out;
  name(out);
  return out;
}

void IvxObject::name(IvxString& out) { out = IvxString::fromField(descriptor_.Name, sizeof descriptor_.Name); }

IvxString IvxObject::description() {
  IvxString out;
  description(out);
  return out;
}

void IvxObject::description(IvxString& out) { out = IvxString(); }

// A queue-manager object may be connected without being open, so open_ alone would not protect its
// name; other objects are locked by open_ only.
bool IvxObject::setName(const char* text) {
  const bool managerConnected = descriptor_.ObjectType == VXOT_Q_MGR && connectionReference_ != nullptr &&
                                connectionReference_->connectionStatus();
  if (open_ || managerConnected) {
    return fail(VXCC_FAILED, VXRC_ATTRIBUTE_LOCKED, "IvxObject::setName", "attribute locked");
  }
  IvxString::copy(descriptor_.Name, sizeof descriptor_.Name, text, '\0');
  return true;
}

IvxString IvxObject::alternateUserId() const {
  return IvxString::fromField(descriptor_.AlternateUserId, sizeof descriptor_.AlternateUserId);
}

bool IvxObject::setAlternateUserId(const char* text) {
  if (open_) return fail(VXCC_FAILED, VXRC_ATTRIBUTE_LOCKED, "IvxObject::setAlternateUserId", "attribute locked");
  IvxString::copy(descriptor_.AlternateUserId, sizeof descriptor_.AlternateUserId, text, '\0');
  return true;
}

std::int32_t IvxObject::connectionHandle() const {
  return connectionReference_ == nullptr ? 0 : connectionReference_->connectionHandle();
}

void IvxObject::setConnectionReference(IvxQueueManager* manager) {
  if (manager == connectionReference_) return;
  // close() needs the old reference for its connection handle, so it runs before the reference
  // changes. An object outside a list, such as a queue manager that refers to itself, skips both
  // steps.
  if (connectionReference_ != nullptr && inList_) {
    if (open_) close();
    connectionReference_->unlinkObject(*this);
  }
  connectionReference_ = manager;
  if (manager != nullptr && manager != this) manager->appendObject(*this);
}

bool IvxObject::openedFor(std::int32_t anyOf) {
  if (!open_) return failWith(VXRC_NOT_OPEN);
  // One common bit is enough; with several options in anyOf the object need not have been opened
  // with all of them.
  if ((openOptions_ & anyOf) == 0) return failWith(VXRC_INCONSISTENT_OPEN_OPTIONS);
  return true;
}

bool IvxObject::inquire(std::int32_t selector, std::int32_t& value) {
  ivx::MethodTrace trace(kInquireMethod, *this);
  // Set before the first check, so a refusal without any call also leaves the undefined value.
  value = VXIAV_UNDEFINED;
  if (!openedFor(VXOO_INQUIRE)) return false;
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  std::int32_t result = VXIAV_UNDEFINED;
  vx::binding::tracedVXINQ(connectionHandle(), objectHandle_, 1, &selector, 1, &result, 0, nullptr, &completion,
                           &reason);
  storeCallCodes(completion, reason);
  if (completion == VXCC_FAILED) return false;
  value = result;
  return true;
}

bool IvxObject::inquire(std::int32_t selector, char* buffer, std::int32_t length) {
  ivx::MethodTrace trace(kInquireMethod, *this);
  if (!openedFor(VXOO_INQUIRE)) return false;
  // A null buffer is accepted with length 0, where nothing is copied. A negative length is refused
  // here, before it could be converted to a huge size.
  if (length < 0 || (length > 0 && buffer == nullptr)) return failWith(VXRC_NULL_POINTER);
  // The call writes into a scratch buffer so that a failed inquiry leaves the
  // caller's buffer untouched, as promised.
  std::unique_ptr<char[]> scratch(new (std::nothrow) char[length > 0 ? length : 1]);
  if (!scratch) return failWith(VXRC_STORAGE_NOT_AVAILABLE);
  // The scratch buffer starts with the caller's bytes, so any that a successful call does not
  // write keep their old content after the copy back.
  if (length > 0) std::memcpy(scratch.get(), buffer, static_cast<std::size_t>(length));
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  vx::binding::tracedVXINQ(connectionHandle(), objectHandle_, 1, &selector, 0, nullptr, length, scratch.get(),
                           &completion, &reason);
  storeCallCodes(completion, reason);
  if (completion == VXCC_FAILED) return false;
  if (length > 0) std::memcpy(buffer, scratch.get(), static_cast<std::size_t>(length));
  return true;
}

bool IvxObject::set(std::int32_t selector, std::int32_t value) {
  ivx::MethodTrace trace(kSetMethod, *this);
  // Options are tested as given at open time, since setOpenOptions refuses changes while the
  // object is open.
  if (!openedFor(VXOO_SET)) return false;
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  vx::binding::tracedVXSET(connectionHandle(), objectHandle_, 1, &selector, 1, &value, 0, nullptr, &completion,
                           &reason);
  storeCallCodes(completion, reason);
  return completion != VXCC_FAILED;
}

bool IvxObject::set(std::int32_t selector, const char* text, std::int32_t length) {
  ivx::MethodTrace trace(kSetMethod, *this);
  if (!openedFor(VXOO_SET)) return false;
  if (length < 0) return failWith(VXRC_NULL_POINTER);
  // At least one byte is allocated, so the call gets a valid address even for length 0.
  std::unique_ptr<char[]> value(new (std::nothrow) char[length > 0 ? length : 1]);
  if (!value) return failWith(VXRC_STORAGE_NOT_AVAILABLE);
  IvxString::copy(value.get(), static_cast<std::uint32_t>(length), text, '\0');
  std::int32_t completion = VXCC_OK;
  std::int32_t reason = VXRC_NONE;
  vx::binding::tracedVXSET(connectionHandle(), objectHandle_, 1, &selector, 0, nullptr, length, value.get(),
                           &completion, &reason);
  storeCallCodes(completion, reason);
  return completion != VXCC_FAILED;
}

bool IvxObject::allocateRecords(std::int32_t count, bool withResponses) {
  // The old records go first, so after a failure or a count of 0 or less the descriptor addresses
  // none and RecordCount is 0.
  releaseRecords();
  if (count <= 0) return true;
  const auto n = static_cast<std::size_t>(count);
  std::unique_ptr<VXOR[], ArrayDeleter> objects(static_cast<VXOR*>(IvxErr::operator new[](n * sizeof(VXOR))));
  std::unique_ptr<VXRR[], ArrayDeleter> responses;
  // Both arrays stay in local owners until both exist; if the second allocation fails, the first
  // is freed on return and the descriptor is untouched.
  if (objects && withResponses) responses.reset(static_cast<VXRR*>(IvxErr::operator new[](n * sizeof(VXRR))));
  if (!objects || (withResponses && !responses)) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxObject::allocateRecords", "storage not available");
  }
  std::memset(objects.get(), 0, n * sizeof(VXOR));
  if (responses) std::memset(responses.get(), 0, n * sizeof(VXRR));
  objectRecords_ = std::move(objects);
  responseRecords_ = std::move(responses);
  descriptor_.RecordCount = count;
  descriptor_.ObjectRecordAddress = objectRecords_.get();
  // Null when no responses were asked for, which makes loadResponse do nothing.
  descriptor_.ResponseRecordAddress = responseRecords_.get();
  return true;
}

void IvxObject::releaseRecords() {
  // The descriptor is cleared before the arrays are freed, so it never holds the address of freed
  // records.
  descriptor_.ObjectRecordAddress = nullptr;
  descriptor_.ResponseRecordAddress = nullptr;
  descriptor_.RecordCount = 0;
  objectRecords_.reset();
  responseRecords_.reset();
}

void IvxObject::setObjectRecord(std::int32_t index, const IvxObject& queue) {
  // Index 1 is element 0; with RecordCount 3, indexes 1 to 3 are accepted, while 0 and 4 are
  // ignored.
  if (!objectRecords_ || index < 1 || index > descriptor_.RecordCount) return;
  VXOR& record = objectRecords_[static_cast<std::size_t>(index - 1)];
  // Raw fixed-width copies keep the padding as it stands. They are a snapshot: renaming the queue
  // later does not change the record.
  std::memcpy(record.QueueName, queue.descriptor_.Name, sizeof record.QueueName);
  std::memcpy(record.QueueManagerName, queue.descriptor_.QueueManagerName, sizeof record.QueueManagerName);
}

void IvxObject::loadResponse(std::int32_t index, IvxError& target) const {
  if (!responseRecords_ || index < 1 || index > descriptor_.RecordCount) return;
  const VXRR& record = responseRecords_[static_cast<std::size_t>(index - 1)];
  target.setReasonCode(record.ReasonCode);
  target.setCompletionCode(record.CompletionCode);
}
