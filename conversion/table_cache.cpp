// The process-wide cache of loaded table files.
//
// Entries live in blocks of 64 that are allocated once and never move, so a
// conversion on one thread may read a table through its handle while another
// thread loads a new one under lock 1.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "conversion/conversion_engine.h"
#include "conversion/engine_internal.h"
#include "platform/os/os.h"
#include "support/common_services.h"
#include "support/symptom_report.h"
#include "support/trace.h"

namespace vx::conversion {
namespace {

// Finds or loads the table for a pair of code pages and hands it out as a small integer handle.
// xvx_xxxOpenConv settles equal code pages without a table and passes other pairs to
// xvx_xxxGetTable, which searches, reads and appends under lock 1. tableForHandle turns a handle
// into a view without that lock; it relies on g_count, which is raised only after an entry is
// filled. An entry owns its data string until releaseTableCache deletes it, so a view must not be
// used after that call.
struct TableCacheEntry {
  char tag[4];  // "ICNV"
  std::int32_t source;
  std::int32_t target;
  std::string* data;
  std::size_t length;
  std::atomic<bool> reported;  // a symptom report for its shortness was written
};

constexpr int kBlockEntries = 64;
// Rounded up so that a limit that is not a multiple of 64 still has a block for its last entries:
// 65 tables would give (65 + 63) / 64 = 2 blocks.
constexpr int kBlocks = (kMaxCachedTables + kBlockEntries - 1) / kBlockEntries;

TableCacheEntry* g_blocks[kBlocks] = {};
std::atomic<int> g_count{0};

TableCacheEntry& entryAt(int i) { return g_blocks[i / kBlockEntries][i % kBlockEntries]; }

// Adds an empty entry at the end; false when the cache cannot grow.
bool growCache() {
  int n = g_count.load(std::memory_order_relaxed);
  if (n >= kMaxCachedTables) return false;
  // A block is allocated when n first reaches its range. The count stays as it is until the caller
  // has filled the entry, so after a failed load the same slot and block are used by the next
  // attempt.
  if (g_blocks[n / kBlockEntries] == nullptr) {
    g_blocks[n / kBlockEntries] = new (std::nothrow) TableCacheEntry[kBlockEntries]();
    if (g_blocks[n / kBlockEntries] == nullptr) return false;
  }
  return true;
}

// Reads the whole file. Returns xecOK, xecS_E_NONE when there is no storage
// for it, or xecX_E_CONV_NOT_SUP when it cannot be opened or read.
std::int32_t readTable(const std::string& path, std::string** data) {
  // On success the caller takes over this string; on failure it is deleted here and *data is left
  // untouched.
  auto* contents = new (std::nothrow) std::string;
  if (contents == nullptr) return xecS_E_NONE;
  int error;
  try {
    error = vx::os::readFile(path, *contents);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  if (error != 0) {
    delete contents;
    return error == ENOMEM ? xecS_E_NONE : xecX_E_CONV_NOT_SUP;
  }
  *data = contents;
  return xecOK;
}

// Rewrites the file name to the alternative form used for the Unicode and
// Windows code pages and reads that file. Returns readTable's code.
std::int32_t xvx_xxxAltname(char* name, const std::string& directory, std::string** data) {
  xvxtr_entry("xvx_xxxAltname");
  if (std::strncmp(name, "34B0", 4) == 0) {
    name[0] = '4';
    conversionText("Replacing 34B0nnnn with 44B0nnnn");
  }
  // The two halves of the name are tested separately, so both can change in one call: 34B004E4.tbl
  // becomes 44B014E4.tbl.
  if (std::strncmp(name + 4, "34B0", 4) == 0) {
    name[4] = '4';
    conversionText("Replacing nnnn34B0 with nnnn44B0");
  }
  if (std::strncmp(name, "04E", 3) == 0) {
    name[0] = '1';
    conversionText("Replacing 04Emnnnn with 14Emnnnn");
  }
  if (std::strncmp(name + 4, "04E", 3) == 0) {
    name[4] = '1';
    conversionText("Replacing nnnn04En with nnnn14En");
  }
  std::string path = directory + name;
  conversionText("Opening %s", path.c_str());
  const std::int32_t code = readTable(path, data);
  conversionText(code == xecOK ? "File opened successfully" : "File not found");
  xvxtr_exit("xvx_xxxAltname", code);
  return code;
}

// In the hex file names 13488 is 34B0 and 1250 to 1258 are 04E2 to 04EA, the patterns that
// xvx_xxxAltname replaces.
bool wantsAlternative(std::int32_t codePage) { return codePage == 13488 || (codePage >= 1250 && codePage <= 1258); }

}  // namespace

std::int32_t xvx_xxxGetTable(std::int32_t source, std::int32_t target, std::int32_t* handle) {
  xvxtr_entry("xvx_xxxGetTable");
  std::int32_t code = xecOK;
  *handle = 0;
  // Held across the search, the file read and the append, so two threads asking for the same pair
  // cannot both add it.
  XvxLockGuard lock(1);
  XvxControlBlock* control = xvxControlBlock();
  if (!lock.ok() || control == nullptr) {
    xvxtr_exit("xvx_xxxGetTable", xecC_E_NOT_INITIALISED);
    return xecC_E_NOT_INITIALISED;
  }
  const int count = g_count.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    const TableCacheEntry& e = entryAt(i);
    if (e.source == source && e.target == target) {
      *handle = i + 1;
      xvxtr_exit("xvx_xxxGetTable", xecOK);
      return xecOK;
    }
  }
  // Room is secured before any file is read, so a full cache fails with no string to free.
  if (!growCache()) {
    xvxtr_exit("xvx_xxxGetTable", xecS_E_NONE);
    return xecS_E_NONE;
  }
  char name[16];
  // Source 500 and target 37 give 01F40025.tbl; its 12 characters and the terminator fit the 16
  // bytes.
  std::snprintf(name, sizeof name, "%04X%04X.tbl", static_cast<unsigned>(source) & 0xFFFF,
                static_cast<unsigned>(target) & 0xFFFF);
  const std::string directory = control->conversion.conversionPath;
  conversionText("Filename %s", (directory + name).c_str());
  std::int32_t read = xecX_E_CONV_NOT_SUP;
  std::string* data = nullptr;
  if (wantsAlternative(source) || wantsAlternative(target)) {
    conversionText("Try alternative filename");
    char alternative[16];
    std::memcpy(alternative, name, sizeof name);
    read = xvx_xxxAltname(alternative, directory, &data);
    // Taking over the alternative name makes the path built below, and the "Using" trace line,
    // show the file that was read.
    if (read == xecOK) std::memcpy(name, alternative, sizeof name);
    else conversionText("No alternative file found");
  }
  std::string path = directory + name;
  if (read != xecOK) {
    conversionText("Opening %s", path.c_str());
    read = readTable(path, &data);
    if (read != xecOK) {
      // A file that is there but finds no storage is not a missing file.
      if (read == xecX_E_CONV_NOT_SUP) {
        conversionText("File not found");
        conversionText("Error: Appropriate data conversion file not found!");
      }
      // A failed load leaves g_count alone, so the next request for this pair tries the files
      // again.
      xvxtr_exit("xvx_xxxGetTable", read);
      return read;
    }
  }
  conversionText("Using: %s for data conversion", path.c_str());
  {
    TableCacheEntry& e = entryAt(count);
    std::memcpy(e.tag, "ICNV", 4);
    e.source = source;
    e.target = target;
    e.data = data;
    e.length = data->size();
    e.reported.store(false, std::memory_order_relaxed);
    // This must come last: the release store publishes the fields above to threads that read the
    // count with acquire in tableForHandle.
    g_count.store(count + 1, std::memory_order_release);
    *handle = count + 1;
  }
  xvxtr_exit("xvx_xxxGetTable", code);
  return code;
}

std::int32_t xvx_xxxOpenConv(std::int32_t source, std::int32_t target, std::int32_t* handle) {
  xvxtr_entry("xvx_xxxOpenConv");
  std::int32_t code = xecOK;
  if (source == target) {
    *handle = source != 0 ? kIdentityTable : 0;
  } else {
    code = xvx_xxxGetTable(source, target, handle);
  }
  xvxtr_exit("xvx_xxxOpenConv", code);
  return code;
}

bool tableForHandle(std::int32_t handle, TableView* view) {
  // Handles are the entry index plus one. For one outside 1 to the count, the callers in
  // table_driven.cpp copy bytes unchanged.
  if (handle < 1 || handle > g_count.load(std::memory_order_acquire)) return false;
  TableCacheEntry& e = entryAt(handle - 1);
  view->data = reinterpret_cast<const std::uint8_t*>(e.data->data());
  view->length = e.length;
  view->source = e.source;
  view->target = e.target;
  view->reported = &e.reported;
  return true;
}

void releaseTableCache() {
  XvxLockGuard lock(1);
  const int count = g_count.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    TableCacheEntry& e = entryAt(i);
    if (std::memcmp(e.tag, "ICNV", 4) == 0) delete e.data;
    std::memset(e.tag, 0, sizeof e.tag);
    e.source = e.target = 0;
    e.data = nullptr;
    e.length = 0;
    e.reported.store(false, std::memory_order_relaxed);
  }
  // Walks all the blocks, not just those below the count, because a load that failed may have left
  // a block without a counted entry.
  for (auto*& block : g_blocks) {
    delete[] block;
    block = nullptr;
  }
  g_count.store(0, std::memory_order_release);
}

std::int32_t reportShortTable(const char* function, const TableView& table, std::size_t needed) {
  char comment[96];
  std::snprintf(comment, sizeof comment, "%04X%04X.tbl has %zu bytes, needs %zu",
                static_cast<unsigned>(table.source) & 0xFFFF, static_cast<unsigned>(table.target) & 0xFFFF,
                table.length, needed);
  conversionText("Conversion failed: %s", comment);
  // The exchange lets just the first caller for a cached table go on to write the symptom report,
  // even when several threads fail at once; the others get the same code.
  if (table.reported != nullptr && table.reported->exchange(true)) return xecX_E_CONV_NOT_SUP;
  xvx_xcsFFST(function, 1, xecX_E_CONV_NOT_SUP, 0, "Conversion table shorter than its layout.", comment, " ");
  return xecX_E_CONV_NOT_SUP;
}

}  // namespace vx::conversion
