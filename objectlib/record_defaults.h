// Default contents of the queue-interface records the object library owns,
// and the process-wide default versions of the message descriptor and the
// get-message options.
//
// Every new record is a byte copy of a constant template; a message
// descriptor and a get-message options record then take the process default
// version of the moment. The queue's get lowers a default when the queue
// manager refuses a version, so that records made later start lower; records
// made earlier keep theirs. There is one default version per record in the
// process: these functions read and set the very value that the binding's
// defaultMD()/defaultGMO() use, so every maker of a record sees a lowering.
//
// Thread-safety: all functions may be called from any thread. The default
// versions are atomics: a lowering on one thread is seen by constructions on
// others without a data race.
#pragma once

#include <cstdint>

#include "binding/vxapi.h"

namespace vx::objectlib {

// Process default version of a new VXMD: initially 2 (VXMD_CURRENT_VERSION).
std::int32_t defaultMessageDescriptorVersion();
// Sets it. Accepts 1 to VXMD_CURRENT_VERSION; returns false and changes
// nothing for any other value.
bool setDefaultMessageDescriptorVersion(std::int32_t version);

// Process default version of a new VXGMO: initially 3 (VXGMO_CURRENT_VERSION).
std::int32_t defaultGetOptionsVersion();
// Sets it. Accepts 1 to VXGMO_CURRENT_VERSION; returns false and changes
// nothing for any other value.
bool setDefaultGetOptionsVersion(std::int32_t version);

// Lower a default to `version` unless it is that low already, in one atomic
// step, so that two lowerings at once (to 2 and to 1) leave the lower one.
void lowerDefaultMessageDescriptorVersion(std::int32_t version);
void lowerDefaultGetOptionsVersion(std::int32_t version);

// Fill `record` with the default contents; VXMD and VXGMO with the current
// process default version, VXOD and VXPMO with their template's (3 and 1),
// which the open or put that uses them sets again.
void makeDefaultRecord(VXMD& record);
void makeDefaultRecord(VXGMO& record);
void makeDefaultRecord(VXPMO& record);
void makeDefaultRecord(VXOD& record);

}  // namespace vx::objectlib
