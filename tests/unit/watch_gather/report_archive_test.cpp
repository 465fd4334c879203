/*
 * Exercises how the gather tool handles a host's report folder: it moves the
 * QARO-WATCH-*-LOG_*.zip archives into a rawdata subfolder and then deletes the folder's files.
 * Each test runs in a fresh scratch directory that is made the working one and holds report/ and
 * rawdata/. The host's folder name is its address with dots turned to underscores. The rawdata
 * subfolder is named from a .guid file in the report folder when there is one, and otherwise from
 * the GUID passed in. The run log is captured so each test can check which steps log errors and
 * their exact text.
 */
#include "watch_gather/report_archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/run_log_capture.h"
#include "support/case_name.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::writeWholeFile;

constexpr const char* kAddress = "192.0.2.123";
constexpr const char* kFolder = "report/192_0_2_123";
constexpr const char* kArchiveA = "QARO-WATCH-system-LOG_202405101200.zip";
constexpr const char* kArchiveB = "QARO-WATCH-management-LOG_202405111300.zip";

// An installation directory with report/ and rawdata/, made the working one.
class ReportFolder : public ::testing::Test {
 protected:
  // cwd_ is built from dir_, so dir_ must stay declared before cwd_; the relative folders below
  // are then made inside the scratch directory.
  ReportFolder() : cwd_(dir_.path()) {
    fs::create_directories("report");
    fs::create_directories("rawdata");
  }

  // Creates any missing parent folders first, so one call can place a file at any depth; the
  // content defaults to one byte.
  static void put(const std::string& path, const std::string& content = "x") {
    fs::create_directories(fs::path(path).parent_path());
    writeWholeFile(path, content);
  }

  // Returns the sorted plain names of one folder level, or an empty list when the folder is
  // missing, so a missing folder and an empty one compare alike.
  static std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    if (!fs::is_directory(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  void withTwoArchives() {
    put(std::string(kFolder) + "/" + kArchiveA);
    put(std::string(kFolder) + "/" + kArchiveB);
  }

  ScratchDir dir_;
  ScopedWorkingDirectory cwd_;
};

// Both commands use backslash separators and send both output streams to nul; the move takes only
// the archive pattern at the folder's top level.
TEST_F(ReportFolder, CommandTextsAsLogged) {
  EXPECT_EQ(gather::moveCommandText("192_0_2_123", "G"),
            "move report\\192_0_2_123\\QARO-WATCH-*-LOG_*.zip rawdata\\G\\ >nul 2>&1");
  EXPECT_EQ(gather::deleteCommandText("192_0_2_123"), "del /F /S /Q report\\192_0_2_123\\*.* >nul 2>&1");
}

// The stem of the .guid file, GUID-FILE-7, wins over the LIST-GUID passed in. The move leaves the
// .guid file and other.txt behind, and the delete then removes them but keeps the folder. In
// sorted order kArchiveB comes first, because "management" sorts before "system".
TEST_F(ReportFolder, GuidFileNamesTheRawdataFolderThenTheFolderIsEmptied) {
  withTwoArchives();
  put(std::string(kFolder) + "/GUID-FILE-7.guid", "");
  put(std::string(kFolder) + "/other.txt");
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "LIST-GUID"), 0);
  EXPECT_EQ(namesIn("rawdata/GUID-FILE-7"), (std::vector<std::string>{kArchiveB, kArchiveA}));
  EXPECT_FALSE(fs::exists("rawdata/LIST-GUID"));
  EXPECT_EQ(namesIn(kFolder), (std::vector<std::string>{"GUID-FILE-7.guid", "other.txt"}));
  EXPECT_EQ(gather::deleteReportFiles(kAddress), 0);
  EXPECT_TRUE(fs::is_directory(kFolder));
  EXPECT_TRUE(namesIn(kFolder).empty());
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(ReportFolder, WithoutGuidFileTheListsGuidIsUsed) {
  withTwoArchives();
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "LIST-GUID"), 0);
  EXPECT_EQ(namesIn("rawdata/LIST-GUID").size(), 2u);
  EXPECT_TRUE(namesIn(kFolder).empty());
}

