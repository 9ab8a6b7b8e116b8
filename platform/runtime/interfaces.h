// The runtime's interfaces: IUnknown, IDispatch, IClassFactory and the read
// side of type information (ITypeLib, ITypeInfo), with their standard
// identifiers, records and constants.
//
// Each interface is an abstract class whose virtual functions come in the
// standard order, so that an object written against these declarations has
// the standard table layout. Rules every implementation keeps:
//  - QueryInterface answers IID_IUnknown with the same pointer every time and
//    AddRef's what it hands out; E_NOINTERFACE (and *ppv = nullptr) otherwise.
//  - AddRef/Release are thread-safe; the value they return is for
//    diagnostics only.
//  - Out-parameter strings (BSTR) and interfaces belong to the caller, which
//    frees or releases them; arguments stay the caller's.
//  - Records handed out by ITypeInfo (TYPEATTR, FUNCDESC, VARDESC) and
//    ITypeLib (TLIBATTR) are returned through the matching Release* call.
#pragma once

#include <atomic>

#include "platform/registry/base_types.h"
#include "platform/runtime/dispatch_types.h"
#include "platform/runtime/guid.h"
#include "platform/runtime/hresult.h"
#include "platform/runtime/variant.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

#define STDMETHODCALLTYPE
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

constexpr IID IID_ITypeInfo = {0x00020401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeLib = {0x00020402, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
constexpr IID IID_ITypeComp = {0x00020403, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct ITypeInfo;
struct ITypeLib;
struct ITypeComp;  // name binding; not offered by this runtime (GetTypeComp: E_NOTIMPL)

// The root of every interface: identity and reference counting.
struct IUnknown {
  // Hands out the interface `riid` of this object in *ppvObject (AddRef'd).
  // Returns S_OK, E_NOINTERFACE, or E_POINTER when ppvObject is nullptr.
  virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  // The object destroys itself when the last reference goes.
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;  // objects are destroyed through Release only
};
typedef IUnknown* LPUNKNOWN;

// Late-bound access to an object's members by dispatch identifier.
struct IDispatch : IUnknown {
  // *pctinfo = 1 when the object offers type information, else 0.
  virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
  // The type information of the object's dispatch interface (iTInfo 0).
  // DISP_E_BADINDEX for any other index.
  virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  // Maps a member name (rgszNames[0]) and the names of its parameters
  // (rgszNames[1..]) to dispatch identifiers, ignoring case. Unknown names get
  // DISPID_UNKNOWN and the call returns DISP_E_UNKNOWNNAME; riid must be
  // IID_NULL (else DISP_E_UNKNOWNINTERFACE).
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                DISPID* rgDispId) = 0;
  // Calls member `dispIdMember` as a method, property get or property put
  // (wFlags). Arguments arrive last-first in pDispParams->rgvarg, named ones
  // first. On DISP_E_EXCEPTION, *pExcepInfo describes the failure; on a type
  // or count failure of one argument, *puArgErr is its index in rgvarg.
  virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                         DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                         UINT* puArgErr) = 0;

 protected:
  ~IDispatch() = default;
};
typedef IDispatch* LPDISPATCH;

// The class object of a creatable class.
struct IClassFactory : IUnknown {
  // A new object of the class, its interface `riid` in *ppvObject.
  // CLASS_E_NOAGGREGATION when pUnkOuter is not nullptr; E_OUTOFMEMORY;
  // E_NOINTERFACE when the object lacks `riid`.
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  // fLock TRUE keeps the server loaded until a matching FALSE call.
  virtual HRESULT LockServer(BOOL fLock) = 0;

 protected:
  ~IClassFactory() = default;
};
typedef IClassFactory* LPCLASSFACTORY;

// ---------------------------------------------------------------- type information

typedef DWORD HREFTYPE;
typedef LONG DISPID;

enum TYPEKIND {
  TKIND_ENUM = 0,
  TKIND_RECORD = 1,
  TKIND_MODULE = 2,
  TKIND_INTERFACE = 3,
  TKIND_DISPATCH = 4,
  TKIND_COCLASS = 5,
  TKIND_ALIAS = 6,
  TKIND_UNION = 7,
  TKIND_MAX = 8,
};

// The platform a library was registered for; the values are the standard
// ones for 32-bit and 64-bit code. This runtime registers SYS_64BIT.
enum SYSKIND {
  SYS_32BIT = 1,
  SYS_64BIT = 3,
};

enum INVOKEKIND {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND {
  FUNC_VIRTUAL = 0,
  FUNC_PUREVIRTUAL = 1,
  FUNC_NONVIRTUAL = 2,
  FUNC_STATIC = 3,
  FUNC_DISPATCH = 4,
};

enum CALLCONV {
  CC_FASTCALL = 0,
  CC_CDECL = 1,
  CC_STDCALL = 4,
};

enum VARKIND {
  VAR_PERINSTANCE = 0,
  VAR_STATIC = 1,
  VAR_CONST = 2,
  VAR_DISPATCH = 3,
};

enum DESCKIND {
  DESCKIND_NONE = 0,
  DESCKIND_FUNCDESC = 1,
  DESCKIND_VARDESC = 2,
  DESCKIND_TYPECOMP = 3,
  DESCKIND_IMPLICITAPPOBJ = 4,
};

constexpr MEMBERID MEMBERID_NIL = DISPID_UNKNOWN;

constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
constexpr WORD TYPEFLAG_FLICENSED = 0x4;
constexpr WORD TYPEFLAG_FPREDECLID = 0x8;
constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
constexpr WORD TYPEFLAG_FCONTROL = 0x20;
constexpr WORD TYPEFLAG_FDUAL = 0x40;
constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
constexpr WORD TYPEFLAG_FAGGREGATABLE = 0x400;
constexpr WORD TYPEFLAG_FREPLACEABLE = 0x800;
constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
constexpr WORD FUNCFLAG_FSOURCE = 0x2;
constexpr WORD FUNCFLAG_FBINDABLE = 0x4;
constexpr WORD FUNCFLAG_FREQUESTEDIT = 0x8;
constexpr WORD FUNCFLAG_FDISPLAYBIND = 0x10;
constexpr WORD FUNCFLAG_FDEFAULTBIND = 0x20;
constexpr WORD FUNCFLAG_FHIDDEN = 0x40;

constexpr WORD VARFLAG_FREADONLY = 0x1;
constexpr WORD VARFLAG_FSOURCE = 0x2;
constexpr WORD VARFLAG_FBINDABLE = 0x4;
constexpr WORD VARFLAG_FREQUESTEDIT = 0x8;
constexpr WORD VARFLAG_FDISPLAYBIND = 0x10;
constexpr WORD VARFLAG_FDEFAULTBIND = 0x20;
constexpr WORD VARFLAG_FHIDDEN = 0x40;

constexpr USHORT PARAMFLAG_NONE = 0x0;
constexpr USHORT PARAMFLAG_FIN = 0x1;
constexpr USHORT PARAMFLAG_FOUT = 0x2;
constexpr USHORT PARAMFLAG_FLCID = 0x4;
constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
constexpr USHORT PARAMFLAG_FOPT = 0x10;
constexpr USHORT PARAMFLAG_FHASDEFAULT = 0x20;

constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;

constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
constexpr WORD LIBFLAG_FCONTROL = 0x2;
constexpr WORD LIBFLAG_FHIDDEN = 0x4;
constexpr WORD LIBFLAG_FHASDISKIMAGE = 0x8;

struct ARRAYDESC;

// The type of a parameter, result or variable. This runtime's libraries only
// use plain variant types (VT_I4, VT_BSTR, VT_VARIANT, VT_DISPATCH,
// VT_ARRAY|VT_UI1 ...), so `lptdesc`, `lpadesc` and `hreftype` stay unused.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;
    ARRAYDESC* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};

struct PARAMDESCEX;
struct PARAMDESC {
  PARAMDESCEX* pparamdescex;  // default values: not used here (nullptr)
  USHORT wParamFlags;         // PARAMFLAG_*
};

struct IDLDESC {
  ULONG_PTR dwReserved;
  USHORT wIDLFlags;
};

struct ELEMDESC {
  TYPEDESC tdesc;
  union {
    IDLDESC idldesc;
    PARAMDESC paramdesc;
  };
};

struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  IDLDESC idldescType;
};
typedef TYPEATTR* LPTYPEATTR;

