/*
 * Runs the REST client through rest_command, either directly or inside the address semaphore, and
 * turns its exit status and output into a RestAnswer. All the log lines come from the step's
 * RestAnswerTexts. judgeRun is shared by both entry points: a nonzero status ends as ClientFailed
 * before any parsing, and otherwise readRestAnswer parses the output.
 */
#include "common/rest_answer.h"

#include "common/log.h"
#include "common/rest_json.h"
#include "common/semaphore.h"

namespace com {

using nlohmann::json;

namespace {

void warn(const AnswerWarning& warning, const std::string& reason) {
  writeLog(kLogWarn, warning.withReason ? warning.text + reason : warning.text);
}

RestAnswer judgeRun(const RestAnswerTexts& texts, RestReply& reply) {
  // The DEBUG line is written before the status is checked, so the output of a failed run is
  // logged too; an exit of 1 adds its warning ahead of the failure line.
  if (!texts.outputDebug.empty()) writeLog(kLogDebug, texts.outputDebug + "[" + reply.output + "]");
  if (reply.status != 0) {
    if (reply.status == 1 && !texts.exitOneWarning.empty()) writeLog(kLogWarn, texts.exitOneWarning);
    warnClientFailure(texts, reply.status, reply.output);
    return RestAnswer::ClientFailed;
  }
  return readRestAnswer(reply.output, texts, reply.document);
}

}  // namespace

void warnClientFailure(const RestAnswerTexts& texts, int status, const std::string& output) {
  writeLog(kLogWarn, "pipeCommandProcess(" + texts.failedKind + ") error!! ret = " + std::to_string(status) +
                         texts.failedWhere + ", cmdResult = " + output);
}

RestAnswer readRestAnswer(const std::string& output, const RestAnswerTexts& texts, json& document) {
  std::string error;
  RestAnswer answer = RestAnswer::Read;
  if (!parseRestAnswer(output, document, error)) {
    warn(texts.notJson, error);
    answer = RestAnswer::NotJson;
  } else if (!texts.notObject.text.empty() && !checkJsonObject(document, error)) {
    warn(texts.notObject, error);
    answer = RestAnswer::NotObject;
  }
  // With unreadableFails, a parse or object failure is also reported as a client failure with
  // status 1, after its own warning. For example, the output "abc" gives the notJson line and then
  // the failure line.
  if (answer != RestAnswer::Read && texts.unreadableFails) warnClientFailure(texts, 1, output);
  return answer;
}

RestAnswer askRest(const RestCommand& rest, const RestAnswerTexts& texts, RestReply& reply) {
  reply.status = runRestPiped(rest, reply.output);
  return judgeRun(texts, reply);
}

RestAnswer askRestHolding(const std::string& address, const RestCommand& rest, const RestAnswerTexts& texts,
                          RestReply& reply) {
  {
    // The block ends the Lock's life, so the slot is given back before judgeRun logs and parses.
    // Another step on the same address can then start sooner.
    const ComSemapho::Lock lock = ComSemapho::openWait(address);
    if (!lock) {
      writeLog(kLogWarn, texts.notHeld);
      return RestAnswer::NotHeld;
    }
    reply.status = runRestPiped(rest, reply.output);
  }
  return judgeRun(texts, reply);
}

}  // namespace com
