// vxauto: the Python client of the automation runtime.
//
//   obj = vxauto.Dispatch("VXAUTO200.VXSession")   # alias CreateObject
//   obj.ExceptionThreshold = 3                       # property put
//   qm = obj.AccessQueueManager("QM1")               # method, object result
//   vx = vxauto.constants("VXAUTO200")               # enumeration constants
//
// Members are found through the object's type information, read once per
// class (dispatch identifiers, kinds, read-only flags) and cached by the
// interface identifier; objects without type information fall back to
// GetIDsOfNames, cached per object. No interface of the server's type
// information is held after that, so a server module can be unloaded once
// its objects are gone. An object with type information is of a Python class
// made once per interface (a subclass of DispatchProxy with a documented
// attribute per member), so help(obj) lists its methods with their parameters
// and its properties with their types, each with its help string.
//
// Values: None <-> VT_EMPTY (VT_NULL reads as None), bool <-> VT_BOOL, int ->
// VT_I4 when it fits, else VT_I8, else VT_UI8, else OverflowError; float <->
// VT_R8, str <-> VT_BSTR, bytes/bytearray <-> VT_ARRAY|VT_UI1,
// datetime/date -> VT_DATE -> datetime (to the millisecond), list/tuple ->
// VT_ARRAY|VT_VARIANT -> tuple, proxies <-> VT_DISPATCH. The server coerces
// to its declared types: a value its type cannot hold raises an error that is
// both vxauto.AutomationError and OverflowError (or TypeError for a type
// mismatch).
//
// The interpreter lock is released while a call runs in the server, so a
// blocking call does not stop other Python threads.
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <datetime.h>
#include <structmember.h>

#include "platform/runtime/activation.h"
#include "platform/runtime/interfaces.h"
#include "platform/runtime/text.h"
#include "platform/runtime/typelib.h"
#include "platform/runtime/types.h"

namespace py = pybind11;
using vx::runtime::BstrHolder;
using vx::runtime::VariantHolder;

