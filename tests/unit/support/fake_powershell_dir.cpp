#include "support/fake_powershell_dir.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "common/ps_script.h"
#include "plat/environment.h"

namespace qaro_test {

FakePowerShellDir::FakePowerShellDir() : cwd_(scratch_.path()) {
  std::filesystem::create_directories(scratch_.file("temp"));
  plat::setEnvironment("FAKE_POWERSHELL_DIR", scratch_.path());
  com::setPowerShellProgramForTest(std::string(QARO_FAKES_DIR) + "/fake_powershell.exe");
}

FakePowerShellDir::~FakePowerShellDir() {
  if (!unrecognisedExpected_) {
    EXPECT_FALSE(sawUnrecognised()) << "the stand-in PowerShell met an unknown script";
  }
  com::setPowerShellProgramForTest(std::string());
  plat::unsetEnvironment("FAKE_POWERSHELL_DIR");
}

void FakePowerShellDir::on(const std::string& templateName, const std::vector<nlohmann::json>& attempts,
                           const nlohmann::json& literals) {
  rules_.push_back({{"template", templateName}, {"literals", literals}, {"attempts", attempts}});
  writeWholeFile(scratch_.file("scenario.json"), nlohmann::json{{"rules", rules_}}.dump());
}

// A record counts once it can be opened. On Windows the stand-in's rename
// keeps the new name open for deletion a moment longer, and an open without
// delete sharing fails in that moment: a poll then sees the calls before it.
std::vector<nlohmann::json> FakePowerShellDir::calls() const {
  std::vector<nlohmann::json> calls;
  for (int n = 1;; ++n) {
    std::ifstream record(scratch_.file("calls/call-" + std::to_string(n) + ".json"), std::ios::binary);
    if (!record) break;
    calls.push_back(nlohmann::json::parse(record));
  }
  return calls;
}

bool FakePowerShellDir::sawUnrecognised() const { return std::filesystem::exists(scratch_.file("UNRECOGNISED")); }

}  // namespace qaro_test
