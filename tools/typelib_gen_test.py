"""The member-description generator: what it refuses, and what it writes."""

import os
import struct
import subprocess
import sys
import tempfile
import textwrap
import unittest

GENERATOR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "typelib_gen.py")

HEAD = 'library L {11111111-1111-1111-1111-111111111111} version 1.0 lcid 0\n'
IFACE = 'interface I {22222222-2222-2222-2222-222222222222}\n'
TABLE = ('// codes\n    {static_cast<std::int32_t>(0x20006037), "int_E_NONE"},\n'
         '    {static_cast<std::int32_t>(1), "X_ONE"},\n    {static_cast<std::int32_t>(2), "X_TWO"},\n'
         '    {static_cast<std::int32_t>(2), "X_DEUX"},\n    {static_cast<std::int32_t>(3), "X_THREE"},\n')


def run(text, *outputs, extra_files=None, extra_args=()):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "lib.members")
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))
        for name, content in (extra_files or {}).items():
            with open(os.path.join(d, name), "w", encoding="utf-8") as f:
                f.write(content)
        args = [sys.executable, GENERATOR, path, *extra_args]
        for name in outputs:
            args += ["--" + name, os.path.join(d, "out." + name)]
        done = subprocess.run(args, capture_output=True, text=True)
        files = {}
        for name in outputs:
            mode = "rb" if name == "tlb" else "r"
            if os.path.exists(os.path.join(d, "out." + name)):
                with open(os.path.join(d, "out." + name), mode) as f:
                    files[name] = f.read()
        return done.returncode, done.stderr, files


class Refusals(unittest.TestCase):
    def test_mistakes_stop_the_generator_with_file_and_line(self):
        cases = [
            ("no library", IFACE + "end\n", ":1: the description must start with 'library'"),
            ("duplicate dispatch id", HEAD + IFACE + "  property A: I4 = 1\n  method B() = 1\nend\n",
             ":4: dispatch id 1 of 'B' is already used by 'A'"),
            ("duplicate name in any case", HEAD + IFACE + "  property A: I4 = 1\n  method a() = 2\nend\n",
             ":4: 'a' is already a member of I"),
            ("unknown type", HEAD + IFACE + "  property A: LONG = 1\nend\n", ":3: unknown type 'LONG'"),
            ("optional that is not a variant", HEAD + IFACE + "  method M(x: I4 optional) = 1\nend\n",
             "must be a VARIANT"),
            ("required after optional", HEAD + IFACE + "  method M(x: VARIANT optional, y: I4) = 1\nend\n",
             "follows an optional one"),
            ("missing end", HEAD + IFACE + "  property A: I4 = 1\n", ":2: 'interface' block has no 'end'"),
            ("unknown option", HEAD + IFACE.rstrip() + " shiny\nend\n", ":2: unknown option 'shiny'"),
            ("shared identifier", HEAD + IFACE + "end\n"
             "interface J {22222222-2222-2222-2222-222222222222}\nend\n", "share the identifier"),
            ("class of an undeclared interface", HEAD +
             "coclass C {33333333-3333-3333-3333-333333333333}\n  interface Nope\nend\n",
             ":3: 'Nope' is not an interface declared above"),
            ("interfaces that one map cannot serve", HEAD + IFACE + "  property A: I4 = 1\nend\n"
             "interface J {44444444-4444-4444-4444-444444444444}\n  property B: I4 = 1\nend\n"
             "coclass C {33333333-3333-3333-3333-333333333333}\n  interface I\n  interface J default\nend\n",
             "is not a leading part of the default interface"),
            ("constant out of range", HEAD + "enum E\n  BIG = 2147483648\nend\n", "out of range"),
            ("missing include", HEAD + 'include "nope.members"\n', ':2: cannot read'),
            ("include cycle", HEAD + 'include "lib.members"\n', "nest deeper than"),
            ("missing table", HEAD + 'enum E\n  reasons "nope.inc" prefix X_\nend\n', ":3: cannot read the table"),
            ("stale exclusion", HEAD + 'enum E\n  reasons "t.inc" prefix X_ except 9\nend\n',
             "has no row with the excluded code 9"),
            ("table row declared again", HEAD + 'enum E\n  X_ONE = 1\n  reasons "t.inc" prefix X_\nend\n',
             ":4: constant 'X_ONE' of the table is declared twice"),
            ("settable shown for a settable property", HEAD + IFACE +
             "  property A: I4 = 1 typelib_settable\nend\n", "is for a readonly property"),
        ]
        for what, text, message in cases:
            with self.subTest(what):
                code, err, _ = run(text, "cpp", "tlb", extra_files={"t.inc": TABLE})
                self.assertEqual(code, 1)
                self.assertIn(message, err)


