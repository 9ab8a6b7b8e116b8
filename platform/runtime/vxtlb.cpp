// vxtlb: prints a type library as the runtime reads it.
//
//   vxtlb [--json] LIBRARY
//
// LIBRARY is a library file or a server module holding one (a path), a
// registered library's name ("VXAUTO200") or its "{LIBID}". The text form
// lists the library, then each type: interfaces with their members (dispatch
// identifier, kind, parameters, types, flags and help string), classes with
// their interfaces, enumerations with their constants. --json writes the same
// as one JSON object. Everything is read through ITypeLib and ITypeInfo, so
// the tool shows what any client of the runtime sees.
//
// Exit status: 0 done, 2 bad usage, 3 the library cannot be loaded or read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/runtime/bstr.h"
#include "platform/runtime/guid.h"
#include "platform/runtime/text.h"
#include "platform/runtime/typelib.h"
#include "platform/runtime/variant.h"

namespace {

// Returns the status it is given, so a caller can print and leave in one statement. A request for
// help passes stdout and 0, and a bad command line passes stderr and 2.
int usage(FILE* out, int status) {
  std::fprintf(out, "usage: vxtlb [--json] LIBRARY\n"
                    "  prints the type library in LIBRARY: a library file or a module holding one,\n"
                    "  a registered library's name, or its {LIBID}\n");
  return status;
}

// A BSTR that frees itself.
class Text {
 public:
  // Starts with a null string, which SysFreeString accepts, so a Text that is never filled can
  // still be destroyed.
  Text() = default;
  // Copying is disabled because two objects holding the same BSTR would both free it.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  ~Text() { SysFreeString(bstr_); }
  // Hands out the address for a call that returns a new BSTR. The old string is freed first and
  // the pointer cleared, so a Text can be reused without a leak, and a call that fails without
  // writing leaves null for the destructor rather than a freed pointer.
  BSTR* out() {
    SysFreeString(bstr_);
    bstr_ = nullptr;
    return &bstr_;
  }
  std::string utf8() const { return vx::runtime::bstrToUtf8(bstr_); }

 private:
  BSTR bstr_ = nullptr;
};

// Maps a type to the name printed for it. VT_EMPTY gives an empty string, which the text form uses
// to leave out the ": type" part. An array matches only as the exact combination of VT_ARRAY and
// its element type, so an array of VT_I4 comes out as "?". The results are string literals and
// stay valid after the descriptor they came from is released.
const char* typeName(VARTYPE vt) {
  switch (vt) {
    case VT_EMPTY: return "";
    case VT_I1: return "I1";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_I8: return "I8";
    case VT_UI1: return "UI1";
    case VT_UI2: return "UI2";
    case VT_UI4: return "UI4";
    case VT_UI8: return "UI8";
    case VT_INT: return "INT";
    case VT_UINT: return "UINT";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    case VT_ERROR: return "ERROR";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "UNKNOWN";
    case VT_ARRAY | VT_UI1: return "UI1[]";
    case VT_ARRAY | VT_VARIANT: return "VARIANT[]";
    default: return "?";
  }
}

std::string json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

struct Param {
  std::string name, type;
  bool optional;
};

// One shape for both kinds of member, so that they can be sorted and printed together. A property
// leaves params empty, and a method always has readonly false.
struct MemberText {
  MEMBERID id;
  bool method;
  std::string name, type, help;
  bool readonly, hidden;
  std::vector<Param> params;
};

// Collects one interface's members, properties and methods together in the
// order of their dispatch identifiers.
bool readMembers(ITypeInfo* info, const TYPEATTR& attr, std::vector<MemberText>& out) {
  // Properties are read first, then methods. A false return may leave out partly filled, so the
  // caller must not use it then.
  for (UINT k = 0; k < attr.cVars; ++k) {
    VARDESC* v = nullptr;
    if (FAILED(info->GetVarDesc(k, &v))) return false;
    // What is needed is copied out before ReleaseVarDesc, since the descriptor may not be read
    // after that. The name and help start empty and are filled from GetDocumentation below.
    MemberText m{v->memid, false, "", typeName(v->elemdescVar.tdesc.vt), "",
                 (v->wVarFlags & VARFLAG_FREADONLY) != 0, (v->wVarFlags & VARFLAG_FHIDDEN) != 0, {}};
    info->ReleaseVarDesc(v);
    Text name, help;
    if (FAILED(info->GetDocumentation(m.id, name.out(), help.out(), nullptr, nullptr))) return false;
    m.name = name.utf8();
    m.help = help.utf8();
    out.push_back(std::move(m));
  }
  for (UINT k = 0; k < attr.cFuncs; ++k) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(k, &f))) return false;
    MemberText m{f->memid, true, "", typeName(f->elemdescFunc.tdesc.vt), "", false,
                 (f->wFuncFlags & FUNCFLAG_FHIDDEN) != 0, {}};
    // Kept in a local because it is still needed after the descriptor is released, to size the
    // name array and to bound the loop over the names.
    const SHORT count = f->cParams;
    for (SHORT p = 0; p < count; ++p) {
      m.params.push_back({"", typeName(f->lprgelemdescParam[p].tdesc.vt),
                          (f->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FOPT) != 0});
    }
    info->ReleaseFuncDesc(f);
    Text name, help;
    if (FAILED(info->GetDocumentation(m.id, name.out(), help.out(), nullptr, nullptr))) return false;
    m.name = name.utf8();
    m.help = help.utf8();
    // GetNames gives the member's name first, then its parameters'.
    std::vector<BSTR> names(static_cast<std::size_t>(count) + 1, nullptr);
    // Parameter names are optional here: if GetNames fails, the member is still listed, with its
    // parameters' names empty. The array has one slot more than there are parameters, for the
    // member's own name.
    UINT got = 0;
    if (SUCCEEDED(info->GetNames(m.id, names.data(), static_cast<UINT>(names.size()), &got))) {
      // Index 0 is the member itself, so names[1] belongs to params[0]. With two parameters and
      // got equal to 2, only the first receives a name. The second bound keeps the index inside
      // params.
      for (UINT n = 1; n < got && n <= static_cast<UINT>(count); ++n) {
        m.params[n - 1].name = vx::runtime::bstrToUtf8(names[n]);
      }
    }
    // Each returned string belongs to this function. Slots that were not filled are still null,
    // which SysFreeString ignores.
    for (BSTR b : names) SysFreeString(b);
    out.push_back(std::move(m));
  }
  // Properties with identifiers 3 and 1 and a method with 2 come out as 1, 2, 3. The sort is
  // stable, so members sharing an identifier keep the order they were read in, properties before
  // methods.
  std::stable_sort(out.begin(), out.end(), [](const MemberText& a, const MemberText& b) { return a.id < b.id; });
  return true;
}

