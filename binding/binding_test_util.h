// Helpers for the binding tests: a fixture that starts from an unloaded
// library with a private trace directory, one set of arguments for every
// entry, and a reader for the dumps in a trace.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "binding/loader.h"
#include "binding/records.h"
#include "binding/testing/fake_qm.h"
#include "binding/traced_calls.h"
#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/trace.h"
#include "support/trace_test_util.h"

namespace vx::binding::testing {

using vx::fakeqm::Entry;

inline constexpr Entry kAllEntries[] = {Entry::CONN, Entry::CONNX, Entry::DISC,  Entry::OPEN,
                                        Entry::CLOSE, Entry::GET,  Entry::PUT,   Entry::PUT1,
                                        Entry::INQ,  Entry::SET,   Entry::BEGIN, Entry::CMIT,
                                        Entry::BACK};

inline bool retriesLoad(Entry e) {
  return e == Entry::CONN || e == Entry::CONNX || e == Entry::BEGIN;
}

inline std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos + 1)) ++n;
  return n;
}

// The arguments of one call of any entry, filled with recognisable values.
struct Args {
  VXCHAR name[48] = {};
  VXHCONN hconn = 7;
  VXHOBJ hobj = 9;
  VXLONG options = VXOO_OUTPUT | VXOO_INQUIRE;
  VXMD md = vx::binding::defaultMD();
  VXGMO gmo = vx::binding::defaultGMO();
  VXPMO pmo = vx::binding::defaultPMO();
  VXOD od = vx::binding::defaultOD();
  VXCNO cno = vx::binding::defaultCNO();
  VXBO bo = vx::binding::defaultBO();
  std::vector<unsigned char> buffer = std::vector<unsigned char>(100);
  VXLONG bufferLength = 100;
  VXLONG dataLength = -3;
  VXLONG selectors[2] = {VXIA_CURRENT_Q_DEPTH, VXCA_Q_DESC};
  VXLONG selectorCount = 2;
  VXLONG intAttrs[3] = {11, 12, 13};
  VXLONG intAttrCount = 1;
  VXCHAR charAttrs[64] = {};
  VXLONG charAttrLength = 64;
  VXLONG completion = -77;
  VXLONG reason = -77;

  Args() {
    std::memcpy(name, "QM.TEST", 7);
    std::memcpy(md.MessageId, "MSGID-0123456789ABCDEFGH", 24);
    std::memcpy(od.Name, "Q.ONE", 5);
    cno.Options = VXCNO_FASTPATH_BINDING;
    for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<unsigned char>(i * 7 + 1);
    std::memcpy(charAttrs, "DESCRIPTION", 11);
  }
};

// Calls the traced wrapper of `e` with `a`.
inline void invoke(Entry e, Args& a) {
  using namespace vx::binding;
  switch (e) {
    case Entry::CONN: tracedVXCONN(a.name, &a.hconn, &a.completion, &a.reason); break;
    case Entry::CONNX: tracedVXCONNX(a.name, &a.cno, &a.hconn, &a.completion, &a.reason); break;
    case Entry::DISC: tracedVXDISC(&a.hconn, &a.completion, &a.reason); break;
    case Entry::OPEN: tracedVXOPEN(a.hconn, &a.od, a.options, &a.hobj, &a.completion, &a.reason); break;
    case Entry::CLOSE: tracedVXCLOSE(a.hconn, &a.hobj, VXCO_DELETE, &a.completion, &a.reason); break;
    case Entry::GET:
      tracedVXGET(a.hconn, a.hobj, &a.md, &a.gmo, a.bufferLength, a.buffer.data(), &a.dataLength,
                  &a.completion, &a.reason);
      break;
    case Entry::PUT:
      tracedVXPUT(a.hconn, a.hobj, &a.md, &a.pmo, a.bufferLength, a.buffer.data(), &a.completion,
                  &a.reason);
      break;
    case Entry::PUT1:
      tracedVXPUT1(a.hconn, &a.od, &a.md, &a.pmo, a.bufferLength, a.buffer.data(), &a.completion,
                   &a.reason);
      break;
    case Entry::INQ:
      tracedVXINQ(a.hconn, a.hobj, a.selectorCount, a.selectors, a.intAttrCount, a.intAttrs,
                  a.charAttrLength, a.charAttrs, &a.completion, &a.reason);
      break;
    case Entry::SET:
      tracedVXSET(a.hconn, a.hobj, a.selectorCount, a.selectors, a.intAttrCount, a.intAttrs,
                  a.charAttrLength, a.charAttrs, &a.completion, &a.reason);
      break;
    case Entry::BEGIN: tracedVXBEGIN(a.hconn, &a.bo, &a.completion, &a.reason); break;
    case Entry::CMIT: tracedVXCMIT(a.hconn, &a.completion, &a.reason); break;
    case Entry::BACK: tracedVXBACK(a.hconn, &a.completion, &a.reason); break;
  }
}

