"""VXMessage.MessageIdHex set and read back from Python against a plain
pybind11 property doing the same work (48 hexadecimal digits checked and
decoded into a 24-byte field, then encoded back as upper-case digits).

Both sides run in the same process, interleaved in rounds; prints the median
cost of one set and one read of each and the ratio of the medians. Needs a
build tree:

    python3 bench/python/message_id_hex.py build/release

The registry lives in a temporary directory.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import timeit

WORK = "obj.MessageIdHex = text; obj.MessageIdHex"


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
        peer = vxauto_bench_peer.MessageIdField()
        text = "00112233445566778899aabbccddeeff0011223344556677"
        for obj in (message, peer):
            obj.MessageIdHex = text
            assert obj.MessageIdHex == text.upper()
        number, rounds = 100000, 7
        ours, theirs = [], []
        for _ in range(rounds):
            ours.append(timeit.timeit(WORK, globals={"obj": message, "text": text}, number=number) / number)
            theirs.append(timeit.timeit(WORK, globals={"obj": peer, "text": text}, number=number) / number)
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"VXMessage.MessageIdHex set + get: {a * 1e9:8.1f} ns (median of {rounds} rounds of {number})")
        print(f"pybind11 property set + get:      {b * 1e9:8.1f} ns")
        print(f"ratio:                            {a / b:8.2f}")
        del message, session
    return 0


if __name__ == "__main__":
    sys.exit(main())
