"""A unit of work over two queues with VXAUTO200.

Puts an order on DEMO.ORDERS and a record of it on DEMO.AUDIT under
syncpoint: until the unit is committed another connection sees neither. The
first unit is backed out, and both messages are gone; the second is
committed, and both arrive. Then both are got under syncpoint and backed out
again: they return to their queues with a back-out count of 1.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 unit_of_work.py [QUEUE_MANAGER]
"""

import sys

import vxauto

QUEUES = ["DEMO.ORDERS", "DEMO.AUDIT"]
VX = vxauto.constants("VXAUTO200")  # the enumeration VX of the type library


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    session.ExceptionThreshold = 3  # an empty queue is an answer here, not an error
    qm = session.AccessQueueManager(name)
    observer_qm = session.AccessQueueManager(name)  # a second connection looks on
    queues = [qm.AccessQueue(q, VX.VXOO_OUTPUT | VX.VXOO_INPUT_SHARED) for q in QUEUES]
    observers = [observer_qm.AccessQueue(q, VX.VXOO_BROWSE) for q in QUEUES]

    def seen():
        """What the other connection can see on each queue, by browsing."""
        result = []
        for observer in observers:
            gmo = session.AccessGetMessageOptions()
            gmo.Options = VX.VXGMO_BROWSE_FIRST
            message = session.AccessMessage()
            observer.Get(message, gmo)
            ok = observer.CompletionCode == VX.VXCC_OK
            result.append(message.ReadString(message.MessageLength) if ok else None)
        return result

    def put_both(order):
        pmo = session.AccessPutMessageOptions()
        pmo.Options = VX.VXPMO_SYNCPOINT
        for queue, text in zip(queues, [order, f"audit: {order}"]):
            message = session.AccessMessage()
            message.WriteString(text)
            queue.Put(message, pmo)

    qm.Begin()
    put_both("order 1")
    print(f"put 'order 1' under syncpoint; the other connection sees {seen()}")
    qm.Backout()
    print(f"backed out ({qm.ReasonName}); the other connection sees {seen()}")

    qm.Begin()
    put_both("order 2")
    qm.Commit()
    print(f"put 'order 2' and committed ({qm.ReasonName}); the other connection sees {seen()}")

    gmo = session.AccessGetMessageOptions()
    gmo.Options = VX.VXGMO_SYNCPOINT
    for queue in queues:
        queue.Get(session.AccessMessage(), gmo)
    print(f"got both under syncpoint; the other connection sees {seen()}")
    qm.Backout()
    gmo.Options = VX.VXGMO_NO_SYNCPOINT
    for queue in queues:
        message = session.AccessMessage()
        queue.Get(message, gmo)
        print(f"after back-out {queue.Name} gives {message.ReadString(message.MessageLength)!r} "
              f"again, back-out count {message.BackoutCount}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