// The trace and report files of this test program: one directory for the
// whole process, because a process keeps its symptom-report file open once
// it has written to it. Each test reads only what was added since it began.
class TraceFiles {
 public:
  static TraceFiles& instance() {
    static TraceFiles files;
    return files;
  }
  const std::string& dir() const { return dir_; }
  std::string path(const char* suffix) const {
    char name[32];
    std::snprintf(name, sizeof name, "OVX%5.5d.%s", vx::support::traceNumber(vx::os::processId()),
                  suffix);
    return dir_ + "/" + name;
  }
  std::size_t size(const char* suffix) const {
    std::error_code ec;
    auto n = std::filesystem::file_size(path(suffix), ec);
    return ec ? 0 : static_cast<std::size_t>(n);
  }
  std::string readFrom(const char* suffix, std::size_t offset) const {
    std::string text;
    (void)vx::os::file::read(path(suffix), text);  // a missing file reads as empty
    return offset < text.size() ? text.substr(offset) : std::string();
  }

 private:
  TraceFiles() {
    dir_ = (std::filesystem::temp_directory_path() /
            ("vxbinding." + std::to_string(vx::os::processId())))
               .string();
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~TraceFiles() { std::filesystem::remove_all(dir_); }
  std::string dir_;
};

// Starts each test with nothing loaded and no "GVX_VX_LIB"; start() starts
// common services with a trace (or none) in the program's trace directory.
class BindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vx::binding::releaseQueueManagerLibrary();
    vx::os::unsetEnv("GVX_VX_LIB");
  }
  void TearDown() override {
    vx::binding::releaseQueueManagerLibrary();
    vx::os::unsetEnv("GVX_VX_LIB");
    xvxTermCommonServices("OVX");
    vx::os::unsetEnv("OVX_TRACE");
    vx::os::unsetEnv("OVX_TRACE_PATH");
  }
  // Starts common services with OVX_TRACE = `trace` (nullptr: no file).
  void start(const char* trace = "1") {
    TraceFiles& files = TraceFiles::instance();
    if (trace) {
      vx::os::setEnv("OVX_TRACE", trace);
    } else {
      vx::os::unsetEnv("OVX_TRACE");
    }
    vx::os::setEnv("OVX_TRACE_PATH", files.dir().c_str());
    vx::os::unsetEnv("OVX_TRACE_LEVEL");
    traceOffset_ = files.size("TRC");
    reportOffset_ = files.size("FDC");
    ASSERT_EQ(xvxInitCommonServices("OVX"), 0);
  }
  // Stops common services and returns this test's part of the trace file,
  // normalised.
  std::string stopAndReadTrace() {
    xvxTermCommonServices("OVX");
    return vx::support::testing::normalise(TraceFiles::instance().readFrom("TRC", traceOffset_));
  }
  // The symptom reports written since start().
  std::string readReports() const { return TraceFiles::instance().readFrom("FDC", reportOffset_); }
  void useLibrary(const char* path) { vx::os::setEnv("GVX_VX_LIB", path); }

 private:
  std::size_t traceOffset_ = 0;
  std::size_t reportOffset_ = 0;
};

// One dump found in a trace: its title and the number of bytes shown.
struct Dump {
  std::string title;
  int length;
  bool operator==(const Dump& o) const { return title == o.title && length == o.length; }
};
inline std::ostream& operator<<(std::ostream& os, const Dump& d) {
  return os << d.title << "(" << d.length << ")";
}

// The dumps titled ">>>...", "<<<..." in `trace`, in order, with the bytes
// each shows (rows folded as identical count 16 bytes each).
inline std::vector<Dump> dumpsIn(const std::string& trace) {
  std::vector<Dump> out;
  std::size_t pos = 0;
  while (pos < trace.size()) {
    std::size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(pos, end - pos);
    pos = end + 1;
    static const std::regex title(R"(^   !\(TTTTT\)((>>>|<<<).*)\.\.\.$)");
    static const std::regex row(R"(^         ([0-9A-F]{4})  ((?:[0-9A-F]{2} )+))");
    static const std::regex same(R"(^         --- (\d+) lines identical to above ---$)");
    std::smatch m;
    if (std::regex_match(line, m, title)) {
      out.push_back({m[1].str(), 0});
    } else if (!out.empty() && std::regex_search(line, m, row)) {
      out.back().length = std::stoi(m[1].str(), nullptr, 16) + static_cast<int>(m[2].length() / 3);
    } else if (!out.empty() && std::regex_match(line, m, same)) {
      out.back().length += 16 * std::stoi(m[1].str());
    }
  }
  return out;
}

}  // namespace vx::binding::testing
