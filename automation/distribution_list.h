// VXDistributionList and VXDistributionListItem: one message to many queues.
//
// A client asks a queue manager for a list (AddDistributionList), adds one
// item per destination queue (AddDistributionListItem), opens the list, puts
// messages to it and reads each item's own completion and reason code, and
// the identifiers the queue manager chose for its queue, after each open and
// put. Items come only from their list; the list comes from a queue manager
// or from its class object.
//
// Links: a list holds its queue manager object and its first item, an item
// its list and its neighbours, all without counting them. The automation
// chain runs from the newest item to the oldest (FirstDistributionListItem is
// the item added last); the library list's members run the other way and fix
// the order of the per-destination records. An item stays in both chains
// exactly as long as it and its list exist: releasing an item takes it out
// (its neighbours are joined), releasing a list leaves each remaining item
// without list and neighbours, and releasing the queue manager object leaves
// the list and the items unbound (Open then gives 6109, Put 6125). No link
// ever reads as an object that is gone.
//
// Thread-safety: as every automation object (ole_object.h). The links are
// read and written only under the global lock; both classes are link targets
// whose last release happens under it (VXOleObj::Release).
// AddDistributionListItem, the list's ConnectionReference write and its Put
// hold the global lock for their whole run.
#pragma once

#include "automation/ole_object.h"
#include "objectlib/distribution_list.h"
#include "automation/queue.h"

namespace vx::automation {

class VXQueueManager;
class VXDistributionListItem;

namespace detail {
// The library list ahead of the object base, as the queue's (queue.h).
struct DistributionListHolder {
  IvxDistributionList list_;
};
}  // namespace detail

class VXDistributionList final : private detail::DistributionListHolder, public VXOleObj {
 public:
  // A list with no items, closed, open options VXOO_INQUIRE, not bound.
  VXDistributionList();
  // Leaves every remaining item without list and neighbours.
  // REQUIRES: the global lock is held (the last Release holds it).
  ~VXDistributionList() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  // Records `manager` as the connection reference and binds the library list
  // to its queue manager. REQUIRES: the global lock is held.
  void bindTo(VXQueueManager& manager);

  HRESULT GetAlternateUserId(BSTR* result);
  HRESULT SetAlternateUserId(BSTR value);
  HRESULT GetCloseOptions(LONG* result);
  HRESULT SetCloseOptions(LONG value);
  HRESULT GetCompletionCode(LONG* result);
  // The queue manager object while the list is still bound to it, else none.
  HRESULT GetConnectionReference(IDispatch** result);
  // 6108 for no object or another component's, 2043 for another class.
  HRESULT SetConnectionReference(IDispatch* value);
  HRESULT GetFirstDistributionListItem(IDispatch** result);
  HRESULT GetIsOpen(VARIANT_BOOL* result);
  HRESULT GetOpenOptions(LONG* result);
  HRESULT SetOpenOptions(LONG value);
  HRESULT GetReasonCode(LONG* result);
  HRESULT GetReasonName(BSTR* result);
  // A new item for `queueName` (on the optional queue manager), first in the
  // chain and last among the library list's members; the list is closed.
  // None with 6109 when the list is not bound, 2043 when the queue-manager
  // name is not a string.
  HRESULT AddDistributionListItem(BSTR queueName, const VARIANT& queueManagerName, IDispatch** result);
  HRESULT ClearErrorCodes();
  HRESULT Close();
  // Opens every item's queue in one open (6126 without items); each item
  // then shows its own codes of the open.
  HRESULT Open();
  // One put to every item (the arguments as VXQueue::Put); each item then
  // shows its own codes and identifiers.
  HRESULT Put(const VARIANT& message, const VARIANT& options);

 private:
  friend class VXDistributionListItem;

  // AddDistributionListItem's work under the global lock.
  VXDistributionListItem* makeItem(MethodFrame& frame, BSTR queueName, const VARIANT& queueManagerName);

  QueueManagerLink connection_;
  // Guarded by the global lock.
  VXDistributionListItem* first_ = nullptr;
};

class VXDistributionListItem final : private detail::QueueHolder, public VXOleObj {
 public:
  // An item of no list, with all-zero identifiers, feedback 0 and codes 0.
  VXDistributionListItem();
  // Leaves the chain (its neighbours are joined); the library queue then
  // leaves the library list, closing it.
  // REQUIRES: the global lock is held (the last Release holds it).
  ~VXDistributionListItem() override;
  const vx::runtime::server::DispatchMap& dispatchMap() const override;

  HRESULT GetAccountingToken(BSTR* result);
  HRESULT SetAccountingToken(BSTR value);
  HRESULT GetAccountingTokenHex(BSTR* result);
  HRESULT SetAccountingTokenHex(BSTR value);
  HRESULT GetCompletionCode(LONG* result);
  HRESULT GetCorrelationId(BSTR* result);
  HRESULT SetCorrelationId(BSTR value);
  HRESULT GetCorrelationIdHex(BSTR* result);
  HRESULT SetCorrelationIdHex(BSTR value);
  // The owning list, or none once it is gone.
  HRESULT GetDistributionList(IDispatch** result);
  HRESULT GetFeedback(LONG* result);
  HRESULT SetFeedback(LONG value);
  HRESULT GetGroupId(BSTR* result);
  HRESULT SetGroupId(BSTR value);
  HRESULT GetGroupIdHex(BSTR* result);
  HRESULT SetGroupIdHex(BSTR value);
  HRESULT GetMessageId(BSTR* result);
  HRESULT SetMessageId(BSTR value);
  HRESULT GetMessageIdHex(BSTR* result);
  HRESULT SetMessageIdHex(BSTR value);
  // The item added before this one, and the one added after it.
  HRESULT GetNextDistributionListItem(IDispatch** result);
  HRESULT GetPreviousDistributionListItem(IDispatch** result);
  HRESULT GetQueueManagerName(BSTR* result);
  HRESULT SetQueueManagerName(BSTR value);
  HRESULT GetQueueName(BSTR* result);
  HRESULT SetQueueName(BSTR value);
  HRESULT GetReasonCode(LONG* result);
  HRESULT GetReasonName(BSTR* result);
  HRESULT ClearErrorCodes();

 private:
  friend class VXDistributionList;

  enum class Link { list, next, previous };
  HRESULT linkGet(const char* label, Link link, IDispatch** result);

  // Guarded by the global lock.
  VXDistributionList* list_ = nullptr;
  VXDistributionListItem* next_ = nullptr;
  VXDistributionListItem* previous_ = nullptr;
};

}  // namespace vx::automation
