/*
 * Tests the three batch steps that fill a host's report folder: moving the current-folder logs,
 * moving the run log, and zipping the report. Each step builds a list of plain words and runs it
 * through cmd.exe. The batch files are copied from the source tree into a scratch working
 * directory. There they record each call in batch_calls.txt and exit with the status set by an
 * environment variable. Words that could break a batch line are refused before any command runs.
 */
#include "watch_gather/report_batches.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/run_log_capture.h"
#include "support/case_name.h"
#include "common/text_file.h"
#include "plat/environment.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::readWholeFile;
using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;

// Builds the smallest component the batch commands read: address, guid and group; every other
// field keeps its default.
com::ComponentInfo target(int group, const std::string& ip = "192.0.2.123", const std::string& guid = "GUID-9") {
  com::ComponentInfo component;
  component.ipAddr = ip;
  component.guid = guid;
  component.group = group;
  return component;
}

// Group 1 gives the word system, and groups 2 and 3 give management. The address appears with
// underscores for dots, and the timestamp comes first for the run-log and zip batches.
TEST(ReportBatchCommands, WordsInOrder) {
  EXPECT_EQ(plat::windowsCommandLine(gather::moveCurrCommand(target(1))),
            "cmd.exe /C watch_move_currtorepo.BAT system 192_0_2_123 GUID-9");
  EXPECT_EQ(plat::windowsCommandLine(gather::moveCurrCommand(target(2))),
            "cmd.exe /C watch_move_currtorepo.BAT management 192_0_2_123 GUID-9");
  EXPECT_EQ(plat::windowsCommandLine(gather::execLogMoveCommand("202405101200", "192.0.2.123")),
            "cmd.exe /C watch_exelog_move.BAT 202405101200 192_0_2_123");
  EXPECT_EQ(plat::windowsCommandLine(gather::reportZipCommand("202405101200", target(3))),
            "cmd.exe /C watch_make_reportzip.BAT 202405101200 management 192_0_2_123");
}

// An installation directory with the stand-in batch files, made the working
// one; the knobs that make them fail are cleared.
class ReportBatches : public ::testing::Test {
 protected:
  // The commands name the batch files without a path, so the files are copied into the working
  // directory.
  ReportBatches() : cwd_(dir_.path()) {
    const fs::path batches = fs::path(QARO_TEST_SOURCE_DIR) / "tests" / "fakes" / "batch";
    for (const char* name : {gather::kMoveCurrBatch, gather::kExecLogMoveBatch, gather::kReportZipBatch}) {
      fs::copy_file(batches / name, name);
    }
    // The variables are cleared in both the constructor and the destructor, so an exit status set
    // in one test cannot reach the next.
    for (const char* knob : kKnobs) plat::unsetEnvironment(knob);
    fs::create_directories("log");
    fs::create_directories("report");
  }
  ~ReportBatches() override {
    for (const char* knob : kKnobs) plat::unsetEnvironment(knob);
  }

  // Returns the recorded calls one per line with trailing blanks cut off, or an empty list when no
  // batch has run.
  static std::vector<std::string> calls() {
    if (!fs::exists("batch_calls.txt")) return {};
    std::vector<std::string> lines;
    for (std::string line : com::splitTextLines(readWholeFile("batch_calls.txt"))) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }

  static constexpr const char* kKnobs[] = {"QARO_FAKE_CURRTOREPO_EXIT", "QARO_FAKE_EXELOG_EXIT", "QARO_FAKE_ZIP_EXIT"};
  ScratchDir dir_;
  ScopedWorkingDirectory cwd_;
};

// Each batch gets its words in order and performs its move or zip inside report/192_0_2_123.
TEST_F(ReportBatches, EachBatchGetsItsWordsAndDoesItsMove) {
  writeWholeFile(dir_.file("log/QARO-GATHER-EXEC.log"), "run log\n");
  fs::create_directories("curr/GUID-9");
  writeWholeFile(dir_.file("curr/GUID-9/res-cpu_202405101200_1_esxi.log"), "{}");
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::moveCurrToReport(target(1)), 0);
  EXPECT_EQ(gather::moveExecLogToReport("202405101200", "192.0.2.123"), 0);
  EXPECT_EQ(gather::makeReportZip("202405101200", target(1)), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{"watch_move_currtorepo.BAT system 192_0_2_123 GUID-9",
                                               "watch_exelog_move.BAT 202405101200 192_0_2_123",
                                               "watch_make_reportzip.BAT 202405101200 system 192_0_2_123"}));
  EXPECT_TRUE(fs::exists("report/192_0_2_123/res-cpu_202405101200_1_esxi.log"));
  EXPECT_TRUE(fs::exists("report/192_0_2_123/GUID-9.guid"));
  // The run log arrives renamed with the timestamp, and the original under log/ is gone.
  EXPECT_TRUE(fs::exists("report/192_0_2_123/QARO-GATHER-EXEC_202405101200.log"));
  EXPECT_FALSE(fs::exists("log/QARO-GATHER-EXEC.log"));
  EXPECT_TRUE(fs::exists("report/192_0_2_123/QARO-WATCH-system-LOG_202405101200.zip"));
  EXPECT_TRUE(log.lines().empty()) << ::testing::PrintToString(log.lines());
}