namespace {

// Filled when the module is initialised, from the classes that the embedded Python source defines.
// raiseAutomation calls them as constructors, so they must be set before an automation call can
// fail.
py::object gAutomationError;
py::object gOverflowError;
py::object gTypeError;

// ---------------------------------------------------------------- errors

std::string hresultText(HRESULT hr) {
  // The text takes 11 bytes: "0x", eight digits and the terminator. The cast to unsigned prints
  // the bits of a negative HRESULT.
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
  const char* name = vx::runtime::hresultName(hr);
  return name != nullptr ? std::string(code) + " " + name : std::string(code);
}

// Turns a failure into a Python exception: builds the exception object, makes it the current
// Python error, then throws so that the C++ frames unwind and release what they hold. It creates
// Python objects, so the interpreter lock must be held.
[[noreturn]] void raiseAutomation(HRESULT hr, long code, const std::string& source,
                                  const std::string& description) {
  // Overflow and type mismatch get classes that also derive from Python's OverflowError and
  // TypeError, so callers can catch either kind. The choice rests on the call's own HRESULT: an
  // error that the server raised arrives as DISP_E_EXCEPTION and gets the plain class.
  py::object type = hr == DISP_E_OVERFLOW ? gOverflowError : hr == DISP_E_TYPEMISMATCH ? gTypeError
                                                                                      : gAutomationError;
  py::object error = type(static_cast<long>(hr), code, source, description);
  PyErr_SetObject(type.ptr(), error.ptr());
  throw py::error_already_set();
}

// A failed call: the server's EXCEPINFO when it raised, else the HRESULT.
[[noreturn]] void raiseCallError(HRESULT hr, EXCEPINFO& excep, UINT argErr, UINT argCount,
                                 const std::string& member) {
  if (hr == DISP_E_EXCEPTION) {
    // A server may postpone filling in the texts until somebody wants them; this must run before
    // any field is read.
    if (excep.pfnDeferredFillIn != nullptr) excep.pfnDeferredFillIn(&excep);
    // A server reports its error in wCode or in scode, leaving the other zero, so a zero wCode
    // means that scode holds the code.
    long code = excep.wCode != 0 ? excep.wCode : static_cast<long>(excep.scode);
    std::string source = vx::runtime::bstrToUtf8(excep.bstrSource);
    std::string description = vx::runtime::bstrToUtf8(excep.bstrDescription);
    // The receiver of an EXCEPINFO owns its strings. They are freed here, after the copies are
    // made, because raiseAutomation does not return.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    raiseAutomation(hr, code, source, description);
  }
  std::string text = member + ": " + hresultText(hr);
  bool argumentError = hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW ||
                       hr == DISP_E_PARAMNOTFOUND || hr == DISP_E_PARAMNOTOPTIONAL;
  // Callers start argErr at ~0u, so an index that Invoke never set fails this test and no argument
  // is named. With three positional arguments, argErr 0 is reported as argument 3 and argErr 2 as
  // argument 1.
  if (argumentError && argErr < argCount) {
    // rgvarg runs last argument first.
    text += " (argument " + std::to_string(argCount - argErr) + ")";
  }
  raiseAutomation(hr, hr, "vxauto", text);
}

// For runtime calls outside Invoke, which have no EXCEPINFO: the HRESULT serves as the error code
// too, and `what` names the step that failed.
void check(HRESULT hr, const std::string& what) {
  if (FAILED(hr)) raiseAutomation(hr, hr, "vxauto", what + ": " + hresultText(hr));
}

// ---------------------------------------------------------------- interface holder

template <class T>
class Ref {
 public:
  Ref() = default;
  // Adds no reference: the caller hands over the one it owns. Passing a borrowed pointer here
  // would release it once too often.
  explicit Ref(T* p) : p_(p) {}  // takes the reference
  Ref(const Ref& o) : p_(o.p_) {
    if (p_ != nullptr) p_->AddRef();
  }
  Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  // Taking the argument by value serves copy and move alike. After the swap the parameter holds
  // the old pointer and releases it on return, which also makes self-assignment harmless.
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() {
    if (p_ != nullptr) p_->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // For functions that return an interface through a pointer. The current reference is dropped
  // first, since the callee overwrites the pointer without looking at it.
  T** out() {
    *this = Ref();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// ---------------------------------------------------------------- class information

enum class Kind { kMethod, kProperty, kUnknown };

// What a call needs to know of a member. For an object without type information the kind is
// kUnknown and the name is the spelling first asked for.
struct Member {
  DISPID dispid;
  Kind kind;
  bool readOnly;
  std::string name;  // stored spelling
};

// What help() shows of a member: its parameters and its help string.
struct MemberDoc {
  std::string name;
  Kind kind = Kind::kUnknown;
  bool readOnly = false;
  std::string type;                                      // result or property type
  std::vector<std::pair<std::string, bool>> parameters;  // name, optional
  std::string help;
};

// Folds ASCII letters alone, independent of the locale. The bytes of multi-byte UTF-8 characters
// lie outside A to Z, so they pass through whole and the result is still valid UTF-8.
std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// What a client knows of one class: filled from type information once, or
// name by name through GetIDsOfNames for objects without it.
struct ClassInfo {
  std::string typeName;
  bool fromTypeInfo = false;
  // find() hands out pointers to these values and propertiesByName keeps some of them. An
  // unordered_map does not move its elements when it grows, so the pointers hold as long as no
  // entry is erased.
  std::unordered_map<std::string, Member> members;     // by lower-case name
  std::unordered_map<std::string, DISPID> namedArgs;   // "member\0argument", lower case
  // In the order found, so __dir__ sorts a copy. For an object without type information it holds
  // just the names resolved so far.
  std::vector<std::string> names;                      // for dir()
  std::vector<MemberDoc> docs;                         // for help(), in type-information order
  // The Python class that documents the members (made the first time an
  // object of this class reaches Python); None for objects without type
  // information. Never released, as the cache itself.
  PyObject* pythonClass = nullptr;
  // Properties found by the very name object Python passes for an attribute
  // (attribute names are interned), so that reading a property needs no
  // string work at all. The cache holds a reference to each key.
  std::unordered_map<PyObject*, const Member*> propertiesByName;
};

// Compares raw bytes. The order means nothing in itself; std::map needs no more than that it is
// consistent.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const { return std::memcmp(&a, &b, sizeof a) < 0; }
};

// Guarded by the interpreter lock.
std::map<GUID, std::shared_ptr<ClassInfo>, GuidLess>& classCache() {
  // Allocated once and never deleted, so no destructor runs at process exit, when the Python
  // references inside could no longer be released.
  static auto* cache = new std::map<GUID, std::shared_ptr<ClassInfo>, GuidLess>;
  return *cache;
}

// The name of a declared type as help() shows it.
std::string variantTypeName(VARTYPE vt) {
  // An empty result makes the help text leave out its "-> TYPE" part. A type without an entry
  // shows its number: VT_UI4, which is 19, reads "VT 19".
  switch (vt) {
    case VT_EMPTY: return "";
    case VT_I2: return "I2";
    case VT_I4: return "I4";
    case VT_R4: return "R4";
    case VT_R8: return "R8";
    case VT_CY: return "CY";
    case VT_DATE: return "DATE";
    case VT_BSTR: return "BSTR";
    case VT_DISPATCH: return "DISPATCH";
    case VT_BOOL: return "BOOL";
    case VT_VARIANT: return "VARIANT";
    case VT_UNKNOWN: return "UNKNOWN";
    case VT_ARRAY | VT_UI1: return "UI1[]";
    case VT_ARRAY | VT_VARIANT: return "VARIANT[]";
    default: return "VT " + std::to_string(vt);
  }
}

// Copies all that the client needs into plain strings and numbers, so that the caller can release
// `info` afterwards. A function or variable whose description cannot be read is skipped; failing
// to read the type's attributes raises.
std::shared_ptr<ClassInfo> readTypeInfo(ITypeInfo* info) {
  auto cls = std::make_shared<ClassInfo>();
  cls->fromTypeInfo = true;
  BstrHolder typeName;
  if (SUCCEEDED(info->GetDocumentation(MEMBERID_NIL, typeName.out(), nullptr, nullptr, nullptr))) {
    cls->typeName = vx::runtime::bstrToUtf8(typeName.get());
  }
  TYPEATTR* attr = nullptr;
  check(info->GetTypeAttr(&attr), "GetTypeAttr");
  // The two counts are copied out because `attr` belongs to the type information and is invalid
  // after ReleaseTypeAttr.
  WORD funcs = attr->cFuncs, vars = attr->cVars;
  info->ReleaseTypeAttr(attr);
  // Adds one member under its documented name; a member whose name cannot be read is left out.
  auto add = [&](MEMBERID memid, Kind kind, bool readOnly, MemberDoc doc) {
    BstrHolder name, help;
    if (FAILED(info->GetDocumentation(memid, name.out(), help.out(), nullptr, nullptr))) return;
    std::string n = vx::runtime::bstrToUtf8(name.get());
    // emplace leaves an existing entry as it was, so a name met again adds nothing to names or
    // docs and both list a member once.
    if (cls->members.emplace(lower(n), Member{memid, kind, readOnly, n}).second) {
      cls->names.push_back(n);
      doc.name = n;
      doc.kind = kind;
      doc.readOnly = readOnly;
      doc.help = vx::runtime::bstrToUtf8(help.get());
      cls->docs.push_back(std::move(doc));
    }
  };
  for (UINT i = 0; i < funcs; ++i) {
    FUNCDESC* f = nullptr;
    if (FAILED(info->GetFuncDesc(i, &f))) continue;
    // The fields needed later are copied before ReleaseFuncDesc, after which `f` must not be
    // touched.
    MEMBERID memid = f->memid;
    // Property reads and writes are separate kinds of function in type information; whatever is
    // not a plain method counts as a property.
    Kind kind = f->invkind == INVOKE_FUNC ? Kind::kMethod : Kind::kProperty;
    bool readOnly = f->invkind == INVOKE_PROPERTYGET;
    MemberDoc doc;
    doc.type = variantTypeName(f->elemdescFunc.tdesc.vt);
    const SHORT count = f->cParams;
    for (SHORT p = 0; p < count; ++p) {
      // The names come from GetNames further down, so a parameter starts out nameless with just
      // its optional flag.
      doc.parameters.push_back({"", (f->lprgelemdescParam[p].paramdesc.wParamFlags & PARAMFLAG_FOPT) != 0});
    }
    info->ReleaseFuncDesc(f);
    // GetNames gives the member's name first, then its parameters'.
    std::vector<BSTR> names(static_cast<std::size_t>(count) + 1, nullptr);
    UINT got = 0;
    if (SUCCEEDED(info->GetNames(memid, names.data(), static_cast<UINT>(names.size()), &got))) {
      // Entry 0 is the member itself, so names[n] belongs to parameter n - 1. GetNames may return
      // fewer names than there are parameters, hence both limits.
      for (UINT n = 1; n < got && n <= static_cast<UINT>(count); ++n) {
        doc.parameters[n - 1].first = vx::runtime::bstrToUtf8(names[n]);
      }
    }
    // The strings belong to the caller, the member's own included. Entries that were not filled
    // are still null, which SysFreeString ignores.
    for (BSTR b : names) SysFreeString(b);
    for (std::size_t p = 0; p < doc.parameters.size(); ++p) {
      // A parameter without a name is called by its position, counted from one: the second becomes
      // "arg2".
      if (doc.parameters[p].first.empty()) doc.parameters[p].first = "arg" + std::to_string(p + 1);
    }
    add(memid, kind, readOnly, std::move(doc));
  }
  for (UINT i = 0; i < vars; ++i) {
    VARDESC* v = nullptr;
    if (FAILED(info->GetVarDesc(i, &v))) continue;
    MEMBERID memid = v->memid;
    bool readOnly = (v->wVarFlags & VARFLAG_FREADONLY) != 0;
    // Variables of another kind, such as constants, cannot be reached through Invoke and are not
    // listed as members.
    bool dispatch = v->varkind == VAR_DISPATCH;
    MemberDoc doc;
    doc.type = variantTypeName(v->elemdescVar.tdesc.vt);
    info->ReleaseVarDesc(v);
    if (dispatch) add(memid, Kind::kProperty, readOnly, std::move(doc));
  }
  return cls;
}

// Finds or makes the class information of an object. Objects whose type information has the same
// interface identifier share one ClassInfo, and with it the members, the argument identifiers and
// the Python class. If the type information cannot be had, the object gets an empty ClassInfo that
// find() fills.
std::shared_ptr<ClassInfo> classOf(IDispatch* object) {
  UINT count = 0;
  Ref<ITypeInfo> info;
  // Each step runs only if the one before it succeeded, so an object that reports no type
  // information is not asked for it.
  if (SUCCEEDED(object->GetTypeInfoCount(&count)) && count > 0 &&
      SUCCEEDED(object->GetTypeInfo(0, 0, info.out())) && info) {
    TYPEATTR* attr = nullptr;
    if (SUCCEEDED(info->GetTypeAttr(&attr))) {
      // The identifier is copied because ReleaseTypeAttr invalidates `attr`, while the cache
      // lookup still needs it.
      GUID guid = attr->guid;
      info->ReleaseTypeAttr(attr);
      auto& cache = classCache();
      auto it = cache.find(guid);
      if (it != cache.end()) return it->second;
      auto cls = readTypeInfo(info.get());
      // Cached after readTypeInfo has returned, so a read that raised leaves no half-filled entry
      // and the next proxy tries again.
      cache.emplace(guid, cls);
      return cls;
    }
  }
  return std::make_shared<ClassInfo>();  // per object, filled on demand
}

// ---------------------------------------------------------------- conversions

class Proxy;
// Declared ahead because the conversions and Proxy need each other: an object inside a VARIANT
// becomes a proxy, and a proxy's calls convert their arguments and results.
py::object wrapProxy(Proxy proxy);
py::object fromVariant(const VARIANT& v);
void toVariant(py::handle value, VARIANT& out);

// 24 * 60 * 60 * 1000: an automation date counts in days, so milliseconds are divided by this.
constexpr double kMillisecondsPerDay = 86400000.0;

// Accepts a date or a datetime. A plain date has no clock fields and stands for midnight. No time
// zone is read, so an aware datetime passes its own wall-clock time.
void dateToVariant(py::handle value, VARIANT& out) {
  int year = PyDateTime_GET_YEAR(value.ptr());
  int month = PyDateTime_GET_MONTH(value.ptr());
  int day = PyDateTime_GET_DAY(value.ptr());
  int hour = 0, minute = 0, second = 0, ms = 0;
  if (PyDateTime_Check(value.ptr())) {
    hour = PyDateTime_DATE_GET_HOUR(value.ptr());
    minute = PyDateTime_DATE_GET_MINUTE(value.ptr());
    second = PyDateTime_DATE_GET_SECOND(value.ptr());
    // Rounds to the nearest millisecond: 1499 microseconds give 1, and 1500 give 2.
    ms = (PyDateTime_DATE_GET_MICROSECOND(value.ptr()) + 500) / 1000;
  }
  DATE date = 0;
  if (!vx::runtime::makeDate(year, month, day, hour, minute, second, date)) {
    throw py::value_error("date out of the range of automation dates (years 100 to 9999)");
  }
  // Before the epoch the fraction counts forward from midnight by its size.
  date += (date < 0 ? -ms : ms) / kMillisecondsPerDay;
  out.vt = VT_DATE;
  out.date = date;
}

py::object dateFromVariant(DATE date) {
  // Checked first, so the casts and the calendar arithmetic below work on a serial within the
  // supported range.
  if (!vx::runtime::isDateInRange(date)) {
    throw py::value_error("automation date out of range");
  }
  double whole = std::trunc(date);
  // The whole part is the day and the size of the fraction is the time of day, also before the
  // epoch. 1.5 is day 1 with 43200000 ms, noon; -1.25 is day -1 with 21600000 ms, 06:00.
  long long ms = std::llround(std::fabs(date - whole) * kMillisecondsPerDay);
  long serial = static_cast<long>(whole);
  if (ms >= 86400000LL) {  // rounding reached the next midnight
    ms -= 86400000LL;
    serial += date < 0 ? -1 : 1;
  }
  int year, month, day;
  vx::runtime::dateOfSerial(serial, year, month, day);
  // The milliseconds are split by division and remainder: 45296789 gives 12 hours, 34 minutes, 56
  // seconds and 789 ms. Python takes microseconds, hence the final factor of 1000.
  PyObject* dt = PyDateTime_FromDateAndTime(year, month, day, static_cast<int>(ms / 3600000),
                                            static_cast<int>(ms / 60000 % 60),
                                            static_cast<int>(ms / 1000 % 60),
                                            static_cast<int>(ms % 1000) * 1000);
  if (dt == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(dt);
}

void bytesToVariant(const char* data, std::size_t size, VARIANT& out) {
  // The array's length is a 32-bit ULONG; without this check the cast below would silently cut a
  // longer size.
  if (size > 0xFFFFFFFFu) throw py::value_error("bytes too long for an automation array");
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(size));
  if (array == nullptr) throw std::bad_alloc();
  // An empty value still becomes an array, of length zero, and not VT_EMPTY; it has nothing to
  // copy.
  if (size > 0) {
    void* raw = nullptr;
    SafeArrayAccessData(array, &raw);
    std::memcpy(raw, data, size);
    SafeArrayUnaccessData(array);
  }
  out.vt = VT_ARRAY | VT_UI1;
  out.parray = array;
}

// Converts item by item into an array of VARIANTs, so the items may differ in type, and a nested
// list or tuple becomes an array within the array.
void sequenceToVariant(py::sequence seq, VARIANT& out) {
  std::size_t n = py::len(seq);
  SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(n));
  if (array == nullptr) throw std::bad_alloc();
  VARIANT* items = nullptr;
  SafeArrayAccessData(array, reinterpret_cast<void**>(&items));
  try {
    for (std::size_t i = 0; i < n; ++i) toVariant(seq[i], items[i]);
  } catch (...) {
    // An item that cannot be converted ends the whole conversion. The array has to be unlocked
    // before it can be destroyed, and destroying it clears the items already converted. `out` has
    // not been touched, so its owner does not free the array a second time.
    SafeArrayUnaccessData(array);
    SafeArrayDestroy(array);
    throw;
  }
  SafeArrayUnaccessData(array);
  out.vt = VT_ARRAY | VT_VARIANT;
  out.parray = array;
}

class Proxy {
 public:
  // The object must not be null, since classOf calls it at once. Copying a Proxy adds a reference
  // to the object and shares the class information.
  explicit Proxy(Ref<IDispatch> object) : object_(std::move(object)), class_(classOf(object_.get())) {}
  IDispatch* object() const { return object_.get(); }
  ClassInfo& cls() { return *class_; }
  std::shared_ptr<ClassInfo> sharedClass() const { return class_; }

