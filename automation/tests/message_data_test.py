"""The message object's data members through vxauto: typed values in each
encoding, byte arrays, strings in single- and double-byte character sets and
the whole message as one string, their refusals and reads past the end."""

import math
import re
import struct
import unittest

import automation_env as env

vxauto = env.start()

# Encodings: integers, decimals and floats reversed (the native 546); all
# normal (273); normal integers and decimals with HEXF floats (785).
NATIVE, NORMAL, HEXF = 546, 273, 785
# An encoding whose float field (1024) and one whose decimal field (48) no
# layout has.
BAD_FLOAT = 2 + 32 + 1024
BAD_DECIMAL = 2 + 48 + 512

QM, QUEUE = "DATA.QM", "DATA.QUEUE"
VXOO_INPUT_AS_Q_DEF, VXOO_OUTPUT = 1, 16

# The numeric reads, the bytes each needs and its result past the end.
NUMERIC_READS = {
    "ReadByte": (1, 0), "ReadUnsignedByte": (1, 0), "ReadBoolean": (1, False), "ReadShort": (2, 0),
    "ReadInt2": (2, 0), "ReadUint2": (2, 0), "ReadDecimal2": (2, 0), "ReadLong": (4, 0), "ReadInt4": (4, 0),
    "ReadDecimal4": (4, 0), "ReadFloat": (4, 0.0), "ReadDouble4": (4, 0.0), "ReadDouble": (8, 0.0),
}


def setUpModule():
    env.create_queue_manager(QM)
    env.vxqm("define", "queue", QUEUE, "-m", QM)


codes = env.codes


def contents(msg):
    """The message's bytes; the data offset stays where it was."""
    offset = msg.DataOffset
    msg.DataOffset = 0
    data = msg.Read(msg.MessageLength)
    msg.DataOffset = offset
    return data


class DataCase(env.SessionCase):
    THRESHOLD = 3

    def message(self, encoding=NATIVE, ccsid=0, data=b""):
        msg = vxauto.Dispatch("VXAUTO200.VXMessage")
        msg.Encoding = encoding
        msg.CharacterSet = ccsid
        if data:
            msg.Write(data)
            msg.DataOffset = 0
        return msg


