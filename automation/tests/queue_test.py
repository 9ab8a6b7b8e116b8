"""The queue object through vxauto against the local queue manager: access
and open options, attributes by selector, names, the connection reference
and what is left of a queue once its queue manager object is gone."""

import datetime
import gc
import unittest

import automation_env as env

vxauto = env.start()

QM = "QUEUE.QM"
LOCAL = "QUEUE.LOCAL"
ALIAS = "QUEUE.ALIAS"
MODEL = "VXQM.DEFAULT.MODEL"

VXOO_INPUT_AS_Q_DEF, VXOO_INPUT_SHARED, VXOO_INPUT_EXCLUSIVE = 1, 2, 4
VXOO_BROWSE, VXOO_OUTPUT, VXOO_INQUIRE, VXOO_SET = 8, 16, 32, 64
VXOO_SET_ALL_CONTEXT, VXOO_RESOLVE_NAMES = 2048, 65536
VXCO_DELETE = 1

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


class QueueCase(unittest.TestCase):
    def setUp(self):
        self.session = vxauto.Dispatch("VXAUTO200.VXSession")
        self.session.ExceptionThreshold = 2
        self.qm = self.session.AccessQueueManager(QM)

    def tearDown(self):
        self.session.ExceptionThreshold = 2
        del self.qm, self.session
        gc.collect()

    def raised(self, action):
        try:
            action()
        except vxauto.AutomationError as e:
            return e
        return None

    def codes(self, obj):
        return obj.CompletionCode, obj.ReasonCode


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


if __name__ == "__main__":
    unittest.main()
