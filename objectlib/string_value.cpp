/*
 * Manages the characters of an owned text and moves them into and out of fixed-width fields,
 * tokens, numbers and messages. A block pointer and its size are the whole state: no block goes
 * with size 0, and the text ends at the first NUL inside the block. Resizing, setting and
 * appending go through one routine that fills a new block before it frees the old one, while
 * concatenation and substrings fill a block and hand it to a fresh result. Failures are recorded
 * as codes on the string concerned. Copies made without an error object share two process-wide
 * codes, and the member copy into a field also takes a process-wide lock.
 */
#include "objectlib/string_value.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <system_error>

#include "objectlib/class_lock.h"
#include "objectlib/message.h"
#include "support/trace.h"

namespace {

std::atomic<std::int32_t> classCompletion{0};
std::atomic<std::int32_t> classReason{0};
vx::objectlib::ClassLock classLock;

constexpr int kComponent = 31;
constexpr int kTakeClassLock = 57;
constexpr int kReleaseClassLock = 58;
// Eight characters, blanks included. The same constant is written into outgoing messages and
// compared with incoming ones, so changing it stops strings from reading messages that carry the
// old format.
constexpr char kStringFormat[] = "VXSTR   ";

const char kStorageNotAvailable[] = "storage not available";

// Storage of the library's allocator, as characters.
char* allocateCharacters(std::uint32_t n) { return static_cast<char*>(IvxErr::operator new[](n)); }
// Strings without storage pass nullptr here, from the destructor as well as from replaceStorage(),
// so the library's operator has to accept it.
void freeCharacters(char* block) { IvxErr::operator delete[](block); }

// Tells whether `address` starts inside the block, the end being exclusive: with a block at 1000
// of size 6, 1005 is inside and 1006 is not. The comparison is made on integers because ordering
// pointers into unrelated objects is unspecified.
bool within(const void* address, const char* block, std::uint32_t size) {
  if (block == nullptr || address == nullptr) return false;
  auto a = reinterpret_cast<std::uintptr_t>(address);
  auto b = reinterpret_cast<std::uintptr_t>(block);
  return a >= b && a < b + size;
}

}  // namespace

IvxString::IvxString() = default;

