// Where the project's installed data lies when nobody has said.
//
// The conversion tables live in the data directory of an installation
// (<prefix>/share/vxauto200) or of a build tree (build/<tree>/share/vxauto200).
// A module or program that finds no configured path looks for that directory
// next to its own file, so that it runs from where it was built or installed.
// Thread-safe.
#pragma once

#include <string>

namespace vx::support {

// The data directory of the installation or build tree that holds the file
// of the module or program this code is linked into: "share/vxauto200" in
// the nearest of that file's ancestor directories (up to four levels up,
// which covers bin/, lib/, lib/<multiarch>/ and the folders of a build tree)
// that holds "share/vxauto200/conv/table/CCSID.TBL". Empty when none does.
std::string dataDirectoryBesideModule();

}  // namespace vx::support
