/*
 * Checks writeFileWhole, which replaces a file's whole contents, by what a reader finds: old or
 * new content, never a part, and nothing beside the target. Each test works inside a ScratchDir,
 * and afterward the .staging folder in the working directory must be empty; namesIn lists a folder
 * through listDirectory for those checks.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "plat/errors.h"
#include "plat/fs.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::ScopedWorkingDirectory;
using qaro_test::readWholeFile;
using qaro_test::writeWholeFile;

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<plat::DirEntry> entries;
  // The status is not checked, so only the entries the call filled in are returned.
  plat::listDirectory(dir, entries);
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

TEST(WriteFileWholeTest, WritesNewAndReplacesOldWithoutLeftovers) {
  ScratchDir dir;
  ScopedWorkingDirectory inInstallation(dir.path());
  ASSERT_EQ(plat::makeDirectory("inf"), 0);
  // Written with a backslash and read back with a slash, so the backslash form must work; writing
  // "" afterward must leave an empty file, not the old text or no file.
  ASSERT_EQ(plat::writeFileWhole("inf\\settings.txt", "first\r\n"), 0);
  EXPECT_EQ(readWholeFile(dir.file("inf/settings.txt")), "first\r\n");
  ASSERT_EQ(plat::writeFileWhole("inf\\settings.txt", ""), 0);
  EXPECT_EQ(readWholeFile(dir.file("inf/settings.txt")), "");
  EXPECT_EQ(namesIn(dir.file("inf")), std::vector<std::string>{"settings.txt"});
  // The staging folder is left empty: nothing staged survives a write.
  EXPECT_TRUE(namesIn(dir.file(".staging")).empty());
}

TEST(WriteFileWholeTest, AReaderSeesTheOldOrTheNewFileNeverAPart) {
  ScratchDir dir;
  ScopedWorkingDirectory inInstallation(dir.path());
  const std::string target = dir.file("result.log");
  // 1 << 20 is 1,048,576 bytes each, so a write done in place could be seen half done.
  const std::string oldContent(1 << 20, 'a');
  const std::string newContent(1 << 20, 'b');
  ASSERT_EQ(plat::writeFileWhole(target, oldContent), 0);

  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (writing.load()) {
      std::string seen;
      if (plat::readFile(target, seen) != 0) continue;
      ++reads;
      if (seen != oldContent && seen != newContent) ++torn;
    }
  });
  // Windows cannot rename over a file that is open: a reader that holds the
  // target through all the writer's retries makes that write fail, and the
  // old file stays. POSIX renames over an open file.
  std::string inPlace = oldContent;
  // Even rounds write the new content and odd rounds the old; inPlace follows only the writes that
  // succeeded, so the last check compares with what is really in place.
  for (int round = 0; round < 10; ++round) {
    const std::string& content = round % 2 == 0 ? newContent : oldContent;
    const int status = plat::writeFileWhole(target, content);
    if (status == 0) inPlace = content;
    EXPECT_TRUE(status == 0 || status == plat::kErrorAccessDenied || status == plat::kErrorSharingViolation) << status;
  }
  writing = false;
  reader.join();
  EXPECT_GT(reads.load(), 0);
  // A positive read count shows the reader overlapped the writes; torn counts reads that matched
  // neither content.
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(readWholeFile(target), inPlace);
  EXPECT_TRUE(namesIn(dir.file(".staging")).empty());
}

TEST(WriteFileWholeTest, AFailedWriteLeavesTheOldFile) {
  ScratchDir dir;
  ScopedWorkingDirectory inInstallation(dir.path());
  writeWholeFile(dir.file("keep.txt"), "old");
  ASSERT_EQ(plat::makeDirectory(dir.file("folder")), 0);
  struct Case {
    const char* what;
    std::string target;
    int code;
  };
  const Case cases[] = {
      {"target's directory missing", dir.file("absent/keep.txt"), plat::kErrorPathNotFound},
      {"target is a directory", dir.file("folder"), plat::kErrorAccessDenied},
  };
  // Each failure returns its own code, and afterward keep.txt, the folder and the empty .staging
  // are checked to be as they were.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plat::writeFileWhole(c.target, "new"), c.code);
  }
  EXPECT_EQ(readWholeFile(dir.file("keep.txt")), "old");
  EXPECT_TRUE(plat::isDirectory(dir.file("folder")));
  EXPECT_TRUE(namesIn(dir.file(".staging")).empty());
}

TEST(WriteFileWholeTest, WorksWithoutAStagingFolderInTheWorkingDirectory) {
  ScratchDir dir;
  ASSERT_EQ(plat::makeDirectory(dir.file("cwd")), 0);
  ASSERT_EQ(plat::makeDirectory(dir.file("out")), 0);
  // A file where the staging folder would go: the target's own folder stages.
  writeWholeFile(dir.file("cwd/.staging"), "not a folder");
  ScopedWorkingDirectory elsewhere(dir.file("cwd"));
  // The target lies outside the working directory, and only data.json may stay in out afterward.
  ASSERT_EQ(plat::writeFileWhole(dir.file("out/data.json"), "{}"), 0);
  EXPECT_EQ(readWholeFile(dir.file("out/data.json")), "{}");
  EXPECT_EQ(namesIn(dir.file("out")), std::vector<std::string>{"data.json"});
}

TEST(WriteFileWholeTest, KeepsTheOldFilesMode) {
  ScratchDir dir;
  ScopedWorkingDirectory inInstallation(dir.path());
  const std::string target = dir.file("secret.txt");
  writeWholeFile(target, "old");
  namespace fs = std::filesystem;
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
  const fs::perms before = fs::status(target).permissions();
  if (before != (fs::perms::owner_read | fs::perms::owner_write)) {
    GTEST_SKIP() << "the file system keeps no POSIX mode here (Windows keeps the ACL through ReplaceFileW)";
  }
  ASSERT_EQ(plat::writeFileWhole(target, "new"), 0);
  EXPECT_EQ(readWholeFile(target), "new");
  // The mode must still be the owner read and write set before, 0600, not a default one.
  EXPECT_EQ(fs::status(target).permissions(), before);
}

}  // namespace
