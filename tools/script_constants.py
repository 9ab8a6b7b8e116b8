#!/usr/bin/env python3
"""Writes the constants of a compiled type library as script source.

usage: script_constants.py LIBRARY [--vbs FILE] [--js FILE] [--check DESCRIPTION]

LIBRARY is a type library of the home platform's compiled format (what widl
writes and the module carries as its TYPELIB resource). Every constant of
every enumeration in it becomes one line: `Const NAME = VALUE` for VBScript,
`var NAME = VALUE;` for JScript. A script host that imports a library's
constants by reference does the same for its scripts; Wine's script host
does not, so the home-platform runner puts these lines in front of each
script it runs.

With --check, the constants read must be exactly those of the member
description the library was generated from (same names, same values, same
order); that proves the reader and the compiler agree.

Exit status: 0 done, 1 the library cannot be read, a file cannot be written
or the check failed.
"""

import argparse
import os
import struct
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from typelib_file import CUSTOM_DATA_SEGMENT, Damaged, TypeLibrary  # noqa: E402,F401

TKIND_ENUM = 0
VAR_CONST = 2
# The variant types a constant's value may have in the custom-data segment,
# with their layouts.
VALUE_LAYOUTS = {2: "<h", 3: "<i", 16: "<b", 17: "<B", 18: "<H", 19: "<I", 22: "<i", 23: "<I"}


def read_constants(path):
    """[(enumeration, [(name, value), ...]), ...] of the library, in its order."""
    lib = TypeLibrary(path)
    data, ints, name_at, count = lib.data, lib.ints, lib.name_at, lib.count
    custom = lib.segments[CUSTOM_DATA_SEGMENT]

    def value_of(word):
        # A small value is packed into the word itself: its variant type in
        # bits 26 to 30, the value in the 26 bits below. A larger one lives in
        # the custom-data segment as a 16-bit variant type and its bytes.
        if word < 0:
            return word & 0x3FFFFFF
        if word + 2 > custom[1]:
            raise Damaged(f"value offset {word} outside the custom-data segment")
        vt = ints(1, custom[0] + word, "H")[0]
        layout = VALUE_LAYOUTS.get(vt)
        if layout is None:
            raise Damaged(f"a constant of variant type {vt}")
        if word + 2 + struct.calcsize(layout) > custom[1]:
            raise Damaged(f"the value at {word} runs past the custom-data segment")
        return struct.unpack_from(layout, data, custom[0] + word + 2)[0]

    out = []
    for i in range(count):
        t = lib.typeinfo(i)
        functions, variables, block = t[6] & 0xFFFF, (t[6] >> 16) & 0xFFFF, t[1]
        members = functions + variables
        if members == 0:
            continue
        # The block: its records' length, the records, then one member id,
        # one name offset and one record offset per function and variable.
        # Every type's block must lie in the file, not only the enumerations'.
        records_length = ints(1, block)[0]
        tables = block + 4 + records_length
        if records_length < 0 or tables + 12 * members > len(data):
            raise Damaged(f"the members of type {i} reach past the end ({len(data)} bytes)")
        if t[0] & 0xF != TKIND_ENUM:
            continue
        record = block + 4 + ints(1, tables + 4 * (2 * members + functions))[0]
        constants = []
        for v in range(variables):
            name = name_at(ints(1, tables + 4 * (members + functions + v))[0])
            size = ints(1, record, "H")[0] & 0xFF
            if size < 20:
                raise Damaged(f"a variable record of {size} bytes")
            kind = ints(1, record + 12, "H")[0]
            word = ints(1, record + 16)[0]
            if kind != VAR_CONST:
                raise Damaged(f"{name}: not a constant")
            constants.append((name, value_of(word)))
            record += size
        out.append((name_at(t[13]), constants))
    return out


def vbs_source(enums):
    lines = ["' The constants of the type library, one per line."]
    for enum, constants in enums:
        lines.append(f"' enumeration {enum}")
        lines += [f"Const {name} = {value}" for name, value in constants]
    return "\r\n".join(lines) + "\r\n"


def js_source(enums):
    lines = ["// The constants of the type library, one per line."]
    for enum, constants in enums:
        lines.append(f"// enumeration {enum}")
        lines += [f"var {name} = {value};" for name, value in constants]
    return "\r\n".join(lines) + "\r\n"


def write_atomically(path, text):
    directory = os.path.dirname(os.path.abspath(path))
    fd, temporary = tempfile.mkstemp(dir=directory, prefix=".constants.")
    try:
        with os.fdopen(fd, "w", encoding="ascii", newline="") as f:
            f.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def check(enums, description):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import typelib_gen
    lib = typelib_gen.parse(description)
    expected = [(t.name, list(t.constants)) for t in lib.types if isinstance(t, typelib_gen.Enum)]
    if expected == enums:
        return []
    problems = []
    got = dict(enums)
    for name, constants in expected:
        if name not in got:
            problems.append(f"enumeration {name} missing")
        elif got[name] != constants:
            wrong = [f"{c}={v}" for c, v in constants if (c, v) not in got[name]]
            problems.append(f"enumeration {name}: {len(got[name])} constants read, {len(constants)} described; "
                            f"differing: {', '.join(wrong[:5]) or 'the order'}")
    return problems or ["the enumerations come in another order"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("library")
    ap.add_argument("--vbs")
    ap.add_argument("--js")
    ap.add_argument("--check", metavar="DESCRIPTION")
    args = ap.parse_args()
    try:
        enums = read_constants(args.library)
    except (Damaged, OSError) as e:
        print(f"script_constants: {args.library}: {e}", file=sys.stderr)
        return 1
    if args.check:
        problems = check(enums, args.check)
        for p in problems:
            print(f"script_constants: {p}", file=sys.stderr)
        if problems:
            return 1
    try:
        if args.vbs:
            write_atomically(args.vbs, vbs_source(enums))
        if args.js:
            write_atomically(args.js, js_source(enums))
    except OSError as e:
        print(f"script_constants: {e}", file=sys.stderr)
        return 1
    total = sum(len(c) for _, c in enums)
    print(f"script_constants: {total} constants in {len(enums)} enumerations")
    return 0


if __name__ == "__main__":
    sys.exit(main())
