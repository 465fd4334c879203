// getVmlist on generated dummyData outputs (tests/unit/support/vm_list_output)
// of the sizes given, interleaved run by run with two references over the
// same text: its split into lines (the least any reader of the text does) and
// the two record splits by the multiline std::regex that the hand-written
// matching replaces. Heap use is counted by this program's operator new.
//   vm_list_bench RUNS N...      prints one line per size
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "support/vm_list_output.h"
#include "watch_ps/text_split.h"
#include "watch_ps/vm_list.h"

namespace {

std::size_t gLive = 0;  // the benchmark is single-threaded
std::size_t gPeak = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  gLive += malloc_usable_size(block);
  gPeak = std::max(gPeak, gLive);
  return block;
}
void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  gLive -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::micro>(to - from).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

std::size_t regexSplit(const std::string& text, const char* pattern) {
  const std::regex expression(pattern, std::regex::ECMAScript | std::regex::multiline);
  std::size_t pieces = 0;
  const std::sregex_token_iterator end;
  for (std::sregex_token_iterator it(text.begin(), text.end(), expression, -1); it != end; ++it) ++pieces;
  return pieces;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int runs = std::atoi(argv[1]);
  for (int a = 2; a < argc; ++a) {
    const std::size_t n = static_cast<std::size_t>(std::atol(argv[a]));
    const std::string output = qaro_test::manyVmsOutput(n);
    const std::size_t separator = output.find(watch_ps::kDataSeparator);
    const std::string block1 = output.substr(0, separator);
    const std::string block2 = output.substr(separator);

    std::vector<double> parse, lines, regex;
    std::size_t peakExtra = 0, kept = 0, records = 0;
    for (int r = 0; r < runs; ++r) {
      std::vector<watch_ps::VmInfo> vms;
      const std::size_t before = gLive;
      gPeak = gLive;
      auto t0 = Clock::now();
      if (watch_ps::getVmlist(output, vms) != 0) return 1;
      auto t1 = Clock::now();
      parse.push_back(micros(t0, t1));
      peakExtra = gPeak - before;
      kept = gLive - before;
      records = vms.size();

      t0 = Clock::now();
      std::vector<std::string> pieces;
      watch_ps::splitByString(output, "\n", pieces);
      t1 = Clock::now();
      lines.push_back(micros(t0, t1));

      t0 = Clock::now();
      const std::size_t split = regexSplit(block1, "^Id\\s*: ") + regexSplit(block2, "^VmId\\s*: ");
      t1 = Clock::now();
      regex.push_back(micros(t0, t1));
      if (split != 2 * n + 2) return 1;
    }
    const double p = median(parse), l = median(lines), x = median(regex);
    std::printf(
        "VMs %zu records %zu text %zu B (%.0f B/VM) | getVmlist %.0f us (%.2f us/VM) | line split %.0f us "
        "(getVmlist/lines %.1f) | regex record split %.0f us (getVmlist/regex %.2f) | heap peak %zu B (%.0f B/VM, "
        "%.1f x text) | kept %zu B (%.0f B/VM)\n",
        n, records, output.size(), double(output.size()) / n, p, p / n, l, p / l, x, p / x, peakExtra,
        double(peakExtra) / n, double(peakExtra) / output.size(), kept, double(kept) / n);
  }
  return 0;
}
