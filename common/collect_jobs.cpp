/*
 * Three steps share a record's requests list. requestCollectCmds appends REQUESTED jobs from the
 * live configuration table, and statusCollectCmds polls them into COMPLETED or EXECERROR.
 * responseCollectCmds runs the result kind of each COMPLETED job and marks it RESPONDED. Requests
 * and polls go through askRestHolding, with WARN texts built per call; the result step takes the
 * record's semaphore itself. In all three, a semaphore that cannot be had stops the loop over the
 * remaining rows or jobs.
 */
#include "common/collect_jobs.h"

#include <string>
#include <vector>

#include "common/clock.h"
#include "common/config_table.h"
#include "common/log.h"
#include "common/rest_answer.h"
#include "common/rest_command.h"
#include "common/rest_json.h"
#include "common/semaphore.h"

namespace com {

using nlohmann::json;

namespace {

// The request answer's url is this job path followed by the job id.
constexpr size_t kJobPathLength = std::char_traits<char>::length("/plaxor/api/job/");
// The result step passes the job id's last 8 characters, so a shorter one
// cannot be fetched.
constexpr size_t kJobIdTailLength = 8;
// Nominal milliseconds through Clock, so a time scale shortens the spacing too.
constexpr uint64_t kBmcRequestSpacingMs = 5000;

// Rows are empty (no kind) until the first readConfigFile fills the table.
bool rowApplies(const ConfigItem& row, int collectClass, int group) {
  // A value of 1 or more counts as switched on; rows of any other collection class or target are
  // passed over.
  return row.restKind != nullptr && row.restKind[0] != '\0' && row.collectClass == collectClass &&
         row.value >= 1 && row.target == group;
}

// The job id of a request answer, or false (WARN line) when the answer gives
// none that the later steps can use.
bool readJobId(const json& document, const ComponentInfo& component, std::string& jobId) {
  const json* url = findMember(document, "url");
  if (url == nullptr) {
    writeLog(kLogWarn, "cannot get url!! IPAddr=" + component.ipAddr);
    return false;
  }
  std::string text;
  std::string error;
  if (!readJsonString(*url, text, error)) {
    writeLog(kLogWarn, "url get error!! msg: " + error);
    return false;
  }
  if (text.empty()) {
    writeLog(kLogWarn, "url is empty!! IPAddr=" + component.ipAddr);
    return false;
  }
  // The job path is 16 characters, so the url needs at least 24 to leave an 8-character id tail
  // for the result step.
  if (text.size() < kJobPathLength + kJobIdTailLength) {
    writeLog(kLogWarn, "url is too short for a job id!! IPAddr=" + component.ipAddr + ", url=" + text);
    return false;
  }
  // The id is everything after the first 16 characters; that prefix is not compared with the job
  // path.
  jobId = text.substr(kJobPathLength);
  return true;
}

RestAnswerTexts requestTexts(const ComponentInfo& component, size_t row, const std::string& kind) {
  RestAnswerTexts texts;
  // row is the table index, not a count of requests made.
  texts.notHeld = "requestCollectCmds,Semapho openWait error !! i= " + std::to_string(row) +
                  ", IPAddr=" + component.ipAddr + ", request_name: " + kind;
  texts.failedKind = kind;
  texts.failedWhere = ", IPAddr=" + component.ipAddr;
  texts.notJson = {"json parse error may occured!! IPAddr=" + component.ipAddr, false};
  texts.notObject = {"requestCollectCmds,json_main get error!! msg: "};
  texts.unreadableFails = true;
  return texts;
}

RestAnswerTexts statusTexts(const ComponentInfo& component, const CollectRequest& request) {
  RestAnswerTexts texts;
  texts.notHeld = "statusCollectCmds,Semapho openWait error !! IPAddr=" + component.ipAddr;
  texts.failedKind = "status";
  texts.failedWhere = ", IPAddr=" + component.ipAddr;
  texts.exitOneWarning = "jobStatus Update to EXECERROR  IPAddr = " + component.ipAddr + " request_name = " +
                         request.request_name + " job_id = " + request.job_id;
  texts.notJson = {"json parse error may occured!! IPAddr=" + component.ipAddr + ", msg:"};
  texts.notObject = {"statusCollectCmds,json_main get error!! msg: "};
  texts.unreadableFails = true;
  return texts;
}

// Moves a REQUESTED job on by the status answer; stays REQUESTED when the
// answer cannot be judged, so the job is polled again.
void judgeStatusAnswer(const RestReply& reply, const RestAnswerTexts& texts, const ComponentInfo& component,
                       CollectRequest& request) {
  const json* jobStatus = findMember(reply.document, "jobStatus");
  if (jobStatus == nullptr) {
    writeLog(kLogWarn, "cannot get jobStatus!! IPAddr=" + component.ipAddr);
    return;
  }
  std::string text;
  std::string error;
  if (!readJsonString(*jobStatus, text, error)) {
    writeLog(kLogWarn, "json error!! msg: " + error);
    // A jobStatus that is not a string is also reported as a client failure with status 1, yet the
    // job stays REQUESTED and is polled again.
    warnClientFailure(texts, 1, reply.output);
    return;
  }
  if (text.empty()) {
    writeLog(kLogWarn, "No jobStatus!! IPAddr=" + component.ipAddr);
    return;
  }
  // Waiting and Running leave the job REQUESTED; any other non-empty text ends it as an execution
  // error.
  if (text == "Completed") {
    request.jobStatus = kJobCompleted;
  } else if (text != "Waiting" && text != "Running") {
    writeLog(kLogWarn, "jobStatus(" + text + ")is error!! IPAddr=" + component.ipAddr);
    request.jobStatus = kJobExecError;
  }
}

std::string jobIdTail(const std::string& jobId) {
  // E.g. a 20-character id keeps its last 8; an id of 8 or fewer passes whole, which ids from
  // readJobId never are below 8.
  return jobId.size() > kJobIdTailLength ? jobId.substr(jobId.size() - kJobIdTailLength) : jobId;
}

}  // namespace

void requestCollectCmds(ComponentInfo& component, int collectClass, int round) {
  int count = 0;
  bool bmcRequested = false;
  for (size_t i = 0; i < kConfigItemCount; ++i) {
    const ConfigItem& row = gConfigTable[i];
    if (!rowApplies(row, collectClass, component.group)) continue;
    const std::string kind = row.restKind;
    // Skipped before the BMC spacing, so it neither counts nor delays the next BMC request.
    if (kind == "info-raid-bmc" && component.raidValid == 0) {
      writeLog(kLogInfo, "REST API command was skipped because RAID management is disabled.");
      continue;
    }
    const RestCommand rest = restCommand(kind, {component.guid});
    // A BMC answers badly to requests in quick succession.
    if (row.target == kTargetBmc) {
      // Only a BMC request after an earlier one waits, even when non-BMC rows came between them;
      // the first BMC request does not wait.
      if (bmcRequested) Clock::sleepMs(kBmcRequestSpacingMs);
      bmcRequested = true;
    }
    const RestAnswerTexts texts = requestTexts(component, i, kind);
    RestReply reply;
    const RestAnswer answer = askRestHolding(component.ipAddr, rest, texts, reply);
    // NotHeld abandons all remaining rows; any other answer that is not Read just skips this row.
    if (answer == RestAnswer::NotHeld) break;
    if (answer != RestAnswer::Read) continue;
    std::string jobId;
    if (!readJobId(reply.document, component, jobId)) {
      warnClientFailure(texts, 1, reply.output);
      continue;
    }
    // The round is stored per job because responseCollectCmds passes each job's own round to the
    // result kind.
    component.requests.push_back(CollectRequest{kind, jobId, kJobRequested, round});
    ++count;
  }
  // count holds only requests whose answer gave a usable job id.
  writeLog(kLogInfo, std::to_string(count) + " hourly collect log request(s) was executed.");
}

int statusCollectCmds(ComponentInfo& component) {
  int result = 0;
  for (CollectRequest& request : component.requests) {
    if (request.jobStatus != kJobRequested) continue;
    // Set as soon as one REQUESTED job is found, even when its poll then fails.
    result = 1;
    const RestCommand rest = restCommand("status", {request.job_id});
    const RestAnswerTexts texts = statusTexts(component, request);
    RestReply reply;
    const RestAnswer answer = askRestHolding(component.ipAddr, rest, texts, reply);
    // Returns 0 although jobs may still be REQUESTED, so the caller stops polling.
    if (answer == RestAnswer::NotHeld) return 0;
    // A client that ended with 1 ends the job: it is not polled again.
    if (answer == RestAnswer::ClientFailed && reply.status == 1) request.jobStatus = kJobExecError;
    if (answer == RestAnswer::Read) judgeStatusAnswer(reply, texts, component, request);
  }
  return result;
}

void responseCollectCmds(ComponentInfo& component, const std::string& startTime) {
  int successes = 0;
  for (CollectRequest& request : component.requests) {
    if (request.jobStatus != kJobCompleted) continue;
    const RestCommand rest = restCommand(request.request_name + "_result",
                                         {component.guid, jobIdTail(request.job_id), startTime,
                                          std::to_string(request.round)});
    int status = 0;
    {
      // The lock is held only while the client runs and is released before the status is logged.
      const ComSemapho::Lock lock = ComSemapho::openWait(component.ipAddr);
      if (!lock) {
        writeLog(kLogWarn, "responseCollectCmds,Semapho openWait error !! IPAddr=" + component.ipAddr);
        // The jobs after this one stay COMPLETED and are not marked RESPONDED.
        break;
      }
      status = runRestAndWait(rest);
    }
    // Marked RESPONDED even when the client failed, so a result is never fetched twice.
    request.jobStatus = kJobResponded;
    if (status != 0) {
      writeLog(kLogDebug, "Execute " + rest.shown + " ended status=" + std::to_string(status));
    } else {
      ++successes;
    }
  }
  writeLog(kLogInfo, std::to_string(successes) + " hourly collect log get response(s) was executed.");
}

void execRestCmd(const std::string& kind, const std::string& guid, const std::string& startTime,
                 const std::string& extra) {
  // Words go in the order guid, extra, startTime, "1"; with an empty extra, this gives guid,
  // startTime, "1".
  std::vector<std::string> words{guid};
  if (!extra.empty()) words.push_back(extra);
  words.push_back(startTime);
  words.push_back("1");
  const RestCommand rest = restCommand(kind, words);
  const int status = runRestAndWait(rest);
  if (status != 0) writeLog(kLogDebug, "Execute " + rest.shown + " ended status=" + std::to_string(status));
}

}  // namespace com
