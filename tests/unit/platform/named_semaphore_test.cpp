#include "plat/named_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "plat/clock.h"
#include "plat/environment.h"
#include "plat/errors.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "support/scratch_dir.h"

// Holding a name across processes: the test program runs itself as the
// second process (SemaphoreChild.Wait), told what to do by environment
// variables, and prints the wait's result.
//
// Not tested, because the two systems differ on purpose: when a holder is
// killed, POSIX frees the slot at once (the kernel drops the flock), while
// Windows keeps the count taken for as long as other handles keep the object
// alive.

namespace {

constexpr const char* kSddl = "D:P(A;;GA;;;SY)(A;;GA;;;BA)";

std::string uniqueObjectName(const std::string& tag) {
  static std::atomic<unsigned> counter{0};
  return "Global\\QAR_WATCH_MG_Semapho-unit-" + tag + "-" + std::to_string(plat::monotonicMs()) + "-" +
         std::to_string(counter++);
}

plat::NamedSemaphore open(const std::string& name, plat::SemaphoreCreateResult* resultOut = nullptr) {
  plat::SemaphoreCreateResult result;
  plat::NamedSemaphore semaphore = plat::NamedSemaphore::createOrOpen(name, kSddl, result);
  if (resultOut != nullptr) *resultOut = result;
  return semaphore;
}

struct ChildResult {
  int status = -1;
  std::string output;
};

// Runs this test program as the second process, waiting waitMs for name.
ChildResult runChild(const std::string& name, uint64_t waitMs, const std::string& readyFile) {
  plat::setEnvironment("QARO_SEM_CHILD_NAME", name);
  plat::setEnvironment("QARO_SEM_CHILD_WAIT_MS", std::to_string(waitMs));
  plat::setEnvironment("QARO_SEM_CHILD_READY", readyFile);
  const plat::Command self{::testing::internal::GetArgvs()[0], {"--gtest_filter=SemaphoreChild.Wait"}};
  ChildResult result;
  plat::PipeFailure failure;
  result.status = plat::runPiped(self, result.output, failure);
  plat::unsetEnvironment("QARO_SEM_CHILD_NAME");
  return result;
}

TEST(SemaphoreChild, Wait) {
  std::string name;
  if (!plat::getEnvironment("QARO_SEM_CHILD_NAME", name)) return;  // only as the second process
  std::string waitMs;
  std::string readyFile;
  plat::getEnvironment("QARO_SEM_CHILD_WAIT_MS", waitMs);
  plat::getEnvironment("QARO_SEM_CHILD_READY", readyFile);
  plat::SemaphoreCreateResult created;
  plat::NamedSemaphore semaphore = open(name, &created);
  ASSERT_TRUE(semaphore.valid());
  plat::writeFileWhole(readyFile, "waiting");
  const uint64_t start = plat::monotonicMs();
  const uint32_t result = semaphore.wait(std::stoull(waitMs));
  const uint64_t elapsed = plat::monotonicMs() - start;
  if (result == plat::kWaitObject0) semaphore.release();
  std::printf("<created=%u wait=%u elapsed=%llu>\n", static_cast<unsigned>(created.lastError),
              static_cast<unsigned>(result), static_cast<unsigned long long>(elapsed));
  std::fflush(stdout);
}

TEST(NamedSemaphoreTest, OneSlotAcrossHandlesOfOneProcess) {
  const std::string name = uniqueObjectName("handles");
  plat::SemaphoreCreateResult first;
  plat::NamedSemaphore a = open(name, &first);
  ASSERT_TRUE(a.valid());
  EXPECT_NE(a.handleValue(), 0u);
  EXPECT_TRUE(first.securityApplied);
  EXPECT_NE(first.lastError, static_cast<uint32_t>(plat::kErrorAlreadyExists));
  plat::SemaphoreCreateResult second;
  plat::NamedSemaphore b = open(name, &second);
  ASSERT_TRUE(b.valid());
  EXPECT_EQ(second.lastError, static_cast<uint32_t>(plat::kErrorAlreadyExists));

  EXPECT_EQ(a.wait(0), plat::kWaitObject0);
  const uint64_t start = plat::monotonicMs();
  EXPECT_EQ(b.wait(100), plat::kWaitTimeout);
  EXPECT_GE(plat::monotonicMs() - start, 90u);
  // Not re-entrant: the holder's own second wait on the same handle times out too.
  EXPECT_EQ(a.wait(0), plat::kWaitTimeout);
  a.release();
  EXPECT_EQ(b.wait(0), plat::kWaitObject0);
  b.release();
}

TEST(NamedSemaphoreTest, AWaitingThreadGetsTheSlotWhenItIsReleased) {
  const std::string name = uniqueObjectName("threads");
  plat::NamedSemaphore holder = open(name);
  ASSERT_EQ(holder.wait(0), plat::kWaitObject0);
  std::atomic<uint32_t> result{1};
  std::atomic<uint64_t> waited{0};
  std::thread waiter([&] {
    plat::NamedSemaphore mine = open(name);
    const uint64_t start = plat::monotonicMs();
    result = mine.wait(20000);
    waited = plat::monotonicMs() - start;
    mine.release();
  });
  plat::sleepMs(150);
  holder.release();
  waiter.join();
  EXPECT_EQ(result.load(), plat::kWaitObject0);
  EXPECT_GE(waited.load(), 100u);
  EXPECT_LT(waited.load(), 10000u);
}

TEST(NamedSemaphoreTest, AnotherProcessTimesOutWhileTheNameIsHeld) {
  qaro_test::ScratchDir dir;
  const std::string name = uniqueObjectName("process-timeout");
  plat::NamedSemaphore holder = open(name);
  ASSERT_EQ(holder.wait(0), plat::kWaitObject0);
  const ChildResult child = runChild(name, 200, dir.file("ready"));
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("<created=183 wait=258 elapsed="), std::string::npos) << child.output;
  holder.release();
}

