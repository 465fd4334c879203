/*
 * Drives watch_ps::rmtCmdExec against a controllable child program and judges it only through its
 * return code, the text it fills in, the captured run log and the temp directory. Each test runs
 * in a fresh directory that is made the working directory and holds a temp subdirectory.
 * rmtCmdExec creates temp/<host guid> for its files, and that directory must be empty again once
 * the call returns. Timing tests install a GatedClock whose gates hold simulated time until the
 * child processes reach a given point, so each deadline falls at a known millisecond: waitTime
 * seconds times 1000 per attempt. Starts, kills and timeouts are counted from the runner's own log
 * lines.
 */
#include "watch_ps/process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/run_log_capture.h"
#include "plat/code_page.h"
#include "plat/environment.h"
#include "support/case_name.h"
#include "support/child_watch.h"
#include "support/gated_clock.h"
#include "support/scoped_environment.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace {

using qaro_test::GatedClock;
using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using Group = std::vector<std::string>;

// Names the per-host subdirectory under temp that the runner writes into and that hostDirIsEmpty
// inspects after each call.
constexpr const char* kHostGuid = "4C4C4544-0000-4000-8000-00000000ABCD";
// The text the runner logs in place of the real command line. MissingProgramIsNotRetried expects
// it verbatim in the creation error, so the logged text comes from this field and not from the
// arguments.
constexpr const char* kShown = "Connect-VIServer -Server **** -User **** -Password ****";

// Pairs a test-child invocation with an optional extra environment and kShown as its logged text.
// Every test except the missing-program and empty-command ones starts its children through here.
com::ChildCommand boundedChild(std::vector<std::string> args, std::vector<plat::EnvironmentVariable> environment = {}) {
  return com::ChildCommand{qaro_test::testChild(std::move(args)), std::move(environment), kShown};
}

// An installation directory with temp, made the working directory, and the
// run log at TRACE.
class RunnerTest : public ::testing::Test {
 protected:
  // Member order matters here. dir_ is built before cwd_ switches into it, and log_ starts
  // capturing only after both. Destruction runs in reverse, so the working directory is left
  // before dir_ is destroyed.
  RunnerTest() : cwd_(dir_.path()) { std::filesystem::create_directories(dir_.file("temp")); }

  // A child whose n-th start runs the n-th group (the last one beyond).
  com::ChildCommand perAttempt(const std::vector<Group>& groups) const {
    // The claimed file lets the child count its own starts across separate processes. Groups are
    // joined with --then, so groups {{a},{b,c}} give --attempts=<dir>/claimed a --then b c.
    std::vector<std::string> args = {"--attempts=" + dir_.file("claimed")};
    for (size_t n = 0; n < groups.size(); ++n) {
      if (n > 0) args.push_back("--then");
      args.insert(args.end(), groups[n].begin(), groups[n].end());
    }
    return boundedChild(args);
  }

  // Counts lines that contain part anywhere. A line holding it twice still counts once.
  int countLines(const std::string& part) const {
    int count = 0;
    for (const std::string& line : log_.lines()) count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
  }
  // The start line comes before the start itself, so no start is missed.
  int starts() const {
    int count = 0;
    for (const std::string& line : log_.lines()) {
      // A line counts only if it begins with the trace prefix and ends with " start.", so the
      // matching end lines and this function's DEBUG lines are left out.
      count += line.rfind("TRACE func: execCommandProcessNowaitWithStdout ThreadId = ", 0) == 0 &&
                       line.size() > 7 && line.compare(line.size() - 7, 7, " start.") == 0
                   ? 1
                   : 0;
    }
    return count;
  }
  // The runner logs one taskkill line for each process tree it ends by force.
  int kills() const { return countLines("DEBUG func: waitExecCommandProcessNowaitWithStdout strCmd = [taskkill /F /T /PID "); }
  int timeouts() const { return countLines("waitExecCommandProcessNowaitWithStdout() timeout. iTimeoutCnt: "); }
  // Time passes only once every attempt started so far has done its part:
  // written its id (after its output), and, for one that ends by itself or
  // was ended at an earlier deadline, been seen ended as the runner sees it.
  // Attempt n writes its id to id-<n> in the working directory.
  void gateOnAttempts(GatedClock& clock, std::set<int> ending = {}) {
    // ending is captured by value, so the predicate outlives this call. Each time the clock asks,
    // the predicate reads starts() afresh.
    clock.gate(0, [this, ending] {
      const int started = starts();
      for (int n = 1; n <= started; ++n) {
        const std::string id = dir_.file("id-" + std::to_string(n));
        // Every earlier attempt must already be ended, because the runner ends it at its deadline
        // before starting the next. With started = 2 and ending {2}, both attempts must be seen
        // ended; with ending empty, attempt 2 only has to have written its id.
        const bool mustHaveEnded = n < started || ending.count(n) != 0;
        if (!(mustHaveEnded ? qaro_test::childEnded(id) : qaro_test::childIdWritten(id))) return false;
      }
      return true;
    });
  }
  // std::filesystem::is_empty throws if the directory is missing, so a passing check also proves
  // that the runner created it.
  bool hostDirIsEmpty() const { return std::filesystem::is_empty(dir_.file(std::string("temp/") + kHostGuid)); }
  // Joins all captured lines into one string for failure messages.
  std::string logText() const { return ::testing::PrintToString(log_.lines()); }

