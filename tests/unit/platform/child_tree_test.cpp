/*
 * Runs the test child program under plat::ChildTree and checks where its output, input and
 * environment go, how its start and exit status and running state are reported, and that ending
 * the tree, destroying it or ending this program also ends a grandchild. Each run needs a
 * plat::ChildOutputFile created before start, which the child writes its stdout and stderr into;
 * waitEnded polls the non-blocking check every 20 ms and readText reads the file back afterwards.
 * Grandchildren are followed through a named hold, waited for with waitUntilHeld and
 * waitUntilGone.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "plat/environment.h"
#include "plat/fs.h"
#include "plat/process.h"
#include "support/child_watch.h"
#include "support/scratch_dir.h"
#include "support/test_child.h"

namespace {

using qaro_test::ScratchDir;
using qaro_test::testChild;
using qaro_test::ScopedWorkingDirectory;


// Checks until the child has ended; the limit only bounds a failing test.
bool waitEnded(plat::ChildTree& tree) {
  // A hard 120-second limit so a child that never ends fails the test instead of hanging it.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int error = 0;
  // check returns at once with the current state, so the loop sleeps between calls instead of
  // busy-waiting.
  while (tree.check(error) != plat::ChildTree::State::Ended) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

struct ChildRun {
  // Both statuses start at -1 so a run that never started or ended can be told from a real status.
  int startStatus = -1;
  int exitStatus = -1;
  std::string text;
};

// One child to its end, its output file read back.
ChildRun runToEnd(const ScratchDir& dir, const plat::Command& command,
             const std::vector<plat::EnvironmentVariable>& environment = {}) {
  ChildRun run;
  plat::ChildOutputFile output;
  EXPECT_EQ(output.create(dir.file("out.dat")), 0);
  plat::ChildTree tree;
  run.startStatus = tree.start(command, environment, output);
  // A failed start returns early, leaving exitStatus at -1 and text empty.
  if (run.startStatus != 0) return run;
  EXPECT_TRUE(waitEnded(tree));
  run.exitStatus = tree.exitStatus();
  // readText appends to the string it is given; text is empty here, so it ends up holding the file
  // alone.
  EXPECT_EQ(output.readText(run.text), 0);
  return run;
}

TEST(ChildTree, OutputAndErrorsGoToTheFileAndInputIsEmpty) {
  ScratchDir dir;
  const ChildRun run = runToEnd(dir, testChild({"--crlf", "--print=A", "--stderr=oops", "--read-stdin", "--exit=3", "--",
                                       "a b", "%PATH%"}));
  ASSERT_EQ(run.startStatus, 0);
  EXPECT_EQ(run.exitStatus, 3);
  // Stdout and stderr land in the one file in the order written, stdin gives zero bytes, and "a b"
  // and "%PATH%" each arrive as one word with no variable expansion.
  EXPECT_EQ(run.text, "Aoops\n<stdin 0>\n[a b]\n[%PATH%]\n");
}

TEST(ChildTree, ExtraEnvironmentReachesThisChildOnly) {
  ScratchDir dir;
  ASSERT_TRUE(plat::setEnvironment("QARO_TREE_OURS", "ours"));
  // The extra list overrides an inherited variable for the child and adds new ones without
  // touching this process's environment, which is checked right after.
  const ChildRun run = runToEnd(dir, testChild({"--env=QARO_TREE_OURS", "--env=QARO_TREE_EXTRA", "--env=QARO_TREE_EMPTY"}),
                           {{"QARO_TREE_OURS", "replaced"}, {"QARO_TREE_EXTRA", "p@ss 'x' \"y\" %z%"},
                            {"QARO_TREE_EMPTY", "e"}});
  EXPECT_EQ(run.text, "<QARO_TREE_OURS=replaced>\n<QARO_TREE_EXTRA=p@ss 'x' \"y\" %z%>\n<QARO_TREE_EMPTY=e>\n");
  std::string value;
  EXPECT_TRUE(plat::getEnvironment("QARO_TREE_OURS", value));
  EXPECT_EQ(value, "ours");
  EXPECT_FALSE(plat::getEnvironment("QARO_TREE_EXTRA", value));
  plat::unsetEnvironment("QARO_TREE_OURS");

  // A second run without the list shows the extra variable did not leak into later children.
  const ChildRun next = runToEnd(dir, testChild({"--env=QARO_TREE_EXTRA"}));
  EXPECT_EQ(next.text, "<QARO_TREE_EXTRA unset>\n");
}

TEST(ChildTree, MissingProgramIsFileNotFound) {
  ScratchDir dir;
  const ChildRun run = runToEnd(dir, plat::Command{std::string(QARO_FAKES_DIR) + "/no_such_program.exe", {}});
  // Start reports the Windows file-not-found code 2 for a program that does not exist.
  EXPECT_EQ(run.startStatus, 2);
}

TEST(ChildTree, OutputFileInMissingDirectoryIsPathNotFound) {
  ScratchDir dir;
  plat::ChildOutputFile output;
  // A file in a missing directory gives code 3 and leaves the output invalid, and start then
  // refuses to launch anything.
  EXPECT_EQ(output.create(dir.file("missing/out.dat")), 3);
  EXPECT_FALSE(output.valid());
  plat::ChildTree tree;
  EXPECT_NE(tree.start(testChild({}), {}, output), 0);
  EXPECT_FALSE(tree.started());
}

TEST(ChildTree, CheckDoesNotWaitAndEndTreeEndsChildAndGrandchild) {
  ScratchDir dir;
  const std::string name = qaro_test::uniqueHolderName();
  plat::ChildOutputFile output;
  ASSERT_EQ(output.create(dir.file("out.dat")), 0);
  plat::ChildTree tree;
  // Printed before the grandchild is started: once it holds, the text is there.
  ASSERT_EQ(tree.start(testChild({"--print=started", "--spawn=--hold=" + name + ",--hang", "--hang"}), {}, output), 0);
  EXPECT_NE(tree.processId(), 0u);
  ASSERT_TRUE(qaro_test::waitUntilHeld(name));
  int error = -1;
  // With the grandchild holding and the child hanging, check reports Running and clears error to 0
  // without waiting.
  EXPECT_EQ(tree.check(error), plat::ChildTree::State::Running);
  EXPECT_EQ(error, 0);

  // endTree ends the child and its grandchild; the output keeps what the child printed before.
  EXPECT_EQ(tree.endTree(), 0);
  EXPECT_TRUE(waitEnded(tree));
  EXPECT_TRUE(qaro_test::waitUntilGone(name));
  std::string text;
  EXPECT_EQ(output.readText(text), 0);
  EXPECT_EQ(text, "started");
}

TEST(ChildTree, ItsEndTakesAlongWhatStillRuns) {
  ScratchDir dir;
  const std::string name = qaro_test::uniqueHolderName();
  plat::ChildOutputFile output;
  ASSERT_EQ(output.create(dir.file("out.dat")), 0);
  {
    // The child ends once the grandchild holds; the grandchild must not.
    const std::string held = dir.file("held");
    // The tree lives only in this block: the child ends on its own once the grandchild has touched
    // the held file, and destroying the tree must then end the grandchild that is still hanging.
    plat::ChildTree tree;
    ASSERT_EQ(tree.start(testChild({"--spawn=--hold=" + name + ",--touch=" + held + ",--hang", "--wait-file=" + held}),
                         {}, output),
              0);
    ASSERT_TRUE(qaro_test::waitUntilHeld(name));
    EXPECT_TRUE(waitEnded(tree));
  }
  EXPECT_TRUE(qaro_test::waitUntilGone(name));
}

TEST(ChildTree, TheChildsEndIsSeenAsItsParentSeesIt) {
  ScratchDir dir;
  const std::string id = dir.file("id");
  const std::string go = dir.file("go");
  plat::ChildOutputFile output;
  ASSERT_EQ(output.create(dir.file("out.dat")), 0);
  plat::ChildTree tree;
  // The child writes its process id to a file and waits for the go file, so the test controls when
  // it ends.
  ASSERT_EQ(tree.start(testChild({"--pid-to=" + id, "--wait-file=" + go}), {}, output), 0);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!qaro_test::childIdWritten(id) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(qaro_test::childIdWritten(id));
  // Until go exists the child is alive both to hasProcessEnded and to the check through the
  // written id.
  EXPECT_FALSE(plat::hasProcessEnded(tree.processId()));
  EXPECT_FALSE(qaro_test::childEnded(id));
  qaro_test::writeWholeFile(go, "");
  EXPECT_TRUE(waitEnded(tree));
  EXPECT_TRUE(plat::hasProcessEnded(tree.processId()));
  EXPECT_TRUE(qaro_test::childEnded(id));
}

TEST(ChildTree, ProgramEndTakesTheTreesAlong) {
  ScratchDir dir;
  ScopedWorkingDirectory cwd(dir.path());
  const std::string name = qaro_test::uniqueHolderName();
  int startError = 0;
  // runAndWait runs the child to its end and returns its exit status; the working directory is the
  // scratch dir so the child's name.ready and name.out files land there.
  EXPECT_EQ(plat::runAndWait(testChild({"--exit-with-tree=" + name}), startError), 0);
  EXPECT_TRUE(plat::pathExists(name + ".ready"));
  // The grandchild the child left running is gone once the child's program has ended.
  EXPECT_TRUE(qaro_test::waitUntilGone(name));
  // Its output file goes once the grandchild has closed it (at once on
  // POSIX; under Wine the end of a killed process takes a moment).
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (plat::removeFile(name + ".out") != 0 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(plat::pathExists(name + ".out"));
}

TEST(ChildTree, ChildrenSharingAFileWriteOneAfterTheOther) {
  ScratchDir dir;
  plat::ChildOutputFile output;
  ASSERT_EQ(output.create(dir.file("out.dat")), 0);
  // Two trees in turn write into the same open output file, each after the previous one has ended.
  for (const char* text : {"--print=one ", "--print=two"}) {
    plat::ChildTree tree;
    ASSERT_EQ(tree.start(testChild({text}), {}, output), 0);
    EXPECT_TRUE(waitEnded(tree));
  }
  std::string text = "kept:";
  // readText appends, so "kept:" stays in front of both children's text.
  EXPECT_EQ(output.readText(text), 0);
  EXPECT_EQ(text, "kept:one two");
  // The handle is closed before the removal is checked.
  output.close();
  EXPECT_EQ(plat::removeFile(dir.file("out.dat")), 0);
}

}  // namespace
