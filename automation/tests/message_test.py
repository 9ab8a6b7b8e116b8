"""The message object's descriptor and buffer members and the get and put
message options objects, through vxauto."""

import datetime
import gc
import re
import unittest

import automation_env as env

vxauto = env.start()

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1

# Read-write integer properties with their defaults on a new message.
INTEGER_PROPERTIES = {
    "CharacterSet": 0, "Encoding": 546, "Expiry": -1, "Feedback": 0, "MessageType": 8, "Persistence": 2,
    "Priority": -1, "PutApplicationType": 0, "Report": 0, "MessageFlags": 0, "Offset": 0,
    "OriginalLength": -1, "MessageSequenceNumber": 1,
}
# Character properties: field width; Format pads and keeps blanks.
TEXT_PROPERTIES = {
    "ApplicationIdData": 32, "ApplicationOriginData": 4, "Format": 8, "PutApplicationName": 28,
    "ReplyToQueueManagerName": 48, "ReplyToQueueName": 48, "UserId": 12,
}
# Tracking fields by bytes; each also has a ...Hex property.
IDENTIFIERS = {"AccountingToken": 32, "CorrelationId": 24, "GroupId": 24, "MessageId": 24}
READ_ONLY = {
    "BackoutCount": 0, "CompletionCode": 0, "ReasonCode": 0, "ReasonName": "VXRC_NONE", "DataLength": 0,
    "MessageLength": 0, "TotalMessageLength": 0,
}
# Every property a snapshot reads (PutDateTime apart: it fails on a new message).
ALL_PROPERTIES = (list(INTEGER_PROPERTIES) + list(TEXT_PROPERTIES) + list(IDENTIFIERS)
                  + [name + "Hex" for name in IDENTIFIERS] + list(READ_ONLY) + ["DataOffset"])

# The ANSI code page is Windows-1252 with its five holes mapped to the C1
# controls of the same value, so every byte has one character.
C1_HOLES = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def ansi(data):
    return "".join(chr(b) if b in C1_HOLES else bytes([b]).decode("cp1252") for b in data)


codes = env.codes


def snapshot(msg):
    return {name: getattr(msg, name) for name in ALL_PROPERTIES}


def description(label, completion, reason, name):
    return (f"VXAUTO200.{label} CompletionCode = {completion}, ReasonCode = {reason}, "
            f"ReasonName = {name}")


Case = env.SessionCase


class MessageDefaults(Case):
    def test_a_new_message_from_the_session_and_by_progid(self):
        expected = dict(INTEGER_PROPERTIES)
        expected.update({name: "" for name in TEXT_PROPERTIES}, Format=" " * 8)
        for name, width in IDENTIFIERS.items():
            expected[name] = "\0" * width
            expected[name + "Hex"] = "0" * (2 * width)
        expected.update(READ_ONLY, DataOffset=0)
        for how, msg in [("session", self.session.AccessMessage()),
                         ("progid", vxauto.Dispatch("VXAUTO200.VXMessage"))]:
            with self.subTest(how=how):
                self.assertEqual(snapshot(msg), expected)
                self.assertSessionCodes((0, 0))


class IntegerProperties(Case):
    def test_any_32_bit_value_is_stored_in_its_own_field_only(self):
        msg = self.session.AccessMessage()
        for name in INTEGER_PROPERTIES:
            for value in [INT32_MIN, -1, 0, 123456789, INT32_MAX]:
                with self.subTest(name=name, value=value):
                    before = snapshot(msg)
                    setattr(msg, name, value)
                    after = snapshot(msg)
                    self.assertEqual(after.pop(name), value)
                    before.pop(name)
                    self.assertEqual(after, before, "a neighbouring field changed")
                    self.assertSessionCodes((0, 0))

    def test_values_beyond_32_bits_are_refused_by_the_runtime(self):
        msg = self.session.AccessMessage()
        with self.assertRaises(vxauto.AutomationOverflowError):
            msg.Priority = 2**31
        self.assertEqual(msg.Priority, -1)


