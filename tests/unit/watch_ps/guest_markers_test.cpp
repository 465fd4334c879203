#include "watch_ps/guest_markers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/case_name.h"
#include "watch_ps/log_file_list.h"
#include "watch_ps/ps_test_install.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::PsTestInstall;
using qaro_test::readWholeFile;
using qaro_test::writeWholeFile;

constexpr const char* kHost = "host-1";
constexpr const char* kGuest = "guest-a";

// The host's guid names its work folder, temp/host-1.
com::ComponentInfo host() {
  com::ComponentInfo info;
  info.ipAddr = "192.0.2.1";
  info.guid = kHost;
  return info;
}

// One listing case: the files to create, and the status, flag and dates the call should give.
struct CollectedCase {
  std::string name;
  std::vector<std::string> archives;  // in the guest work folder
  std::vector<std::string> markers;   // in the host work folder
  int status;
  bool collected;
  std::string newDate;
  std::string prevDate;
  std::string errorLine;  // the ERROR line of a refusal
};

class IsCollected : public ::testing::TestWithParam<CollectedCase> {};

TEST_P(IsCollected, ReadsTheNewArchiveAndTheDateMarker) {
  const CollectedCase& c = GetParam();
  PsTestInstall install;
  fs::create_directories("temp/host-1/guest-a");
  for (const std::string& name : c.archives) writeWholeFile("temp/host-1/guest-a/" + name, "zip");
  for (const std::string& name : c.markers) writeWholeFile("temp/host-1/" + name, "");
  // collected starts true, so every case expecting false shows the call clears it, refusals
  // included.
  bool collected = true;
  std::string newDate = "untouched";
  std::string newFile;
  std::string prevDate;
  EXPECT_EQ(watch_ps::isCollectedGuestOsLogfile(host(), kGuest, collected, newDate, newFile, prevDate), c.status);
  EXPECT_EQ(collected, c.collected);
  EXPECT_EQ(prevDate, c.prevDate);
  if (c.status == 0) {
    EXPECT_EQ(newDate, c.newDate);
    // With several archives, newFile is the name that sorts first, as in the "first by name" case
    // where "a" wins over "b".
    EXPECT_EQ(newFile, *std::min_element(c.archives.begin(), c.archives.end()));
  } else {
    EXPECT_EQ(install.linesStartingWith("ERROR"), std::vector<std::string>{c.errorLine});
  }
}

// The ERROR line each malformed archive name produces.
const std::string kInvalid = "ERROR func: isCollectedGuestOsLogfile  getLogFileList() file invalid!!";

// A marker date equal to the archive date means already collected. A different date, another
// guest's marker or a failed marker leaves collected false. Markers whose date part is empty or
// holds an underscore are ignored, not refused. Archive names with an empty date part, an extra
// underscore, or characters such as '&' and blanks in the date part are refused with status 1.
// Name matching ignores letter case, and the date part is kept as written.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsCollected,
    ::testing::Values(
        CollectedCase{"no marker", {"QARO-WATCH-LOG_20261215.zip"}, {}, 0, false, "20261215", "", ""},
        CollectedCase{"same date",
                      {"QARO-WATCH-LOG_20261215.zip"},
                      {"guest-a_QARO-WATCH-LOG_20261215.ctrl"},
                      0,
                      true,
                      "20261215",
                      "20261215",
                      ""},
        CollectedCase{"new date",
                      {"QARO-WATCH-LOG_20261215.zip"},
                      {"guest-a_QARO-WATCH-LOG_20261214.ctrl"},
                      0,
                      false,
                      "20261215",
                      "20261214",
                      ""},
        CollectedCase{"another guest's marker",
                      {"QARO-WATCH-LOG_20261215.zip"},
                      {"guest-b_QARO-WATCH-LOG_20261215.ctrl", "guest-a_failed.ctrl"},
                      0,
                      false,
                      "20261215",
                      "",
                      ""},
        CollectedCase{"first by name", {"QARO-WATCH-LOG_b.zip", "QARO-WATCH-LOG_a.zip"}, {}, 0, false, "a", "", ""},
        CollectedCase{"any letter case", {"qaro-watch-log_2026-12-15.ZIP"}, {}, 0, false, "2026-12-15", "", ""},
        CollectedCase{"short second piece", {"QARO-WATCH-LOG_ab_.zip"}, {}, 1, false, "", "", kInvalid},
        CollectedCase{"nothing before the extension", {"QARO-WATCH-LOG_.zip"}, {}, 1, false, "", "", kInvalid},
        CollectedCase{"underscore in the date part", {"QARO-WATCH-LOG_a_b.zip"}, {}, 1, false, "", "", kInvalid},
        CollectedCase{"unsafe date part", {"QARO-WATCH-LOG_x&echo pwn&.zip"}, {}, 1, false, "", "", kInvalid},
        CollectedCase{"marker without a date part",
                      {"QARO-WATCH-LOG_d.zip"},
                      {"guest-a_QARO-WATCH-LOG_.ctrl"},
                      0,
                      false,
                      "d",
                      "",
                      ""},
        CollectedCase{"marker with an underscore in its date part",
                      {"QARO-WATCH-LOG_d.zip"},
                      {"guest-a_QARO-WATCH-LOG_d_e.ctrl"},
                      0,
                      false,
                      "d",
                      "",
                      ""},
        CollectedCase{"empty folder",
                      {},
                      {},
                      1,
                      false,
                      "",
                      "",
                      "ERROR func: isCollectedGuestOsLogfile  getLogFileList() file nothing!!"}),
    qaro_test::CaseName());

