// Converts arbitrary input between the generated code pages. The first two
// bytes pick the source and target CCSIDs, the third the output capacity;
// the rest is the text. Every decoder, table kind and encoder is reached.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "conversion/conversion_engine.h"
#include "support/common_services.h"
#include "support/system_code_page.h"

namespace {

constexpr std::int32_t kCcsids[] = {37, 500, 1047, 290, 420, 819, 850, 1252, 367, 864, 930, 939, 1390, 1399, 932,
                                    943, 954, 933, 949, 1363, 970, 935, 1386, 1383, 937, 950, 964, 1200, 13488, 1208};
constexpr std::size_t kCount = sizeof kCcsids / sizeof kCcsids[0];

std::int32_t noRegistry(const char*, const char*, char*, std::size_t) { return 2; }

bool start() {
  vx::support::setMachineRegistryReader(&noRegistry);
  vx::support::setCodesetForTesting("UTF-8");
  vx::conversion::installEngine();
  vx::conversion::setConversionPathFallback(VX_CONV_WORK_PATH);
  return xvxInitCommonServices("OVX") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = start();
  if (!started) __builtin_trap();  // the tables must be there
  if (size < 3) return 0;
  const std::int32_t from = kCcsids[data[0] % kCount];
  const std::int32_t to = kCcsids[data[1] % kCount];
  const std::size_t capacity = data[2] * 4u;
  std::vector<std::uint8_t> in(data + 3, data + size);
  std::vector<std::uint8_t> out(capacity + 1, 0xA5);  // one guard byte past the capacity
  std::int32_t length = static_cast<std::int32_t>(capacity);
  const std::int32_t code = xvx_xcsConvertString(from, to, in.data(), static_cast<std::int32_t>(in.size()),
                                                 out.data(), &length, 0);
  if (length < 0 || static_cast<std::size_t>(length) > capacity || out[capacity] != 0xA5) __builtin_trap();
  if (code == xecX_W_INVALID_LEN && static_cast<std::size_t>(length) != capacity) __builtin_trap();
  // The same conversion in place gives the same result, after a failure too.
  std::vector<std::uint8_t> buffer(in.size() > capacity ? in.size() : capacity);
  std::memcpy(buffer.data(), in.data(), in.size());
  std::int32_t inPlace = static_cast<std::int32_t>(capacity);
  const std::int32_t again = xvx_xcsConvertString(from, to, buffer.data(), static_cast<std::int32_t>(in.size()),
                                                  buffer.data(), &inPlace, 0);
  if (again != code) __builtin_trap();
  if (inPlace != length || std::memcmp(buffer.data(), out.data(), static_cast<std::size_t>(length)) != 0) {
    __builtin_trap();
  }
  return 0;
}
