/*
 * Checks that setCmdTimeoutsFromConfig copies the max_timeout_pc and max_timeout_ps rows of the
 * shared config table into the PowerCLI and PowerShell timeouts. When a row is missing, the
 * timeout falls back to 300. The fixture resets the table before and after each test, so the edits
 * one test makes to the rows do not carry over.
 */
#include "watch_ps/cmd_timeouts.h"

#include <gtest/gtest.h>

#include "common/config_table.h"
#include "watch_ps/saved_cmd_timeouts.h"

namespace {

// Searches the live table by key and returns a pointer that tests can write through, or nullptr
// when no row has that key.
com::ConfigItem* liveRow(const char* key) {
  for (com::ConfigItem& row : com::gConfigTable) {
    if (std::string(row.key) == key) return &row;
  }
  return nullptr;
}

class SetCmdTimeoutsFromConfig : public ::testing::Test {
 protected:
  void SetUp() override { com::resetConfigTable(); }
  void TearDown() override { com::resetConfigTable(); }
  qaro_test::SavedCmdTimeouts savedTimeouts;
};

// Without edits both timeouts come out as 300, and a row value of 0 is taken as it is rather than
// replaced by the default.
TEST_F(SetCmdTimeoutsFromConfig, TakesTheLiveRows) {
  watch_ps::setCmdTimeoutsFromConfig();
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 300);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 300);

  liveRow("max_timeout_pc")->value = 0;
  liveRow("max_timeout_ps")->value = 1800;
  watch_ps::setCmdTimeoutsFromConfig();
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 0);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 1800);
}

TEST_F(SetCmdTimeoutsFromConfig, MissingRowsGiveTheDefault) {
  // Setting kind to 0 makes both rows count as missing, so the timeouts go back to 300 even though
  // they were set to 7 before the call.
  liveRow("max_timeout_pc")->kind = 0;
  liveRow("max_timeout_ps")->kind = 0;
  watch_ps::gCmdTimeout_PowerCLI = 7;
  watch_ps::gCmdTimeout_PowerShell = 7;
  watch_ps::setCmdTimeoutsFromConfig();
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 300);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 300);
}

}  // namespace
