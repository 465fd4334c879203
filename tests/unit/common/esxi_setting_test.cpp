/*
 * Tests checkEsxiSetting, which runs the settings command for a component through a fake install,
 * parses the JSON answer, and sets the component's group, isOther and raidValid when a management
 * pair with valid value 3 has the component's address. The parameterized cases merge changes into
 * a base answer that matches nothing, then check the return value, the fields, the single command
 * call with its arguments, and the exact count of each WARN line. A second suite feeds failing
 * exit statuses and malformed output and expects the record to stay unchanged. The last test shows
 * two addresses of one component each getting their own group.
 */
#include "common/esxi_setting.h"

#include <gtest/gtest.h>

#include "support/fake_rest_install.h"

namespace {

using nlohmann::json;
using qaro_test::countOf;
using qaro_test::FakeRestInstall;

constexpr const char* kAddress = "192.0.2.201";

// An ESXi component whose pairs are all unused, with other addresses.
json baseAnswer() {
  // Every valid flag is 0 and every address differs from kAddress, so by default no pair matches.
  // The WS and ESXi pairs share the single "ipAddress" member.
  return json{{"systemManagementType", "ESXi"},
              {"bmcManagementValid", 0},      {"bmcIpAddress", "198.51.100.201"},
              {"iloManagementValid", 0},      {"iloIpAddress", "198.51.100.202"},
              {"otherBmcManagementValid", 0}, {"otherBmcIpAddress", "198.51.100.203"},
              {"wsManagementValid", 0},       {"esxiManagementValid", 0},
              {"ipAddress", "198.51.100.204"},      {"raidManagementValid", 0}};
}

// result is 1 when a pair matched. In the cases, the BMC pairs give group 2, iLO gives 3, and the
// WS or ESXi pair gives 1. isOther becomes 1 only through the second BMC pair. raidValid becomes 1
// only for the integer 3.
struct SettingCase {
  const char* name;
  json changes;  // merged into the base answer; a null member is removed
  int result;
  int group;
  int isOther;
  int raidValid;
  std::vector<std::pair<std::string, int>> warnings;  // message and how often
};

class EsxiSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(EsxiSetting, FixesGroupAndRaidFromTheAnswer) {
  const SettingCase& c = GetParam();
  FakeRestInstall fake;
  json answer = baseAnswer();
  // merge_patch replaces each top-level member named in changes and leaves the rest of the base
  // answer.
  answer.merge_patch(c.changes);
  fake.on({"settings"}, answer.dump());
  com::ComponentInfo component;
  component.ipAddr = kAddress;
  component.guid = "GUID-1";

