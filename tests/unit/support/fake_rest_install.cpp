#include "support/fake_rest_install.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/log.h"
#include "common/rest_session.h"

namespace fs = std::filesystem;

namespace qaro_test {

namespace {

// The stand-in as the build made it: with ".exe" in the Windows build.
fs::path builtFake() {
  const fs::path base = fs::path(QARO_FAKES_DIR) / "fake_rest_client";
  fs::path windows = base;
  windows += ".exe";
  return fs::exists(windows) ? windows : base;
}

}  // namespace

FakeRestInstall::FakeRestInstall() : cwd_(scratch_.path()), savedLogLevel_(com::gLogLevel) {
  const fs::path fake = builtFake();
  fs::create_directories("bin/rest");
  fs::create_directories("log");
  fs::path installed = fs::path("bin/rest/mgr_rest_collect");
  installed += fake.extension();
  fs::copy_file(fake, installed, fs::copy_options::overwrite_existing);
  com::gLogLevel = com::kLogTrace;
  com::openRunLog("log/run.log");
  com::gRestPort = kPort;
  com::gRestIsHttps = 1;
  com::gSessionId = kSession;
}

FakeRestInstall::~FakeRestInstall() {
  com::closeRunLog();
  com::gLogLevel = savedLogLevel_;
  com::gSessionId.clear();
}

void FakeRestInstall::on(const std::vector<std::string>& when, const std::vector<FakeAnswer>& answers) {
  nlohmann::json list = nlohmann::json::array();
  for (const FakeAnswer& answer : answers) {
    nlohmann::json item{{"stdout", answer.out}, {"exit", answer.exit}, {"sleep_ms", answer.sleepMs}};
    if (!answer.write.is_null()) item["write"] = answer.write;
    list.push_back(item);
  }
  rules_.push_back({{"when", when}, {"answers", list}});
  writeWholeFile(scratch_.file("fake_rest_scenario.json"), nlohmann::json{{"rules", rules_}}.dump());
}

std::vector<std::vector<std::string>> FakeRestInstall::calls() const {
  // One record per call, fake_rest_calls/<n>/args.json, n in the calls' order.
  std::vector<fs::path> dirs;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch_.file("fake_rest_calls"), ignored)) {
    dirs.push_back(entry.path());
  }
  std::sort(dirs.begin(), dirs.end());
  std::vector<std::vector<std::string>> result;
  for (const fs::path& dir : dirs) {
    // A call still running may have claimed its directory and not yet put its record in.
    if (!fs::exists(dir / "args.json")) continue;
    result.push_back(nlohmann::json::parse(readWholeFile((dir / "args.json").string())).get<std::vector<std::string>>());
  }
  return result;
}

std::string FakeRestInstall::log() const {
  // The run log is a text file: the Windows build ends its lines with CR LF.
  std::string text = readWholeFile(scratch_.file("log/run.log"));
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

int countOf(const std::string& text, const std::string& needle) {
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

}  // namespace qaro_test
