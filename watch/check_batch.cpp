/*
 * Maps a component group to the type word of the check batch and runs that batch once per target
 * that has a type word. Each run gets the address, type word, start time, guid and power state.
 * Only OS-group targets query their power state; the others pass the unknown state.
 */
#include "watch/check_batch.h"

#include "common/command_runner.h"
#include "common/host_power.h"
#include "common/log.h"

namespace watch {

namespace {

struct TypeRow {
  int group;
  const char* word;
};

// Groups absent from this table get nullptr from targetTypeWord and are skipped by checkLogFiles.
constexpr TypeRow kTypeWords[] = {
    {com::kGroupOs, "ESXi"},
    {com::kGroupBmc, "BMC"},
    {com::kGroupIlo, "iLO"},
};

}  // namespace

const char* targetTypeWord(int group) {
  for (const TypeRow& row : kTypeWords) {
    if (row.group == group) return row.word;
  }
  return nullptr;
}

plat::Command checkBatchCommand(const com::ComponentInfo& target, const std::string& type,
                                const std::string& startTime, const std::string& powerState) {
  return plat::Command{kCheckBatch, {target.ipAddr, type, startTime, target.guid, powerState}};
}

int checkLogFiles(const std::vector<com::ComponentInfo>& components, const std::string& startTime) {
  com::writeLog(com::kLogTrace, "checkLogFiles start.");
  for (const com::ComponentInfo& target : components) {
    const char* type = targetTypeWord(target.group);
    if (type == nullptr) continue;
    std::string powerState = com::kPowerStateUnknown;
    // Only an ESXi address has a power state of its own to report.
    if (target.group == com::kGroupOs) {
      const int status = com::getHostPowerInfo(target, powerState);
      if (status != 0) {
        com::writeLog(com::kLogWarn, "getHostPowerInfo failed!! ret = " + std::to_string(status));
        // Resetting after a failure keeps a partly written value from reaching the batch.
        powerState = com::kPowerStateUnknown;
      }
    }
    const plat::Command command = checkBatchCommand(target, type, startTime, powerState);
    const int status = com::execSystemCommandAndWait(command);
    // The Windows command line is built only for the log lines; execution uses the Command itself.
    const std::string shown = plat::windowsCommandLine(command);
    if (status != 0) {
      com::writeLog(com::kLogError, "Log check process was failed.(" + shown + ") status=" + std::to_string(status));
    } else {
      com::writeLog(com::kLogTrace, "Log check process completed.(" + shown + ")");
    }
  }
  // Always 0: a failed batch is logged and the loop moves on to the next target.
  return 0;
}

}  // namespace watch
