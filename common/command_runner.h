#pragma once
// The three command runners that every program uses to start other programs
// (the REST client, batch files, system commands). A command is a program
// and its arguments; the platform layer renders it, so no caller quotes.
// Log lines show the Windows form of the command on both builds.
#include <string>

#include "plat/process.h"

namespace com {

// Runs the command, appends everything it writes on standard output to output
// (CR LF as LF) and returns its exit status; -1 when the pipe could not be
// opened or read (WARN line), or when a batch-file word is unsafe (ERROR line,
// nothing runs). Standard error goes to ours, standard input is ours.
int pipeCommandProcess(const plat::Command& command, std::string& output);

// As pipeCommandProcess, but standard error is captured together with
// standard output, and the child reads end of file on its standard input: a
// program that asks a question fails at once instead of waiting for an answer.
int pipeCommandProcessCombined(const plat::Command& command, std::string& output);

// Runs the command with our console and waits for it. Returns its exit status
// unchanged; a start that failed returns the system's code, and an unsafe
// batch-file word returns 1 (ERROR line, nothing runs): never 0 for a failure.
int execSystemCommandAndWait(const plat::Command& command);
// The same, with the text that log lines show in place of the command (a
// command line with its secrets masked).
int execSystemCommandAndWait(const plat::Command& command, const std::string& shownCommand);

// Starts the command detached and without a window, not waited for.
// 0 started; 1 not (WARN line with the system's code, or ERROR line for an
// unsafe batch-file word). The process handles are closed inside.
int execCommandProcessNowait(const plat::Command& command);
int execCommandProcessNowait(const plat::Command& command, const std::string& shownCommand);

}  // namespace com
