/*
 * Tests the log pruning code. cutoffDate steps back whole months from a given day, and fileDateOf
 * takes a date from a file name. matchWildcard matches names as a Windows file search does, and
 * getDirAllFileSize and getAllsubDir scan directories. checkCurrLogSize and checkLogRawSize delete
 * dated files under curr and rawdata that are older than a cutoff, and, while the total is over a
 * limit, delete them date by date, oldest first. The PruneSettings fixture gives each test a fresh
 * scratch working directory and restores the four global limits the prune calls read. The "TRACE
 * delete file" lines captured by RunLogCapture give the order of deletion.
 */
#include "common/prune.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/config_table.h"
#include "common/prune_guard.h"
#include "common/wildcard.h"
#include "plat/fs.h"
#include "run_log_capture.h"
#include "support/case_name.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;

// Building blocks for trees of known size; the prune calls judge size in whole megabytes, with any
// fraction dropped.
constexpr size_t kHalfMiB = 512 * 1024;
constexpr size_t kMiB = 1024 * 1024;

// "Today" is passed to the prune calls, so results do not depend on the clock; the hour does not
// matter.
plat::LocalTime day(int year, int month, int dayOfMonth) { return plat::LocalTime{year, month, dayOfMonth, 10, 0, 0}; }

// Every file below the working directory, as "dir/name", sorted.
std::vector<std::string> filesBelow(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Paths relative to root with forward slashes, so expectations read the same on Windows and
    // POSIX.
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), root).generic_string());
  }
  // Sorted so the comparison ignores the order of directory iteration.
  std::sort(files.begin(), files.end());
  return files;
}

void makeFile(const std::string& root, const std::string& relative, size_t size) {
  const fs::path path = fs::path(root) / relative;
  // Creates any missing parent directories first.
  fs::create_directories(path.parent_path());
  writeWholeFile(path.string(), std::string(size, 'x'));
}

// The dates of the "delete file" lines, in the order the files went.
std::vector<std::string> deletedNames(const RunLogCapture& log) {
  std::vector<std::string> names;
  const std::string prefix = "TRACE delete file ";
  for (const std::string& line : log.lines()) {
    // Keeps the path after the prefix, written with backslashes as the prune code logs it.
    if (line.compare(0, prefix.size(), prefix) == 0) names.push_back(line.substr(prefix.size()));
  }
  return names;
}

class PruneSettings : public ::testing::Test {
 protected:
  void SetUp() override { restore(); }
  void TearDown() override { restore(); }
  // Life times are in months and maximum sizes in megabytes, as the tests below bear out.
  // Restoring in both SetUp and TearDown keeps a changed limit from reaching another test.
  static void restore() {
    com::gLogLifeTime = 4;
    com::gCurrLifeTime = 1;
    com::gLogSaveMaxSize = 4000;
    com::gCurrSaveMaxSize = 3000;
  }
  ScratchDir dir_;
  // Declared after dir_, so it is built after the scratch directory exists and switches into it
  // for the whole test.
  ScopedWorkingDirectory cwd_{dir_.path()};
};

struct CutoffCase {
  const char* name;
  plat::LocalTime today;
  int months;
  const char* cutoff;
};

class CutoffDateTest : public ::testing::TestWithParam<CutoffCase> {};

TEST_P(CutoffDateTest, GoesBackWholeMonthsKeepingTheDay) {
  const CutoffCase& c = GetParam();
  // The day is copied unchanged even past the month's end. For example, 31 March minus one month
  // gives "20240231". Going back across January lands in the year before: 2024-03-05 minus 4
  // months gives "20231105".
  EXPECT_EQ(com::cutoffDate(c.months, c.today), c.cutoff);
}

INSTANTIATE_TEST_SUITE_P(Dates, CutoffDateTest,
                         ::testing::Values(CutoffCase{"FourMonthsIntoLastYear", day(2024, 3, 5), 4, "20231105"},
                                           CutoffCase{"ThreeMonths", day(2024, 3, 5), 3, "20231205"},
                                           CutoffCase{"TwoMonths", day(2024, 3, 5), 2, "20240105"},
                                           CutoffCase{"OneMonth", day(2024, 3, 5), 1, "20240205"},
                                           CutoffCase{"TwelveMonths", day(2024, 3, 5), 12, "20230305"},
                                           CutoffCase{"DayKeptPastMonthEnd", day(2024, 3, 31), 1, "20240231"},
                                           CutoffCase{"JanuaryBackOne", day(2025, 1, 15), 1, "20241215"},
                                           CutoffCase{"JanuaryBackTwelve", day(2025, 1, 15), 12, "20240115"},
                                           CutoffCase{"DecemberBackTwelve", day(2024, 12, 31), 12, "20231231"},
                                           CutoffCase{"DecemberBackEleven", day(2024, 12, 1), 11, "20240101"}),
                         qaro_test::CaseName());

