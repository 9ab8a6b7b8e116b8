"""The type library as scripts and people browse it: the constants through
vxauto.constants, help() and dir() of an object, vxtlb, and the registry
entries that registration writes and takes back."""

import json
import os
import pydoc
import re
import subprocess
import tempfile
import unittest

import automation_env as env

vxauto = env.start()


def vxtlb(*args):
    done = subprocess.run([os.environ["VXTLB"], *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"vxtlb {' '.join(args)} exited {done.returncode}: {done.stderr}")
    return done.stdout


LIBRARY = json.loads(vxtlb("--json", env.MODULE))
TYPES = {t["name"]: t for t in LIBRARY["types"]}


class Constants(unittest.TestCase):
    def test_the_enumeration_reaches_scripts_by_library_name_and_from_any_object(self):
        by_name = vars(vxauto.constants("VXAUTO200"))
        self.assertEqual(len(by_name), 1619)
        listed = {c["name"]: c["value"] for c in TYPES["VX"]["constants"]}
        self.assertEqual(by_name, listed, "the client and vxtlb read the same constants")
        self.assertEqual(vars(vxauto.constants(vxauto.Dispatch("VXAUTO200.VXMessage"))), by_name)
        self.assertEqual(vars(vxauto.constants(LIBRARY["guid"])), by_name)
        vx = vxauto.constants("VXAUTO200")
        self.assertEqual((vx.VXCNO_STANDARD_BINDING, vx.VXCNO_NONE), (0, 0))
        self.assertEqual((vx.VXCCSI_DEFAULT, vx.VXCCSI_Q_MGR), (0, 0))
        self.assertEqual((vx.VXOD_CURRENT_LENGTH, vx.VXPMO_CURRENT_LENGTH), (344, 160), "this build's records")

    def test_every_reason_code_is_named_by_the_trace_facility_as_in_the_enumeration(self):
        session = vxauto.Dispatch("VXAUTO200.VXSession")
        reasons = {name: value for name, value in vars(vxauto.constants("VXAUTO200")).items()
                   if name.startswith("VXRC_")}
        self.assertEqual(len(reasons), 356)
        unnamed = []
        for name, value in reasons.items():
            with self.subTest(name):
                told = session.ReasonCodeName(value)
                if told.startswith("Not found in retcode translation table"):
                    unnamed.append(name)
                elif name == "VXRC_TRUNCATED":
                    self.assertEqual(told, "VXRC_CONVERTED_MSG_TOO_BIG", "2120's first name wins")
                else:
                    self.assertEqual(told, name)
        # The codes of the enumeration that the trace facility's table does
        # not name (2298 among them).
        self.assertIn("VXRC_FUNCTION_NOT_SUPPORTED", unnamed)
        self.assertEqual(len(unnamed), 47)


class Browsing(unittest.TestCase):
    def test_help_and_dir_show_members_with_parameters_and_help(self):
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        names = dir(qm)
        self.assertIn("AccessQueue", names)
        self.assertIn("name", names, "spelled as the type library spells it")
        text = pydoc.render_doc(qm, renderer=pydoc.plaintext)
        self.assertIn("IVXQueueManager500", text)
        self.assertIn("AccessQueue(Name, OpenOptions, QueueManagerName=None, DynamicQueueName=None, "
                      "AlternateUserId=None)", text)
        self.assertIn("Creates a queue object and opens it.", text)
        self.assertIn("I4, read-only. Returns the maximum message length.", text)
        self.assertTrue(qm.AccessQueue.__doc__.startswith("AccessQueue(Name, OpenOptions, QueueManagerName=None"))
        self.assertIsInstance(qm, vxauto.DispatchProxy)
        self.assertEqual(qm.Name, qm.name, "either spelling reaches the member")

    def test_a_set_of_is_connected_is_refused_though_the_library_shows_it_settable(self):
        member = next(m for m in TYPES["IVXQueueManager500"]["members"] if m["name"] == "IsConnected")
        self.assertFalse(member["readonly"])
        qm = vxauto.Dispatch("VXAUTO200.VXQueueManager")
        with self.assertRaises(vxauto.AutomationError) as caught:
            qm.IsConnected = True
        self.assertEqual(caught.exception.code, vxauto.CTL_E_SETNOTSUPPORTED)
        self.assertFalse(qm.IsConnected)

    def test_distribution_list_items_come_only_from_their_list(self):
        self.assertFalse(TYPES["VXDistributionListItem"]["creatable"])
        with self.assertRaises(vxauto.AutomationError):
            vxauto.Dispatch("VXAUTO200.VXDistributionListItem")

    def test_vxtlb_prints_interfaces_members_and_constants(self):
        interfaces = [t for t in LIBRARY["types"] if t["kind"] == "dispinterface"]
        self.assertEqual(len(interfaces), 13)
        for t in interfaces:
            with self.subTest(t["name"]):
                self.assertEqual([m["dispid"] for m in t["members"]], list(range(1, len(t["members"]) + 1)))
                if t["name"].endswith("500") and t["name"][:-3] + "200" in TYPES:
                    first = TYPES[t["name"][:-3] + "200"]["members"]
                    self.assertEqual(t["members"][:len(first)], first)
        # A client bound to the first generation reaches Connect under 31, as through the second.
        for name in ("IVXQueueManager200", "IVXQueueManager500"):
            self.assertEqual(TYPES[name]["members"][30]["name"], "Connect")
        text = vxtlb("VXAUTO200")
        self.assertTrue(text.startswith("library VXAUTO200 {744574BC-7020-4FC4-A313-96EB3EA4F8B9} version 5.1 "
                                        "lcid 1033"))
        self.assertIn("enum VX (1619 constants)", text)
        self.assertIn("  [27] method AccessQueue(Name: BSTR, OpenOptions: I4, QueueManagerName: VARIANT optional, "
                      "DynamicQueueName: VARIANT optional, AlternateUserId: VARIANT optional): DISPATCH", text)
        self.assertIn("  VXOO_OUTPUT = 16\n", text)
        self.assertIn("coclass VXDistributionListItem {C9E6DDAD-279A-44BD-A93A-4AD31392644A} noncreatable", text)
        done = subprocess.run([os.environ["VXTLB"], "NO.SUCH.LIBRARY"], capture_output=True, text=True)
        self.assertEqual(done.returncode, 3)


class Registration(unittest.TestCase):
    def test_registering_and_unregistering_leave_the_registry_as_it_was(self):
        with tempfile.TemporaryDirectory() as registry:
            child = env.environment(VX_REGISTRY_DIR=registry)

            def run(program, *args):
                done = subprocess.run([program, *args], env=child, capture_output=True, text=True)
                self.assertEqual(done.returncode, 0, done.stderr)
                return done.stdout

            def everything():
                return run(os.environ["VX_REG"], "export", "HKLM") + run(os.environ["VX_REG"], "export", "HKCU")

            # Keys of someone else, beside and below the ones the module writes.
            run(os.environ["VX_REG"], "set", r"HKCR\Interface\{00000000-1111-2222-3333-444444444444}", "", "other")
            run(os.environ["VX_REG"], "set", r"HKCR\TypeLib\{00000000-1111-2222-3333-555555555555}\1.0", "", "other")
            run(os.environ["VX_REG"], "set", r"HKLM\Software\Corvane\Vexor\CurrentVersion", "WorkPath", "/opt/x")
            before = everything()
            run(os.environ["VX_REGSVR"], env.MODULE)
            during = everything()
            for t in LIBRARY["types"]:
                with self.subTest(t["name"]):
                    if t["kind"] == "dispinterface":
                        self.assertIn(rf"[HKEY_CLASSES_ROOT\Interface\{t['guid']}]", during.replace(
                            "HKEY_LOCAL_MACHINE\\Software\\Classes", "HKEY_CLASSES_ROOT"))
                    if t["kind"] == "coclass":
                        progid = re.search(rf"\[HKEY_LOCAL_MACHINE\\Software\\Classes\\VXAUTO200\.{t['name']}\]",
                                           during)
                        self.assertEqual(progid is not None, t["creatable"], "a ProgID for each creatable class")
            self.assertIn(LIBRARY["guid"], during)
            run(os.environ["VX_REGSVR"], "-u", env.MODULE)
            self.assertEqual(everything(), before)


if __name__ == "__main__":
    unittest.main()
