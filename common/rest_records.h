#pragma once
// The records that carry the managed servers and their collection jobs
// through a collector run: one ComponentInfo per managed address (made by the
// list step, completed by the settings check) and one CollectRequest per
// collection job issued for it.
#include <string>
#include <vector>

namespace com {

// jobStatus values of a CollectRequest.
enum : int {
  kJobRequested = 1,  // accepted; not yet seen finished ("Waiting" or "Running")
  kJobCompleted = 2,  // the status answer said "Completed"; result still to fetch
  kJobResponded = 3,  // the result command has been run (final)
  kJobExecError = 4,  // the job failed on the server or its status cannot be had (final)
};

// ComponentInfo::group values (compared with the item table's target).
enum : int {
  kGroupNone = 0,
  kGroupOs = 1,   // operating-system or ESXi address
  kGroupBmc = 2,
  kGroupIlo = 3,
};

struct CollectRequest {
  std::string request_name;  // the processing kind requested ("res-cpu", "log-sel", ...)
  std::string job_id;        // the answer's url without "/plaxor/api/job/"; at least 8 characters
  int jobStatus = kJobRequested;
  // The round in which the job was requested. A job still running at the end
  // of its round is fetched in a later one, and its result file keeps this
  // round's number so that it cannot overwrite the later round's own result.
  int round = 0;
};

struct ComponentInfo {
  std::string ipAddr;  // the registered BMC or OS address; also the semaphore's name
  std::string guid;
  int group = kGroupNone;
  int isOther = 0;          // 1 when matched through the second-BMC pair
  int isAuthenticated = 0;  // 1 when the credential file has an entry for ipAddr
  std::vector<CollectRequest> requests;  // in request order; only appended to
  int raidValid = 0;        // 1 when RAID information may be collected
};

}  // namespace com
