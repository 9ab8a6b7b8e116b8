/*
 * Compares a structure id with the four bytes at a message's data offset, leaving that offset
 * unmoved.
 */
#include "objectlib/item.h"

#include <cstring>

#include "objectlib/message.h"

IvxItem::~IvxItem() = default;

bool IvxItem::structureIdIs(const char* structureId, const IvxMessage& message) {
  // Both lengths are tested before memcmp, which reads four bytes from either side.
  if (structureId != nullptr && message.dataLength() >= 4 && strnlen(structureId, 4) == 4 &&
      std::memcmp(message.dataPointer(), structureId, 4) == 0) {
    return true;
  }
  ivxDiagnostic("IvxItem::structureIdIs", IvxSeverity::information, "structure id is not equal");
  return false;
}
