"""A late-bound call from Python against a plain pybind11 function.

obj.Add(i, 2) on the test server (two VT_I4 arguments, a VT_I4 result, the
dispatch identifier cached per class) against vxauto_bench_peer.add(i, 2), a
pybind11 function taking the same two integers, timed in the same run. Prints
both costs per call and the ratio.

    PYTHONPATH=BUILD/python python3 bench_call.py BUILD/platform/runtime/vxregsvr \
        BUILD/platform/runtime/server/test_server/libvxtestserver.so
"""

import os
import subprocess
import sys
import tempfile
import timeit


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    regsvr, module = sys.argv[1], os.path.realpath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="vxauto_bench_") as registry:
        os.environ["VX_REGISTRY_DIR"] = registry
        subprocess.run([regsvr, module], check=True, capture_output=True)
        import vxauto
        import vxauto_bench_peer

        obj = vxauto.Dispatch("VXTest.TestObject")
        add = vxauto_bench_peer.add
        assert obj.Add(40, 2) == add(40, 2) == 42
        number = 200000
        late = min(timeit.repeat("obj.Add(40, 2)", globals={"obj": obj}, number=number, repeat=5)) / number
        plain = min(timeit.repeat("add(40, 2)", globals={"add": add}, number=number, repeat=5)) / number
        print(f"late-bound obj.Add(40, 2):      {late * 1e9:8.1f} ns")
        print(f"pybind11 add(40, 2):            {plain * 1e9:8.1f} ns")
        print(f"ratio late-bound / pybind11:    {late / plain:8.2f}")
        del obj
        vxauto.free_unused_libraries()
    return 0


if __name__ == "__main__":
    sys.exit(main())
