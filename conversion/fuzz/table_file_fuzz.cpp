// Loads arbitrary bytes as a table file of each layout and converts a fixed
// text with it: short, corrupt and hostile tables must fail cleanly, never
// read outside the data. The first byte picks the layout, the rest is the
// file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "conversion/conversion_engine.h"
#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/system_code_page.h"

namespace {

struct Layout {
  const char* file;
  std::int32_t from, to;
  const char* text;  // converted with the table
  std::size_t length;
};

// Part code pages of the fixture: 930 has halves 290 and 300, 939 has 291
// and 301.
constexpr Layout kLayouts[] = {
    {"00250352.tbl", 37, 850, "\xC1\x15\x25\xFF", 4},                 // single-byte
    {"012C012D.tbl", 930, 939, "\xC1\x0E\x44\x81\xFE\xFE\x0F", 7},    // double-byte
    {"002504B0.tbl", 37, 1200, "\xC1\x15\xFF", 3},                    // one to two
    {"04B00025.tbl", 1200, 37, "A\x00\xAC\x20\xFF\xFF", 6},           // two to one
    {"03A204B0.tbl", 930, 1200, "\xC1\x0E\x44\x81\x0F", 5},           // two to two
    {"04B003BA.tbl", 1200, 954, "A\x00\x42\x30\x02\x4E", 6},          // two to four, from Unicode
    {"03A203BA.tbl", 930, 954, "\xC1\x0E\x44\x81\x0F", 5},            // two to four, from host
    {"03BA04B0.tbl", 954, 1200, "A\xA4\xA2\x8E\xB1\x8F\xB0\xA1", 8},  // four to two
};

std::int32_t noRegistry(const char*, const char*, char*, std::size_t) { return 2; }

std::filesystem::path fixture() {
  static const std::filesystem::path root = [] {
    auto dir = std::filesystem::temp_directory_path() /
               ("vxconv-fuzz." + std::to_string(vx::os::processId()));
    std::filesystem::create_directories(dir / "conv" / "table");
    std::ofstream(dir / "conv" / "table" / "CCSID.TBL") << "37 37 0 37 1 1 0\n850 850 0 850 1 2 0\n"
                                                           "930 930 300 290 3 1 0\n939 939 301 291 3 1 0\n"
                                                           "954 954 952 895 3 6 1\n1200 1200 1200 0 2 4 0\n"
                                                           "##EUC\n1 4 1 2 1 2\n";
    vx::support::setMachineRegistryReader(&noRegistry);
    vx::support::setCodesetForTesting("UTF-8");
    vx::os::setEnv("OVX_TRACE_PATH", dir.string().c_str());  // symptom reports stay in the fixture
    vx::conversion::installEngine();
    vx::conversion::setConversionPathFallback(dir.string().c_str());
    return dir;
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Layout& layout = kLayouts[data[0] % (sizeof kLayouts / sizeof kLayouts[0])];
  const std::filesystem::path tables = fixture() / "conv" / "table";
  {
    std::ofstream out(tables / layout.file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  // A fresh start each time: a loaded table is never read again.
  if (xvxInitCommonServices("OVX") != 0) __builtin_trap();
  std::uint8_t out[64];
  std::int32_t length = sizeof out;
  xvx_xcsConvertString(layout.from, layout.to, layout.text, static_cast<std::int32_t>(layout.length), out, &length,
                       0);
  if (length < 0 || length > static_cast<std::int32_t>(sizeof out)) __builtin_trap();
  xvxTermCommonServices("OVX");
  std::filesystem::remove(tables / layout.file);
  return 0;
}
