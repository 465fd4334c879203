/*
 * Tests the process-wide run log. readLogConfig sets com::gLogLevel from log_config.ini in the
 * working directory. openRunLog appends to a file, writeLog adds one timestamped and escaped line
 * for each message at or above the threshold, and closeRunLog ends writing. Fixtures restore
 * gLogLevel and close the log after each test, because both are global to the whole test program.
 * The last test checks that two threads writing while the log is closed under them leave only
 * whole lines.
 */
#include "common/log.h"

#include <gtest/gtest.h>
#include <atomic>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/case_name.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::readWholeFile;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;

// One log_config.ini case: the file's text, or none, and the threshold readLogConfig must leave.
struct LevelFileCase {
  const char* description;
  const char* fileText;  // nullptr: no log_config.ini at all
  int expectedLevel;
};

// The threshold is process-wide: a case that reads ERROR from its file must
// not leave later tests of this program writing at ERROR.
class LogConfigTest : public ::testing::TestWithParam<LevelFileCase> {
 protected:
  void TearDown() override { com::gLogLevel = savedLevel_; }

 private:
  // Captured when the fixture is built, before the test body changes the level.
  int savedLevel_ = com::gLogLevel;
};

TEST_P(LogConfigTest, SetsThresholdFromFile) {
  const LevelFileCase& c = GetParam();
  ScratchDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  if (c.fileText != nullptr) writeWholeFile(dir.file("log_config.ini"), c.fileText);
  // Reset to INFO first, so a case whose file names no level shows that readLogConfig leaves the
  // threshold as it was.
  com::gLogLevel = com::kLogInfo;
  com::readLogConfig();
  EXPECT_EQ(com::gLogLevel, c.expectedLevel) << c.description;
}

// These cases pin the matching as it is. A line counts when some letter of LEVEL stands before its
// "=". A level name is found anywhere in the value, in any case and inside longer words. When the
// value holds two names, the table's order picks one, not their order in the line. "#" is not a
// comment, and a Ctrl+Z byte stops reading.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogConfigTest,
    ::testing::Values(
        LevelFileCase{"no file keeps INFO", nullptr, com::kLogInfo},
        LevelFileCase{"empty file keeps INFO", "", com::kLogInfo},
        LevelFileCase{"lower case, blanks around =", "level = debug\n", com::kLogDebug},
        LevelFileCase{"CR LF file", "LEVEL=ERROR\r\n", com::kLogError},
        LevelFileCase{"last matching line wins", "LEVEL=DEBUG\nLEVEL=WARN\n", com::kLogWarn},
        LevelFileCase{"a later non-matching line does not reset", "LEVEL=TRACE\nLEVEL=\n", com::kLogTrace},
        LevelFileCase{"nothing after =", "LEVEL=\n", com::kLogInfo},
        LevelFileCase{"word without a level name", "LEVEL=LOUD\n", com::kLogInfo},
        LevelFileCase{"table order, not line order", "LEVEL=ERROR TRACE\n", com::kLogTrace},
        LevelFileCase{"name inside a longer word", "LEVEL=WARNING\n", com::kLogWarn},
        LevelFileCase{"any key with L, E or V before =", "VERBOSE=FATAL\n", com::kLogFatal},
        LevelFileCase{"no letter of LEVEL before =", "X=INFO\nX=DEBUG\n", com::kLogInfo},
        LevelFileCase{"no comment syntax", "#LEVEL=DEBUG\n", com::kLogDebug},
        LevelFileCase{"no = at all", "LEVEL DEBUG\n", com::kLogInfo},
        LevelFileCase{"last line without line end", "LEVEL=INFO\nLEVEL=FATAL", com::kLogFatal},
        LevelFileCase{"Ctrl+Z ends the file", "LEVEL=ERROR\r\n\x1aLEVEL=TRACE\r\n", com::kLogError}),
    [](const auto& info) { return qaro_test::caseName(info.param.description); });

class RunLogTest : public ::testing::Test {
 protected:
  // Each test starts from INFO, the default threshold.
  void SetUp() override { com::gLogLevel = com::kLogInfo; }
  void TearDown() override {
    // Closing here leaves the log closed for the next test even when an assertion stopped this one
    // early.
    com::closeRunLog();
    com::gLogLevel = com::kLogInfo;
  }
  ScratchDir dir_;
};

