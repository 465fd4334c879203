/*
 * Checks rmdirTempGuestDir, which cleans the per-host work folders under temp. It deletes the .dat
 * work files and the guest folders. Host folders, their .ctrl marker files and files whose
 * extension is not .dat stay. PsTestInstall provides an empty temp folder and the log these tests
 * read.
 */
#include "watch_ps/guest_dirs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "watch_ps/ps_test_install.h"

namespace {

namespace fs = std::filesystem;
using qaro_test::PsTestInstall;
using qaro_test::writeWholeFile;

// Every path below temp, '/'-separated.
std::set<std::string> tempTree() {
  std::set<std::string> paths;
  for (auto it = fs::recursive_directory_iterator("temp"); it != fs::recursive_directory_iterator(); ++it) {
    // lexically_relative plus generic_string give the same '/' form on every platform, so the
    // expected set can be written literally.
    paths.insert(it->path().lexically_relative("temp").generic_string());
  }
  return paths;
}

TEST(RmdirTempGuestDir, WorkFilesAndGuestFoldersGoMarkersAndHostFoldersStay) {
  PsTestInstall install;
  // outside holds the symlink target, so the test can tell whether deleting guest-a followed the
  // link.
  for (const char* dir : {"temp/host-1/guest-a/deeper", "temp/host-1/guest-b", "temp/host-2", "outside"}) {
    fs::create_directories(dir);
  }
  // Both .dat files are deleted whatever the letter case of the extension. data.dat.keep stays
  // because its extension is .keep.
  writeWholeFile("temp/host-1/stdout-17-4.dat", "work");
  writeWholeFile("temp/host-1/UPPER.DAT", "work");
  writeWholeFile("temp/host-1/guest-a/stdout-17-5.dat", "work");
  writeWholeFile("temp/host-1/guest-a/deeper/QARO-WATCH-LOG_x.zip", "zip");
  writeWholeFile("temp/host-1/guest-a_failed.ctrl", "");
  writeWholeFile("temp/host-1/guest-b_QARO-WATCH-LOG_20240510.ctrl", "");
  writeWholeFile("temp/host-2/data.dat.keep", "kept");
  writeWholeFile("outside/target.txt", "kept");
  std::error_code linkError;
  // The platform may refuse a directory symlink. The error is kept, not thrown, and the test then
  // runs without the link.
  fs::create_directory_symlink(fs::absolute("outside"), "temp/host-1/guest-a/link", linkError);

  EXPECT_EQ(watch_ps::rmdirTempGuestDir(), 0);
  // Only the host folders and their markers remain. The guest folders go with everything nested in
  // them.
  EXPECT_EQ(tempTree(),
            (std::set<std::string>{"host-1", "host-1/guest-a_failed.ctrl",
                                   "host-1/guest-b_QARO-WATCH-LOG_20240510.ctrl", "host-2", "host-2/data.dat.keep"}));
  // The link's target is untouched, so the removal did not descend through the link.
  EXPECT_EQ(qaro_test::readWholeFile("outside/target.txt"), "kept");
  EXPECT_EQ(install.linesStartingWith("TRACE func: "),
            (std::vector<std::string>{"TRACE func: rmdirTempGuestDir start.", "TRACE func: rmdirTempGuestDir end."}));
  EXPECT_EQ(install.linesStartingWith("ERROR"), std::vector<std::string>{});
}

TEST(RmdirTempGuestDir, AnEmptyTempIsDone) {
  PsTestInstall install;
  EXPECT_EQ(watch_ps::rmdirTempGuestDir(), 0);
  EXPECT_EQ(install.lines(),
            (std::vector<std::string>{"TRACE func: rmdirTempGuestDir start.", "TRACE func: rmdirTempGuestDir end."}));
}

// Without temp, listing the host folders fails, the function returns 1, and that ERROR line is the
// last line logged.
TEST(RmdirTempGuestDir, NoTempIsOne) {
  PsTestInstall install;
  fs::remove("temp");
  EXPECT_EQ(watch_ps::rmdirTempGuestDir(), 1);
  EXPECT_TRUE(install.logged("ERROR func: rmdirTempGuestDir  getAllsubDir() error.(host dir)"));
  EXPECT_EQ(install.lines().back(), "ERROR func: rmdirTempGuestDir  getAllsubDir() error.(host dir)");
}

}  // namespace
