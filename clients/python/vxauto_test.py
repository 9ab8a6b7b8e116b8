"""The vxauto client against the test server module, registered into a
temporary registry with vxregsvr."""

import datetime
import gc
import os
import subprocess
import tempfile
import unittest

REGISTRY = tempfile.TemporaryDirectory(prefix="vxauto_test_")
os.environ["VX_REGISTRY_DIR"] = REGISTRY.name

import vxauto  # noqa: E402  (the registry directory is set before any call)

MODULE = os.path.realpath(os.environ["VX_TEST_SERVER"])
PROGID = "VXTest.TestObject"


def setUpModule():
    subprocess.run([os.environ["VX_REGSVR"], MODULE], check=True, capture_output=True)


def tearDownModule():
    REGISTRY.cleanup()


class Calls(unittest.TestCase):
    def setUp(self):
        self.obj = vxauto.Dispatch(PROGID)

    def tearDown(self):
        del self.obj  # test cases outlive their run; their objects must not

    def test_properties_map_to_get_and_put(self):
        self.obj.Name = "first"
        self.assertEqual(self.obj.Name, "first")
        self.assertEqual(self.obj.name, "first", "names ignore case")
        self.obj.Flag = True
        self.assertIs(self.obj.Flag, True)
        self.obj.Small = -32768
        self.assertEqual(self.obj.Small, -32768)

    def test_methods_with_positional_keyword_and_omitted_arguments(self):
        self.assertEqual(self.obj.Add(2, 40), 42)
        self.assertEqual(self.obj.Count, 1)
        cases = [
            ((("ab",), {}), "ab"),
            ((("ab", 4), {}), "**ab"),
            ((("ab", 4, "-"), {}), "--ab"),
            ((("ab",), {"fill": "#", "width": 3}), "#ab"),
            (((), {"text": "ab", "WIDTH": 3}), "*ab"),
        ]
        for (args, kwargs), expected in cases:
            with self.subTest(args=args, kwargs=kwargs):
                self.assertEqual(self.obj.Describe(*args, **kwargs), expected)

    def test_values_round_trip_with_standard_widths(self):
        when = datetime.datetime(2007, 8, 1, 12, 0, 0, 250000)
        cases = [
            (None, None),
            (True, True),
            (False, False),
            (7, 7),
            (-2**31, -2**31),
            (2**40, 2**40),            # beyond 32 bits: a 64-bit variant
            (2**64 - 1, 2**64 - 1),    # unsigned 64-bit
            (2.5, 2.5),
            ("t\u00e9xt\0with nul", "t\u00e9xt\0with nul"),
            ("", ""),
            (b"\x00\x01\xff", b"\x00\x01\xff"),
            (bytearray(b"ab"), b"ab"),
            (when, when),
            (datetime.date(1899, 12, 30), datetime.datetime(1899, 12, 30)),
            (datetime.datetime(1899, 12, 29, 6, 0), datetime.datetime(1899, 12, 29, 6, 0)),
            ([1, "two", [3.0]], (1, "two", (3.0,))),
        ]
        for value, expected in cases:
            with self.subTest(value=value):
                result = self.obj.Echo(value)
                self.assertEqual(result, expected)
                self.assertIs(type(result), type(expected))

    def test_out_of_range_ints_raise_overflow_error(self):
        with self.assertRaises(OverflowError):
            self.obj.Echo(2**64)
        with self.assertRaises(OverflowError):
            self.obj.Echo(-2**63 - 1)
        with self.assertRaises(OverflowError):
            self.obj.Echo([1, 2**70])
        with self.assertRaises(OverflowError) as caught:
            self.obj.Small = 40000          # the server's I2 cannot hold it
        self.assertIsInstance(caught.exception, vxauto.AutomationError)
        self.assertEqual(caught.exception.hresult, vxauto.DISP_E_OVERFLOW)
        with self.assertRaises(OverflowError):
            self.obj.Add(2**31, 0)
        self.assertEqual(self.obj.Small, 0)

    def test_dates_and_bytes_arguments(self):
        when = datetime.datetime(2000, 2, 29, 23, 59, 59)
        self.obj.When = when
        self.assertEqual(self.obj.When, when)
        self.assertEqual(self.obj.Bytes(b"\x01\x02\xff"), 258)
        with self.assertRaises(ValueError):
            self.obj.When = datetime.datetime(50, 1, 1)

    def test_objects_come_back_as_proxies(self):
        child = self.obj.MakeChild("kid")
        self.assertIsInstance(child, vxauto.DispatchProxy)
        self.assertEqual(child.Label, "kid")
        self.assertTrue(self.obj.IsOwnObject(child))
        self.assertEqual(self.obj.Echo(child), child)
        self.assertNotEqual(child, self.obj.MakeChild("other"))
        self.assertIn("TestChild", repr(child))

    def test_dir_lists_members_from_type_information(self):
        names = dir(self.obj)
        for member in ("Add", "Count", "Describe", "Echo", "Fail", "Name", "Released"):
            self.assertIn(member, names)
        self.assertEqual(dir(self.obj.MakeChild("x")), ["Label"])

    def test_dispatch_ids_are_cached_per_class(self):
        first = vxauto.Dispatch(PROGID)
        first.Add(1, 1)
        self.assertIn("Add", first.__dict__, "the bound method is kept on the proxy")
        second = vxauto.CreateObject(PROGID)
        self.assertEqual(second.Add(2, 2), 4)
        self.assertIsNot(first.Add, second.Add)

    def test_errors_carry_hresult_code_source_and_description(self):
        with self.assertRaises(vxauto.AutomationError) as caught:
            self.obj.Fail(7)
        e = caught.exception
        self.assertEqual(e.hresult, vxauto.DISP_E_EXCEPTION)
        self.assertEqual(e.code, 32000)
        self.assertEqual(e.source, PROGID)
        self.assertEqual(e.description, "Fail called with reason 7")
        self.assertIn("Fail called with reason 7", str(e))
        self.assertIn("32000", str(e))
        self.assertIn("0x80020009", str(e))

    def test_every_dispatch_error_path(self):
        with self.assertRaises(AttributeError):
            self.obj.NoSuchMember
        with self.assertRaises(AttributeError):
            self.obj.NoSuchMember = 1
        cases = [
            ("too many arguments", lambda: self.obj.Add(1, 2, 3), vxauto.DISP_E_BADPARAMCOUNT),
            ("too few arguments", lambda: self.obj.Add(1), vxauto.DISP_E_PARAMNOTOPTIONAL),
            ("type mismatch", lambda: self.obj.Add(1, "one"), vxauto.DISP_E_TYPEMISMATCH),
        ]
        for what, call, hresult in cases:
            with self.subTest(what):
                with self.assertRaises(vxauto.AutomationError) as caught:
                    call()
                self.assertEqual(caught.exception.hresult, hresult)
        with self.assertRaises(TypeError):
            self.obj.Add(1, "one")
        with self.assertRaises(TypeError):
            self.obj.Describe("x", colour=1)
        with self.assertRaises(TypeError):
            self.obj.Echo(object())

    def test_read_only_set_is_refused_by_the_server(self):
        with self.assertRaises(vxauto.AutomationError) as caught:
            self.obj.Count = 5
        self.assertEqual(caught.exception.hresult, vxauto.DISP_E_EXCEPTION)
        self.assertEqual(caught.exception.code, vxauto.CTL_E_SETNOTSUPPORTED)
        self.assertEqual(self.obj.Count, 0)
        with self.assertRaises(AttributeError):
            self.obj.Add = 1

    def test_names_that_are_no_property_are_set_the_usual_way(self):
        self.obj._note = "kept"                  # a private name is the proxy's own attribute
        self.assertEqual(self.obj._note, "kept")
        self.obj.Name = "set before any read"
        self.assertEqual(self.obj.Name, "set before any read")
        with self.assertRaises(AttributeError):
            del self.obj.Name

    def test_unknown_progid(self):
        with self.assertRaises(vxauto.AutomationError) as caught:
            vxauto.Dispatch("VXTest.NoSuchClass")
        self.assertEqual(caught.exception.hresult, vxauto.CO_E_CLASSSTRING)


