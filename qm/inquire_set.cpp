// The core's inquire and set: selectors, their scopes, the arrays they
// fill or read, all-or-nothing sets.
#include "qm/attributes.h"
#include "qm/call_rules.h"
#include "qm/connection.h"
#include "qm/paths.h"

namespace vx::qm {

namespace {
// The reason an inquire's or set's counts and arrays are refused with, or 0
// when they are consistent.
VXLONG attributeArgumentsReason(VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount, const VXLONG* ints,
                                VXLONG charLength, const VXCHAR* chars) {
  // The selector count is judged first, so it is the reason returned when several arguments are
  // wrong. A null selector array passes with a count of 0, and such a call selects nothing.
  if (selectorCount < 0 || selectorCount > kMaxSelectors || (selectors == nullptr && selectorCount > 0)) {
    return VXRC_SELECTOR_COUNT_ERROR;
  }
  if (intCount < 0) return VXRC_INT_ATTR_COUNT_ERROR;
  // A null array is refused only when its size is above 0, so a caller that asks for character
  // attributes alone may pass null and 0 for the integers.
  if (ints == nullptr && intCount > 0) return VXRC_INT_ATTRS_ARRAY_ERROR;
  if (charLength < 0) return VXRC_CHAR_ATTR_LENGTH_ERROR;
  if (chars == nullptr && charLength > 0) return VXRC_CHAR_ATTRS_ERROR;
  return 0;
}
}  // namespace

// Integer and character values are packed into their two arrays in selector order, each array with
// its own position. An array that is too short gives a warning with whatever fitted, whereas set()
// refuses such a call outright.
Outcome Connection::inquire(VXHOBJ hobj, VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount,
                            VXLONG* ints, VXLONG charLength, VXCHAR* chars) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (!(o->options & VXOO_INQUIRE)) return Outcome::fail(VXRC_NOT_OPEN_FOR_INQUIRE);
  if (VXLONG reason = attributeArgumentsReason(selectorCount, selectors, intCount, ints, charLength, chars)) {
    return Outcome::fail(reason);
  }
  // Open counts leave out the opens of processes that died.
  for (VXLONG i = 0; i < selectorCount; ++i) {
    // This runs before the selectors are validated, so an unknown one just fails to match here.
    // One recovery serves all selectors, hence the break.
    if ((selectors[i] == VXIA_OPEN_INPUT_COUNT || selectors[i] == VXIA_OPEN_OUTPUT_COUNT) &&
        store_->anyDeadConnection()) {
      store_->recoverDeadConnections();
      break;
    }
  }
  StoreSnapshot tx(*store_);
  if (!tx.ok()) return storageFailure();
  unsigned scope = kQueueManager;
  // Anything but a queue keeps the queue manager scope, which later makes readAttribute work on id
  // 0 instead of a queue's id.
  if (o->objectType == VXOT_Q) {
    if (o->list) return Outcome::fail(VXRC_OBJECT_TYPE_ERROR);
    QueueInfo q;
    // The type of openedQid decides which selectors apply, and its attributes are the ones read
    // below. The connection's pending puts are looked up under qid instead.
    if (!store_->readQueue(o->openedQid, q)) return queueGone();
    scope = scopeOfType(q.type);
  }
  // Every selector is checked before anything is written.
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    if (a == nullptr) return Outcome::fail(VXRC_SELECTOR_ERROR);
    if (!(a->scope & scope)) return Outcome::fail(VXRC_SELECTOR_NOT_FOR_TYPE);
  }
  Outcome result;
  VXLONG nextInt = 0, nextChar = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    if (a->character) {
      // A value that does not fit is skipped whole and the position stays, so a later, shorter one
      // may still be stored. With charLength 20 and attributes of 48 and 12 characters, the first
      // is skipped and the second lands at offset 0. If both arrays run short, the later warning
      // is returned.
      if (nextChar + a->length > charLength) {
        result = Outcome::warn(VXRC_CHAR_ATTRS_TOO_SHORT);
        continue;
      }
    } else if (nextInt >= intCount) {
      result = Outcome::warn(VXRC_INT_ATTR_COUNT_TOO_SMALL);
      continue;
    }
    std::int64_t number = 0;
    std::string text;
    // An attribute without a column is not stored but counted from the opens, as input or output
    // by its selector.
    bool read = a->column == nullptr
                    ? store_->countOpens(o->openedQid, a->selector == VXIA_OPEN_INPUT_COUNT, number)
                    : store_->readAttribute(*a, scope == kQueueManager ? 0 : o->openedQid, number, text);
    if (!read) return storageFailure();
    if (a->character) {
      setField(chars + nextChar, static_cast<std::size_t>(a->length), text, ' ');
      nextChar += a->length;
    } else {
      if (a->selector == VXIA_CURRENT_Q_DEPTH) {
        // This connection's own uncommitted puts count, as those of others do.
        auto mine = unit_.pendingPerQueue.find(o->qid);
        // A stored depth of 5 with 2 pending here is reported as 7.
        if (mine != unit_.pendingPerQueue.end()) number += mine->second;
      }
      ints[nextInt++] = static_cast<VXLONG>(number);
    }
  }
  return result;
}

