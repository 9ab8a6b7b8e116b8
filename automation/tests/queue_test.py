"""The queue object through vxauto against the local queue manager: access
and open options, attributes by selector, names, the connection reference
and what is left of a queue once its queue manager object is gone."""

import datetime
import gc
import re
import threading
import time
import unittest

import automation_env as env

vxauto = env.start()

QM = "QUEUE.QM"
LOCAL = "QUEUE.LOCAL"
ALIAS = "QUEUE.ALIAS"
MODEL = "VXQM.DEFAULT.MODEL"
DATA = "QUEUE.DATA"
TRACED = "QUEUE.TRACED"  # the global-lock trace test's own

VXOO_INPUT_AS_Q_DEF, VXOO_INPUT_SHARED, VXOO_INPUT_EXCLUSIVE = 1, 2, 4
VXOO_BROWSE, VXOO_OUTPUT, VXOO_INQUIRE, VXOO_SET = 8, 16, 32, 64
VXOO_SET_ALL_CONTEXT, VXOO_RESOLVE_NAMES = 2048, 65536
VXCO_DELETE = 1
VXGMO_WAIT, VXGMO_SYNCPOINT, VXGMO_NO_SYNCPOINT = 1, 2, 4
VXGMO_BROWSE_FIRST, VXGMO_BROWSE_NEXT, VXGMO_ACCEPT_TRUNCATED_MSG = 16, 32, 64
VXPMO_SYNCPOINT, VXPMO_NO_SYNCPOINT = 2, 4
VXMO_NONE, VXMO_MATCH_MSG_ID, VXMO_MATCH_CORREL_ID = 0, 1, 2

INTEGER_ATTRIBUTES = {
    # property: the value the queue was defined with, or None for any value
    "BackoutThreshold": 3, "CurrentDepth": 0, "DefaultInputOpenOption": None, "DefaultPersistence": 1,
    "DefaultPriority": 4, "DefinitionType": None, "DepthHighEvent": None, "DepthHighLimit": None,
    "DepthLowEvent": None, "DepthLowLimit": None, "DepthMaximumEvent": None, "HardenGetBackout": None,
    "InhibitGet": 0, "InhibitPut": 0, "MaximumDepth": 500, "MaximumMessageLength": 20000,
    "MessageDeliverySequence": None, "OpenInputCount": 0, "OpenOutputCount": 0, "QueueType": 1,
    "RetentionInterval": None, "Scope": None, "ServiceInterval": None, "ServiceIntervalEvent": None,
    "Shareability": None, "TriggerControl": 0, "TriggerDepth": None, "TriggerMessagePriority": None,
    "TriggerType": None, "Usage": None,
}
STRING_ATTRIBUTES = {
    "BackoutRequeueName": "", "Description": "orders to ship", "InitiationQueueName": "", "ProcessName": "",
    "TriggerData": "",
}
# Attributes of other queue types: a local queue's queue manager refuses them.
OTHER_TYPES = ["BaseQueueName", "RemoteQueueManagerName", "RemoteQueueName", "TransmissionQueueName"]


def setUpModule():
    env.create_queue_manager(QM, default=True)
    env.vxqm("define", "queue", LOCAL, "-m", QM, "--max-depth", "500", "--max-length", "20000",
             "--description", "orders to ship", "--default-priority", "4", "--default-persistence", "persistent",
             "--backout-threshold", "3")
    env.vxqm("define", "queue", ALIAS, "-m", QM, "--type", "alias", "--target", LOCAL)
    for name in [DATA, TRACED] + [f"{DATA}.{i}" for i in range(4)]:
        env.vxqm("define", "queue", name, "-m", QM)


class QueueCase(unittest.TestCase):
    def setUp(self):
        self.session = vxauto.Dispatch("VXAUTO200.VXSession")
        self.session.ExceptionThreshold = 2
        self.qm = self.session.AccessQueueManager(QM)

    def tearDown(self):
        self.session.ExceptionThreshold = 2
        del self.qm, self.session
        gc.collect()

    raised = staticmethod(env.raised)
    codes = staticmethod(env.codes)


