/*
 * Starts a command as a child whose standard output and error go to shared work files, checks its
 * process tree once per interval until it ends or a deadline passes, ends trees that overran, and
 * starts the command again up to a retry limit. rmtCmdExec drives the flow: it creates the work
 * files, starts each attempt through execCommandProcessNowaitWithStdout, appends a ProcessEntry to
 * one list and waits on that whole list, so earlier timed-out attempts are checked again until
 * they are seen ended. checkPass and endStillRunning share each entry's waiting flag: only entries
 * still waiting are checked or ended.
 */
#include "watch_ps/process_runner.h"

#include <cstdint>

#include "common/clock.h"
#include "common/log.h"
#include "watch_ps/dir_helpers.h"
#include "watch_ps/func_log.h"

namespace watch_ps {

namespace {

constexpr int kDefaultMaxWaitSeconds = 300;
constexpr int kDefaultRetries = 3;
constexpr uint64_t kCheckIntervalMs = 1000;
// The wait's two results; rmtCmdExec compares only with kWaitEnded, so any other value counts as a
// time-out there.
constexpr int kWaitEnded = 0;
constexpr int kWaitTimedOut = 4;

// The tallies of one pass. The loop goes on while running plus unknown is above zero, so an
// unknown entry keeps it going for exactly one more pass, in which that entry is no longer
// waiting.
struct PassCount {
  int running = 0;
  int unknown = 0;  // could not be checked: dropped from the wait, counted for one more pass
};

// One check of every waited-for entry, without waiting.
PassCount checkPass(std::vector<ProcessEntry>& entries) {
  PassCount count;
  for (ProcessEntry& entry : entries) {
    if (!entry.waiting) continue;
    int error = 0;
    // error is written into the log only in the CheckFailed case.
    switch (entry.child.check(error)) {
      case plat::ChildTree::State::Ended:
        entry.waiting = false;
        break;
      case plat::ChildTree::State::Running:
        ++count.running;
        break;
      case plat::ChildTree::State::CheckFailed:
        com::writeLog(com::kLogError, "Long term collect process " + entry.label +
                                          "(handle=" + std::to_string(entry.child.handleValue()) +
                                          ") termination check abnormal end. status=" + std::to_string(error));
        // Clearing waiting means a failed check is never retried and endStillRunning never ends
        // that entry's tree.
        entry.waiting = false;
        ++count.unknown;
        break;
    }
  }
  return count;
}

// The system's text of the kill stays in the log; the tree is ended through
// its own handle (Wine's taskkill cannot end a tree).
void endStillRunning(std::vector<ProcessEntry>& entries) {
  const char* const name = "waitExecCommandProcessNowaitWithStdout";
  for (ProcessEntry& entry : entries) {
    if (!entry.waiting) continue;
    const std::string command = "taskkill /F /T /PID " + std::to_string(entry.processId) + " >nul 2>&1";
    writeFuncLog(com::kLogDebug, name, " strCmd = [" + command + "]");
    // A non-zero result only warns; the entry stays waiting, so a later wait over the same list
    // checks it again.
    if (entry.child.endTree() != 0) {
      writeFuncLog(com::kLogWarn, name, " taskkill command failed. command:[" + command + "]");
    }
  }
}

}  // namespace

int execCommandProcessNowaitWithStdout(const com::ChildCommand& command, plat::ChildTree& child,
                                       com::PsWorkFiles& output) {
  const char* const name = "execCommandProcessNowaitWithStdout";
  writeStartLog(name);
  // An empty program or unusable work files fail at once, before anything is started.
  if (command.command.program.empty() || !output.valid()) {
    writeFuncLog(com::kLogError, name, "  Parameter error!! ");
    return 1;
  }
  const int error = output.start(child, command);
  if (error != 0) {
    writeFuncLog(com::kLogError, name, "  CreateProcess abnormaly ended to execute \"" + command.shown +
                                           "\". detail status=" + std::to_string(error));
  }
  writeEndLog(name);
  // Any non-zero start status becomes 1; the detailed status is only in the ERROR line.
  return error == 0 ? 0 : 1;
}

int waitExecCommandProcessNowaitWithStdout(std::vector<ProcessEntry>& entries, int maxWait) {
  const char* const name = "waitExecCommandProcessNowaitWithStdout";
  writeStartLog(name);
  if (maxWait < 0) {
    com::writeLog(com::kLogWarn, "maxWaitTime= Default wait time (" + std::to_string(kDefaultMaxWaitSeconds) + ")");
    maxWait = kDefaultMaxWaitSeconds;
  }
  // Example: maxWait 30 gives a deadline 30000 ms from now; maxWait 0 gives a deadline of now, so
  // a running child gets one sleep and then a final pass.
  const uint64_t deadline = com::Clock::nowMs() + static_cast<uint64_t>(maxWait) * 1000u;
  int result = kWaitEnded;
  for (bool pastDeadline = false;;) {
    const PassCount count = checkPass(entries);
    // Past the deadline this pass was the last look: only what still runs counts.
    if (pastDeadline) {
      result = count.running == 0 ? kWaitEnded : kWaitTimedOut;
      break;
    }
    // With nothing running and nothing unknown the result stays kWaitEnded and no sleep is made.
    if (count.running + count.unknown == 0) break;
    com::Clock::sleepMs(kCheckIntervalMs);
    // The deadline is tested only after a sleep, so the final pass comes at or after it, and the
    // wait can run past maxWait by up to about one interval plus the checks.
    pastDeadline = com::Clock::nowMs() >= deadline;
  }
  // Ended trees keep waiting set, so the next wait over the same list sees them end.
  if (result == kWaitTimedOut) endStillRunning(entries);
  writeEndLog(name);
  return result;
}

int rmtCmdExec(const com::ChildCommand& command, std::string& output, const std::string& dir, int waitTime,
               int maxRetryNum) {
  const char* const name = "rmtCmdExec";
  writeStartLog(name);
  writeFuncLog(com::kLogDebug, name, " waitTime = [" + std::to_string(waitTime) + "]");
  writeFuncLog(com::kLogDebug, name, " maxRetryNum = [" + std::to_string(maxRetryNum) + "]");

  // The path is relative to the working directory; a makeDir failure is only logged, and create
  // decides whether the call goes on.
  const std::string hostDir = "temp\\" + dir;
  if (makeDir(hostDir) != 0) writeFuncLog(com::kLogError, name, " makeDir error. path = " + hostDir);
  com::PsWorkFiles files;
  std::string failedFile;
  const int createError = files.create(hostDir, failedFile);
  if (createError != 0) {
    writeFuncLog(com::kLogError, name,
                 " CreateFile() err. file:" + failedFile + " lastErr: " + std::to_string(createError));
    writeEndLog(name);
    return 1;
  }

  // Starts at 1, so a start failure or running out of retries returns 1.
  int result = 1;
  {
    // Every attempt stays in the wait until it is seen ended; leaving this
    // scope ends whatever of their trees still runs.
    std::vector<ProcessEntry> entries;
    // limit counts restarts, not attempts: with limit 3 the fourth time-out breaks the loop, after
    // 4 attempts; with limit 0 there is a single attempt.
    const int limit = maxRetryNum < 0 ? kDefaultRetries : maxRetryNum;
    for (int timeouts = 0;;) {
      ProcessEntry entry;
      // A start failure ends the loop without a retry; earlier entries stay in the list until the
      // scope ends.
      if (execCommandProcessNowaitWithStdout(command, entry.child, files) != 0) {
        writeFuncLog(com::kLogError, name, "  execCommandProcessNowaitWithStdout() error.");
        break;
      }
      entry.waiting = true;
      entry.processId = entry.child.processId();
      entry.threadId = entry.child.threadId();
      // The entry is moved into the list so its child lives as long as the list, and each later
      // wait covers every earlier attempt as well.
      entries.push_back(std::move(entry));
      // waitTime is passed on as maxWait, so a negative value means 300 seconds per attempt.
      if (waitExecCommandProcessNowaitWithStdout(entries, waitTime) == kWaitEnded) {
        result = 0;
        break;
      }
      ++timeouts;
      writeFuncLog(com::kLogWarn, name,
                   "  waitExecCommandProcessNowaitWithStdout() timeout. iTimeoutCnt: " + std::to_string(timeouts));
      if (timeouts > limit) {
        writeFuncLog(com::kLogError, name, "  retry-out!. retrycnt : " + std::to_string(limit));
        break;
      }
    }
  }

  // The work files are read only after a wait that ended in time; a read failure turns success
  // into 1.
  if (result == 0 && files.readText(output, true) != 0) {
    writeFuncLog(com::kLogError, name, " ifsStdout file fail().");
    result = 1;
  }
  // This runs after the entries' scope has closed, whatever the result; a removal failure only
  // warns and leaves result as it is.
  const int removeError = files.remove(failedFile);
  if (removeError != 0) {
    writeFuncLog(com::kLogWarn, name,
                 " work file not removed. file:" + failedFile + " lastErr: " + std::to_string(removeError));
  }
  writeEndLog(name);
  return result;
}

}  // namespace watch_ps
