#pragma once
// A command run once with a deadline, for the short steps whose printed text
// the caller needs (the program identity's new GUID from PowerShell): unlike
// the pipe runner, a command that hangs cannot keep the caller for ever.
#include <string>

#include "common/child_command.h"

namespace com {

// "<dir>\stdouttmp_<process id>_<thread id>_<n>.dat": a work file for one
// call, shared with no other call of any process, thread or time.
std::string childWorkFileName(const std::string& dir);

// Runs the command once: standard input NUL, standard output and error into
// a work file in workDir (removed again), its environment for it alone.
// output receives the text as the pipe runner gives it (appended, CR LF as
// LF). Returns the exit status; -1 when the work file cannot be made, the
// command cannot start or its text cannot be read back, or when it has not
// ended after timeoutSeconds (nominal, com::Clock; negative counts as 0):
// then its whole process tree is ended and output is left as it was. A WARN
// line says why, naming the command by its shown text.
int runBoundedCommand(const ChildCommand& command, const std::string& workDir, int timeoutSeconds,
                      std::string& output);

}  // namespace com