Outcome Connection::set(VXHOBJ hobj, VXLONG selectorCount, const VXLONG* selectors, VXLONG intCount,
                        const VXLONG* ints, VXLONG charLength, const VXCHAR* chars) {
  if (broken()) return Outcome::fail(VXRC_CONNECTION_BROKEN);
  Object* o = object(hobj);
  if (o == nullptr) return Outcome::fail(VXRC_HOBJ_ERROR);
  if (!(o->options & VXOO_SET)) return Outcome::fail(VXRC_NOT_OPEN_FOR_SET);
  if (o->objectType != VXOT_Q || o->list) return Outcome::fail(VXRC_OBJECT_TYPE_ERROR);
  if (VXLONG reason = attributeArgumentsReason(selectorCount, selectors, intCount, ints, charLength, chars)) {
    return Outcome::fail(reason);
  }
  // The transaction starts before the queue is read, so the checks and the writes belong to it
  // together. Each early return below leaves it uncommitted.
  StoreTransaction tx(*store_, StoreSession::Durability::kLazy);
  if (!tx.ok()) return storageFailure();
  QueueInfo q;
  if (!store_->readQueue(o->openedQid, q)) return queueGone();
  unsigned scope = scopeOfType(q.type);
  VXLONG needInts = 0, needChars = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    // Unknown attributes and those that can only be inquired get the same reason.
    if (a == nullptr || !a->settable) return Outcome::fail(VXRC_SELECTOR_ERROR);
    if (!(a->scope & scope)) return Outcome::fail(VXRC_SELECTOR_NOT_FOR_TYPE);
    if (a->character) needChars += a->length;
    else ++needInts;
  }
  // Only too few values are an error; surplus elements are ignored.
  if (needInts > intCount) return Outcome::fail(VXRC_INT_ATTR_COUNT_ERROR);
  if (needChars > charLength) return Outcome::fail(VXRC_CHAR_ATTR_LENGTH_ERROR);
  // All values are checked before any is stored: a set changes all or none.
  VXLONG nextInt = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    // Character values have no range to check and do not advance nextInt. For integer, character,
    // integer the loop checks ints[0] and ints[1], the same elements the storing loop below takes.
    if (a->character) continue;
    VXLONG v = ints[nextInt++];
    if (v < a->low || v > a->high) return Outcome::fail(a->rangeReason);
  }
  nextInt = 0;
  VXLONG nextChar = 0;
  for (VXLONG i = 0; i < selectorCount; ++i) {
    const Attribute* a = findAttribute(selectors[i]);
    std::int64_t number = 0;
    std::string text;
    if (a->character) {
      text = fieldText(chars + nextChar, static_cast<std::size_t>(a->length));
      nextChar += a->length;
    } else {
      number = ints[nextInt++];
    }
    // Values are written in selector order, so a selector given twice ends with its second value.
    if (!store_->writeAttribute(*a, o->openedQid, number, text)) return storageFailure();
  }
  // The commit has to come before the wake, or a woken get could re-check the old inhibits and go
  // back to waiting.
  if (!tx.commit()) return storageFailure();
  // Waiting gets re-check the inhibits at once.
  store_->wake(o->qid);
  return Outcome::ok();
}

}  // namespace vx::qm