class AccessQueue(QueueCase):
    def test_open_options_and_their_refusals(self):
        cases = [
            # open options, optional arguments, expected codes of the queue manager object
            (VXOO_OUTPUT, {}, (0, 0)),
            (VXOO_INQUIRE | VXOO_SET, {}, (0, 0)),
            (VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_OUTPUT, {}, (0, 0)),
            (VXOO_OUTPUT, {"QueueManagerName": QM}, (0, 0)),
            (VXOO_OUTPUT | VXOO_INQUIRE, {"DynamicQueueName": ""}, (0, 0)),
            (VXOO_OUTPUT, {"QueueManagerName": 7}, (2, 2043)),
            (VXOO_OUTPUT, {"AlternateUserId": 1.5}, (2, 2043)),
            (VXOO_OUTPUT, {"QueueManagerName": "NO.SUCH.QM"}, (2, 2087)),
        ]
        self.session.ExceptionThreshold = 3
        for options, optional, expected in cases:
            with self.subTest(options=options, optional=optional):
                queue = self.qm.AccessQueue(LOCAL, options, **optional)
                self.assertEqual(self.codes(self.qm), expected)
                self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), expected)
                if expected[0] == 2:
                    self.assertIsNone(queue)
                    continue
                self.assertEqual((queue.IsOpen, queue.OpenStatus), (True, True))
                self.assertEqual((queue.Name, queue.OpenOptions), (LOCAL, options))
                self.assertEqual(queue.QueueManagerName, optional.get("QueueManagerName", ""))
                self.assertEqual(queue.DynamicQueueName, "AVX.*")
                self.assertNotEqual(queue.ObjectHandle, 0)

    def test_an_unknown_queue_gives_none_and_raises_at_the_default_threshold(self):
        e = self.raised(lambda: self.qm.AccessQueue("NO.SUCH.QUEUE", VXOO_OUTPUT))
        self.assertEqual(e.description, "VXAUTO200.VXQueueManager::AccessQueue CompletionCode = 2, "
                                        "ReasonCode = 2085, ReasonName = VXRC_UNKNOWN_OBJECT_NAME")
        self.session.ExceptionThreshold = 3
        self.assertIsNone(self.qm.AccessQueue("NO.SUCH.QUEUE", VXOO_OUTPUT))
        self.assertEqual(self.codes(self.qm), (2, 2085))

    def test_exclusive_input_refuses_a_second_opener(self):
        first = self.qm.AccessQueue(LOCAL, VXOO_INPUT_EXCLUSIVE)
        self.session.ExceptionThreshold = 3
        self.assertIsNone(self.qm.AccessQueue(LOCAL, VXOO_INPUT_SHARED))
        self.assertEqual(self.codes(self.qm), (2, 2042))
        first.Close()
        self.assertIsNotNone(self.qm.AccessQueue(LOCAL, VXOO_INPUT_SHARED))


