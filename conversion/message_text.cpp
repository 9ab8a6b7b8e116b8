/*
 * Converts text between the character set of a message and the client's 16-bit text. The two
 * ConvertStr functions work on raw buffers: they either copy Unicode-family text with its byte
 * order adjusted or hand it to the character set converter. The functions in vx::conversion wrap
 * them for strings and byte vectors, adding bounds checks, length prefixes, zero padding and
 * buffer sizing. At the raw level client text is least significant byte first, so the wrappers
 * change to or from the host's order around each call. Lengths count bytes there, and an output
 * length is the capacity on entry and the bytes produced on success.
 */
#include "conversion/message_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "binding/vxapi.h"
#include "conversion/conversion_engine.h"
#include "conversion/numeric_encodings.h"
#include "conversion/numeric_encodings_internal.h"
#include "support/common_services.h"
#include "support/trace.h"

namespace {

using vx::conversion::isUnicodeFamily;
using vx::conversion::kClientCcsid;
using vx::conversion::traceActive;

constexpr std::int32_t kDumpLimit = 1024;

// The clamp turns a negative length into 0 and keeps a large message from flooding the trace.
void dump(const char* title, const void* data, std::int32_t length) {
  if (traceActive()) xvxtr_data(data, std::clamp(length, 0, kDumpLimit), title);
}

// A ccsid of 0 stands for the system code page. Without a control block the result stays 0 and
// goes on to the converter as it is.
std::int32_t characterSetOrDefault(std::int32_t ccsid) {
  if (ccsid != 0) return ccsid;
  const XvxControlBlock* control = xvxControlBlock();
  return control != nullptr ? control->systemCodePage : 0;
}

// Unicode-family text is client text with its pairs exchanged unless the
// message's integers are least significant byte first. A final odd byte is
// copied as it is. `in` and `out` may be the same buffer.
void copyUnicode(const std::uint8_t* in, std::int32_t length, std::uint8_t* out, bool swap) {
  // memmove rather than memcpy, because input and output may be the same buffer.
  if (!swap) {
    std::memmove(out, in, static_cast<std::size_t>(length));
    return;
  }
  std::int32_t i = 0;
  // The first byte is saved before its place is overwritten, which is what makes the in-place case
  // work. With length 5 the loop swaps bytes 0-1 and 2-3, and byte 4 is left for the line after
  // it.
  for (; i + 1 < length; i += 2) {
    const std::uint8_t first = in[i];
    out[i] = in[i + 1];
    out[i + 1] = first;
  }
  if (i < length) out[i] = in[i];
}

bool swapsUnicode(std::int32_t encoding) { return (encoding & VXENC_INTEGER_MASK) != VXENC_INTEGER_REVERSED; }

// Unicode-family text needs no conversion, only its byte order: copies it
// (swapped as the encoding asks, `swapText` traced then) when it fits.
// Returns 0, or VXRC_NOT_CONVERTED when the output is too small.
std::int32_t passUnicode(const void* in, std::int32_t inLength, void* out, std::int32_t* outLength,
                         std::int32_t encoding, const char* swapText) {
  VX_ENCODING_TEXT("String is unicode - no data conversion necessary");
  // Checked before anything is written, so a refusal leaves both the output and *outLength as they
  // were.
  if (inLength > *outLength) return VXRC_NOT_CONVERTED;
  const bool swap = swapsUnicode(encoding);
  if (swap) VX_ENCODING_TEXT("%s", swapText);
  copyUnicode(static_cast<const std::uint8_t*>(in), inLength, static_cast<std::uint8_t*>(out), swap);
  *outLength = inLength;
  return 0;
}

// A null buffer is accepted only with length 0. The test of outLength must come before the reads
// through it.
bool lengthsValid(const void* in, std::int32_t inLength, const void* out, const std::int32_t* outLength) {
  return inLength >= 0 && outLength != nullptr && *outLength >= 0 && (in != nullptr || inLength == 0) &&
         (out != nullptr || *outLength == 0);
}

// Client text of a host whose char16_t is not least significant byte first
// becomes that order in place (a no-op here).
void clientOrderInPlace(char16_t* units, std::size_t count) {
  // Swapping is its own inverse, so this one function serves text on its way out to a message and
  // text just read from one.
  if (vx::conversion::hostByteOrder() == vx::conversion::ByteOrder::kLittleEndian) return;
  for (std::size_t i = 0; i < count; ++i) units[i] = static_cast<char16_t>(units[i] << 8 | units[i] >> 8);
}

// Converts client text into message text placed `headroom` bytes into
// *bytes (the caller fills the headroom), offering twice the text's length.
std::int32_t convertClientText(std::u16string_view text, std::int32_t ccsid, std::int32_t encoding,
                               std::size_t headroom, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  // The output offered is twice the text's bytes, which must count as an int32.
  if (text.size() > static_cast<std::size_t>(INT32_MAX) / 4) return VXRC_STORAGE_NOT_AVAILABLE;
  const auto inLength = static_cast<std::int32_t>(text.size() * 2);
  // Four bytes for each UTF-16 unit. UTF-8 needs at most three for a single unit and four for a
  // surrogate pair, so it always fits.
  std::int32_t outLength = inLength * 2;
  std::u16string swapped;
  const void* in = text.data();
  try {
    bytes->resize(headroom + static_cast<std::size_t>(outLength) + 1);  // +1: a valid address for empty text
    if (vx::conversion::hostByteOrder() != vx::conversion::ByteOrder::kLittleEndian) {
      // The text is a view of the caller's characters, so the swap is done on a copy.
      swapped.assign(text);
      clientOrderInPlace(swapped.data(), swapped.size());
      in = swapped.data();
    }
  } catch (const std::bad_alloc&) {
    bytes->clear();
    return VXRC_STORAGE_NOT_AVAILABLE;
  }
  // Taken only after the resize, which may move the vector's storage.
  std::uint8_t* out = bytes->data() + headroom;
  VX_ENCODING_TEXT("WriteString malloc, outstring = 0x%lx, outstrlen = %d",
                   static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(out)), outLength);
  const std::int32_t code = ConvertStrFromDefault(in, inLength, out, &outLength, ccsid, encoding);
  if (code != 0) {
    bytes->clear();
    return code;
  }
  // Cuts the vector to what was produced. Three letters with headroom 2 start as 2 + 12 + 1 = 15
  // bytes and end as 5 in a single-byte character set.
  bytes->resize(headroom + static_cast<std::size_t>(outLength));
  return 0;
}

}  // namespace

