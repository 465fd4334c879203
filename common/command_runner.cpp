/*
 * Wraps the platform runners with a batch-word check and log lines, and nothing starts when
 * refuseUnsafeBatchWord refuses. The two piped runners share runPipedLogged and differ only in the
 * options they pass. The one-argument forms of the other two runners render the Windows command
 * line as their log text. A refusal returns -1 from the piped runners and 1 from the others, so
 * every caller sees it as a failure.
 */
#include "common/command_runner.h"

#include "common/log.h"

namespace com {

namespace {

// cmd cannot be escaped safely, so a batch line with a word outside the safe
// set is refused. The message names only the word's position: the word may
// be a password.
bool refuseUnsafeBatchWord(const plat::Command& command) {
  // A negative position means every word passed, and the command may run.
  const int position = plat::unsafeBatchWordPosition(command);
  if (position < 0) return false;
  // Position 0 is the program itself; a position of 2, for example, reads "argument 2".
  const std::string what = position == 0 ? "its name" : "argument " + std::to_string(position);
  // The program is named only when the unsafe word is an argument, so a name that is itself unsafe
  // is never written to the log.
  writeLog(kLogError, "Refused to run the batch file " + (position == 0 ? std::string() : command.program + " ") +
                          "because " + what + " holds a character that cannot be passed safely to cmd.");
  return true;
}

int runPipedLogged(const plat::Command& command, std::string& output, const plat::PipedRunOptions& options) {
  if (refuseUnsafeBatchWord(command)) return -1;
  plat::PipeFailure failure;
  const int status = plat::runPiped(command, output, failure, options);
  // A -1 with no system error code logs nothing here. whileReading chooses between the read
  // wording and the open wording.
  if (status == -1 && failure.systemError != 0) {
    const std::string code = std::to_string(failure.systemError);
    writeLog(kLogWarn, failure.whileReading ? "Failed to read the pipe!! errno is " + code + "."
                                            : "_popen() error occured!! errno is " + code + ".");
  }
  return status;
}

}  // namespace

int pipeCommandProcess(const plat::Command& command, std::string& output) {
  return runPipedLogged(command, output, plat::PipedRunOptions{});
}

int pipeCommandProcessCombined(const plat::Command& command, std::string& output) {
  // The child reads end of file on its standard input, and its standard error is captured together
  // with its standard output.
  plat::PipedRunOptions options;
  options.input = plat::ChildInput::Null;
  options.errors = plat::ChildErrors::Capture;
  return runPipedLogged(command, output, options);
}

int execSystemCommandAndWait(const plat::Command& command) {
  return execSystemCommandAndWait(command, plat::windowsCommandLine(command));
}

int execSystemCommandAndWait(const plat::Command& command, const std::string& shownCommand) {
  // The refusal returns 1, so it can never look like a successful exit.
  if (refuseUnsafeBatchWord(command)) return 1;
  int startError = 0;
  const int result = plat::runAndWait(command, startError);
  // The result is logged at debug whether the program ran or failed to start.
  writeLog(kLogDebug, "CreateProcess " + shownCommand + ". result=" + std::to_string(result) + ".");
  return result;
}

int execCommandProcessNowait(const plat::Command& command) {
  return execCommandProcessNowait(command, plat::windowsCommandLine(command));
}

int execCommandProcessNowait(const plat::Command& command, const std::string& shownCommand) {
  if (refuseUnsafeBatchWord(command)) return 1;
  const std::string& line = shownCommand;
  // Logged once before the start and once after it with 1 or 0, so a start that hangs still leaves
  // a line.
  writeLog(kLogTrace, "CreateProcess " + line + ".");
  unsigned long lastError = 0;
  const bool started = plat::startDetached(command, lastError);
  writeLog(kLogDebug, "CreateProcess " + line + ". result=" + (started ? "1" : "0") + ".");
  if (!started) {
    writeLog(kLogWarn, "CreateProcess abnormaly ended to execute \"" + line +
                           "\". detail status=" + std::to_string(lastError));
    return 1;
  }
  return 0;
}

}  // namespace com