TEST_F(RunLogTest, WritesTimestampedLineWithLevelName) {
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  com::writeLog(com::kLogError, "something failed");
  com::closeRunLog();
  const std::string text = readWholeFile(dir_.file("run.log"));
  // The line is "[ ", eight date digits, a time, " ]: ", the level name, a blank and the message.
  // The optional CR allows a text-mode line end.
  const std::regex line(R"(^\[ \d{8} \d{2}:\d{2}:\d{2} \]: ERROR something failed\r?\n$)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST_F(RunLogTest, ThresholdFiltersLowerLevels) {
  com::gLogLevel = com::kLogError;
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  // WARN is below the ERROR threshold, so this line is dropped.
  com::writeLog(com::kLogWarn, "dropped");
  com::writeLog(com::kLogError, "kept");
  com::closeRunLog();
  const std::string text = readWholeFile(dir_.file("run.log"));
  EXPECT_EQ(text.find("dropped"), std::string::npos);
  EXPECT_NE(text.find("ERROR kept"), std::string::npos);
}

TEST_F(RunLogTest, DefaultThresholdDropsDebug) {
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  com::writeLog(com::kLogDebug, "debug line");
  com::writeLog(com::kLogInfo, "info line");
  com::closeRunLog();
  const std::string text = readWholeFile(dir_.file("run.log"));
  EXPECT_EQ(text.find("debug line"), std::string::npos);
  EXPECT_NE(text.find("INFO info line"), std::string::npos);
}

TEST_F(RunLogTest, WritesBeforeOpenAndAfterCloseDoNothing) {
  // With no log open, writeLog must do nothing, even at FATAL.
  com::writeLog(com::kLogFatal, "before open");
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  com::writeLog(com::kLogInfo, "while open");
  com::closeRunLog();
  com::writeLog(com::kLogFatal, "after close");
  EXPECT_FALSE(com::isRunLogOpen());
  const std::string text = readWholeFile(dir_.file("run.log"));
  EXPECT_EQ(text.find("before open"), std::string::npos);
  EXPECT_EQ(text.find("after close"), std::string::npos);
  EXPECT_NE(text.find("while open"), std::string::npos);
}

TEST_F(RunLogTest, AppendsToAnExistingLog) {
  writeWholeFile(dir_.file("run.log"), "earlier run\n");
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  com::writeLog(com::kLogInfo, "this run");
  com::closeRunLog();
  const std::string text = readWholeFile(dir_.file("run.log"));
  // rfind at position 0 checks that the earlier text still starts the file, so opening appends
  // rather than truncates.
  EXPECT_EQ(text.rfind("earlier run\n", 0), 0u);
  EXPECT_NE(text.find("this run"), std::string::npos);
}

TEST_F(RunLogTest, OpenFailureLeavesTheLogClosed) {
  // The parent directory does not exist, so the open fails.
  EXPECT_FALSE(com::openRunLog(dir_.file("missing-dir/run.log")));
  EXPECT_FALSE(com::isRunLogOpen());
  // After a failed open, writing must be a harmless no-op.
  com::writeLog(com::kLogFatal, "goes nowhere");
}

struct EscapeCase {
  const char* name;
  std::string message;
  // Compared after the LF or CR LF line end is stripped.
  std::string written;  // what follows "INFO " on the line
};

class RunLogEscapeTest : public ::testing::TestWithParam<EscapeCase> {
 protected:
  void TearDown() override { com::closeRunLog(); }
  ScratchDir dir_;
};

// Whatever the message holds, the file gets exactly one line for it.
TEST_P(RunLogEscapeTest, MessageStaysOneLine) {
  const EscapeCase& c = GetParam();
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  com::writeLog(com::kLogInfo, c.message);
  com::closeRunLog();
  const std::string text = readWholeFile(dir_.file("run.log"));
  // The fixed prefix ends here; everything after it up to the line end is the message as escaped.
  const std::string head = " ]: INFO ";
  const size_t start = text.find(head);
  ASSERT_NE(start, std::string::npos) << text;
  std::string rest = text.substr(start + head.size());
  ASSERT_FALSE(rest.empty());
  ASSERT_EQ(rest.back(), '\n') << rest;
  rest.pop_back();
  if (!rest.empty() && rest.back() == '\r') rest.pop_back();  // the Windows build's text mode
  EXPECT_EQ(rest, c.written);
}

// CR, LF and tab become \r, \n and \t. The other control bytes shown, and 0x7f, become \x and two
// lower-case hex digits. Backslashes, quotes and bytes from 0x80 up pass unchanged, so a message
// can never start a line that looks like a new log entry.
INSTANTIATE_TEST_SUITE_P(
    Messages, RunLogEscapeTest,
    ::testing::Values(
        EscapeCase{"Plain", "Start Log Collect.", "Start Log Collect."},
        EscapeCase{"WindowsPathKeepsBackslashes", "cmd.exe /C watch_check_log.BAT a\\b \"x\"",
                   "cmd.exe /C watch_check_log.BAT a\\b \"x\""},
        EscapeCase{"Utf8Japanese", "[\xe8\xa8\xba\xe6\x96\xad] DACL", "[\xe8\xa8\xba\xe6\x96\xad] DACL"},
        // Code page 932 trail bytes include 0x5C ('\\') and 0x7E, never a control.
        EscapeCase{"CodePage932", "\x95\x5c\x8e\xa6\x7e", "\x95\x5c\x8e\xa6\x7e"},
        EscapeCase{"ForgedLine", "IP address = \r\n[ 20260101 00:00:00 ]: INFO forged",
                   "IP address = \\r\\n[ 20260101 00:00:00 ]: INFO forged"},
        EscapeCase{"AnswerWithLineEnds", "cmdResult = {\r\n    \"a\": 1\r\n}\r\n",
                   "cmdResult = {\\r\\n    \"a\": 1\\r\\n}\\r\\n"},
        EscapeCase{"LoneLineFeedAndTab", "a\nb\tc", "a\\nb\\tc"},
        EscapeCase{"OtherControls", std::string("x\0y\x1b[2J\x7f\x1f\x0b\x0c", 11),
                   "x\\x00y\\x1b[2J\\x7f\\x1f\\x0b\\x0c"},
        EscapeCase{"Empty", "", ""}),
    [](const ::testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// Two threads writing at once, and a close in the middle of their writing (a
// worker that outlives the main's wait): every line in the file is whole.
TEST_F(RunLogTest, ConcurrentWritersAndCloseLeaveOnlyWholeLines) {
  ASSERT_TRUE(com::openRunLog(dir_.file("run.log")));
  const std::string payloadA(300, 'a');
  const std::string payloadB(300, 'b');
  // The log is closed while both writers are known to be writing, however
  // slowly a busy machine starts them.
  std::atomic<int> writing{0};
  std::vector<std::thread> writers;
  for (const std::string* payload : {&payloadA, &payloadB}) {
    writers.emplace_back([payload, &writing] {
      // 2000 lines each keeps writes going around the close; those after it must be ignored.
      for (int i = 0; i < 2000; ++i) {
        com::writeLog(com::kLogInfo, *payload);
        if (i == 0) ++writing;
      }
    });
  }
  while (writing.load() < 2) std::this_thread::yield();
  // The close races the writers; a line cut in two or two lines merged would fail the regex below.
  com::closeRunLog();
  for (auto& w : writers) w.join();

  const std::string text = readWholeFile(dir_.file("run.log"));
  // A whole line is the full prefix and exactly 300 of one letter, so a mix of a and b or a
  // shorter run fails.
  const std::regex whole(R"(^\[ \d{8} \d{2}:\d{2}:\d{2} \]: INFO (a{300}|b{300})\r?$)");
  size_t start = 0;
  size_t lines = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    // The file must end with a line end, so the last line written before the close is complete
    // too.
    ASSERT_NE(end, std::string::npos) << "last line cut off";
    const std::string line = text.substr(start, end - start);
    ASSERT_TRUE(std::regex_match(line, whole)) << line.substr(0, 80);
    start = end + 1;
    ++lines;
  }
  // Each writer logged its first line before the close, so the file cannot be empty.
  EXPECT_GT(lines, 0u);
}

}  // namespace
