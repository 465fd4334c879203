#include "rest_client/arguments.h"

#include <cctype>

#include "rest_client/http_request.h"

namespace rest {

namespace {

constexpr const char* kUsageTail =
    " processing_kind port_number http_or_https [session_id] [guid] [job_id] [start_time] [count]";

// Checks the words that go into result paths and the Cookie header; a word
// that could reach beyond its place is refused before anything happens.
bool refuseUnsafeWords(const RunPlan& plan, std::string& message) {
  if (plan.hasSession && !isSafeHeaderValue(plan.sessionId)) {
    message = std::string(plan.kind->name) + ": the session_id holds a control character; nothing was sent";
    return true;
  }
  if (!plan.writesFile) return false;
  const struct {
    const char* name;
    const std::string* value;
  } words[] = {{"guid", &plan.guid}, {"start_time", &plan.startTime}, {"count", &plan.count}};
  for (const auto& word : words) {
    if (!isSafeNameWord(*word.value)) {
      message = std::string(plan.kind->name) + ": the " + word.name +
                " would name a place outside its result directory; nothing was made or sent";
      return true;
    }
  }
  return false;
}

bool isWindowsDeviceName(const std::string& word) {
  std::string base = word.substr(0, word.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL"};
  for (const char* device : kDevices) {
    if (base == device) return true;
  }
  return base.size() == 4 && (base.rfind("COM", 0) == 0 || base.rfind("LPT", 0) == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

bool isSafeNameWord(const std::string& word) {
  if (word == "." || word == "..") return false;
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '/' || c == ':' || byte < 0x20 || byte == 0x7F) return false;
  }
  // Windows drops trailing dots and blanks from a name ("G." is the folder
  // "G") and takes device names ("NUL", "com1.log") as devices, so such a
  // word would name another folder or no file at all.
  if (!word.empty() && (word.back() == '.' || word.back() == ' ')) return false;
  return !isWindowsDeviceName(word);
}

ArgumentsResult readArguments(const std::vector<std::string>& words, RunPlan& plan, std::string& message) {
  if (words.size() < 2) {
    message = "Usage : " + (words.empty() ? std::string() : words[0]) + kUsageTail;
    return ArgumentsResult::EarlyEnd;
  }
  const RestKind* kind = findRestKind(words[1]);
  if (kind == nullptr) {
    message = "Invalit processing_kind : " + words[1];
    return ArgumentsResult::EarlyEnd;
  }
  const ArgumentPattern& pattern = argumentPattern(kind->pattern);
  if (words.size() < pattern.minimumWords) {
    message = words[1] + pattern.missingMessage;
    return ArgumentsResult::EarlyEnd;
  }

  plan = RunPlan();
  plan.kind = kind;
  plan.port = words[2];
  plan.https = words[3] != "0";
  plan.path = std::string(CONTEXT_PATH) + kind->subPath;
  if (kind->pattern >= 2) {
    plan.hasSession = true;
    plan.sessionId = words[4];
  }
  switch (kind->pattern) {
    case 3:
    case 4:
      plan.path += words[5];
      break;
    case 5:
      plan.path += words[6] + "/result";
      plan.guid = words[5];
      plan.startTime = words[7];
      plan.count = words[8];
      plan.namePart = resultNamePart(*kind);
      break;
    case 6:
      plan.path += words[5];
      plan.guid = words[5];
      plan.startTime = words[6];
      plan.count = words[7];
      plan.namePart = kind->name;
      break;
    case 7:
      plan.path += words[5] + "?" + words[6];
      plan.guid = words[5];
      plan.startTime = words[7];
      plan.count = words[8];
      plan.namePart = kind->name;
      break;
    default:
      break;
  }
  plan.writesFile = kind->pattern >= 5;
  if (plan.writesFile) plan.directoryName = resultDirectoryName(*kind);
  return refuseUnsafeWords(plan, message) ? ArgumentsResult::Refused : ArgumentsResult::Run;
}

}  // namespace rest
