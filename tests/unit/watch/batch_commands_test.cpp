/*
 * Checks the commands built for the log-check and hand-over batches: the type word per group, the
 * cmd.exe line each command gives, and the word position reported when a value holds a character
 * cmd treats specially.
 */
#include <gtest/gtest.h>

#include "plat/process.h"
#include "watch/check_batch.h"
#include "watch/temp_handover.h"

namespace {

TEST(CheckBatch, TypeWordByGroup) {
  EXPECT_STREQ(watch::targetTypeWord(1), "ESXi");
  EXPECT_STREQ(watch::targetTypeWord(2), "BMC");
  EXPECT_STREQ(watch::targetTypeWord(3), "iLO");
  // Groups outside 1 to 3 have no type word.
  EXPECT_EQ(watch::targetTypeWord(0), nullptr);
  EXPECT_EQ(watch::targetTypeWord(-1), nullptr);
  EXPECT_EQ(watch::targetTypeWord(4), nullptr);
}

TEST(CheckBatch, EveryValueIsOneWordOfTheBatchLine) {
  com::ComponentInfo target;
  target.ipAddr = "192.0.2.123";
  target.guid = "{0A1B-22}";
  const plat::Command command = watch::checkBatchCommand(target, "ESXi", "202405101200", "On");
  EXPECT_EQ(plat::windowsCommandLine(command), "cmd.exe /C watch_check_log.BAT 192.0.2.123 ESXi 202405101200 {0A1B-22} On");
  // -1 means no word is unsafe; with guid "g&calc" the position is 4, the guid's place when the
  // batch name counts as 0.
  EXPECT_EQ(plat::unsafeBatchWordPosition(command), -1);
  target.guid = "g&calc";
  EXPECT_EQ(plat::unsafeBatchWordPosition(watch::checkBatchCommand(target, "BMC", "202405101200", "Unknown")), 4);
}

TEST(HandOverBatch, SubdirectoryAndTimestamp) {
  const plat::Command command = watch::handOverCommand("guid-1", "202405101200");
  EXPECT_EQ(plat::windowsCommandLine(command), "cmd.exe /C watch_move_temptocurr.BAT guid-1 202405101200");
  // A blank inside the subdirectory name makes word 1 unsafe, as it would split into two words.
  EXPECT_EQ(plat::unsafeBatchWordPosition(watch::handOverCommand("a b", "202405101200")), 1);
}

}  // namespace