class TypedLayouts(DataCase):
    # writer, value, encoding, bytes written, reader, value read back
    CASES = [
        ("WriteLong", 1, NATIVE, "01000000", "ReadLong", 1),
        ("WriteLong", 1, NORMAL, "00000001", "ReadLong", 1),
        ("WriteLong", -2**31, NORMAL, "80000000", "ReadInt4", -2**31),
        ("WriteInt4", 2**31 - 1, NATIVE, "ffffff7f", "ReadLong", 2**31 - 1),
        ("WriteShort", -2, NORMAL, "fffe", "ReadUint2", 2**16 - 2),
        ("WriteInt2", -32768, NATIVE, "0080", "ReadShort", -32768),
        ("WriteUint2", 65535, NATIVE, "ffff", "ReadInt2", -1),
        ("WriteUint2", 0x1234, NORMAL, "1234", "ReadUint2", 0x1234),
        ("WriteUnsignedByte", 200, NATIVE, "c8", "ReadByte", -56),
        ("WriteByte", -128, NORMAL, "80", "ReadUnsignedByte", 128),
        ("WriteBoolean", True, NATIVE, "01", "ReadBoolean", True),
        ("WriteBoolean", 7, NATIVE, "01", "ReadBoolean", True),
        ("WriteBoolean", False, NATIVE, "00", "ReadBoolean", False),
        ("WriteDecimal2", -123, NATIVE, "3d12", "ReadDecimal2", -123),
        ("WriteDecimal2", -123, NORMAL, "123d", "ReadDecimal2", -123),
        ("WriteDecimal2", 0, NORMAL, "000c", "ReadDecimal2", 0),
        ("WriteDecimal4", 9999999, NORMAL, "9999999c", "ReadDecimal4", 9999999),
        ("WriteDecimal4", -1234567, NATIVE, "7d563412", "ReadDecimal4", -1234567),
        ("WriteFloat", 1.5, NATIVE, "0000c03f", "ReadFloat", 1.5),
        ("WriteFloat", 1.5, NORMAL, "3fc00000", "ReadFloat", 1.5),
        ("WriteFloat", 1.5, HEXF, "41180000", "ReadFloat", 1.5),
        ("WriteDouble", 0.1, NATIVE, struct.pack("<d", 0.1).hex(), "ReadDouble", 0.1),
        ("WriteDouble", -0.1, NORMAL, struct.pack(">d", -0.1).hex(), "ReadDouble", -0.1),
        ("WriteDouble", 1.0, HEXF, "4110000000000000", "ReadDouble", 1.0),
        ("WriteDouble", -100.0, HEXF, "c264000000000000", "ReadDouble", -100.0),
        ("WriteDouble4", 0.5, NATIVE, "0000003f", "ReadDouble4", 0.5),
        ("WriteDouble4", 0.1, HEXF, "40199999", "ReadDouble4", 0x199999 / 16**6),
        # A double beyond a single's range still has a short HEXF form.
        ("WriteDouble4", 1e39, HEXF, None, "ReadDouble4", None),
    ]

    def test_each_value_has_its_bytes_and_reads_back(self):
        for writer, value, encoding, expected, reader, back in self.CASES:
            with self.subTest(writer=writer, value=value, encoding=encoding):
                msg = self.message(encoding)
                getattr(msg, writer)(value)
                self.assertEqual(codes(msg), (0, 0))
                data = contents(msg)
                if expected is not None:
                    self.assertEqual(data.hex(), expected)
                self.assertEqual((msg.DataOffset, msg.MessageLength), (len(data), len(data)))
                msg.DataOffset = 0
                got = getattr(msg, reader)()
                self.assertEqual(codes(msg), (0, 0))
                if back is None:
                    # Truncated to six hexadecimal digits: never above the value.
                    self.assertLessEqual(got, value)
                    self.assertAlmostEqual(got / value, 1.0, places=6)
                else:
                    self.assertEqual(got, back)
                self.assertEqual(msg.DataLength, 0)

    def test_a_write_overwrites_at_the_offset(self):
        msg = self.message(NORMAL)
        msg.WriteLong(0x11223344)
        msg.WriteLong(0x55667788)
        msg.DataOffset = 2
        msg.WriteShort(-1)
        self.assertEqual(contents(msg).hex(), "1122ffff55667788")
        self.assertEqual((msg.DataOffset, msg.MessageLength), (4, 8))

    def test_the_encoding_is_taken_at_each_call(self):
        msg = self.message(NORMAL)
        msg.WriteLong(1)
        msg.Encoding = NATIVE
        msg.WriteLong(1)
        self.assertEqual(contents(msg).hex(), "0000000101000000")
        msg.DataOffset = 0
        self.assertEqual(msg.ReadLong(), 2**24)

    def test_bytes_read_by_each_encoding(self):
        # bytes, encoding, reader, value
        cases = [
            ("7f", NATIVE, "ReadBoolean", True),
            ("12 3f", NORMAL, "ReadDecimal2", 123),
            ("3b 12", NATIVE, "ReadDecimal2", -123),
            ("42 64 00 00", HEXF, "ReadFloat", 100.0),
            ("c2 64 00 00", HEXF, "ReadDouble4", -100.0),
            ("00 00 00 00 00 00 00 00", HEXF, "ReadDouble", 0.0),
        ]
        for data, encoding, reader, value in cases:
            with self.subTest(data=data, reader=reader):
                msg = self.message(encoding, data=bytes.fromhex(data))
                self.assertEqual(getattr(msg, reader)(), value)
                self.assertEqual(codes(msg), (0, 0))


