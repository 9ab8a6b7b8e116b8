// Default queue-interface records and the process-wide default versions of
// the message descriptor and the get-message options.
//
// Each default record is a byte copy of a constant template (see
// binding/vxapi.h for the contents). A new VXMD or VXGMO takes its Version
// from the process default, which starts at the current version and is
// lowered when a queue manager refuses a version: records made afterwards
// start lower, records made earlier keep theirs.
//
// Thread-safety: every function may be called from any thread. The default
// versions are single atomic words; for a set the last writer wins, while
// the lowerings below never raise a version, whatever their order.
#pragma once

#include "binding/vxapi.h"

namespace vx::binding {

// A new message descriptor: the template with Version = defaultMDVersion().
VXMD defaultMD();
// A new object descriptor (Version 3 until the open sets it).
VXOD defaultOD();
// A new get-message options record: the template with
// Version = defaultGMOVersion().
VXGMO defaultGMO();
// A new put-message options record (Version 1 until the put sets it).
VXPMO defaultPMO();
// A full connect options record (Version 1, Options 0) and begin options.
VXCNO defaultCNO();
VXBO defaultBO();

// The process default version of VXMD: 2 at start.
VXLONG defaultMDVersion();
// Sets it. Accepts 1 to VXMD_CURRENT_VERSION; returns false and changes
// nothing for any other value, so that no record claims a version whose
// length it does not have.
bool setDefaultMDVersion(VXLONG version);

// The process default version of VXGMO: 3 at start.
VXLONG defaultGMOVersion();
// Sets it. Accepts 1 to VXGMO_CURRENT_VERSION; returns false and changes
// nothing otherwise.
bool setDefaultGMOVersion(VXLONG version);

// Lower the process default to `version` unless it is that low already
// (one atomic step: of two lowerings at once the lower one stays). A version
// below 1 changes nothing.
void lowerDefaultMDVersion(VXLONG version);
void lowerDefaultGMOVersion(VXLONG version);

// Bytes of one put-message record for a RecordFields value (0 to 108).
inline VXLONG putMessageRecordLength(VXLONG recordFields) {
  return vxPutMessageRecordLength(recordFields);
}

}  // namespace vx::binding