class Attributes(QueueCase):
    def test_every_attribute_reads_through_a_queue_opened_for_inquiry(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_INQUIRE)
        for name, value in {**INTEGER_ATTRIBUTES, **STRING_ATTRIBUTES}.items():
            with self.subTest(name):
                got = getattr(queue, name)
                if value is not None:
                    self.assertEqual(got, value)
                self.assertEqual(self.codes(queue), (0, 0))
        self.assertEqual(self.qm.AccessQueue(ALIAS, VXOO_INQUIRE).BaseQueueName, LOCAL)
        self.session.ExceptionThreshold = 3
        for name in OTHER_TYPES:
            with self.subTest(name):
                queue.ClearErrorCodes()
                self.assertEqual(getattr(queue, name), "")
                self.assertEqual(self.codes(queue), (2, 2068))
        created = queue.CreationDateTime
        self.assertIsInstance(created, datetime.datetime)
        self.assertLess(abs((datetime.datetime.now() - created).total_seconds()), 3600)

    def test_a_queue_opened_for_output_only_refuses_every_attribute(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_OUTPUT)
        for name in list(INTEGER_ATTRIBUTES) + list(STRING_ATTRIBUTES) + OTHER_TYPES + ["CreationDateTime"]:
            with self.subTest(name):
                self.session.ExceptionThreshold = 2
                e = self.raised(lambda: getattr(queue, name))
                self.assertIsNotNone(e)
                self.assertIn("ReasonCode = 6127", e.description)
                self.session.ExceptionThreshold = 3
                self.session.ClearErrorCodes()
                got = getattr(queue, name)
                if name in INTEGER_ATTRIBUTES:
                    self.assertEqual(got, -2)
                elif name != "CreationDateTime":
                    self.assertEqual(got, "")
                self.assertEqual(self.codes(queue), (2, 6127))
                self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), (2, 6127))

    def test_a_successful_read_leaves_the_codes_as_they_were(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_INQUIRE)
        self.session.ExceptionThreshold = 3
        queue.InhibitPut = 1  # refused: not open for set
        self.assertEqual(self.codes(queue), (2, 6127))
        self.assertEqual(queue.CurrentDepth, 0)
        self.assertEqual(self.codes(queue), (2, 6127))

    def test_settable_attributes_need_the_set_option(self):
        cases = [("InhibitGet", 1), ("InhibitPut", 1), ("TriggerControl", 1), ("TriggerDepth", 7),
                 ("TriggerMessagePriority", 3), ("TriggerType", 2), ("TriggerData", "start the shipper")]
        setter = self.qm.AccessQueue(LOCAL, VXOO_SET | VXOO_INQUIRE)
        try:
            for name, value in cases:
                with self.subTest(name):
                    before = getattr(setter, name)
                    setattr(setter, name, value)
                    self.assertEqual(getattr(setter, name), value)
                    setattr(setter, name, before)
            output = self.qm.AccessQueue(LOCAL, VXOO_OUTPUT)
            e = self.raised(lambda: setattr(output, "InhibitPut", 1))
            self.assertEqual(e.description, "VXAUTO200.VXQueue::SetInhibitPut CompletionCode = 2, "
                                            "ReasonCode = 6127, ReasonName = VXRC_INCONSISTENT_OPEN_OPTIONS")
            self.assertEqual(setter.InhibitPut, 0)
        finally:
            setter.InhibitPut = 0
            setter.InhibitGet = 0
            setter.TriggerControl = 0

    def test_resolved_names_need_the_resolve_option(self):
        resolved = self.qm.AccessQueue(ALIAS, VXOO_OUTPUT | VXOO_RESOLVE_NAMES)
        self.assertEqual(resolved.ResolvedQueueName, LOCAL)
        self.assertEqual(resolved.ResolvedQueueManagerName, QM)
        plain = self.qm.AccessQueue(ALIAS, VXOO_OUTPUT)
        self.session.ExceptionThreshold = 3
        self.assertEqual(plain.ResolvedQueueName, "")
        self.assertEqual(self.codes(plain), (2, 6127))
        plain.Close()
        self.assertEqual(plain.ResolvedQueueName, "")
        self.assertEqual(self.codes(plain), (2, 6125))


