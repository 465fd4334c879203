/*
 * Tests the ESXi VM list table. setVmListData appends one host entry per call while holding the
 * VMLIST_SEMAPHO semaphore. getAuthenticatedGuests then gives, for a host, each powered-on,
 * enabled guest paired with its first address that has a credential. The fixture owns a
 * PsTestInstall that captures log lines and a fresh EsxiVmListTable, and entries() reads the table
 * back through findFirst under a lock. The cases cover concurrent appends, retry-out when the
 * semaphore is held elsewhere, an empty lock, an unknown host and a host appended twice.
 */
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/scoped_time_scale.h"
#include "watch_ps/ps_test_install.h"
#include "watch_ps/vm_list.h"

namespace {

using qaro_test::PsTestInstall;
using Lines = std::vector<std::string>;

// Builds an authenticated OS-group component to stand as the host whose VM list is stored.
com::ComponentInfo host(const std::string& ip, const std::string& guid) {
  com::ComponentInfo component;
  component.ipAddr = ip;
  component.guid = guid;
  component.group = com::kGroupOs;
  component.isAuthenticated = 1;
  return component;
}

// Builds a Windows guest with the given addresses and enable flag. The power state defaults to
// PoweredOn, so only a guest that passes another state is skipped for power.
watch_ps::VmInfo tableVm(const std::string& guid, const std::vector<std::string>& addresses, int enable,
                    const std::string& powerState = "PoweredOn") {
  watch_ps::VmInfo info;
  info.guestIPAddress = addresses;
  info.guestGuid = guid;
  info.powerState = powerState;
  info.guestFamily = "windowsGuest";
  info.enable = enable;
  return info;
}

// Builds an auth_list with one entry per address, all with the same user and encrypted password.
// The list follows the argument order, which lets a test show that the guest's address order, not
// the list's, decides the pick.
nlohmann::json guestCredentials(const std::vector<std::string>& addresses) {
  nlohmann::json list = nlohmann::json::array();
  for (const std::string& address : addresses) {
    list.push_back({{"ipadrs", address}, {"passwd", PsTestInstall::encrypted("pw")}, {"user", "adm"}});
  }
  return {{"auth_list", list}};
}

// Flattens each picked guest to "guid ip" so a whole result compares in one expectation.
Lines describe(const std::vector<watch_ps::AuthenticatedGuest>& guests) {
  Lines described;
  for (const watch_ps::AuthenticatedGuest& guest : guests) described.push_back(guest.guestGuid + " " + guest.ipAddress);
  return described;
}

class VmListTable : public ::testing::Test {
 protected:
  // Entries in table order as "host guid count".
  Lines entries() const {
    // One lock is held across all 64 probes, and findFirst refuses an empty lock (see
    // AnEmptyLockReachesNothing), so the lock must be valid first.
    const com::ComSemapho::Lock lock = watch_ps::lockVmList("test");
    Lines found;
    for (int i = 0; i < 64; ++i) {
      watch_ps::EsxiHostVmList entry;
      const std::string address = "192.0.2." + std::to_string(i);
      if (table.findFirst(lock, address, entry)) {
        found.push_back(entry.hostIpAddress + " " + entry.hostGuid + " " + std::to_string(entry.vmList.size()));
      }
    }
    return found;
  }

