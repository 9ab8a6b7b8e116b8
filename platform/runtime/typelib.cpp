/*
 * Parses a binary type library image into plain data, serves that data through ITypeLib and
 * ITypeInfo, and finds, registers and unregisters libraries in the registry. A lookup in the
 * registry resolves version and locale to a path; LoadTypeLib reads that file, or the section
 * embedded in a module; loadTypeLibFromMemory parses the bytes and wraps the result. The parsed
 * data does not change afterwards, so the COM objects read it without locks. A type object refers
 * to its record by index and holds a reference on the library to keep that record alive.
 */
#include "platform/runtime/typelib.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "platform/runtime/activation.h"
#include "platform/runtime/text.h"

namespace vx::runtime {
namespace {

// The first four bytes of a library image. LoadTypeLib also uses them to tell a bare library file
// from a module that embeds one.
constexpr char kMagic[4] = {'V', 'X', 'T', 'L'};
// An image with another number is refused with TYPE_E_UNSUPFORMAT before its records are read, so
// a change to the record layout needs a new number.
constexpr WORD kFormatVersion = 1;
constexpr char kSectionName[] = ".vxtypelib";

// Parameters keep their file order, and the order matters: GetIDsOfNames hands out a parameter's
// position as its id.
struct ParamData {
  std::u16string name;
  VARTYPE vt = VT_EMPTY;
  USHORT flags = 0;
};

// memid need not be unique within a type, since the get and the put of a property may share one.
// Lookups by memid take the first match in file order.
struct FuncData {
  MEMBERID memid = 0;
  INVOKEKIND invkind = INVOKE_FUNC;
  WORD flags = 0;
  VARTYPE resultVt = VT_EMPTY;
  std::u16string name, help;
  std::vector<ParamData> params;
};

// value is read and used for VAR_CONST alone; for VAR_DISPATCH it stays 0.
struct VarData {
  MEMBERID memid = 0;
  VARKIND kind = VAR_DISPATCH;
  WORD flags = 0;
  VARTYPE vt = VT_EMPTY;
  std::u16string name, help;
  LONG value = 0;
};

// typeIndex points into LibraryData::types. parseLibrary accepts it only when it names a dispatch
// interface, and it doubles as the HREFTYPE handle given to callers.
struct ImplData {
  UINT typeIndex = 0;
  INT flags = 0;
};

// A type's position in LibraryData::types is its identity: type objects, implemented-type entries
// and reference handles all hold that index.
struct TypeData {
  TYPEKIND kind = TKIND_ENUM;
  GUID guid = GUID_NULL;
  WORD flags = 0;
  std::u16string name, help;
  std::vector<FuncData> funcs;
  std::vector<VarData> vars;
  std::vector<ImplData> impls;
};

// Filled by parseLibrary, then moved into a TypeLibrary. References and pointers into these
// vectors are used from then on, so they must not be resized or reordered after loading.
struct LibraryData {
  GUID guid = GUID_NULL;
  WORD major = 0, minor = 0;
  LCID lcid = 0;
  WORD flags = 0;
  std::u16string name, help;
  std::vector<TypeData> types;
};

// Reads little-endian fields, refusing to read past the end: every length
// comes from the file and is checked before use.
class Reader {
 public:
  // Borrows the bytes: the caller keeps them alive and unchanged while reading.
  Reader(const unsigned char* data, std::size_t size) : p_(data), end_(data + size) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return p_ == end_; }

  // Once a read fails, ok_ stays false and later reads return zero without moving, so a caller can
  // read a run of fields and test ok() once at the end.
  template <class T>
  T get() {
    T value{};
    if (!ok_ || static_cast<std::size_t>(end_ - p_) < sizeof(T)) {
      ok_ = false;
      return value;
    }
    // memcpy, because p_ need not be aligned for T: a one-byte kind field can leave the next DWORD
    // at an odd address.
    std::memcpy(&value, p_, sizeof(T));
    p_ += sizeof(T);
    return value;
  }

  // Read field by field as 4 + 2 + 2 + 8 bytes, so the 16 bytes in the file do not depend on how
  // the struct is laid out.
  GUID guid() {
    GUID g{};
    g.Data1 = get<DWORD>();
    g.Data2 = get<WORD>();
    g.Data3 = get<WORD>();
    for (BYTE& b : g.Data4) b = get<BYTE>();
    return g;
  }

  // A text is a 32-bit count followed by that many UTF-8 bytes, without a terminator. The count is
  // in bytes: a two-byte character is stored with length 2 and gives one UTF-16 unit.
  std::u16string text() {
    DWORD length = get<DWORD>();
    if (!ok_ || static_cast<std::size_t>(end_ - p_) < length) {
      ok_ = false;
      return {};
    }
    std::u16string out = utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(p_), length));
    p_ += length;
    return out;
  }

  // A count of records each at least `minSize` bytes long; a count the rest
  // of the data cannot hold fails here, before anything is allocated for it.
  DWORD count(std::size_t minSize) {
    DWORD n = get<DWORD>();
    // Dividing the rest, rather than multiplying n, cannot overflow. With 100 bytes left and
    // records of 39, 100 / 39 is 2, so a count of 3 fails.
    if (ok_ && n > remaining() / minSize) ok_ = false;
    // Zero after a failure makes the caller's resize and loop do nothing.
    return ok_ ? n : 0;
  }

  // Bytes not read yet.
  std::size_t remaining() const { return static_cast<std::size_t>(end_ - p_); }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  bool ok_ = true;
};

