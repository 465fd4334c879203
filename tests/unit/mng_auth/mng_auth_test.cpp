// Whole runs of QARO_MNG_AUTH inside the test process, with the credential
// file compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/clock.h"
#include "common/semaphore.h"
#include "mng_auth/mng_auth_fixture.h"
#include "plat/environment.h"

namespace {

using qaro_test::Entry;
using qaro_test::kEncryptedA;
using qaro_test::kEncryptedJapanese;
using qaro_test::kEncryptedPassword;
using qaro_test::MngAuthTest;
using qaro_test::writtenForm;

// The usage text as runMngAuth prints it, one line ending in a plain newline.
constexpr const char* kUsage = "QARO_MNG_AUTH.exe [/?] [/v] [/i <IP> [/u <User> /p <Passwd>] [/y] [/d]]\n";
const std::string kJapaneseUser = "\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc";  // ユーザー
const std::string kJapanesePassword = "\xe3\x83\x91\xe3\x82\xb9\xe3\x83\xaf\xe3\x83\xbc\xe3\x83\x89";

// Users appear as they are stored in the file, so the doubled backslash is one backslash once the
// JSON is read.
const std::vector<Entry> kThreeEntries = {
    {"192.0.2.12", kEncryptedA, "root"},
    {"198.51.100.10", kEncryptedPassword, "DOM\\\\admin"},
    {"192.0.2.51", kEncryptedJapanese, kJapaneseUser},
};

// Addresses with leading zeros are stored normalised, and option order and case do not matter.
// Each add appends to a file that is rewritten whole. A new address asks nothing, so the output
// stays empty.
TEST_F(MngAuthTest, AddsEntriesInTheWrittenForm) {
  EXPECT_EQ(run({"/I", "192.000.002.012", "/U", "root", "/P", "a"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({kThreeEntries[0]}));
  const auto second = run({"/i", "198.051.100.010", "/u", "DOM\\admin", "/p", "P@ssw0rd!"});
  EXPECT_EQ(second.exitCode, 0);
  EXPECT_EQ(second.output, "");
  EXPECT_EQ(run({"/P", kJapanesePassword, "/U", kJapaneseUser, "/I", "192.0.2.51"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm(kThreeEntries));
}

// The listing prints each address and user as JSON values, escapes kept, and leaves the file byte
// for byte as it was.
TEST_F(MngAuthTest, ListsAddressesAndUsersAsJsonValues) {
  writeAuthFile(writtenForm(kThreeEntries));
  const auto listed = run({"/V"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.output,
            "IP Address     : \"192.0.2.12\"\n"
            "  User         : \"root\"\n"
            "IP Address     : \"198.51.100.10\"\n"
            "  User         : \"DOM\\\\admin\"\n"
            "IP Address     : \"192.0.2.51\"\n"
            "  User         : \"" + kJapaneseUser + "\"\n");
  EXPECT_EQ(readAuthFile(), writtenForm(kThreeEntries)) << "listing never writes";
}

// A value that is not a string is printed as compact JSON, so a number shows as 1, and control
// characters keep their escapes.
TEST_F(MngAuthTest, ListShowsEscapesAndOtherTypesCompact) {
  writeAuthFile(R"({"auth_list":[{"ipadrs":1,"user":"a\"b\u0001\t","passwd":"x"}]})");
  const auto listed = run({"/v", "/y"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.output, "IP Address     : 1\n  User         : \"a\\\"b\\u0001\\t\"\n");
}

// No file, an empty object, an empty array, null, an auth_list that is empty, null or an object,
// and a document that starts with a BOM and has no auth_list all list as empty. A listing never
// creates the file.
TEST_F(MngAuthTest, EmptyStoresListAsEmpty) {
  const char* empties[] = {nullptr, "{}", "[]", "null", "{\"auth_list\": []}", "{\"auth_list\": null}",
                           "{\"auth_list\": {}}", "\xef\xbb\xbf{\"other\": 1}"};
  for (const char* content : empties) {
    SCOPED_TRACE(content == nullptr ? "no file" : content);
    std::filesystem::remove(authFile());
    if (content != nullptr) writeAuthFile(content);
    const auto listed = run({"/V"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, "Authentication Information File is empty.\n");
    EXPECT_EQ(authFileExists(), content != nullptr);
  }
}

// With an empty list the add writes a fresh document, so neither the BOM nor the other member is
// kept.
TEST_F(MngAuthTest, AddToAnEmptyStoreReplacesTheDocument) {
  writeAuthFile("\xef\xbb\xbf{\"auth_list\": [], \"other\": 1}");
  EXPECT_EQ(run({"/I", "192.0.2.12", "/U", "root", "/P", "a"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({kThreeEntries[0]}));
}

// With a non-empty list the add keeps other members of the document and of its entries, rewritten
// in key order.
TEST_F(MngAuthTest, OtherMembersSurviveAnAdd) {
  writeAuthFile(R"({"version": 2, "auth_list": [{"user": "root", "note": "lab", "ipadrs": "192.0.2.12", "passwd": "00"}]})");
  EXPECT_EQ(run({"/I", "198.51.100.10", "/U", "DOM\\admin", "/P", "P@ssw0rd!"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(),
            "{\r\n"
            "    \"auth_list\": [\r\n"
            "        {\r\n"
            "            \"ipadrs\": \"192.0.2.12\",\r\n"
            "            \"note\": \"lab\",\r\n"
            "            \"passwd\": \"00\",\r\n"
            "            \"user\": \"root\"\r\n"
            "        },\r\n"
            "        {\r\n"
            "            \"ipadrs\": \"198.51.100.10\",\r\n"
            "            \"passwd\": \"" + std::string(kEncryptedPassword) + "\",\r\n"
            "            \"user\": \"DOM\\\\admin\"\r\n"
            "        }\r\n"
            "    ],\r\n"
            "    \"version\": 2\r\n"
            "}\r\n");
}

// input goes to standard input. agreed says whether the change must be made.
struct Answer {
  const char* input;
  bool agreed;
};

// Only the word "y" or "Y" agrees; blank lines before it are skipped.
const Answer kAnswers[] = {
    {"y\n", true}, {"Y\n", true}, {"\n\n   y  \n", true}, {"n\n", false},
    {"yes\n", false}, {"N\n", false}, {"", false}, {"\n\n", false},
};

// The question, with the normalised address, is printed once and without a newline whatever the
// answer. Only an agreeing answer replaces the entry.
TEST_F(MngAuthTest, OverwriteAsksFirst) {
  const std::string question =
      "Overwrite Authentication Information of IP address(198.51.100.10). Are you sure (Y/N)? ";
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(answer.input);
    writeAuthFile(writtenForm(kThreeEntries));
    const auto result = run({"/I", "198.51.100.010", "/U", "newuser", "/P", "a"}, answer.input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, question);
    std::vector<Entry> expected = kThreeEntries;
    if (answer.agreed) expected[1] = {"198.51.100.10", kEncryptedA, "newuser"};
    EXPECT_EQ(readAuthFile(), writtenForm(expected));
  }
}

// /Y skips the question, so the "n" on standard input is never read.
TEST_F(MngAuthTest, OverwriteWithoutQuestion) {
  writeAuthFile(writtenForm(kThreeEntries));
  const auto result = run({"/I", "192.0.2.51", "/U", "u2", "/P", "a", "/Y"}, "n\n");
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, "");
  std::vector<Entry> expected = kThreeEntries;
  expected[2] = {"192.0.2.51", kEncryptedA, "u2"};
  EXPECT_EQ(readAuthFile(), writtenForm(expected));
}

// A declined delete still rewrites the compact one-line document in the indented written form.
TEST_F(MngAuthTest, DeclinedAnswerStillRewritesTheLayout) {
  writeAuthFile(R"({"auth_list":[{"user":"root","passwd":"b4ee325eecf4eeee26c9991d9c0ea97d","ipadrs":"192.0.2.12"}]})");
  EXPECT_EQ(run({"/I", "192.0.2.12", "/D"}, "n\n").exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({kThreeEntries[0]}));
}

TEST_F(MngAuthTest, DeleteAsksFirst) {
  const std::string question = "Delete Authentication Information of IP address(192.0.2.12). Are you sure (Y/N)? ";
  for (const Answer& answer : kAnswers) {
    SCOPED_TRACE(answer.input);
    writeAuthFile(writtenForm(kThreeEntries));
    const auto result = run({"/D", "/I", "192.0.2.12"}, answer.input);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, question);
    const std::vector<Entry> remaining = {kThreeEntries[1], kThreeEntries[2]};
    EXPECT_EQ(readAuthFile(), writtenForm(answer.agreed ? remaining : kThreeEntries));
  }
}

// Deleting the last entry leaves auth_list as an empty array, which a listing reports as empty.
TEST_F(MngAuthTest, DeletingTheOnlyEntryLeavesAnEmptyList) {
  writeAuthFile(writtenForm({kThreeEntries[0]}));
  EXPECT_EQ(run({"/I", "192.0.2.12", "/D", "/Y"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({}));
  EXPECT_EQ(run({"/V"}).output, "Authentication Information File is empty.\n");
}

// Stored addresses are matched by exact text, so an entry written with leading zeros never
// matches. Only the first of two equal entries is deleted or replaced. With no match, /D returns
// 102, while an add appends a new entry.
TEST_F(MngAuthTest, MatchesTheFirstEntryByExactText) {
  writeAuthFile(
      writtenForm({{"192.0.2.001", "00", "hand"}, {"192.0.2.1", "11", "first"}, {"192.0.2.1", "22", "second"}}));
  EXPECT_EQ(run({"/I", "192.0.2.1", "/D", "/Y"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({{"192.0.2.001", "00", "hand"}, {"192.0.2.1", "22", "second"}}));
  EXPECT_EQ(run({"/I", "192.0.2.1", "/U", "u", "/P", "a", "/Y"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({{"192.0.2.001", "00", "hand"}, {"192.0.2.1", kEncryptedA, "u"}}));

  writeAuthFile(writtenForm({{"192.0.2.001", "00", "hand"}}));
  const auto notFound = run({"/I", "192.0.2.1", "/D"});
  EXPECT_EQ(notFound.exitCode, 102);
  EXPECT_EQ(notFound.output, "No IP address(192.0.2.1) was found.\n");
  EXPECT_EQ(run({"/I", "192.0.2.1", "/U", "u", "/P", "a"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({{"192.0.2.001", "00", "hand"}, {"192.0.2.1", kEncryptedA, "u"}}));
}

// The user name is stored with JSON escapes for the backslash and the quote, and it is listed in
// that escaped form.
TEST_F(MngAuthTest, UserNamesAreStoredExactly) {
  EXPECT_EQ(run({"/I", "192.0.2.4", "/U", "DOM\\us\"er", "/P", "a"}).exitCode, 0);
  EXPECT_EQ(readAuthFile(), writtenForm({{"192.0.2.4", kEncryptedA, "DOM\\\\us\\\"er"}}));
  EXPECT_EQ(run({"/V"}).output, "IP Address     : \"192.0.2.4\"\n  User         : \"DOM\\\\us\\\"er\"\n");
}

// Every one of these invocations prints kUsage, with 0 only for the /? forms, and none creates the
// file.
TEST_F(MngAuthTest, UsageLines) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
  };
  const Case cases[] = {{{}, 1}, {{"/?"}, 0}, {{"/?", "/y"}, 0}, {{"/?", "/V"}, 1}, {{"/I", "1.2.3"}, 1}};
  for (const Case& c : cases) {
    const auto result = run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.output, kUsage);
  }
  EXPECT_FALSE(authFileExists());
}

// /? is answered without the installation variable.
TEST_F(MngAuthTest, HelpNeedsNoInstallation) {
  plat::unsetEnvironment("QARO_WATCH_PATH_MG");
  const auto result = run({"/?"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.output, kUsage);
}

// Both an unset variable and one naming a missing directory give exit code 10.
TEST_F(MngAuthTest, EnvironmentErrors) {
  const std::string message = "Invalid environment variable(QARO_WATCH_PATH_MG).\n";
  plat::unsetEnvironment("QARO_WATCH_PATH_MG");
  auto result = run({"/V"});
  EXPECT_EQ(result.exitCode, 10);
  EXPECT_EQ(result.output, message);
  plat::setEnvironment("QARO_WATCH_PATH_MG", install().file("missing"));
  result = run({"/V"});
  EXPECT_EQ(result.exitCode, 10);
  EXPECT_EQ(result.output, message);
}

// Each operation reads the file first. A parse failure gives 100 with the parser's message after
// the prefix, and a document whose contents are rejected, such as an empty user or an entry that
// is not an object, gives 103. In every case the file stays as it was.
TEST_F(MngAuthTest, ReadErrors) {
  struct Case {
    const char* content;
    int exitCode;
    const char* outputStart;
  };
  const Case cases[] = {
      {"", 100, "Failed to analyze Authentication Information File. : [json.exception.parse_error.101]"},
      {"{\"auth_list\": [}", 100, "Failed to analyze Authentication Information File. : [json.exception.parse_error"},
      {"{} // note", 100, "Failed to analyze Authentication Information File. : [json.exception.parse_error"},
      {"{\"auth_list\": [{\"ipadrs\": \"192.0.2.4\", \"user\": \"\", \"passwd\": \"00\"}]}", 103,
       "Authentication Information File has invalid contents.\n"},
      {"[1]", 103, "Authentication Information File has invalid contents.\n"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"/V"},
                                                 std::vector<std::string>{"/I", "192.0.2.4", "/D", "/Y"},
                                                 std::vector<std::string>{"/I", "192.0.2.4", "/U", "u", "/P", "a"}}) {
      SCOPED_TRACE(std::string(c.content) + " with " + args[0]);
      writeAuthFile(c.content);
      const auto result = run(args);
      EXPECT_EQ(result.exitCode, c.exitCode);
      // rfind at position 0 works as a starts-with test.
      EXPECT_EQ(result.output.rfind(c.outputStart, 0), 0u) << result.output;
      EXPECT_EQ(readAuthFile(), c.content) << "the file is not written";
    }
  }
}

TEST_F(MngAuthTest, UnreadableFileNamesTheReason) {
  // A directory in the file's place makes the file unreadable, and the message must give some
  // reason after the prefix.
  std::filesystem::create_directories(authFile());
  const auto result = run({"/V"});
  EXPECT_EQ(result.exitCode, 100);
  EXPECT_EQ(result.output.rfind("Failed to analyze Authentication Information File. : ", 0), 0u);
  EXPECT_GT(result.output.size(), std::string("Failed to analyze Authentication Information File. : \n").size());
}

TEST_F(MngAuthTest, DeleteFromMissingFileCreatesNothing) {
  // Deleting from a missing file reports that the address was not found and creates no file.
  const auto result = run({"/I", "192.0.2.1", "/D"});
  EXPECT_EQ(result.exitCode, 102);
  EXPECT_EQ(result.output, "No IP address(192.0.2.1) was found.\n");
  EXPECT_FALSE(authFileExists());
}

TEST_F(MngAuthTest, AddWithoutInfDirectoryFailsToOutput) {
  // Without inf the write fails with 101, and the directory is not created again.
  std::filesystem::remove_all(install().file("inf"));
  const auto result = run({"/I", "192.0.2.1", "/U", "u", "/P", "a", "/Y"});
  EXPECT_EQ(result.exitCode, 101);
  EXPECT_EQ(result.output, "Failed to output data.\n");
  EXPECT_FALSE(std::filesystem::exists(install().file("inf")));
}

TEST_F(MngAuthTest, EncryptionFailures) {
  writeAuthFile(writtenForm(kThreeEntries));
  struct Case {
    std::string password;
    bool keepSettings;
  };
  // A 1026-character password and missing cipher settings both fail with 200 before any question,
  // and the file is left unchanged.
  const Case cases[] = {{std::string(1026, 'x'), true}, {"a", false}};
  for (const Case& c : cases) {
    if (!c.keepSettings) std::filesystem::remove(install().file("inf/qaro_settings.ini"));
    // The cipher fails before any question is asked.
    const auto result = run({"/I", "192.0.2.12", "/U", "u", "/P", c.password}, "y\n");
    EXPECT_EQ(result.exitCode, 200);
    EXPECT_EQ(result.output, "Failed to encrypt a password.\n");
    EXPECT_EQ(readAuthFile(), writtenForm(kThreeEntries));
  }
}

TEST_F(MngAuthTest, LongestPasswordIsAccepted) {
  // 1025 characters is the longest password accepted. It pads up to 65 blocks of 16 bytes, which
  // is 1040 bytes or 2080 hex digits, and the last block is compared with a fixed value.
  EXPECT_EQ(run({"/I", "192.0.2.12", "/U", "u", "/P", std::string(1025, 'x')}).exitCode, 0);
  const std::string file = readAuthFile();
  const std::string marker = "\"passwd\": \"";
  const size_t start = file.find(marker) + marker.size();
  const std::string passwd = file.substr(start, file.find('"', start) - start);
  EXPECT_EQ(passwd.size(), 2080u);
  EXPECT_EQ(passwd.substr(passwd.size() - 32), "803980edc4bbaa88b67c59138d6126aa");
}

TEST_F(MngAuthTest, LockHeldElsewhereGivesUp) {
  // Ten nominal seconds at the fixture's scale: a tenth of a real second.
  const com::ComSemapho::Lock held = com::ComSemapho::openWait("AUTHTXT");
  ASSERT_TRUE(held.valid());
  writeAuthFile(writtenForm(kThreeEntries));
  const auto result = run({"/I", "192.0.2.12", "/D", "/Y"});
  EXPECT_EQ(result.exitCode, 11);
  EXPECT_EQ(result.output, "Failed to exclude to Authentication Information File.\n");
  EXPECT_EQ(readAuthFile(), writtenForm(kThreeEntries));
}

TEST_F(MngAuthTest, RemovesStagedCopiesACrashLeftBehind) {
  writeAuthFile(writtenForm(kThreeEntries));
  std::filesystem::create_directories(install().file(".staging"));
  // With a credential file present, a listing removes leftovers named like
  // .qaro-4242-0-qaroauth.txt in .staging or inf, even ones cut short. A name with a non-numeric
  // part, a staged copy of another file and a .bak file are kept.
  const std::string leftovers[] = {".staging/.qaro-4242-0-qaroauth.txt", "inf/.qaro-17-3-qaroauth.txt"};
  const std::string others[] = {".staging/.qaro-4242-1-qaro_settings.ini", "inf/.qaro-x-0-qaroauth.txt",
                                "inf/qaroauth.txt.bak"};
  for (const std::string& name : leftovers) qaro_test::writeWholeFile(install().file(name), "{\"auth_list\": [");
  for (const std::string& name : others) qaro_test::writeWholeFile(install().file(name), "keep");
  EXPECT_EQ(run({"/V"}).exitCode, 0);
  for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(install().file(name))) << name;
  for (const std::string& name : others) EXPECT_TRUE(std::filesystem::exists(install().file(name))) << name;
}

}  // namespace
