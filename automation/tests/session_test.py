"""The session, the error model and the queue-manager object through vxauto,
against the local queue manager."""

import gc
import os
import re
import subprocess
import sys
import tempfile
import unittest

import automation_env as env

vxauto = env.start()

QM = "SESSION.QM"
STOPPED = "SESSION.STOPPED"

# The attribute properties of the queue manager: each needs the queue
# manager object open for inquiry.
INTEGER_ATTRIBUTES = [
    "AuthorityEvent", "CharacterSet", "CommandLevel", "InhibitEvent", "LocalEvent", "MaximumHandles",
    "MaximumMessageLength", "MaximumPriority", "MaximumUncommittedMessages", "PerformanceEvent",
    "Platform", "RemoteEvent", "StartStopEvent", "SyncPointAvailability", "TriggerInterval",
    "ChannelAutoDefinition", "ChannelAutoDefinitionEvent",
]
STRING_ATTRIBUTES = ["CommandInputQueueName", "DeadLetterQueueName", "DefaultTransmissionQueueName",
                     "ChannelAutoDefinitionExit"]


def setUpModule():
    env.create_queue_manager(QM, default=True)
    env.vxqm("alter", "qmgr", "-m", QM, "--max-length", "65536")
    env.create_queue_manager(STOPPED)
    env.vxqm("stop", STOPPED)


codes = env.codes
SessionCase = env.SessionCase


class Thresholds(SessionCase):
    def test_threshold_decides_which_completion_codes_raise(self):
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        cases = [
            # threshold, action, expected description or None
            (3, qm.Commit, None),
            (2, qm.Commit, "VXAUTO200.VXQueueManager::Commit CompletionCode = 2, ReasonCode = 6124, "
                           "ReasonName = VXRC_NOT_CONNECTED"),
            (1, qm.Commit, "VXAUTO200.VXQueueManager::Commit CompletionCode = 2, ReasonCode = 6124, "
                           "ReasonName = VXRC_NOT_CONNECTED"),
            (1, lambda: setattr(qm, "BeginOptions", 0), None),
            (0, lambda: setattr(qm, "BeginOptions", 0),
             "VXAUTO200.VXQueueManager::SetBeginOptions CompletionCode = 0, ReasonCode = 0, "
             "ReasonName = VXRC_NONE"),
        ]
        for threshold, action, description in cases:
            with self.subTest(threshold=threshold, description=description):
                self.session.ExceptionThreshold = threshold
                e = self.raised(action)
                self.assertEqual(e.description if e else None, description)
                if e:
                    self.assertEqual(e.code, 32000)
                self.session.ExceptionThreshold = 3
        # The codes stay as they were set before the raise.
        self.session.ExceptionThreshold = 2
        self.raised(qm.Commit)
        self.assertEqual(codes(qm), (2, 6124))
        self.assertEqual(codes(self.session), (2, 6124))
        self.assertEqual(self.session.ReasonName, "VXRC_NOT_CONNECTED")

    def test_a_warning_raises_at_threshold_one_only(self):
        env.vxqm("define", "queue", "SESSION.WARNINGS", "-m", QM)
        qm = self.session.AccessQueueManager(QM)
        queue = qm.AccessQueue("SESSION.WARNINGS", 16 | 2)  # output, input shared
        gmo = self.session.AccessGetMessageOptions()
        gmo.Options = 64 | 4  # accept a truncated message, no syncpoint
        for threshold, raises in [(2, False), (1, True)]:
            with self.subTest(threshold=threshold):
                message = self.session.AccessMessage()
                message.WriteString("a message longer than its buffer")
                queue.Put(message)
                self.session.ExceptionThreshold = threshold
                e = self.raised(lambda: queue.Get(self.session.AccessMessage(), gmo, 4))
                self.session.ExceptionThreshold = 3
                self.assertEqual(codes(queue), (1, 2079), "the truncated message was accepted")
                self.assertEqual(codes(self.session), (1, 2079))
                self.assertEqual(e.description if e else None,
                                 "VXAUTO200.VXQueue::Get CompletionCode = 1, ReasonCode = 2079, "
                                 "ReasonName = VXRC_TRUNCATED_MSG_ACCEPTED" if raises else None)

    def test_access_queue_manager_fails_by_exception_or_by_codes(self):
        e = self.raised(lambda: self.session.AccessQueueManager(STOPPED))
        self.assertEqual(e.description, "VXAUTO200.VXSession::AccessQueueManager CompletionCode = 2, "
                                        "ReasonCode = 2059, ReasonName = VXRC_Q_MGR_NOT_AVAILABLE")
        self.session.ExceptionThreshold = 3
        self.assertIsNone(self.session.AccessQueueManager(STOPPED))
        self.assertEqual(codes(self.session), (2, 2059))
        qm = self.session.AccessQueueManager(QM)
        self.assertEqual(codes(self.session), (0, 0), "a success clears the session codes")
        self.assertTrue(qm.IsConnected)
        qm = self.session.AccessQueueManager("")
        self.assertEqual(qm.Name, QM, "a blank name connects the default queue manager")
        qm = self.session.AccessQueueManager(QM + "." + "X" * 60)
        self.assertEqual(self.session.ReasonCode, 2058, "the name was cut to 48 characters, not refused")