class TextProperties(Case):
    def test_at_below_and_above_the_field_width(self):
        msg = self.session.AccessMessage()
        for name, width in TEXT_PROPERTIES.items():
            full = "".join(chr(ord("A") + i % 26) for i in range(width))
            pad = " " if name == "Format" else ""
            cases = [
                (full, full),
                ("AB", "AB" + pad * (width - 2)),
                (full + "XYZ", full),                           # cut silently
                ("A B  ", "A B" + pad * (width - 3)),            # trailing blanks go, but Format's stay
                ("", pad * width),
            ]
            for value, expected in cases:
                with self.subTest(name=name, value=value):
                    setattr(msg, name, value)
                    self.assertEqual(getattr(msg, name), expected)
                    self.assertEqual(codes(msg), (0, 0))
                    self.assertSessionCodes((0, 0))

    def test_latin_characters_survive(self):
        msg = self.session.AccessMessage()
        msg.UserId = "Jürgen€"
        self.assertEqual(msg.UserId, "Jürgen€")


class Identifiers(Case):
    def test_set_by_bytes_read_by_bytes_and_hex(self):
        msg = self.session.AccessMessage()
        for name, width in IDENTIFIERS.items():
            # NULs, every C1 hole and bytes of the upper half.
            data = bytes([0x00, 0x41, 0x80, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x9F, 0xA0, 0xFF, 0x00])
            data = (data * 3)[:width]
            with self.subTest(name=name):
                setattr(msg, name, ansi(data))
                self.assertEqual(getattr(msg, name), ansi(data))
                self.assertEqual(getattr(msg, name + "Hex"), data.hex().upper())
                setattr(msg, name, "")
                self.assertEqual(getattr(msg, name), "\0" * width)

    def test_every_byte_survives_a_round_trip_through_strings(self):
        source, target = self.session.AccessMessage(), self.session.AccessMessage()
        everything = bytes(range(256)) + bytes(range(256))[::-1]
        for name, width in IDENTIFIERS.items():
            for start in range(0, 256, width):
                chunk = everything[start:start + width]
                with self.subTest(name=name, start=start):
                    setattr(source, name + "Hex", chunk.hex())
                    text = getattr(source, name)
                    self.assertEqual(len(text), width)
                    setattr(target, name, text)
                    self.assertEqual(getattr(target, name + "Hex"), chunk.hex().upper())

    def test_set_by_hex_in_either_case(self):
        msg = self.session.AccessMessage()
        for name, width in IDENTIFIERS.items():
            data = bytes(range(0xF0 - width, 0xF0))[::-1]
            with self.subTest(name=name):
                setattr(msg, name + "Hex", data.hex())
                self.assertEqual(getattr(msg, name + "Hex"), data.hex().upper())
                self.assertEqual(getattr(msg, name), ansi(data))
                setattr(msg, name + "Hex", data.hex().upper()[::-1])
                self.assertEqual(getattr(msg, name + "Hex"), data.hex().upper()[::-1])
                setattr(msg, name + "Hex", "")
                self.assertEqual(getattr(msg, name + "Hex"), "0" * (2 * width))

    def test_refused_sets_leave_the_field_whole(self):
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3
        for name, width in IDENTIFIERS.items():
            hexdigits = 2 * width
            cases = [
                (name, "x" * (width - 1), 6111),
                (name, "x" * (width + 1), 6111),
                (name + "Hex", "0" * (hexdigits - 2), 6111),
                (name + "Hex", "0" * (hexdigits + 2), 6111),
                (name + "Hex", "0" * (hexdigits - 1), 6111),
                (name + "Hex", "G" + "0" * (hexdigits - 1), 2007),     # first digit
                (name + "Hex", "0" * (hexdigits - 1) + "g", 2007),     # last digit
                (name + "Hex", "0" * 20 + " " + "0" * (hexdigits - 21), 2007),
                (name + "Hex", "0" * 20 + "\u0661" + "0" * (hexdigits - 21), 2007),  # no ANSI character
            ]
            old = bytes(range(1, width + 1))
            for prop, value, reason in cases:
                with self.subTest(prop=prop, value=value):
                    setattr(msg, name + "Hex", old.hex())
                    setattr(msg, prop, value)
                    self.assertEqual(codes(msg), (2, reason))
                    self.assertSessionCodes((2, reason))
                    self.assertEqual(getattr(msg, name + "Hex"), old.hex().upper())

    def test_a_refused_set_raises_at_the_threshold_with_its_label(self):
        msg = self.session.AccessMessage()
        cases = [
            ("MessageIdHex", "0" * 46, 6111, "VXRC_BINARY_DATA_LENGTH_ERROR"),
            ("CorrelationIdHex", "G" * 48, 2007, "VXRC_CHAR_ATTRS_ERROR"),
            ("AccountingToken", "x" * 10, 6111, "VXRC_BINARY_DATA_LENGTH_ERROR"),
        ]
        for prop, value, reason, reason_name in cases:
            with self.subTest(prop=prop):
                with self.assertRaises(vxauto.AutomationError) as caught:
                    setattr(msg, prop, value)
                self.assertEqual(caught.exception.code, 32000)
                self.assertEqual(caught.exception.description,
                                 description("VXMessage::Set" + prop, 2, reason, reason_name))
                self.assertEqual(codes(msg), (2, reason))

    def test_gets_keep_a_failure_and_the_next_set_clears_it(self):
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3
        msg.MessageIdHex = "G" * 48
        self.assertEqual((msg.Priority, msg.MessageId, msg.UserId), (-1, "\0" * 24, ""))
        self.assertEqual(codes(msg), (2, 2007))
        self.assertSessionCodes((2, 2007))
        msg.Priority = 3
        self.assertEqual(codes(msg), (0, 0))
        self.assertSessionCodes((0, 0))


