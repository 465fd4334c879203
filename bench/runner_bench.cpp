// The process runner's own cost, in the working directory (an installation
// directory with temp), with qaro_test_child as the command.
//   runner_bench overlap <child>   eight overlapping rmtCmdExec calls, each on
//                                  a child sleeping 20 s: the program's CPU
//                                  time (user + system, children excluded)
//                                  over the wall time
//   runner_bench percall <child> N N rmtCmdExec calls on a child that ends at
//                                  once, interleaved with N bare start-and-
//                                  waits (plat::runAndWait) of the same child:
//                                  wall and CPU time per call of each
// Prints one line of figures per measurement. The run log is open at INFO, as
// in a real run.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "plat/process.h"
#include "watch_ps/process_runner.h"

namespace {

using Clock = std::chrono::steady_clock;

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

com::ChildCommand childCommand(const std::string& child, std::vector<std::string> args) {
  return com::ChildCommand{plat::Command{child, std::move(args)}, {}, "qaro_test_child"};
}

int overlap(const std::string& child) {
  const double cpuBefore = cpuSeconds(RUSAGE_SELF);
  const auto start = Clock::now();
  std::vector<std::thread> calls;
  std::vector<int> results(8, -1);
  for (size_t i = 0; i < results.size(); ++i) {
    calls.emplace_back([&, i] {
      std::string output;
      results[i] = watch_ps::rmtCmdExec(childCommand(child, {"--sleep-ms=20000", "--print=done"}), output,
                                        "host-" + std::to_string(i), 300, -1);
    });
  }
  for (std::thread& call : calls) call.join();
  const double wall = secondsSince(start);
  const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
  int failed = 0;
  for (const int result : results) failed += result != 0 ? 1 : 0;
  std::printf("overlap: calls=8 failed=%d wall=%.2f s cpu=%.4f s share=%.4f%% of a core\n", failed, wall, cpu,
              100.0 * cpu / wall);
  return failed == 0 ? 0 : 1;
}

int perCall(const std::string& child, int count) {
  double runnerWall = 0;
  double runnerCpu = 0;
  double bareWall = 0;
  double bareCpu = 0;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    double cpu = cpuSeconds(RUSAGE_SELF);
    auto start = Clock::now();
    std::string output;
    failed += watch_ps::rmtCmdExec(childCommand(child, {"--print=x"}), output, "host", 300, -1) != 0 ? 1 : 0;
    runnerWall += secondsSince(start);
    runnerCpu += cpuSeconds(RUSAGE_SELF) - cpu;

    cpu = cpuSeconds(RUSAGE_SELF);
    start = Clock::now();
    int startError = 0;
    failed += plat::runAndWait(plat::Command{child, {}}, startError) != 0 ? 1 : 0;
    bareWall += secondsSince(start);
    bareCpu += cpuSeconds(RUSAGE_SELF) - cpu;
  }
  std::printf("percall: calls=%d failed=%d runner wall=%.3f ms cpu=%.3f ms | bare start-and-wait wall=%.3f ms "
              "cpu=%.3f ms\n",
              count, failed, 1000 * runnerWall / count, 1000 * runnerCpu / count, 1000 * bareWall / count,
              1000 * bareCpu / count);
  return failed == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: runner_bench overlap <child> | percall <child> <count>\n");
    return 2;
  }
  com::gLogLevel = com::kLogInfo;
  com::openRunLog("runner_bench.log");
  const std::string mode = argv[1];
  if (mode == "overlap") return overlap(argv[2]);
  if (mode == "percall" && argc == 4) return perCall(argv[2], std::atoi(argv[3]));
  return 2;
}
