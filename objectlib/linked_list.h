// The doubly linked lists the object library keeps through link fields in
// its objects: a queue manager's bound objects, a distribution list's member
// queues. Not thread-safe: the list's owner holds its own lock around every
// call.
#pragma once

namespace vx::objectlib {

// Appends `node` at the end of the list that starts at `first`, through the
// link fields `next` and `previous`. Requires: `node` is in no list of these
// links.
template <typename T>
void appendLinked(T*& first, T& node, T* T::*next, T* T::*previous) {
  node.*next = nullptr;
  node.*previous = nullptr;
  if (first == nullptr) {
    first = &node;
    return;
  }
  T* last = first;
  while (last->*next != nullptr) last = last->*next;
  last->*next = &node;
  node.*previous = last;
}

// Takes `node` out of the list that starts at `first` and clears its links.
// Requires: `node` is in that list.
template <typename T>
void unlinkLinked(T*& first, T& node, T* T::*next, T* T::*previous) {
  if (node.*previous != nullptr) (node.*previous)->*next = node.*next;
  if (node.*next != nullptr) (node.*next)->*previous = node.*previous;
  if (first == &node) first = node.*next;
  node.*previous = nullptr;
  node.*next = nullptr;
}

}  // namespace vx::objectlib
