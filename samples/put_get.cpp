// The put/get demonstration: connects to the default queue manager, puts a
// few messages, gets them back in priority order, shows a unit of work that is
// backed out and one that is committed, and reads the queue's attributes, all
// through the object library and the traced queue-manager calls.
//
// Usage: vxdemo_putget [QUEUE]   (default DEMO.QUEUE; the queue must exist)
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "binding/loader.h"
#include "binding/vxapi.h"
#include "objectlib/message.h"
#include "objectlib/message_options.h"
#include "objectlib/queue.h"
#include "objectlib/queue_manager.h"
#include "support/common_services.h"
#include "support/reason_names.h"

namespace {

int failures = 0;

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

bool putText(IvxQueue& queue, const std::string& text, std::int32_t priority, bool syncpoint) {
  IvxMessage message;
  message.setFormat(VXFMT_STRING);
  message.setPriority(priority);
  message.write(static_cast<std::uint32_t>(text.size()), text.data());
  IvxPutMessageOptions options;
  options.setOptions(syncpoint ? VXPMO_SYNCPOINT : VXPMO_NO_SYNCPOINT);
  bool ok = queue.put(message, options);
  std::string label = "put \"" + text + "\" priority " + std::to_string(priority) + (syncpoint ? " (unit of work)" : "");
  return check(ok, queue, label.c_str());
}

// Gets one message without waiting; returns false when none is there.
bool getText(IvxQueue& queue, std::string& text, std::int32_t& priority) {
  IvxMessage message;
  IvxGetMessageOptions options;
  options.setOptions(VXGMO_NO_WAIT | VXGMO_NO_SYNCPOINT);
  if (!queue.get(message, options)) return false;
  text.assign(message.messageLength(), '\0');
  message.setDataOffset(0);
  message.read(message.messageLength(), text.data());
  priority = message.priority();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const char* queueName = argc > 1 ? argv[1] : "DEMO.QUEUE";
  xvxInitCommonServices("OVX");
  {
    IvxQueueManager manager;  // blank name: the default queue manager
    std::printf("connecting to the default queue manager\n");
    if (!check(manager.connect(), manager, "connect")) return 1;

    IvxQueue queue;
    queue.setConnectionReference(&manager);
    queue.setName(queueName);
    queue.setOpenOptions(VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_INQUIRE | VXOO_FAIL_IF_QUIESCING);
    std::printf("opening queue %s\n", queueName);
    if (!check(queue.open(), queue, "open")) return 1;

    std::printf("putting three messages\n");
    putText(queue, "first, ordinary", 3, false);
    putText(queue, "second, urgent", 8, false);
    putText(queue, "third, low", 1, false);
    std::printf("  depth now %" PRId32 "\n", queue.currentDepth());

    std::printf("a unit of work that is backed out\n");
    check(manager.begin(), manager, "begin");
    putText(queue, "never seen", 5, true);
    check(manager.backout(), manager, "backout");

    std::printf("a unit of work that is committed\n");
    putText(queue, "fourth, committed", 5, true);
    check(manager.commit(), manager, "commit");

    std::printf("getting everything back (priority, then arrival)\n");
    std::string text;
    std::int32_t priority = 0;
    int got = 0;
    while (getText(queue, text, priority)) {
      std::printf("  got priority %" PRId32 ": \"%s\"\n", priority, text.c_str());
      ++got;
    }
    if (queue.reasonCode() != VXRC_NO_MSG_AVAILABLE) check(false, queue, "get");
    std::printf("  the queue is empty (reason %s)\n", vx::support::reasonName(queue.reasonCode()).c_str());
    if (got != 4) {
      std::printf("  expected 4 messages, got %d\n", got);
      ++failures;
    }

    check(queue.close(), queue, "close");
    check(manager.disconnect(), manager, "disconnect");
  }
  vx::binding::releaseQueueManagerLibrary();
  xvxTermCommonServices("OVX");
  std::printf(failures == 0 ? "demonstration complete\n" : "demonstration had %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
