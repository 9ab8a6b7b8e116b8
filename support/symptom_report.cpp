/*
 * Builds a failure report as one string and appends it to a file that is opened by the first
 * report able to do so. writeSymptomReport does the work under support lock 0: it checks that
 * common services are running, marks a report as in progress, fills the box, and then adds the
 * details, the thread's function stack and the ring of recent trace events. The lock keeps the
 * control block and the ring in place while they are read.
 */
#include "support/symptom_report.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/reason_names.h"
#include "support/trace.h"
#include "support/trace_internal.h"

namespace {

constexpr int kBoxInner = 77;
constexpr char kCodeLevel[] = "@(!)      ***** Code Level is 5.1 *****";

// The report file stays open from the first report to the end of the process.
vx::os::AppendFile& reportFile() {
  // Allocated and never deleted, so a report made during static destruction still finds the
  // object.
  static auto* file = new vx::os::AppendFile;
  return *file;
}

void borderLine(std::string& out) {
  out += '+';
  out.append(kBoxInner, '-');
  out += "+\n";
}

void emptyLine(std::string& out) {
  out += '|';
  out.append(kBoxInner, ' ');
  out += "|\n";
}

// A text box line; text of 76 characters or more continues on a second line.
void textLine(std::string& out, const std::string& text) {
  // A function line has 21 characters of label and a value padded to 63, 84 in all: 75 go on the
  // first line and 9 on the second. Text beyond 145 characters is cut.
  std::string first = text.substr(0, 75);
  first.resize(75, ' ');
  out += "| " + first + " |\n";
  if (text.size() >= 76) {
    std::string rest = text.substr(75, 70);
    rest.resize(70, ' ');
    out += "|      " + rest + " |\n";
  }
}

// The format must hold exactly one %s conversion. A null value prints as empty, and the result is
// cut at 255 characters.
std::string formatted(const char* format, const char* value) {
  char line[256];
  std::snprintf(line, sizeof line, format, value ? value : "");
  return line;
}

bool openReportFile(const XvxControlBlock& control) {
  vx::os::AppendFile& file = reportFile();
  // The prefix and the directory count only until an open succeeds; later changes to them do not
  // move the file.
  if (file.isOpen()) return true;
  const std::string prefix = control.prefix;
  std::int32_t process = vx::support::traceNumber(vx::os::processId());
  char name[32];
  // A four-character prefix leaves room for four digits, so the name stays at eight characters
  // before the extension: process number 12345 gives "OVX12345.FDC" for "OVX" but "ABCD2345.FDC"
  // for "ABCD".
  if (prefix.size() == 4) {
    std::snprintf(name, sizeof name, "%s%4.4d.FDC", prefix.c_str(), process % 10000);
  } else {
    std::snprintf(name, sizeof name, "%.4s%5.5d.FDC", prefix.c_str(), process);
  }
  std::string path;
  if (auto dir = vx::os::getEnv((prefix + "_TRACE_PATH").c_str()); dir && !dir->empty()) {
    path = *dir;
    if (path.back() != '/') path += '/';
  }
  // If the configured directory cannot be used, the bare name puts the file in the current
  // directory.
  if (file.attach(path + name).ok()) return true;
  return file.attach(name).ok();
}

void appendFunctionStack(std::string& out, XvxControlBlock* control) {
  bool tracked = false;
  ThreadTraceRecord* record = vx::support::detail::findThreadRecord(control, tracked);
  out += '\n';
  if (record == nullptr) {
    out += "No Function Stack Stored\n";
  } else if (record->depth <= 0) {
    out += "No Entries in Function Stack\n";
  } else {
    out += "  Stored Function Stack\n  =====================\n\n";
    // The depth may be larger than the number of named levels, so the loop stops at
    // kTraceStackNamed.
    for (int i = 0; i < std::min(record->depth, kTraceStackNamed); ++i) {
      out += record->stack[i];
      out += '\n';
    }
  }
  out += '\n';
}

void appendRing(std::string& out, const TraceControl& tc) {
  out += '\n';
  if (tc.ring == nullptr) {
    out += "No Incore trace table found!\n";
    return;
  }
  // The search starts at ringPosition and takes the first used slot as the oldest. With slots 0 to
  // 2 filled and ringPosition 3, it passes the empty slots 3 to 49 and finds slot 0 at i = 47.
  int oldest = -1;
  for (int i = 0; i < kTraceRingEntries; ++i) {
    int index = (tc.ringPosition + i) % kTraceRingEntries;
    if (tc.ring[index].name[0] != '\0') {
      oldest = index;
      break;
    }
  }
  if (oldest < 0) {
    out += "No trace entries found in Incore trace table!\n";
    return;
  }
  out += "  Incore trace entries\n  ====================\n\n";
  char line[160];
  for (int i = 0; i < kTraceRingEntries; ++i) {
    const IncoreTraceEntry& e = tc.ring[(oldest + i) % kTraceRingEntries];
    // In a partly filled ring the first empty slot after the oldest entry marks the end.
    if (e.name[0] == '\0') break;
    std::snprintf(line, sizeof line, "(%5.5d) ", e.thread);
    out += line;
    if (e.kind == 0) {
      std::snprintf(line, sizeof line, "--> %s\n", e.name);
    } else {
      char reason[kReasonNameBufferSize];
      xvxtr_reasonName(reason, e.code);
      // A 39-character name and a 99-character reason give 152 characters, which fits in `line`.
      std::snprintf(line, sizeof line, "<-- %s (rc = %s )\n", e.name, reason);
    }
    out += line;
  }
}

}  // namespace

