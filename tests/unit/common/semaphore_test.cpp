/*
 * Exercises com::ComSemapho, a named slot taken with openWait and held by a movable Lock, and
 * checks the log lines it writes. Tests that need a second holder run this same program again
 * through runChild, which passes the name and options in environment variables and filters the run
 * to ComSemaphoChild.OpenWait. That child opens its own run log, takes the slot once or twice and
 * prints a valid and elapsed marker for each attempt. The parent then reads the child's standard
 * output and its log, cut down to LEVEL and message.
 */
#include "common/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "common/text_file.h"
#include "plat/clock.h"
#include "plat/environment.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "run_log_capture.h"
#include "support/scratch_dir.h"

// The waits of ComSemapho are five minutes and ten seconds of nominal time.
// A fake clock cannot shorten a wait that the system does, so the waits are
// taken by a second process, this test program run again
// (ComSemaphoChild.OpenWait), started with QARO_TIME_SCALE: the child reads
// the scale once at its start, and our own clock keeps its scale.

namespace {

using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;

// Every object name in the log lines carries this prefix, so an expected name is built as kPrefix
// + name.
const std::string kPrefix = "Global\\QAR_WATCH_MG_Semapho-";

std::string uniqueName(const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  // The monotonic time keeps repeated runs and other programs off each other's slots, and the
  // counter keeps two names taken in the same millisecond apart.
  return "unit-" + tag + "-" + std::to_string(plat::monotonicMs()) + "-" + std::to_string(counter++);
}

// True when some line starts with prefix and ends with suffix. The size check stops a short line
// from matching through an overlapping prefix and suffix, and an empty suffix matches any ending.
bool hasLine(const std::vector<std::string>& lines, const std::string& prefix, const std::string& suffix = "") {
  for (const std::string& line : lines) {
    if (line.size() >= prefix.size() + suffix.size() && line.compare(0, prefix.size(), prefix) == 0 &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return true;
    }
  }
  return false;
}

// The elapsed time the child printed for an openWait with that outcome.
bool childElapsed(const std::string& output, bool valid, unsigned long long& elapsed) {
  // The outcome is part of the mark, so a run that printed both outcomes yields the elapsed time
  // of the one asked for.
  const std::string mark = valid ? "<valid=1 elapsed=" : "<valid=0 elapsed=";
  const size_t at = output.find(mark);
  return at != std::string::npos && std::sscanf(output.c_str() + at + mark.size(), "%llu", &elapsed) == 1;
}

// status is the exit status from runPiped and stays -1 until the child has run.
struct ChildRun {
  int status = -1;
  std::string output;
  std::vector<std::string> log;  // "LEVEL message" per line
};

// timeScale becomes QARO_TIME_SCALE. twice makes the child ask a second time while it still holds
// the first lock. readyFile, if set, is written by the child just before its first wait.
struct ChildPlan {
  std::string name;
  std::string timeScale;
  bool twice = false;
  std::string readyFile;
};

ChildRun runChild(const ScratchDir& dir, const ChildPlan& plan) {
  // Called for its effect: it settles this process's own clock scale before QARO_TIME_SCALE is set
  // for the child below.
  com::Clock::scale();  // fix our own scale before the child's is set
  // The monotonic time in the name gives each child of a test its own log in the shared scratch
  // directory.
  const std::string logFile = dir.file("child-" + std::to_string(plat::monotonicMs()) + ".log");
  plat::setEnvironment("QARO_COMSEM_CHILD_NAME", plan.name);
  plat::setEnvironment("QARO_COMSEM_CHILD_TWICE", plan.twice ? "1" : "0");
  plat::setEnvironment("QARO_COMSEM_CHILD_LOG", logFile);
  // The child always writes a ready file, so a plan without one gets a throwaway path.
  plat::setEnvironment("QARO_COMSEM_CHILD_READY", plan.readyFile.empty() ? dir.file("ready-unused") : plan.readyFile);
  plat::setEnvironment("QARO_TIME_SCALE", plan.timeScale);
  const plat::Command self{::testing::internal::GetArgvs()[0], {"--gtest_filter=ComSemaphoChild.OpenWait"}};
  ChildRun run;
  plat::PipeFailure failure;
  // Blocks until the child ends and collects its standard output. The failure detail is not
  // examined.
  run.status = plat::runPiped(self, run.output, failure);
  // Only the scale and the name are cleared. Without the name, a later ComSemaphoChild.OpenWait in
  // this process returns at once.
  plat::unsetEnvironment("QARO_TIME_SCALE");
  plat::unsetEnvironment("QARO_COMSEM_CHILD_NAME");
  std::string text;
  plat::readFile(logFile, text);
  for (const std::string& line : com::splitTextLines(text)) {
    // Keeps only the text after " ]: ", the same way RunLogCapture::lines does.
    const size_t cut = line.find(" ]: ");
    run.log.push_back(cut == std::string::npos ? line : line.substr(cut + 4));
  }
  return run;
}

TEST(ComSemaphoChild, OpenWait) {
  std::string name;
  // When the name variable is missing, this is the normal test pass and the test does nothing.
  if (!plat::getEnvironment("QARO_COMSEM_CHILD_NAME", name)) return;  // only as the second process
  std::string twice;
  std::string logFile;
  std::string readyFile;
  plat::getEnvironment("QARO_COMSEM_CHILD_TWICE", twice);
  plat::getEnvironment("QARO_COMSEM_CHILD_LOG", logFile);
  plat::getEnvironment("QARO_COMSEM_CHILD_READY", readyFile);
  // TRACE level, so that the DEBUG lines the parent looks for get written.
  com::gLogLevel = com::kLogTrace;
  ASSERT_TRUE(com::openRunLog(logFile));
  std::vector<com::ComSemapho::Lock> locks;
  // The locks stay in the vector, so the second openWait runs while the first slot is still held.
  for (int round = 0; round < (twice == "1" ? 2 : 1); ++round) {
    if (round == 0) plat::writeFileWhole(readyFile, "waiting");
    const uint64_t start = plat::monotonicMs();
    locks.push_back(com::ComSemapho::openWait(name));
    const uint64_t elapsed = plat::monotonicMs() - start;
    std::printf("<valid=%d elapsed=%llu>\n", locks.back().valid() ? 1 : 0, static_cast<unsigned long long>(elapsed));
  }
  std::fflush(stdout);
  // Destroying the locks gives the slots back before the log is closed.
  locks.clear();
  com::closeRunLog();
}

// A fresh name must show the new-object log line with a nonzero handle, a wait that returns 0, and
// no ERROR line.
TEST(ComSemaphoTest, TakesANewSlotAndLogsEachStep) {
  RunLogCapture capture;
  const std::string name = uniqueName("new");
  com::ComSemapho::Lock lock = com::ComSemapho::openWait(name);
  ASSERT_TRUE(lock.valid());
  EXPECT_TRUE(static_cast<bool>(lock));
  const auto lines = capture.lines();
  EXPECT_TRUE(capture.contains("DEBUG [診断] DACL設定: SYSTEM + Administrators に完全アクセス許可"));
  EXPECT_TRUE(hasLine(lines, "DEBUG [診断] CreateSemaphore結果: 新規作成しました Handle=", " object:" + kPrefix + name));
  EXPECT_FALSE(hasLine(lines, "DEBUG [診断] CreateSemaphore結果: 新規作成しました Handle=0 "));
  EXPECT_TRUE(capture.contains("DEBUG ComSemapho::openWait WaitForSingleObject object:" + kPrefix + name + " Return=0"));
  EXPECT_FALSE(hasLine(lines, "ERROR"));
}

// A moved-from Lock is empty, release gives the slot back once, and leaving the scope gives it
// back too.
TEST(ComSemaphoTest, TheLockGivesTheSlotBackWhenReleasedOrDestroyed) {
  const std::string name = uniqueName("raii");
  {
    com::ComSemapho::Lock first = com::ComSemapho::openWait(name);
    ASSERT_TRUE(first.valid());
    com::ComSemapho::Lock moved = std::move(first);
    EXPECT_FALSE(first.valid());
    ASSERT_TRUE(moved.valid());
    moved.release();
    EXPECT_FALSE(moved.valid());
    moved.release();  // nothing left to give back
    // Were the slot still taken, this would wait ten seconds and fail.
    com::ComSemapho::Lock again = com::ComSemapho::openWait(name);
    ASSERT_TRUE(again.valid());
  }
  const uint64_t start = plat::monotonicMs();
  com::ComSemapho::Lock afterScope = com::ComSemapho::openWait(name);
  EXPECT_TRUE(afterScope.valid());
  // Had the inner scope left the slot taken, this wait would run its full time. Staying under 5000
  // ms shows that it did not.
  EXPECT_LT(plat::monotonicMs() - start, 5000u);
}

// The slot is held here, so the child opens the existing object, its wait returns 258 and it logs
// an ERROR. It still exits with 0.
TEST(ComSemaphoTest, AnotherProcessTimesOutWhileTheNameIsHeld) {
  ScratchDir dir;
  const std::string name = uniqueName("AUTHTXT");
  com::ComSemapho::Lock held = com::ComSemapho::openWait(name);
  ASSERT_TRUE(held.valid());
  // Ten seconds at a scale of 1000: 10 ms.
  const ChildRun child = runChild(dir, {name, "1000", false, ""});
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("<valid=0 elapsed="), std::string::npos) << child.output;
  EXPECT_TRUE(hasLine(child.log, "DEBUG [診断] CreateSemaphore結果: 既存のセマフォを開きました Handle=",
                      " object:" + kPrefix + name));
  EXPECT_TRUE(hasLine(child.log, "DEBUG ComSemapho::openWait WaitForSingleObject object:" + kPrefix + name + " Return=258"));
  EXPECT_TRUE(hasLine(child.log, "ERROR ComSemapho::openWait WaitForSingleObject error. object:" + kPrefix + name));
}

