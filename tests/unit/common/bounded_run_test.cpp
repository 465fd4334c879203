/*
 * Tests com::runBoundedCommand, which runs a child command in a work directory under a deadline in
 * seconds and appends the chosen streams to a string. Also tests com::PsWorkFiles, its pair of
 * temporary output files. qaro_test_child plays the command. GatedClock holds virtual time at a
 * gate until its condition holds, so five-second deadlines pass without real waiting. Each run
 * ends with the work directory empty, so its temporary files must have been removed.
 */
#include "common/bounded_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "common/ps_work_files.h"
#include "common/run_log_capture.h"
#include "plat/errors.h"
#include "support/child_watch.h"
#include "support/gated_clock.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace {

using qaro_test::GatedClock;
using qaro_test::RunLogCapture;
using qaro_test::ScratchDir;

// The name "qaro_test_child" is the one the time-out warning uses for the process tree.
com::ChildCommand boundedChild(std::vector<std::string> args, std::vector<plat::EnvironmentVariable> environment = {}) {
  return com::ChildCommand{qaro_test::testChild(std::move(args)), std::move(environment), "qaro_test_child"};
}

bool isEmptyDirectory(const std::string& dir) { return std::filesystem::is_empty(dir); }

TEST(RunBoundedCommand, GivesTheExitStatusAndTheStreamsAsked) {
  ScratchDir dir;
  const com::ChildCommand command =
      boundedChild({"--crlf", "--stderr=err", "--exit=3", "--", "a b"}, {{"QARO_BOUNDED_EXTRA", "x"}});
  std::string output = "before:";
  // kOutputThenErrors appends standard output, then standard error, to the existing text. The CR
  // LF line ends that --crlf asks for come back as LF, and the child's status 3 is returned.
  EXPECT_EQ(com::runBoundedCommand(command, dir.path(), 300, com::PsStreams::kOutputThenErrors, output), 3);
  EXPECT_EQ(output, "before:[a b]\nerr\n");
  EXPECT_TRUE(isEmptyDirectory(dir.path()));

  output.clear();
  // kOutput leaves the error line out.
  EXPECT_EQ(com::runBoundedCommand(command, dir.path(), 300, com::PsStreams::kOutput, output), 3);
  EXPECT_EQ(output, "[a b]\n");

  output.clear();
  // The extra environment variable reaches the child.
  EXPECT_EQ(com::runBoundedCommand(boundedChild({"--env=QARO_BOUNDED_EXTRA"}, {{"QARO_BOUNDED_EXTRA", "x"}}), dir.path(),
                                   300, com::PsStreams::kOutput, output),
            0);
  EXPECT_EQ(output, "<QARO_BOUNDED_EXTRA=x>\n");
  EXPECT_TRUE(isEmptyDirectory(dir.path()));
}

TEST(RunBoundedCommand, HangingCommandFailsWithItsTreeEnded) {
  ScratchDir dir;
  RunLogCapture log;
  GatedClock clock;
  const std::string name = qaro_test::uniqueHolderName();
  // Time does not pass before the grandchild holds its name.
  clock.gate(0, [&name] { return qaro_test::waitUntilHeld(name, std::chrono::seconds(0)); });
  std::string output = "kept";
  // The child prints "partial", starts a grandchild that holds the name and hangs, then hangs
  // itself. After 5 nominal seconds the run gives -1.
  EXPECT_EQ(com::runBoundedCommand(boundedChild({"--print=partial", "--spawn=--hold=" + name + ",--hang", "--hang"}),
                                   dir.path(), 5,
                                   com::PsStreams::kOutputThenErrors, output),
            -1);
  // On a time-out nothing is appended: "partial" is dropped.
  EXPECT_EQ(output, "kept");
  EXPECT_GE(clock.nowMs(), 5000u);
  // The name becoming free shows that the grandchild, not only the child, was ended.
  EXPECT_TRUE(qaro_test::waitUntilGone(name));
  EXPECT_TRUE(log.contains("WARN No end within 5 seconds; the process tree of qaro_test_child was ended."))
      << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(isEmptyDirectory(dir.path()));
}