std::int32_t xvx_xcsFFST(const char* function, std::int32_t probe, std::int32_t major,
                         std::int32_t minor, const char* comment1, const char* comment2,
                         const char* comment3) {
  return vx::support::writeSymptomReport(function, probe, major, minor, comment1, comment2, comment3, {});
}

std::int32_t vx::support::writeSymptomReport(const char* function, std::int32_t probe, std::int32_t major,
                                             std::int32_t minor, const char* comment1, const char* comment2,
                                             const char* comment3, std::string_view details) {
  // Recorded before the stack and ring are read, so the report shows its own call as the newest
  // entry in both.
  xvxtr_entry("xvx_xcsFFST");
  {
    XvxLockGuard lock0(0);
    XvxControlBlock* control = xvxControlBlock();
    // xvxLock looks at the control block before it waits for the lock, so a stop may clear the
    // block in between; only the pointer read under the lock counts. The lock is recursive and
    // would let the same thread in again, so reportInProgress is what turns away a nested report.
    if (lock0.ok() && control != nullptr && !control->reportInProgress) {
      control->reportInProgress = true;
      if (openReportFile(*control)) {
        std::string out;
        out.reserve(4096);
        char line[256];
        borderLine(out);
        emptyLine(out);
        textLine(out, "VXAUTO First Failure Symptom Report");
        textLine(out, std::string(36, '='));
        emptyLine(out);
        textLine(out, formatted("Date/Time         :- %s", vx::os::calendarTimeNow().c_str()));
        textLine(out, formatted("Code Level           :- %-63.63s", kCodeLevel));
        std::int32_t thread = vx::support::detail::currentThreadNumber();
        // A thread numbered 0 gets no id line, which makes the box one line shorter.
        if (thread != 0) {
          std::snprintf(line, sizeof line, "Thread Id         :- %5.5d", thread);
          textLine(out, line);
        }
        textLine(out, formatted("Function Name     :- %-63.63s", function));
        std::snprintf(line, sizeof line, "Probe Id          :- ETM%d", probe);
        textLine(out, line);
        textLine(out, formatted("Build Date        :- %s", __DATE__));
        textLine(out, formatted("Major Errorcode   :- %s ", vx::support::reasonName(major).c_str()));
        textLine(out, formatted("Minor Errorcode   :- %s ", vx::support::reasonName(minor).c_str()));
        textLine(out, formatted("Comment1          :- %-63.63s", comment1));
        textLine(out, formatted("Comment2          :- %-63.63s", comment2));
        textLine(out, formatted("Comment3          :- %-63.63s", comment3));
        emptyLine(out);
        borderLine(out);
        if (!details.empty()) {
          out += '\n';
          out += details;
        }
        appendFunctionStack(out, control);
        appendRing(out, control->trace);
        // One write: the report reaches the file whole or not at all.
        reportFile().append(out);
      }
      control->reportInProgress = false;
    }
  }
  // Comes after the report is written, so this exit can show up only in a later report's ring.
  xvxtr_exit("xvx_xcsFFST", 0);
  return 0;
}
