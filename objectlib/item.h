// The item protocol: a value that can be written into a message as its whole
// data and read back from a message.
//
// Items are the binary and string values and the message headers. An item has
// no data of its own beyond the codes of IvxError. Thread-safety: none.
#pragma once

#include "objectlib/error.h"

class IvxMessage;

class IvxItem : public IvxError {
 public:
  ~IvxItem() override;

  // Writes the item into `message` and sets the descriptor fields that
  // describe it (format, and where the item defines them encoding and
  // character set). Returns true on success; on failure copies the message's
  // codes into the item and returns false.
  virtual bool copyOut(IvxMessage& message) = 0;

  // Reads the item from `message` at its data offset, which moves past what
  // was read. When the message's format does not name this kind of item,
  // sets 2/6119 (VXRC_INCONSISTENT_FORMAT), reads nothing and returns false.
  // A failed read copies the message's codes into the item; returns false.
  virtual bool pasteIn(IvxMessage& message) = 0;

  // True when `structureId` is given, the message holds at least 4 bytes from
  // its data offset to the end of its data and those bytes equal the first 4
  // characters of `structureId`. Otherwise traces "IvxItem::structureIdIs
  // (information): structure id is not equal" and returns false.
  static bool structureIdIs(const char* structureId, const IvxMessage& message);

 protected:
  IvxItem() = default;
  IvxItem(const IvxItem&) = default;
  IvxItem& operator=(const IvxItem&) = default;
};
