/*
 * Tests runGather by giving it a GatherSteps whose every step is a lambda that records its name
 * and arguments in trace_ and returns the value set in a Script. Each run works in a scratch
 * installation directory with a log folder, and the fixture restores the global log level
 * afterwards. The flow checks admin rights and consent, reads the config, install path and port,
 * logs in, lists the components for the address and checks the first record's setting. It then
 * packages the report and logs out. Tests compare the trace, the exit status and the run log's
 * lines.
 */
#include "watch_gather/gather_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "common/log.h"
#include "common/text_file.h"
#include "support/scratch_dir.h"
#include "watch_gather/gather_usage.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::readWholeFile;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;

constexpr const char* kIp = "192.0.2.123";

// What each scripted step answers.
struct Script {
  // The defaults let every step succeed with one record; each case changes a single field.
  bool admin = true;
  bool agreement = true;
  int config = 0;
  int installPath = 0;
  int port = 0;
  int login = 0;
  int list = 0;
  int records = 1;  // how many records the list yields
  int setting = 1;
  int prune = 0;
  int moveReport = 0;
  int deleteReport = 0;
  int moveCurr = 0;
  int moveLog = 0;
  int zip = 0;
};

// Runs the program's flow over scripted steps in a scratch installation
// directory and keeps the order in which the steps were called.
class GatherRun : public ::testing::Test {
 protected:
  // The working directory switches to dir_ first, so the log folder is created inside the scratch
  // directory, and gLogLevel is saved before any run changes it.
  GatherRun() : cwd_(dir_.path()), savedLevel_(com::gLogLevel) { fs::create_directories("log"); }
  ~GatherRun() override { com::gLogLevel = savedLevel_; }

  int run(const std::vector<std::string>& args, const Script& s) {
    gather::GatherSteps steps;
    // note returns 0 and the comma operator discards it, so each step records itself and then
    // yields the scripted value.
    steps.isAdmin = [&] { return note("isAdmin"), s.admin; };
    steps.hasAgreement = [&] { return note("hasAgreement"), s.agreement; };
    steps.readConfig = [&] { return note("readConfig"), s.config; };
    // The path ends with a backslash, so the port step receives it joined to the server.xml path,
    // as kUntilLogin expects.
    steps.installPath = [&](std::string& path) {
      path = "C:\\PLX\\";
      return note("installPath"), s.installPath;
    };
    steps.portNumber = [&](const std::string& xml) { return note("portNumber " + xml), s.port; };
    steps.login = [&] { return note("login"), s.login; };
    steps.components = [&](const std::vector<std::string>& ips, std::vector<com::ComponentInfo>& records) {
      std::string words = "components";
      for (const std::string& ip : ips) words += " " + ip;
      // Every record takes the first address, and guids count up from GUID-1.
      for (int i = 0; i < s.records; ++i) {
        com::ComponentInfo record;
        record.ipAddr = ips.front();
        record.guid = "GUID-" + std::to_string(i + 1);
        records.push_back(record);
      }
      return note(words), s.list;
    };
    steps.checkSetting = [&](com::ComponentInfo& record) {
      // Sets the group that later steps receive; moveCurrToReport is expected to show it as 2.
      record.group = com::kGroupBmc;
      return note("checkSetting " + record.guid), s.setting;
    };
    steps.pruneRawdata = [&] { return note("pruneRawdata"), s.prune; };
    steps.moveReportToRawdata = [&](const std::string& ip, const std::string& guid) {
      return note("moveReportToRawdata " + ip + " " + guid), s.moveReport;
    };
    steps.deleteReportFiles = [&](const std::string& ip) { return note("deleteReportFiles " + ip), s.deleteReport; };
    steps.moveCurrToReport = [&](const com::ComponentInfo& t) {
      return note("moveCurrToReport " + t.guid + " " + std::to_string(t.group)), s.moveCurr;
    };
    steps.moveExecLogToReport = [&](const std::string& stamp, const std::string& ip) {
      // Records whether the run log was open during its move, writes any level file the test wants
      // read on reopening, and keeps the stamp for the zip step. It then renames the current run
      // log aside, so the first log's lines stay readable as moved.log.
      logOpenDuringMove_ = com::isRunLogOpen();
      if (!levelFileDuringMove_.empty()) qaro_test::writeWholeFile("log_config.ini", levelFileDuringMove_);
      stamp_ = stamp;
      if (fs::exists("log/QARO-GATHER-EXEC.log")) fs::rename("log/QARO-GATHER-EXEC.log", "moved.log");
      return note("moveExecLogToReport " + ip), s.moveLog;
    };
    steps.makeReportZip = [&](const std::string& stamp, const com::ComponentInfo& t) {
      // "same-stamp" shows that the zip received the same stamp as the log move.
      return note("makeReportZip " + std::string(stamp == stamp_ ? "same-stamp " : "other-stamp ") + t.guid), s.zip;
    };
    steps.logout = [&] { note("logout"); };
    std::vector<std::string> commandLine{"QARO_WATCH_GATHER.exe"};
    commandLine.insert(commandLine.end(), args.begin(), args.end());
    // Anything printed, such as the usage text, goes to console_.
    return gather::runGather(commandLine, console_, steps);
  }

