#include "rest_client/rest_run.h"

#include <algorithm>
#include <new>

#include "common/clock.h"
#include "plat/clock.h"
#include "plat/fs.h"
#include "rest_client/answer_output.h"
#include "rest_client/arguments.h"
#include "rest_client/check_response.h"
#include "rest_client/http_request.h"
#include "rest_client/json_text_reader.h"
#include "rest_client/json_text_writer.h"
#include "rest_client/out_of_memory_line.h"
#include "rest_client/stale_staging.h"

namespace rest {

namespace {

constexpr uint64_t kTimeoutMs = 30000;
// A shortened clock (QARO_TIME_SCALE) does not make the server or the process
// start any faster, so the scaled time-out never drops below this many real
// milliseconds: a busy but healthy exchange must not fail because of the scale.
// A loaded two-core machine can hold a healthy peer's answer back for
// seconds, so the floor leaves room for that.
constexpr uint64_t kMinimumRealTimeoutMs = 10000;
// The whole exchange has a floor of its own, for the same reason: room for
// the few waits of a healthy exchange (connect, the answer's head, its body)
// each at that floor.
constexpr uint64_t kMinimumRealDeadlineMs = 30000;
// The value and its text together may hold 16 bytes for each byte of the
// answer's body, and 16 MiB besides: whatever its shape, an answer within the
// body cap is put out within that. A value nested so deep that its
// indentation alone would pass it (4 bytes a level on every line) is not
// written at all.
constexpr size_t kBytesPerBodyByte = 16;
constexpr size_t kBytesBesides = size_t{16} << 20;
constexpr int kHttpDefaultPort = 80;
constexpr int kHttpsDefaultPort = 443;

int transportFailure(const std::string& description, std::ostream& out) {
  out << description << kStdoutLineEnd;
  out.flush();
  return kExitFailure;
}

int refuse(const std::string& description, std::ostream& err) {
  err << "mgr_rest_collect: " << description << "\n";
  err.flush();
  return kExitFailure;
}

// The request bytes, or a status to end with (after its message).
int prepareRequest(const RunPlan& plan, const com::InstallSettings& settings, int port, RunContext& context,
                   std::string& bytes) {
  HttpRequest request;
  request.method = plan.kind->method;
  request.path = plan.path;
  request.hostHeader = hostHeaderValue(port, plan.https);
  request.hasSession = plan.hasSession;
  request.sessionId = plan.sessionId;
  request.body = "null";
  if (plan.kind->sendsAccount) {
    if (!settings.hasAccountPassword) {
      return refuse(std::string("no password is configured for the management account (PLAXOR_ACCOUNT_PASSWORD in ") +
                        com::kInstallSettingsFile + "); nothing was sent",
                    context.err);
    }
    request.body = accountBody(settings.accountUser, settings.accountPassword);
  }
  if (!isSendablePath(request.path)) {
    return transportFailure("the request path holds a blank, a control or a non-ASCII character; nothing was sent",
                            context.out);
  }
  bytes = buildRequestBytes(request);
  return -1;
}

int writeResultFile(const std::string& text, const std::string& path, RunContext& context,
                    OutOfMemoryLine& outOfMemory) {
  outOfMemory.prepare(path);
  outOfMemory.writing();
  if (printJsonToFile(text, path, context.writeFile, context.err) != 0) return kExitFailure;
  outOfMemory.written();
  return kExitSuccess;
}

int putOut(const RunPlan& plan, const std::string& text, int status, RunContext& context,
           OutOfMemoryLine& outOfMemory) {
  if (!plan.writesFile) {
    printJson(text, context.out);
    return status;
  }
  const std::string logDir = plan.directoryName + "\\" + plan.guid;
  const std::string path = resultFilePath(logDir, plan.namePart, plan.startTime, plan.count);
  if (writeResultFile(text, path, context, outOfMemory) != kExitSuccess) return kExitFailure;
  if (std::string(plan.kind->name) != "info-model-name" || !plat::pathExists(path)) return status;
  // The copy is written from the same text, not read back from the file: a
  // second whole copy of the text would not fit in the memory bound.
  const std::string copy = resultFilePath(logDir, "info-mem", plan.startTime, plan.count);
  if (writeResultFile(text, copy, context, outOfMemory) != kExitSuccess) return kExitFailure;
  if (copyModificationTime(path, copy, context.err) != 0) return kExitFailure;
  return status;
}

}  // namespace

bool parsePortNumber(const std::string& text, bool https, int& port) {
  if (text.empty()) {
    port = https ? kHttpsDefaultPort : kHttpDefaultPort;
    return true;
  }
  if (text.size() > 5) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 65535) return false;
  port = value;
  return true;
}