// The base copy brings the codes over first, so a failed allocation below replaces them with the
// warning. The size is set only once a block exists, which keeps size 0 and a null block together.
IvxString::IvxString(const IvxString& other) : IvxItem(other) {
  if (other.storageLength_ == 0) return;
  storage_ = allocateCharacters(other.storageLength_);
  if (storage_ == nullptr) {
    fail(VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::IvxString", kStorageNotAvailable);
    return;
  }
  storageLength_ = other.storageLength_;
  // Takes the whole storage, not just the text, so bytes behind the first NUL and the spare room
  // are copied too.
  std::memcpy(storage_, other.storage_, storageLength_);
}

IvxString::IvxString(char c) {
  storage_ = allocateCharacters(2);
  if (storage_ == nullptr) {
    fail(VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::IvxString", kStorageNotAvailable);
    return;
  }
  storageLength_ = 2;
  storage_[0] = c;
  storage_[1] = '\0';
}

IvxString::IvxString(const char* text) {
  if (text == nullptr || text[0] == '\0') return;
  const std::size_t n = std::strlen(text);
  // The terminator needs one more character, and the size must fit 32 bits: a text of 4294967295
  // characters would give a size of 0 after the cast. Such a length is reported like a failed
  // allocation.
  if (n >= std::numeric_limits<std::uint32_t>::max() ||
      (storage_ = allocateCharacters(static_cast<std::uint32_t>(n + 1))) == nullptr) {
    fail(VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::IvxString", kStorageNotAvailable);
    return;
  }
  storageLength_ = static_cast<std::uint32_t>(n + 1);
  std::memcpy(storage_, text, n + 1);
}

// The members start as no storage, so appending to them yields exactly these bytes. Unlike the
// other constructors this one fails with VXCC_FAILED, and it turns NULs into full stops.
IvxString::IvxString(const void* bytes, std::uint32_t length) { pasteIn(bytes, length); }

IvxString::~IvxString() { freeCharacters(storage_); }

IvxString& IvxString::operator=(const IvxString& other) {
  if (this == &other) return *this;
  // The codes are copied before the storage is resized, so that a failure in setStorage()
  // overwrites them and stays visible. The bytes setStorage() keeps from the old text are then all
  // replaced by the copy below.
  IvxError::operator=(other);
  if (setStorage(other.storageLength_) && storageLength_ != 0) {
    std::memcpy(storage_, other.storage_, storageLength_);
  }
  return *this;
}

std::uint32_t IvxString::length() const {
  if (storage_ == nullptr) return 0;
  // Bounded by the storage: a NUL is always inside it, but the bound costs
  // nothing and keeps a damaged string from reading beyond its block.
  const void* end = std::memchr(storage_, '\0', storageLength_);
  return end == nullptr ? storageLength_ : static_cast<std::uint32_t>(static_cast<const char*>(end) - storage_);
}

const char* IvxString::text() const { return storage_ == nullptr ? "" : storage_; }

// The bound is the storage, not the text, so the terminator and the zeros behind it can be
// addressed as well. Without storage the size is 0 and every index gives nullptr.
char* IvxString::characterAt(std::uint32_t index) { return index < storageLength_ ? storage_ + index : nullptr; }

const char* IvxString::characterAt(std::uint32_t index) const {
  return index < storageLength_ ? storage_ + index : nullptr;
}

// REQUIRES keep <= n. `source` may point into the current block, as it does when setStorage()
// calls, which is why the old block is freed only after the copy. The zero fill supplies a
// terminator when keep < n; with keep equal to n the caller must see to one itself.
bool IvxString::replaceStorage(std::uint32_t n, const void* source, std::uint32_t keep, const char* where) {
  char* block = nullptr;
  if (n != 0) {
    block = allocateCharacters(n);
    if (block != nullptr) {
      // `source` is null when a string without storage grows, and memcpy must not be given a null
      // pointer even for no bytes.
      if (keep != 0) std::memcpy(block, source, keep);
      std::memset(block + keep, 0, n - keep);
    }
  }
  freeCharacters(storage_);
  storage_ = block;
  storageLength_ = block == nullptr ? 0 : n;
  // A null block is an error only when one was asked for; n = 0 ends here with an empty string and
  // success.
  if (n != 0 && block == nullptr) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, where, kStorageNotAvailable);
  }
  return true;
}

// Growing gets its terminator from the zero fill, so only shrinking needs a repair. Cutting
// "hello" to 3 keeps "hel", finds no NUL and overwrites the last character, leaving "he".
bool IvxString::setStorage(std::uint32_t n) {
  if (n == storageLength_) return true;
  const std::uint32_t keep = std::min(storageLength_, n);
  if (!replaceStorage(n, storage_, keep, "IvxString::setStorage")) return false;
  // A shortened block may have lost the terminator with its tail.
  if (n != 0 && keep == n && std::memchr(storage_, '\0', n) == nullptr) storage_[n - 1] = '\0';
  return true;
}

bool IvxString::set(const void* bytes, std::uint32_t length) {
  // Tested before the pointer, so a null pointer with length 0 simply empties the string.
  if (length == 0) return setStorage(0);
  if (bytes == nullptr) return fail(VXCC_FAILED, VXRC_NULL_POINTER, "IvxString::set", "null pointer");
  const bool hasNul = std::memchr(bytes, '\0', length) != nullptr;
  // Without a NUL among the bytes one more character is needed, and length + 1 would wrap to 0
  // here.
  if (!hasNul && length == std::numeric_limits<std::uint32_t>::max()) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::setStorage", kStorageNotAvailable);
  }
  // Eight bytes "AB\0CD\0\0\0" need 8 characters of storage, while "ABCDEFGH" needs 9. In the
  // second case the terminator comes from the zero fill of replaceStorage(), or is written by hand
  // when the block is reused.
  const std::uint32_t size = hasNul ? length : length + 1;
  // A block of the right size is reused, so this path allocates nothing and cannot fail.
  if (size == storageLength_) {
    // The bytes may be this string's own, so they are moved, not copied.
    std::memmove(storage_, bytes, length);
    if (!hasNul) storage_[length] = '\0';
    return true;
  }
  // The new block is filled before the old one is freed, so bytes taken from
  // this string's own storage are still there to copy.
  if (!replaceStorage(size, bytes, length, "IvxString::setStorage")) return false;
  return true;
}

