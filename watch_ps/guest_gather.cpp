/*
 * Runs the guest's side of a collection over PowerShell: each step fills a script block's
 * placeholders as literals, runs it through runGuestScript and logs the answer with the guest's
 * address, user and password masked. rmtChkUncollectedLogFile contacts the guest only when the
 * failed marker exists. rmtExecGather runs the gather, asks for the archive's name and size, and
 * writes the failed marker on any failure.
 */
#include "watch_ps/guest_gather.h"

#include <cstdint>
#include <limits>

#include "common/ascii_case.h"
#include "common/log.h"
#include "plat/fs.h"
#include "watch_ps/func_log.h"
#include "watch_ps/guest_command.h"
#include "watch_ps/guest_markers.h"
#include "watch_ps/output_mask.h"
#include "watch_ps/thread_text.h"
#include "watch_ps/unshown_answer.h"

namespace watch_ps {

namespace {

// These are the retry counts handed to runGuestScript: the gather uses kNoRetry so its program
// starts once, and the queries use kDefaultRetries.
constexpr int kDefaultRetries = -1;
constexpr int kNoRetry = 0;

std::string hostLine(const com::ComponentInfo& host, const char* what) {
  return threadIdText() + " ipadrs = " + host.ipAddr + what;
}

// All three text sets carry the name rmtExecGather, so each failing step logs under the caller's
// name and only the step label tells them apart.
constexpr GuestStepTexts kGatherTexts{"rmtExecGather", "  rmtCmdExec() error!!(QARO_WATCH_GATHER.exe) strCmd: ",
                                      "  checkPowerShellErr() error!!(QARO_WATCH_GATHER.exe) strCmdResult: "};
constexpr GuestStepTexts kNameTexts{"rmtExecGather", "  rmtCmdExec() error!!(get zipfilename) strCmd: ",
                                    "  checkPowerShellErr() error!!(get zipfilename) strCmdResult: "};
constexpr GuestStepTexts kSizeTexts{"rmtExecGather", "  rmtCmdExec() error!!(get file size) strCmd: ",
                                    "  checkPowerShellErr() error!!(get file size) strCmdResult: "};

int gatherSteps(const com::ComponentInfo& host, const GuestCredential& credential, const std::string& installPath) {
  const char* const kFunction = "rmtExecGather";
  const std::vector<std::string> secrets{credential.ipadrs, credential.user, credential.password};
  std::string output;
  com::PsScript gather = guestScript(credential, kGatherBlock);
  // With an install path "C:\W\", the program literal is "C:\W\QARO_WATCH_GATHER.exe".
  gather.literal("%path%", installPath).literal("%program%", installPath + kGatherProgram);
  if (const int status = runGuestScript(kGatherTexts, host, credential, gather, kNoRetry, output)) {
    return status;
  }
  writeFuncLog(com::kLogDebug, kFunction, " strCmdResult = [" + maskOutput(output, secrets) + "]");
  // The exit code printed by write-host is compared as text, so anything but exactly "0" fails
  // with 1.
  if (output != "0") {
    writeFuncLog(com::kLogError, kFunction, "  strCmdResult: " + maskOutput(output, secrets));
    return 1;
  }

  std::string name;
  com::PsScript nameQuery = guestScript(credential, kArchiveNameBlock);
  nameQuery.literal("%pattern%", installPath + "report\\*zip");
  if (const int status = runGuestScript(kNameTexts, host, credential, nameQuery, kDefaultRetries, name)) {
    return status;
  }
  writeFuncLog(com::kLogDebug, kFunction, " strCmdResult = [" + maskOutput(name, secrets) + "]");
  // An empty answer means no archive matched, and it returns 1 without an error line.
  if (name.empty()) return 1;
  if (const std::string unshown = unshownAnswerError("archive name", name, credential); !unshown.empty()) {
    writeFuncLog(com::kLogError, kFunction, "  " + unshown);
    return 1;
  }

  std::string size;
  com::PsScript sizeQuery = guestScript(credential, kArchiveSizeBlock);
  sizeQuery.literal("%file%", installPath + "report\\" + name);
  if (const int status = runGuestScript(kSizeTexts, host, credential, sizeQuery, kDefaultRetries, size)) {
    return status;
  }
  writeFuncLog(com::kLogDebug, kFunction, " strCmdResult = [" + maskOutput(size, secrets) + "]");
  int bytes = 0;
  std::string reason;
  if (!parseArchiveSize(size, bytes, reason)) {
    writeFuncLog(com::kLogError, kFunction,
                 "  Invalid value is specified.(" + reason + ")  value=" + maskOutput(size, secrets));
    return 1;
  }
  // A parsed size of 0 or below is refused separately, so an empty archive also fails.
  if (bytes <= 0) {
    writeFuncLog(com::kLogError, kFunction, "  Value 0 or less. value=" + maskOutput(size, secrets));
    return 1;
  }
  return 0;
}

}  // namespace

// Skips spaces and tab through carriage return, takes one sign, then reads digits up to the first
// other character: "  42\r\n" gives 42 and "12kB" gives 12. value is written only on success.
bool parseArchiveSize(const std::string& text, int& value, std::string& reason) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') {
    reason = "no digits";
    return false;
  }
  // The limit is 2147483648 when negative and 2147483647 otherwise, so "-2147483648" is accepted
  // and "2147483648" is out of range. Checking after each digit keeps magnitude far below the
  // int64 limit.
  const int64_t limit =
      negative ? -static_cast<int64_t>(std::numeric_limits<int>::min()) : std::numeric_limits<int>::max();
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > limit) {
      reason = "out of range";
      return false;
    }
  }
  value = static_cast<int>(negative ? -magnitude : magnitude);
  return true;
}