class OpenAndClose(QueueCase):
    def test_a_queue_made_by_class_name_opens_once_bound(self):
        queue = vxauto.Dispatch("VXAUTO200.VXQueue")
        self.assertEqual((queue.OpenOptions, queue.CloseOptions, queue.Name, queue.DynamicQueueName),
                         (VXOO_INQUIRE, 0, "", "AVX.*"))
        self.assertIsNone(queue.ConnectionReference)
        queue.Name = LOCAL
        queue.OpenOptions = VXOO_INQUIRE | VXOO_OUTPUT
        self.session.ExceptionThreshold = 3
        queue.Open()
        self.assertEqual(self.codes(queue), (2, 6109))
        queue.Close()  # nothing to close
        self.assertEqual(self.codes(queue), (0, 0))
        queue.ConnectionReference = self.qm
        self.assertEqual(queue.ConnectionReference.Name, QM)
        queue.Open()
        self.assertEqual((self.codes(queue), queue.IsOpen, queue.OpenOutputCount), ((0, 0), True, 1))
        queue.Close()
        self.assertEqual((self.codes(queue), queue.IsOpen, queue.OpenStatus), ((0, 0), False, False))

    def test_connection_reference_accepts_only_a_queue_manager(self):
        queue = vxauto.Dispatch("VXAUTO200.VXQueue")
        self.session.ExceptionThreshold = 3
        for value, reason in [(self.session, 2043), (vxauto.Dispatch("VXAUTO200.VXQueue"), 2043)]:
            queue.ConnectionReference = value
            self.assertEqual(self.codes(queue), (2, reason))
            self.assertIsNone(queue.ConnectionReference)
        with self.assertRaises(TypeError):
            queue.ConnectionReference = 5  # not an object: the runtime refuses it

    def test_names_and_options_are_locked_while_open(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_OUTPUT)
        self.session.ExceptionThreshold = 3
        for name, value in [("Name", "OTHER"), ("OpenOptions", VXOO_INQUIRE), ("QueueManagerName", QM),
                            ("DynamicQueueName", "MINE.*"), ("AlternateUserId", "someone")]:
            with self.subTest(name):
                before = getattr(queue, name)
                setattr(queue, name, value)
                self.assertEqual(self.codes(queue), (2, 6104))
                self.assertEqual(getattr(queue, name), before)
        queue.CloseOptions = VXCO_DELETE  # close options may change at any time
        self.assertEqual((self.codes(queue), queue.CloseOptions), ((0, 0), VXCO_DELETE))

    def test_close_with_delete_removes_a_dynamic_queue(self):
        temporary = self.qm.AccessQueue(MODEL, VXOO_INPUT_AS_Q_DEF | VXOO_INQUIRE)
        name = temporary.Name
        self.assertTrue(name.startswith("AVX."), name)
        self.assertEqual(self.qm.AccessQueue(name, VXOO_OUTPUT).Name, name)
        temporary.CloseOptions = VXCO_DELETE
        temporary.Close()
        self.assertEqual(self.codes(temporary), (0, 0))
        self.session.ExceptionThreshold = 3
        self.assertIsNone(self.qm.AccessQueue(name, VXOO_OUTPUT))
        self.assertEqual(self.codes(self.qm), (2, 2085))

    def test_releasing_an_open_dynamic_queue_closes_it_with_its_close_options(self):
        temporary = self.qm.AccessQueue(MODEL, VXOO_INPUT_AS_Q_DEF)
        name = temporary.Name
        temporary.CloseOptions = VXCO_DELETE
        del temporary
        gc.collect()
        self.session.ExceptionThreshold = 3
        self.assertIsNone(self.qm.AccessQueue(name, VXOO_OUTPUT))
        self.assertEqual(self.codes(self.qm), (2, 2085))


class QueueManagerGone(QueueCase):
    def test_a_queue_outlives_its_queue_manager_object(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_INQUIRE | VXOO_OUTPUT)
        self.assertEqual(queue.ConnectionReference.Name, QM)
        del self.qm
        gc.collect()
        self.qm = None
        self.assertIsNone(queue.ConnectionReference)
        self.assertFalse(queue.IsOpen)
        self.session.ExceptionThreshold = 3
        cases = [
            # action, expected codes: no connection reference to open or close with, and nothing open
            (queue.Open, (2, 6109)),
            (queue.Close, (0, 0)),
            (lambda: queue.CurrentDepth, (2, 6125)),
            (lambda: setattr(queue, "InhibitPut", 1), (2, 6125)),
            (lambda: queue.ResolvedQueueName, (2, 6125)),
        ]
        for action, expected in cases:
            with self.subTest(expected=expected):
                queue.ClearErrorCodes()
                action()
                self.assertEqual(self.codes(queue), expected)
        self.assertEqual(queue.Name, LOCAL)

    def test_a_queue_can_be_bound_again_after_its_queue_manager_is_gone(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_INQUIRE)
        self.qm = None
        gc.collect()
        other = self.session.AccessQueueManager(QM)
        queue.ConnectionReference = other
        queue.Open()
        self.assertEqual(queue.CurrentDepth, 0)
        self.assertEqual(queue.ConnectionReference.IsConnected, True)

    def test_disconnect_closes_the_queue_and_keeps_the_link(self):
        queue = self.qm.AccessQueue(LOCAL, VXOO_INQUIRE)
        self.qm.Disconnect()
        self.assertFalse(queue.IsOpen)
        self.assertIsNotNone(queue.ConnectionReference)
        self.qm.Connect()
        queue.Open()
        self.assertEqual((queue.IsOpen, queue.CurrentDepth), (True, 0))


