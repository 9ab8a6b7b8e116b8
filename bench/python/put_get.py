"""Put+get pairs of 1 KiB messages from Python through VXQueue against the
same pairs through the queue manager's C calls (a small pybind11 peer).

Each side puts one message (a new message id, no syncpoint) and gets it back
(no matching, no syncpoint) on a queue of its own of one local queue manager,
interleaved in rounds in one process; first non-persistent messages, then
persistent ones, whose disk writes dominate. Prints the median cost per pair
of each side and the ratio of the medians (the peer's time over ours: 1.0 is
as fast as the C calls). Needs a build tree with benchmarks:

    python3 bench/python/put_get.py build/release [ROUNDS]

The queue manager and the registry live in a temporary directory.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

VXOO_INPUT_SHARED, VXOO_OUTPUT = 2, 16
VXPMO_NO_SYNCPOINT, VXPMO_NEW_MSG_ID = 4, 64
VXGMO_NO_SYNCPOINT = 4
VXMO_NONE = 0


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 7
    sys.path.insert(0, os.path.join(build, "python"))
    with tempfile.TemporaryDirectory(prefix="vx_bench_") as root:
        os.environ["VX_REGISTRY_DIR"] = os.path.join(root, "registry")
        os.environ["VXQM_ROOT"] = os.path.join(root, "qm")
        os.environ.pop("OVX_TRACE", None)
        vxqm = os.path.join(build, "qm/vxqm")
        subprocess.run([os.path.join(build, "platform/runtime/vxregsvr"),
                        os.path.join(build, "automation/libvxauto200.so")], check=True, capture_output=True)
        subprocess.run([vxqm, "create", "BENCH.QM", "--default"], check=True, capture_output=True)
        for queue in ("BENCH.OURS", "BENCH.PEER"):
            subprocess.run([vxqm, "define", "queue", queue], check=True, capture_output=True)
        import vxauto
        import vxauto_bench_peer

        session = vxauto.Dispatch("VXAUTO200.VXSession")
        qm = session.AccessQueueManager("BENCH.QM")
        queue = qm.AccessQueue("BENCH.OURS", VXOO_OUTPUT | VXOO_INPUT_SHARED)
        peer = vxauto_bench_peer.QueueCalls("BENCH.QM", "BENCH.PEER")
        data = bytes(range(256)) * 4
        message, received = session.AccessMessage(), session.AccessMessage()
        pmo, gmo = session.AccessPutMessageOptions(), session.AccessGetMessageOptions()
        pmo.Options = VXPMO_NO_SYNCPOINT | VXPMO_NEW_MSG_ID
        gmo.Options = VXGMO_NO_SYNCPOINT
        gmo.MatchOptions = VXMO_NONE

        def ours(pairs):
            started = time.perf_counter()
            for _ in range(pairs):
                message.ClearMessage()
                message.Write(data)
                queue.Put(message, pmo)
                queue.Get(received, gmo)
                received.Read(received.MessageLength)
            return (time.perf_counter() - started) / pairs

        def theirs(pairs, persistent):
            started = time.perf_counter()
            for _ in range(pairs):
                peer.put(data, persistent)
                peer.get()
            return (time.perf_counter() - started) / pairs

        # Both sides send the same bytes and get them back whole.
        message.Write(data)
        queue.Put(message, pmo)
        queue.Get(received, gmo)
        peer.put(data, False)
        assert received.Read(received.MessageLength) == data == peer.get()

        for persistent, pairs in ((False, 2000), (True, 100)):
            message.Persistence = 1 if persistent else 0
            ours(pairs // 10), theirs(pairs // 10, persistent)  # warm up
            a, b = [], []
            for _ in range(rounds):
                a.append(ours(pairs))
                b.append(theirs(pairs, persistent))
            x, y = statistics.median(a), statistics.median(b)
            kind = "persistent    " if persistent else "non-persistent"
            print(f"{kind} VXQueue Put+Get: {x * 1e6:9.1f} us per pair (median of {rounds} rounds of {pairs})")
            print(f"{kind} C calls:         {y * 1e6:9.1f} us per pair")
            print(f"{kind} ratio (C / VXQueue): {y / x:6.2f}")
        del queue, qm, message, received, pmo, gmo, session, peer
    return 0


if __name__ == "__main__":
    sys.exit(main())
