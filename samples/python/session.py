"""A first session with VXAUTO200 from Python.

Creates a session, connects to a queue manager (the default one, or the one
named on the command line), prints the queue manager's attributes, runs a
unit of work that is committed and one that is backed out, and shows what an
automation exception tells when a call fails.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 session.py [QUEUE_MANAGER]
"""

import sys

import vxauto


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    print(f"exception threshold {session.ExceptionThreshold}: calls that fail raise an exception")

    qm = session.AccessQueueManager(name)  # raises when the queue manager cannot be reached
    print(f"connected to queue manager {qm.Name} (connection handle {qm.ConnectionHandle})")
    for attribute in ["Description", "Platform", "CharacterSet", "CommandLevel", "MaximumMessageLength",
                      "MaximumPriority", "MaximumUncommittedMessages", "SyncPointAvailability",
                      "DistributionLists", "DeadLetterQueueName", "CommandInputQueueName"]:
        print(f"  {attribute:28} {getattr(qm, attribute)!r}")

    qm.Begin()
    qm.Commit()
    print(f"unit of work committed: completion {qm.CompletionCode}, reason {qm.ReasonName}")
    qm.Begin()
    qm.Backout()
    print(f"unit of work backed out: completion {qm.CompletionCode}, reason {qm.ReasonName}")

    qm.Disconnect()
    print(f"disconnected: IsConnected = {qm.IsConnected}")
    try:
        qm.Commit()  # nothing to commit without a connection
    except vxauto.AutomationError as e:
        print(f"Commit after Disconnect raised error {e.code}:")
        print(f"  {e.description}")
        print(f"  session codes: {session.CompletionCode} {session.ReasonCode} ({session.ReasonName})")

    session.ExceptionThreshold = 3  # from now on failures only set the codes
    qm.Commit()
    print(f"with threshold 3 the same call only sets the codes: {qm.CompletionCode} {qm.ReasonCode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