// Each step returns its batch's exit status. Only the current-folder move and the zip log an ERROR
// line; the run-log move, which returns 4, logs nothing.
TEST_F(ReportBatches, FailuresReturnTheBatchStatusAndAreLogged) {
  plat::setEnvironment("QARO_FAKE_CURRTOREPO_EXIT", "3");
  plat::setEnvironment("QARO_FAKE_EXELOG_EXIT", "4");
  plat::setEnvironment("QARO_FAKE_ZIP_EXIT", "5");
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::moveCurrToReport(target(2)), 3);
  EXPECT_EQ(gather::moveExecLogToReport("202405101200", "192.0.2.123"), 4);
  EXPECT_EQ(gather::makeReportZip("202405101200", target(2)), 5);
  EXPECT_EQ(log.lines(),
            (std::vector<std::string>{
                "ERROR Move current folder log file to report folder was failed.(cmd.exe /C "
                "watch_move_currtorepo.BAT management 192_0_2_123 GUID-9) status=3",
                "ERROR Compress to make report file at report folder was failed.(cmd.exe /C "
                "watch_make_reportzip.BAT 202405101200 management 192_0_2_123) status=5"}));
}

// Each Runs flag says whether that batch's words are all acceptable; if so the batch runs and
// returns 0, otherwise the step returns 1 without running it.
struct RefusedCase {
  const char* name;
  const char* ip;
  const char* guid;
  const char* stamp;
  bool currRuns;  // watch_move_currtorepo.BAT: kind, address, guid
  bool logRuns;   // watch_exelog_move.BAT: timestamp, address
  bool zipRuns;   // watch_make_reportzip.BAT: timestamp, kind, address
};

class RefusedBatchWords : public ReportBatches, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedBatchWords, OnlyCommandsOfPlainWordsRun) {
  const RefusedCase& c = GetParam();
  writeWholeFile(dir_.file("log/QARO-GATHER-EXEC.log"), "run log\n");
  RunLogCapture log(com::kLogInfo);
  const com::ComponentInfo hostile = target(1, c.ip, c.guid);
  EXPECT_EQ(gather::moveCurrToReport(hostile), c.currRuns ? 0 : 1);
  EXPECT_EQ(gather::moveExecLogToReport(c.stamp, c.ip), c.logRuns ? 0 : 1);
  EXPECT_EQ(gather::makeReportZip(c.stamp, hostile), c.zipRuns ? 0 : 1);
  std::vector<std::string> expected;
  // substr(11) drops the leading "cmd.exe /C ", which is 11 characters, so each expected line
  // matches what the batch recorded.
  if (c.currRuns) expected.push_back(plat::windowsCommandLine(gather::moveCurrCommand(hostile)).substr(11));
  if (c.logRuns) expected.push_back(plat::windowsCommandLine(gather::execLogMoveCommand(c.stamp, c.ip)).substr(11));
  if (c.zipRuns) expected.push_back(plat::windowsCommandLine(gather::reportZipCommand(c.stamp, hostile)).substr(11));
  EXPECT_EQ(calls(), expected);
  // A refusal is one ERROR line naming the step, never the word.
  for (const std::string& line : log.lines()) {
    EXPECT_NE(line.find("() refused the "), std::string::npos) << line;
  }
}

// A bad guid stops only the current-folder move, the one batch that takes the guid. A bad address
// stops all three, and a blank in the timestamp stops the two batches that take it.
INSTANTIATE_TEST_SUITE_P(
    Words, RefusedBatchWords,
    ::testing::Values(RefusedCase{"BracesInGuid", "192.0.2.123", "{A-B}", "202405101200", false, true, true},
                      RefusedCase{"DotDotGuid", "192.0.2.123", "..", "202405101200", false, true, true},
                      RefusedCase{"BackslashInGuid", "192.0.2.123", "a\\b", "202405101200", false, true, true},
                      RefusedCase{"PercentsInGuid", "192.0.2.123", "%PATH%", "202405101200", false, true, true},
                      RefusedCase{"AmpersandInAddress", "192.0.2.123&x", "G", "202405101200", false, false, false},
                      RefusedCase{"BlankInStamp", "192.0.2.123", "G", "2024 0510", true, false, false}),
    qaro_test::CaseName());

}  // namespace
