/*
 * Holds the session globals and runs the three session steps through askRest, without any
 * semaphore. Login reads sessionId from the answer into gSessionId. The list step must come after
 * login, because restCommand adds gSessionId to its command. The list answer's components array is
 * walked element by element, and walkComponent turns each element into zero, one or two
 * ComponentInfo records by matching them against the registered addresses. Logout only starts the
 * client.
 */
#include "common/rest_session.h"

#include <algorithm>

#include "common/log.h"
#include "common/rest_answer.h"
#include "common/rest_command.h"
#include "common/rest_json.h"

namespace com {

using nlohmann::json;

std::string gRestPort;
int gRestIsHttps = 0;
std::string gSessionId;

namespace {

// The session steps run without a semaphore: they concern no one server.
RestAnswerTexts sessionTexts(const std::string& kind, const std::string& notJson, const std::string& notObject) {
  // Only the kind and the two parse warnings differ between login and list. unreadableFails stays
  // false, so a bad answer gives its notJson or notObject line but never the failure line.
  RestAnswerTexts texts;
  texts.failedKind = kind;
  texts.notJson = {notJson};
  texts.notObject = {notObject};
  return texts;
}

bool isRegistered(const std::vector<std::string>& registered, const std::string& address) {
  // An empty address never matches, even when the registered list holds an empty string.
  return !address.empty() && std::find(registered.begin(), registered.end(), address) != registered.end();
}

// Pairs a member's key with its two WARN prefixes. The missing prefix gets the element index
// appended, and the type prefix gets the library's text.
struct AddressMember {
  const char* key;
  const char* missingMessage;
  const char* typeMessage;
};

constexpr AddressMember kBmcAddress = {"bmcIpAddress", "object_get(bmcIpAddress) error!! i ",
                                       "json bmcIpAddress get error!! msg: "};
constexpr AddressMember kOsAddress = {"osIpAddress", "object_get(osIpAddress) error!! i ",
                                      "json osIpAddress geterror!! msg: "};

// False when the member is missing or not text: the element has failed.
bool readAddress(const json& element, const AddressMember& member, size_t index, std::string& address) {
  const json* value = findMember(element, member.key);
  if (value == nullptr) {
    writeLog(kLogWarn, member.missingMessage + std::to_string(index));
    return false;
  }
  std::string error;
  if (!readJsonString(*value, address, error)) {
    writeLog(kLogWarn, member.typeMessage + error);
    return false;
  }
  return true;
}

enum class Walk { Failed, Done, Again };

// One walk of one element of the component list. The first walk takes the
// BMC address when it is registered, else the operating-system address; when
// both are registered a second walk passes the BMC address over and takes the
// operating-system address, so the component gives two records, BMC first.
Walk walkComponent(const json& element, size_t index, bool secondWalk,
                   const std::vector<std::string>& registered, std::vector<ComponentInfo>& components) {
  ComponentInfo record;
  bool failed = false;
  // bmcTaken notes that this walk chose the BMC address. A registered OS address then asks for a
  // second walk instead of replacing it.
  bool bmcTaken = false;
  bool again = false;

  std::string bmcAddress;
  // Both addresses are read even after one has failed, so each problem gets its own WARN line
  // before the walk returns Failed.
  if (!readAddress(element, kBmcAddress, index, bmcAddress)) {
    failed = true;
  } else if (!secondWalk && isRegistered(registered, bmcAddress)) {
    record.ipAddr = bmcAddress;
    bmcTaken = true;
  }

  std::string osAddress;
  if (!readAddress(element, kOsAddress, index, osAddress)) {
    failed = true;
  } else if (isRegistered(registered, osAddress)) {
    if (bmcTaken) {
      again = true;
    } else {
      record.ipAddr = osAddress;
    }
  }

  // The guid is looked up only when an address was taken; an element that matches nothing needs no
  // guid.
  if (!record.ipAddr.empty()) {
    const json* guid = findMember(element, "guid");
    if (guid == nullptr) {
      writeLog(kLogWarn, "object_get(guid) error!! i " + std::to_string(index));
      failed = true;
    } else {
      std::string text;
      std::string error;
      // A guid that is not text only warns. text stays empty, so the empty-guid line follows and
      // the record is dropped without failing the walk.
      if (!readJsonString(*guid, text, error)) writeLog(kLogWarn, "json (guiderror!! msg: " + error);
      if (text.empty()) {
        writeLog(kLogWarn, "guid is empty!! i : " + std::to_string(index));
      } else {
        record.guid = text;
      }
    }
  }

  // A failure drops the record even when the address and guid were both read.
  if (failed) return Walk::Failed;
  if (!record.ipAddr.empty() && !record.guid.empty()) components.push_back(record);
  return again ? Walk::Again : Walk::Done;
}

}  // namespace

int loginPlaxorSm() {
  const RestAnswerTexts texts = sessionTexts("login", "json parse error may occured at login!! msg: ",
                                             "loginPlaxorSmjson_main obj error!! msg: ");
  RestReply reply;
  // Any answer other than Read ends the login with 1; the reason has already been logged through
  // the texts.
  if (askRest(restCommandWithoutSession("login"), texts, reply) != RestAnswer::Read) return 1;
  const json* sessionId = findMember(reply.document, "sessionId");
  if (sessionId == nullptr) {
    writeLog(kLogWarn, "cannot get sessionId!!");
    return 1;
  }
  std::string text;
  std::string error;
  // When sessionId is not text only a warning is written and gSessionId is left as it was. The
  // emptiness check below then decides on whatever gSessionId holds.
  if (readJsonString(*sessionId, text, error)) {
    gSessionId = text;
  } else {
    writeLog(kLogWarn, "json error!! msg: " + error);
  }
  if (gSessionId.empty()) {
    writeLog(kLogWarn, "sessionId is empty!!");
    return 1;
  }
  return 0;
}

int getPlaxorSmComponents(const std::vector<std::string>& registeredAddresses,
                          std::vector<ComponentInfo>& components) {
  const RestAnswerTexts texts = sessionTexts("list", "json parse error may occured at list!! msg: ",
                                             "getPlaxorSmComponents,json_main obj error!! msg: ");
  RestReply reply;
  if (askRest(restCommand("list", {}), texts, reply) != RestAnswer::Read) return 1;
  const json* list = findMember(reply.document, "components");
  if (list == nullptr) {
    writeLog(kLogWarn, "cannot get components!!");
    return 1;
  }
  if (!list->is_array()) {
    std::string error;
    try {
      // Converts the non-array only to obtain the library's type-mismatch text for the WARN line.
      list->get<json::array_t>();
    } catch (const json::exception& e) {
      error = e.what();
    }
    writeLog(kLogWarn, "getPlaxorSmComponents,components is not array!! msg: " + error);
    return 1;
  }
  for (size_t i = 0; i < list->size(); ++i) {
    const json& element = (*list)[i];
    // A null element reads as an empty object and fails on its first member.
    if (!element.is_object() && !element.is_null()) {
      writeLog(kLogWarn, "getPlaxorSmComponents,component is not object!! i " + std::to_string(i));
      return 1;
    }
    // Again is the only result that leads to a second walk of the same element. A failure in
    // either walk stops the whole list with 1, and records already appended stay.
    Walk walk = walkComponent(element, i, false, registeredAddresses, components);
    if (walk == Walk::Again) walk = walkComponent(element, i, true, registeredAddresses, components);
    if (walk == Walk::Failed) return 1;
  }
  return 0;
}

void logoutPlaxorSm() {
  // Nobody looks at the outcome: the runner logs a start that failed.
  startRestDetached(restCommand("logout", {}));
}

}  // namespace com
