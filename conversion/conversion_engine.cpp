/*
 * Runs the data conversion engine: it loads the CCSID directory at start and converts byte strings
 * between two CCSIDs on request. Starting finds the table directory, parses CCSID.TBL and hangs
 * the resulting ControlTables on the shared control block, which owns it until termination. A
 * conversion looks up both CCSIDs there, opens the tables it needs and passes the bytes to either
 * the host and PC converter or the Unicode and EUC converter. The engine has to be installed
 * before the common services start, and the directory is not locked here, so no conversion may
 * still be running when it is deleted.
 */
#include "conversion/conversion_engine.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "conversion/control_file.h"
#include "conversion/engine_internal.h"
#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/data_directory.h"
#include "support/system_code_page.h"
#include "support/trace.h"

namespace vx::conversion {

// Writes nothing unless tracing is on and user trace is off. The check comes first so that an
// untraced conversion pays for no formatting. Text beyond 511 characters is cut.
void conversionText(const char* format, ...) {
  if (!xvxTraceOn.load(std::memory_order_relaxed) || xvxUserTrace.load(std::memory_order_relaxed)) return;
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  xvxtr_text(text);
}

// Returns the error code so that a converter can trace and fail in a single return statement. The
// "%s" keeps a percent sign in the text from being read as a format.
std::int32_t failText(const char* text) {
  conversionText("%s", text);
  return xecX_E_DBCS_ERR;
}

namespace {

std::mutex g_fallbackLock;
// The data directory beside the built or installed module. Made on first
// use: the module's own static object starts the engine while this file's
// statics may not be constructed yet, and a path set then would be lost.
// REQUIRES: g_fallbackLock is held.
std::string& fallbackPath() {
  static std::string path = vx::support::dataDirectoryBesideModule();
  return path;
}

// The engine is registered by the address of this table, so it has static storage rather than
// living inside installEngine.
const XvxEngineHooks kHooks = {&xvx_xxxInitialize, &xvx_xxxTerminate};

// Null before the first start, after termination and after a start that found no control file;
// callers have to allow for it.
ControlTables* directory(XvxControlBlock* control) {
  return static_cast<ControlTables*>(control->conversion.ccsidDirectory);
}

// Reads the registry's work path and appends "/conv/table/". Returns false
// (with the field left empty) when there is none or it does not fit.
bool getRegistryConvPath(XvxControlBlock* control) {
  xvxtr_entry("getRegistryConvPath");
  conversionText("Searching Registry for XLAT path");
  char path[256];
  std::string found;
  // A non-empty registry value wins. The fallback is asked only when the read fails or gives
  // nothing.
  if (vx::support::readMachineRegistry("Software\\Corvane\\Vexor\\CurrentVersion", "WorkPath", path,
                                       sizeof path) == 0 &&
      path[0] != '\0') {
    found = path;
  } else {
    // The string is copied out under the lock, since setConversionPathFallback may replace it from
    // another thread.
    std::lock_guard guard(g_fallbackLock);
    found = fallbackPath();
  }
  bool ok = false;
  if (!found.empty()) {
    if (found.back() != '/') found += '/';
    // The work path names the data directory; an install prefix registered
    // in its place still finds the tables installed beneath it.
    std::string probe;
    // The installed layout is probed only when the plain one cannot be read. If neither has the
    // file, the path stays as it was and the start fails later, when it opens the file.
    if (vx::os::readFile(found + "conv/table/CCSID.TBL", probe) != 0 &&
        vx::os::readFile(found + "share/vxauto200/conv/table/CCSID.TBL", probe) == 0) {
      found += "share/vxauto200/";
    }
    found += "conv/table";
    // The field holds 256 characters; a longer path would be cut to a wrong one.
    if (found.size() + 1 < sizeof control->conversion.conversionPath) {
      std::snprintf(control->conversion.conversionPath, sizeof control->conversion.conversionPath, "%s",
                    found.c_str());
      ok = true;
    }
  }
  if (!ok) {
    control->conversion.conversionPath[0] = '\0';
    conversionText("Error: Failed to find XLAT path!");
  }
  xvxtr_exit("getRegistryConvPath", ok ? 0 : xecX_E_CONV_NOT_SUP);
  return ok;
}

// The result of xvx_OpenConversion. The two entries point into the ControlTables object and are
// valid only as long as it lives.
struct OpenedConversion {
  const CcsidEntry* source = nullptr;
  const CcsidEntry* target = nullptr;
  // The target's scheme bit plus the source's: host to PC is 32 + 1 = 33, PC to host 16 + 2 = 18.
  // 0 means that a Unicode scheme or EUC by code sets is involved and convertUnicodeOrEuc does the
  // work.
  std::int32_t conversionClass = 0;
  std::int32_t sbcsHandle = 0;
  std::int32_t dbcsHandle = 0;
  std::int32_t tableHandle = 0;
};

// Schemes 4 to 6 give 0, which takes a conversion out of the class-based path.
std::int32_t schemeBits(std::int32_t scheme, std::int32_t one, std::int32_t two, std::int32_t three) {
  return scheme == 1 ? one : scheme == 2 ? two : scheme == 3 ? three : 0;
}

// Decides how to convert and opens the tables for it. xecX_I_SAME_CODEPAGE is no failure: it tells
// the caller to copy the bytes unchanged.
std::int32_t xvx_OpenConversion(const ControlTables& tables, std::int32_t from, std::int32_t to,
                                OpenedConversion* conv) {
  xvxtr_entry("xvx_OpenConversion");
  std::int32_t code = xecOK;
  auto done = [&](std::int32_t c) {
    xvxtr_exit("xvx_OpenConversion", c);
    return c;
  };
  // Comes before the lookup, so equal CCSIDs are copied even when the directory does not know
  // them.
  if (from == to) return done(xecX_I_SAME_CODEPAGE);
  conv->source = tables.find(from);
  if (conv->source == nullptr) return done(xecX_E_FROM_CCSID);
  conv->target = tables.find(to);
  if (conv->target == nullptr) return done(xecX_E_TO_CCSID);
  const CcsidEntry& s = *conv->source;
  const CcsidEntry& t = *conv->target;
  // Different CCSIDs may share code pages and scheme; their bytes then mean the same and need no
  // table.
  if (s.sbcsCodePage == t.sbcsCodePage && s.dbcsCodePage == t.dbcsCodePage && s.scheme == t.scheme) {
    return done(xecX_I_SAME_CODEPAGE);
  }
  std::int32_t sourceDbcs = s.dbcsCodePage;
  std::int32_t targetDbcs = t.dbcsCodePage;
  const bool bothHostOrPc = (s.scheme == 1 || s.scheme == 2) && (t.scheme == 1 || t.scheme == 2);
  if (bothHostOrPc) {
    // Single-byte data holds no double-byte characters, so the target's double-byte half is left
    // out and a missing table for it cannot fail the call. With equal single-byte halves a copy is
    // enough, even between host and PC.
    if (s.charType == 1 && t.charType == 3) {
      targetDbcs = 0;
      if (s.sbcsCodePage == t.sbcsCodePage) return done(xecX_I_SAME_CODEPAGE);
    } else if (s.charType == 3 && t.charType == 1) {
      sourceDbcs = 0;
    }
  }
  const std::int32_t targetBits = schemeBits(t.scheme, 16, 32, 64);
  const std::int32_t sourceBits = schemeBits(s.scheme, 1, 2, 4);
  // Both sides must contribute a bit. Host to UTF-8 has a source bit of 1 but no target bit, so
  // the class is 0.
  conv->conversionClass = targetBits != 0 && sourceBits != 0 ? targetBits + sourceBits : 0;
  if (conv->conversionClass != 0) {
    code = xvx_xxxOpenConv(s.sbcsCodePage, t.sbcsCodePage, &conv->sbcsHandle);
    if (code == xecOK) code = xvx_xxxOpenConv(sourceDbcs, targetDbcs, &conv->dbcsHandle);
    // Mixed input may contain double-byte characters even when no table was opened for them, as in
    // 930 to 37, so the substitute table stands in for the missing one.
    if (code == xecOK && s.charType == 3 && conv->dbcsHandle == 0) conv->dbcsHandle = kSubstituteTable;
  } else if (!((s.scheme == 4 || s.scheme == 5) && (t.scheme == 4 || t.scheme == 5))) {
    code = xvx_xxxOpenConv(s.baseCodePage, t.baseCodePage, &conv->tableHandle);
  }
  if (code != xecOK) {
    conversionText("No conversion from ccsid %ld to %ld, (codepages %ld,:%ld and %ld,:%ld)", static_cast<long>(from),
                   static_cast<long>(to), static_cast<long>(s.sbcsCodePage), static_cast<long>(s.dbcsCodePage),
                   static_cast<long>(t.sbcsCodePage), static_cast<long>(t.dbcsCodePage));
  }
  return done(code);
}

// Chooses the converter by class. The lead-byte ranges come from the source entry, since they
// describe the input; a host entry with index 0 gets the all-zero range entry.
std::int32_t convertOpened(const ControlTables& tables, const OpenedConversion& conv, const std::uint8_t* in,
                           std::size_t inLength, std::uint8_t* out, std::size_t capacity, std::size_t* produced) {
  if (conv.conversionClass != 0) {
    return xvx_xxxCodeConv(conv.sbcsHandle, conv.dbcsHandle, conv.conversionClass,
                           tables.range(conv.source->index), in, inLength, out, capacity, produced);
  }
  return convertUnicodeOrEuc(*conv.source, *conv.target, conv.tableHandle, tables, in, inLength, out, capacity,
                             produced);
}

}  // namespace

void installEngine() { xvxSetConversionEngine(&kHooks); }

// Copies the path, so the caller's buffer may go away afterwards. It is read while the engine
// starts, so a later change has no effect on a running engine.
void setConversionPathFallback(const char* path) {
  std::lock_guard guard(g_fallbackLock);
  fallbackPath() = path != nullptr ? path : "";
}

}  // namespace vx::conversion

