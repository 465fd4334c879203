/*
 * Tests reading watch.conf from the working directory into the global config table and five
 * settings variables, the line splitter and trimmer, and the default table with its lookups. Each
 * case writes the file into a scratch directory and calls readConfigFile in collect or check mode.
 * It then compares the return (0 or 100), every row against its default or changed value, the
 * console text and the exact log. A collect run prints nothing, while a check run prints a report
 * for each bad line or a closing verdict.
 */
#include "common/config_file.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/config_table.h"
#include "run_log_capture.h"
#include "support/case_name.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;

// Puts the five settings variables at the default rows' values; the empty-file case, which checks
// the variables against unchanged rows, relies on this.
void resetSettingsVariables() {
  com::gStartCollection = true;
  com::gLogLifeTime = 4;
  com::gCurrLifeTime = 1;
  com::gLogSaveMaxSize = 4000;
  com::gCurrSaveMaxSize = 3000;
}

struct ConfigCase {
  const char* description;
  const char* fileText;
  // Expected return: 0 when every line was accepted, 100 when any line was rejected.
  int status;
  std::vector<std::pair<int, int>> changedRows;  // {row index, value}; every other row keeps its default
  std::vector<std::string> log;                  // the run log, "LEVEL message" per line, TRACE and up
};

class WatchConfTest : public ::testing::TestWithParam<ConfigCase> {
 protected:
  void SetUp() override { resetSettingsVariables(); }
  void TearDown() override { resetSettingsVariables(); }
};

TEST_P(WatchConfTest, LinesGiveRowsStatusAndLog) {
  const ConfigCase& c = GetParam();
  ScratchDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  writeWholeFile(dir.file("watch.conf"), c.fileText);
  std::ostringstream console;
  RunLogCapture log;

  EXPECT_EQ(com::readConfigFile(com::kConfigModeCollect, console), c.status);

  EXPECT_EQ(console.str(), "") << "a collection run prints nothing";
  EXPECT_EQ(log.lines(), c.log);
  // Rows not named in changedRows must hold their defaults, which also shows that readConfigFile
  // starts from the defaults.
  for (size_t row = 0; row < com::kConfigItemCount; ++row) {
    int expected = com::kDefaultConfigTable[row].value;
    for (const auto& changed : c.changedRows) {
      if (changed.first == static_cast<int>(row)) expected = changed.second;
    }
    EXPECT_EQ(com::gConfigTable[row].value, expected) << "row " << row;
  }
  // The five settings variables move together with their rows.
  EXPECT_EQ(com::gStartCollection, com::gConfigTable[0].value == 1);
  EXPECT_EQ(com::gLogLifeTime, com::gConfigTable[1].value);
  EXPECT_EQ(com::gLogSaveMaxSize, com::gConfigTable[2].value);
  EXPECT_EQ(com::gCurrLifeTime, com::gConfigTable[3].value);
  EXPECT_EQ(com::gCurrSaveMaxSize, com::gConfigTable[4].value);
}

// For cases that log nothing, such as comments, malformed lines and numbers that are not all
// digits.
const std::vector<std::string> kNoLog;

