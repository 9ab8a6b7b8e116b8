"""Every Python sample under samples/python runs against a queue manager of
its own and prints what it is there to show."""

import os
import subprocess
import sys
import unittest

import automation_env as env

env.start()

QM = "SAMPLES.QM"
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "python")

CASES = {
    # sample: lines (or parts of lines) its output must hold, in this order
    "put_get.py": ["put    'fourth, in EBCDIC'", "got    'second, priority 8'", "got    'third, priority 5'",
                   "got    'fourth, in EBCDIC'", "priority 3, CCSID 37, first bytes 86 96 A4 99 A3 88",
                   "got    'first, priority 1'", "queue empty (VXRC_NO_MSG_AVAILABLE); depth 0"],
    "request_reply.py": ["temporary reply queue AVX.", "responder: got 'what time is it?', reply to AVX.",
                         "requester: got reply 'answer to what time is it?', type 2",
                         "correlation id matches the request: True", "closed and deleted (VXRC_NONE)"],
    "browse.py": ["put 3 messages; depth 3", "browse 'apples'", "browse 'plums'", "browse done", "depth 3",
                  "get    'apples'", "get done (VXRC_NO_MSG_AVAILABLE); depth 0"],
    "unit_of_work.py": ["under syncpoint; the other connection sees [None, None]",
                        "backed out (VXRC_NONE); the other connection sees [None, None]",
                        "committed (VXRC_NONE); the other connection sees ['order 2', 'audit: order 2']",
                        "DEMO.ORDERS gives 'order 2' again, back-out count 1",
                        "DEMO.AUDIT gives 'audit: order 2' again, back-out count 1"],
    "wait_get.py": ["waits up to 10 s on DEMO.QUEUE", "got 'hello from process", "woken by the put: True"],
    "distribution_list.py": ["open options 16", "put: completion 1, reason 2136 (VXRC_MULTIPLE_REASONS)",
                             "DEMO.LIST.C  completion 2, reason 2051 (VXRC_PUT_INHIBITED)",
                             "DEMO.LIST.B  completion 0, reason    0 (VXRC_NONE)",
                             "DEMO.LIST.A  completion 0, reason    0 (VXRC_NONE)",
                             "DEMO.LIST.A  holds 'one message, many queues'",
                             "DEMO.LIST.B  holds 'one message, many queues'"],
}


def setUpModule():
    env.create_queue_manager(QM)
    for name in ["DEMO.QUEUE", "DEMO.REQUEST", "DEMO.ORDERS", "DEMO.AUDIT", "DEMO.LIST.A", "DEMO.LIST.B"]:
        env.vxqm("define", "queue", name, "-m", QM)
    env.vxqm("define", "queue", "DEMO.LIST.C", "-m", QM, "--inhibit-put", "yes")


class Samples(unittest.TestCase):
    def test_each_sample_shows_what_it_is_for(self):
        for sample, expected in CASES.items():
            with self.subTest(sample):
                done = subprocess.run([sys.executable, os.path.join(SAMPLES, sample), QM], capture_output=True,
                                      text=True, env=env.environment(), timeout=60)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                position = 0
                for part in expected:
                    found = done.stdout.find(part, position)
                    self.assertGreaterEqual(found, 0, f"{part!r} missing after position {position}:\n{done.stdout}")
                    position = found + len(part)

    def test_every_sample_has_a_case(self):
        scripts = {name for name in os.listdir(SAMPLES) if name.endswith(".py")} - {"session.py"}
        self.assertEqual(scripts, set(CASES))


if __name__ == "__main__":
    unittest.main()