int rmtChkUncollectedLogFile(const com::ComponentInfo& host, const std::string& guestGuid,
                             const std::string& installPath, const nlohmann::json& entry, bool& leftover) {
  const char* const kFunction = "rmtChkUncollectedLogFile";
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " start."));
  // Cleared first, so every return, failures included, reports false unless the guest answered
  // True.
  leftover = false;
  const std::string marker = hostWorkDir(host.guid) + "\\" + failedMarkerName(guestGuid);
  writeFuncLog(com::kLogDebug, kFunction, " strCmd = [" + marker + "]");
  // Without the failed marker, no credential is read and the guest is not contacted.
  if (!plat::pathExists(marker)) {
    writeFuncLog(com::kLogInfo, kFunction, " Not Exist " + failedMarkerName(guestGuid));
    return 0;
  }
  GuestCredential credential;
  if (!readGuestCredential(kFunction, entry, credential)) return 1;
  com::PsScript script = guestScript(credential, kLeftoverBlock);
  script.literal("%pattern%", installPath + "report\\*.zip");
  const GuestStepTexts texts{kFunction, "  rmtCmdExec() error!!(Check exist log zip file)  strCmd: ",
                             "  checkPowerShellErr() error!!!(Check exist log zip file) strCmdResult: "};
  std::string output;
  if (const int status = runGuestScript(texts, host, credential, script, kDefaultRetries, output)) return status;
  writeFuncLog(
      com::kLogDebug, kFunction,
      " strCmdResult = [" + maskOutput(output, {credential.ipadrs, credential.user, credential.password}) + "]");
  // Test-Path prints True or False. The upper-case compare accepts any case, and any other text
  // leaves leftover false with status 0.
  if (com::upperAscii(output) == "TRUE") {
    writeFuncLog(com::kLogWarn, kFunction, " Exist *.zip file.");
    leftover = true;
  }
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " end."));
  return 0;
}

int rmtExecGather(const com::ComponentInfo& host, const std::string& guestGuid, const std::string& installPath,
                  const nlohmann::json& entry) {
  const char* const kFunction = "rmtExecGather";
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " start."));
  GuestCredential credential;
  // An unreadable credential counts as status 1 without contacting the guest. Like every failing
  // step, it writes the failed marker, so the next run looks for a leftover archive first.
  const int status = readGuestCredential(kFunction, entry, credential) ? gatherSteps(host, credential, installPath) : 1;
  if (status != 0) makeUncollectGuestOsLogfile(host, guestGuid);
  writeFuncLog(com::kLogTrace, kFunction, hostLine(host, " end."));
  return status;
}

}  // namespace watch_ps