// Builds the whole listing in out_ and writes it to stdout only once everything has been read, so
// a failure midway prints no half-finished text or broken JSON. Nothing clears out_, so one object
// serves one call of print.
class Printer {
 public:
  explicit Printer(bool asJson) : json_(asJson) {}

  // Prints the whole library; false when part of it cannot be read.
  bool print(ITypeLib* lib) {
    TLIBATTR* la = nullptr;
    if (FAILED(lib->GetLibAttr(&la))) return false;
    // The structure is copied so that the library's own can be released at once, before any of the
    // early returns below.
    const TLIBATTR attr = *la;
    lib->ReleaseTLibAttr(la);
    Text name, help;
    // Index -1 asks for the documentation of the library itself rather than of one of its types.
    if (FAILED(lib->GetDocumentation(-1, name.out(), help.out(), nullptr, nullptr))) return false;
    const std::string guid = vx::runtime::guidToString(attr.guid);
    if (json_) {
      // The version is written as a string, not a number, because as a number 1.10 would read the
      // same as 1.1.
      out_ += "{\"name\": " + json(name.utf8()) + ", \"guid\": " + json(guid) + ", \"version\": " +
              json(std::to_string(attr.wMajorVerNum) + "." + std::to_string(attr.wMinorVerNum)) +
              ", \"lcid\": " + std::to_string(attr.lcid) + ", \"help\": " + json(help.utf8()) + ", \"types\": [";
    } else {
      out_ += "library " + name.utf8() + " " + guid + " version " + std::to_string(attr.wMajorVerNum) + "." +
              std::to_string(attr.wMinorVerNum) + " lcid " + std::to_string(attr.lcid) + helpText(help.utf8()) +
              "\n";
    }
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
      ITypeInfo* info = nullptr;
      if (FAILED(lib->GetTypeInfo(i, &info))) return false;
      // The result is held until the type has been released, so the reference is dropped on
      // failure too.
      const bool done = printType(info, i == 0);
      info->Release();
      if (!done) return false;
    }
    out_ += json_ ? "]}\n" : "";
    std::fputs(out_.c_str(), stdout);
    return true;
  }

 private:
  static std::string helpText(const std::string& help) { return help.empty() ? "" : "  \"" + help + "\""; }

  // Appends one type: its heading, then the body for its kind. In JSON the heading leaves the
  // object open, the body adds its array as a further key, and the brace is closed at the end. A
  // type of any other kind gets the heading alone.
  bool printType(ITypeInfo* info, bool first) {
    TYPEATTR* ta = nullptr;
    if (FAILED(info->GetTypeAttr(&ta))) return false;
    const TYPEATTR attr = *ta;
    info->ReleaseTypeAttr(ta);
    Text name, help;
    // MEMBERID_NIL asks for the name and help of the type itself, not of a member.
    if (FAILED(info->GetDocumentation(MEMBERID_NIL, name.out(), help.out(), nullptr, nullptr))) return false;
    const char* kind = attr.typekind == TKIND_ENUM       ? "enum"
                       : attr.typekind == TKIND_DISPATCH ? "dispinterface"
                       : attr.typekind == TKIND_COCLASS  ? "coclass"
                                                         : "other";
    const std::string guid = vx::runtime::guidToString(attr.guid);
    const bool hidden = (attr.wTypeFlags & TYPEFLAG_FHIDDEN) != 0;
    const bool creatable = (attr.wTypeFlags & TYPEFLAG_FCANCREATE) != 0;
    if (json_) {
      out_ += std::string(first ? "" : ", ") + "\n  {\"kind\": \"" + kind + "\", \"name\": " + json(name.utf8()) +
              ", \"guid\": " + json(guid) + ", \"help\": " + json(help.utf8());
      if (attr.typekind == TKIND_DISPATCH) out_ += std::string(", \"hidden\": ") + (hidden ? "true" : "false");
      if (attr.typekind == TKIND_COCLASS) out_ += std::string(", \"creatable\": ") + (creatable ? "true" : "false");
    } else {
      out_ += "\n" + std::string(kind) + " " + name.utf8();
      if (attr.typekind != TKIND_ENUM) out_ += " " + guid;
      if (hidden) out_ += " hidden";
      if (attr.typekind == TKIND_COCLASS) out_ += creatable ? " creatable" : " noncreatable";
      if (attr.typekind == TKIND_ENUM) out_ += " (" + std::to_string(attr.cVars) + " constants)";
      out_ += helpText(help.utf8()) + "\n";
    }
    bool ok = true;
    if (attr.typekind == TKIND_ENUM) ok = printConstants(info, attr);
    if (attr.typekind == TKIND_DISPATCH) ok = printMembers(info, attr);
    if (attr.typekind == TKIND_COCLASS) ok = printInterfaces(info, attr);
    if (json_) out_ += "}";
    return ok;
  }

  // Lists the constants in the library's own order, without the sorting that members get. A
  // constant that has no value or cannot be converted fails the whole listing.
  bool printConstants(ITypeInfo* info, const TYPEATTR& attr) {
    if (json_) out_ += ", \"constants\": [";
    for (UINT k = 0; k < attr.cVars; ++k) {
      VARDESC* v = nullptr;
      if (FAILED(info->GetVarDesc(k, &v))) return false;
      const MEMBERID id = v->memid;
      VARIANT value;
      VariantInit(&value);
      // Converting to VT_I8 lets constants of different integer widths all be read from llVal. It
      // must happen before ReleaseVarDesc, because lpvarValue points into the descriptor. The
      // converted value owns no memory, so it needs no VariantClear.
      const bool copied = v->lpvarValue != nullptr && SUCCEEDED(VariantChangeType(&value, v->lpvarValue, 0, VT_I8));
      info->ReleaseVarDesc(v);
      Text name;
      if (!copied || FAILED(info->GetDocumentation(id, name.out(), nullptr, nullptr, nullptr))) return false;
      const std::string number = std::to_string(value.llVal);
      if (json_) {
        out_ += std::string(k == 0 ? "" : ", ") + "{\"name\": " + json(name.utf8()) + ", \"value\": " + number + "}";
      } else {
        out_ += "  " + name.utf8() + " = " + number + "\n";
      }
    }
    if (json_) out_ += "]";
    return true;
  }

  bool printMembers(ITypeInfo* info, const TYPEATTR& attr) {
    std::vector<MemberText> members;
    if (!readMembers(info, attr, members)) return false;
    if (json_) out_ += ", \"members\": [";
    bool first = true;
    for (const MemberText& m : members) {
      if (json_) {
        out_ += std::string(first ? "" : ",") + "\n    {\"dispid\": " + std::to_string(m.id) + ", \"kind\": \"" +
                (m.method ? "method" : "property") + "\", \"name\": " + json(m.name) + ", \"type\": " +
                json(m.type) + ", \"readonly\": " + (m.readonly ? "true" : "false") +
                ", \"hidden\": " + (m.hidden ? "true" : "false") + ", \"help\": " + json(m.help);
        if (m.method) {
          out_ += ", \"params\": [";
          for (std::size_t p = 0; p < m.params.size(); ++p) {
            out_ += std::string(p == 0 ? "" : ", ") + "{\"name\": " + json(m.params[p].name) + ", \"type\": " +
                    json(m.params[p].type) + ", \"optional\": " + (m.params[p].optional ? "true" : "false") + "}";
          }
          out_ += "]";
        }
        out_ += "}";
      } else {
        // An optional I4 parameter x on a method Add with identifier 3 that returns BOOL gives "
        // [3] method Add(x: I4 optional): BOOL". A method without parameters still gets its empty
        // parentheses.
        std::string line = "  [" + std::to_string(m.id) + "] " + (m.method ? "method " : "property ") + m.name;
        if (m.method) {
          line += "(";
          for (std::size_t p = 0; p < m.params.size(); ++p) {
            line += (p == 0 ? "" : ", ") + m.params[p].name + ": " + m.params[p].type +
                    (m.params[p].optional ? " optional" : "");
          }
          line += ")";
        }
        if (!m.type.empty()) line += ": " + m.type;
        if (m.readonly) line += " readonly";
        if (m.hidden) line += " hidden";
        out_ += line + helpText(m.help) + "\n";
      }
      first = false;
    }
    if (json_) out_ += "]";
    return true;
  }

  bool printInterfaces(ITypeInfo* info, const TYPEATTR& attr) {
    if (json_) out_ += ", \"interfaces\": [";
    for (UINT k = 0; k < attr.cImplTypes; ++k) {
      INT flags = 0;
      HREFTYPE ref = 0;
      ITypeInfo* impl = nullptr;
      // The calls run in this order because the reference from the second is the input of the
      // third. The type is obtained last, so a failure in any of them leaves nothing to release.
      if (FAILED(info->GetImplTypeFlags(k, &flags)) || FAILED(info->GetRefTypeOfImplType(k, &ref)) ||
          FAILED(info->GetRefTypeInfo(ref, &impl))) {
        return false;
      }
      Text name;
      // The result is checked only after impl is released, so both outcomes drop the reference.
      const HRESULT hr = impl->GetDocumentation(MEMBERID_NIL, name.out(), nullptr, nullptr, nullptr);
      impl->Release();
      if (FAILED(hr)) return false;
      const bool isDefault = (flags & IMPLTYPEFLAG_FDEFAULT) != 0;
      if (json_) {
        out_ += std::string(k == 0 ? "" : ", ") + "{\"name\": " + json(name.utf8()) +
                ", \"default\": " + (isDefault ? "true" : "false") + "}";
      } else {
        out_ += "  interface " + name.utf8() + (isDefault ? " default" : "") + "\n";
      }
    }
    if (json_) out_ += "]";
    return true;
  }

  bool json_;
  std::string out_;
};