class PutAndGet(QueueCase):
    def setUp(self):
        super().setUp()
        self.queue = self.qm.AccessQueue(DATA, VXOO_OUTPUT | VXOO_INPUT_SHARED | VXOO_BROWSE | VXOO_INQUIRE)

    def tearDown(self):
        self.session.ExceptionThreshold = 3
        self.qm.Backout()
        gmo = self.session.AccessGetMessageOptions()
        gmo.Options = VXGMO_NO_SYNCPOINT
        while True:
            self.queue.Get(self.session.AccessMessage(), gmo)
            if self.queue.CompletionCode != 0:
                break
        del self.queue
        super().tearDown()

    def put(self, text, queue=None, options=VXPMO_NO_SYNCPOINT, **fields):
        message = self.session.AccessMessage()
        for name, value in fields.items():
            setattr(message, name, value)
        message.WriteString(text)
        pmo = self.session.AccessPutMessageOptions()
        pmo.Options = options
        (queue or self.queue).Put(message, pmo)
        return message

    def get(self, options=VXGMO_NO_SYNCPOINT, match=None, length=None, wait=0, message=None, **fields):
        """The message got (its text read) or None when the get failed; the codes are on the queue."""
        message = message or self.session.AccessMessage()
        for name, value in fields.items():
            setattr(message, name, value)
        gmo = self.session.AccessGetMessageOptions()
        gmo.Options = options
        gmo.WaitInterval = wait
        if match is not None:
            gmo.MatchOptions = match
        if length is None:
            self.queue.Get(message, gmo)
        else:
            self.queue.Get(message, gmo, length)
        # A message too long for the buffer is a warning that got nothing.
        got = self.queue.CompletionCode == 0 or (self.queue.CompletionCode == 1 and self.queue.ReasonCode != 2080)
        return message if got else None

    def text(self, message):
        message.DataOffset = 0
        return message.ReadString(message.MessageLength)

    def test_a_text_message_goes_round_trip(self):
        self.put("hello, queue", Priority=6)
        self.assertEqual(self.queue.CurrentDepth, 1)
        message = self.session.AccessMessage()
        self.queue.Get(message)  # no options: the defaults
        self.assertEqual(self.codes(self.queue), (0, 0))
        self.assertEqual((self.text(message), message.Priority, message.MessageLength), ("hello, queue", 6, 12))
        self.assertEqual(self.queue.CurrentDepth, 0)

    def test_arguments_are_checked_before_anything_is_put_or_got(self):
        message = self.put("stays")
        session = self.session
        cases = [
            # action, expected codes on the queue
            (lambda: self.queue.Put(None), (2, 6108)),
            (lambda: self.queue.Put(session), (2, 2043)),
            (lambda: self.queue.Put(7), (2, 2043)),
            (lambda: self.queue.Put(message, 5), (2, 2043)),
            (lambda: self.queue.Put(message, session.AccessGetMessageOptions()), (2, 2043)),
            (lambda: self.queue.Get(None), (2, 6108)),
            (lambda: self.queue.Get(session.AccessPutMessageOptions()), (2, 2043)),
            (lambda: self.queue.Get(message, session.AccessPutMessageOptions()), (2, 2043)),
            (lambda: self.queue.Get(message, Length="ten"), (2, 2043)),
            (lambda: self.queue.Get(message, session.AccessGetMessageOptions(), -1), (2, 2005)),
        ]
        self.session.ExceptionThreshold = 3
        for action, expected in cases:
            with self.subTest(expected=expected):
                action()
                self.assertEqual(self.codes(self.queue), expected)
                self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), expected)
                self.assertEqual(self.queue.CurrentDepth, 1)
        self.session.ExceptionThreshold = 2
        e = self.raised(lambda: self.queue.Put(None))
        self.assertEqual(e.description, "VXAUTO200.VXQueue::Put CompletionCode = 2, ReasonCode = 6108, "
                                        "ReasonName = VXRC_NULL_POINTER")

    def test_put_and_get_need_their_open_options(self):
        output = self.qm.AccessQueue(DATA, VXOO_OUTPUT)
        inquire = self.qm.AccessQueue(DATA, VXOO_INQUIRE | VXOO_INPUT_SHARED)
        message = self.put("one")
        message.ClearMessage()
        message.WriteString("unchanged")
        self.session.ExceptionThreshold = 3
        cases = [
            (lambda: output.Get(message), output, (2, 6127)),
            (lambda: inquire.Put(message), inquire, (2, 6127)),
            (lambda: inquire.Get(message, self._options(VXGMO_BROWSE_FIRST)), inquire, (2, 6127)),
            (lambda: self._closed(output).Put(message), output, (2, 6125)),
        ]
        for action, queue, expected in cases:
            with self.subTest(expected=expected):
                action()
                if queue is not None:
                    self.assertEqual(self.codes(queue), expected)
                self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), expected)
        self.assertEqual(self.text(message), "unchanged")
        self.assertEqual(self.queue.CurrentDepth, 1)

    def _options(self, options):
        gmo = self.session.AccessGetMessageOptions()
        gmo.Options = options
        return gmo

    def _closed(self, queue):
        queue.Close()
        return queue

    def test_syncpoint_puts_and_gets_wait_for_commit_or_back_out(self):
        self.put("first", options=VXPMO_SYNCPOINT)
        self.assertEqual(self.queue.CurrentDepth, 1)  # counted, but hidden from gets until committed
        self.session.ExceptionThreshold = 3
        other_qm = self.session.AccessQueueManager(QM)
        other = other_qm.AccessQueue(DATA, VXOO_INPUT_SHARED)
        other.Get(self.session.AccessMessage())
        self.assertEqual(self.codes(other), (2, 2033))
        self.qm.Commit()
        got = self.get(VXGMO_SYNCPOINT)
        self.assertEqual((self.text(got), got.BackoutCount), ("first", 0))
        self.qm.Backout()
        again = self.get(VXGMO_SYNCPOINT)
        self.assertEqual((self.text(again), again.BackoutCount), ("first", 1))
        self.qm.Commit()
        self.assertIsNone(self.get())
        self.assertEqual(self.codes(self.queue), (2, 2033))

    def test_browse_leaves_the_messages_where_they_are(self):
        for text in ("a", "b", "c"):
            self.put(text)
        self.session.ExceptionThreshold = 3
        seen = [self.text(self.get(VXGMO_BROWSE_FIRST))]
        while True:
            message = self.get(VXGMO_BROWSE_NEXT) if len(seen) < 5 else None
            if message is None:
                break
            seen.append(self.text(message))
        self.assertEqual(seen, ["a", "b", "c"])
        self.assertEqual(self.codes(self.queue), (2, 2033))
        self.assertEqual(self.queue.CurrentDepth, 3)

    def test_match_by_message_and_correlation_id(self):
        sent = [self.put(text, CorrelationIdHex=f"{i:048X}") for i, text in enumerate(["zero", "one", "two"])]
        self.session.ExceptionThreshold = 3
        by_correl = self.get(match=VXMO_MATCH_CORREL_ID, CorrelationIdHex=f"{2:048X}")
        self.assertEqual(self.text(by_correl), "two")
        by_id = self.get(match=VXMO_MATCH_MSG_ID, MessageId=sent[1].MessageId)
        self.assertEqual((self.text(by_id), by_id.CorrelationIdHex), ("one", f"{1:048X}"))
        self.assertIsNone(self.get(match=VXMO_MATCH_MSG_ID, MessageId=sent[1].MessageId))
        self.assertEqual(self.codes(self.queue), (2, 2033))
        self.assertEqual(self.text(self.get(match=VXMO_NONE)), "zero")

    def test_truncation_with_and_without_accept(self):
        self.put("x" * 100)
        self.session.ExceptionThreshold = 3
        message = self.get(length=10)
        self.assertIsNone(message)
        self.assertEqual(self.codes(self.queue), (1, 2080))
        self.assertEqual(self.queue.CurrentDepth, 1)
        cut = self.get(VXGMO_ACCEPT_TRUNCATED_MSG | VXGMO_NO_SYNCPOINT, length=10)
        self.assertEqual(self.codes(self.queue), (1, 2079))
        self.assertEqual((cut.MessageLength, cut.TotalMessageLength, self.text(cut)), (10, 100, "x" * 10))
        self.assertEqual(self.queue.CurrentDepth, 0)

    def test_the_buffer_grows_for_a_large_message(self):
        data = bytes(range(256)) * 40
        message = self.session.AccessMessage()
        message.Write(data)
        self.queue.Put(message)
        got = self.get()
        self.assertEqual((got.MessageLength, got.TotalMessageLength), (len(data), len(data)))
        self.assertEqual(got.Read(len(data)), data)

    def test_a_waiting_get_is_woken_by_a_put(self):
        started = time.monotonic()
        self.session.ExceptionThreshold = 3
        self.assertIsNone(self.get(VXGMO_WAIT | VXGMO_NO_SYNCPOINT, wait=200))
        self.assertEqual(self.codes(self.queue), (2, 2033))
        self.assertGreaterEqual(time.monotonic() - started, 0.15)

        def later():
            time.sleep(0.2)
            session = vxauto.Dispatch("VXAUTO200.VXSession")
            qm = session.AccessQueueManager(QM)  # a queue reaches its queue manager only while it lives
            self.put("late", queue=qm.AccessQueue(DATA, VXOO_OUTPUT))

        putter = threading.Thread(target=later)
        started = time.monotonic()
        putter.start()
        message = self.get(VXGMO_WAIT | VXGMO_NO_SYNCPOINT, wait=5000)
        putter.join()
        self.assertEqual(self.text(message), "late")
        self.assertLess(time.monotonic() - started, 2.0)

    def test_four_threads_use_their_own_objects_at_once(self):
        errors = []

        def work(index):
            try:
                session = vxauto.Dispatch("VXAUTO200.VXSession")
                qm = session.AccessQueueManager(QM)
                queue = qm.AccessQueue(f"{DATA}.{index}", VXOO_OUTPUT | VXOO_INPUT_SHARED)
                for n in range(50):
                    message = session.AccessMessage()
                    message.WriteString(f"{index}:{n}")
                    queue.Put(message)
                for n in range(50):
                    message = session.AccessMessage()
                    queue.Get(message)
                    text = message.ReadString(message.MessageLength)
                    if text != f"{index}:{n}":
                        errors.append((index, n, text))
            except Exception as e:  # reported by the main thread
                errors.append((index, repr(e)))

        threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(errors, [])


