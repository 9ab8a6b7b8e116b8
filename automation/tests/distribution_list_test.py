"""Distribution lists and their items through vxauto against the local queue
manager: the item chain, one put to three queues with per-item results and
identifiers, and lists, items and queue managers released in every order."""

import gc
import unittest

import automation_env as env

vxauto = env.start()

QM = "LIST.QM"
QUEUES = ["LIST.A", "LIST.B", "LIST.C"]
INHIBITED = "LIST.INHIBITED"

VXOO_INPUT_SHARED, VXOO_OUTPUT, VXOO_INQUIRE = 2, 16, 32
VXPMO_NO_SYNCPOINT, VXPMO_NEW_MSG_ID = 4, 64
VXGMO_NO_SYNCPOINT = 4
VXMO_MATCH_MSG_ID = 1
ZERO_ID = "0" * 48


def setUpModule():
    env.create_queue_manager(QM, default=True)
    for name in QUEUES:
        env.vxqm("define", "queue", name, "-m", QM)
    env.vxqm("define", "queue", INHIBITED, "-m", QM, "--inhibit-put", "yes")


class ListCase(unittest.TestCase):
    def setUp(self):
        self.session = vxauto.Dispatch("VXAUTO200.VXSession")
        self.session.ExceptionThreshold = 3
        self.qm = self.session.AccessQueueManager(QM)

    def tearDown(self):
        for name in QUEUES:
            env.vxqm("purge", name, "-m", QM)
        del self.qm, self.session
        gc.collect()

    codes = staticmethod(env.codes)

    def list_of(self, names):
        """A list with one item per name, added in order; returns the list and its items."""
        dl = self.qm.AddDistributionList()
        items = [dl.AddDistributionListItem(name) for name in names]
        return dl, items

    def message(self, text):
        message = self.session.AccessMessage()
        message.WriteString(text)
        return message

    def put_options(self, options):
        pmo = self.session.AccessPutMessageOptions()
        pmo.Options = options
        return pmo

    def take(self, name, message_id=None):
        """The text of the next message on `name` (with that message id), or None."""
        queue = self.qm.AccessQueue(name, VXOO_INPUT_SHARED)
        message = self.session.AccessMessage()
        gmo = self.session.AccessGetMessageOptions()
        gmo.Options = VXGMO_NO_SYNCPOINT
        if message_id is not None:
            gmo.MatchOptions = VXMO_MATCH_MSG_ID
            message.MessageIdHex = message_id
        queue.Get(message, gmo)
        return message.ReadString(message.MessageLength) if queue.CompletionCode == 0 else None


class Chain(ListCase):
    def test_items_run_from_the_newest_to_the_oldest(self):
        dl, (a, b, c) = self.list_of(QUEUES)
        self.assertEqual(dl.FirstDistributionListItem.QueueName, "LIST.C")
        walk, item = [], dl.FirstDistributionListItem
        while item is not None:
            walk.append(item.QueueName)
            item = item.NextDistributionListItem
        self.assertEqual(walk, ["LIST.C", "LIST.B", "LIST.A"])
        self.assertIsNone(c.PreviousDistributionListItem)
        self.assertEqual(a.PreviousDistributionListItem.QueueName, "LIST.B")
        self.assertEqual(b.DistributionList.FirstDistributionListItem.QueueName, "LIST.C")
        self.assertEqual((a.MessageIdHex, a.Feedback, self.codes(a)), (ZERO_ID, 0, (0, 0)))

    def test_a_released_item_leaves_the_chain_and_gets_nothing(self):
        dl, items = self.list_of(QUEUES)
        del items[1]  # B
        gc.collect()
        a, c = items
        self.assertEqual(c.NextDistributionListItem.QueueName, "LIST.A")
        self.assertEqual(a.PreviousDistributionListItem.QueueName, "LIST.C")
        dl.Open()
        dl.Put(self.message("to two"))
        self.assertEqual(self.codes(dl), (0, 0))
        self.assertEqual([self.take(name) for name in QUEUES], ["to two", None, "to two"])

    def test_releasing_the_first_item_moves_the_first_on(self):
        dl, items = self.list_of(QUEUES)
        del items[2]
        gc.collect()
        self.assertEqual(dl.FirstDistributionListItem.QueueName, "LIST.B")
        self.assertIsNone(dl.FirstDistributionListItem.PreviousDistributionListItem)

    def test_items_outlive_their_list(self):
        dl, (a, b, c) = self.list_of(QUEUES)
        del dl
        gc.collect()
        for item in (a, b, c):
            self.assertIsNone(item.DistributionList)
            self.assertIsNone(item.NextDistributionListItem)
            self.assertIsNone(item.PreviousDistributionListItem)
        b.QueueName = "LIST.RENAMED"
        b.MessageIdHex = "AB" * 24
        self.assertEqual((b.QueueName, b.MessageIdHex, self.codes(b)), ("LIST.RENAMED", "AB" * 24, (0, 0)))
        del a, c
        gc.collect()
        self.assertEqual(b.QueueName, "LIST.RENAMED")

    def test_adding_an_item_to_an_open_list_closes_it(self):
        dl, _ = items = self.list_of(QUEUES[:2])
        dl.Open()
        self.assertTrue(dl.IsOpen)
        extra = dl.AddDistributionListItem(QUEUES[2])
        self.assertFalse(dl.IsOpen)
        dl.Put(self.message("refused"))
        self.assertEqual(self.codes(dl), (2, 6125))
        dl.Open()
        dl.Put(self.message("to three"))
        self.assertEqual([self.take(name) for name in QUEUES], ["to three"] * 3)
        del items, extra


