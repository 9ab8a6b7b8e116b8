/*
 * Presents a distribution list and its items as automation objects, each wrapping an
 * object-library object that holds the real properties and codes. The items form a doubly linked
 * chain headed by first_, with a pointer back to the list. These links own nothing: clients hold
 * the references, so either side may go first and each destructor detaches itself from the other.
 * Members that follow or extend the chain hold the global lock while they do so, and Put holds it
 * for the whole operation.
 */
#include "automation/distribution_list.h"

#include <new>
#include <string>

#include "automation/argument_conversions.h"
#include "automation/property_frames.h"
#include "automation/queue.h"
#include "automation/queue_manager.h"

namespace vx::automation {

// ---------------------------------------------------------------- VXDistributionList

VXDistributionList::VXDistributionList() : VXOleObj(VXClass::distributionList, &list_) {}

// Clients may still hold items when the list goes. Clearing list_ keeps a later item destructor
// from writing to first_ of a destroyed list, and clearing the neighbours turns each item into a
// lone one.
VXDistributionList::~VXDistributionList() {
  for (VXDistributionListItem* item = first_; item != nullptr;) {
    // Read before the links are cleared, or the walk would end after the first item.
    VXDistributionListItem* next = item->next_;
    item->list_ = nullptr;
    item->next_ = nullptr;
    item->previous_ = nullptr;
    item = next;
  }
  first_ = nullptr;
}

void VXDistributionList::bindTo(VXQueueManager& manager) { connection_.bind(manager, list_); }

HRESULT VXDistributionList::GetAlternateUserId(BSTR* result) {
  return stringGet(*this, "VXDistributionList::GetAlternateUserId", [this] { return list_.alternateUserId(); }, result);
}

HRESULT VXDistributionList::SetAlternateUserId(BSTR value) {
  return stringSet(*this, "VXDistributionList::SetAlternateUserId",
                   [this](const char* text) { list_.setAlternateUserId(text); }, value);
}

HRESULT VXDistributionList::GetCloseOptions(LONG* result) {
  return longGet(*this, "VXDistributionList::GetCloseOptions", [this] { return list_.closeOptions(); }, result);
}

HRESULT VXDistributionList::SetCloseOptions(LONG value) {
  return longSet(*this, "VXDistributionList::SetCloseOptions", [this](LONG v) { list_.setCloseOptions(v); }, value);
}

HRESULT VXDistributionList::GetOpenOptions(LONG* result) {
  return longGet(*this, "VXDistributionList::GetOpenOptions", [this] { return list_.openOptions(); }, result);
}

HRESULT VXDistributionList::SetOpenOptions(LONG value) {
  return longSet(*this, "VXDistributionList::SetOpenOptions", [this](LONG v) { list_.setOpenOptions(v); }, value);
}

HRESULT VXDistributionList::GetIsOpen(VARIANT_BOOL* result) {
  GetFrame frame(*this, "VXDistributionList::GetIsOpen");
  return frame.exitBool(list_.openStatus(), result);
}

HRESULT VXDistributionList::GetConnectionReference(IDispatch** result) {
  return connection_.get(*this, "\"VXDistributionList\"::Get\"ConnectionReference\"", list_, result);
}

HRESULT VXDistributionList::SetConnectionReference(IDispatch* value) {
  return connection_.set(*this, "VXDistributionList::SetConnectionReference", list_, value);
}

HRESULT VXDistributionList::GetFirstDistributionListItem(IDispatch** result) {
  GetFrame frame(*this, "\"VXDistributionList\"::Get\"FirstDistributionListItem\"");
  {
    // Covers both reading first_ and turning it into the result, so the chain cannot change in
    // between under another holder of the lock. The inner scope releases it before the frame
    // exits.
    GlobalLockGuard global;
    *result = followLink(first_);
  }
  return frame.exitObject();
}

VX_ERROR_CODE_MEMBERS(VXDistributionList, reasonCode)

HRESULT VXDistributionList::AddDistributionListItem(BSTR queueName, const VARIANT& queueManagerName,
                                                    IDispatch** result) {
  MethodFrame frame(*this, "VXDistributionList::AddDistributionListItem");
  {
    // Held for the whole of makeItem, so other lock holders never see an item that is half linked
    // or half configured.
    GlobalLockGuard global;
    *result = makeItem(frame, queueName, queueManagerName);
  }
  return frame.exit();
}

// Requires the global lock, which AddDistributionListItem takes. A null return means failure, with
// the codes already set on the list.
VXDistributionListItem* VXDistributionList::makeItem(MethodFrame& frame, BSTR queueName,
                                                     const VARIANT& queueManagerName) {
  std::string name;
  GetStringFromBstr(name, queueName);
  TraceParmString(1, name.c_str());
  TraceParmVariant(2, &queueManagerName);
  std::string managerName;
  const std::int32_t status = GetStringFromVariantOptional(managerName, &queueManagerName);
  // Checked before anything is allocated, so an unusable argument leaves nothing to undo. An
  // omitted name is no failure; it arrives as "".
  if (status != kConverted) {
    frame.fail(status);
    return nullptr;
  }
  // The nothrow form turns a failed allocation into a reason code instead of an exception leaving
  // an automation call.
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
    // The item has not joined the chain yet, so releasing it just destroys it and the list is
    // unchanged.
    item->Release();
    return nullptr;
  }
  IvxQueue& queue = item->queue_;
  queue.setConnectionReference(manager);
  queue.setName(name.c_str());
  queue.setOpenOptions(VXOO_OUTPUT);

