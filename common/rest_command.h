#pragma once
// Command lines of the REST client mgr_rest_collect. Every REST step starts
// "bin\rest\mgr_rest_collect.exe" with the processing kind, the port, the
// http/https flag and, for every kind but login, the session id, followed by
// the step's own words. Each word is one argument, passed unchanged, so an
// answer, a registry value or a setting can never change the command.
#include <string>
#include <vector>

#include "plat/process.h"

namespace com {

constexpr const char* kRestClientProgram = "bin\\rest\\mgr_rest_collect.exe";
// Shown in place of the session id wherever a REST command reaches the run log.
constexpr const char* kSessionIdMask = "****";

struct RestCommand {
  plat::Command command;  // what runs
  std::string shown;      // the Windows form for the run log, session id masked
};

// kind, gRestPort, gRestIsHttps, gSessionId, then words.
RestCommand restCommand(const std::string& kind, const std::vector<std::string>& words);
// kind, gRestPort, gRestIsHttps: the login, which has no session yet.
RestCommand restCommandWithoutSession(const std::string& kind);

// Each writes the TRACE line "Execute "<shown>" command." and runs the
// command through the runner named.
int runRestPiped(const RestCommand& rest, std::string& output);  // pipeCommandProcess
int runRestAndWait(const RestCommand& rest);                      // execSystemCommandAndWait
int startRestDetached(const RestCommand& rest);                   // execCommandProcessNowait

}  // namespace com