  const Member* find(const std::string& name);
  // Calls member `m` with `positional` arguments and, when kwnames is given,
  // as many keyword values after them in `args` (the vectorcall layout).
  py::object invoke(const Member& m, WORD flags, PyObject* const* args, std::size_t positional,
                    PyObject* kwnames);
  void put(const Member& m, py::handle value);

 private:
  // Declared before class_ on purpose: members are initialised in this order, and class_ is
  // computed from object_.
  Ref<IDispatch> object_;
  std::shared_ptr<ClassInfo> class_;
};

// Writes a new value into `out` without clearing an old one, so `out` must own nothing on entry.
// Where memory is needed, vt is set once the allocation has succeeded; after a failure `out` is
// still VT_EMPTY and can be cleared as usual.
void toVariant(py::handle value, VARIANT& out) {
  VariantInit(&out);
  PyObject* p = value.ptr();
  if (p == Py_None) return;
  // Comes before the integer test because Python's bool is a subclass of int; the other way round,
  // True would be passed as the number 1.
  if (PyBool_Check(p)) {
    out.vt = VT_BOOL;
    out.boolVal = p == Py_True ? VARIANT_TRUE : VARIANT_FALSE;
  } else if (PyLong_Check(p)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(p, &overflow);
    if (overflow == 0) {
      // The smallest type that fits is chosen: 2147483647 goes as VT_I4, 2147483648 as VT_I8, and
      // 2**63, which overflows a signed 64-bit value, as VT_UI8 in the branch below.
      if (v >= INT32_MIN && v <= INT32_MAX) {
        out.vt = VT_I4;
        out.lVal = static_cast<LONG>(v);
      } else {
        out.vt = VT_I8;
        out.llVal = v;
      }
    } else if (overflow > 0) {
      unsigned long long u = PyLong_AsUnsignedLongLong(p);
      // 2**64 - 1 has the same bits as the error result, so only a pending Python error tells a
      // failure from that valid value.
      if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        // Python's own message is replaced by one that speaks of automation values; the exception
        // type remains OverflowError.
        PyErr_Clear();
        PyErr_SetString(PyExc_OverflowError, "int too large for a 64-bit automation value");
        throw py::error_already_set();
      }
      out.vt = VT_UI8;
      out.ullVal = u;
    } else {
      PyErr_SetString(PyExc_OverflowError, "int too small for a 64-bit automation value");
      throw py::error_already_set();
    }
  } else if (PyFloat_Check(p)) {
    out.vt = VT_R8;
    out.dblVal = PyFloat_AS_DOUBLE(p);
  } else if (PyUnicode_Check(p)) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(p, &size);
    if (utf8 == nullptr) throw py::error_already_set();
    // The length is passed along, so a string with embedded zero characters is not cut at the
    // first one.
    out.bstrVal = vx::runtime::utf8ToBstr(std::string_view(utf8, static_cast<std::size_t>(size)));
    if (out.bstrVal == nullptr) throw std::bad_alloc();
    out.vt = VT_BSTR;
  } else if (PyBytes_Check(p)) {
    bytesToVariant(PyBytes_AS_STRING(p), static_cast<std::size_t>(PyBytes_GET_SIZE(p)), out);
  } else if (PyByteArray_Check(p)) {
    bytesToVariant(PyByteArray_AS_STRING(p), static_cast<std::size_t>(PyByteArray_GET_SIZE(p)), out);
  } else if (PyDate_Check(p)) {
    dateToVariant(value, out);
  } else if (py::isinstance<Proxy>(value)) {
    IDispatch* d = value.cast<Proxy&>().object();
    // Clearing the VARIANT releases the object, so the VARIANT needs a reference of its own beside
    // the proxy's.
    d->AddRef();
    out.vt = VT_DISPATCH;
    out.pdispVal = d;
  } else if (PyList_Check(p) || PyTuple_Check(p)) {
    sequenceToVariant(py::reinterpret_borrow<py::sequence>(value), out);
  } else {
    throw py::type_error(std::string("cannot pass a ") + Py_TYPE(p)->tp_name + " to an automation call");
  }
}

