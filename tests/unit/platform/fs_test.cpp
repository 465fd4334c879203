/*
 * Checks plat's file-system calls against Windows-style numeric error codes: stat, listing, making
 * and removing directories, copying and moving with and without replacement, directory links,
 * read-only files, modification times, raw reads, the working directory, and parsing the names of
 * staged whole-file writes. Each test works inside its own ScratchDir and builds files with
 * writeWholeFile, so paths come from dir.file or dir.path. Failures return codes such as 2 for a
 * missing file, 3 for a missing directory and the named kError constants, and paths with Windows
 * backslashes behave like forward-slash ones.
 */
#include "plat/fs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "plat/clock.h"
#include "plat/errors.h"
#include "support/scratch_dir.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::readWholeFile;
using qaro_test::writeWholeFile;

TEST(FsTest, MissingFileOrDirectoryGivesTheWindowsCodes) {
  ScratchDir dir;
  writeWholeFile(dir.file("present.txt"), "x");
  struct Case {
    const char* what;
    std::string path;
    int statCode;
    int listCode;
    int removeCode;
  };
  const Case cases[] = {
      {"missing file in an existing directory", dir.file("absent.txt"), 2, 3, 2},
      {"missing directory", dir.file("absent/x.txt"), 3, 3, 3},
      {"missing directory, Windows separators", dir.path() + "\\absent\\x.txt", 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::DirEntry info;
    EXPECT_EQ(plat::statPath(c.path, info), c.statCode);
    std::vector<plat::DirEntry> entries;
    EXPECT_EQ(plat::listDirectory(c.path, entries), c.listCode);
    // A failed listing leaves the vector empty.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(plat::removeFile(c.path), c.removeCode);
    EXPECT_FALSE(plat::pathExists(c.path));
  }
}

TEST(FsTest, ListsNamesKindsAndSizesWithoutDotEntries) {
  ScratchDir dir;
  writeWholeFile(dir.file("b.log"), "12345");
  writeWholeFile(dir.file("a.txt"), "");
  ASSERT_EQ(plat::makeDirectory(dir.file("sub")), 0);
  std::vector<plat::DirEntry> entries;
  ASSERT_EQ(plat::listDirectory(dir.path(), entries), 0);
  // Listing order is not fixed, so entries are sorted by name before checking.
  std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_FALSE(entries[0].isDirectory);
  EXPECT_EQ(entries[0].size, 0u);
  EXPECT_EQ(entries[1].name, "b.log");
  EXPECT_EQ(entries[1].size, 5u);
  EXPECT_EQ(entries[2].name, "sub");
  EXPECT_TRUE(entries[2].isDirectory);
  // Directories report size 0, and "." and ".." never appear, so an empty directory lists nothing.
  EXPECT_EQ(entries[2].size, 0u);

  std::vector<plat::DirEntry> empty;
  EXPECT_EQ(plat::listDirectory(dir.file("sub"), empty), 0);
  EXPECT_TRUE(empty.empty());
}

TEST(FsTest, DirectoriesAreMadeAndRemoved) {
  ScratchDir dir;
  const std::string deep = dir.path() + "\\one\\two/three";
  // makeDirectory makes one level only, so a missing parent gives path-not-found.
  EXPECT_EQ(plat::makeDirectory(deep), plat::kErrorPathNotFound);
  EXPECT_EQ(plat::makeDirectories(deep), 0);
  EXPECT_TRUE(plat::isDirectory(deep));
  // makeDirectories succeeds again on an existing tree, while makeDirectory then reports
  // already-exists.
  EXPECT_EQ(plat::makeDirectories(deep), 0);
  EXPECT_EQ(plat::makeDirectory(deep), plat::kErrorAlreadyExists);
  writeWholeFile(dir.file("one/two/three/f"), "x");
  // removeDirectory refuses a non-empty directory and, once emptied, removes only the last level.
  EXPECT_EQ(plat::removeDirectory(dir.file("one/two/three")), plat::kErrorDirNotEmpty);
  EXPECT_EQ(plat::removeFile(dir.file("one/two/three/f")), 0);
  EXPECT_EQ(plat::removeDirectory(dir.file("one/two/three")), 0);
  EXPECT_FALSE(plat::pathExists(dir.file("one/two/three")));
  EXPECT_TRUE(plat::isDirectory(dir.file("one/two")));
  // With the parent present, a missing directory gives file-not-found rather than path-not-found.
  EXPECT_EQ(plat::removeDirectory(dir.file("one/two/three")), plat::kErrorFileNotFound);
}

TEST(FsTest, MoveAndCopyReplaceTheTarget) {
  ScratchDir dir;
  writeWholeFile(dir.file("from.txt"), "new");
  writeWholeFile(dir.file("to.txt"), "old");
  ASSERT_EQ(plat::copyFile(dir.file("from.txt"), dir.file("copy.txt")), 0);
  EXPECT_EQ(readWholeFile(dir.file("copy.txt")), "new");
  // moveFile replaces an existing target.
  ASSERT_EQ(plat::moveFile(dir.file("from.txt"), dir.file("to.txt")), 0);
  EXPECT_EQ(readWholeFile(dir.file("to.txt")), "new");
  EXPECT_FALSE(plat::pathExists(dir.file("from.txt")));
  EXPECT_EQ(plat::moveFile(dir.file("from.txt"), dir.file("x.txt")), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::copyFile(dir.file("from.txt"), dir.file("x.txt")), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::moveFile(dir.file("to.txt"), dir.file("absent/x.txt")), plat::kErrorPathNotFound);
  // A move into a missing directory fails with path-not-found and leaves the source intact.
  EXPECT_EQ(readWholeFile(dir.file("to.txt")), "new");
}

TEST(FsTest, MoveWithoutReplacingNeverTakesAnExistingName) {
  ScratchDir dir;
  writeWholeFile(dir.file("staged.txt"), "staged");
  writeWholeFile(dir.file("taken.txt"), "keep");
  // The taken name gives already-exists and both files keep their contents.
  EXPECT_EQ(plat::moveFileNoReplace(dir.file("staged.txt"), dir.file("taken.txt")), plat::kErrorAlreadyExists);
  EXPECT_EQ(readWholeFile(dir.file("taken.txt")), "keep");
  EXPECT_EQ(readWholeFile(dir.file("staged.txt")), "staged");
  ASSERT_EQ(plat::moveFileNoReplace(dir.file("staged.txt"), dir.file("free.txt")), 0);
  EXPECT_EQ(readWholeFile(dir.file("free.txt")), "staged");
  EXPECT_FALSE(plat::pathExists(dir.file("staged.txt")));
  EXPECT_EQ(plat::moveFileNoReplace(dir.file("staged.txt"), dir.file("x.txt")), plat::kErrorFileNotFound);
  EXPECT_EQ(plat::moveFileNoReplace(dir.file("free.txt"), dir.file("absent/x.txt")), plat::kErrorPathNotFound);
}

// A recursive walk (the pruning's) must not leave its tree through a link.
TEST(FsTest, LinkToADirectoryIsNotListedAsADirectory) {
  ScratchDir dir;
  ASSERT_EQ(plat::makeDirectory(dir.file("outside")), 0);
  ASSERT_EQ(plat::makeDirectory(dir.file("tree")), 0);
  std::error_code error;
  // Creating directory links may need rights the test lacks, so failure skips the test instead of
  // failing it.
  std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("tree/link"), error);
  if (error) GTEST_SKIP() << "this system makes no directory links here: " << error.message();
  std::vector<plat::DirEntry> entries;
  ASSERT_EQ(plat::listDirectory(dir.file("tree"), entries), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "link");
  // The link is listed, but not as a directory, so a recursive walk will not descend through it.
  EXPECT_FALSE(entries[0].isDirectory);
}

