#pragma once
// dummyData output as PowerCLI prints it (line ends already LF, as the
// runner hands it over): the connect banner, block 1 with the VMs' Id,
// PersistentId and PowerState, the "[data-separator]" line, and block 2 with
// the guests' VmId, IPAddress and GuestFamily, each in format-list's layout.
#include <cstddef>
#include <string>
#include <vector>

namespace qaro_test {

// One record of block 1 or 2, with its key column padded as format-list pads it.
std::string vmRecord(const std::string& id, const std::string& persistentId, const std::string& powerState);
std::string guestRecord(const std::string& vmId, const std::string& ipAddress, const std::string& guestFamily);

// The whole output around the records of each block (records as above,
// joined as they are).
std::string dummyDataOutput(const std::string& vmRecords, const std::string& guestRecords);

// n VMs, every third powered off, each a Windows guest with an IPv4 and an
// IPv6 address (198.51.100.0/24 and 2001:db8::/32), their PersistentIds
// "5012a3b4-0000-4000-8000-" and the VM's number in twelve digits.
std::string manyVmsOutput(std::size_t n);

// The value column of block 2 (after "IPAddress   : "), where format-list
// continues a wrapped value.
constexpr std::size_t kGuestValueColumn = 14;

}  // namespace qaro_test