  ScratchDir dir_;
  ScopedWorkingDirectory cwd_;
  RunLogCapture log_;
};

// The child writes "error text" with CR LF line ends and exits 3. The runner still returns 0,
// replaces "old", and the expected text carries a plain LF.
TEST_F(RunnerTest, ExitCodeIsIgnoredAndTheTextReturned) {
  std::string output = "old";
  EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({"--crlf", "--exit=3", "--", "error text"}), output, kHostGuid, 300, -1), 0);
  EXPECT_EQ(output, "[error text]\n");
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(timeouts(), 0);
  // The runner logs its caller's thread id, so the expected lines are built from the test thread's
  // id.
  const std::string thread = std::to_string(plat::currentThreadId());
  for (const std::string& line : {"TRACE func: rmtCmdExec ThreadId = " + thread + " start.",
                                  std::string("DEBUG func: rmtCmdExec waitTime = [300]"),
                                  std::string("DEBUG func: rmtCmdExec maxRetryNum = [-1]"),
                                  "TRACE func: rmtCmdExec ThreadId = " + thread + " end."}) {
    EXPECT_TRUE(log_.contains(line)) << line << "\n" << logText();
  }
  EXPECT_TRUE(hostDirIsEmpty());
}

// With no arguments the child writes nothing, and output is cleared rather than left as "old".
TEST_F(RunnerTest, SilentCommandGivesAnEmptyText) {
  std::string output = "old";
  EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({}), output, kHostGuid, 300, -1), 0);
  EXPECT_EQ(output, "");
}

// The program path does not exist, so process creation fails with status 2. The call returns 1
// after a single start, with no retry or timeout, and output keeps its value.
TEST_F(RunnerTest, MissingProgramIsNotRetried) {
  std::string output = "kept";
  const com::ChildCommand missing{plat::Command{std::string(QARO_FAKES_DIR) + "/no_such_program.exe", {}}, {},
                                  kShown};
  EXPECT_EQ(watch_ps::rmtCmdExec(missing, output, kHostGuid, 300, -1), 1);
  EXPECT_EQ(output, "kept");
  EXPECT_TRUE(log_.contains(std::string("ERROR func: execCommandProcessNowaitWithStdout  CreateProcess abnormaly "
                                        "ended to execute \"") +
                            kShown + "\". detail status=2"))
      << logText();
  EXPECT_TRUE(log_.contains("ERROR func: rmtCmdExec  execCommandProcessNowaitWithStdout() error.")) << logText();
  EXPECT_EQ(starts(), 1);
  EXPECT_EQ(timeouts(), 0);
  EXPECT_TRUE(hostDirIsEmpty());
}

// A default-built ChildCommand is rejected as a parameter error before any process is created.
TEST_F(RunnerTest, EmptyCommandIsAParameterError) {
  std::string output;
  EXPECT_EQ(watch_ps::rmtCmdExec(com::ChildCommand{}, output, kHostGuid, 300, -1), 1);
  EXPECT_TRUE(log_.contains("ERROR func: execCommandProcessNowaitWithStdout  Parameter error!! ")) << logText();
  EXPECT_EQ(countLines("func: execCommandProcessNowaitWithStdout ThreadId = "), 1);  // no end line, no retry
}

// retries is passed as maxRetryNum, and attempts is how many starts that allows: -1 takes the
// default of three retries and so four starts, while 0 allows one start.
struct HangCase {
  const char* name;
  int retries;
  int attempts;
};

