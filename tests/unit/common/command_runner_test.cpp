/*
 * Tests four ways of running an external command: capturing stdout, capturing stdout with stderr,
 * waiting for the exit status, and starting without waiting. A helper child prints, exits and
 * sleeps as its options ask, and a path in the fakes directory that does not exist produces a
 * start failure. The captured log lines are compared exactly. Every runner must also refuse a
 * batch file whose name or argument holds characters it will not pass to cmd; it then runs nothing
 * and keeps the argument out of the log.
 */
#include "common/command_runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "common/run_log_capture.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace {

using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::testChild;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;


// Names a program that is not present in QARO_FAKES_DIR, so each runner takes its start-failure
// path.
plat::Command missingProgram() { return plat::Command{std::string(QARO_FAKES_DIR) + "/no_such_program.exe", {"a"}}; }

// A 600-character line and CR LF endings come back as LF-ended lines. Each argument, including one
// with a blank and the text %PATH%, arrives unchanged inside brackets.
TEST(PipeCommandProcess, ReturnsExitStatusWithEverythingPrinted) {
  std::string output;
  EXPECT_EQ(com::pipeCommandProcess(testChild({"--exit=3", "--crlf", "--long=600", "--", "a b", "%PATH%"}), output), 3);
  EXPECT_EQ(output, std::string(600, 'x') + "\n[a b]\n[%PATH%]\n");
}

TEST(PipeCommandProcess, SilentCommandGivesItsStatusAndNoOutput) {
  // A child that prints nothing leaves an empty output, whether it exits 0 or not.
  for (const int status : {0, 3}) {
    std::string output;
    EXPECT_EQ(com::pipeCommandProcess(testChild({"--exit=" + std::to_string(status)}), output), status);
    EXPECT_EQ(output, "") << status;
  }
}

// A start failure returns -1 and logs errno 2.
TEST(PipeCommandProcess, MissingProgramIsAPipeFailure) {
  RunLogCapture log;
  std::string output;
  EXPECT_EQ(com::pipeCommandProcess(missingProgram(), output), -1);
  EXPECT_TRUE(log.contains("WARN _popen() error occured!! errno is 2.")) << ::testing::PrintToString(log.lines());
}

// The child's stderr text is captured, and its read of stdin finds 0 bytes.
TEST(PipeCommandProcessCombined, CapturesErrorsAndGivesNoInput) {
  std::string output;
  EXPECT_EQ(com::pipeCommandProcessCombined(testChild({"--stderr=denied", "--read-stdin", "--exit=1"}), output), 1);
  EXPECT_EQ(output, "denied\n<stdin 0>\n");
}

// The DEBUG line carries the command line built by plat::windowsCommandLine together with the exit
// status.
TEST(ExecSystemCommandAndWait, ReturnsExitStatusAndLogsTheCommand) {
  RunLogCapture log;
  const plat::Command command = testChild({"--exit=3", "with blank"});
  EXPECT_EQ(com::execSystemCommandAndWait(command), 3);
  EXPECT_TRUE(log.contains("DEBUG CreateProcess " + plat::windowsCommandLine(command) + ". result=3."))
      << ::testing::PrintToString(log.lines());
}

// When the program cannot start, 2 is returned and logged as the result, so the caller does not
// get 0.
TEST(ExecSystemCommandAndWait, FailedStartIsNeverSuccess) {
  RunLogCapture log;
  const plat::Command command = missingProgram();
  EXPECT_EQ(com::execSystemCommandAndWait(command), 2);
  EXPECT_TRUE(log.contains("DEBUG CreateProcess " + plat::windowsCommandLine(command) + ". result=2."));
}

// The no-wait runner logs result=0 for the failed start, then a WARN with detail status 2, and
// returns 1; these three lines are the whole log.
TEST(ExecCommandProcessNowait, MissingProgramGivesOneAndTheWarning) {
  RunLogCapture log;
  const plat::Command command = missingProgram();
  const std::string line = plat::windowsCommandLine(command);
  EXPECT_EQ(com::execCommandProcessNowait(command), 1);
  const std::vector<std::string> expected = {
      "TRACE CreateProcess " + line + ".",
      "DEBUG CreateProcess " + line + ". result=0.",
      "WARN CreateProcess abnormaly ended to execute \"" + line + "\". detail status=2",
  };
  EXPECT_EQ(log.lines(), expected);
}

// The child sleeps 8 s, so returning in under 4 s shows the call does not wait; result=1 is logged
// for a started process.
TEST(ExecCommandProcessNowait, ReturnsWithoutWaitingForALongRun) {
  RunLogCapture log;
  const plat::Command command = testChild({"--sleep-ms=8000"});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(com::execCommandProcessNowait(command), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_TRUE(log.contains("DEBUG CreateProcess " + plat::windowsCommandLine(command) + ". result=1."));
}

// Would leave ran.txt behind if it ever ran, under sh or cmd.
constexpr const char* kMarkerBatch =
    ":; echo ran > ran.txt; exit 0\n"
    "@echo ran> ran.txt\n";

// The runner to call, and the status it must return on refusal: -1 for the two pipe runners and 1
// for the other two.
struct RefusalCase {
  const char* runner;
  int expectedStatus;
};

class BatchWordRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(BatchWordRefusal, RunsNothingAndKeepsTheWordOutOfTheLog) {
  const RefusalCase& c = GetParam();
  // The working directory is a scratch directory, so the relative mark.BAT and ran.txt resolve
  // there.
  ScratchDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  writeWholeFile(dir.file("mark.BAT"), kMarkerBatch);
  RunLogCapture log;
  // Holds a blank and "&"; the refusal names it as argument 2, counted from 1 over the argument
  // list.
  const std::string secret = "pa ss&calc";
  const plat::Command command{"mark.BAT", {"user", secret}};
  const std::string runner = c.runner;
  std::string output;
  int status = 0;
  if (runner == "pipe") status = com::pipeCommandProcess(command, output);
  if (runner == "combined") status = com::pipeCommandProcessCombined(command, output);
  if (runner == "wait") status = com::execSystemCommandAndWait(command);
  if (runner == "nowait") status = com::execCommandProcessNowait(command);
  EXPECT_EQ(status, c.expectedStatus);
  // Gives a batch that had started time to write ran.txt before its absence is checked, since the
  // no-wait runner would not block.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(std::filesystem::exists(dir.file("ran.txt")));
  const std::vector<std::string> lines = log.lines();
  // The refusal must be the only log line, with no TRACE or DEBUG command line before it.
  ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[0],
            "ERROR Refused to run the batch file mark.BAT because argument 2 holds a character that cannot be "
            "passed safely to cmd.");
  // "calc" is part of the argument, so its absence shows no piece of the argument is logged.
  EXPECT_EQ(lines[0].find("calc"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Runners, BatchWordRefusal,
                         ::testing::Values(RefusalCase{"pipe", -1}, RefusalCase{"combined", -1},
                                           RefusalCase{"wait", 1}, RefusalCase{"nowait", 1}),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.runner; });

// A batch name containing "&" is refused because of the name, and the name itself does not appear
// in the message.
TEST(BatchWordRefusal, UnsafeBatchNameIsRefusedWithoutShowingIt) {
  RunLogCapture log;
  EXPECT_EQ(com::execSystemCommandAndWait({"a&b.BAT", {}}), 1);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR Refused to run the batch file because its name holds a "
                                                  "character that cannot be passed safely to cmd."});
}

}  // namespace
