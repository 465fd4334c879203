/*
 * Checks that com::removeDirectoryTree deletes a whole directory tree and reports the outcome as a
 * plat error code. Each test builds its own tree in a fresh ScratchDir. One tree holds nested,
 * empty and read-only entries, one holds links that point outside it, and one root does not exist
 * at all.
 */
#include "common/remove_tree.h"

#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include "plat/errors.h"
#include "plat/fs.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::writeWholeFile;

TEST(RemoveDirectoryTree, RemovesEveryLevelAndReadOnlyFiles) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("tree/a/b/c"));
  std::filesystem::create_directories(dir.file("tree/empty"));
  writeWholeFile(dir.file("tree/top.dat"), "1");
  writeWholeFile(dir.file("tree/a/b/c/deep.zip"), "2");
  writeWholeFile(dir.file("tree/a/locked.txt"), "3");
  // Removing owner_write makes locked.txt read-only, so the expected 0 shows that read-only files
  // do not stop the removal.
  std::filesystem::permissions(dir.file("tree/a/locked.txt"), std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(com::removeDirectoryTree(dir.file("tree")), 0);
  EXPECT_FALSE(std::filesystem::exists(dir.file("tree")));
}

TEST(RemoveDirectoryTree, ALinkGoesButNotWhatItPointsTo) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.file("outside/inner"));
  writeWholeFile(dir.file("outside/inner/kept.txt"), "x");
  writeWholeFile(dir.file("outside.txt"), "y");
  std::filesystem::create_directories(dir.file("tree"));
  std::error_code error;
  std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("tree/dirlink"), error);
  // Making links can need rights that the account running the tests may lack, so the test is
  // skipped rather than failed when a link cannot be made.
  if (error) GTEST_SKIP() << "this system makes no directory links here: " << error.message();
  std::filesystem::create_symlink(dir.file("outside.txt"), dir.file("tree/filelink"), error);
  if (error) GTEST_SKIP() << "this system makes no file links here: " << error.message();
  EXPECT_EQ(com::removeDirectoryTree(dir.file("tree")), 0);
  // symlink_status looks at the entry itself without following links, so any leftover entry at
  // that path counts, even a dangling one.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.file("tree"))));
  // The target's files are still readable, which shows the removal took away dirlink and filelink
  // themselves and did not descend through them.
  EXPECT_EQ(qaro_test::readWholeFile(dir.file("outside/inner/kept.txt")), "x");
  EXPECT_EQ(qaro_test::readWholeFile(dir.file("outside.txt")), "y");
}

TEST(RemoveDirectoryTree, AMissingDirectoryIsPathNotFound) {
  ScratchDir dir;
  EXPECT_EQ(com::removeDirectoryTree(dir.file("absent")), plat::kErrorPathNotFound);
}

}  // namespace
