// IvxString: an owned, NUL-terminated text with a separately counted storage
// size, and the rules for reading and writing the fixed-width character
// fields of the queue-interface records.
//
// The text is the storage up to its first NUL; the storage may be larger than
// length() + 1. Every operation that writes text leaves a NUL inside the
// storage. Operations report failure by returning false (or an empty result)
// and leaving completion and reason codes on the string; none throws.
//
// Fixed-width fields carry no terminator. They are read with fromField() (text
// up to the first NUL, at most the width, trailing blanks removed) and written
// with copy() (padded to the width, silently cut when longer).
//
// Thread-safety: a value must not be used by two threads at once. The
// class-level copy and the class codes may be used from any thread: the class
// codes are atomics and the member copyOut() holds the class lock.
#pragma once

#include <cstdint>

#include "objectlib/item.h"

class IvxString : public IvxItem {
 public:
  // No storage.
  IvxString();
  // The codes and a storage of the same size holding all of the other's
  // storage bytes. When storage cannot be had: warning 1/2071, empty.
  IvxString(const IvxString& other);
  // Storage of 2 holding `c` and NUL. When storage cannot be had: warning
  // 1/2071, empty.
  explicit IvxString(char c);
  // nullptr or "" gives an empty string without storage; otherwise storage of
  // the text's length + 1. When storage cannot be had: completion 1 (warning)
  // and reason 2071 with "IvxString::IvxString (warning): storage not
  // available", and the string stays empty.
  IvxString(const char* text);  // NOLINT: texts convert to strings freely
  // The empty string followed by pasteIn(bytes, length).
  IvxString(const void* bytes, std::uint32_t length);
  ~IvxString() override;

  // Copies the codes, then setStorage() to the other's storage length and all
  // of its storage bytes. Nothing happens when assigning a string to itself.
  IvxString& operator=(const IvxString& other);

  // Number of characters before the first NUL (never beyond the storage); 0
  // without storage.
  std::uint32_t length() const;
  std::uint32_t storageLength() const { return storageLength_; }
  // The text; "" when there is no storage. Valid until the next change.
  const char* text() const;
  // Address of the character at `index`, or nullptr when `index` lies outside
  // the storage.
  char* characterAt(std::uint32_t index);
  const char* characterAt(std::uint32_t index) const;

  // Makes the storage exactly n characters, keeping the first min(old, n)
  // bytes; bytes beyond them are zero, and a NUL is kept inside the storage
  // (the last character becomes NUL when the kept bytes hold none). n equal
  // to the current size changes nothing; n = 0 leaves no storage. The old
  // block is freed also when the allocation fails: then the string has no
  // storage and the codes are 2/2071 ("IvxString::setStorage (error): storage
  // not available"); returns false.
  bool setStorage(std::uint32_t n);

  // The text up to the first NUL among `length` bytes. length 0: empty, true.
  // REQUIRES bytes != nullptr when length != 0, else 2/6108 ("IvxString::set
  // (error): null pointer"). Storage is `length` when a NUL occurs among the
  // bytes, else length + 1; storage failure as setStorage(). `bytes` may lie
  // inside this string's own storage.
  bool set(const void* bytes, std::uint32_t length);

  // Appends `length` bytes, each NUL replaced by '.'. length 0: true,
  // unchanged. No bytes with a length: 2/6108 ("IvxString::pasteIn (error):
  // null pointer"). A total length that does not fit 32 bits: 2/2071
  // ("IvxString::pasteIn (error): storage not available"). Storage becomes
  // the new length + 1.
  bool pasteIn(const void* bytes, std::uint32_t length);

  // a's text followed by b's. Empty without storage when both are empty. When
  // storage cannot be had the result is empty and carries warning 1/2071
  // ("IvxString::concatenate (warning): storage not available").
  static IvxString concatenate(const IvxString& a, const IvxString& b);

  // concatenate(*this, value as a string): numbers as "%ld", doubles as "%f";
  // "***" when the formatting yields no characters. A null text counts as "".
  IvxString operator+(const IvxString& other) const;
  IvxString operator+(const char* other) const;
  IvxString operator+(char other) const;
  IvxString operator+(std::int32_t other) const;
  IvxString operator+(double other) const;
  IvxString& operator+=(const IvxString& other);
  IvxString& operator+=(const char* other);
  IvxString& operator+=(char other);
  IvxString& operator+=(std::int32_t other);
  IvxString& operator+=(double other);

  // Substring of `count` characters from `offset`; count 0 means up to the
  // end. Empty without storage whenever the range does not lie within the
  // text.
  IvxString operator()(std::uint32_t offset, std::uint32_t count) const;

