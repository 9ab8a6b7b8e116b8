/*
 * Carries out the put and get commands of vxqm through the same call interface that applications
 * use, and renders message descriptors and data as text or JSON. Both commands first gather their
 * options, with any refusal reported before a queue manager is contacted, then open one queue
 * through a session object that closes it on every way out. A put sends its input as one message
 * or one per line, optionally in one unit of work. A get collects messages in batches, and commits
 * a batch only after it has been written out.
 */
#include "qm/message_commands.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/os/os.h"
#include "qm/paths.h"
#include "qm/queue_store.h"
#include "support/reason_names.h"

namespace vx::qm::cli {

namespace {

// One connection and one open queue, closed and ended at destruction. A unit
// of work still open then is backed out by the disconnect.
class QueueSession {
 public:
  QueueSession() = default;
  ~QueueSession() {
    // Each handle is released only if it was obtained, so a session whose open() failed halfway is
    // cleaned up correctly. The queue is closed first because its handle belongs to the
    // connection.
    VXLONG cc = 0, rc = 0;
    if (hobj_ != VXHO_UNUSABLE_HOBJ) VXCLOSE(hconn_, &hobj_, VXCO_NONE, &cc, &rc);
    if (connected_) VXDISC(&hconn_, &cc, &rc);
  }
  // A copy would close and disconnect the same handles a second time.
  QueueSession(const QueueSession&) = delete;
  QueueSession& operator=(const QueueSession&) = delete;

  // Connects to `qm` ("" = the default) and opens `queue` with `options`.
  // On failure returns false with `error` naming what failed and why.
  bool open(const std::string& qm, const std::string& queue, VXLONG options, std::string& error) {
    // Checked here so that the user reads how to name a queue manager instead of a bare reason
    // code from the connect.
    if (qm.empty() && defaultStoreQueueManager().empty()) {
      error = "no queue manager named and no default set (-m QM, or vxqm create NAME --default)";
      return false;
    }
    VXCHAR name[VX_Q_MGR_NAME_LENGTH];
    // Names in the call interface are fixed-width fields padded with blanks, not terminated
    // strings.
    setField(name, sizeof name, qm, ' ');
    VXLONG cc = 0, rc = 0;
    VXCONN(name, &hconn_, &cc, &rc);
    // Only a failed completion code stops the session; a connect that ends with a warning is used.
    if (cc == VXCC_FAILED) {
      error = "cannot connect to " + (qm.empty() ? defaultStoreQueueManager() : qm) + ": " + reasonText(rc);
      return false;
    }
    // Set before the open is tried, so that a failed open still disconnects at destruction.
    connected_ = true;
    VXOD od = VXOD_DEFAULT;
    setField(od.Name, sizeof od.Name, queue, ' ');
    VXOPEN(hconn_, &od, options | VXOO_FAIL_IF_QUIESCING, &hobj_, &cc, &rc);
    if (cc == VXCC_FAILED) {
      // Put back to the unusable value so that the destructor does not try to close a queue that
      // was never opened.
      hobj_ = VXHO_UNUSABLE_HOBJ;
      error = "cannot open queue " + queue + ": " + reasonText(rc);
      return false;
    }
    return true;
  }
  VXHCONN hconn() const { return hconn_; }
  VXHOBJ hobj() const { return hobj_; }
  // Commits (or backs out) the unit of work; false with `rc` on failure.
  bool finish(bool commit, VXLONG& rc) {
    // The caller's rc is filled on success too, so the return value, not rc, tells whether the
    // unit ended as asked.
    VXLONG cc = 0;
    if (commit) {
      VXCMIT(hconn_, &cc, &rc);
    } else {
      VXBACK(hconn_, &cc, &rc);
    }
    return cc != VXCC_FAILED;
  }

