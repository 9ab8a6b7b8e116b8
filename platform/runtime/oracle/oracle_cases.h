// The differential table of the runtime's value conversions.
//
// One generator of cases, compiled twice: on Linux against the runtime
// stand-in of this folder, and with mingw-w64 against the home platform's own
// runtime, run under Wine. Each case is one call (VariantChangeTypeEx with
// LCID 0x0409, a VarBstrFromXxx or VarXxxFromStr function, or the UTF-8
// decoder) and gives one row: a key that names the call and its arguments, and
// the call's answer in a text both builds print the same way. The home
// runtime's rows are recorded into the tests' data (tools/record_variant_oracle)
// and the stand-in's rows are compared with them under CTest.
//
// Thread-safety: runCases is not reentrant (the case objects are shared); call
// it from one thread at a time.
#pragma once

#include <string>
#include <vector>

namespace vx::runtime::oracle {

struct Row {
  std::string key;     // "VariantChangeTypeEx\tR8 2.5\tI4\t0": call, arguments, flags
  std::string result;  // "S_OK I4 2", or the failure's name: "DISP_E_OVERFLOW"
};

// Every case, in a fixed order that does not depend on the platform.
std::vector<Row> runCases();

// The platform the rows came from, for the table's header ("stand-in" on
// Linux; the Wine version string under Wine when it can be read).
std::string platformDescription();

}  // namespace vx::runtime::oracle