py::object arrayFromVariant(SAFEARRAY* array, VARTYPE element) {
  if (array == nullptr) return py::none();
  if (SafeArrayGetDim(array) != 1) throw py::type_error("only one-dimensional automation arrays are read");
  // These starting bounds describe an empty array. The bounds are inclusive and need not start at
  // zero: 1 to 3 gives 3 items, and 0 to -1 gives none.
  LONG low = 0, high = -1;
  SafeArrayGetLBound(array, 1, &low);
  SafeArrayGetUBound(array, 1, &high);
  std::size_t n = high >= low ? static_cast<std::size_t>(high - low + 1) : 0;
  void* raw = nullptr;
  check(SafeArrayAccessData(array, &raw), "SafeArrayAccessData");
  // Unlocks the array on every way out, also when converting an item throws.
  struct Unaccess {
    SAFEARRAY* a;
    ~Unaccess() { SafeArrayUnaccessData(a); }
  } unaccess{array};
  // The bytes are copied into the Python object, so the result does not depend on the array
  // afterwards.
  if (element == VT_UI1) return py::bytes(static_cast<const char*>(raw), n);
  if (element == VT_VARIANT) {
    py::tuple out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = fromVariant(static_cast<VARIANT*>(raw)[i]);
    return out;
  }
  throw py::type_error("automation array of " + vx::runtime::vartypeName(element) + " is not read");
}

// Makes a Python value of its own from `v` and leaves `v` untouched; the caller still has to clear
// it.
py::object fromVariant(const VARIANT& v) {
  if (v.vt & VT_BYREF) {
    // A value passed by reference is first copied into a VARIANT that the holder clears, then
    // converted like any other.
    VariantHolder value;
    check(VariantCopyInd(value.get(), &v), "VariantCopyInd");
    return fromVariant(*value.get());
  }
  if (v.vt & VT_ARRAY) return arrayFromVariant(v.parray, v.vt & VT_TYPEMASK);
  switch (v.vt) {
    case VT_EMPTY:
    case VT_NULL:
      return py::none();
    case VT_I1: return py::int_(static_cast<long>(v.cVal));
    case VT_I2: return py::int_(v.iVal);
    case VT_I4: return py::int_(v.lVal);
    case VT_INT: return py::int_(v.intVal);
    case VT_I8: return py::int_(v.llVal);
    case VT_UI1: return py::int_(v.bVal);
    case VT_UI2: return py::int_(v.uiVal);
    case VT_UI4: return py::int_(v.ulVal);
    case VT_UINT: return py::int_(v.uintVal);
    case VT_UI8: return py::int_(v.ullVal);
    case VT_R4: return py::float_(v.fltVal);
    case VT_R8: return py::float_(v.dblVal);
    // Currency is an integer count of ten-thousandths: 12345 reads as 1.2345.
    case VT_CY: return py::float_(static_cast<double>(v.cyVal.int64) / 10000.0);
    case VT_BOOL: return py::bool_(v.boolVal != VARIANT_FALSE);
    case VT_ERROR: return py::int_(v.scode);
    case VT_DATE: return dateFromVariant(v.date);
    case VT_BSTR: {
      std::u16string_view text = vx::runtime::bstrView(v.bstrVal);
      int byteorder = -1;  // little-endian, no byte-order mark
      // "surrogatepass" lets unpaired surrogates through, which a server's string may contain and
      // strict decoding would refuse. The size is given in bytes, two for each UTF-16 unit.
      PyObject* s = PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text.data()),
                                          static_cast<Py_ssize_t>(text.size() * 2), "surrogatepass",
                                          &byteorder);
      if (s == nullptr) throw py::error_already_set();
      return py::reinterpret_steal<py::object>(s);
    }
    case VT_DISPATCH:
    case VT_UNKNOWN: {
      // An object variable that is set to nothing reads as None.
      if (v.punkVal == nullptr) return py::none();
      Ref<IDispatch> d;
      // QueryInterface returns a reference of its own, which `d` owns, so the proxy outlives the
      // VARIANT that delivered the object.
      if (FAILED(v.punkVal->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(d.out())))) {
        throw py::type_error("the automation object offers no IDispatch");
      }
      return wrapProxy(Proxy(std::move(d)));
    }
    default:
      throw py::type_error("automation value of type " + vx::runtime::vartypeName(v.vt) + " is not read");
  }
}

// ---------------------------------------------------------------- calls

// Arguments of one Invoke, last first, named ones ahead of the positional.
class CallArgs {
 public:
  explicit CallArgs(std::size_t n) : size_(n) {
    // Up to eight arguments stay in the object itself, so an ordinary call allocates no array.
    if (n > kInline) heap_ = std::make_unique<VARIANT[]>(n);
    // All entries start as VT_EMPTY. If converting one argument throws, the destructor can then
    // clear the whole array, the entries not yet reached included.
    for (std::size_t i = 0; i < n; ++i) VariantInit(&data()[i]);
  }
  ~CallArgs() {
    for (std::size_t i = 0; i < size_; ++i) VariantClear(&data()[i]);
  }
  // A copy would hold the same strings and object references, and both destructors would release
  // them.
  CallArgs(const CallArgs&) = delete;
  CallArgs& operator=(const CallArgs&) = delete;
  VARIANT& operator[](std::size_t i) { return data()[i]; }
  VARIANT* data() { return heap_ ? heap_.get() : inline_; }
  UINT size() const { return static_cast<UINT>(size_); }

 private:
  static constexpr std::size_t kInline = 8;
  std::size_t size_;
  VARIANT inline_[kInline];
  std::unique_ptr<VARIANT[]> heap_;
};

// Looks a name up without regard to case and returns null if the object has no such member. With
// type information the table is complete, so a miss ends there; otherwise the object is asked and
// a success is remembered. A failure is not remembered, so the same unknown name asks again.
const Member* Proxy::find(const std::string& name) {
  std::string key = lower(name);
  auto it = class_->members.find(key);
  if (it != class_->members.end()) return &it->second;
  if (class_->fromTypeInfo) return nullptr;
  std::u16string wide = vx::runtime::utf8ToUtf16(name);
  LPOLESTR names[] = {wide.data()};
  DISPID dispid = DISPID_UNKNOWN;
  if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid))) return nullptr;
  // The kind cannot be learned from GetIDsOfNames, so the member stays kUnknown and __getattr__
  // finds out by trying a property read.
  class_->names.push_back(name);
  return &class_->members.emplace(key, Member{dispid, Kind::kUnknown, false, name}).first->second;
}

