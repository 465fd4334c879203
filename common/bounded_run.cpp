/*
 * Runs one command with its output in work files, polls its state every 100 nominal ms until it
 * ends or the deadline passes, then reads the captured text back. The child tree lives in an inner
 * block, so it is gone before the work files are removed. output is appended only when the text
 * was read back; on every other path the status stays -1 and a WARN line is written.
 */
#include "common/bounded_run.h"

#include <cstdint>

#include "common/clock.h"
#include "common/log.h"
#include "common/ps_work_files.h"

namespace com {

namespace {

// A short step is checked often; the check does not wait.
constexpr uint64_t kCheckIntervalMs = 100;

void warnNotRun(int code) { writeLog(kLogWarn, "_popen() error occured!! errno is " + std::to_string(code) + "."); }

// True when the child ended in time. The check after the deadline is a last
// look: a child that ended in the last interval is not taken for a hang.
bool endedInTime(plat::ChildTree& child, int timeoutSeconds, const std::string& shownCommand) {
  // A negative timeout becomes 0: e.g. -5 gives a deadline of now, so the child still gets one
  // check, one 100 ms sleep and the last look.
  const uint64_t limitMs = static_cast<uint64_t>(timeoutSeconds < 0 ? 0 : timeoutSeconds) * 1000u;
  const uint64_t deadline = Clock::nowMs() + limitMs;
  for (bool pastDeadline = false;;) {
    int error = 0;
    const plat::ChildTree::State state = child.check(error);
    if (state == plat::ChildTree::State::Ended) return true;
    if (state == plat::ChildTree::State::CheckFailed) {
      writeLog(kLogWarn, "Failed to check the end of " + shownCommand + ". errno is " + std::to_string(error) + ".");
      // A child whose state cannot be checked is ended like one that hangs, and the call fails the
      // same way.
      child.endTree();
      return false;
    }
    if (pastDeadline) break;
    Clock::sleepMs(kCheckIntervalMs);
    pastDeadline = Clock::nowMs() >= deadline;
  }
  // endTree's error only changes the wording of the WARN line; the result is false either way.
  const int endError = child.endTree();
  writeLog(kLogWarn, "No end within " + std::to_string(timeoutSeconds) + " seconds; the process tree of " +
                         shownCommand + " was ended" +
                         (endError == 0 ? std::string(".") : ", with errors. errno is " + std::to_string(endError) + "."));
  return false;
}

}  // namespace

int runBoundedCommand(const ChildCommand& command, const std::string& workDir, int timeoutSeconds, PsStreams streams,
                      std::string& output) {
  PsWorkFiles files;
  std::string failedPath;
  const int createError = files.create(workDir, failedPath);
  if (createError != 0) {
    warnNotRun(createError);
    return -1;
  }
  int status = -1;
  bool readBack = false;
  std::string text;
  {
    plat::ChildTree child;
    const int startError = files.start(child, command);
    if (startError != 0) {
      warnNotRun(startError);
    } else if (endedInTime(child, timeoutSeconds, command.shown)) {
      const int readError = files.readText(text, streams == PsStreams::kOutputThenErrors);
      if (readError == 0) {
        readBack = true;
        status = child.exitStatus();
      } else {
        writeLog(kLogWarn, "Failed to read the pipe!! errno is " + std::to_string(readError) + ".");
      }
    }
  }
  // Reached on every path after create succeeded, so the work files do not outlive the call.
  files.remove(failedPath);
  // A failed start, a hang or a failed read leaves output untouched.
  if (readBack) output += text;
  return status;
}

}  // namespace com
