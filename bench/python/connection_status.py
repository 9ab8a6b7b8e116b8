"""VXQueueManager.ConnectionStatus read from Python against a plain pybind11
property of the same type.

Both sides run in the same process, interleaved in rounds; prints the median
cost per read of each and the ratio of the medians. Needs a build tree:

    python3 bench/python/connection_status.py build/release

The queue managers and the registry live in a temporary directory.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import timeit


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    sys.path.insert(0, os.path.join(build, "python"))
    with tempfile.TemporaryDirectory(prefix="vx_bench_") as root:
        os.environ["VX_REGISTRY_DIR"] = os.path.join(root, "registry")
        os.environ["VXQM_ROOT"] = os.path.join(root, "qm")
        subprocess.run([os.path.join(build, "platform/runtime/vxregsvr"),
                        os.path.join(build, "automation/libvxauto200.so")], check=True, capture_output=True)
        subprocess.run([os.path.join(build, "qm/vxqm"), "create", "BENCH.QM", "--default"], check=True,
                       capture_output=True)
        import vxauto
        import vxauto_bench_peer

        session = vxauto.Dispatch("VXAUTO200.VXSession")
        qm = session.AccessQueueManager("BENCH.QM")
        peer = vxauto_bench_peer.ConnectionState()
        assert qm.ConnectionStatus is True and peer.ConnectionStatus is True
        number, rounds = 100000, 7
        ours, theirs = [], []
        for _ in range(rounds):
            ours.append(timeit.timeit("qm.ConnectionStatus", globals={"qm": qm}, number=number) / number)
            theirs.append(timeit.timeit("p.ConnectionStatus", globals={"p": peer}, number=number) / number)
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"VXQueueManager.ConnectionStatus: {a * 1e9:8.1f} ns (median of {rounds} rounds of {number})")
        print(f"pybind11 property:               {b * 1e9:8.1f} ns")
        print(f"ratio:                           {a / b:8.2f}")
        del qm, session
    return 0


if __name__ == "__main__":
    sys.exit(main())
