#pragma once
// One exchange of a REST step with mgr_rest_collect: hold the managed
// server's address semaphore where the step must not overlap another one on
// the same server, run the client with its output piped, and read the output
// as one JSON answer. Each step words its failures in its own way, so every
// text comes from the step; only their order is kept here.
#include <string>

#include <nlohmann/json.hpp>

#include "common/rest_command.h"

namespace com {

// A WARN line of a step: its text, followed by the JSON library's reason
// when withReason.
struct AnswerWarning {
  std::string text;
  bool withReason = true;
};

struct RestAnswerTexts {
  // WARN when the address semaphore was not taken.
  std::string notHeld;
  // The client's failure line: "pipeCommandProcess(" failedKind ") error!! ret = ",
  // the status, failedWhere, ", cmdResult = " and the whole output.
  std::string failedKind;
  std::string failedWhere;  // ", IPAddr=<address>" or nothing
  // WARN before the failure line when the client ended with exactly 1; "" none.
  std::string exitOneWarning;
  // DEBUG outputDebug "[" output "]" after every run, whatever its status; "" none.
  std::string outputDebug;
  // WARN when the output is not one JSON document.
  AnswerWarning notJson;
  // WARN when the answer is not an object; with an empty text any value will do.
  AnswerWarning notObject;
  // The failure line, with status 1, also follows a notJson or notObject line.
  bool unreadableFails = false;
};

enum class RestAnswer { NotHeld, ClientFailed, NotJson, NotObject, Read };

struct RestReply {
  int status = 0;            // the client's exit status
  std::string output;        // its whole standard output
  nlohmann::json document;   // the answer, when Read (a null answer reads as an empty object)
};

// Runs the client without a semaphore.
RestAnswer askRest(const RestCommand& rest, const RestAnswerTexts& texts, RestReply& reply);
// Runs the client while holding the semaphore of address; the answer is read
// after the slot has been given back.
RestAnswer askRestHolding(const std::string& address, const RestCommand& rest, const RestAnswerTexts& texts,
                          RestReply& reply);

// The output read as the answer, with the notJson, notObject and failure lines
// of texts: NotJson, NotObject or Read.
RestAnswer readRestAnswer(const std::string& output, const RestAnswerTexts& texts, nlohmann::json& document);
// The failure line of texts, for a step that finds the answer unusable later.
void warnClientFailure(const RestAnswerTexts& texts, int status, const std::string& output);

}  // namespace com