class Trace(unittest.TestCase):
    """What the queue and list calls write to a trace file: their argument
    texts and steps, and whether they hold the global lock. A call that takes
    the lock takes and leaves it inside its frame, after its pre-count and
    before its post-count, so both records lie between its entry and exit."""

    OUTPUT_INPUT = VXOO_OUTPUT | VXOO_INPUT_SHARED
    CALLS = [
        # statement, label of its call, whether it holds the global lock, text points in order, exit code
        (f"queue = qm.AccessQueue({TRACED!r}, {OUTPUT_INPUT})", "VXQueueManager::AccessQueue", True,
         [f"parm# 1 is char* '{TRACED}'", f"parm# 2 is {OUTPUT_INPUT}.000000", "parm# 3 is variant type 10",
          "parm# 4 is variant type 10", "parm# 5 is variant type 10"], "VXRC_NONE"),
        ("queue.Put(message)", "VXQueue::Put", False,
         ["last in: VXQueue::Put; this: msg for VXQueue::Put"], "VXRC_NONE"),
        ("queue.Put(message, pmo)", "VXQueue::Put", False,
         ["this: msg for VXQueue::Put", "last in: msg for VXQueue::Put; this: PMO for VXQueue::Put"], "VXRC_NONE"),
        ("queue.Put(None)", "VXQueue::Put", False, ["pMsg NULL"], "VXRC_NULL_POINTER"),
        ("queue.Put(session)", "VXQueue::Put", False, ["pMsg wrong type"], "VXRC_OBJECT_TYPE_ERROR"),
        ("queue.Put(message, 5)", "VXQueue::Put", False, ["BAD variant presented to Put"], "VXRC_OBJECT_TYPE_ERROR"),
        ("queue.Get(None)", "VXQueue::Get", False,
         ["parm# 2 is variant type 10", "parm# 3 is variant type 10", "msg NULL"], "VXRC_NULL_POINTER"),
        ("queue.Get(session)", "VXQueue::Get", False, ["pMsg wrong type"], "VXRC_OBJECT_TYPE_ERROR"),
        ("queue.Get(message, 5)", "VXQueue::Get", False,
         ["parm# 2 is variant type 3", "BAD 2nd parameter variant presented to Get"], "VXRC_OBJECT_TYPE_ERROR"),
        ("queue.Get(message, gmo, 'ten')", "VXQueue::Get", False,
         ["parm# 3 is variant type 8", "BAD 3rd parameter variant presented to Get"], "VXRC_OBJECT_TYPE_ERROR"),
        ("queue.Get(message)", "VXQueue::Get", False,
         ["this: msg for VXQueue::Get", "gmo: no;len: no"], "VXRC_NONE"),
        ("queue.Get(message, Length=10)", "VXQueue::Get", False, ["gmo: no;len: yes"], "VXRC_NONE"),
        ("queue.Get(message, gmo)", "VXQueue::Get", False,
         ["last in: msg for VXQueue::Get; this: GMO for VXQueue::Get", "gmo: yes;len: no"],
         "VXRC_NO_MSG_AVAILABLE"),
        ("queue.Get(message, gmo, 10)", "VXQueue::Get", False, ["gmo: yes;len: yes"], "VXRC_NO_MSG_AVAILABLE"),
        ("queue.Close()", "VXQueue::Close", False, [], "VXRC_NONE"),
        ("queue.Open()", "VXQueue::Open", False, [], "VXRC_NONE"),
        ("queue.ConnectionReference", '"VXQueue"::Get"ConnectionReference"', True, [], "VXRC_NONE"),
        ("queue.ConnectionReference = qm", "VXQueue::SetConnectionReference", True, [], "VXRC_NONE"),
        ("queue.ConnectionReference = session", "VXQueue::SetConnectionReference", True, [],
         "VXRC_OBJECT_TYPE_ERROR"),
        ("dl = qm.AddDistributionList()", "VXQueueManager::AddDistributionList", True, [], "VXRC_NONE"),
        (f"item = dl.AddDistributionListItem({TRACED!r})", "VXDistributionList::AddDistributionListItem", True,
         [f"parm# 1 is char* '{TRACED}'", "parm# 2 is variant type 10"], "VXRC_NONE"),
        ("dl.ConnectionReference = qm", "VXDistributionList::SetConnectionReference", True, [], "VXRC_NONE"),
        ("dl.FirstDistributionListItem", '"VXDistributionList"::Get"FirstDistributionListItem"', True, [],
         "VXRC_NONE"),
        ("dl.Open()", "VXDistributionList::Open", False, [], "VXRC_NONE"),
        ("dl.Put(message)", "VXDistributionList::Put", True,
         ["last in: VXDistributionList::Put; this: msg for VXDistributionList::Put"], "VXRC_NONE"),
        ("dl.Put(None)", "VXDistributionList::Put", True, ["pMsg NULL"], "VXRC_NULL_POINTER"),
        ("dl.Close()", "VXDistributionList::Close", False, [], "VXRC_NONE"),
    ]

    @classmethod
    def setUpClass(cls):
        cls.trace = env.traced("\n".join([
            "session = vxauto.Dispatch('VXAUTO200.VXSession')", "session.ExceptionThreshold = 3",
            f"qm = session.AccessQueueManager({QM!r})", "message = session.AccessMessage()",
            "message.WriteString('traced')", "pmo = session.AccessPutMessageOptions()",
            "gmo = session.AccessGetMessageOptions()",
        ] + [statement for statement, _, _, _, _ in cls.CALLS]))

    def test_each_call_traces_its_texts_and_holds_the_global_lock_only_when_it_links_objects(self):
        position = 0
        for statement, label, locks, texts, code in self.CALLS:
            with self.subTest(statement):
                block = re.compile(r"^\s*-->" + re.escape(label) + r"\n(.*?)^\s*<--" + re.escape(label) +
                                   r" \(rc= (\w+)\)\n", re.MULTILINE | re.DOTALL).search(self.trace, position)
                self.assertIsNotNone(block, label)
                position = block.end()
                self.assertEqual(block.group(2), code)
                inside = block.group(1)
                at = 0
                for text in texts:
                    found = inside.find(text, at)
                    self.assertGreaterEqual(found, 0, f"{text!r} in\n{inside}")
                    at = found + len(text)
                lock = re.findall(r"^\s*(-+>|<-+)(GlobalLock|GlobalUnlock)\b", inside, re.MULTILINE)
                self.assertEqual(lock, [("---->", "GlobalLock"), ("<----", "GlobalLock"), ("---->", "GlobalUnlock"),
                                        ("<----", "GlobalUnlock")] if locks else [])
                # Nothing of the call comes after its exit record.
                following = re.match(r"\s*(?:-+>|<-+)(\S+)", self.trace[position:])
                self.assertNotIn(following.group(1) if following else None, ("GlobalLock", "GlobalUnlock"))

if __name__ == "__main__":
    unittest.main()
