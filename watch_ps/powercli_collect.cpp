#include "watch_ps/powercli_collect.h"

#include <cstring>
#include <vector>

#include "common/config_table.h"
#include "common/log.h"
#include "common/ps_script.h"
#include "common/safe_word.h"
#include "common/semaphore.h"
#include "plat/fs.h"
#include "watch_ps/auth_info.h"
#include "watch_ps/cmd_timeouts.h"
#include "watch_ps/dir_helpers.h"
#include "watch_ps/func_log.h"
#include "watch_ps/output_mask.h"
#include "watch_ps/powershell_error.h"
#include "watch_ps/process_runner.h"
#include "watch_ps/thread_text.h"
#include "watch_ps/vm_list.h"

namespace watch_ps {

using nlohmann::json;

namespace {

constexpr const char* kCollectFunction = "collectLogPowerCLI";
constexpr const char* kVmListItem = "dummyData";
constexpr int kSemaphoreTries = 4;
constexpr int kRunnerRetries = -1;  // the runner's default: three more attempts after a time-out
constexpr const char* kConnectFrame =
    "Connect-VIServer -Server %server% -User %user% -Password %password% -force;";
constexpr const char* kDisconnectFrame = ";Disconnect-VIServer -Server %server% -Confirm:$False;";

bool runsForClass(const com::ConfigItem& row, int collectClass) {
  return row.target == com::kTargetEsxiHost && row.collectClass == collectClass && row.value >= 1;
}

std::string credentialText(const json& credential, const char* key) {
  const auto found = credential.find(key);
  return found != credential.end() && found->is_string() ? found->get<std::string>() : std::string();
}

bool hasTextMember(const json& credential, const char* key) {
  return credential.is_object() && credential.contains(key) && credential.at(key).is_string();
}

// The semaphore of the host's address, four tries; an empty lock after the
// last (ERROR lines as the system writes them).
com::ComSemapho::Lock takeHostSemaphore(const std::string& address) {
  for (int tries = 0; tries < kSemaphoreTries; ++tries) {
    com::ComSemapho::Lock lock = com::ComSemapho::openWait(address);
    if (lock) return lock;
    com::writeLog(com::kLogError, "ComSemapho::openWait error. object:" + address);
  }
  com::writeLog(com::kLogError, "ComSemapho::openWait RetryOut. object:" + address);
  return com::ComSemapho::Lock();
}

// The copy items: a file-system copy that overwrites and fails on a missing
// source. The log keeps the command line the system ran for it (cmd's copy,
// which would put the guid on a command line for cmd to parse). A guid that
// is not a safe word names no folder of curr, so nothing is copied for it.
void copyResultFile(const PowerCliCommand& row, const com::ComponentInfo& host, const char* startTime) {
  const std::string from = powerCliResultFile(host.guid, row.copyFrom, startTime);
  const std::string to = powerCliResultFile(host.guid, row.item, startTime);
  const int status = com::isSafeArchiveWord(host.guid) ? plat::copyFile(from, to) : 1;
  com::writeLog(com::kLogDebug, "CreateProcess copy /y " + from + " " + to + ". result=" + std::to_string(status) + ".");
  if (status != 0) com::writeLog(com::kLogWarn, "Copy file access error may occured!!");
}

// The VM-list item's output: shown masked, parsed unmasked, kept for the
// guest phase.
void storeVmList(const com::ComponentInfo& host, const std::string& output, const json& credential,
                 size_t position) {
  const std::string masked = maskOutput(
      output, {host.ipAddr, credentialText(credential, "user"), credentialText(credential, "password_plane")});
  writeFuncLog(com::kLogDebug, kCollectFunction, " strCmdResult = " + masked);
  std::vector<VmInfo> vms;
  if (getVmlist(output, vms) != 0) {
    writeFuncLog(com::kLogError, kCollectFunction, " getVmlist() error. cfcnt:" + std::to_string(position));
    return;
  }
  if (setVmListData(host, vms) != 0) {
    writeFuncLog(com::kLogError, kCollectFunction, " setVmListData() error. cfcnt:" + std::to_string(position));
  }
}

// One scripted item under the host's semaphore. false when the semaphore
// could not be taken.
bool runScriptedItem(const PowerCliCommand& row, size_t position, const com::ComponentInfo& host,
                     const char* startTime, const json& credential) {
  com::ChildCommand command;
  if (makePowerCliCmdStr(row, host, startTime, command, credential) != 0) return true;
  com::ComSemapho::Lock lock = takeHostSemaphore(host.ipAddr);
  if (!lock) return false;
  std::string output;
  const int status = rmtCmdExec(command, output, host.guid, gCmdTimeout_PowerCLI, kRunnerRetries);
  const uint64_t handle = lock.handleValue();
  lock.release();
  writeFuncLog(com::kLogDebug, kCollectFunction,
               threadIdText() + " Semapho(" + host.ipAddr + ") = " + std::to_string(handle) + " release!");
  if (status != 0) {
    writeFuncLog(com::kLogError, kCollectFunction, " rmtCmdExec() error. cfcnt:" + std::to_string(position));
    return true;
  }
  if (checkPowerShellErr(output)) {
    writeFuncLog(com::kLogError, kCollectFunction, "  checkPowerShellErr() error!! ");
    return true;
  }
  if (std::strcmp(row.item, kVmListItem) == 0) storeVmList(host, output, credential, position);
  return true;
}

}  // namespace

std::string powerCliResultFile(const std::string& guid, const std::string& item, const std::string& startTime) {
  return "curr\\" + guid + "\\" + item + "_" + startTime + "_1_esxi.log";
}

int makePowerCliCmdStr(const PowerCliCommand& row, const com::ComponentInfo& host, const char* startTime,
                       com::ChildCommand& command, const json& credential) {
  const char* const name = "makePowerCliCmdStr";
  writeStartLog(name);
  // The address and the guid reach a script and a folder name: only their
  // strict forms do.
  if (row.command[0] == '\0' || !isDottedAddress(host.ipAddr) || !com::isSafeArchiveWord(host.guid) || !hasTextMember(credential, "user") ||
      !hasTextMember(credential, "password_plane")) {
    writeFuncLog(com::kLogError, name, " no script, or address, guid or credential unusable; item skipped.");
    return 1;
  }
  if (makeDir("curr\\" + host.guid) != 0) return 1;
  const com::PsScript script = com::PsScript(std::string(kConnectFrame) + row.command + kDisconnectFrame)
                                   .address("%server%", host.ipAddr)
                                   .user("%user%", credential.at("user").get<std::string>())
                                   .password("%password%", credential.at("password_plane").get<std::string>())
                                   .literal(kLogNamePlaceholder, powerCliResultFile(host.guid, row.item, startTime));
  if (!script.toCommand(command)) {
    writeFuncLog(com::kLogError, name, " a value cannot stand in the script; item skipped.");
    return 1;
  }
  writeEndLog(name);
  return 0;
}

int collectLogPowerCLI(const com::ComponentInfo& host, const char* startTime, const json& credential,
                       int collectClass) {
  writeStartLog(kCollectFunction);
  writeFuncLog(com::kLogDebug, kCollectFunction, threadIdText() + " Semapho(" + host.ipAddr + ") = 0");
  for (size_t position = 0; position < com::kConfigItemCount; ++position) {
    const com::ConfigItem& item = com::gConfigTable[position];
    if (!runsForClass(item, collectClass)) continue;
    const PowerCliCommand* row = findPowerCliCommand(item.restKind);
    if (row == nullptr) continue;
    if (row->command[0] == '\0') {
      copyResultFile(*row, host, startTime);
    } else if (!runScriptedItem(*row, position, host, startTime, credential)) {
      return 1;
    }
  }
  return 0;
}

void collectPowerCliItems(const com::ComponentInfo& host, const char* startTime, const json& credential,
                          int collectClass) {
  collectLogPowerCLI(host, startTime, credential, collectClass);
}

}  // namespace watch_ps
