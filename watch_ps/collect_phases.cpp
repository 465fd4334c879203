/*
 * Runs a worker's share of hosts through the phase that its collectMode selects. collectHosts
 * looks the phase up once. Then, for each host, it either hands the phase function the whole
 * credential document or first builds that host's own decrypted entry through hostCredential. A
 * host whose entry cannot be built is skipped, and here only a non-UTF-8 user or password is
 * logged.
 */
#include "watch_ps/collect_phases.h"

#include <string>

#include "common/log.h"
#include "watch_ps/auth_info.h"
#include "watch_ps/func_log.h"
#include "watch_ps/thread_text.h"

namespace watch_ps {

using nlohmann::json;

namespace {

// Every log line of this file uses the worker body's name, including those written from
// collectHosts and hostCredential.
constexpr const char* kFunction = "startEsxiCollectCmds";

const CollectPhase* phaseOf(const CollectPhaseTable& phases, int collectMode) {
  for (const CollectPhase& phase : phases) {
    if (phase.collectMode == collectMode) return &phase;
  }
  return nullptr;
}

// The host's entry of the worker's copy of the document, its password
// decrypted into "password_plane", which lives in this copy only.
bool hostCredential(const json& auth, const com::ComponentInfo& host, json& entry) {
  int index = 0;
  if (getAuthInfoByIpadrs(auth, host.ipAddr, index) != 0) return false;
  if (!decryptedEntry(auth, index, entry)) return false;
  // Both the user and the decrypted password must pass the library's UTF-8 check before they are
  // handed on.
  if (!isUtf8Text(entry.at("user").get<std::string>()) || !isUtf8Text(entry.at("password_plane").get<std::string>())) {
    writeFuncLog(com::kLogError, kFunction, threadIdText() + " user or password is not UTF-8; host skipped.");
    return false;
  }
  return true;
}

}  // namespace

void startEsxiCollectCmds(com::CollectThreadParam* param) {
  writeFuncLog(com::kLogTrace, kFunction, threadIdText());
  if (param == nullptr) return;
  collectHosts(*param, kCollectPhases);
}

void collectHosts(const com::CollectThreadParam& param, const CollectPhaseTable& phases) {
  // A null document becomes {}, so the lookups and phase functions always get an object. The copy
  // belongs to this worker alone.
  const json auth = param.authInfo.is_null() ? json::object() : param.authInfo;
  const CollectPhase* phase = phaseOf(phases, param.collectMode);
  for (const com::ComponentInfo& host : param.components) {
    writeFuncLog(com::kLogDebug, kFunction,
                 threadIdText() + " ipAddrs = " + host.ipAddr + " collectMode = " + std::to_string(param.collectMode));
    // With an unknown mode the phase is null, so each host is still logged but nothing is
    // collected.
    if (phase == nullptr || phase->collect == nullptr) continue;
    if (!phase->hostCredential) {
      phase->collect(host, param.startTime, auth, phase->collectClass);
      continue;
    }
    json entry;
    if (!hostCredential(auth, host, entry)) continue;
    phase->collect(host, param.startTime, entry, phase->collectClass);
  }
}

}  // namespace watch_ps
