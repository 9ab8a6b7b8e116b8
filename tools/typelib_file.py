"""The container of a type library in the home platform's compiled format.

What every reader of such a library needs before it looks at a type: the
header, the type-info count, the segment directory and the name table, each
read with its bounds checked, so a short or damaged file raises Damaged
rather than reading past its end. script_constants.py (the constants of the
enumerations) and widl_check.py (the kinds and counts of every type) read
their libraries through it.
"""

import struct

HEADER_INTS = 21
SEGMENTS = 15
TYPEINFO_SIZE = 100
HELPDLL_FLAG = 0x100
# The segments a reader uses, by their place in the directory.
TYPEINFO_SEGMENT = 0
GUID_SEGMENT = 5
NAME_SEGMENT = 7
CUSTOM_DATA_SEGMENT = 11


class Damaged(Exception):
    pass


class TypeLibrary:
    """A compiled type library read whole from `path` (OSError when it cannot be read)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        if self.data[:4] != b"MSFT":
            raise Damaged("not a type library of the compiled format")
        header = self.ints(HEADER_INTS, 0)
        self.count = header[8]
        if not 0 <= self.count <= 0xFFFF:
            raise Damaged(f"{self.count} type infos")
        pos = 4 * HEADER_INTS + (4 if header[5] & HELPDLL_FLAG else 0) + 4 * self.count
        # (offset, length, two words no reader needs) per segment; an absent
        # segment has a negative offset.
        self.segments = [self.ints(4, pos + 16 * i) for i in range(SEGMENTS)]
        for offset, length, _, _ in self.segments:
            if offset >= 0 and (length < 0 or offset + length > len(self.data)):
                raise Damaged(f"a segment of {length} bytes at {offset} reaches past the end ({len(self.data)} bytes)")
        if self.segments[TYPEINFO_SEGMENT][1] < self.count * TYPEINFO_SIZE:
            raise Damaged("the type-info table is shorter than its count")

    def ints(self, count, offset, fmt="i"):
        """`count` little-endian values of struct format `fmt` at `offset`."""
        size = struct.calcsize("<" + fmt)
        if offset < 0 or offset + size * count > len(self.data):
            raise Damaged(f"a record at {offset} reaches past the end ({len(self.data)} bytes)")
        return struct.unpack_from(f"<{count}{fmt}", self.data, offset)

    def typeinfo(self, i):
        """The words of type info `i` (0 <= i < count)."""
        return self.ints(TYPEINFO_SIZE // 4, self.segments[TYPEINFO_SEGMENT][0] + TYPEINFO_SIZE * i)

    def name_at(self, offset):
        """The name at `offset` of the name table."""
        names = self.segments[NAME_SEGMENT]
        if offset < 0 or offset + 12 > names[1]:
            raise Damaged(f"name offset {offset} outside the name table")
        start = names[0] + offset
        length = self.ints(1, start + 8)[0] & 0xFF
        if offset + 12 + length > names[1]:
            raise Damaged(f"the name at {offset} runs past the name table")
        return self.data[start + 12:start + 12 + length].decode("latin-1")