class Refusals(DataCase):
    PREFIX = b"\x01\x02\x03"

    # encoding, action, reason; every write fails before a byte is written
    WRITES = [
        (NATIVE, lambda m: m.WriteByte(200), 6003),
        (NATIVE, lambda m: m.WriteByte(-129), 6003),
        (NATIVE, lambda m: m.WriteUnsignedByte(-1), 6003),
        (NATIVE, lambda m: m.WriteUnsignedByte(256), 6003),
        (NATIVE, lambda m: m.WriteUint2(65536), 6003),
        (NATIVE, lambda m: m.WriteUint2(-1), 6003),
        (NATIVE, lambda m: m.WriteDecimal2(1000), 6003),
        (NATIVE, lambda m: m.WriteDecimal2(-1000), 6003),
        (NATIVE, lambda m: m.WriteDecimal4(10000000), 6003),
        (BAD_DECIMAL, lambda m: m.WriteDecimal2(1000), 6003),  # the range comes first
        (BAD_DECIMAL, lambda m: m.WriteDecimal4(1), 2117),
        (NATIVE, lambda m: m.WriteDouble4(1e39), 6003),
        (HEXF, lambda m: m.WriteDouble4(1e76), 6003),
        # A double with no HEXF form is refused rather than written wrong.
        (HEXF, lambda m: m.WriteDouble(16.0**63), 6003),
        (HEXF, lambda m: m.WriteDouble(-1e300), 6003),
        (HEXF, lambda m: m.WriteDouble(1e-80), 6003),
        (HEXF, lambda m: m.WriteDouble(math.inf), 6003),
        (HEXF, lambda m: m.WriteDouble(math.nan), 6003),
        (BAD_FLOAT, lambda m: m.WriteFloat(1.0), 2118),
        (BAD_FLOAT, lambda m: m.WriteDouble(1.0), 2118),
        (NATIVE, lambda m: m.WriteNullTerminatedString("abc", 2), 6003),
        (NATIVE, lambda m: m.WriteNullTerminatedString("abc", -1), 6117),
        (NATIVE, lambda m: m.Write(5), 2043),
        (NATIVE, lambda m: m.Write("text"), 2043),
        (NATIVE, lambda m: m.Write((1, 2)), 2043),
        (NATIVE, lambda m: setattr(m, "MessageData", 5), 2043),
    ]

    def test_a_refused_write_changes_nothing(self):
        for encoding, action, reason in self.WRITES:
            with self.subTest(encoding=encoding, reason=reason):
                msg = self.message(encoding, data=self.PREFIX)
                msg.DataOffset = 1
                action(msg)
                self.assertEqual(codes(msg), (2, reason))
                self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), (2, reason))
                self.assertEqual((contents(msg), msg.DataOffset), (self.PREFIX, 1))

    def test_text_that_does_not_convert_changes_nothing(self):
        # A character set missing from the conversion tables.
        # The field write reports any failure of its text as 6003.
        for action, reason in [(lambda m: m.WriteString("abc"), 2119),
                               (lambda m: setattr(m, "MessageData", "abc"), 2119),
                               (lambda m: m.WriteNullTerminatedString("abc", 8), 6003)]:
            with self.subTest(reason=reason):
                msg = self.message(NATIVE, ccsid=9999, data=self.PREFIX)
                action(msg)
                self.assertEqual(codes(msg), (2, reason))
                self.assertEqual((contents(msg), msg.DataOffset), (self.PREFIX, 0))

    def test_under_the_default_threshold_a_refusal_raises(self):
        self.session.ExceptionThreshold = 2
        msg = self.message()
        with self.assertRaises(vxauto.AutomationError) as raised:
            msg.WriteByte(200)
        self.assertEqual(raised.exception.description,
                         "VXAUTO200.VXMessage::WriteByte CompletionCode = 2, ReasonCode = 6003, "
                         "ReasonName = VXRC_WRITE_VALUE_ERROR")
        self.assertEqual(msg.MessageLength, 0)

    def test_bad_bytes_are_reported_and_consumed(self):
        # bytes, encoding, reader, reason; the result is 0 and the bytes are gone
        cases = [
            ("12 35", NORMAL, "ReadDecimal2", 6004),       # sign nibble below 10
            ("1a 3c", NORMAL, "ReadDecimal2", 6004),       # digit nibble above 9
            ("00 00 0a 0c", NORMAL, "ReadDecimal4", 6004),
            ("12 3c", BAD_DECIMAL, "ReadDecimal2", 2113),
            ("00 00 80 3f", BAD_FLOAT, "ReadFloat", 2114),
            ("7f 80 00 00", NORMAL, "ReadFloat", 6005),    # infinity
            ("ff ff ff 7f", NATIVE, "ReadDouble4", 6005),  # not a number
            ("7f ff ff ff", HEXF, "ReadFloat", 6005),      # beyond a single
            ("00 00 00 00 00 00 f8 7f", NATIVE, "ReadDouble", 6005),
        ]
        for data, encoding, reader, reason in cases:
            with self.subTest(data=data, reader=reader):
                raw = bytes.fromhex(data)
                msg = self.message(encoding, data=raw)
                self.assertEqual(getattr(msg, reader)(), 0)
                self.assertEqual(codes(msg), (2, reason))
                self.assertEqual(msg.DataOffset, len(raw))


