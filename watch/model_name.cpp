#include "watch/model_name.h"

#include "common/collect_jobs.h"
#include "common/log.h"
#include "common/rest_command.h"
#include "common/rest_json.h"
#include "common/semaphore.h"

namespace watch {

using nlohmann::json;

namespace {

constexpr const char* kTag = "getModelName";
constexpr const char* kPrimaryFruMark = "Primary FRU";

int modelNamePath(const com::ComponentInfo& component, const std::string& startTime) {
  const com::ComSemapho::Lock lock = com::ComSemapho::openWait(component.ipAddr);
  if (!lock) {
    com::writeLog(com::kLogWarn, std::string(kTag) + ",Semapho openWait error !! IPAddr= " + component.ipAddr +
                                     ", group= " + std::to_string(component.group) +
                                     ", isOther= " + std::to_string(component.isOther));
    return 1;
  }
  com::execRestCmd("info-model-name", component.guid, startTime, "");
  return 0;
}

int fruPath(const com::ComponentInfo& component, const std::string& startTime) {
  const com::RestCommand rest = com::restCommand("info-fru-list", {component.guid});
  std::string output;
  int status = 0;
  {
    const com::ComSemapho::Lock lock = com::ComSemapho::openWait(component.ipAddr);
    if (!lock) {
      com::writeLog(com::kLogWarn, std::string(kTag) + ",Semapho openWait error !! IPAddr=" + component.ipAddr);
      return 1;
    }
    status = com::runRestPiped(rest, output);
  }
  std::string query;
  if (status != 0) {
    com::writeLog(com::kLogWarn, "pipeCommandProcess(list) error!! ret = " + std::to_string(status) +
                                     ", cmdResult = " + output);
  } else if (findPrimaryFruQuery(output, query)) {
    const com::ComSemapho::Lock lock = com::ComSemapho::openWait(component.ipAddr);
    if (!lock) {
      com::writeLog(com::kLogWarn, std::string(kTag) + ",Semapho openWait error !! IPAddr=" + component.ipAddr +
                                       ", " + query);
      return 1;
    }
    com::execRestCmd("info-fru", component.guid, startTime, query);
    return 0;
  }
  com::writeLog(com::kLogWarn, "Cannot get Primary FRU ID");
  return 1;
}

}  // namespace

bool findPrimaryFruQuery(const std::string& answer, std::string& query) {
  json document;
  std::string error;
  if (!com::parseRestAnswer(answer, document, error)) {
    com::writeLog(com::kLogWarn, "info-fru-list : json parse error may occured at list!! msg: " + error);
    return false;
  }
  if (!document.is_object()) {
    com::writeLog(com::kLogWarn, "info-fru-list answer is not object!!");
    return false;
  }
  const auto list = document.find("frulist");
  if (list == document.end() || !list->is_array()) {
    com::writeLog(com::kLogWarn, "frulist is not array!!");
    return false;
  }
  if (list->empty()) {
    com::writeLog(com::kLogWarn, "frulist is empty!!");
    return false;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const json& entry = (*list)[i];
    if (!entry.is_object() && !entry.is_null()) {
      com::writeLog(com::kLogWarn, "frulist entry is not object!! i = " + std::to_string(i));
      return false;
    }
    // A null entry reads as an empty object, without a description.
    const json* description = nullptr;
    if (entry.is_object()) {
      const auto found = entry.find("description");
      if (found != entry.end()) description = &*found;
    }
    if (description == nullptr || !description->is_string()) {
      com::writeLog(com::kLogWarn, "description is not string!! i = " + std::to_string(i));
      return false;
    }
    if (description->get_ref<const std::string&>().find(kPrimaryFruMark) == std::string::npos) continue;
    const auto fruid = entry.find("fruid");
    if (fruid == entry.end() || !fruid->is_number_integer()) {
      com::writeLog(com::kLogWarn, "fruid is not number_integer!! i = " + std::to_string(i));
      return false;
    }
    query = "fruid=" + fruid->dump();
    return true;
  }
  return false;
}

int getModelName(com::ComponentInfo component, const std::string& startTime) {
  if (component.group == com::kGroupBmc && component.isOther == 1) return fruPath(component, startTime);
  return modelNamePath(component, startTime);
}

}  // namespace watch