// Converts the arguments, runs Invoke without the interpreter lock and converts the result. For
// M(1, 2, x=3), `args` is 1, 2, 3 with positional = 2, and the server gets 3, 2, 1 with the
// identifier of x for the first entry.
py::object Proxy::invoke(const Member& m, WORD flags, PyObject* const* args, std::size_t positional,
                         PyObject* kwnames) {
  std::size_t named = kwnames != nullptr ? static_cast<std::size_t>(PyTuple_GET_SIZE(kwnames)) : 0;
  CallArgs values(positional + named);
  DISPID inlineIds[8];
  std::vector<DISPID> heapIds;
  DISPID* namedIds = inlineIds;
  if (named > 8) {
    heapIds.resize(named);
    namedIds = heapIds.data();
  }
  // Named arguments come first in rgvarg, then the positional ones last
  // first; keyword values follow the positional ones in `args`.
  const std::string memberKey = named > 0 ? lower(m.name) + '\0' : std::string();
  for (std::size_t k = 0; k < named; ++k) {
    std::string argName = py::str(PyTuple_GET_ITEM(kwnames, k));
    // The key joins member and argument because the same argument name may have different
    // identifiers in different members. The zero character keeps the halves apart, so "ab" with
    // "c" and "a" with "bc" are different keys.
    std::string key = memberKey + lower(argName);
    auto it = class_->namedArgs.find(key);
    if (it == class_->namedArgs.end()) {
      std::u16string wm = vx::runtime::utf8ToUtf16(m.name), wa = vx::runtime::utf8ToUtf16(argName);
      // GetIDsOfNames takes the member first and its arguments after it, so ids[1] is the
      // argument's identifier.
      LPOLESTR names[] = {wm.data(), wa.data()};
      DISPID ids[2] = {DISPID_UNKNOWN, DISPID_UNKNOWN};
      if (FAILED(object_->GetIDsOfNames(IID_NULL, names, 2, 0, ids)) || ids[1] == DISPID_UNKNOWN) {
        // Worded like Python's own error for an unknown keyword, and raised before the server's
        // member runs.
        throw py::type_error(m.name + "() got an unexpected keyword argument '" + argName + "'");
      }
      it = class_->namedArgs.emplace(key, ids[1]).first;
    }
    // Identifiers and values must share an index: the first `named` entries of rgvarg pair up with
    // rgdispidNamedArgs.
    namedIds[k] = it->second;
    toVariant(args[positional + k], values[k]);
  }
  for (std::size_t i = 0; i < positional; ++i) toVariant(args[positional - 1 - i], values[named + i]);

  DISPPARAMS dp{values.data(), named == 0 ? nullptr : namedIds, values.size(), static_cast<UINT>(named)};
  VARIANT result;
  VariantInit(&result);
  EXCEPINFO excep{};
  UINT argErr = ~0u;
  HRESULT hr;
  {
    // The lock is released for the call alone. It is taken again before the failure is raised or
    // the result converted, since both create Python objects.
    py::gil_scoped_release unlocked;
    hr = object_->Invoke(m.dispid, IID_NULL, 0, flags, &dp, &result, &excep, &argErr);
  }
  if (FAILED(hr)) raiseCallError(hr, excep, argErr, values.size(), m.name);
  // Declared after the failure check and before the conversion: the result is cleared once
  // fromVariant has made its Python value, or when it throws.
  struct Clear {
    VARIANT* v;
    ~Clear() { VariantClear(v); }
  } clear{&result};
  return fromVariant(result);
}

// Assigns a property. The new value travels as a single argument under the reserved identifier
// DISPID_PROPERTYPUT, which automation requires for an assignment. Objects are assigned in the
// same way, and no result is asked for.
void Proxy::put(const Member& m, py::handle value) {
  CallArgs values(1);
  toVariant(value, values[0]);
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS dp{values.data(), &named, 1, 1};
  EXCEPINFO excep{};
  UINT argErr = ~0u;
  HRESULT hr;
  {
    py::gil_scoped_release unlocked;
    hr = object_->Invoke(m.dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &dp, nullptr, &excep, &argErr);
  }
  if (FAILED(hr)) raiseCallError(hr, excep, argErr, 1, m.name);
}

// A method bound to its object, as `obj.Method` gives it: a plain Python
// type with the vectorcall protocol, so that a call costs no more than the
// conversions and the Invoke. It holds the object itself rather than its
// Python proxy: the proxy keeps bound methods in its __dict__, and a
// reference back would make a cycle that the collector cannot see through.
struct BoundMethodObject {
  // Must come first, because the struct is handed to Python as a PyObject* and cast back.
  PyObject_HEAD
  vectorcallfunc vectorcall;
  // Copies that the method owns and boundMethodDealloc deletes. The copied proxy keeps the
  // automation object alive while a bound method is still held.
  Proxy* target;
  Member* member;
};

PyTypeObject* gBoundMethodType = nullptr;

// The entry that Python calls directly with its argument array. No C++ exception may pass into the
// interpreter, so each is turned into a Python error and null is returned. The handler for
// std::exception stands last because the more specific types derive from it.
PyObject* boundMethodCall(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  auto* method = reinterpret_cast<BoundMethodObject*>(self);
  try {
    return method->target
        ->invoke(*method->member, DISPATCH_METHOD, args, static_cast<std::size_t>(PyVectorcall_NARGS(nargsf)),
                 kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0 ? kwnames : nullptr)
        .release()
        .ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  }
  return nullptr;
}

void boundMethodDealloc(PyObject* self) {
  auto* method = reinterpret_cast<BoundMethodObject*>(self);
  // Read before the memory is freed. An instance of a type made at run time holds a reference to
  // that type, which is given back last.
  PyTypeObject* type = Py_TYPE(self);
  {
    // Releasing the object may run the server's final release.
    delete method->target;
    delete method->member;
  }
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* boundMethodRepr(PyObject* self) {
  auto* method = reinterpret_cast<BoundMethodObject*>(self);
  return PyUnicode_FromFormat("<vxauto.BoundMethod %s>", method->member->name.c_str());
}

// PyObject_New leaves the fields beyond the header unset, so all three are assigned before the
// object is handed out. The references in `target` and `member` are borrowed; the method gets
// copies.
py::object makeBoundMethod(const Proxy& target, const Member& member) {
  auto* method = PyObject_New(BoundMethodObject, gBoundMethodType);
  if (method == nullptr) throw py::error_already_set();
  method->vectorcall = &boundMethodCall;
  method->target = new Proxy(target);
  method->member = new Member(member);
  return py::reinterpret_steal<py::object>(reinterpret_cast<PyObject*>(method));
}

// "Name(a, b=None) -> TYPE" and the help string of a bound method's member.
PyObject* boundMethodDoc(PyObject* self, void*) {
  auto* method = reinterpret_cast<BoundMethodObject*>(self);
  // Matched by the stored spelling, which the member and its documentation both take from the type
  // information. Without type information `docs` is empty and the general text below is returned.
  for (const MemberDoc& d : method->target->cls().docs) {
    if (d.name != method->member->name) continue;
    std::string text = d.name + "(";
    for (std::size_t p = 0; p < d.parameters.size(); ++p) {
      text += (p == 0 ? "" : ", ") + d.parameters[p].first + (d.parameters[p].second ? "=None" : "");
    }
    text += ")";
    if (!d.type.empty()) text += " -> " + d.type;
    if (!d.help.empty()) text += "\n\n" + d.help;
    return PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  }
  return PyUnicode_FromString("A method of an automation object.");
}

PyObject* boundMethodName(PyObject* self, void*) {
  auto* method = reinterpret_cast<BoundMethodObject*>(self);
  return PyUnicode_FromStringAndSize(method->member->name.data(),
                                     static_cast<Py_ssize_t>(method->member->name.size()));
}

void createBoundMethodType(py::module_& m) {
  // Static because the type's descriptors keep pointing into these tables after this function
  // returns.
  static PyGetSetDef getset[] = {{"__doc__", &boundMethodDoc, nullptr, nullptr, nullptr},
                                 {"__name__", &boundMethodName, nullptr, nullptr, nullptr},
                                 {nullptr, nullptr, nullptr, nullptr, nullptr}};
  static PyMemberDef members[] = {
      {"__vectorcalloffset__", T_PYSSIZET, offsetof(BoundMethodObject, vectorcall), READONLY, nullptr},
      {nullptr, 0, 0, 0, nullptr}};
  static PyType_Slot slots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(&boundMethodDealloc)},
                                {Py_tp_repr, reinterpret_cast<void*>(&boundMethodRepr)},
                                {Py_tp_call, reinterpret_cast<void*>(&PyVectorcall_Call)},
                                {Py_tp_members, members},
                                {Py_tp_getset, getset},
                                {0, nullptr}};
  static PyType_Spec shape = {"vxauto.BoundMethod", sizeof(BoundMethodObject), 0,
                             Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_VECTORCALL, slots};
  PyObject* type = PyType_FromSpec(&shape);
  if (type == nullptr) throw py::error_already_set();
  gBoundMethodType = reinterpret_cast<PyTypeObject*>(type);
  // add_object takes a reference of its own, so the one from PyType_FromSpec stays with
  // gBoundMethodType.
  m.add_object("BoundMethod", type);
}

