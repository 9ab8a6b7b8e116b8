#!/usr/bin/env python3
"""Generates dispatch maps, the binary type library and IDL from one member description.

The description is a line-based text file (see the README section "Automation
runtime and Python client" for the grammar). One description yields:

  --cpp FILE   C++ source with the dispatch maps, the member thunks, the class
               table and the type library embedded in the ".vxtypelib" section
  --header FILE  C++ header declaring the server description object
  --tlb FILE   the type library alone (the same bytes as the embedded one)
  --idl FILE   IDL text of the same library

Any error in the description stops the generator with "FILE:LINE: message"
and exit status 1, so a build never proceeds with a half-understood file.
"""

import argparse
import re
import struct
import sys
import uuid

# Variant types by their names in the description: (VARTYPE, C++ argument type,
# C++ result pointer type, VARIANT field, IDL type).
VT_EMPTY, VT_I2, VT_I4, VT_R4, VT_R8, VT_CY, VT_DATE, VT_BSTR, VT_DISPATCH = 0, 2, 3, 4, 5, 6, 7, 8, 9
VT_ERROR, VT_BOOL, VT_VARIANT, VT_UNKNOWN = 10, 11, 12, 13
VT_I1, VT_UI1, VT_UI2, VT_UI4, VT_I8, VT_UI8, VT_INT, VT_UINT = 16, 17, 18, 19, 20, 21, 22, 23
VT_ARRAY = 0x2000

TYPES = {
    "I2": (VT_I2, "SHORT", "iVal", "short"),
    "I4": (VT_I4, "LONG", "lVal", "long"),
    "R4": (VT_R4, "FLOAT", "fltVal", "float"),
    "R8": (VT_R8, "DOUBLE", "dblVal", "double"),
    "CY": (VT_CY, "CY", "cyVal", "CURRENCY"),
    "DATE": (VT_DATE, "DATE", "date", "DATE"),
    "BSTR": (VT_BSTR, "BSTR", "bstrVal", "BSTR"),
    "DISPATCH": (VT_DISPATCH, "IDispatch*", "pdispVal", "IDispatch*"),
    "ERROR": (VT_ERROR, "SCODE", "scode", "SCODE"),
    "BOOL": (VT_BOOL, "VARIANT_BOOL", "boolVal", "VARIANT_BOOL"),
    "VARIANT": (VT_VARIANT, None, None, "VARIANT"),
    "UNKNOWN": (VT_UNKNOWN, "IUnknown*", "punkVal", "IUnknown*"),
    "I1": (VT_I1, "CHAR", "cVal", "char"),
    "UI1": (VT_UI1, "BYTE", "bVal", "unsigned char"),
    "UI2": (VT_UI2, "USHORT", "uiVal", "unsigned short"),
    "UI4": (VT_UI4, "ULONG", "ulVal", "unsigned long"),
    "I8": (VT_I8, "LONGLONG", "llVal", "hyper"),
    "UI8": (VT_UI8, "ULONGLONG", "ullVal", "unsigned hyper"),
    "INT": (VT_INT, "INT", "intVal", "int"),
    "UINT": (VT_UINT, "UINT", "uintVal", "unsigned int"),
    "UI1[]": (VT_ARRAY | VT_UI1, "SAFEARRAY*", "parray", "SAFEARRAY(unsigned char)"),
    "VARIANT[]": (VT_ARRAY | VT_VARIANT, "SAFEARRAY*", "parray", "SAFEARRAY(VARIANT)"),
}

TKIND_ENUM, TKIND_DISPATCH, TKIND_COCLASS = 0, 4, 5
INVOKE_FUNC = 1
FUNC_DISPATCH = 4
VAR_CONST, VAR_DISPATCH = 2, 3
VARFLAG_FREADONLY, VARFLAG_FHIDDEN = 0x1, 0x40
FUNCFLAG_FHIDDEN = 0x40
PARAMFLAG_FIN, PARAMFLAG_FOPT = 0x1, 0x10
TYPEFLAG_FCANCREATE, TYPEFLAG_FHIDDEN, TYPEFLAG_FDISPATCHABLE = 0x2, 0x10, 0x1000
IMPLTYPEFLAG_FDEFAULT = 0x1
FORMAT_VERSION = 1
CONSTANT_MEMID_BASE = 0x40000000

