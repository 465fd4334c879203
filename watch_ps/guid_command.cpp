/*
 * Builds the new-GUID script into a child command and runs it once, bounded in time, in the temp
 * folder, keeping standard output only.
 */
#include "watch_ps/guid_command.h"

#include "common/bounded_run.h"
#include "common/ps_script.h"

namespace watch_ps {

int runNewGuidCommand(int timeoutSeconds, std::string& output) {
  com::ChildCommand command;
  com::PsScript(kNewGuidScript).toCommand(command);
  return com::runBoundedCommand(command, "temp", timeoutSeconds, com::PsStreams::kOutput, output);
}

}  // namespace watch_ps
