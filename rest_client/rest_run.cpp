#include "rest_client/rest_run.h"

#include "common/clock.h"
#include "plat/fs.h"
#include "rest_client/answer_output.h"
#include "rest_client/arguments.h"
#include "rest_client/check_response.h"
#include "rest_client/http_request.h"
#include "rest_client/json_text_reader.h"

namespace rest {

namespace {

constexpr uint64_t kTimeoutMs = 30000;
// A shortened clock (QARO_TIME_SCALE) does not make the server or the process
// start any faster, so the scaled time-out never drops below this many real
// milliseconds: a busy but healthy exchange must not fail because of the scale.
constexpr uint64_t kMinimumRealTimeoutMs = 3000;
constexpr int kHttpDefaultPort = 80;
constexpr int kHttpsDefaultPort = 443;

int transportFailure(const std::string& description, std::ostream& out) {
  out << description << kStdoutLineEnd;
  out.flush();
  return EXIT_FAILURE_STATUS;
}

int refuse(const std::string& description, std::ostream& err) {
  err << "mgr_rest_collect: " << description << "\n";
  err.flush();
  return EXIT_FAILURE_STATUS;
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

int putOut(const RunPlan& plan, const JsonValue& value, int status, RunContext& context) {
  if (!plan.writesFile) {
    printJson(value, context.out);
    return status;
  }
  const std::string logDir = plan.directoryName + "\\" + plan.guid;
  const std::string path = resultFilePath(logDir, plan.namePart, plan.startTime, plan.count);
  if (printJsonToFile(value, path, context.err) != 0) return EXIT_FAILURE_STATUS;
  if (std::string(plan.kind->name) == "info-model-name") {
    const std::string copy = resultFilePath(logDir, "info-mem", plan.startTime, plan.count);
    if (plat::pathExists(path) && copyWithModificationTime(path, copy, context.err) != 0) return EXIT_FAILURE_STATUS;
  }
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
  return port == defaultPort ? std::string(SERVER_IP) : std::string(SERVER_IP) + ":" + std::to_string(port);
}

int runRestCollect(const std::vector<std::string>& words, RunContext& context) {
  RunPlan plan;
  std::string message;
  switch (readArguments(words, plan, message)) {
    case ArgumentsResult::EarlyEnd:
      context.out << message << kStdoutLineEnd;
      context.out.flush();
      return EXIT_SUCCESS_STATUS;
    case ArgumentsResult::Refused:
      return refuse(message, context.err);
    case ArgumentsResult::Run:
      break;
  }

  // The result directory exists before the request, even when it then fails.
  if (plan.writesFile) makeLogDirectory(plan.directoryName, plan.guid, context.out);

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
  options.host = SERVER_IP;
  options.port = std::to_string(port);
  options.useTls = plan.https;
  options.trustAnchorFile = settings.serverCertFile.empty() ? std::string() : plat::nativePath(settings.serverCertFile);
  options.timeoutMs = com::Clock::realMs(com::Clock::withRealFloorMs(kTimeoutMs, kMinimumRealTimeoutMs));
  if (plan.https && options.trustAnchorFile.empty()) {
    return transportFailure(std::string("HTTPS needs the server's certificate, and SERVER_CERT_FILE is not set in ") +
                                com::kInstallSettingsFile + "; nothing was sent",
                            context.out);
  }

  const ExchangeOutcome outcome = doRequest(context.connect, options, requestBytes);
  if (outcome.transportFailed) return transportFailure(outcome.failure, context.out);
  // A result cut off on its way would be written as null over the result and
  // reported as success: for the result-file kinds it is a failed exchange.
  if (!outcome.bodyComplete && plan.writesFile) return transportFailure(outcome.failureOfBody, context.out);

  JsonValue body;
  const bool hasBody = outcome.bodyComplete && readJsonText(outcome.body, body);
  const CheckResponse judgement = checkResponse(outcome.statusCode, hasBody ? &body : nullptr);
  const JsonValue value = judgement.is_error() ? judgement.geterrmsg() : (hasBody ? body : JsonValue::null());
  return putOut(plan, value, judgement.getreturncode(), context);
}

}  // namespace rest