bool IvxString::pasteIn(const void* bytes, std::uint32_t length) {
  if (length == 0) return true;
  if (bytes == nullptr) return fail(VXCC_FAILED, VXRC_NULL_POINTER, "IvxString::pasteIn", "null pointer");
  const std::uint32_t current = this->length();
  // Two 32-bit lengths can add up to more than 32 bits, so the sum is formed in 64 bits and
  // checked, with room for the terminator, before it is narrowed.
  const std::uint64_t total = std::uint64_t{current} + length;
  if (total + 1 > std::numeric_limits<std::uint32_t>::max()) {
    return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::pasteIn", kStorageNotAvailable);
  }
  // Bytes from this string's own storage would not survive the new block.
  IvxString own;
  // setStorage() below may free the block `bytes` points into, so the bytes are first put into a
  // temporary string that lives until the return. Its block need not hold a NUL, as it is used as
  // raw bytes only.
  if (within(bytes, storage_, storageLength_)) {
    if (!own.replaceStorage(length, bytes, length, "IvxString::pasteIn")) {
      // The failure is recorded again on this string, because the codes of the temporary vanish
      // with it.
      return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::pasteIn", kStorageNotAvailable);
    }
    bytes = own.storage_;
  }
  // Keeps the current text, since the new size is larger than its length. Spare room beyond the
  // new total is given up.
  if (!setStorage(static_cast<std::uint32_t>(total + 1))) return false;
  const auto* in = static_cast<const char*>(bytes);
  char* out = storage_ + current;
  // A NUL left in place would end the text early; replacing it makes length() equal to `total`
  // afterwards.
  for (std::uint32_t i = 0; i < length; ++i) out[i] = in[i] == '\0' ? '.' : in[i];
  storage_[total] = '\0';
  return true;
}

void IvxString::adoptStorage(IvxString& other) {
  freeCharacters(storage_);
  storage_ = other.storage_;
  storageLength_ = other.storageLength_;
  // The other string must forget the block, or its destructor would free it a second time.
  other.storage_ = nullptr;
  other.storageLength_ = 0;
}

