#include "objectlib/record_defaults.h"

#include "binding/records.h"

namespace vx::objectlib {

// The templates and the default versions live in the binding, once for the
// whole process; a second copy here would let a lowering made through one
// go unseen by records made through the other.
std::int32_t defaultMessageDescriptorVersion() { return vx::binding::defaultMDVersion(); }
bool setDefaultMessageDescriptorVersion(std::int32_t version) { return vx::binding::setDefaultMDVersion(version); }
std::int32_t defaultGetOptionsVersion() { return vx::binding::defaultGMOVersion(); }
bool setDefaultGetOptionsVersion(std::int32_t version) { return vx::binding::setDefaultGMOVersion(version); }
void lowerDefaultMessageDescriptorVersion(std::int32_t version) { vx::binding::lowerDefaultMDVersion(version); }
void lowerDefaultGetOptionsVersion(std::int32_t version) { vx::binding::lowerDefaultGMOVersion(version); }

void makeDefaultRecord(VXMD& record) { record = vx::binding::defaultMD(); }
void makeDefaultRecord(VXGMO& record) { record = vx::binding::defaultGMO(); }
void makeDefaultRecord(VXPMO& record) { record = vx::binding::defaultPMO(); }
void makeDefaultRecord(VXOD& record) { record = vx::binding::defaultOD(); }

}  // namespace vx::objectlib
