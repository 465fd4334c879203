#pragma once
// Starting other programs. A command is a program plus a list of arguments;
// there is no shell between us and the child on either build.
// Windows: CreateProcessW with a command line quoted by the standard
// CommandLineToArgvW rules; batch files (".BAT", ".CMD") run through
// "cmd.exe /C", and since cmd cannot be escaped safely every word of a batch
// line must pass isSafeBatchWord, or nothing runs.
// POSIX: posix_spawn with the argv as is; "bin\\rest\\mgr_rest_collect.exe"
// runs as "bin/rest/mgr_rest_collect", and "NAME.BAT" as "sh NAME.BAT".
// A name without a slash is searched on PATH. Exit statuses are 0 to 255
// there, and a child ended by a signal gives -1.
#include <string>
#include <vector>

namespace plat {

struct Command {
  std::string program;              // as the system writes it: "bin\\rest\\mgr_rest_collect.exe", "watch_check_log.BAT"
  std::vector<std::string> args;    // one element per argument, passed unchanged
};

// The Windows command line of a command, for running (Windows) and for log
// lines (both builds): "cmd.exe /C NAME.BAT a b" for batch files, else the
// program and its arguments quoted by the CommandLineToArgvW rules.
std::string windowsCommandLine(const Command& command);
// Quotes one argument by the CommandLineToArgvW rules ("" for an empty one).
std::string quoteWindowsArgument(const std::string& argument);
bool isBatchFile(const std::string& program);
// Letters, digits and . _ - \ / : { } only, or empty: what cmd passes to a
// batch file as one literal word.
bool isSafeBatchWord(const std::string& word);
// Which word of a batch-file command fails isSafeBatchWord: 0 the batch file
// itself, n the n-th argument; -1 when every word is safe or the program is
// not a batch file. The runners refuse such a command before anything runs,
// with the code 87 (invalid parameter).
int unsafeBatchWordPosition(const Command& command);

enum class ChildInput {
  Inherit,  // the child shares our standard input (console)
  Null,     // the child reads end of file: a question it asks fails at once
};

enum class ChildErrors {
  Inherit,  // the child's standard error goes to ours
  Capture,  // captured together with standard output
};

struct PipedRunOptions {
  ChildInput input = ChildInput::Inherit;
  ChildErrors errors = ChildErrors::Inherit;
};

// Why a piped run gave -1, for the caller's message.
struct PipeFailure {
  bool whileReading = false;  // false: the pipe or the process could not be made
  int systemError = 0;        // the Windows code (errno mapped on POSIX)
};

// Runs the command with its standard output on a pipe and waits for it.
// output receives everything written, CR LF turned into LF (as a text-mode
// read); after a read failure it keeps what arrived before. Returns the exit
// status; -1 when the pipe or the process could not be made or reading failed
// (failure then says which, and the code).
int runPiped(const Command& command, std::string& output, PipeFailure& failure,
             const PipedRunOptions& options = {});

// Runs the command with our console and standard handles and waits for it.
// Returns the exit status unchanged (on Windows the 32-bit exit code as an
// int, so 0xFFFFFFFF is -1). When the start failed, startError holds the
// system's code and the result is that code, never 0.
int runAndWait(const Command& command, int& startError);

// Starts the command detached, without a window and not waited for; it
// outlives this program. Returns true when started; else lastError holds the
// system's code (2 for a missing program).
bool startDetached(const Command& command, unsigned long& lastError);

}  // namespace plat
