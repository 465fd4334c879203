#include "watch_ps/prog_identity.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "watch_ps/ps_test_install.h"

namespace {

using qaro_test::PsTestInstall;
using watch_ps::IdentityLine;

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
  for (const auto& c : cases) EXPECT_EQ(watch_ps::isGuidText(c.text), c.guid) << c.text;
}

std::string identityFile() { return qaro_test::readWholeFile("inf/qaroAgentId.dat"); }

TEST(GenerateCollectProgGuid, AValidFirstLineIsUsedUnchangedAndTheFileKept) {
  const std::string contents[] = {
      kUpperGuid,
      std::string(kGuid) + "\r\nsecond line\r\n",
      "0a1b2c3d--4e5f-6789-abcd-ef0123456789\n",
  };
  for (const std::string& content : contents) {
    PsTestInstall install;
    qaro_test::writeWholeFile("inf/qaroAgentId.dat", content);
    std::string identity;
    EXPECT_EQ(watch_ps::generateCollectProgGuid(identity), 0) << content;
    EXPECT_EQ(identity, content.substr(0, content.find_first_of("\r\n")));
    EXPECT_EQ(identityFile(), content);
    const std::string tag = qaro_test::threadTag("generateCollectProgGuid");
    EXPECT_EQ(install.lines(), (std::vector<std::string>{"TRACE " + tag + " start.", "TRACE " + tag + " end."}));
  }
}

TEST(GenerateCollectProgGuid, AnUnusableFileAsksForANewIdentityWarningOnlyOfABadDigit) {
  const struct {
    const char* content;  // nullptr: no file
    bool warns;
  } cases[] = {
      {nullptr, false},
      {"", false},
      {"\r\n0a1b2c3d-4e5f-6789-abcd-ef0123456789", false},
      {"0a1b2c3d-4e5f-6789-abcd-ef0123456789\r", false},
      {"0a1b2c3d-4g5f-6789-abcd-ef0123456789\r\n", true},
  };
  for (const auto& c : cases) {
    PsTestInstall install;
    if (c.content != nullptr) qaro_test::writeWholeFile("inf/qaroAgentId.dat", c.content);
    std::string identity = "before";
    EXPECT_EQ(watch_ps::generateCollectProgGuid(identity), 1) << (c.content ? c.content : "(none)");
    EXPECT_EQ(install.logged("WARN func: generateCollectProgGuid  guid invalid. guid: "
                             "0a1b2c3d-4g5f-6789-abcd-ef0123456789"),
              c.warns);
    EXPECT_EQ(install.linesStartingWith("WARN").size(), c.warns ? 1u : 0u);
    EXPECT_TRUE(install.logged("ERROR func: createProgramGuid  no identity created."));
    if (c.content != nullptr) {
      EXPECT_EQ(identityFile(), c.content);
    } else {
      EXPECT_FALSE(std::filesystem::exists("inf/qaroAgentId.dat"));
    }
  }
}

}  // namespace