// Fills lib in file order: the header, then for each type its functions, variables and implemented
// types. The fields carry no tags, so the order of these reads is the format itself, and swapping
// two of them misreads what follows. On failure lib may be partly filled and must be thrown away,
// as loadTypeLibFromMemory does.
HRESULT parseLibrary(const unsigned char* data, std::size_t size, LibraryData& lib) {
  // Eight bytes cover the magic, the format number and the word after it, so the next two reads
  // cannot run out of data.
  if (size < 8 || std::memcmp(data, kMagic, 4) != 0) return TYPE_E_CANTLOADLIBRARY;
  Reader r(data + 4, size - 4);
  WORD format = r.get<WORD>();
  // The value is not used, but it must be read to keep the following fields in place.
  r.get<WORD>();
  if (format != kFormatVersion) return TYPE_E_UNSUPFORMAT;
  lib.guid = r.guid();
  lib.major = r.get<WORD>();
  lib.minor = r.get<WORD>();
  lib.lcid = r.get<DWORD>();
  lib.flags = r.get<WORD>();
  lib.name = r.text();
  lib.help = r.text();
  // The smallest type record: kind 1, GUID 16, flags 2, two text lengths 8 and three counts 12,
  // which makes 39 bytes.
  DWORD typeCount = r.count(1 + 16 + 2 + 8 + 12);
  lib.types.resize(typeCount);
  for (TypeData& t : lib.types) {
    BYTE kind = r.get<BYTE>();
    // TKIND_ENUM is 0, the value a read past the end returns, so cut-off data passes this test and
    // is caught by the ok() tests further down.
    if (kind != TKIND_ENUM && kind != TKIND_DISPATCH && kind != TKIND_COCLASS) return TYPE_E_INVDATAREAD;
    t.kind = static_cast<TYPEKIND>(kind);
    t.guid = r.guid();
    t.flags = r.get<WORD>();
    t.name = r.text();
    t.help = r.text();
    DWORD funcCount = r.get<DWORD>();
    DWORD varCount = r.get<DWORD>();
    DWORD implCount = r.get<DWORD>();
    // Each function takes at least 19 bytes, each variable 17, each
    // implemented type 6: counts beyond what is left are damage.
    // Counts are checked against the bytes still unread, so a damaged count
    // fails before anything is allocated for it.
    if (!r.ok() || funcCount > r.remaining() / 19 || varCount > r.remaining() / 17 ||
        implCount > r.remaining() / 6) {
      return TYPE_E_INVDATAREAD;
    }
    // GetTypeAttr reports these counts as WORD, where 65536 would turn into 0.
    if (funcCount > 0xFFFF || varCount > 0xFFFF || implCount > 0xFFFF) return TYPE_E_SIZETOOBIG;
    t.funcs.resize(funcCount);
    for (FuncData& f : t.funcs) {
      f.memid = r.get<LONG>();
      BYTE invkind = r.get<BYTE>();
      // A record names exactly one kind, although the values are bits: 2 (get) passes, 6 (get with
      // put) does not. The 0 returned by a read past the end is refused as well.
      if (invkind != INVOKE_FUNC && invkind != INVOKE_PROPERTYGET && invkind != INVOKE_PROPERTYPUT &&
          invkind != INVOKE_PROPERTYPUTREF) {
        return TYPE_E_INVDATAREAD;
      }
      f.invkind = static_cast<INVOKEKIND>(invkind);
      f.flags = r.get<WORD>();
      f.resultVt = r.get<VARTYPE>();
      f.name = r.text();
      f.help = r.text();
      WORD paramCount = r.get<WORD>();
      // A parameter takes at least 8 bytes: text length 4, type 2 and flags 2. Testing before the
      // resize keeps the memory used in proportion to the bytes present.
      if (!r.ok() || paramCount > r.remaining() / 8) return TYPE_E_INVDATAREAD;
      f.params.resize(paramCount);
      for (ParamData& p : f.params) {
        p.name = r.text();
        p.vt = r.get<VARTYPE>();
        p.flags = r.get<USHORT>();
      }
    }
    t.vars.resize(varCount);
    for (VarData& v : t.vars) {
      v.memid = r.get<LONG>();
      BYTE kindByte = r.get<BYTE>();
      if (kindByte != VAR_CONST && kindByte != VAR_DISPATCH) return TYPE_E_INVDATAREAD;
      v.kind = static_cast<VARKIND>(kindByte);
      v.flags = r.get<WORD>();
      v.vt = r.get<VARTYPE>();
      v.name = r.text();
      v.help = r.text();
      // The file holds a value for constants alone; reading one for a VAR_DISPATCH would shift
      // everything after it.
      if (v.kind == VAR_CONST) v.value = r.get<LONG>();
    }
    t.impls.resize(implCount);
    for (ImplData& i : t.impls) {
      i.typeIndex = r.get<DWORD>();
      i.flags = r.get<WORD>();
    }
    // Stops at the first damaged type instead of going on with zeroed fields.
    if (!r.ok()) return TYPE_E_INVDATAREAD;
  }
  // Left-over bytes mean that counts and content disagree, so the size passed in must be exact,
  // without padding.
  if (!r.ok() || !r.atEnd()) return TYPE_E_INVDATAREAD;
  // A second pass, because an entry may point to a type that comes later in the file.
  for (const TypeData& t : lib.types) {
    for (const ImplData& i : t.impls) {
      if (i.typeIndex >= lib.types.size() || lib.types[i.typeIndex].kind != TKIND_DISPATCH) {
        return TYPE_E_INVDATAREAD;
      }
    }
  }
  return S_OK;
}

// The length is passed explicitly, so an empty text gives an empty BSTR, and a null result means
// that memory ran out.
BSTR allocBstr(const std::u16string& s) {
  return SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
}

class TypeLibrary;

// A view of one type. It copies none of the type's data and reaches it through lib_ and index_.
// GetTypeInfo makes a new object on each successful call, so two requests for the same type give
// different pointers.
class TypeInformation final : public SingleInterfaceObject<TypeInformation, ITypeInfo, IID_ITypeInfo> {
 public:
  TypeInformation(TypeLibrary* lib, UINT index);
  ~TypeInformation();

  HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
  // Binding through ITypeComp is not offered. The output is still cleared, so a caller that
  // ignores the result finds null rather than a stray pointer.
  HRESULT GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp != nullptr) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
  HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) override;
  HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
  // The handle given out is the type's index in the library, the value GetRefTypeInfo expects
  // back.
  HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override {
    if (pRefType == nullptr) return E_INVALIDARG;
    if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pRefType = type().impls[index].typeIndex;
    return S_OK;
  }
  HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override {
    if (pImplTypeFlags == nullptr) return E_INVALIDARG;
    if (index >= type().impls.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pImplTypeFlags = type().impls[index].flags;
    return S_OK;
  }
  HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
  // pvInstance must be an IDispatch pointer, since the cast from void* cannot check it. The
  // object's own Invoke does the work, with locale 0; nothing here compares the arguments with the
  // type's description.
  HRESULT Invoke(PVOID pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams,
                 VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override {
    if (pvInstance == nullptr) return E_INVALIDARG;
    if (type().kind != TKIND_DISPATCH) return TYPE_E_WRONGTYPEKIND;
    return static_cast<IDispatch*>(pvInstance)
        ->Invoke(memid, IID_NULL, 0, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
  }
  HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                           DWORD* pdwHelpContext, BSTR* pBstrHelpFile) override;
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName,
                      WORD* pwOrdinal) override {
    // No type of this runtime's libraries is a module of exported functions.
    if (pBstrDllName != nullptr) *pBstrDllName = nullptr;
    if (pBstrName != nullptr) *pBstrName = nullptr;
    if (pwOrdinal != nullptr) *pwOrdinal = 0;
    return TYPE_E_BADMODULEKIND;
  }
  HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override;
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, PVOID* ppv) override {
    if (ppv != nullptr) *ppv = nullptr;
    return TYPE_E_BADMODULEKIND;
  }
  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) override;
  HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override {
    if (pBstrMops == nullptr) return E_INVALIDARG;
    *pBstrMops = nullptr;  // no marshalling opcodes: the documented empty answer
    return S_OK;
  }
  HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override;
  // The description was made with new in GetTypeAttr, so it has to come back here and not go to a
  // COM allocator.
  void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { delete pTypeAttr; }
  // The parameter array is an allocation of its own, made with new[]. It is null for a function
  // without parameters, which delete[] accepts.
  void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override {
    if (pFuncDesc == nullptr) return;
    delete[] pFuncDesc->lprgelemdescParam;
    delete pFuncDesc;
  }
  // GetVarDesc allocates lpvarValue for constants alone. That variant holds a VT_I4, so deleting
  // it without VariantClear leaks nothing.
  void ReleaseVarDesc(VARDESC* pVarDesc) override {
    if (pVarDesc == nullptr) return;
    if (pVarDesc->varkind == VAR_CONST) delete pVarDesc->lpvarValue;
    delete pVarDesc;
  }

 private:
  const TypeData& type() const;

  // A counted reference, taken in the constructor and given back in the destructor.
  TypeLibrary* lib_;
  UINT index_;
};

// Owns the data its type objects look into. It keeps no list of those objects: they hold the
// library and not the reverse, so no reference cycle arises.
class TypeLibrary final : public SingleInterfaceObject<TypeLibrary, ITypeLib, IID_ITypeLib> {
 public:
  explicit TypeLibrary(LibraryData data) : data_(std::move(data)) {}

  const LibraryData& data() const { return data_; }