// Runs the hang test once per HangCase, with CaseName turning each case's name into the test name.
class HangingCommand : public RunnerTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(HangingCommand, IsStartedOncePerAllowedTryAndEndedEachTime) {
  const HangCase& c = GetParam();
  GatedClock clock;
  gateOnAttempts(clock);
  std::vector<Group> groups;
  std::vector<std::string> holders;
  // Four groups are prepared so that even the longest case has one group per attempt. Each group
  // takes its own holder name, writes its id to id-n, and then hangs until it is ended.
  for (int n = 1; n <= 4; ++n) {
    holders.push_back(qaro_test::uniqueHolderName());
    groups.push_back({"--hold=" + holders.back(), "--pid-to=id-" + std::to_string(n), "--hang"});
  }
  std::string output = "kept";
  // A waitTime of 10 seconds places each deadline at a further 10000 ms of gated time.
  EXPECT_EQ(watch_ps::rmtCmdExec(perAttempt(groups), output, kHostGuid, 10, c.retries), 1);
  EXPECT_EQ(output, "kept");
  EXPECT_EQ(starts(), c.attempts);
  EXPECT_EQ(kills(), c.attempts);
  EXPECT_EQ(timeouts(), c.attempts);
  EXPECT_TRUE(log_.contains("WARN func: rmtCmdExec  waitExecCommandProcessNowaitWithStdout() timeout. iTimeoutCnt: " +
                            std::to_string(c.attempts)))
      << logText();
  // The retry-out line reports the retry limit in force, so -1 is expected as 3.
  EXPECT_TRUE(log_.contains("ERROR func: rmtCmdExec  retry-out!. retrycnt : " +
                            std::to_string(c.retries < 0 ? 3 : c.retries)))
      << logText();
  // Every attempt waits out its full deadline, so four attempts end at 40000 ms and one attempt at
  // 10000 ms.
  EXPECT_EQ(clock.nowMs(), static_cast<uint64_t>(c.attempts) * 10000u);
  // The holder of each started attempt must disappear, showing that every killed child really went
  // away.
  for (int n = 0; n < c.attempts; ++n) EXPECT_TRUE(qaro_test::waitUntilGone(holders[n])) << n;
  EXPECT_TRUE(hostDirIsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Retries, HangingCommand,
                         ::testing::Values(HangCase{"DefaultThreeRetries", -1, 4}, HangCase{"NoRetry", 0, 1}),
                         qaro_test::CaseName());

// Attempt 1 prints A and hangs past the deadline, while attempt 2 prints B and ends by itself, so
// 2 is in the ending set. The killed attempt's text is kept and comes first, giving AB.
TEST_F(RunnerTest, TextOfATimedOutAttemptComesBeforeTheNext) {
  GatedClock clock;
  gateOnAttempts(clock, {2});
  std::string output;
  EXPECT_EQ(watch_ps::rmtCmdExec(perAttempt({{"--print=A", "--pid-to=id-1", "--hang"},
                                             {"--print=B", "--pid-to=id-2"}}),
                                 output, kHostGuid, 10, -1),
            0);
  EXPECT_EQ(output, "AB");
  EXPECT_EQ(starts(), 2);
  EXPECT_EQ(kills(), 1);
  EXPECT_TRUE(log_.contains("WARN func: rmtCmdExec  waitExecCommandProcessNowaitWithStdout() timeout. iTimeoutCnt: 1"))
      << logText();
}

// PowerShell's serialized error stream, as each attempt writes it: the
// first is killed inside a record, the second ends and closes its document.
TEST_F(RunnerTest, ErrorStreamOfEveryAttemptComesDecodedAfterTheirOutput) {
  GatedClock clock;
  gateOnAttempts(clock, {2});
  const std::string objs = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
  std::string output;
  // Each attempt's stderr starts with the "#< CLIXML" marker and a serialized document. The runner
  // turns _x000D__x000A_ into a newline, keeps the record of the attempt cut off mid-document, and
  // appends all decoded error text after all standard output, in attempt order.
  EXPECT_EQ(watch_ps::rmtCmdExec(perAttempt({{"--stderr=#< CLIXML", "--stderr=" + objs +
                                                  "<S S=\"Error\">first_x000D__x000A_</S><Obj S=\"progress\" RefId=\"0\"><TN",
                                              "--print=A", "--pid-to=id-1", "--hang"},
                                             {"--crlf", "--stderr=#< CLIXML", "--stderr=" + objs +
                                                  "<S S=\"Error\">second_x000D__x000A_</S></Objs>",
                                              "--print=B", "--pid-to=id-2"}}),
                                 output, kHostGuid, 10, -1),
            0);
  EXPECT_EQ(output, "ABfirst\nsecond\n");
  EXPECT_EQ(starts(), 2);
  EXPECT_TRUE(hostDirIsEmpty());
}

// Under code page 65001 every PowerShell begins both streams with a byte
// order mark: the one at the start of each attempt's part goes, any other
// character stays.
TEST_F(RunnerTest, EachAttemptsByteOrderMarkIsDropped) {
  // The variable sets the code page the runner assumes. If the platform still reports another code
  // page, the case is skipped rather than failed.
  qaro_test::ScopedEnvironment codePage("QARO_CONSOLE_CODE_PAGE", "65001");
  if (plat::consoleOutputCodePage() != plat::kCodePageUtf8) GTEST_SKIP() << "the system's code page is not 65001";
  GatedClock clock;
  gateOnAttempts(clock, {2});
  const std::string bom = "\xEF\xBB\xBF";
  const std::string objs = "<Objs Version=\"1.1.0.1\" xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
  std::string output;
  EXPECT_EQ(watch_ps::rmtCmdExec(perAttempt({{"--print=" + bom + "A" + bom, "--stderr=" + bom + "#< CLIXML",
                                              "--stderr=" + objs + "<S S=\"Error\">first_x000D__x000A_</S>",
                                              "--pid-to=id-1", "--hang"},
                                             {"--print=" + bom + "B", "--stderr=" + bom + "#< CLIXML",
                                              "--stderr=" + objs + "<S S=\"warning\">second</S></Objs>",
                                              "--pid-to=id-2"}}),
                                 output, kHostGuid, 10, -1),
            0);
  // Only the mark at the start of each part is dropped, so the mark after A stays. The warning
  // record gains the "WARNING: " prefix, while the error record gets none.
  EXPECT_EQ(output, "A" + bom + "Bfirst\nWARNING: second\n");
}

TEST_F(RunnerTest, CommandEndingJustBeforeTheDeadlineIsNotKilled) {
  GatedClock clock;
  gateOnAttempts(clock);
  // At the deadline the child is let go, and seen ended, before time passes:
  // only the look after the deadline can find it ended.
  clock.gate(10000, [this] {
    qaro_test::writeWholeFile(dir_.file("go"), "");
    return qaro_test::childEnded(dir_.file("id-1"));
  });
  std::string output;
  // With maxRetryNum 0 the only attempt waits for the go file, which only the 10000 ms gate
  // writes. The child therefore ends exactly at the deadline, the clock stays at 10000, and
  // nothing is killed or timed out.
  EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({"--pid-to=id-1", "--wait-file=go", "--print=done"}), output, kHostGuid, 10, 0),
            0);
  EXPECT_EQ(output, "done");
  EXPECT_EQ(clock.nowMs(), 10000u);
  EXPECT_EQ(kills(), 0);
  EXPECT_EQ(timeouts(), 0);
}

