// The REST steps under a server address whose semaphore another holder keeps.
// The wait for an address is five minutes of nominal time and the system does
// the waiting, so a fake clock cannot shorten it: the steps run in a second
// process, this test program run again (RestBusyChild.Run) with
// QARO_TIME_SCALE, while this one holds the slot.
#include <algorithm>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "common/clock.h"
#include "common/collect_jobs.h"
#include "common/config_table.h"
#include "common/esxi_setting.h"
#include "support/fake_rest_install.h"
#include "common/log.h"
#include "common/rest_session.h"
#include "common/semaphore.h"
#include "plat/environment.h"
#include "plat/process.h"

namespace {

using qaro_test::countOf;
using qaro_test::FakeRestInstall;

constexpr const char* kBusyAddress = "198.51.100.217";
constexpr const char* kChildLogVariable = "QARO_REST_BUSY_CHILD_LOG";

TEST(RestBusyChild, Run) {
  std::string logFile;
  if (!plat::getEnvironment(kChildLogVariable, logFile)) return;  // only as the second process
  com::gLogLevel = com::kLogTrace;
  ASSERT_TRUE(com::openRunLog(logFile));
  com::resetConfigTable();
  com::gRestPort = "8443";
  com::gRestIsHttps = 1;
  com::gSessionId = "S";
  com::ComponentInfo component;
  component.ipAddr = kBusyAddress;
  component.guid = "G";
  component.group = 1;
  component.requests = {{"res-cpu", "JOB-REQUESTED-1", com::kJobRequested, 1},
                        {"res-mem", "JOB-COMPLETED-1", com::kJobCompleted, 1}};

  const int settings = com::checkEsxiSetting(component);
  com::requestCollectCmds(component, 1, 2);
  const int status = com::statusCollectCmds(component);
  com::responseCollectCmds(component, "202401010000");

  std::printf("<settings=%d group=%d requests=%d status=%d first=%d second=%d>\n", settings, component.group,
              static_cast<int>(component.requests.size()), status, component.requests[0].jobStatus,
              component.requests[1].jobStatus);
  std::fflush(stdout);
  com::closeRunLog();
}

TEST(RestBusySemaphore, StepsGiveUpWithoutRunningTheClient) {
  // Before the installation directory becomes the working directory.
  const std::string program = std::filesystem::absolute(::testing::internal::GetArgvs()[0]).string();
  FakeRestInstall fake;
  fake.on({"*"}, R"({"url": "/plaxor/api/job/JOB-00000001", "jobStatus": "Completed"})");
  com::Clock::scale();  // fix our own scale before the child's is set
  const com::ComSemapho::Lock held = com::ComSemapho::openWait(kBusyAddress);
  ASSERT_TRUE(held);

  const std::string childLog = fake.dir() + "/log/child.log";
  plat::setEnvironment(kChildLogVariable, childLog);
  plat::setEnvironment("QARO_TIME_SCALE", "100000");  // five minutes: 3 ms
  const plat::Command self{program, {"--gtest_filter=RestBusyChild.Run"}};
  std::string output;
  plat::PipeFailure failure;
  const int childStatus = plat::runPiped(self, output, failure);
  plat::unsetEnvironment("QARO_TIME_SCALE");
  plat::unsetEnvironment(kChildLogVariable);

  EXPECT_EQ(childStatus, 0) << output;
  // Settings and request steps gave up; status ended with 0 and the jobs kept
  // their states.
  EXPECT_NE(output.find("<settings=0 group=1 requests=2 status=0 first=1 second=2>"), std::string::npos) << output;
  EXPECT_TRUE(fake.calls().empty());
  std::string log = qaro_test::readWholeFile(childLog);
  log.erase(std::remove(log.begin(), log.end(), '\r'), log.end());
  const std::string ip = kBusyAddress;
  for (const std::string& line :
       {"WARN checkEsxiSetting,Semapho openWait error !! IPAddr=" + ip + "\n",
        "WARN requestCollectCmds,Semapho openWait error !! i= 9, IPAddr=" + ip + ", request_name: res-cpu\n",
        std::string("INFO 0 hourly collect log request(s) was executed.\n"),
        "WARN statusCollectCmds,Semapho openWait error !! IPAddr=" + ip + "\n",
        "WARN responseCollectCmds,Semapho openWait error !! IPAddr=" + ip + "\n",
        std::string("INFO 0 hourly collect log get response(s) was executed.\n")}) {
    EXPECT_EQ(countOf(log, line), 1) << line << log;
  }
  EXPECT_EQ(countOf(log, "Execute"), 0) << log;
}

}  // namespace