IDENT = r"[A-Za-z_][A-Za-z0-9_]*"
TOKEN = re.compile(r'\s*(?:(?P<str>"(?:[^"\\]|\\.)*")|(?P<guid>\{[0-9A-Fa-f-]{36}\})|'
                   r'(?P<num>-?(?:0[xX][0-9A-Fa-f]+|\d+)(?:\.\d+)?)|'
                   r'(?P<word>[A-Za-z_]\w*(?:::[A-Za-z_]\w*)*(?:\[\])?)|(?P<punct>[():,=]))')


class DescriptionError(Exception):
    pass


class Line:
    def __init__(self, path, number, text):
        self.where = f"{path}:{number}"
        self.tokens = []
        pos = 0
        text = text.rstrip()
        while pos < len(text):
            if text[pos:].lstrip().startswith("#") or not text[pos:].strip():
                break
            m = TOKEN.match(text, pos)
            if not m:
                raise DescriptionError(f"{self.where}: cannot read '{text[pos:].strip()}'")
            kind = m.lastgroup
            value = m.group(kind)
            if kind == "str":
                value = bytes(value[1:-1], "utf-8").decode("unicode_escape")
            self.tokens.append((kind, value))
            pos = m.end()
        self.pos = 0

    def fail(self, message):
        raise DescriptionError(f"{self.where}: {message}")

    def done(self):
        return self.pos >= len(self.tokens)

    def peek(self, value=None):
        if self.done():
            return None
        kind, v = self.tokens[self.pos]
        if value is None:
            return v
        return v if v == value else None

    def take(self, kind, what):
        if self.done() or self.tokens[self.pos][0] != kind:
            got = "end of line" if self.done() else f"'{self.tokens[self.pos][1]}'"
            self.fail(f"expected {what}, got {got}")
        self.pos += 1
        return self.tokens[self.pos - 1][1]

    def word(self, what="a name"):
        return self.take("word", what)

    def expect(self, value):
        if self.peek() != value:
            self.fail(f"expected '{value}', got '{self.peek() or 'end of line'}'")
        self.pos += 1

    def accept(self, value):
        if self.peek() == value and self.tokens[self.pos][0] != "str":
            self.pos += 1
            return True
        return False

    def integer(self, what, low=-(2**31), high=2**31 - 1):
        text = self.take("num", what)
        try:
            value = int(text, 0)
        except ValueError:
            self.fail(f"{what} must be an integer, got {text}")
        if not low <= value <= high:
            self.fail(f"{what} {value} is out of range {low}..{high}")
        return value

    def guid(self):
        return uuid.UUID(self.take("guid", "a {GUID}")[1:-1])

    def options(self, allowed):
        """Reads trailing options: flags (word) and key-value pairs (word then value)."""
        found = {}
        while not self.done():
            key = self.word("an option")
            if key not in allowed:
                self.fail(f"unknown option '{key}' (expected one of {', '.join(sorted(allowed))})")
            if key in found:
                self.fail(f"option '{key}' given twice")
            kind = allowed[key]
            if kind == "flag":
                found[key] = True
            elif kind == "str":
                found[key] = self.take("str", f"a quoted text after '{key}'")
            elif kind == "word":
                found[key] = self.word(f"a name after '{key}'")
        return found

    def vtype(self, allow_void=False):
        name = self.word("a type")
        if allow_void and name == "void":
            return None
        if name not in TYPES:
            self.fail(f"unknown type '{name}'")
        return name


class Param:
    def __init__(self, name, type_name, optional):
        self.name, self.type, self.optional = name, type_name, optional


class Member:
    def __init__(self, kind, name, dispid, type_name, readonly, params, help_text, hidden, where):
        self.kind, self.name, self.dispid, self.type = kind, name, dispid, type_name
        self.readonly, self.params, self.help, self.hidden, self.where = readonly, params, help_text, hidden, where


