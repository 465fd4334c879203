/*
 * Asks the management server for a component's settings, checks that it is managed as ESXi, then
 * walks a fixed table of management pairs to decide which group the record's address belongs to,
 * and reads the RAID flag. judgeValid turns each pair's valid member into one of three outcomes.
 * matchManagementPairs applies the table to the record. checkEsxiSetting runs the query and then
 * both steps, in that order.
 */
#include "common/esxi_setting.h"

#include <cstdint>

#include "common/log.h"
#include "common/rest_answer.h"
#include "common/rest_command.h"
#include "common/rest_json.h"

namespace com {

using nlohmann::json;

namespace {

// A valid member and the address member it guards. group and isOther are copied into the record
// when the valid member reads 3 and the address text equals the record's.
struct ManagementPair {
  const char* validKey;
  const char* addressKey;
  int group;
  int isOther;
};

// Read in this order; every row is looked at, and a later match wins.
constexpr ManagementPair kManagementPairs[] = {
    {"bmcManagementValid", "bmcIpAddress", kGroupBmc, 0},
    {"iloManagementValid", "iloIpAddress", kGroupIlo, 0},
    {"otherBmcManagementValid", "otherBmcIpAddress", kGroupBmc, 1},
    {"wsManagementValid", "ipAddress", kGroupOs, 0},
    {"esxiManagementValid", "ipAddress", kGroupOs, 0},
};

constexpr int kManaged = 3;

// Unreadable is kept apart from NotManaged so that its warning can carry the parser's message.
enum class Valid { Managed, NotManaged, Unreadable };

// The value as an int, compared with 3: a boolean is 0 or 1, an integer its
// value and a floating-point number its value truncated toward zero. A value
// beyond the int range is simply not 3; it is never wrapped into one.
Valid judgeValid(const json& value, std::string& error) {
  if (value.is_boolean()) return Valid::NotManaged;
  // Unsigned values are compared as 64-bit numbers, so 4294967299 is not taken for 3 as a
  // narrowing to int would take it.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == kManaged ? Valid::Managed : Valid::NotManaged;
  if (value.is_number_integer()) return value.get<std::int64_t>() == kManaged ? Valid::Managed : Valid::NotManaged;
  if (value.is_number_float()) {
    const double number = value.get<double>();
    // Truncation toward zero: 3.0 and 3.9 count as managed, while 2.99 and 4.0 do not.
    return number >= kManaged && number < kManaged + 1 ? Valid::Managed : Valid::NotManaged;
  }
  // Strings, nulls, arrays and objects reach this point. The failed conversion only supplies the
  // text for the caller's warning.
  try {
    value.get<int>();
  } catch (const json::exception& e) {
    error = e.what();
  }
  return Valid::Unreadable;
}

bool isIntegerThree(const json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() == kManaged;
  return value.get<std::int64_t>() == kManaged;
}

// Step through the pairs; true when one of them names the record's address.
bool matchManagementPairs(const json& document, ComponentInfo& component) {
  // Built once, so every warning of the walk ends with the record's address.
  const std::string ipTail = "!! IPAddr=" + component.ipAddr;
  bool matched = false;
  for (const ManagementPair& pair : kManagementPairs) {
    const json* valid = findMember(document, pair.validKey);
    if (valid == nullptr) {
      writeLog(kLogWarn, "cannot get valid" + ipTail);
      continue;
    }
    std::string error;
    const Valid judged = judgeValid(*valid, error);
    if (judged == Valid::Unreadable) {
      writeLog(kLogWarn, "Valid value get error!! msg: " + error);
      continue;
    }
    if (judged == Valid::NotManaged) {
      writeLog(kLogWarn, "Not regist<valid>" + ipTail);
      continue;
    }
    const json* address = findMember(document, pair.addressKey);
    if (address == nullptr) {
      writeLog(kLogWarn, "cannot get ipAddress" + ipTail);
      continue;
    }
    std::string text;
    if (!readJsonString(*address, text, error)) {
      writeLog(kLogWarn, "xxxIpAddress get error!! msg: " + error);
      continue;
    }
    // There is no break. If bmcManagementValid and otherBmcManagementValid are both 3 and both
    // addresses equal the record's, the record ends with kGroupBmc and isOther 1.
    if (text == component.ipAddr) {
      component.group = pair.group;
      component.isOther = pair.isOther;
      matched = true;
    }
  }
  return matched;
}

}  // namespace

int checkEsxiSetting(ComponentInfo& component) {
  RestAnswerTexts texts;
  texts.notHeld = "checkEsxiSetting,Semapho openWait error !! IPAddr=" + component.ipAddr;
  texts.failedKind = "settings";
  texts.failedWhere = ", IPAddr=" + component.ipAddr;
  texts.notJson = {"json parse error may occured!! IPAddr=" + component.ipAddr + ", msg: "};
  texts.notObject = {"checkEsxiSetting,json_main obj error!! msg: "};
  RestReply reply;
  // Any answer other than a readable document returns 0 with the record untouched.
  if (askRestHolding(component.ipAddr, restCommand("settings", {component.guid}), texts, reply) != RestAnswer::Read) {
    return 0;
  }
  const json& document = reply.document;
  const json* type = findMember(document, "systemManagementType");
  if (type == nullptr) {
    writeLog(kLogWarn, "cannot get systemManagementType!! IPAddr=" + component.ipAddr);
    return 0;
  }
  std::string typeText;
  std::string error;
  if (!readJsonString(*type, typeText, error)) {
    writeLog(kLogWarn, "systemManagementType get error!! msg: " + error);
    return 0;
  }
  // The comparison is exact and case-sensitive. A missing or non-text type member ends the check
  // before any pair is read.
  if (typeText != "ESXi") {
    writeLog(kLogWarn, "systemManagementType is not ESXi!! IPAddr=" + component.ipAddr);
    return 0;
  }

  const bool matched = matchManagementPairs(document, component);

  // Read whether or not a pair matched, so raidValid can be set on a record that returns 0. It is
  // only ever set to 1, never cleared. A floating-point value counts as not integer here, unlike
  // the pairs' valid members.
  const auto raid = document.find("raidManagementValid");
  if (raid == document.end() || !raid->is_number_integer()) {
    writeLog(kLogWarn, "raidManagementValid is not number_integer!! IPAddr=" + component.ipAddr);
  } else if (isIntegerThree(*raid)) {
    component.raidValid = 1;
  }
  return matched ? 1 : 0;
}

}  // namespace com
