#include "automation/distribution_list.h"

#include <new>
#include <string>

#include "automation/argument_conversions.h"
#include "automation/queue.h"
#include "automation/queue_manager.h"

namespace vx::automation {

// ---------------------------------------------------------------- VXDistributionList

VXDistributionList::VXDistributionList() : VXOleObj(VXClass::distributionList, &list_) {}

VXDistributionList::~VXDistributionList() {
  for (VXDistributionListItem* item = first_; item != nullptr;) {
    VXDistributionListItem* next = item->next_;
    item->list_ = nullptr;
    item->next_ = nullptr;
    item->previous_ = nullptr;
    item = next;
  }
  first_ = nullptr;
}

void VXDistributionList::bindTo(VXQueueManager& manager) {
  connection_ = &manager;
  boundManager_ = &manager.manager();
  list_.setConnectionReference(boundManager_);
}

HRESULT VXDistributionList::GetAlternateUserId(BSTR* result) {
  GetFrame frame(*this, "VXDistributionList::GetAlternateUserId");
  IvxString value = list_.alternateUserId();
  return frame.exitString(value, result);
}

HRESULT VXDistributionList::SetAlternateUserId(BSTR value) {
  MethodFrame frame(*this, "VXDistributionList::SetAlternateUserId", value);
  std::string text;
  GetStringFromBstr(text, value);
  list_.setAlternateUserId(text.c_str());
  return frame.exit();
}

HRESULT VXDistributionList::GetCloseOptions(LONG* result) {
  GetFrame frame(*this, "VXDistributionList::GetCloseOptions");
  *result = list_.closeOptions();
  return frame.exitLong(*result);
}

HRESULT VXDistributionList::SetCloseOptions(LONG value) {
  MethodFrame frame(*this, "VXDistributionList::SetCloseOptions", value);
  list_.setCloseOptions(value);
  return frame.exit();
}

HRESULT VXDistributionList::GetOpenOptions(LONG* result) {
  GetFrame frame(*this, "VXDistributionList::GetOpenOptions");
  *result = list_.openOptions();
  return frame.exitLong(*result);
}

HRESULT VXDistributionList::SetOpenOptions(LONG value) {
  MethodFrame frame(*this, "VXDistributionList::SetOpenOptions", value);
  list_.setOpenOptions(value);
  return frame.exit();
}

HRESULT VXDistributionList::GetIsOpen(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXDistributionList::GetIsOpen");
  return frame.exitBool(list_.openStatus(), result);
}

HRESULT VXDistributionList::GetConnectionReference(IDispatch** result) {
  GetFrame frame(*this, "\"VXDistributionList\"::Get\"ConnectionReference\"");
  {
    GlobalLockGuard global;
    const bool bound = boundManager_ != nullptr && list_.connectionReference() == boundManager_;
    *result = bound ? followLink(connection_) : nullptr;
  }
  return frame.exitObject();
}

HRESULT VXDistributionList::SetConnectionReference(IDispatch* value) {
  MethodFrame frame(*this, "VXDistributionList::SetConnectionReference");
  {
    GlobalLockGuard global;
    VXOleObj* object = fromDispatch(value);
    if (object == nullptr) {
      frame.fail(VXRC_NULL_POINTER);
    } else if (object->objectClass() != VXClass::queueManager) {
      frame.fail(VXRC_OBJECT_TYPE_ERROR);
    } else {
      bindTo(static_cast<VXQueueManager&>(*object));
    }
  }
  return frame.exit();
}

HRESULT VXDistributionList::GetFirstDistributionListItem(IDispatch** result) {
  GetFrame frame(*this, "\"VXDistributionList\"::Get\"FirstDistributionListItem\"");
  {
    GlobalLockGuard global;
    *result = followLink(first_);
  }
  return frame.exitObject();
}

HRESULT VXDistributionList::GetCompletionCode(LONG* result) {
  return getCompletionCode("VXDistributionList::GetCompletionCode", result);
}

HRESULT VXDistributionList::GetReasonCode(LONG* result) {
  return getReasonCode("VXDistributionList::GetReasonCode", result);
}

HRESULT VXDistributionList::GetReasonName(BSTR* result) {
  return getReasonName("VXDistributionList::GetReasonName", result);
}

HRESULT VXDistributionList::ClearErrorCodes() { return clearErrorCodes("VXDistributionList::ClearErrorCodes"); }

HRESULT VXDistributionList::AddDistributionListItem(BSTR queueName, const VARIANT& queueManagerName,
                                                    IDispatch** result) {
  MethodFrame frame(*this, "VXDistributionList::AddDistributionListItem");
  {
    GlobalLockGuard global;
    *result = makeItem(frame, queueName, queueManagerName);
  }
  return frame.exit();
}

VXDistributionListItem* VXDistributionList::makeItem(MethodFrame& frame, BSTR queueName,
                                                     const VARIANT& queueManagerName) {
  std::string name;
  GetStringFromBstr(name, queueName);
  TraceParmString(1, name.c_str());
  TraceParmVariant(2, &queueManagerName);
  std::string managerName;
  const std::int32_t status = GetStringFromVariantOptional(managerName, &queueManagerName);
  if (status != kConverted) {
    frame.fail(status);
    return nullptr;
  }
  auto* item = new (std::nothrow) VXDistributionListItem();
  if (item == nullptr) {
    frame.fail(VXRC_STORAGE_NOT_AVAILABLE);
    return nullptr;
  }
  // The list's own binding decides: a list whose queue manager object is gone
  // has none.
  IvxQueueManager* manager = list_.connectionReference();
  if (manager == nullptr) {
    frame.fail(VXRC_NO_CONNECTION_REFERENCE);
    item->Release();
    return nullptr;
  }
  IvxQueue& queue = item->queue_;
  queue.setConnectionReference(manager);
  queue.setName(name.c_str());
  queue.setOpenOptions(VXOO_OUTPUT);

  item->previous_ = nullptr;
  item->next_ = first_;
  if (first_ != nullptr) first_->previous_ = item;
  first_ = item;
  item->list_ = this;
  queue.setDistributionListReference(&list_);

  if (!managerName.empty()) queue.setQueueManagerName(managerName.c_str());
  list_.copyErrorCodes(queue);
  if (queue.completionCode() == VXCC_FAILED) {
    item->Release();  // its destructor takes it out of both chains
    return nullptr;
  }
  return item;  // the creation reference goes to the caller
}

HRESULT VXDistributionList::Open() {
  MethodFrame frame(*this, "VXDistributionList::Open");
  list_.open();
  return frame.exit();
}

HRESULT VXDistributionList::Close() {
  MethodFrame frame(*this, "VXDistributionList::Close");
  list_.close();
  return frame.exit();
}

HRESULT VXDistributionList::Put(const VARIANT& message, const VARIANT& options) {
  MethodFrame frame(*this, "VXDistributionList::Put");
  {
    // No item joins, leaves or is bound while the records are built from
    // the members and taken apart again.
    GlobalLockGuard global;
    putWithArguments(frame, list_, message, options, "msg for VXDistributionList::Put",
                     "PMO for VXDistributionList::Put");
  }
  return frame.exit();
}

// ---------------------------------------------------------------- VXDistributionListItem

VXDistributionListItem::VXDistributionListItem() : VXOleObj(VXClass::distributionListItem, &queue_) {}

VXDistributionListItem::~VXDistributionListItem() {
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (list_ != nullptr && list_->first_ == this) list_->first_ = next_;
  list_ = nullptr;
  next_ = nullptr;
  previous_ = nullptr;
}

HRESULT VXDistributionListItem::linkGet(const char* label, Link link, IDispatch** result) {
  GetFrame frame(*this, label);
  {
    GlobalLockGuard global;
    VXOleObj* target = link == Link::list ? static_cast<VXOleObj*>(list_)
                       : link == Link::next ? static_cast<VXOleObj*>(next_)
                                            : static_cast<VXOleObj*>(previous_);
    *result = followLink(target);
  }
  return frame.exitObject();
}

HRESULT VXDistributionListItem::GetDistributionList(IDispatch** result) {
  return linkGet("\"VXDistributionListItem\"::Get\"GetDistributionList\"", Link::list, result);
}

HRESULT VXDistributionListItem::GetNextDistributionListItem(IDispatch** result) {
  return linkGet("\"VXDistributionListItem\"::Get\"NextDistributionListItem\"", Link::next, result);
}

HRESULT VXDistributionListItem::GetPreviousDistributionListItem(IDispatch** result) {
  return linkGet("\"VXDistributionListItem\"::Get\"PreviousDistributionListItem\"", Link::previous, result);
}

HRESULT VXDistributionListItem::bytesGet(const char* label, TrackingField field, BSTR* result) {
  GetFrame frame(*this, label);
  return frame.exitBstr(GetTrackingBytes(queue_, field, result));
}

HRESULT VXDistributionListItem::bytesSet(const char* label, TrackingField field, BSTR value) {
  MethodFrame frame(*this, label, value);
  const std::int32_t status = SetTrackingBytes(queue_, field, value);
  if (status != kConverted) frame.fail(status);
  return frame.exit();
}

HRESULT VXDistributionListItem::hexGet(const char* label, TrackingField field, BSTR* result) {
  GetFrame frame(*this, label);
  return frame.exitBstr(GetTrackingHex(queue_, field, result));
}

HRESULT VXDistributionListItem::hexSet(const char* label, TrackingField field, BSTR value) {
  MethodFrame frame(*this, label, value);
  const std::int32_t status = SetTrackingHex(queue_, field, value);
  if (status != kConverted) frame.fail(status);
  return frame.exit();
}

#define VX_TRACKING_FIELD(Property, field)                                                              \
  HRESULT VXDistributionListItem::Get##Property(BSTR* result) {                                         \
    return bytesGet("VXDistributionListItem::Get" #Property, TrackingField::field, result);             \
  }                                                                                                     \
  HRESULT VXDistributionListItem::Set##Property(BSTR value) {                                           \
    return bytesSet("VXDistributionListItem::Set" #Property, TrackingField::field, value);              \
  }                                                                                                     \
  HRESULT VXDistributionListItem::Get##Property##Hex(BSTR* result) {                                    \
    return hexGet("VXDistributionListItem::Get" #Property "Hex", TrackingField::field, result);         \
  }                                                                                                     \
  HRESULT VXDistributionListItem::Set##Property##Hex(BSTR value) {                                      \
    return hexSet("VXDistributionListItem::Set" #Property "Hex", TrackingField::field, value);          \
  }

VX_TRACKING_FIELD(AccountingToken, accountingToken)
VX_TRACKING_FIELD(CorrelationId, correlationId)
VX_TRACKING_FIELD(GroupId, groupId)
VX_TRACKING_FIELD(MessageId, messageId)

#undef VX_TRACKING_FIELD

HRESULT VXDistributionListItem::GetFeedback(LONG* result) {
  GetFrame frame(*this, "VXDistributionListItem::GetFeedback");
  *result = queue_.feedback();
  return frame.exitLong(*result);
}

HRESULT VXDistributionListItem::SetFeedback(LONG value) {
  MethodFrame frame(*this, "VXDistributionListItem::SetFeedback", value);
  queue_.setFeedback(value);
  return frame.exit();
}

HRESULT VXDistributionListItem::GetQueueManagerName(BSTR* result) {
  GetFrame frame(*this, "VXDistributionListItem::GetQueueManagerName");
  IvxString value = queue_.queueManagerName();
  return frame.exitString(value, result);
}

HRESULT VXDistributionListItem::SetQueueManagerName(BSTR value) {
  MethodFrame frame(*this, "VXDistributionListItem::SetQueueManagerName", value);
  std::string text;
  GetStringFromBstr(text, value);
  queue_.setQueueManagerName(text.c_str());
  return frame.exit();
}

HRESULT VXDistributionListItem::GetQueueName(BSTR* result) {
  GetFrame frame(*this, "VXDistributionListItem::GetQueueName");
  IvxString value = queue_.name();
  return frame.exitString(value, result);
}

HRESULT VXDistributionListItem::SetQueueName(BSTR value) {
  MethodFrame frame(*this, "VXDistributionListItem::SetQueueName", value);
  std::string text;
  GetStringFromBstr(text, value);
  queue_.setName(text.c_str());
  return frame.exit();
}

HRESULT VXDistributionListItem::GetCompletionCode(LONG* result) {
  return getCompletionCode("VXDistributionListItem::GetCompletionCode", result);
}

HRESULT VXDistributionListItem::GetReasonCode(LONG* result) {
  return getReasonCode("VXDistributionListItem::GetReasonCode", result);
}

HRESULT VXDistributionListItem::GetReasonName(BSTR* result) {
  return getReasonName("VXDistributionListItem::GetReasonName", result);
}

HRESULT VXDistributionListItem::ClearErrorCodes() { return clearErrorCodes("VXDistributionListItem::ClearErrorCodes"); }

}  // namespace vx::automation
