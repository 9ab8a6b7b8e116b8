"""VXMessage.WriteLong and ReadLong from Python against a pybind11 object doing
the same to a bytearray (vxauto_bench_peer.LongBuffer: little-endian 32-bit
integers at an offset, the array grown as the message's buffer is).

Each round writes a block of values, moves back to offset 0 and reads them
all, then clears; both sides run in the same process, interleaved in rounds.
Prints the median cost of one WriteLong plus one ReadLong on each side and
the ratio of the medians. Needs a build tree:

    python3 bench/python/message_data.py build/release

The registry lives in a temporary directory.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

BLOCK = 1000


def ours(msg, values):
    for v in values:
        msg.WriteLong(v)
    msg.DataOffset = 0
    for _ in values:
        msg.ReadLong()
    msg.ClearMessage()


def theirs(buf, values):
    for v in values:
        buf.write_long(v)
    buf.offset = 0
    for _ in values:
        buf.read_long()
    buf.clear()


def per_value(work, obj, values, blocks):
    start = time.perf_counter()
    for _ in range(blocks):
        work(obj, values)
    return (time.perf_counter() - start) / (blocks * len(values))


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    sys.path.insert(0, os.path.join(build, "python"))
    with tempfile.TemporaryDirectory(prefix="vx_bench_") as root:
        os.environ["VX_REGISTRY_DIR"] = os.path.join(root, "registry")
        subprocess.run([os.path.join(build, "platform/runtime/vxregsvr"),
                        os.path.join(build, "automation/libvxauto200.so")], check=True, capture_output=True)
        import vxauto
        import vxauto_bench_peer

        session = vxauto.Dispatch("VXAUTO200.VXSession")
        message = session.AccessMessage()
        peer = vxauto_bench_peer.LongBuffer()
        values = [(i * 2654435761) % 2**32 - 2**31 for i in range(BLOCK)]
        # Both sides give the values back before anything is timed.
        for v in values[:3]:
            message.WriteLong(v)
            peer.write_long(v)
        message.DataOffset = 0
        peer.offset = 0
        assert [message.ReadLong() for _ in range(3)] == [peer.read_long() for _ in range(3)] == values[:3]
        message.ClearMessage()
        peer.clear()

        blocks, rounds = 50, 9
        a_times, b_times = [], []
        for _ in range(rounds):
            a_times.append(per_value(ours, message, values, blocks))
            b_times.append(per_value(theirs, peer, values, blocks))
        a, b = statistics.median(a_times), statistics.median(b_times)
        print(f"VXMessage WriteLong + ReadLong: {a * 1e9:8.1f} ns a value (median of {rounds} rounds of "
              f"{blocks * BLOCK})")
        print(f"pybind11 write_long + read_long: {b * 1e9:7.1f} ns")
        print(f"ratio:                          {a / b:8.2f}")
        del message, session
    return 0


if __name__ == "__main__":
    sys.exit(main())
