/*
 * Tests com::getPlaxorSmComponents, which asks the client for "list" and matches each component's
 * BMC and OS addresses against the registered list. For each address that matches, it appends one
 * record holding that address and the component's guid. The result is 0 or 1, and each case names
 * the warnings it expects and how many times each appears. Every case makes exactly one client
 * call and leaves the records' other fields zero or empty.
 */
#include <gtest/gtest.h>

#include "support/fake_rest_install.h"
#include "common/rest_session.h"

namespace {

using qaro_test::countOf;
using qaro_test::FakeRestInstall;

const std::vector<std::string> kRegistered{"192.0.2.21", "192.0.2.22", "198.51.100.210", "198.51.100.220"};

struct Expected {
  std::string ipAddr;
  std::string guid;
};

// records is the full expected list in order; warnings pairs each message text with how many times
// it must appear in the log.
struct ListCase {
  const char* name;
  const char* answer;  // what the client prints for "list"
  int result;
  std::vector<Expected> records;
  std::vector<std::pair<std::string, int>> warnings;  // message and how often
};

class RestList : public ::testing::TestWithParam<ListCase> {};

TEST_P(RestList, WalksTheComponentsAsTheTableSays) {
  const ListCase& c = GetParam();
  FakeRestInstall fake;
  fake.on({"list"}, c.answer);
  std::vector<com::ComponentInfo> components;

  EXPECT_EQ(com::getPlaxorSmComponents(kRegistered, components), c.result);

  ASSERT_EQ(components.size(), c.records.size());
  for (size_t i = 0; i < components.size(); ++i) {
    EXPECT_EQ(components[i].ipAddr, c.records[i].ipAddr) << i;
    EXPECT_EQ(components[i].guid, c.records[i].guid) << i;
    EXPECT_EQ(components[i].group, 0);
    // A listed record carries only the address and guid; the group, flags and request list stay at
    // their defaults.
    EXPECT_EQ(components[i].isOther, 0);
    EXPECT_EQ(components[i].raidValid, 0);
    EXPECT_TRUE(components[i].requests.empty());
  }
  const std::string log = fake.log();
  // Each listed warning is counted exactly. When a case lists none, the next check demands no WARN
  // line at all.
  for (const auto& [message, times] : c.warnings) EXPECT_EQ(countOf(log, "WARN " + message), times) << message << "\n" << log;
  if (c.warnings.empty()) {
    EXPECT_EQ(countOf(log, "WARN "), 0) << log;
  }
  // "list" takes no address argument; the port, https flag and session come from the shared
  // settings.
  EXPECT_EQ(fake.calls(), (std::vector<std::vector<std::string>>{{"list", "8443", "1", FakeRestInstall::kSession}}));
}

// Per component, a BMC match is recorded before an OS match, whatever the key order in the JSON,
// so one address in both fields gives two records. Duplicates are never merged, and matching is
// exact text. A missing or null osIpAddress, or a missing guid, ends the walk with 1 but keeps the
// records made before. A missing bmcIpAddress gives 1 and no record, yet still warns about guid. A
// guid that is not text or is empty drops only that record and is warned once per matched address.
INSTANTIATE_TEST_SUITE_P(
    Matching, RestList,
    ::testing::Values(
        ListCase{"BmcAddressOnly",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "198.51.100.161",
                                     "guid": "G1"}]})",
                 0, {{"192.0.2.21", "G1"}}, {}},
        ListCase{"OsAddressOnly",
                 R"({"components": [{"bmcIpAddress": "198.51.100.161", "osIpAddress": "198.51.100.210",
                                     "guid": "G1"}]})",
                 0, {{"198.51.100.210", "G1"}}, {}},
        ListCase{"BothAddressesBmcFirst",
                 R"({"components": [{"osIpAddress": "198.51.100.210", "bmcIpAddress": "192.0.2.21", "guid": "G1"},
                                    {"bmcIpAddress": "192.0.2.22", "osIpAddress": "", "guid": "G2"}]})",
                 0, {{"192.0.2.21", "G1"}, {"198.51.100.210", "G1"}, {"192.0.2.22", "G2"}}, {}},
        ListCase{"NeitherAddressReadsNoGuid",
                 R"({"components": [{"bmcIpAddress": "198.51.100.161", "osIpAddress": "198.51.100.162"}]})", 0, {}, {}},
        ListCase{"EmptyBmcAddressTakesOs",
                 R"({"components": [{"bmcIpAddress": "", "osIpAddress": "198.51.100.220", "guid": "G1"}]})", 0,
                 {{"198.51.100.220", "G1"}}, {}},
        ListCase{"EqualAddressesGiveTwoEqualRecords",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "192.0.2.21", "guid": "G1"}]})", 0,
                 {{"192.0.2.21", "G1"}, {"192.0.2.21", "G1"}}, {}},
        ListCase{"DuplicatesAcrossComponentsRemain",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "", "guid": "G1"},
                                    {"bmcIpAddress": "192.0.2.21", "osIpAddress": "", "guid": "G1"}]})",
                 0, {{"192.0.2.21", "G1"}, {"192.0.2.21", "G1"}}, {}},
        ListCase{"ExactTextComparison",
                 R"({"components": [{"bmcIpAddress": "192.0.2.021", "osIpAddress": "198.51.100.210 ", "guid": "G1"},
                                    {"bmcIpAddress": "192.0.2.21\t", "osIpAddress": "192.0.2.22X", "guid": "G2"}]})",
                 0, {}, {}},
        ListCase{"MissingOsAddressStopsTheWalk",
                 R"({"components": [{"bmcIpAddress": "192.0.2.22", "osIpAddress": "", "guid": "G0"},
                                    {"bmcIpAddress": "192.0.2.21", "guid": "G1"},
                                    {"bmcIpAddress": "192.0.2.21", "osIpAddress": "", "guid": "G2"}]})",
                 1, {{"192.0.2.22", "G0"}}, {{"object_get(osIpAddress) error!! i 1", 1}}},
        ListCase{"NullOsAddressCountsAsMissing",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": null, "guid": "G1"}]})", 1, {},
                 {{"object_get(osIpAddress) error!! i 0", 1}}},
        ListCase{"MissingBmcAddressStillChecksOsAndGuid",
                 R"({"components": [{"osIpAddress": "198.51.100.210"}]})", 1, {},
                 {{"object_get(bmcIpAddress) error!! i 0", 1}, {"object_get(guid) error!! i 0", 1}}},
        ListCase{"BmcAddressNotText",
                 R"({"components": [{"bmcIpAddress": 10, "osIpAddress": "", "guid": "G1"}]})", 1, {},
                 {{"json bmcIpAddress get error!! msg: ", 1}}},
        ListCase{"OsAddressNotText",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": [1], "guid": "G1"}]})", 1, {},
                 {{"json osIpAddress geterror!! msg: ", 1}}},
        ListCase{"MissingGuidStopsTheWalk",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": ""},
                                    {"bmcIpAddress": "192.0.2.22", "osIpAddress": "", "guid": "G2"}]})",
                 1, {}, {{"object_get(guid) error!! i 0", 1}}},
        ListCase{"GuidNotTextDropsTheRecordOnly",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "", "guid": 7},
                                    {"bmcIpAddress": "192.0.2.22", "osIpAddress": "", "guid": "G2"}]})",
                 0, {{"192.0.2.22", "G2"}}, {{"json (guiderror!! msg: ", 1}, {"guid is empty!! i : 0", 1}}},
        ListCase{"EmptyGuidWarnsInBothWalks",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "198.51.100.210", "guid": ""},
                                    {"bmcIpAddress": "192.0.2.22", "osIpAddress": "", "guid": "G2"}]})",
                 0, {{"192.0.2.22", "G2"}}, {{"guid is empty!! i : 0", 2}}},
        ListCase{"EmptyComponentList", R"({"components": []})", 1, {}, {{"cannot get components!!", 1}}},
        ListCase{"NoComponentList", R"({"total": 0})", 1, {}, {{"cannot get components!!", 1}}},
        ListCase{"NullDocument", "null", 1, {}, {{"cannot get components!!", 1}}},
        ListCase{"ComponentListNotArray", R"({"components": {"bmcIpAddress": "192.0.2.21"}})", 1, {},
                 {{"getPlaxorSmComponents,components is not array!! msg: ", 1}}},
        ListCase{"ComponentListScalar", R"({"components": "192.0.2.21"})", 1, {},
                 {{"getPlaxorSmComponents,components is not array!! msg: ", 1}}},
        ListCase{"ComponentNotObject",
                 R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "", "guid": "G1"}, "192.0.2.22"]})",
                 1, {{"192.0.2.21", "G1"}}, {{"getPlaxorSmComponents,component is not object!! i 1", 1}}},
        ListCase{"NullComponent", R"({"components": [null]})", 1, {},
                 {{"object_get(bmcIpAddress) error!! i 0", 1}, {"object_get(osIpAddress) error!! i 0", 1}}},
        ListCase{"DocumentNotObject", R"([{"bmcIpAddress": "192.0.2.21"}])", 1, {},
                 {{"getPlaxorSmComponents,json_main obj error!! msg: ", 1}}},
        ListCase{"NotJson", "<html>", 1, {}, {{"json parse error may occured at list!! msg: ", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A non-zero client status gives 1 and no records. The failure line shows the status and output
// but, unlike readRestAnswer's texts, no address.
TEST(RestListClient, FailureStatusIsLoggedWithTheOutput) {
  FakeRestInstall fake;
  fake.on({"list"}, R"({"errorCode": 12})", 2);
  std::vector<com::ComponentInfo> components;

  EXPECT_EQ(com::getPlaxorSmComponents(kRegistered, components), 1);
  EXPECT_TRUE(components.empty());
  EXPECT_NE(fake.log().find(R"(WARN pipeCommandProcess(list) error!! ret = 2, cmdResult = {"errorCode": 12})"),
            std::string::npos);
}

// Records already in the vector are kept and the new ones go after them, so callers must clear it
// themselves if they want only the list's results.
TEST(RestListClient, AppendsToRecordsAlreadyThere) {
  FakeRestInstall fake;
  fake.on({"list"}, R"({"components": [{"bmcIpAddress": "192.0.2.21", "osIpAddress": "", "guid": "G1"}]})");
  std::vector<com::ComponentInfo> components(1);
  components[0].ipAddr = "earlier";

  EXPECT_EQ(com::getPlaxorSmComponents(kRegistered, components), 0);
  ASSERT_EQ(components.size(), 2u);
  EXPECT_EQ(components[0].ipAddr, "earlier");
  EXPECT_EQ(components[1].ipAddr, "192.0.2.21");
}

}  // namespace