struct FUNCDESC {
  MEMBERID memid;
  SCODE* lprgscode;
  ELEMDESC* lprgelemdescParam;  // cParams entries
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;  // -1 would mean a trailing SAFEARRAY of variants; not used
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;  // the result; VT_EMPTY for none
  WORD wFuncFlags;
};
typedef FUNCDESC* LPFUNCDESC;

struct VARDESC {
  MEMBERID memid;
  LPOLESTR lpstrSchema;
  union {
    ULONG oInst;
    VARIANT* lpvarValue;  // VAR_CONST: the constant's value
  };
  ELEMDESC elemdescVar;
  WORD wVarFlags;
  VARKIND varkind;
};
typedef VARDESC* LPVARDESC;

struct TLIBATTR {
  GUID guid;
  LCID lcid;
  SYSKIND syskind;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  WORD wLibFlags;
};
typedef TLIBATTR* LPTLIBATTR;

// The description of one type of a type library: an enumeration (its
// constants are VAR_CONST variables), a dispatch interface (properties are
// VAR_DISPATCH variables, methods FUNC_DISPATCH functions) or a class (its
// interfaces are implemented types).
struct ITypeInfo : IUnknown {
  virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
  // Function `index` (0..cFuncs-1); TYPE_E_ELEMENTNOTFOUND beyond.
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
  // Variable `index` (0..cVars-1); TYPE_E_ELEMENTNOTFOUND beyond.
  virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
  // The member's name, then its parameters' names, at most cMaxNames.
  virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames,
                           UINT* pcNames) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
  // As IDispatch::GetIDsOfNames (case-insensitive, DISP_E_UNKNOWNNAME).
  virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
  // For a dispatch interface: IDispatch::Invoke on pvInstance (an IDispatch*).
  virtual HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                         VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
  // Name, help string, help context and help file of the type
  // (memid MEMBERID_NIL) or of a member; any out pointer may be nullptr.
  virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID memid, INVOKEKIND invKind, BSTR* pBstrDllName,
                              BSTR* pBstrName, WORD* pwOrdinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT AddressOfMember(MEMBERID memid, INVOKEKIND invKind, PVOID* ppv) = 0;
  virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) = 0;
  virtual HRESULT GetMops(MEMBERID memid, BSTR* pBstrMops) = 0;
  virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
  virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;

 protected:
  ~ITypeInfo() = default;
};
typedef ITypeInfo* LPTYPEINFO;

