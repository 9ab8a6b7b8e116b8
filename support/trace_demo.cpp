// Starts the common services with tracing on, makes nested traced calls from
// several threads and raises one symptom report, then shows the files made.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/reason_names.h"
#include "support/symptom_report.h"
#include "support/trace.h"

namespace {

// Called with depth 1, it recurses to depth 3 and dumps data there. The exits then unwind from the
// innermost, which alone reports 2033.
void nested(int depth, int worker) {
  char name[64];
  std::snprintf(name, sizeof name, "demo::worker%d::level%d", worker, depth);
  xvxtr_entry(name);
  if (depth < 3) {
    nested(depth + 1, worker);
  } else {
    // All 40 bytes are dumped, so the zero fill gives the bytes after the text a defined value.
    // The rows hold 16, 16 and 8 bytes; the last two are all zeros but differ in length, so they
    // don't fold.
    unsigned char data[40] = {};
    std::snprintf(reinterpret_cast<char*>(data), sizeof data, "worker %d", worker);
    xvxtr_data(data, sizeof data, "demo data");
  }
  xvxtr_exit(name, depth == 3 ? 2033 : 0);
}

void showHead(const std::string& path, int lines) {
  std::printf("---- %s (first %d lines)\n", path.c_str(), lines);
  std::ifstream in(path);
  std::string line;
  for (int i = 0; i < lines && std::getline(in, line); ++i) std::printf("%s\n", line.c_str());
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  fs::path dir = vx::os::getEnv("OVX_TRACE_PATH").value_or(fs::current_path().string());
  if (!vx::os::getEnv("OVX_TRACE")) vx::os::setEnv("OVX_TRACE", "1");
  vx::os::setEnv("OVX_TRACE_PATH", dir.string().c_str());
  // Must be set before the start, which reads it once. A level of 2 would drop the workers' third
  // nested call; '+' lifts the depth limit for text and data.
  vx::os::setEnv("OVX_TRACE_LEVEL", "9+");
  fs::create_directories(dir);

  if (std::int32_t rc = xvxInitCommonServices("OVX"); rc != 0) {
    std::fprintf(stderr, "vxtrace_demo: common services failed to start: %s\n",
                 vx::support::reasonName(rc).c_str());
    return 1;
  }
  xvxtr_entry("demo::main");
  std::vector<std::thread> workers;
  for (int i = 1; i <= 3; ++i) workers.emplace_back(nested, 1, i);
  for (auto& t : workers) t.join();
  // Raised before the matching exit, while "demo::main" is still on this thread's stack.
  xvx_xcsFFST("demo::main", 1, 2059, 0, "Demonstration symptom report", "raised on purpose", "");
  xvxtr_exit("demo::main", 0);
  xvxTermCommonServices("OVX");

  char number[16];
  // Rebuilds the file name the trace start forms for a three-character prefix: number 42 gives
  // OVX00042.TRC.
  std::snprintf(number, sizeof number, "%5.5d", vx::support::traceNumber(vx::os::processId()));
  std::string trace = (dir / ("OVX" + std::string(number) + ".TRC")).string();
  std::string report = (dir / ("OVX" + std::string(number) + ".FDC")).string();
  std::printf("trace file:     %s\nsymptom report: %s\n", trace.c_str(), report.c_str());
  showHead(trace, 24);
  showHead(report, 24);
  return fs::exists(trace) && fs::exists(report) ? 0 : 1;
}
