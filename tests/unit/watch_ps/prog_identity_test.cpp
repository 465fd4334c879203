/*
 * Tests how watch_ps judges, stores and creates the agent identity. judgeIdentityLine rates a
 * candidate line as Valid, Invalid or Unusable, and isGuidText accepts only a strict GUID text.
 * generateCollectProgGuid keeps a Valid first line of inf/qaroAgentId.dat; otherwise it asks
 * PowerShell for a new GUID through the "guid" template and stores it. The Identity fixture
 * creates inf and resets the config table around each test, and its PowerShell directory records
 * each call and replays answers set with on(). Each test checks the return code, the identity, the
 * file contents and the run log.
 */
#include "watch_ps/prog_identity.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_table.h"
#include "common/run_log_capture.h"
#include "support/fake_powershell_dir.h"
#include "support/gated_clock.h"
#include "watch_ps/ps_test_install.h"

namespace {

using watch_ps::IdentityLine;

// The lower- and upper-case forms of one GUID, used to show that case makes no difference.
constexpr const char* kGuid = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";
constexpr const char* kUpperGuid = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

TEST(IdentityLineRule, FivePiecesOfHexDigitsOnceEmptyPiecesAreDropped) {
  const struct {
    std::string line;
    IdentityLine judgement;
  } cases[] = {
      {kGuid, IdentityLine::Valid},
      {kUpperGuid, IdentityLine::Valid},
      {"0a1b2c3d--4e5f-6789-abcd-ef0123456789", IdentityLine::Valid},
      {"-0a1b2c3d-4e5f-6789-abcd-ef0123456789-", IdentityLine::Valid},
      {std::string(kGuid) + "\r", IdentityLine::Unusable},
      {"0a1b2c3d-4g5f-6789-abcd-ef0123456789", IdentityLine::Invalid},
      {"0a1b2c3d-4e5f-6789-abcd-ef012345678 ", IdentityLine::Invalid},
      {"0a1b2c3d-4e5f-6789-abcdef0123456789", IdentityLine::Unusable},
      {"0a1b2c3d-4e5f-6789-abcd-ef0123456789-00", IdentityLine::Unusable},
      {"0a1b2c3d4e5f6789abcdef0123456789", IdentityLine::Unusable},
      {"", IdentityLine::Unusable},
  };
  // Pieces are counted after empty ones are dropped, so doubled, leading or trailing hyphens still
  // leave five pieces and stay Valid. A g or a space inside an otherwise well-shaped line gives
  // Invalid. A trailing CR, a wrong piece count or an empty line gives Unusable.
  for (const auto& c : cases) EXPECT_EQ(watch_ps::judgeIdentityLine(c.line), c.judgement) << c.line;
}

TEST(GuidText, ExactlyEightFourFourFourTwelveHexDigits) {
  const struct {
    std::string text;
    bool guid;
  } cases[] = {
      {kGuid, true},
      {kUpperGuid, true},
      {"0a1b2c3d--4e5f-6789-abcd-ef0123456789", false},
      {std::string(kGuid) + "\n", false},
      {std::string(" ") + kGuid, false},
      {"0a1b2c3d-4e5f-6789-abcd-ef012345678g", false},
      {"0a1b2c3d-4e5f-6789-abcd-ef01234567890", false},
      {"0a1b2c3d-4e5f-6789-abcd", false},
      {"0a1b2c3d-4e5f-6789-abcd-", false},
      {"{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", false},
      {"", false},
  };
  // Unlike judgeIdentityLine, isGuidText rejects doubled hyphens, surrounding whitespace, a
  // newline, braces, an extra digit and a truncated GUID.
  for (const auto& c : cases) EXPECT_EQ(watch_ps::isGuidText(c.text), c.guid) << c.text;
}

// Reads the file relative to the working directory.
std::string identityFile() { return qaro_test::readWholeFile("inf/qaroAgentId.dat"); }

// An installation directory whose PowerShell is the stand-in, with the run
// log at TRACE.
class Identity : public ::testing::Test {
 protected:
  // inf must exist before the identity file can be written. The config table is reset both before
  // and after, so a changed timeout row cannot leak into another test.
  Identity() {
    std::filesystem::create_directories("inf");
    com::resetConfigTable();
  }
  ~Identity() override { com::resetConfigTable(); }

  // Collects the lines that begin with WARN, in log order.
  std::vector<std::string> warnings() const {
    std::vector<std::string> found;
    for (const std::string& line : log.lines()) {
      if (line.rfind("WARN", 0) == 0) found.push_back(line);
    }
    return found;
  }

  qaro_test::FakePowerShellDir powershell;
  qaro_test::RunLogCapture log;
  // The thread-tagged function name that starts every trace line of generateCollectProgGuid.
  const std::string tag = qaro_test::threadTag("generateCollectProgGuid");
};

TEST_F(Identity, AValidFirstLineIsUsedUnchangedAndTheFileKept) {
  const std::string contents[] = {
      kUpperGuid,
      std::string(kGuid) + "\r\nsecond line\r\n",
      "0a1b2c3d--4e5f-6789-abcd-ef0123456789\n",
  };
  // Each content has a valid first line, so the identity is the text up to the first CR or LF,
  // kept as written with its case and doubled hyphen. The file itself is left unchanged.
  for (const std::string& content : contents) {
    qaro_test::writeWholeFile("inf/qaroAgentId.dat", content);
    std::string identity;
    EXPECT_EQ(watch_ps::generateCollectProgGuid(identity), 0) << content;
    EXPECT_EQ(identity, content.substr(0, content.find_first_of("\r\n")));
    EXPECT_EQ(identityFile(), content);
  }
  // The three calls log only their start and end trace lines, and PowerShell is never asked.
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"TRACE " + tag + " start.", "TRACE " + tag + " end.",
                                                   "TRACE " + tag + " start.", "TRACE " + tag + " end.",
                                                   "TRACE " + tag + " start.", "TRACE " + tag + " end."}));
  EXPECT_TRUE(powershell.calls().empty());
}

