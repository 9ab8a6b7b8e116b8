"""A get that waits for a message, woken by a put from another process, with
VXAUTO200.

Starts a second Python process that puts one message on DEMO.QUEUE after
half a second, and meanwhile waits for it with a get of up to ten seconds.
The get returns as soon as the message arrives, not when the wait runs out.

    PYTHONPATH=<prefix>/lib/python3/site-packages python3 wait_get.py [QUEUE_MANAGER]
"""

import os
import subprocess
import sys
import time

import vxauto

QUEUE = "DEMO.QUEUE"
VX = vxauto.constants("VXAUTO200")  # the enumeration VX of the type library


def put_later(name):
    """The second process: one put after a short pause."""
    time.sleep(0.5)
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(name)
    message = session.AccessMessage()
    message.WriteString(f"hello from process {os.getpid()}")
    pmo = session.AccessPutMessageOptions()
    pmo.Options = VX.VXPMO_NO_SYNCPOINT
    qm.AccessQueue(QUEUE, VX.VXOO_OUTPUT).Put(message, pmo)
    return 0


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--put":
        return put_later(sys.argv[2])
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    session = vxauto.Dispatch("VXAUTO200.VXSession")
    qm = session.AccessQueueManager(name)
    queue = qm.AccessQueue(QUEUE, VX.VXOO_INPUT_SHARED)
    putter = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--put", name])
    print(f"process {os.getpid()} waits up to 10 s on {QUEUE}; process {putter.pid} puts in 0.5 s")

    gmo = session.AccessGetMessageOptions()
    gmo.Options = VX.VXGMO_WAIT | VX.VXGMO_NO_SYNCPOINT
    gmo.WaitInterval = 10000
    message = session.AccessMessage()
    started = time.monotonic()
    queue.Get(message, gmo)
    waited = time.monotonic() - started
    putter.wait()
    print(f"got {message.ReadString(message.MessageLength)!r} after {waited:.2f} s")
    print(f"woken by the put: {waited < 5}")
    return 0 if putter.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
