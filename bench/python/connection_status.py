"""VXQueueManager.ConnectionStatus read from Python against a plain pybind11
property of the same type.

Both sides run in the same process, interleaved in rounds; prints the median
cost per read of each and the ratio of the medians. Needs a build tree:

    python3 bench/python/connection_status.py build/release

The queue managers and the registry live in a temporary directory.
"""

import sys
import timeit

import bench_env


def main():
    build = bench_env.build_tree()
    if build is None:
        return 2
    with bench_env.automation(build, queue_manager="BENCH.QM") as (vxauto, peers):
        session = vxauto.Dispatch("VXAUTO200.VXSession")
        qm = session.AccessQueueManager("BENCH.QM")
        peer = peers.ConnectionState()
        assert qm.ConnectionStatus is True and peer.ConnectionStatus is True
        number, rounds = 100000, 7
        costs = bench_env.interleave(
            lambda: timeit.timeit("qm.ConnectionStatus", globals={"qm": qm}, number=number) / number,
            lambda: timeit.timeit("p.ConnectionStatus", globals={"p": peer}, number=number) / number, rounds)
        bench_env.report("VXQueueManager.ConnectionStatus", "pybind11 property", *costs,
                         f"median of {rounds} rounds of {number}")
        del qm, session
    return 0


if __name__ == "__main__":
    sys.exit(main())
