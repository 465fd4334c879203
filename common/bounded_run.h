#pragma once
// A PowerShell command run once with a deadline, for the short steps whose
// printed text the caller needs (the program identity's new GUID, the WinRM
// service's state): unlike the pipe runner, a command that hangs cannot keep
// the caller for ever.
#include <string>

#include "common/child_command.h"

namespace com {

// Which of PowerShell's streams the caller gets.
enum class PsStreams {
  kOutput,             // standard output alone (a value the caller reads whole)
  kOutputThenErrors,   // standard output, then the error stream's text
};

// Runs the command once: standard input NUL, standard output and error into
// work files in workDir (removed again), its environment for it alone.
// output receives the text as PowerShell's text is read (appended, UTF-8, LF
// line ends; see PsWorkFiles), the streams as asked. Returns the exit
// status; -1 when the work files cannot be made, the command cannot start or
// its text cannot be read back, or when it has not ended after timeoutSeconds
// (nominal, com::Clock; negative counts as 0): then its whole process tree is
// ended and output is left as it was. A WARN line says why, naming the
// command by its shown text.
int runBoundedCommand(const ChildCommand& command, const std::string& workDir, int timeoutSeconds, PsStreams streams,
                      std::string& output);

}  // namespace com