class PastTheEnd(DataCase):
    def test_every_numeric_read_gives_6114_and_0_and_consumes_nothing(self):
        for reader, (width, zero) in NUMERIC_READS.items():
            with self.subTest(reader=reader):
                # One byte short, after a value that was read.
                msg = self.message(data=b"\x2a" + b"\x11" * (width - 1))
                msg.ReadUnsignedByte()
                result = getattr(msg, reader)()
                self.assertEqual((result, type(result)), (zero, type(zero)))
                self.assertEqual(codes(msg), (2, 6114))
                self.assertEqual((msg.DataOffset, msg.DataLength), (1, width - 1))

    def test_byte_and_string_reads_past_the_end(self):
        msg = self.message(ccsid=819, data=b"abcd")
        msg.DataOffset = 1
        for action, reason in [(lambda: msg.Read(4), 6114), (lambda: msg.Read(-1), 6117),
                               (lambda: msg.ReadString(4), 6114), (lambda: msg.ReadString(-1), 6117),
                               (lambda: msg.ReadNullTerminatedString(4), 6114)]:
            with self.subTest(reason=reason):
                result = action()
                self.assertEqual(codes(msg), (2, reason))
                self.assertEqual(msg.DataOffset, 1)
                self.assertIn(result, (reason, ""))  # an error variant carries the reason

    def test_reading_an_empty_message_raises_under_the_default_threshold(self):
        self.session.ExceptionThreshold = 2
        msg = self.message()
        with self.assertRaises(vxauto.AutomationError) as raised:
            msg.ReadLong()
        self.assertEqual(raised.exception.description,
                         "VXAUTO200.VXMessage::ReadLong CompletionCode = 2, ReasonCode = 6114, "
                         "ReasonName = VXRC_INSUFFICIENT_DATA")

    def test_zero_lengths_read_nothing_and_succeed(self):
        msg = self.message()
        self.assertEqual(msg.Read(0), b"")
        self.assertEqual(msg.ReadString(0), "")
        self.assertEqual(codes(msg), (0, 0))


class ByteArrays(DataCase):
    def test_bytes_go_in_and_come_out_unchanged(self):
        data = bytes(range(256))
        msg = self.message()
        msg.Write(data)
        msg.Write(bytearray(b"\x00\xff"))
        msg.Write(b"")
        self.assertEqual((msg.MessageLength, msg.DataOffset), (258, 258))
        msg.DataOffset = 0
        self.assertEqual(msg.Read(256), data)
        self.assertEqual(msg.Read(2), b"\x00\xff")
        self.assertEqual(codes(msg), (0, 0))