class SessionCodes(SessionCase):
    def test_gets_change_session_codes_only_when_they_fail(self):
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        self.session.ExceptionThreshold = 3
        self.assertEqual(qm.MaximumMessageLength, -2)
        self.assertEqual(codes(qm), (2, 6125))
        self.assertEqual(codes(self.session), (2, 6125), "a failed get sets the session codes")
        self.assertIs(qm.DistributionLists, True, "the failed inquiry leaves -2, which is not zero")
        self.session.ClearErrorCodes()
        qm.Name = QM
        qm.Connect()
        qm.Commit()
        qm.ConnectOptions = 0
        qm.Disconnect()
        qm.Name = "NO.SUCH.QM"
        qm.Connect()
        self.assertEqual(codes(qm), (2, 2058))
        self.assertEqual(qm.Name, "NO.SUCH.QM")
        self.assertEqual(codes(qm), (2, 2058), "a successful get leaves the object's codes")
        self.assertEqual(codes(self.session), (2, 2058), "... and the session's")

    def test_clear_error_codes_of_any_object_clears_the_session(self):
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        self.session.ExceptionThreshold = 3
        qm.Commit()
        self.assertEqual(codes(self.session), (2, 6124))
        qm.ClearErrorCodes()
        self.assertEqual(codes(qm), (0, 0))
        self.assertEqual(codes(self.session), (0, 0))

    def test_all_sessions_share_the_codes_and_the_last_one_resets_them(self):
        other = vxauto.Dispatch("VXAUTO200.VXSession")
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        self.session.ExceptionThreshold = 3
        qm.Commit()
        self.assertEqual((other.ExceptionThreshold, other.ReasonCode), (3, 6124))
        del other
        gc.collect()
        self.assertEqual(self.session.ExceptionThreshold, 3, "a session is left")
        del self.session
        gc.collect()
        self.assertEqual(codes(qm), (2, 6124), "objects keep their own codes")
        self.session = vxauto.Dispatch("VXAUTO200.VXSession")
        self.assertEqual((self.session.CompletionCode, self.session.ReasonCode,
                          self.session.ExceptionThreshold), (0, 0, 2))

    def test_read_only_sets_are_refused_without_changing_a_code(self):
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        self.session.ExceptionThreshold = 3
        qm.Commit()
        for obj, name in [(qm, "CompletionCode"), (qm, "ReasonCode"), (qm, "ReasonName"),
                          (qm, "IsConnected"), (qm, "MaximumMessageLength"),
                          (self.session, "CompletionCode"), (self.session, "ReasonName")]:
            with self.subTest(name=name):
                with self.assertRaises(vxauto.AutomationError) as caught:
                    setattr(obj, name, 1)
                self.assertEqual(caught.exception.code, vxauto.CTL_E_SETNOTSUPPORTED)
                self.assertEqual(codes(qm), (2, 6124))
                self.assertEqual(codes(self.session), (2, 6124))

    def test_reason_names(self):
        for code, name in [(0, "VXRC_NONE"), (2033, "VXRC_NO_MSG_AVAILABLE"), (6124, "VXRC_NOT_CONNECTED"),
                           (2298, "Not found in retcode translation table")]:
            with self.subTest(code=code):
                self.assertTrue(self.session.ReasonCodeName(code).startswith(name))