struct DateCase {
  const char* name;
  const char* fileName;
  const char* date;  // "" when the file name has none
};

class FileDateTest : public ::testing::TestWithParam<DateCase> {};

TEST_P(FileDateTest, TakesEightDigitsAfterTheFirstUnderscore) {
  const DateCase& c = GetParam();
  std::string date = "none";
  const bool found = com::fileDateOf(c.fileName, date);
  // found must be true exactly when a date is expected; date is compared only when found, so what
  // a failed call leaves there is not checked.
  EXPECT_EQ(found, *c.date != '\0') << c.fileName;
  EXPECT_EQ(found ? date : std::string(), c.date) << c.fileName;
}

// Only the first underscore is tried, and the next eight characters must all be digits. Thirteen
// characters after it yield a date, but twelve do not, so guest archives (letters after their
// first underscore) yield none.
INSTANTIATE_TEST_SUITE_P(
    Names, FileDateTest,
    ::testing::Values(DateCase{"ResultFile", "res-cpu_202403051200_1_esxi.log", "20240305"},
                      DateCase{"Archive", "QARO-WATCH-ESXI-LOG_20240305123456.zip", "20240305"},
                      DateCase{"ThirteenAfterUnderscore", "a_2024030512345", "20240305"},
                      DateCase{"TwelveAfterUnderscore", "a_202403051234", ""},
                      DateCase{"NoUnderscore", "nounderscore20240305123456", ""},
                      DateCase{"LetterO", "res-cpu_2024O3051200_1_esxi.log", ""},
                      DateCase{"Dashes", "x_2024-03-05_1200.log", ""},
                      DateCase{"BlankAfterUnderscore", "x_ 20240305120000.log", ""},
                      DateCase{"GuestArchive", "QARO-WATCH-LOG_ABCDEF01-2345_guest_20240305101010.zip", ""},
                      DateCase{"UnderscoreFirst", "_20240305120000", "20240305"}),
    qaro_test::CaseName());

struct WildcardCase {
  const char* name;
  const char* pattern;
  const char* fileName;
  bool matches;
};

class WildcardTest : public ::testing::TestWithParam<WildcardCase> {};

TEST_P(WildcardTest, MatchesAsTheWindowsSearch) {
  const WildcardCase& c = GetParam();
  EXPECT_EQ(com::matchWildcard(c.pattern, c.fileName), c.matches) << c.pattern << " ~ " << c.fileName;
}