TEST_F(Identity, AnUnusableFileGetsANewIdentityWarningOnlyOfABadDigit) {
  const struct {
    const char* content;  // nullptr: no file
    bool warns;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"\r\n0a1b2c3d-4e5f-6789-abcd-ef0123456789", false},
      {"0a1b2c3d-4e5f-6789-abcd-ef0123456789\r", false},
      {"0a1b2c3d-4e5f-6789-abcd-ef01234567890", false},
      {"0a1b2c3d-4g5f-6789-abcd-ef0123456789\r\n", true},
  };
  std::size_t calls = 0;
  for (const auto& c : cases) {
    std::filesystem::remove("inf/qaroAgentId.dat");
    if (c.content != nullptr) qaro_test::writeWholeFile("inf/qaroAgentId.dat", c.content);
    const std::size_t warningsBefore = warnings().size();
    std::string identity;
    EXPECT_EQ(watch_ps::generateCollectProgGuid(identity), 0) << (c.content ? c.content : "(none)");
    EXPECT_TRUE(watch_ps::isGuidText(identity)) << identity;
    EXPECT_EQ(identityFile(), identity);
    EXPECT_TRUE(log.contains("DEBUG func: generateCollectProgGuid strGuid = [" + identity + "]"));
    EXPECT_EQ(warnings().size() - warningsBefore, c.warns ? 1u : 0u) << (c.content ? c.content : "(none)");
    // The call count grows by one per case, so an Unusable file never skips the PowerShell call.
    EXPECT_EQ(powershell.calls().size(), ++calls);
  }
  EXPECT_EQ(warnings(), std::vector<std::string>{"WARN func: generateCollectProgGuid  guid invalid. guid: "
                                                 "0a1b2c3d-4g5f-6789-abcd-ef0123456789"});
  EXPECT_EQ(powershell.calls()[0]["template"], "guid");
}

TEST(IdentityFromPowerShell, OnlyOneGuidOnceLineBreaksGoIsStored) {
  const struct {
    const char* what;
    nlohmann::json attempt;
    const char* identity;  // nullptr: none, nothing stored
    const char* error;     // the ERROR line's text after the prefix, if any
  } cases[] = {
      {"failing", {{"err", "Exception calling \"NewGuid\"\n"}, {"out", ""}, {"exit", 1}}, nullptr,
       "  pipeCommandProcess() error."},
      {"empty", {{"out", ""}}, nullptr, nullptr},
      {"garbage", {{"out", "not a guid at all\n"}}, nullptr, "  the new identity is not a GUID; nothing is stored."},
      {"guid and more", {{"out", std::string(kGuid) + " extra\n"}}, nullptr,
       "  the new identity is not a GUID; nothing is stored."},
      {"CR LF", {{"out", std::string(kUpperGuid) + "\r\n"}}, kUpperGuid, nullptr},
      {"broken line", {{"out", "0a1b2c3d-4e5f-\n6789-abcd-ef0123456789\n"}}, kGuid, nullptr},
  };
  for (const auto& c : cases) {
    qaro_test::FakePowerShellDir powershell;
    std::filesystem::create_directories("inf");
    qaro_test::RunLogCapture runLog;
    powershell.on("guid", {c.attempt});
    std::string identity = "before";
    EXPECT_EQ(watch_ps::generateCollectProgGuid(identity), c.identity != nullptr ? 0 : 1) << c.what;
    if (c.identity != nullptr) {
      EXPECT_EQ(identity, c.identity) << c.what;
      EXPECT_EQ(identityFile(), c.identity) << c.what;
    } else {
      EXPECT_FALSE(std::filesystem::exists("inf/qaroAgentId.dat")) << c.what;
    }
    std::vector<std::string> errors;
    for (const std::string& line : runLog.lines()) {
      if (line.rfind("ERROR", 0) == 0) errors.push_back(line);
    }
    const std::vector<std::string> expected =
        c.error != nullptr ? std::vector<std::string>{std::string("ERROR func: generateCollectProgGuid") + c.error}
                           : std::vector<std::string>{};
    EXPECT_EQ(errors, expected) << c.what;
  }
}

TEST_F(Identity, AHangingPowerShellIsEndedAtMaxTimeoutPsAndNothingIsStored) {
  // Every timeout row of the PowerShell kind is set to 30 s, so the hanging call is ended after at
  // least 30000 ms of gated time, even though its GUID was already written.
  for (com::ConfigItem& row : com::gConfigTable) {
    if (row.kind == com::kKindTimeoutPs) row.value = 30;
  }
  qaro_test::GatedClock clock;
  powershell.on("guid", {{{"out", std::string(kGuid) + "\n"}, {"hang", true}}});
  // Time does not pass before the stand-in has answered.
  clock.gate(0, [this] { return !powershell.calls().empty(); });
  std::string identity;
  EXPECT_EQ(watch_ps::generateCollectProgGuid(identity), 1);
  EXPECT_GE(clock.nowMs(), 30000u);
  EXPECT_FALSE(std::filesystem::exists("inf/qaroAgentId.dat"));
  EXPECT_TRUE(log.contains("ERROR func: generateCollectProgGuid  pipeCommandProcess() error."));
}

}  // namespace
