#include "watch_ps/guest_phase.h"

#include <string>

#include "common/log.h"
#include "watch_ps/auth_info.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guest_command.h"
#include "watch_ps/guest_copy_back.h"
#include "watch_ps/guest_gather.h"
#include "watch_ps/guest_markers.h"
#include "watch_ps/guest_queries.h"
#include "watch_ps/thread_text.h"
#include "watch_ps/unshown_answer.h"
#include "watch_ps/winrm_operation.h"

namespace watch_ps {

namespace {

constexpr const char* kFunction = "collectLogPowerShell";

void phaseLog(int level, const std::string& text) { writeFuncLog(level, kFunction, threadIdText() + text); }

std::string guestText(const VmInfo& vm) { return " Guest OS uuid(PersistentId) = " + vm.guestGuid; }

// The guest's credential entry with its password decrypted, whole, into
// "password_plane" (this copy only); false when the guest has no address
// with an entry or the password does not decrypt.
bool guestEntry(const nlohmann::json& authInfo, const VmInfo& vm, nlohmann::json& entry, std::string& address) {
  int index = -1;
  for (const std::string& candidate : vm.guestIPAddress) {
    if (getAuthInfoByIpadrs(authInfo, candidate, index) == 0) {
      phaseLog(com::kLogInfo, " The credentials have a guest OS IP address. guestIPAddress = " + candidate);
      address = candidate;
      break;
    }
    index = -1;
    phaseLog(com::kLogDebug, " The credentials did not have a guest OS IP address. guestIPAddress = " + candidate);
  }
  if (index < 0) {
    phaseLog(com::kLogInfo, " The credentials did not have a guest OS IP address.");
    return false;
  }
  phaseLog(com::kLogDebug, " idx = " + std::to_string(index));
  return decryptedEntry(authInfo, index, entry);
}

// An install path that lost characters to the console's code page names no
// folder of the guest: the guest is marked failed, as a failed gather marks
// it, and left before anything runs there.
bool installPathShown(const com::ComponentInfo& host, const VmInfo& vm, const nlohmann::json& entry,
                      const std::string& installPath) {
  GuestCredential credential;
  if (!readGuestCredential(kFunction, entry, credential)) return false;
  const std::string unshown = unshownAnswerError("install path", installPath, credential);
  if (unshown.empty()) return true;
  phaseLog(com::kLogError, " " + unshown);
  makeUncollectGuestOsLogfile(host, vm.guestGuid);
  return false;
}

void collectGuest(const com::ComponentInfo& host, const nlohmann::json& authInfo, const VmInfo& vm) {
  phaseLog(com::kLogInfo, guestText(vm) + " start.");
  // The guid names folders and markers split at '_': one that cannot is
  // never collected, whatever the list says.
  if (vm.enable == 0 || !isSafeNamePiece(vm.guestGuid)) {
    phaseLog(com::kLogInfo, guestText(vm) + " Skip.");
    return;
  }
  nlohmann::json entry;
  std::string address;
  if (!guestEntry(authInfo, vm, entry, address)) return;
  if (winRmOperation(kWinRmTrustedHost, address) != 0) return;
  std::string agreement;
  if (rmtGetAgreement(agreement, host, entry) != 0 || agreement != "1") return;
  std::string installPath;
  if (rmtGetQaroPath(installPath, host, entry) != 0 || installPath.empty()) return;
  if (!installPathShown(host, vm, entry, installPath)) return;
  bool leftover = false;
  if (rmtChkUncollectedLogFile(host, vm.guestGuid, installPath, entry, leftover) != 0) return;
  if (leftover) {
    phaseLog(com::kLogInfo, " Last time a log existed.");
    if (getGuestOsLogFile(host, vm.guestGuid, installPath, entry) == 1) return;
  }
  if (rmtExecGather(host, vm.guestGuid, installPath, entry) != 0) return;
  if (getGuestOsLogFile(host, vm.guestGuid, installPath, entry) != 0) return;
  phaseLog(com::kLogInfo, guestText(vm) + " normal end.");
}

}  // namespace

int collectLogPowerShell(const com::ComponentInfo& host, const char* /*startTime*/, const nlohmann::json& authInfo,
                         const EsxiVmListTable& table) {
  phaseLog(com::kLogInfo, " start. Host IPAddress = " + host.ipAddr);
  if (const int prepared = winRmOperation(kWinRmService, std::string())) return prepared;
  if (host.isAuthenticated != 0) {
    EsxiHostVmList vms;
    bool found = false;
    {
      const com::ComSemapho::Lock held = lockVmList(kFunction);
      found = table.findFirst(held, host.ipAddr, vms);
    }
    if (!found) {
      phaseLog(com::kLogWarn, " The Host OS IP address does not exist. : " + host.ipAddr);
      return 0;
    }
    for (const VmInfo& vm : vms.vmList) collectGuest(host, authInfo, vm);
  }
  phaseLog(com::kLogInfo, " end. Host IPAddress = " + host.ipAddr);
  return 0;
}

}  // namespace watch_ps