  UINT GetTypeInfoCount() override { return static_cast<UINT>(data_.types.size()); }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override {
    if (ppTInfo == nullptr) return E_INVALIDARG;
    *ppTInfo = nullptr;
    if (index >= data_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    // The new object already carries the caller's reference, so no AddRef follows.
    auto* info = new (std::nothrow) TypeInformation(this, index);
    if (info == nullptr) return E_OUTOFMEMORY;
    *ppTInfo = info;
    return S_OK;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override {
    if (pTKind == nullptr) return E_INVALIDARG;
    if (index >= data_.types.size()) return TYPE_E_ELEMENTNOTFOUND;
    *pTKind = data_.types[index].kind;
    return S_OK;
  }
  // Enumerations are passed over even when their GUID matches. Of several other types with the
  // same GUID, the first in file order wins.
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTinfo) override {
    if (ppTinfo == nullptr) return E_INVALIDARG;
    *ppTinfo = nullptr;
    for (UINT i = 0; i < data_.types.size(); ++i) {
      if (data_.types[i].kind != TKIND_ENUM && IsEqualGUID(data_.types[i].guid, guid)) {
        return GetTypeInfo(i, ppTinfo);
      }
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override {
    if (ppTLibAttr == nullptr) return E_INVALIDARG;
    auto* a = new (std::nothrow) TLIBATTR{};
    if (a == nullptr) return E_OUTOFMEMORY;
    a->guid = data_.guid;
    a->lcid = data_.lcid;
    // The image stores no platform, so this value comes from the running build.
    a->syskind = kNativeSysKind;
    a->wMajorVerNum = data_.major;
    a->wMinorVerNum = data_.minor;
    a->wLibFlags = data_.flags;
    *ppTLibAttr = a;
    return S_OK;
  }
  HRESULT GetTypeComp(ITypeComp** ppTComp) override {
    if (ppTComp != nullptr) *ppTComp = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                           BSTR* pBstrHelpFile) override {
    const std::u16string* name = &data_.name;
    const std::u16string* help = &data_.help;
    // Index -1 means the library itself; 0 and up choose a type.
    if (index != -1) {
      if (index < 0 || static_cast<std::size_t>(index) >= data_.types.size()) {
        return TYPE_E_ELEMENTNOTFOUND;
      }
      name = &data_.types[index].name;
      help = &data_.types[index].help;
    }
    return fillDocumentation(*name, *help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
  }
  // Gives the caller the library's own spelling: with "Name" stored, a buffer holding "NAME" comes
  // back as "Name". A name that is not found is no error, but S_OK with FALSE.
  HRESULT IsName(LPOLESTR szNameBuf, ULONG, BOOL* pfName) override {
    if (szNameBuf == nullptr || pfName == nullptr) return E_INVALIDARG;
    *pfName = FALSE;
    const std::u16string* found = findName(szNameBuf);
    if (found != nullptr) {
      // The caller's buffer holds the name, so the stored spelling fits.
      std::memcpy(szNameBuf, found->data(), found->size() * sizeof(OLECHAR));
      *pfName = TRUE;
    }
    return S_OK;
  }
  // On entry *pcFound is the capacity of both arrays, on return the number of entries filled. A
  // type adds at most one entry, with MEMBERID_NIL when its own name matched. If a type object
  // cannot be created, the search ends with the matches made so far. The caller releases the
  // returned objects.
  HRESULT FindName(LPOLESTR szNameBuf, ULONG, ITypeInfo** ppTInfo, MEMBERID* rgMemId,
                   USHORT* pcFound) override {
    if (szNameBuf == nullptr || ppTInfo == nullptr || rgMemId == nullptr || pcFound == nullptr) {
      return E_INVALIDARG;
    }
    const std::u16string_view name(szNameBuf);
    USHORT found = 0;
    for (UINT i = 0; i < data_.types.size() && found < *pcFound; ++i) {
      MEMBERID memid = MEMBERID_NIL;
      if (typeHasName(data_.types[i], name, &memid)) {
        if (GetTypeInfo(i, &ppTInfo[found]) != S_OK) break;
        rgMemId[found] = memid;
        ++found;
      }
    }
    *pcFound = found;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { delete pTLibAttr; }

  // Both strings are made before an output is written, so a failure hands out nothing and the
  // holders free what exists. A null output pointer means that the caller does not want that part.
  // The format has no help context or help file, hence 0 and null.
  static HRESULT fillDocumentation(const std::u16string& name, const std::u16string& help,
                                   BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                   BSTR* pBstrHelpFile) {
    BstrHolder n, d;
    if (pBstrName != nullptr && (n.reset(allocBstr(name)), n.get() == nullptr)) return E_OUTOFMEMORY;
    if (pBstrDocString != nullptr && (d.reset(allocBstr(help)), d.get() == nullptr)) {
      return E_OUTOFMEMORY;
    }
    if (pBstrName != nullptr) *pBstrName = n.release();
    if (pBstrDocString != nullptr) *pBstrDocString = d.release();
    if (pdwHelpContext != nullptr) *pdwHelpContext = 0;
    if (pBstrHelpFile != nullptr) *pBstrHelpFile = nullptr;
    return S_OK;
  }

 private:
  // A match on the type's own name leaves *memid as the caller set it, which is MEMBERID_NIL in
  // FindName.
  static bool typeHasName(const TypeData& t, std::u16string_view name, MEMBERID* memid) {
    if (equalsIgnoringCase(t.name, name)) return true;
    for (const FuncData& f : t.funcs) {
      if (equalsIgnoringCase(f.name, name)) return *memid = f.memid, true;
    }
    for (const VarData& v : t.vars) {
      if (equalsIgnoringCase(v.name, name)) return *memid = v.memid, true;
    }
    return false;
  }

  // Unlike typeHasName, this also searches parameter names. The returned pointer leads into data_
  // and is good while the library lives.
  const std::u16string* findName(std::u16string_view name) const {
    for (const TypeData& t : data_.types) {
      if (equalsIgnoringCase(t.name, name)) return &t.name;
      for (const FuncData& f : t.funcs) {
        if (equalsIgnoringCase(f.name, name)) return &f.name;
        for (const ParamData& p : f.params) {
          if (equalsIgnoringCase(p.name, name)) return &p.name;
        }
      }
      for (const VarData& v : t.vars) {
        if (equalsIgnoringCase(v.name, name)) return &v.name;
      }
    }
    return nullptr;
  }

  LibraryData data_;
};

TypeInformation::TypeInformation(TypeLibrary* lib, UINT index) : lib_(lib), index_(index) {
  lib_->AddRef();
}

TypeInformation::~TypeInformation() { lib_->Release(); }

const TypeData& TypeInformation::type() const { return lib_->data().types[index_]; }

HRESULT TypeInformation::GetTypeAttr(TYPEATTR** ppTypeAttr) {
  if (ppTypeAttr == nullptr) return E_INVALIDARG;
  auto* a = new (std::nothrow) TYPEATTR{};
  if (a == nullptr) return E_OUTOFMEMORY;
  const TypeData& t = type();
  a->guid = t.guid;
  a->lcid = lib_->data().lcid;
  a->memidConstructor = MEMBERID_NIL;
  a->memidDestructor = MEMBERID_NIL;
  a->typekind = t.kind;
  a->cFuncs = static_cast<WORD>(t.funcs.size());
  a->cVars = static_cast<WORD>(t.vars.size());
  a->cImplTypes = static_cast<WORD>(t.impls.size());
  // A dispatch interface's table is the seven entries of IDispatch.
  a->cbSizeVft = t.kind == TKIND_DISPATCH ? 7 * sizeof(void*) : 0;
  // Kinds other than an enumeration report the size of a pointer, 8 on a 64-bit build.
  a->cbSizeInstance = t.kind == TKIND_ENUM ? 4 : sizeof(void*);
  a->cbAlignment = t.kind == TKIND_ENUM ? 4 : alignof(void*);
  a->wTypeFlags = t.flags;
  a->wMajorVerNum = lib_->data().major;
  a->wMinorVerNum = lib_->data().minor;
  a->tdescAlias.vt = VT_EMPTY;
  *ppTypeAttr = a;
  return S_OK;
}

// cParamsOpt counts the parameters flagged PARAMFLAG_FOPT, and cParams includes them: three
// parameters with one optional give 3 and 1.
HRESULT TypeInformation::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) {
  if (ppFuncDesc == nullptr) return E_INVALIDARG;
  *ppFuncDesc = nullptr;
  const TypeData& t = type();
  if (index >= t.funcs.size()) return TYPE_E_ELEMENTNOTFOUND;
  const FuncData& f = t.funcs[index];
  std::unique_ptr<FUNCDESC> d(new (std::nothrow) FUNCDESC{});
  if (!d) return E_OUTOFMEMORY;
  if (!f.params.empty()) {
    // The braces zero the elements, so fields not set below are 0 or null. Once this succeeds, no
    // step before release() may fail: the unique_ptr would free the FUNCDESC but not this array.
    d->lprgelemdescParam = new (std::nothrow) ELEMDESC[f.params.size()]{};
    if (d->lprgelemdescParam == nullptr) return E_OUTOFMEMORY;
  }
  SHORT optional = 0;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    d->lprgelemdescParam[i].tdesc.vt = f.params[i].vt;
    d->lprgelemdescParam[i].paramdesc.wParamFlags = f.params[i].flags;
    if (f.params[i].flags & PARAMFLAG_FOPT) ++optional;
  }
  d->memid = f.memid;
  d->funckind = FUNC_DISPATCH;
  d->invkind = f.invkind;
  d->callconv = CC_STDCALL;
  d->cParams = static_cast<SHORT>(f.params.size());
  d->cParamsOpt = optional;
  d->elemdescFunc.tdesc.vt = f.resultVt;
  d->wFuncFlags = f.flags;
  *ppFuncDesc = d.release();
  return S_OK;
}

HRESULT TypeInformation::GetVarDesc(UINT index, VARDESC** ppVarDesc) {
  if (ppVarDesc == nullptr) return E_INVALIDARG;
  *ppVarDesc = nullptr;
  const TypeData& t = type();
  if (index >= t.vars.size()) return TYPE_E_ELEMENTNOTFOUND;
  const VarData& v = t.vars[index];
  std::unique_ptr<VARDESC> d(new (std::nothrow) VARDESC{});
  if (!d) return E_OUTOFMEMORY;
  d->memid = v.memid;
  d->varkind = v.kind;
  d->wVarFlags = v.flags;
  d->elemdescVar.tdesc.vt = v.vt;
  if (v.kind == VAR_CONST) {
    // The last step that can fail; until then the unique_ptr frees the description on return.
    d->lpvarValue = new (std::nothrow) VARIANT;
    if (d->lpvarValue == nullptr) return E_OUTOFMEMORY;
    VariantInit(d->lpvarValue);
    d->lpvarValue->vt = VT_I4;
    d->lpvarValue->lVal = v.value;
  }
  *ppVarDesc = d.release();
  return S_OK;
}

// Gives the member's name followed by its parameters' names, cut to cMaxNames without an error:
// for Add(a, b) and a limit of 2 the result is "Add", "a". Where functions share a memid, the
// first in the file supplies the names. A variable gives one name, and is looked at only if no
// function matched.
HRESULT TypeInformation::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) {
  if (rgBstrNames == nullptr || pcNames == nullptr) return E_INVALIDARG;
  *pcNames = 0;
  const TypeData& t = type();
  std::vector<const std::u16string*> names;
  for (const FuncData& f : t.funcs) {
    if (f.memid == memid) {
      names.push_back(&f.name);
      for (const ParamData& p : f.params) names.push_back(&p.name);
      break;
    }
  }
  if (names.empty()) {
    for (const VarData& v : t.vars) {
      if (v.memid == memid) {
        names.push_back(&v.name);
        break;
      }
    }
  }
  if (names.empty()) return TYPE_E_ELEMENTNOTFOUND;
  UINT n = 0;
  for (; n < names.size() && n < cMaxNames; ++n) {
    rgBstrNames[n] = allocBstr(*names[n]);
    // n counts the strings made so far, so the rollback frees just those, and *pcNames is still 0.
    if (rgBstrNames[n] == nullptr) {
      while (n > 0) SysFreeString(rgBstrNames[--n]);
      return E_OUTOFMEMORY;
    }
  }
  *pcNames = n;
  return S_OK;
}

// The first name is the member, the others are its parameters. If Add(a, b) has memid 5, asking
// for "ADD" and "b" gives 5 and 1, the position of b. An unknown name stays MEMBERID_NIL and turns
// the result into DISP_E_UNKNOWNNAME, while the ids that were found are still filled in.
HRESULT TypeInformation::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) {
  if (rgszNames == nullptr || pMemId == nullptr || cNames == 0) return E_INVALIDARG;
  for (UINT i = 0; i < cNames; ++i) {
    if (rgszNames[i] == nullptr) return E_INVALIDARG;
  }
  const TypeData& t = type();
  for (UINT i = 0; i < cNames; ++i) pMemId[i] = MEMBERID_NIL;
  const FuncData* func = nullptr;
  const std::u16string_view member(rgszNames[0]);
  for (const FuncData& f : t.funcs) {
    if (equalsIgnoringCase(f.name, member)) {
      pMemId[0] = f.memid;
      func = &f;
      break;
    }
  }
  if (func == nullptr) {
    for (const VarData& v : t.vars) {
      // Constants are passed over, so asking for one by name ends in DISP_E_UNKNOWNNAME, though
      // GetVarDesc and GetNames do describe it.
      if (v.kind != VAR_CONST && equalsIgnoringCase(v.name, member)) {
        pMemId[0] = v.memid;
        break;
      }
    }
  }
  HRESULT hr = pMemId[0] == MEMBERID_NIL ? DISP_E_UNKNOWNNAME : S_OK;
  for (UINT i = 1; i < cNames; ++i) {
    if (func != nullptr) {
      const std::u16string_view param(rgszNames[i]);
      for (std::size_t p = 0; p < func->params.size(); ++p) {
        if (equalsIgnoringCase(func->params[p].name, param)) pMemId[i] = static_cast<MEMBERID>(p);
      }
    }
    // For a variable func is null, so a further name finds no parameter and counts as unknown.
    if (pMemId[i] == MEMBERID_NIL) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT TypeInformation::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                          DWORD* pdwHelpContext, BSTR* pBstrHelpFile) {
  const TypeData& t = type();
  // MEMBERID_NIL asks for the type itself instead of one of its members.
  if (memid == MEMBERID_NIL) {
    return TypeLibrary::fillDocumentation(t.name, t.help, pBstrName, pBstrDocString, pdwHelpContext,
                                          pBstrHelpFile);
  }
  for (const FuncData& f : t.funcs) {
    if (f.memid == memid) {
      return TypeLibrary::fillDocumentation(f.name, f.help, pBstrName, pBstrDocString,
                                            pdwHelpContext, pBstrHelpFile);
    }
  }
  for (const VarData& v : t.vars) {
    if (v.memid == memid) {
      return TypeLibrary::fillDocumentation(v.name, v.help, pBstrName, pBstrDocString,
                                            pdwHelpContext, pBstrHelpFile);
    }
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInformation::GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) {
  if (ppTInfo == nullptr) return E_INVALIDARG;
  *ppTInfo = nullptr;
  // Handles are indexes of the library's types, and only implemented types
  // carry them.
  for (const ImplData& i : type().impls) {
    // With entries for types 2 and 5, handle 3 is refused even if the library has a type 3.
    if (i.typeIndex == hRefType) return lib_->GetTypeInfo(hRefType, ppTInfo);
  }
  return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT TypeInformation::CreateInstance(IUnknown* pUnkOuter, REFIID riid, PVOID* ppvObj) {
  if (ppvObj == nullptr) return E_INVALIDARG;
  *ppvObj = nullptr;
  if (type().kind != TKIND_COCLASS) return TYPE_E_WRONGTYPEKIND;
  // The type's GUID serves as the class id, so creation depends on the class being available to
  // normal in-process activation.
  return CoCreateInstance(type().guid, pUnkOuter, CLSCTX_INPROC_SERVER, riid, ppvObj);
}

HRESULT TypeInformation::GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) {
  if (ppTLib != nullptr) {
    *ppTLib = lib_;
    // The caller gets a reference of its own, apart from the one this object holds.
    lib_->AddRef();
  }
  if (pIndex != nullptr) *pIndex = index_;
  return S_OK;
}

// Lower case without padding: 0x409 gives "409" and 10 gives "a". Eight digits and the terminator
// fit the buffer.
std::string hex(unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", value);
  return buf;
}

// Both numbers are hexadecimal, so major 1 and minor 10 give the key "1.a". parseVersionKey reads
// it back.
std::string versionKey(WORD major, WORD minor) { return hex(major) + "." + hex(minor); }

const char* platformKey(SYSKIND kind) { return kind == SYS_32BIT ? "32bit" : "64bit"; }

}  // namespace

// Parsing copies what it keeps out of data, so the caller may free the buffer after the call.
HRESULT loadTypeLibFromMemory(const void* data, std::size_t size, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  if (data == nullptr) return E_INVALIDARG;
  LibraryData lib;
  HRESULT hr = parseLibrary(static_cast<const unsigned char*>(data), size, lib);
  if (FAILED(hr)) return hr;
  auto* out = new (std::nothrow) TypeLibrary(std::move(lib));
  if (out == nullptr) return E_OUTOFMEMORY;
  *pptlib = out;
  return S_OK;
}

}  // namespace vx::runtime

namespace {

using vx::runtime::TypeLibrary;

// Subkey names of HKEY_CLASSES_ROOT\`path`; empty when the key is missing.
std::vector<std::string> subkeys(const std::string& path) {
  std::vector<std::string> names;
  vx::registry::subkeyNames(HKEY_CLASSES_ROOT, path, names);
  return names;
}

// Eight digits at most, so the value fits in 32 bits before the limit is tested. strtoul stops at
// the first character that is not a hex digit, and *end then shows it: "40g" is refused. out may
// have changed even when the result is false.
bool parseHex(const std::string& text, unsigned long limit, unsigned long& out) {
  if (text.empty() || text.size() > 8) return false;
  char* end = nullptr;
  out = std::strtoul(text.c_str(), &end, 16);
  return *end == '\0' && out <= limit;
}

// Reads a version key "MAJOR.MINOR" (hexadecimal, each at most 0xFFFF).
bool parseVersionKey(const std::string& key, unsigned long& major, unsigned long& minor) {
  // Split at the first dot: "1.2.3" leaves "2.3" as the minor part, which parseHex refuses because
  // of its dot.
  const auto dot = key.find('.');
  return dot != std::string::npos && parseHex(key.substr(0, dot), 0xFFFF, major) &&
         parseHex(key.substr(dot + 1), 0xFFFF, minor);
}

}  // namespace

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  if (szFile == nullptr) return E_INVALIDARG;
  std::string file;
  if (!vx::os::file::read(vx::runtime::utf16ToUtf8(szFile), file).ok()) return TYPE_E_CANTLOADLIBRARY;
  // These defaults suit a bare library, where the whole file is the image. Otherwise
  // findModuleSection supplies the range of the embedded section.
  std::size_t offset = 0;
  std::size_t size = file.size();
  if (!(file.size() >= 4 && std::memcmp(file.data(), vx::runtime::kMagic, 4) == 0) &&
      !vx::os::findModuleSection(file, vx::runtime::kSectionName, offset, size)) {
    return TYPE_E_CANTLOADLIBRARY;
  }
  return vx::runtime::loadTypeLibFromMemory(file.data() + offset, size, pptlib);
}

