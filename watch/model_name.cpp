/*
 * Asks a target for its model name. A BMC target with isOther set goes through its FRU list: the
 * first entry whose description contains "Primary FRU" gives a fruid query for info-fru. Every
 * other target runs info-model-name. Each command is issued while holding the semaphore named by
 * the target's address. 0 means a command was issued; 1 means a lock or the FRU lookup failed.
 * findPrimaryFruQuery applies the same FRU parsing to a raw answer text.
 */
#include "watch/model_name.h"

#include "common/collect_jobs.h"
#include "common/log.h"
#include "common/rest_answer.h"
#include "common/rest_command.h"
#include "common/semaphore.h"

namespace watch {

using nlohmann::json;

namespace {

constexpr const char* kTag = "getModelName";
constexpr const char* kPrimaryFruMark = "Primary FRU";

int modelNamePath(const com::ComponentInfo& component, const std::string& startTime) {
  // The lock, named by the address, is held until the function returns, covering the whole
  // command.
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

// The FRU list's answer texts, shared by the step and findPrimaryFruQuery.
com::RestAnswerTexts fruListTexts() {
  com::RestAnswerTexts texts;
  texts.failedKind = "list";
  texts.notJson = {"info-fru-list : json parse error may occured at list!! msg: "};
  texts.notObject = {"info-fru-list answer is not object!!", false};
  return texts;
}

// Entries are scanned in order up to the first match. Before it, any entry that is neither an
// object nor null, or whose description is missing or not a string, aborts the whole search with
// false. Entries after the match are never examined.
bool primaryFruQueryOf(const json& document, std::string& query) {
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
    // dump() prints the integer as it stands, so a fruid of 3 gives "fruid=3".
    query = "fruid=" + fruid->dump();
    return true;
  }
  // With no matching entry the result is false and query is left as it was.
  return false;
}

int fruPath(const com::ComponentInfo& component, const std::string& startTime) {
  com::RestAnswerTexts texts = fruListTexts();
  texts.notHeld = std::string(kTag) + ",Semapho openWait error !! IPAddr=" + component.ipAddr;
  com::RestReply reply;
  const com::RestAnswer answer =
      com::askRestHolding(component.ipAddr, com::restCommand("info-fru-list", {component.guid}), texts, reply);
  // A semaphore failure returns at once, without the Primary FRU warning. Any other answer that is
  // not Read falls through to that warning.
  if (answer == com::RestAnswer::NotHeld) return 1;
  std::string query;
  if (answer == com::RestAnswer::Read && primaryFruQueryOf(reply.document, query)) {
    // The semaphore is taken again for the info-fru command, after askRestHolding is done with it.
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
  return com::readRestAnswer(answer, fruListTexts(), document) == com::RestAnswer::Read &&
         primaryFruQueryOf(document, query);
}

// The component is taken by value; only group and isOther choose the path.
int getModelName(com::ComponentInfo component, const std::string& startTime) {
  if (component.group == com::kGroupBmc && component.isOther == 1) return fruPath(component, startTime);
  return modelNamePath(component, startTime);
}

}  // namespace watch
