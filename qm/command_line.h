// What the vxqm tool needs besides the queue manager itself: the checks of
// option values, the forms in which it prints identifiers, times and message
// data, and a writer of JSON documents.
// Thread-safety: pure functions; a JsonWriter belongs to one thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "binding/vxapi.h"

namespace vx::qm::cli {

// Exit codes of vxqm.
enum ExitCode : int {
  kDone = 0,
  kFailed = 1,     // the reason is on standard error
  kUsage = 2,      // the command line is wrong
  kNoMessage = 3,  // get or its wait found no message
};

// Prints "vxqm: TEXT (vxqm COMMAND --help)" on standard error; returns kUsage.
int usageError(const std::string& command, const std::string& text);
// Prints "vxqm: TEXT" on standard error; returns kFailed.
int reportFailure(const std::string& text);

// A whole number of digits (a leading minus only when `low` < 0), nothing
// else: no blanks, no sign, no fraction, from `low` to `high`. Returns false
// when `text` is anything else.
bool parseWhole(std::string_view text, std::int64_t low, std::int64_t high, std::int64_t& out);

// Seconds written as digits with at most `decimals` digits after a point
// ("5", "0.5", "1.25"), converted to units of 10^-decimals seconds. Returns
// false for anything else or a value above `highUnits`.
bool parseSeconds(std::string_view text, int decimals, std::int64_t highUnits, std::int64_t& units);

// Upper-case hexadecimal of `n` bytes.
std::string hex(const VXBYTE* bytes, std::size_t n);
// Reads 2 to 2*width hexadecimal digits (an even number, either case) into
// a field of `width` bytes; the bytes after them are zero. False when `text`
// is anything else.
bool parseHex(std::string_view text, VXBYTE* field, std::size_t width);

// True when `data` reads as text: valid UTF-8 without control characters
// other than tab, line feed and carriage return.
bool isText(std::string_view data);
// Standard base64 with padding.
std::string base64(std::string_view data);
// A hexadecimal dump of the first `limit` bytes, 16 a line with their
// printable characters beside them, each line indented by `indent`.
std::string hexDump(std::string_view data, std::size_t limit, const char* indent);

// A descriptor's put date and time (YYYYMMDD, HHMMSSTH, UTC) as
// "YYYY-MM-DDTHH:MM:SS.TTZ", or "" when the fields hold no date.
std::string isoPutTime(const VXCHAR* date8, const VXCHAR* time8);

// The text of a fixed-width character field, up to its first NUL with
// trailing blanks removed.
std::string fieldValue(const VXCHAR* field, std::size_t width);

// A JSON document written as it is built, two-space indented. Values are
// placed in the innermost open array, or under the key last given in the
// innermost open object. Strings are written as UTF-8; bytes that are not
// valid UTF-8 become U+FFFD.
class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  JsonWriter& key(std::string_view name);
  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(std::int64_t number);
  void value(bool flag);
  void null();
  // Shorthands for key(name) followed by value(...).
  template <typename T>
  void field(std::string_view name, const T& v) {
    key(name);
    value(v);
  }
  // key(name) followed by value(v), or by null() when `present` is false.
  template <typename T>
  void optionalField(std::string_view name, bool present, const T& v) {
    key(name);
    if (present) {
      value(v);
    } else {
      null();
    }
  }
  // The text written since the last take(), which it hands over; the
  // writer goes on where it was, so a long document can be printed piece by
  // piece.
  std::string take();

 private:
  void separate();
  void newline();
  void writeString(std::string_view text);
  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing in it yet
  bool afterKey_ = false;
};

}  // namespace vx::qm::cli

namespace vx::qm::cli {

// One command line, split: the command, its positional words and its
// options (flags given bare have the value ""), with the accessors that
// check an option's value and take it out. An accessor that finds a bad
// value records the first such refusal in `problem`; a command checks ok()
// once after reading its options.
struct Invocation {
  std::string command;
  std::vector<std::string> words;
  std::vector<std::pair<std::string, std::string>> options;
  std::string queueManager;  // from -m, "" for the default
  bool json = false;
  std::string problem;

  bool ok() const { return problem.empty(); }
  // Records `text` as the refusal unless one is recorded already.
  void refuse(const std::string& text);
  bool given(std::string_view name) const;
  // Takes option `name`: true when it was given (`out` set).
  bool text(std::string_view name, std::string& out);
  // A flag: false when absent; true when given bare or as =yes; false for
  // =no; anything else is refused.
  bool flag(std::string_view name);
  // A whole number from `low` to `high`: true when given and valid.
  bool whole(std::string_view name, std::int64_t low, std::int64_t high, std::int64_t& out);
  // Seconds with up to `decimals` decimals, in units of 10^-decimals: true
  // when given and valid. `unlimited` lets the word "unlimited" give -1.
  bool seconds(std::string_view name, int decimals, std::int64_t highUnits, bool unlimited, std::int64_t& units);
  // A hexadecimal identifier of `width` bytes: true when given and valid.
  bool identifier(std::string_view name, VXBYTE* field, std::size_t width);
};

}  // namespace vx::qm::cli
