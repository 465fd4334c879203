#pragma once
// The worker body of QARO_WATCH_PS and the table of what its workers do per
// host in each collection phase.
#include <array>
#include <cstddef>

#include <nlohmann/json.hpp>

#include "common/collect_threads.h"
#include "common/config_table.h"
#include "common/rest_records.h"
#include "watch_ps/guest_phase.h"
#include "watch_ps/powercli_collect.h"

namespace watch_ps {

// The phases, passed to the workers as their collectMode.
enum : int {
  kModeHostInfo = 1,  // PowerCLI: host information (weekly items)
  kModeVmList = 2,    // PowerCLI: VM list (daily items)
  kModeGuests = 3,    // PowerShell remoting: the guests of each host
};

// Collects one host. credential is the host's own entry with its password
// decrypted into "password_plane", or the whole credential document where
// the phase reaches the guests; collectClass is the PowerCLI items' class.
using CollectFunction = void (*)(const com::ComponentInfo& host, const char* startTime,
                                 const nlohmann::json& credential, int collectClass);

struct CollectPhase {
  int collectMode;
  int collectClass;     // the item table's class of the phase's PowerCLI items; 0 where there are none
  bool hostCredential;  // the function gets the host's own decrypted entry, else the whole document
  CollectFunction collect;
};

constexpr std::size_t kCollectPhaseCount = 3;
using CollectPhaseTable = std::array<CollectPhase, kCollectPhaseCount>;

// The guest phase's result is only logged: a worker goes on with its next host.
inline void collectGuestsOfHost(const com::ComponentInfo& host, const char* startTime,
                                const nlohmann::json& credential, int /*collectClass*/) {
  collectLogPowerShell(host, startTime, credential);
}

// A phase whose row has no function collects nothing: its workers go through
// their hosts and do nothing for them.
constexpr CollectPhaseTable kCollectPhases = {{
    {kModeHostInfo, com::kClassWeekly, true, collectPowerCliItems},
    {kModeVmList, com::kClassDaily, true, collectPowerCliItems},
    {kModeGuests, 0, false, collectGuestsOfHost},
}};

// The worker thread's body: collectHosts over the program's table. A null
// param ends the worker at once.
void startEsxiCollectCmds(com::CollectThreadParam* param);

// Calls the phase's function for each host of the worker's share, in order.
// Where the function takes the host's own credential, a host without a
// usable entry, whose password does not decrypt, or whose user or password
// is not UTF-8 is passed over and the next one collected.
void collectHosts(const com::CollectThreadParam& param, const CollectPhaseTable& phases);

}  // namespace watch_ps
