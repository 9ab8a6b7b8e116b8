#!/usr/bin/env python3
"""Compiles a member description's IDL with widl and compares the result with the description.

usage: widl_check.py DESCRIPTION IDL [--widl PATH]

The IDL that tools/typelib_gen.py writes is meant for the IDL compiler of the
home platform's build. This check compiles it with widl into a type library
of the platform's own binary format and reads that back: every interface,
class and enumeration of the description must be there, of the same kind,
under the same identifier, with the same numbers of methods and properties,
the same hidden flag, the same creatable flag and the same number of
interfaces per class, and nothing else may be.

Exit status: 0 the library matches, 1 it does not (or widl refused the IDL),
77 widl is not installed (CTest reports the check as skipped).
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import typelib_gen  # noqa: E402
from typelib_file import GUID_SEGMENT, Damaged, TypeLibrary  # noqa: E402

SKIPPED = 77
KIND_NAMES = {0: "enum", 4: "dispinterface", 5: "coclass"}


def read_types(path):
    """{name: (kind, guid or None, functions, variables, type flags, implemented types)} of a library."""
    lib = TypeLibrary(path)
    guids = lib.segments[GUID_SEGMENT]

    def guid_at(offset):
        if offset < 0:
            return None
        if offset + 16 > guids[1]:
            raise Damaged(f"guid offset {offset} outside the guid table")
        return uuid.UUID(bytes_le=lib.data[guids[0] + offset:guids[0] + offset + 16])

    types = {}
    for i in range(lib.count):
        t = lib.typeinfo(i)
        types[lib.name_at(t[13])] = (t[0] & 0xF, guid_at(t[11]), t[6] & 0xFFFF, (t[6] >> 16) & 0xFFFF,
                                     t[12], t[19] & 0xFFFF)
    return types


def expected_types(lib):
    out = {}
    for t in lib.types:
        if isinstance(t, typelib_gen.Enum):
            out[t.name] = (typelib_gen.TKIND_ENUM, None, 0, len(t.constants), 0, 0)
        elif isinstance(t, typelib_gen.Interface):
            methods = sum(1 for m in t.members if m.kind == "method")
            flags = typelib_gen.TYPEFLAG_FDISPATCHABLE | (typelib_gen.TYPEFLAG_FHIDDEN if t.hidden else 0)
            out[t.name] = (typelib_gen.TKIND_DISPATCH, t.guid, methods, len(t.members) - methods, flags, 1)
        else:
            flags = typelib_gen.TYPEFLAG_FCANCREATE if t.creatable else 0
            out[t.name] = (typelib_gen.TKIND_COCLASS, t.guid, 0, 0, flags, len(t.interfaces))
    return out


def describe(entry):
    kind, guid, funcs, vars_, flags, impls = entry
    return (f"{KIND_NAMES.get(kind, kind)} {guid or '-'}, {funcs} methods, {vars_} properties or constants, "
            f"flags 0x{flags:X}, {impls} implemented")


def compare(expected, found):
    problems = []
    for name in sorted(expected.keys() - found.keys()):
        problems.append(f"{name}: missing from the compiled library")
    for name in sorted(found.keys() - expected.keys()):
        problems.append(f"{name}: in the compiled library but not in the description")
    for name in sorted(expected.keys() & found.keys()):
        if expected[name] != found[name]:
            problems.append(f"{name}: compiled as {describe(found[name])}; described as {describe(expected[name])}")
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("description")
    ap.add_argument("idl")
    ap.add_argument("--widl", help="the compiler (default: /usr/lib/wine/widl, then widl on PATH)")
    args = ap.parse_args()
    widl = args.widl or ("/usr/lib/wine/widl" if os.access("/usr/lib/wine/widl", os.X_OK) else shutil.which("widl"))
    if not widl or not os.access(widl, os.X_OK):
        print("widl_check: widl is not installed (Debian package wine64-tools); skipped")
        return SKIPPED
    try:
        lib = typelib_gen.parse(args.description)
    except (typelib_gen.DescriptionError, OSError) as e:
        print(f"widl_check: {e}", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as d:
        tlb = os.path.join(d, "compiled.tlb")
        done = subprocess.run([widl, "-m64", "-t", "-o", tlb, args.idl], capture_output=True, text=True)
        if done.returncode != 0 or not os.path.exists(tlb):
            print(f"widl_check: widl refused {args.idl}:\n{done.stderr}", file=sys.stderr)
            return 1
        try:
            found = read_types(tlb)
        except (Damaged, OSError) as e:
            print(f"widl_check: cannot read what widl wrote: {e}", file=sys.stderr)
            return 1
    problems = compare(expected_types(lib), found)
    for p in problems:
        print(f"widl_check: {p}", file=sys.stderr)
    if problems:
        return 1
    print(f"widl_check: {len(found)} types of {lib.name} compiled by widl match the description")
    return 0


if __name__ == "__main__":
    sys.exit(main())