// Without the guest folder the listing itself fails. The logged path uses backslashes and ends
// with a separator.
TEST(IsCollectedFolders, AMissingGuestFolderIsAListingError) {
  PsTestInstall install;
  bool collected = true;
  std::string newDate;
  std::string newFile;
  std::string prevDate;
  EXPECT_EQ(watch_ps::isCollectedGuestOsLogfile(host(), kGuest, collected, newDate, newFile, prevDate), 1);
  EXPECT_FALSE(collected);
  EXPECT_TRUE(
      install.logged("ERROR func: isCollectedGuestOsLogfile  getLogFileList() error!! logPath: "
                     "temp\\host-1\\guest-a\\"));
}

// Markers are empty files that truncate earlier content. Writing the failed marker twice returns 0
// both times.
TEST(Markers, AreEmptyFilesInTheHostWorkFolderWrittenOverWhole) {
  PsTestInstall install;
  fs::create_directories("temp/host-1");
  writeWholeFile("temp/host-1/guest-a_failed.ctrl", "left over");
  EXPECT_EQ(watch_ps::makeUncollectGuestOsLogfile(host(), kGuest), 0);
  EXPECT_EQ(watch_ps::makeUncollectGuestOsLogfile(host(), kGuest), 0);
  // The date marker is named <guest>_QARO-WATCH-LOG_<date>.ctrl, the name
  // isCollectedGuestOsLogfile reads back as prevDate.
  EXPECT_EQ(watch_ps::savePrevCollectLogfileDate(host(), kGuest, "20261215"), 0);
  EXPECT_EQ(readWholeFile("temp/host-1/guest-a_failed.ctrl"), "");
  EXPECT_EQ(readWholeFile("temp/host-1/guest-a_QARO-WATCH-LOG_20261215.ctrl"), "");
  EXPECT_TRUE(
      install.logged("DEBUG func: makeUncollectGuestOsLogfile strUncollectGuestOsLogfile = "
                     "[temp\\host-1\\guest-a_failed.ctrl]"));
}

// The call returns 0 without the host folder, creating neither folder nor marker and logging no
// ERROR.
TEST(Markers, AMissingHostFolderIsNotReported) {
  PsTestInstall install;
  EXPECT_EQ(watch_ps::makeUncollectGuestOsLogfile(host(), kGuest), 0);
  EXPECT_FALSE(fs::exists("temp/host-1"));
  EXPECT_EQ(install.linesStartingWith("ERROR"), std::vector<std::string>{});
}

