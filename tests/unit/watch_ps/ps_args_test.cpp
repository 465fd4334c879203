/*
 * Checks how watch_ps reads its run word. runModeOf takes the first argument case-insensitively
 * but accepts only an exact WEEKLY or DAILY, and runLogOf gives each mode its own log path.
 * runWatchPs returns 1 before creating any log when no mode is recognised.
 */
#include "watch_ps/ps_args.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/scratch_dir.h"
#include "watch_ps/ps_run.h"

namespace {

TEST(PsRunWords, TheFirstArgumentUpperCasedNamesTheMode) {
  const struct {
    std::vector<std::string> args;
    int runMode;
  } cases[] = {
      {{"WEEKLY"}, watch_ps::kRunModeWeekly},  {{"weekly"}, watch_ps::kRunModeWeekly},
      {{"Daily"}, watch_ps::kRunModeDaily},    {{"daily", "extra"}, watch_ps::kRunModeDaily},
      {{}, watch_ps::kRunModeNone},            {{"HOURLY"}, watch_ps::kRunModeNone},
      {{"WEEKLY "}, watch_ps::kRunModeNone},   {{""}, watch_ps::kRunModeNone},
      {{"x", "DAILY"}, watch_ps::kRunModeNone},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(watch_ps::runModeOf(c.args), c.runMode) << (c.args.empty() ? "(none)" : c.args[0]);
  }
}

TEST(PsRunWords, EachModeHasItsRunLog) {
  EXPECT_STREQ(watch_ps::runLogOf(watch_ps::kRunModeWeekly), "log\\QARO-LT-WATCH-EXEC-P.log");
  EXPECT_STREQ(watch_ps::runLogOf(watch_ps::kRunModeDaily), "log\\QARO-GUEST-WATCH-EXEC.log");
}

TEST(PsRunWords, NoRunWordEndsWithOneBeforeAnyLog) {
  qaro_test::ScratchDir dir;
  qaro_test::ScopedWorkingDirectory cwd(dir.path());
  std::filesystem::create_directories("log");
  EXPECT_EQ(watch_ps::runWatchPs({"QARO_WATCH_PS.exe", "HOURLY"}), 1);
  EXPECT_EQ(watch_ps::runWatchPs({"QARO_WATCH_PS.exe"}), 1);
  // Even with no program name at all, the call returns 1 and the log directory stays empty.
  EXPECT_EQ(watch_ps::runWatchPs({}), 1);
  EXPECT_TRUE(std::filesystem::is_empty("log"));
}

}  // namespace