using namespace vx::conversion;

std::int32_t xvx_xxxInitialize() {
  xvxtr_entry("xvx_xxxInitialize");
  XvxControlBlock* control = xvxControlBlock();
  auto done = [](std::int32_t code) {
    xvxtr_exit("xvx_xxxInitialize", code);
    return code;
  };
  if (control == nullptr) return done(xecC_E_NOT_INITIALISED);
  // Set before the control file is read, because "##MSC" lines are matched against it. It stays in
  // place when the file cannot be opened.
  control->systemCodePage = ObtainSystemCP();
  std::string path;
  if (getRegistryConvPath(control)) {
    conversionText("XLAT_PATH is %s", control->conversion.conversionPath);
    path = control->conversion.conversionPath;
    path += '/';
    std::snprintf(control->conversion.conversionPath, sizeof control->conversion.conversionPath, "%s",
                  path.c_str());
  } else {
    conversionText("Error: Data conversion path not found!");
  }
  // Without a path this is a bare file name, looked up in the current directory.
  const std::string file = path + "CCSID.TBL";
  std::string text;
  if (vx::os::readFile(file, text) != 0) {
    conversionText("Error: Failed to open conversion table control file!");
    conversionText("%s", file.c_str());
    return done(xecX_S_CONTROL_FILE_ERROR);
  }
  conversionText("Successfully opened %s ", file.c_str());
  std::unique_ptr<ControlTables> tables;
  // The parser works on a copy, so a failed parse leaves the code page in the control block as it
  // was.
  std::int32_t systemCodePage = control->systemCodePage;
  std::int32_t code = parseControlFile(text, &systemCodePage, &tables);
  if (code != xecOK) return done(code);
  control->systemCodePage = systemCodePage;
  // From here the control block owns the object, and xvx_xxxTerminate deletes it.
  ControlTables* owned = tables.release();
  control->conversion.ccsidDirectory = owned;
  // The range and EUC tables live inside the directory object; the fields
  // name it too so that every part of the block says where its data is.
  control->conversion.rangeTable = owned;
  control->conversion.eucTable = owned;
  return done(xecOK);
}