TEST(RunBoundedCommand, CommandEndingAtTheDeadlineIsNotTakenForAHang) {
  ScratchDir dir;
  GatedClock clock;
  const std::string id = dir.file("id");
  const std::string go = dir.file("go");
  // Time does not pass before the child runs; at the deadline it is let go,
  // and seen ended as its parent sees it, before time passes.
  clock.gate(0, [&id] { return qaro_test::childIdWritten(id); });
  clock.gate(5000, [&] {
    qaro_test::writeWholeFile(go, "");
    return qaro_test::childEnded(id);
  });
  std::string output;
  EXPECT_EQ(com::runBoundedCommand(boundedChild({"--pid-to=" + id, "--wait-file=" + go, "--print=done"}), dir.path(), 5,
                                   com::PsStreams::kOutputThenErrors, output),
            0);
  EXPECT_EQ(output, "done");
}

TEST(RunBoundedCommand, MissingProgramOrWorkDirectoryRunsNothing) {
  ScratchDir dir;
  RunLogCapture log;
  std::string output;
  const com::ChildCommand missing{plat::Command{std::string(QARO_FAKES_DIR) + "/no_such_program.exe", {}}, {}, "x"};
  EXPECT_EQ(com::runBoundedCommand(missing, dir.path(), 300, com::PsStreams::kOutputThenErrors, output), -1);
  // A missing program is logged with errno 2 and a missing work directory with 3; both runs return
  // -1.
  EXPECT_TRUE(log.contains("WARN _popen() error occured!! errno is 2.")) << ::testing::PrintToString(log.lines());
  EXPECT_EQ(com::runBoundedCommand(boundedChild({"--", "x"}), dir.file("missing"), 300,
                                   com::PsStreams::kOutputThenErrors, output), -1);
  EXPECT_TRUE(log.contains("WARN _popen() error occured!! errno is 3.")) << ::testing::PrintToString(log.lines());
  // Neither failure appends anything.
  EXPECT_EQ(output, "");
  EXPECT_TRUE(isEmptyDirectory(dir.path()));
}

TEST(PsWorkFiles, NameProcessThreadAndCallAndGoAway) {
  ScratchDir dir;
  const std::string prefix = dir.path() + "\\";
  std::vector<std::set<std::string>> calls;
  // Each object goes out of scope before the next is made, so each listing holds only that call's
  // two files.
  for (int call = 0; call < 2; ++call) {
    com::PsWorkFiles files;
    std::string failed;
    ASSERT_EQ(files.create(dir.path(), failed), 0);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.insert(entry.path().filename().string());
    calls.push_back(names);
  }
  const std::regex form(R"(std(out|err)tmp_[0-9]+_[0-9]+_[0-9]+\.dat)");
  for (const std::set<std::string>& names : calls) {
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names) EXPECT_TRUE(std::regex_match(name, form)) << name;
    // substr(9) cuts "stderrtmp" or "stdouttmp", so the "_a_b_c.dat" suffixes of the pair must
    // match.
    EXPECT_EQ(names.begin()->substr(9), names.rbegin()->substr(9)) << "one call, one suffix";
  }
  // Two calls in one thread still get different suffixes.
  EXPECT_NE(calls[0], calls[1]);
  EXPECT_TRUE(isEmptyDirectory(dir.path()));
}

TEST(PsWorkFiles, AMissingFolderNamesTheFileThatCouldNotBeMade) {
  ScratchDir dir;
  com::PsWorkFiles files;
  std::string failed;
  // The output file is made first, so a missing folder fails on it: failed names it and valid() is
  // false.
  EXPECT_EQ(files.create(dir.file("missing"), failed), plat::kErrorPathNotFound);
  EXPECT_NE(failed.find("stdouttmp_"), std::string::npos) << failed;
  EXPECT_FALSE(files.valid());
}

}  // namespace