TEST(ComSemaphoTest, AnAddressWaitsFiveMinutesAndOtherNamesTenSeconds) {
  ScratchDir dir;
  struct Case {
    std::string name;
    uint64_t realWaitMs;  // at a scale of 1000
  };
  // A name that begins like an address gets the five-minute wait, which is 300 ms at a scale of
  // 1000. Any other name gets ten seconds, which is 10 ms.
  const Case cases[] = {{"192.0.2." + uniqueName("addr"), 300}, {"VMLIST_SEMAPHO-" + uniqueName("list"), 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    com::ComSemapho::Lock held = com::ComSemapho::openWait(c.name);
    ASSERT_TRUE(held.valid());
    const ChildRun child = runChild(dir, {c.name, "1000", false, ""});
    unsigned long long elapsed = 0;
    ASSERT_TRUE(childElapsed(child.output, false, elapsed)) << child.output;
    // There are 5 ms of slack: 296 ms still passes for a 300 ms wait.
    EXPECT_GE(elapsed + 5, c.realWaitMs);  // the system may end a wait a few ms early
    if (c.realWaitMs < 300) {
      // This upper bound shows that the short case did not take the five-minute wait.
      EXPECT_LT(elapsed, 295u);
    }
  }
}

TEST(ComSemaphoTest, AnotherProcessGetsTheSlotOnceReleased) {
  ScratchDir dir;
  const std::string name = "198.51.100." + uniqueName("handover");
  const std::string ready = dir.file("ready");
  com::ComSemapho::Lock held = com::ComSemapho::openWait(name);
  ASSERT_TRUE(held.valid());
  ChildRun child;
  // Five minutes at a scale of 10: 30 s, far beyond the hand-over.
  std::thread runner([&] { child = runChild(dir, {name, "10", false, ready}); });
  // Polls every 10 ms, up to about 30 s, for the ready file. The extra 100 ms lets the child enter
  // its wait before the release.
  for (int i = 0; i < 3000 && !plat::pathExists(ready); ++i) plat::sleepMs(10);
  plat::sleepMs(100);
  held.release();
  runner.join();
  unsigned long long elapsed = 0;
  ASSERT_TRUE(childElapsed(child.output, true, elapsed)) << child.output;
  // Under 25 s shows the child woke on the release and did not time out at 30 s.
  EXPECT_LT(elapsed, 25000u);
  EXPECT_TRUE(hasLine(child.log, "DEBUG ComSemapho::openWait WaitForSingleObject object:" + kPrefix + name + " Return=0"));
}

TEST(ComSemaphoTest, TheHolderAskingAgainWaitsForItselfAndGivesUp) {
  ScratchDir dir;
  const std::string name = uniqueName("reenter");
  // The second request waits on the slot the child already holds. It fails, so both outcomes are
  // printed.
  const ChildRun child = runChild(dir, {name, "1000", true, ""});
  EXPECT_NE(child.output.find("<valid=1 elapsed="), std::string::npos) << child.output;
  EXPECT_NE(child.output.find("<valid=0 elapsed="), std::string::npos) << child.output;
  EXPECT_TRUE(hasLine(child.log, "ERROR ComSemapho::openWait WaitForSingleObject error. object:" + kPrefix + name));
}

}  // namespace