// ---------------------------------------------------------------- type libraries

py::object constantsOf(ITypeLib* lib) {
  // All enumerations share this one namespace, without a level for each; if two of them use the
  // same constant name, the later one replaces the earlier.
  py::object ns = py::module_::import("types").attr("SimpleNamespace")();
  for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    // Other kinds of type, such as interfaces and classes, hold no constants for this purpose and
    // are passed over.
    if (FAILED(lib->GetTypeInfoType(i, &kind)) || kind != TKIND_ENUM) continue;
    Ref<ITypeInfo> info;
    check(lib->GetTypeInfo(i, info.out()), "GetTypeInfo");
    TYPEATTR* attr = nullptr;
    check(info->GetTypeAttr(&attr), "GetTypeAttr");
    WORD vars = attr->cVars;
    info->ReleaseTypeAttr(attr);
    for (UINT k = 0; k < vars; ++k) {
      VARDESC* v = nullptr;
      if (FAILED(info->GetVarDesc(k, &v))) continue;
      MEMBERID memid = v->memid;
      // None marks a variable without a constant value, and the test below skips it. The value is
      // converted before ReleaseVarDesc, because lpvarValue belongs to the description.
      py::object value = v->varkind == VAR_CONST && v->lpvarValue != nullptr ? fromVariant(*v->lpvarValue)
                                                                              : py::none();
      info->ReleaseVarDesc(v);
      BstrHolder name;
      if (value.is_none() || FAILED(info->GetDocumentation(memid, name.out(), nullptr, nullptr, nullptr))) {
        continue;
      }
      py::setattr(ns, py::str(vx::runtime::bstrToUtf8(name.get())), value);
    }
  }
  return ns;
}

}  // namespace

namespace {

// Accepts four forms and tries them in this order: a proxy, whose own library is used; a library
// identifier; a path; a registered name. The result holds a reference to the library.
Ref<ITypeLib> loadLibrary(py::handle which) {
  Ref<ITypeLib> lib;
  if (py::isinstance<Proxy>(which)) {
    Ref<ITypeInfo> info;
    check(which.cast<Proxy&>().object()->GetTypeInfo(0, 0, info.out()), "GetTypeInfo");
    check(info->GetContainingTypeLib(lib.out(), nullptr), "GetContainingTypeLib");
    return lib;
  }
  std::string text = py::str(which);
  GUID libid;
  if (vx::runtime::parseGuid(text, libid)) {
    const HRESULT hr = vx::runtime::loadNewestRegTypeLib(libid, 0, lib.out());
    if (hr == TYPE_E_LIBNOTREGISTERED) {
      raiseAutomation(hr, hr, "vxauto", "type library " + text + " is not registered");
    }
    check(hr, "LoadRegTypeLib " + text);
    return lib;
  }
  // Only a slash makes the text a path. A file in the current directory must be written "./name",
  // or it is looked up as a registered name.
  if (text.find('/') != std::string::npos) {
    std::u16string wide = vx::runtime::utf8ToUtf16(text);
    check(LoadTypeLib(wide.c_str(), lib.out()), "LoadTypeLib " + text);
    return lib;
  }
  // A library name: the registered library of that name, highest version.
  if (FAILED(vx::runtime::loadRegTypeLibByName(vx::runtime::utf8ToUtf16(text), 0, lib.out()))) {
    raiseAutomation(TYPE_E_LIBNOTREGISTERED, TYPE_E_LIBNOTREGISTERED, "vxauto",
                    "no registered type library is called " + text);
  }
  return lib;
}

py::object createObject(const std::string& progid) {
  std::u16string wide = vx::runtime::utf8ToUtf16(progid);
  CLSID clsid;
  // A leading brace selects the class identifier form; other text is looked up as a program
  // identifier.
  HRESULT hr = progid.size() > 0 && progid.front() == '{' ? CLSIDFromString(wide.c_str(), &clsid)
                                                           : CLSIDFromProgID(wide.c_str(), &clsid);
  if (FAILED(hr)) raiseAutomation(hr, hr, "vxauto", "no class is registered as " + progid + ": " + hresultText(hr));
  Ref<IDispatch> object;
  {
    // Creating the object may load the server's module and run its code, so other Python threads
    // go on meanwhile. `object` is declared outside the block because it is wrapped after the lock
    // is back.
    py::gil_scoped_release unlocked;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                          reinterpret_cast<void**>(object.out()));
  }
  if (FAILED(hr)) raiseAutomation(hr, hr, "vxauto", "cannot create " + progid + ": " + hresultText(hr));
  return wrapProxy(Proxy(std::move(object)));
}

// An object may offer several IDispatch pointers, but a query for IUnknown must give the same
// address each time, so that address tells whether two proxies stand for one object. The result is
// for comparing and hashing and carries no reference.
IUnknown* identity(IDispatch* d) {
  IUnknown* unknown = nullptr;
  if (FAILED(d->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)))) return d;
  unknown->Release();  // only the address is wanted; the proxy holds the object
  return unknown;
}

// Run in the module's own dictionary at initialisation. The constructor's arguments must keep the
// order that raiseAutomation passes: hresult, code, source, description. In _make_class the empty
// __slots__ keeps the instance layout of DispatchProxy, without which wrapProxy could not change
// an object's __class__.
const char* kPythonSide = R"PY(
class AutomationError(Exception):
    """A failed automation call.

    hresult: the call's HRESULT (DISP_E_EXCEPTION when the server raised).
    code: the server's error code (EXCEPINFO wCode, else its scode), or the
          HRESULT for a failure of the call itself.
    source, description: the server's texts (source "vxauto" for failures of
          the call itself).
    """

    def __init__(self, hresult, code, source, description):
        super().__init__(hresult, code, source, description)
        self.hresult = hresult
        self.code = code
        self.source = source
        self.description = description

    def __str__(self):
        return "%s (source %s, code %d, hresult 0x%08X)" % (
            self.description, self.source, self.code, self.hresult & 0xFFFFFFFF)