// Keys and on/off words match in any case, with blanks and tabs trimmed around "=", and "#" or "/"
// starts a comment. A key shared by several rows sets each row and logs once per row. A rejected
// line returns 100 and leaves its row unchanged, but later lines are still read and the last valid
// line wins. Numbers must be all digits and fit an int. Ctrl+Z ends the file, unknown keys are
// ignored, and the logged value keeps its leading zeros.
INSTANTIATE_TEST_SUITE_P(
    Lines, WatchConfTest,
    ::testing::Values(
        ConfigCase{"empty file", "", 0, {}, kNoLog},
        ConfigCase{"comments and blank lines", "# all defaults\n\n \t \n// slash comment\n   # indented\n", 0, {},
                   kNoLog},
        ConfigCase{"only '=' is an empty line", "=\n", 0, {}, kNoLog},
        ConfigCase{"upper case with blanks around '='",
                   "START_COLLECTION = OFF\n",
                   0,
                   {{0, 0}},
                   {"TRACE Change log collection to off."}},
        ConfigCase{"switching back on", "start_collection=off\nstart_collection=On\n", 0, {},
                   {"TRACE Change log collection to off.", "TRACE Change log collection to on."}},
        ConfigCase{"start_collection with another word",
                   "start_collection = yes\n",
                   100,
                   {},
                   {"DEBUG Invalid value is specified for log collection.  value=yes"}},
        ConfigCase{"a shared key sets every row",
                   "sensor_fan=off\n",
                   0,
                   {{19, 0}, {20, 0}},
                   {"TRACE Change log collection(sensor_fan) to off.", "TRACE Change log collection(sensor_fan) to off."}},
        ConfigCase{"three rows of config_raid, CR LF, no line end at the last line",
                   "thread_count=7\r\nconfig_raid=OFF",
                   0,
                   {{5, 7}, {23, 0}, {24, 0}, {25, 0}},
                   {"TRACE Change thread count to 7.", "TRACE Change log collection(config_raid) to off.",
                    "TRACE Change log collection(config_raid) to off.",
                    "TRACE Change log collection(config_raid) to off."}},
        ConfigCase{"item with a word other than on/off",
                   "res_processor = maybe\n",
                   100,
                   {},
                   {"DEBUG Invalid value is specified for res_processor.  value=maybe."}},
        ConfigCase{"item value with an inner blank",
                   "res_disk = o n\n",
                   100,
                   {},
                   {"DEBUG Invalid value is specified for res_disk.  value=o n."}},
        ConfigCase{"thread_count 0",
                   "thread_count = 0\n",
                   100,
                   {},
                   {"DEBUG Invalid config value for thread count. The value is out-of range.  value=0."}},
        ConfigCase{"thread_count 51",
                   "thread_count = 51\n",
                   100,
                   {},
                   {"DEBUG Invalid config value for thread count. The value is out-of range.  value=51."}},
        ConfigCase{"thread_count 50", "thread_count = 50\n", 0, {{5, 50}}, {"TRACE Change thread count to 50."}},
        ConfigCase{"max_timeout_pc 0", "max_timeout_pc=0\n", 0, {{6, 0}}, {"TRACE Change timeout value to 0."}},
        ConfigCase{"max_timeout_ps 1800 and 1801",
                   "max_timeout_ps=1800\nmax_timeout_ps=1801\n",
                   100,
                   {{7, 1800}},
                   {"TRACE Change timeout value to 1800.",
                    "DEBUG Invalid config value for timeout value. The value is out-of range.  value=1801."}},
        ConfigCase{"max_timeout_watch_ps 36000 and 36001",
                   "max_timeout_watch_ps=36000\nmax_timeout_watch_ps=36001\n",
                   100,
                   {{8, 36000}},
                   {"TRACE Change WatchPs timeout value to 36000.",
                    "DEBUG Invalid config value for WatchPs timeout value. The value is out-of range.  value=36001."}},
        ConfigCase{"log_save_max_size 99",
                   "log_save_max_size=99\n",
                   100,
                   {},
                   {"DEBUG Invalid config value for log save size. The value is too small.  value=99 mega bytes."}},
        ConfigCase{"log_save_max_size has no upper limit",
                   "log_save_max_size=100000\n",
                   0,
                   {{2, 100000}},
                   {"TRACE Change log save size to 100000 mega bytes."}},
        ConfigCase{"curr_save_max_size with tabs, lowest value",
                   "\tcurr_save_max_size\t=\t100\t\n",
                   0,
                   {{4, 100}},
                   {"TRACE Change curr save size to 100 mega bytes."}},
        ConfigCase{"curr_save_max_size too small",
                   "curr_save_max_size=0\n",
                   100,
                   {},
                   {"DEBUG Invalid config value for curr save size. The value is too small.  value=0 mega bytes."}},
        ConfigCase{"a sign is not a digit", "log_life_time=+5\n", 100, {}, kNoLog},
        ConfigCase{"a minus is not a digit", "log_life_time=-1\n", 100, {}, kNoLog},
        ConfigCase{"a trailing word is not a digit", "log_life_time=5 months\n", 100, {}, kNoLog},
        ConfigCase{"too many digits for an int",
                   "log_life_time=99999999999\n",
                   100,
                   {},
                   {"DEBUG Invalid value is specified for log life time.(stoi argument out of range)  value=99999999999"}},
        ConfigCase{"just above the int range",
                   "curr_save_max_size=2147483648\n",
                   100,
                   {},
                   {"DEBUG Invalid value is specified for curr save size.(stoi argument out of range)  value=2147483648"}},
        ConfigCase{"the largest int",
                   "curr_save_max_size=2147483647\n",
                   0,
                   {{4, 2147483647}},
                   {"TRACE Change curr save size to 2147483647 mega bytes."}},
        ConfigCase{"leading zeros are kept in the message",
                   "curr_life_time=06\n",
                   0,
                   {{3, 6}},
                   {"TRACE Change curr life time to 06 monthes."}},
        ConfigCase{"curr_life_time 13",
                   "curr_life_time=13\n",
                   100,
                   {},
                   {"DEBUG Invalid config value for curr life time. The value is out-of range.  value=13 monthes."}},
        ConfigCase{"log_life_time 0",
                   "log_life_time=0\n",
                   100,
                   {},
                   {"DEBUG Invalid config value for log life time. The value is out-of range.  value=0 monthes."}},
        ConfigCase{"'#' comment after the value",
                   "log_life_time = 6 # half a year\n",
                   0,
                   {{1, 6}},
                   {"TRACE Change log life time to 6 monthes."}},
        ConfigCase{"'/' starts a comment", "log_life_time = 6/12\n", 0, {{1, 6}},
                   {"TRACE Change log life time to 6 monthes."}},
        ConfigCase{"a key without '='", "log_life_time\n", 100, {}, kNoLog},
        ConfigCase{"a value without a key", "= 5\n", 100, {}, kNoLog},
        ConfigCase{"a key with nothing after '='", "log_life_time =\n", 100, {}, kNoLog},
        ConfigCase{"a comment leaves a key without value", "log_life_time = # 6\n", 100, {}, kNoLog},
        ConfigCase{"an unknown key is ignored", "no_such_key = 7\nthread count = 5\n", 0, {}, kNoLog},
        ConfigCase{"a further '=' stays in the value",
                   "res_memory = on=off\n",
                   100,
                   {},
                   {"DEBUG Invalid value is specified for res_memory.  value=on=off."}},
        ConfigCase{"the later valid line wins",
                   "curr_life_time=3\ncurr_life_time=5\n",
                   0,
                   {{3, 5}},
                   {"TRACE Change curr life time to 3 monthes.", "TRACE Change curr life time to 5 monthes."}},
        ConfigCase{"an invalid later line keeps the earlier value",
                   "curr_life_time=3\ncurr_life_time=13\nthread_count=9\n",
                   100,
                   {{3, 3}, {5, 9}},
                   {"TRACE Change curr life time to 3 monthes.",
                    "DEBUG Invalid config value for curr life time. The value is out-of range.  value=13 monthes.",
                    "TRACE Change thread count to 9."}},
        ConfigCase{"reading goes on after a bad line",
                   "garbage\r\nTHREAD_COUNT=12\r\n\r\ncollect_guest=off\r\n",
                   100,
                   {{5, 12}, {42, 0}},
                   {"TRACE Change thread count to 12.", "TRACE Change log collection(collect_guest) to off."}},
        ConfigCase{"Ctrl+Z ends the file as in a text-mode read",
                   "thread_count=7\r\n\x1a\r\nthread_count=9\r\n",
                   0,
                   {{5, 7}},
                   {"TRACE Change thread count to 7."}},
        ConfigCase{"Ctrl+Z right after a value",
                   "res_disk=off\x1a",
                   0,
                   {{11, 0}},
                   {"TRACE Change log collection(res_disk) to off."}},
        ConfigCase{"log_save_max_size and its variable",
                   "log_save_max_size=5000\nlog_life_time=12\ncurr_life_time=12\ncurr_save_max_size=200\n",
                   0,
                   {{2, 5000}, {1, 12}, {3, 12}, {4, 200}},
                   {"TRACE Change log save size to 5000 mega bytes.", "TRACE Change log life time to 12 monthes.",
                    "TRACE Change curr life time to 12 monthes.", "TRACE Change curr save size to 200 mega bytes."}}),
    [](const auto& info) { return qaro_test::caseName(info.param.description); });

