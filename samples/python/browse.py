"""Browse a queue without removing its messages, with VXAUTO200.

Puts three messages on DEMO.QUEUE, reads them with a browse cursor (first,
then next until there are no more), shows that the depth did not change, and
then takes them off with destructive gets.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 browse.py [QUEUE_MANAGER]
"""

import sys

import vxauto

QUEUE = "DEMO.QUEUE"
VX = vxauto.constants("VXAUTO200")  # the enumeration VX of the type library


def main():
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(sys.argv[1] if len(sys.argv) > 1 else "")
    queue = qm.AccessQueue(QUEUE, VX.VXOO_INPUT_SHARED | VX.VXOO_BROWSE | VX.VXOO_OUTPUT | VX.VXOO_INQUIRE)
    pmo = session.AccessPutMessageOptions()
    pmo.Options = VX.VXPMO_NO_SYNCPOINT
    for text in ["apples", "pears", "plums"]:
        message = session.AccessMessage()
        message.WriteString(text)
        queue.Put(message, pmo)
    print(f"put 3 messages; depth {queue.CurrentDepth}")

    session.ExceptionThreshold = 3  # the end of the queue is no error here: read the codes instead
    gmo = session.AccessGetMessageOptions()
    for options, what in [(VX.VXGMO_BROWSE_FIRST, "browse"), (VX.VXGMO_NO_SYNCPOINT, "get")]:
        gmo.Options = options
        while True:
            message = session.AccessMessage()
            queue.Get(message, gmo)
            if queue.ReasonCode == VX.VXRC_NO_MSG_AVAILABLE:
                break
            print(f"  {what:6} {message.ReadString(message.MessageLength)!r}")
            if options == VX.VXGMO_BROWSE_FIRST:
                gmo.Options = VX.VXGMO_BROWSE_NEXT
        print(f"{what} done ({queue.ReasonName}); depth {queue.CurrentDepth}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