import inspect as _inspect


class _Method:
    """A method of an automation object as help() shows it: its parameters
    and its help string. Reading it from an object gives the bound method,
    which the object then keeps."""

    def __init__(self, name, signature, doc):
        self.__name__ = self.__qualname__ = name
        self.__signature__ = signature
        self.__doc__ = doc

    def __get__(self, obj, cls=None):
        if obj is None:
            return self
        return obj.__getattr__(self.__name__)

    def __call__(self, obj, *args, **kwargs):
        return obj.__getattr__(self.__name__)(*args, **kwargs)


def _parameter(name, optional, position):
    try:
        return _inspect.Parameter(name, _inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                  default=None if optional else _inspect.Parameter.empty)
    except ValueError:  # a name Python cannot take (a keyword): its position instead
        return _inspect.Parameter("arg%d" % position, _inspect.Parameter.POSITIONAL_OR_KEYWORD,
                                  default=None if optional else _inspect.Parameter.empty)


def _make_class(base, type_name, members):
    """The class of the proxies of one automation interface: DispatchProxy
    with a documented attribute for each member, so that help() lists them."""
    namespace = {"__slots__": (), "__module__": "vxauto",
                 "__doc__": "Automation interface %s. Optional parameters may be left out." % type_name}
    for name, is_method, readonly, result, parameters, help_text in members:
        if is_method:
            params = [_parameter(p, optional, i + 1) for i, (p, optional) in enumerate(parameters)]
            signature = _inspect.Signature(params, return_annotation=result or _inspect.Signature.empty)
            namespace[name] = _Method(name, signature, help_text)
        else:
            doc = "%s%s. %s" % (result, ", read-only" if readonly else "", help_text)
            # The proxy reads and sets its properties before any class
            # attribute is looked at; these only say what there is.
            namespace[name] = property(lambda self, _name=name: self.__getattr__(_name),
                                       lambda self, value, _name=name: setattr(self, _name, value),
                                       doc=doc.strip())
    return type(type_name or "AutomationObject", (base,), namespace)


class AutomationOverflowError(AutomationError, OverflowError):
    """A value that the declared type of a member cannot hold."""


class AutomationTypeError(AutomationError, TypeError):
    """A value that cannot be coerced to the declared type of a member."""
)PY";

// The Python object of a proxy. An object with type information is of the
// class of its interface (made once per interface by _make_class), whose
// documented attributes help() shows; its members still go through the
// proxy's own lookups.
PyObject* proxyGetattro(PyObject* self, PyObject* name);
// Declared ahead because wrapProxy puts both functions into the slots of the classes it makes.
int proxySetattro(PyObject* self, PyObject* name, PyObject* value);

// Moves the proxy into a new Python object, then switches that object to the class of its
// interface. Wrapping the same automation object twice gives two Python objects, which __eq__
// finds equal.
py::object wrapProxy(Proxy proxy) {
  // Taken before the move, which leaves `proxy` empty.
  std::shared_ptr<ClassInfo> cls = proxy.sharedClass();
  py::object object = py::cast(std::move(proxy));
  if (!cls->fromTypeInfo) return object;
  if (cls->pythonClass == nullptr) {
    py::list members;
    for (const MemberDoc& d : cls->docs) {
      py::list parameters;
      for (const auto& [name, optional] : d.parameters) parameters.append(py::make_tuple(name, optional));
      // The six values must match the order in which _make_class unpacks them.
      members.append(py::make_tuple(d.name, d.kind == Kind::kMethod, d.readOnly, d.type, parameters, d.help));
    }
    py::module_ module = py::module_::import("vxauto");
    // release() gives up ownership without dropping the reference, so the cached class stays alive
    // for as long as the cache itself.
    cls->pythonClass =
        module.attr("_make_class")(module.attr("DispatchProxy"), cls->typeName, members).release().ptr();
    // A class made in Python takes the slots that call __getattr__ and
    // __setattr__; the proxy's own lookups come first here too.
    auto* type = reinterpret_cast<PyTypeObject*>(cls->pythonClass);
    type->tp_getattro = &proxyGetattro;
    type->tp_setattro = &proxySetattro;
    PyType_Modified(type);
  }
  // This assignment passes through proxySetattro, where the leading underscore sends it to
  // Python's generic setter and not to the automation object.
  object.attr("__class__") = py::handle(cls->pythonClass);
  return object;
}

// The attribute lookup of the type before ours: instance dictionary, class
// attributes, then __getattr__.
getattrofunc gProxyGetattro = nullptr;

// Reads a property of a known name straight away; anything else (methods,
// names seen the first time, special names) goes the usual way, which also
// teaches the cache.
PyObject* proxyGetattro(PyObject* self, PyObject* name) {
  if (PyUnicode_CheckExact(name)) {
    try {
      Proxy& proxy = py::handle(self).cast<Proxy&>();
      auto& cache = proxy.cls().propertiesByName;
      auto it = cache.find(name);
      // Reached when this name object has not been seen before. Names starting with an underscore
      // are Python's or the proxy's own and are never looked up in the server from here.
      if (it == cache.end() && PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) != '_') {
        const char* text = PyUnicode_AsUTF8(name);
        if (text == nullptr) return nullptr;
        const Member* member = proxy.find(text);
        // Methods and members of unknown kind are not cached; they fall through to the ordinary
        // lookup, which finds a kept bound method or calls __getattr__.
        if (member != nullptr && member->kind == Kind::kProperty) {
          // The cache compares addresses and not text. Without this reference the string could be
          // freed and its address reused for another name, which would then read the wrong
          // property.
          Py_INCREF(name);
          it = cache.emplace(name, member).first;
        }
      }
      if (it != cache.end()) {
        return proxy.invoke(*it->second, DISPATCH_PROPERTYGET, nullptr, 0, nullptr).release().ptr();
      }
    } catch (const py::cast_error&) {
      // This handler has to precede the one for builtin_exception, which cast_error derives from;
      // otherwise a failed cast would be reported in place of the ordinary lookup.
      PyErr_Clear();  // not one of our proxies: the usual way decides
    } catch (py::error_already_set& e) {
      e.restore();
      return nullptr;
    } catch (const py::builtin_exception& e) {
      e.set_error();
      return nullptr;
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return nullptr;
    }
  }
  return gProxyGetattro(self, name);
}

// The attribute assignment of the type before ours (which runs __setattr__).
setattrofunc gProxySetattro = nullptr;

// Sets a property of a known name straight away, as proxyGetattro reads one.
// Deletions and names starting with "_" are the proxy's own attributes (what
// object.__setattr__ does, which refuses to run under a replaced slot);
// methods and unknown names go the usual way, which refuses them. A property
// that cannot be set is refused by the object, as on the usual way.
int proxySetattro(PyObject* self, PyObject* name, PyObject* value) {
  // A name that is not a string is left to the earlier slot, because the character tests below
  // need one.
  if (!PyUnicode_Check(name)) return gProxySetattro(self, name, value);
  // A null value is how Python asks for a deletion, so `del obj.name` goes to the generic setter
  // too and never reaches the server.
  if (value == nullptr || (PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) == '_')) {
    return PyObject_GenericSetAttr(self, name, value);
  }
  if (PyUnicode_CheckExact(name)) {
    try {
      Proxy& proxy = py::handle(self).cast<Proxy&>();
      auto& cache = proxy.cls().propertiesByName;
      auto it = cache.find(name);
      if (it == cache.end()) {
        const char* text = PyUnicode_AsUTF8(name);
        if (text == nullptr) return -1;
        const Member* member = proxy.find(text);
        // Uses the same cache as reading, so a property that was read first is assigned without
        // another lookup, and the reverse.
        if (member != nullptr && member->kind == Kind::kProperty) {
          Py_INCREF(name);
          it = cache.emplace(name, member).first;
        }
      }
      if (it != cache.end()) {
        // Errors from the server become the pending Python error in the handlers below, with -1 as
        // the slot's failure value.
        proxy.put(*it->second, value);
        return 0;
      }
    } catch (const py::cast_error&) {
      PyErr_Clear();  // not one of our proxies: the usual way decides
    } catch (py::error_already_set& e) {
      e.restore();
      return -1;
    } catch (const py::builtin_exception& e) {
      e.set_error();
      return -1;
    } catch (const std::bad_alloc&) {
      PyErr_NoMemory();
      return -1;
    }
  }
  return gProxySetattro(self, name, value);
}

}  // namespace

