/*
 * Keeps the process-wide VM-list table and the two operations on it. setVmListData appends one
 * host's records, and getAuthenticatedGuests copies a host's first entry out and picks the guests
 * that have an address with a credential entry. Both take VMLIST_SEMAPHO through lockVmList, which
 * retries openWait, and pass that lock to the table, which does nothing with an empty lock.
 */
#include "watch_ps/vm_list.h"

#include <utility>

#include "common/log.h"
#include "watch_ps/auth_info.h"
#include "watch_ps/func_log.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

namespace {

// Four openWait attempts in all; the retry-out line reports 3 because it counts the retries after
// the first try.
constexpr int kVmListTries = 4;

}  // namespace

EsxiVmListTable vctEsxiVmlist;

bool EsxiVmListTable::append(const com::ComSemapho::Lock& held, EsxiHostVmList entry) {
  if (!held.valid()) return false;
  entries_.push_back(std::move(entry));
  return true;
}

bool EsxiVmListTable::findFirst(const com::ComSemapho::Lock& held, const std::string& hostIpAddress,
                                EsxiHostVmList& entry) const {
  if (!held.valid()) return false;
  for (const EsxiHostVmList& candidate : entries_) {
    if (candidate.hostIpAddress == hostIpAddress) {
      // The entry is copied so that the caller can read it after the lock is released, while
      // workers may still be appending.
      entry = candidate;
      return true;
    }
  }
  return false;
}

std::size_t EsxiVmListTable::size(const com::ComSemapho::Lock& held) const {
  return held.valid() ? entries_.size() : 0;
}

com::ComSemapho::Lock lockVmList(const char* function) {
  for (int tries = 0; tries < kVmListTries; ++tries) {
    com::ComSemapho::Lock lock = com::ComSemapho::openWait(kVmListSemaphore);
    if (lock.valid()) return lock;
    // Each failed attempt is logged through the general log without the caller's name; only the
    // final retry-out line names the function.
    com::writeLog(com::kLogError, std::string("ComSemapho::openWait error. object:") + kVmListSemaphore);
  }
  writeFuncLog(com::kLogError, function, "  retry-out!. retrycnt : " + std::to_string(kVmListTries - 1));
  return com::ComSemapho::Lock();
}

int setVmListData(const com::ComponentInfo& host, std::vector<VmInfo> vms, EsxiVmListTable& table) {
  const char* const kFunction = "setVmListData";
  writeStartLog(kFunction);
  int result = 1;
  {
    com::ComSemapho::Lock lock = lockVmList(kFunction);
    if (lock.valid()) {
      const std::string handle = std::to_string(lock.handleValue());
      writeFuncLog(com::kLogDebug, kFunction, threadIdText() + " Semapho(" + kVmListSemaphore + ") = " + handle);
      table.append(lock, EsxiHostVmList{host.ipAddr, host.guid, std::move(vms)});
      // The lock is released explicitly so that the debug line after it reports a release that has
      // already happened.
      lock.release();
      writeFuncLog(com::kLogDebug, kFunction,
                   threadIdText() + " Semapho(" + kVmListSemaphore + ") = " + handle + " release!");
      result = 0;
    }
  }
  writeEndLog(kFunction);
  return result;
}

int getAuthenticatedGuests(const std::string& hostIpAddress, std::vector<AuthenticatedGuest>& result,
                           const nlohmann::json& doc, const EsxiVmListTable& table) {
  const char* const kFunction = "getAuthenticatedGuests";
  writeFuncLog(com::kLogTrace, kFunction, " start. hostIPAddress = " + hostIpAddress);
  result.clear();
  EsxiHostVmList entry;
  bool found = false;
  {
    // The lock lives only in this block: the entry is copied out under it, and the guest scan and
    // credential lookups below run without VMLIST_SEMAPHO. With an empty lock, size reports 0 and
    // findFirst returns false, so the host counts as absent.
    const com::ComSemapho::Lock lock = lockVmList(kFunction);
    writeFuncLog(com::kLogDebug, kFunction,
                 " Searching host in vctEsxiVmlist. Total hosts = " + std::to_string(table.size(lock)));
    found = table.findFirst(lock, hostIpAddress, entry);
  }
  if (found) {
    writeFuncLog(com::kLogDebug, kFunction, " Host found. Guest count = " + std::to_string(entry.vmList.size()));
    for (const VmInfo& vm : entry.vmList) {
      if (vm.enable == 0 || vm.powerState != "PoweredOn") continue;
      writeFuncLog(com::kLogDebug, kFunction,
                   " Processing powered-on guest. GUID = " + vm.guestGuid +
                       ", IP count = " + std::to_string(vm.guestIPAddress.size()));
      const std::string* taken = nullptr;
      for (const std::string& address : vm.guestIPAddress) {
        writeFuncLog(com::kLogDebug, kFunction, " Checking IP address: " + address);
        int index = 0;
        if (getAuthInfoByIpadrs(doc, address, index) == 0) {
          writeFuncLog(com::kLogDebug, kFunction, " IP address found in auth info: " + address);
          taken = &address;
          break;
        }
        writeFuncLog(com::kLogDebug, kFunction, " IP address not found in auth info: " + address);
      }
      if (taken == nullptr) {
        writeFuncLog(com::kLogDebug, kFunction, " No authenticated IP found for guest: " + vm.guestGuid);
        continue;
      }
      writeFuncLog(com::kLogDebug, kFunction,
                   " Adding authenticated guest to list. GUID = " + vm.guestGuid + ", IP = " + *taken);
      result.push_back(AuthenticatedGuest{vm.guestGuid, *taken});
    }
  }
  writeFuncLog(com::kLogTrace, kFunction,
               " end. Found " + std::to_string(result.size()) + " authenticated guests for host: " + hostIpAddress);
  return 0;
}

}  // namespace watch_ps