class PutDateTime(Case):
    def test_a_new_message_has_none(self):
        msg = self.session.AccessMessage()
        with self.assertRaises(vxauto.AutomationError) as caught:
            msg.PutDateTime
        self.assertEqual(caught.exception.description,
                         description('"VXMessage"::Get"PutDateTime"', 2, 2010, "VXRC_DATA_LENGTH_ERROR"))
        self.assertEqual(codes(msg), (2, 2010))
        self.assertSessionCodes((2, 2010))
        self.session.ExceptionThreshold = 3
        msg.ClearErrorCodes()
        self.assertNotIsInstance(msg.PutDateTime, datetime.datetime)
        self.assertEqual(codes(msg), (2, 2010))

    def test_set_and_read_back_to_the_second(self):
        msg = self.session.AccessMessage()
        for value in [datetime.datetime(2007, 8, 1, 12, 0, 0), datetime.datetime(1999, 12, 31, 23, 59, 59),
                      datetime.datetime(2024, 2, 29, 0, 0, 1), datetime.datetime(100, 1, 1)]:
            with self.subTest(value=value):
                msg.PutDateTime = value
                self.assertEqual(msg.PutDateTime, value)
                self.assertEqual(codes(msg), (0, 0))

    def test_anything_but_a_date_is_refused(self):
        msg = self.session.AccessMessage()
        msg.PutDateTime = datetime.datetime(2007, 8, 1, 12, 0, 0)
        self.session.ExceptionThreshold = 3
        for value in ["20070801", 20070801, 1.5, None, b"\x01"]:
            with self.subTest(value=value):
                msg.PutDateTime = value
                self.assertEqual(codes(msg), (2, 2043))
                self.assertSessionCodes((2, 2043))
                self.assertEqual(msg.PutDateTime, datetime.datetime(2007, 8, 1, 12, 0, 0))


class Buffer(Case):
    def test_offset_resize_and_clear(self):
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3

        def state():
            return msg.DataOffset, msg.DataLength, msg.MessageLength, codes(msg)

        msg.DataOffset = 20                     # lengthens the message
        self.assertEqual(state(), (20, 0, 20, (0, 0)))
        msg.DataOffset = 4
        self.assertEqual(state(), (4, 16, 20, (0, 0)))
        msg.ResizeBuffer(30)
        self.assertEqual(state(), (4, 16, 20, (0, 0)))
        msg.DataOffset = 8
        msg.ResizeBuffer(4)                     # cuts the data: a warning only
        self.assertEqual(state(), (4, 0, 4, (1, 6115)))
        self.assertSessionCodes((1, 6115))
        msg.DataOffset = -1                     # an unsigned count beyond any buffer
        self.assertEqual(state(), (4, 0, 4, (2, 2071)))
        msg.ResizeBuffer(-5)
        self.assertEqual(state(), (4, 0, 4, (2, 2071)))
        msg.ClearMessage()
        self.assertEqual(state(), (0, 0, 0, (0, 0)))
        msg.ResizeBuffer(0)
        self.assertEqual(state(), (0, 0, 0, (0, 0)))

    def test_the_truncation_warning_raises_only_at_threshold_1(self):
        msg = self.session.AccessMessage()
        msg.DataOffset = 10
        msg.ResizeBuffer(5)
        self.assertEqual(codes(msg), (1, 6115))
        self.session.ExceptionThreshold = 1
        msg.DataOffset = 10
        with self.assertRaises(vxauto.AutomationError) as caught:
            msg.ResizeBuffer(5)
        self.assertEqual(caught.exception.description,
                         description("VXMessage::ResizeBuffer", 1, 6115, "VXRC_DATA_TRUNCATED"))