class Constants(unittest.TestCase):
    def test_constants_by_name_guid_path_and_object(self):
        libraries = ["VXTESTSERVER", "vxtestserver", "{AA6AB128-D935-420B-A3C6-146DC0C72C3B}",
                 os.environ["VX_TEST_SERVER_TLB"], MODULE, vxauto.Dispatch(PROGID)]
        for library in libraries:
            with self.subTest(library=library):
                c = vxauto.constants(library)
                self.assertEqual(c.TEST_ONE, 1)
                self.assertEqual(c.TEST_NEGATIVE, -5)
                self.assertEqual(c.TEST_LARGEST, 2**31 - 1)
        with self.assertRaises(vxauto.AutomationError):
            vxauto.constants("NOSUCHLIBRARY")


class Unloading(unittest.TestCase):
    def test_module_unloads_once_objects_are_gone(self):
        obj = vxauto.Dispatch(PROGID)
        method = obj.Add
        released = obj.Released
        vxauto.Dispatch(PROGID).Add(1, 2)      # a temporary, released at once
        self.assertEqual(obj.Released, released + 1)
        vxauto.free_unused_libraries()
        self.assertTrue(vxauto._is_module_loaded(MODULE))
        del obj
        gc.collect()
        vxauto.free_unused_libraries()
        self.assertTrue(vxauto._is_module_loaded(MODULE), "a bound method still holds the object")
        self.assertEqual(method(3, 4), 7)
        del method
        gc.collect()
        vxauto.free_unused_libraries()
        self.assertFalse(vxauto._is_module_loaded(MODULE))


if __name__ == "__main__":
    unittest.main()
