"""VXMessage.MessageIdHex set and read back from Python against a plain
pybind11 property doing the same work (48 hexadecimal digits checked and
decoded into a 24-byte field, then encoded back as upper-case digits).

Both sides run in the same process, interleaved in rounds; prints the median
cost of one set and one read of each and the ratio of the medians. Needs a
build tree:

    python3 bench/python/message_id_hex.py build/release

The registry lives in a temporary directory.
"""

import sys
import timeit

import bench_env

WORK = "obj.MessageIdHex = text; obj.MessageIdHex"


def main():
    build = bench_env.build_tree()
    if build is None:
        return 2
    with bench_env.automation(build) as (vxauto, peers):
        session = vxauto.Dispatch("VXAUTO200.VXSession")
        message = session.AccessMessage()
        peer = peers.MessageIdField()
        text = "00112233445566778899aabbccddeeff0011223344556677"
        for obj in (message, peer):
            obj.MessageIdHex = text
            assert obj.MessageIdHex == text.upper()
        number, rounds = 100000, 7
        costs = bench_env.interleave(
            lambda: timeit.timeit(WORK, globals={"obj": message, "text": text}, number=number) / number,
            lambda: timeit.timeit(WORK, globals={"obj": peer, "text": text}, number=number) / number, rounds)
        bench_env.report("VXMessage.MessageIdHex set + get", "pybind11 property set + get", *costs,
                         f"median of {rounds} rounds of {number}")
        del message, session
    return 0


if __name__ == "__main__":
    sys.exit(main())