class Strings(DataCase):
    def test_single_byte_text_in_the_message_character_set(self):
        # text, character set, stored bytes
        cases = [
            ("Hello, world", 819, b"Hello, world"),
            ("Hello, world", 0, b"Hello, world"),  # the system code page, ASCII at least
            ("Hello, world", 500, "Hello, world".encode("cp500")),
            ("Grüße £5", 37, "Grüße £5".encode("cp037")),
            ("Grüße €5", 1140, "Grüße €5".encode("cp1140")),
            ("", 500, b""),
        ]
        for text, ccsid, stored in cases:
            with self.subTest(ccsid=ccsid, text=text):
                msg = self.message(ccsid=ccsid)
                msg.WriteString(text)
                self.assertEqual(contents(msg), stored)
                msg.DataOffset = 0
                self.assertEqual(msg.ReadString(len(stored)), text)
                self.assertEqual((codes(msg), msg.DataLength), ((0, 0), 0))

    def test_unicode_text_in_the_byte_order_of_the_integer_encoding(self):
        # character set, encoding, client text, message bytes
        cases = [
            (1200, NORMAL, "AB", "00410042"),
            (1200, NATIVE, "\u4100\u4200", "00410042"),
            (13488, NATIVE, "AB", "41004200"),
            (13488, 0, "AB", "00410042"),
        ]
        for ccsid, encoding, text, stored in cases:
            with self.subTest(ccsid=ccsid, encoding=encoding):
                msg = self.message(encoding, ccsid, data=bytes.fromhex(stored))
                self.assertEqual(msg.ReadString(4), text)
                msg.ClearMessage()
                msg.WriteString(text)
                self.assertEqual(contents(msg).hex(), stored)

    def test_mixed_double_byte_character_sets(self):
        # Shift-out (0E) and shift-in (0F) bracket each double-byte run.
        cases = [
            (930, "ABC \u65e5\u672c\u8a9e 123 \uff76\uff85"),  # Japanese, katakana single bytes
            (939, "abc \u65e5\u672c\u8a9e xyz"),                # Japanese, Latin lower case
            (933, "Seoul \uc11c\uc6b8 2026"),                   # Korean
            (935, "Beijing \u5317\u4eac 2026"),                 # Simplified Chinese
            (937, "Taipei \u81fa\u5317 2026"),                  # Traditional Chinese
        ]
        for ccsid, text in cases:
            with self.subTest(ccsid=ccsid):
                msg = self.message(ccsid=ccsid)
                msg.WriteString(text)
                self.assertEqual(codes(msg), (0, 0))
                data = contents(msg)
                self.assertEqual((data.count(b"\x0e"), data.count(b"\x0f")), (1, 1))
                # The Latin text before the first run is plain EBCDIC.
                latin = text.split(" ")[0]
                self.assertTrue(data.startswith(latin.encode("cp037")) or ccsid == 930, data.hex())
                msg.DataOffset = 0
                self.assertEqual(msg.ReadString(len(data)), text)
                self.assertEqual(msg.MessageData, text)
                # A field: the text and NUL bytes to its end, then the next value.
                msg.ClearMessage()
                msg.WriteNullTerminatedString(text, len(data) + 3)
                msg.WriteLong(7)
                msg.DataOffset = 0
                self.assertEqual(msg.ReadNullTerminatedString(len(data) + 3), text)
                self.assertEqual(msg.ReadLong(), 7)
                self.assertEqual(codes(msg), (0, 0))

    def test_utf_strings_carry_their_length_most_significant_byte_first(self):
        for encoding in (NATIVE, NORMAL):
            with self.subTest(encoding=encoding):
                msg = self.message(encoding)
                msg.WriteUTF("abc")
                msg.WriteUTF("")
                msg.WriteUTF("\u00e9\u20ac")
                self.assertEqual(contents(msg).hex(), "0003616263" "0000" "0005c3a9e282ac")
                msg.DataOffset = 0
                self.assertEqual([msg.ReadUTF(), msg.ReadUTF(), msg.ReadUTF()], ["abc", "", "\u00e9\u20ac"])
                self.assertEqual((codes(msg), msg.DataLength), ((0, 0), 0))

    def test_utf_refusals(self):
        msg = self.message()
        msg.WriteUTF("\u20ac" * 21846)  # 65538 bytes of UTF-8
        self.assertEqual(codes(msg), (2, 6002))
        self.assertEqual(msg.MessageLength, 0)
        msg.WriteUTF("\u20ac" * 21845)  # 65535 bytes: the largest
        self.assertEqual((codes(msg), msg.MessageLength), ((0, 0), 65537))
        # A length beyond the data: 6114, the two length bytes consumed.
        msg = self.message(data=b"\x00\x05abc")
        self.assertEqual(msg.ReadUTF(), "")
        self.assertEqual((codes(msg), msg.DataOffset), ((2, 6114), 2))

    def test_null_terminated_fields(self):
        msg = self.message(ccsid=819)
        msg.WriteNullTerminatedString("abc", 6)
        msg.WriteNullTerminatedString("xyz", 3)  # fills its field: no NUL
        msg.WriteNullTerminatedString("", 2)
        self.assertEqual(contents(msg), b"abc\0\0\0xyz\0\0")
        msg.DataOffset = 0
        self.assertEqual(msg.ReadNullTerminatedString(6), "abc")
        self.assertEqual(msg.DataOffset, 6)
        self.assertEqual(msg.ReadNullTerminatedString(5), "xyz")
        self.assertEqual(codes(msg), (0, 0))


