// Staged result files that a killed run left in .staging: removed by a later
// run once an hour old, never a younger one, never one whose writer still
// runs, never anything else there.
#include "rest_client/stale_staging.h"

#include <gtest/gtest.h>

#include <string>

#include "plat/clock.h"
#include "plat/environment.h"
#include "plat/fs.h"
#include "support/scratch_dir.h"

namespace rest {
namespace {

TEST(StaleStaging, TellsStagedResultFilesByName) {
  const struct {
    const char* name;
    bool staged;
  } cases[] = {
      {".qaro-1234-0-log-sel_202401021530_1_esxi.log", true},
      {".qaro-7-12-info-mem_T_1_esxi.log", true},
      {".qaro-1234-0-qaroauth.txt", false},          // the credential file's, for its own recovery
      {".qaro-1234-3-qaroAgentId.dat", false},       // the program identity's
      {"log-sel_202401021530_1_esxi.log", false},    // a result file itself
      {".qaro-x-0-log-sel_T_1_esxi.log", false},
      {".qaro-12-log-sel_T_1_esxi.log", false},
      {".qaro--0-log-sel_T_1_esxi.log", false},
      {".qaro-1-0-log-sel_T_1_esxi.log.txt", false},
      {"x.qaro-1-0-log-sel_T_1_esxi.log", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isStagedResultName(c.name), c.staged) << c.name;
}

class StaleStagingTest : public ::testing::Test {
 protected:
  // A file of the given age in seconds (negative: in the future).
  void leave(const std::string& path, int64_t ageSeconds) {
    qaro_test::writeWholeFile(scratch_.file(path), "x");
    ASSERT_EQ(plat::setModificationTime(path, now_ / 1000000000 - ageSeconds), 0) << path;
  }

  qaro_test::ScratchDir scratch_;
  qaro_test::ScopedWorkingDirectory cwd_{scratch_.path()};
  const int64_t now_ = plat::unixTimeNs();
};

TEST_F(StaleStagingTest, RemovesOnlyStagedResultsOlderThanAnHour) {
  ASSERT_EQ(plat::makeDirectories(".staging"), 0);
  ASSERT_EQ(plat::makeDirectories("curr/G"), 0);
  // Writers that have ended: an id far beyond what either system hands out.
  const std::string gone = std::to_string(0x7FFFFFF0UL);
  const std::string running = std::to_string(plat::currentProcessId());
  const struct {
    std::string path;
    int64_t ageSeconds;
    bool removed;
  } files[] = {
      {".staging/.qaro-" + gone + "-0-log-sel_T_1_esxi.log", 2 * 3600, true},
      {".staging/.qaro-" + gone + "-1-info-model-name_T_1_esxi.log", 3600 + 5, true},
      {".staging/.qaro-" + gone + "-2-res-cpu_T_1_esxi.log", 3600 - 60, false},  // a run may still be writing it
      {".staging/.qaro-" + gone + "-3-res-mem_T_1_esxi.log", 0, false},
      {".staging/.qaro-" + gone + "-4-res-net_T_1_esxi.log", -3600, false},  // from a clock set back
      {".staging/.qaro-" + running + "-0-log-iml_T_2_esxi.log", 2 * 3600, false},  // the clock stepped while it wrote
      {".staging/.qaro-" + gone + "-5-qaroauth.txt", 30 * 24 * 3600, false},  // the credential file's recovery decides
      {".staging/.qaro-" + gone + "-6-qaroAgentId.dat", 30 * 24 * 3600, false},
      {".staging/notes_esxi.log", 30 * 24 * 3600, false},
      {"curr/G/.qaro-" + gone + "-7-log-iml_T_1_esxi.log", 30 * 24 * 3600, false},
      {"curr/G/log-sel_T_1_esxi.log", 30 * 24 * 3600, false},
  };
  for (const auto& f : files) leave(f.path, f.ageSeconds);
  const std::string directory = ".staging/.qaro-" + gone + "-8-dir_esxi.log";
  ASSERT_EQ(plat::makeDirectory(directory), 0);
  ASSERT_EQ(plat::setModificationTime(directory, now_ / 1000000000 - 2 * 3600), 0);

  EXPECT_EQ(removeStaleStagedResults(now_), 2);
  for (const auto& f : files) EXPECT_EQ(plat::pathExists(f.path), !f.removed) << f.path;
  EXPECT_TRUE(plat::isDirectory(directory));
}

TEST_F(StaleStagingTest, NoStagingFolderIsNothingToDo) { EXPECT_EQ(removeStaleStagedResults(now_), 0); }

}  // namespace
}  // namespace rest
