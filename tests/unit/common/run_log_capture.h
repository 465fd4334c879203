#pragma once
// Opens the run log in a scratch directory at TRACE for one test and hands
// back what was written, each line without its timestamp.
#include <string>
#include <vector>

#include "common/log.h"
#include "common/text_file.h"
#include "support/scratch_dir.h"

namespace qaro_test {

class RunLogCapture {
 public:
  explicit RunLogCapture(int level = com::kLogTrace) : previousLevel_(com::gLogLevel) {
    com::gLogLevel = level;
    com::openRunLog(dir_.file("run.log"));
  }
  ~RunLogCapture() {
    com::closeRunLog();
    com::gLogLevel = previousLevel_;
  }
  RunLogCapture(const RunLogCapture&) = delete;
  RunLogCapture& operator=(const RunLogCapture&) = delete;

  // "LEVEL message" per line written so far.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    for (const std::string& line : com::splitTextLines(readWholeFile(dir_.file("run.log")))) {
      const size_t end = line.find(" ]: ");
      result.push_back(end == std::string::npos ? line : line.substr(end + 4));
    }
    return result;
  }
  bool contains(const std::string& levelAndMessage) const {
    for (const std::string& line : lines()) {
      if (line == levelAndMessage) return true;
    }
    return false;
  }

 private:
  ScratchDir dir_;
  int previousLevel_;
};

}  // namespace qaro_test
