// The traced calls: the only way the object library reaches the queue
// manager. Each wrapper takes exactly the arguments of the entry it wraps
// (binding/vxapi.h), loads the library on demand, and reports completion 2
// with reason 6000 (VXRC_LIBRARY_LOAD_ERROR) when the library or the entry is
// missing. Otherwise it calls the entry with its arguments unchanged and
// never alters the codes the entry returns.
//
// Tracing: an entry and an exit point ("gvxdyn0a:VXGET", exit with the
// reason code) unless user-trace mode is on; while the trace file is on (and
// user-trace mode is off) also texts around the call and dumps of every
// argument before (">>>") and after ("<<<") it. Records are dumped over
// their full length whatever their version; buffers over their data length,
// clamped to the caller's buffer and to 1024 bytes.
//
// Thread-safety: every wrapper may be called from any thread; the call
// itself runs on the caller's thread.
//
// REQUIRES of every wrapper: CompletionCode and Reason point at writable
// VXLONGs, and every other address is what the entry itself requires.
#pragma once

#include "binding/vxapi.h"

namespace vx::binding {

void tracedVXCONN(const VXCHAR* QueueManagerName, VXHCONN* Hconn, VXLONG* CompletionCode,
                  VXLONG* Reason);
void tracedVXCONNX(const VXCHAR* QueueManagerName, VXCNO* ConnectOptions, VXHCONN* Hconn,
                   VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXDISC(VXHCONN* Hconn, VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXOPEN(VXHCONN Hconn, VXOD* ObjectDescriptor, VXLONG Options, VXHOBJ* Hobj,
                  VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXCLOSE(VXHCONN Hconn, VXHOBJ* Hobj, VXLONG Options, VXLONG* CompletionCode,
                   VXLONG* Reason);
void tracedVXGET(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXGMO* GetMessageOptions,
                 VXLONG BufferLength, void* Buffer, VXLONG* DataLength, VXLONG* CompletionCode,
                 VXLONG* Reason);
void tracedVXPUT(VXHCONN Hconn, VXHOBJ Hobj, VXMD* MessageDescriptor, VXPMO* PutMessageOptions,
                 VXLONG BufferLength, const void* Buffer, VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXPUT1(VXHCONN Hconn, VXOD* ObjectDescriptor, VXMD* MessageDescriptor,
                  VXPMO* PutMessageOptions, VXLONG BufferLength, const void* Buffer,
                  VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXINQ(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
                 VXLONG IntAttrCount, VXLONG* IntAttrs, VXLONG CharAttrLength, VXCHAR* CharAttrs,
                 VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXSET(VXHCONN Hconn, VXHOBJ Hobj, VXLONG SelectorCount, const VXLONG* Selectors,
                 VXLONG IntAttrCount, const VXLONG* IntAttrs, VXLONG CharAttrLength,
                 const VXCHAR* CharAttrs, VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXBEGIN(VXHCONN Hconn, VXBO* BeginOptions, VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXCMIT(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason);
void tracedVXBACK(VXHCONN Hconn, VXLONG* CompletionCode, VXLONG* Reason);

// The number of bytes a dump of `length` bytes may read: 0 for a negative
// length, never more than `limit` (the caller's buffer) nor 1024.
VXLONG clampedDumpLength(long long length, long long limit);

}  // namespace vx::binding