// The major version must match exactly, and the highest minor at or above the requested one wins:
// asking for 1.2 with keys 1.1, 1.3 and 1.a picks 1.a, minor 10. The parsed numbers are compared
// because text order would put "10" before "9".
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  std::string base = "TypeLib\\" + vx::runtime::guidToString(rguid);
  std::string best;
  unsigned long bestMinor = 0;
  for (const std::string& version : subkeys(base)) {
    unsigned long major = 0, minor = 0;
    if (!parseVersionKey(version, major, minor)) continue;
    if (major == wVerMajor && minor >= wVerMinor && (best.empty() || minor > bestMinor)) {
      best = version;
      bestMinor = minor;
    }
  }
  if (best.empty()) return TYPE_E_LIBNOTREGISTERED;
  const char* platform = vx::runtime::platformKey(vx::runtime::kNativeSysKind);
  // Tries the exact locale, then its primary language, then the neutral one: 0x409 looks under
  // 409, 9 and 0. The first that has a path decides; if its file does not load, that error is
  // returned and the next locale is not tried.
  for (LCID candidate : {lcid, static_cast<LCID>(lcid & 0x3FF), static_cast<LCID>(0)}) {
    std::string path;
    if (vx::registry::getString(HKEY_CLASSES_ROOT,
                                base + "\\" + best + "\\" + vx::runtime::hex(candidate) + "\\" + platform,
                                "", path) == ERROR_SUCCESS) {
      std::u16string wide = vx::runtime::utf8ToUtf16(path);
      return LoadTypeLib(wide.c_str(), pptlib);
    }
  }
  return TYPE_E_LIBNOTREGISTERED;
}