// A type library: its attributes and its types.
struct ITypeLib : IUnknown {
  virtual UINT GetTypeInfoCount() = 0;
  // TYPE_E_ELEMENTNOTFOUND for an index beyond the count.
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) = 0;
  // The interface or class with identifier `guid`; TYPE_E_ELEMENTNOTFOUND.
  virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) = 0;
  virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
  virtual HRESULT GetTypeComp(ITypeComp** ppTComp) = 0;
  // As ITypeInfo::GetDocumentation; index -1 is the library itself.
  virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                   DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
  // *pfName = TRUE when szNameBuf names a type or member (any case); the
  // buffer then receives the name's stored spelling.
  virtual HRESULT IsName(LPOLESTR szNameBuf, ULONG lHashVal, BOOL* pfName) = 0;
  // Up to *pcFound types holding a type or member called szNameBuf; *pcFound
  // becomes the number found.
  virtual HRESULT FindName(LPOLESTR szNameBuf, ULONG lHashVal, ITypeInfo** ppTInfo,
                           MEMBERID* rgMemId, USHORT* pcFound) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;

 protected:
  ~ITypeLib() = default;
};
typedef ITypeLib* LPTYPELIB;

#endif  // _WIN32

namespace vx::runtime {

// The IUnknown part of an object that offers one interface besides IUnknown:
// QueryInterface answers IID_IUnknown and `kInterfaceId` with the same
// pointer, the count starts at 1 (the creator's reference) and is atomic, and
// the last Release deletes the Derived object. Thread-safety: as IUnknown.
// REQUIRES: Derived is final and derives from this class.
template <class Derived, class Interface, const IID& kInterfaceId>
class SingleInterfaceObject : public Interface {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, kInterfaceId)) {
      *ppv = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  SingleInterfaceObject() = default;
  ~SingleInterfaceObject() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

}  // namespace vx::runtime