// Matching ignores case, "*" can match nothing, "*.*" also matches a name without a dot, and "?"
// takes exactly one character. The last case is a many-star pattern that must fail on a long run
// of one letter.
INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardTest,
    ::testing::Values(
        WildcardCase{"StarMatchesAll", "*", "anything.at.all", true},
        WildcardCase{"StarDotStarWithoutDot", "*.*", "no_dot", true},
        WildcardCase{"Extension", "*.log", "a_b_esxi.log", true},
        WildcardCase{"ExtensionNotLast", "*.log", "a.log.zip", false},
        WildcardCase{"ExtensionAnyCase", "*.log", "A.LOG", true},
        WildcardCase{"ExtensionWithoutDot", "*.log", "log", false},
        WildcardCase{"Archive", "QARO-WATCH-*-LOG_*.*", "QARO-WATCH-ESXI-LOG_20240101000000.zip", true},
        WildcardCase{"ArchiveAnyCase", "QARO-WATCH-*-LOG_*.*", "qaro-watch-esxi-log_20240101000000.zip", true},
        WildcardCase{"ArchiveWithoutKind", "QARO-WATCH-*-LOG_*.*", "QARO-WATCH-LOG_20240101000000.zip", false},
        WildcardCase{"DatedArchiveWithoutDot", "QARO-WATCH-*-LOG_20240101*.*", "QARO-WATCH-A-B-LOG_20240101", true},
        WildcardCase{"DatedArchiveOtherDay", "QARO-WATCH-*-LOG_20240101*.*", "QARO-WATCH-A-LOG_20240102.zip",
                     false},
        WildcardCase{"DateAfterLastUnderscore", "*_20240101*.*", "QARO-WATCH-LOG_G1_G2_20240101101010.zip", true},
        WildcardCase{"DateNotFound", "*_20240101*.*", "res-cpu_202401021200_1_esxi.log", false},
        WildcardCase{"QuestionMarkOneCharacter", "a?c", "abc", true},
        WildcardCase{"QuestionMarkNotNone", "a?c", "ac", false},
        WildcardCase{"ManyStarsNoMatch", "*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false}),
    qaro_test::CaseName());

TEST_F(PruneSettings, SizeScanOfNothingLeavesTotalAndOldest) {
  makeFile(dir_.path(), "curr/g1/readme.txt", 10);
  int64_t total = 7;
  std::string oldest = "keep";
  // A pattern that matches no file and a directory that does not exist both return 0 and leave
  // both outputs untouched.
  EXPECT_EQ(com::getDirAllFileSize("curr\\g1\\*.log", total, oldest), 0);
  EXPECT_EQ(com::getDirAllFileSize("curr\\missing\\*.log", total, oldest), 0);
  EXPECT_EQ(total, 7);
  EXPECT_EQ(oldest, "keep");
}

TEST_F(PruneSettings, SizeScanAddsMatchingFilesAndFindsTheOldestDate) {
  makeFile(dir_.path(), "curr/g1/res-cpu_202402011200_1_esxi.log", 100);
  makeFile(dir_.path(), "curr/g1/res-mem_202401151200_1_esxi.log", 20);
  makeFile(dir_.path(), "curr/g1/short_2024.log", 3);
  makeFile(dir_.path(), "curr/g1/other_202301011200_1_esxi.txt", 1000);
  fs::create_directories(dir_.path() + "/curr/g1/sub_202001011200_1.log");
  RunLogCapture log;
  int64_t total = 5;
  std::string oldest;
  EXPECT_EQ(com::getDirAllFileSize("curr\\g1\\*.log", total, oldest), 0);
  // 5 + 100 + 20 + 3 = 128. Each *.log file adds its size, undated short_2024.log included, while
  // the .txt file and the directory named like a log do not. The starting total is added to, not
  // replaced.
  EXPECT_EQ(total, 128);
  // Only dated names compete for oldest, and 20240115 beats 20240201. The first "previous=" in the
  // log is empty because oldest started empty.
  EXPECT_EQ(oldest, "20240115");
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "TRACE More older file found. previous=, older=20240201",
                             "TRACE More older file found. previous=20240201, older=20240115",
                             "TRACE getDirAllFileSize() curr\\g1\\*.log have Directory. name is sub_202001011200_1.log",
                             "TRACE getDirAllFileSize() Found oldest file date is 20240115 at curr\\g1\\*.log",
                             "TRACE getDirAllFileSize() curr\\g1\\*.log have 128Bytes.",
                         }));
}

