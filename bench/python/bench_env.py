"""What the Python benchmarks share: a build tree's automation module
registered in a temporary registry (with a queue manager when asked), and the
interleaved timing of our side against its peer with the ratio of medians.

    with bench_env.automation(build, queue_manager="BENCH.QM") as (vxauto, peer_module):
        ...
        bench_env.report("ours", "peer", *bench_env.interleave(ours, theirs, rounds=7))
"""

import contextlib
import os
import statistics
import subprocess
import sys
import tempfile


def build_tree():
    """The build tree named on the command line, or None after printing the caller's usage."""
    if len(sys.argv) != 2:
        print(sys.modules["__main__"].__doc__)
        return None
    return os.path.abspath(sys.argv[1])


@contextlib.contextmanager
def automation(build, queue_manager=None):
    """Registers the module in a temporary registry (and queue-manager root);
    yields the vxauto module and the benchmark peer module."""
    sys.path.insert(0, os.path.join(build, "python"))
    with tempfile.TemporaryDirectory(prefix="vx_bench_") as root:
        os.environ["VX_REGISTRY_DIR"] = os.path.join(root, "registry")
        os.environ["VXQM_ROOT"] = os.path.join(root, "qm")
        subprocess.run([os.path.join(build, "platform/runtime/vxregsvr"),
                        os.path.join(build, "automation/libvxauto200.so")], check=True, capture_output=True)
        if queue_manager is not None:
            subprocess.run([os.path.join(build, "qm/vxqm"), "create", queue_manager, "--default"], check=True,
                           capture_output=True)
        import vxauto
        import vxauto_bench_peer
        yield vxauto, vxauto_bench_peer


def interleave(ours, theirs, rounds):
    """Runs ours() and theirs() alternately `rounds` times; each returns the
    cost of one operation in seconds. Returns the two medians."""
    a, b = [], []
    for _ in range(rounds):
        a.append(ours())
        b.append(theirs())
    return statistics.median(a), statistics.median(b)


def report(ours_label, theirs_label, ours_cost, theirs_cost, detail=""):
    width = max(len(ours_label), len(theirs_label), len("ratio")) + 1
    print(f"{ours_label + ':':{width}} {ours_cost * 1e9:9.1f} ns{' (' + detail + ')' if detail else ''}")
    print(f"{theirs_label + ':':{width}} {theirs_cost * 1e9:9.1f} ns")
    print(f"{'ratio:':{width}} {ours_cost / theirs_cost:9.2f}")