std::int32_t xvx_xxxTerminate() {
  xvxtr_entry("xvx_xxxTerminate");
  if (XvxControlBlock* control = xvxControlBlock()) {
    // One delete is enough, as rangeTable and eucTable name the same object. All three are then
    // cleared so that a later conversion finds no directory instead of a dangling one.
    delete static_cast<ControlTables*>(control->conversion.ccsidDirectory);
    control->conversion.ccsidDirectory = nullptr;
    control->conversion.rangeTable = nullptr;
    control->conversion.eucTable = nullptr;
  }
  // Runs even without a control block, since the table cache is kept apart from it.
  releaseTableCache();
  xvxtr_exit("xvx_xxxTerminate", 0);
  return 0;
}

std::int32_t xvx_xcsConvertString(std::int32_t fromCcsid, std::int32_t toCcsid, const void* in,
                                  std::int32_t inLength, void* out, std::int32_t* outLength,
                                  std::int32_t /*options*/) {
  xvxtr_entry("xvx_xcsConvertString");
  auto done = [](std::int32_t code) {
    xvxtr_exit("xvx_xcsConvertString", code);
    return code;
  };
  // Read first because *outLength serves both ways: capacity on entry, bytes written on return.
  const std::int32_t capacityIn = outLength != nullptr ? *outLength : 0;
  conversionText("fromCCSID:%ld toCCSID:%ld ", static_cast<long>(fromCcsid), static_cast<long>(toCcsid));
  conversionText("in length:%ld, out length:%ld", static_cast<long>(inLength), static_cast<long>(capacityIn));
  // Whatever the outcome, *outLength ends as the number of bytes written;
  // a call refused before converting has written none.
  XvxControlBlock* control = xvxControlBlock();
  if (control == nullptr) {
    if (outLength != nullptr) *outLength = 0;
    return done(xecC_E_NOT_INITIALISED);
  }
  // A negative length or a missing buffer is refused rather than read.
  if (outLength == nullptr || inLength < 0 || capacityIn < 0 || (inLength > 0 && in == nullptr) ||
      (capacityIn > 0 && out == nullptr)) {
    if (outLength != nullptr) *outLength = 0;
    return done(xecX_E_DBCS_ERR);
  }
  // A target of 0 means the source CCSID, which ends in a plain copy.
  if (toCcsid == 0) toCcsid = fromCcsid;
  // Empty input succeeds before any lookup, so unknown CCSIDs are not reported for it.
  if (inLength == 0) {
    *outLength = 0;
    return done(xecOK);
  }
  const auto* source = static_cast<const std::uint8_t*>(in);
  auto* target = static_cast<std::uint8_t*>(out);
  const auto capacity = static_cast<std::size_t>(capacityIn);
  const auto length = static_cast<std::size_t>(inLength);

  // Stands in when the start found no control file. Lookups in it find nothing, so the caller gets
  // an unknown CCSID error rather than a crash.
  static const ControlTables kEmpty;
  const ControlTables* tables = directory(control);
  if (tables == nullptr) tables = &kEmpty;
  OpenedConversion conv;
  std::int32_t code = xvx_OpenConversion(*tables, fromCcsid, toCcsid, &conv);
  if (code == xecX_I_SAME_CODEPAGE) {
    // Copies what fits: 10 bytes into a capacity of 4 gives 4 bytes and xecX_W_INVALID_LEN.
    // memmove is needed because this path is taken before the overlap test.
    const std::size_t n = length < capacity ? length : capacity;
    std::memmove(target, source, n);
    *outLength = static_cast<std::int32_t>(n);
    return done(n == length ? xecOK : xecX_W_INVALID_LEN);
  }
  if (code != xecOK) {
    *outLength = 0;
    return done(code);
  }
  std::size_t produced = 0;
  // Overlapping buffers convert through scratch space: a converter may write
  // ahead of what it has read (one byte to two, shift characters).
  const bool overlap = capacity > 0 && source < target + capacity && target < source + length;
  if (overlap) {
    std::uint8_t local[200];
    std::unique_ptr<std::uint8_t[]> heap;
    std::uint8_t* scratch = local;
    // Outputs of up to 200 bytes avoid the heap. The size follows the output capacity, not the
    // input length, since the converter may fill all of it.
    if (capacity > sizeof local) {
      // The non-throwing form turns a lack of memory into a return code, so no exception leaves
      // this function.
      heap.reset(new (std::nothrow) std::uint8_t[capacity]);
      if (!heap) {
        *outLength = 0;
        return done(xecS_E_NONE);
      }
      scratch = heap.get();
    }
    code = convertOpened(*tables, conv, source, length, scratch, capacity, &produced);
    // After a failure too: the output converted before it stays.
    std::memcpy(target, scratch, produced);
  } else {
    code = convertOpened(*tables, conv, source, length, target, capacity, &produced);
  }
  *outLength = static_cast<std::int32_t>(produced);
  conversionText("translated out length:%ld ", static_cast<long>(produced));
  return done(code);
}