class WholeMessage(DataCase):
    def test_message_data_reads_everything_and_leaves_the_offset(self):
        msg = self.message(ccsid=500)
        msg.MessageData = "Hello world"
        self.assertEqual((msg.MessageLength, msg.DataOffset), (11, 11))
        self.assertEqual(contents(msg), "Hello world".encode("cp500"))
        msg.DataOffset = 6
        self.assertEqual(msg.MessageData, "Hello world")
        self.assertEqual(msg.DataOffset, 6)
        msg.MessageData = "Hi"
        self.assertEqual((msg.MessageData, msg.MessageLength, msg.DataOffset), ("Hi", 2, 2))
        msg.ClearMessage()
        self.assertEqual(msg.MessageData, "")

    def test_a_failed_message_data_get_stays_on_the_message(self):
        self.session.ExceptionThreshold = 2
        msg = self.message(ccsid=819, data=b"abc")
        msg.DataOffset = 1
        msg.CharacterSet = 9999
        self.session.ClearErrorCodes()
        self.assertEqual(msg.MessageData, "")  # no exception, whatever the threshold
        self.assertEqual(codes(msg), (2, 2119))
        self.assertEqual((self.session.CompletionCode, self.session.ReasonCode), (0, 0))
        self.assertEqual(msg.DataOffset, 1)
        # The next get starts from clear codes.
        msg.CharacterSet = 819
        self.assertEqual(msg.MessageData, "abc")
        self.assertEqual(codes(msg), (0, 0))


class Trace(unittest.TestCase):
    # call in the child, member, the text points its block holds in order, its exit code
    CALLS = [
        ("msg.WriteLong(7)", "WriteLong", ["parm# 1 is 7.000000", "---->condReverse"], "VXRC_NONE"),
        ("msg.Write(b'ab')", "Write", ["parm# 1 is variant type 8209", "cElements = 2 "], "VXRC_NONE"),
        ("msg.WriteUTF('abc')", "WriteUTF", ["WriteString malloc, outstring = 0x", ", outstrlen = 12"],
         "VXRC_NONE"),
        ("msg.WriteNullTerminatedString('a', 4)", "WriteNullTerminatedString", ["parm# 2 is 4.000000"],
         "VXRC_NONE"),
        ("msg.DataOffset = 0", None, [], None),
        ("msg.ReadLong()", "ReadLong", ["result is 7.000000"], "VXRC_NONE"),
        ("msg.Read(2)", "Read", ["parm# 1 is 2.000000", "result is variant", "parm value  variant type is 8209"],
         "VXRC_NONE"),
        ("msg.ReadUTF()", "ReadUTF", ["string length = 3", "Input length was 3, output length was 6"], "VXRC_NONE"),
        ("msg.ReadString(9)", "ReadString", ["parm# 1 is 9.000000"], "VXRC_INSUFFICIENT_DATA"),
        ("msg.ReadDouble()", "ReadDouble", ["IvxCache::read (error): insufficient data", "result is 0.000000"],
         "VXRC_INSUFFICIENT_DATA"),
        ("msg.MessageData = 'x'", "SetMessageData", ["Variant message data i/p param: 8"], "VXRC_NONE"),
        ("msg.MessageData", "GetMessageData", ["Input length was 1, output length was 2"], "VXRC_NONE"),
    ]

    def test_members_trace_their_arguments_results_and_steps(self):
        trace = env.traced("\n".join([
            "session = vxauto.Dispatch('VXAUTO200.VXSession')", "session.ExceptionThreshold = 3",
            "msg = session.AccessMessage()", "msg.CharacterSet = 819",
        ] + [call for call, _, _, _ in self.CALLS]), level="9+")
        position = 0
        for call, member, texts, code in self.CALLS:
            if member is None:
                continue
            with self.subTest(call=call):
                label = "VXMessage::" + member
                block = re.compile(r"^\s*-->" + re.escape(label) + r"\n(.*?)^\s*<--" + re.escape(label) +
                                   r" \(rc= (\w+)\)$", re.MULTILINE | re.DOTALL).search(trace, position)
                self.assertIsNotNone(block, label)
                position = block.end()
                at = 0
                for text in texts:
                    found = block.group(1).find(text, at)
                    self.assertGreaterEqual(found, 0, f"{text!r} in\n{block.group(1)}")
                    at = found + len(text)
                self.assertEqual(block.group(2), code)


