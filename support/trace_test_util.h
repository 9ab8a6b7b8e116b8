// Helpers for the support-layer tests: a private trace directory per test and
// normalisation of the parts of a trace that change from run to run.
#pragma once

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/os/os.h"
#include "support/common_services.h"

namespace vx::support::testing {

// Sets the trace variables for one test and removes them afterwards; stops
// common services if the test left them started.
class TraceEnvironment {
 public:
  explicit TraceEnvironment(const std::string& name, const char* trace = "1", const char* level = nullptr) {
    dir_ = std::filesystem::temp_directory_path() /
           ("vxsupport." + std::to_string(vx::os::processId()) + "." + name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    if (trace) vx::os::setEnv("OVX_TRACE", trace); else vx::os::unsetEnv("OVX_TRACE");
    vx::os::setEnv("OVX_TRACE_PATH", dir_.string().c_str());
    if (level) vx::os::setEnv("OVX_TRACE_LEVEL", level); else vx::os::unsetEnv("OVX_TRACE_LEVEL");
  }
  ~TraceEnvironment() {
    xvxTermCommonServices("OVX");
    vx::os::unsetEnv("OVX_TRACE");
    vx::os::unsetEnv("OVX_TRACE_PATH");
    vx::os::unsetEnv("OVX_TRACE_LEVEL");
    std::filesystem::remove_all(dir_);
  }
  const std::filesystem::path& dir() const { return dir_; }
  std::string fileName(const char* suffix) const {
    char name[32];
    std::snprintf(name, sizeof name, "OVX%5.5d.%s", traceNumber(vx::os::processId()), suffix);
    return (dir_ / name).string();
  }
  std::string read(const char* suffix) const {
    std::ifstream in(fileName(suffix), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::filesystem::path dir_;
};

// Replaces thread numbers, times of day and calendar dates with fixed marks.
inline std::string normalise(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\(\d{5}\))"), "(TTTTT)");
  text = std::regex_replace(text, std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d )"), "HH:MM:SS.mmm ");
  text = std::regex_replace(text, std::regex(R"([A-Z][a-z]{2} [A-Z][a-z]{2} [ \d]\d \d\d:\d\d:\d\d \d{4})"),
                            "DATE");
  text = std::regex_replace(text, std::regex(R"([A-Z][a-z]{2} [ \d]\d \d{4})"), "BUILDDATE");
  return text;
}

}  // namespace vx::support::testing