class Codes(Case):
    def test_read_only_properties_are_refused_by_the_runtime(self):
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3
        msg.MessageIdHex = "0"
        for name in READ_ONLY:
            with self.subTest(name=name):
                with self.assertRaises(vxauto.AutomationError) as caught:
                    setattr(msg, name, 1)
                self.assertEqual(caught.exception.code, vxauto.CTL_E_SETNOTSUPPORTED)
                self.assertEqual(codes(msg), (2, 6111))
                self.assertSessionCodes((2, 6111))

    def test_clear_error_codes_clears_the_message_and_the_session(self):
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3
        msg.MessageIdHex = "0"
        self.assertEqual(msg.ReasonName, "VXRC_BINARY_DATA_LENGTH_ERROR")
        msg.ClearErrorCodes()
        self.assertEqual((codes(msg), msg.ReasonName), ((0, 0), "VXRC_NONE"))
        self.assertSessionCodes((0, 0))


OPTION_CLASSES = {
    "VXAUTO200.VXGetMessageOptions": ("AccessGetMessageOptions",
                                      {"Options": 0, "WaitInterval": 0, "MatchOptions": 3},
                                      ["ResolvedQueueName"]),
    "VXAUTO200.VXPutMessageOptions": ("AccessPutMessageOptions",
                                      {"Options": 0, "RecordFields": 0},
                                      ["ResolvedQueueManagerName", "ResolvedQueueName"]),
}


class MessageOptions(Case):
    def objects(self):
        """Each class made both ways: (progid, how, object, integer defaults, names)."""
        return [(progid, how, obj, integers, names)
                for progid, (access, integers, names) in OPTION_CLASSES.items()
                for how, obj in [("session", getattr(self.session, access)()),
                                 ("progid", vxauto.Dispatch(progid))]]

    def test_defaults(self):
        for progid, how, obj, integers, names in self.objects():
            with self.subTest(progid=progid, how=how):
                self.assertSessionCodes((0, 0))
                for name, value in integers.items():
                    self.assertEqual(getattr(obj, name), value, name)
                for name in names:
                    self.assertEqual(getattr(obj, name), "", name)
                self.assertEqual((codes(obj), obj.ReasonName), ((0, 0), "VXRC_NONE"))

    def test_integers_are_stored_unchecked_and_a_set_clears_the_codes(self):
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3
        for progid, how, obj, integers, names in self.objects():
            for name in integers:
                for value in [INT32_MIN, -1, 7, INT32_MAX]:
                    with self.subTest(progid=progid, name=name, value=value):
                        msg.MessageIdHex = "0"          # session codes 2/6111
                        setattr(obj, name, value)
                        self.assertEqual(getattr(obj, name), value)
                        self.assertEqual(codes(obj), (0, 0))
                        self.assertSessionCodes((0, 0))
                        self.assertEqual({n: getattr(obj, n) for n in integers if n != name},
                                         {n: v for n, v in integers.items() if n != name})
                    setattr(obj, name, integers[name])

    def test_reads_leave_the_session_codes(self):
        objects = self.objects()
        msg = self.session.AccessMessage()
        self.session.ExceptionThreshold = 3
        msg.MessageIdHex = "0"
        for progid, how, obj, integers, names in objects:
            with self.subTest(progid=progid, how=how):
                for name in list(integers) + names + ["ReasonName", "CompletionCode"]:
                    getattr(obj, name)
                self.assertSessionCodes((2, 6111))
                obj.ClearErrorCodes()
                self.assertSessionCodes((0, 0))
                msg.MessageIdHex = "0"

    def test_read_only_members_are_refused(self):
        for progid, how, obj, integers, names in self.objects():
            for name in names + ["CompletionCode", "ReasonCode", "ReasonName"]:
                with self.subTest(progid=progid, name=name):
                    with self.assertRaises(vxauto.AutomationError) as caught:
                        setattr(obj, name, "x")
                    self.assertEqual(caught.exception.code, vxauto.CTL_E_SETNOTSUPPORTED)

    def test_each_class_is_its_own(self):
        get = self.session.AccessGetMessageOptions()
        put = self.session.AccessPutMessageOptions()
        self.assertNotIn("RecordFields", dir(get))
        self.assertNotIn("MatchOptions", dir(put))
        self.assertNotIn("DataOffset", dir(put))
        self.assertNotEqual(get, self.session.AccessGetMessageOptions())


