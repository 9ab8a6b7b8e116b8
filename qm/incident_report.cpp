#include "qm/incident_report.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string_view>

#include "platform/os/file_mode.h"
#include "platform/os/os.h"
#include "qm/paths.h"

namespace vx::qm {
namespace {

// The box of the system's symptom reports: 77 characters between its
// borders, a text line "| " + 75 + " |", its continuation "|      " + 70 + " |".
constexpr std::size_t kInner = 77;
constexpr std::size_t kFirstWidth = 75;
constexpr std::size_t kMoreWidth = 70;
constexpr std::size_t kLabelWidth = 18;
constexpr std::string_view kTitle = "Queue Manager Incident Report";
constexpr std::string_view kArrow = ":- ";

// The fields of a record in the order written: the key vxqm shows, the
// label the file shows. Writer and reader both read this table.
struct Field {
  const char* key;
  const char* label;
};
constexpr Field kFields[] = {
    {"time", "Date/Time"},
    {"process", "Process Id"},
    {"thread", "Thread Id"},
    {"program", "Program"},
    {"function", "Function Name"},
    {"reason", "Major Errorcode"},
    {"queue-manager", "Queue Manager"},
    {"queue", "Queue"},
    {"row", "Message Row"},
    {"message-id", "Message Id"},
    {"correlation-id", "Correlation Id"},
    {"damaged", "Damaged"},
    {"action", "Action"},
};

std::string hexOf(const VXBYTE* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

// Now in UTC, "2026-12-25T12:34:56.789Z", as vxqm shows put times.
std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<milliseconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date{day};
  const hh_mm_ss time{now - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

void borderLine(std::string& out) {
  out += '+';
  out.append(kInner, '-');
  out += "+\n";
}

void emptyLine(std::string& out) {
  out += '|';
  out.append(kInner, ' ');
  out += "|\n";
}

// One text line, continued on as many lines as it needs. A cut never leaves
// a blank at the end of a line, where the reader could not tell it from the
// padding: the blanks move to the start of the continuation.
void textLine(std::string& out, std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';  // one record, one line per line
  }
  std::size_t width = kFirstWidth;
  std::string_view rest = text;
  bool first = true;
  do {
    std::size_t cut = std::min(width, rest.size());
    while (cut < rest.size() && cut > 1 && rest[cut - 1] == ' ') --cut;
    std::string piece(rest.substr(0, cut));
    piece.resize(width, ' ');
    out += first ? "| " : "|      ";
    out += piece;
    out += " |\n";
    rest.remove_prefix(cut);
    width = kMoreWidth;
    first = false;
  } while (!rest.empty());
}

void fieldLine(std::string& out, const char* key, const std::string& value) {
  for (const Field& f : kFields) {
    if (std::string_view(f.key) != key) continue;
    std::string label = f.label;
    label.resize(kLabelWidth, ' ');
    textLine(out, label + std::string(kArrow) + value);
    return;
  }
}

std::string trimmedRight(std::string_view text) {
  std::size_t n = text.size();
  while (n > 0 && text[n - 1] == ' ') --n;
  return std::string(text.substr(0, n));
}

// The key of a label as written, or nullptr.
const char* keyOfLabel(std::string_view label) {
  for (const Field& f : kFields) {
    if (label == f.label) return f.key;
  }
  return nullptr;
}

}  // namespace

std::string damagedMessageRecord(const DamagedMessage& m) {
  std::string out;
  out.reserve(2048);
  borderLine(out);
  emptyLine(out);
  textLine(out, std::string(kTitle));
  textLine(out, std::string(kTitle.size(), '='));
  emptyLine(out);
  fieldLine(out, "time", utcNow());
  fieldLine(out, "process", std::to_string(os::processId()));
  fieldLine(out, "thread", std::to_string(os::threadId()));
  fieldLine(out, "program", os::executablePath());
  fieldLine(out, "function", "VXGET");
  fieldLine(out, "reason", std::to_string(VXRC_OBJECT_DAMAGED) + " VXRC_OBJECT_DAMAGED");
  fieldLine(out, "queue-manager", m.queueManager);
  fieldLine(out, "queue", m.queue);
  fieldLine(out, "row", std::to_string(m.row));
  fieldLine(out, "message-id", hexOf(m.messageId, sizeof m.messageId));
  fieldLine(out, "correlation-id", hexOf(m.correlationId, sizeof m.correlationId));
  fieldLine(out, "damaged", "its stored descriptor (" + std::to_string(m.descriptorBytes) +
                                " bytes) does not decode to a message descriptor");
  if (m.deadLetterQueue.empty()) {
    fieldLine(out, "action", "set aside in its queue, out of the get order (vxqm browse marks it set-aside, "
                             "vxqm purge removes it)");
  } else {
    fieldLine(out, "action", "moved to the dead-letter queue " + m.deadLetterQueue +
                                 " with a new descriptor (its identifiers kept, feedback " +
                                 std::to_string(VXRC_OBJECT_DAMAGED) + ")");
  }
  emptyLine(out);
  borderLine(out);
  out += '\n';
  return out;
}

os::Status reportDamagedMessage(const DamagedMessage& m) {
  const std::string path = incidentsPath(m.queueManager);
  const unsigned mode = queueManagerFileMode(queueManagerDirectory(m.queueManager));
  os::AppendFile file;
  if (os::Status st = file.attach(path, mode); !st.ok()) return st;
  // The umask may have taken bits a shared queue manager's file needs (or
  // an older file have more): the mode is set to what the others have. A
  // file of another user's is left as it is.
  unsigned bits = 0;
  if (os::file::mode(path, bits).ok() && bits != mode) (void)os::file::setMode(path, mode);
  // One write: the record reaches the file whole, after every record of any
  // other process written before it.
  return file.append(damagedMessageRecord(m));
}

std::string incidentValue(const Incident& incident, const std::string& key) {
  for (const auto& [k, v] : incident) {
    if (k == key) return v;
  }
  return {};
}

os::Status readIncidents(const std::string& path, std::vector<Incident>& out) {
  out.clear();
  std::string text;
  if (os::Status st = os::file::read(path, text); !st.ok()) {
    return st.error() == ENOENT ? os::Status() : st;
  }
  const std::size_t lineLength = kInner + 2;
  bool inRecord = false, continues = false;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    // Only whole lines of a box count: "|" 77 characters "|".
    bool boxed = line.size() == lineLength && line.front() == '|' && line.back() == '|';
    std::string_view inner = boxed ? line.substr(2, kFirstWidth) : std::string_view();
    if (boxed && trimmedRight(inner) == kTitle) {
      out.emplace_back();
      inRecord = true;
      continues = false;
      continue;
    }
    if (!inRecord || !boxed) {
      continues = false;
      continue;
    }
    // A field line starts with its label, never with blanks: a line that
    // does continues the field before it (or is an empty line, which adds
    // nothing).
    if (continues && line.substr(0, 7) == "|      ") {
      out.back().back().second += trimmedRight(line.substr(7, kMoreWidth));
    } else if (inner.substr(kLabelWidth, kArrow.size()) == kArrow) {
      const char* key = keyOfLabel(trimmedRight(inner.substr(0, kLabelWidth)));
      continues = key != nullptr;
      if (key != nullptr) out.back().emplace_back(key, trimmedRight(inner.substr(kLabelWidth + kArrow.size())));
    } else {
      continues = false;
    }
  }
  return {};
}

}  // namespace vx::qm