  PsTestInstall install;
  watch_ps::EsxiVmListTable table;
};

TEST_F(VmListTable, SetVmListDataAppendsAnEntryUnderTheSemaphore) {
  // A return of 0 means the entry was appended.
  ASSERT_EQ(watch_ps::setVmListData(host("192.0.2.1", "guid-1"), {tableVm("g-a", {"198.51.100.1"}, 1)}, table), 0);
  const Lines lines = install.lines();
  EXPECT_EQ(entries(), Lines{"192.0.2.1 guid-1 1"});
  // The tag ties the expected lines to this thread's setVmListData, so start and end must be the
  // first and last lines captured.
  const std::string tag = qaro_test::threadTag("setVmListData");
  EXPECT_EQ(lines.front(), "TRACE " + tag + " start.");
  EXPECT_EQ(lines.back(), "TRACE " + tag + " end.");
  std::string handle;
  // Takes the handle from the first acquisition line; the release line must name the same handle,
  // proving the semaphore taken is the one released.
  for (const std::string& line : lines) {
    const std::string prefix = "DEBUG " + tag + " Semapho(VMLIST_SEMAPHO) = ";
    if (line.rfind(prefix, 0) == 0 && handle.empty()) handle = line.substr(prefix.size());
  }
  ASSERT_FALSE(handle.empty());
  EXPECT_TRUE(install.logged("DEBUG " + tag + " Semapho(VMLIST_SEMAPHO) = " + handle + " release!"));
}

TEST_F(VmListTable, SixteenThreadsAppendAtOnceAndNoneIsLost) {
  constexpr int kThreads = 16;
  std::vector<std::thread> threads;
  // Each result starts at -1, so a thread that never stored its return breaks the all-zero
  // comparison.
  std::vector<int> results(kThreads, -1);
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([this, i, &results] {
      std::vector<watch_ps::VmInfo> vms(static_cast<std::size_t>(i) + 1, tableVm("g", {"198.51.100.1"}, 1));
      results[static_cast<std::size_t>(i)] =
          watch_ps::setVmListData(host("192.0.2." + std::to_string(i), "guid-" + std::to_string(i)), vms, table);
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(results, std::vector<int>(kThreads, 0));
  Lines expected;
  for (int i = 0; i < kThreads; ++i) {
    expected.push_back("192.0.2." + std::to_string(i) + " guid-" + std::to_string(i) + " " + std::to_string(i + 1));
  }
  // All sixteen hosts appear with their own guid and count, so no append was lost or mixed with
  // another.
  EXPECT_EQ(entries(), expected);
  const com::ComSemapho::Lock lock = watch_ps::lockVmList("test");
  EXPECT_EQ(table.size(lock), static_cast<std::size_t>(kThreads));
}

TEST_F(VmListTable, ASemaphoreHeldElsewhereGivesOneAfterFourTries) {
  // The test holds the semaphore itself, so every openWait inside setVmListData fails.
  const com::ComSemapho::Lock held = com::ComSemapho::openWait(watch_ps::kVmListSemaphore);
  ASSERT_TRUE(held.valid());
  {
    // Four waits of ten nominal seconds each, scaled down.
    const qaro_test::ScopedTimeScale scaled(1000);
    // A return of 1 means setVmListData gave up without appending.
    EXPECT_EQ(watch_ps::setVmListData(host("192.0.2.1", "guid-1"), {tableVm("g-a", {"198.51.100.1"}, 1)}, table), 1);
  }
  // The held lock is valid, so size can read the table and shows that nothing was appended.
  EXPECT_EQ(table.size(held), 0u);
  Lines errors;
  for (const std::string& line : install.lines()) {
    // Lines mentioning WaitForSingleObject are dropped so that only the four openWait failures and
    // the final retry-out line remain. That line reports retrycnt 3 after the fourth failure.
    if (line.rfind("ERROR ", 0) == 0 && line.find("WaitForSingleObject") == std::string::npos) errors.push_back(line);
  }
  EXPECT_EQ(errors, (Lines{"ERROR ComSemapho::openWait error. object:VMLIST_SEMAPHO",
                           "ERROR ComSemapho::openWait error. object:VMLIST_SEMAPHO",
                           "ERROR ComSemapho::openWait error. object:VMLIST_SEMAPHO",
                           "ERROR ComSemapho::openWait error. object:VMLIST_SEMAPHO",
                           "ERROR func: setVmListData  retry-out!. retrycnt : 3"}));
  EXPECT_TRUE(install.logged("TRACE " + qaro_test::threadTag("setVmListData") + " end."));
}

TEST_F(VmListTable, AnEmptyLockReachesNothing) {
  // A default-constructed Lock is invalid: append and findFirst both fail and leave the table
  // untouched.
  const com::ComSemapho::Lock none;
  EXPECT_FALSE(table.append(none, watch_ps::EsxiHostVmList{"192.0.2.1", "guid-1", {}}));
  watch_ps::EsxiHostVmList entry;
  EXPECT_FALSE(table.findFirst(none, "192.0.2.1", entry));
  EXPECT_EQ(entries(), Lines{});
}

// Trace of the expected pick. g-a fails on .11 and takes .12. g-off (powered off) and g-disabled
// (enable 0) are never processed. g-none's only address, .99, has no credential, so it is dropped.
// g-b skips fe80::1 and takes .12, and its .13 is never checked even though .13 is first in the
// credential list.
TEST_F(VmListTable, AGuestIsCheckedWithTheFirstAddressThatHasACredential) {
  ASSERT_EQ(watch_ps::setVmListData(host("192.0.2.1", "guid-1"),
                                    {tableVm("g-a", {"198.51.100.11", "198.51.100.12"}, 1),
                                     tableVm("g-off", {"198.51.100.12"}, 1, "PoweredOff"),
                                     tableVm("g-disabled", {"198.51.100.12"}, 0), tableVm("g-none", {"198.51.100.99"}, 1),
                                     tableVm("g-b", {"fe80::1", "198.51.100.12", "198.51.100.13"}, 1)},
                                    table),
            0);
  // The vector starts with one default element, yet the result holds exactly two guests, so
  // getAuthenticatedGuests replaces the contents rather than appending.
  std::vector<watch_ps::AuthenticatedGuest> guests(1);
  const nlohmann::json doc = guestCredentials({"198.51.100.13", "198.51.100.12"});
  EXPECT_EQ(watch_ps::getAuthenticatedGuests("192.0.2.1", guests, doc, table), 0);
  EXPECT_EQ(describe(guests), (Lines{"g-a 198.51.100.12", "g-b 198.51.100.12"}));

  const std::string tag = "func: getAuthenticatedGuests";
  Lines lines;
  for (const std::string& line : install.lines()) {
    // Lines from the credential lookup carry the same function tag and are filtered out, so only
    // the selection steps are compared.
    if (line.find(tag) != std::string::npos && line.find("getAuthInfoByIpadrs") == std::string::npos) {
      lines.push_back(line);
    }
  }
  EXPECT_EQ(lines, (Lines{
                       "TRACE " + tag + " start. hostIPAddress = 192.0.2.1",
                       "DEBUG " + tag + " Searching host in vctEsxiVmlist. Total hosts = 1",
                       "DEBUG " + tag + " Host found. Guest count = 5",
                       "DEBUG " + tag + " Processing powered-on guest. GUID = g-a, IP count = 2",
                       "DEBUG " + tag + " Checking IP address: 198.51.100.11",
                       "DEBUG " + tag + " IP address not found in auth info: 198.51.100.11",
                       "DEBUG " + tag + " Checking IP address: 198.51.100.12",
                       "DEBUG " + tag + " IP address found in auth info: 198.51.100.12",
                       "DEBUG " + tag + " Adding authenticated guest to list. GUID = g-a, IP = 198.51.100.12",
                       "DEBUG " + tag + " Processing powered-on guest. GUID = g-none, IP count = 1",
                       "DEBUG " + tag + " Checking IP address: 198.51.100.99",
                       "DEBUG " + tag + " IP address not found in auth info: 198.51.100.99",
                       "DEBUG " + tag + " No authenticated IP found for guest: g-none",
                       "DEBUG " + tag + " Processing powered-on guest. GUID = g-b, IP count = 3",
                       "DEBUG " + tag + " Checking IP address: fe80::1",
                       "DEBUG " + tag + " IP address not found in auth info: fe80::1",
                       "DEBUG " + tag + " Checking IP address: 198.51.100.12",
                       "DEBUG " + tag + " IP address found in auth info: 198.51.100.12",
                       "DEBUG " + tag + " Adding authenticated guest to list. GUID = g-b, IP = 198.51.100.12",
                       "TRACE " + tag + " end. Found 2 authenticated guests for host: 192.0.2.1",
                   }));
}

TEST_F(VmListTable, AnUnknownHostHasNoGuests) {
  ASSERT_EQ(watch_ps::setVmListData(host("192.0.2.1", "guid-1"), {tableVm("g-a", {"198.51.100.11"}, 1)}, table), 0);
  // Two stale elements are cleared even when the host is unknown, and the call still returns 0.
  std::vector<watch_ps::AuthenticatedGuest> guests(2);
  EXPECT_EQ(watch_ps::getAuthenticatedGuests("192.0.2.10", guests, guestCredentials({"198.51.100.11"}), table), 0);
  EXPECT_TRUE(guests.empty());
  EXPECT_TRUE(install.logged("TRACE func: getAuthenticatedGuests end. Found 0 authenticated guests for host: "
                             "192.0.2.10"));
  // The absence of the host-found line shows the search stopped at the host lookup.
  EXPECT_FALSE(install.logged("DEBUG func: getAuthenticatedGuests Host found. Guest count = 1"));
}

TEST_F(VmListTable, AHostHandledTwiceIsReadFromItsFirstEntry) {
  ASSERT_EQ(watch_ps::setVmListData(host("192.0.2.1", "guid-1"), {tableVm("g-first", {"198.51.100.11"}, 1)}, table), 0);
  ASSERT_EQ(watch_ps::setVmListData(host("192.0.2.1", "guid-1"), {tableVm("g-second", {"198.51.100.11"}, 1)}, table), 0);
  {
    const com::ComSemapho::Lock lock = watch_ps::lockVmList("test");
    // The second call appends a second entry for the same host rather than replacing the first.
    EXPECT_EQ(table.size(lock), 2u);
  }
  std::vector<watch_ps::AuthenticatedGuest> guests;
  // Only the first entry for the host is read, so g-second is never considered.
  EXPECT_EQ(watch_ps::getAuthenticatedGuests("192.0.2.1", guests, guestCredentials({"198.51.100.11"}), table), 0);
  EXPECT_EQ(describe(guests), Lines{"g-first 198.51.100.11"});
}

}  // namespace
