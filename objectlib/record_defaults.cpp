#include "objectlib/record_defaults.h"

#include <atomic>

namespace vx::objectlib {
namespace {
// The templates are constants, so there is nothing to fill at run time and no
// first-use race.
constexpr VXMD kMessageDescriptor = VXMD_DEFAULT;
constexpr VXGMO kGetOptions = VXGMO_DEFAULT;
constexpr VXPMO kPutOptions = VXPMO_DEFAULT;
constexpr VXOD kObjectDescriptor = VXOD_DEFAULT;

std::atomic<std::int32_t> messageDescriptorVersion{VXMD_CURRENT_VERSION};
std::atomic<std::int32_t> getOptionsVersion{VXGMO_CURRENT_VERSION};
}  // namespace

std::int32_t defaultMessageDescriptorVersion() { return messageDescriptorVersion.load(std::memory_order_relaxed); }
void setDefaultMessageDescriptorVersion(std::int32_t version) {
  messageDescriptorVersion.store(version, std::memory_order_relaxed);
}
std::int32_t defaultGetOptionsVersion() { return getOptionsVersion.load(std::memory_order_relaxed); }
void setDefaultGetOptionsVersion(std::int32_t version) { getOptionsVersion.store(version, std::memory_order_relaxed); }

void makeDefaultRecord(VXMD& record) {
  record = kMessageDescriptor;
  record.Version = defaultMessageDescriptorVersion();
}
void makeDefaultRecord(VXGMO& record) {
  record = kGetOptions;
  record.Version = defaultGetOptionsVersion();
}
void makeDefaultRecord(VXPMO& record) { record = kPutOptions; }
void makeDefaultRecord(VXOD& record) { record = kObjectDescriptor; }

}  // namespace vx::objectlib
