/*
 * Builds text shaped like the dummyData listing: a fixed connect banner, then the VM records, a
 * "[data-separator]" line and the guest records. In each record the key column is padded to the
 * longest key of its block. manyVmsOutput derives n matching VM and guest pairs from each index.
 */
#include "support/vm_list_output.h"

#include <cstdio>

namespace qaro_test {

namespace {

// The key, blanks up to width, then " : ": "Id" at width 12 becomes "Id", ten blanks and " : ".
std::string padded(const std::string& key, std::size_t width) { return key + std::string(width - key.size(), ' ') + " : "; }

// Zero-padded to twelve digits, so 7 gives "000000000007".
std::string twelveDigits(std::size_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%012zu", number);
  return text;
}

}  // namespace

std::string vmRecord(const std::string& id, const std::string& persistentId, const std::string& powerState) {
  // 12 is the length of "PersistentId", the longest key of block 1.
  return padded("Id", 12) + id + "\n" + padded("PersistentId", 12) + persistentId + "\n" + padded("PowerState", 12) +
         powerState + "\n\n";
}

std::string guestRecord(const std::string& vmId, const std::string& ipAddress, const std::string& guestFamily) {
  // 11 is the length of "GuestFamily", so the values start at column 14, as kGuestValueColumn
  // says.
  return padded("VmId", 11) + vmId + "\n" + padded("IPAddress", 11) + ipAddress + "\n" + padded("GuestFamily", 11) +
         guestFamily + "\n\n";
}

std::string dummyDataOutput(const std::string& vmRecords, const std::string& guestRecords) {
  return "\n"
         "Name                           Port  User\n"
         "----                           ----  ----\n"
         "192.0.2.10                     443   adm\n"
         "\n\n" +
         vmRecords + "\n\n[data-separator]\n\n\n" + guestRecords + "\n\n";
}

std::string manyVmsOutput(std::size_t n) {
  std::string vms;
  std::string guests;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string id = "VirtualMachine-vm-" + std::to_string(1000 + i);
    // i % 3 == 2 powers off i = 2, 5, 8 and so on, one VM in each three.
    vms += vmRecord(id, "5012a3b4-0000-4000-8000-" + twelveDigits(i), i % 3 == 2 ? "PoweredOff" : "PoweredOn");
    // The IPv4 last octet i % 250 + 1 stays between 1 and 250 for any n.
    guests += guestRecord(id,
                          "{198.51.100." + std::to_string(i % 250 + 1) + ", 2001:db8::" + std::to_string(i) + "}",
                          "windowsGuest");
  }
  return dummyDataOutput(vms, guests);
}

}  // namespace qaro_test