PYBIND11_MODULE(vxauto, m) {
  m.doc() = "Client of the automation runtime: create automation objects and call them.";
  // Must run before a date is converted: the PyDateTime macros read a table that this import fills
  // in, separately for each source that uses them.
  PyDateTime_IMPORT;
  if (PyDateTimeAPI == nullptr) throw py::error_already_set();

  // Defines the exception classes fetched next and _make_class, which wrapProxy uses later, so it
  // comes before anything that could raise or wrap.
  py::exec(kPythonSide, m.attr("__dict__"));
  gAutomationError = m.attr("AutomationError");
  gOverflowError = m.attr("AutomationOverflowError");
  gTypeError = m.attr("AutomationTypeError");

  createBoundMethodType(m);

  // dynamic_attr gives each proxy a __dict__, which is where __getattr__ keeps the bound methods.
  auto proxyClass = py::class_<Proxy>(m, "DispatchProxy", py::dynamic_attr(),
                    "An automation object: attributes are its properties and methods.")
      .def("__getattr__",
           [](py::object self, const std::string& name) -> py::object {
             Proxy& proxy = self.cast<Proxy&>();
             // Python and its tools probe objects for many double-underscore names. These are
             // answered with an AttributeError at once, without asking the server.
             const Member* member = name.rfind("__", 0) == 0 ? nullptr : proxy.find(name);
             if (member == nullptr) {
               throw py::attribute_error("'" + (proxy.cls().typeName.empty() ? "automation object"
                                                                              : proxy.cls().typeName) +
                                         "' has no member '" + name + "'");
             }
             if (member->kind == Kind::kMethod) {
               py::object method = makeBoundMethod(proxy, *member);
               // Later lookups find it without coming here.
               self.attr("__dict__")[py::str(name)] = method;
               return method;
             }
             if (member->kind == Kind::kProperty) {
               return proxy.invoke(*member, DISPATCH_PROPERTYGET, nullptr, 0, nullptr);
             }
             // Without type information a name may be either: a get that the
             // member refuses for want of arguments makes it a method.
             try {
               return proxy.invoke(*member, DISPATCH_PROPERTYGET, nullptr, 0, nullptr);
             } catch (py::error_already_set& e) {
               // Errors that do not come from an automation call carry no hresult and are passed
               // on as they are.
               if (!e.matches(gAutomationError)) throw;
               long hr = e.value().attr("hresult").cast<long>();
               // These three codes say that the member is no property or wants arguments. Any
               // other failure is a real error of the property read and is raised.
               if (hr != DISP_E_MEMBERNOTFOUND && hr != DISP_E_BADPARAMCOUNT && hr != DISP_E_PARAMNOTOPTIONAL) {
                 throw;
               }
               // Not kept in __dict__, so each access by name tries the property read again before
               // it yields a method.
               return makeBoundMethod(proxy, *member);
             }
           })
      .def("__setattr__",
           [](py::object self, const std::string& name, py::object value) {
             if (name.rfind("_", 0) == 0) {
               py::module_::import("builtins").attr("object").attr("__setattr__")(self, name, value);
               return;
             }
             Proxy& proxy = self.cast<Proxy&>();
             const Member* member = proxy.find(name);
             if (member == nullptr) throw py::attribute_error("no member '" + name + "' to set");
             if (member->kind == Kind::kMethod) throw py::attribute_error("'" + name + "' is a method");
             proxy.put(*member, value);
           })
      .def("__dir__",
           [](Proxy& self) {
             // A copy, because the list belongs to the class information that other proxies of the
             // interface share.
             std::vector<std::string> names = self.cls().names;
             std::sort(names.begin(), names.end());
             return names;
           })
      .def("__repr__",
           [](Proxy& self) {
             char address[32];
             std::snprintf(address, sizeof address, "%p", static_cast<void*>(self.object()));
             return "<vxauto.DispatchProxy " + (self.cls().typeName.empty() ? "object" : self.cls().typeName) +
                    " at " + address + ">";
           })
      .def("__eq__",
           [](Proxy& self, py::object other) {
             return py::isinstance<Proxy>(other) &&
                    identity(self.object()) == identity(other.cast<Proxy&>().object());
           })
      .def("__hash__", [](Proxy& self) { return reinterpret_cast<std::uintptr_t>(identity(self.object())); });
  {
    // Done after the methods are defined: defining __getattr__ and __setattr__ sets these slots,
    // so saving them earlier would miss both, and replacing them earlier would be undone.
    // PyType_Modified drops what Python has cached about the type.
    auto* type = reinterpret_cast<PyTypeObject*>(proxyClass.ptr());
    gProxyGetattro = type->tp_getattro;
    type->tp_getattro = &proxyGetattro;
    gProxySetattro = type->tp_setattro;
    type->tp_setattro = &proxySetattro;
    PyType_Modified(type);
  }

  m.def("Dispatch", &createObject, py::arg("progid"),
        "Creates the object registered under `progid` (or a \"{CLSID}\") and returns its proxy.");
  m.attr("CreateObject") = m.attr("Dispatch");
  m.def(
      "constants", [](py::object typelib) { return constantsOf(loadLibrary(typelib).get()); },
      py::arg("typelib"),
      "The constants of every enumeration of a type library as attributes. `typelib` is an "
      "object's proxy, a registered library's name or \"{LIBID}\", or a file path.");
  m.def(
      "free_unused_libraries", [] { CoFreeUnusedLibraries(); },
      "Unloads the server modules that no longer have objects.");
  m.def("_is_module_loaded", &vx::runtime::isModuleLoaded, py::arg("path"));

  struct Named {
    const char* name;
    HRESULT value;
  };
  // The first entry spells out its type so that the compiler can deduce the list; the braces after
  // it follow suit.
  for (Named c : {Named{"S_OK", S_OK}, {"DISP_E_EXCEPTION", DISP_E_EXCEPTION},
                  {"DISP_E_TYPEMISMATCH", DISP_E_TYPEMISMATCH}, {"DISP_E_OVERFLOW", DISP_E_OVERFLOW},
                  {"DISP_E_UNKNOWNNAME", DISP_E_UNKNOWNNAME}, {"DISP_E_MEMBERNOTFOUND", DISP_E_MEMBERNOTFOUND},
                  {"DISP_E_BADPARAMCOUNT", DISP_E_BADPARAMCOUNT},
                  {"DISP_E_PARAMNOTOPTIONAL", DISP_E_PARAMNOTOPTIONAL},
                  {"DISP_E_PARAMNOTFOUND", DISP_E_PARAMNOTFOUND}, {"CO_E_CLASSSTRING", CO_E_CLASSSTRING},
                  {"REGDB_E_CLASSNOTREG", REGDB_E_CLASSNOTREG},
                  {"TYPE_E_LIBNOTREGISTERED", TYPE_E_LIBNOTREGISTERED},
                  {"CTL_E_SETNOTSUPPORTED", static_cast<HRESULT>(0x800A017Fu)}}) {
    // Exported as signed numbers, the form that AutomationError.hresult has, so the two compare
    // directly: 0x800A017F appears as -2146827905.
    m.attr(c.name) = c.value;
  }
}
