"""One message to three queues through a distribution list, with VXAUTO200.

Makes a distribution list with one item for each of DEMO.LIST.A, DEMO.LIST.B
and DEMO.LIST.C, opens it and puts one message to all three with one put,
asking for a new message id for each. Each item then tells its own result
and the message id its queue received; a queue that refuses the message
(DEMO.LIST.C, which scripts/demo defines put-inhibited) shows its own reason
while the others still get theirs. Last it reads the message off each queue
that took it.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 distribution_list.py [QUEUE_MANAGER]
"""

import sys

import vxauto

QUEUES = ["DEMO.LIST.A", "DEMO.LIST.B", "DEMO.LIST.C"]
VX = vxauto.constants("VXAUTO200")  # the enumeration VX of the type library


def main():
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(sys.argv[1] if len(sys.argv) > 1 else "")
    dl = qm.AddDistributionList()
    items = [dl.AddDistributionListItem(name) for name in QUEUES]
    dl.Open()
    print(f"list of {len(items)} queues opened, open options {dl.OpenOptions}")

    message = session.AccessMessage()
    message.WriteString("one message, many queues")
    pmo = session.AccessPutMessageOptions()
    pmo.Options = VX.VXPMO_NEW_MSG_ID | VX.VXPMO_NO_SYNCPOINT
    dl.Put(message, pmo)  # a warning when some queues refuse: no exception at threshold 2
    print(f"put: completion {dl.CompletionCode}, reason {dl.ReasonCode} ({dl.ReasonName})")

    item = dl.FirstDistributionListItem  # the item added last comes first
    while item is not None:
        print(f"  {item.QueueName:12} completion {item.CompletionCode}, reason {item.ReasonCode:4} "
              f"({item.ReasonName}), message id {item.MessageIdHex}")
        item = item.NextDistributionListItem

    gmo = session.AccessGetMessageOptions()
    gmo.Options = VX.VXGMO_NO_SYNCPOINT
    gmo.MatchOptions = VX.VXMO_MATCH_MSG_ID
    for item in items:
        if item.CompletionCode != VX.VXCC_OK:
            continue
        received = session.AccessMessage()
        received.MessageId = item.MessageId
        qm.AccessQueue(item.QueueName, VX.VXOO_INPUT_SHARED).Get(received, gmo)
        print(f"  {item.QueueName:12} holds {received.ReadString(received.MessageLength)!r}")
    dl.Close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