class Interface:
    def __init__(self, name, guid, hidden, help_text, members):
        self.name, self.guid, self.hidden, self.help, self.members = name, guid, hidden, help_text, members


class Enum:
    def __init__(self, name, help_text, constants):
        self.name, self.help, self.constants = name, help_text, constants


class CoClass:
    def __init__(self, name, guid, progid, creatable, cpp, header, help_text, interfaces, default):
        self.name, self.guid, self.progid, self.creatable = name, guid, progid, creatable
        self.cpp, self.header, self.help = cpp, header, help_text
        self.interfaces, self.default = interfaces, default


class Library:
    def __init__(self):
        self.name = None
        self.guid = None
        self.major = self.minor = 0
        self.lcid = 0
        self.help = ""
        self.types = []  # in declaration order
        self.by_name = {}

    def add(self, line, item):
        key = item.name.lower()
        if key in self.by_name:
            line.fail(f"'{item.name}' is declared twice")
        self.by_name[key] = item
        self.types.append(item)


def parse(path):
    with open(path, encoding="utf-8") as f:
        lines = [Line(path, i + 1, t) for i, t in enumerate(f)]
    lines = [ln for ln in lines if ln.tokens]
    lib = Library()
    it = iter(lines)
    first = next(it, None)
    if first is None or first.peek() != "library":
        raise DescriptionError(f"{path}:1: the description must start with 'library'")
    first.word()
    lib.name = first.word("the library name")
    lib.guid = first.guid()
    first.expect("version")
    version = first.take("num", "a version MAJOR.MINOR")
    m = re.fullmatch(r"(\d+)\.(\d+)", version)
    if not m or int(m.group(1)) > 0xFFFF or int(m.group(2)) > 0xFFFF:
        first.fail(f"version must be MAJOR.MINOR, got {version}")
    lib.major, lib.minor = int(m.group(1)), int(m.group(2))
    first.expect("lcid")
    lib.lcid = first.integer("the locale", 0, 0xFFFFFFFF)
    lib.help = first.options({"help": "str"}).get("help", "")

    def block(head):
        body = []
        for ln in it:
            if ln.peek() == "end" and len(ln.tokens) == 1:
                return body
            body.append(ln)
        head.fail(f"'{head.tokens[0][1]}' block has no 'end'")

    for ln in it:
        keyword = ln.word("'enum', 'interface' or 'coclass'")
        if keyword == "enum":
            name = ln.word("the enumeration name")
            opts = ln.options({"help": "str"})
            constants, seen = [], set()
            for c in block(ln):
                cname = c.word("a constant name")
                c.expect("=")
                value = c.integer(f"the value of {cname}")
                if not c.done():
                    c.fail("unexpected text after the value")
                if cname.lower() in seen:
                    c.fail(f"constant '{cname}' is declared twice")
                seen.add(cname.lower())
                constants.append((cname, value))
            lib.add(ln, Enum(name, opts.get("help", ""), constants))
        elif keyword == "interface":
            name = ln.word("the interface name")
            guid = ln.guid()
            opts = ln.options({"extends": "word", "hidden": "flag", "help": "str"})
            members = []
            if "extends" in opts:
                base = lib.by_name.get(opts["extends"].lower())
                if not isinstance(base, Interface):
                    ln.fail(f"'{opts['extends']}' is not an interface declared above")
                members = list(base.members)
            for m_line in block(ln):
                members.append(parse_member(m_line))
            check_members(name, members)
            lib.add(ln, Interface(name, guid, opts.get("hidden", False), opts.get("help", ""), members))
        elif keyword == "coclass":
            name = ln.word("the class name")
            guid = ln.guid()
            opts = ln.options({"progid": "str", "noncreatable": "flag", "cpp": "word",
                               "header": "str", "help": "str"})
            if ("cpp" in opts) != ("header" in opts):
                ln.fail("'cpp' and 'header' go together")
            interfaces, default = [], None
            for i_line in block(ln):
                i_line.expect("interface")
                iname = i_line.word("an interface name")
                iface = lib.by_name.get(iname.lower())
                if not isinstance(iface, Interface):
                    i_line.fail(f"'{iname}' is not an interface declared above")
                if i_line.accept("default"):
                    if default is not None:
                        i_line.fail("a class has one default interface")
                    default = iface
                if not i_line.done():
                    i_line.fail("unexpected text after the interface")
                interfaces.append(iface)
            if not interfaces:
                ln.fail(f"class '{name}' has no interface")
            default = default or interfaces[0]
            for iface in interfaces:
                if default.members[:len(iface.members)] != iface.members:
                    ln.fail(f"interface '{iface.name}' is not a leading part of the default "
                            f"interface '{default.name}', so one dispatch map cannot serve both")
            lib.add(ln, CoClass(name, guid, opts.get("progid"), not opts.get("noncreatable", False),
                                opts.get("cpp"), opts.get("header"), opts.get("help", ""),
                                interfaces, default))
        else:
            ln.fail(f"expected 'enum', 'interface' or 'coclass', got '{keyword}'")
    guids = {}
    for t in [lib] + lib.types:
        g = getattr(t, "guid", None)
        if g is not None:
            if g in guids:
                raise DescriptionError(f"{path}: {t.name} and {guids[g]} share the identifier {g}")
            guids[g] = t.name
    return lib