class QueueManagerMembers(SessionCase):
    def test_every_member_before_connect_connected_and_after_disconnect(self):
        self.session.ExceptionThreshold = 3
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        qm.Name = QM

        def attribute_codes():
            out = {}
            for name in INTEGER_ATTRIBUTES + STRING_ATTRIBUTES + ["DistributionLists", "Description"]:
                qm.ClearErrorCodes()
                value = getattr(qm, name)
                out[name] = (value, codes(qm))
            return out

        for name, (value, got) in attribute_codes().items():
            with self.subTest(state="before connect", name=name):
                self.assertEqual(got, (2, 6125))
        for method in ["Commit", "Backout", "Begin"]:
            with self.subTest(state="before connect", method=method):
                getattr(qm, method)()
                self.assertEqual(codes(qm), (2, 6124))
        qm.ClearErrorCodes()
        qm.Disconnect()
        self.assertEqual(codes(qm), (0, 0), "disconnecting what is not connected is no failure")
        self.assertEqual((qm.IsConnected, qm.ConnectionStatus, qm.IsOpen, qm.ObjectHandle, qm.ConnectionHandle),
                         (False, False, False, 0, 0))

        qm.Connect()
        self.assertEqual(codes(qm), (0, 0))
        self.assertEqual((qm.IsConnected, qm.ConnectionStatus, qm.IsOpen), (True, True, True))
        self.assertNotEqual(qm.ObjectHandle, 0)
        self.assertNotEqual(qm.ConnectionHandle, 0)
        values = attribute_codes()
        for name, (value, got) in values.items():
            with self.subTest(state="connected", name=name):
                self.assertEqual(got, (0, 0))
        self.assertEqual(values["MaximumMessageLength"][0], 65536)
        self.assertEqual(values["MaximumPriority"][0], 9)
        self.assertEqual(values["SyncPointAvailability"][0], 1)
        self.assertIs(values["DistributionLists"][0], True)
        for name in STRING_ATTRIBUTES:
            self.assertEqual(values[name][0], values[name][0].rstrip(" "), "trailing blanks are removed")
        qm.Connect()
        self.assertEqual(codes(qm), (0, 0), "a second Connect changes nothing")
        for method in ["Begin", "Commit", "Begin", "Backout"]:
            with self.subTest(state="connected", method=method):
                getattr(qm, method)()
                self.assertEqual(codes(qm), (0, 0))
        qm.Name = "OTHER"
        self.assertEqual(codes(qm), (2, 6104), "the name is locked while connected")
        qm.AlternateUserId = "someone"
        self.assertEqual(codes(qm), (2, 6104), "the alternate user id is locked while open")
        qm.ConnectOptions = 1
        self.assertEqual((qm.ConnectOptions, codes(qm)), (1, (0, 0)), "stored, used at the next Connect")
        qm.ConnectOptions = 0

        qm.Disconnect()
        self.assertEqual(codes(qm), (0, 0))
        self.assertEqual((qm.IsConnected, qm.ConnectionStatus, qm.IsOpen, qm.ObjectHandle), (False, False, False, 0))
        for name, (value, got) in attribute_codes().items():
            with self.subTest(state="after disconnect", name=name):
                self.assertEqual(got, (2, 6125))
        qm.Commit()
        self.assertEqual(codes(qm), (2, 6124))
        qm.Connect()
        self.assertEqual(codes(qm), (0, 0), "a disconnected object connects again")

    def test_options_are_stored_without_checks(self):
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        for name in ["BeginOptions", "CloseOptions", "ConnectOptions"]:
            for value in [0, -1, 2**31 - 1, -2**31]:
                with self.subTest(name=name, value=value):
                    setattr(qm, name, value)
                    self.assertEqual(getattr(qm, name), value)
                    self.assertEqual(codes(qm), (0, 0))
        qm.AlternateUserId = "x" * 20
        self.assertEqual(qm.AlternateUserId, "x" * 12)

    def test_connect_is_refused_by_a_stopped_queue_manager(self):
        self.session.ExceptionThreshold = 3
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        qm.Name = STOPPED
        qm.Connect()
        self.assertEqual(codes(qm), (2, 2059))
        self.assertEqual(qm.Name, STOPPED)
        self.assertEqual(codes(qm), (2, 2059), "reading Name after the failure keeps its codes")
        self.assertEqual(codes(self.session), (2, 2059))


