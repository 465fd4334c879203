#pragma once
// The runner for commands that may hang (PowerCLI scripts against an ESXi
// host, PowerShell remoting against a guest): the child's standard output
// and error go to a work file, the child gets a fixed number of seconds, a
// child that overruns is ended with its whole process tree and the command
// is started again, up to a retry limit; then the work files' text is the
// result. The caller builds the PowerShell command and judges the text; its
// exit code is never looked at.
#include <string>
#include <vector>

#include "common/child_command.h"
#include "common/ps_work_files.h"
#include "plat/process.h"

namespace watch_ps {

// One child started by one rmtCmdExec call.
struct ProcessEntry {
  plat::ChildTree child;
  bool waiting = false;          // false once the wait has seen it end (or could not tell)
  unsigned long processId = 0;   // named in the kill line
  unsigned long threadId = 0;    // recorded only
  std::string label = "PowerCLI";  // for host and guest commands alike
};

// Starts the command with standard output and error to the work files, not
// waited for. 0 started, 1 not (ERROR line naming the command by its shown
// text).
int execCommandProcessNowaitWithStdout(const com::ChildCommand& command, plat::ChildTree& child,
                                       com::PsWorkFiles& output);

// Checks every waited-for entry once a (nominal) second until none runs (0)
// or maxWait seconds have passed (4; negative means 300). At the deadline
// each entry is looked at once more, and only those still running count and
// have their tree ended; an entry so ended is seen ended by a later wait.
int waitExecCommandProcessNowaitWithStdout(std::vector<ProcessEntry>& entries, int maxWait);

// Runs the command, each attempt given waitTime seconds, and starts it again
// after a time-out: maxRetryNum more times (3 when negative). Its standard
// output and error go to work files of this call alone in temp\<dir> (made
// when missing; the files are removed when the call ends), shared by its
// attempts, so output receives what every attempt wrote on standard output,
// in order, followed by what they wrote on the error stream (decoded as
// PsWorkFiles reads it), UTF-8 with LF line ends. 0 when an attempt ended in
// time and the text was read, else 1.
int rmtCmdExec(const com::ChildCommand& command, std::string& output, const std::string& dir, int waitTime,
               int maxRetryNum);

}  // namespace watch_ps