TEST(FsTest, RemovingALinkToADirectoryLeavesItsTarget) {
  ScratchDir dir;
  ASSERT_EQ(plat::makeDirectory(dir.file("outside")), 0);
  writeWholeFile(dir.file("outside/kept.txt"), "x");
  std::error_code error;
  std::filesystem::create_directory_symlink(dir.file("outside"), dir.file("link"), error);
  if (error) GTEST_SKIP() << "this system makes no directory links here: " << error.message();
  // removeFile takes away the link itself; the target directory and its file remain.
  EXPECT_EQ(plat::removeFile(dir.file("link")), 0);
  EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link")));
  EXPECT_EQ(readWholeFile(dir.file("outside/kept.txt")), "x");
}

// Pruning and the report folder's clean-up delete read-only files too, as
// "del /F" does (the write permission removed is the read-only attribute on
// Windows).
TEST(FsTest, RemovesReadOnlyFiles) {
  ScratchDir dir;
  writeWholeFile(dir.file("locked.txt"), "x");
  // Removing all write permissions makes the file read-only on both POSIX and Windows.
  std::filesystem::permissions(dir.file("locked.txt"), std::filesystem::perms::owner_write |
                                                           std::filesystem::perms::group_write |
                                                           std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  EXPECT_EQ(plat::removeFile(dir.file("locked.txt")), 0);
  EXPECT_FALSE(plat::pathExists(dir.file("locked.txt")));
  // A second removal finds nothing and reports file-not-found.
  EXPECT_EQ(plat::removeFile(dir.file("locked.txt")), plat::kErrorFileNotFound);
}

TEST(FsTest, ModificationTimeRoundTrips) {
  ScratchDir dir;
  writeWholeFile(dir.file("f.txt"), "x");
  ASSERT_EQ(plat::makeDirectory(dir.file("d")), 0);
  const int64_t stamp = 1700000000;  // 2023-11-14 22:13:20 UTC
  for (const std::string& path : {dir.file("f.txt"), dir.file("d")}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(plat::setModificationTime(path, stamp), 0);
    plat::DirEntry info;
    ASSERT_EQ(plat::statPath(path, info), 0);
    EXPECT_EQ(info.mtime, stamp);
    // The time is set in whole seconds, so the nanosecond field is exactly stamp × 1000000000.
    EXPECT_EQ(info.mtimeNs, stamp * 1000000000LL);
  }
  std::vector<plat::DirEntry> entries;
  ASSERT_EQ(plat::listDirectory(dir.path(), entries), 0);
  // listDirectory reports the same modification time as statPath.
  for (const auto& entry : entries) EXPECT_EQ(entry.mtime, stamp) << entry.name;
  EXPECT_EQ(plat::setModificationTime(dir.file("absent"), stamp), plat::kErrorFileNotFound);
}

// A file's age is judged against the wall clock: a file written now carries
// the wall clock's time, on the same scale.
TEST(FsTest, NewFileCarriesTheWallClocksTime) {
  ScratchDir dir;
  const int64_t before = plat::unixTimeNs();
  writeWholeFile(dir.file("now.txt"), "x");
  const int64_t after = plat::unixTimeNs();
  plat::DirEntry info;
  ASSERT_EQ(plat::statPath(dir.file("now.txt"), info), 0);
  // File systems keep coarser steps than the clock (and may lag it by one).
  constexpr int64_t kSlackNs = 2000000000;
  // Two seconds of slack on each side cover the coarser stamps of file systems.
  EXPECT_GE(info.mtimeNs, before - kSlackNs);
  EXPECT_LE(info.mtimeNs, after + kSlackNs);
}

TEST(FsTest, ReadsBytesUnchanged) {
  ScratchDir dir;
  // Length given explicitly so the embedded NUL is kept; CR LF and NUL must come back as written,
  // with no newline conversion.
  const std::string bytes("a\r\nb\0c\n", 7);
  writeWholeFile(dir.file("bin"), bytes);
  std::string content = "stale";
  ASSERT_EQ(plat::readFile(dir.file("bin"), content), 0);
  EXPECT_EQ(content, bytes);
  EXPECT_EQ(plat::readFile(dir.file("absent"), content), plat::kErrorFileNotFound);
  // A failed read clears the output rather than leaving the stale text.
  EXPECT_TRUE(content.empty());
}

TEST(FsTest, ChangesTheWorkingDirectory) {
  ScratchDir dir;
  ASSERT_EQ(plat::makeDirectory(dir.file("inst")), 0);
  const std::string before = plat::currentDirectory();
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(plat::changeDirectory(dir.file("inst")), 0);
  // A relative name, so it must land in the new working directory.
  writeWholeFile("marker", "here");
  const bool landed = plat::pathExists(dir.file("inst/marker"));
  EXPECT_NE(plat::changeDirectory(dir.file("absent")), 0);
  // The working directory is shared by the whole process, so it is restored before the remaining
  // checks.
  ASSERT_EQ(plat::changeDirectory(before), 0);
  EXPECT_TRUE(landed);
  EXPECT_EQ(plat::currentDirectory(), before);
}

// What a killed whole-file write leaves is told by its name alone; the
// target's name inside it is for the target's owner to judge, the writer's
// process id for whether that writer may still be at work.
TEST(FsTest, StagedNamesGiveTheirTargetsName) {
  const struct {
    const char* name;
    bool staged;
    const char* target;
    unsigned long writerId;
  } cases[] = {
      {".qaro-1234-0-qaroauth.txt", true, "qaroauth.txt", 1234},
      {".qaro-7-12-log-sel_T_1_esxi.log", true, "log-sel_T_1_esxi.log", 7},
      {".qaro-7-12-a-b-c", true, "a-b-c", 7},
      {".qaro-7-12-", true, "", 7},
      {".qaro-0042-3-x", true, "x", 42},
      {".qaro-4294967295-0-x", true, "x", 4294967295UL},
      {".qaro-4294967296-0-x", true, "x", 0},  // too large for a process id
      {".qaro-123456789012345678901234567890-0-x", true, "x", 0},
      {"qaroauth.txt", false, "", 0},
      {".qaro-x-0-qaroauth.txt", false, "", 0},
      {".qaro-12-qaroauth.txt", false, "", 0},
      {".qaro--0-qaroauth.txt", false, "", 0},
      {".qaro-1-0", false, "", 0},
      {"x.qaro-1-0-qaroauth.txt", false, "", 0},
  };
  for (const auto& c : cases) {
    std::string target;
    unsigned long writerId = 0;
    EXPECT_EQ(plat::stagedTargetName(c.name, target, writerId), c.staged) << c.name;
    std::string targetAlone;
    // The overload without a writer id must agree on whether the name is staged and on the target.
    EXPECT_EQ(plat::stagedTargetName(c.name, targetAlone), c.staged) << c.name;
    if (c.staged) {
      EXPECT_EQ(target, c.target) << c.name;
      EXPECT_EQ(targetAlone, c.target) << c.name;
      EXPECT_EQ(writerId, c.writerId) << c.name;
    }
  }
}

}  // namespace