// Message text in, client text out. Whatever code the converter fails with, the caller sees
// VXRC_NOT_CONVERTED; the converter's own code appears only in the trace.
std::int32_t ConvertStrToDefault(const void* in, std::int32_t inLength, void* out, std::int32_t* outLength,
                                 std::int32_t ccsid, std::int32_t encoding) {
  xvxtr_entry("ConvertStrToDefault");
  const std::int32_t c = characterSetOrDefault(ccsid);
  VX_ENCODING_TEXT("Readstring instrlen = %d", inLength);
  std::int32_t rc = 0;
  if (!lengthsValid(in, inLength, out, outLength)) {
    rc = VXRC_NOT_CONVERTED;
  } else {
    dump("String before conversion: ", in, inLength);
    if (isUnicodeFamily(c)) {
      rc = passUnicode(in, inLength, out, outLength, encoding,
                       "Local and Source machine types differ - byteswap unicode string");
    } else {
      const std::int32_t code = xvx_xcsConvertString(c, kClientCcsid, in, inLength, out, outLength, 0);
      VX_ENCODING_TEXT("Character set conversion from %d to %d, rc = %d", c, kClientCcsid, code);
      if (code != xecOK) {
        VX_ENCODING_TEXT("Error: Conversion failed, converting characters from 8 bits to 16");
        rc = VXRC_NOT_CONVERTED;
      }
    }
    // Only after success does *outLength describe real output.
    if (rc == 0) dump("String passed to HostScript:", out, *outLength);
  }
  xvxtr_exit("ConvertStrToDefault", rc);
  return rc;
}

// The mirror of ConvertStrToDefault: the input is client text and the ccsid names the target.
std::int32_t ConvertStrFromDefault(const void* in, std::int32_t inLength, void* out, std::int32_t* outLength,
                                   std::int32_t ccsid, std::int32_t encoding) {
  xvxtr_entry("ConvertStrFromDefault");
  const std::int32_t c = characterSetOrDefault(ccsid);
  std::int32_t rc = 0;
  if (!lengthsValid(in, inLength, out, outLength)) {
    rc = VXRC_NOT_CONVERTED;
  } else {
    dump("String before conversion: ", in, inLength);
    VX_ENCODING_TEXT("WriteString instrlen = %d, outstrlen = %d", inLength, *outLength);
    if (isUnicodeFamily(c)) {
      rc = passUnicode(in, inLength, out, outLength, encoding,
                       "Local and Target machine types differ - byteswap unicode string");
    } else {
      const std::int32_t code = xvx_xcsConvertString(kClientCcsid, c, in, inLength, out, outLength, 0);
      VX_ENCODING_TEXT("CharacterSet conversion from %d to %d, rc = %d", kClientCcsid, c, code);
      if (code != xecOK) {
        VX_ENCODING_TEXT("Error: Conversion failed, converting characters from 16 bits to 8");
        rc = VXRC_NOT_CONVERTED;
      } else {
        dump("String after conversion:", out, *outLength);
      }
    }
    if (rc == 0) dump("String passed to target:", out, *outLength);
  }
  xvxtr_exit("ConvertStrFromDefault", rc);
  return rc;
}

