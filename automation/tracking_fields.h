// The tracking fields of a message tracker (message id, correlation id, group
// id and accounting token) as automation strings, in the two forms scripts
// use: the field's bytes, one character of the ANSI code page per byte, and
// hexadecimal text. The message and the distribution-list item share them.
//
// Every set checks its whole argument before it writes: a refused set leaves
// the field as it was, byte for byte.
//
// Thread-safety: as the tracker; the caller holds its object's lock.
#pragma once

#include <cstdint>
#include <string_view>

#include "objectlib/message_tracker.h"
#include "platform/runtime/types.h"

namespace vx::automation {

enum class TrackingField { accountingToken, correlationId, groupId, messageId };

// 32 for the accounting token, 24 for the identifiers.
std::uint32_t trackingFieldWidth(TrackingField field);

// The field's bytes, all of them and zero bytes included, as a string of that
// many characters. Status 0, or 2071 when the string cannot be allocated.
std::int32_t GetTrackingBytes(const IvxMessageTracker& tracker, TrackingField field, BSTR* out);
// The field from the string's ANSI bytes: none fill it with zero bytes,
// exactly the field's width are stored as they come. Status 0, or 6111
// (VXRC_BINARY_DATA_LENGTH_ERROR) for any other count, the field unchanged.
std::int32_t SetTrackingBytes(IvxMessageTracker& tracker, TrackingField field, BSTR value);

// The field as hexadecimal text, two upper-case digits per byte, high nibble
// first (48 or 64 characters). Status 0, or 2071.
std::int32_t GetTrackingHex(const IvxMessageTracker& tracker, TrackingField field, BSTR* out);
// The field from hexadecimal text: an empty text fills it with zero bytes; a
// text of exactly twice the field's width, digits of either case, is stored.
// Status 0; 6111 for any other length; 2007 (VXRC_CHAR_ATTRS_ERROR) when a
// character is no hexadecimal digit. On a refusal the field is unchanged.
std::int32_t SetTrackingHex(IvxMessageTracker& tracker, TrackingField field, BSTR value);

// Two upper-case hexadecimal digits for each of the first min(length, 32)
// bytes. REQUIRES: `out` has room for 2 * min(length, 32) + 1 characters; the
// text is terminated.
void binaryToHex(const unsigned char* bytes, std::uint32_t length, char* out);
// Decodes pairs of hexadecimal digits (either case, high nibble first) into
// text.size() / 2 bytes. False, `out` untouched, when the length is odd or
// above 64 or any character is no digit: every character is checked before
// the first byte is written. REQUIRES: `out` has room for text.size() / 2.
bool hexToBinary(std::string_view text, unsigned char* out);

}  // namespace vx::automation