std::string hostHeaderValue(int port, bool https) {
  const int defaultPort = https ? kHttpsDefaultPort : kHttpDefaultPort;
  return port == defaultPort ? std::string(kServerIp) : std::string(kServerIp) + ":" + std::to_string(port);
}

namespace {

// The judgement and the output of a completed exchange. The answer's bytes,
// its value and its text are each let go as soon as the next one is made.
int judgeAndPutOut(const RunPlan& plan, ExchangeOutcome& outcome, RunContext& context,
                   OutOfMemoryLine& outOfMemory) {
  const size_t bodyBytes = outcome.body.size();
  JsonValue body;
  const bool hasBody = outcome.bodyComplete && readJsonText(outcome.body, body);
  std::string().swap(outcome.body);
  const CheckResponse judgement = checkResponse(outcome.statusCode, hasBody ? &body : nullptr);
  if (judgement.is_error()) body = JsonValue();
  const JsonValue& value = judgement.is_error() ? judgement.geterrmsg() : body;
  const size_t budget = kBytesPerBodyByte * bodyBytes + kBytesBesides;
  const size_t limit = budget > value.bytesHeld() ? budget - value.bytesHeld() : 0;
  std::string text;
  if (!writeJsonText(value.root(), limit, text)) {
    return transportFailure("the answer is too large to put out: its JSON text would take more than " +
                                std::to_string(limit) + " bytes; nothing was written",
                            context.out);
  }
  body = JsonValue();
  return putOut(plan, text, judgement.getreturncode(), context, outOfMemory);
}

int runOnce(const std::vector<std::string>& words, RunContext& context, OutOfMemoryLine& outOfMemory) {
  RunPlan plan;
  std::string message;
  switch (readArguments(words, plan, message)) {
    case ArgumentsResult::EarlyEnd:
      context.out << message << kStdoutLineEnd;
      context.out.flush();
      return kExitSuccess;
    case ArgumentsResult::Refused:
      return refuse(message, context.err);
    case ArgumentsResult::Run:
      break;
  }

  // The result directory exists before the request, even when it then fails.
  if (plan.writesFile) {
    makeLogDirectory(plan.directoryName, plan.guid, context.out);
    removeStaleStagedResults(plat::unixTimeNs());
  }

  int port = 0;
  if (!parsePortNumber(plan.port, plan.https, port)) {
    return refuse("the port_number \"" + plan.port + "\" is not a decimal port number; nothing was sent", context.err);
  }

  com::InstallSettings settings;
  context.readSettings(settings);
  std::string requestBytes;
  const int early = prepareRequest(plan, settings, port, context, requestBytes);
  if (early >= 0) return early;

  plat::NetConnectOptions options;
  options.host = kServerIp;
  options.port = std::to_string(port);
  options.useTls = plan.https;
  options.trustAnchorFile = settings.serverCertFile.empty() ? std::string() : plat::nativePath(settings.serverCertFile);
  options.timeoutMs = com::Clock::realMs(com::Clock::withRealFloorMs(kTimeoutMs, kMinimumRealTimeoutMs));
  if (plan.https && options.trustAnchorFile.empty()) {
    return transportFailure(std::string("HTTPS needs the server's certificate, and SERVER_CERT_FILE is not set in ") +
                                com::kInstallSettingsFile + "; nothing was sent",
                            context.out);
  }

  options.deadlineMs =
      plat::monotonicMs() + std::max(com::Clock::realMs(kExchangeDeadlineSeconds * 1000), kMinimumRealDeadlineMs);
  ExchangeOutcome outcome = doRequest(context.connect, options, requestBytes);
  if (outcome.transportFailed) return transportFailure(outcome.failure, context.out);
  // A result cut off on its way would be written as null over the result and
  // reported as success: for the result-file kinds it is a failed exchange.
  if (!outcome.bodyComplete && plan.writesFile) return transportFailure(outcome.failureOfBody, context.out);
  return judgeAndPutOut(plan, outcome, context, outOfMemory);
}

}  // namespace

int runRestCollect(const std::vector<std::string>& words, RunContext& context) {
  // Memory running out ends the run like a failed exchange, never in an
  // abort: an answer is bounded, but the machine's memory may be short.
  OutOfMemoryLine outOfMemory;
  try {
    return runOnce(words, context, outOfMemory);
  } catch (const std::bad_alloc&) {
    context.out << outOfMemory.line() << kStdoutLineEnd;
    context.out.flush();
    return kExitFailure;
  }
}

}  // namespace rest
