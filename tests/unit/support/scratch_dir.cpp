#include "support/scratch_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "plat/environment.h"

namespace fs = std::filesystem;

namespace qaro_test {

namespace {

fs::path scratchRoot() {
  const char* fromCtest = std::getenv("QARO_TEST_TMP");
  fs::path root = fromCtest != nullptr && *fromCtest != '\0' ? fs::path(fromCtest) : fs::temp_directory_path();
  return root / "qaro-unit";
}

std::string uniqueName() {
  static std::atomic<unsigned> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info != nullptr ? std::string(info->test_suite_name()) + "." + info->name() : "test";
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // The process id, not rand(): every test program draws the same first
  // number, so a directory that an earlier run could not remove (a child
  // still in it under Wine) would be found again, full, by the next run.
  return name + "-" + std::to_string(plat::currentProcessId()) + "-" + std::to_string(counter++);
}

}  // namespace

ScratchDir::ScratchDir() {
  const fs::path dir = scratchRoot() / uniqueName();
  fs::create_directories(dir);
  path_ = dir.generic_string();
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return path_ + "/" + name; }

ScopedWorkingDirectory::ScopedWorkingDirectory(const std::string& dir) : previous_(fs::current_path().string()) {
  fs::current_path(dir);
}

ScopedWorkingDirectory::~ScopedWorkingDirectory() {
  std::error_code ignored;
  fs::current_path(previous_, ignored);
}

std::string readWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace qaro_test
