// vxreg: shows and edits the registry stand-in.
//
//   vxreg show   KEY               values and subkeys of KEY
//   vxreg get    KEY [NAME]        the data of one value (default value without NAME)
//   vxreg set    [-t TYPE] KEY [NAME VALUE]
//                                  creates KEY; with NAME and VALUE also sets the value
//                                  (TYPE: sz (default), expand_sz, dword, qword)
//   vxreg delete KEY [NAME]        deletes one value, or KEY with everything below it
//   vxreg export [KEY [FILE]]      KEY and everything below it in the hive's text form
//
// KEY is ROOT\path, ROOT one of HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER
// (HKCU), HKEY_CLASSES_ROOT (HKCR). NAME "@" is the default value.
// Exit codes: 0 done, 1 key or value not found, 2 usage error, 3 any other failure.
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "platform/registry/registry.h"

namespace {

constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kFailed = 3;

void printUsage(std::FILE* out) {
  std::fprintf(out,
               "usage: vxreg show KEY\n"
               "       vxreg get KEY [NAME]\n"
               "       vxreg set [-t sz|expand_sz|dword|qword] KEY [NAME VALUE]\n"
               "       vxreg delete KEY [NAME]\n"
               "       vxreg export [KEY [FILE]]\n"
               "KEY is ROOT\\path with ROOT HKLM, HKCU or HKCR (or their long names);\n"
               "NAME @ is the default value. Registry directory: %s\n",
               vx::registry::directory().c_str());
}

// Returns the exit code so that callers can report and leave in one statement. Message and usage
// go to stderr, which keeps stdout clean for scripts.
int usage(const char* message) {
  std::fprintf(stderr, "vxreg: %s\n", message);
  printUsage(stderr);
  return kUsage;
}

// Only ERROR_FILE_NOT_FOUND becomes exit code 1, so a script can tell a missing key or value from
// a real failure.
int fail(const std::string& what, LONG rc) {
  std::fprintf(stderr, "vxreg: %s: %s\n", what.c_str(), vx::registry::errorText(rc).c_str());
  return rc == ERROR_FILE_NOT_FOUND ? kNotFound : kFailed;
}

// Cuts at the first backslash: "HKLM\Software\X" gives the root for "HKLM" and the path
// "Software\X". Without a backslash the whole text is the root name and the path is empty, which
// means the root itself. Returns false for an unknown root name.
bool splitKey(const std::string& text, HKEY& root, std::string& path) {
  const std::size_t cut = text.find('\\');
  root = vx::registry::rootFromName(text.substr(0, cut));
  path = cut == std::string::npos ? "" : text.substr(cut + 1);
  return root != nullptr;
}

// Opens the key that `keyText` names into `key`. Returns 0, or the exit code
// after the message is written.
int openKey(const std::string& keyText, REGSAM access, vx::registry::KeyHolder& key) {
  HKEY root;
  std::string path;
  if (!splitKey(keyText, root, path)) return usage("unknown root in KEY");
  const LONG rc = RegOpenKeyExA(root, path.c_str(), 0, access, key.out());
  return rc == ERROR_SUCCESS ? 0 : fail(keyText, rc);
}

// The result may point into name, so name has to outlive its use; the callers pass strings that
// last through the registry call.
const char* valueName(const std::string& name) { return name == "@" ? "" : name.c_str(); }

// Expects data as the registry calls return it: 4 bytes for REG_DWORD, 8 for REG_QWORD, and text
// with its terminator. withType selects the long form of show, such as "REG_DWORD  0x12345678
// (305419896)", over the bare data that get prints.
std::string formatData(DWORD type, const std::vector<BYTE>& data, bool withType) {
  // The longest line is a REG_QWORD with its type: 11 + 18 + 2 + 20 + 1 = 52 characters and the
  // NUL.
  char buffer[64];
  switch (type) {
    case REG_DWORD: {
      DWORD n = 0;
      std::memcpy(&n, data.data(), 4);
      // The short format uses just the first of the two arguments; printf functions ignore surplus
      // ones.
      std::snprintf(buffer, sizeof buffer, withType ? "REG_DWORD  0x%08x (%u)" : "%u", n, n);
      return buffer;
    }
    case REG_QWORD: {
      unsigned long long n = 0;
      std::memcpy(&n, data.data(), 8);
      std::snprintf(buffer, sizeof buffer, withType ? "REG_QWORD  0x%016llx (%llu)" : "%llu", n,
                    n);
      return buffer;
    }
    default: {
      // The last byte is the terminator and is left off: the 3 bytes of "/a" give 2 characters.
      // The test for empty data keeps size() - 1 from wrapping round.
      std::string text(reinterpret_cast<const char*>(data.data()),
                       data.empty() ? 0 : data.size() - 1);
      if (!withType) return text;
      return std::string(type == REG_EXPAND_SZ ? "REG_EXPAND_SZ  " : "REG_SZ  ") + text;
    }
  }
}

// Prints the values first and the subkeys after them, each by counting an index up until
// ERROR_NO_MORE_ITEMS, which is the normal end and not a failure.
int show(const std::string& keyText) {
  vx::registry::KeyHolder key;
  if (int exitCode = openKey(keyText, KEY_READ, key); exitCode != 0) return exitCode;
  LONG rc = ERROR_SUCCESS;
  std::printf("%s\n", keyText.c_str());
  for (DWORD i = 0;; ++i) {
    char name[16384];
    // cch is both capacity and result, so it is set again for each entry.
    DWORD cch = sizeof name, type = 0, size = 0;
    // Fetches name, type and data size only; the data follows in a second call by name, once a
    // buffer of that size exists.
    rc = RegEnumValueA(key.get(), i, name, &cch, nullptr, &type, nullptr, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return fail(keyText, rc);
    std::vector<BYTE> data(size);
    rc = RegQueryValueExA(key.get(), name, nullptr, &type, data.data(), &size);
    if (rc != ERROR_SUCCESS) return fail(keyText, rc);
    data.resize(size);
    // The default value has an empty name and would otherwise print as a blank.
    std::printf("    %s  %s\n", name[0] ? name : "(default)", formatData(type, data, true).c_str());
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD cch = sizeof name;
    rc = RegEnumKeyExA(key.get(), i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc != ERROR_SUCCESS) return fail(keyText, rc);
    std::printf("    [%s]\n", name);
  }
  return 0;
}

// Measures, allocates and reads, starting over if the value grew in between. It prints the bare
// data without a type, ready for use in a script.
int get(const std::string& keyText, const std::string& name) {
  vx::registry::KeyHolder key;
  if (int exitCode = openKey(keyText, KEY_READ, key); exitCode != 0) return exitCode;
  LONG rc = ERROR_SUCCESS;
  for (;;) {
    DWORD type = 0, size = 0;
    rc = RegQueryValueExA(key.get(), valueName(name), nullptr, &type, nullptr, &size);
    if (rc != ERROR_SUCCESS) return fail(keyText + " value " + name, rc);
    std::vector<BYTE> data(size);
    rc = RegQueryValueExA(key.get(), valueName(name), nullptr, &type, data.data(), &size);
    if (rc == ERROR_MORE_DATA) continue;  // changed by another process meanwhile
    if (rc != ERROR_SUCCESS) return fail(keyText + " value " + name, rc);
    data.resize(size);
    std::printf("%s\n", formatData(type, data, false).c_str());
    return 0;
  }
}

// Accepts what strtoull does with base 0: "16", "0x10" and "020" all mean 16. out is meaningful
// only when true is returned.
bool parseNumber(const std::string& text, unsigned long long max, unsigned long long& out) {
  // strtoull accepts a minus sign and returns the wrapped value, so "-1" would otherwise pass as
  // the largest number.
  if (text.empty() || text[0] == '-') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error has to be
  // removed first.
  errno = 0;
  char* end = nullptr;
  out = std::strtoull(text.c_str(), &end, 0);
  // The end check refuses trailing text as in "12x", and the limit narrows the 64-bit result to
  // the range of the type.
  return errno == 0 && *end == '\0' && out <= max;
}

// args holds either KEY alone or KEY, NAME and VALUE, and type is one of the four known names;
// main checks both before the call.
int set(const std::string& type, const std::vector<std::string>& args) {
  HKEY root;
  std::string path;
  if (!splitKey(args[0], root, path)) return usage("unknown root in KEY");
  vx::registry::KeyHolder key;
  LONG rc = RegCreateKeyExA(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, key.out(),
                            nullptr);
  if (rc != ERROR_SUCCESS) return fail(args[0], rc);
  // With KEY alone, creating the key was the whole task.
  if (args.size() == 1) return 0;
  const std::string& name = args[1];
  const std::string& value = args[2];
  if (type == "sz" || type == "expand_sz") {
    // value.size() + 1 includes the terminator, so "abc" is passed as 4 bytes.
    rc = RegSetValueExA(key.get(), valueName(name), 0, type == "sz" ? REG_SZ : REG_EXPAND_SZ,
                        reinterpret_cast<const BYTE*>(value.c_str()),
                        static_cast<DWORD>(value.size() + 1));
  } else {
    unsigned long long n;
    const bool dword = type == "dword";
    if (!parseNumber(value, dword ? 0xFFFFFFFFull : ~0ull, n)) {
      return usage(dword ? "VALUE is not a number of 0..4294967295"
                         : "VALUE is not a number of 0..18446744073709551615");
    }
    if (dword) {
      // The number is copied into a DWORD so that the 4 bytes passed are exactly its value,
      // whatever the byte order within the 64-bit n.
      const DWORD d = static_cast<DWORD>(n);
      rc = RegSetValueExA(key.get(), valueName(name), 0, REG_DWORD,
                          reinterpret_cast<const BYTE*>(&d), 4);
    } else {
      rc = RegSetValueExA(key.get(), valueName(name), 0, REG_QWORD,
                          reinterpret_cast<const BYTE*>(&n), 8);
    }
  }
  return rc == ERROR_SUCCESS ? 0 : fail(args[0] + " value " + name, rc);
}

// A null name deletes the key with everything below it; any other name, "@" included, deletes one
// value.
int remove(const std::string& keyText, const std::string* name) {
  if (name != nullptr) {
    vx::registry::KeyHolder key;
    if (int exitCode = openKey(keyText, KEY_WRITE, key); exitCode != 0) return exitCode;
    const LONG rc = RegDeleteValueA(key.get(), valueName(*name));
    return rc == ERROR_SUCCESS ? 0 : fail(keyText + " value " + *name, rc);
  }
  HKEY root;
  std::string path;
  if (!splitKey(keyText, root, path)) return usage("unknown root in KEY");
  // An empty path or one made only of backslashes, as from "HKLM" or "HKLM\", names the root
  // itself, and the tree delete would then empty it.
  if (path.find_first_not_of('\\') == std::string::npos) {
    return usage("refusing to delete a whole root; name a key below it");
  }
  const LONG rc = RegDeleteTreeA(root, path.c_str());
  return rc == ERROR_SUCCESS ? 0 : fail(keyText, rc);
}

int exportKeys(const std::vector<std::string>& args) {
  std::string text;
  if (args.empty()) {
    // HKEY_CLASSES_ROOT is left out because it is a view of Software\Classes in the machine hive
    // and would appear twice.
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      std::string part;
      const LONG rc = vx::registry::exportTree(root, "", part);
      if (rc != ERROR_SUCCESS) return fail("export", rc);
      // The text is collected in full before anything is written, so a failure on the second root
      // leaves no half export behind.
      text += part;
    }
  } else {
    HKEY root;
    std::string path;
    if (!splitKey(args[0], root, path)) return usage("unknown root in KEY");
    const LONG rc = vx::registry::exportTree(root, path, text);
    if (rc != ERROR_SUCCESS) return fail(args[0], rc);
  }
  if (args.size() == 2) {
    if (vx::os::Status written = vx::os::file::replace(args[1], text); !written.ok()) {
      std::fprintf(stderr, "vxreg: cannot write %s: %s\n", args[1].c_str(), written.message().c_str());
      return kFailed;
    }
    return 0;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Buffered output may fail only when it is flushed, for instance on a full disk, so the flush
  // decides the exit code.
  return std::fflush(stdout) == 0 ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage("no command given");
  const std::string command = argv[1];
  // Holds only what follows the command, so the counts below leave out the program and command
  // names. The check of argc above keeps the range valid.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "show") {
    if (args.size() != 1) return usage("show takes KEY");
    return show(args[0]);
  }
  if (command == "get") {
    if (args.empty() || args.size() > 2) return usage("get takes KEY [NAME]");
    // Without NAME, get falls back to the default value, whereas delete below passes a null
    // pointer, which means the whole key.
    return get(args[0], args.size() == 2 ? args[1] : "@");
  }
  if (command == "set") {
    std::string type = "sz";
    if (!args.empty() && args[0] == "-t") {
      if (args.size() < 2) return usage("-t needs a TYPE");
      type = args[1];
      // Once option and type are removed, args starts with KEY in both forms of the command.
      args.erase(args.begin(), args.begin() + 2);
      if (type != "sz" && type != "expand_sz" && type != "dword" && type != "qword") {
        return usage("TYPE is one of sz, expand_sz, dword, qword");
      }
    }
    // Two arguments would be a NAME without a VALUE, so only one or three are accepted.
    if (args.size() != 1 && args.size() != 3) return usage("set takes KEY [NAME VALUE]");
    return set(type, args);
  }
  if (command == "delete") {
    if (args.empty() || args.size() > 2) return usage("delete takes KEY [NAME]");
    return remove(args[0], args.size() == 2 ? &args[1] : nullptr);
  }
  if (command == "export") {
    if (args.size() > 2) return usage("export takes [KEY [FILE]]");
    return exportKeys(args);
  }
  if (command == "-h" || command == "--help" || command == "help") {
    // Help that was asked for goes to stdout with exit code 0, unlike the usage text after an
    // error.
    std::printf("vxreg: shows and edits the registry\n");
    printUsage(stdout);
    return 0;
  }
  return usage(("unknown command '" + command + "'").c_str());
}
