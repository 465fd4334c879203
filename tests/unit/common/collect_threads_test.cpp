/*
 * Tests splitting the component list among worker threads, reading the thread count from the
 * config table, starting workers with their share and common parameters, and waiting on worker
 * handles. Targets get addresses whose last number is their position, so a dealt list can be read
 * back as positions. Tests that edit the global config table reset it before and after.
 */
#include "common/collect_threads.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/config_table.h"
#include "support/worker_wait.h"

namespace {

// The i-th target's last address part is i+1, so 1 stands for the first target.
std::vector<com::ComponentInfo> targets(int count) {
  std::vector<com::ComponentInfo> list(count);
  for (int i = 0; i < count; ++i) list[i].ipAddr = "192.0.2." + std::to_string(i + 1);
  return list;
}

// Reads each dealt list back as target numbers, keeping the order within and between the lists.
std::vector<std::vector<int>> dealtNumbers(const std::vector<std::vector<com::ComponentInfo>>& lists) {
  std::vector<std::vector<int>> numbers;
  for (const auto& list : lists) {
    numbers.emplace_back();
    for (const com::ComponentInfo& target : list) {
      numbers.back().push_back(std::stoi(target.ipAddr.substr(target.ipAddr.rfind('.') + 1)));
    }
  }
  return numbers;
}

// Target k goes to list (k-1) mod threads, so 12 targets over 5 threads give lists of 3, 3, 2, 2
// and 2. With fewer targets than threads there are only as many lists as targets, and 0 targets or
// 0 threads give no lists.
TEST(DealTargets, RoundRobinKeepsTheOrderWithinEachList) {
  const struct {
    int count;
    std::size_t threads;
    std::vector<std::vector<int>> expected;
  } cases[] = {
      {12, 5, {{1, 6, 11}, {2, 7, 12}, {3, 8}, {4, 9}, {5, 10}}},
      {2, 5, {{1}, {2}}},
      {0, 5, {}},
      {3, 1, {{1, 2, 3}}},
      {3, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dealtNumbers(com::dealTargets(targets(c.count), c.threads)), c.expected)
        << c.count << " over " << c.threads;
  }
}

// The thread_count row's value counts when a row of that kind exists; with no such row the answer
// falls back to 5, which is also the default row's value.
TEST(ConfiguredThreadCount, TheLiveRowOrFive) {
  com::resetConfigTable();
  EXPECT_EQ(com::configuredThreadCount(), 5u);
  for (com::ConfigItem& row : com::gConfigTable) {
    if (row.kind == com::kKindThreadCount) row.value = 2;
  }
  EXPECT_EQ(com::configuredThreadCount(), 2u);
  for (com::ConfigItem& row : com::gConfigTable) row = com::ConfigItem{};
  EXPECT_EQ(com::configuredThreadCount(), 5u);
  com::resetConfigTable();
}

// Workers record from their own threads, so gSeen is guarded by this mutex.
std::mutex gSeenMutex;
std::vector<const com::CollectThreadParam*> gSeen;

// Passed as the worker body; it only records the param pointer each worker receives.
void recordParam(com::CollectThreadParam* param) {
  std::lock_guard<std::mutex> lock(gSeenMutex);
  gSeen.push_back(param);
}

// A thread_count of 2 with 3 targets gives two workers holding 1 and 2 components. The sizes are
// sorted because the order in which workers record is not fixed.
TEST(StartCollectThreads, EachWorkerGetsItsShareTheModeAndACopyOfTheCredentials) {
  com::resetConfigTable();
  for (com::ConfigItem& row : com::gConfigTable) {
    if (row.kind == com::kKindThreadCount) row.value = 2;
  }
  gSeen.clear();
  const char* stamp = "202405101200";
  const nlohmann::json auth = {{"auth_list", nlohmann::json::array()}};
  std::vector<com::CollectThreadHandle> handles = com::startCollectThreads(stamp, targets(3), 2, auth, recordParam);
  ASSERT_EQ(handles.size(), 2u);
  ASSERT_TRUE(qaro_test::allWorkersEnded(handles));
  std::lock_guard<std::mutex> lock(gSeenMutex);
  ASSERT_EQ(gSeen.size(), 2u);
  std::vector<std::size_t> sizes;
  for (const com::CollectThreadParam* param : gSeen) {
    EXPECT_EQ(param->startTime, stamp);
    EXPECT_EQ(param->collectMode, 2);
    EXPECT_EQ(param->authInfo, auth);
    sizes.push_back(param->components.size());
  }
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
  com::resetConfigTable();
}

// A null handle is skipped without calling the check. The ended worker is shown once as ended, and
// its handle is then set to null.
TEST(WaitCollectThreads, EveryHeldWorkerIsShownToTheCheckUntilItEnds) {
  com::CollectThread ended;
  ended.ended = true;
  ended.threadId = 7;
  std::vector<com::CollectThreadHandle> handles = {nullptr, &ended};
  std::vector<std::string> checks;
  com::waitCollectThreads(handles, 60000, [&checks](const com::CollectThread& worker, bool isEnded) {
    checks.push_back(std::to_string(worker.threadId.load()) + (isEnded ? " ended" : " running"));
  });
  EXPECT_EQ(checks, std::vector<std::string>{"7 ended"});
  EXPECT_EQ(handles, (std::vector<com::CollectThreadHandle>{nullptr, nullptr}));
}

}  // namespace