  // Removes the run of `c` at the end; the storage size is unchanged. Returns
  // the number removed. For c = NUL traces "IvxString::stripTrailing
  // (information): cannot strip nulls" and returns 0.
  std::uint32_t stripTrailing(char c);
  // Makes the string the text after its leading run of `c`; returns the
  // number removed. For c = NUL traces "IvxString::stripLeading
  // (information): cannot strip nulls" and returns 0.
  std::uint32_t stripLeading(char c);

  // Fills exactly `width` bytes at `destination` from the NUL-terminated
  // `source` (nullptr counts as empty) and writes no terminator: the first
  // min(length, width) characters, then `pad` up to the width. A longer
  // source is cut and sets warning 1/6115 ("static IvxString::copy (warning):
  // string truncated"), the result staying true. A null destination with a
  // non-zero width sets 2/6108 ("static IvxString::copy (error): no
  // destination buffer") and returns false. The source is read no further
  // than width + 1 characters. Codes go to `error`; without one to the class
  // codes, which keep their value after a clean copy.
  static bool copy(void* destination, std::uint32_t width, const char* source, IvxError* error, char pad);
  static bool copy(void* destination, std::uint32_t width, const char* source, char pad);
  // The class codes written by the copy without an error object.
  static std::int32_t classCompletionCode();
  static std::int32_t classReasonCode();

  // copy() of this string's text into a field of `width` bytes, under the
  // class lock (traced as methods 57 and 58). A truncation or failure of the
  // copy is left on this string (and on the class codes); a clean copy
  // leaves the codes as they were. 2/2195 when the lock cannot be had.
  bool copyOut(void* buffer, std::uint32_t width, char pad);

  // Deletes the class lock when it exists, tracing "Releasing IvxString
  // resources". Called once when the module unloads.
  static void releaseResources();

  // Skips leading `delimiter`s, sets `token` to the characters up to the next
  // delimiter or the end and returns the number of characters passed
  // (delimiters and token); 0 with `token` unchanged when no token follows or
  // it cannot be stored. A NUL delimiter traces "IvxString::copyOut/cutOut
  // (information): null string delimiter is not advised" and goes on.
  std::uint32_t copyOut(IvxString& token, char delimiter) const;
  // copyOut(token, delimiter), then removes the characters passed; when the
  // delimiter is not a blank also the run of delimiters that follows, whose
  // number is added to the result.
  std::uint32_t cutOut(IvxString& token, char delimiter);
  // Reads a leading decimal integer (blanks and tabs, an optional sign,
  // digits) into `number` and returns the characters passed; 0 with `number`
  // unchanged when no digit follows. Values beyond 32 bits saturate.
  std::uint32_t copyOut(std::int32_t& number) const;
  // copyOut(number), then removes those characters.
  std::uint32_t cutOut(std::int32_t& number);

  // Searches for `text` from `offset`; on a match sets `offset` to its
  // position and returns true. An empty `text` always matches.
  bool find(const IvxString& text, std::uint32_t& offset) const;

  // Negative, 0 or positive: an empty string is less than any non-empty one,
  // two empty ones are equal, otherwise the texts compare byte by byte.
  int compare(const IvxString& other) const;
  bool operator==(const IvxString& other) const { return compare(other) == 0; }
  bool operator!=(const IvxString& other) const { return compare(other) != 0; }
  bool operator<(const IvxString& other) const { return compare(other) < 0; }
  bool operator>(const IvxString& other) const { return compare(other) > 0; }
  bool operator<=(const IvxString& other) const { return compare(other) <= 0; }
  bool operator>=(const IvxString& other) const { return compare(other) >= 0; }

  // A copy with the letters a to z changed to upper case.
  IvxString upperCase() const;

  // A fixed-width field read back: set(field, width), then stripTrailing(' ').
  static IvxString fromField(const char* field, std::uint32_t width);

  // Item protocol: the text as the whole data of a message in native encoding
  // with the queue manager's character set and format "VXSTR   "; read back
  // from the data offset to the end of the message data, only when the
  // format is "VXSTR   " (else 2/6119, "IvxString::pasteIn (error): wrong
  // message format").
  bool copyOut(IvxMessage& message) override;
  bool pasteIn(IvxMessage& message) override;

 private:
  // Takes `other`'s storage, leaving this string's codes alone.
  void adoptStorage(IvxString& other);
  // Replaces the storage by a new block of n bytes holding `keep` bytes of
  // `source` and zeros after them; with n = 0 frees it. On failure frees the
  // old block and records 2/2071 for `where`.
  bool replaceStorage(std::uint32_t n, const void* source, std::uint32_t keep, const char* where);

  char* storage_ = nullptr;
  std::uint32_t storageLength_ = 0;
};
