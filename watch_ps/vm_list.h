#pragma once
// The VM list of a DAILY run: the dummyData item prints each ESXi host's VMs
// (Id, PersistentId, PowerState) and the guest data VMware Tools report (VmId,
// IPAddress, GuestFamily) as two format-list blocks; getVmlist turns that text
// into one VmInfo per VM, setVmListData keeps a host's records in the
// process-wide table, and the guest phase and the check batch read them back.
//
// The table is shared by the VM-list workers (which append) and by later
// readers, and a worker that outlived its phase's wait may still append while
// the guest phase reads: every access holds the machine-wide VMLIST_SEMAPHO,
// whose held lock each table operation asks for.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/rest_records.h"
#include "common/semaphore.h"

namespace watch_ps {

constexpr const char* kVmListSemaphore = "VMLIST_SEMAPHO";
constexpr const char* kDataSeparator = "[data-separator]";

// One virtual machine of one host.
struct VmInfo {
  std::vector<std::string> guestIPAddress;  // in PowerCLI's order, without braces or white space
  std::string guestGuid;                    // PersistentId: names the guest's work folder and archive
  std::string powerState;                   // "PoweredOn", ...
  std::string guestFamily;                  // "windowsGuest", ...
  // 1 when the guest can be collected: it has addresses, is exactly
  // "PoweredOn" and "windowsGuest", and its PersistentId is a safe word
  // without "_" (it names folders and markers split at "_"); else 0.
  int enable = 0;
};

// The VM list of one host, in the order of the output's first block.
struct EsxiHostVmList {
  std::string hostIpAddress;
  std::string hostGuid;
  std::vector<VmInfo> vmList;
};

// A powered-on guest of a host with the first of its addresses that has a
// credential entry.
struct AuthenticatedGuest {
  std::string guestGuid;
  std::string ipAddress;
};

// The VM lists read in this run, one entry per host whose list was read (a
// host handled twice has two; readers use the first). Only ever appended to.
// Every operation takes the held VMLIST_SEMAPHO lock (lockVmList) so that no
// caller can reach the entries without it; an empty lock reaches nothing.
class EsxiVmListTable {
 public:
  // Appends the entry; false (nothing appended) with an empty lock.
  bool append(const com::ComSemapho::Lock& held, EsxiHostVmList entry);
  // A copy of the first entry whose hostIpAddress is the address (whole text);
  // false when there is none or the lock is empty.
  bool findFirst(const com::ComSemapho::Lock& held, const std::string& hostIpAddress, EsxiHostVmList& entry) const;
  // The number of entries (0 with an empty lock).
  std::size_t size(const com::ComSemapho::Lock& held) const;

 private:
  std::vector<EsxiHostVmList> entries_;
};

// The process's table: empty at start, filled by the VM-list phase, read by
// the guest phase and the check batch; never cleared.
extern EsxiVmListTable vctEsxiVmlist;

// Takes VMLIST_SEMAPHO: up to four openWait tries (ten seconds each), with
// "ComSemapho::openWait error. object:VMLIST_SEMAPHO" after each failed one
// and, after the fourth, function's "  retry-out!. retrycnt : 3" (ERROR).
// An empty lock when it was not taken.
com::ComSemapho::Lock lockVmList(const char* function);

// Reads line index of a format-list output: the line itself, and when it is a
// key line (a non-blank first character and a ": ") the text of the
// continuation lines that follow (lines beginning with a blank) from the
// key line's value column on, appended without separator; count is the
// number of continuation lines passed over. 0, or 1 (value empty) when index
// is past the last line.
int parseFormatList(const std::vector<std::string>& lines, std::size_t index, int& count, std::string& value);

// Appends the VMs of one dummyData output (line ends LF) that have a guest
// record, in the order of the first block. 0, or 1 after a WARN when the text
// does not have two blocks with at least one record each. Works on the text
// without recursion, so any size or line length fits a worker's stack.
int getVmlist(const std::string& output, std::vector<VmInfo>& vms);

// Appends {host ipAddr, host guid, vms} to table under VMLIST_SEMAPHO. 0, or 1
// when the semaphore was not taken (nothing appended).
int setVmListData(const com::ComponentInfo& host, std::vector<VmInfo> vms, EsxiVmListTable& table = vctEsxiVmlist);

// The enabled, powered-on guests of the host's first entry that have an
// address with a credential entry in doc, each with the first such address,
// in list order; result is emptied first. Nothing for a host without entry
// or when VMLIST_SEMAPHO cannot be taken. Always 0.
int getAuthenticatedGuests(const std::string& hostIpAddress, std::vector<AuthenticatedGuest>& result,
                           const nlohmann::json& doc, const EsxiVmListTable& table = vctEsxiVmlist);

}  // namespace watch_ps