class OpenAndPut(ListCase):
    def test_one_put_to_three_queues_with_one_inhibited(self):
        dl, items = self.list_of([QUEUES[0], QUEUES[1], INHIBITED])
        self.assertEqual(dl.OpenOptions, VXOO_INQUIRE)
        dl.Open()
        self.assertEqual((self.codes(dl), dl.IsOpen, dl.OpenOptions), ((0, 0), True, VXOO_OUTPUT))
        self.assertEqual([self.codes(item) for item in items], [(0, 0)] * 3)
        dl.Put(self.message("one to many"), self.put_options(VXPMO_NEW_MSG_ID | VXPMO_NO_SYNCPOINT))
        self.assertEqual(self.codes(dl), (1, 2136))  # some destinations took it, some did not
        self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), (1, 2136))
        self.assertEqual([self.codes(item) for item in items], [(0, 0), (0, 0), (2, 2051)])
        ids = [item.MessageIdHex for item in items[:2]]
        self.assertNotIn(ZERO_ID, ids)
        self.assertNotEqual(ids[0], ids[1])
        for name, message_id in zip(QUEUES[:2], ids):
            self.assertEqual(self.take(name, message_id), "one to many")

    def test_arguments_and_refusals(self):
        dl, items = self.list_of(QUEUES)
        unbound = vxauto.Dispatch("VXAUTO200.VXDistributionList")
        empty = self.qm.AddDistributionList()
        cases = [
            # action, object whose codes tell, expected codes
            (lambda: unbound.AddDistributionListItem("LIST.A"), unbound, (2, 6109)),
            (lambda: dl.AddDistributionListItem("LIST.A", 5), dl, (2, 2043)),
            (lambda: empty.Open(), empty, (2, 6126)),
            (lambda: dl.Put(self.message("closed")), dl, (2, 6125)),
            (lambda: dl.Put(None), dl, (2, 6108)),
            (lambda: dl.Put(self.message("x"), self.session.AccessGetMessageOptions()), dl, (2, 2043)),
            (lambda: setattr(dl, "ConnectionReference", self.session), dl, (2, 2043)),
            (lambda: setattr(items[0], "MessageIdHex", "A" * 47), items[0], (2, 6111)),
            (lambda: setattr(items[0], "CorrelationIdHex", "G" * 48), items[0], (2, 2007)),
            (lambda: setattr(items[0], "AccountingToken", "short"), items[0], (2, 6111)),
        ]
        for action, target, expected in cases:
            with self.subTest(expected=expected):
                result = action()
                self.assertIsNone(result)
                self.assertEqual(self.codes(target), expected)
                self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), expected)
        self.assertEqual(items[0].MessageIdHex, ZERO_ID)
        items[0].MessageIdHex = "12" * 24
        items[0].MessageIdHex = ""
        self.assertEqual(items[0].MessageIdHex, ZERO_ID)
        self.assertEqual([self.take(name) for name in QUEUES], [None] * 3)

    def test_a_list_made_by_class_name_works_once_bound(self):
        dl = vxauto.Dispatch("VXAUTO200.VXDistributionList")
        self.assertIsNone(dl.ConnectionReference)
        dl.ConnectionReference = self.qm
        self.assertEqual(dl.ConnectionReference.Name, QM)
        item = dl.AddDistributionListItem("LIST.A", QM)
        self.assertEqual((item.QueueManagerName, item.DistributionList.IsOpen), (QM, False))
        dl.Open()
        dl.Put(self.message("bound later"))
        self.assertEqual((self.codes(dl), self.codes(item)), ((0, 0), (0, 0)))
        self.assertEqual(self.take("LIST.A"), "bound later")

    def test_a_list_outlives_its_queue_manager_object(self):
        dl, items = self.list_of(QUEUES)
        dl.Open()
        self.qm = None
        gc.collect()
        self.assertIsNone(dl.ConnectionReference)
        self.assertFalse(dl.IsOpen)
        cases = [(dl.Open, (2, 6109)), (lambda: dl.Put(self.message("x")), (2, 6125)),
                 (lambda: dl.AddDistributionListItem("LIST.A"), (2, 6109))]
        for action, expected in cases:
            with self.subTest(expected=expected):
                action()
                self.assertEqual(self.codes(dl), expected)
        self.assertEqual(items[0].DistributionList.FirstDistributionListItem.QueueName, "LIST.C")
        self.qm = self.session.AccessQueueManager(QM)


if __name__ == "__main__":
    unittest.main()
