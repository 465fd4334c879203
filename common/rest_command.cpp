#include "common/rest_command.h"

#include "common/command_runner.h"
#include "common/log.h"
#include "common/rest_arguments.h"
#include "common/rest_session.h"

namespace com {

namespace {

// The arguments leave out word 0, the program's path.
constexpr size_t kSessionArgument = kRestSessionIdWord - 1;

plat::Command baseCommand(const std::string& kind) {
  static_assert(kRestKindWord == 1 && kRestPortWord == 2 && kRestHttpsWord == 3 && kRestSessionIdWord == 4,
                "the command is built in the order the client reads it");
  return plat::Command{kRestClientProgram, {kind, gRestPort, std::to_string(gRestIsHttps)}};
}

// Masks by position, never by searching the text: a session id such as "1"
// must not hide the http/https flag or a job id that happens to contain it.
std::string shownWithMaskedSession(const plat::Command& command) {
  plat::Command shown = command;
  if (shown.args.size() > kSessionArgument) shown.args[kSessionArgument] = kSessionIdMask;
  return plat::windowsCommandLine(shown);
}

void logExecute(const RestCommand& rest) {
  writeLog(kLogTrace, "Execute \"" + rest.shown + "\" command.");
}

}  // namespace

RestCommand restCommand(const std::string& kind, const std::vector<std::string>& words) {
  RestCommand rest;
  rest.command = baseCommand(kind);
  rest.command.args.push_back(gSessionId);
  rest.command.args.insert(rest.command.args.end(), words.begin(), words.end());
  rest.shown = shownWithMaskedSession(rest.command);
  return rest;
}

RestCommand restCommandWithoutSession(const std::string& kind) {
  RestCommand rest;
  rest.command = baseCommand(kind);
  rest.shown = plat::windowsCommandLine(rest.command);
  return rest;
}

int runRestPiped(const RestCommand& rest, std::string& output) {
  logExecute(rest);
  return pipeCommandProcess(rest.command, output);
}

int runRestAndWait(const RestCommand& rest) {
  logExecute(rest);
  return execSystemCommandAndWait(rest.command, rest.shown);
}

int startRestDetached(const RestCommand& rest) {
  logExecute(rest);
  return execCommandProcessNowait(rest.command, rest.shown);
}

}  // namespace com
