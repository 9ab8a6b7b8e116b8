// Type libraries: loading, registration and the reader behind ITypeLib and
// ITypeInfo.
//
// A type library is stored in the project's own compact binary format (made
// by tools/typelib_gen.py from a member description): either as a file of its
// own or embedded in a server module, in the ELF section ".vxtypelib". A
// module's library is read from the file without loading the module, so
// reading it runs none of the module's code. On the home platform all of it
// is the platform's own runtime, whose libraries a module carries as its
// resource TYPELIB 1.
//
// Registration keys under HKEY_CLASSES_ROOT:
//   TypeLib\{libid}\MAJOR.MINOR          (default) the help string, else the name
//   TypeLib\{libid}\MAJOR.MINOR\LCID\64bit  (default) the library's file path
//   TypeLib\{libid}\MAJOR.MINOR\FLAGS    (default) "0"
//   TypeLib\{libid}\MAJOR.MINOR\HELPDIR  (default) the help directory
//   Interface\{iid}                      (default) the interface name
//   Interface\{iid}\TypeLib              (default) {libid}, "Version" MAJOR.MINOR
// Version numbers and the locale are written in hexadecimal, as is standard.
//
// Thread-safety: all functions are thread-safe; the ITypeLib and ITypeInfo
// objects are immutable after loading and may be shared by threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/runtime/interfaces.h"

#if defined(_WIN32)
#include "platform/runtime/home_api.h"
#else

// Loads the library in file `szFile` (a library file or a server module
// holding one). S_OK; E_INVALIDARG for null arguments; TYPE_E_CANTLOADLIBRARY
// when the file cannot be read or holds no library; TYPE_E_INVDATAREAD or
// TYPE_E_UNSUPFORMAT when the library is damaged or of an unknown format
// version.
HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib);

// Loads the registered library `rguid` with major version wVerMajor and the
// highest minor version >= wVerMinor, for `lcid`, else its primary language,
// else the neutral locale 0. TYPE_E_LIBNOTREGISTERED when none matches;
// otherwise as LoadTypeLib.
HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                       ITypeLib** pptlib);

// Writes the registration keys of `ptlib` with `szFullPath` as its file (the
// file LoadRegTypeLib will load) and `szHelpDir` (nullptr: the directory of
// szFullPath). S_OK; E_INVALIDARG; TYPE_E_REGISTRYACCESS when a key cannot be
// written.
HRESULT RegisterTypeLib(ITypeLib* ptlib, LPCOLESTR szFullPath, LPCOLESTR szHelpDir);

// Removes the registration of one version, locale and platform of a library
// and the Interface keys of its interfaces; removes the version key when no
// locale is left in it and the library key when no version is left.
// S_OK; TYPE_E_REGISTRYACCESS when that registration does not exist or a key
// cannot be deleted.
HRESULT UnRegisterTypeLib(REFGUID libID, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind);

#endif  // _WIN32

namespace vx::runtime {

#if defined(_WIN32)
// The platform the home runtime registers this module's library for.
constexpr SYSKIND kNativeSysKind = sizeof(void*) == 8 ? SYS_WIN64 : SYS_WIN32;
#else
// Parses a library held in memory (the bytes are copied). Errors as
// LoadTypeLib.
HRESULT loadTypeLibFromMemory(const void* data, std::size_t size, ITypeLib** pptlib);

// Loads the highest registered version (major first, then minor) of library
// `libid`, as LoadRegTypeLib loads that version for `lcid`; `lcid` 0 means any
// locale, so a version registered for locales other than the neutral one
// loads in the lowest of them. S_OK;
// E_INVALIDARG for a null `pptlib`; TYPE_E_LIBNOTREGISTERED when no version
// is registered; otherwise as LoadRegTypeLib.
HRESULT loadNewestRegTypeLib(REFGUID libid, LCID lcid, ITypeLib** pptlib);

// Loads the registered library whose name (its documentation name, as
// GetDocumentation(-1) gives it) is `name`, ignoring case, in its highest
// version. When several libraries share the name, the one whose identifier
// sorts first wins. S_OK; E_INVALIDARG; TYPE_E_LIBNOTREGISTERED when no
// registered library that can be loaded has that name.
HRESULT loadRegTypeLibByName(std::u16string_view name, LCID lcid, ITypeLib** pptlib);

// Removes the key HKEY_CLASSES_ROOT\`key` when it holds neither subkeys nor
// values, so that the containers a registration made (CLSID, TypeLib,
// Interface) go again with the last entry in them and unregistering leaves
// the registry as it was. Anything else, and a missing key, stays as it is.
void removeKeyIfEmpty(const std::string& key);

// The platform this runtime registers libraries for.
constexpr SYSKIND kNativeSysKind = sizeof(void*) == 8 ? SYS_64BIT : SYS_32BIT;
#endif  // _WIN32

}  // namespace vx::runtime
