#pragma once
// The processing kinds of mgr_rest_collect (WATCH_RESTAPI_LIST): one row per
// kind, walked from the top by name. A kind names the REST sub-path, the HTTP
// method and the argument pattern that says which further command-line words
// the kind needs and how they are used.
#include <cstddef>
#include <string>

namespace rest {

constexpr const char* kServerIp = "localhost";         // SERVER_IP, the host of every request
constexpr const char* kContextPath = "/plaxor/api/";  // CONTEXT_PATH, where every request path starts
constexpr int kExitSuccess = 0;                       // EXIT_SUCCESS: the answer was judged good
constexpr int kExitFailure = 1;                       // EXIT_FAILURE: e.g. a transport failure

enum class Method { Get, Post, Delete };

// Argument patterns:
//   1 login                                   port https
//   2 logout, list                            + session_id
//   3 settings, collection requests, ...      + session_id guid
//   4 status                                  + session_id job_id
//   5 the "_result" kinds                     + session_id guid job_id start_time count
//   6 info-model-name                         + session_id guid start_time count
//   7 info-fru                                + session_id guid query-string start_time count
struct RestKind {
  const char* name;
  const char* subPath;
  Method method;
  bool sendsAccount;  // login posts the management account; every other kind sends null
  int pattern;
};

// WATCH_RESTAPI_LIST, in its fixed order.
inline constexpr RestKind kWatchRestApiList[] = {
    {"login", "login-session", Method::Post, true, 1},
    {"logout", "login-session", Method::Delete, false, 2},
    {"list", "components", Method::Get, false, 2},
    {"settings", "components/server/connection-settings/", Method::Get, false, 3},
    {"status", "job/", Method::Get, false, 4},
    {"res-cpu", "components/server/resources/cpu/", Method::Get, false, 3},
    {"res-cpu_result", "components/server/resources/cpu/", Method::Get, false, 5},
    {"res-mem", "components/server/resources/memory/", Method::Get, false, 3},
    {"res-mem_result", "components/server/resources/memory/", Method::Get, false, 5},
    {"res-disk", "components/server/resources/disk-io/", Method::Get, false, 3},
    {"res-disk_result", "components/server/resources/disk-io/", Method::Get, false, 5},
    {"res-net", "components/server/resources/network/", Method::Get, false, 3},
    {"res-net_result", "components/server/resources/network/", Method::Get, false, 5},
    {"res-diskfree", "components/server/resources/disk-usage/", Method::Get, false, 3},
    {"res-diskfree_result", "components/server/resources/disk-usage/", Method::Get, false, 5},
    {"hw-temp-bmc", "components/server/sensors/temperature/", Method::Get, false, 3},
    {"hw-temp-bmc_result", "components/server/sensors/temperature/", Method::Get, false, 5},
    {"hw-temp-ilo", "components/server/sensors/temperature/", Method::Get, false, 3},
    {"hw-temp-ilo_result", "components/server/sensors/temperature/", Method::Get, false, 5},
    {"hw-volt-bmc", "components/server/sensors/voltage/", Method::Get, false, 3},
    {"hw-volt-bmc_result", "components/server/sensors/voltage/", Method::Get, false, 5},
    {"hw-power-ilo", "components/server/sensors/power/", Method::Get, false, 3},
    {"hw-power-ilo_result", "components/server/sensors/power/", Method::Get, false, 5},
    {"hw-fan-bmc", "components/server/sensors/fan/", Method::Get, false, 3},
    {"hw-fan-bmc_result", "components/server/sensors/fan/", Method::Get, false, 5},
    {"hw-fan-ilo", "components/server/sensors/fan/", Method::Get, false, 3},
    {"hw-fan-ilo_result", "components/server/sensors/fan/", Method::Get, false, 5},
    {"hw-current-bmc", "components/server/sensors/current/", Method::Get, false, 3},
    {"hw-current-bmc_result", "components/server/sensors/current/", Method::Get, false, 5},
    {"info-model-name", "components/server/hw/", Method::Get, false, 6},
    {"info-fru-list", "components/server/fru-list/", Method::Get, false, 3},
    {"info-fru", "components/server/fru/", Method::Get, false, 7},
    {"info-raid-bmc", "components/server/raid/", Method::Get, false, 3},
    {"info-raid-bmc_result", "components/server/raid/", Method::Get, false, 5},
    {"info-raid-ilo", "components/server/storage/", Method::Get, false, 3},
    {"info-raid-ilo_result", "components/server/storage/", Method::Get, false, 5},
    {"info-raid-ilo2", "components/server/ilo-storage/", Method::Get, false, 3},
    {"info-raid-ilo2_result", "components/server/ilo-storage/", Method::Get, false, 5},
    {"log-sel", "components/server/sel/", Method::Get, false, 3},
    {"log-sel_result", "components/server/sel/", Method::Get, false, 5},
    {"log-iml", "components/server/iml/", Method::Get, false, 3},
    {"log-iml_result", "components/server/iml/", Method::Get, false, 5},
    {"info-log-power", "components/server/power-control/", Method::Get, false, 3},
};

inline constexpr size_t kRestKindCount = sizeof(kWatchRestApiList) / sizeof(kWatchRestApiList[0]);

// One row of the argument-pattern table: the least number of command-line
// words (the program's path included) and the text after the kind's name in
// the message of a run that gives fewer.
struct ArgumentPattern {
  int pattern;
  size_t minimumWords;
  const char* missingMessage;
};

inline constexpr ArgumentPattern kArgumentPatterns[] = {
    {1, 4, " needs port_number http_or_https"},
    {2, 5, " needs port_number http_or_https session_id"},
    {3, 6, " needs port_number http_or_https session_id guid"},
    {4, 6, " needs port_number http_or_https session_id job_id"},
    {5, 9, " needs port_number http_or_https session_id guid job_id start_time count"},
    {6, 8, " needs port_number http_or_https session_id guid start_time count"},
    {7, 9, " needs port_number http_or_https session_id guid query-string start_time count"},
};

// The first row whose name equals the text exactly, or null.
const RestKind* findRestKind(const std::string& name);
const ArgumentPattern& argumentPattern(int pattern);
const char* methodName(Method method);

// The result-file kinds write below "curr" or "temp": the weekly logs and the
// RAID records of BMC and first iLO storage go to "curr", the hourly readings
// and the second iLO storage record to "temp".
const char* resultDirectoryName(const RestKind& kind);
// The name part of a kind's result file: the kind without "_result".
std::string resultNamePart(const RestKind& kind);

}  // namespace rest