 private:
  VXHCONN hconn_ = VXHC_UNUSABLE_HCONN;
  VXHOBJ hobj_ = VXHO_UNUSABLE_HOBJ;
  bool connected_ = false;
};

bool readStandardInput(std::string& data) {
  char buffer[65536];
  // fread returns 0 both at the end of the input and on an error; ferror below tells the two
  // apart.
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) data.append(buffer, n);
  return std::ferror(stdin) == 0;
}

// The lines of `data` without their line feeds; a last line without one
// counts too, an empty text after the last line feed does not.
std::vector<std::string_view> splitLines(std::string_view data) {
  // The views point into the caller's data, which must outlive them unchanged. "a\n\nb" gives "a",
  // an empty line and "b", while "a\n" gives only "a". A carriage return stays part of its line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < data.size()) {
    std::size_t end = data.find('\n', start);
    if (end == std::string_view::npos) end = data.size();
    lines.push_back(data.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

const char* messageTypeWord(VXLONG type) {
  switch (type) {
    case VXMT_DATAGRAM: return "datagram";
    case VXMT_REQUEST: return "request";
    case VXMT_REPLY: return "reply";
    case VXMT_REPORT: return "report";
    // A type without a word gives nullptr, and descriptorFields then shows its number.
    default: return nullptr;
  }
}

std::string expiryText(VXLONG expiry) {
  if (expiry == VXEI_UNLIMITED) return "unlimited";
  // Expiry is held in tenths of a second, so 305 is shown as 30.5 and 300 as 30.0.
  return std::to_string(expiry / 10) + "." + std::to_string(expiry % 10);
}

bool zero(const VXBYTE* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

// The one line a get prints before the message's data.
std::string summaryLine(std::int64_t index, const VXMD& md, std::size_t length) {
  std::string line = "message " + std::to_string(index) + "  id " + hex(md.MessageId, VX_MSG_ID_LENGTH);
  // Parts that say nothing are left out to keep the line short: a zero correlation identifier, an
  // empty put time, a backout count of 0 and a blank reply-to queue.
  if (!zero(md.CorrelationId, VX_CORREL_ID_LENGTH)) {
    line += "  correlation-id " + hex(md.CorrelationId, VX_CORREL_ID_LENGTH);
  }
  line += "  priority " + std::to_string(md.Priority);
  line += md.Persistence == VXPER_PERSISTENT ? "  persistent" : "  not-persistent";
  line += "  length " + std::to_string(length);
  std::string format = fieldValue(md.Format, VX_FORMAT_LENGTH);
  line += "  format " + (format.empty() ? std::string("none") : format);
  if (std::string put = isoPutTime(md.PutDate, md.PutTime); !put.empty()) line += "  put " + put;
  if (md.BackoutCount > 0) line += "  backout-count " + std::to_string(md.BackoutCount);
  if (std::string reply = fieldValue(md.ReplyToQueueName, VX_Q_NAME_LENGTH); !reply.empty()) {
    line += "  reply-to " + reply + "@" + fieldValue(md.ReplyToQueueManagerName, VX_Q_MGR_NAME_LENGTH);
  }
  return line;
}

// Where a get puts what it took, message by message; flush() hands it on.
struct GetOutput {
  bool json = false;
  std::string file;      // --output FILE; "-" for the data on standard output
  // Kept in memory for the whole command, because each batch replaces the file with everything got
  // so far. Memory use therefore grows with the total output.
  std::string fileData;  // every byte written to `file` so far
  // One writer serves all batches: take() hands over the text produced so far while the array of
  // messages stays open for the next batch.
  JsonWriter writer;
};

struct Taken {
  VXMD md;
  // A copy of its own, since the receive buffer is reused by the next get.
  std::string data;
};

// Prints or writes the batch. False (with `error`) when it could not all be
// written, so the caller backs the batch out and nothing is lost.
bool writeBatch(GetOutput& out, std::int64_t firstIndex, const std::vector<Taken>& batch, std::string& error) {
  // The output of the whole batch is collected first and sent to standard output in one write at
  // the end.
  std::string text;
  std::int64_t index = firstIndex;
  for (const Taken& t : batch) {
    if (out.json) {
      out.writer.beginObject();
      out.writer.field("index", index);
      // With --output the data went to the file; the document describes it.
      writeMessageJson(out.writer, t.md, t.data, out.file.empty());
      out.writer.endObject();
      text += out.writer.take();
    } else if (out.file == "-") {
      // Bare data without summary lines or separators, so the output has exactly the bytes of the
      // messages.
      text += t.data;
    } else {
      text += summaryLine(index, t.md, t.data.size()) + "\n";
      // With an output file the terminal gets the summary lines only.
      if (out.file.empty()) text += dataForTerminal(t.data, "  ");
    }
    if (!out.file.empty() && out.file != "-") out.fileData += t.data;
    ++index;
  }
  if (!out.file.empty() && out.file != "-") {
    // The file is replaced as a whole each time, so it never holds a part
    // of a message, and it is on disk before the messages leave the queue.
    if (os::Status s = os::file::replace(out.file, out.fileData); !s.ok()) {
      error = "cannot write " + out.file + ": " + s.message();
      return false;
    }
  }
  // The flush makes a full disk or closed pipe show up now, while the messages can still be backed
  // out, rather than after the commit.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    error = "cannot write to standard output";
    return false;
  }
  return true;
}

}  // namespace

std::string reasonText(VXLONG reason) {
  static const std::pair<VXLONG, const char*> kHints[] = {
      {VXRC_UNKNOWN_OBJECT_NAME, "no such queue"},
      {VXRC_Q_FULL, "the queue holds its maximum depth"},
      {VXRC_PUT_INHIBITED, "puts are inhibited on the queue"},
      {VXRC_GET_INHIBITED, "gets are inhibited on the queue"},
      {VXRC_MSG_TOO_BIG_FOR_Q, "longer than the queue's max-length"},
      {VXRC_MSG_TOO_BIG_FOR_Q_MGR, "longer than the queue manager's max-length"},
      {VXRC_Q_MGR_NAME_ERROR, "no such queue manager"},
      {VXRC_Q_MGR_NOT_AVAILABLE, "the queue manager is stopped or cannot be used"},
      {VXRC_OBJECT_IN_USE, "another connection has the queue open for exclusive input"},
      {VXRC_CONNECTION_BROKEN, "the queue manager was stopped or the connection ended"},
      {VXRC_SYNCPOINT_LIMIT_REACHED, "the unit of work holds the queue manager's max-uncommitted messages"},
      {VXRC_BACKED_OUT, "the unit of work was backed out"},
      {VXRC_Q_SPACE_NOT_AVAILABLE, "the disk is full"},
      {VXRC_OBJECT_DAMAGED, "a stored message is damaged"},
      {VXRC_Q_TYPE_ERROR, "not a queue messages can be put to or got from"},
      {VXRC_MISSING_REPLY_TO_Q, "a request needs --reply-to"},
  };
  // The number and name always come first, so that a reason missing from the table above is still
  // identified.
  std::string text = std::to_string(reason) + " " + vx::support::reasonName(reason);
  for (auto [code, hint] : kHints) {
    if (code == reason) text += std::string(": ") + hint;
  }
  return text;
}

// One table of labels feeds the listing and the JSON alike. The flag on each entry says whether
// its value is a number, which writeMessageJson uses to write it without quotes.
ShownAttributes descriptorFields(const VXMD& md) {
  ShownAttributes out;
  auto number = [&](const char* label, std::int64_t v) { out.push_back({label, std::to_string(v), true}); };
  auto text = [&](const char* label, std::string v) { out.push_back({label, std::move(v), false}); };
  text("message-id", hex(md.MessageId, VX_MSG_ID_LENGTH));
  text("correlation-id", hex(md.CorrelationId, VX_CORREL_ID_LENGTH));
  text("group-id", hex(md.GroupId, VX_GROUP_ID_LENGTH));
  if (const char* word = messageTypeWord(md.MessageType)) {
    text("message-type", word);
  } else {
    number("message-type", md.MessageType);
  }
  text("persistence", md.Persistence == VXPER_PERSISTENT ? "persistent" : "not-persistent");
  number("priority", md.Priority);
  // Text, not a number, because it may read "unlimited" or have a decimal point.
  text("expiry", expiryText(md.Expiry));
  std::string format = fieldValue(md.Format, VX_FORMAT_LENGTH);
  text("format", format.empty() ? "none" : format);
  number("ccsid", md.CharacterSet);
  number("numeric-encoding", md.Encoding);
  number("backout-count", md.BackoutCount);
  text("reply-to", fieldValue(md.ReplyToQueueName, VX_Q_NAME_LENGTH));
  text("reply-to-qmgr", fieldValue(md.ReplyToQueueManagerName, VX_Q_MGR_NAME_LENGTH));
  text("put", isoPutTime(md.PutDate, md.PutTime));
  text("user-id", fieldValue(md.UserId, VX_USER_ID_LENGTH));
  text("put-application-name", fieldValue(md.PutApplicationName, VX_PUT_APPL_NAME_LENGTH));
  if (md.PutApplicationType == VXAT_UNIX) {
    text("put-application-type", "unix");
  } else {
    number("put-application-type", md.PutApplicationType);
  }
  text("application-identity-data", fieldValue(md.ApplicationIdData, VX_APPL_IDENTITY_DATA_LENGTH));
  text("application-origin-data", fieldValue(md.ApplicationOriginData, VX_APPL_ORIGIN_DATA_LENGTH));
  text("accounting-token", hex(md.AccountingToken, VX_ACCOUNTING_TOKEN_LENGTH));
  number("report", md.Report);
  number("feedback", md.Feedback);
  number("sequence-number", md.MessageSequenceNumber);
  number("offset", md.Offset);
  number("message-flags", md.MessageFlags);
  number("original-length", md.OriginalLength);
  return out;
}

void writeMessageJson(JsonWriter& json, const VXMD& md, std::string_view data, bool withData) {
  for (const auto& f : descriptorFields(md)) {
    json.key(f.label);
    std::int64_t n = 0;
    // A value marked as a number that does not parse as one is written as a string rather than
    // dropped.
    if (f.number && parseWhole(f.value, INT64_MIN + 1, INT64_MAX, n)) {
      json.value(n);
    } else {
      json.value(f.value);
    }
  }
  // The count of the message's own bytes, which differs from the length of the "data" string when
  // that is base64.
  json.field("length", static_cast<std::int64_t>(data.size()));
  if (!withData) return;
  // JSON strings cannot carry arbitrary bytes, so other data goes as base64, and "encoding" tells
  // the reader which form to expect.
  bool text = isText(data);
  json.field("encoding", text ? "text" : "base64");
  json.field("data", text ? std::string(data) : base64(data));
}

std::string dataForTerminal(std::string_view data, const char* indent) {
  if (isText(data)) {
    std::string out(data);
    // Without a closing line feed the next summary line would run on behind the data. The indent
    // applies to the hex dump only; text is shown as it is.
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
  }
  return hexDump(data, 256, indent);
}

// refuse() does not leave the function: all options are still examined, and the single inv.ok()
// test below turns a refusal into a usage error before any input is read or any queue opened.
int putCommand(Invocation& inv) {
  std::string text, file;
  bool hasText = inv.text("text", text);
  bool hasFile = inv.text("file", file);
  bool lines = inv.flag("lines");
  VXMD md = VXMD_DEFAULT;
  // The descriptor's default persistence is replaced only when the option was given, in either its
  // positive or its negative form.
  if (inv.given("persistent")) md.Persistence = inv.flag("persistent") ? VXPER_PERSISTENT : VXPER_NOT_PERSISTENT;
  std::int64_t v = 0;
  if (inv.whole("priority", 0, 9, v)) md.Priority = static_cast<VXLONG>(v);
  if (inv.seconds("expiry", 1, 999999999, false, v)) {
    if (v == 0) inv.refuse("--expiry takes a time above 0 seconds");
    // The descriptor takes tenths of a second: 30 seconds is stored as 300.
    md.Expiry = static_cast<VXLONG>(v);
  }
  bool ownMessageId = inv.identifier("message-id", md.MessageId, VX_MSG_ID_LENGTH);
  inv.identifier("correlation-id", md.CorrelationId, VX_CORREL_ID_LENGTH);
  std::string replyTo, replyQm;
  bool hasReplyTo = inv.text("reply-to", replyTo);
  if (hasReplyTo && !validName(replyTo)) {
    inv.refuse("--reply-to takes a queue name (1 to 48 of A-Z a-z 0-9 . _ %), not '" + replyTo + "'");
  }
  if (inv.text("reply-to-qmgr", replyQm)) {
    // A reply queue manager alone would address no queue.
    if (!hasReplyTo) inv.refuse("--reply-to-qmgr needs --reply-to QUEUE");
    if (!validName(replyQm)) {
      inv.refuse("--reply-to-qmgr takes a queue manager name (1 to 48 of A-Z a-z 0-9 . _ %), not '" + replyQm + "'");
    }
  }
  setField(md.ReplyToQueueName, VX_Q_NAME_LENGTH, replyTo, ' ');
  setField(md.ReplyToQueueManagerName, VX_Q_MGR_NAME_LENGTH, replyQm, ' ');
  // Text from the command line or split into lines is marked as a string. A whole file or standard
  // input gets a blank format, since its content may be binary. An explicit --format overrides
  // either, with "none" meaning blank.
  std::string format = hasText || lines ? "VXSTR" : "";
  if (inv.text("format", format)) {
    if (format == "none") format.clear();
    if (format.size() > VX_FORMAT_LENGTH) inv.refuse("--format takes a name of at most 8 characters, not '" + format + "'");
  }
  setField(md.Format, VX_FORMAT_LENGTH, format, ' ');
  if (inv.whole("ccsid", 1, 65535, v)) md.CharacterSet = static_cast<VXLONG>(v);
  bool syncpoint = inv.flag("syncpoint");
  bool commit = inv.flag("commit");
  bool backout = inv.flag("backout");
  if (commit && backout) inv.refuse("--commit and --backout exclude each other");
  // Asking for either ending implies a unit of work. With --syncpoint alone the unit is committed.
  syncpoint = syncpoint || commit || backout;
  if (hasText && hasFile) inv.refuse("--text and --file exclude each other");
  if (inv.words.size() != 1) inv.refuse("put takes one QUEUE");
  if (!inv.ok()) return usageError(inv.command, inv.problem);
  const std::string& queue = inv.words[0];

  // The input is read completely before connecting, so an unreadable file or a slow pipe never
  // holds a connection or a unit open.
  std::string data;
  if (hasText) {
    data = text;
  } else if (hasFile) {
    if (os::Status s = os::file::read(file, data); !s.ok()) return reportFailure("cannot read " + file + ": " + s.message());
  } else if (!readStandardInput(data)) {
    return reportFailure("cannot read standard input");
  }
  std::vector<std::string_view> messages;
  if (lines) {
    // The elements are views into data, which must stay untouched until the last put. Empty input
    // gives no message with --lines, but one empty message without it.
    messages = splitLines(data);
  } else {
    messages.push_back(data);
  }

  QueueSession session;
  std::string error;
  if (!session.open(inv.queueManager, queue, VXOO_OUTPUT, error)) return reportFailure(error);
  std::vector<std::string> ids;
  for (std::string_view message : messages) {
    // The put writes the new identifier into the descriptor, so every message starts from a fresh
    // copy of the options.
    VXMD m = md;
    VXPMO pmo = VXPMO_DEFAULT;
    // A new identifier is requested unless the user named one; with --lines a named identifier
    // then goes on every message.
    pmo.Options = (syncpoint ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT) | (ownMessageId ? 0 : VXPMO_NEW_MSG_ID) |
                  VXPMO_FAIL_IF_QUIESCING;
    // The call takes its length as a 32-bit signed number, and the cast below would turn a larger
    // size into a wrong one. Returning here inside a unit leaves the session's disconnect to back
    // it out.
    if (message.size() > static_cast<std::size_t>(INT32_MAX)) return reportFailure("a message of over 2 GiB cannot be put");
    VXLONG cc = 0, rc = 0;
    VXPUT(session.hconn(), session.hobj(), &m, &pmo, static_cast<VXLONG>(message.size()), message.data(), &cc, &rc);
    if (cc == VXCC_FAILED) {
      std::string why = "cannot put to " + queue + ": " + reasonText(rc);
      if (syncpoint) {
        // The reason for the failed put is already in the text, so that of the back out is not
        // reported.
        VXLONG ignored = 0;
        session.finish(false, ignored);
        return reportFailure(why + "; the unit was backed out, nothing was put");
      }
      // Outside a unit the earlier puts stand, so the user is told how many, to avoid sending them
      // again.
      return reportFailure(why + (ids.empty() ? "" : "; " + std::to_string(ids.size()) + " message(s) were put before"));
    }
    std::string id = hex(m.MessageId, VX_MSG_ID_LENGTH);
    // Outside a unit each message is there once put: its identifier is
    // printed at once.
    if (!syncpoint) {
      std::printf("%s\n", id.c_str());
      // Flushed each time, so that a program reading the output through a pipe sees an identifier
      // as soon as its message exists.
      std::fflush(stdout);
    }
    ids.push_back(std::move(id));
  }
  if (syncpoint) {
    VXLONG rc = 0;
    // Identifiers of a unit are held back until it has ended, so a failed commit never prints any.
    // After a requested back out they are printed, and standard error says that none was put.
    if (!session.finish(!backout, rc)) {
      return reportFailure(std::string(backout ? "cannot back out: " : "cannot commit: ") + reasonText(rc) +
                     (backout ? "" : "; nothing was put"));
    }
    for (const auto& id : ids) std::printf("%s\n", id.c_str());
    if (backout) std::fprintf(stderr, "vxqm: %zu message(s) backed out, none put\n", ids.size());
  }
  if (messages.empty()) std::fprintf(stderr, "vxqm: no lines in the input, nothing put\n");
  return kDone;
}

int getCommand(Invocation& inv) {
  std::int64_t waitMillis = 0;
  // The wait is in milliseconds, so 2.5 seconds is 2500. 0 means not to wait, and a negative value
  // means to wait without limit.
  inv.seconds("wait", 3, 999999999, true, waitMillis);
  std::int64_t count = 1;
  // Remembers that --count was given, since count is 1 by default and could not show a conflict
  // with --all.
  bool counted = inv.whole("count", 1, 999999999, count);
  bool all = inv.flag("all");
  if (all && counted) inv.refuse("--count and --all exclude each other");
  bool browse = inv.flag("browse");
  VXBYTE matchMessageId[VX_MSG_ID_LENGTH] = {};
  VXBYTE matchCorrelationId[VX_CORREL_ID_LENGTH] = {};
  bool byMessageId = inv.identifier("match-message-id", matchMessageId, sizeof matchMessageId);
  bool byCorrelationId = inv.identifier("match-correlation-id", matchCorrelationId, sizeof matchCorrelationId);
  GetOutput out;
  out.json = inv.json;
  if (inv.text("output", out.file) && out.file.empty()) inv.refuse("--output takes a file name or -");
  if (out.json && out.file == "-") inv.refuse("--json and --output - both write to standard output");
  if (inv.words.size() != 1) inv.refuse("get takes one QUEUE");
  if (!inv.ok()) return usageError(inv.command, inv.problem);
  const std::string& queue = inv.words[0];

  QueueSession session;
  std::string error;
  if (!session.open(inv.queueManager, queue, browse ? VXOO_BROWSE : VXOO_INPUT_AS_Q_DEF, error)) {
    return reportFailure(error);
  }
  if (out.json) {
    // The document is opened here and its array left open; each batch adds elements, and the end
    // of the function closes it.
    out.writer.beginObject();
    out.writer.field("queue-manager", inv.queueManager.empty() ? defaultStoreQueueManager() : inv.queueManager);
    out.writer.field("queue", queue);
    out.writer.field("browse", browse);
    out.writer.key("messages").beginArray();
    std::fputs(out.writer.take().c_str(), stdout);
  }

  // Messages are got under syncpoint and committed once written out: a
  // batch is written and committed when it is full, and before any get that
  // would wait, so what arrives slowly is shown as it comes.
  constexpr std::size_t kBatchMessages = 500;
  // 32 MiB. The limit is tested after a message has been added, so a batch can exceed it by up to
  // the last message.
  constexpr std::size_t kBatchBytes = 32 << 20;
  std::vector<Taken> batch;
  std::size_t batchBytes = 0;
  std::int64_t written = 0;
  std::string problem;
  auto flush = [&]() {
    if (batch.empty()) return true;
    std::string why;
    // Indexes run on across batches: after a first batch of 500, the next starts at 501.
    bool ok = writeBatch(out, written + 1, batch, why);
    VXLONG rc = 0;
    // The result of the write decides the ending: commit when it succeeded, back out when it did
    // not. A browse takes nothing off the queue and has no unit to end.
    if (!browse && !session.finish(ok, rc)) {
      problem = std::string(ok ? "cannot commit the gets: " : "cannot back out the gets: ") + reasonText(rc);
      return false;
    }
    if (!ok) {
      problem = why + (browse ? "" : "; the " + std::to_string(batch.size()) + " message(s) stay on the queue");
      return false;
    }
    // Counts only messages written out and, unless browsing, committed. The loop's own counter,
    // got, also includes those still in the batch.
    written += static_cast<std::int64_t>(batch.size());
    batch.clear();
    batchBytes = 0;
    return true;
  };

  std::vector<char> buffer(64 * 1024);
  std::int64_t got = 0;
  while (problem.empty() && (all || got < count)) {
    VXMD md = VXMD_DEFAULT;
    // Set anew for each get, because a successful one leaves the identifiers of the message it
    // returned in the descriptor.
    std::memcpy(md.MessageId, matchMessageId, sizeof md.MessageId);
    std::memcpy(md.CorrelationId, matchCorrelationId, sizeof md.CorrelationId);
    VXGMO gmo = VXGMO_DEFAULT;
    gmo.MatchOptions = (byMessageId ? VXMO_MATCH_MSG_ID : 0) | (byCorrelationId ? VXMO_MATCH_CORREL_ID : 0);
    // The cursor starts at the first message and moves on once one has been got.
    gmo.Options = (browse ? (got == 0 ? VXGMO_BROWSE_FIRST : VXGMO_BROWSE_NEXT) : VXGMO_SYNCPOINT) |
                  VXGMO_FAIL_IF_QUIESCING;
    // The first try never waits while a batch is held: it is written first.
    bool mayWait = waitMillis != 0 && batch.empty();
    if (mayWait) {
      gmo.Options |= VXGMO_WAIT;
      gmo.WaitInterval = waitMillis < 0 ? VXWI_UNLIMITED : static_cast<VXLONG>(waitMillis);
    }
    VXMD asked = md;
    VXGMO askedOptions = gmo;
    VXLONG length = 0, cc = 0, rc = 0;
    VXGET(session.hconn(), session.hobj(), &md, &gmo, static_cast<VXLONG>(buffer.size()), buffer.data(), &length,
          &cc, &rc);
    // A loop, not a single retry, because another and longer message may be first by the time of
    // the next try. The buffer grows on each pass and keeps its size for later messages.
    while (rc == VXRC_TRUNCATED_MSG_FAILED && length > static_cast<VXLONG>(buffer.size())) {
      // The failed get has overwritten the descriptor's identifiers with
      // the long message's: the match is asked again as it was.
      buffer.resize(static_cast<std::size_t>(length));
      md = asked;
      gmo = askedOptions;
      VXGET(session.hconn(), session.hobj(), &md, &gmo, static_cast<VXLONG>(buffer.size()), buffer.data(), &length,
            &cc, &rc);
    }
    if (cc == VXCC_FAILED && rc == VXRC_NO_MSG_AVAILABLE) {
      // With --wait and --all and three messages on the queue, the fourth get finds none and does
      // not wait. The three are written and committed, and the repeated get, now with an empty
      // batch, waits.
      if (!batch.empty() && waitMillis != 0) {
        if (!flush()) break;
        continue;  // now the get may wait
      }
      break;
    }
    // The queue manager's limit can be lower than the batch size. Committing what is held empties
    // the unit, and the get is tried again. With an empty batch there is nothing to commit, so the
    // reason is reported as a failure instead of being retried forever.
    if (cc == VXCC_FAILED && rc == VXRC_SYNCPOINT_LIMIT_REACHED && !batch.empty()) {
      if (!flush()) break;
      continue;
    }
    if (cc == VXCC_FAILED || rc == VXRC_TRUNCATED_MSG_FAILED) {
      // Messages got before the failure are still handed over. If that fails as well, its problem
      // is the one kept.
      flush();
      if (problem.empty()) problem = "cannot get from " + queue + ": " + reasonText(rc);
      break;
    }
    // Built from pointer and length, so zero bytes inside the data are kept.
    batch.push_back({md, std::string(buffer.data(), static_cast<std::size_t>(length))});
    batchBytes += static_cast<std::size_t>(length);
    ++got;
    if (batch.size() >= kBatchMessages || batchBytes >= kBatchBytes) flush();
  }
  flush();
  if (out.json) {
    out.writer.endArray();
    out.writer.field("count", written);
    // The array and the object are closed after a failure too, so a reader gets a complete
    // document with the error in it, besides the failure reported below.
    if (!problem.empty()) out.writer.field("error", problem);
    out.writer.endObject();
    std::fputs(out.writer.take().c_str(), stdout);
    std::fflush(stdout);
  }
  if (!problem.empty()) return reportFailure(problem);
  if (written == 0) {
    std::fprintf(stderr, "vxqm: no message on %s", queue.c_str());
    // Skipped for an unlimited wait, which is negative. A wait of 2500 prints as "within 2.5 s".
    if (waitMillis > 0) std::fprintf(stderr, " within %g s", static_cast<double>(waitMillis) / 1000);
    std::fprintf(stderr, "\n");
    // A result of its own lets a script tell an empty queue from a failure.
    return kNoMessage;
  }
  return kDone;
}

}  // namespace vx::qm::cli
