#include "watch_ps/cmd_timeouts.h"

#include <gtest/gtest.h>

#include "common/config_table.h"

namespace {

com::ConfigItem* liveRow(const char* key) {
  for (com::ConfigItem& row : com::gConfigTable) {
    if (std::string(row.key) == key) return &row;
  }
  return nullptr;
}

TEST(SetCmdTimeoutsFromConfig, TakesTheLiveRows) {
  com::resetConfigTable();
  watch_ps::setCmdTimeoutsFromConfig();
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 300);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 300);

  liveRow("max_timeout_pc")->value = 0;
  liveRow("max_timeout_ps")->value = 1800;
  watch_ps::setCmdTimeoutsFromConfig();
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 0);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 1800);
  com::resetConfigTable();
}

TEST(SetCmdTimeoutsFromConfig, MissingRowsGiveTheDefault) {
  com::resetConfigTable();
  liveRow("max_timeout_pc")->kind = 0;
  liveRow("max_timeout_ps")->kind = 0;
  watch_ps::gCmdTimeout_PowerCLI = 7;
  watch_ps::gCmdTimeout_PowerShell = 7;
  watch_ps::setCmdTimeoutsFromConfig();
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerCLI.load(), 300);
  EXPECT_EQ(watch_ps::gCmdTimeout_PowerShell.load(), 300);
  com::resetConfigTable();
}

}  // namespace
