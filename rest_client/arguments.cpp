#include "rest_client/arguments.h"

#include <cctype>
#include <cstring>

#include "common/rest_arguments.h"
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
  // An empty guid would put the result file into curr or temp itself.
  if (plan.guid.empty()) {
    message = std::string(plan.kind->name) + ": the guid is empty; nothing was made or sent";
    return true;
  }
  const struct {
    const char* name;
    const std::string* value;
  } words[] = {{"guid", &plan.guid}, {"start_time", &plan.startTime}, {"count", &plan.count}};
  for (const auto& word : words) {
    if (!isSafeNameWord(*word.value)) {
      message = std::string(plan.kind->name) + ": the " + word.name +
                " cannot name a file or folder in its result directory; nothing was made or sent";
      return true;
    }
  }
  return false;
}

// Names that Windows takes as devices, whatever the extension: the six
// below (the console's input and output among them), and COM or LPT
// followed by a digit (0 too) or by a superscript one, two or three (which
// Windows counts as digits there).
constexpr const char* kDeviceNames[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
constexpr const char* kNumberedDevices[] = {"COM", "LPT"};
constexpr const char* kDeviceNumbers[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                          "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};

// What Windows allows in no file name, besides the control characters: the
// path separators and the drive colon, and the wildcard and redirection
// characters.
constexpr const char* kForbiddenInNames = "\\/:<>\"|?*";

bool isWindowsDeviceName(const std::string& word) {
  std::string base = word.substr(0, word.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const char* device : kDeviceNames) {
    if (base == device) return true;
  }
  for (const char* device : kNumberedDevices) {
    for (const char* number : kDeviceNumbers) {
      if (base == std::string(device) + number) return true;
    }
  }
  return false;
}

}  // namespace

bool isSafeNameWord(const std::string& word) {
  if (word == "." || word == "..") return false;
  for (char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::strchr(kForbiddenInNames, c) != nullptr || byte < 0x20 || byte == 0x7F) return false;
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
  const std::string& kindWord = words[com::kRestKindWord];
  const RestKind* kind = findRestKind(kindWord);
  if (kind == nullptr) {
    message = "Invalit processing_kind : " + kindWord;
    return ArgumentsResult::EarlyEnd;
  }
  const ArgumentPattern& pattern = argumentPattern(kind->pattern);
  if (words.size() < pattern.minimumWords) {
    message = kindWord + pattern.missingMessage;
    return ArgumentsResult::EarlyEnd;
  }

  plan = RunPlan();
  plan.kind = kind;
  plan.port = words[com::kRestPortWord];
  plan.https = words[com::kRestHttpsWord] != "0";
  plan.path = std::string(kContextPath) + kind->subPath;
  if (kind->pattern >= 2) {
    plan.hasSession = true;
    plan.sessionId = words[com::kRestSessionIdWord];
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