HRESULT vx::runtime::loadNewestRegTypeLib(REFGUID libid, LCID lcid, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  bool any = false;
  unsigned long bestMajor = 0, bestMinor = 0;
  for (const std::string& version : subkeys("TypeLib\\" + guidToString(libid))) {
    unsigned long major = 0, minor = 0;
    if (!parseVersionKey(version, major, minor)) continue;
    // The major version counts first and the minor breaks ties, so 2.0 beats 1.9.
    if (!any || major > bestMajor || (major == bestMajor && minor > bestMinor)) {
      bestMajor = major;
      bestMinor = minor;
      any = true;
    }
  }
  if (!any) return TYPE_E_LIBNOTREGISTERED;
  HRESULT hr = LoadRegTypeLib(libid, static_cast<WORD>(bestMajor), static_cast<WORD>(bestMinor), lcid, pptlib);
  // Other errors, such as a file that does not parse, go back as they are, and a caller who named
  // a locale gets no other one.
  if (hr != TYPE_E_LIBNOTREGISTERED || lcid != 0) return hr;
  // The neutral locale asks for the library in any locale: a library
  // registered only for its own (VXAUTO200 for 409) is found as well, in the
  // lowest locale it is registered for.
  const std::string version = "TypeLib\\" + guidToString(libid) + "\\" + hex(static_cast<unsigned>(bestMajor)) + "." +
                              hex(static_cast<unsigned>(bestMinor));
  bool found = false;
  unsigned long lowest = 0;
  for (const std::string& key : subkeys(version)) {
    char* end = nullptr;
    const unsigned long locale = std::strtoul(key.c_str(), &end, 16);
    // Passes over FLAGS and HELPDIR, which sit beside the locale keys: strtoul stops at the L of
    // the first and the H of the second. The upper limit matters where unsigned long has 64 bits.
    if (key.empty() || end == nullptr || *end != '\0' || locale > 0xFFFFFFFFul) continue;
    if (!found || locale < lowest) lowest = locale;
    found = true;
  }
  if (!found) return hr;
  return LoadRegTypeLib(libid, static_cast<WORD>(bestMajor), static_cast<WORD>(bestMinor), static_cast<LCID>(lowest),
                        pptlib);
}