// dir_ is built before cwd_, which moves into it, so each test works on its own watch.conf.
class ConfigFileTest : public ::testing::Test {
 protected:
  void SetUp() override { resetSettingsVariables(); }
  void TearDown() override { resetSettingsVariables(); }
  ScratchDir dir_;
  ScopedWorkingDirectory cwd_{dir_.path()};
};

// A missing file in a collect run is not an error: it returns 0, logs one INFO line and restores
// defaults, so row 5 goes from 42 back to 5.
TEST_F(ConfigFileTest, MissingFileInCollectRunUsesDefaultsAndLogsAtInfo) {
  std::ostringstream console;
  RunLogCapture log(com::kLogInfo);
  com::gConfigTable[5].value = 42;
  EXPECT_EQ(com::readConfigFile(com::kConfigModeCollect, console), 0);
  EXPECT_EQ(console.str(), "");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"INFO QARO Config File open error occured or Config fine not found!! So, "
                                                  "collect log with default setting."});
  EXPECT_EQ(com::gConfigTable[5].value, 5);
}

// A check run reports the missing file on the console and returns 100; the table still holds
// defaults such as row 8's 36000.
TEST_F(ConfigFileTest, MissingFileInCheckRunIsReportedOnTheConsole) {
  std::ostringstream console;
  EXPECT_EQ(com::readConfigFile(com::kConfigModeCheck, console), 100);
  EXPECT_EQ(console.str(), "\nConfig file open error! File not found or broken.\n");
  EXPECT_EQ(com::gConfigTable[8].value, 36000);
}