class Sequences(DataCase):
    VALUES = [
        ("Long", -123456789), ("Short", -2), ("String", "Hello, world"), ("Byte", -5),
        ("UnsignedByte", 250), ("Uint2", 65000), ("Boolean", True), ("Decimal2", -999),
        ("Decimal4", 1234567), ("Float", 0.25), ("Double", -1234.5678), ("Double4", 2.5),
        ("UTF", "caf\u00e9 \u20ac"), ("NullTerminatedString", ("abc", 8)), ("", b"\x00\x01\xfe\xff"),
        ("Int2", 12345), ("Int4", -1),
    ]

    def write_all(self, msg):
        for kind, value in self.VALUES:
            args = value if isinstance(value, tuple) else (value,)
            getattr(msg, "Write" + kind)(*args)
            self.assertEqual(codes(msg), (0, 0), kind)

    def read_all(self, msg, lengths):
        for (kind, value), length in zip(self.VALUES, lengths):
            if kind in ("String", ""):
                got = getattr(msg, "Read" + kind)(length)
            elif kind == "NullTerminatedString":
                got = msg.ReadNullTerminatedString(value[1])
                value = value[0]
            else:
                got = getattr(msg, "Read" + kind)()
            self.assertEqual(codes(msg), (0, 0), kind)
            self.assertEqual(got, value, kind)

    LENGTHS = [len("Hello, world") if k == "String" else 4 if k == "" else 0 for k, _ in VALUES]

    def test_typed_values_read_back_equal_in_each_encoding(self):
        # host encoding with EBCDIC text; big-endian with HEXF floats
        for encoding, ccsid in [(NATIVE, 500), (NATIVE, 1140), (NORMAL, 37), (HEXF, 500)]:
            with self.subTest(encoding=encoding, ccsid=ccsid):
                msg = self.message(encoding, ccsid)
                self.write_all(msg)
                data = contents(msg)
                self.assertIn("Hello, world".encode("cp500"), data)
                msg.DataOffset = 0
                self.read_all(msg, self.LENGTHS)
                self.assertEqual(msg.DataLength, 0)

    def test_typed_values_put_and_got_read_back_equal(self):
        qm = self.session.AccessQueueManager(QM)
        out = qm.AccessQueue(QUEUE, VXOO_OUTPUT)
        into = qm.AccessQueue(QUEUE, VXOO_INPUT_AS_Q_DEF)
        for encoding, ccsid in [(NATIVE, 500), (HEXF, 37)]:
            with self.subTest(encoding=encoding, ccsid=ccsid):
                msg = self.message(encoding, ccsid)
                self.write_all(msg)
                out.Put(msg)
                self.assertEqual(codes(out), (0, 0))
                got = self.session.AccessMessage()
                into.Get(got)
                self.assertEqual(codes(into), (0, 0))
                # The descriptor says how the data is laid out; the bytes are the ones put.
                self.assertEqual((got.Encoding, got.CharacterSet), (encoding, ccsid))
                self.assertEqual(contents(got), contents(msg))
                self.assertEqual(got.DataOffset, 0)
                self.read_all(got, self.LENGTHS)
                self.assertEqual(got.DataLength, 0)
        out.Close()
        into.Close()
        qm.Disconnect()


if __name__ == "__main__":
    unittest.main()