// An archive of the same name already in rawdata/G is overwritten: the file afterwards holds the
// new content.
TEST_F(ReportFolder, ArchiveOfTheSameNameIsReplacedWithoutAQuestion) {
  put(std::string(kFolder) + "/" + kArchiveA, "new");
  put(std::string("rawdata/G/") + kArchiveA, "old");
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "G"), 0);
  EXPECT_EQ(qaro_test::readWholeFile(std::string("rawdata/G/") + kArchiveA), "new");
}

// Only top-level names that match the pattern in any letter case are moved; the archive inside sub
// stays where it is.
TEST_F(ReportFolder, ArchivesMatchWithoutRegardToCaseButOnlyTheFolderItself) {
  put(std::string(kFolder) + "/qaro-watch-x-log_202405101200.ZIP");
  put(std::string(kFolder) + "/sub/" + kArchiveA);
  put(std::string(kFolder) + "/QARO-WATCH-LOG_202405101200.zip");  // no "-" part before LOG: not an archive
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "G"), 0);
  EXPECT_EQ(namesIn("rawdata/G"), (std::vector<std::string>{"qaro-watch-x-log_202405101200.ZIP"}));
  EXPECT_TRUE(fs::exists(std::string(kFolder) + "/sub/" + kArchiveA));
}

// With no report folder both calls return 0, create nothing in rawdata and log nothing.
TEST_F(ReportFolder, NoReportFolderDoesNothing) {
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "G"), 0);
  EXPECT_EQ(gather::deleteReportFiles(kAddress), 0);
  EXPECT_TRUE(namesIn("rawdata").empty());
  EXPECT_TRUE(log.lines().empty());
}

// A folder holding only a .guid file gives the move nothing to move, so it returns 1 and logs the
// command. rawdata/G7 has already been created by then, and the delete still runs and returns 0.
TEST_F(ReportFolder, OnlyAGuidFileFailsTheMoveButTheFolderIsStillEmptied) {
  put(std::string(kFolder) + "/G7.guid", "");
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "LIST"), 1);
  EXPECT_TRUE(log.contains("ERROR Move report file to rawdata folder was failed.(move "
                           "report\\192_0_2_123\\QARO-WATCH-*-LOG_*.zip rawdata\\G7\\ >nul 2>&1) status=1"))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(fs::is_directory("rawdata/G7"));
  EXPECT_EQ(gather::deleteReportFiles(kAddress), 0);
  EXPECT_TRUE(namesIn(kFolder).empty());
}

// Only the final ".guid" is cut off; the inner dots stay part of the name.
TEST_F(ReportFolder, GuidFileNameKeepsEverythingUpToTheLastDot) {
  put(std::string(kFolder) + "/a.b.c.guid", "");
  EXPECT_EQ(gather::findGuidFileinReportDir("192_0_2_123"), "a.b.c");
}

// A directory named DIR.guid is not taken as a GUID file, so the LIST name passed in is used.
TEST_F(ReportFolder, FolderNamedLikeAGuidFileGivesNoGuid) {
  fs::create_directories(std::string(kFolder) + "/DIR.guid");
  EXPECT_EQ(gather::findGuidFileinReportDir("192_0_2_123"), "");
  withTwoArchives();
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "LIST"), 0);
  EXPECT_EQ(namesIn("rawdata/LIST").size(), 2u);
}

// A regular file at the folder's path makes the search fail. The error code at the end of the log
// line varies, so only the line's start is compared: rfind(prefix, 0) == 0 holds only when the
// line begins with the prefix.
TEST_F(ReportFolder, UnreadableFolderIsAnErrorWithTheSearchPattern) {
  put("report/192_0_2_123");  // a file where the folder should be
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::findGuidFileinReportDir("192_0_2_123"), "");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].rfind("ERROR findGuidFileinReportDir() report\\192_0_2_123\\*.guid FindFirstFile abnormal "
                                 "ended. Error code=",
                                 0),
            0u)
      << log.lines()[0];
}

// listGuid is the name used when no .guid file is placed.
struct HostileGuidCase {
  const char* name;
  const char* guidFile;  // in the report folder; nullptr: none
  const char* listGuid;
};

class HostileGuid : public ReportFolder, public ::testing::WithParamInterface<HostileGuidCase> {};