class Trace(unittest.TestCase):
    @staticmethod
    def traced(body):
        """The trace file of a child process that runs `body` after making a
        session at threshold 3."""
        return env.traced("""import gc
session = vxauto.Dispatch("VXAUTO200.VXSession")
session.ExceptionThreshold = 3
""" + body)

    def test_life_labels(self):
        trace = self.traced("""
msg = session.AccessMessage()
msg.PutDateTime
del msg
put = session.AccessPutMessageOptions()
del put
get = session.AccessGetMessageOptions()
get.WaitInterval = 5
del get
del session
gc.collect()
""")
        # Entries as "> label", exits as "< label".
        events = [("> " if m.group(1).endswith(">") else "< ") + m.group(2)
                  for m in re.finditer(r"^\s*(-+>|<-+)(.*?)(?: \(rc= [^)]*\))?$", trace, re.MULTILINE)]

        def following(label, count):
            start = events.index(label)
            return events[start:start + count]

        self.assertEqual(following("> VXSession::AccessMessage", 4),
                         ["> VXSession::AccessMessage", "> VXMessage::VXMessage() <<< Constructor",
                          "< VXMessage::VXMessage()", "< VXSession::AccessMessage"])
        self.assertEqual(following('> "VXMessage"::Get"PutDateTime"', 2),
                         ['> "VXMessage"::Get"PutDateTime"', '< "VXMessage"::Get"PutDateTime"'])
        self.assertEqual(following("> VXMessage::OnFinalRelease()", 6),
                         ["> VXMessage::OnFinalRelease()", "> VXOleObj::OnFinalRelease",
                          "> VXMessage::~VXMessage() <<< Destructor", "< VXMessage::~VXMessage()",
                          "< VXOleObj::OnFinalRelease", "< VXMessage::OnFinalRelease()"])
        self.assertEqual(following("< VXSession::AccessPutMessageOptions", 3),
                         ["< VXSession::AccessPutMessageOptions", "> VXOleObj::OnFinalRelease",
                          "< VXOleObj::OnFinalRelease"])
        # The get options go without a trace: next comes the session's release.
        self.assertEqual(following("< VXGetMessageOptions::SetWaitInterval", 2),
                         ["< VXGetMessageOptions::SetWaitInterval", "> VXSession::OnFinalRelease"])

    def test_reason_name_and_refused_buffer_sizes(self):
        trace = self.traced("""
msg = session.AccessMessage()
msg.PutDateTime
assert msg.ReasonName == "VXRC_DATA_LENGTH_ERROR"
msg.DataOffset = -1
msg.ResizeBuffer(-1)
""")

        def call(label):
            """The text points and the exit code of the call of `label`."""
            found = re.search(rf"-+>{re.escape(label)}\n(.*?)<-+{re.escape(label)} \(rc= ([^)]*)\)", trace, re.S)
            self.assertIsNotNone(found, label)
            return [t.rstrip() for t in re.findall(r"!\(\d+\)(.*)", found.group(1))], found.group(2)

        # The name is looked up whatever the code: the lookup itself reports nothing.
        self.assertEqual(call("VXMessage::GetReasonName")[1], "VXRC_NONE")
        # A negative size is an unsigned count beyond any buffer: refused as
        # a buffer that cannot be had, and said so.
        for label in ["VXMessage::SetDataOffset", "VXMessage::ResizeBuffer"]:
            with self.subTest(label=label):
                texts, code = call(label)
                self.assertEqual(code, "VXRC_STORAGE_NOT_AVAILABLE")
                self.assertIn("IvxCache::resizeBuffer (error): storage not available", texts)


if __name__ == "__main__":
    unittest.main()