  EXPECT_EQ(com::checkEsxiSetting(component), c.result);
  EXPECT_EQ(component.group, c.group);
  EXPECT_EQ(component.isOther, c.isOther);
  EXPECT_EQ(component.raidValid, c.raidValid);
  // Exactly one command is expected, with the arguments "settings", "8443", "1", the fake session
  // and the component guid.
  EXPECT_EQ(fake.calls(),
            (std::vector<std::vector<std::string>>{{"settings", "8443", "1", FakeRestInstall::kSession, "GUID-1"}}));
  const std::string log = fake.log();
  int expectedWarnings = 0;
  for (const auto& [message, times] : c.warnings) {
    EXPECT_EQ(countOf(log, "WARN " + message), times) << message << "\n" << log;
    expectedWarnings += times;
  }
  // The total WARN count must equal the listed counts, so any warning the case does not list fails
  // it.
  EXPECT_EQ(countOf(log, "WARN "), expectedWarnings) << log;
}

// Logged once for each of the five pairs whose valid value is read and is not 3. Worked example:
// no match gives 5, one valid pair gives 4, and two valid pairs give 3. A valid pair with another
// address ("ManagedThroughAnotherAddress") still gives only 4.
const std::string kNotRegist = std::string("Not regist<valid>!! IPAddr=") + kAddress;

// Fractional valid values truncate toward zero: 3.9 matches, but 2.999 and -3.5 do not. true reads
// as 1. 4294967299 is 2^32+3 and does not count as 3, and neither do the largest unsigned value or
// 1e300. A text "3" or a missing member logs its own warning instead of Not regist. raidValid
// needs an integer 3, so 3.0 or "3" warn. A type other than exactly "ESXi" stops the check before
// any pair is read.
INSTANTIATE_TEST_SUITE_P(
    Answers, EsxiSetting,
    ::testing::Values(
        SettingCase{"Bmc", {{"bmcManagementValid", 3}, {"bmcIpAddress", kAddress}}, 1, 2, 0, 0, {{kNotRegist, 4}}},
        SettingCase{"Ilo", {{"iloManagementValid", 3}, {"iloIpAddress", kAddress}}, 1, 3, 0, 0, {{kNotRegist, 4}}},
        SettingCase{"SecondBmc", {{"otherBmcManagementValid", 3}, {"otherBmcIpAddress", kAddress}}, 1, 2, 1, 0,
                    {{kNotRegist, 4}}},
        SettingCase{"WindowsServer", {{"wsManagementValid", 3}, {"ipAddress", kAddress}}, 1, 1, 0, 0,
                    {{kNotRegist, 4}}},
        SettingCase{"EsxiAddress", {{"esxiManagementValid", 3}, {"ipAddress", kAddress}}, 1, 1, 0, 0,
                    {{kNotRegist, 4}}},
        SettingCase{"BothOsPairs",
                    {{"wsManagementValid", 3}, {"esxiManagementValid", 3}, {"ipAddress", kAddress}}, 1, 1, 0, 0,
                    {{kNotRegist, 3}}},
        SettingCase{"BmcAndSecondBmcLaterWins",
                    {{"bmcManagementValid", 3}, {"bmcIpAddress", kAddress},
                     {"otherBmcManagementValid", 3}, {"otherBmcIpAddress", kAddress}},
                    1, 2, 1, 0, {{kNotRegist, 3}}},
        SettingCase{"ManagedThroughAnotherAddress", {{"bmcManagementValid", 3}}, 0, 0, 0, 0, {{kNotRegist, 4}}},
        SettingCase{"RaidValid", {{"bmcManagementValid", 3}, {"bmcIpAddress", kAddress}, {"raidManagementValid", 3}},
                    1, 2, 0, 1, {{kNotRegist, 4}}},
        SettingCase{"RaidValidWithoutMatch", {{"raidManagementValid", 3}}, 0, 0, 0, 1, {{kNotRegist, 5}}},
        SettingCase{"RaidMissingKeepsTheMatch",
                    {{"bmcManagementValid", 3}, {"bmcIpAddress", kAddress}, {"raidManagementValid", nullptr}}, 1, 2,
                    0, 0,
                    {{kNotRegist, 4},
                     {std::string("raidManagementValid is not number_integer!! IPAddr=") + kAddress, 1}}},
        SettingCase{"RaidFloatIsNotInteger", {{"raidManagementValid", 3.0}}, 0, 0, 0, 0,
                    {{kNotRegist, 5},
                     {std::string("raidManagementValid is not number_integer!! IPAddr=") + kAddress, 1}}},
        SettingCase{"RaidText", {{"raidManagementValid", "3"}}, 0, 0, 0, 0,
                    {{kNotRegist, 5},
                     {std::string("raidManagementValid is not number_integer!! IPAddr=") + kAddress, 1}}},
        SettingCase{"RaidBeyondIntIsNotThree", {{"raidManagementValid", 4294967299LL}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidTruncatedTowardZero", {{"bmcManagementValid", 3.9}, {"bmcIpAddress", kAddress}}, 1, 2, 0, 0,
                    {{kNotRegist, 4}}},
        SettingCase{"ValidBelowThree", {{"bmcManagementValid", 2.999}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidNegativeFraction", {{"bmcManagementValid", -3.5}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidTrueIsOne", {{"bmcManagementValid", true}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidText", {{"bmcManagementValid", "3"}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 4}, {"Valid value get error!! msg: ", 1}}},
        SettingCase{"ValidBeyondIntWouldWrapToThree",
                    {{"bmcManagementValid", 4294967299LL}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidHugeUnsigned",
                    {{"bmcManagementValid", 18446744073709551615ULL}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidHugeFloat", {{"bmcManagementValid", 1e300}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 5}}},
        SettingCase{"ValidMissing", {{"bmcManagementValid", nullptr}, {"bmcIpAddress", kAddress}}, 0, 0, 0, 0,
                    {{kNotRegist, 4}, {std::string("cannot get valid!! IPAddr=") + kAddress, 1}}},
        SettingCase{"AddressMissing", {{"iloManagementValid", 3}, {"iloIpAddress", nullptr}}, 0, 0, 0, 0,
                    {{kNotRegist, 4}, {std::string("cannot get ipAddress!! IPAddr=") + kAddress, 1}}},
        SettingCase{"AddressNotText", {{"iloManagementValid", 3}, {"iloIpAddress", 10}}, 0, 0, 0, 0,
                    {{kNotRegist, 4}, {"xxxIpAddress get error!! msg: ", 1}}},
        SettingCase{"NotEsxi",
                    {{"systemManagementType", "esxi"}, {"bmcManagementValid", 3}, {"bmcIpAddress", kAddress},
                     {"raidManagementValid", 3}},
                    0, 0, 0, 0, {{std::string("systemManagementType is not ESXi!! IPAddr=") + kAddress, 1}}},
        SettingCase{"TypeWithBlank", {{"systemManagementType", "ESXi "}}, 0, 0, 0, 0,
                    {{std::string("systemManagementType is not ESXi!! IPAddr=") + kAddress, 1}}},
        SettingCase{"TypeMissing", {{"systemManagementType", nullptr}}, 0, 0, 0, 0,
                    {{std::string("cannot get systemManagementType!! IPAddr=") + kAddress, 1}}},
        SettingCase{"TypeNotText", {{"systemManagementType", 1}}, 0, 0, 0, 0,
                    {{"systemManagementType get error!! msg: ", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// out is the command's output, exit is its exit status, and warning is the start of the line that
// must be logged.
struct BadAnswer {
  const char* name;
  const char* out;
  int exit;
  std::string warning;
};

class EsxiSettingBadAnswer : public ::testing::TestWithParam<BadAnswer> {};

// On every bad answer the function returns 0 and leaves group and raidValid at 0.
TEST_P(EsxiSettingBadAnswer, LeavesTheRecordUnchanged) {
  FakeRestInstall fake;
  fake.on({"settings"}, GetParam().out, GetParam().exit);
  com::ComponentInfo component;
  component.ipAddr = kAddress;
  component.guid = "GUID-1";

  EXPECT_EQ(com::checkEsxiSetting(component), 0);
  EXPECT_EQ(component.group, 0);
  EXPECT_EQ(component.raidValid, 0);
  const std::string log = fake.log();
  EXPECT_NE(log.find("WARN " + GetParam().warning), std::string::npos) << log;
}

// A nonzero exit is reported with the output even when the output is valid JSON. Truncated JSON
// logs a parse error, a top-level array logs an object error, and "null" parses but then has no
// systemManagementType.
INSTANTIATE_TEST_SUITE_P(
    Answers, EsxiSettingBadAnswer,
    ::testing::Values(
        BadAnswer{"ExitStatus1", R"({"bmcManagementValid": 3})", 1,
                  std::string("pipeCommandProcess(settings) error!! ret = 1, IPAddr=") + kAddress +
                      R"(, cmdResult = {"bmcManagementValid": 3})"},
        BadAnswer{"ExitStatus2", "{}", 2,
                  std::string("pipeCommandProcess(settings) error!! ret = 2, IPAddr=") + kAddress + ", cmdResult = {}"},
        BadAnswer{"NotJson", "{\"systemManagementType\": ", 0,
                  std::string("json parse error may occured!! IPAddr=") + kAddress + ", msg: "},
        BadAnswer{"Array", "[3]", 0, "checkEsxiSetting,json_main obj error!! msg: "},
        BadAnswer{"Null", "null", 0, std::string("cannot get systemManagementType!! IPAddr=") + kAddress}),
    [](const auto& info) { return std::string(info.param.name); });

// One answer holds a BMC address and an ESXi address. Checking each record by its own address
// gives group 2 for the BMC and group 1 for the OS. The copy keeps guid "G", so both calls send
// the same command.
TEST(EsxiSettingRecords, EachAddressOfOneComponentGetsItsOwnGroup) {
  FakeRestInstall fake;
  json answer = baseAnswer();
  answer.merge_patch({{"bmcManagementValid", 3}, {"bmcIpAddress", "192.0.2.201"},
                      {"esxiManagementValid", 3}, {"ipAddress", "198.51.100.210"}});
  fake.on({"settings"}, answer.dump());
  com::ComponentInfo bmc;
  bmc.ipAddr = "192.0.2.201";
  bmc.guid = "G";
  com::ComponentInfo os = bmc;
  os.ipAddr = "198.51.100.210";

  EXPECT_EQ(com::checkEsxiSetting(bmc), 1);
  EXPECT_EQ(com::checkEsxiSetting(os), 1);
  EXPECT_EQ(bmc.group, 2);
  EXPECT_EQ(os.group, 1);
}

}  // namespace