TEST_F(PruneSettings, SubdirectoryListing) {
  makeFile(dir_.path(), "curr/only-a-file.log", 1);
  makeFile(dir_.path(), "curr/g2/x.log", 1);
  makeFile(dir_.path(), "curr/g1/x.log", 1);
  std::vector<std::string> names{"kept"};
  // Only directories are listed, appended after "kept". A plain file is skipped, and a directory
  // with no subdirectories or one that is missing still returns 0.
  EXPECT_EQ(com::getAllsubDir("curr\\*", names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"kept", "g1", "g2"}));
  std::vector<std::string> none;
  EXPECT_EQ(com::getAllsubDir("curr\\g1\\*", none), 0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(com::getAllsubDir("no-such-dir\\*", none), 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(PruneSettings, CurrIsPrunedByAgeAcrossTheYearEnd) {
  const std::string& root = dir_.path();
  makeFile(root, "curr/hostA/res-cpu_202411301200_1_esxi.log", 10);
  makeFile(root, "curr/hostA/res-cpu_202412141200_1_esxi.log", 10);
  makeFile(root, "curr/hostA/res-cpu_202412151200_1_esxi.log", 10);  // the cut-off day stays
  makeFile(root, "curr/hostA/res-cpu_202501021200_1_esxi.log", 10);
  makeFile(root, "curr/hostB/hw-fan-bmc_202412141300_3_esxi.log", 10);
  makeFile(root, "curr/hostB/hw-fan-bmc_2024I2011300_3_esxi.log", 10);  // not a date
  // Guest archives go with the date of their host's logs, at any depth.
  makeFile(root, "curr/hostA/QARO-WATCH-LOG_0A1B_guest1_20241130101010.zip", 10);
  makeFile(root, "curr/hostA/QARO-WATCH-LOG_0A1B_guest1_20241215101010.zip", 10);
  makeFile(root, "curr/hostA/guest2/QARO-WATCH-LOG_0A1B_guest2_20241214080000.zip", 10);
  makeFile(root, "curr/stray_202411301200_1_esxi.log", 10);
  com::gCurrLifeTime = 1;
  RunLogCapture log;

  // With gCurrLifeTime 1 and today 2025-01-15, the cutoff is 20241215. Older dates go, the cutoff
  // day and later stay, and names without a valid date are never touched.
  EXPECT_EQ(com::checkCurrLogSize(day(2025, 1, 15)), 0);

  EXPECT_EQ(filesBelow(root + "/curr"), (std::vector<std::string>{
                                            "hostA/QARO-WATCH-LOG_0A1B_guest1_20241215101010.zip",
                                            "hostA/res-cpu_202412151200_1_esxi.log",
                                            "hostA/res-cpu_202501021200_1_esxi.log",
                                            "hostB/hw-fan-bmc_2024I2011300_3_esxi.log",
                                        }));
  // Deletion goes date by date, oldest first. Every 20241130 file goes, at any depth or at the top
  // of curr, and then every 20241214 file, hostB's included.
  EXPECT_EQ(deletedNames(log), (std::vector<std::string>{
                                   "curr\\hostA\\QARO-WATCH-LOG_0A1B_guest1_20241130101010.zip",
                                   "curr\\hostA\\res-cpu_202411301200_1_esxi.log",
                                   "curr\\stray_202411301200_1_esxi.log",
                                   "curr\\hostA\\guest2\\QARO-WATCH-LOG_0A1B_guest2_20241214080000.zip",
                                   "curr\\hostA\\res-cpu_202412141200_1_esxi.log",
                                   "curr\\hostB\\hw-fan-bmc_202412141300_3_esxi.log",
                               }));
  // This line ends a run that deleted what it had to.
  EXPECT_EQ(log.lines().back(), "TRACE checkCurrLogSize() exit file delete loop.");
}

TEST_F(PruneSettings, CurrWithinLimitsIsLeftAlone) {
  makeFile(dir_.path(), "curr/hostA/res-cpu_202403011200_1_esxi.log", kMiB);
  com::gCurrLifeTime = 1;
  // One megabyte against a limit of 1 is within it, and 2024-03-01 is after the cutoff 20240205,
  // so nothing goes.
  com::gCurrSaveMaxSize = 1;
  RunLogCapture log;
  EXPECT_EQ(com::checkCurrLogSize(day(2024, 3, 5)), 0);
  EXPECT_EQ(filesBelow(dir_.path() + "/curr").size(), 1u);
  EXPECT_TRUE(deletedNames(log).empty());
  EXPECT_TRUE(log.contains("TRACE checkCurrLogSize() exit file delete loop."));
}

struct SizeEdgeCase {
  const char* name;
  size_t bytes;
  bool deleted;
};

class PruneSizeEdgeTest : public PruneSettings, public ::testing::WithParamInterface<SizeEdgeCase> {};

TEST_P(PruneSizeEdgeTest, FractionOfAMegabyteIsDropped) {
  makeFile(dir_.path(), "curr/hostA/res-cpu_202403041200_1_esxi.log", GetParam().bytes);
  com::gCurrSaveMaxSize = 1;
  EXPECT_EQ(com::checkCurrLogSize(day(2024, 3, 5)), 0);
  EXPECT_EQ(filesBelow(dir_.path() + "/curr").empty(), GetParam().deleted);
}

// The file's date is within its life time, so only size can remove it. 2 MiB minus one byte counts
// as 1 megabyte, within the limit of 1. A full 2 MiB counts as 2 and is over it.
INSTANTIATE_TEST_SUITE_P(Sizes, PruneSizeEdgeTest,
                         ::testing::Values(SizeEdgeCase{"ByteBelowTwoMegabytes", 2 * kMiB - 1, false},
                                           SizeEdgeCase{"TwoMegabytes", 2 * kMiB, true}),
                         qaro_test::CaseName());

TEST_F(PruneSettings, RawdataSizeLimitDeletesOldestDatesFirstAndNeverReport) {
  const std::string& root = dir_.path();
  makeFile(root, "rawdata/hostA/QARO-WATCH-ESXI-LOG_20231231235959.zip", kHalfMiB);
  makeFile(root, "rawdata/hostA/QARO-WATCH-ESXI-LOG_20240101000001.zip", kHalfMiB);
  makeFile(root, "rawdata/hostB/QARO-WATCH-HW-LOG_20240101120000.zip", kHalfMiB);
  makeFile(root, "rawdata/hostA/QARO-WATCH-ESXI-LOG_20240201000001.zip", kHalfMiB);
  makeFile(root, "rawdata/hostA/notes_20231231235959.txt", 10);  // not an archive
  makeFile(root, "report/hostA/QARO-WATCH-ESXI-LOG_20220101000000.zip", kMiB);
  // A life time of 12 puts the cutoff at 20230305, so age removes nothing and only the size limit
  // acts. The report tree counts toward the total but is never deleted from.
  com::gLogLifeTime = 12;
  com::gLogSaveMaxSize = 1;
  RunLogCapture log;

  // 3 MiB: one date goes (2.5), then the next (1.5 is 1 megabyte, within).
  EXPECT_EQ(com::checkLogRawSize(day(2024, 3, 5)), 0);

  // The dated .txt file stays although its date was deleted: only archive names are removed in
  // rawdata.
  EXPECT_EQ(filesBelow(root + "/rawdata"), (std::vector<std::string>{
                                               "hostA/QARO-WATCH-ESXI-LOG_20240201000001.zip",
                                               "hostA/notes_20231231235959.txt",
                                           }));
  EXPECT_EQ(deletedNames(log), (std::vector<std::string>{
                                   "rawdata\\hostA\\QARO-WATCH-ESXI-LOG_20231231235959.zip",
                                   "rawdata\\hostA\\QARO-WATCH-ESXI-LOG_20240101000001.zip",
                                   "rawdata\\hostB\\QARO-WATCH-HW-LOG_20240101120000.zip",
                               }));
  EXPECT_EQ(filesBelow(root + "/report"),
            std::vector<std::string>{"hostA/QARO-WATCH-ESXI-LOG_20220101000000.zip"});
  EXPECT_EQ(log.lines().back(), "TRACE checkLogRawSize() exit file delete loop.");
}

TEST_F(PruneSettings, ReportAloneOverTheLimitEmptiesRawdataDateByDate) {
  const std::string& root = dir_.path();
  makeFile(root, "report/hostA/QARO-WATCH-ESXI-LOG_20240301000000.zip", 3 * kMiB);
  makeFile(root, "rawdata/hostA/QARO-WATCH-ESXI-LOG_20240302000000.zip", 10);
  makeFile(root, "rawdata/hostB/QARO-WATCH-ESXI-LOG_20240303000000.zip", 10);
  makeFile(root, "rawdata/QARO-WATCH-ESXI-LOG_20240302000000.zip", 10);  // the delete reaches the top too
  com::gLogSaveMaxSize = 1;
  RunLogCapture log;
  // Report alone is 3 MB against a limit of 1, so no rawdata deletion can reach the limit. Every
  // dated archive goes, and the loop ends when none is left.
  EXPECT_EQ(com::checkLogRawSize(day(2024, 3, 5)), 0);
  EXPECT_TRUE(filesBelow(root + "/rawdata").empty());
  EXPECT_EQ(filesBelow(root + "/report").size(), 1u);
  EXPECT_EQ(log.lines().back(), "TRACE No target file found in rawdata directory.");
}

TEST_F(PruneSettings, RawdataByAgeKeepsTheCutoffDay) {
  const std::string& root = dir_.path();
  makeFile(root, "rawdata/hostA/QARO-WATCH-ESXI-LOG_20231104000000.zip", 10);
  makeFile(root, "rawdata/hostA/QARO-WATCH-ESXI-LOG_20231105000000.zip", 10);
  makeFile(root, "rawdata/hostA/sub/QARO-WATCH-ESXI-LOG_20231104000000.zip", 10);
  com::gLogLifeTime = 4;
  // A life time of 4 from 2024-03-05 gives the cutoff 20231105. Both 20231104 archives go, the one
  // in sub too, and the cutoff day stays.
  EXPECT_EQ(com::checkLogRawSize(day(2024, 3, 5)), 0);
  EXPECT_EQ(filesBelow(root + "/rawdata"), std::vector<std::string>{"hostA/QARO-WATCH-ESXI-LOG_20231105000000.zip"});
}

TEST_F(PruneSettings, TreeOfUndatedFilesOverTheLimitIsLeftAlone) {
  makeFile(dir_.path(), "curr/hostA/res-cpu_2024ABCD1200_1_esxi.log", 2 * kMiB);
  makeFile(dir_.path(), "curr/hostA/short_1.log", 10);
  com::gCurrSaveMaxSize = 1;
  RunLogCapture log;
  // The total is over the limit, but no file yields a date, so nothing is deleted.
  EXPECT_EQ(com::checkCurrLogSize(day(2024, 3, 5)), 0);
  EXPECT_EQ(filesBelow(dir_.path() + "/curr").size(), 2u);
  EXPECT_EQ(log.lines().back(), "TRACE No target file found in curr directory.");
}

TEST_F(PruneSettings, MissingTreesAreEmpty) {
  RunLogCapture log;
  // Without curr or rawdata each call returns 0 and logs only its "No target" line.
  EXPECT_EQ(com::checkCurrLogSize(day(2024, 3, 5)), 0);
  EXPECT_EQ(com::checkLogRawSize(day(2024, 3, 5)), 0);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"TRACE No target file found in curr directory.",
                                                   "TRACE No target file found in rawdata directory."}));
}

