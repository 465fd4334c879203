// A scripted stand-in for mgr_rest_collect, for the tests of the REST steps.
// Run from the working directory that the test lays out, it
//  - records its arguments (without its own path) as one JSON array in a
//    record of its own, "fake_rest_calls/<n>/args.json" (n = 000001, 000002,
//    ... in the order the calls claimed them), so the test sees every word as
//    it arrived;
//  - answers from "fake_rest_scenario.json":
//      {"rules": [{"when": ["status", "*", "*", "*", "JOB12345"],
//                  "answers": [{"stdout": "...", "exit": 0,
//                               "write": {"temp/{5}/{kind}_{7}_{8}_esxi.log": "{}"}}]}]}
//    The first rule whose "when" words equal the leading arguments ("*"
//    matches any word) answers. Its n-th call gets answers[n] (the last one
//    again when there are fewer), n counted from the calls recorded before.
//    "write" makes files below the working directory. In "stdout" and in the
//    names and contents of the files {1} ... {9} stand for the arguments and
//    {kind} for argument 1 without "_result", as the real client names its
//    result files.
//    "sleep_ms" makes it wait before it ends (after answering).
//  - without a matching rule it prints nothing and ends with status 99.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "plat/environment.h"

namespace {

using nlohmann::json;

constexpr const char* kScenarioFile = "fake_rest_scenario.json";
constexpr const char* kCallsDir = "fake_rest_calls";
constexpr const char* kCallFile = "args.json";
constexpr int kNoRule = 99;

bool matches(const json& when, const std::vector<std::string>& args) {
  if (!when.is_array() || when.size() > args.size()) return false;
  for (size_t i = 0; i < when.size(); ++i) {
    const std::string word = when[i].get<std::string>();
    if (word != "*" && word != args[i]) return false;
  }
  return true;
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The records of the calls before, in order. A record still being written by
// a call running at the same time is not one of them.
std::vector<std::vector<std::string>> earlierCalls() {
  std::vector<std::filesystem::path> dirs;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(kCallsDir, ignored)) dirs.push_back(entry.path());
  std::sort(dirs.begin(), dirs.end());
  std::vector<std::vector<std::string>> calls;
  for (const std::filesystem::path& dir : dirs) {
    const json call = json::parse(readFile((dir / kCallFile).string().c_str()), nullptr, false);
    if (call.is_array()) calls.push_back(call.get<std::vector<std::string>>());
  }
  return calls;
}

// Each call writes a record of its own in a directory it claims by creating
// it: creating a directory succeeds for one process only, on both systems.
// Appends of several processes to one shared file can lose a line under Wine.
void record(const std::vector<std::string>& args, size_t earlier) {
  std::filesystem::create_directories(kCallsDir);
  for (size_t n = earlier + 1;; ++n) {
    std::string name = std::to_string(n);
    name.insert(0, name.size() < 6 ? 6 - name.size() : 0, '0');
    const std::filesystem::path dir = std::filesystem::path(kCallsDir) / name;
    if (!std::filesystem::create_directory(dir)) continue;
    // Written aside and renamed in, so a reader finds the record whole or not at all.
    const std::filesystem::path staged = dir / "args.partial";
    {
      std::ofstream out(staged, std::ios::binary | std::ios::trunc);
      out << json(args).dump();
    }
    std::filesystem::rename(staged, dir / kCallFile);
    return;
  }
}

std::string expand(std::string text, const std::vector<std::string>& args) {
  std::string kind = args.empty() ? "" : args[0];
  const std::string suffix = "_result";
  if (kind.size() > suffix.size() && kind.compare(kind.size() - suffix.size(), suffix.size(), suffix) == 0) {
    kind.resize(kind.size() - suffix.size());
  }
  std::vector<std::pair<std::string, std::string>> names{{"{kind}", kind}};
  for (size_t i = 0; i < args.size() && i < 9; ++i) names.emplace_back("{" + std::to_string(i + 1) + "}", args[i]);
  for (const auto& [name, value] : names) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
      text.replace(at, name.size(), value);
    }
  }
  return text;
}

void writeFiles(const json& files, const std::vector<std::string>& args) {
  for (const auto& [name, content] : files.items()) {
    const std::filesystem::path path = expand(name, args);
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << expand(content.get<std::string>(), args);
  }
}

}  // namespace

int main(int argc, char** argv) {
  plat::setStdoutBinary();
  const std::vector<std::string> all = plat::utf8Arguments(argc, argv);
  const std::vector<std::string> args(all.begin() + (all.empty() ? 0 : 1), all.end());

  const std::vector<std::vector<std::string>> calls = earlierCalls();
  record(args, calls.size());

  const json scenario = json::parse(readFile(kScenarioFile), nullptr, false);
  if (!scenario.is_object() || !scenario.contains("rules")) return kNoRule;
  for (const json& rule : scenario["rules"]) {
    if (!matches(rule["when"], args)) continue;
    size_t earlier = 0;
    for (const auto& call : calls) earlier += matches(rule["when"], call) ? 1 : 0;
    const json& answers = rule["answers"];
    if (!answers.is_array() || answers.empty()) return kNoRule;
    const json& answer = answers[earlier < answers.size() ? earlier : answers.size() - 1];
    const std::string out = expand(answer.value("stdout", ""), args);
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    if (answer.contains("write")) writeFiles(answer["write"], args);
    std::this_thread::sleep_for(std::chrono::milliseconds(answer.value("sleep_ms", 0)));
    return answer.value("exit", 0);
  }
  return kNoRule;
}