TEST_F(RunnerTest, WaitTimeLimits) {
  const struct {
    int waitTime;
    uint64_t elapsedMs;
    bool defaultWarning;
  } cases[] = {{0, 1000, false}, {-1, 300000, true}};
  for (const auto& c : cases) {
    GatedClock clock;
    const std::string holder = qaro_test::uniqueHolderName();
    // waitUntilHeld with a zero timeout checks once each time it is asked, so time stays at 0
    // until the child holds its name.
    clock.gate(0, [&holder] { return qaro_test::waitUntilHeld(holder, std::chrono::seconds(0)); });
    std::string output;
    EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({"--hold=" + holder, "--hang"}), output, kHostGuid, c.waitTime, 0), 1);
    EXPECT_EQ(clock.nowMs(), c.elapsedMs) << c.waitTime;
    EXPECT_EQ(log_.contains("WARN maxWaitTime= Default wait time (300)"), c.defaultWarning) << c.waitTime;
    EXPECT_TRUE(qaro_test::waitUntilGone(holder));
  }
}

TEST_F(RunnerTest, MissingTempStartsNothing) {
  // Without temp the host directory cannot be made, so the makeDir error and one failed temp-file
  // creation are logged and no child is started.
  std::filesystem::remove_all(dir_.file("temp"));
  std::string output = "kept";
  EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({"--", "x"}), output, kHostGuid, 300, -1), 1);
  EXPECT_EQ(output, "kept");
  EXPECT_TRUE(log_.contains(std::string("ERROR func: rmtCmdExec makeDir error. path = temp\\") + kHostGuid))
      << logText();
  // The temp-file name puts the caller's thread id between two numbers that vary, so only that id,
  // the directory and the .dat suffix are fixed. lastErr 3 is matched as the runner logs it.
  const std::regex createError(std::string(R"(ERROR func: rmtCmdExec CreateFile\(\) err\. file:temp\\)") + kHostGuid +
                               R"(\\stdouttmp_[0-9]+_)" + std::to_string(plat::currentThreadId()) +
                               R"(_[0-9]+\.dat lastErr: 3)");
  EXPECT_EQ(countLines("CreateFile() err."), 1) << logText();
  for (const std::string& line : log_.lines()) {
    if (line.find("CreateFile() err.") != std::string::npos) {
      EXPECT_TRUE(std::regex_match(line, createError)) << line;
    }
  }
  EXPECT_EQ(starts(), 0);
}

