/*
 * Runs a helper child program through runPiped, runAndWait and startDetached and checks what comes
 * back: arguments word for word, exit statuses, captured output, and the codes a failed start
 * gives. testChild builds each command; after "--" the helper prints each word as one bracketed
 * line, and flags before "--" set its exit code, sleeps and touched files. Tests that write files
 * change into a ScratchDir, so relative names land there.
 */
#include "plat/process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::testChild;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;


// Polls every 50 ms and gives false once the limit has passed, so a child that never makes the
// file fails the test instead of hanging it; a file already there gives true even with a zero
// limit.
bool waitForFile(const std::string& path, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(path)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Words that a shell or cmd would take apart, expand or run.
const std::vector<std::string> kAwkwardWords = {
    "with blanks",   "say \"hi\"",   "back\\slash\\", "a\\\"b",        "two\\\\\"q",     "&",
    "a|b",           "^",            "%PATH%",        "!x!",           ";",              "$(echo no)",
    "",              "tab\there",    "`id`",          "*",             "C:\\Program Files\\x\\", "<in>out",
    "\xe6\x97\xa5\xe6\x9c\xac",     "--exit=9",
};

// The leading "--" ends the helper's flags, so "--exit=9" arrives as a plain word and does not set
// the status, and the empty word must come back as "[]" rather than be dropped.
TEST(RunPiped, ArgumentsReachTheChildUnchanged) {
  std::vector<std::string> args = {"--"};
  args.insert(args.end(), kAwkwardWords.begin(), kAwkwardWords.end());
  std::string expected;
  for (const std::string& word : kAwkwardWords) expected += "[" + word + "]\n";

  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild(args), output, failure), 0);
  EXPECT_EQ(output, expected);
}

TEST(RunPiped, ReturnsExitStatusAndKeepsOutput) {
  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild({"--exit=3", "--", "before"}), output, failure), 3);
  EXPECT_EQ(output, "[before]\n");
}

TEST(RunPiped, PrintingNothingGivesEmptyOutput) {
  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild({}), output, failure), 0);
  EXPECT_EQ(output, "");
}

// The 5000-character line must come back unbroken, and "[next]" after it must come back whole as
// well.
TEST(RunPiped, LongLineArrivesWhole) {
  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild({"--long=5000", "--", "next"}), output, failure), 0);
  EXPECT_EQ(output, std::string(5000, 'x') + "\n[next]\n");
}

// Each CR LF the child writes must arrive as one LF, yet the lone CR inside "lone\rcr" is kept:
// only the pair is changed.
TEST(RunPiped, WindowsLineEndsArriveAsLineFeeds) {
  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild({"--crlf", "--long=300", "--", "a", "lone\rcr"}), output, failure), 0);
  EXPECT_EQ(output, std::string(300, 'x') + "\n[a]\n[lone\rcr]\n");
}

// Without Capture the child's standard error is not in output; with it, it is merged, and here it
// comes before "[out]".
TEST(RunPiped, StandardErrorIsOursUnlessCaptured) {
  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild({"--stderr=on-stderr", "--", "out"}), output, failure), 0);
  EXPECT_EQ(output, "[out]\n");

  plat::PipedRunOptions capture;
  capture.errors = plat::ChildErrors::Capture;
  output.clear();
  EXPECT_EQ(plat::runPiped(testChild({"--stderr=on-stderr", "--", "out"}), output, failure, capture), 0);
  EXPECT_EQ(output, "on-stderr\n[out]\n");
}

// The child reads end of file at once, so it prints "<stdin 0>" instead of waiting for input.
TEST(RunPiped, NullInputReadsEndOfFileAtOnce) {
  plat::PipedRunOptions options;
  options.input = plat::ChildInput::Null;
  std::string output;
  plat::PipeFailure failure;
  EXPECT_EQ(plat::runPiped(testChild({"--read-stdin"}), output, failure, options), 0);
  EXPECT_EQ(output, "<stdin 0>\n");
}

