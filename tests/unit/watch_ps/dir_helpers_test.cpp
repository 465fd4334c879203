/*
 * Checks isDirExist's three results and makeDir, which creates a single folder level;
 * RunLogCapture collects what makeDir logs.
 */
#include "watch_ps/dir_helpers.h"

#include <gtest/gtest.h>

#include "common/run_log_capture.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;

TEST(IsDirExist, DirectoryFileAndNothing) {
  ScratchDir dir;
  qaro_test::writeWholeFile(dir.file("plain"), "x");
  // 0 means a directory, 1 a file that is not a directory, and -1 nothing at that path.
  EXPECT_EQ(watch_ps::isDirExist(dir.path()), 0);
  EXPECT_EQ(watch_ps::isDirExist(dir.file("plain")), 1);
  EXPECT_EQ(watch_ps::isDirExist(dir.file("missing")), -1);
}

TEST(MakeDir, ExistingDirectoryIsLeftAlone) {
  ScratchDir dir;
  RunLogCapture log;
  EXPECT_EQ(watch_ps::makeDir(dir.path()), 0);
  // The absence of any _mkdir line shows makeDir returned before trying to create a folder that
  // already exists.
  for (const std::string& line : log.lines()) EXPECT_EQ(line.find("_mkdir"), std::string::npos) << line;
}

TEST(MakeDir, MakesOneLevelOnly) {
  ScratchDir dir;
  RunLogCapture log;
  EXPECT_EQ(watch_ps::makeDir(dir.file("one")), 0);
  EXPECT_EQ(watch_ps::isDirExist(dir.file("one")), 0);
  EXPECT_TRUE(log.contains("DEBUG func: makeDir _mkdir(). rc = -1.")) << ::testing::PrintToString(log.lines());

  // A missing parent is not created, so the call returns -1 and logs an ERROR line with the errno
  // value.
  EXPECT_EQ(watch_ps::makeDir(dir.file("missing/two")), -1);
  EXPECT_TRUE(log.contains("ERROR func: makeDir _mkdir faild. errno = 3.")) << ::testing::PrintToString(log.lines());
}

}  // namespace
