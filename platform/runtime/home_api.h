// The home platform's own automation runtime, for the runtime headers to
// include in place of the stand-in's declarations.
//
// Every header of platform/runtime states one contract; on the home platform
// the names of that contract are the platform's (BSTR of wchar_t, VARIANT,
// SAFEARRAY, IDispatch, ITypeInfo, VariantChangeType of the runtime
// library), and only the helpers of vx::runtime are ours. wchar_t and
// char16_t have the same width there, but they are different types, so text
// that our code keeps as UTF-16 (std::u16string) crosses to and from BSTRs
// only through the helpers of bstr.h.
#pragma once

#if defined(_WIN32)
#include "platform/registry/base_types.h"  // <windows.h>

#include <ole2.h>
#include <oleauto.h>
#include <olectl.h>
#endif
