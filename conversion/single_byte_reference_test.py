"""Every generated single-byte table against Python's codec of the same code
page: each byte must decode to what Python decodes it to, and each character
Python encodes must encode to the same byte. Python's codecs were written
from other sources than the ICU data the tables come from, so this checks
the tables against an independent reference.

The tables are read straight from the files the engine loads (the directory
in VX_CONV_TABLES): CCSID -> 1200 holds 256 big-endian UCS-2 values, and
1200 -> CCSID a block number per high byte followed by blocks of 256 bytes.
"""
import codecs
import os
import unittest

TABLES = os.environ.get("VX_CONV_TABLES", "")

# The Python codec of each single-byte CCSID that Python has.
CODECS = {
    37: "cp037", 273: "cp273", 367: "ascii", 424: "cp424", 437: "cp437", 500: "cp500", 819: "latin_1",
    850: "cp850", 852: "cp852", 855: "cp855", 857: "cp857", 858: "cp858", 862: "cp862", 864: "cp864",
    866: "cp866", 869: "cp869", 875: "cp875", 912: "iso8859_2", 913: "iso8859_3", 915: "iso8859_5",
    923: "iso8859_15", 1026: "cp1026", 1140: "cp1140", 1250: "cp1250", 1251: "cp1251", 1252: "cp1252",
    1253: "cp1253", 1254: "cp1254", 1255: "cp1255", 1256: "cp1256", 1257: "cp1257", 1258: "cp1258",
}

# The PC code pages exchange three controls (0x1A is U+001C, 0x1C is
# U+007F, 0x7F is U+001A); Python's codecs do not. The tables keep the
# exchanged form, a convention listed in the README.
PC_CONTROL_ROTATION = {0x1A: 0x001C, 0x1C: 0x007F, 0x7F: 0x001A}
ROTATING = {437, 850, 852, 855, 857, 858, 862, 864, 866, 869}

# Further conventions where the tables and Python differ, byte: the tables'
# character. In each the C library's iconv agrees with the tables.
CONVENTIONS = {
    # 0xBC is MACRON, as in the code page's other references; Python has OVERLINE.
    273: {0xBC: 0x00AF},
    # Bytes the code page leaves unassigned: Python decodes them to SUB, the
    # tables (and iconv, which refuses them) treat them as unmapped.
    875: {b: 0xFFFD for b in (0xDC, 0xE1, 0xEC, 0xED, 0xFC, 0xFD)},
}


def single_byte_ccsids():
    """The single-byte CCSIDs of the control file (character type 1)."""
    ccsids = []
    with open(os.path.join(TABLES, "CCSID.TBL"), encoding="ascii") as control:
        for line in control:
            if line.startswith("##"):
                break  # the directory ends at the first section header
            fields = line.split()
            if len(fields) == 7 and fields[4] == "1":
                ccsids.append(int(fields[0]))
    return ccsids


def read_table(source, target):
    with open(os.path.join(TABLES, "%04X%04X.tbl" % (source, target)), "rb") as table:
        return table.read()


class SingleByteTablesAgreeWithPython(unittest.TestCase):
    def test_tables_directory(self):
        self.assertTrue(os.path.isfile(os.path.join(TABLES, "CCSID.TBL")), TABLES)

    def test_every_code_page_python_has(self):
        ccsids = single_byte_ccsids()
        self.assertIn(37, ccsids)
        checked = 0
        for ccsid in ccsids:
            name = CODECS.get(ccsid)
            if name is None:
                continue
            checked += 1
            with self.subTest(ccsid=ccsid, codec=name):
                self.compare(ccsid, codecs.lookup(name))
        self.assertGreaterEqual(checked, 30)

    def compare(self, ccsid, codec):
        to_unicode = read_table(ccsid, 1200)
        from_unicode = read_table(1200, ccsid)
        self.assertEqual(len(to_unicode), 512)
        expected_exceptions = dict(CONVENTIONS.get(ccsid, {}))
        if ccsid in ROTATING:
            expected_exceptions.update(PC_CONTROL_ROTATION)
        differences = {}
        for byte in range(256):
            ours = to_unicode[2 * byte] << 8 | to_unicode[2 * byte + 1]
            try:
                theirs = codec.decode(bytes([byte]))[0]
            except UnicodeDecodeError:
                continue  # a byte Python leaves unmapped: nothing to compare
            self.assertEqual(len(theirs), 1)
            theirs = ord(theirs)
            if ours != theirs:
                differences[byte] = ours
                continue
            # The character Python decodes the byte to encodes back to it.
            block = from_unicode[theirs >> 8]
            encoded = from_unicode[block * 256 + (theirs & 0xFF)]
            if encoded != byte and codec.encode(chr(theirs))[0] == bytes([byte]):
                differences[byte] = "U+%04X encodes to 0x%02X" % (theirs, encoded)
        self.assertEqual(differences, expected_exceptions)


if __name__ == "__main__":
    unittest.main()