// Compares with the name inside each library, not with the registry title, which RegisterTypeLib
// may take from the help text. Candidates therefore have to be loaded one by one, and the cost
// grows with the number of registered libraries. Those that do not load are skipped; the first
// match in registry order goes to the caller with its reference.
HRESULT vx::runtime::loadRegTypeLibByName(std::u16string_view name, LCID lcid, ITypeLib** pptlib) {
  if (pptlib == nullptr) return E_INVALIDARG;
  *pptlib = nullptr;
  for (const std::string& key : subkeys("TypeLib")) {
    GUID libid;
    ITypeLib* candidate = nullptr;
    if (!parseGuid(key, libid) || FAILED(loadNewestRegTypeLib(libid, lcid, &candidate))) continue;
    BstrHolder documented;
    const bool matches = SUCCEEDED(candidate->GetDocumentation(-1, documented.out(), nullptr, nullptr, nullptr)) &&
                         equalsIgnoringCase(bstrView(documented.get()), name);
    if (matches) {
      *pptlib = candidate;
      return S_OK;
    }
    candidate->Release();
  }
  return TYPE_E_LIBNOTREGISTERED;
}

HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir) {
  if (ptlib == nullptr || szFullPath == nullptr) return E_INVALIDARG;
  TLIBATTR* attr = nullptr;
  HRESULT hr = ptlib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  // Copied by value so that the block can go back at once and no later return has to release it.
  TLIBATTR a = *attr;
  ptlib->ReleaseTLibAttr(attr);
  vx::runtime::BstrHolder name, help;
  hr = ptlib->GetDocumentation(-1, name.out(), help.out(), nullptr, nullptr);
  if (FAILED(hr)) return hr;

  std::string path = vx::runtime::utf16ToUtf8(szFullPath);
  // Without a help directory the file's own is used: "/lib/a.tlb" gives "/lib/", cut to "/lib"
  // below. A path without a slash gives an empty text, because npos + 1 is 0.
  std::string helpDir = szHelpDir != nullptr ? vx::runtime::utf16ToUtf8(szHelpDir)
                                             : path.substr(0, path.find_last_of('/') + 1);
  // The size test keeps the root directory "/" as it is.
  if (helpDir.size() > 1 && helpDir.back() == '/') helpDir.pop_back();
  std::string libid = vx::runtime::guidToString(a.guid);
  std::string version = vx::runtime::versionKey(a.wMajorVerNum, a.wMinorVerNum);
  std::string base = "TypeLib\\" + libid + "\\" + version;
  std::string title = SysStringLen(help.get()) > 0 ? vx::runtime::bstrToUtf8(help.get())
                                                   : vx::runtime::bstrToUtf8(name.get());
  // The chain stops at the first write that fails; keys written before it stay in place.
  bool ok = vx::registry::setString(HKEY_CLASSES_ROOT, base, "", title) == ERROR_SUCCESS &&
            vx::registry::setString(HKEY_CLASSES_ROOT,
                                    base + "\\" + vx::runtime::hex(a.lcid) + "\\" +
                                        vx::runtime::platformKey(a.syskind),
                                    "", path) == ERROR_SUCCESS &&
            vx::registry::setString(HKEY_CLASSES_ROOT, base + "\\FLAGS", "",
                                    std::to_string(a.wLibFlags)) == ERROR_SUCCESS &&
            vx::registry::setString(HKEY_CLASSES_ROOT, base + "\\HELPDIR", "", helpDir) == ERROR_SUCCESS;
  // Dispatch interfaces alone get an Interface key, which leads from the interface's GUID back to
  // the library's GUID and version. Registering another library with the same interface overwrites
  // that owner, which is why UnRegisterTypeLib compares it before deleting.
  for (UINT i = 0; ok && i < ptlib->GetTypeInfoCount(); ++i) {
    TYPEKIND kind;
    if (ptlib->GetTypeInfoType(i, &kind) != S_OK || kind != TKIND_DISPATCH) continue;
    ITypeInfo* info = nullptr;
    if (FAILED(ptlib->GetTypeInfo(i, &info))) return TYPE_E_REGISTRYACCESS;
    TYPEATTR* ta = nullptr;
    vx::runtime::BstrHolder iname;
    if (FAILED(info->GetTypeAttr(&ta)) ||
        FAILED(info->GetDocumentation(MEMBERID_NIL, iname.out(), nullptr, nullptr, nullptr))) {
      // GetTypeAttr may have succeeded before GetDocumentation failed, so ta is released only when
      // set.
      if (ta != nullptr) info->ReleaseTypeAttr(ta);
      info->Release();
      return TYPE_E_REGISTRYACCESS;
    }
    std::string key = "Interface\\" + vx::runtime::guidToString(ta->guid);
    info->ReleaseTypeAttr(ta);
    info->Release();
    ok = vx::registry::setString(HKEY_CLASSES_ROOT, key, "", vx::runtime::bstrToUtf8(iname.get())) ==
             ERROR_SUCCESS &&
         vx::registry::setString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "", libid) == ERROR_SUCCESS &&
         vx::registry::setString(HKEY_CLASSES_ROOT, key + "\\TypeLib", "Version", version) ==
             ERROR_SUCCESS;
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

// The interfaces go before the platform key, because the path stored there leads to the file that
// lists them. If removing one fails, the platform key is still there and the call can be repeated.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind) {
  std::string libid = vx::runtime::guidToString(libID);
  std::string libKey = "TypeLib\\" + libid;
  std::string versionKey = libKey + "\\" + vx::runtime::versionKey(wVerMajor, wVerMinor);
  std::string localeKey = versionKey + "\\" + vx::runtime::hex(lcid);
  std::string platformKey = localeKey + "\\" + vx::runtime::platformKey(syskind);
  std::string path;
  if (vx::registry::getString(HKEY_CLASSES_ROOT, platformKey, "", path) != ERROR_SUCCESS) {
    return TYPE_E_REGISTRYACCESS;
  }
  // The interfaces to remove are those of the registered file; when it is
  // gone, those whose TypeLib key still names this library.
  std::vector<std::string> interfaces;
  ITypeLib* lib = nullptr;
  std::u16string wide = vx::runtime::utf8ToUtf16(path);
  if (SUCCEEDED(LoadTypeLib(wide.c_str(), &lib))) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
      TYPEKIND kind;
      ITypeInfo* info = nullptr;
      if (lib->GetTypeInfoType(i, &kind) != S_OK || kind != TKIND_DISPATCH ||
          FAILED(lib->GetTypeInfo(i, &info))) {
        continue;
      }
      TYPEATTR* ta = nullptr;
      if (SUCCEEDED(info->GetTypeAttr(&ta))) {
        interfaces.push_back(vx::runtime::guidToString(ta->guid));
        info->ReleaseTypeAttr(ta);
      }
      info->Release();
    }
    lib->Release();
  } else {
    interfaces = subkeys("Interface");
  }
  for (const std::string& iid : interfaces) {
    std::string owner;
    // Leaves alone an interface key that by now names another library. In the fallback, where the
    // list holds every registered interface, this test is what selects the right ones.
    if (vx::registry::getString(HKEY_CLASSES_ROOT, "Interface\\" + iid + "\\TypeLib", "", owner) ==
            ERROR_SUCCESS &&
        vx::runtime::equalsIgnoringCase(vx::runtime::utf8ToUtf16(owner), vx::runtime::utf8ToUtf16(libid))) {
      LONG rc = RegDeleteTreeA(HKEY_CLASSES_ROOT, ("Interface\\" + iid).c_str());
      // A key that is already gone counts as removed.
      if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return TYPE_E_REGISTRYACCESS;
    }
  }
  if (RegDeleteTreeA(HKEY_CLASSES_ROOT, platformKey.c_str()) != ERROR_SUCCESS) return TYPE_E_REGISTRYACCESS;
  // The registration itself is gone by now. What follows tidies parent keys from the inside out,
  // and its results do not affect the S_OK returned.
  if (subkeys(localeKey).empty()) RegDeleteTreeA(HKEY_CLASSES_ROOT, localeKey.c_str());
  bool localeLeft = false;
  for (const std::string& sub : subkeys(versionKey)) {
    unsigned long value;
    // The version key may still hold FLAGS and HELPDIR, so testing it for emptiness would not do.
    // A name that parses as hexadecimal is a remaining locale: "409" counts, "FLAGS" fails at its
    // L.
    if (parseHex(sub, 0xFFFFFFFF, value)) localeLeft = true;
  }
  if (!localeLeft) RegDeleteTreeA(HKEY_CLASSES_ROOT, versionKey.c_str());
  if (subkeys(libKey).empty()) RegDeleteTreeA(HKEY_CLASSES_ROOT, libKey.c_str());
  vx::runtime::removeKeyIfEmpty("TypeLib");
  vx::runtime::removeKeyIfEmpty("Interface");
  return S_OK;
}

// Asks for the subkey and the value at index 0 and deletes the key when neither exists. A key that
// cannot be opened is left as it is.
void vx::runtime::removeKeyIfEmpty(const std::string& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return;
  char name[256];
  DWORD length = sizeof name;
  // Compared with ERROR_NO_MORE_ITEMS, so that some other failure, such as a name too long for the
  // buffer, counts as not empty and the key stays.
  const bool noSubkey = RegEnumKeyExA(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr) ==
                        ERROR_NO_MORE_ITEMS;
  // The call above overwrote length with the length of the name it found, so the full buffer size
  // is set again.
  length = sizeof name;
  const bool noValue =
      RegEnumValueA(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_NO_MORE_ITEMS;
  RegCloseKey(handle);
  if (noSubkey && noValue) RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
}
