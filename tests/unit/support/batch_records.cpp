/*
 * Gathers the call lines recorded in the working directory into one list. The sources are
 * batch_calls.txt, then each check_calls_*.txt in name order, then handover_calls.txt; any file
 * that is absent is skipped.
 */
#include "support/batch_records.h"

#include <algorithm>
#include <filesystem>

#include "common/text_file.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace qaro_test {

std::vector<std::string> batchCalls() {
  std::vector<std::string> checks;
  for (const auto& entry : fs::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("check_calls_", 0) == 0 && entry.path().extension() == ".txt") checks.push_back(name);
  }
  // Sorting removes any dependence on the directory iteration order.
  std::sort(checks.begin(), checks.end());
  std::vector<std::string> records{"batch_calls.txt"};
  records.insert(records.end(), checks.begin(), checks.end());
  records.push_back("handover_calls.txt");
  std::vector<std::string> lines;
  for (const std::string& record : records) {
    if (!fs::exists(record)) continue;
    for (std::string line : com::splitTextLines(readWholeFile(record))) {
      // Trailing spaces are removed; on a line of only spaces find_last_not_of gives npos, and
      // npos + 1 wraps to 0, so the line becomes empty.
      line.erase(line.find_last_not_of(' ') + 1);
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace qaro_test
