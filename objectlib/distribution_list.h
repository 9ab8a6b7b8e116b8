// A distribution list: one open and one put that reach many queues.
//
// IvxDistributionList is a queue whose members are other IvxQueue objects
// chained to it in the order they were added. Opening the list opens every
// member through one VXOPEN whose descriptor addresses one object record per
// member; putting to it puts the message to every member through one VXPUT
// whose put options address one put-message record and one response record
// per member. Afterwards each member carries its own completion and reason
// codes and, when the put asked for them, the identifiers the queue manager
// chose for its queue. A member's position in the chain (from 1) is its index
// in every record array. The list itself is never given a queue name.
//
// A list is closed whenever its membership changes, and a member and its list
// are never open at the same time.
//
// Thread-safety: a list and its members are used by one thread at a time;
// the chain itself is changed and walked under the list's own lock, so
// members may be added or destroyed on other threads without corrupting it.
#pragma once

#include <cstdint>
#include <mutex>

#include "objectlib/queue.h"

class IvxDistributionList : public IvxQueue {
 public:
  // A list with no members.
  IvxDistributionList();
  // Removes every member (each then belongs to no list).
  ~IvxDistributionList() override;
  IvxDistributionList(const IvxDistributionList&) = delete;
  IvxDistributionList& operator=(const IvxDistributionList&) = delete;

  // The members in chain order; at most `capacity` are written to `out`.
  // Returns the number of members.
  std::int32_t members(IvxQueue** out, std::int32_t capacity);

 protected:
  // Closes open members (a member that stays open gives its codes to the
  // list and "problem closing queue"), refuses an empty list (6126), builds
  // one object record per member and turns the open options into output
  // ones: VXOO_INQUIRE is removed and VXOO_OUTPUT added when nothing is left,
  // each with its warning text. The changed options stay.
  bool openInformationPrepare() override;
  // Gives each member its response of the open and releases the records. A
  // response the queue manager did not write (it refused the open as a
  // whole) leaves the member the call's codes.
  void openInformationCollect() override;
  // Builds the put-message and response records from the members' tracker
  // values (with the record fields the message and options imply).
  bool putInformationPrepare(IvxMessage& message, IvxPutMessageOptions& options) override;
  // Gives each member its response and identifiers of the put and releases
  // the records; as at open, an unwritten response gives the call's codes.
  void putInformationCollect(IvxPutMessageOptions& options) override;

 private:
  friend class IvxQueue;

  void appendMember(IvxQueue& member);
  void unlinkMember(IvxQueue& member);

  std::recursive_mutex chainLock_;
};