  // New items go in at the head. After adding A and then B, first_ is B, B's next_ is A and A's
  // previous_ is B, so FirstDistributionListItem returns the newest item and Next leads to older
  // ones.
  item->previous_ = nullptr;
  item->next_ = first_;
  if (first_ != nullptr) first_->previous_ = item;
  first_ = item;
  item->list_ = this;
  // Membership is recorded twice: the links above serve the automation objects, and this call ties
  // the library queue to the library list.
  queue.setDistributionListReference(&list_);

  // An empty name is not passed on, so leaving the argument out and giving "" have the same
  // effect.
  if (!managerName.empty()) queue.setQueueManagerName(managerName.c_str());
  // The setters above leave their codes on the item's queue, while the caller looks at the list.
  // Copying must happen before the release below, which would take the codes away with the queue.
  list_.copyErrorCodes(queue);
  // Only a failed completion discards the item; with any lesser completion code the caller still
  // receives it.
  if (queue.completionCode() == VXCC_FAILED) {
    item->Release();  // its destructor takes it out of both chains
    return nullptr;
  }
  return item;  // the creation reference goes to the caller
}

HRESULT VXDistributionList::Open() {
  MethodFrame frame(*this, "VXDistributionList::Open");
  // Nothing is checked here after the call; the frame's exit() alone decides the HRESULT, and
  // Close works the same way.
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

// Joins the neighbours around the item: in A, B, C, destroying B makes A's next_ C and C's
// previous_ A. When the item is the head, first_ moves on to next_. If the list went first, all
// three links are already null and nothing is touched.
VXDistributionListItem::~VXDistributionListItem() {
  if (previous_ != nullptr) previous_->next_ = next_;
  if (next_ != nullptr) next_->previous_ = previous_;
  if (list_ != nullptr && list_->first_ == this) list_->first_ = next_;
  list_ = nullptr;
  next_ = nullptr;
  previous_ = nullptr;
}

// Shared by the three navigation properties, which differ only in label and link. A null link, as
// at either end of the chain or once the list is gone, is handed to followLink like any other.
HRESULT VXDistributionListItem::linkGet(const char* label, Link link, IDispatch** result) {
  GetFrame frame(*this, label);
  {
    GlobalLockGuard global;
    // The casts bring the list and item pointers to their common base, which the conditional
    // expression needs to have a single type.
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

// The tracking fields are kept in the item's own queue_, so each destination has its own values,
// separate from those of the other items.
VX_TRACKING_FIELD_MEMBERS(VXDistributionListItem, AccountingToken, accountingToken, queue_)
VX_TRACKING_FIELD_MEMBERS(VXDistributionListItem, CorrelationId, correlationId, queue_)
VX_TRACKING_FIELD_MEMBERS(VXDistributionListItem, GroupId, groupId, queue_)
VX_TRACKING_FIELD_MEMBERS(VXDistributionListItem, MessageId, messageId, queue_)

HRESULT VXDistributionListItem::GetFeedback(LONG* result) {
  return longGet(*this, "VXDistributionListItem::GetFeedback", [this] { return queue_.feedback(); }, result);
}

HRESULT VXDistributionListItem::SetFeedback(LONG value) {
  return longSet(*this, "VXDistributionListItem::SetFeedback", [this](LONG v) { queue_.setFeedback(v); }, value);
}

HRESULT VXDistributionListItem::GetQueueManagerName(BSTR* result) {
  return stringGet(*this, "VXDistributionListItem::GetQueueManagerName",
                   [this] { return queue_.queueManagerName(); }, result);
}

HRESULT VXDistributionListItem::SetQueueManagerName(BSTR value) {
  return stringSet(*this, "VXDistributionListItem::SetQueueManagerName",
                   [this](const char* text) { queue_.setQueueManagerName(text); }, value);
}

HRESULT VXDistributionListItem::GetQueueName(BSTR* result) {
  return stringGet(*this, "VXDistributionListItem::GetQueueName", [this] { return queue_.name(); }, result);
}

// Renames the wrapped queue in place through the same setter that makeItem uses; the item keeps
// its position in the chain.
HRESULT VXDistributionListItem::SetQueueName(BSTR value) {
  return stringSet(*this, "VXDistributionListItem::SetQueueName",
                   [this](const char* text) { queue_.setName(text); }, value);
}

VX_ERROR_CODE_MEMBERS(VXDistributionListItem, reasonCode)

}  // namespace vx::automation