class Registration(unittest.TestCase):
    KEY = r"HKCR\CLSID\{FB06737A-9A6F-4333-AB3E-2BD115C1B1EB}\InProcServer32"

    def test_register_writes_the_class_keys_and_unregister_removes_them(self):
        with tempfile.TemporaryDirectory() as registry:
            child = env.environment(VX_REGISTRY_DIR=registry)

            def vxreg(*args):
                return subprocess.run([os.environ["VX_REG"], *args], env=child, capture_output=True, text=True)

            def registered():
                return vxreg("export", r"HKLM\Software\Classes").stdout

            ours = re.compile(r"VXAUTO200|744574BC|2C815AD9|FB06737A|5AB1E7F0|FB947CE0|1ED9301D", re.I)
            self.assertIsNone(ours.search(registered()))
            done = subprocess.run([os.environ["VX_REGSVR"], env.MODULE], env=child, capture_output=True, text=True)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(vxreg("get", self.KEY, "ThreadingModel").stdout.strip(), "Both")
            self.assertEqual(os.path.realpath(vxreg("get", self.KEY).stdout.strip()), env.MODULE)
            for progid, clsid in [("VXAUTO200.VXSession", "{2C815AD9-ADE7-4129-8295-C01BF74223EC}"),
                                  ("VXAUTO200.VXQueueManager", "{FB06737A-9A6F-4333-AB3E-2BD115C1B1EB}")]:
                with self.subTest(progid=progid):
                    self.assertEqual(vxreg("get", rf"HKCR\{progid}\CLSID").stdout.strip(), clsid)
                    self.assertEqual(vxreg("get", rf"HKCR\CLSID\{clsid}\ProgID").stdout.strip(), progid)
            self.assertIn("{744574BC-7020-4FC4-A313-96EB3EA4F8B9}", vxreg("export", r"HKCR\TypeLib").stdout)
            for _ in range(2):  # unregistering what is not registered still succeeds
                done = subprocess.run([os.environ["VX_REGSVR"], "-u", env.MODULE], env=child, capture_output=True,
                                      text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertIsNone(ours.search(registered()), "every key of the module is gone")

    def test_a_registry_that_cannot_be_written_fails_registration(self):
        if os.geteuid() == 0:
            self.skipTest("root writes into read-only directories")
        with tempfile.TemporaryDirectory() as registry:
            os.chmod(registry, 0o500)
            done = subprocess.run([os.environ["VX_REGSVR"], env.MODULE], capture_output=True, text=True,
                                  env=env.environment(VX_REGISTRY_DIR=registry))
            os.chmod(registry, 0o700)
            self.assertEqual(done.returncode, 5, done.stderr)


class Unloading(unittest.TestCase):
    def test_module_stays_while_any_object_lives(self):
        # A child process, so that no other test's objects are about.
        script = f"""
import gc, sys
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
import automation_env as env
vxauto = env.start()
module = env.MODULE
qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
vxauto.free_unused_libraries()
print(vxauto._is_module_loaded(module))
del qm; gc.collect()
vxauto.free_unused_libraries()
print(vxauto._is_module_loaded(module))
"""
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              env=env.environment())
        self.assertEqual(done.stdout.split(), ["True", "False"], done.stderr)

    def test_unloading_after_a_connection_leaves_a_process_that_exits_cleanly(self):
        # The module releases the queue-manager library when it goes; nothing
        # of either may run after that, at the process's exit included.
        script = f"""
import gc, sys
sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r})
import automation_env as env
vxauto = env.start()
session = vxauto.Dispatch("VXAUTO200.VXSession")
qm = session.AccessQueueManager({QM!r})
qm.Begin(); qm.Commit()
del qm, session; gc.collect()
vxauto.free_unused_libraries()
print(vxauto._is_module_loaded(env.MODULE))
"""
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                              env=env.environment())
        self.assertEqual((done.returncode, done.stdout.split()), (0, ["False"]), done.stderr)


class Trace(unittest.TestCase):
    GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "golden", "connect_trace.txt")

    @staticmethod
    def normalise(text):
        text = re.sub(r"\(\d{5}\)", "(PID)", text)                    # thread and process numbers
        text = re.sub(r"@\d\d:\d\d:\d\d\.\d{3}", "@TIME", text)       # time stamps
        text = re.sub(r"object [0-9a-f]+ ", "object ADDRESS ", text)  # object addresses
        text = re.sub(r"(Using ).*", r"\1LIBRARY", text)
        lines = []
        for line in text.splitlines():
            if line.startswith("(PID)@TIME"):
                continue  # a time stamp's own line comes every 41 records, wherever they fall
            lines.append(line.rstrip())
        return "\n".join(lines).strip() + "\n"

    def test_connect_trace_matches_the_golden_file(self):
        trace = env.traced(f"""
qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
qm.Name = {QM!r}
qm.Connect()
""", level="9+")
        start = trace.index("-->VXQueueManager::Connect")
        end = trace.index("<--VXQueueManager::Connect")
        got = self.normalise(trace[trace.rindex("\n", 0, start) + 1:trace.index("\n", end)])
        if os.environ.get("VX_UPDATE_GOLDEN"):
            os.makedirs(os.path.dirname(self.GOLDEN), exist_ok=True)
            with open(self.GOLDEN, "w") as f:
                f.write(got)
        with open(self.GOLDEN) as f:
            self.assertEqual(got, f.read(), "a deliberate change of the trace: rerun with VX_UPDATE_GOLDEN=1")


class Sample(unittest.TestCase):
    SAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "python", "session.py")

    def test_session_sample_connects_and_shows_an_exception(self):
        done = subprocess.run([sys.executable, self.SAMPLE, QM], capture_output=True, text=True,
                              env=env.environment())
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(f"connected to queue manager {QM}", done.stdout)
        self.assertIn("MaximumMessageLength         65536", done.stdout)
        self.assertIn("VXAUTO200.VXQueueManager::Commit CompletionCode = 2, ReasonCode = 6124, "
                      "ReasonName = VXRC_NOT_CONNECTED", done.stdout)


if __name__ == "__main__":
    unittest.main()