def parse_member(ln):
    kind = ln.word("'property' or 'method'")
    if kind == "property":
        name = ln.word("the property name")
        ln.expect(":")
        type_name = ln.vtype()
        readonly = ln.accept("readonly")
        ln.expect("=")
        dispid = ln.integer("the dispatch id", 1)
        opts = ln.options({"help": "str", "hidden": "flag"})
        return Member("property", name, dispid, type_name, readonly, [], opts.get("help", ""),
                      opts.get("hidden", False), ln.where)
    if kind == "method":
        name = ln.word("the method name")
        ln.expect("(")
        params = []
        if not ln.accept(")"):
            while True:
                pname = ln.word("a parameter name")
                ln.expect(":")
                ptype = ln.vtype()
                optional = ln.accept("optional")
                if optional and ptype != "VARIANT":
                    ln.fail(f"optional parameter '{pname}' must be a VARIANT (it may arrive missing)")
                if params and params[-1].optional and not optional:
                    ln.fail(f"parameter '{pname}' follows an optional one and must be optional too")
                if any(p.name.lower() == pname.lower() for p in params):
                    ln.fail(f"parameter '{pname}' is declared twice")
                params.append(Param(pname, ptype, optional))
                if ln.accept(")"):
                    break
                ln.expect(",")
        result = None
        if ln.accept(":"):
            result = ln.vtype(allow_void=True)
        ln.expect("=")
        dispid = ln.integer("the dispatch id", 1)
        opts = ln.options({"help": "str", "hidden": "flag"})
        return Member("method", name, dispid, result, False, params, opts.get("help", ""),
                      opts.get("hidden", False), ln.where)
    ln.fail(f"expected 'property' or 'method', got '{kind}'")


def check_members(iface, members):
    names, ids = {}, {}
    for m in members:
        if m.name.lower() in names:
            raise DescriptionError(f"{m.where}: '{m.name}' is already a member of {iface}")
        if m.dispid in ids:
            raise DescriptionError(f"{m.where}: dispatch id {m.dispid} of '{m.name}' is already "
                                   f"used by '{ids[m.dispid]}' in {iface}")
        names[m.name.lower()] = m
        ids[m.dispid] = m.name


# ---------------------------------------------------------------- binary type library

def pack_str(text):
    data = text.encode("utf-8")
    return struct.pack("<I", len(data)) + data


