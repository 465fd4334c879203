/*
 * Tests yesterdayDate and checkAndDeleteTempLogFile. The pruner walks each subfolder of temp under
 * the working directory and deletes the log files whose 12-digit name stamp is dated before
 * yesterday. Files without a stamp stay. A missing temp folder returns the listing's error code
 * and logs an error and a warning. Each TempPrune test runs in its own scratch directory, so the
 * relative temp path resolves there.
 */
#include "watch/temp_prune.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "common/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;

plat::LocalTime day(int year, int month, int dayOfMonth) { return plat::LocalTime{year, month, dayOfMonth, 12, 0, 0}; }

TEST(YesterdayDate, AcrossMonthAndYearEnds) {
  const struct {
    plat::LocalTime today;
    const char* yesterday;
  } cases[] = {
      {day(2024, 5, 10), "20240509"}, {day(2024, 5, 1), "20240430"}, {day(2024, 3, 1), "20240229"},
      {day(2023, 3, 1), "20230228"},  {day(2100, 3, 1), "21000228"}, {day(2000, 3, 1), "20000229"},
      {day(2025, 1, 1), "20241231"},  {day(2024, 8, 1), "20240731"},
  };
  // The cases cross months of 30 and 31 days and a year end. They also cover the leap rules: years
  // divisible by 4 have a 29th of February, except centuries not divisible by 400.
  for (const auto& c : cases) EXPECT_EQ(watch::yesterdayDate(c.today), c.yesterday);
}

class TempPrune : public ::testing::Test {
 protected:
  void file(const std::string& relative) {
    const fs::path path = fs::path(dir_.path()) / relative;
    fs::create_directories(path.parent_path());
    qaro_test::writeWholeFile(path.string(), "x");
  }
  bool exists(const std::string& relative) const { return fs::exists(fs::path(dir_.path()) / relative); }

  ScratchDir dir_;
  // Declared after dir_ so the scratch directory exists before it becomes the working directory;
  // destruction restores the old one first.
  ScopedWorkingDirectory cwd_{dir_.path()};
};

TEST_F(TempPrune, DeletesEverythingOlderThanYesterdayOldestFirst) {
  qaro_test::RunLogCapture log;
  file("temp/g1/res-cpu_202405081200_1_esxi.log");
  file("temp/g1/res-cpu_202405091200_1_esxi.log");
  file("temp/g2/hw-fan-bmc_202405071155_6_esxi.log");
  file("temp/g2/hw-fan-bmc_202405101155_6_esxi.log");
  file("temp/g2/notes.txt");
  // Today is the 10th, so yesterday is the 9th. Stamps of the 7th and the 8th are deleted, while
  // the 9th, the 10th and the undated notes.txt stay.
  EXPECT_EQ(watch::checkAndDeleteTempLogFile(day(2024, 5, 10)), 0);
  EXPECT_FALSE(exists("temp/g1/res-cpu_202405081200_1_esxi.log"));
  EXPECT_FALSE(exists("temp/g2/hw-fan-bmc_202405071155_6_esxi.log"));
  EXPECT_TRUE(exists("temp/g1/res-cpu_202405091200_1_esxi.log"));
  EXPECT_TRUE(exists("temp/g2/hw-fan-bmc_202405101155_6_esxi.log"));
  EXPECT_TRUE(exists("temp/g2/notes.txt"));
  EXPECT_TRUE(log.contains("TRACE checkAndDeleteTempLogFile() exit file delete loop."));
}

TEST_F(TempPrune, NoDatedFileDeletesNothing) {
  qaro_test::RunLogCapture log;
  file("temp/g1/notes.txt");
  // Neither an empty subfolder nor one holding only an undated file gives a target, so nothing is
  // deleted.
  fs::create_directories(fs::path(dir_.path()) / "temp" / "empty");
  EXPECT_EQ(watch::checkAndDeleteTempLogFile(day(2024, 5, 10)), 0);
  EXPECT_TRUE(exists("temp/g1/notes.txt"));
  EXPECT_TRUE(log.contains("TRACE No target file found in temp directory."));
}

// temp belongs to every installation: a missing one is not taken for an
// empty one, and its status reaches the run's.
TEST_F(TempPrune, AMissingTempIsAnAccessError) {
  qaro_test::RunLogCapture log;
  // Status 3 is the code the directory listing failed with, passed on as the return.
  EXPECT_EQ(watch::checkAndDeleteTempLogFile(day(2024, 5, 10)), 3);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "ERROR getAllsubDir() temp\\* FindFirstFile abnormal ended. Error code=3",
                             "WARN temp directory access error may occured!! status=3",
                         }));
}

}  // namespace