TEST(RunPiped, ConcurrentRunsKeepTheirOwnOutput) {
  // A pipe end leaked into another thread's child would hold that run open
  // until the other child ends: the short runs must not wait for the sleeper.
  std::thread sleeper([] {
    std::string output;
    plat::PipeFailure failure;
    plat::runPiped(testChild({"--sleep-ms=4000"}), output, failure);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  std::vector<std::thread> workers;
  std::vector<std::string> outputs(4);
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < outputs.size(); ++i) {
    workers.emplace_back([&outputs, i] {
      plat::PipeFailure failure;
      plat::runPiped(testChild({"--", std::to_string(i)}), outputs[i], failure);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Measured before joining the sleeper: the four short runs must end well inside its 4000 ms, and
  // 3500 ms fails if any of them waited for it.
  const auto elapsed = std::chrono::steady_clock::now() - start;
  sleeper.join();
  for (size_t i = 0; i < outputs.size(); ++i) EXPECT_EQ(outputs[i], "[" + std::to_string(i) + "]\n");
  EXPECT_LT(elapsed, std::chrono::milliseconds(3500));
}

TEST(RunAndWait, ReturnsExitStatus) {
  int startError = -5;
  EXPECT_EQ(plat::runAndWait(testChild({"--exit=3"}), startError), 3);
  EXPECT_EQ(startError, 0);
  EXPECT_EQ(plat::runAndWait(testChild({}), startError), 0);
}

TEST(ExitStatus, MinusOneComesBackAsTheSystemGivesIt) {
  // Windows keeps the whole 32-bit exit code (0xFFFFFFFF reads as -1); POSIX
  // keeps its low 8 bits (255). Both runners agree, and neither reads 0.
  std::string output;
  plat::PipeFailure failure;
  int startError = 0;
  const int piped = plat::runPiped(testChild({"--exit=-1"}), output, failure);
  const int waited = plat::runAndWait(testChild({"--exit=-1"}), startError);
  EXPECT_TRUE(piped == -1 || piped == 255) << piped;
  EXPECT_EQ(piped, waited);
  // A child that ran and exited with -1 is no failed start, so both error fields stay 0; that is
  // what tells it from runPiped's own -1.
  EXPECT_EQ(failure.systemError, 0);
  EXPECT_EQ(startError, 0);
}

TEST(MissingProgram, EveryRunnerReportsFileNotFound) {
  const plat::Command missing{std::string(QARO_FAKES_DIR) + "/no_such_program.exe", {"x"}};
  std::string output;
  plat::PipeFailure failure;
  // Each runner reports a failed start its own way: runPiped returns -1 with the code in failure
  // and whileReading false; runAndWait returns the code itself, 2, and also sets startError;
  // startDetached returns false with the code in lastError.
  EXPECT_EQ(plat::runPiped(missing, output, failure), -1);
  EXPECT_FALSE(failure.whileReading);
  EXPECT_EQ(failure.systemError, 2);

  int startError = 0;
  EXPECT_EQ(plat::runAndWait(missing, startError), 2);
  EXPECT_EQ(startError, 2);

  unsigned long lastError = 0;
  EXPECT_FALSE(plat::startDetached(missing, lastError));
  EXPECT_EQ(lastError, 2u);
}

TEST(StartDetached, ReturnsAtOnceAndTheChildRunsOn) {
  ScratchDir dir;
  const std::string started = dir.file("started");
  const std::string finished = dir.file("finished");
  unsigned long lastError = 0;
  // The child touches started, sleeps 6 s, then touches finished: startDetached must return within
  // 4 s, before finished can exist, and started may take up to 20 s to appear.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(plat::startDetached(
      testChild({"--touch=" + started, "--sleep-ms=6000", "--touch=" + finished}), lastError));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(std::filesystem::exists(finished));
  EXPECT_TRUE(waitForFile(started, std::chrono::seconds(20)));
}

// A batch file that both sh and cmd run: sh takes ":" for a no-op and stops
// at "exit"; cmd takes the first line for a label and runs the second. (Its
// name must not begin with a cmd built-in: Wine's cmd runs "echo_x.BAT" as
// "echo".)
constexpr const char* kEchoBatch =
    ":; printf '[%s]\\n' \"$1\" > echoed.txt; exit 3\n"
    "@echo [%1]> echoed.txt\n"
    "@exit /b 3\n";

TEST(BatchFiles, SafeWordsReachTheBatchFile) {
  ScratchDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  writeWholeFile(dir.file("argshow.BAT"), kEchoBatch);
  int startError = 0;
  const std::string word = "{0A1B-c_d.e}\\x:y/z";
  // The word holds braces, hyphen, underscore, dot, backslash, colon and slash, which must pass
  // unchanged; 3 is the batch file's own exit code, and only the text before the first CR or LF is
  // compared.
  EXPECT_EQ(plat::runAndWait({"argshow.BAT", {word}}, startError), 3);
  EXPECT_EQ(startError, 0);
  const std::string echoed = qaro_test::readWholeFile(dir.file("echoed.txt"));
  EXPECT_EQ(echoed.substr(0, echoed.find_first_of("\r\n")), "[" + word + "]");
}

TEST(BatchFiles, UnsafeWordRunsNothing) {
  ScratchDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  writeWholeFile(dir.file("argshow.BAT"), kEchoBatch);
  const plat::Command command{"argshow.BAT", {"ok", "p&ss"}};
  std::string output;
  plat::PipeFailure failure;
  // The "&" word makes every runner refuse to start, each giving 87 in its own way; the 200 ms
  // pause gives a batch that did start time to write echoed.txt before the check that it is
  // absent.
  EXPECT_EQ(plat::runPiped(command, output, failure), -1);
  EXPECT_EQ(failure.systemError, 87);
  int startError = 0;
  EXPECT_EQ(plat::runAndWait(command, startError), 87);
  unsigned long lastError = 0;
  EXPECT_FALSE(plat::startDetached(command, lastError));
  EXPECT_EQ(lastError, 87u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(dir.file("echoed.txt")));
}

}  // namespace