def build_tlb(lib):
    out = bytearray(b"VXTL")
    out += struct.pack("<HH", FORMAT_VERSION, 0)
    out += lib.guid.bytes_le + struct.pack("<HHIH", lib.major, lib.minor, lib.lcid, 0)
    out += pack_str(lib.name) + pack_str(lib.help)
    out += struct.pack("<I", len(lib.types))
    index = {t.name: i for i, t in enumerate(lib.types)}
    for t in lib.types:
        funcs, vars_, impls = [], [], []
        if isinstance(t, Enum):
            kind, guid, flags = TKIND_ENUM, uuid.UUID(int=0), 0
            # Constants are members too: they get identifiers of their own
            # range, so that their names can be asked for by identifier.
            for i, (name, value) in enumerate(t.constants):
                vars_.append(struct.pack("<iBHH", CONSTANT_MEMID_BASE + i, VAR_CONST, 0, VT_I4) + pack_str(name)
                             + pack_str("") + struct.pack("<i", value))
        elif isinstance(t, Interface):
            kind, guid = TKIND_DISPATCH, t.guid
            flags = TYPEFLAG_FDISPATCHABLE | (TYPEFLAG_FHIDDEN if t.hidden else 0)
            for m in t.members:
                if m.kind == "property":
                    vflags = (VARFLAG_FREADONLY if m.readonly else 0) | (VARFLAG_FHIDDEN if m.hidden else 0)
                    vars_.append(struct.pack("<iBHH", m.dispid, VAR_DISPATCH, vflags, TYPES[m.type][0])
                                 + pack_str(m.name) + pack_str(m.help))
                else:
                    rvt = TYPES[m.type][0] if m.type else VT_EMPTY
                    f = struct.pack("<iBHH", m.dispid, INVOKE_FUNC, FUNCFLAG_FHIDDEN if m.hidden else 0, rvt)
                    f += pack_str(m.name) + pack_str(m.help) + struct.pack("<H", len(m.params))
                    for p in m.params:
                        pflags = PARAMFLAG_FIN | (PARAMFLAG_FOPT if p.optional else 0)
                        f += pack_str(p.name) + struct.pack("<HH", TYPES[p.type][0], pflags)
                    funcs.append(f)
        else:
            kind, guid = TKIND_COCLASS, t.guid
            flags = TYPEFLAG_FCANCREATE if t.creatable else 0
            for iface in t.interfaces:
                impls.append(struct.pack("<IH", index[iface.name],
                                         IMPLTYPEFLAG_FDEFAULT if iface is t.default else 0))
        out += struct.pack("<B", kind) + guid.bytes_le + struct.pack("<H", flags)
        out += pack_str(t.name) + pack_str(t.help)
        out += struct.pack("<III", len(funcs), len(vars_), len(impls))
        for chunk in funcs + vars_ + impls:
            out += chunk
    return bytes(out)


# ---------------------------------------------------------------- C++ output

def cxx_guid(g):
    d = g.fields
    d4 = g.bytes[8:]
    return ("{0x%08X, 0x%04X, 0x%04X, {%s}}" % (d[0], d[1], d[2], ", ".join("0x%02X" % b for b in d4)))