namespace vx::conversion {

std::int32_t readMessageString(const std::uint8_t* data, std::size_t available, std::int32_t length,
                               std::int32_t ccsid, std::int32_t encoding, std::u16string* text) {
  text->clear();
  // Tested before the cast below, where a negative length would become a huge one and be reported
  // as insufficient data instead.
  if (length < 0) return VXRC_NEGATIVE_LENGTH;
  if (static_cast<std::size_t>(length) > available) return VXRC_INSUFFICIENT_DATA;
  if (length == 0) return 0;
  // n message bytes give at most n UTF-16 units; the text is converted
  // straight into the string's storage.
  try {
    text->resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    return VXRC_STORAGE_NOT_AVAILABLE;
  }
  // Doubled in 64 bits, since twice an int32 can overflow. The cap, 2147483646, is even and so
  // offers whole units.
  const std::int64_t offered = std::min<std::int64_t>(2 * static_cast<std::int64_t>(length), INT32_MAX - 1);
  std::int32_t outLength = static_cast<std::int32_t>(offered);
  const std::int32_t code = ConvertStrToDefault(data, length, text->data(), &outLength, ccsid, encoding);
  VX_ENCODING_TEXT("Input length was %d, output length was %d", length, code == 0 ? outLength : 0);
  if (code != 0) {
    text->clear();
    return code;
  }
  // Bytes become units, and an odd last byte is dropped: 5 bytes of Unicode text give 2 units.
  // Shrinking first means that only real text is reordered below.
  text->resize(static_cast<std::size_t>(outLength) / 2);
  clientOrderInPlace(text->data(), text->size());
  return 0;
}

std::int32_t readNullTerminatedString(const std::uint8_t* data, std::size_t available, std::int32_t length,
                                      std::int32_t ccsid, std::int32_t encoding, std::u16string* text) {
  const std::int32_t code = readMessageString(data, available, length, ccsid, encoding, text);
  // The whole field is converted before the cut at the first null. Without a null, find returns
  // npos and min keeps the full size.
  if (code == 0) text->resize(std::min(text->size(), text->find(u'\0')));
  return code;
}

// Reads a two-byte length, high byte first, then that many bytes of UTF-8: 01 02 announces 258. If
// the text can't be read, *consumed covers just the prefix.
std::int32_t readUtfString(const std::uint8_t* data, std::size_t available, std::u16string* text,
                           std::size_t* consumed) {
  text->clear();
  *consumed = std::min<std::size_t>(available, 2);
  const std::int32_t high = available >= 1 ? data[0] : 0;
  const std::int32_t low = available >= 2 ? data[1] : 0;
  // Missing prefix bytes count as 0, so a lone 00 reads as an empty string without error; this
  // code still reports the shortage at the end.
  const std::int32_t prefixCode = available >= 2 ? 0 : VXRC_INSUFFICIENT_DATA;
  const std::int32_t n = high * 256 + low;
  VX_ENCODING_TEXT("string length = %d", n);
  const std::int32_t code = readMessageString(data + *consumed, available - *consumed, n, kUtf8Ccsid, 0, text);
  if (code != 0) return code;
  *consumed += static_cast<std::size_t>(n);
  return prefixCode;
}

std::int32_t encodeMessageString(std::u16string_view text, std::int32_t ccsid, std::int32_t encoding,
                                 std::vector<std::uint8_t>* bytes) {
  return convertClientText(text, ccsid, encoding, 0, bytes);
}

// The prefix can be filled in only after conversion, when the byte count is known, so two bytes of
// headroom are kept for it.
std::int32_t encodeUtfString(std::u16string_view text, std::vector<std::uint8_t>* bytes) {
  const std::int32_t code = convertClientText(text, kUtf8Ccsid, 0, 2, bytes);
  if (code != 0) return code;
  const std::size_t length = bytes->size() - 2;
  // The limit applies to encoded bytes, not units: 30000 characters of three bytes each make 90000
  // and are refused.
  if (length >= 65536) {
    bytes->clear();
    return VXRC_STRING_LENGTH_TOO_BIG;
  }
  (*bytes)[0] = static_cast<std::uint8_t>(length >> 8);
  (*bytes)[1] = static_cast<std::uint8_t>(length);
  return 0;
}

// Fills a field of exactly `length` bytes. In a single-byte character set "abc" gets two zeros in
// a field of 5, no terminator in a field of 3, and VXRC_WRITE_VALUE_ERROR in a field of 2.
std::int32_t encodeNullTerminatedString(std::u16string_view text, std::int32_t length, std::int32_t ccsid,
                                        std::int32_t encoding, std::vector<std::uint8_t>* bytes) {
  bytes->clear();
  if (length < 0) return VXRC_NEGATIVE_LENGTH;
  // Every conversion failure, lack of storage included, is reported here as
  // VXRC_WRITE_VALUE_ERROR.
  if (convertClientText(text, ccsid, encoding, 0, bytes) != 0 || bytes->size() > static_cast<std::size_t>(length)) {
    bytes->clear();
    return VXRC_WRITE_VALUE_ERROR;
  }
  try {
    // The field may be far longer than the text, so the padding can need a new allocation.
    bytes->resize(static_cast<std::size_t>(length), 0);
  } catch (const std::bad_alloc&) {
    bytes->clear();
    return VXRC_STORAGE_NOT_AVAILABLE;
  }
  return 0;
}

}  // namespace vx::conversion
