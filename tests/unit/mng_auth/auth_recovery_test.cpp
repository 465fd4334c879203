// Staged copies left by a writer that died before its rename: the newest
// whole one takes the place of a missing credential file, and copies beside
// an existing file are removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "mng_auth/mng_auth_fixture.h"
#include "plat/fs.h"

namespace {

using qaro_test::Entry;
using qaro_test::kEncryptedA;
using qaro_test::kEncryptedPassword;
using qaro_test::MngAuthTest;
using qaro_test::writtenForm;

const std::vector<Entry> kOlder = {{"192.0.2.12", kEncryptedA, "root"}};
const std::vector<Entry> kNewer = {{"192.0.2.12", kEncryptedA, "root"}, {"198.51.100.10", kEncryptedPassword, "admin"}};
const std::string kCurrent = writtenForm({{"192.0.2.51", kEncryptedA, "current"}});
const std::string kOlderText = writtenForm(kOlder);
const std::string kNewerText = writtenForm(kNewer);
// The first half of the newer text, standing for a copy cut short that does not parse.
const std::string kCut = kNewerText.substr(0, kNewerText.size() / 2);

// Staged names as a writer leaves them, in .staging or in inf. The printed notice shows them with
// backslashes.
constexpr const char* kInStaging = ".staging/.qaro-4242-0-qaroauth.txt";
constexpr const char* kInInf = "inf/.qaro-17-3-qaroauth.txt";
constexpr const char* kAlsoInStaging = ".staging/.qaro-99-1-qaroauth.txt";
// Modification times in seconds. Only their order matters: kLater is 60 s after kEarlier.
constexpr int64_t kEarlier = 1700000000;
constexpr int64_t kLater = 1700000060;

const std::string kListedNewer =
    "IP Address     : \"192.0.2.12\"\n  User         : \"root\"\n"
    "IP Address     : \"198.51.100.10\"\n  User         : \"admin\"\n";
const std::string kListedOlder = "IP Address     : \"192.0.2.12\"\n  User         : \"root\"\n";

// The line a run prints before its own output when it has restored the file from a staged copy.
std::string recoveredLine(const std::string& path) {
  return "Authentication Information File was recovered from a staged copy(" + path + ").\n";
}

struct StagedFile {
  const char* path;
  std::string content;
  int64_t mtime;
};

struct Case {
  const char* what;
  // what labels the case through SCOPED_TRACE.
  const std::string* credentialFile;  // nullptr: missing
  std::vector<StagedFile> staged;
  std::string output;                 // of a listing run
  const std::string* fileAfter;       // nullptr: still missing
  std::vector<const char*> kept;      // staged copies still there afterwards
};

class AuthRecoveryTest : public MngAuthTest {
 protected:
  // Makes .staging even for a copy planted in inf, then sets the modification time that decides
  // which copy is newest.
  void plant(const StagedFile& file) {
    std::filesystem::create_directories(install().file(".staging"));
    qaro_test::writeWholeFile(install().file(file.path), file.content);
    ASSERT_EQ(plat::setModificationTime(install().file(file.path), file.mtime), 0);
  }
  bool exists(const char* path) const { return std::filesystem::exists(install().file(path)); }
};

// Each case starts from a clean state: staging is removed, and the credential file is deleted and
// only written again when the case has one. A listing run must then print the expected text, leave
// the expected file, and keep only the staged copies named in kept. A copy that has been used is
// not kept. Copies that cannot be used stay in place while the file is missing, and all copies go
// once a whole file exists.
TEST_F(AuthRecoveryTest, MissingFileTakesTheNewestWholeStagedCopy) {
  const Case cases[] = {
      {"one whole copy", nullptr, {{kInStaging, kNewerText, kEarlier}},
       recoveredLine(".staging\\.qaro-4242-0-qaroauth.txt") + kListedNewer, &kNewerText, {}},
      {"a copy cut short is no file", nullptr, {{kInStaging, kCut, kEarlier}},
       "Authentication Information File is empty.\n", nullptr, {kInStaging}},
      {"the newer of two whole copies, the other removed", nullptr,
       {{kInInf, kOlderText, kEarlier}, {kInStaging, kNewerText, kLater}},
       recoveredLine(".staging\\.qaro-4242-0-qaroauth.txt") + kListedNewer, &kNewerText, {}},
      {"newest by time, not by folder or name", nullptr,
       {{kInStaging, kOlderText, kEarlier}, {kInInf, kNewerText, kLater}},
       recoveredLine("inf\\.qaro-17-3-qaroauth.txt") + kListedNewer, &kNewerText, {}},
      {"a newer cut copy loses to an older whole one", nullptr,
       {{kInStaging, kOlderText, kEarlier}, {kAlsoInStaging, kCut, kLater}},
       recoveredLine(".staging\\.qaro-4242-0-qaroauth.txt") + kListedOlder, &kOlderText, {}},
      {"an invalid document is no credential file", nullptr,
       {{kInStaging, "{\"auth_list\": [{\"ipadrs\": \"192.0.2.4\", \"user\": \"\", \"passwd\": \"00\"}]}", kEarlier}},
       "Authentication Information File is empty.\n", nullptr, {kInStaging}},
      {"an existing file is never replaced, even by a newer copy", &kCurrent,
       {{kInStaging, kNewerText, kLater}, {kInInf, kCut, kLater}},
       "IP Address     : \"192.0.2.51\"\n  User         : \"current\"\n", &kCurrent, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears whatever earlier cases left in .staging.
    std::filesystem::remove_all(install().file(".staging"));
    std::filesystem::remove(authFile());
    if (c.credentialFile != nullptr) writeAuthFile(*c.credentialFile);
    for (const StagedFile& file : c.staged) plant(file);

    const auto listed = run({"/V"});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, c.output);
    if (c.fileAfter != nullptr) {
      EXPECT_EQ(readAuthFile(), *c.fileAfter);
    } else {
      EXPECT_FALSE(authFileExists());
    }
    for (const StagedFile& file : c.staged) {
      // kept holds const char*, so each entry is compared as a string.
      const bool kept = std::find(c.kept.begin(), c.kept.end(), std::string(file.path)) != c.kept.end();
      EXPECT_EQ(exists(file.path), kept) << file.path;
    }
  }
}

// The delete runs on the restored file, so only the second entry remains and the staged copy is
// gone.
TEST_F(AuthRecoveryTest, ARecoveredFileIsWhatTheOperationChanges) {
  plant({kInStaging, kNewerText, kEarlier});
  const auto deleted = run({"/I", "192.0.2.12", "/D", "/Y"});
  EXPECT_EQ(deleted.exitCode, 0);
  EXPECT_EQ(deleted.output, recoveredLine(".staging\\.qaro-4242-0-qaroauth.txt"));
  EXPECT_EQ(readAuthFile(), writtenForm({kNewer[1]}));
  EXPECT_FALSE(exists(kInStaging));
  // The next run finds nothing to recover.
  EXPECT_EQ(run({"/V"}).output, "IP Address     : \"198.51.100.10\"\n  User         : \"admin\"\n");
}

// Without inf the copy has nowhere to go. The listing reports an empty file and the copy stays
// where it is.
TEST_F(AuthRecoveryTest, WithoutInfNothingIsMovedAndTheCopyIsKept) {
  std::filesystem::remove_all(install().file("inf"));
  plant({kInStaging, kNewerText, kEarlier});
  const auto listed = run({"/V"});
  EXPECT_EQ(listed.exitCode, 0);
  EXPECT_EQ(listed.output, "Authentication Information File is empty.\n");
  EXPECT_TRUE(exists(kInStaging));
}

}  // namespace
