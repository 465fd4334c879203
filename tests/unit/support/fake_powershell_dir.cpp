#include "support/fake_powershell_dir.h"

#include <filesystem>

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

std::vector<nlohmann::json> FakePowerShellDir::calls() const {
  std::vector<nlohmann::json> calls;
  for (int n = 1; std::filesystem::exists(scratch_.file("calls/call-" + std::to_string(n) + ".json")); ++n) {
    calls.push_back(nlohmann::json::parse(readWholeFile(scratch_.file("calls/call-" + std::to_string(n) + ".json"))));
  }
  return calls;
}

bool FakePowerShellDir::sawUnrecognised() const { return std::filesystem::exists(scratch_.file("UNRECOGNISED")); }

}  // namespace qaro_test