  int note(const std::string& step) {
    trace_.push_back(step);
    return 0;
  }

  // The run log's lines without their timestamps.
  static std::vector<std::string> logLines(const std::string& path = "log/QARO-GATHER-EXEC.log") {
    std::vector<std::string> lines;
    if (!fs::exists(path)) return lines;
    // Every line must start with a bracketed date and time; only the text after " ]: " is kept.
    for (const std::string& line : com::splitTextLines(readWholeFile(path))) {
      EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[ \d{8} \d\d:\d\d:\d\d \]: .*)"))) << line;
      lines.push_back(line.substr(line.find(" ]: ") + 4));
    }
    return lines;
  }

  ScratchDir dir_;
  ScopedWorkingDirectory cwd_;
  int savedLevel_;
  std::ostringstream console_;
  std::vector<std::string> trace_;
  std::string stamp_;
  bool logOpenDuringMove_ = true;
  std::string levelFileDuringMove_;
};

// The packaging steps in order after a successful setting check, ending with logout.
const std::vector<std::string> kPackaging = {
    "pruneRawdata",        "moveReportToRawdata 192.0.2.123 GUID-1", "deleteReportFiles 192.0.2.123",
    "moveCurrToReport GUID-1 2", "moveExecLogToReport 192.0.2.123",  "makeReportZip same-stamp GUID-1",
    "logout"};

// Appends tail to a copy of head; nested calls build the longer traces.
std::vector<std::string> upTo(const std::vector<std::string>& head, const std::vector<std::string>& tail) {
  std::vector<std::string> all = head;
  all.insert(all.end(), tail.begin(), tail.end());
  return all;
}

const std::vector<std::string> kUntilLogin = {"isAdmin", "hasAgreement", "readConfig", "installPath",
                                              "portNumber C:\\PLX\\PLXWEB\\wbserver\\conf\\server.xml", "login"};

TEST_F(GatherRun, EveryStepInOrderAndTheRunLogReopenedAfterItsMove) {
  // Arguments after the address are ignored.
  EXPECT_EQ(run({kIp, "ignored"}, Script{}), 0);
  EXPECT_EQ(trace_, upTo(upTo(kUntilLogin, {"components 192.0.2.123", "checkSetting GUID-1"}), kPackaging));
  EXPECT_TRUE(std::regex_match(stamp_, std::regex(R"(\d{12})"))) << stamp_;
  // The run log is closed while it is moved and again when the run ends. The start line therefore
  // went to the moved file and the end line to a fresh log.
  EXPECT_FALSE(logOpenDuringMove_);
  EXPECT_FALSE(com::isRunLogOpen());
  EXPECT_EQ(logLines("moved.log"), (std::vector<std::string>{"INFO Start long term log collection process."}));
  EXPECT_EQ(logLines(), (std::vector<std::string>{"INFO End long term log collection process."}));
  EXPECT_TRUE(console_.str().empty());
}

TEST_F(GatherRun, HelpAnywherePrintsTheUsageAndChecksNothing) {
  Script denied;
  denied.admin = false;
  // "hElp" matches regardless of case and is handled before the admin check. A denied admin
  // therefore still gets the usage, status 0 and no steps.
  EXPECT_EQ(run({kIp, "hElp"}, denied), 0);
  EXPECT_EQ(console_.str(), gather::usageText());
  EXPECT_TRUE(trace_.empty());
  EXPECT_EQ(logLines(), (std::vector<std::string>{"INFO End long term log collection process."}));
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  Script script;
  int status;
  std::vector<std::string> trace;
  std::vector<std::string> log;  // the run log, lines without timestamps
};

// Applies one change to a default Script; a lambda that captures nothing converts to this function
// pointer.
Script with(void (*change)(Script&)) {
  Script script;
  change(script);
  return script;
}

class GatherExits : public GatherRun, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(GatherExits, StatusStepsAndLog) {
  const ExitCase& c = GetParam();
  EXPECT_EQ(run(c.args, c.script), c.status);
  EXPECT_EQ(trace_, c.trace);
  EXPECT_EQ(logLines(), c.log);
}

const char* const kStart = "INFO Start long term log collection process.";
const char* const kEnd = "INFO End long term log collection process.";
const char* const kNotEsxi = "ERROR Specified IP address is not ESXi server on PLAXOR/SM. IP address = 192.0.2.123";
const std::vector<std::string> kUntilList = upTo(kUntilLogin, {"components 192.0.2.123"});

