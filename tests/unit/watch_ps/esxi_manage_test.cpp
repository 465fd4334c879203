/*
 * Checks checkEsxiManage, which asks the settings service about each record's guid and sets the
 * record's group from how the record's address relates to the addresses in the answer.
 * FakeRestInstall answers settings requests matched by guid, records each request and keeps the
 * log.
 */
#include "watch_ps/esxi_manage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/fake_rest_install.h"

namespace {

using nlohmann::json;
using qaro_test::countOf;
using qaro_test::FakeRestInstall;

json settingsAnswer(const std::string& type, const std::string& esxiAddress) {
  return json{{"systemManagementType", type},
              {"bmcManagementValid", 3},      {"bmcIpAddress", "192.0.2.101"},
              {"iloManagementValid", 0},      {"iloIpAddress", ""},
              {"otherBmcManagementValid", 0}, {"otherBmcIpAddress", ""},
              {"wsManagementValid", 0},       {"esxiManagementValid", 3},
              {"ipAddress", esxiAddress},     {"raidManagementValid", 0}};
}

TEST(CheckEsxiManage, EachRecordGetsTheGroupOfItsOwnAddress) {
  FakeRestInstall fake;
  fake.on({"settings", "*", "*", "*", "guid-both"}, settingsAnswer("ESXi", "192.0.2.1").dump());
  fake.on({"settings", "*", "*", "*", "guid-win"}, settingsAnswer("Windows", "192.0.2.2").dump());
  fake.on({"settings", "*", "*", "*", "guid-fail"}, "", 1);
  std::vector<com::ComponentInfo> records(4);
  const char* const addresses[][2] = {{"192.0.2.101", "guid-both"}, {"192.0.2.1", "guid-both"},
                                      {"192.0.2.2", "guid-win"},     {"192.0.2.3", "guid-fail"}};
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].ipAddr = addresses[i][0];
    records[i].guid = addresses[i][1];
  }
  // The call returns 0 even though one request failed.
  EXPECT_EQ(watch_ps::checkEsxiManage(records), 0);
  std::vector<int> groups;
  for (const com::ComponentInfo& r : records) groups.push_back(r.group);
  // The BMC address gives the BMC group and the ESXi address the OS group. A Windows answer and a
  // failed request both leave kGroupNone.
  EXPECT_EQ(groups, (std::vector<int>{com::kGroupBmc, com::kGroupOs, com::kGroupNone, com::kGroupNone}));
  // One request per record, even for two records that share a guid.
  EXPECT_EQ(fake.calls().size(), 4u);
  const std::string log = fake.log();
  // countOf counts whole lines, so start and end appear once each, with one DEBUG line per record
  // address.
  EXPECT_EQ(countOf(log, "TRACE func: checkEsxiManage start.\n"), 1) << log;
  EXPECT_EQ(countOf(log, "DEBUG func: checkEsxiManageipadrs:192.0.2.101 guid:guid-both\n"), 1) << log;
  EXPECT_EQ(countOf(log, "DEBUG func: checkEsxiManageipadrs:192.0.2.3 guid:guid-fail\n"), 1) << log;
  EXPECT_EQ(countOf(log, "TRACE func: checkEsxiManage end.\n"), 1) << log;
}

}  // namespace
