"""The vxqm command line as a user drives it: put and get round trips, waits,
browse and matching, JSON documents, refusals, backup and restore.

Runs the vxqm program named by $VXQM against a private $VXQM_ROOT.
"""
import base64
import json
import os
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

VXQM = os.environ.get("VXQM", "vxqm")


class VxqmTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vxqm-cli-")
        self.env = dict(os.environ, VXQM_ROOT=os.path.join(self.root, "qm"))
        self.ok("create", "QM1", "--default")
        self.ok("define", "queue", "Q1")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def run_vxqm(self, *args, data=None):
        """(exit code, stdout bytes, stderr text) of one vxqm run."""
        done = subprocess.run([VXQM, *args], input=data, capture_output=True, env=self.env, timeout=60)
        return done.returncode, done.stdout, done.stderr.decode()

    def ok(self, *args, data=None):
        code, out, err = self.run_vxqm(*args, data=data)
        self.assertEqual(code, 0, f"vxqm {' '.join(args)}: {err}")
        return out.decode(errors="replace")

    def json(self, *args, expect=0):
        code, out, err = self.run_vxqm(*args, "--json")
        self.assertEqual(code, expect, err)
        return json.loads(out)

    def take_all(self, queue="Q1", *more):
        """Every message of `queue`, taken, as (descriptor and data) dicts."""
        code, out, err = self.run_vxqm("get", queue, "--all", "--json", *more)
        self.assertIn(code, (0, 3), err)
        doc = json.loads(out)
        for m in doc["messages"]:
            m["bytes"] = base64.b64decode(m["data"]) if m["encoding"] == "base64" else m["data"].encode()
        return doc["messages"]

    def depth(self, queue="Q1", *more):
        return self.json("show", "queue", queue, *more)["depth"]

    def test_put_then_get_round_trips(self):
        binary = bytes(range(256)) * 3
        path = os.path.join(self.root, "data.bin")
        with open(path, "wb") as f:
            f.write(binary)
        # (put arguments, standard input, data of the messages, their format)
        cases = [
            (["--text", "hello, wörld"], None, ["hello, wörld".encode()], "VXSTR"),
            (["--file", path], None, [binary], "none"),
            ([], binary, [binary], "none"),
            (["--lines"], b"one\ntwo\n\nfour", [b"one", b"two", b"", b"four"], "VXSTR"),
            (["--text", "", "--format", "MINE"], None, [b""], "MINE"),
        ]
        for args, stdin, expected, fmt in cases:
            with self.subTest(args=args):
                ids = self.ok("put", "Q1", *args, data=stdin).split()
                self.assertEqual(len(ids), len(expected))
                for i in ids:
                    self.assertRegex(i, r"^[0-9A-F]{48}$")
                got = self.take_all()
                self.assertEqual([m["bytes"] for m in got], expected)
                self.assertEqual([m["message-id"] for m in got], ids)
                self.assertEqual({m["format"] for m in got}, {fmt})
        # The data alone, byte for byte, to a file and to standard output.
        self.ok("put", "Q1", "--file", path)
        self.ok("put", "Q1", "--file", path)
        out_file = os.path.join(self.root, "out.bin")
        self.ok("get", "Q1", "--output", out_file)
        with open(out_file, "rb") as f:
            self.assertEqual(f.read(), binary)
        code, out, _ = self.run_vxqm("get", "Q1", "--output", "-")
        self.assertEqual((code, out), (0, binary))

    def test_descriptor_options_reach_the_message(self):
        self.ok("put", "Q1", "--text", "x", "--persistent", "--priority", "7", "--expiry", "60",
                "--correlation-id", "ab12", "--message-id", "0102", "--reply-to", "REPLY", "--reply-to-qmgr",
                "QM1", "--ccsid", "819", "--format", "TXT")
        (m,) = self.take_all()
        expected = {"persistence": "persistent", "priority": 7, "correlation-id": "AB12" + "0" * 44,
                    "message-id": "0102" + "0" * 44, "reply-to": "REPLY", "reply-to-qmgr": "QM1",
                    "ccsid": 819, "format": "TXT", "message-type": "datagram"}
        for key, value in expected.items():
            self.assertEqual(m[key], value, key)
        self.assertTrue(50 < float(m["expiry"]) <= 60, m["expiry"])
        self.ok("put", "Q1", "--text", "y", "--persistent=no", "--priority", "0")
        (m,) = self.take_all()
        self.assertEqual((m["persistence"], m["priority"], m["expiry"]), ("not-persistent", 0, "unlimited"))

    def test_readable_output(self):
        self.ok("put", "Q1", "--text", "plain words")
        self.ok("put", "Q1", data=b"\x00\x01binary\xff")
        text = self.ok("get", "Q1", "--count", "2")
        lines = text.splitlines()
        self.assertRegex(lines[0], r"^message 1  id [0-9A-F]{48}  priority 0  not-persistent  length 11  "
                                   r"format VXSTR  put \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\dZ$")
        self.assertEqual(lines[1], "plain words")
        self.assertIn("length 9  format none", lines[2])
        self.assertEqual(lines[3], "  0000  00 01 62 69 6E 61 72 79 FF" + " " * 21 + "  |..binary.|")

    def test_syncpoint_batches_commit_or_back_out_as_one(self):
        ids = self.ok("put", "Q1", "--lines", "--syncpoint", "--backout", data=b"a\nb\n").split()
        self.assertEqual((len(ids), self.depth()), (2, 0))
        self.ok("put", "Q1", "--lines", "--syncpoint", data=b"a\nb\n")
        self.assertEqual(self.depth(), 2)
        # A put refused half-way backs the whole batch out.
        self.ok("define", "queue", "SMALL", "--max-depth", "2")
        code, out, err = self.run_vxqm("put", "SMALL", "--lines", "--syncpoint", data=b"1\n2\n3\n")
        self.assertEqual(code, 1)
        self.assertIn("2053 VXRC_Q_FULL", err)
        self.assertIn("nothing was put", err)
        self.assertEqual(self.depth("SMALL"), 0)

    def test_waits_end_by_a_put_or_by_time(self):
        start = time.monotonic()
        code, _, err = self.run_vxqm("get", "Q1", "--wait", "0.5")
        elapsed = time.monotonic() - start
        self.assertEqual(code, 3, err)
        self.assertIn("no message on Q1 within 0.5 s", err)
        self.assertTrue(0.45 <= elapsed < 5, elapsed)
        waiter = subprocess.Popen([VXQM, "get", "Q1", "--wait", "20"], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, env=self.env)
        time.sleep(0.3)
        start = time.monotonic()
        self.ok("put", "Q1", "--text", "woken")
        out, err = waiter.communicate(timeout=20)
        self.assertLess(time.monotonic() - start, 5)
        self.assertEqual(waiter.returncode, 0, err)
        self.assertEqual(out.decode().splitlines()[1], "woken")

    def test_browse_and_match(self):
        ids = [self.ok("put", "Q1", "--text", f"m{i}", "--correlation-id", f"1{i}").strip() for i in range(3)]
        browsed = self.json("get", "Q1", "--browse", "--all")
        self.assertEqual([m["data"] for m in browsed["messages"]], ["m0", "m1", "m2"])
        self.assertEqual(self.depth(), 3)
        code, out, _ = self.run_vxqm("get", "Q1", "--match-correlation-id", "11", "--json")
        self.assertEqual([m["data"] for m in json.loads(out)["messages"]], ["m1"])
        code, out, _ = self.run_vxqm("get", "Q1", "--match-message-id", ids[2], "--json")
        self.assertEqual([m["data"] for m in json.loads(out)["messages"]], ["m2"])
        code, _, err = self.run_vxqm("get", "Q1", "--match-message-id", ids[2])
        self.assertEqual(code, 3, err)
        self.ok("put", "Q1", "--text", "second", "--persistent", "--priority", "4")
        table = self.ok("browse", "Q1").splitlines()
        self.assertEqual(table[0], "queue Q1 on QM1: 2 message(s)")
        self.assertEqual(table[1].split(), ["POS", "STATE", "PUT", "(UTC)", "PERSISTENCE", "PRI", "LENGTH",
                                            "MESSAGE", "ID", "CORRELATION", "ID", "FORMAT", "DATA"])
        first = table[2].split()
        self.assertEqual(first[:2] + first[3:6], ["1", "ready", "persistent", "4", "6"])
        self.assertRegex(first[2], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d\dZ$")
        self.assertEqual(first[7:], ["-", "VXSTR", "second"])
        self.assertEqual(table[3].split()[7], "10" + "0" * 46)
        self.assertIn("the first 1 shown", self.ok("browse", "Q1", "--limit", "1"))
        full = self.ok("browse", "Q1", "--full")
        self.assertRegex(full, r"\n  correlation-id +10" + "0" * 46 + "\n")
        self.assertRegex(full, r"\n  user-id +\S+\n")

    def test_json_documents(self):
        self.ok("put", "Q1", "--text", "j", "--persistent")
        # (command, a key of the document, and what it holds)
        cases = [
            (["list"], lambda d: d["queue-managers"], [{"name": "QM1", "status": "running", "default": True,
                                                         "problem": None}]),
            (["show"], lambda d: (d["name"], d["status"], d["platform"], d["max-uncommitted"]),
             ("QM1", "running", "unix", 10000)),
            (["show", "queue", "Q1"], lambda d: (d["type"], d["depth"], d["default-input"], d["inhibit-put"],
                                                 d["delivery"], d["trigger-type"]),
             ("local", 1, "shared", "no", "priority", "first")),
            (["show", "queues"], lambda d: d["queues"][0], {"name": "Q1", "type": "local", "depth": 1}),
            (["show", "connections"], lambda d: d["connections"], []),
            (["browse", "Q1"], lambda d: (d["messages-total"], d["messages"][0]["state"],
                                          d["messages"][0]["data"], d["messages"][0]["persistence"]),
             (1, "ready", "j", "persistent")),
            (["get", "Q1", "--browse"], lambda d: (d["browse"], d["count"], d["messages"][0]["data"]),
             (True, 1, "j")),
            (["get", "Q1"], lambda d: (d["browse"], d["count"], d["messages"][0]["encoding"]), (False, 1, "text")),
        ]
        for args, pick, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(pick(self.json(*args)), expected)
        # What show prints, define and alter take back.
        shown = self.json("show", "queue", "Q1")
        for option in ("default-input", "default-persistence", "inhibit-get", "shareable", "delivery",
                       "trigger-control", "trigger-type", "harden-get-backout", "usage", "max-depth"):
            self.ok("alter", "queue", "Q1", f"--{option}", str(shown[option]))
        self.assertEqual(self.json("show", "queue", "Q1"), shown)

    def test_refusals(self):
        # (arguments, exit code, what standard error says)
        cases = [
            (["frobnicate"], 2, "unknown command 'frobnicate'"),
            (["browse", "Q1", "--colour", "red"], 2, "unknown option --colour for vxqm browse"),
            (["create", "QM9", "-m", "QM1"], 2, "-m does not apply to vxqm create"),
            (["put", "Q1", "--text", "a", "--json"], 2, "--json is not offered by vxqm put"),
            (["define", "queue", "X", "--max-depth", " 5"], 2,
             "--max-depth takes a whole number from 0 to 999999999, not ' 5'"),
            (["define", "queue", "X", "--default-input", "3"], 2,
             "--default-input takes shared or exclusive, not '3'"),
            (["put", "Q1", "--text", "a", "--priority", "10"], 2, "--priority takes a whole number from 0 to 9"),
            (["put", "Q1", "--text", "a", "--priority", "+1"], 2, "--priority takes a whole number"),
            (["put", "Q1", "--text", "a", "--expiry", "0"], 2, "--expiry takes a time above 0 seconds"),
            (["put", "Q1", "--text", "a", "--expiry", "1.25"], 2, "--expiry takes seconds"),
            (["put", "Q1", "--text", "a", "--correlation-id", "XYZ"], 2,
             "--correlation-id takes up to 48 hexadecimal digits"),
            (["put", "Q1", "--text", "a", "--file", "f"], 2, "--text and --file exclude each other"),
            (["put", "Q1", "--text", "a", "--reply-to-qmgr", "QM1"], 2, "--reply-to-qmgr needs --reply-to"),
            (["put", "Q1", "--text", "a", "--commit", "--backout"], 2, "--commit and --backout exclude"),
            (["put", "Q1", "--text", "a", "--priority", "1", "--priority", "2"], 2, "--priority is given twice"),
            (["put", "Q1", "--text"], 2, "--text needs a value"),
            (["put", "Q1", "--file", os.path.join(self.root, "missing")], 1, "cannot read"),
            (["put", "NOSUCH", "--text", "a"], 1, "2085 VXRC_UNKNOWN_OBJECT_NAME: no such queue"),
            (["get", "Q1", "--count", "1", "--all"], 2, "--count and --all exclude each other"),
            (["get", "Q1", "--wait", "-1"], 2, "--wait takes seconds"),
            (["get", "Q1", "--output", "-", "--json"], 2, "--json and --output - both write"),
            (["get", "Q1", "-m", "NOSUCH"], 1, "no such queue manager"),
            (["create", "QM9", "--default=maybe"], 2, "--default takes yes or no, not 'maybe'"),
            (["browse", "Q1", "--limit", "0"], 2, "--limit takes a whole number from 1"),
            (["backout", "abc"], 2, "CONNECTION is a connection number"),
            (["backout", "99"], 1, "no connection 99"),
            (["restore", os.path.join(self.root, "missing"), "QM9"], 1, "no backup file"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                got, _, err = self.run_vxqm(*args)
                self.assertEqual(got, code, err)
                self.assertIn(text, err)
        self.assertEqual(self.depth(), 0)  # none of them put anything

    def test_options_in_any_order_help_and_version(self):
        self.assertIn("queue manager QM1", self.ok("-m", "QM1", "show"))
        self.assertEqual(self.json("-m", "QM1", "show", "queue", "Q1")["name"], "Q1")
        self.ok("--text", "before", "put", "Q1")
        self.assertEqual(self.depth(), 1)
        self.ok("create", "QM2", "--default=no")
        listed = self.json("list")["queue-managers"]
        self.assertEqual({m["name"]: m["default"] for m in listed}, {"QM1": True, "QM2": False})
        self.assertRegex(self.ok("--version"), r"^vxqm \d+\.\d+\.\d+\n$")
        for command in ("put", "get", "browse", "show", "backup", "define"):
            with self.subTest(command=command):
                text = self.ok(command, "--help")
                self.assertIn(f"usage: vxqm {command}", text)
                self.assertIn("example:\n  vxqm", text.replace("printf 'a\\nb\\n' | ", ""))
        put_help = self.ok("help", "put")
        for option in ("--text TEXT", "--file FILE", "--lines", "--persistent", "--priority N", "--expiry SECONDS",
                       "--correlation-id HEX", "--message-id HEX", "--reply-to QUEUE", "--reply-to-qmgr QM",
                       "--format NAME", "--ccsid N", "--syncpoint", "--commit", "--backout", "-m, --qmgr QM"):
            self.assertRegex(put_help, "\n  " + option.replace("-", r"\-") + r" +\S")
        empty = dict(self.env, VXQM_ROOT=os.path.join(self.root, "empty"))
        done = subprocess.run([VXQM, "list"], capture_output=True, env=empty, timeout=60)
        self.assertEqual(done.returncode, 0)
        self.assertIn(b"no queue managers under", done.stdout)

    def test_a_failed_write_leaves_the_message_on_the_queue(self):
        self.ok("put", "Q1", "--text", "keep me")
        code, _, err = self.run_vxqm("get", "Q1", "--output", os.path.join(self.root, "no", "such", "dir"))
        self.assertEqual(code, 1)
        self.assertIn("stay on the queue", err)
        self.assertEqual([m["data"] for m in self.take_all()], ["keep me"])

    def test_backup_while_another_process_puts_restores_every_committed_message(self):
        count = 5000
        lines = "".join(f"m{i:04}\n" for i in range(count)).encode()
        self.ok("put", "Q1", "--text", "fleeting")  # not persistent: left out at the restore
        producer = subprocess.Popen([VXQM, "put", "Q1", "--lines", "--persistent"], stdin=subprocess.PIPE,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=self.env)
        producer.stdin.write(lines)
        producer.stdin.close()
        while self.depth() < 20 and producer.poll() is None:
            time.sleep(0.01)
        committed = self.depth() - 1
        backup = os.path.join(self.root, "qm1.backup")
        self.assertIn("backed up to", self.ok("backup", "QM1", backup))
        # The producer was putting all along; it is stopped now, between puts
        # or inside one, which either happened or did not.
        self.assertIsNone(producer.poll())
        producer.kill()
        producer.wait(timeout=60)
        self.assertEqual(stat.S_IMODE(os.stat(backup).st_mode), 0o600)
        restored = self.ok("restore", backup, "COPY")
        self.assertIn("1 non-persistent left out", restored)
        got = [m["data"] for m in self.take_all("Q1", "-m", "COPY")]
        # Puts are committed one after another: the copy holds a prefix of
        # them, at least every one committed before the backup began.
        self.assertGreaterEqual(len(got), committed)
        self.assertEqual(got, [f"m{i:04}" for i in range(len(got))])
        code, _, err = self.run_vxqm("restore", backup, "COPY")
        self.assertEqual(code, 1)
        self.assertIn("already exists", err)
        foreign = os.path.join(self.root, "foreign")
        with open(foreign, "wb") as f:
            f.write(b"not a database" * 100)
        code, _, err = self.run_vxqm("restore", foreign, "OTHER")
        self.assertEqual(code, 1, err)


if __name__ == "__main__":
    unittest.main()