// A missing address or missing admin rights returns 10 with no start line, while refused consent
// returns 0. Failures from the install path to the setting check return 2, and once logged in they
// still log out. Packaging failures return 2, but every later step still runs. A config error
// keeps status 0. When two records are listed, only the first is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, GatherExits,
    ::testing::Values(
        ExitCase{"NoAddress", {}, with([](Script& s) { s.admin = false; }), 10, {},
                 {"WARN No IPAdress is specified!!", kEnd}},
        ExitCase{"NotAdministrator", {kIp}, with([](Script& s) { s.admin = false; }), 10, {"isAdmin"},
                 {"WARN GATHER command terminates privilege error!!", kEnd}},
        ExitCase{"NoConsent", {kIp}, with([](Script& s) { s.agreement = false; }), 0, {"isAdmin", "hasAgreement"},
                 {"INFO Log collect don't agreed.", kEnd}},
        ExitCase{"ConfigErrorKeepsStatus", {kIp}, with([](Script& s) { s.config = 100; }), 0,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging),
                 {kEnd}},
        ExitCase{"InstallPath", {kIp}, with([](Script& s) { s.installPath = 2; }), 2,
                 {"isAdmin", "hasAgreement", "readConfig", "installPath"}, {kStart, kEnd}},
        ExitCase{"Port", {kIp}, with([](Script& s) { s.port = 1; }), 2,
                 {kUntilLogin.begin(), kUntilLogin.end() - 1}, {kStart, kEnd}},
        ExitCase{"Login", {kIp}, with([](Script& s) { s.login = 1; }), 2, kUntilLogin, {kStart, kEnd}},
        ExitCase{"List", {kIp}, with([](Script& s) { s.list = 1; }), 2, upTo(kUntilList, {"logout"}),
                 {kStart, kEnd}},
        ExitCase{"NoRecord", {kIp}, with([](Script& s) { s.records = 0; }), 2, upTo(kUntilList, {"logout"}),
                 {kStart, kNotEsxi, kEnd}},
        ExitCase{"NotEsxi", {kIp}, with([](Script& s) { s.setting = 0; }), 2,
                 upTo(kUntilList, {"checkSetting GUID-1", "logout"}), {kStart, kNotEsxi, kEnd}},
        ExitCase{"OnlyTheFirstRecordCounts", {kIp}, with([](Script& s) { s.records = 2; }), 0,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging), {kEnd}},
        ExitCase{"PruneFails", {kIp}, with([](Script& s) { s.prune = 1; }), 2,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging), {kEnd}},
        ExitCase{"MoveFails", {kIp}, with([](Script& s) { s.moveReport = 1; }), 2,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging), {kEnd}},
        ExitCase{"DeleteFailsLaterStepsRun", {kIp}, with([](Script& s) { s.deleteReport = 1; }), 2,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging), {kEnd}},
        ExitCase{"CurrMoveFails", {kIp}, with([](Script& s) { s.moveCurr = 7; }), 2,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging), {kEnd}},
        ExitCase{"RunLogMoveFails", {kIp}, with([](Script& s) { s.moveLog = 9; }), 2,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging),
                 {"ERROR Move my execute log file to report folder was failed. status=9", kEnd}},
        ExitCase{"ZipFails", {kIp}, with([](Script& s) { s.zip = 1; }), 2,
                 upTo(upTo(kUntilList, {"checkSetting GUID-1"}), kPackaging), {kEnd}}),
    [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The config warning is written before the run log moves, so it is in moved.log and not in the
// reopened log.
TEST_F(GatherRun, ConfigErrorIsAWarningInTheFirstRunLog) {
  Script script;
  script.config = 100;
  EXPECT_EQ(run({kIp}, script), 0);
  EXPECT_EQ(logLines("moved.log"),
            (std::vector<std::string>{kStart, "WARN Error detect at analyze config file.  Status=100"}));
}

TEST_F(GatherRun, LevelFileIsReadAgainForTheReopening) {
  // A level file that changes while the run log is away takes effect for the
  // reopened log: INFO lines are then below the threshold, ERROR lines not.
  qaro_test::writeWholeFile(dir_.file("log_config.ini"), "LEVEL=INFO\n");
  // Written by the move step while the run log is closed, so the reopening reads the new level.
  levelFileDuringMove_ = "LEVEL=ERROR\n";
  Script failing;
  failing.moveLog = 3;
  // The move failure's ERROR line passes the new threshold and reaches the reopened log, while the
  // closing INFO line is dropped.
  EXPECT_EQ(run({kIp}, failing), 2);
  EXPECT_EQ(com::gLogLevel, com::kLogError);
  EXPECT_EQ(logLines("moved.log"), (std::vector<std::string>{kStart}));
  EXPECT_EQ(logLines(), (std::vector<std::string>{"ERROR Move my execute log file to report folder was failed. status=3"}));
}

}  // namespace
