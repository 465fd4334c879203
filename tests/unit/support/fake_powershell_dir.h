#pragma once
// The stand-in PowerShell (tests/fakes/fake_powershell) for one test: its
// directory (FAKE_POWERSHELL_DIR) in a scratch directory that is also the
// working directory, with a temp folder, and the PowerShell kit pointed at
// the stand-in. Unless the test expects it, the end of the test fails it
// when the stand-in met a script it does not know.
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/scratch_dir.h"

namespace qaro_test {

class FakePowerShellDir {
 public:
  FakePowerShellDir();
  ~FakePowerShellDir();
  FakePowerShellDir(const FakePowerShellDir&) = delete;
  FakePowerShellDir& operator=(const FakePowerShellDir&) = delete;

  // Adds a rule of scenario.json: the template's calls (those whose
  // literals match, when given) play the attempts in turn.
  void on(const std::string& templateName, const std::vector<nlohmann::json>& attempts,
          const nlohmann::json& literals = nlohmann::json::object());
  // The recorded calls, in order.
  std::vector<nlohmann::json> calls() const;
  bool sawUnrecognised() const;
  void expectUnrecognised() { unrecognisedExpected_ = true; }
  const std::string& dir() const { return scratch_.path(); }
  std::string file(const std::string& name) const { return scratch_.file(name); }

 private:
  ScratchDir scratch_;
  ScopedWorkingDirectory cwd_;
  nlohmann::json rules_ = nlohmann::json::array();
  bool unrecognisedExpected_ = false;
};

}  // namespace qaro_test