TEST(RenameLogFile, GivesTheArchiveItsCollectedName) {
  PsTestInstall install;
  fs::create_directories("temp/host-1/guest-a");
  writeWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_20261215.zip", "zip");
  // The third argument goes between the prefix and the guest, so QARO-WATCH-LOG_20261215.zip
  // becomes QARO-WATCH-LOG_G_guest-a_20261215.zip in the same folder.
  EXPECT_EQ(watch_ps::renameLogFile(kHost, kGuest, "G", "QARO-WATCH-LOG_20261215.zip"), 0);
  EXPECT_EQ(readWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_G_guest-a_20261215.zip"), "zip");
  EXPECT_FALSE(fs::exists("temp/host-1/guest-a/QARO-WATCH-LOG_20261215.zip"));
  EXPECT_TRUE(
      install.logged("DEBUG func: renameLogFile Rename after  filename : "
                     "temp\\host-1\\guest-a\\QARO-WATCH-LOG_G_guest-a_20261215.zip"));
}

// An existing target makes the call return 1 and leaves both files' contents as they were.
TEST(RenameLogFile, NeverReplacesAnExistingFile) {
  PsTestInstall install;
  fs::create_directories("temp/host-1/guest-a");
  writeWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_20261215.zip", "new");
  writeWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_G_guest-a_20261215.zip", "old");
  EXPECT_EQ(watch_ps::renameLogFile(kHost, kGuest, "G", "QARO-WATCH-LOG_20261215.zip"), 1);
  EXPECT_EQ(readWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_20261215.zip"), "new");
  EXPECT_EQ(readWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_G_guest-a_20261215.zip"), "old");
  EXPECT_TRUE(
      install.logged("ERROR func: renameLogFile Rename faild. after filename : "
                     "temp\\host-1\\guest-a\\QARO-WATCH-LOG_G_guest-a_20261215.zip"));
}

// A name whose date part fails the archive-name check is not renamed. A WARN line is logged and 1
// returned.
TEST(RenameLogFile, RefusesANameWithoutTheArchiveShape) {
  PsTestInstall install;
  fs::create_directories("temp/host-1/guest-a");
  writeWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_a_b.zip", "zip");
  EXPECT_EQ(watch_ps::renameLogFile(kHost, kGuest, "G", "QARO-WATCH-LOG_a_b.zip"), 1);
  EXPECT_EQ(readWholeFile("temp/host-1/guest-a/QARO-WATCH-LOG_a_b.zip"), "zip");
  EXPECT_TRUE(install.logged("WARN func: renameLogFile Log File Invalid. filename : "));
}

// A missing folder gives false, clears the output list and logs the platform status in a WARN
// line.
TEST(GetLogFileList, AMissingFolderIsFalseWithPathNotFound) {
  PsTestInstall install;
  std::vector<std::string> names{"stale"};
  EXPECT_FALSE(watch_ps::getLogFileList("temp\\missing\\", "*.zip", names));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(install.logged("WARN func: getLogFileList  FindFirstFile() error.  detail status=3"));
}

// No match gives true with an emptied list, and only the start TRACE line is logged.
TEST(GetLogFileList, NoMatchIsTrueAndEmptyWithoutAnEndLine) {
  PsTestInstall install;
  fs::create_directories("temp/h");
  writeWholeFile("temp/h/other.txt", "");
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(watch_ps::getLogFileList("temp\\h\\", "*.zip", names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(install.linesStartingWith("TRACE func: getLogFileList").size(), 1u);
}

// Matching ignores case, skips directories and must cover the whole name, so the .zip.part file is
// left out. Names come back in name order. An empty pattern lists all three files but not the
// folder.
TEST(GetLogFileList, MatchesWithoutRegardToCaseFilesOnlyInNameOrder) {
  PsTestInstall install;
  fs::create_directories("temp/h/QARO-WATCH-LOG_dir.zip");
  writeWholeFile("temp/h/qaro-watch-log_b.ZIP", "");
  writeWholeFile("temp/h/QARO-WATCH-LOG_a.zip", "");
  writeWholeFile("temp/h/QARO-WATCH-LOG_c.zip.part", "");
  std::vector<std::string> names;
  EXPECT_TRUE(watch_ps::getLogFileList("temp\\h\\", "QARO-WATCH-LOG_*.zip", names));
  EXPECT_EQ(names, (std::vector<std::string>{"QARO-WATCH-LOG_a.zip", "qaro-watch-log_b.ZIP"}));
  EXPECT_TRUE(watch_ps::getLogFileList("temp\\h\\", "", names));
  EXPECT_EQ(names.size(), 3u);
}

}  // namespace