TEST_F(RunnerTest, GrandchildIsGoneWhenTheCallEnds) {
  {
    // Timed out: the tree is ended at the deadline.
    GatedClock clock;
    const std::string holder = qaro_test::uniqueHolderName();
    clock.gate(0, [&holder] { return qaro_test::waitUntilHeld(holder, std::chrono::seconds(0)); });
    std::string output;
    // --spawn starts a grandchild that holds its own name. That name vanishing after the deadline
    // shows the kill reached the whole tree.
    EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({"--spawn=--hold=" + holder + ",--hang", "--hang"}), output, kHostGuid, 10, 0),
              1);
    EXPECT_TRUE(qaro_test::waitUntilGone(holder));
  }
  {
    // Ended in time, leaving a grandchild behind: nothing outlives the call.
    const std::string holder = qaro_test::uniqueHolderName();
    std::string output;
    // The grandchild touches "held" before the child prints and exits, so the child ends in time
    // while the grandchild still hangs. The holder vanishing shows the tree is ended after a
    // normal end too.
    EXPECT_EQ(watch_ps::rmtCmdExec(boundedChild({"--spawn=--hold=" + holder + ",--touch=held,--hang", "--wait-file=held",
                                          "--print=left one"}),
                                   output, kHostGuid, 300, -1),
              0);
    EXPECT_EQ(output, "left one");
    EXPECT_TRUE(qaro_test::waitUntilGone(holder));
  }
}

TEST_F(RunnerTest, OverlappingCallsOnOneHostEachGetTheirText) {
  std::vector<std::string> outputs(4);
  std::vector<int> results(4, -1);
  std::vector<std::thread> workers;
  for (size_t i = 0; i < outputs.size(); ++i) {
    // Four threads call rmtCmdExec at once for the same host, and each child sleeps 300 ms so the
    // calls overlap. Each call must get back only its own text, and the shared host directory must
    // end up empty.
    workers.emplace_back([&, i] {
      results[i] = watch_ps::rmtCmdExec(boundedChild({"--sleep-ms=300", "--print=text " + std::to_string(i)}), outputs[i],
                                        kHostGuid, 300, -1);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (size_t i = 0; i < outputs.size(); ++i) {
    EXPECT_EQ(results[i], 0) << i;
    EXPECT_EQ(outputs[i], "text " + std::to_string(i));
  }
  EXPECT_TRUE(hostDirIsEmpty());
}

TEST_F(RunnerTest, CredentialsReachTheChildThroughItsEnvironmentOnly) {
  const std::string user = "vi-admin-7Q";
  // The password contains quotes, a percent pair and a dollar sign, characters a command shell
  // would otherwise expand or split on.
  const std::string password = "p'w\"%x% $y";
  const com::ChildCommand command =
      boundedChild({"--env=QARO_PS_USER", "--env=QARO_PS_PASSWORD"}, {{"QARO_PS_USER", user}, {"QARO_PS_PASSWORD", password}});
  // Neither value may appear in the arguments, so the child can learn them only from its
  // environment.
  for (const std::string& arg : command.command.args) {
    EXPECT_EQ(arg.find(user), std::string::npos);
    EXPECT_EQ(arg.find(password), std::string::npos);
  }
  std::string output;
  EXPECT_EQ(watch_ps::rmtCmdExec(command, output, kHostGuid, 300, -1), 0);
  EXPECT_EQ(output, "<QARO_PS_USER=" + user + ">\n<QARO_PS_PASSWORD=" + password + ">\n");
  std::string ours;
  // The variables are set for the child only and are not left in this process.
  EXPECT_FALSE(plat::getEnvironment("QARO_PS_USER", ours));
  EXPECT_FALSE(plat::getEnvironment("QARO_PS_PASSWORD", ours));
  // No log line may contain the user name or the dollar part of the password.
  for (const std::string& line : log_.lines()) {
    EXPECT_EQ(line.find(user), std::string::npos) << line;
    EXPECT_EQ(line.find("$y"), std::string::npos) << line;
  }
}

}  // namespace
