// The put/get demonstration: connects to the default queue manager, puts a
// few messages, gets them back in priority order, shows a unit of work that is
// backed out and one that is committed, and converts one message to and from
// EBCDIC, all through the object library, the conversion engine and the
// traced queue-manager calls.
//
// Usage: vxdemo_putget [QUEUE]   (default DEMO.QUEUE; the queue must exist)
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding/loader.h"
#include "binding/vxapi.h"
#include "conversion/conversion_engine.h"
#include "objectlib/message.h"
#include "objectlib/message_options.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "support/common_services.h"
#include "support/reason_names.h"

namespace {

// Counted by check(), convert() and main(); anything above zero turns the exit status into 1. A
// failed step after the queue is open is counted and the run goes on, so one run can report
// several.
int failures = 0;

// Hands `ok` back unchanged, so that main() can stop on a failed connect or open and ignore the
// result elsewhere. `object` comes by reference: its codes are read in here, after the call being
// checked has set them.
bool check(bool ok, const IvxError& object, const char* what) {
  if (ok) {
    std::printf("  %-44s ok\n", what);
  } else {
    ++failures;
    std::printf("  %-44s FAILED: completion %" PRId32 ", reason %" PRId32 " %s\n", what,
                object.completionCode(), object.reasonCode(),
                vx::support::reasonName(object.reasonCode()).c_str());
  }
  return ok;
}

// The character set of the literals below and the one getText() converts back to, so text in it
// skips the conversion engine in both directions.
constexpr std::int32_t kLatin1 = 819;

// Converts between coded character sets with the conversion engine.
std::string convert(std::int32_t from, std::int32_t to, const std::string& text) {
  // Room for four output bytes per input byte plus 16: the 20 characters of the host message get
  // 96 bytes, and an empty text still gets a buffer.
  std::string out(text.size() * 4 + 16, '\0');
  // Goes in as the buffer's capacity and comes back as the length written, to which the string is
  // then cut.
  std::int32_t length = static_cast<std::int32_t>(out.size());
  std::int32_t rc = xvx_xcsConvertString(from, to, text.data(), static_cast<std::int32_t>(text.size()),
                                         out.data(), &length, 0);
  if (rc != 0) {
    std::printf("  conversion %d -> %d failed: %s\n", from, to, vx::support::reasonName(rc).c_str());
    ++failures;
    return text;
  }
  out.resize(static_cast<std::size_t>(length));
  return out;
}

bool putText(IvxQueue& queue, const std::string& text, std::int32_t priority, bool syncpoint,
             std::int32_t ccsid = kLatin1) {
  IvxMessage message;
  message.setFormat(VXFMT_STRING);
  message.setPriority(priority);
  // Must name the set the bytes written below are in, since getText() decides from it whether to
  // convert.
  message.setCharacterSet(ccsid);
  const std::string data = ccsid == kLatin1 ? text : convert(kLatin1, ccsid, text);
  message.write(static_cast<std::uint32_t>(data.size()), data.data());
  IvxPutMessageOptions options;
  options.setOptions(syncpoint ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT);
  bool ok = queue.put(message, options);
  // Built from the text as passed in, not from `data`, so the label stays readable when the
  // message is in EBCDIC.
  std::string label = "put \"" + text + "\" priority " + std::to_string(priority) + (syncpoint ? " (unit of work)" : "");
  return check(ok, queue, label.c_str());
}

// Gets one message without waiting; returns false when none is there.
bool getText(IvxQueue& queue, std::string& text, std::int32_t& priority) {
  IvxMessage message;
  IvxGetMessageOptions options;
  // Without waiting, the get on an empty queue fails at once, which is what ends the loop in
  // main(). Outside a unit of work, no commit is needed after it.
  options.setOptions(VXGMO_NO_WAIT | VXGMO_NO_SYNCPOINT);
  // Any failure returns false, not only an empty queue; the caller tells them apart by the queue's
  // reason code. `text` and `priority` then keep their old values.
  if (!queue.get(message, options)) return false;
  std::string data(message.messageLength(), '\0');
  message.setDataOffset(0);
  message.read(message.messageLength(), data.data());
  priority = message.priority();
  if (message.characterSet() != kLatin1) {
    std::printf("  (message in CCSID %d, first bytes %02X %02X %02X %02X; converted to %d)\n",
                message.characterSet(), static_cast<unsigned char>(data[0]), static_cast<unsigned char>(data[1]),
                static_cast<unsigned char>(data[2]), static_cast<unsigned char>(data[3]), kLatin1);
    data = convert(message.characterSet(), kLatin1, data);
  }
  text = data;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* queueName = argc > 1 ? argv[1] : "DEMO.QUEUE";
  vx::conversion::installEngine();
  if (std::int32_t rc = xvxInitCommonServices("OVX"); rc != 0) {
    if (rc == xecX_S_CONTROL_FILE_ERROR) {
      // The engine's own code has no name in the reason table; say what it
      // means and how to mend it.
      std::printf("common services did not start: the conversion tables (CCSID.TBL) were not found;\n"
                  "set the registry value WorkPath under HKLM\\Software\\Corvane\\Vexor\\CurrentVersion\n"
                  "to the directory that holds conv/table (see the README)\n");
    } else {
      std::printf("common services did not start: %s\n", vx::support::reasonName(rc).c_str());
    }
    return 1;
  }
  {
    // The inner block destroys the queue and the manager before the library is released below. The
    // queue, declared later, goes first, while the manager it refers to still exists.
    IvxQueueManager manager;  // blank name: the default queue manager
    std::printf("connecting to the default queue manager\n");
    if (!check(manager.connect(), manager, "connect")) return 1;

    IvxQueue queue;
    queue.setConnectionReference(&manager);
    queue.setName(queueName);
    queue.setOpenOptions(VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING);
    std::printf("opening queue %s\n", queueName);
    if (!check(queue.open(), queue, "open")) return 1;

    std::printf("putting three messages in ISO-8859-1 (CCSID 819)\n");
    putText(queue, "first, ordinary", 3, false);
    putText(queue, "second, urgent", 8, false);
    putText(queue, "third, low", 1, false);
    std::printf("putting one in EBCDIC (CCSID 37)\n");
    putText(queue, "fifth, from the host", 2, false, 37);
    // 4 on a queue that began empty.
    std::printf("  depth now %" PRId32 "\n", queue.currentDepth());

    std::printf("a unit of work that is backed out\n");
    check(manager.begin(), manager, "begin");
    putText(queue, "never seen", 5, true);
    check(manager.backout(), manager, "backout");

    std::printf("a unit of work that is committed\n");
    // No begin() precedes this unit; the syncpoint option alone puts the message in it.
    putText(queue, "fourth, committed", 5, true);
    check(manager.commit(), manager, "commit");

    std::printf("getting everything back (priority, then arrival)\n");
    std::string text;
    std::int32_t priority = 0;
    int got = 0;
    // On a queue that began empty and delivers by priority, the order is 8, 5, 3, 2, 1: second,
    // fourth, first, fifth, third.
    while (getText(queue, text, priority)) {
      std::printf("  got priority %" PRId32 ": \"%s\"\n", priority, text.c_str());
      ++got;
    }
    if (queue.reasonCode() != VXRC_NO_MSG_AVAILABLE) check(false, queue, "get");
    std::printf("  the queue is empty (reason %s)\n", vx::support::reasonName(queue.reasonCode()).c_str());
    // Three plain puts, one in EBCDIC and one committed make 5; the backed-out one must not
    // appear. Messages left on the queue from before raise the count and are reported as a
    // failure.
    if (got != 5) {
      std::printf("  expected 5 messages, got %d\n", got);
      ++failures;
    }

    check(queue.close(), queue, "close");
    check(manager.disconnect(), manager, "disconnect");
  }
  vx::binding::releaseQueueManagerLibrary();
  xvxTermCommonServices("OVX");
  // The first format takes no argument; the extra one is then ignored.
  std::printf(failures == 0 ? "demonstration complete\n" : "demonstration had %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