// A file another process holds open (Windows), or that sits in a directory
// without write permission (POSIX), cannot be deleted. Root ignores the
// permission and POSIX ignores open handles: the test then has no lock.
class LockedFile {
 public:
  LockedFile(const std::string& dir, const std::string& name) : dir_(dir) {
    makeFile(dir, name, 10);
    // The file is made and opened before write permission is taken away; afterwards nothing could
    // be created in the directory.
    stream_.open(dir + "/" + name, std::ios::binary);
    fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  }
  ~LockedFile() {
    stream_.close();
    // Gives the owner full rights back so the directory and file can be removed afterwards.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

 private:
  std::string dir_;
  std::ifstream stream_;
};

// Tries a delete in a throwaway directory; if it succeeds, a lock has no effect here and the test
// is skipped.
bool lockStopsDeletes(const std::string& scratch) {
  const std::string dir = scratch + "/probe";
  {
    LockedFile probe(dir, "probe.txt");
    if (plat::removeFile(dir + "/probe.txt") == 0) return false;
  }
  return true;
}

TEST_F(PruneSettings, FileThatCannotBeDeletedEndsTheLoopWithAWarning) {
  if (!lockStopsDeletes(dir_.path())) {
    GTEST_SKIP() << "nothing here stops a delete (POSIX as root: permissions do not, open files never do)";
  }
  const std::string& root = dir_.path();
  makeFile(root, "curr/hostB/res-cpu_202401011200_1_esxi.log", 10);
  makeFile(root, "curr/hostC/res-cpu_202403011200_1_esxi.log", 10);
  RunLogCapture log;
  {
    LockedFile locked(root + "/curr/hostA", "res-mem_202401011200_1_esxi.log");
    com::gCurrLifeTime = 1;
    // hostB's 20240101 file goes but the locked one stays, so 20240101 remains the oldest date.
    // The loop ends with the WARN once a pass over that date deletes nothing. hostC's file is
    // after the cutoff 20240205 and stays anyway.
    EXPECT_EQ(com::checkCurrLogSize(day(2024, 3, 5)), 0);
  }
  EXPECT_EQ(filesBelow(root + "/curr"), (std::vector<std::string>{"hostA/res-mem_202401011200_1_esxi.log",
                                                                  "hostC/res-cpu_202403011200_1_esxi.log"}));
  const std::vector<std::string> lines = log.lines();
  EXPECT_EQ(lines.back(), "WARN No file of date 20240101 could be deleted in curr directory. exit file delete loop.");
  bool warnedFile = false;
  for (const std::string& line : lines) {
    // rfind at position 0 is a starts-with test, since the warning goes on after the file name.
    if (line.rfind("WARN delete file access error may occured!! file=curr\\hostA\\res-mem_202401011200_1_esxi.log",
                   0) == 0) {
      warnedFile = true;
    }
  }
  EXPECT_TRUE(warnedFile);
}

TEST(PruneGuardTest, StopsOnlyWhenNothingWasDeleted) {
  RunLogCapture log;
  // True, with the WARN, only when the count of deleted files is 0; any other count returns false
  // and logs nothing.
  EXPECT_FALSE(com::passDeletedNothing("temp", "20240101", 3));
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(com::passDeletedNothing("temp", "20240101", 0));
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "WARN No file of date 20240101 could be deleted in temp directory. exit file delete loop."});
}

}  // namespace
