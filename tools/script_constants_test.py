"""The type-library constants reader: the constants widl compiles from the
module's IDL are those of its member description, and a library cut short
anywhere is refused by name rather than read past its end.

VX_IDL names the IDL the build wrote, VX_MEMBERS its member description.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import script_constants  # noqa: E402

WIDL = "/usr/lib/wine/widl" if os.access("/usr/lib/wine/widl", os.X_OK) else shutil.which("widl")


@unittest.skipUnless(WIDL, "widl is not installed (Debian package wine64-tools)")
class CompiledLibrary(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.tlb = os.path.join(cls.directory.name, "compiled.tlb")
        done = subprocess.run([WIDL, "-m64", "-t", "-o", cls.tlb, os.environ["VX_IDL"]], capture_output=True,
                              text=True)
        if done.returncode != 0:
            raise AssertionError(done.stderr)
        with open(cls.tlb, "rb") as f:
            cls.data = f.read()

    @classmethod
    def tearDownClass(cls):
        cls.directory.cleanup()

    def test_the_constants_are_those_described_with_both_value_forms(self):
        enums = script_constants.read_constants(self.tlb)
        self.assertEqual(script_constants.check(enums, os.environ["VX_MEMBERS"]), [])
        values = dict(enums[0][1])
        # Small values are packed into the record, negative and large ones are not.
        for name, value in [("VXOO_OUTPUT", 16), ("VXRC_NO_MSG_AVAILABLE", 2033), ("VXCC_UNKNOWN", -1),
                            ("VXENC_NATIVE", 546)]:
            with self.subTest(name=name):
                self.assertEqual(values[name], value)
        self.assertGreater(max(values.values()), 0x3FFFFFF)
        vbs = script_constants.vbs_source(enums)
        js = script_constants.js_source(enums)
        self.assertIn("\r\nConst VXOO_OUTPUT = 16\r\n", vbs)
        self.assertIn("\r\nvar VXCC_UNKNOWN = -1;\r\n", js)

    def test_a_library_cut_short_is_refused(self):
        for cut in [3, 40, 200, len(self.data) // 3, len(self.data) // 2, len(self.data) - 8]:
            with self.subTest(cut=cut):
                path = os.path.join(self.directory.name, f"cut{cut}.tlb")
                with open(path, "wb") as f:
                    f.write(self.data[:cut])
                with self.assertRaises(script_constants.Damaged):
                    script_constants.read_constants(path)


if __name__ == "__main__":
    unittest.main()