TEST_F(ConfigFileTest, CheckRunOfAGoodFileSaysSo) {
  writeWholeFile(dir_.file("watch.conf"), "# settings\r\nthread_count = 10\r\n");
  std::ostringstream console;
  EXPECT_EQ(com::readConfigFile(com::kConfigModeCheck, console), 0);
  EXPECT_EQ(console.str(), "\nNo error found on collect config file.\n");
}

// Check mode prints a message for each bad line, with line numbers counted from 1 including the
// comment line. It then echoes the whole line in lower case, comment included. The same message is
// logged at TRACE after the reason, and the good lines are still applied.
TEST_F(ConfigFileTest, CheckRunReportsEveryBadLineGolden) {
  writeWholeFile(dir_.file("watch.conf"),
                 "# watch.conf\r\n"
                 "Thread_Count = 10\r\n"
                 "THREAD_COUNT = 99   # too many\r\n"
                 "sensor_fan = off\r\n"
                 "Log_Life_Time\r\n"
                 "log_save_max_size = 500\r\n");
  std::ostringstream console;
  RunLogCapture log;
  EXPECT_EQ(com::readConfigFile(com::kConfigModeCheck, console), 100);
  EXPECT_EQ(console.str(),
            "\n"
            "Analize error detect at reading config file.  Line 3is invalid.\n"
            "thread_count = 99   # too many\n"
            "Analize error detect at reading config file.  Line 5is invalid.\n"
            "log_life_time\n");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "TRACE Change thread count to 10.",
                             "DEBUG Invalid config value for thread count. The value is out-of range.  value=99.",
                             "TRACE Analize error detect at reading config file.  Line 3is invalid.",
                             "TRACE Change log collection(sensor_fan) to off.",
                             "TRACE Change log collection(sensor_fan) to off.",
                             "TRACE Analize error detect at reading config file.  Line 5is invalid.",
                             "TRACE Change log save size to 500 mega bytes.",
                         }));
  EXPECT_EQ(com::gConfigTable[5].value, 10);
  EXPECT_EQ(com::gLogSaveMaxSize, 500);
}

// Each call resets the table to defaults before reading, but a variable keeps a setter's value
// after a later file no longer sets it.
TEST_F(ConfigFileTest, EveryCallStartsFromTheDefaultsButKeepsTheVariables) {
  writeWholeFile(dir_.file("watch.conf"), "log_life_time=9\nres_disk=off\n");
  ASSERT_EQ(com::readConfigFile(com::kConfigModeCollect), 0);
  ASSERT_EQ(com::gLogLifeTime, 9);
  writeWholeFile(dir_.file("watch.conf"), "");
  ASSERT_EQ(com::readConfigFile(com::kConfigModeCollect), 0);
  EXPECT_EQ(com::gConfigTable[1].value, 4);
  EXPECT_EQ(com::gConfigTable[11].value, 1);
  EXPECT_EQ(com::gLogLifeTime, 9) << "the variables are only changed by the setters";
}

// status is splitConfigLine's return; key and value are what it leaves in its outputs.
struct SplitCase {
  const char* name;
  const char* line;
  int status;
  const char* key;
  const char* value;
};

class SplitConfigLineTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitConfigLineTest, SplitsAndTrims) {
  const SplitCase& c = GetParam();
  // Both outputs start non-empty, so each case shows they are overwritten, even when the line has
  // no "=".
  std::string key = "stale";
  std::string value = "stale";
  EXPECT_EQ(com::splitConfigLine(c.line, key, value), c.status) << c.line;
  EXPECT_EQ(key, c.key) << c.line;
  EXPECT_EQ(value, c.value) << c.line;
}

// Only the first "=" splits the line, and text from "#" or "/" onward is dropped, so "#a = b"
// gives two empty parts. A line without "=" returns 100 with both outputs cleared. Only blanks and
// tabs are trimmed, so a vertical tab stays.
INSTANTIATE_TEST_SUITE_P(Lines, SplitConfigLineTest,
                         ::testing::Values(SplitCase{"Empty", "", 0, "", ""},
                                           SplitCase{"BlanksOnly", " \t ", 0, "", ""},
                                           SplitCase{"KeyAndValue", "a=b", 0, "a", "b"},
                                           SplitCase{"InnerBlanksKept", " a b = c d ", 0, "a b", "c d"},
                                           SplitCase{"SecondEqualsInValue", "a = b = c", 0, "a", "b = c"},
                                           SplitCase{"HashComment", "a = b # c = d", 0, "a", "b"},
                                           SplitCase{"SlashComment", "a = b / c", 0, "a", "b"},
                                           SplitCase{"CommentLine", "#a = b", 0, "", ""},
                                           SplitCase{"NoEquals", "key only", 100, "", ""},
                                           SplitCase{"EqualsOnly", "=", 0, "", ""},
                                           SplitCase{"NoValue", "a=", 0, "a", ""},
                                           SplitCase{"NoKey", "=b", 0, "", "b"},
                                           SplitCase{"Tabs", "\ta\t=\tb\t", 0, "a", "b"},
                                           SplitCase{"VerticalTabKept", "a =\vb", 0, "a", "\vb"}),
                         qaro_test::CaseName());

// Only spaces and tabs are dropped, and only at the two ends; CR and LF are kept.
TEST(TrimBlanksTest, DropsOnlyBlanksAndTabsAtTheEnds) {
  EXPECT_EQ(com::trimBlanks(""), "");
  EXPECT_EQ(com::trimBlanks(" \t "), "");
  EXPECT_EQ(com::trimBlanks(" \ta b\t "), "a b");
  EXPECT_EQ(com::trimBlanks("\r a \n"), "\r a \n");
}

// Pins the 43-row layout that tests here index by number: rows 9 to 42 are collection items that
// default to on (1).
TEST(ConfigTableTest, DefaultRowsKeepTheirOrder) {
  ASSERT_EQ(com::kConfigItemCount, 43u);
  EXPECT_STREQ(com::kDefaultConfigTable[0].key, "start_collection");
  EXPECT_STREQ(com::kDefaultConfigTable[8].key, "max_timeout_watch_ps");
  EXPECT_EQ(com::kDefaultConfigTable[8].value, 36000);
  EXPECT_STREQ(com::kDefaultConfigTable[25].restKind, "info-raid-ilo2");
  EXPECT_STREQ(com::kDefaultConfigTable[42].restKind, "dummyData");
  EXPECT_EQ(com::kDefaultConfigTable[42].collectClass, com::kClassDaily);
  for (size_t row = 9; row < com::kConfigItemCount; ++row) {
    EXPECT_EQ(com::kDefaultConfigTable[row].kind, com::kKindCollectionItem) << row;
    EXPECT_EQ(com::kDefaultConfigTable[row].value, 1) << row;
  }
}

// Lookups go by kind or by key; an unknown kind returns the given fallback (7 here) and an unknown
// key returns null.
TEST(ConfigTableTest, RowsAreFoundByKindAndKey) {
  com::resetConfigTable();
  ASSERT_NE(com::findConfigRowByKind(com::kKindThreadCount), nullptr);
  EXPECT_EQ(com::findConfigRowByKind(com::kKindThreadCount)->value, 5);
  EXPECT_EQ(com::findConfigRowByKind(com::kKindTimeoutPs), &com::gConfigTable[7]);
  EXPECT_EQ(com::configValueByKind(com::kKindWatchPsTimeout, 1), 36000);
  EXPECT_EQ(com::configValueByKind(99, 7), 7);
  EXPECT_EQ(com::findConfigRowByKey("config_system"), &com::gConfigTable[26]);
  EXPECT_EQ(com::findConfigRowByKey("nothing"), nullptr);
}

}  // namespace
