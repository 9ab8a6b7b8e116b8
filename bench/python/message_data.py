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

import sys
import time

import bench_env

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
    build = bench_env.build_tree()
    if build is None:
        return 2
    with bench_env.automation(build) as (vxauto, peers):
        session = vxauto.Dispatch("VXAUTO200.VXSession")
        message = session.AccessMessage()
        peer = peers.LongBuffer()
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
        costs = bench_env.interleave(lambda: per_value(ours, message, values, blocks),
                                     lambda: per_value(theirs, peer, values, blocks), rounds)
        bench_env.report("VXMessage WriteLong + ReadLong", "pybind11 write_long + read_long", *costs,
                         f"a value, median of {rounds} rounds of {blocks * BLOCK}")
        del message, session
    return 0


if __name__ == "__main__":
    sys.exit(main())
