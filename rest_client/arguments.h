#pragma once
// The command line of mgr_rest_collect:
//   processing_kind port_number http_or_https [session_id] [guid] [job_id] [start_time] [count]
// turned into the values of one run by the kind's argument pattern.
// Arguments are used unchanged (no trimming, case folding or encoding);
// words beyond those the pattern uses are ignored.
#include <string>
#include <vector>

#include "rest_client/kind_table.h"

namespace rest {

struct RunPlan {
  const RestKind* kind = nullptr;
  std::string port;          // the port_number argument, unchanged
  bool https = true;         // false exactly when http_or_https is "0"
  bool hasSession = false;
  std::string sessionId;
  std::string path;          // kContextPath + sub-path + the pattern's arguments
  bool writesFile = false;   // patterns 5, 6, 7
  std::string directoryName; // "curr" or "temp"
  std::string guid;
  std::string startTime;
  std::string count;
  std::string namePart;      // of the result file
};

enum class ArgumentsResult {
  Run,       // plan is filled
  EarlyEnd,  // message goes to standard output, exit status 0, nothing sent
  Refused,   // message goes to standard error, exit status 1, nothing made or sent
};

// words[0] is the program's path as it was invoked.
ArgumentsResult readArguments(const std::vector<std::string>& words, RunPlan& plan, std::string& message);

// A word that may name a folder below curr or temp, or a part of a file name
// there: none of the characters Windows forbids in a name (\ / : < > " | ? *
// and the control characters), not "." or "..", no trailing dot or blank,
// and no device name (CON, CONIN$, COM1, ...). The empty word is accepted
// (the guid is checked apart: it must not be empty).
bool isSafeNameWord(const std::string& word);

}  // namespace rest
