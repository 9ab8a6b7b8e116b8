/*
 * Finds the system's code page number, trying three sources in turn. The name of the locale's
 * character set is looked up in a table first; if it is unknown, the OEM code page is read from
 * the machine registry; if that read fails, 1252 is used and a symptom report is written. The
 * registry reader and the character set name can each be replaced through an atomic pointer, where
 * null means the real source. ObtainSystemCP keeps no result, so each call goes through the
 * sources again.
 */
#include "support/system_code_page.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "platform/registry/registry.h"
#include "support/symptom_report.h"
#include "support/trace.h"

namespace {

constexpr std::int32_t kRegistryNotFound = 2;
constexpr const char* kCodePageKey = "SYSTEM\\CURRENTCONTROLSET\\CONTROL\\NLS\\CODEPAGE";

std::atomic<vx::support::MachineRegistryReader> g_reader{nullptr};
// Only the pointer is kept, so the string must stay alive for as long as it is set.
std::atomic<const char*> g_codesetOverride{nullptr};

struct CodesetName {
  const char* name;  // upper case, without '-' and '_'
  std::int32_t codePage;
};

// The character sets a C library reports, by the code page that carries the
// same repertoire.
constexpr CodesetName kCodesets[] = {
    {"UTF8", 1208},       {"ISO88591", 819},   {"ISO88592", 912},   {"ISO88593", 913},
    {"ISO88595", 915},    {"ISO88596", 1089},  {"ISO88597", 813},   {"ISO88598", 916},
    {"ISO88599", 920},    {"ISO885913", 921},  {"ISO885915", 923},  {"ANSIX3.41968", 367},
    {"ASCII", 367},       {"USASCII", 367},    {"CP1250", 1250},    {"CP1251", 1251},
    {"CP1252", 1252},     {"CP1253", 1253},    {"CP1254", 1254},    {"CP1255", 1255},
    {"CP1256", 1256},     {"CP1257", 1257},    {"CP1258", 1258},    {"CP437", 437},
    {"CP850", 850},       {"CP852", 852},      {"CP866", 866},      {"KOI8R", 878},
    {"EUCJP", 954},       {"EUCKR", 970},      {"GB2312", 1383},    {"EUCTW", 964},
    {"BIG5", 950},        {"GBK", 1386},       {"SHIFTJIS", 943},   {"SJIS", 943},
};

// Brings the spellings of a name together: "iso-8859-1" and "ISO_8859-1" both become "ISO88591".
// Other punctuation stays, so "ANSI_X3.4-1968" becomes "ANSIX3.41968", dot included. The cast is
// needed because toupper is undefined for negative char values.
std::string squeeze(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

namespace vx::support {

void setMachineRegistryReader(MachineRegistryReader reader) { g_reader.store(reader); }

std::int32_t readMachineRegistry(const char* key, const char* value, char* out, std::size_t capacity) {
  // With no room even for a terminator, `out` is not touched.
  if (capacity == 0) return kRegistryNotFound;
  out[0] = '\0';
  MachineRegistryReader reader = g_reader.load();
  std::int32_t code;
  if (reader != nullptr) {
    code = reader(key, value, out, capacity);
  } else {
    std::string text;
    code = vx::registry::getString(HKEY_LOCAL_MACHINE, key, value, text);
    if (code == 0) std::snprintf(out, capacity, "%s", text.c_str());
  }
  // Guards against a replaced reader that fills the whole buffer without a terminator. After a
  // failure the text is then emptied, so callers never see part of a value.
  out[capacity - 1] = '\0';
  if (code != 0) out[0] = '\0';
  return code;
}

std::int32_t codePageOfCodeset(std::string_view codeset) {
  const std::string wanted = squeeze(codeset);
  // 0 stands for "not known", for an empty name as well as for one missing from the table, and
  // sends ObtainSystemCP on to the registry.
  if (wanted.empty()) return 0;
  for (const CodesetName& entry : kCodesets) {
    if (wanted == entry.name) return entry.codePage;
  }
  return 0;
}

void setCodesetForTesting(const char* codeset) { g_codesetOverride.store(codeset); }

}  // namespace vx::support

std::int32_t ObtainSystemCP() {
  xvxtr_entry("ObtainSystemCP");
  const char* override = g_codesetOverride.load();
  std::int32_t codePage =
      vx::support::codePageOfCodeset(override != nullptr ? std::string(override) : vx::os::localeCodeset());
  if (codePage == 0) {
    // No console code page: the machine's OEM code page from the registry.
    char text[20];
    std::int32_t error = vx::support::readMachineRegistry(kCodePageKey, "OEMCP", text, sizeof text);
    if (error == 0) {
      std::int64_t number = 0;
      // Reading stops at the first character that is not a digit. The limit lets the last step
      // start from 99999999 at most, so the result stays below 1000000000 and fits 32 bits.
      for (const char* p = text; std::isdigit(static_cast<unsigned char>(*p)) && number < 100000000; ++p) {
        number = number * 10 + (*p - '0');
      }
      codePage = static_cast<std::int32_t>(number);
    } else {
      codePage = 1252;
      // The registry error is passed as the major code; values from 1 to 99 print as plain
      // numbers, so error 2 shows as "2". The call is made before this function's trace exit, so
      // ObtainSystemCP is still on the stack that the report stores.
      xvx_xcsFFST("ObtainSystemCp", 1, error, 0, "Failure in attempting to establish System CodePage.",
                  "Using default.  ", " ");
    }
  }
  char line[32];
  std::snprintf(line, sizeof line, "Code page is %d", codePage);
  xvxtr_text(line);
  xvxtr_exit("ObtainSystemCP", 0);
  return codePage;
}
