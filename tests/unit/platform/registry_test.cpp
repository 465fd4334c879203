/*
 * Checks regReadString, regReadDword and regEnumSubkeys against keys that a RegistryFixture writes
 * from .reg text under kRoot and removes when it goes out of scope. Each test asserts the
 * fixture's status is 0 first, so a failed import stops the test before any read is judged.
 */
#include "plat/registry.h"

#include <gtest/gtest.h>

#include "plat/errors.h"
#include "support/registry_fixture.h"

namespace {

using qaro_test::RegistryFixture;

// Written with the upper-case node as the 64-bit registry shows it; the
// programs read it as "Wow6432Node".
const std::string kRoot = "SOFTWARE\\WOW6432Node\\QaroUnitTest";
// The mixed-case spelling of the node written upper-case in kRoot, so every read through it also
// shows that lookup ignores case.
const std::string kSettingsKey = "SOFTWARE\\Wow6432Node\\QaroUnitTest\\Settings";

TEST(RegistryTest, ReadsDwordsAndStringsWithEscapes) {
  RegistryFixture registry(kRoot, R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings]
"Agreement"="1"
"InstallPath"="C:\\Program Files\\QARO\\"
"Quoted"="say \"hi\""
"Port"=dword:000020fb
"Max"=dword:ffffffff
"Short"=dword:1
@="default text"
)");
  ASSERT_EQ(registry.status(), 0);
  struct StringCase {
    const char* name;
    const char* expected;
  };
  // .reg text escapes backslashes and quotes, so these must read back with single backslashes and
  // plain quotes; the empty name reads the @ default value.
  const StringCase strings[] = {
      {"Agreement", "1"},
      {"InstallPath", "C:\\Program Files\\QARO\\"},
      {"Quoted", "say \"hi\""},
      {"", "default text"},
  };
  for (const StringCase& c : strings) {
    std::string value;
    EXPECT_EQ(plat::regReadString(kSettingsKey, c.name, value), 0) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
  struct DwordCase {
    const char* name;
    uint32_t expected;
  };
  // dword values are written in hex: 000020fb is 0x20FB = 8192 + 251 = 8443, ffffffff is the
  // largest uint32_t, and the unpadded dword:1 must still read as 1.
  const DwordCase dwords[] = {{"Port", 8443}, {"Max", 0xFFFFFFFFu}, {"Short", 1}};
  for (const DwordCase& c : dwords) {
    uint32_t value = 0;
    EXPECT_EQ(plat::regReadDword(kSettingsKey, c.name, value), 0) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

TEST(RegistryTest, KeyPathsAndValueNamesIgnoreCase) {
  RegistryFixture registry(kRoot, R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings]
"Agreement"="1"
)");
  ASSERT_EQ(registry.status(), 0);
  for (const char* key : {"SOFTWARE\\Wow6432Node\\QaroUnitTest\\Settings", "software\\wow6432node\\qarounittest\\SETTINGS"}) {
    std::string value;
    EXPECT_EQ(plat::regReadString(key, "agreement", value), 0) << key;
    EXPECT_EQ(value, "1") << key;
  }
}

TEST(RegistryTest, MissingKeysValuesAndWrongTypesGiveCodes) {
  RegistryFixture registry(kRoot, R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings\Deep]
"Text"="t"
"Number"=dword:00000005
)");
  ASSERT_EQ(registry.status(), 0);
  struct Case {
    const char* what;
    std::string key;
    std::string name;
    bool asDword;
    int code;
  };
  // A key that holds only a subkey reports not found like an absent key, and a value of the other
  // type gives 13 rather than a converted value.
  const Case cases[] = {
      {"missing key", kSettingsKey + "\\Absent", "Text", false, plat::kErrorFileNotFound},
      {"missing value", kSettingsKey + "\\Deep", "Absent", true, plat::kErrorFileNotFound},
      {"key that only holds a subkey", kSettingsKey, "Text", false, plat::kErrorFileNotFound},
      {"string read as a number", kSettingsKey + "\\Deep", "Text", true, 13},
      {"number read as a string", kSettingsKey + "\\Deep", "Number", false, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set beforehand so the checks below show that a failed read leaves both outputs untouched,
    // whichever reader ran.
    uint32_t number = 7;
    std::string text = "unchanged";
    EXPECT_EQ(c.asDword ? plat::regReadDword(c.key, c.name, number) : plat::regReadString(c.key, c.name, text), c.code);
    EXPECT_EQ(number, 7u);
    EXPECT_EQ(text, "unchanged");
  }
}

TEST(RegistryTest, EnumeratesDirectSubkeysSortedWithoutCase) {
  RegistryFixture registry(kRoot, R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Hosts\Gamma]
"Name"="g"

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Hosts\Alpha\Disk0]
"Name"="a"

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Hosts\beta]

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Hosts\Alpha]
"Name"="a"
)");
  ASSERT_EQ(registry.status(), 0);
  // The stale entry shows that the list is replaced, not appended to. Only direct children are
  // listed (Alpha's Disk0 is not), in case-insensitive order though written Gamma, Alpha, beta; a
  // key with no subkeys gives 0 and an empty list, and an absent key also empties it.
  std::vector<std::string> names{"stale"};
  ASSERT_EQ(plat::regEnumSubkeys(kRoot + "\\hosts", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "Gamma"}));
  ASSERT_EQ(plat::regEnumSubkeys(kRoot + "\\Hosts\\Gamma", names), 0);
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(plat::regEnumSubkeys(kRoot + "\\Absent", names), plat::kErrorFileNotFound);
  EXPECT_TRUE(names.empty());
}

TEST(RegistryTest, DeletedKeysAndValuesAreGone) {
  RegistryFixture registry(kRoot, R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings]
"Kept"="k"
"Dropped"="d"

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings\Old\Child]
"Name"="o"

[-HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings\Old]

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\QaroUnitTest\Settings]
"Dropped"=-
)");
  // The .reg text applies in order: [-...\Old] deletes Old with Child, and "Dropped"=- removes one
  // value while Kept stays, leaving Settings with no subkeys.
  ASSERT_EQ(registry.status(), 0);
  std::string value;
  EXPECT_EQ(plat::regReadString(kSettingsKey, "Kept", value), 0);
  EXPECT_EQ(plat::regReadString(kSettingsKey, "Dropped", value), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::regReadString(kSettingsKey + "\\Old\\Child", "Name", value), plat::kErrorFileNotFound);
  std::vector<std::string> names;
  EXPECT_EQ(plat::regEnumSubkeys(kSettingsKey + "\\Old", names), plat::kErrorFileNotFound);
  ASSERT_EQ(plat::regEnumSubkeys(kSettingsKey, names), 0);
  EXPECT_TRUE(names.empty());
}

TEST(RegistryTest, KeysAreGoneAfterTheFixture) {
  { RegistryFixture registry(kRoot, "[HKEY_LOCAL_MACHINE\\" + kSettingsKey + "]\r\n\"A\"=\"1\"\r\n"); }
  std::string value;
  EXPECT_EQ(plat::regReadString(kSettingsKey, "A", value), plat::kErrorFileNotFound);
  std::vector<std::string> names;
  EXPECT_EQ(plat::regEnumSubkeys(kRoot, names), plat::kErrorFileNotFound);
}

}  // namespace