TEST(NamedSemaphoreTest, AnotherProcessGetsTheSlotOnceReleased) {
  qaro_test::ScratchDir dir;
  const std::string name = uniqueObjectName("process-handover");
  const std::string ready = dir.file("ready");
  plat::NamedSemaphore holder = open(name);
  ASSERT_EQ(holder.wait(0), plat::kWaitObject0);
  ChildResult child;
  std::thread runner([&] { child = runChild(name, 60000, ready); });
  // Release only once the child is waiting, so the hand-over is what we see.
  for (int i = 0; i < 3000 && !plat::pathExists(ready); ++i) plat::sleepMs(10);
  plat::sleepMs(100);
  holder.release();
  runner.join();
  EXPECT_EQ(child.status, 0) << child.output;
  EXPECT_NE(child.output.find("wait=0 "), std::string::npos) << child.output;
  // The slot is free again once the child has given it back and ended.
  EXPECT_EQ(holder.wait(5000), plat::kWaitObject0);
}

TEST(NamedSemaphoreTest, NamesCannotLeaveTheLockDirectory) {
  qaro_test::ScratchDir dir;
  const std::string locks = dir.file("locks");
  plat::setEnvironment("QARO_LOCK_DIR", locks);
  const std::string names[] = {"../x", "a/b", "\\..\\x", "..", ".hidden", "a%2Fb", "Global\\QAR_WATCH_MG_Semapho-a/b"};
  std::vector<plat::NamedSemaphore> held;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    plat::NamedSemaphore semaphore = open(name);
    // Windows may refuse a '\\' after the namespace prefix as a bad name;
    // every other name must work.
    if (!semaphore.valid() && name.find('\\') != std::string::npos && name.rfind("Global\\", 0) != 0) continue;
    ASSERT_TRUE(semaphore.valid());
    // Every name is its own slot: no two names share a lock.
    EXPECT_EQ(semaphore.wait(0), plat::kWaitObject0);
    held.push_back(std::move(semaphore));
  }
  plat::unsetEnvironment("QARO_LOCK_DIR");
  std::vector<plat::DirEntry> entries;
  ASSERT_EQ(plat::listDirectory(dir.path(), entries), 0);
  ASSERT_LE(entries.size(), 1u);  // only "locks" (Windows makes no files)
  if (!entries.empty()) {
    EXPECT_EQ(entries[0].name, "locks");
    ASSERT_EQ(plat::listDirectory(locks, entries), 0);
    EXPECT_EQ(entries.size(), held.size());
    for (const auto& entry : entries) {
      EXPECT_FALSE(entry.isDirectory) << entry.name;
      EXPECT_NE(entry.name[0], '.') << entry.name;
    }
  }
  for (auto& semaphore : held) semaphore.release();
}

}  // namespace
