/*
 * Asks the management server for one server's power state through the info-log-power command,
 * tagged with the current minute. The answer's powerState text is handed back to the check batch.
 */
#include "common/host_power.h"

#include <cstdio>

#include "common/log.h"
#include "common/rest_answer.h"
#include "common/rest_command.h"
#include "common/rest_json.h"
#include "plat/clock.h"

namespace com {

using nlohmann::json;

namespace {

// The time of the question, not the run timestamp: "YYYYMMDDhhmm".
std::string currentMinuteStamp() {
  const plat::LocalTime t = plat::localNow();
  char stamp[32];
  // Four-digit year, then two digits each for month, day, hour and minute, so for years 1000 to
  // 9999 the stamp is 12 characters.
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
  return stamp;
}

}  // namespace

int getHostPowerInfo(const ComponentInfo& component, std::string& powerState) {
  powerState = kPowerStateUnknown;
  RestAnswerTexts texts;
  texts.failedKind = "info-log-power";
  texts.failedWhere = ", IPAddr=" + component.ipAddr;
  texts.outputDebug = "info-log-power cmdResult: ";
  texts.notJson = {"json parse error may occured at info-log-power!! msg: "};
  RestReply reply;
  const RestAnswer answer =
      askRest(restCommand("info-log-power", {component.guid, currentMinuteStamp(), "1"}), texts, reply);
  // The client's own non-zero exit status is passed through in place of 1.
  if (answer == RestAnswer::ClientFailed) return reply.status;
  if (answer != RestAnswer::Read) return 1;
  const json& document = reply.document;
  // Looked up without adding it; a null member is present but not text.
  const auto member = document.is_object() ? document.find("powerState") : document.end();
  if (member == document.end()) {
    writeLog(kLogWarn, "powerState not found in response!!");
    return 1;
  }
  std::string text;
  std::string error;
  if (!readJsonString(*member, text, error)) {
    writeLog(kLogWarn, "json type error at powerState!! msg: " + error);
    return 1;
  }
  // Set only here, after every check has passed, so each failure leaves the Unknown written at the
  // start.
  powerState = text;
  return 0;
}

}  // namespace com
