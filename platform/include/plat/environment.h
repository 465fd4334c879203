#pragma once
// Environment, command line and standard streams.
#include <string>
#include <vector>

namespace plat {

// False when the variable is not set.
bool getEnvironment(const std::string& name, std::string& value);
// Sets or removes a variable of this process; children started later inherit
// it. Windows: SetEnvironmentVariableW. POSIX: setenv/unsetenv.
bool setEnvironment(const std::string& name, const std::string& value);
bool unsetEnvironment(const std::string& name);
// The program's arguments as UTF-8, argv[0] included. Windows: from the wide
// command line (GetCommandLineW, CommandLineToArgvW), so any text arrives
// intact; POSIX: argv as is.
std::vector<std::string> utf8Arguments(int argc, char** argv);
// Standard output takes bytes unchanged (no LF to CR LF, no code-page change),
// for texts that must reach the console as exact bytes.
void setStdoutBinary();
// The calling thread's id, as the system numbers it.
unsigned long currentThreadId();
// This process's id.
unsigned long currentProcessId();

}  // namespace plat