class Outputs(unittest.TestCase):
    TEXT = HEAD + textwrap.dedent('''\
        enum E
          ONE = 1
          MINUS = -1
        end
        interface I {22222222-2222-2222-2222-222222222222} hidden help "First"
          property Name: BSTR readonly = 1 help "The name."
          method Put(data: UI1[], how: VARIANT optional): I4 = 2
        end
        interface J {44444444-4444-4444-4444-444444444444} extends I
          method More() = 3
        end
        coclass C {33333333-3333-3333-3333-333333333333} progid "L.C" cpp ns::C header "c.h"
          interface I
          interface J default
        end
        ''')

    def test_type_library_header_and_idl(self):
        code, err, files = run(self.TEXT, "tlb", "idl", "cpp")
        self.assertEqual(code, 0, err)
        tlb = files["tlb"]
        self.assertEqual(tlb[:4], b"VXTL")
        self.assertEqual(struct.unpack_from("<H", tlb, 4)[0], 1)
        idl = files["idl"]
        self.assertIn("[id(1), readonly] BSTR Name;  // The name.", idl)
        self.assertIn("long Put(SAFEARRAY(unsigned char) data, [optional] VARIANT how);", idl)
        self.assertIn("[default] dispinterface J;", idl)
        self.assertIn("MINUS = -1", idl)
        # J begins with I's members under the same identifiers.
        j = idl[idl.index("dispinterface J {"):]
        self.assertIn("[id(2)] long Put(", j)
        cpp = files["cpp"]
        self.assertIn('#include "c.h"', cpp)
        self.assertIn("static_cast<ns::C&>(target).Put(args[0].parray, args[1], &result->lVal)", cpp)
        self.assertIn("static_cast<ns::C&>(target).GetName(&result->bstrVal)", cpp)
        self.assertNotIn("SetName", cpp, "a read-only property has no put")

    def test_includes_tables_and_spellings(self):
        text = HEAD + textwrap.dedent('''\
            include "more.members"
            interface I {22222222-2222-2222-2222-222222222222}
              property name: BSTR = 1 cpp Name
              property Shown: BOOL readonly = 2 typelib_settable
            end
            coclass C {33333333-3333-3333-3333-333333333333} progid "L.C" cpp ns::C header "c.h"
              interface I
            end
            ''')
        more = 'enum E\n  X_ZERO = 0\n  reasons "t.inc" prefix X_ except 3\nend\n'
        with tempfile.TemporaryDirectory() as d:
            header = os.path.join(d, "values.h")
            with open(header, "w") as f:
                f.write("#define X_TWO 2\n")
            code, err, files = run(text, "idl", "cpp", "check", extra_files={"t.inc": TABLE, "more.members": more},
                                   extra_args=("--check-header", header))
        self.assertEqual(code, 0, err)
        idl = files["idl"]
        # The table's rows with the prefix, both names of code 2, not the excluded one.
        enum = idl[idl.index("enum E {"):idl.index("};")]
        self.assertEqual([ln.strip().rstrip(",") for ln in enum.splitlines()[1:] if ln.strip()],
                         ["X_ZERO = 0", "X_ONE = 1", "X_TWO = 2", "X_DEUX = 2"])
        self.assertIn("[id(1)] BSTR name;", idl)
        self.assertIn("[id(2)] VARIANT_BOOL Shown;", idl, "shown as settable")
        cpp = files["cpp"]
        self.assertIn("static_cast<ns::C&>(target).GetName(&result->bstrVal)", cpp)
        self.assertIn("static_cast<ns::C&>(target).SetName(args[0].bstrVal)", cpp)
        self.assertNotIn("SetShown", cpp, "a set of Shown is refused")
        self.assertIn('static_assert(X_TWO == 2, "E.X_TWO is 2 in the description', files["check"])


if __name__ == "__main__":
    unittest.main()
