// Prints the differential table of the runtime's value conversions: a
// header line naming the platform, then one row per case, "key<TAB>result".
// Built with mingw-w64 and run under Wine it records the home runtime's
// answers (tools/record_variant_oracle); built on Linux it prints the
// stand-in's, for a side-by-side look.
#include <cstdio>

#include "platform/runtime/oracle/oracle_cases.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main() {
#ifdef _WIN32
  // Rows end in a bare newline on every platform.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  const auto rows = vx::runtime::oracle::runCases();
  std::printf("# platform: %s\n", vx::runtime::oracle::platformDescription().c_str());
  for (const auto& row : rows) std::printf("%s\t%s\n", row.key.c_str(), row.result.c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}