def cxx_str(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def thunk_args(m):
    args = []
    for i, p in enumerate(m.params):
        field = TYPES[p.type][2]
        args.append(f"args[{i}]" if field is None else f"args[{i}].{field}")
    if m.type is not None:
        field = TYPES[m.type][2]
        args.append("result" if field is None else f"&result->{field}")
    return args


def build_cpp(lib, symbol, blob, header_name):
    out = []
    w = out.append
    w("// Generated by tools/typelib_gen.py from the member description; do not edit.")
    w(f'#include "{header_name}"')
    headers = sorted({c.header for c in lib.types if isinstance(c, CoClass) and c.header})
    for h in headers:
        w(f'#include "{h}"')
    w("")
    w("namespace {")
    w("namespace srv = vx::runtime::server;")
    w("")
    w("// The type library travels in its own section so that it can be read from the")
    w("// module file without loading the module.")
    w('__attribute__((section(".vxtypelib"), used, aligned(1)))')
    w("const unsigned char kTypeLibBytes[] = {")
    for i in range(0, len(blob), 16):
        w("    " + ", ".join(str(b) for b in blob[i:i + 16]) + ",")
    w("};")
    w("")
    w(f"const srv::TypeLibResource kTypeLib{{kTypeLibBytes, sizeof(kTypeLibBytes)}};")
    w("")
    index = {t.name: i for i, t in enumerate(lib.types)}
    for c in lib.types:
        if not isinstance(c, CoClass) or not c.cpp:
            continue
        cls = c.cpp
        tag = c.name
        for m in c.default.members:
            if m.kind == "method":
                w(f"HRESULT {tag}_{m.name}(srv::CommandTarget& target, VARIANT* args, VARIANT* result) {{")
                w(f"  (void)args; (void)result;")
                w(f"  return static_cast<{cls}&>(target).{m.name}({', '.join(thunk_args(m))});")
                w("}")
            else:
                field = TYPES[m.type][2]
                w(f"HRESULT {tag}_Get{m.name}(srv::CommandTarget& target, VARIANT*, VARIANT* result) {{")
                res = "result" if field is None else f"&result->{field}"
                w(f"  return static_cast<{cls}&>(target).Get{m.name}({res});")
                w("}")
                if not m.readonly:
                    arg = "args[0]" if field is None else f"args[0].{field}"
                    w(f"HRESULT {tag}_Set{m.name}(srv::CommandTarget& target, VARIANT* args, VARIANT*) {{")
                    w(f"  return static_cast<{cls}&>(target).Set{m.name}({arg});")
                    w("}")
        for m in c.default.members:
            if m.params:
                w(f"constexpr srv::ParamInfo k{tag}_{m.name}_Params[] = {{")
                for p in m.params:
                    w(f"    {{u{cxx_str(p.name)}, {TYPES[p.type][0]}, {'true' if p.optional else 'false'}}},")
                w("};")
        w(f"constexpr srv::MemberInfo k{tag}Members[] = {{")
        for m in c.default.members:
            vt = TYPES[m.type][0] if m.type else VT_EMPTY
            params = f"k{tag}_{m.name}_Params" if m.params else "nullptr"
            if m.kind == "method":
                w(f"    {{u{cxx_str(m.name)}, {m.dispid}, srv::MemberKind::kMethod, false, {vt}, {params}, "
                  f"{len(m.params)}, &{tag}_{m.name}, nullptr}},")
            else:
                put = "nullptr" if m.readonly else f"&{tag}_Set{m.name}"
                w(f"    {{u{cxx_str(m.name)}, {m.dispid}, srv::MemberKind::kProperty, "
                  f"{'true' if m.readonly else 'false'}, {vt}, nullptr, 0, &{tag}_Get{m.name}, {put}}},")
        w("};")
        w(f"constexpr IID k{tag}Interfaces[] = {{")
        for iface in [c.default] + [i for i in c.interfaces if i is not c.default]:
            w(f"    {cxx_guid(iface.guid)},  // {iface.name}")
        w("};")
        source = c.progid or f"{lib.name}.{c.name}"
        w(f"const srv::DispatchMap k{tag}Map(u{cxx_str(c.name)}, u{cxx_str(source)}, k{tag}Members,")
        w(f"                                  k{tag}Interfaces, &kTypeLib, {index[c.default.name]});")
        w("")
    w("template <class T>")
    w("srv::CommandTarget* createInstance() { return new (std::nothrow) T(); }")
    w("")
    classes = [c for c in lib.types if isinstance(c, CoClass)]
    w("const srv::ClassEntry kClasses[] = {")
    for c in classes:
        progid = f"u{cxx_str(c.progid)}" if c.progid else "nullptr"
        create = f"&createInstance<{c.cpp}>" if (c.progid and c.cpp) else "nullptr"
        dmap = f"&k{c.name}Map" if c.cpp else "nullptr"
        w(f"    {{u{cxx_str(c.name)}, {cxx_guid(c.guid)}, {progid}, {create}, {dmap}}},")
    w("};")
    w("}  // namespace")
    w("")
    for c in classes:
        if c.cpp:
            w(f"const srv::DispatchMap& {c.cpp}::dispatchMap() const {{ return k{c.name}Map; }}")
    w("")
    w(f"const vx::runtime::server::ServerDescription {symbol}{{u{cxx_str(lib.name)}, "
      f"{cxx_guid(lib.guid)}, {lib.major}, {lib.minor}, {lib.lcid}, kTypeLib, kClasses}};")
    return "\n".join(out) + "\n"


def build_header(lib, symbol):
    ns, _, name = symbol.rpartition("::")
    out = ["// Generated by tools/typelib_gen.py from the member description; do not edit.",
           "#pragma once", "", '#include "platform/runtime/server/server.h"', ""]
    if ns:
        out.append(f"namespace {ns} {{")
    out.append(f"// The classes and the type library of the {lib.name} library.")
    out.append(f"extern const vx::runtime::server::ServerDescription {name};")
    if ns:
        out.append(f"}}  // namespace {ns}")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- IDL output

def idl_attrs(*items):
    items = [i for i in items if i]
    return f"[{', '.join(items)}] " if items else ""


def idl_help(text):
    return f'helpstring("{text}")' if text else None


def build_idl(lib):
    out = [f"// Generated by tools/typelib_gen.py from the member description; do not edit.",
           "[",
           f"  uuid({lib.guid}),",
           f"  version({lib.major}.{lib.minor}),",
           f"  lcid({lib.lcid})" + (f",\n  helpstring(\"{lib.help}\")" if lib.help else ""),
           "]",
           f"library {lib.name}",
           "{",
           '  importlib("stdole2.tlb");',
           ""]
    w = out.append
    for t in lib.types:
        if isinstance(t, Enum):
            w(f"  typedef {idl_attrs(idl_help(t.help))}enum {{")
            for i, (name, value) in enumerate(t.constants):
                w(f"    {name} = {value}{',' if i + 1 < len(t.constants) else ''}")
            w(f"  }} {t.name};")
            w("")
        elif isinstance(t, Interface):
            w(f"  {idl_attrs(f'uuid({t.guid})', 'hidden' if t.hidden else None, idl_help(t.help))}")
            w(f"  dispinterface {t.name} {{")
            w("  properties:")
            for m in t.members:
                if m.kind == "property":
                    attrs = idl_attrs(f"id({m.dispid})", "readonly" if m.readonly else None,
                                      "hidden" if m.hidden else None, idl_help(m.help))
                    w(f"    {attrs}{TYPES[m.type][3]} {m.name};")
            w("  methods:")
            for m in t.members:
                if m.kind == "method":
                    params = ", ".join(f"{'[optional] ' if p.optional else ''}{TYPES[p.type][3]} {p.name}"
                                       for p in m.params)
                    result = TYPES[m.type][3] if m.type else "void"
                    attrs = idl_attrs(f"id({m.dispid})", "hidden" if m.hidden else None, idl_help(m.help))
                    w(f"    {attrs}{result} {m.name}({params});")
            w("  };")
            w("")
        else:
            w(f"  {idl_attrs(f'uuid({t.guid})', None if t.creatable else 'noncreatable', idl_help(t.help))}")
            w(f"  coclass {t.name} {{")
            for iface in t.interfaces:
                w(f"    {'[default] ' if iface is t.default else ''}dispinterface {iface.name};")
            w("  };")
            w("")
    w("};")
    return "\n".join(out) + "\n"


def write_if_changed(path, data):
    mode = "wb" if isinstance(data, bytes) else "w"
    try:
        with open(path, "rb" if mode == "wb" else "r", encoding=None if mode == "wb" else "utf-8") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    with open(path, mode, **({} if mode == "wb" else {"encoding": "utf-8"})) as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("description")
    ap.add_argument("--symbol", default="kServerDescription",
                    help="qualified name of the generated ServerDescription object")
    ap.add_argument("--cpp")
    ap.add_argument("--header")
    ap.add_argument("--tlb")
    ap.add_argument("--idl")
    args = ap.parse_args()
    try:
        lib = parse(args.description)
    except (DescriptionError, OSError) as e:
        print(f"typelib_gen: {e}", file=sys.stderr)
        return 1
    blob = build_tlb(lib)
    if args.header:
        write_if_changed(args.header, build_header(lib, args.symbol))
    if args.cpp:
        header_name = args.header.rsplit("/", 1)[-1] if args.header else "server.h"
        write_if_changed(args.cpp, build_cpp(lib, args.symbol, blob, header_name))
    if args.tlb:
        write_if_changed(args.tlb, blob)
    if args.idl:
        write_if_changed(args.idl, build_idl(lib))
    return 0


if __name__ == "__main__":
    sys.exit(main())
