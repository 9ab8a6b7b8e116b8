// Text conversion of message strings: clients hand strings to the message
// object, and receive them, as 16-bit Unicode text (UTF-16, least significant
// byte first, CCSID 1200); inside message data text is stored in the message's
// character set (0 meaning the system code page), or in UTF-8 for the UTF
// strings. Ordinary character sets go through the conversion engine; the
// Unicode family (CCSIDs whose low twelve bits are 0x4B0, such as 1200 and
// 13488) is stored as 16-bit units in the byte order of the message's integer
// encoding: least significant byte first when Encoding & 15 is 2, most
// significant first for every other value.
//
// The functions in vx::conversion are the common steps of the message
// object's string reads and writes, with their length rules and codes, so the
// object only moves its data offset and builds its strings.
//
// Thread-safety: every function may be called from any thread once common
// services are started (the engine's rules).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Converts `inLength` bytes of message text at `in`, in character set `ccsid`
// (0: the system code page) and the message's `encoding`, into client text at
// `out`, whose capacity in bytes is *outLength on entry.
// Returns 0 with *outLength the bytes produced, or VXRC_NOT_CONVERTED (2119)
// when the engine fails (its warning that the output filled included), when a
// Unicode-family text does not fit the capacity, or for a negative length;
// then the output is not to be used. A final odd byte of a Unicode-family
// text is copied as it is and counted; it belongs to no character.
// Traced with entry and exit "ConvertStrToDefault".
// REQUIRES: in has inLength readable bytes and out *outLength writable ones.
std::int32_t ConvertStrToDefault(const void* in, std::int32_t inLength, void* out, std::int32_t* outLength,
                                 std::int32_t ccsid, std::int32_t encoding);

// The reverse direction: client text of `inLength` bytes at `in` into message
// text in `ccsid` (0: the system code page) and `encoding` at `out`. Same
// results as ConvertStrToDefault. Traced as "ConvertStrFromDefault".
// REQUIRES: in has inLength readable bytes and out *outLength writable ones.
std::int32_t ConvertStrFromDefault(const void* in, std::int32_t inLength, void* out, std::int32_t* outLength,
                                   std::int32_t ccsid, std::int32_t encoding);

namespace vx::conversion {

// The character set of client text and of the UTF strings.
inline constexpr std::int32_t kClientCcsid = 1200;
inline constexpr std::int32_t kUtf8Ccsid = 1208;

// True for the Unicode family of character sets (low twelve bits 0x4B0).
constexpr bool isUnicodeFamily(std::int32_t ccsid) { return (ccsid & 0xFFF) == 0x4B0; }

// Reads a string of `length` bytes from the `available` bytes of message data
// at `data`, in `ccsid` (0: the system code page) and `encoding`, into *text.
// Returns 0 with the text (its whole 16-bit units; empty for a length of 0),
// the caller then consumes `length` bytes; VXRC_NEGATIVE_LENGTH (6117) for a
// negative length, VXRC_INSUFFICIENT_DATA (6114) when more than `available`
// bytes are asked for, VXRC_NOT_CONVERTED (2119) when the conversion fails,
// VXRC_STORAGE_NOT_AVAILABLE (2071) when no buffer can be had; on failure the
// text is empty and nothing is to be consumed.
// REQUIRES: data points at `available` readable bytes; text != nullptr.
std::int32_t readMessageString(const std::uint8_t* data, std::size_t available, std::int32_t length,
                               std::int32_t ccsid, std::int32_t encoding, std::u16string* text);

// readMessageString, then the text is cut before its first NUL character; all
// `length` bytes are still consumed on success.
std::int32_t readNullTerminatedString(const std::uint8_t* data, std::size_t available, std::int32_t length,
                                      std::int32_t ccsid, std::int32_t encoding, std::u16string* text);

// Reads a UTF string: a 2-byte length n, most significant byte first whatever
// the encoding, then n bytes of UTF-8. A missing length byte reads as 0 and
// gives VXRC_INSUFFICIENT_DATA (6114). *consumed is the number of bytes the
// caller moves past: the length bytes present, plus n when the text was read.
// Returns 0 with the text, or a code as readMessageString (the length bytes'
// 6114 stands even when the text step then reads nothing).
// REQUIRES: data points at `available` readable bytes; text, consumed != nullptr.
std::int32_t readUtfString(const std::uint8_t* data, std::size_t available, std::u16string* text,
                           std::size_t* consumed);

// Converts client text to the bytes a string write stores, in `ccsid` (0: the
// system code page) and `encoding`, with no terminator.
// Returns 0 with *bytes the message text (empty for empty text),
// VXRC_NOT_CONVERTED (2119), or VXRC_STORAGE_NOT_AVAILABLE (2071); on failure
// *bytes is empty and nothing is to be written.
// REQUIRES: bytes != nullptr.
std::int32_t encodeMessageString(std::u16string_view text, std::int32_t ccsid, std::int32_t encoding,
                                 std::vector<std::uint8_t>* bytes);

// The bytes of a UTF string write: the text in UTF-8 after a 2-byte length,
// most significant byte first (empty text: the two zero bytes alone).
// Returns 0, VXRC_STRING_LENGTH_TOO_BIG (6002) when the UTF-8 text takes
// 65536 bytes or more, or encodeMessageString's codes; on failure *bytes is
// empty.
std::int32_t encodeUtfString(std::u16string_view text, std::vector<std::uint8_t>* bytes);

// The bytes of a fixed-length field holding a NUL-terminated string: the text
// in `ccsid` and `encoding`, completed with NUL bytes to exactly `length`
// bytes (no NUL when the text fills the field).
// Returns 0; VXRC_NEGATIVE_LENGTH (6117) for a negative length;
// VXRC_WRITE_VALUE_ERROR (6003) when the text does not convert or takes more
// than `length` bytes; VXRC_STORAGE_NOT_AVAILABLE (2071). On failure *bytes is
// empty.
std::int32_t encodeNullTerminatedString(std::u16string_view text, std::int32_t length, std::int32_t ccsid,
                                        std::int32_t encoding, std::vector<std::uint8_t>* bytes);

}  // namespace vx::conversion
