#include "watch_ps/guid_command.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <thread>

#include "common/bounded_run.h"
#include "common/ps_script.h"
#include "common/run_log_capture.h"
#include "support/fake_powershell_dir.h"
#include "support/gated_clock.h"

namespace {

using nlohmann::json;
using qaro_test::FakePowerShellDir;
using qaro_test::GatedClock;
using qaro_test::RunLogCapture;

TEST(NewGuidCommand, StandInRecognisesTheScriptAndAnswersAsPowerShell) {
  FakePowerShellDir powershell;
  std::string output;
  EXPECT_EQ(watch_ps::runNewGuidCommand(300, output), 0);
  EXPECT_TRUE(std::regex_match(output, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\n")))
      << output;
  const auto calls = powershell.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["template"], "guid");
  // The blank after toString() belongs to the script text as recorded, and it shows again in the
  // timeout warning below.
  EXPECT_EQ(calls[0]["script"], "[Guid]::NewGuid().toString() ");
  EXPECT_EQ(calls[0]["argv"][0], "-NoProfile");
  EXPECT_FALSE(calls[0].contains("user"));
  EXPECT_TRUE(std::filesystem::is_empty(powershell.file("temp")));
}

// Only the "out" stream reaches output: "err", "warn" and "progress" text is dropped, and the
// attempt's "exit" value comes back as the status, 1 in the failing case and 0 where none is
// given.
TEST(NewGuidCommand, GivesStandardOutputAloneAsItArrives) {
  const struct {
    const char* what;
    json attempt;
    int status;
    std::string output;
  } cases[] = {
      {"failing", {{"err", "Exception calling \"NewGuid\"\n"}, {"out", ""}, {"exit", 1}}, 1, ""},
      {"first start", {{"progress", "before"}, {"out", "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"}}, 0,
       "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"},
      {"warning", {{"progress", "after"}, {"warn", "slow\n"}, {"out", "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"}},
       0, "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"},
      {"empty", {{"out", ""}}, 0, ""},
      {"garbage", {{"out", "not a guid at all\n"}}, 0, "not a guid at all\n"},
      {"CR LF", {{"out", "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D\n"}}, 0, "0A1B2C3D-4E5F-6A7B-8C9D-0E1F2A3B4C5D\n"},
      {"two lines", {{"out", "0a1b2c3d-\n4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"}}, 0,
       "0a1b2c3d-\n4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"},
  };
  for (const auto& c : cases) {
    FakePowerShellDir powershell;
    powershell.on("guid", {c.attempt});
    std::string output;
    EXPECT_EQ(watch_ps::runNewGuidCommand(300, output), c.status) << c.what;
    EXPECT_EQ(output, c.output) << c.what;
  }
}

TEST(NewGuidCommand, HangingPowerShellFailsAndLeavesNothingRunning) {
  FakePowerShellDir powershell;
  RunLogCapture log;
  GatedClock clock;
  const std::string heartbeat = powershell.file("heartbeat");
  powershell.on("guid", {{{"out", "0a1b2c3d-4e5f-6a7b-8c9d-0e1f2a3b4c5d\n"}, {"grandchild", heartbeat}, {"hang", true}}});
  // Time does not pass before the stand-in has answered and its grandchild beats.
  clock.gate(0, [&] {
    return std::filesystem::exists(heartbeat) && !powershell.calls().empty();
  });
  std::string output;
  EXPECT_EQ(watch_ps::runNewGuidCommand(30, output), -1);
  EXPECT_EQ(output, "");
  // 30 seconds × 1000 = 30000 ms on the gated clock, so the limit was counted on that clock.
  EXPECT_GE(clock.nowMs(), 30000u);
  // The two blanks before "was" are the script's own trailing blank followed by the message's
  // separator.
  EXPECT_TRUE(log.contains("WARN No end within 30 seconds; the process tree of [Guid]::NewGuid().toString()  was "
                           "ended."))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(std::filesystem::is_empty(powershell.file("temp")));
  // The grandchild is gone: its heartbeat, removed, does not come back (a
  // live one rewrites it every 100 ms).
  // (Under Wine a grandchild ended a moment ago may still hold the file.)
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  std::error_code error;
  // remove() returns false with an error set while the file is still held; the loop stops once
  // removal succeeds, once the file is absent (false with no error), or after two minutes.
  while (!std::filesystem::remove(heartbeat, error) && error && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One second is ten of a live heartbeat's 100 ms rewrites, so a surviving grandchild would have
  // brought the file back by now.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(std::filesystem::exists(heartbeat));
}

TEST(FakePowerShell, UnknownScriptFailsAsPowerShellDoesAndLeavesTheMark) {
  FakePowerShellDir powershell;
  powershell.expectUnrecognised();
  com::ChildCommand command;
  // The placeholder is replaced by a single-quoted literal, as the recorded script "Remove-Item
  // 'C:\\'" shows.
  ASSERT_TRUE(com::PsScript("Remove-Item %path%").literal("%path%", "C:\\").toCommand(command));
  std::string output;
  // With kOutputThenErrors the error stream follows standard output in the result, which is why
  // the error identifier can be found in output.
  EXPECT_EQ(com::runBoundedCommand(command, "temp", 300, com::PsStreams::kOutputThenErrors, output), 1);
  EXPECT_NE(output.find("FullyQualifiedErrorId"), std::string::npos) << output;
  EXPECT_TRUE(powershell.sawUnrecognised());
  const auto calls = powershell.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_TRUE(calls[0]["template"].is_null());
  EXPECT_EQ(calls[0]["script"], "Remove-Item 'C:\\'");
}

TEST(FakePowerShell, AttemptsOfTheSameCallPlayInTurn) {
  FakePowerShellDir powershell;
  powershell.on("guid", {{{"out", "first\n"}}, {{"out", "second\n"}}});
  // Two attempts are scripted and three calls made: once the list runs out, the last attempt
  // repeats, and the record numbers attempts from 1.
  for (const char* expected : {"first\n", "second\n", "second\n"}) {
    std::string output;
    EXPECT_EQ(watch_ps::runNewGuidCommand(300, output), 0);
    EXPECT_EQ(output, expected);
  }
  const auto calls = powershell.calls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[2]["attempt"], 3);
}

}  // namespace
