// Helpers for the conversion tests: an engine started over a directory of
// table files (the generated build-tree tables, or a fixture a test writes),
// and a conversion call that returns its code and output together.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conversion/conversion_engine.h"
#include "support/common_services.h"
#include "support/system_code_page.h"
#include "support/trace_test_util.h"

namespace vx::conversion::testing {

using Bytes = std::vector<std::uint8_t>;

struct Converted {
  std::int32_t code;
  Bytes out;
};

// Converts `in` with an output buffer of `capacity` bytes.
inline Converted convert(std::int32_t from, std::int32_t to, const Bytes& in, std::size_t capacity) {
  Bytes out(capacity + 1, 0xEE);  // one guard byte past the capacity
  std::int32_t length = static_cast<std::int32_t>(capacity);
  std::int32_t code = xvx_xcsConvertString(from, to, in.data(), static_cast<std::int32_t>(in.size()), out.data(),
                                           &length, 0);
  Bytes result;
  if (out[capacity] != 0xEE) return {static_cast<std::int32_t>(0x7FFFFFFF), result};  // wrote past the end
  if (length >= 0 && static_cast<std::size_t>(length) <= capacity) result.assign(out.begin(), out.begin() + length);
  return {code, result};
}

inline Bytes bytes(std::initializer_list<int> values) {
  Bytes b;
  for (int v : values) b.push_back(static_cast<std::uint8_t>(v));
  return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Starts common services with the engine over `workPath` + "/conv/table".
// Trace on by default so that trace texts can be checked.
class EngineEnvironment {
 public:
  EngineEnvironment(const std::string& name, const std::string& workPath, const char* trace = "1")
      : trace_(name, trace, "9") {
    vx::conversion::installEngine();
    vx::conversion::setConversionPathFallback(workPath.c_str());
    // The machine's own registry (a "WorkPath" of an installed copy) stays out.
    vx::support::setMachineRegistryReader(&noRegistry);
  }
  ~EngineEnvironment() {
    xvxTermCommonServices("OVX");
    vx::conversion::setConversionPathFallback(nullptr);
    vx::support::setMachineRegistryReader(nullptr);
  }
  std::int32_t start() { return xvxInitCommonServices("OVX"); }
  std::string traceText() const { return trace_.read("TRC"); }
  std::string reportText() const { return trace_.read("FDC"); }
  const std::filesystem::path& dir() const { return trace_.dir(); }

 private:
  static std::int32_t noRegistry(const char*, const char*, char*, std::size_t) { return 2; }
  vx::support::testing::TraceEnvironment trace_;
};

// A work directory with its own control file and tables, removed afterwards.
class Fixture {
 public:
  explicit Fixture(const std::string& name) {
    root_ = std::filesystem::temp_directory_path() /
            ("vxconv." + std::to_string(vx::os::processId()) + "." + name);
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(tables());
  }
  ~Fixture() { std::filesystem::remove_all(root_); }
  std::string workPath() const { return root_.string(); }
  std::filesystem::path tables() const { return root_ / "conv" / "table"; }
  void write(const std::string& name, const std::string& contents) const {
    std::ofstream(tables() / name, std::ios::binary) << contents;
  }
  void write(const std::string& name, const Bytes& contents) const {
    std::ofstream out(tables() / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  }
  void remove(const std::string& name) const { std::filesystem::remove(tables() / name); }

 private:
  std::filesystem::path root_;
};

// The generated tables of this build tree.
inline std::string buildTreeWorkPath() { return VX_CONV_WORK_PATH; }

}  // namespace vx::conversion::testing
