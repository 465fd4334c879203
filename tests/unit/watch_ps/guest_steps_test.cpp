/*
 * Checks the single guest steps that collectLogPowerShell chains: the agreement and install-path
 * queries, the remote gather, reading the archive size, the copy back into curr and the removal of
 * work files. GuestWorld answers each script by template and records each call's literals, user
 * and password. The tests therefore check that values reach the guest as separate literals and
 * that no credential appears in the log. Marker files in the host work folder record a failed
 * guest or the date last collected, and several tests read them back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "support/gated_clock.h"
#include "watch_ps/cmd_timeouts.h"
#include "watch_ps/guest_copy_back.h"
#include "watch_ps/guest_files.h"
#include "watch_ps/guest_gather.h"
#include "watch_ps/guest_queries.h"
#include "watch_ps/guest_world.h"
#include "watch_ps/prog_identity.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using qaro_test::GuestWorld;
using qaro_test::kGuestHost;
using qaro_test::kGuestPath;
using qaro_test::readWholeFile;
using qaro_test::writeWholeFile;

constexpr const char* kStepGuest = "guest-a";
// Value the tests that build collected names put into gModGuid. Each of them clears it afterwards.
constexpr const char* kModGuid = "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d";

// True when no log line contains the guest password or user.
bool noSecretLogged(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.find(qaro_test::kGuestPassword) != std::string::npos ||
        line.find(qaro_test::kGuestUser) != std::string::npos) {
      return false;
    }
  }
  return true;
}

struct AgreementCase {
  std::string name;
  json guest;
  int status;
  std::string result;
};

class Agreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(Agreement, IsWhatTheGuestPrints) {
  const AgreementCase& c = GetParam();
  GuestWorld world;
  world.world1(c.guest);
  std::string result = "untouched";
  // result starts as "untouched", so the failing cases show it is left unwritten.
  EXPECT_EQ(watch_ps::rmtGetAgreement(result, GuestWorld::host(), GuestWorld::entry()), c.status);
  EXPECT_EQ(result, c.result);
  const auto calls = world.powershell().calls();
  ASSERT_EQ(calls.size(), 1u);
  // One call, with the address, user and password passed as separate values beside the script.
  EXPECT_EQ(calls[0]["literals"]["address"], qaro_test::kGuestAddress);
  EXPECT_EQ(calls[0]["user"], qaro_test::kGuestUser);
  EXPECT_EQ(calls[0]["password"], qaro_test::kGuestPassword);
  EXPECT_TRUE(noSecretLogged(world.install().lines()));
}

json with(json guest, const std::string& key, const json& value) {
  guest[key] = value;
  return guest;
}

// A null agreement reads as an empty result with status 0. A guest lacking the expected key, or
// holding other credentials, makes the query return 1.
INSTANTIATE_TEST_SUITE_P(
    Guests, Agreement,
    ::testing::Values(AgreementCase{"agreed", GuestWorld::guest(), 0, "1"},
                      AgreementCase{"refused", with(GuestWorld::guest(), "agreement", "0"), 0, "0"},
                      AgreementCase{"no value", with(GuestWorld::guest(), "agreement", nullptr), 0, ""},
                      AgreementCase{"no key", with(GuestWorld::guest(), "noKey", true), 1, "untouched"},
                      AgreementCase{"other credentials", with(GuestWorld::guest(), "password", "other"), 1,
                                    "untouched"}),
    qaro_test::CaseName());

// On failure the ERROR line carries the PowerShell error record, and no end TRACE line follows.
TEST(GuestQueries, ErrorsShowTheScriptAndOutputMasked) {
  GuestWorld world;
  world.world1(with(GuestWorld::guest(), "noKey", true));
  std::string result;
  EXPECT_EQ(watch_ps::rmtGetAgreement(result, GuestWorld::host(), GuestWorld::entry()), 1);
  const auto errors =
      world.install().linesStartingWith("ERROR func: rmtGetAgreement  checkPowerShellErr() error!! strCmdResult: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("FullyQualifiedErrorId"), std::string::npos);
  EXPECT_EQ(world.install().linesStartingWith("TRACE func: rmtGetAgreement").size(), 1u) << "no end line";
}

// The path comes back whole. When it is missing, the output keeps its earlier value.
TEST(GuestQueries, TheInstallPathArrivesWholeAndAMissingOneIsAnError) {
  GuestWorld world;
  world.world1(GuestWorld::guest());
  std::string path;
  EXPECT_EQ(watch_ps::rmtGetQaroPath(path, GuestWorld::host(), GuestWorld::entry()), 0);
  EXPECT_EQ(path, kGuestPath);
  json noPath = GuestWorld::guest();
  noPath.erase("installPath");
  world.world1(noPath);
  path = "kept";
  EXPECT_EQ(watch_ps::rmtGetQaroPath(path, GuestWorld::host(), GuestWorld::entry()), 1);
  EXPECT_EQ(path, "kept");
}

// A password_plane that is not a string fails at reading the entry, before any PowerShell call.
TEST(GuestQueries, AnEntryMemberThatIsNotTextRunsNothing) {
  GuestWorld world;
  json entry = GuestWorld::entry();
  entry["password_plane"] = 5;
  std::string result;
  EXPECT_EQ(watch_ps::rmtGetQaroPath(result, GuestWorld::host(), entry), 1);
  EXPECT_TRUE(world.powershell().calls().empty());
  EXPECT_EQ(world.install().linesStartingWith("ERROR func: rmtGetQaroPath  json get error!! msg: ").size(), 1u);
}

// Every script the guest steps send, with an install path that would break
// out of a literal, is one the stand-in knows, and the path arrives whole.
TEST(GuestScripts, AHostileInstallPathStaysOneLiteral) {
  // The guest holds one archive, and the failed marker already present makes the leftover check
  // report true.
  GuestWorld world;
  watch_ps::gModGuid = kModGuid;
  world.world1(GuestWorld::guest({GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "zip")}));
  fs::create_directories(world.hostFile(""));
  writeWholeFile(world.hostFile(std::string(kStepGuest) + "_failed.ctrl"), "");
  bool leftover = false;
  EXPECT_EQ(watch_ps::rmtChkUncollectedLogFile(GuestWorld::host(), kStepGuest, kGuestPath, GuestWorld::entry(), leftover),
            0);
  EXPECT_TRUE(leftover);
  EXPECT_EQ(watch_ps::rmtExecGather(GuestWorld::host(), kStepGuest, kGuestPath, GuestWorld::entry()), 0);
  EXPECT_EQ(watch_ps::getGuestOsLogFile(GuestWorld::host(), kStepGuest, kGuestPath, GuestWorld::entry()), 0);
  EXPECT_EQ(world.templates(), (std::vector<std::string>{"guestLeftover", "guestGather", "guestArchiveName",
                                                         "guestArchiveSize", "guestCopy"}));
  // The five calls' literals follow the template order. Each path is the install path joined with
  // a fixed suffix.
  const auto calls = world.powershell().calls();
  const std::string path = kGuestPath;
  EXPECT_EQ(calls[0]["literals"]["pattern"], path + "report\\*.zip");
  EXPECT_EQ(calls[1]["literals"]["path"], path);
  EXPECT_EQ(calls[1]["literals"]["program"], path + "QARO_WATCH_GATHER.exe");
  EXPECT_EQ(calls[2]["literals"]["pattern"], path + "report\\*zip");
  EXPECT_EQ(calls[3]["literals"]["file"], path + "report\\QARO-WATCH-LOG_20261215.zip");
  EXPECT_EQ(calls[4]["literals"]["report"], path + "report\\");
  // The copy destination is the guest's work folder under temp, relative and separated by
  // backslashes.
  EXPECT_EQ(calls[4]["literals"]["destination"], std::string("temp\\") + kGuestHost + "\\" + kStepGuest + "\\");
  EXPECT_TRUE(noSecretLogged(world.install().lines()));
  // The shown script names no address or credential.
  for (const std::string& line : world.install().lines()) {
    EXPECT_EQ(line.find(qaro_test::kGuestAddress), std::string::npos) << line;
  }
  // gModGuid is global, so it is cleared for the tests that follow.
  watch_ps::gModGuid.clear();
}

// Gather outcome: what the guest's gather does, the start of the last rmtExecGather ERROR line
// ("-" for a failure that logs none), and the templates expected.
struct GatherCase {
  std::string name;
  json gather;            // the guest's "gather"
  std::string errorLine;  // the last ERROR line of rmtExecGather ("" for success)
  std::vector<std::string> templates;
};

class Gather : public ::testing::TestWithParam<GatherCase> {};

// Every failure leaves an empty failed marker and success leaves none. Start and end TRACE lines
// are logged either way.
TEST_P(Gather, JudgesTheExitCodeAndTheArchive) {
  const GatherCase& c = GetParam();
  GuestWorld world;
  json guest = GuestWorld::guest();
  guest["gather"] = c.gather;
  world.world1(guest);
  fs::create_directories(world.hostFile(""));
  const int status = watch_ps::rmtExecGather(GuestWorld::host(), kStepGuest, kGuestPath, GuestWorld::entry());
  EXPECT_EQ(world.templates(), c.templates);
  const auto errors = world.install().linesStartingWith("ERROR func: rmtExecGather");
  if (c.errorLine.empty()) {
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(world.exists(world.hostFile("guest-a_failed.ctrl")));
  } else {
    EXPECT_NE(status, 0);
    // errorLine is matched as a prefix of the last ERROR line. "-" passes only when no such line
    // exists.
    EXPECT_TRUE(errors.empty() ? c.errorLine == "-" : errors.back().rfind(c.errorLine, 0) == 0)
        << ::testing::PrintToString(errors);
    EXPECT_EQ(readWholeFile(world.hostFile("guest-a_failed.ctrl")), "");
  }
  EXPECT_EQ(world.install().linesStartingWith("TRACE func: rmtExecGather").size(), 2u);
}

json leaves(const std::vector<json>& archives) { return json{{"leaves", archives}}; }
json printing(const std::string& code, const std::vector<json>& archives) {
  return json{{"print", code}, {"leaves", archives}};
}

const std::vector<std::string> kAllSteps{"guestGather", "guestArchiveName", "guestArchiveSize"};
const json kOne = GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "zip");

// Any print other than exactly "0", "0 " with its blank included, fails right after the gather. No
// archive, or a name code page 932 cannot show, stops after the name query. Two archives make the
// size query fail, and a size of 0 or of 2^31 = 2147483648 is refused after it.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Gather,
    ::testing::Values(
        GatherCase{"success", leaves({kOne}), "", kAllSteps},
        GatherCase{"prints 1", printing("1", {kOne}), "ERROR func: rmtExecGather  strCmdResult: 1", {"guestGather"}},
        GatherCase{
            "prints nothing", printing("", {kOne}), "ERROR func: rmtExecGather  strCmdResult: ", {"guestGather"}},
        GatherCase{"prints 0 and a blank",
                   printing("0 ", {kOne}),
                   "ERROR func: rmtExecGather  strCmdResult: 0 ",
                   {"guestGather"}},
        GatherCase{"no archive", leaves({}), "-", {"guestGather", "guestArchiveName"}},
        // Code page 932 has no 'ë': the name arrives as PowerShell prints it there.
        GatherCase{"a name the code page lacks",
                   leaves({GuestWorld::archive("QARO-WATCH-LOG_Noël.zip", "zip")}),
                   "ERROR func: rmtExecGather  The console's code page 932 could not show the archive name: "
                   "[QARO-WATCH-LOG_No?l.zip]",
                   {"guestGather", "guestArchiveName"}},
        GatherCase{"two archives", leaves({kOne, GuestWorld::archive("QARO-WATCH-LOG_20261216.zip", "zip")}),
                   "ERROR func: rmtExecGather  checkPowerShellErr() error!!(get file size) strCmdResult: ", kAllSteps},
        GatherCase{"empty archive", leaves({GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "")}),
                   "ERROR func: rmtExecGather  Value 0 or less. value=0", kAllSteps},
        GatherCase{"two GiB", leaves({json{{"name", "QARO-WATCH-LOG_20261215.zip"}, {"size", 2147483648LL}}}),
                   "ERROR func: rmtExecGather  Invalid value is specified.(out of range)  value=2147483648",
                   kAllSteps}),
    qaro_test::CaseName());

// The gather never answers. The clock gate is tied to the single PowerShell call having been made,
// the wait then runs out, rmtCmdExec gives up with retry count 0, and the guest is marked failed.
TEST(GatherHanging, IsStartedOnceAndMarksTheGuestFailed) {
  GuestWorld world;
  json guest = GuestWorld::guest();
  guest["gather"] = {{"hang", true}};
  world.world1(guest);
  fs::create_directories(world.hostFile(""));
  qaro_test::GatedClock clock;
  clock.gate(0, [&world] { return world.powershell().calls().size() == 1; });
  EXPECT_EQ(watch_ps::rmtExecGather(GuestWorld::host(), kStepGuest, kGuestPath, GuestWorld::entry()), 1);
  EXPECT_EQ(world.templates(), std::vector<std::string>{"guestGather"});
  EXPECT_TRUE(world.install().logged("ERROR func: rmtCmdExec  retry-out!. retrycnt : 0"));
  EXPECT_EQ(readWholeFile(world.hostFile("guest-a_failed.ctrl")), "");
}

// Leading blanks and a sign are accepted, and reading stops at the first non-digit ("  +17 bytes"
// gives 17). An empty text, a leading letter, a lone sign or 2147483648 is refused, while
// -2147483648 is accepted.
TEST(ArchiveSize, ReadsAsTheRuntimeDoes) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {{"1234", true, 1234},     {"  +17 bytes", true, 17},
               {"-5", true, -5},         {"2147483647", true, 2147483647},
               {"2147483648", false, 0}, {"-2147483648", true, -2147483647 - 1},
               {"", false, 0},           {"x12", false, 0},
               {"-", false, 0}};
  for (const auto& c : cases) {
    int value = 0;
    std::string reason;
    EXPECT_EQ(watch_ps::parseArchiveSize(c.text, value, reason), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

class CopyBack : public ::testing::Test {
 protected:
  CopyBack() {
    watch_ps::gModGuid = kModGuid;
    fs::create_directories(world_.hostFile(""));
  }
  ~CopyBack() override { watch_ps::gModGuid.clear(); }
  int fetch() { return watch_ps::getGuestOsLogFile(GuestWorld::host(), kStepGuest, kGuestPath, GuestWorld::entry()); }
  // Where a fetched archive ends up: curr/<host>/QARO-WATCH-LOG_<mod guid>_<guest>_<date>.zip.
  std::string collected(const std::string& date) const {
    return std::string("curr/") + kGuestHost + "/QARO-WATCH-LOG_" + kModGuid + "_" + kStepGuest + "_" + date + ".zip";
  }
  // The marker files of the host work folder.
  std::vector<std::string> markers() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(world_.hostFile(""))) {
      const std::string name = entry.path().filename().string();
      // Only regular files ending in .ctrl count. The size check keeps compare inside the name.
      if (entry.is_regular_file() && name.size() > 5 && name.compare(name.size() - 5, 5, ".ctrl") == 0) {
        names.push_back(name);
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  GuestWorld world_;
};

// The first fetch collects and replaces the failed marker with the date marker. A second fetch of
// the same date returns 3 and leaves the guest folder empty. A new date collects again, keeps the
// old archive in curr and leaves only the newer date marker.
TEST_F(CopyBack, BooksTheArchiveOnceItIsInCurrAndSkipsItTheNextTime) {
  world_.world1(GuestWorld::guest({GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "first archive")}));
  writeWholeFile(world_.hostFile("guest-a_failed.ctrl"), "");
  EXPECT_EQ(fetch(), 0);
  EXPECT_EQ(readWholeFile(collected("20261215")), "first archive");
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_QARO-WATCH-LOG_20261215.ctrl"});

  // 3 means the archive was already collected, so the remaining steps are skipped.
  EXPECT_EQ(fetch(), 3);
  EXPECT_TRUE(world_.install().logged("INFO func: getGuestOsLogFile  rmtCopyFile() next proc skip!!"));
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_QARO-WATCH-LOG_20261215.ctrl"});
  EXPECT_TRUE(fs::is_empty(world_.hostFile(kStepGuest)));

  world_.world1(GuestWorld::guest({GuestWorld::archive("QARO-WATCH-LOG_20261216.zip", "second archive")}));
  EXPECT_EQ(fetch(), 0);
  EXPECT_EQ(readWholeFile(collected("20261216")), "second archive");
  EXPECT_EQ(readWholeFile(collected("20261215")), "first archive");
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_QARO-WATCH-LOG_20261216.ctrl"});
}

// A file at curr/<host> blocks the move. The renamed archive stays in the host folder with the
// failed marker, and once the file is gone the next fetch collects normally.
TEST_F(CopyBack, AFailedMoveIntoCurrKeepsTheGuestMarkedFailedUntilTheNextFetch) {
  world_.world1(GuestWorld::guest({GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "archive")}));
  writeWholeFile(std::string("curr/") + kGuestHost, "a file where the folder belongs");
  EXPECT_EQ(fetch(), 1);
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_failed.ctrl"});
  EXPECT_TRUE(world_.exists(world_.hostFile(std::string("QARO-WATCH-LOG_") + kModGuid + "_guest-a_20261215.zip")));

  fs::remove(std::string("curr/") + kGuestHost);
  EXPECT_EQ(fetch(), 0);
  EXPECT_EQ(readWholeFile(collected("20261215")), "archive");
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_QARO-WATCH-LOG_20261215.ctrl"});
}

// A failed copy returns 1 and marks the guest failed before anything reaches curr.
TEST_F(CopyBack, ACopyThatFailsMarksTheGuestFailed) {
  world_.world1(with(GuestWorld::guest({GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "a")}), "copyFails", true));
  EXPECT_EQ(fetch(), 1);
  EXPECT_TRUE(world_.install().logged("ERROR func: getGuestOsLogFile  rmtCopyFile() error!!"));
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_failed.ctrl"});
  EXPECT_FALSE(world_.exists(std::string("curr/") + kGuestHost));
}

TEST_F(CopyBack, AFailedMoveIntoTheHostWorkFolderIsAnErrorThatMarksTheGuestFailed) {
  world_.world1(GuestWorld::guest({GuestWorld::archive("QARO-WATCH-LOG_20261215.zip", "archive")}));
  // A folder where the archive would go: the file system refuses the move
  // with a code of its own, which must not read as a skip.
  fs::create_directories(world_.hostFile(std::string("QARO-WATCH-LOG_") + kModGuid + "_guest-a_20261215.zip"));
  // 1 here, not the 3 that means already collected.
  EXPECT_EQ(fetch(), 1);
  EXPECT_TRUE(world_.install().logged("ERROR func: getGuestOsLogFile  rmtCopyFile() error!!"));
  EXPECT_FALSE(world_.install().logged("INFO func: getGuestOsLogFile  rmtCopyFile() next proc skip!!"));
  EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_failed.ctrl"});
  EXPECT_FALSE(world_.exists(std::string("curr/") + kGuestHost));
}

// Names with an extra underscore, or with quote, brace, percent or ampersand characters, fail the
// archive-name check. Nothing stays in the guest work folder, nothing reaches curr, and each name
// logs one ERROR line.
TEST_F(CopyBack, AnArchiveNameThatCannotBeBookedIsRefusedAndLeftInTheGuest) {
  for (const char* name : {"QARO-WATCH-LOG_a_b.zip", "QARO-WATCH-LOG_1');}calc;{('.zip", "QARO-WATCH-LOG_%PATH%.zip",
                           "QARO-WATCH-LOG_x&echo pwn&.zip"}) {
    world_.world1(GuestWorld::guest({GuestWorld::archive(name, "hostile")}));
    EXPECT_EQ(fetch(), 1) << name;
    EXPECT_EQ(markers(), std::vector<std::string>{"guest-a_failed.ctrl"}) << name;
    EXPECT_TRUE(fs::is_empty(world_.hostFile(kStepGuest))) << name;
    EXPECT_FALSE(world_.exists(std::string("curr/") + kGuestHost)) << name;
  }
  EXPECT_EQ(world_.install()
                .linesStartingWith("ERROR func: isCollectedGuestOsLogfile  getLogFileList() file invalid!!")
                .size(),
            4u);
}

// An empty guest removes only the QARO-WATCH-LOG_ archives of the host folder and its guest
// folders, so other files and markers stay. An empty host, or ".." as the guest, removes nothing
// checked here. A named guest also removes notes.txt from its folder.
TEST(DelTempLog, WithoutAGuestGuidTakesOnlyTheHostsArchives) {
  GuestWorld world;
  fs::create_directories(world.hostFile("guest-a"));
  writeWholeFile(world.hostFile("guest-a/QARO-WATCH-LOG_x.zip"), "");
  writeWholeFile(world.hostFile("guest-a/notes.txt"), "");
  writeWholeFile(world.hostFile("QARO-WATCH-LOG_G_guest-a_x.zip"), "");
  writeWholeFile(world.hostFile("guest-a_failed.ctrl"), "");
  EXPECT_EQ(watch_ps::delTempLog(kGuestHost, ""), 0);
  EXPECT_FALSE(world.exists(world.hostFile("guest-a/QARO-WATCH-LOG_x.zip")));
  EXPECT_FALSE(world.exists(world.hostFile("QARO-WATCH-LOG_G_guest-a_x.zip")));
  EXPECT_TRUE(world.exists(world.hostFile("guest-a/notes.txt")));
  EXPECT_TRUE(world.exists(world.hostFile("guest-a_failed.ctrl")));

  EXPECT_EQ(watch_ps::delTempLog("", "guest-a"), 0);
  EXPECT_EQ(watch_ps::delTempLog(kGuestHost, ".."), 0);
  EXPECT_TRUE(world.exists(world.hostFile("guest-a/notes.txt")));
  EXPECT_TRUE(world.exists(world.hostFile("guest-a_failed.ctrl")));
  EXPECT_EQ(watch_ps::delTempLog(kGuestHost, "guest-a"), 0);
  EXPECT_FALSE(world.exists(world.hostFile("guest-a/notes.txt")));
}

}  // namespace