// Loads LIBRARY as the usage text describes it.
HRESULT load(const std::string& which, ITypeLib** lib) {
  GUID libid;
  // The order of the tests decides how an argument is read. A GUID is tried first and picks the
  // newest registered version.
  if (vx::runtime::parseGuid(which, libid)) return vx::runtime::loadNewestRegTypeLib(libid, 0, lib);
  // A slash or a dot marks a path, and anything else is looked up as a registered name. A file
  // called "mylib" in the current directory therefore has to be given as "./mylib", and a
  // registered name containing a dot would be taken for a path.
  if (which.find('/') != std::string::npos || which.find('.') != std::string::npos) {
    const std::u16string path = vx::runtime::utf8ToUtf16(which);
    return LoadTypeLib(path.c_str(), lib);
  }
  return vx::runtime::loadRegTypeLibByName(vx::runtime::utf8ToUtf16(which), 0, lib);
}

}  // namespace

int main(int argc, char** argv) {
  bool asJson = false;
  const char* which = nullptr;
  for (int i = 1; i < argc; ++i) {
    // Known options are tested before the general check for a leading dash, which rejects all
    // others. Arguments are handled from left to right, so a bad one ahead of --help gives the
    // usage error instead. A second library name is also an error.
    if (std::strcmp(argv[i], "--json") == 0) {
      asJson = true;
    } else if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      return usage(stdout, 0);
    } else if (argv[i][0] == '-' || which != nullptr) {
      return usage(stderr, 2);
    } else {
      which = argv[i];
    }
  }
  if (which == nullptr) return usage(stderr, 2);
  ITypeLib* lib = nullptr;
  const HRESULT hr = load(which, &lib);
  if (FAILED(hr)) {
    std::fprintf(stderr, "vxtlb: cannot load the type library %s (0x%08X)\n", which, static_cast<unsigned>(hr));
    return 3;
  }
  Printer printer(asJson);
  const bool done = printer.print(lib);
  // The printer keeps no reference to the library, so it can be released before the result is
  // examined.
  lib->Release();
  if (!done) {
    std::fprintf(stderr, "vxtlb: the type library %s cannot be read whole\n", which);
    return 3;
  }
  return 0;
}