// Starts from an empty result, so the codes of `a` and `b` are not carried over, and only the text
// of each is copied, not its spare storage.
IvxString IvxString::concatenate(const IvxString& a, const IvxString& b) {
  IvxString result;
  const std::uint32_t la = a.length();
  const std::uint32_t lb = b.length();
  const std::uint64_t total = std::uint64_t{la} + lb;
  if (total == 0) return result;
  // A total that does not fit 32 bits takes the same path as a failed allocation: an empty result
  // with a warning.
  char* block = total + 1 <= std::numeric_limits<std::uint32_t>::max()
                    ? allocateCharacters(static_cast<std::uint32_t>(total + 1))
                    : nullptr;
  if (block == nullptr) {
    result.fail(VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::concatenate", kStorageNotAvailable);
    return result;
  }
  // An operand of length 0 may have no block at all, hence the tests before the copies.
  if (la != 0) std::memcpy(block, a.storage_, la);
  if (lb != 0) std::memcpy(block + la, b.storage_, lb);
  block[total] = '\0';
  result.storage_ = block;
  result.storageLength_ = static_cast<std::uint32_t>(total + 1);
  return result;
}

namespace {
IvxString formatted(const char* format, auto value) {
  // Large enough for any finite double under "%f": the largest has 309 digits before the point,
  // and a sign, the point and six decimals bring it to 317 characters.
  char text[400];
  const int n = std::snprintf(text, sizeof text, format, value);
  return IvxString(n > 0 ? text : "***");
}
}  // namespace

IvxString IvxString::operator+(const IvxString& other) const { return concatenate(*this, other); }
IvxString IvxString::operator+(const char* other) const { return concatenate(*this, IvxString(other)); }
IvxString IvxString::operator+(char other) const { return concatenate(*this, IvxString(other)); }
// "%ld" expects a long, which std::int32_t need not be, so the value is widened explicitly.
IvxString IvxString::operator+(std::int32_t other) const {
  return concatenate(*this, formatted("%ld", static_cast<long>(other)));
}
IvxString IvxString::operator+(double other) const { return concatenate(*this, formatted("%f", other)); }

// The sum is built in a block of its own and then assigned, so appending a string to itself works.
// Assignment brings the codes of the sum along: they replace those this string had, and a sum that
// could not be stored leaves it empty with the warning.
IvxString& IvxString::operator+=(const IvxString& other) { return *this = *this + other; }
IvxString& IvxString::operator+=(const char* other) { return *this = *this + other; }
IvxString& IvxString::operator+=(char other) { return *this = *this + other; }
IvxString& IvxString::operator+=(std::int32_t other) { return *this = *this + other; }
IvxString& IvxString::operator+=(double other) { return *this = *this + other; }

IvxString IvxString::operator()(std::uint32_t offset, std::uint32_t count) const {
  IvxString result;
  const std::uint32_t len = length();
  // Turns count 0 into the rest of the text. At offset == len the rest is 0 characters, and beyond
  // it count stays 0, so both fall into the empty return below.
  if (count == 0 && offset <= len) count = len - offset;
  // Added in 64 bits because offset 4294967295 with count 2 would wrap to 1 in 32 bits and pass. A
  // range that runs over the end is refused rather than shortened: 5 characters from offset 3 of
  // "ABCDE" give an empty string, without any code set.
  if (count == 0 || std::uint64_t{offset} + count > len) return result;
  char* block = allocateCharacters(count + 1);
  if (block == nullptr) {
    // Like a concatenation, a substring that cannot be had is empty with a
    // warning.
    result.fail(VXCC_WARNING, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::operator ()", kStorageNotAvailable);
    return result;
  }
  std::memcpy(block, storage_ + offset, count);
  block[count] = '\0';
  result.storage_ = block;
  result.storageLength_ = count + 1;
  return result;
}

std::uint32_t IvxString::stripTrailing(char c) {
  if (c == '\0') {
    ivxDiagnostic("IvxString::stripTrailing", IvxSeverity::information, "cannot strip nulls");
    return 0;
  }
  std::uint32_t len = length();
  std::uint32_t removed = 0;
  while (len > 0 && storage_[len - 1] == c) {
    --len;
    ++removed;
  }
  // Ending the text takes one NUL and no allocation. "NAME    " in 9 characters of storage gets
  // its NUL at index 4 and keeps all 9.
  if (removed != 0) storage_[len] = '\0';
  return removed;
}

std::uint32_t IvxString::stripLeading(char c) {
  if (c == '\0') {
    ivxDiagnostic("IvxString::stripLeading", IvxSeverity::information, "cannot strip nulls");
    return 0;
  }
  const std::uint32_t len = length();
  std::uint32_t removed = 0;
  while (removed < len && storage_[removed] == c) ++removed;
  if (removed == 0) return 0;
  // Count 0 asks for everything after the run. When the run is the whole text, this is an empty
  // string without storage and with clean codes, so adopting it leaves this string without storage
  // too.
  IvxString rest = (*this)(removed, 0);
  // The codes, not the length, tell a failed allocation from a rest that is truly empty.
  if (rest.completionCode() != VXCC_OK) {
    // No block for the shorter text: move it to the front of the old one
    // rather than lose it.
    std::memmove(storage_, storage_ + removed, len - removed + 1);
    return removed;
  }
  adoptStorage(rest);
  return removed;
}

namespace {
// Records the outcome of a class-level copy on `error`, or on the class codes
// when there is none.
bool reportCopy(IvxError* error, std::int32_t completion, std::int32_t reason, const char* what) {
  constexpr const char* kWhere = "static IvxString::copy";
  // With an error object the class codes stay untouched. Both branches return false, so a caller
  // can return the result directly, while a truncation ignores it and still counts as success.
  if (error != nullptr) return error->fail(completion, reason, kWhere, what);
  ivxDiagnostic(kWhere, ivxSeverityOf(completion), what);
  classReason.store(reason, std::memory_order_relaxed);
  classCompletion.store(completion, std::memory_order_relaxed);
  return false;
}
}  // namespace

bool IvxString::copy(void* destination, std::uint32_t width, const char* source, IvxError* error, char pad) {
  // Only whether the source is longer than the field matters, so it is read
  // no further than one character past the width.
  const std::size_t n = source == nullptr ? 0 : strnlen(source, std::size_t{width} + 1);
  // `n` stops at width + 1, which is enough to tell a full field from a cut one. For width 8,
  // "EXACTLY8" gives n = 8 and no warning, while "TOO.LONG.NAME" gives n = 9, m = 8 and the
  // warning.
  const std::uint32_t m = static_cast<std::uint32_t>(std::min<std::size_t>(n, width));
  auto* out = static_cast<char*>(destination);
  // The destination is examined only when there is something to write, so a null one is accepted
  // for width 0.
  if (m != 0) {
    if (out == nullptr) return reportCopy(error, VXCC_FAILED, VXRC_NULL_POINTER, "no destination buffer");
    std::memcpy(out, source, m);
  }
  if (width <= m) {
    // Width 0 comes through here as well: any non-empty source then gives n = 1 and counts as
    // truncated.
    if (width < n) reportCopy(error, VXCC_WARNING, VXRC_DATA_TRUNCATED, "string truncated");
    return true;
  }
  // Reached with a null destination only when the source is empty, as the test above has already
  // caught the other case; the padding still needs somewhere to go.
  if (out == nullptr) return reportCopy(error, VXCC_FAILED, VXRC_NULL_POINTER, "no destination buffer");
  std::memset(out + m, static_cast<unsigned char>(pad), width - m);
  return true;
}

bool IvxString::copy(void* destination, std::uint32_t width, const char* source, char pad) {
  return copy(destination, width, source, nullptr, pad);
}

std::int32_t IvxString::classCompletionCode() { return classCompletion.load(std::memory_order_relaxed); }
std::int32_t IvxString::classReasonCode() { return classReason.load(std::memory_order_relaxed); }

bool IvxString::copyOut(void* buffer, std::uint32_t width, char pad) {
  ivxMethodEntry(kComponent, kTakeClassLock);
  vx::os::RecursiveLock* lock = classLock.get();
  std::unique_lock<vx::os::RecursiveLock> guard;
  if (lock != nullptr) {
    // Locking may throw std::system_error. It is caught because the string's operations report
    // through codes; a missing lock and a failed one then meet in the owns_lock() test.
    try {
      guard = std::unique_lock(*lock);
    } catch (const std::system_error&) {
      guard = {};
    }
  }
  if (!guard.owns_lock()) {
    // The exit is traced on this path too, so each traced entry keeps its matching exit.
    ivxMethodExit(kComponent, kTakeClassLock, VXRC_UNEXPECTED_ERROR);
    return fail(VXCC_FAILED, VXRC_UNEXPECTED_ERROR, "IvxString::copyOut", "class lock not available");
  }
  ivxMethodExit(kComponent, kTakeClassLock, 0);

  // The copy reports into an error object of its own: the class codes keep
  // the last warning of any copy in the process, so reading them back would
  // charge this string with another copy's truncation.
  IvxError outcome;
  const bool ok = copy(buffer, width, text(), &outcome, pad);
  // Codes are touched only when the copy has something to report, so a clean copy leaves earlier
  // ones on the string. A truncation sets them although `ok` is true.
  if (outcome.completionCode() != VXCC_OK) {
    classReason.store(outcome.reasonCode(), std::memory_order_relaxed);
    classCompletion.store(outcome.completionCode(), std::memory_order_relaxed);
    copyErrorCodes(outcome);
  }

  ivxMethodEntry(kComponent, kReleaseClassLock);
  // Unlocked by hand so that the release falls between its own trace entry and exit, instead of at
  // the end of the scope.
  guard.unlock();
  ivxMethodExit(kComponent, kReleaseClassLock, 0);
  return ok;
}

void IvxString::releaseResources() {
  // Keeps a second call, or a call before any copy took the lock, from tracing a release that does
  // not happen.
  if (!classLock.exists()) return;
  ivxTraceText("Releasing IvxString resources");
  classLock.release();
}

std::uint32_t IvxString::copyOut(IvxString& token, char delimiter) const {
  // The text itself holds no NUL, so with this delimiter the token is the whole text.
  if (delimiter == '\0') {
    ivxDiagnostic("IvxString::copyOut/cutOut", IvxSeverity::information, "null string delimiter is not advised");
  }
  const std::uint32_t len = length();
  std::uint32_t start = 0;
  while (start < len && storage_[start] == delimiter) ++start;
  if (start == len) return 0;
  std::uint32_t end = start;
  while (end < len && storage_[end] != delimiter) ++end;
  if (!token.set(storage_ + start, end - start)) return 0;
  // Counted from the start of the text, skipped delimiters included: "  alpha beta" with a blank
  // gives 7, two blanks and five letters.
  return end;
}

std::uint32_t IvxString::cutOut(IvxString& token, char delimiter) {
  std::uint32_t passed = copyOut(token, delimiter);
  // Without a token nothing is removed, not even leading delimiters: ",," stays as it is.
  if (passed == 0) return 0;
  const std::uint32_t len = length();
  // "a,,b" passes 1 character for the token and 2 for the commas, leaving "b". A run of blanks
  // stays at the front, where the next call skips it as leading delimiters.
  if (delimiter != ' ') {
    while (passed < len && storage_[passed] == delimiter) ++passed;
  }
  // Removing moves the rest (and its NUL) to the front; the storage stays.
  std::memmove(storage_, storage_ + passed, len - passed + 1);
  return passed;
}

std::uint32_t IvxString::copyOut(std::int32_t& number) const {
  const std::uint32_t len = length();
  std::uint32_t i = 0;
  while (i < len && (storage_[i] == ' ' || storage_[i] == '\t')) ++i;
  bool negative = false;
  if (i < len && (storage_[i] == '+' || storage_[i] == '-')) negative = storage_[i++] == '-';
  const std::uint32_t firstDigit = i;
  std::int64_t value = 0;
  // One more than the largest positive value, 2147483648, so that the smallest negative number is
  // still exact before the sign is applied.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  while (i < len && storage_[i] >= '0' && storage_[i] <= '9') {
    // Capping at every digit keeps the product at or below 21474836489, so no number of digits can
    // overflow 64 bits. Digits beyond the cap are still passed over and counted.
    value = std::min(value * 10 + (storage_[i] - '0'), kLimit);
    ++i;
  }
  // A lone sign or leading blanks do not count as a number, and `number` keeps its value.
  if (i == firstDigit) return 0;
  if (negative) value = -value;
  number = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return i;
}

std::uint32_t IvxString::cutOut(std::int32_t& number) {
  const std::uint32_t passed = copyOut(number);
  if (passed != 0) {
    const std::uint32_t len = length();
    std::memmove(storage_, storage_ + passed, len - passed + 1);
  }
  return passed;
}

bool IvxString::find(const IvxString& text, std::uint32_t& offset) const {
  const std::uint32_t wanted = text.length();
  // Matches before `offset` is looked at, so an empty text is found even beyond the end and leaves
  // `offset` as it was.
  if (wanted == 0) return true;
  const std::string_view haystack(this->text(), length());
  if (offset > haystack.size()) return false;
  const std::size_t at = haystack.find(std::string_view(text.storage_, wanted), offset);
  if (at == std::string_view::npos) return false;
  // Set to the match itself, so a caller looking for the next one has to move `offset` on first.
  offset = static_cast<std::uint32_t>(at);
  return true;
}

int IvxString::compare(const IvxString& other) const {
  const std::uint32_t la = length();
  const std::uint32_t lb = other.length();
  if (la == 0 || lb == 0) return la == lb ? 0 : (la == 0 ? -1 : 1);
  // Bytes compare as unsigned characters, and when one text is the beginning of the other the
  // shorter one is less.
  return std::string_view(storage_, la).compare(std::string_view(other.storage_, lb));
}

IvxString IvxString::upperCase() const {
  // The copy brings codes and storage size along. If it gets no storage its length is 0, the loop
  // does nothing and the warning is returned with it.
  IvxString result(*this);
  const std::uint32_t len = result.length();
  for (std::uint32_t i = 0; i < len; ++i) {
    char& c = result.storage_[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

IvxString IvxString::fromField(const char* field, std::uint32_t width) {
  IvxString result;
  // The result needs no test: on failure the string is empty, stripping does nothing, and the
  // codes travel back on the returned string.
  result.set(field, width);
  result.stripTrailing(' ');
  return result;
}

bool IvxString::copyOut(IvxMessage& message) {
  // The terminator is not part of the message, which is why pasteIn() has to be ready to add one.
  const std::uint32_t n = length();
  message.clearMessage();
  if (message.moreBytes(n)) {
    message.setEncoding(VXENC_NATIVE);
    message.setCharacterSet(VXCCSI_Q_MGR);
    message.setFormat(kStringFormat);
    if (message.write(n, storage_)) return true;
  }
  copyErrorCodes(message);
  return false;
}

bool IvxString::pasteIn(IvxMessage& message) {
  if (!message.formatIs(kStringFormat)) {
    return fail(VXCC_FAILED, VXRC_INCONSISTENT_FORMAT, "IvxString::pasteIn", "wrong message format");
  }
  const std::uint32_t n = message.dataLength();
  if (n == 0) return setStorage(0);
  // The block only grows here; a larger one is reused and may still hold old characters behind the
  // data just read.
  if (storageLength_ < n && !setStorage(n)) return false;
  if (!message.read(n, storage_)) {
    copyErrorCodes(message);
    return false;
  }
  // Data that does not end in NUL is closed at index n. This also cuts off old text: "abc" read
  // over "old text" would otherwise continue with the former characters from index 3.
  if (storage_[n - 1] != '\0') {
    if (n == std::numeric_limits<std::uint32_t>::max()) {
      return fail(VXCC_FAILED, VXRC_STORAGE_NOT_AVAILABLE, "IvxString::setStorage", kStorageNotAvailable);
    }
    // setStorage() keeps the n bytes already read and adds a zeroed one.
    if (storageLength_ < n + 1 && !setStorage(n + 1)) return false;
    storage_[n] = '\0';
  }
  return true;
}
