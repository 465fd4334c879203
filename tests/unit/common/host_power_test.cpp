/*
 * Checks com::getHostPowerInfo against a scripted fake of the info-log-power command. Each case
 * fixes the command's printed text and exit status. The test then checks the returned status, the
 * powerState written back, the exact arguments of the single call, and the DEBUG and WARN lines
 * logged.
 */
#include "common/host_power.h"

#include <gtest/gtest.h>

#include "support/fake_rest_install.h"

namespace {

using qaro_test::FakeRestInstall;

// One scripted answer: name labels the gtest case, out and exit are what the fake command prints
// and returns, and result and powerState are what getHostPowerInfo must give back.
struct PowerCase {
  const char* name;
  const char* out;
  int exit;
  int result;
  std::string powerState;
  std::string warning;  // empty: none
};

class HostPower : public ::testing::TestWithParam<PowerCase> {};

TEST_P(HostPower, ReadsThePowerStateOrSaysUnknown) {
  const PowerCase& c = GetParam();
  FakeRestInstall fake;
  fake.on({"info-log-power"}, c.out, c.exit);
  com::ComponentInfo component;
  component.ipAddr = "192.0.2.201";
  component.guid = "GUID-1";
  // Seeded with "stale" so each case proves the call overwrites it, with "Unknown" on every
  // failing case.
  std::string powerState = "stale";

  EXPECT_EQ(com::getHostPowerInfo(component, powerState), c.result);
  EXPECT_EQ(powerState, c.powerState);

  const auto calls = fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Seven arguments: the first five are fixed text, index 5 is checked only for its form (twelve
  // characters, all digits), and index 6 is "1".
  ASSERT_EQ(calls[0].size(), 7u);
  EXPECT_EQ(std::vector<std::string>(calls[0].begin(), calls[0].begin() + 5),
            (std::vector<std::string>{"info-log-power", "8443", "1", FakeRestInstall::kSession, "GUID-1"}));
  EXPECT_EQ(calls[0][5].size(), 12u);
  EXPECT_EQ(calls[0][5].find_first_not_of("0123456789"), std::string::npos);
  EXPECT_EQ(calls[0][6], "1");

  const std::string log = fake.log();
  // The raw command output is logged at DEBUG in every case, the failing exits included.
  EXPECT_NE(log.find("DEBUG info-log-power cmdResult: [" + std::string(c.out) + "]"), std::string::npos) << log;
  if (c.warning.empty()) {
    // A good answer, even an empty powerState string, must log no WARN at all.
    EXPECT_EQ(log.find("WARN "), std::string::npos) << log;
  } else {
    // Expected warnings that end in "msg: " match only up to there, since the parser's own message
    // follows.
    EXPECT_NE(log.find("WARN " + c.warning), std::string::npos) << log;
  }
}

// A JSON array or a null document counts as a missing key, not a type error. A non-zero exit
// becomes the result unchanged and the text is never parsed, so ExitStatus1 fails even though its
// text holds a valid powerState.
INSTANTIATE_TEST_SUITE_P(
    Answers, HostPower,
    ::testing::Values(
        PowerCase{"On", R"({"powerState": "On"})", 0, 0, "On", ""},
        PowerCase{"EmptyText", R"({"powerState": ""})", 0, 0, "", ""},
        PowerCase{"Null", R"({"powerState": null})", 0, 1, "Unknown", "json type error at powerState!! msg: "},
        PowerCase{"Number", R"({"powerState": 1})", 0, 1, "Unknown", "json type error at powerState!! msg: "},
        PowerCase{"Missing", R"({"state": "On"})", 0, 1, "Unknown", "powerState not found in response!!"},
        PowerCase{"Array", R"([{"powerState": "On"}])", 0, 1, "Unknown", "powerState not found in response!!"},
        PowerCase{"NullDocument", "null", 0, 1, "Unknown", "powerState not found in response!!"},
        PowerCase{"NotJson", "On", 0, 1, "Unknown", "json parse error may occured at info-log-power!! msg: "},
        PowerCase{"ExitStatus2", R"({"errorCode": 9})", 2, 2, "Unknown",
                  R"(pipeCommandProcess(info-log-power) error!! ret = 2, IPAddr=192.0.2.201, cmdResult = {"errorCode": 9})"},
        PowerCase{"ExitStatus1", R"({"powerState": "On"})", 1, 1, "Unknown",
                  R"(pipeCommandProcess(info-log-power) error!! ret = 1, IPAddr=192.0.2.201, cmdResult = {"powerState": "On"})"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
