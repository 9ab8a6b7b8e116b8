"""Put and get text messages with VXAUTO200.

Connects to a queue manager (the default one, or the one named on the command
line) and puts four messages on DEMO.QUEUE: three texts of different
priorities and one whose text travels in EBCDIC (CCSID 37), written and read
in the message's own character set. Then it gets the queue empty: the
messages come back highest priority first, and the EBCDIC one reads as the
text it was.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 put_get.py [QUEUE_MANAGER]
"""

import sys

import vxauto

QUEUE = "DEMO.QUEUE"
VX = vxauto.constants("VXAUTO200")  # the enumeration VX of the type library


def main():
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(sys.argv[1] if len(sys.argv) > 1 else "")
    # Keep qm while the queue is used: a queue holds no reference to it.
    queue = qm.AccessQueue(QUEUE, VX.VXOO_OUTPUT | VX.VXOO_INPUT_SHARED | VX.VXOO_INQUIRE)
    print(f"opened {queue.Name} on {qm.Name}")

    pmo = session.AccessPutMessageOptions()
    pmo.Options = VX.VXPMO_NO_SYNCPOINT
    for text, priority, ccsid in [("first, priority 1", 1, 0), ("second, priority 8", 8, 0),
                                  ("third, priority 5", 5, 0), ("fourth, in EBCDIC", 3, 37)]:
        message = session.AccessMessage()
        message.Priority = priority
        if ccsid:
            message.CharacterSet = ccsid  # WriteString converts the text to it
        message.WriteString(text)
        queue.Put(message, pmo)
        print(f"put    {text!r:24} priority {priority}, {message.MessageLength} bytes, id {message.MessageIdHex}")

    gmo = session.AccessGetMessageOptions()
    gmo.Options = VX.VXGMO_NO_SYNCPOINT
    while True:
        message = session.AccessMessage()
        try:
            queue.Get(message, gmo)
        except vxauto.AutomationError:
            if queue.ReasonCode == VX.VXRC_NO_MSG_AVAILABLE:
                break
            raise
        raw = message.Read(min(message.MessageLength, 6))
        message.DataOffset = 0
        text = message.ReadString(message.MessageLength)
        print(f"got    {text!r:24} priority {message.Priority}, CCSID {message.CharacterSet}, "
              f"first bytes {raw.hex(' ').upper()}")
    print(f"queue empty ({queue.ReasonName}); depth {queue.CurrentDepth}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
