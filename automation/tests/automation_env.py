"""The world the automation tests run in: a registry and queue-manager root of
their own in a temporary directory, the module registered there with
vxregsvr, the conversion tables' work path set, and queue managers made with
vxqm.

Import it before vxauto (it sets the environment variables vxauto and the
module read):

    import automation_env as env
    vxauto = env.start()            # once per test module
    env.create_queue_manager("QM1", default=True)
    env.vxqm("define", "queue", "Q1", "-m", "QM1")

CTest passes the programs' paths: VX_REGSVR, VX_REG, VXQM, VX_MODULE and
VX_SHARE_DIR.
"""

import gc
import os
import subprocess
import sys
import tempfile
import unittest

# A child process of a test shares its parent's root (VX_TEST_ROOT).
if "VX_TEST_ROOT" in os.environ:
    ROOT = os.environ["VX_TEST_ROOT"]
else:
    _root = tempfile.TemporaryDirectory(prefix="vxauto200_test_")
    ROOT = _root.name
    os.environ["VX_TEST_ROOT"] = ROOT
os.environ["VX_REGISTRY_DIR"] = os.path.join(ROOT, "registry")
os.environ["VXQM_ROOT"] = os.path.join(ROOT, "qm")
if "VX_TEST_CHILD" not in os.environ:
    os.environ.pop("OVX_TRACE", None)  # a test asks for a trace in a child process
MODULE = os.path.realpath(os.environ["VX_MODULE"])


def run(program, *args, check=True):
    """Runs one of the project's programs; returns the completed process."""
    done = subprocess.run([program, *args], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError(f"{os.path.basename(program)} {' '.join(args)} exited {done.returncode}: "
                             f"{done.stdout}{done.stderr}")
    return done


def vxqm(*args, check=True):
    return run(os.environ["VXQM"], *args, check=check)


def vxreg(*args, check=True):
    return run(os.environ["VX_REG"], *args, check=check)


def regsvr(*args, check=True):
    return run(os.environ["VX_REGSVR"], *args, check=check)


def create_queue_manager(name, default=False):
    args = ["create", name] + (["--default"] if default else [])
    vxqm(*args)


_started = False


def start():
    """Registers the module and sets the work path once; returns vxauto."""
    global _started
    if not _started and "VX_TEST_CHILD" not in os.environ:
        regsvr(MODULE)
        vxreg("set", r"HKLM\Software\Corvane\Vexor\CurrentVersion", "WorkPath", os.environ["VX_SHARE_DIR"])
        _started = True
    import vxauto
    return vxauto


def environment(**extra):
    """The environment of a child process that uses the same registry and queue managers."""
    env = dict(os.environ)
    env["VX_TEST_CHILD"] = "1"
    env.update(extra)
    return env


def traced(body, level="9"):
    """The text of the trace file of a child process traced at `level` that
    runs `body` once this module is imported (as env) and vxauto started.
    Fails the test (AssertionError) when the child fails or leaves other
    than one trace file."""
    script = "\n".join(["import sys", f"sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})",
                        "import automation_env as env", "vxauto = env.start()", body])
    with tempfile.TemporaryDirectory() as directory:
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              env=environment(OVX_TRACE="1", OVX_TRACE_PATH=directory, OVX_TRACE_LEVEL=level))
        if done.returncode != 0:
            raise AssertionError(done.stderr)
        files = [f for f in os.listdir(directory) if f.endswith(".TRC")]
        if len(files) != 1:
            raise AssertionError(files)
        with open(os.path.join(directory, files[0]), encoding="latin-1") as f:
            return f.read()


def codes(obj):
    """An automation object's completion and reason codes."""
    return obj.CompletionCode, obj.ReasonCode


def raised(action):
    """The automation exception `action` raises, or None."""
    import vxauto
    try:
        action()
    except vxauto.AutomationError as e:
        return e
    return None


class SessionCase(unittest.TestCase):
    """A test case with a session of its own at a chosen exception threshold
    and cleared session codes. The threshold belongs to the process and
    returns to 2 when the last session goes, so tearDown releases it."""

    THRESHOLD = 2

    def setUp(self):
        import vxauto
        self.session = vxauto.Dispatch("VXAUTO200.VXSession")
        self.session.ExceptionThreshold = self.THRESHOLD
        self.session.ClearErrorCodes()

    def tearDown(self):
        self.session.ExceptionThreshold = 2
        del self.session
        gc.collect()

    raised = staticmethod(raised)

    def assertSessionCodes(self, expected):
        self.assertEqual(codes(self.session), expected)
