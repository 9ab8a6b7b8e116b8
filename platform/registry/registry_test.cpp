#include "platform/registry/registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/ipc.h"
#include "platform/os/os.h"
#include "platform/registry/hive.h"

namespace {

// Every test gets its own registry directory.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vxreg_test_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    vx::os::setEnv("VX_REGISTRY_DIR", dir_.c_str());
  }
  // The variable is cleared so that a later test outside the fixture does not inherit a directory
  // that is gone.
  void TearDown() override {
    vx::os::unsetEnv("VX_REGISTRY_DIR");
    std::filesystem::remove_all(dir_);
  }

  // Creates or opens a key with full access; the caller closes the handle. It uses EXPECT because
  // the ASSERT macros cannot be used in a function that returns a value, so a failure shows up as
  // a null handle.
  static HKEY create(HKEY root, const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    return key;
  }

  std::string dir_;
};

TEST_F(RegistryTest, KeysAreCaseInsensitiveAndKeepTheirSpelling) {
  DWORD disposition = 0;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\VxTest\\Sub", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  // The size 3 counts '/', 'a' and the terminating NUL; the query below must report the same 3.
  ASSERT_EQ(RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("/a"), 3),
            ERROR_SUCCESS);
  RegCloseKey(key);

  HKEY again = nullptr;
  // Every path component differs in case from the first call, yet the existing key must be found
  // and not a second one made.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\vxtest\\SUB", 0, nullptr, 0,
                            KEY_WRITE, nullptr, &again, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  char data[16];
  DWORD size = sizeof data, type = 0;
  ASSERT_EQ(RegQueryValueExA(again, "PATH", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 3u);
  EXPECT_STREQ(data, "/a");
  RegCloseKey(again);

  // Enumerating the parent shows which spelling was stored: the one from creation, not the "SUB"
  // used to open it later.
  HKEY parent = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\VXTEST", 0, KEY_READ, &parent),
            ERROR_SUCCESS);
  char name[8];
  DWORD cch = sizeof name;
  ASSERT_EQ(RegEnumKeyExA(parent, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Sub");
  // On return the count leaves out the NUL, so "Sub" gives 3 although it takes 4 bytes of the
  // buffer.
  EXPECT_EQ(cch, 3u);
  RegCloseKey(parent);
}

TEST_F(RegistryTest, ClassesRootIsTheMachineClassesKey) {
  // One call has to create both levels, VX.Thing and CLSID, and set the default value, which the
  // empty name stands for.
  ASSERT_EQ(vx::registry::setString(HKEY_CLASSES_ROOT, "VX.Thing\\CLSID", "", "{1}"),
            ERROR_SUCCESS);
  std::string text;
  EXPECT_EQ(vx::registry::getString(HKEY_LOCAL_MACHINE, "Software\\Classes\\vx.thing\\clsid", "",
                                    text),
            ERROR_SUCCESS);
  EXPECT_EQ(text, "{1}");
  // The user hive is a different file and stays untouched.
  EXPECT_EQ(vx::registry::getString(HKEY_CURRENT_USER, "Software\\Classes\\VX.Thing\\CLSID", "",
                                    text),
            ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(std::filesystem::exists(dir_ + "/machine.reg"));
  // The failed read above must not have created the user hive as a side effect.
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/user.reg"));
  // An empty root opens and enumerates as empty.
  HKEY key = nullptr;
  // A null subkey opens the root itself, and this has to work even while its hive file does not
  // exist.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &key), ERROR_SUCCESS);
  char name[8];
  DWORD cch = sizeof name;
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_NO_MORE_ITEMS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueryFollowsTheSizeProtocol) {
  HKEY key = create(HKEY_CURRENT_USER, "Q");
  // All bytes of the two constants differ, so a truncated or wrongly ordered number cannot compare
  // equal by chance.
  const DWORD d = 0x12345678;
  const ULONGLONG q = 0x1122334455667788ull;
  ASSERT_EQ(RegSetValueExA(key, "text", 0, REG_SZ, reinterpret_cast<const BYTE*>("hello"), 5),
            ERROR_SUCCESS);  // no terminator given: one is supplied
  ASSERT_EQ(RegSetValueExA(key, "d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 4),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, "q", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&q), 8),
            ERROR_SUCCESS);
  // The four bytes are 'x', NUL, 'y', NUL, of which only "x" may survive. The null name addresses
  // the default value, read back below under the empty name.
  ASSERT_EQ(RegSetValueExA(key, nullptr, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>("x\0y"),
                           4),
            ERROR_SUCCESS);  // text ends at its first NUL

  DWORD type = 0, size = 0;
  // Without a data buffer the query only reports the size: five letters plus the supplied
  // terminator make 6.
  EXPECT_EQ(RegQueryValueExA(key, "TEXT", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  char small[3];
  size = sizeof small;
  // Three bytes are too few for six; the call must fail and still put the needed size into the
  // variable, so that a caller can allocate and try again.
  EXPECT_EQ(RegQueryValueExA(key, "text", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  // A buffer without a size cannot be filled within bounds, so the combination is refused.
  EXPECT_EQ(RegQueryValueExA(key, "text", nullptr, nullptr, reinterpret_cast<BYTE*>(small),
                             nullptr),
            ERROR_INVALID_PARAMETER);

  ULONGLONG n = 0;
  EXPECT_EQ(vx::registry::getInteger(HKEY_CURRENT_USER, "q", "d", n), ERROR_SUCCESS);
  EXPECT_EQ(n, d);
  EXPECT_EQ(vx::registry::getInteger(HKEY_CURRENT_USER, "q", "Q", n), ERROR_SUCCESS);
  EXPECT_EQ(n, q);
  std::string text;
  EXPECT_EQ(vx::registry::getString(HKEY_CURRENT_USER, "q", "", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "x");
  // A value of the wrong type must be told apart from a missing one, which the next line checks.
  EXPECT_EQ(vx::registry::getString(HKEY_CURRENT_USER, "q", "d", text), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(vx::registry::getString(HKEY_CURRENT_USER, "q", "none", text), ERROR_FILE_NOT_FOUND);

  // Malformed sets change nothing.
  EXPECT_EQ(RegSetValueExA(key, "d", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&q), 8),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueExA(key, "b", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&q), 8),
            ERROR_INVALID_PARAMETER);
  // The rejected 8-byte write went to "d", so the old 4-byte number must still be there.
  EXPECT_EQ(vx::registry::getInteger(HKEY_CURRENT_USER, "q", "d", n), ERROR_SUCCESS);
  EXPECT_EQ(n, d);
  RegCloseKey(key);
}

TEST_F(RegistryTest, EnumeratesInNameOrder) {
  HKEY key = create(HKEY_LOCAL_MACHINE, "E");
  // Creation order differs from name order here and in the value loop below, so an enumeration in
  // insertion order would fail.
  for (const char* sub : {"beta", "Alpha", "gamma"}) RegCloseKey(create(key, sub));
  for (const char* value : {"zed", "Mid", ""}) {
    ASSERT_EQ(RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>("v"), 2),
              ERROR_SUCCESS);
  }
  std::string order;
  char name[16];
  for (DWORD i = 0;; ++i) {
    DWORD cch = sizeof name;
    const LONG rc = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    // The comma after each name keeps an empty name visible: the values give ",Mid,zed,", where
    // the leading comma is the default value.
    order += std::string(name) + ",";
  }
  EXPECT_EQ(order, "Alpha,beta,gamma,");
  order.clear();
  for (DWORD i = 0;; ++i) {
    // Both counts are overwritten by the call and therefore start afresh in each round.
    DWORD cch = sizeof name, type = 0;
    char data[4];
    DWORD size = sizeof data;
    const LONG rc =
        RegEnumValueA(key, i, name, &cch, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_STREQ(data, "v");
    order += std::string(name) + ",";
  }
  EXPECT_EQ(order, ",Mid,zed,");
  DWORD cch = 5;  // "Alpha" and its NUL need 6
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  RegCloseKey(key);
  // The names in one read, in the same order and spelling; a missing key
  // leaves nothing behind from an earlier call.
  std::vector<std::string> names;
  EXPECT_EQ(vx::registry::subkeyNames(HKEY_LOCAL_MACHINE, "e", names), ERROR_SUCCESS);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // names still holds the three entries of the successful call, which is what makes the check for
  // an empty list meaningful.
  EXPECT_EQ(vx::registry::subkeyNames(HKEY_LOCAL_MACHINE, "E\\missing", names), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(names.empty());
}

TEST_F(RegistryTest, DeletesAndStaleHandles) {
  // Creating the deepest key makes D and A as well, which the following deletions rely on.
  HKEY top = create(HKEY_LOCAL_MACHINE, "D\\A\\B");
  RegCloseKey(top);
  HKEY a = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "D\\A", 0, KEY_ALL_ACCESS, &a), ERROR_SUCCESS);
  // RegDeleteKeyA does not remove a key that has subkeys: A still holds B and must survive for the
  // calls below.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "D\\A"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "D\\A\\Missing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValueA(a, "none"), ERROR_FILE_NOT_FOUND);
  // B has no children, so it can go, and deleting relative to an open handle ignores case too.
  EXPECT_EQ(RegDeleteKeyA(a, "b"), ERROR_SUCCESS);
  // The tree delete takes A along with D while the handle a is still open; that sets up the stale
  // handle for the checks below.
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "d"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "d"), ERROR_FILE_NOT_FOUND);

  // The handle outlives its key: every call through it says so.
  DWORD size = 0;
  HKEY child = nullptr;
  EXPECT_EQ(RegQueryValueExA(a, "", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  EXPECT_EQ(RegSetValueExA(a, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("1"), 2),
            ERROR_KEY_DELETED);
  EXPECT_EQ(RegCreateKeyExA(a, "C", 0, nullptr, 0, KEY_WRITE, nullptr, &child, nullptr),
            ERROR_KEY_DELETED);
  // A failed create must leave the output handle as it was.
  EXPECT_EQ(child, nullptr);
  EXPECT_EQ(RegCloseKey(a), ERROR_SUCCESS);
  // The first close works although the key is gone, and it ends the handle: a second close no
  // longer recognises it.
  EXPECT_EQ(RegCloseKey(a), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "x", 0, KEY_READ, &child),
            ERROR_INVALID_HANDLE);
  // Predefined roots were never opened by the caller, but closing one must still report success.
  EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, CorruptHiveIsReportedAndNeverOverwritten) {
  // This handle is opened while the hive is still good, so that the query below can show that open
  // handles notice the damage as well.
  HKEY before = create(HKEY_LOCAL_MACHINE, "Software");
  const std::string garbage = "not a registry file\n";
  // Replaces the whole hive file behind the back of the registry calls.
  ASSERT_TRUE(vx::os::file::replace(dir_ + "/machine.reg", garbage).ok());
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(before, "x", nullptr, nullptr, nullptr, &size),
            ERROR_REGISTRY_CORRUPT);
  RegCloseKey(before);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key),
            ERROR_REGISTRY_CORRUPT);
  // A write is the dangerous case: treating the unreadable file as empty and saving would destroy
  // what it holds.
  EXPECT_EQ(vx::registry::setString(HKEY_LOCAL_MACHINE, "Software", "x", "y"),
            ERROR_REGISTRY_CORRUPT);
  std::string after;
  ASSERT_TRUE(vx::os::file::read(dir_ + "/machine.reg", after).ok());
  EXPECT_EQ(after, garbage);
}

TEST(RegistryHive, TextFormRoundTripsAwkwardNames) {
  vx::registry::HiveKey root;
  // The maps are indexed by the lower-case name, while the entry's own name field keeps the
  // spelling; the values below follow the same rule.
  auto& child = root.children["we[ird]"];
  child = std::make_unique<vx::registry::HiveKey>();
  child->name = "We[ird]";
  // Quote, backslash, line break, tab and a control character are what a quoted, line-based text
  // form has to escape.
  child->values["a\"b\\c"] = {"A\"b\\c", REG_SZ, "line1\nline2\ttab\x01", 0};
  child->values[""] = {"", REG_EXPAND_SZ, "%HOME%", 0};
  // The largest 64-bit number would expose a reader or writer that goes through a signed or
  // narrower type.
  child->values["n"] = {"N", REG_QWORD, "", 0xFFFFFFFFFFFFFFFFull};
  const std::string text = vx::registry::serialise(root, "", true);
  vx::registry::HiveKey back;
  ASSERT_TRUE(vx::registry::parse(text, back));
  // Comparing the second serialisation with the first also covers the fields that are not checked
  // one by one below.
  EXPECT_EQ(vx::registry::serialise(back, "", true), text);
  auto* key = vx::registry::findKey(back, {"WE[IRD]"});
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->values["a\"b\\c"].text, "line1\nline2\ttab\x01");
  EXPECT_EQ(key->values["n"].number, 0xFFFFFFFFFFFFFFFFull);
  // The inputs are, in turn: another format version, a value before any key, a dword with a single
  // digit, an unclosed string and a key path ending in a backslash.
  for (const char* bad : {"VXREG 2\n", "VXREG 1\n\"x\"=\"y\"\n", "VXREG 1\n[a]\n\"x\"=dword:1\n",
                          "VXREG 1\n[a]\n\"x\"=\"open\n", "VXREG 1\n[a\\]\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(vx::registry::parse(bad, back));
  }
}

TEST(RegistryDirectory, FollowsTheEnvironment) {
  // Kept so that the variable can be put back at the end; this test does not have the fixture to
  // clean up after it.
  const auto saved = vx::os::getEnv("XDG_CONFIG_HOME");
  vx::os::setEnv("VX_REGISTRY_DIR", "/r/dir/");
  // The trailing slash is dropped, so that appending a file name does not double it.
  EXPECT_EQ(vx::registry::directory(), "/r/dir");
  vx::os::unsetEnv("VX_REGISTRY_DIR");
  vx::os::setEnv("XDG_CONFIG_HOME", "/xdg");
  // XDG_CONFIG_HOME counts once VX_REGISTRY_DIR is gone, and here the program's own subdirectory
  // is added.
  EXPECT_EQ(vx::registry::directory(), "/xdg/vxauto200");
  EXPECT_EQ(vx::registry::hivePath(HKEY_CLASSES_ROOT), "/xdg/vxauto200/machine.reg");
  EXPECT_EQ(vx::registry::hivePath(HKEY_CURRENT_USER), "/xdg/vxauto200/user.reg");
  vx::os::unsetEnv("XDG_CONFIG_HOME");
  // The last resort is below HOME, which must be set for this test because the result is
  // dereferenced unchecked.
  EXPECT_EQ(vx::registry::directory(), *vx::os::getEnv("HOME") + "/.config/vxauto200");
  if (saved) vx::os::setEnv("XDG_CONFIG_HOME", saved->c_str());
}

// Several processes write at once, each its own keys and one shared counter
// key; afterwards the hive parses and holds every write.
TEST_F(RegistryTest, ConcurrentWritersInSeveralProcessesLoseNothing) {
  constexpr int kProcesses = 6;
  constexpr int kWrites = 25;
  std::int64_t children[kProcesses];
  for (int p = 0; p < kProcesses; ++p) {
    children[p] = vx::os::forkProcess([p] {
      // Failures are counted and returned as the exit status, since a failed expectation inside a
      // forked child would not reach the parent's test result.
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        const std::string key = "Software\\Classes\\P" + std::to_string(p) + "\\K" +
                                std::to_string(i);
        failures += vx::registry::setString(HKEY_LOCAL_MACHINE, key, "", "v") != ERROR_SUCCESS;
        // All processes write to this one key under distinct value names, such as p2_7. A writer
        // saving over an outdated copy of the hive would lose another's value.
        failures += vx::registry::setDword(HKEY_CLASSES_ROOT, "Shared",
                                           "p" + std::to_string(p) + "_" + std::to_string(i),
                                           static_cast<DWORD>(i)) != ERROR_SUCCESS;
      }
      return failures == 0 ? 0 : 1;
    });
    ASSERT_GE(children[p], 0);
  }
  // Waiting for all children first ensures that the file is read only after the last write.
  for (std::int64_t child : children) EXPECT_EQ(vx::os::waitProcess(child), 0);
  std::string text;
  ASSERT_TRUE(vx::os::file::read(dir_ + "/machine.reg", text).ok());
  vx::registry::HiveKey root;
  // Parsing the raw file shows that it is whole, independently of the calls that read it below.
  ASSERT_TRUE(vx::registry::parse(text, root));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kWrites; ++i) {
      std::string value;
      // Written under HKEY_LOCAL_MACHINE\Software\Classes and read through HKEY_CLASSES_ROOT; 6 *
      // 25 = 150 keys must be present.
      EXPECT_EQ(vx::registry::getString(
                    HKEY_CLASSES_ROOT, "P" + std::to_string(p) + "\\K" + std::to_string(i), "",
                    value),
                ERROR_SUCCESS);
      // 99 lies outside the written range 0..24, so a read that leaves n untouched cannot pass.
      ULONGLONG n = 99;
      EXPECT_EQ(vx::registry::getInteger(HKEY_CLASSES_ROOT, "Shared",
                                         "p" + std::to_string(p) + "_" + std::to_string(i), n),
                ERROR_SUCCESS);
      EXPECT_EQ(n, static_cast<ULONGLONG>(i));
    }
  }
}

}  // namespace