// Every case is refused. The move returns 1 and creates nothing in rawdata, and the delete then
// also returns 1 and leaves the folder as it was. The log line counts the two archives still in
// the folder.
TEST_P(HostileGuid, NothingMovesAndNothingIsDeleted) {
  withTwoArchives();
  if (GetParam().guidFile != nullptr) put(std::string(kFolder) + "/" + GetParam().guidFile, "");
  const std::vector<std::string> before = namesIn(kFolder);
  RunLogCapture log(com::kLogInfo);
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, GetParam().listGuid), 1);
  EXPECT_EQ(gather::deleteReportFiles(kAddress), 1);
  EXPECT_EQ(namesIn(kFolder), before);
  EXPECT_TRUE(namesIn("rawdata").empty());
  EXPECT_TRUE(log.contains("ERROR All file in report folder deletion was stopped: 2 archive(s) were not moved to "
                           "rawdata and stay in report\\192_0_2_123. status=1"))
      << ::testing::PrintToString(log.lines());
}

// The names refused here are: only dots, an ampersand, percent signs, a blank, "..", backslashed
// climbing, and the empty string.
INSTANTIATE_TEST_SUITE_P(Names, HostileGuid,
                         ::testing::Values(HostileGuidCase{"GuidFileOfDots", "...guid", "LIST"},
                                           HostileGuidCase{"GuidFileWithAmpersand", "a&b.guid", "LIST"},
                                           HostileGuidCase{"GuidFileWithPercents", "%PATH%.guid", "LIST"},
                                           HostileGuidCase{"ListGuidWithBlank", nullptr, "a b"},
                                           HostileGuidCase{"ListGuidDotDot", nullptr, ".."},
                                           HostileGuidCase{"ListGuidClimbing", nullptr, "..\\..\\x"},
                                           HostileGuidCase{"EmptyListGuid", nullptr, ""}),
                         qaro_test::CaseName());

// Each of the four addresses is refused by both calls with one log line per call, so 4 × 2 = 8
// lines, and the file in report/x survives.
TEST_F(ReportFolder, HostileAddressTouchesNothing) {
  put("report/x/keep.txt");
  RunLogCapture log(com::kLogInfo);
  // "." becomes "_", so an address cannot climb out; but separators and
  // command characters are refused before any path is formed.
  for (const char* address : {"..\\report", "a/b", "192.0.2.201&del", ""}) {
    EXPECT_EQ(gather::moveReportToRawdata(address, "G"), 1) << address;
    EXPECT_EQ(gather::deleteReportFiles(address), 1) << address;
  }
  EXPECT_TRUE(fs::exists("report/x/keep.txt"));
  EXPECT_EQ(log.lines().size(), 8u);
}

// The delete walks every subfolder and also removes a read-only file, but it keeps the folders
// themselves, so sub and sub/deep remain, empty.
TEST_F(ReportFolder, DeleteReachesSubfoldersAndReadOnlyFilesAndKeepsFolders) {
  put(std::string(kFolder) + "/top.log");
  put(std::string(kFolder) + "/noext");
  put(std::string(kFolder) + "/sub/deep/inner.log");
  put(std::string(kFolder) + "/ro.txt");
  // Replacing the permissions with owner_read alone leaves the file read-only.
  fs::permissions(std::string(kFolder) + "/ro.txt", fs::perms::owner_read, fs::perm_options::replace);
  EXPECT_EQ(gather::deleteReportFiles(kAddress), 0);
  EXPECT_EQ(namesIn(kFolder), (std::vector<std::string>{"sub"}));
  EXPECT_EQ(namesIn(std::string(kFolder) + "/sub"), (std::vector<std::string>{"deep"}));
  EXPECT_TRUE(namesIn(std::string(kFolder) + "/sub/deep").empty());
}

// With the rawdata tree gone, the move fails and both archives stay. The delete then refuses as
// well, so the unmoved archives are not lost.
TEST_F(ReportFolder, MissingRawdataTreeFailsTheMoveAndKeepsTheArchives) {
  fs::remove_all("rawdata");
  withTwoArchives();
  EXPECT_EQ(gather::moveReportToRawdata(kAddress, "G"), 1);
  EXPECT_EQ(namesIn(kFolder).size(), 2u);
  EXPECT_EQ(gather::deleteReportFiles(kAddress), 1);
  EXPECT_EQ(namesIn(kFolder).size(), 2u);
}

}  // namespace
