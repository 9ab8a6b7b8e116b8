// Everything of the runtime's value types in one include: HRESULTs, GUIDs,
// BSTRs, DATEs, SAFEARRAYs, VARIANTs and the records of late-bound calls.
#pragma once

#include "platform/runtime/bstr.h"
#include "platform/runtime/date.h"
#include "platform/runtime/dispatch_types.h"
#include "platform/runtime/guid.h"
#include "platform/runtime/hresult.h"
#include "platform/runtime/safearray.h"
#include "platform/runtime/variant.h"
