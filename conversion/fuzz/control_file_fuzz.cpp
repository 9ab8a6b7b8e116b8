// Feeds arbitrary text to the control-file parser and looks up what it built.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/control_file.h"

// Lookups run only after a successful parse, and their results are discarded, so a fault shows
// only as a crash or a hang.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::int32_t systemCodePage = 437;
  std::unique_ptr<vx::conversion::ControlTables> tables;
  if (vx::conversion::parseControlFile(std::string_view(reinterpret_cast<const char*>(data), size), &systemCodePage,
                                       &tables) != 0) {
    return 0;
  }
  for (std::int32_t ccsid : {0, 37, 437, 930, 1200, 65534}) (void)tables->find(ccsid);
  // Starting at -1 tries a negative index as well as 0 to 21.
  for (int i = -1; i <= 21; ++i) {
    (void)tables->range(i);
    (void)tables->euc(i);
  }
  return 0;
}
